// The properties the EC fuzz targets check, shared with the seed-replay test. Each check
// returns false when a property is violated (the fuzz target then aborts); refusing the
// input is never a violation.
//
// Key readers (DER of SEC 1, PKCS#8 and SubjectPublicKeyInfo; XML; JWK): no crash; a key that
// loads has its public point on its curve, and writes back to a form that loads to the same
// key. Point decoding (X9.63 on each curve, SSH curve name and point): a point that loads is
// on the curve. Signature splitting: a received signature never verifies over a digest it
// was not made for under the fixed key.
#pragma once

#include <string>

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "pubkey/EccKey.h"
#include "pubkey/KeyAsn1Util.h"
#include "pubkey/VelmoraMp.h"
#include "xml/ClsXml.h"

namespace eccfuzz {

using namespace velmora;

inline bool sameKey(const _vmEccKey &a, const _vmEccKey &b)
{
    return a.m_keyType == b.m_keyType && a.m_curve.m_name.equals(b.m_curve.m_name) &&
           VelmoraMp::mp_cmp(a.m_k, b.m_k) == 0 && VelmoraMp::mp_cmp(a.m_point.m_x, b.m_point.m_x) == 0 &&
           VelmoraMp::mp_cmp(a.m_point.m_y, b.m_point.m_y) == 0;
}

// A loaded key is sound and survives a write and a read.
inline bool checkLoaded(_vmEccKey &key)
{
    LogNull log;
    if (!key.isPoint(log)) return false;
    DataBuffer out;
    if (key.isPrivateKey() ? !key.toEccPkcs8PrivateKeyDer(out, log) : !key.toPublicKeyDer_shortFmt(out, log))
        return false;
    _vmEccKey back;
    return back.loadEccDer(out, log) && sameKey(key, back);
}

inline bool checkEccDer(const uint8_t *data, size_t size)
{
    LogNull log;
    DataBuffer der;
    der.append(data, (unsigned)size);
    _vmEccKey key;
    if (!key.loadEccDer(der, log)) return true;
    return checkLoaded(key);
}

// First byte '<': XML; '{': JWK.
inline bool checkEccText(const uint8_t *data, size_t size)
{
    if (size == 0) return true;
    LogNull log;
    _vmEccKey key;
    bool loaded = false;
    if (data[0] == '<') {
        StringBuffer t;
        t.appendN((const char *)data, (unsigned)size);
        ClsXml *x = ClsXml::createNewCls();
        if (!x) return true;
        loaded = x->loadXml(t, true, log) && key.loadAnyXml(*x, log);
        x->deleteSelf();
    } else {
        ClsJsonObject *j = ClsJsonObject::createNewCls();
        if (!j) return true;
        loaded = j->load((const char *)data, (unsigned)size, log) && key.loadAnyJwk(*j, log);
        j->deleteSelf();
    }
    return !loaded || checkLoaded(key);
}

// First byte: the curve (index into the named curves); the rest an X9.63 point. Also read as
// an SSH public key of that curve and as a raw public key.
inline bool checkEccPoint(const uint8_t *data, size_t size)
{
    static const char *const curves[] = {"secp256r1",       "secp384r1",       "secp521r1",       "secp256k1",
                                         "secp192r1",       "secp224r1",       "brainpoolp160r1", "brainpoolp192r1",
                                         "brainpoolp224r1", "brainpoolp256r1", "brainpoolp320r1", "brainpoolp384r1",
                                         "brainpoolp512r1"};
    if (size < 2) return true;
    LogNull log;
    DataBuffer pt;
    pt.append(data + 1, (unsigned)size - 1);
    _vmEccKey key;
    if (key.loadSshPubKey(curves[data[0] % 13], pt, log) && !checkLoaded(key)) return false;
    _vmEccKey raw;
    if (raw.loadEccPublicRaw(pt, log) && !checkLoaded(raw)) return false;
    return true;
}

// The fixed P-256 key of the signature check.
inline _vmEccKey &sigKey()
{
    static _vmEccKey *key = nullptr;
    if (!key) {
        key = new _vmEccKey();
        LogNull log;
        StringBuffer name("secp256r1");
        key->generateNewKey2(name, "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721", "hex", log);
    }
    return *key;
}

// The DER of a length (short or minimal long form), appended.
inline void derLength(size_t n, std::string &out)
{
    if (n < 0x80) {
        out += (char)n;
        return;
    }
    std::string b;
    for (; n; n >>= 8)
        b.insert(b.begin(), (char)(n & 0xFF));
    out += (char)(0x80 | b.size());
    out += b;
}

// The one DER form of SEQUENCE { INTEGER r, INTEGER s } for positive r and s.
inline std::string derOfSignature(const mp_int &r, const mp_int &s)
{
    std::string body;
    for (const mp_int *m : {&r, &s}) {
        DataBuffer mag;
        VelmoraMp::mpint_to_db(*m, mag);
        std::string c((const char *)mag.getData2(), mag.getSize());
        if (c.empty() || ((unsigned char)c[0] & 0x80))
            c.insert(c.begin(), '\0');
        body += '\x02';
        derLength(c.size(), body);
        body += c;
    }
    std::string out("\x30");
    derLength(body.size(), out);
    return out + body;
}

inline bool checkEccSig(const uint8_t *data, size_t size)
{
    LogNull log;
    _vmEccKey &key = sigKey();
    mp_int r, s;
    // A DER signature that reads has exactly one encoding: the input itself.
    if (velmora::keyasn1::parseDerSignature(data, (unsigned)size, r, s, log) &&
        derOfSignature(r, s) != std::string((const char *)data, size))
        return false;
    key.unpackDsaSig(data, (unsigned)size, r, s, log);
    static const unsigned char digest[32] = {0x5a, 0x11, 0x93, 0x07, 0xee, 0x42, 0x3c, 0x9d};
    bool valid = false;
    key.eccVerifyHash(data, (unsigned)size, digest, 32, valid, log);
    return !valid;
}

} // namespace eccfuzz
