// The properties the Ed25519 fuzz targets check, shared with the seed-replay test. Each check
// returns false when a property is violated; refusing the input is never a violation.
//
// Key reader (DER, and the XML and JWK forms chosen by the first byte): no crash; a private
// key that loads has the public key of its seed, and a key that loads writes back to a form
// that loads to the same bytes. Verification: input is public key || signature || message;
// never a crash; the two verification forms agree and an accepted S is canonical.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "pubkey/Curve25519.h"
#include "pubkey/Ed25519Key.h"
#include "xml/ClsXml.h"

namespace edfuzz {

using namespace velmora;

inline bool consistent(_vmEd25519 &k)
{
    if (!k.isPrivateKey()) return k.publicKey.getSize() == 32;
    if (k.privateKey.getSize() != 32 || k.publicKey.getSize() != 32) return false;
    _vmEd25519 again;
    LogNull log;
    if (!again.setPrivateSeed(k.privateKey.getData2(), k.isX25519(), log)) return false;
    return again.publicKey.equals(k.publicKey);
}

inline bool roundTrip(_vmEd25519 &k)
{
    LogNull log;
    DataBuffer der;
    bool ok = k.isPrivateKey() ? k.toEd25519Pkcs8PrivateKeyDer(true, "c", der, log) : k.toEd25519PublicKeyDer(der, log);
    if (!ok) return false;
    _vmEd25519 back;
    StringBuffer comment;
    if (!back.loadEd25519Der(der, comment, log)) return false;
    return back.publicKey.equals(k.publicKey) && back.privateKey.equals(k.privateKey) && back.isX25519() == k.isX25519();
}

// First byte: 0 DER, 1 XML, 2 JWK (others DER); the rest is the input.
inline bool checkEd25519Key(const uint8_t *data, size_t size)
{
    if (size == 0) return true;
    LogNull log;
    _vmEd25519 k;
    bool loaded = false;
    const char *text = (const char *)data + 1;
    const unsigned n = (unsigned)(size - 1);
    if (data[0] == 1) {
        StringBuffer t;
        t.appendN(text, n);
        ClsXml *x = ClsXml::createNewCls();
        if (!x) return true;
        loaded = x->loadXml(t, true, log) && k.loadEd25519Xml(*x, log);
        x->deleteSelf();
    } else if (data[0] == 2) {
        ClsJsonObject *j = ClsJsonObject::createNewCls();
        if (!j) return true;
        loaded = j->load(text, n, log) && k.loadAnyJwk(*j, log);
        j->deleteSelf();
    } else {
        DataBuffer der;
        der.append(data + 1, n);
        StringBuffer comment;
        loaded = k.loadEd25519Der(der, comment, log);
    }
    if (!loaded) return true;
    return consistent(k) && roundTrip(k);
}

// public key (32) || signature (64) || message: the detached and the signed-message forms
// agree, an accepted S is below 2^253 (in fact below L), and a refusal zeroes the buffer.
inline bool checkEd25519Verify(const uint8_t *data, size_t size)
{
    if (size < 96) return true;
    const unsigned char *pk = data, *sig = data + 32, *msg = data + 96;
    const size_t mlen = size - 96;
    const bool ok = _vmSignEd25519::verifyDetached(sig, msg, mlen, pk);
    if (ok && sig[63] > 0x10) return false;
    const size_t smlen = size - 32;
    unsigned char *m = new unsigned char[smlen + 64];
    memset(m, 0x5A, smlen + 64);
    unsigned long long outLen = 0;
    const bool ok2 = _vmSignEd25519::ed25519_sign_open(m, &outLen, sig, smlen, pk);
    bool good = ok == ok2;
    if (ok2)
        good = good && outLen == mlen && memcmp(m, msg, mlen) == 0;
    else
        for (size_t i = 0; i < smlen && good; ++i) good = m[i] == 0;
    delete[] m;
    return good;
}

} // namespace edfuzz
