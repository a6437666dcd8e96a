// The properties the RSA fuzz targets check, shared with the seed-replay test so that a fault
// found by fuzzing becomes an ordinary test case. Each check returns false when a property is
// violated (the fuzz target then aborts); refusing the input is never a violation.
//
// Key readers (DER of PKCS#1, PKCS#8 and SubjectPublicKeyInfo; the XML forms; JWK): no crash,
// and a key that loads writes back to a form that loads to the same numbers. Verifiers: a
// random signature over a random digest never verifies under the fixed keys (v1.5 and PSS,
// a 1024-bit key and a 1025-bit key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "pubkey/VelmoraMp.h"
#include "xml/ClsXml.h"

namespace rsafuzz {

using namespace velmora;

inline bool sameKey(const rsa_key &a, const rsa_key &b)
{
    const mp_int *x[] = {&a.n, &a.e, &a.d, &a.p, &a.q, &a.dP, &a.dQ, &a.qInv};
    const mp_int *y[] = {&b.n, &b.e, &b.d, &b.p, &b.q, &b.dP, &b.dQ, &b.qInv};
    for (int i = 0; i < 8; ++i)
        if (VelmoraMp::mp_cmp(*x[i], *y[i]) != 0) return false;
    return a.m_isPrivate == b.m_isPrivate;
}

// Small enough for arithmetic on every fuzz input.
inline bool smallKey(const rsa_key &k) { return VelmoraMp::mp_count_bits(k.n) <= 4096; }

inline bool checkRsaDer(const uint8_t *data, size_t size)
{
    LogNull log;
    DataBuffer der;
    der.append(data, (unsigned)size);
    rsa_key key;
    if (!key.loadRsaDer(der, log)) return true;
    DataBuffer out;
    const bool wrote = key.isPrivateKey() ? key.toRsaPkcs8PrivateKeyDer(out, log) : key.toRsaPkcs8PublicKeyDer(out, log);
    if (!wrote) return true;  // e.g. attributes that do not convert back
    rsa_key back;
    if (!back.loadRsaDer(out, log) || !sameKey(key, back)) return false;
    if (key.isPrivateKey() && smallKey(key)) {
        // A loaded private key is consistent: its signature verifies.
        unsigned char h[32] = {1, 2, 3};
        DataBuffer sig;
        bool verified = false;
        if (Rsa2::padAndSignHash(h, 32, 1, 7, 0, key, 1, false, sig, log) &&
            (!Rsa2::verifyHash(sig.getData2(), sig.getSize(), h, 32, 7, 1, 7, verified, key, 0, log) || !verified))
            return false;
    }
    return true;
}

inline bool checkRsaXml(const uint8_t *data, size_t size)
{
    LogNull log;
    StringBuffer text;
    text.appendN((const char *)data, (unsigned)size);
    ClsXml *xml = ClsXml::createNewCls();
    if (!xml) return true;
    rsa_key key;
    const bool loaded = xml->loadXml(text, true, log) && key.loadAnyXml(*xml, log);
    xml->deleteSelf();
    if (!loaded || VelmoraMp::mp_iszero(key.n) || VelmoraMp::mp_iszero(key.e)) return true;
    StringBuffer out;
    if (!(key.isPrivateKey() ? key.toRsaPrivateKeyXml(out, log) : key.toRsaPublicKeyXml(out, log))) return true;
    ClsXml *x2 = ClsXml::createNewCls();
    rsa_key back;
    const bool ok = x2 && x2->loadXml(out, true, log) && back.loadAnyXml(*x2, log) && sameKey(key, back);
    if (x2) x2->deleteSelf();
    return ok;
}

inline bool checkRsaJwk(const uint8_t *data, size_t size)
{
    LogNull log;
    ClsJsonObject *j = ClsJsonObject::createNewCls();
    if (!j) return true;
    rsa_key key;
    const bool loaded = j->load((const char *)data, (unsigned)size, log) && key.loadAnyJwk(*j, log);
    j->deleteSelf();
    if (!loaded || VelmoraMp::mp_iszero(key.n) || VelmoraMp::mp_iszero(key.e)) return true;
    StringBuffer out;
    if (!(key.isPrivateKey() ? key.toRsaPrivateKeyJwk(out, log) : key.toRsaPublicKeyJwk(out, false, log))) return true;
    ClsJsonObject *j2 = ClsJsonObject::createNewCls();
    rsa_key back;
    const bool ok = j2 && j2->load(out.getString(), out.getSize(), log) && back.loadAnyJwk(*j2, log) && sameKey(key, back);
    if (j2) j2->deleteSelf();
    return ok;
}

// The public keys of examples 1 (1024 bits) and 7 (1025 bits) of the RSA Laboratories
// PKCS#1 v1.5 signature vectors.
inline rsa_key &fixedKey(int which)
{
    static const char *kN[2] = {
        "a56e4a0e701017589a5187dc7ea841d156f2ec0e36ad52a44dfeb1e61f7ad991d8c51056ffedb162b4c0f283a12a88a394dff526ab"
        "7291cbb307ceabfce0b1dfd5cd9508096d5b2b8b6df5d671ef6377c0921cb23c270a70e2598e6ff89d19f105acc2d3f0cb35f29280"
        "e1386b6f64c4ef22e1e1f20d0ce8cffb2249bd9a2137",
        "016934cdff4850b6002cc0f0f4010a32c655e5cf6e7c89937fd755ef6abe379dadde70cc217751f14cba6d90fe52dc0af58b252f26"
        "bf72da579fdaf57ddd6cd6021879949a0276b4433ff01efcccf35a11e7c77b38c18cca94ae012d0f370421491c52ad15ac76b12ecd"
        "218f52e757866e089dd8adbb48e9ba894336c575c40655"};
    static rsa_key *keys[2] = {nullptr, nullptr};
    if (!keys[which]) {
        rsa_key *k = new rsa_key();
        VelmoraMp::mpint_from_radix(k->n, kN[which], 16);
        VelmoraMp::mp_set_int(k->e, 65537);
        keys[which] = k;
    }
    return *keys[which];
}

// Input: byte 0 picks key and padding, then a 32-byte digest, then the signature.
inline bool checkRsaVerify(const uint8_t *data, size_t size)
{
    if (size < 34) return true;
    LogNull log;
    rsa_key &key = fixedKey(data[0] & 1);
    const int padding = (data[0] & 2) ? 3 : 1;
    const unsigned char *hash = data + 1;
    const unsigned char *sig = data + 33;
    const unsigned sigLen = (unsigned)(size - 33);
    bool verified = false;
    Rsa2::verifyHash(sig, sigLen, hash, 32, 7, padding, 7, verified, key, 0, log);
    if (verified) return false;
    if (Rsa2::verifyRsaPss(sig, sigLen, hash, 32, 7, 7, key, log)) return false;
    Rsa2::verifyHashSsh(sig, sigLen, hash, 32, verified, key, log);
    if (verified) return false;
    DataBuffer out;
    Rsa2::openSslUnsign(sig, sigLen, out, key, 0, log);
    return true;
}

} // namespace rsafuzz
