// E-mail model: the S/MIME forms of an e-mail for sending (see Email2.h): multipart/signed with
// a detached signature, opaque signed data, and enveloped data. Each returns a new tree on the
// same shared state and leaves the source tree as it was.
//
// The shared state keeps certificates as DER. The certificate to sign with is looked up in the
// repository by its issuer and serial number, so that its private key, which the repository
// holds, is used; a certificate found by the sender's address is kept in the shared state.
// Keys held only by the Windows CNG or CryptoAPI providers cannot be used on this platform,
// and "MsLegacyEncrypt" is logged and ignored: the library's own CMS code encrypts.
#include "email/Email2.h"

#include <memory>

#include "crypto/HashAlgorithms.h"
#include "mime/MimeMessage2.h"
#include "pkcs/Cades.h"
#include "pkcs/Pkcs7.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "system/MemDataSource.h"

namespace velmora {

namespace {

// A repository to look in when the caller gave none (holds one reference while it lives).
class RepoRef {
public:
    explicit RepoRef(SystemCerts *given) : m_repo(given), m_own(nullptr)
    {
        if (!m_repo) {
            m_own = SystemCerts::createNewRcObject();
            if (m_own)
                m_own->incRefCount();
            m_repo = m_own;
        }
    }
    ~RepoRef()
    {
        if (m_own)
            m_own->decRefCount();
    }
    SystemCerts *get() { return m_repo; }

private:
    SystemCerts *m_repo;
    SystemCerts *m_own;
};

// The certificate of the DER as the repository knows it (with its key when it holds one);
// a new holder appended to out.
bool holderForDer(const DataBuffer &der, SystemCerts &repo, ExtPtrArray &out, LogBase &log)
{
    Certificate *parsed = Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, nullptr, log);
    if (!parsed)
        return false;
    parsed->incRefCount();
    XString dn, key;
    Certificate *use = parsed;
    if (repo.repository().constructSerialIssuerHashKey(parsed, dn, key, log)) {
        Certificate *known = repo.repository().crpFindBySerialIssuerHashKey(key.getUtf8(), log);
        if (known)
            use = known;
    }
    bool ok = CertificateHolder::appendNewCertHolder(use, out, log);
    parsed->decRefCount();
    return ok;
}

// A private key that only a platform key provider holds cannot sign here.
bool keyUsableHere(Certificate &cert, LogBase &log)
{
    if (cert.hasPrivateKeyDer(log))
        return true;
    if (cert.hasPrivateKey(true, log)) {
        log.LogError("Signing with a key held only by Windows CNG or CryptoAPI is not supported on this platform.");
        return false;
    }
    return true;
}

int micalgHashId(const StringBuffer &micalg)
{
    int id = CryptDefs::hashAlg_strToInt(micalg.getString());
    return id ? id : 7;
}

// The micalg a signature is made with: the one set on the content type, else SHA-256.
void signingMicalg(const StringBuffer &set, StringBuffer &out)
{
    out.setString(set);
    if (out.getSize() == 0)
        out.setString("sha256");
}

} // namespace

// The content that is signed or encrypted: the tree written with only its content fields at
// the top level.
bool Email2::smimeContentText(const char *excludedPrefix, StringBuffer &out, LogBase &log)
{
    safeguardBodies(log);
    return assembleMimeBody2(out, false, excludedPrefix, log, 0, false, true);
}

bool Email2::findSigningCert(SystemCerts &repo, const char *missingText, ExtPtrArray &signers, LogBase &log)
{
    DataBuffer der;
    if (m_common && m_common->m_certs.getSigningCert(der)) {
        log.LogInfo("Using pre-specified certificate.");
        if (!holderForDer(der, repo, signers, log)) {
            log.LogError("The signing certificate cannot be parsed.");
            return false;
        }
    } else {
        log.LogInfo("Searching for certificate based on email address..");
        StringBuffer addr;
        getFromAddrUtf8(addr);
        Certificate *c = addr.getSize() ? repo.findByEmailAddr(addr.getString(), false, log) : nullptr;
        if (!c) {
            log.LogError(missingText);
            log.LogData("email_address", addr.getString());
            return false;
        }
        DataBuffer found;
        if (c->getDEREncodedCert(found) && m_common)
            m_common->m_certs.setSigningCert(found);
        CertificateHolder::appendNewCertHolder(c, signers, log);
    }
    Certificate *signer = CertificateHolder::getNthCert(signers, 0, log);
    return signer && keyUsableHere(*signer, log);
}

bool Email2::signContent(const StringBuffer &content, bool detached, bool includeChain, bool includeRoot, bool pss,
                         _clsCades &cades, ExtPtrArray &signers, SystemCerts &repo, DataBuffer &cms, LogBase &log)
{
    StringBuffer micalg;
    signingMicalg(m_contentType.m_micalg, micalg);
    log.LogData("micalg", micalg.getString());
    _vmMemoryDataSource src;
    src.initializeMemSource(content.getString(), content.getSize());
    if (!Pkcs7::createPkcs7Signature(src, detached, pss, micalgHashId(micalg), includeChain, includeRoot, cades,
                                     signers, repo, cms, log)) {
        log.LogError("Failed to create digitally signed email.");
        return false;
    }
    return true;
}

Email2 *Email2::createMultipartSigned(bool includeChain, bool includeRoot, bool pss, _clsCades &cades,
                                      const char *sigFilename, SystemCerts *certs, LogBase &log)
{
    if (!isValidEmail() || !m_common)
        return nullptr;
    LogContextExitor ctx(log, "createMultipartSigned");
    RepoRef repo(certs);
    if (!repo.get())
        return nullptr;
    int numAttach = getNumAttachments(log);
    StringBuffer fromAddr;
    getFromAddrUtf8(fromAddr);
    log.LogData("fromEmailAddress", fromAddr.getString());

    StringBuffer text;
    if (!smimeContentText("VMX-", text, log))
        return nullptr;
    // Read back as written: the loaders' repairs (which could turn a mixed pair of bodies
    // into an alternative) are not applied to what the sender built, and the shared state's
    // send flags and server number, which building resets, are kept.
    std::unique_ptr<Email2> content;
    {
        bool sendSigned = m_common->m_sendSigned, sendEncrypted = m_common->m_sendEncrypted;
        int idOnServer = m_common->m_idOnServer;
        MimeMessage2 *mime = MimeMessage2::createNewObject();
        if (mime && mime->loadMimeComplete(text, log, false))
            content.reset(createFromMimeObject2(*m_common, *mime, true, false, log, certs));
        VelmoraObject::deleteObject(mime);
        text.secureClear();
        m_common->m_sendSigned = sendSigned;
        m_common->m_sendEncrypted = sendEncrypted;
        m_common->m_idOnServer = idOnServer;
    }
    if (!content) {
        log.LogError("Failed to read back the content to sign.");
        return nullptr;
    }
    // What is signed is the content part as it will stand in the written message.
    StringBuffer signedText;
    if (!content->assembleMimeBody2(signedText, false, nullptr, log, 0, false, false))
        return nullptr;

    std::unique_ptr<Email2> outer(createNewObject0(*m_common));
    if (!outer)
        return nullptr;
    outer->copyHeadersForMultipartSigned(m_header, log);
    outer->copyAddressesFrom(*this);
    outer->m_date.copyFrom(m_date);
    StringBuffer boundary, micalg;
    BoundaryGen::generateBoundary(boundary);
    signingMicalg(m_contentType.m_micalg, micalg);
    outer->setContentTypeUtf8("multipart/signed", nullptr, "application/pkcs7-signature", micalg.getString(), 0,
                              boundary.getString(), nullptr, nullptr, log);
    outer->m_contentType.m_micalg.setString(micalg);

    ExtPtrArray signers;
    signers.setOwnsObjects(true);
    if (!findSigningCert(*repo.get(), "Failed to find certificate for detached digital signature", signers, log))
        return nullptr;
    DataBuffer cms;
    if (!signContent(signedText, true, includeChain, includeRoot, pss, cades, signers, *repo.get(), cms, log))
        return nullptr;

    Email2 *sig = createNewObject(*m_common);
    if (!sig)
        return nullptr;
    for (const char *f : {"MIME-Version", "date", "message-id", "x-mailer", "x-priority", "content-type",
                          "content-transfer-encoding"})
        sig->m_header.removeMimeField(f, true);
    sig->setContentEncodingNonRecursive("base64", log);
    sig->setContentTypeUtf8("application/pkcs7-signature", "smime.p7s", nullptr, nullptr, 0, nullptr, nullptr,
                            nullptr, log);
    sig->setContentDispositionUtf8("attachment", sigFilename && *sigFilename ? sigFilename : "smime.p7s", log);
    sig->m_body.takeData(cms);
    outer->m_subParts.appendPtr(content.release());
    outer->m_subParts.appendPtr(sig);
    if (numAttach > 0)
        outer->m_header.replaceMimeFieldUtf8("X-MS-Has-Attach", "yes", log);
    return outer.release();
}

// The copy of the source root that carries an opaque S/MIME body.
Email2 *Email2::smimeCarrier(const char *smimeType, const char *micalg, const char *fileName, DataBuffer &body,
                             LogBase &log)
{
    Email2 *e = createNewObject0(*m_common);
    if (!e)
        return nullptr;
    e->copyHeader(*this, log);
    e->setContentDispositionUtf8("attachment", fileName && *fileName ? fileName : "smime.p7m", log);
    e->setContentEncodingNonRecursive("base64", log);
    e->setContentTypeUtf8("application/pkcs7-mime", "smime.p7m", "", micalg, 0, nullptr, smimeType, nullptr, log);
    e->m_body.takeData(body);
    return e;
}

Email2 *Email2::createSignedData(bool includeChain, bool includeRoot, bool pss, _clsCades &cades,
                                 const char *p7mFilename, SystemCerts *certs, LogBase &log)
{
    if (!isValidEmail() || !m_common)
        return nullptr;
    LogContextExitor ctx(log, "createSignedData");
    RepoRef repo(certs);
    StringBuffer text;
    if (!repo.get() || !smimeContentText(nullptr, text, log))
        return nullptr;
    ExtPtrArray signers;
    signers.setOwnsObjects(true);
    if (!findSigningCert(*repo.get(), "Failed to find certificate for digital signature", signers, log))
        return nullptr;
    DataBuffer cms;
    if (!signContent(text, false, includeChain, includeRoot, pss, cades, signers, *repo.get(), cms, log))
        return nullptr;
    StringBuffer micalg;
    signingMicalg(m_contentType.m_micalg, micalg);
    return smimeCarrier("signed-data", micalg.getString(), p7mFilename, cms, log);
}

Email2 *Email2::createPkcs7Mime(int cipherId, int keyLength, int oaepHash, int oaepMgfHash, bool pkcs15,
                                const char *p7mFilename, SystemCerts *certs, LogBase &log)
{
    if (!isValidEmail() || !m_common)
        return nullptr;
    LogContextExitor ctx(log, "createPkcs7Mime");
    RepoRef repo(certs);
    StringBuffer text;
    if (!repo.get() || !smimeContentText(nullptr, text, log))
        return nullptr;

    ExtPtrArray recipients;
    recipients.setOwnsObjects(true);
    _vmEmailCertSlots &slots = m_common->m_certs;
    bool explicitCerts = slots.numEncryptCerts() > 0;
    if (explicitCerts) {
        log.LogInfo("Using explicit certificates for encryption.");
        for (int i = 0; i < slots.numEncryptCerts(); ++i) {
            DataBuffer der;
            if (slots.getEncryptCertAt(i, der) && !holderForDer(der, *repo.get(), recipients, log))
                log.LogError("An encryption certificate cannot be parsed.");
        }
    } else {
        log.LogInfo("Searching for encryption certificates based on recipient email addresses.");
        bool missing = false;
        static const char *const kAddrTag[] = {"toAddr", "ccAddr", "bccAddr"};
        static const char *const kDnTag[] = {"to_certDN", "cc_certDN", "bcc_certDN"};
        for (int kind = kTo; kind <= kBcc; ++kind) {
            for (int i = 0; i < getNumRecipients(kind); ++i) {
                StringBuffer addr;
                getRecipientAddrUtf8(kind, i, addr);
                addr.trim2();
                if (addr.getSize() == 0)
                    continue;
                log.LogData(kAddrTag[kind - 1], addr.getString());
                Certificate *c = repo.get()->findByEmailAddr(addr.getString(), false, log);
                if (!c) {
                    log.LogData("NoCertificateFound", addr.getString());
                    missing = true;
                    continue;
                }
                XString dn;
                c->getSubjectDN(dn, log);
                log.LogData(kDnTag[kind - 1], dn.getUtf8());
                CertificateHolder::appendNewCertHolder(c, recipients, log);
            }
        }
        if (missing) {
            log.LogError("Failed to find one or more certificates for encryption");
            return nullptr;
        }
    }
    if (recipients.getSize() == 0) {
        log.LogError("No recipients for encryption.");
        return nullptr;
    }
    if (log.m_uncommonOptions.containsSubstringNoCase("MsLegacyEncrypt"))
        log.LogInfo("MsLegacyEncrypt is not supported on this platform and is ignored; the library's own CMS code "
                    "encrypts.");
    if (explicitCerts)
        log.LogInfo("Using explicitly specified certificates...");
    _vmMemoryDataSource src;
    src.initializeMemSource(text.getString(), text.getSize());
    DataBuffer cms;
    if (!Pkcs7::createPkcs7Enveloped(src, -1, false, cipherId, keyLength, recipients, oaepHash, oaepMgfHash, pkcs15,
                                     *repo.get(), cms, log)) {
        log.LogError("Failed to encrypt message");
        return nullptr;
    }
    return smimeCarrier("enveloped-data", "", p7mFilename, cms, log);
}

void Email2::copyAddressesFrom(const Email2 &other)
{
    m_fromAddr.copyEmailAddress(const_cast<_vmEmailAddress &>(other.m_fromAddr));
    for (int kind = kTo; kind <= kBcc; ++kind) {
        const ExtPtrArray *src = other.recipList(kind);
        ExtPtrArray *dst = recipList(kind);
        dst->removeAllObjects();
        for (int i = 0; i < src->getSize(); ++i) {
            _vmEmailAddress *a = static_cast<_vmEmailAddress *>(src->elementAt(i));
            _vmEmailAddress *b = a ? _vmEmailAddress::createNewObject() : nullptr;
            if (!b)
                continue;
            b->copyEmailAddress(*a);
            dst->appendPtr(b);
        }
    }
}

} // namespace velmora
