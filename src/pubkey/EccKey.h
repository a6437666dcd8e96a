// _vmEccPoint and _vmEccKey: elliptic-curve points and keys on the named prime-field curves,
// with ECDSA (DER, raw r||s and SSH signature forms) and ECDH.
//
// Points are affine with z = 1 when stored; the point at infinity is z = 0. Inside a
// multiplication the coordinates are Jacobian (x = X/Z^2, y = Y/Z^3) in Montgomery form.
//
// Safety rules every entry point keeps:
//   - a point from outside (key file, certificate, peer share) is accepted only when both
//     coordinates are below p, it satisfies the curve's own equation y^2 = x^3 + a*x + b and
//     it is not the point at infinity (the curves have cofactor 1, so such a point has order n);
//   - private scalars and ECDSA nonces are uniform in [1, n-1] (rejection sampling), and a
//     zero or out-of-range scalar is refused;
//   - multiplication runs a Montgomery ladder over a scalar lengthened by n or 2n to a fixed
//     bit count: the sequence of point operations does not depend on the scalar's bits;
//   - an ECDH result at infinity fails.
#pragma once

#include "pubkey/EccCurve.h"
#include "pubkey/KeyBase.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

class DataBuffer;
class LogBase;
class StringBuffer;
class _vmPrng;
class Asn1;
class ClsXml;
class ClsJsonObject;

class _vmEccPoint {
public:
    _vmEccPoint();
    virtual ~_vmEccPoint();

    // Appends the uncompressed X9.63 form 04 || x || y, each coordinate width bytes.
    bool exportEccPoint(int width, DataBuffer &out, LogBase &log) const;
    // Reads the X9.63 forms 04, 06 and 07 (uncompressed / hybrid). The compressed forms
    // (02, 03) are decompressed when a curve is given.
    bool loadEccPoint(const DataBuffer &in, LogBase &log);
    bool loadEccPoint2(const unsigned char *p, unsigned n, const _vmEccCurve *curve, LogBase &log);
    void logEccPoint(const char *contextName, LogBase &log) const;
    void clearEccPoint();
    void copyFromEccPoint(const _vmEccPoint &src);
    bool isInfinity() const { return VelmoraMp::mp_iszero(m_z); }

    int m_format;
    mp_int m_x, m_y, m_z;

private:
    _vmEccPoint(const _vmEccPoint &) = delete;
    _vmEccPoint &operator=(const _vmEccPoint &) = delete;
};

class _vmEccKey : public _vmKeyBase {
public:
    _vmEccKey();
    ~_vmEccKey() override;
    static _vmEccKey *createNewObject();

    void clearEccKey();
    void copyFromEccKey(const _vmEccKey &src);
    bool isPrivateKey() const { return m_keyType == 1; }

    // ---- curve ----
    bool getJwkCurveName(StringBuffer &out, LogBase &log) const;
    void getCurveOid(StringBuffer &out) const { out.setString(m_curve.m_oid); }
    bool loadCurveByOid(StringBuffer &oid, LogBase &log) { return m_curve.loadCurveByOid(oid, log); }
    unsigned get_ModulusBitLen() const { return 8u * (unsigned)m_curve.m_byteLen; }

    // ---- point arithmetic (Jacobian, coordinates in Montgomery form x*R mod p; the curve
    // supplies p, a and the Montgomery constants) ----
    static bool pointDouble(const _vmEccPoint &P, _vmEccPoint &R, const _vmEccCurve &c);
    static bool pointAdd(const _vmEccPoint &P, const _vmEccPoint &Q, _vmEccPoint &R, const _vmEccCurve &c);
    // Montgomery Jacobian to ordinary affine (z = 1; infinity keeps z = 0).
    static bool mapPointBack(_vmEccPoint &P, const _vmEccCurve &c);
    // R = k*G for 0 <= k < n and G affine in ordinary form; R is ordinary affine when map,
    // else Montgomery Jacobian. k = 0 gives the point at infinity.
    static bool pointMult_tmr(const mp_int &k, const _vmEccPoint &G, _vmEccPoint &R, const _vmEccCurve &c, int map,
                              LogBase &log);
    // C = kA*A + kB*B, affine. Public inputs only (verification): the fixed-width path is
    // variable time.
    static bool mul2add(const _vmEccPoint &A, const mp_int &kA, const _vmEccPoint &B, const mp_int &kB,
                        _vmEccPoint &C, const _vmEccCurve &c, LogBase &log);
    // Whether (x, y) is an affine point of the curve: coordinates below p, on the curve.
    static bool isPointOnCurve(const mp_int &x, const mp_int &y, const _vmEccCurve &c);
    // The key's public point checked as above (and not at infinity).
    bool isPoint(LogBase &log) const;

    bool exportEccPoint(DataBuffer &out, LogBase &log) const { return m_point.exportEccPoint(m_curve.m_byteLen, out, log); }

    // ---- keys ----
    bool generateNewKey(const StringBuffer &curveName, _vmPrng &prng, LogBase &log);
    bool generateNewKey2(const StringBuffer &curveName, const char *encodedK, const char *encoding, LogBase &log);
    bool genPubKey(LogBase &log);
    bool regeneratePubKey(_vmEccKey &other, LogBase &log);
    // Sets the public point from (x, y) after the checks above; the key becomes public.
    bool setPublicPoint(const mp_int &x, const mp_int &y, LogBase &log);
    // Loads the public point from its X9.63 octets after the checks above.
    bool setPublicPointOctets(const unsigned char *p, unsigned n, LogBase &log);

    // ---- ECDSA ----
    bool eccSignHash(const unsigned char *hash, unsigned int len, _vmPrng &prng, bool asn, DataBuffer &out,
                     LogBase &log);
    bool eccSignHash_forSsh(const unsigned char *hash, unsigned int len, _vmPrng &prng, DataBuffer &out,
                            LogBase &log);
    bool eccVerifyHash(const unsigned char *sig, unsigned int sigLen, const unsigned char *hash, unsigned int hashLen,
                       bool &valid, LogBase &log);
    // As eccVerifyHash for the places that carry the DER form only (X.509, CMS, TLS): a raw
    // r||s or any encoding that is not exactly DER is refused before the arithmetic.
    bool eccVerifyDerHash(const unsigned char *sig, unsigned int sigLen, const unsigned char *hash,
                          unsigned int hashLen, bool &valid, LogBase &log);
    // Splits a received signature: the DER SEQUENCE of two minimal positive INTEGERs with
    // nothing after it; otherwise raw r||s when it is twice the curve's size. Any other
    // encoding (long or padded lengths, indefinite length, padded or negative INTEGERs, extra
    // elements, trailing bytes) is refused.
    bool unpackDsaSig(const unsigned char *sig, unsigned int len, mp_int &r, mp_int &s, LogBase &log);

    // ---- ECDH ----
    bool sharedSecret(_vmEccKey &peer, DataBuffer &out, LogBase &log);

    // ---- writers ----
    bool toPublicKeyDer_shortFmt(DataBuffer &out, LogBase &log);  // SPKI, named curve
    bool toPublicKeyDer_longFmt(DataBuffer &out, LogBase &log);   // SPKI, explicit parameters
    bool toEccPublicKeyPem(bool namedCurve, StringBuffer &out, LogBase &log);
    // SEC 1 ECPrivateKey: the scalar at the curve's width, [0] the curve, [1] the point.
    bool toEccPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toEccPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log);
    // SEC 1 armoured "EC PRIVATE KEY", PKCS#8 "PRIVATE KEY".
    bool toEccPrivateKeyPem(bool sec1, StringBuffer &out, LogBase &log);
    bool toEccPublicKeyXml(StringBuffer &out, LogBase &log);
    bool toEccPrivateKeyXml(StringBuffer &out, LogBase &log);
    bool toEccPublicKeyXmlDSig(StringBuffer &out, LogBase &log);
    bool toEccPublicKeyJwk(StringBuffer &out, bool thumbprintOrder, LogBase &log);
    bool toEccPrivateKeyJwk(StringBuffer &out, LogBase &log);
    // The SSH blob string "ecdsa-sha2-<curve>", string <curve>, string point; refused for
    // curves OpenSSH does not name.
    bool puttyPublicKeyBlob(DataBuffer &out, LogBase &log);
    // The SSH blob with the given curve identifier (the fingerprint's form).
    bool sshBlobWithId(const char *id, DataBuffer &out, LogBase &log) const;
    bool toRawHex(StringBuffer &privateHex, StringBuffer &publicHex, LogBase &log);
    bool calc_fingerprint(StringBuffer &out, LogBase &log);

    // ---- readers (each empties the key first) ----
    bool loadEccDer(DataBuffer &der, LogBase &log);
    bool loadAnyEccAsn(Asn1 *root, LogBase &log);
    bool parseAldId(Asn1 *algId, StringBuffer &algOid, StringBuffer &curveOid, LogBase &log);
    bool loadEccPublicAsn(Asn1 *bitString, StringBuffer &curveOid, LogBase &log);
    bool loadEccPrivateAsn(Asn1 *ecPrivateKey, StringBuffer &passedInCurveOid, LogBase &log);
    bool loadAnyXml(ClsXml &xml, LogBase &log);
    bool loadAnyJwk(ClsJsonObject &jwk, LogBase &log);
    bool loadEccPublicRaw(DataBuffer &point, LogBase &log);
    bool loadEccPrivateRaw(const DataBuffer &scalar, bool preferSecp256k1, LogBase &log);
    bool loadSshPubKey(const char *curveName, DataBuffer &point, LogBase &log);
    // The point blob and a PuTTY private blob (one mpint) or an OpenSSH key section (type,
    // curve, point, scalar strings); an empty private blob loads the public key.
    bool loadPrivateFromPuttySsh(const char *curveName, DataBuffer &pointBlob, DataBuffer &privateBlob, LogBase &log);

    int m_keyType;
    _vmEccCurve m_curve;
    _vmEccPoint m_point;
    mp_int m_k;

private:
    _vmEccKey(const _vmEccKey &) = delete;
    _vmEccKey &operator=(const _vmEccKey &) = delete;
    // r and s of one signature with a fresh uniform nonce; topBitRule repeats while the first
    // byte of r or s has its top bit set.
    bool signRaw(const unsigned char *hash, unsigned int len, _vmPrng &prng, bool topBitRule, mp_int &r, mp_int &s,
                 LogBase &log);
    // The secp256k1 forms of signRaw and of the arithmetic of eccVerifyHash, on the
    // fixed-width constant-time code; e as hashToE gives it, r and s already in [1, n-1].
    bool eccSignHashK(const mp_int &e, _vmPrng &prng, bool topBitRule, mp_int &r, mp_int &s, LogBase &log);
    bool eccVerifyHashK(const mp_int &e, const mp_int &r, const mp_int &s, bool &valid, LogBase &log);
    // e: the leftmost bitlen(n) bits of the hash.
    bool hashToE(const unsigned char *hash, unsigned int len, mp_int &e) const;
};

// A non-negative INTEGER node of the number (one reference), or null.
Asn1 *eccNewUnsignedInt(const mp_int &m, LogBase &log);
// The number of a primitive, non-negative INTEGER node.
bool eccIntegerOf(Asn1 *node, mp_int &out);

// A uniform number in [1, n-1] from the generator (rejection sampling); out wiped on failure.
bool eccRandomScalar(const mp_int &n, _vmPrng &prng, mp_int &out, LogBase &log);

} // namespace velmora
