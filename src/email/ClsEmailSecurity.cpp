// ClsEmail: the S/MIME settings and certificates, the results of unwrapping on load, and the
// password-based AES encryption of the bodies.
#include "crypto/CryptSettings.h"
#include "crypto/HashAlgorithms.h"
#include "crypto/SymCipher.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailCall.h"
#include "email/Email2.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "mime/ClsMime.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/ClsXmlCertVault.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"

namespace velmora {

namespace {

void hashName(int id, XString &out)
{
    StringBuffer sb;
    CryptDefs::hashAlg_intToStr(id, sb);
    out.clear();
    out.appendUtf8(sb.getString());
}

// The shared name-to-hash mapping, with SHA-1 for a name it does not know.
int hashIdOf(XString &name)
{
    int id = CryptDefs::hashAlg_strToInt(name.getUtf8());
    return id > 0 ? id : 1;
}

// False for a certificate object with nothing in it and also for an empty encoding, so callers can
// store der without a further check.
bool certDer(ClsCert &cert, DataBuffer &der)
{
    Certificate *c = cert.getCertificateDoNotDelete();
    return c && c->getDEREncodedCert(der) && der.getSize() > 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Settings

bool ClsEmail::get_SendSigned()
{
    VM_EMAIL_LOCK();
    return m_email && m_email->getSendSigned();
}

void ClsEmail::put_SendSigned(bool b)
{
    VM_EMAIL_LOCK();
    if (m_email)
        m_email->setSendSigned(b);
}

bool ClsEmail::get_SendEncrypted()
{
    VM_EMAIL_LOCK();
    return m_email && m_email->getSendEncrypted();
}

void ClsEmail::put_SendEncrypted(bool b)
{
    VM_EMAIL_LOCK();
    if (m_email)
        m_email->setSendEncrypted(b);
}

// The name is rebuilt from the stored id, so a caller reads back the mapping's own spelling and
// not the text it once set.
void ClsEmail::get_Pkcs7CryptAlg(XString &out)
{
    VM_EMAIL_LOCK();
    StringBuffer sb;
    CryptDefs::encryptAlg_intToStr(m_pkcs7CryptAlg, sb);
    out.clear();
    out.appendUtf8(sb.getString());
}

void ClsEmail::put_Pkcs7CryptAlg(XString &name)
{
    VM_EMAIL_LOCK();
    m_pkcs7CryptAlg = CryptDefs::encryptAlg_strToInt(name.getUtf8(), nullptr);
}

void ClsEmail::get_SigningHashAlg(XString &out)
{
    VM_EMAIL_LOCK();
    hashName(m_signingHashAlg, out);
}

void ClsEmail::put_SigningHashAlg(XString &name)
{
    VM_EMAIL_CALL("put_SigningHashAlg");
    m_signingHashAlg = ClsMime::signingHashIdOf(name);
    // Without an e-mail only the id is kept. That is enough, because createSecureForSending
    // derives the micalg value from the id again before it signs.
    if (m_email) {
        StringBuffer sb;
        CryptDefs::hashAlg_intToStr(m_signingHashAlg, sb);
        m_email->setMicalg(sb.getString(), log);
    }
}

void ClsEmail::get_SigningAlg(XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    out.appendUtf8(m_signingPss ? "RSASSA-PSS" : "PKCS1-V1_5");
}

void ClsEmail::put_SigningAlg(XString &name)
{
    VM_EMAIL_LOCK();
    // Any name holding "pss" in either case selects PSS, and every other name, an empty one
    // included, selects PKCS1-V1_5. Both names that get_SigningAlg returns therefore lead back to
    // the same setting.
    m_signingPss = name.containsSubstringNoCaseUtf8("pss");
}

void ClsEmail::put_OaepPadding(bool b)
{
    VM_EMAIL_LOCK();
    m_oaepPadding = b;
}

void ClsEmail::get_OaepHash(XString &out) { hashName(m_oaepHash, out); }

void ClsEmail::put_OaepHash(XString &name)
{
    VM_EMAIL_LOCK();
    m_oaepHash = hashIdOf(name);
}

void ClsEmail::get_OaepMgfHash(XString &out) { hashName(m_oaepMgfHash, out); }

void ClsEmail::put_OaepMgfHash(XString &name)
{
    VM_EMAIL_LOCK();
    m_oaepMgfHash = hashIdOf(name);
}

// ---------------------------------------------------------------------------------------------
// Results of unwrapping

bool ClsEmail::get_ReceivedSigned()
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return false;
    if (m_email->getReceivedSigned())
        return true;
    const StringBuffer &t = m_email->m_contentType.m_mediaType;
    return t.containsSubstringNoCase("pkcs7-signature") || t.equals("application/pkcs7");
}

bool ClsEmail::get_ReceivedEncrypted()
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return false;
    return m_email->getReceivedEncrypted() || m_email->m_contentType.m_mediaType.containsSubstringNoCase("pkcs7-mime");
}

// The flag starts out false, so false can also mean that no signature was recorded.
// get_ReceivedSigned helps to tell the two cases apart.
bool ClsEmail::get_SignaturesValid()
{
    VM_EMAIL_LOCK();
    return m_email && m_common && m_common->m_allSigsValid;
}

bool ClsEmail::get_Decrypted()
{
    VM_EMAIL_LOCK();
    return m_email && m_common && m_common->m_allDecrypted;
}

// Turns stored DER bytes into a new ClsCert. On success the reference to c passes to out; if
// createFromCert fails, it is still held here and has to be dropped. out is null whenever the
// result is false.
bool ClsEmail::certFromSlotDer(const DataBuffer &der, ClsCert *&out, LogBase &log)
{
    out = nullptr;
    Certificate *c = Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, getSystemCertsPtr(), log);
    if (!c)
        return false;
    out = ClsCert::createFromCert(c, log);
    if (!out) {
        c->decRefCount();
        return false;
    }
    // The merge runs from this e-mail's store into the certificate's, the reverse of
    // mergeCertRepo, so that the returned object can reach the other certificates known here.
    if (SystemCerts *mine = getSystemCertsPtr())
        if (SystemCerts *theirs = out->getSystemCertsPtr())
            theirs->mergeSysCerts(*mine, log);
    return true;
}

void ClsEmail::certSubjectDN(bool signer, XString &out)
{
    VM_EMAIL_LOCK();
    DataBuffer der;
    if (!m_email)
        return;
    out.clear();
    // Only slot 0 is asked, so with several signers or recipients the name is that of the first.
    // out has been cleared by now and stays empty when the slot holds nothing or its bytes do not
    // parse.
    if (!(signer ? m_email->getSignedBy(0, der) : m_email->getEncryptedBy(0, der)))
        return;
    LogNull log;
    ClsCert *cert = nullptr;
    if (certFromSlotDer(der, cert, log)) {
        if (Certificate *c = cert->getCertificateDoNotDelete())
            c->getSubjectDN_noTags(out, log);
        cert->deleteSelf();
    }
}

void ClsEmail::get_SignedBy(XString &out) { certSubjectDN(true, out); }
void ClsEmail::get_EncryptedBy(XString &out) { certSubjectDN(false, out); }

// ---------------------------------------------------------------------------------------------
// Certificates

void ClsEmail::mergeCertRepo(ClsCert &cert, LogBase &log)
{
    if (SystemCerts *mine = getSystemCertsPtr())
        if (SystemCerts *theirs = cert.getSystemCertsPtr())
            mine->mergeSysCerts(*theirs, log);
}

bool ClsEmail::UseCertVault(ClsXmlCertVault &vault)
{
    VM_EMAIL_CALL("UseCertVault");
    bool ok = vault.addVaultTo(getSystemCertsPtr(), log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetSigningCert(ClsCert &cert)
{
    VM_EMAIL_CALL("SetSigningCert");
    mergeCertRepo(cert, log);
    DataBuffer der;
    Certificate *c = cert.getCertificateDoNotDelete();
    if (!m_email || !c || !certDer(cert, der))
        return false;
    // The certificate is kept in two places. The e-mail gets the DER, which GetSigningCert reads
    // back, but DER holds no private key; the object itself therefore also goes into the store,
    // which createSecureForSending passes to the signing call.
    m_email->setSigningCert(der);
    SystemCerts *sc = getSystemCertsPtr();
    bool ok = sc && sc->addCertificate(c, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetSigningCert2(ClsCert &cert, ClsPrivateKey &key)
{
    {
        VM_EMAIL_CALL("SetSigningCert2");
        XString xml;
        // The XML itself is not used. Writing it out serves as the test that the object really
        // holds a key, before it is attached to the certificate.
        if (!key.getXml(xml, log)) {
            log.LogError("Invalid private key.");
            return false;
        }
        cert.setPrivateKey(key, log);
    }
    // The call stands outside the inner block so that whatever VM_EMAIL_CALL set up there has
    // ended before SetSigningCert sets up its own. SetDecryptCert2 is built the same way.
    return SetSigningCert(cert);
}

// Builds a new object from the stored DER on each call, so the result is not the object once given
// to SetSigningCert. A missing slot and bytes that do not parse end in the same log message.
ClsCert *ClsEmail::GetSigningCert()
{
    VM_EMAIL_CALL("GetSigningCert");
    DataBuffer der;
    ClsCert *out = nullptr;
    if (!m_email || !m_email->getSigningCert(der) || !certFromSlotDer(der, out, log)) {
        log.LogError("No signing certificate has been set for this email.");
        return nullptr;
    }
    return out;
}

bool ClsEmail::SetEncryptCert(ClsCert &cert)
{
    VM_EMAIL_CALL("SetEncryptCert");
    mergeCertRepo(cert, log);
    if (!m_email) {
        log.LogError("No internal email object");
        return false;
    }
    DataBuffer der;
    if (!certDer(cert, der))
        return false;
    XString dn;
    cert.get_SubjectDN(dn);
    log.LogDataX("DN", dn);
    return m_email->setEncryptCert(der);
}

bool ClsEmail::AddEncryptCert(ClsCert &cert)
{
    VM_EMAIL_CALL("AddEncryptCert");
    DataBuffer der;
    if (!m_email || !certDer(cert, der))
        return false;
    mergeCertRepo(cert, log);
    return m_email->addEncryptCert(der);
}

void ClsEmail::ClearEncryptCerts()
{
    VM_EMAIL_LOCK();
    if (m_email)
        m_email->clearEncryptCerts();
}

ClsCert *ClsEmail::GetEncryptCert()
{
    VM_EMAIL_CALL("GetEncryptCert");
    DataBuffer der;
    ClsCert *out = nullptr;
    if (!m_email || !m_email->getEncryptCert(der) || !certFromSlotDer(der, out, log)) {
        log.LogError("No encrypt certificate has been set for this email.");
        return nullptr;
    }
    return out;
}

// Unlike the signing and encryption certificates, this one leaves no DER in the e-mail. It goes
// into the store alone, so the call does not depend on m_email.
bool ClsEmail::SetDecryptCert(ClsCert &cert)
{
    VM_EMAIL_CALL("SetDecryptCert");
    mergeCertRepo(cert, log);
    Certificate *c = cert.getCertificateDoNotDelete();
    SystemCerts *sc = getSystemCertsPtr();
    bool ok = c && sc && sc->addCertificate(c, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetDecryptCert2(ClsCert &cert, ClsPrivateKey &key)
{
    {
        VM_EMAIL_CALL("SetDecryptCert2");
        if (!cert.setPrivateKey(key, log)) {
            mergeCertRepo(cert, log);
            return false;
        }
    }
    return SetDecryptCert(cert);
}

bool ClsEmail::AddPfxSourceFile(XString &path, XString &password)
{
    VM_EMAIL_CALL("AddPfxSourceFile");
    log.LogDataX("path", path);
    DataBuffer pfx;
    SystemCerts *sc = getSystemCertsPtr();
    // The tests run from left to right: without a store the file is not read, and a file that
    // fails to load never reaches addPfxSource. From there on the path is the same as in
    // AddPfxSourceData.
    bool ok = sc && pfx.loadFileUtf8(path.getUtf8(), &log) && sc->addPfxSource(pfx, password.getUtf8(), nullptr, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddPfxSourceData(DataBuffer &pfx, XString &password)
{
    VM_EMAIL_CALL("AddPfxSourceData");
    SystemCerts *sc = getSystemCertsPtr();
    bool ok = sc && sc->addPfxSource(pfx, password.getUtf8(), nullptr, log);
    logSuccessFailure(ok);
    return ok;
}

ClsCert *ClsEmail::FindIssuer(ClsCert &cert)
{
    VM_EMAIL_CALL("FindIssuer");
    // The merge comes first so that an issuer known only to the certificate's own store can be
    // found as well.
    mergeCertRepo(cert, log);
    return cert.findClsCertIssuer2(getSystemCertsPtr(), log);
}

ClsCert *ClsEmail::GetSignedByCert()
{
    VM_EMAIL_CALL("GetSignedByCert");
    DataBuffer der;
    ClsCert *out = nullptr;
    if (!m_email || !m_email->getSignedBy(0, der) || !certFromSlotDer(der, out, log))
        return nullptr;
    return out;
}

ClsCert *ClsEmail::GetEncryptedByCert()
{
    VM_EMAIL_CALL("GetEncryptedByCert");
    DataBuffer der;
    ClsCert *out = nullptr;
    if (!m_email || !m_email->getEncryptedBy(0, der) || !certFromSlotDer(der, out, log))
        return nullptr;
    return out;
}

ClsCertChain *ClsEmail::GetSignedByCertChain()
{
    VM_EMAIL_CALL("GetSignedByCertChain");
    DataBuffer der;
    SystemCerts *sc = getSystemCertsPtr();
    if (!m_email || !sc || !m_email->getSignedBy(0, der))
        return nullptr;
    Certificate *c = Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, sc, log);
    if (!c)
        return nullptr;
    // The extra reference keeps c alive while constructCertChain works with it, and it is dropped
    // afterwards whether or not a chain came back.
    c->incRefCount();
    ClsCertChain *chain = ClsCertChain::constructCertChain(c, *sc, true, true, log);
    c->decRefCount();
    return chain;
}

// Changes nothing and returns true, so that callers which test the result carry on; the advice
// goes to the log as an error.
bool ClsEmail::SetCSP(XString &)
{
    VM_EMAIL_CALL("SetCSP");
    log.LogError("SetCSP is no longer necessary and should be removed from your application.");
    return true;
}

// ---------------------------------------------------------------------------------------------
// The form for sending

Email2 *ClsEmail::createSecureForSending(bool opaqueSigning, _clsCades &cades, SystemCerts *senderCerts, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "createSecureForSending");
    if (!m_email || !m_common)
        return nullptr;
    SystemCerts *certs = getSystemCertsPtr();
    // Given a sender's store, this e-mail's certificates are merged into that one and it is used
    // from here on. The steps below thus see both sets, while the e-mail's own store gains
    // nothing.
    if (senderCerts && certs) {
        senderCerts->mergeSysCerts(*certs, log);
        certs = senderCerts;
    }
    bool sign = m_email->getSendSigned(), encrypt = m_email->getSendEncrypted();
    if (!sign && !encrypt)
        return nullptr;
    Email2 *signedTree = nullptr;
    // Signing runs before encryption, so the signature ends up inside the encrypted envelope. The
    // opaque form packs content and signature into one smime.p7m; the other keeps the content
    // readable and adds the signature as smime.p7s.
    if (sign) {
        StringBuffer micalg;
        CryptDefs::hashAlg_intToStr(m_signingHashAlg, micalg);
        m_email->setMicalg(micalg.getString(), log);
        signedTree = opaqueSigning
                         ? m_email->createSignedData(true, false, m_signingPss, cades, "smime.p7m", certs, log)
                         : m_email->createMultipartSigned(true, false, m_signingPss, cades, "smime.p7s", certs, log);
        // Ends here in two cases: signing failed and null is returned, or only signing was asked
        // for and the signed tree is the result. A failed signature therefore never leads to an
        // encrypted but unsigned e-mail.
        if (!signedTree || !encrypt)
            return signedTree;
    }
    Email2 *source = signedTree ? signedTree : m_email;
    // The padding switch is passed inverted: after put_OaepPadding(true) this argument is false.
    Email2 *out = source->createPkcs7Mime(m_pkcs7CryptAlg, m_pkcs7KeyLength, m_oaepHash, m_oaepMgfHash, !m_oaepPadding,
                                          "smime.p7m", certs, log);
    // signedTree was only the input of the encryption. It is null when signing is off, and then
    // source was m_email, which must not be deleted.
    delete signedTree;
    return out;
}

// ---------------------------------------------------------------------------------------------
// AES body encryption

bool ClsEmail::aesCrypt(XString &password, bool encrypt, LogBase &log)
{
    if (!verifyEmailObject(false, log))
        return false;
    _vmCrypt *cipher = _vmCrypt::createNewCrypt(2);
    if (!cipher)
        return false;
    // Both directions share these settings, since decryption can only undo what was encrypted with
    // the same ones. A change here would make bodies encrypted earlier unreadable. The key comes
    // from the ANSI form of the password and ends at its first null byte.
    _vmSymSettings settings;
    settings.m_cipherMode = 0;
    settings.setKeyLength(128, 2);
    settings.setKeyByNullTerminated(password.getAnsi());
    bool ok;
    if (encrypt) {
        ok = m_email->aesStandardEncryptAnsi(*cipher, settings, log);
    } else {
        XString opts;
        get_UncommonOptions(opts);
        // The option affects decryption only; encryption has no legacy form. It is found as a
        // substring, so it may stand among other options.
        bool legacy = opts.containsSubstringUtf8("LEGACY_AES_DECRYPT");
        if (legacy)
            log.LogInfo("Using legacy AES decrypt for email.");
        ok = m_email->aesStandardDecryptAnsi(*cipher, legacy, settings, log);
    }
    delete cipher;
    return ok;
}

bool ClsEmail::AesEncrypt(XString &password)
{
    VM_EMAIL_CALL("AesEncrypt");
    bool ok = aesCrypt(password, true, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AesDecrypt(XString &password)
{
    VM_EMAIL_CALL("AesDecrypt");
    bool ok = aesCrypt(password, false, log);
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
