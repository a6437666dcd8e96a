// _vmPublicKey loading: the sniffing of key texts and file contents, PEM through the PEM
// container, encrypted PKCS#8 and raw EC keys, XML and JWK dispatch, and the key derivation
// of traditional encrypted PEM.
//
// Key text is only ever key text: no reader here opens a file named by it (paths are read by
// the explicit file methods of the callers).
#include <cstring>

#include "asn1/Asn1.h"
#include "asn1/Der.h"
#include "crypto/Md5.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "json/ClsJsonObject.h"
#include "pubkey/DsaKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519Key.h"
#include "pubkey/KeyTextContainers.h"
#include "pubkey/PublicKey.h"
#include "pubkey/PuttyKeyFile.h"
#include "pubkey/RsaKey.h"
#include "xml/ClsXml.h"

namespace velmora {


bool _vmPublicKey::loadEccPublicRaw(DataBuffer &point, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccPublicRaw");
    if (!initNewKey(kEcc)) return false;
    if (!m_eccKey->loadEccPublicRaw(point, log)) {
        clearPublicKey();
        return false;
    }
    return true;
}

bool _vmPublicKey::loadAnyDerPw(const DataBuffer &der, XString &password, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyDerPw");
    clearPublicKey();
    if (der.getSize() == 32) {
        const bool k1 = password.getUtf8Sb().equalsIgnoreCase("bitcoin") ||
                        password.getUtf8Sb().equalsIgnoreCase("secp256k1");
        if (!initNewKey(kEcc) || !m_eccKey->loadEccPrivateRaw(der, k1, log)) {
            clearPublicKey();
            return false;
        }
        return true;
    }
    unsigned consumed = 0;
    LogNull quiet;
    Asn1 *root = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, quiet);
    if (!root) {
        if (der.getSize() == 48 || der.getSize() == 66) {
            if (!initNewKey(kEcc) || !m_eccKey->loadEccPrivateRaw(der, false, log)) {
                clearPublicKey();
                return false;
            }
            return true;
        }
        return false;
    }
    Asn1Releaser rel(root);
    if (KeyTextContainers::pkcs8IsEncrypted(*root, quiet)) {
        DataBuffer plain;
        plain.m_secure = true;
        int failPoint = 0;
        if (!KeyTextContainers::pkcs8Decrypt(*root, password, plain, this, failPoint, log)) {
            log.LogDataLong("failPoint", failPoint);
            return false;
        }
        return true;
    }
    if (!loadAnyAsn(root, log)) {
        Der::logDerAsXml(der, log);
        return false;
    }
    return true;
}

bool _vmPublicKey::loadPem(bool wantPrivate, XString &text, LogBase &log)
{
    LogContextExitor ctx(log, "loadPem");
    clearPublicKey();
    if (text.containsSubstringUtf8("BEGIN SSH")) {
        XString comment;
        return loadRfc4716PublicKey(text, comment, log);
    }
    if (text.containsSubstringUtf8("ssh-dss") || text.containsSubstringUtf8("ssh-rsa")) {
        XString comment;
        return loadOpenSshPublicKey(text, comment, log);
    }
    XString empty;
    return loadPem2(wantPrivate, empty, text, log);
}

bool _vmPublicKey::loadPem2(bool wantPrivate, XString &password, XString &text, LogBase &log)
{
    LogContextExitor ctx(log, "loadPem2");
    // The container loads into a scratch holder, so a failure leaves this one as it was.
    _vmPublicKey found;
    if (!KeyTextContainers::pemFirstKey(wantPrivate, text, password, found, log)) return false;
    return copyFromPubKey(found, log);
}

bool _vmPublicKey::openSshPasswordToSecretKey(XString &password, DataBuffer &key, DataBuffer &iv, LogBase &log)
{
    LogContextExitor ctx(log, "setOpenSshPassword");
    key.clear();
    key.m_secure = true;
    if (iv.getSize() < 8) {
        log.LogError("No IV found in DEK-Info header.");
        return false;
    }
    password.setSecureX(true);
    const char *p = password.getAnsi();
    const unsigned pLen = (unsigned)strlen(p);
    unsigned char d1[16], d2[16];
    _vmMd5 md5;
    md5.initialize();
    md5.update((const unsigned char *)p, pLen);
    md5.update(iv.getData2(), 8);
    md5.final(d1);
    md5.initialize();
    md5.update(d1, 16);
    md5.update((const unsigned char *)p, pLen);
    md5.update(iv.getData2(), 8);
    md5.final(d2);
    key.append(d1, 16);
    key.append(d2, 16);
    memset(d1, 0, sizeof d1);
    memset(d2, 0, sizeof d2);
    return true;
}

static bool tagIs(const StringBuffer &tag, const char *const *names)
{
    for (; *names; ++names)
        if (tag.equalsIgnoreCase(*names)) return true;
    return false;
}

bool _vmPublicKey::loadAnyXml(const StringBuffer &xml, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    clearPublicKey();
    ClsXml *x = ClsXml::createNewCls();
    if (!x) return false;
    bool ok = false;
    if (!x->loadXml(xml, true, log)) {
        log.LogError("Failed to load XML");
        x->deleteSelf();
        return false;
    }
    StringBuffer tag;
    x->get_Tag(tag);
    const char *colon = strchr(tag.getString(), ':');
    StringBuffer bare;
    bare.append(colon ? colon + 1 : tag.getString());
    static const char *const rsa[] = {"RSAKeyValue", "RSAPublicKey", nullptr};
    static const char *const dsa[] = {"DSAKeyValue", "DSAPublicKey", nullptr};
    static const char *const ecc[] = {"ECKeyValue", "ECCKeyValue", "ECCPublicKey", nullptr};
    static const char *const ed[] = {"Ed25519KeyValue", "Ed25519PublicKey", nullptr};
    if (tagIs(bare, rsa)) ok = initNewKey(kRsa) && m_rsaKey->loadAnyXml(*x, log);
    else if (tagIs(bare, dsa)) ok = initNewKey(kDsa) && m_dsaKey->loadAnyXml(*x, log);
    else if (tagIs(bare, ecc)) ok = initNewKey(kEcc) && m_eccKey->loadAnyXml(*x, log);
    else if (tagIs(bare, ed)) ok = initNewKey(kEd25519) && m_ed25519Key->loadEd25519Xml(*x, log);
    else {
        // The text may be a private key: only its size goes to the log.
        log.LogError("Unrecognized key XML.");
        log.LogDataUint32("xmlSize", xml.getSize());
    }
    x->deleteSelf();
    return ok;
}

bool _vmPublicKey::loadAnyJwk(const StringBuffer &json, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyJwk");
    clearPublicKey();
    if (log.m_verboseLogging) log.LogInfo("Loading a JWK...");
    ClsJsonObject *j = ClsJsonObject::createNewCls();
    if (!j) return false;
    bool ok = false;
    StringBuffer kty;
    if (!j->load(json.getString(), json.getSize(), log)) {
        log.LogError("Failed to load JSON.");
    } else if (!j->sbOfPathUtf8("kty", kty, log)) {
        log.LogError("kty member is missing.");
    } else if (kty.equals("RSA")) {
        ok = initNewKey(kRsa) && m_rsaKey->loadAnyJwk(*j, log);
    } else if (kty.equals("EC")) {
        ok = initNewKey(kEcc) && m_eccKey->loadAnyJwk(*j, log);
    } else if (kty.equals("OKP")) {
        ok = initNewKey(kEd25519) && m_ed25519Key->loadAnyJwk(*j, log);
    } else {
        log.LogError("Unsupported JWK key type.");
        log.LogData("kty", kty.getString());
    }
    j->deleteSelf();
    return ok;
}

// Base64 text to DER (loadAnyString's last rule); an uncompressed EC point of the P-256,
// P-384 or P-521 size that is not DER is loaded as a public point.
static bool loadBase64Key(_vmPublicKey &key, const StringBuffer &text, bool tryPoint, LogBase &log)
{
    DataBuffer der;
    der.m_secure = true;
    if (!ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), der) || der.getSize() == 0) return false;
    log.LogDataUint32("szDer", der.getSize());
    const unsigned n = der.getSize();
    if (tryPoint && (n == 65 || n == 97 || n == 133) && der.firstByte() == 4) {
        LogNull quiet;
        if (key.loadAnyDer(der, quiet)) return true;
        if (key.loadEccPublicRaw(der, quiet)) return true;
    }
    return key.loadAnyDer(der, log);
}

bool _vmPublicKey::loadAnyString(bool wantPrivate, XString &text, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyString");
    clearPublicKey();
    if (text.containsSubstringNoCaseUtf8("BEGIN") && text.containsSubstringUtf8("----"))
        return loadPem(wantPrivate, text, log);
    if (text.containsSubstringUtf8("\"kty\"")) return loadAnyJwk(text.getUtf8Sb(), log);
    if (text.containsSubstringNoCaseUtf8("KeyValue") || text.containsSubstringNoCaseUtf8("PublicKey"))
        return loadAnyXml(text.getUtf8Sb(), log);
    if (text.containsSubstringUtf8("ssh-dss") || text.containsSubstringUtf8("ssh-rsa")) {
        XString comment;
        return loadOpenSshPublicKey(text, comment, log);
    }
    return loadBase64Key(*this, text.getUtf8Sb(), true, log);
}

bool _vmPublicKey::loadAnyStringPw(bool wantPrivate, XString &text, XString &password, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyString");
    clearPublicKey();
    if (text.containsSubstringUtf8("BEGIN SSH")) {
        XString comment;
        return loadRfc4716PublicKey(text, comment, log);
    }
    if (text.containsSubstringNoCaseUtf8("BEGIN")) return loadPem2(wantPrivate, password, text, log);
    if (text.containsSubstringNoCaseUtf8("KeyValue") || text.containsSubstringNoCaseUtf8("PublicKey"))
        return loadAnyXml(text.getUtf8Sb(), log);
    if (text.containsSubstringUtf8("PuTTY-User-Key-File")) {
        XString comment;
        return PuttyKeyFile::fromPuttyPrivateKey(text, password, *this, comment, log);
    }
    if (text.containsSubstringUtf8("ssh-dss") || text.containsSubstringUtf8("ssh-rsa") ||
        text.containsSubstringUtf8("ssh-ed25519")) {
        XString comment;
        return loadOpenSshPublicKey(text, comment, log);
    }
    return loadBase64Key(*this, text.getUtf8Sb(), false, log);
}

bool _vmPublicKey::loadAnyFormat(bool wantPrivate, DataBuffer &data, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyFormat");
    clearPublicKey();
    StringBuffer sb;
    sb.setSecureBuf(true);
    sb.appendN((const char *)data.getData2(), data.getSize());
    if (sb.containsSubstringNoCase("BEGIN")) {
        XString t;
        t.setSecureX(true);
        t.appendUtf8(sb.getString());
        return loadPem(wantPrivate, t, log);
    }
    if (sb.containsSubstringNoCase("KeyValue") || sb.containsSubstringNoCase("PublicKey")) return loadAnyXml(sb, log);
    if (sb.containsSubstringNoCase("\"kty\"")) return loadAnyJwk(sb, log);
    if (sb.containsSubstring("PuTTY-User-Key-File")) {
        XString t, comment, noPassword;
        t.setSecureX(true);
        t.appendUtf8(sb.getString());
        return PuttyKeyFile::fromPuttyPrivateKey(t, noPassword, *this, comment, log);
    }
    if (sb.containsSubstring("ssh-dss") || sb.containsSubstring("ssh-rsa") || sb.containsSubstring("ssh-ed25519") ||
        sb.containsSubstring("ecdsa-")) {
        XString t, comment;
        t.appendUtf8(sb.getString());
        return loadOpenSshPublicKey(t, comment, log);
    }
    if (data.getSize() && data.is7bit(0)) {
        DataBuffer der;
        der.m_secure = true;
        if (!ContentCoding::decodeBase64ToDb(sb.getString(), sb.getSize(), der)) return false;
        LogNull quiet;
        if (der.getSize() && loadAnyDer(der, quiet)) return true;
    }
    return loadAnyDer(data, log);
}

bool _vmPublicKey::loadAnyOptionalPw(bool wantPrivate, DataBuffer &data, XString &password, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyOptionalPw");
    StringBuffer sb;
    sb.setSecureBuf(true);
    sb.appendN((const char *)data.getData2(), data.getSize());
    static const char *const markers[] = {"BEGIN",   "KeyValue", "PublicKey",   "PuTTY-User-Key-File",
                                          "ssh-dss", "ssh-rsa",  "ssh-ed25519", nullptr};
    for (const char *const *m = markers; *m; ++m) {
        if (sb.containsSubstringNoCase(*m)) {
            XString t;
            t.setSecureX(true);
            t.appendUtf8(sb.getString());
            return loadAnyStringPw(wantPrivate, t, password, log);
        }
    }
    // Binary encrypted PKCS#8 takes the password too (loadAnyFormat has none to give).
    {
        unsigned consumed = 0;
        LogNull quiet;
        Asn1 *root = Asn1::DecodeToAsn(data.getData2(), data.getSize(), consumed, quiet);
        if (root) {
            const bool enc = KeyTextContainers::pkcs8IsEncrypted(*root, quiet);
            root->decRefCount();
            if (enc) return loadAnyDerPw(data, password, log);
        }
    }
    return loadAnyFormat(wantPrivate, data, log);
}

} // namespace velmora
