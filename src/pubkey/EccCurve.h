// _vmEccCurve: the domain parameters of one of the thirteen named prime-field curves the
// library knows (the NIST / SEC 2 curves and the brainpool r1 curves), found by name or OID.
// The parameters are held as hex text and, parsed once when the curve is loaded, as numbers.
// The curve also knows the names other formats give it: the SSH key type, the PuTTY curve
// identifier and the JWK "crv" value.
#pragma once

#include "foundation/StringBuffer.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

class LogBase;

class _vmEccCurve {
public:
    _vmEccCurve();
    virtual ~_vmEccCurve();

    bool loadCurveByName(const char *name, LogBase &log);
    bool loadCurveByOid(StringBuffer &oid, LogBase &log);
    // Finds the named curve whose p, a, b, order and base point equal the given ones (the
    // explicit parameters of a key file); fills the curve from the table on a match.
    bool loadCurveByParams(const mp_int &p, const mp_int &a, const mp_int &b, const mp_int &n, const mp_int &gx,
                           const mp_int &gy, LogBase &log);
    const char *puttyCurveName() const;
    bool getPpkType(StringBuffer &out, LogBase &log) const;
    // The SSH name of the curve for blobs written for others ("nistp256", ...), or null when
    // the curve has none that OpenSSH reads.
    const char *sshCurveName() const;
    void clearEccCurve();
    void copyFromEccCurve(const _vmEccCurve &src);
    bool isEmpty() const { return m_byteLen == 0; }
    bool isSecp256k1() const { return m_name.equals("secp256k1"); }

    int m_byteLen;
    StringBuffer m_name;
    StringBuffer m_oid;
    StringBuffer m_hexP;
    StringBuffer m_hexA;
    bool m_hasA;
    StringBuffer m_hexB;
    StringBuffer m_hexN;
    StringBuffer m_hexGx;
    StringBuffer m_hexGy;

    // Parsed parameters (valid when m_byteLen != 0). m_a is the curve's true a on every curve
    // (p - 3 on the NIST curves, 0 on secp256k1), whatever m_hasA says.
    mp_int m_p, m_a, m_b, m_n, m_gx, m_gy;
    // Montgomery constants of p for the point arithmetic: rho, R^2 mod p and a*R mod p.
    unsigned long long m_rho;
    mp_int m_rr, m_aMont;

private:
    _vmEccCurve(const _vmEccCurve &) = delete;
    _vmEccCurve &operator=(const _vmEccCurve &) = delete;
    bool fillFromRow(int row, LogBase &log);
};

} // namespace velmora
