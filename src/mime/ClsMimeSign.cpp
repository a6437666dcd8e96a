// ClsMime: certificates and keys, opaque and detached signing, encryption, verification,
// decryption and unwrapping of the part (see ClsMime.h).
#include "crypto/HashAlgorithms.h"
#include "foundation/XString.h"
#include "mime/ClsMime.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/ClsXmlCertVault.h"
#include "pkcs/Pkcs7.h"
#include "pki/Certificate.h"
#include "system/MemDataSource.h"
#include "system/VelmoraUuid.h"

namespace velmora {

namespace {

// Signs, encrypts, verifies, decrypts and unwraps the MIME part that a ClsMime object refers to.
// Public calls take the object's lock, open a log context, hand the work to a private worker and
// log the outcome. Certificates, PFX data and vaults passed in go to one certificate store, which
// is then handed to the Pkcs7 and unwrap code, so they must be added before the operation that
// needs them. Signing and encryption serialise the part under PartLock, build a DER message from
// those bytes and then restructure the part. What was found or applied is kept in m_unwrap, which
// outlives the call.
const char *mimeType(bool x) { return x ? "application/x-pkcs7-mime" : "application/pkcs7-mime"; }
const char *signatureType(bool x) { return x ? "application/x-pkcs7-signature" : "application/pkcs7-signature"; }

// "----=_NextPart_" and pieces of a fresh version-4 UUID (41 characters).
void detachedBoundary(StringBuffer &out)
{
    // The slices step over the dashes at positions 8, 13 and 23 of the UUID text. For
    // 0f8fad5b-d9cb-469f-a165-70867728950e the result is
    // ----=_NextPart_0f8_fad5_d9cb469f.70867728.
    StringBuffer u;
    VelmoraUuid::appendUuid(u);
    u.toLowerCase();
    const char *s = u.getString();
    out.append("----=_NextPart_");
    // The last slice reads up to index 31, so shorter text stops here with only the prefix in out.
    if (u.getSize() < 32)
        return;
    out.appendN(s, 3);
    out.appendChar('_');
    out.appendN(s + 3, 4);
    out.appendChar('_');
    out.appendN(s + 9, 4);
    out.appendN(s + 14, 4);
    out.appendChar('.');
    out.appendN(s + 24, 8);
}

// The part rewritten as an application/pkcs7-mime entity holding der.
void rewriteAsPkcs7Mime(MimeMessage2 &part, bool useX, const char *smimeType, DataBuffer &der, LogBase &log)
{
    // The children are already contained in der as serialised bytes, so the subtree is dropped
    // before the part gets its single binary body. The caller must hold the part lock and must
    // have built der beforehand, because the old content is gone after this.
    part.removeSubparts();
    part.clearCharset(log);
    part.setContentDisposition("attachment", "smime.p7m", log);
    part.setContentEncoding("base64", log);
    part.setContentType(mimeType(useX), "smime.p7m", "", "", "", smimeType, nullptr, log);
    part.setMimeBodyBinary2(der.getData2(), der.getSize());
}

} // namespace

// =============================================================================================
// Certificates and keys

Certificate *ClsMime::signingCert(ClsCert &cert, ClsPrivateKey *key, LogBase &log)
{
    // The merge comes first so that whatever cert brings along is in the store before Pkcs7 is
    // given that store. The returned pointer still belongs to cert, so callers wrap it in a holder
    // and do not delete it.
    mergeSysCerts(cert, log);
    if (!cert.getCertificateDoNotDelete()) {
        log.LogError("Certificate is empty.");
        return nullptr;
    }
    if (key) {
        if (log.m_verboseLogging)
            log.LogInfo("A passed-in private key is available.");
        // A key that cert already has takes precedence, and the passed-in key is then ignored.
        // Otherwise the key is set on the caller's own ClsCert object, not on a private copy.
        if (!cert.hasPrivateKey(log)) {
            if (log.m_verboseLogging)
                log.LogInfo("The cert object does not yet have a private key.");
            cert.setPrivateKey(*key, log);
        }
    }
    return cert.getCertificateDoNotDelete();
}

bool ClsMime::UseCertVault(ClsXmlCertVault &vault)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseCertVault");
    // The vault joins the same store that signing, encryption and unwrapping use, so it has to be
    // added before them.
    bool ok = vault.addVaultTo(getSystemCertsPtr(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::AddEncryptCert(ClsCert &cert)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddEncryptCert");
    mergeSysCerts(cert, m_log);
    Certificate *c = cert.getCertificateDoNotDelete();
    if (!c) {
        m_log.LogError("Certificate is empty.");
        logSuccessFailure(false);
        return false;
    }
    // The certificate is added to the recipient list that EncryptN reads. EncryptN does not empty
    // that list itself, so a second EncryptN addresses the same recipients plus those added in
    // between.
    bool ok = CertificateHolder::appendNewCertHolder(c, m_encryptCerts, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Shared body of AddDecryptCert and SetVerifyCert. The two differ only in the name written to the
// log: neither records a purpose for the certificate, and both feed the one store.
bool ClsMime::mergeFrom(ClsCert &cert, const char *method)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    bool ok = mergeSysCerts(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::AddDecryptCert(ClsCert &cert) { return mergeFrom(cert, "AddDecryptCert"); }

bool ClsMime::SetVerifyCert(ClsCert &cert) { return mergeFrom(cert, "SetVerifyCert"); }

// Expects the caller to hold the object lock and to log the outcome. The password object is marked
// secure before anything can fail, so the mark stays on the caller's object even when the call
// returns false.
bool ClsMime::addPfx(DataBuffer &pfx, XString &password, LogBase &log)
{
    password.setSecureX(true);
    SystemCerts *repo = getSystemCertsPtr();
    if (!repo) {
        log.LogError("Internal error: no m_psysCerts");
        return false;
    }
    return repo->addPfxSource(pfx, password.getUtf8(), nullptr, log);
}

bool ClsMime::AddPfxSourceData(DataBuffer &pfx, XString &password)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceData");
    bool ok = addPfx(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::AddPfxSourceFile(XString &path, XString &password)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceFile");
    DataBuffer pfx;
    // The short circuit keeps an unreadable file from reaching the store as an empty PFX.
    bool ok = pfx.loadFileX(path, m_log) && addPfx(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Decides whether the certificate lists start afresh when a layer is added. After UnwrapSecurity
// they describe the message as received, so the first new layer drops them. Later layers find the
// flag cleared and accumulate: signing and then encrypting leaves both the signer and the
// recipients listed. It must run before the new entries are appended, or they would be removed
// with the old ones.
void ClsMime::resultsForNewLayer()
{
    if (!m_resultsFromUnwrap)
        return;
    m_resultsFromUnwrap = false;
    m_unwrap.signerCerts.removeAllObjects();
    m_unwrap.signingTimes.removeAllObjects();
    m_unwrap.decryptCerts.removeAllObjects();
}

// =============================================================================================
// Signing

bool ClsMime::signOpaque(ClsCert &cert, ClsPrivateKey *key)
{
    // Works in three steps: serialise the part under PartLock, sign with the part unlocked, then
    // lock again and replace the content. The part is changed only in the last step, so a failed
    // signature leaves it as it was.
    LogContextExitor ctx(m_log, "convertToSigned");
    Certificate *c = signingCert(cert, key, m_log);
    SystemCerts *repo = getSystemCertsPtr();
    if (!c || !repo)
        return false;
    DataBuffer bytes;
    {
        PartLock pl(*this);
        if (!pl.part())
            return false;
        pl.part()->getMimeTextDb(bytes, false, m_log);
    }
    StringBuffer hashName;
    CryptDefs::hashAlg_intToStr(m_signingHashAlg, hashName);
    m_log.LogDataSb("digestAlgorithm", hashName);
    ExtPtrArray signers;
    // The list owns the holder created for the signer, so it is released on each return path
    // below.
    signers.m_ownsObjects = true;
    CertificateHolder::appendNewCertHolder(c, signers, m_log);
    _vmMemoryDataSource src;
    src.initializeMemSource((const char *)bytes.getData2(), bytes.getSize());
    DataBuffer der;
    // The second argument is false here and true in signDetached. Here the content travels inside
    // der, which is why der alone can replace the body afterwards.
    if (!Pkcs7::createPkcs7Signature(src, false, m_signingPss, m_signingHashAlg, true, true, *this, signers, *repo,
                                     der, m_log)) {
        m_log.LogError("Failed to create opaque signature.");
        return false;
    }
    {
        PartLock pl(*this);
        // The part is looked up anew because the lock was released during signing, and a pointer
        // from the first scope could be stale by now.
        if (!pl.part())
            return false;
        pl.structure();
        rewriteAsPkcs7Mime(*pl.part(), m_useXPkcs7, "signed-data", der, m_log);
    }
    resultsForNewLayer();
    CertificateHolder::appendNewCertHolder(c, m_unwrap.signerCerts, m_log);
    // One time entry goes in for the one signer certificate, so that entry i of signingTimes keeps
    // belonging to entry i of signerCerts.
    m_unwrap.signingTimes.appendString("");
    return true;
}

bool ClsMime::ConvertToSigned(ClsCert &cert) { return signCall("ConvertToSigned", cert, nullptr, -1); }

// The key is used only when cert has none of its own; see signingCert.
bool ClsMime::ConvertToSignedPk(ClsCert &cert, ClsPrivateKey &key)
{
    return signCall("ConvertToSignedPk", cert, &key, -1);
}

bool ClsMime::signDetached(ClsCert &cert, ClsPrivateKey *key, bool transferHeaders)
{
    // Collects and signs the part's bytes under PartLock, moves this object to a new document, and
    // builds a multipart/signed root there with the content first and the signature second. Unlike
    // signOpaque, it keeps the part locked while the signature is made.
    LogContextExitor ctx(m_log, "addDetachedSignature");
    m_log.LogDataBool("transferHeaders", transferHeaders);
    Certificate *c = signingCert(cert, key, m_log);
    SystemCerts *repo = getSystemCertsPtr();
    if (!c || !repo)
        return false;
    // Parallel lists: names[i] goes with values[i]. They carry the transferred header fields from
    // the old part to the new root and stay empty when transferHeaders is false.
    ExtPtrArraySb names, values;
    names.m_ownsObjects = true;
    values.m_ownsObjects = true;
    DataBuffer signedBytes, der;
    StringBuffer hashName;
    CryptDefs::hashAlg_intToStr(m_signingHashAlg, hashName);
    ExtPtrArray signers;
    signers.m_ownsObjects = true;
    CertificateHolder::appendNewCertHolder(c, signers, m_log);
    {
        PartLock pl(*this);
        MimeMessage2 *part = pl.part();
        if (!part)
            return false;
        if (transferHeaders) {
            if (m_log.m_verboseLogging)
                m_log.LogInfo("Transferring headers...");
            // The transfer has to finish before the part is serialised, so that the signed bytes
            // reflect the header as it is after the removal. With Subject, From and Content-Type
            // present, Subject and From are collected for the new root.
            pl.structure();
            for (int i = 0; i < part->getNumHeaderFields(); ++i) {
                StringBuffer name, value;
                part->getHeaderFieldName(i, name);
                // These three fields describe the body of the content part, and the new root gets
                // a Content-Type of its own, so they are not moved.
                if (name.equalsIgnoreCase("Content-Type") || name.equalsIgnoreCase("Content-Disposition") ||
                    name.equalsIgnoreCase("Content-Transfer-Encoding"))
                    continue;
                part->getHeaderFieldValue(i, false, value);
                names.appendString(name.getString());
                values.appendString(value.getString());
            }
            part->removeHeaderFieldsAfterSig();
        }
        // From here on signedBytes is the reference: the signature is computed over it, and the
        // content part is later loaded from the same buffer.
        part->getMimeTextDb(signedBytes, false, m_log);
        m_log.LogDataSb("digestAlgorithm", hashName);
        _vmMemoryDataSource src;
        src.initializeMemSource((const char *)signedBytes.getData2(), signedBytes.getSize());
        if (!Pkcs7::createPkcs7Signature(src, true, m_signingPss, m_signingHashAlg, true, true, *this, signers, *repo,
                                         der, m_log)) {
            m_log.LogError("createPkcs7Signature failed.");
            m_log.LogError("Failed to create detached signature");
            return false;
        }
    }
    if (m_log.m_verboseLogging)
        m_log.LogInfo("The PCKS7 signature was created.  Now constructing the S/MIME...");
    StringBuffer boundary;
    detachedBoundary(boundary);
    // The object leaves its tree: the old tree keeps the unsigned part.
    if (!newDocument())
        return false;
    // Taken after newDocument, because m_shared and its root must be those of the document this
    // object now belongs to.
    CritSecExitor tl(m_shared);
    MimeMessage2 &root = m_shared->root();
    // The protocol parameter uses the same signatureType call as the signature part's own type
    // below, since the two must agree in a multipart/signed entity. The hash name becomes the
    // micalg value, which tells a receiver which digest to compute.
    root.setContentType("multipart/signed", nullptr, signatureType(m_useXPkcs7), hashName.getString(),
                        boundary.getString(), nullptr, nullptr, m_log);

    // Both objects belong to this method until addPart accepts them, so each failure path has to
    // delete exactly those not yet handed over.
    MimeMessage2 *sig = MimeMessage2::createNewObject();
    MimeMessage2 *content = MimeMessage2::createNewObject();
    if (!sig || !content) {
        delete sig;
        delete content;
        return false;
    }
    sig->setContentEncoding("base64", m_log);
    sig->setContentType(signatureType(m_useXPkcs7), "smime.p7s", nullptr, nullptr, nullptr, nullptr, nullptr, m_log);
    sig->setContentDisposition("attachment", "smime.p7s", m_log);
    sig->setMimeBodyBinary2(der.getData2(), der.getSize());
    content->loadMimeCompleteDb(signedBytes, m_log);
    // A detached signature covers exact bytes, so the content part also keeps the buffer that was
    // signed. A text serialised again with even one different line break would no longer match the
    // digest.
    content->setSignedData(signedBytes);
    for (int i = 0; i < names.getSize(); ++i)
        root.addHeaderFieldUtf8(names.strAt(i), values.strAt(i), true, m_log);
    // The order is fixed by the format: the signed content is the first child and the signature
    // the second. If this call fails, neither object has an owner and both are deleted.
    if (!root.addPart(content)) {
        delete content;
        delete sig;
        return false;
    }
    // The root owns content by now, so only sig may be deleted here; deleting content too would
    // free it twice.
    if (!root.addPart(sig)) {
        delete sig;
        return false;
    }
    // The reset precedes the append, so the new signer survives it.
    resultsForNewLayer();
    CertificateHolder::appendNewCertHolder(c, m_unwrap.signerCerts, m_log);
    m_unwrap.signingTimes.appendString("");
    return true;
}

// Common wrapper for the signing calls. The value of detached selects the work: -1 makes an opaque
// signature, 0 a detached one with the header fields left in the signed part, and 1 a detached one
// with the fields moved to the new root. The workers rely on the lock and log context opened here.
bool ClsMime::signCall(const char *method, ClsCert &cert, ClsPrivateKey *key, int detached)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    bool ok = detached < 0 ? signOpaque(cert, key) : signDetached(cert, key, detached != 0);
    logSuccessFailure(ok);
    return ok;
}

// Passes 0, so fields such as Subject remain in the signed content part and are not copied to the
// multipart/signed root.
bool ClsMime::AddDetachedSignature(ClsCert &cert) { return signCall("AddDetachedSignature", cert, nullptr, 0); }

bool ClsMime::AddDetachedSignature2(ClsCert &cert, bool transferHeaders)
{
    return signCall("AddDetachedSignature2", cert, nullptr, transferHeaders ? 1 : 0);
}

bool ClsMime::AddDetachedSignaturePk(ClsCert &cert, ClsPrivateKey &key)
{
    return signCall("AddDetachedSignaturePk", cert, &key, 0);
}

bool ClsMime::AddDetachedSignaturePk2(ClsCert &cert, ClsPrivateKey &key, bool transferHeaders)
{
    return signCall("AddDetachedSignaturePk2", cert, &key, transferHeaders ? 1 : 0);
}

// =============================================================================================
// Encryption

bool ClsMime::encryptFor(ExtPtrArray &recipients)
{
    // Follows the same pattern as signOpaque: serialise under the part lock, encrypt unlocked,
    // then lock again and replace. The caller holds the object lock and keeps ownership of
    // recipients.
    SystemCerts *repo = getSystemCertsPtr();
    if (!repo)
        return false;
    DataBuffer bytes;
    {
        PartLock pl(*this);
        if (!pl.part())
            return false;
        pl.part()->getMimeTextDb(bytes, false, m_log);
    }
    if (m_log.m_uncommonOptions.containsSubstringNoCase("MsLegacyEncrypt"))
        m_log.LogInfo("MsLegacyEncrypt is not supported on this platform and is ignored; the library's own CMS "
                      "code encrypts.");
    _vmMemoryDataSource src;
    src.initializeMemSource((const char *)bytes.getData2(), bytes.getSize());
    DataBuffer der;
    // m_oaepPadding is passed negated, so the parameter has the opposite sense of the member. A
    // failure returns before the second lock, with the part still in clear form.
    if (!Pkcs7::createPkcs7Enveloped(src, -1, false, m_pkcs7CryptAlg, m_pkcs7KeyLength, recipients, m_oaepHash,
                                     m_oaepMgfHash, !m_oaepPadding, *repo, der, m_log))
        return false;
    {
        PartLock pl(*this);
        if (!pl.part())
            return false;
        pl.structure();
        rewriteAsPkcs7Mime(*pl.part(), m_useXPkcs7, "enveloped-data", der, m_log);
    }
    resultsForNewLayer();
    // The recipients are recorded as the certificates of the new encrypted layer. This has to
    // follow resultsForNewLayer, which may have just emptied the list.
    CertificateHolder::copyCertHolders(recipients, m_unwrap.decryptCerts);
    return true;
}

bool ClsMime::Encrypt(ClsCert &cert)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Encrypt");
    mergeSysCerts(cert, m_log);
    Certificate *c = cert.getCertificateDoNotDelete();
    if (!c) {
        m_log.LogError("Certificate is empty.");
        logSuccessFailure(false);
        return false;
    }
    // A temporary list of one recipient is used, so certificates gathered by AddEncryptCert play
    // no part in this call and are not changed by it.
    ExtPtrArray one;
    one.m_ownsObjects = true;
    bool ok = CertificateHolder::appendNewCertHolder(c, one, m_log) && encryptFor(one);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::EncryptN()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptN");
    // Without recipients nobody could open the result, so the call stops before the part is
    // touched.
    if (m_encryptCerts.getSize() == 0) {
        m_log.LogError("Must first add certificates by calling AddEncryptCert one or more times.");
        logSuccessFailure(false);
        return false;
    }
    bool ok = encryptFor(m_encryptCerts);
    logSuccessFailure(ok);
    return ok;
}

// =============================================================================================
// Verification, decryption and unwrapping

bool ClsMime::Verify()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Verify");
    SystemCerts *repo = getSystemCertsPtr();
    // Old results are dropped before the first check that can fail, so an early return cannot
    // leave the findings of a previous call behind.
    clearResults();
    m_unwrap.resetFlags();
    if (!repo) {
        m_log.LogError("Internal error: no m_psysCerts");
        return false;
    }
    {
        PartLock pl(*this);
        if (!pl.part())
            return false;
        pl.structure();
        // m_unwrap persists between calls, so the mode is switched on only around this one call.
        // Left set, it would carry over into later operations that share the structure.
        m_unwrap.verifyOnly = true;
        pl.part()->unwrapSignedNoRecursion(m_unwrap, this, *repo, m_log);
        m_unwrap.verifyOnly = false;
    }
    if (m_unwrap.numSigned == 0)
        m_log.LogError("Not a signed message");
    // The count is tested as well as the validity flag, because an unsigned part has no signature
    // that could fail. Such a part makes Verify return false, whereas UnwrapSecurity accepts it.
    bool ok = m_unwrap.layerFound && m_unwrap.signaturesValid && m_unwrap.numSigned > 0;
    logSuccessFailure(ok);
    return ok;
}

// Shared by the Decrypt calls. It neither takes the object lock nor logs the final outcome; its
// callers do both, and must have put keys into the store beforehand. Each run clears the earlier
// results first.
bool ClsMime::decryptPart()
{
    LogContextExitor ctx(m_log, "decryptMime");
    SystemCerts *repo = getSystemCertsPtr();
    clearResults();
    m_unwrap.resetFlags();
    m_unwrap.verifyOnly = false;
    if (!repo) {
        m_log.LogError("Internal error: no m_psysCerts");
        return false;
    }
    {
        PartLock pl(*this);
        if (!pl.part())
            return false;
        pl.structure();
        m_unwrap.decryptOnly = true;
        bool reallySigned = false;
        // reallySigned is only there to satisfy the signature of unwrapMime; its value is not
        // used.
        pl.part()->unwrapMime(m_unwrap, *this, *repo, reallySigned, m_log);
        m_unwrap.decryptOnly = false;
    }
    if (m_unwrap.numEncrypted == 0)
        m_log.LogError("Not an encrypted message");
    // All three conditions are needed: a part with no encrypted layer returns false even though no
    // decryption failed.
    return m_unwrap.layerFound && m_unwrap.decryptionOk && m_unwrap.numEncrypted > 0;
}

bool ClsMime::Decrypt()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Decrypt");
    bool ok = decryptPart();
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::DecryptUsingCert(ClsCert &cert)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptUsingCert");
    mergeSysCerts(cert, m_log);
    // The certificate is also added to the store directly, and this must precede decryptPart,
    // which hands that store to the unwrap code.
    if (SystemCerts *repo = getSystemCertsPtr())
        if (Certificate *c = cert.getCertificateDoNotDelete())
            repo->addCertificate(c, m_log);
    bool ok = decryptPart();
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::Decrypt2(ClsCert &cert, ClsPrivateKey &key)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Decrypt2");
    // The key is set first, so that the certificate has it when it is added to the store. Unlike
    // signingCert, this does not check for an existing key. The general merge of cert follows only
    // after decryption.
    cert.setPrivateKey(key, m_log);
    if (SystemCerts *repo = getSystemCertsPtr())
        if (Certificate *c = cert.getCertificateDoNotDelete())
            repo->addCertificate(c, m_log);
    bool ok = decryptPart();
    mergeSysCerts(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::DecryptUsingPfxData(DataBuffer &pfx, XString &password)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptUsingPfxData");
    // If the PFX cannot be added, decryptPart does not run. Results of an earlier operation then
    // stay as they were, because decryptPart is what clears them.
    bool ok = addPfx(pfx, password, m_log) && decryptPart();
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::DecryptUsingPfxFile(XString &path, XString &password)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptUsingPfxFile");
    m_log.LogDataX("pfxPath", path);
    DataBuffer pfx;
    // Each step runs only if the one before succeeded: read the file, add it to the store,
    // decrypt.
    bool ok = pfx.loadFileX(path, m_log) && addPfx(pfx, password, m_log) && decryptPart();
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::UnwrapSecurity()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnwrapSecurity");
    clearResults();
    m_unwrap.resetFlags();
    // With both modes off, the unwrap is limited neither to signatures nor to decryption, so one
    // call can deal with both kinds of layer.
    m_unwrap.verifyOnly = false;
    m_unwrap.decryptOnly = false;
    SystemCerts *repo = getSystemCertsPtr();
    if (!repo) {
        m_log.LogError("Internal error: no m_psysCerts");
        return false;
    }
    {
        PartLock pl(*this);
        MimeMessage2 *part = pl.part();
        if (!part) {
            m_log.LogError("Internal error (findMyPart)");
            return false;
        }
        pl.structure();
        part->unwrapSecurity3(m_unwrap, this, *repo, m_log);
        // The summary fields are written only if a layer was found and m_unwrapExtras asks for
        // them. They go onto the unwrapped part while it is still locked.
        if (m_unwrap.layerFound && m_unwrapExtras) {
            StringBuffer n;
            if (m_unwrap.numSigned > 0) {
                n.append(m_unwrap.numSigned);
                part->addReplaceHeaderFieldUtf8("X-NumPartsSigned", n.getString(), m_log);
                part->addReplaceHeaderFieldUtf8("X-SignaturesValid", m_unwrap.signaturesValid ? "yes" : "no", m_log);
            }
            if (m_unwrap.numEncrypted > 0) {
                // The buffer is reused, so it has to be emptied. With 1 signed and 2 encrypted
                // parts, X-NumPartsEncrypted would otherwise read 12.
                n.clear();
                n.append(m_unwrap.numEncrypted);
                part->addReplaceHeaderFieldUtf8("X-NumPartsEncrypted", n.getString(), m_log);
                part->addReplaceHeaderFieldUtf8("X-Decrypted", m_unwrap.decryptionOk ? "yes" : "no", m_log);
            }
        }
    }
    // Marks the lists as describing a received message, so that the next signing or encryption
    // starts them afresh through resultsForNewLayer.
    m_resultsFromUnwrap = true;
    // A message without any security layer counts as success here, with nothing to report.
    if (!m_unwrap.layerFound) {
        logSuccessFailure(true);
        return true;
    }
    if (m_unwrap.numEncrypted > 0)
        m_log.LogInfo(m_unwrap.numSigned > 0 ? "This message was signed and encrypted"
                                             : "This message was encrypted, but not signed");
    else if (m_unwrap.numSigned > 0)
        m_log.LogInfo("This message was signed, but not encrypted");
    if (!m_unwrap.signaturesValid)
        m_log.LogError("Not all signatures were valid");
    else if (m_unwrap.numSigned > 0)
        m_log.LogInfo("All signatures are valid");
    if (!m_unwrap.decryptionOk)
        m_log.LogError("Not all data was decrypted");
    else if (m_unwrap.numEncrypted > 0)
        m_log.LogInfo("All data successfully decrypted");
    if (m_unwrap.numSigned > 0)
        m_log.LogDataLong("num_parts_signed", m_unwrap.numSigned);
    if (m_unwrap.numEncrypted > 0)
        m_log.LogDataLong("num_parts_encrypted", m_unwrap.numEncrypted);
    // Both flags count whatever kinds of layer were found: a message that was only signed still
    // needs decryptionOk to be true.
    bool ok = m_unwrap.signaturesValid && m_unwrap.decryptionOk;
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
