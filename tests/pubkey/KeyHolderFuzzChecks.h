// The properties the key-holder fuzz target checks, shared with the seed-replay test. Each
// check returns false when a property is violated; refusing the input is never a violation.
//
// DER dispatch: no crash; a key that loads has a type, and when its public form (and, for a
// private key, its PKCS#8 form) can be written, that DER loads again to the same key id.
// File contents (loadAnyFormat) and text with a fixed password (loadAnyOptionalPw): no crash,
// no hang; a key that loads has a type and passes the DER checks through its own DER. OpenSSH
// and PuTTY files are read there with an empty password (their own targets use one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/PublicKey.h"

namespace keyholderfuzz {

using namespace velmora;

// Whether der loads to a key of the same kind and key id as key.
inline bool reloadsSame(_vmPublicKey &key, const DataBuffer &der, const StringBuffer &id)
{
    LogNull log;
    _vmPublicKey again;
    if (!again.loadAnyDer(der, log) || again.getKeyType() != key.getKeyType()) return false;
    StringBuffer id2;
    again.getVelmoraKeyId64(id2, log);
    return id2.equals(id);
}

inline bool checkKeyHolderDer(const uint8_t *data, size_t size)
{
    LogNull log;
    DataBuffer der;
    der.append(data, (unsigned)size);
    _vmPublicKey k;
    if (!k.loadAnyDer(der, log)) return true;
    if (k.isEmpty()) return false;
    StringBuffer id, fp;
    k.getVelmoraKeyId64(id, log);
    k.calc_fingerprint(fp, log);
    (void)k.getBitLength();
    DataBuffer pub;
    if (k.toPublicKeyDer(pub, log) && !reloadsSame(k, pub, id)) return false;
    DataBuffer priv;
    if (k.isPrivateKey() && k.toPrivateKeyDer(priv, log) && !reloadsSame(k, priv, id)) return false;
    _vmPublicKey copy;
    return copy.copyFromPubKey(k, log) && copy.getKeyType() == k.getKeyType();
}

inline bool checkLoaded(_vmPublicKey &k)
{
    if (k.isEmpty()) return false;
    LogNull log;
    DataBuffer der;
    if (!k.toPublicKeyDer(der, log)) return true;
    return checkKeyHolderDer(der.getData2(), der.getSize());
}

inline bool checkKeyHolderFormat(const uint8_t *data, size_t size)
{
    LogNull log;
    DataBuffer in;
    in.append(data, (unsigned)size);
    _vmPublicKey k;
    if (k.loadAnyFormat(true, in, log) && !checkLoaded(k)) return false;
    // OpenSSH and PuTTY key files run a costly KDF whose parameters the input chooses; they
    // have targets of their own, and here an empty password stops them before it.
    const std::string text((const char *)data, size);
    XString pw;
    if (text.find("OPENSSH PRIVATE KEY") == std::string::npos && text.find("PuTTY-User-Key-File") == std::string::npos)
        pw.appendUtf8("123456");
    _vmPublicKey k2;
    if (k2.loadAnyOptionalPw(true, in, pw, log) && !checkLoaded(k2)) return false;
    return true;
}

} // namespace keyholderfuzz
