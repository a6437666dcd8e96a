// CertMgr: the vault document, the master password, adding certificates from single
// certificates, PFX data and PEM sources, and indexing entries into the lookup maps.
#include "pkcs/CertMgr.h"

#include <memory>
#include <mutex>
#include <new>

#include "crypto/EasyAes.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pkcs/ClsPem.h"
#include "pkcs/PemSplitter.h"
#include "pkcs/UnshroudedKey2.h"
#include "pki/Certificate.h"
#include "pki/VelmoraX509.h"
#include "pubkey/PublicKey.h"
#include "xml/ClsXml.h"

namespace velmora {

// Used by getDefaultMasterPassword as long as no process-wide default has been set.
const char *const CertMgr::kFactoryMasterPassword = "dormesk";

namespace {

// The process-wide default master password.
struct DefaultMasterPassword {
    std::mutex lock;
    StringBuffer text;
    // Tells an empty default from none: after setDefaultMasterPassword("") the text is empty but
    // this is true, so the empty password is handed out and not the factory one.
    bool set = false;
};

// A function-local static is built at first use, under the language's own initialization guard, so
// it is ready even for a CertMgr made during static initialization.
DefaultMasterPassword &defaultMasterPassword()
{
    static DefaultMasterPassword d;
    return d;
}

// Releases a ClsXml handle at scope end.
struct XmlRef {
    explicit XmlRef(ClsXml *x) : p(x) {}
    ~XmlRef()
    {
        if (p)
            p->deleteSelf();
    }
    ClsXml *operator->() const { return p; }
    ClsXml *p;
    XmlRef(const XmlRef &) = delete;
    XmlRef &operator=(const XmlRef &) = delete;
};

// Adds a child element and gives back its handle at once; the element itself stays in the parent's
// tree. A null text is written as an empty one.
bool addTextChild(ClsXml &parent, const char *tag, const char *text)
{
    ClsXml *c = parent.newChild(tag, text ? text : "", nullptr);
    if (!c)
        return false;
    c->deleteSelf();
    return true;
}

// Owns the UnshroudedKey2 objects of a candidate list.
struct CandidateList {
    CandidateList() { keys.m_ownsObjects = true; }
    ExtPtrArray keys;
};

} // namespace

// ---------------------------------------------------------------- life

CertMgr::CertMgr() : m_vaultXml(nullptr)
{
    m_protectKey.setSecure(true);
    m_subjectDns.m_ownsObjects = true;
    m_certKeyOrder.m_ownsObjects = true;
    // A constructor cannot report failure, so a document that could not be made leaves m_vaultXml
    // null, which createRcNew_refcount1 checks.
    buildEmptyDocument();
    StringBuffer pw;
    pw.setSecureBuf(true);
    // The default is copied into this object here. A later setDefaultMasterPassword therefore
    // affects managers built afterwards, not this one.
    getDefaultMasterPassword(pw);
    LogNull quiet;
    m_masterPassword.setSecString(m_protectKey, pw.getString(), quiet);
}

CertMgr::~CertMgr()
{
    CritSecExitor lock(this);
    m_masterPassword.secureClear();
    m_protectKey.secureClear();
    if (m_vaultXml)
        m_vaultXml->deleteSelf();
    m_vaultXml = nullptr;
}

// The caller receives the one reference and gives it back with decRefCount. The plain delete on
// the failure path is right because no reference has been taken by then.
CertMgr *CertMgr::createRcNew_refcount1()
{
    CertMgr *m = new (std::nothrow) CertMgr();
    if (!m)
        return nullptr;
    if (!m->m_vaultXml) {
        delete m;
        return nullptr;
    }
    m->incRefCount();
    return m;
}

// Creates the two containers that the import methods look up by tag: certFiles for single
// certificates, pfxFiles for PFX and PEM bundles. Without them an import stops with an error.
void CertMgr::buildEmptyDocument()
{
    if (!m_vaultXml)
        m_vaultXml = ClsXml::createNewCls();
    if (!m_vaultXml)
        return;
    m_vaultXml->put_TagUtf8("vault");
    m_vaultXml->put_EncodingUtf8("utf-8");
    addTextChild(*m_vaultXml, "certFiles", "");
    addTextChild(*m_vaultXml, "pfxFiles", "");
}

// Null withdraws the process-wide default, so that new managers go back to the factory password.
// The old text is wiped before the new one is stored.
void CertMgr::setDefaultMasterPassword(const char *utf8)
{
    DefaultMasterPassword &d = defaultMasterPassword();
    std::lock_guard<std::mutex> g(d.lock);
    d.text.setSecureBuf(true);
    d.text.secureClear();
    d.set = utf8 != nullptr;
    if (utf8)
        d.text.append(utf8);
}

void CertMgr::getDefaultMasterPassword(StringBuffer &out)
{
    DefaultMasterPassword &d = defaultMasterPassword();
    // The text is copied out while the lock is held, since another thread may wipe and replace it
    // at any moment.
    std::lock_guard<std::mutex> g(d.lock);
    out.setSecureBuf(true);
    out.secureClear();
    out.append(d.set ? d.text.getString() : kFactoryMasterPassword);
}

// Null is refused, while an empty string is passed on as a password. Only the stored password
// changes: secrets already in the document are not encrypted again, so they stay under the
// password that was in force when they were added.
bool CertMgr::setMasterPassword(const char *utf8, LogBase &log)
{
    CritSecExitor lock(this);
    if (!utf8)
        return false;
    return m_masterPassword.setSecString(m_protectKey, utf8, log);
}

bool CertMgr::getMasterPassword(StringBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    out.setSecureBuf(true);
    out.secureClear();
    // No stored password is a valid state and reads as an empty one; false is kept for a stored
    // password that cannot be recovered.
    if (m_masterPassword.isEmpty())
        return true;
    return m_masterPassword.getSecString(m_protectKey, out, log);
}

// ---------------------------------------------------------------- the document

bool CertMgr::getXml(XString &out, LogBase &log)
{
    CritSecExitor lock(this);
    if (!m_vaultXml)
        return false;
    StringBuffer sb;
    if (!m_vaultXml->getXml(false, sb, log))
        return false;
    // Appends, so text that out already holds stays in front of the document.
    return out.appendSbUtf8(sb);
}

bool CertMgr::saveXmlFile(XString &path, LogBase &log)
{
    CritSecExitor lock(this);
    return m_vaultXml && m_vaultXml->saveXml(path, log);
}

// The entries of the new document become findable only through initializeHashMaps. False can
// therefore also mean that the document was loaded but one of its entries could not be indexed.
bool CertMgr::loadXml(XString &text, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "CertMgrLoadXml");
    if (!m_vaultXml || !m_vaultXml->loadXml(text.getUtf8Sb(), true, log))
        return false;
    return initializeHashMaps(log);
}

bool CertMgr::loadXmlFile(const char *path, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "CertMgrLoadXmlFile");
    if (!m_vaultXml || !m_vaultXml->loadXmlFile(path, true, log))
        return false;
    return initializeHashMaps(log);
}

// Counts distinct serial and issuer pairs, not XML entries: a certificate stored a second time to
// add its private key still counts once.
int CertMgr::getNumCerts()
{
    CritSecExitor lock(this);
    return m_certKeyOrder.getSize();
}

// ---------------------------------------------------------------- secrets

bool CertMgr::encryptSecret(const DataBuffer &plain, StringBuffer &b64, LogBase &log)
{
    b64.clear();
    StringBuffer pw;
    if (!getMasterPassword(pw, log))
        return false;
    DataBuffer raw, enc;
    if (!EasyAes::encryptData(256, pw.getString(), raw, plain.getData2(), plain.getSize(), enc, log))
        return false;
    return b64.appendBase64(enc.getData2(), enc.getSize());
}

bool CertMgr::encryptPassword(const char *password, StringBuffer &b64, LogBase &log)
{
    // An empty or null password succeeds with empty output, so a bundle without a password gets an
    // empty encryptedPassword element and not an encrypted empty string.
    b64.clear();
    if (!password || !*password)
        return true;
    StringBuffer pw;
    if (!getMasterPassword(pw, log))
        return false;
    // The buffer first holds the plain password and aesEncryptString then converts it in place. It
    // is marked secure for that stretch and unmarked once it carries the encrypted text.
    b64.setSecureBuf(true);
    b64.append(password);
    bool ok = EasyAes::aesEncryptString(256, pw.getString(), b64, log);
    b64.setSecureBuf(false);
    return ok;
}

// ---------------------------------------------------------------- indexing

void CertMgr::buildCertKey(const char *serialHex, const char *issuerCn, StringBuffer &out)
{
    out.clear();
    out.append(serialHex);
    out.trim2();
    out.toUpperCase();
    out.canonicalizeHexString();
    out.appendChar(':');
    out.append(issuerCn);
}

bool CertMgr::hashCert(ClsXml &entry, LogBase &log)
{
    StringBuffer xml;
    if (!entry.getXml(true, xml, log))
        return false;
    return hashCert2(entry, xml, log);
}

// Enters one cert element into the lookup maps. The first entry for a certificate supplies its
// XML, DN and email records; a later entry for the same certificate can still add a private key.
// entryXml must be the text of entry, as it is what the maps hand out later.
bool CertMgr::hashCert2(ClsXml &entry, StringBuffer &entryXml, LogBase &log)
{
    CritSecExitor lock(this);
    if (log.m_verboseLogging) {
        StringBuffer v;
        entry.getChildContentUtf8("subject|CN", v, false);
        log.LogDataSb("CommonName", v);
        entry.getChildContentUtf8("validFromUTC", v, false);
        log.LogDataSb("ValidFrom", v);
        entry.getChildContentUtf8("validToUTC", v, false);
        log.LogDataSb("ValidTo", v);
    }
    StringBuffer serial, issuerCn, certKey, skiKey;
    entry.getChildContentUtf8("subject|Serial", serial, false);
    serial.trim2();
    // The serial is half of the certificate's key, so an entry without one cannot be indexed. This
    // is checked before a map is changed.
    if (serial.getSize() == 0) {
        log.LogError("Failed to get certificate serial number");
        return false;
    }
    entry.getChildContentUtf8("issuer|CN", issuerCn, false);
    buildCertKey(serial.getString(), issuerCn.getString(), certKey);
    // The subject key identifier is an optional second way to the same XML and private key. Its
    // prefix tells it apart from the serial-based keys that share the maps.
    StringBuffer ski;
    if (entry.getChildContentUtf8("subjectKeyIdentifier", ski, false)) {
        ski.trim2();
        if (ski.getSize() != 0)
            skiKey.append2("SubjectKeyId:", ski.getString());
    }

    // A known certificate skips this block, so m_certKeyOrder gets one element per certificate and
    // the first XML stays in place.
    if (!m_certKeyToXml.hashContainsSb(certKey)) {
        StringBuffer subjectDn, issuerDn, email;
        if (!entry.getChildContentUtf8("subjectDN", subjectDn, false)) {
            log.LogError("Failed to get certificate subject DN");
            return false;
        }
        if (!entry.getChildContentUtf8("issuerDN", issuerDn, false)) {
            log.LogError("Failed to get certificate issuer DN");
            return false;
        }
        // The first certificate seen with a subject keeps the DN lookup. A renewed one with the
        // same DN and another serial gets its own certificate key but does not replace that
        // record.
        if (!m_dnToCertKey.hashContainsSb(subjectDn)) {
            if (!m_dnToCertKey.hashInsertString(subjectDn.getString(), certKey.getString()) ||
                !m_subjectDns.appendString(subjectDn.getString()) ||
                !m_dnToIssuerDn.hashInsertString(subjectDn.getString(), issuerDn.getString()))
                return false;
        }
        if (entry.getChildContentUtf8("email", email, false) && email.getSize() != 0) {
            // Email keys are stored in lower case, so a lookup must lower its address too.
            email.toLowerCase();
            if (!m_emailToCertKey.hashInsertString(email.getString(), certKey.getString()))
                return false;
        }
        if (!m_certKeyToXml.hashInsertString(certKey.getString(), entryXml.getString()) ||
            !m_certKeyOrder.appendString(certKey.getString()))
            return false;
    }
    // Two certificates can share a key identifier, for example after a renewal with the same key
    // pair; the one indexed first keeps the XML.
    if (skiKey.getSize() != 0 && !m_certKeyToXml.hashContainsSb(skiKey) &&
        !m_certKeyToXml.hashInsertString(skiKey.getString(), entryXml.getString()))
        return false;

    // Stands outside the block for new certificates on purpose: when importVelmoraX509 stores a
    // known certificate again with its key, this step is what records the key. The value stays
    // encrypted in the map.
    StringBuffer encKey;
    if (entry.getChildContentUtf8("encryptedPrivKey", encKey, false)) {
        encKey.trim2();
        if (!m_certKeyToPrivKey.hashInsertString(certKey.getString(), encKey.getString()))
            return false;
        if (skiKey.getSize() != 0 && !m_certKeyToPrivKey.hashInsertString(skiKey.getString(), encKey.getString()))
            return false;
        if (log.m_verboseLogging)
            log.LogInfo("This certificate has a private key.");
    } else if (log.m_verboseLogging) {
        log.LogInfo("This certificate does not have a private key.");
    }
    return true;
}

// Indexes the certificates of one pfx element. A failing certificate makes the result false but
// does not stop the loop, so the others remain findable; a missing certs element fails at once.
bool CertMgr::hashPfx(ClsXml &pfxEntry, LogBase &log)
{
    CritSecExitor lock(this);
    XmlRef certs(pfxEntry.getChildWithTagUtf8("certs"));
    if (!certs.p)
        return false;
    int n = certs->get_NumChildren();
    bool ok = true;
    int numCerts = 0;
    for (int i = 0; i < n; ++i) {
        XmlRef cert(certs->getChild(i));
        if (!cert.p || !cert->tagEquals("cert"))
            continue;
        // Counted before indexing, so the logged number includes entries that fail.
        ++numCerts;
        if (!hashCert(*cert.p, log))
            ok = false;
    }
    log.LogDataLong("numCerts2", numCerts);
    return ok;
}

// Walks the whole document. A missing container is not an error, and a bad entry only turns the
// result false after the rest has been indexed.
bool CertMgr::initializeHashMaps(LogBase &log)
{
    CritSecExitor lock(this);
    if (!m_vaultXml)
        return false;
    bool ok = true;
    // Bundles are indexed before single certificates. As the first entry wins in hashCert2, a
    // certificate found in both places is served from its pfx element.
    XmlRef pfxFiles(m_vaultXml->getChildWithTagUtf8("pfxFiles"));
    if (pfxFiles.p) {
        int n = pfxFiles->get_NumChildren();
        for (int i = 0; i < n; ++i) {
            XmlRef pfx(pfxFiles->getChild(i));
            if (pfx.p && !hashPfx(*pfx.p, log))
                ok = false;
        }
    }
    XmlRef certFiles(m_vaultXml->getChildWithTagUtf8("certFiles"));
    if (certFiles.p) {
        int n = certFiles->get_NumChildren();
        for (int i = 0; i < n; ++i) {
            XmlRef cert(certFiles->getChild(i));
            if (cert.p && !hashCert(*cert.p, log))
                ok = false;
        }
    }
    return ok;
}

// ---------------------------------------------------------------- adding

bool CertMgr::keyDerFor(VelmoraX509 &x509, ExtPtrArray &candidates, DataBuffer *privKeyDer, DataBuffer &out,
                        LogBase &log)
{
    out.setSecure(true);
    out.secureClear();
    if (privKeyDer && privKeyDer->getSize() != 0)
        return out.append(*privKeyDer);
    int n = candidates.getSize();
    if (log.m_verboseLogging)
        log.LogDataLong("numPrivateKeys", n);
    if (n == 0)
        return false;
    LogNull quiet;
    StringBuffer certId;
    if (!x509.getVelmoraKeyId64(certId, quiet) || certId.getSize() == 0)
        return false;
    // Null entries, public keys and keys without an id are passed over. For candidates A and B
    // where only B's id equals the certificate's, A is skipped and B is exported.
    for (int i = 0; i < n; ++i) {
        UnshroudedKey2 *k = static_cast<UnshroudedKey2 *>(candidates.elementAt(i));
        StringBuffer keyId;
        if (!k || !k->m_key.isPrivateKey() || !k->m_key.getVelmoraKeyId64(keyId, quiet) || !keyId.equals(certId))
            continue;
        if (k->m_key.toPrivKeyDer(true, out, log) && out.getSize() != 0)
            return true;
        // Wipes what a failed export may have left, so that the next candidate starts with an
        // empty buffer.
        out.secureClear();
    }
    return false;
}

// Writes one certificate below parent, with its private key encrypted if one is found, and indexes
// it at once. A certificate that brings nothing new returns true and writes nothing.
bool CertMgr::importVelmoraX509(ClsXml &parent, VelmoraX509 &x509, ExtPtrArray &candidates, DataBuffer *privKeyDer,
                                LogBase &log)
{
    // Callers in this class already hold this lock, and hashCert2 takes it again further down, so
    // the code depends on a lock that the same thread can enter repeatedly.
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "importVelmoraX509");
    XString subjectDn, issuerDn, serial, issuerCn;
    if (!x509.getDN(true, false, subjectDn, log, 0)) {
        log.LogError("Failed to get subject DN");
        return false;
    }
    x509.get_SubjectSerial(serial, log);
    x509.get_IssuerCN(issuerCn, log);
    StringBuffer certKey;
    buildCertKey(serial.getUtf8(), issuerCn.getUtf8(), certKey);

    DataBuffer keyDer;
    // The key is looked for before the duplicate test, because whether one exists decides if a
    // known certificate is written again.
    bool haveKey = keyDerFor(x509, candidates, privKeyDer, keyDer, log);
    if (m_certKeyToXml.hashContainsSb(certKey)) {
        // The same certificate again. Written once more only when it brings the private key
        // the vault does not have, which would otherwise be lost.
        if (!haveKey || m_certKeyToPrivKey.hashContainsSb(certKey)) {
            log.LogDataX("certAlreadyCached", subjectDn);
            return true;
        }
        log.LogInfo("The certificate is in the vault without its private key; stored again with the key.");
    } else if (m_dnToCertKey.hashContains(subjectDn.getUtf8())) {
        log.LogDataX("renewedCertificate", subjectDn);
    }

    log.LogDataX("cachingCert", subjectDn);
    XmlRef cert(parent.newChild("cert", "", nullptr));
    if (!cert.p)
        return false;
    addTextChild(*cert.p, "subjectDN", subjectDn.getUtf8());
    if (!x509.getDN(false, false, issuerDn, log, 0)) {
        log.LogError("Failed to get issuer DN");
        return false;
    }
    addTextChild(*cert.p, "issuerDN", issuerDn.getUtf8());
    XString email;
    LogNull quiet;
    if (x509.getEmailAddress(email, quiet) && !email.isEmpty()) {
        // Lowered here as in hashCert2, so the document and the email map agree.
        email.toLowerCase();
        addTextChild(*cert.p, "email", email.getUtf8());
    }
    // Must run before hashCert, which reads the serial and the issuer's CN back from the element;
    // the lines above write only the two DNs and the email.
    if (!x509.toXmlInfo(*cert.p, log))
        return false;
    if (haveKey) {
        StringBuffer b64;
        if (!encryptSecret(keyDer, b64, log))
            return false;
        addTextChild(*cert.p, "encryptedPrivKey", b64.getString());
        if (log.m_verboseLogging && !(privKeyDer && privKeyDer->getSize() != 0))
            log.LogInfo("Got encrypted private key.");
    }
    // Indexing from the finished element gives a fresh import the same map contents as loading the
    // saved document would.
    bool ok = hashCert(*cert.p, log);
    if (log.m_verboseLogging)
        log.LogDataBool("success", ok);
    return ok;
}

// Adds a single certificate below certFiles, together with its private key if the object carries
// one. A null or invalid certificate is refused before the document is touched.
bool CertMgr::importCertificate(Certificate *cert, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "importCertificate");
    VelmoraX509 *x = (cert && cert->isValidCert()) ? cert->getX509Ptr() : nullptr;
    if (!x)
        return false;
    XmlRef certFiles(m_vaultXml ? m_vaultXml->getChildWithTagUtf8("certFiles") : nullptr);
    if (!certFiles.p) {
        log.LogError("No certFiles child found.");
        return false;
    }
    DataBuffer keyDer;
    keyDer.setSecure(true);
    LogNull quiet;
    // Without a key the buffer stays empty. keyDerFor treats an empty buffer as no key given and
    // turns to the candidates, of which there are none here, so the certificate is stored alone.
    if (cert->hasPrivateKey(false, quiet))
        cert->getPrivateKeyAsDER_noCryptoAPI(keyDer, log);
    ExtPtrArray none;
    return importVelmoraX509(*certFiles.p, *x, none, &keyDer, log);
}

// Starts the pfx element that both PFX and PEM imports fill. The caller owns the returned handle
// and releases it with deleteSelf.
ClsXml *CertMgr::initNewPfxEntryForPem(const char *password, LogBase &log)
{
    CritSecExitor lock(this);
    XmlRef pfxFiles(m_vaultXml ? m_vaultXml->getChildWithTagUtf8("pfxFiles") : nullptr);
    if (!pfxFiles.p) {
        log.LogError("No pfxFiles child found.");
        return nullptr;
    }
    StringBuffer encPw;
    // The password is encrypted before the element is created, so a failure here leaves no empty
    // pfx entry in the document.
    if (!encryptPassword(password, encPw, log))
        return nullptr;
    ClsXml *pfx = pfxFiles->newChild("pfx", "", nullptr);
    if (pfx)
        addTextChild(*pfx, "encryptedPassword", encPw.getString());
    return pfx;
}

// Copies an opened store into a new pfx element. A certificate that cannot be imported does not
// fail the call, in contrast to importPemFile2, which stops at the first one. On success *out can
// still be null, when the store has no primary certificate.
bool CertMgr::importPkcs12(Pkcs12 &store, const char *password, CertificateHolder **out, bool &flag, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "importPkcs12");
    (void)flag;
    if (out)
        *out = nullptr;
    XmlRef pfx(initNewPfxEntryForPem(password, log));
    if (!pfx.p)
        return false;
    XmlRef certs(pfx->newChild("certs", "", nullptr));
    if (!certs.p)
        return false;
    CandidateList candidates;
    // All keys are collected first, so each certificate can find its own whatever the order inside
    // the store.
    store.getAllPrivateKeys(candidates.keys);
    int n = store.get_NumCerts();
    log.LogDataLong("numCerts", n);
    for (int i = 0; i < n; ++i) {
        Certificate *cert = store.getPkcs12Cert(i, log);
        VelmoraX509 *x = cert ? cert->getX509Ptr() : nullptr;
        if (x)
            importVelmoraX509(*certs.p, *x, candidates.keys, nullptr, log);
    }
    if (out) {
        Certificate *primary = store.getPrimaryCert(this, log);
        if (primary)
            *out = CertificateHolder::createFromCert(primary, log);
    }
    log.LogInfo("PFX imported successfully.");
    return true;
}

bool CertMgr::importPfxData(const DataBuffer &pfx, const char *password, CertificateHolder **out, bool &flag,
                            LogBase &log)
{
    CritSecExitor lock(this);
    // Both outputs are reset before parsing, so they hold defined values on failure too. From here
    // only pkcs12FromDb can change flag; importPkcs12 leaves it alone.
    flag = false;
    if (out)
        *out = nullptr;
    Pkcs12 store;
    if (!store.pkcs12FromDb(pfx, password, flag, log))
        return false;
    return importPkcs12(store, password, out, flag, log);
}

bool CertMgr::importPfxFile2(const char *path, const char *password, CertificateHolder **out, bool &flag,
                             LogBase &log)
{
    flag = false;
    if (out)
        *out = nullptr;
    DataBuffer pfx;
    // The file is read without holding the manager's lock; importPfxData takes it for the import
    // itself.
    if (!pfx.loadFileUtf8(path, &log))
        return false;
    return importPfxData(pfx, password, out, flag, log);
}

// Accepts PEM text or a file path in the same argument. Keys are parsed before the vault is
// changed; the certificates are then stored in a new pfx element and paired with those keys.
bool CertMgr::importPemFile2(XString &source, const char *password, CertificateHolder **out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "importPemFile");
    if (out)
        *out = nullptr;
    XString text;
    // Text with a BEGIN marker is used directly. Anything else is tried as a path, quietly, and if
    // no file can be read it is passed on as text for loadPem to judge.
    if (!source.getUtf8Sb().containsSubstring("-----BEGIN")) {
        StringBuffer fileText;
        LogNull quiet;
        if (fileText.loadFromFile(source, &quiet))
            text.appendSbUtf8(fileText);
        else
            text.appendSbUtf8(source.getUtf8Sb());
    } else {
        text.appendSbUtf8(source.getUtf8Sb());
    }
    // The object must be released through deleteSelf, so unique_ptr gets a deleter of its own in
    // place of plain delete.
    std::unique_ptr<ClsPem, void (*)(ClsPem *)> pem(ClsPem::createNewCls(), [](ClsPem *p) {
        if (p)
            p->deleteSelf();
    });
    if (!pem)
        return false;
    XString pw;
    pw.setSecureX(true);
    pw.appendUtf8(password ? password : "");
    if (!pem->loadPem(text, pw, nullptr, log))
        return false;

    CandidateList candidates;
    for (int i = 0; i < pem->get_NumPrivateKeys(); ++i) {
        UnshroudedKey2 *k = pem->getPrivateKey_doNotDelete(i);
        // The PEM object keeps its keys, while the candidate list deletes what it holds; the clone
        // keeps the two from freeing the same key.
        UnshroudedKey2 *c = k ? k->cloneKey(log) : nullptr;
        if (!c || !candidates.keys.appendPtr(c)) {
            delete c;
            return false;
        }
        // A key may arrive as DER only. It has to be loaded into m_key, because keyDerFor compares
        // and exports m_key.
        if (c->m_key.isEmpty() && !c->m_key.loadAnyDer(c->m_keyDer, log)) {
            log.LogError("Failed to load a private key of the PEM.");
            return false;
        }
    }
    // Reached only when every private key could be loaded, so a bad key leaves the document
    // without a new pfx entry.
    XmlRef pfx(initNewPfxEntryForPem(password, log));
    if (!pfx.p)
        return false;
    XmlRef certs(pfx->newChild("certs", "", nullptr));
    if (!certs.p) {
        log.LogError("Failed to create 'certs' node");
        return false;
    }
    // Holds the parsed certificates past the import loop, since the search for the returned
    // certificate below goes through them again.
    ExtPtrArray x509s;
    x509s.m_ownsObjects = true;
    for (int i = 0; i < pem->get_NumCerts(); ++i) {
        PemItem *item = pem->getItem_doNotDelete(ClsPem::kCert, i);
        VelmoraX509Holder *h =
            item ? VelmoraX509Holder::createFromDer(item->m_der.getData2(), item->m_der.getSize(), log) : nullptr;
        // Once appended, a holder belongs to the array. The delete covers only a holder that was
        // not accepted, or a null one, where it does nothing.
        if (!h || !h->getX509Ptr() || !x509s.appendPtr(h)) {
            delete h;
            log.LogError("Failed to import X.509 certificate...");
            return false;
        }
        if (!importVelmoraX509(*certs.p, *h->getX509Ptr(), candidates.keys, nullptr, log)) {
            log.LogError("Failed to import X.509 certificate...");
            return false;
        }
    }
    // Runs after all certificates are indexed, because findPrivateKeyX509 is asked for the key of
    // each. Certificates without one are passed over, and if none has a key *out stays null while
    // the call still succeeds.
    if (out) {
        for (int i = 0; i < x509s.getSize(); ++i) {
            VelmoraX509 *x = VelmoraX509Holder::getNthX509(x509s, i);
            DataBuffer keyDer;
            LogNull quiet;
            if (!x || !findPrivateKeyX509(*x, keyDer, quiet))
                continue;
            CertificateHolder *h = CertificateHolder::createFromVelmoraX509(x, log);
            Certificate *c = h ? h->getCertPtr(log) : nullptr;
            if (!c || !c->setPrivateKeyDer2(keyDer, log)) {
                delete h;
                continue;
            }
            // Each match replaces the one before, so the last certificate with a key is returned.
            // If the first and third of three have keys, the first holder is deleted here and the
            // third is handed out.
            delete *out;
            *out = h;
        }
    }
    return true;
}

// Lists the serial and issuer of bundled certificates that carry a key. It goes by the presence of
// the encryptedPrivKey element and decrypts nothing; entries below certFiles are not visited.
void CertMgr::logCertsWithPrivateKeys(LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "certsWithPrivateKeys");
    XmlRef pfxFiles(m_vaultXml ? m_vaultXml->getChildWithTagUtf8("pfxFiles") : nullptr);
    if (!pfxFiles.p) {
        log.LogError("No PFX files loaded into CertMgr");
        return;
    }
    int n = pfxFiles->get_NumChildren();
    if (n == 0) {
        log.LogInfo("Number of loaded PFX files is zero.");
        return;
    }
    for (int i = 0; i < n; ++i) {
        LogContextExitor pctx(log, "Pfx");
        // Declared empty outside the inner scope so that the certs handle lives on after the pfx
        // handle is released; the destructor frees whatever is assigned to p.
        XmlRef certs(nullptr);
        {
            XmlRef pfx(pfxFiles->getChild(i));
            if (!pfx.p)
                continue;
            certs.p = pfx->getChildWithTagUtf8("certs");
        }
        if (!certs.p)
            continue;
        int m = certs->get_NumChildren();
        for (int j = 0; j < m; ++j) {
            XmlRef cert(certs->getChild(j));
            if (!cert.p || !cert->hasChildWithTag("encryptedPrivKey"))
                continue;
            LogContextExitor cctx(log, "cert");
            StringBuffer v;
            cert->getChildContentUtf8("subject|Serial", v, false);
            log.LogDataSb("serialNum", v);
            cert->getChildContentUtf8("issuer|CN", v, false);
            log.LogDataSb("issuerCN", v);
        }
    }
}

// ---------------------------------------------------------------- holder

CertMgrHolder::~CertMgrHolder()
{
    if (m_certMgr)
        m_certMgr->decRefCount();
    m_certMgr = nullptr;
}

// The reference that comes with a new manager becomes the holder's own. Callers borrow the pointer
// and must take a reference to keep it beyond the holder's life. Null means creation failed, and
// the next call tries again.
CertMgr *CertMgrHolder::getCreateCertMgr()
{
    if (!m_certMgr)
        m_certMgr = CertMgr::createRcNew_refcount1();
    return m_certMgr;
}

// Shares a manager with this holder by taking a reference of its own. Null is ignored, so this
// call cannot empty the holder, and setting the same manager again leaves the count unchanged.
void CertMgrHolder::setCertMgr(CertMgr *mgr)
{
    if (!mgr || mgr == m_certMgr)
        return;
    mgr->incRefCount();
    if (m_certMgr)
        m_certMgr->decRefCount();
    m_certMgr = mgr;
}

} // namespace velmora
