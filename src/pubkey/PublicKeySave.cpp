// _vmPublicKey saving: the held key as DER, PEM, traditional encrypted PEM, XML and JWK,
// each through the writer of the key's algorithm.
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/Dsa.h"
#include "pubkey/DsaKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519Key.h"
#include "pubkey/KeyTextContainers.h"
#include "pubkey/PublicKey.h"
#include "pubkey/RsaKey.h"

namespace velmora {

static bool notPrivate(LogBase &log, const char *text)
{
    if (log.m_verboseLogging) log.LogError(text);
    return false;
}

bool _vmPublicKey::toPubKeyDer(bool pkcs1, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPubKeyDer");
    out.clear();
    if (m_rsaKey) return pkcs1 ? m_rsaKey->toRsaPkcs1PublicKeyDer(out, log) : m_rsaKey->toRsaPkcs8PublicKeyDer(out, log);
    if (m_dsaKey) return m_dsaKey->toDsaPkcs8PublicKeyDer(out, log);
    if (m_eccKey) return pkcs1 ? m_eccKey->toPublicKeyDer_shortFmt(out, log) : m_eccKey->toPublicKeyDer_longFmt(out, log);
    if (m_ed25519Key) return m_ed25519Key->toEd25519PublicKeyDer(out, log);
    log.LogError("No public key.");
    return false;
}

bool _vmPublicKey::toPrivKeyDer(bool pkcs1, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPrivKeyDer");
    out.clear();
    out.m_secure = true;
    if (!isPrivateKey()) return notPrivate(log, "This is a public key, not a private key...");
    if (m_rsaKey) return pkcs1 ? m_rsaKey->toRsaPkcs1PrivateKeyDer(out, log) : m_rsaKey->toRsaPkcs8PrivateKeyDer(out, log);
    if (m_dsaKey) return pkcs1 ? m_dsaKey->toDsaPkcs1PrivateKeyDer(out, log) : m_dsaKey->toDsaPkcs8PrivateKeyDer(out, log);
    if (m_eccKey) return pkcs1 ? m_eccKey->toEccPkcs1PrivateKeyDer(out, log) : m_eccKey->toEccPkcs8PrivateKeyDer(out, log);
    if (pkcs1) return m_ed25519Key->toEd25519PrivateKeyDer(out, log);
    const bool v2 = m_keyComment.getSize() != 0;
    return m_ed25519Key->toEd25519Pkcs8PrivateKeyDer(v2, v2 ? m_keyComment.getString() : nullptr, out, log);
}

bool _vmPublicKey::toDer(bool pkcs1, DataBuffer &out, LogBase &log)
{
    return isPrivateKey() ? toPrivKeyDer(pkcs1, out, log) : toPubKeyDer(pkcs1, out, log);
}

bool _vmPublicKey::toPublicKeyPem(bool pkcs1, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPublicKeyPem");
    if (m_rsaKey) return m_rsaKey->toRsaPublicKeyPem(pkcs1, out, log);
    if (m_dsaKey) return m_dsaKey->toDsaPublicKeyPem(out, log);
    if (m_eccKey) return m_eccKey->toEccPublicKeyPem(pkcs1, out, log);
    // An Ed25519 public key is armoured as its SubjectPublicKeyInfo, as openssl writes it.
    if (m_ed25519Key) return m_ed25519Key->toEd25519PublicKeyPem(out, log);
    log.LogError("No public key.");
    return false;
}

bool _vmPublicKey::toPrivateKeyPem(bool pkcs1, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPrivateKeyPem");
    if (m_rsaKey) return m_rsaKey->toRsaPrivateKeyPem(pkcs1, out, log);
    if (m_dsaKey) return m_dsaKey->toDsaPrivateKeyPem(pkcs1, out, log);
    if (m_eccKey) return m_eccKey->toEccPrivateKeyPem(pkcs1, out, log);
    if (m_ed25519Key) {
        const char *comment = m_keyComment.getSize() ? m_keyComment.getString() : nullptr;
        return m_ed25519Key->toEd25519PrivateKeyPem(pkcs1, comment, out, log);
    }
    log.LogError("No public key.");
    return false;
}

bool _vmPublicKey::toPem(bool pkcs1, StringBuffer &out, LogBase &log)
{
    return isPrivateKey() ? toPrivateKeyPem(pkcs1, out, log) : toPublicKeyPem(pkcs1, out, log);
}

bool _vmPublicKey::toPrivateKeyEncryptedPem(bool pkcs1, XString &password, int cipherAlg, int keyBits, int ivLen,
                                            StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPrivateKeyEncryptedPem");
    if (!isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    if (!pkcs1 || !(m_rsaKey || m_dsaKey)) {
        // PKCS#8, and every key without a traditional form: an EncryptedPrivateKeyInfo.
        DataBuffer info;
        info.m_secure = true;
        if (!toPrivKeyDer(false, info, log)) return false;
        DataBuffer enc;
        if (!KeyTextContainers::pkcs8Encrypt(info, password, cipherAlg, keyBits, ivLen, enc, log)) return false;
        StringBuffer pem;
        if (!derToPem("ENCRYPTED PRIVATE KEY", enc, pem, log)) return false;
        if (out.getSize() && !out.endsWith("\r\n")) out.append("\r\n");
        out.append(pem);
        return true;
    }
    return toTraditionalEncryptedPem("DES-EDE3-CBC", password, out, log);
}

bool _vmPublicKey::toTraditionalEncryptedPem(const char *cipherName, XString &password, StringBuffer &out,
                                             LogBase &log)
{
    LogContextExitor ctx(log, "toTraditionalEncryptedPem");
    if (!isPrivateKey() || !(m_rsaKey || m_dsaKey || m_eccKey)) {
        log.LogError("Not an RSA, DSA or EC private key.");
        return false;
    }
    DataBuffer der;
    der.m_secure = true;
    if (!toPrivKeyDer(true, der, log)) return false;
    password.setSecureX(true);
    StringBuffer headers;
    DataBuffer enc;
    if (!KeyTextContainers::pemEncryptBody(cipherName, password.getAnsi(), der, headers, enc, log)) return false;
    const char *label = m_rsaKey ? "RSA PRIVATE KEY" : m_dsaKey ? "DSA PRIVATE KEY" : "EC PRIVATE KEY";
    // The armour with the two header lines and an empty line before the body.
    StringBuffer pem;
    derToPem(label, enc, pem, log);
    const char *body = strstr(pem.getString(), "-----\r\n");
    if (!body) return false;
    if (out.getSize() && !out.endsWith("\r\n")) out.append("\r\n");
    out.append3("-----BEGIN ", label, "-----\r\n");
    out.append(headers);
    out.append("\r\n");
    out.append(body + 7);
    return true;
}

bool _vmPublicKey::toPubKeyXml(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPubKeyXml");
    out.clear();
    if (m_rsaKey) return m_rsaKey->toRsaPublicKeyXml(out, log);
    if (m_dsaKey) return m_dsaKey->toDsaKeyXml(false, out, log);
    if (m_eccKey) return m_eccKey->toEccPublicKeyXml(out, log);
    if (m_ed25519Key) return m_ed25519Key->toEd25519PublicKeyXml(out, log);
    log.LogError("No public key.");
    return false;
}

bool _vmPublicKey::toPrivKeyXml(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPrivKeyXml");
    out.clear();
    if (!isPrivateKey()) return notPrivate(log, "This is a public key, not a private key.");
    if (m_rsaKey) return m_rsaKey->toRsaPrivateKeyXml(out, log);
    if (m_dsaKey) return m_dsaKey->toDsaKeyXml(true, out, log);
    if (m_eccKey) return m_eccKey->toEccPrivateKeyXml(out, log);
    return m_ed25519Key->toEd25519PrivateKeyXml(out, log);
}

bool _vmPublicKey::toXml(StringBuffer &out, LogBase &log)
{
    return isPrivateKey() ? toPrivKeyXml(out, log) : toPubKeyXml(out, log);
}

bool _vmPublicKey::toPubKeyJwk(bool thumbprintForm, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPubKeyJwk");
    out.clear();
    if (m_rsaKey) return m_rsaKey->toRsaPublicKeyJwk(out, thumbprintForm, log);
    if (m_dsaKey) {
        log.LogError("JWK format for DSA is not yet defined.");
        return false;
    }
    if (m_eccKey) return m_eccKey->toEccPublicKeyJwk(out, thumbprintForm, log);
    if (m_ed25519Key) return m_ed25519Key->toEd25519PublicKeyJwk(out, thumbprintForm, log);
    log.LogError("No public key.");
    return false;
}

bool _vmPublicKey::toPrivKeyJwk(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPrivKeyJwk");
    out.clear();
    if (!isPrivateKey()) return notPrivate(log, "This is a public key, not a private key..");
    if (m_rsaKey) return m_rsaKey->toRsaPrivateKeyJwk(out, log);
    if (m_dsaKey) {
        log.LogError("JWK format for DSA is not yet defined.");
        return false;
    }
    if (m_eccKey) return m_eccKey->toEccPrivateKeyJwk(out, log);
    return m_ed25519Key->toEd25519PrivateKeyJwk(out, log);
}

} // namespace velmora
