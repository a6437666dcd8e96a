// _vmEccPoint and _vmEccKey: the point's X9.63 octet form, the key's lifecycle, key
// generation, ECDSA signing and verification, the splitting of received signatures, and ECDH.
#include "pubkey/EccKey.h"

#include <cstring>

#include "asn1/Asn1.h"
#include "pubkey/KeyAsn1Util.h"
#include "crypto/GeneratorInterface.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/EcFixed.h"
#include "pubkey/Secp256k1.h"
#include "pubkey/SshMessage.h"

namespace velmora {

namespace {

// Everything here turns on a key whose m_curve is loaded first, because the scalar checks, point
// checks and field widths read their limits from it. The private scalar m_k gives m_point through
// genPubKey, while a received point enters through loadEccPoint2 and setPublicPoint, which tests
// it against the curve. Signing draws a nonce with eccRandomScalar and retries until r and s suit
// the caller; verification splits the signature, range-checks both halves and recomputes r. Each
// scalar operation picks among a fixed-width engine, secp256k1's own 256-bit code and general
// big-number arithmetic, so a change to one path usually has to be matched in the others.
typedef VelmoraMp M;

// SSH mpint string of a non-negative number: the big-endian bytes with a 0 in front when
// the top bit is set.
bool appendSshMpint(const mp_int &m, DataBuffer &out)
{
    // Both buffers are marked secure because the helper takes any number, secret ones included.
    // For example 0x80 becomes the body 00 80, since without the leading zero an SSH reader would
    // take it as negative, while 0x7F stays one byte.
    DataBuffer mag;
    mag.m_secure = true;
    if (!M::mpint_to_db(m, mag)) return false;
    DataBuffer body;
    body.m_secure = true;
    if ((mag.firstByte() & 0x80) && !body.appendChar(0)) return false;
    return body.append(mag.getData2(), mag.getSize()) && SshMessage::pack_db(body, out);
}

// For example 0x80 has 8 bits and gives true, 0x7F has 7 and 0x0100 has 9, and both give false.
// signRaw uses this to spot values that would need a padding zero in a signed integer encoding.
bool firstByteHighBit(const mp_int &m)
{
    // The first byte of the minimal form has its top bit set exactly when the bit count is a
    // multiple of 8 (and the number is not 0, which has no bytes).
    return !M::mp_iszero(m) && (M::mp_count_bits(m) & 7) == 0;
}

// A checked affine point of the key (z = 1) as a secp256k1 point.
bool pointToCurvePt(const _vmEccPoint &p, _vmCurvePt &out)
{
    // Both conversions must succeed before out is touched, so on failure out keeps its former
    // value. z is not read, which is why callers have to pass a point already in affine form.
    _vmUnsigned256 x, y;
    if (!mp_int_to_uint256(p.m_x, x) || !mp_int_to_uint256(p.m_y, y)) return false;
    out = _vmCurvePt(_vmEccInt(x), _vmEccInt(y));
    return true;
}

// z is carried over as it stands and nothing is normalised here. sharedSecret writes out the
// resulting x directly, so the point passed in must already be affine.
bool curvePtToPoint(const _vmCurvePt &p, _vmEccPoint &out)
{
    return uint256_to_mp_int(p.m_x.m_value, out.m_x) && uint256_to_mp_int(p.m_y.m_value, out.m_y) &&
           uint256_to_mp_int(p.m_z.m_value, out.m_z);
}

} // namespace

// ---------------------------------------------------------------- point

_vmEccPoint::_vmEccPoint() : m_format(4) {}

_vmEccPoint::~_vmEccPoint() {}

// Returns the object to its constructed format value of 4 with all three coordinates zero.
// loadEccPoint2 calls this first so that a refused input does not leave the previous point in
// place.
void _vmEccPoint::clearEccPoint()
{
    m_format = 4;
    M::mp_zero(m_x);
    M::mp_zero(m_y);
    M::mp_zero(m_z);
}

void _vmEccPoint::copyFromEccPoint(const _vmEccPoint &src)
{
    if (&src == this) return;
    m_format = src.m_format;
    m_x = src.m_x;
    m_y = src.m_y;
    m_z = src.m_z;
}

// Writes the uncompressed form whatever m_format says, so a point read in compressed form comes
// out expanded. Each coordinate is left-padded to width, which gives 1 + 2 * 32 = 65 bytes on a
// 256-bit curve. z is not divided out, so the point must be affine. The bytes are appended, and
// out is not cleared.
bool _vmEccPoint::exportEccPoint(int width, DataBuffer &out, LogBase &log) const
{
    if (width <= 0 || isInfinity()) {
        log.LogError("No point to export.");
        return false;
    }
    return out.appendChar(4) && M::mpint_to_db_fixed(m_x, (unsigned)width, out) &&
           M::mpint_to_db_fixed(m_y, (unsigned)width, out);
}

// With no curve given, the compressed forms 2 and 3 cannot be solved for y and end in the
// unsupported-format error.
bool _vmEccPoint::loadEccPoint(const DataBuffer &in, LogBase &log)
{
    return loadEccPoint2(in.getData2(), in.getSize(), nullptr, log);
}

// Reads the octets and sets z to 1, but for forms 4, 6 and 7 it does not test that the point lies
// on a curve or that its coordinates are below p. setPublicPointOctets adds the width check and
// the curve check, so untested input should go through that method.
bool _vmEccPoint::loadEccPoint2(const unsigned char *p, unsigned n, const _vmEccCurve *curve, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccPoint");
    clearEccPoint();
    if (!p || n < 3) {
        log.LogError("EC point too short.");
        return false;
    }
    const unsigned char form = p[0];
    if ((form == 2 || form == 3) && curve && !curve->isEmpty() && n == 1 + (unsigned)curve->m_byteLen) {
        // Compressed: y = sqrt(x^3 + a*x + b), the root whose parity the form byte gives, as
        // rhs^((p+1)/4); that works for p = 3 (mod 4), every named curve but P-224, whose
        // compressed points are refused.
        mp_int x, rhs, t, e, y;
        // x must be below p, otherwise two different encodings would stand for the same point.
        if (!M::mpint_from_bytes(x, p + 1, (int)(n - 1)) || M::mp_cmp(x, curve->m_p) >= 0) {
            log.LogError("Invalid compressed EC point.");
            return false;
        }
        // The sum x^2 + a may exceed p, and the next mulmod reduces it; after adding b the
        // explicit mod is needed because t is later compared with rhs as a plain number. Then e
        // becomes (p + 1) / 4 and t the square of the candidate root. With p = 11, e is 3: rhs = 5
        // gives y = 125 mod 11 = 4, and 4^2 = 16 mod 11 = 5 confirms it.
        bool ok = M::mp_sqrmod(x, curve->m_p, rhs) == 0 && M::mp_add(rhs, curve->m_a, rhs) == 0 &&
                  M::mp_mulmod(rhs, x, curve->m_p, rhs) == 0 && M::mp_add(rhs, curve->m_b, rhs) == 0 &&
                  M::mp_mod(rhs, curve->m_p, rhs) == 0 && M::mp_add_d(curve->m_p, 1, e) == 0 &&
                  M::mp_div_2d(e, 2, e, nullptr) == 0 && M::mp_exptmod(rhs, e, curve->m_p, y) == 0 &&
                  M::mp_sqrmod(y, curve->m_p, t) == 0;
        unsigned long pm4 = 0;
        // The exponentiation yields a number even when rhs has no square root, so squaring back is
        // what proves that x belongs to a point. With p = 11 and rhs = 2, y = 8 and t = 64 mod 11
        // = 9, which differs from 2, and the point is refused.
        ok = ok && M::mp_mod_d(curve->m_p, 4, pm4) == 0 && pm4 == 3 && M::mp_cmp(t, rhs) == 0;
        if (!ok) {
            log.LogError("Invalid compressed EC point.");
            return false;
        }
        // p is odd, so p - y is the other root and has the opposite parity. Zero is left alone
        // because p - 0 would be p, which is outside the field range.
        if ((int)M::mp_isodd(y) != (form & 1) && !M::mp_iszero(y)) M::mp_sub(curve->m_p, y, y);
        m_x = x;
        m_y = y;
        M::mp_set_int(m_z, 1);
        m_format = form;
        return true;
    }
    // A form byte of 2 or 3 also lands here when the curve is absent or the length is not 1 +
    // m_byteLen. For the other forms the bytes after the first must split into two equal halves.
    if ((form != 4 && form != 6 && form != 7) || (n - 1) % 2 != 0) {
        log.LogError("Unsupported EC point format.");
        log.LogDataLong("pointFormat", form);
        return false;
    }
    const unsigned half = (n - 1) / 2;
    if (!M::mpint_from_bytes(m_x, p + 1, (int)half) || !M::mpint_from_bytes(m_y, p + 1 + half, (int)half)) return false;
    // Forms 6 and 7 carry both coordinates and also state the parity of y in the low bit, so the
    // two must agree.
    if (form != 4 && (int)M::mp_isodd(m_y) != (form & 1)) {
        log.LogError("Hybrid EC point with the wrong parity.");
        return false;
    }
    M::mp_set_int(m_z, 1);
    m_format = form;
    return true;
}

void _vmEccPoint::logEccPoint(const char *contextName, LogBase &log) const
{
    LogContextExitor ctx(log, contextName);
    M::log_mpint("x", m_x, log);
    M::log_mpint("y", m_y, log);
    M::log_mpint("z", m_z, log);
}

// ---------------------------------------------------------------- key lifecycle

_vmEccKey::_vmEccKey() : m_keyType(0) {}

_vmEccKey::~_vmEccKey() {}

// Uses the non-throwing new, so the caller has to test for null when memory runs out.
_vmEccKey *_vmEccKey::createNewObject() { return new (std::nothrow) _vmEccKey(); }

void _vmEccKey::clearEccKey()
{
    m_keyType = 0;
    m_curve.clearEccCurve();
    m_point.clearEccPoint();
    M::mp_zero(m_k);
    clearKeyBase();
}

void _vmEccKey::copyFromEccKey(const _vmEccKey &src)
{
    if (&src == this) return;
    m_keyType = src.m_keyType;
    m_k = src.m_k;
    m_curve.copyFromEccCurve(src.m_curve);
    m_point.copyFromEccPoint(src.m_point);
    copyFromKeyBase(src);
}

// Matches by OID so the result does not depend on which alias the curve name holds. Other curves
// fall back to the library's own name, which for secp256k1 is also the registered JWK value. The
// text is appended to out.
bool _vmEccKey::getJwkCurveName(StringBuffer &out, LogBase &) const
{
    if (m_curve.m_oid.equals("1.2.840.10045.3.1.7")) return out.append("P-256");
    if (m_curve.m_oid.equals("1.3.132.0.34")) return out.append("P-384");
    if (m_curve.m_oid.equals("1.3.132.0.35")) return out.append("P-521");
    return out.append(m_curve.m_name);
}

// Draws a uniform scalar in [1, n - 1] by rejection: a draw that is zero or not below n is thrown
// away, not reduced, because reducing mod n would favour small values. This serves both private
// keys and signature nonces, where even a slight bias can expose the key.
bool eccRandomScalar(const mp_int &n, _vmPrng &prng, mp_int &out, LogBase &log)
{
    const int bits = M::mp_count_bits(n);
    const unsigned bytes = (unsigned)(bits + 7) / 8;
    // Keeps just the bits that n has in its top byte. A 521-bit order needs 66 bytes and gets the
    // mask (1 << 1) - 1 = 1, while a 256-bit order gets 0xFF. As n has its top bit set, at least
    // about half of the masked draws are accepted, so 256 failures in a row point to a broken
    // generator.
    const unsigned char topMask = (unsigned char)(bits % 8 ? (1u << (bits % 8)) - 1 : 0xFF);
    for (int attempt = 0; attempt < 256; ++attempt) {
        DataBuffer buf;
        buf.m_secure = true;
        if (!prng.prng_read(bytes, buf, log) || buf.getSize() != bytes) {
            log.LogError("Failed to generate random private key.");
            return false;
        }
        buf.getData2()[0] &= topMask;
        if (!M::mpint_from_bytes(out, buf.getData2(), (int)bytes)) return false;
        if (!M::mp_iszero(out) && M::mp_cmp(out, n) < 0) return true;
    }
    M::mp_zero(out);
    log.LogError("Failed to generate random private key.");
    return false;
}

// The order matters: clearing comes first, the curve must be loaded before its order can bound the
// random scalar, and the scalar must exist before genPubKey multiplies it. When this returns false
// the key is only partly filled and must not be used.
bool _vmEccKey::generateNewKey(const StringBuffer &curveName, _vmPrng &prng, LogBase &log)
{
    LogContextExitor ctx(log, "generateNewKey_ecc");
    clearEccKey();
    m_keyType = 1;
    if (!m_curve.loadCurveByName(curveName.getString(), log)) {
        log.LogError("Failed to load curve by name.");
        return false;
    }
    if (!eccRandomScalar(m_curve.m_n, prng, m_k, log)) return false;
    return genPubKey(log);
}

// Takes the scalar from the caller in place of a random one, with hex as the encoding when none is
// named. The value is not reduced: genPubKey refuses zero and anything at or above the order.
bool _vmEccKey::generateNewKey2(const StringBuffer &curveName, const char *encodedK, const char *encoding,
                                LogBase &log)
{
    LogContextExitor ctx(log, "generateNewKey2_ecc");
    clearEccKey();
    m_keyType = 1;
    if (!m_curve.loadCurveByName(curveName.getString(), log)) {
        log.LogError("Failed to load curve by name.");
        return false;
    }
    DataBuffer kb;
    kb.m_secure = true;
    if (!encodedK || !kb.appendEncoded(encodedK, encoding ? encoding : "hex") || kb.getSize() == 0 ||
        !M::mpint_from_bytes(m_k, kb.getData2(), (int)kb.getSize())) {
        log.LogError("Failed to decode K.");
        return false;
    }
    return genPubKey(log);
}

// Computes m_point = m_k * G from the loaded curve and the scalar already stored in m_k. It is the
// common last step of both generators and of regeneratePubKey, which is why the range check on the
// scalar sits here.
bool _vmEccKey::genPubKey(LogBase &log)
{
    LogContextExitor ctx(log, "genPubKey");
    if (m_curve.isEmpty()) {
        log.LogError("Big integer calculations failed.");
        return false;
    }
    if (M::mp_iszero(m_k) || M::mp_isneg(m_k) || M::mp_cmp(m_k, m_curve.m_n) >= 0) {
        log.LogError("The private scalar is zero or not below the curve order.");
        return false;
    }
    // secp256k1 uses its own 256-bit code when the fixed-width engine does not support it. The
    // local copy of the scalar is zeroed before the result is converted, so it is gone whether or
    // not that conversion succeeds.
    if (m_curve.isSecp256k1() && !ecFixedSupports(m_curve)) {
        _vmUnsigned256 k;
        _vmCurvePt P;
        if (!mp_int_to_uint256(m_k, k)) return false;
        P.toPublicPt(k);
        k = _vmUnsigned256::ZERO;
        return curvePtToPoint(P, m_point);
    }
    _vmEccPoint G;
    G.m_x = m_curve.m_gx;
    G.m_y = m_curve.m_gy;
    M::mp_set_int(G.m_z, 1);
    if (!pointMult_tmr(m_k, G, m_point, m_curve, 1, log)) {
        log.LogError("point multiply failed.");
        return false;
    }
    return true;
}

// Rebuilds the public point from the other key's curve name and scalar, then compares it with the
// stored point. The comparison covers raw x, y and z, so both points must be in the same
// normalised form: equal points with different z values would be reported as different.
bool _vmEccKey::regeneratePubKey(_vmEccKey &other, LogBase &log)
{
    LogContextExitor ctx(log, "regeneratePubKey");
    clearEccKey();
    m_keyType = 1;
    bool ok = m_curve.loadCurveByName(other.m_curve.m_name.getString(), log);
    if (ok) {
        m_k = other.m_k;
        ok = genPubKey(log);
    }
    if (ok && M::mp_cmp(m_point.m_x, other.m_point.m_x) != 0) {
        log.LogError("x is different!");
        ok = false;
    }
    if (ok && M::mp_cmp(m_point.m_y, other.m_point.m_y) != 0) {
        log.LogError("y is different!");
        ok = false;
    }
    if (ok && M::mp_cmp(m_point.m_z, other.m_point.m_z) != 0) {
        log.LogError("z is different!");
        ok = false;
    }
    if (!ok) log.LogError("Failed.");
    return ok;
}

// m_curve must be loaded beforehand, as the equation is tested against it. m_point is written only
// after the test passes, so a refused point leaves the old one intact.
bool _vmEccKey::setPublicPoint(const mp_int &x, const mp_int &y, LogBase &log)
{
    if (!isPointOnCurve(x, y, m_curve)) {
        log.LogError("The public point is not on the curve.");
        return false;
    }
    m_point.m_x = x;
    m_point.m_y = y;
    M::mp_set_int(m_point.m_z, 1);
    return true;
}

bool _vmEccKey::setPublicPointOctets(const unsigned char *p, unsigned n, LogBase &log)
{
    _vmEccPoint pt;
    if (!pt.loadEccPoint2(p, n, &m_curve, log)) return false;
    // loadEccPoint2 accepts any even split for the full forms, so the exact width is enforced
    // here: 65 bytes for a 32-byte field. The compressed forms had their length checked against
    // the curve while loading.
    if (pt.m_format != 2 && pt.m_format != 3 && n != 1 + 2 * (unsigned)m_curve.m_byteLen) {
        log.LogError("EC point size does not match the curve.");
        return false;
    }
    if (!setPublicPoint(pt.m_x, pt.m_y, log)) return false;
    // setPublicPoint does not touch the format, so it is recorded separately once the point has
    // been accepted.
    m_point.m_format = pt.m_format;
    return true;
}

// ---------------------------------------------------------------- ECDSA

bool _vmEccKey::hashToE(const unsigned char *hash, unsigned int len, mp_int &e) const
{
    if (!M::mpint_from_bytes(e, hash, (int)len)) return false;
    const int nbits = M::mp_count_bits(m_curve.m_n);
    const int hbits = (int)len * 8;
    // ECDSA uses the leftmost bits of the hash, as many as the order has. A 64-byte hash on a
    // 256-bit order is shifted right by 512 - 256 = 256 bits, while on a 521-bit order it is used
    // whole. The result can still be at or above n, so callers reduce it later.
    if (hbits > nbits && M::mp_div_2d(e, hbits - nbits, e, nullptr) != M::MP_OKAY_) return false;
    return true;
}

// Produces the numbers r and s, leaving their encoding to the callers. With topBitRule set, rounds
// are repeated until neither value has the top bit of its first byte set, so neither needs a
// leading zero as a signed integer. That costs extra rounds, and the nonce must be fresh in each
// one: two signatures sharing a nonce reveal the private key.
bool _vmEccKey::signRaw(const unsigned char *hash, unsigned int len, _vmPrng &prng, bool topBitRule, mp_int &r,
                        mp_int &s, LogBase &log)
{
    if (m_keyType != 1) {
        log.LogError("Must be a private key.");
        return false;
    }
    if (!hash || len == 0 || m_curve.isEmpty()) {
        log.LogError("null inputs.");
        return false;
    }
    const mp_int &n = m_curve.m_n;
    mp_int e;
    if (!hashToE(hash, len, e)) {
        log.LogError("Failed to get e");
        return false;
    }
    if (m_curve.isSecp256k1()) return eccSignHashK(e, prng, topBitRule, r, s, log);
    _vmEccPoint G;
    G.m_x = m_curve.m_gx;
    G.m_y = m_curve.m_gy;
    M::mp_set_int(G.m_z, 1);
    // The work values live across the rounds (each would otherwise be allocated per round).
    mp_int k, kinv;
    _vmEccPoint kG;
    LogNull quiet;
    // The bound turns a persistent failure into an error instead of an endless loop; a normal
    // signature needs just a few rounds.
    for (int round = 0; round < 1000; ++round) {
        // r = x(k*G) mod n: on the fixed-width code straight (P-256), else from the point.
        const bool drawn = eccRandomScalar(n, prng, k, log);
        // A false result from ecFixedSignR selects the general point multiplication and is not an
        // error in itself. That multiplication logs to the quiet log, and the message below
        // reports its failure together with the curve name.
        const bool haveR = drawn && ecFixedSignR(m_curve, k, r);
        if (!drawn || (!haveR && !pointMult_tmr(k, G, kG, m_curve, 1, quiet))) {
            log.LogDataSb("curveName", m_curve.m_name);
            log.LogError("Failed to generate point on curve.");
            return false;
        }
        if (!haveR && M::mp_mod(kG.m_x, n, r) != M::MP_OKAY_) return false;
        // With r = 0 the term m_k * r vanishes and the signature would no longer depend on the
        // private key, so a new nonce is drawn.
        if (M::mp_iszero(r)) continue;
        // r alone decides a retry under the top-bit rule: skip the rest of the round then.
        if (topBitRule && firstByteHighBit(r)) continue;
        // When this succeeds, s is complete and the general steps below are skipped. When it
        // returns false, the same k and r carry on through them.
        if (ecFixedSignS(m_curve, k, m_k, e, r, s)) {
            if (M::mp_iszero(s)) continue;
            if (topBitRule && firstByteHighBit(s)) continue;
            return true;
        }
        // From here s = kinv * (e + m_k * r) mod n is built in steps. The sum with e can exceed n,
        // since e was not reduced, and is brought back into range before the last multiplication.
        if (!ecFixedInvertScalar(m_curve, k, kinv) && M::mp_invmod(k, n, kinv) != M::MP_OKAY_) {
            log.LogError("ecc calc error 1");
            return false;
        }
        if (M::mp_mulmod(m_k, r, n, s) != M::MP_OKAY_) {
            log.LogError("ecc calc error 2");
            return false;
        }
        if (M::mp_add(e, s, s) != M::MP_OKAY_) {
            log.LogError("ecc calc error 3");
            return false;
        }
        if (M::mp_mod(s, n, s) != M::MP_OKAY_) {
            log.LogError("ecc calc error 4");
            return false;
        }
        if (M::mp_mulmod(s, kinv, n, s) != M::MP_OKAY_) {
            log.LogError("ecc calc error 5");
            return false;
        }
        // A zero s has no inverse, so no verifier could use it; eccVerifyHash refuses such a
        // signature outright.
        if (M::mp_iszero(s)) continue;
        if (topBitRule && (firstByteHighBit(r) || firstByteHighBit(s))) continue;
        return true;
    }
    log.LogError("Failed to generate point on curve.");
    return false;
}

bool _vmEccKey::eccSignHash(const unsigned char *hash, unsigned int len, _vmPrng &prng, bool asn, DataBuffer &out,
                            LogBase &log)
{
    LogContextExitor ctx(log, "eccSignHash");
    if (log.m_verboseLogging) {
        log.LogDataLong("bAsn", asn ? 1 : 0);
        log.LogDataLong("inlen", (long)len);
    }
    out.clear();
    mp_int r, s;
    if (!signRaw(hash, len, prng, true, r, s, log)) return false;
    if (!asn) {
        // The raw form is r followed by s, each padded to the field width so a reader can split it
        // in the middle: 64 bytes for a 32-byte field and 132 for a 66-byte one. If either write
        // fails, out is emptied so that half a signature is not left behind.
        if (M::mpint_to_db_fixed(r, (unsigned)m_curve.m_byteLen, out) &&
            M::mpint_to_db_fixed(s, (unsigned)m_curve.m_byteLen, out))
            return true;
        out.clear();
        return false;
    }
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return false;
    Asn1Releaser rel(seq);
    Asn1 *ri = eccNewUnsignedInt(r, log);
    Asn1 *si = eccNewUnsignedInt(s, log);
    // A part that was appended belongs to the sequence, which rel releases on exit. A part that
    // was not appended has to be released here, and that includes si when appending ri had already
    // failed.
    bool ok = ri && seq->AppendPart(ri);
    if (!ok && ri) ri->decRefCount();
    ok = ok && si && seq->AppendPart(si);
    if (!ok && si) si->decRefCount();
    if (!ok || !seq->EncodeToDer(out, false, log)) {
        out.clear();
        log.LogError("Failed to encode final ASN.1");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataLong("eccAsnSigLen", (long)out.getSize());
    return true;
}

// The top-bit rule is off because appendSshMpint inserts the leading zero itself. The two strings
// are appended to whatever out already holds.
bool _vmEccKey::eccSignHash_forSsh(const unsigned char *hash, unsigned int len, _vmPrng &prng, DataBuffer &out,
                                   LogBase &log)
{
    LogContextExitor ctx(log, "eccSignHash_forSsh");
    mp_int r, s;
    if (!signRaw(hash, len, prng, false, r, s, log)) return false;
    return appendSshMpint(r, out) && appendSshMpint(s, out);
}

// Tries DER first and falls back to the raw r and s pair when the length is exactly twice the
// field width, for example 64 bytes on a 32-byte field. The first attempt logs quietly, as its
// failure is normal for raw input. With no curve loaded w is 0 and DER alone is accepted. The
// values are not range-checked here.
bool _vmEccKey::unpackDsaSig(const unsigned char *sig, unsigned int len, mp_int &r, mp_int &s, LogBase &log)
{
    LogContextExitor ctx(log, "unpackDsaSig");
    if (log.m_verboseLogging) log.LogDataLong("siglen", (long)len);
    if (!sig || len == 0) return false;
    LogNull quiet;
    if (keyasn1::parseDerSignature(sig, len, r, s, quiet)) return true;
    const unsigned w = (unsigned)m_curve.m_byteLen;
    if (w && len == 2 * w) {
        return M::mpint_from_bytes(r, sig, (int)w) && M::mpint_from_bytes(s, sig + w, (int)w);
    }
    // Neither form: the reason the DER reading gives.
    keyasn1::parseDerSignature(sig, len, r, s, log);
    log.LogError("Failed to ASN.1 decode DSA signature");
    return false;
}

// eccVerifyHash alone would also take the raw form, so parsing here first restricts callers of
// this method to DER. The parsed numbers serve only as that test and are parsed again inside.
bool _vmEccKey::eccVerifyDerHash(const unsigned char *sig, unsigned int sigLen, const unsigned char *hash,
                                 unsigned int hashLen, bool &valid, LogBase &log)
{
    valid = false;
    mp_int r, s;
    if (!keyasn1::parseDerSignature(sig, sigLen, r, s, log)) {
        log.LogError("Failed to unpack ASN.1 DSA/ECC signature.");
        return false;
    }
    return eccVerifyHash(sig, sigLen, hash, hashLen, valid, log);
}

// The return value and valid answer different questions: false means the check could not be
// carried out or the input was malformed or out of range, while true with valid false means the
// signature simply does not match. Callers must look at both.
bool _vmEccKey::eccVerifyHash(const unsigned char *sig, unsigned int sigLen, const unsigned char *hash,
                              unsigned int hashLen, bool &valid, LogBase &log)
{
    LogContextExitor ctx(log, "eccVerifyHash");
    valid = false;
    if (!sig || sigLen == 0 || !hash || hashLen == 0) {
        log.LogError("null inputs.");
        return false;
    }
    mp_int r, s;
    if (!unpackDsaSig(sig, sigLen, r, s, log)) {
        log.LogError("Failed to unpack ASN.1 DSA/ECC signature.");
        return false;
    }
    if (m_curve.isEmpty()) {
        log.LogError("Failed to decode curve order.");
        return false;
    }
    // The point is tested before any arithmetic, as the verification equation means nothing for a
    // point off the curve.
    if (!isPoint(log)) {
        log.LogDataLong("EccVerifyError", 8);
        return false;
    }
    const mp_int &n = m_curve.m_n;
    // Both values must lie in [1, n - 1]. This has to come before the inversion, because zero has
    // no inverse, and it stops r + n or s + n from passing as another form of the same signature.
    if (M::mp_iszero(r) || M::mp_iszero(s) || M::mp_cmp(r, n) >= 0 || M::mp_cmp(s, n) >= 0) {
        log.LogDataLong("EccVerifyError", 1);
        return false;
    }
    mp_int e, w, u1, u2, v;
    if (!hashToE(hash, hashLen, e)) {
        log.LogDataLong("EccVerifyError", 2);
        return false;
    }
    // 0 < s < n here: the fixed-width inversion where the curve has it, else the general one.
    if (!ecFixedInvertScalar(m_curve, s, w) && M::mp_invmod(s, n, w) != M::MP_OKAY_) {
        log.LogDataLong("EccVerifyError", 3);
        return false;
    }
    if (m_curve.isSecp256k1() && !ecFixedSupports(m_curve)) return eccVerifyHashK(e, r, s, valid, log);
    if (M::mp_mod(e, n, e) != M::MP_OKAY_ || M::mp_mulmod(e, w, n, u1) != M::MP_OKAY_) {
        log.LogDataLong("EccVerifyError", 4);
        return false;
    }
    if (M::mp_mulmod(r, w, n, u2) != M::MP_OKAY_) {
        log.LogDataLong("EccVerifyError", 5);
        return false;
    }
    _vmEccPoint G, X;
    G.m_x = m_curve.m_gx;
    G.m_y = m_curve.m_gy;
    M::mp_set_int(G.m_z, 1);
    // X = u1 * G + u2 * Q with u1 = e / s and u2 = r / s. For a genuine signature u1 + u2 * d
    // equals (e + r * d) / s = k, so X is the signer's k * G and its x coordinate leads back to r.
    if (!mul2add(G, u1, m_point, u2, X, m_curve, log)) {
        log.LogDataLong("EccVerifyError", 11);
        return false;
    }
    if (X.isInfinity()) return true;  // not a valid signature
    // The signer reduced x mod n, and x can be larger than n because it is a field element bounded
    // by p, so the same reduction is needed before comparing.
    if (M::mp_mod(X.m_x, n, v) != M::MP_OKAY_) {
        log.LogDataLong("EccVerifyError", 12);
        return false;
    }
    valid = M::mp_cmp(v, r) == 0;
    return true;
}

// secp256k1 signing on the curve's own constant-time code: a uniform nonce in [1, n-1] per
// attempt, the low-s form (s <= n/2) that the curve's users' verifiers require. k*G comes
// from the shared fixed-width engine (its table of the base point's multiples) where the
// processor runs it, else from the curve's own window.
bool _vmEccKey::eccSignHashK(const mp_int &e, _vmPrng &prng, bool topBitRule, mp_int &r, mp_int &s, LogBase &log)
{
    mp_int eMod;
    _vmUnsigned256 d, eu, ku, ru, su;
    // e is reduced mod n first, so that it fits the 256-bit type and the 32-byte buffer that the
    // signing code takes.
    if (M::mp_mod(e, m_curve.m_n, eMod) != M::MP_OKAY_ || !mp_int_to_uint256(eMod, eu) ||
        !mp_int_to_uint256(m_k, d)) {
        log.LogError("ecc calc error 1");
        return false;
    }
    unsigned char hash[32];
    eu.getBigEndian(hash);
    for (int round = 0; round < 1000; ++round) {
        mp_int k;
        if (!eccRandomScalar(m_curve.m_n, prng, k, log) || !mp_int_to_uint256(k, ku)) return false;
        bool ok;
        mp_int kx, ky, kz, kinv;
        _vmUnsigned256 kGx, kinvU;
        // The engine has to deliver both the x of k * G and the inverse of k. If any step in this
        // chain fails, the whole attempt goes to the curve's own signing routine with the same
        // nonce.
        if (ecFixedSupports(m_curve) && ecFixedMultiply(m_curve, k, m_curve.m_gx, m_curve.m_gy, kx, ky, kz) &&
            mp_int_to_uint256(kx, kGx) && ecFixedInvertScalar(m_curve, k, kinv) && mp_int_to_uint256(kinv, kinvU))
            ok = _vmEcSig::signWithPoint(d, hash, ku, kGx, ru, su, &kinvU);
        else
            ok = _vmEcSig::sign(d, hash, ku, ru, su);
        // The nonce and its inverse are wiped before ok is examined, so the retry and success
        // paths both leave these copies cleared. Anyone who learns a nonce can compute the private
        // key from its signature.
        ku = _vmUnsigned256::ZERO;
        kinvU = _vmUnsigned256::ZERO;
        if (!ok) continue;
        // Leaves by break, not return, so that the wipe of d after the loop still runs.
        if (!uint256_to_mp_int(ru, r) || !uint256_to_mp_int(su, s)) break;
        if (topBitRule && (firstByteHighBit(r) || firstByteHighBit(s))) continue;
        d = _vmUnsigned256::ZERO;
        return true;
    }
    d = _vmUnsigned256::ZERO;
    log.LogError("Failed to generate point on curve.");
    return false;
}

// Expects r and s already in range and m_point already tested, as eccVerifyHash does before
// calling. A mismatch is reported through valid; the false return is for values that could not be
// converted.
bool _vmEccKey::eccVerifyHashK(const mp_int &e, const mp_int &r, const mp_int &s, bool &valid, LogBase &log)
{
    mp_int eMod;
    _vmUnsigned256 eu, ru, su;
    _vmCurvePt Q;
    if (M::mp_mod(e, m_curve.m_n, eMod) != M::MP_OKAY_ || !mp_int_to_uint256(eMod, eu) ||
        !mp_int_to_uint256(r, ru) || !mp_int_to_uint256(s, su) || !pointToCurvePt(m_point, Q)) {
        log.LogDataLong("EccVerifyError", 4);
        return false;
    }
    unsigned char hash[32];
    eu.getBigEndian(hash);
    valid = _vmEcSig::verify(Q, hash, ru, su);
    return true;
}

// ---------------------------------------------------------------- ECDH

bool _vmEccKey::sharedSecret(_vmEccKey &peer, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "sharedSecret");
    // The buffer is wiped and marked secure before any check, so an early failure leaves no stale
    // secret for the caller to mistake for a new one.
    out.secureClear();
    out.m_secure = true;
    if (m_keyType != 1) {
        log.LogError("Must be a private key.");
        return false;
    }
    // Equal names with an empty m_curve would otherwise pass when neither key is loaded, hence the
    // separate test for emptiness.
    if (!m_curve.m_name.equals(peer.m_curve.m_name) || m_curve.isEmpty()) {
        log.LogError("ECC curves are different");
        log.LogDataSb("privKeyCurve", m_curve.m_name);
        log.LogDataSb("pubKeyCurve", peer.m_curve.m_name);
        return false;
    }
    // The peer's share must be a point of this curve: a point of another curve (an
    // invalid-curve attack) would reveal the private scalar modulo small orders.
    if (!peer.isPoint(log)) {
        log.LogError("The peer's public point is not on the curve.");
        return false;
    }
    _vmEccPoint S;
    if (m_curve.isSecp256k1() && !ecFixedSupports(m_curve)) {
        _vmUnsigned256 k;
        _vmCurvePt Q;
        if (!mp_int_to_uint256(m_k, k) || !pointToCurvePt(peer.m_point, Q)) return false;
        _vmCurvePt P;
        P.toPublicPt2(k, Q);
        k = _vmUnsigned256::ZERO;
        if (!curvePtToPoint(P, S)) return false;
    } else if (!pointMult_tmr(m_k, peer.m_point, S, m_curve, 1, log)) {
        log.LogError("Point multiply failed.");
        return false;
    }
    // The point at infinity has no x coordinate to share, so this must be ruled out before the
    // export.
    if (S.isInfinity()) {
        log.LogError("The shared point is the point at infinity.");
        return false;
    }
    // Leading zeros are kept, so the secret has the full field width; dropping them would make the
    // two sides derive different keys whenever x happened to be short.
    return M::mpint_to_db_fixed(S.m_x, (unsigned)m_curve.m_byteLen, out);
}

} // namespace velmora
