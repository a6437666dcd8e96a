// S/MIME unwrapping of a MIME tree in place (see MimeMessage2.h, UnwrapInfo).
//
// A layer is a multipart/signed entity (a detached CMS signature over its content part), an
// application/pkcs7-mime entity holding CMS signed data (the content inside the signature) or
// one holding CMS enveloped data (encrypted content). Each layer is checked with Pkcs7 and then
// replaced by the entity it wraps: the layer entity keeps its identity and its other header
// fields and takes the content's header fields, body and sub-parts.
//
// The Windows CryptoAPI paths do not exist on this platform: the "MsLegacyVerify" option is
// logged and ignored (the library's own CMS code verifies), and Pkcs7 never asks for the
// CryptoAPI path.
#include "mime/MimeMessage2.h"

#include <string.h>

#include "encoding/ContentCoding.h"
#include "pkcs/Cades.h"
#include "pkcs/Pkcs7.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "system/MemDataSource.h"

namespace velmora {

// Both result flags start as true, so a message without any layer reports valid signatures and
// good decryption. Callers need layerFound or the counters to tell that case from a checked one.
UnwrapInfo::UnwrapInfo()
    : stopAtMixed(true), verifyOnly(false), decryptOnly(false), skipFailedLayers(false), layerFound(false), signaturesValid(true),
      decryptionOk(true), numSigned(0), numEncrypted(0)
{
    signerCerts.setOwnsObjects(true);
    signingTimes.setOwnsObjects(true);
    decryptCerts.setOwnsObjects(true);
}

UnwrapInfo::~UnwrapInfo()
{
    signerCerts.removeAllObjects();
    signingTimes.removeAllObjects();
    decryptCerts.removeAllObjects();
}

// Resets results only. The option flags and the three lists keep their contents, so certificates
// add up when one object serves several calls. During a walk the result flags only go from true to
// false, so one failed layer marks the whole tree.
void UnwrapInfo::resetFlags()
{
    layerFound = false;
    signaturesValid = true;
    decryptionOk = true;
    numSigned = 0;
    numEncrypted = 0;
}

namespace {

// Limit on the passes unwrapInner2 makes over a single entity. Each pass takes off one layer or
// ends the walk there.
const int kMaxRounds = 30;

// Called for its log line; the verification that follows is the same either way.
bool msLegacyVerifyAsked(LogBase &log)
{
    if (!log.m_uncommonOptions.containsSubstringNoCase("MsLegacyVerify"))
        return false;
    log.LogInfo("MsLegacyVerify is not supported on this platform and is ignored; the library's own CMS code "
                "verifies.");
    return true;
}

bool isPkcs7SignatureType(const MimeMessage2 &m)
{
    StringBuffer t(m.getContentType());
    return t.equalsIgnoreCase("application/x-pkcs7-signature") || t.equalsIgnoreCase("application/pkcs7-signature");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Replacing a layer by its content

void MimeMessage2::takeContentOf(MimeMessage2 &content, LogBase &log)
{
    // The old parts are destroyed first, so content must not be one of them any more;
    // unwrapMultipartSigned extracts it beforehand. Parts and body are moved rather than copied,
    // which leaves content an empty shell for the caller to delete.
    m_mimeParts.removeAllObjects();
    m_mimeParts.transferPtrs(content.m_mimeParts);
    m_mimeBody.takeData(content.m_mimeBody);
    // These three fields describe the wrapper's body. They go before addFrom brings in the
    // content's own, or the entity would keep the wrapper's type and encoding beside the new ones.
    m_mimeHeader.removeMimeField("content-disposition", true);
    m_mimeHeader.removeMimeField("content-type", true);
    m_mimeHeader.removeMimeField("content-transfer-encoding", true);
    m_mimeHeader.addFrom(content.m_mimeHeader, log);
    // The kept signed bytes must match the entity now held here, because a detached signature is
    // verified over them.
    m_signedData.clear();
    m_signedData.append(content.m_signedData);
    // The mark moves up with the content, so a layer that failed while inside is walked past, not
    // tried again, in the next round.
    m_unwrapFailed = content.m_unwrapFailed;
    cacheAll(log);
}

void MimeMessage2::clearUnwrapMarks()
{
    m_unwrapFailed = false;
    for (int i = 0; i < getNumParts(); ++i)
        if (MimeMessage2 *p = getPart(i))
            p->clearUnwrapMarks();
}

// Records signers and signing times in step: a signer without a usable certificate is left out of
// both lists, and every other one gets a time entry even if getSignerTime yields nothing. Equal
// indexes thus belong to the same signer.
void MimeMessage2::setSignerCerts(Pkcs7 &p7, UnwrapInfo &info, LogBase &log)
{
    int n = p7.numSignerCerts();
    for (int i = 0; i < n; ++i) {
        Certificate *c = p7.getSignerCert_DoNotDelete(i);
        CertificateHolder *h = c ? CertificateHolder::createFromCert(c, log) : nullptr;
        if (!h)
            continue;
        info.signerCerts.appendObject(h);
        StringBuffer t;
        p7.getSignerTime(i, t);
        info.signingTimes.appendString(t.getString());
    }
}

// ---------------------------------------------------------------------------------------------
// The walk

bool MimeMessage2::isPkcs7MimeEntity() const
{
    // The content type alone does not tell signed from enveloped data; that is settled when the
    // CMS is loaded.
    StringBuffer t(getContentType());
    return t.equalsIgnoreCase("application/pkcs7-mime") || t.equalsIgnoreCase("application/x-pkcs7-mime");
}

// Entry point of the recursive walk. The return value tells whether the walk could be carried out,
// not whether the message is good: a bad signature or failed decryption still returns true and
// shows only in info.
bool MimeMessage2::unwrapSecurity3(UnwrapInfo &info, _clsCades *cades, SystemCerts &certs, LogBase &log)
{
    if (!isValidMime())
        return false;
    info.resetFlags();
    // Marks from an earlier call are removed so that its failed layers are tried again, for
    // instance with other certificates. With skipFailedLayers they stay and those layers are
    // passed over.
    if (!info.skipFailedLayers)
        clearUnwrapMarks();
    _clsCades defaults;
    return unwrapInner2(info, cades ? *cades : defaults, certs, 0, log);
}

// Works on one entity until no layer is left, then descends into its parts. Since the content
// takes the layer's place, it may be a layer itself: for encrypted content holding
// multipart/signed, round 0 decrypts, round 1 verifies and round 2 visits the parts.
bool MimeMessage2::unwrapInner2(UnwrapInfo &info, _clsCades &cades, SystemCerts &certs, int depth, LogBase &log)
{
    if (depth > kMaxDepth) {
        log.LogError("The MIME tree is nested too deeply to unwrap.");
        return false;
    }
    StringBuffer mailer;
    m_mimeHeader.getMimeFieldUtf8("X-Mailer", mailer);
    bool groupWise = mailer.containsSubstringNoCase("GroupWise");
    if (groupWise)
        log.LogInfo("X-Mailer is GroupWise...");
    bool afterEnveloped = false;
    // Removes an opaque signed layer, falling back to an enveloped one; false: stop the walk.
    auto signedThenEnveloped = [&]() -> bool {
        bool reallyEnveloped = false;
        // Copy for comparison: if the signed content was not MIME, unwrapSignedData returns true
        // but leaves the entity as it was, and going on would verify the same body in every round.
        DataBuffer before;
        before.append(m_mimeBody);
        if (unwrapSignedData(info, cades, certs, reallyEnveloped, log))
            return info.signaturesValid && !(isPkcs7MimeEntity() && m_mimeBody.equals(before));
        // Without this flag the CMS could not be loaded at all, so there is nothing to decrypt
        // either.
        if (!reallyEnveloped)
            return false;
        bool reallySigned = false;
        unwrapMime(info, cades, certs, reallySigned, log);
        return reallySigned ? info.signaturesValid : info.decryptionOk;
    };
    for (int round = 0; round < kMaxRounds; ++round) {
        // A layer that failed already is walked past like an entity without one, so that it
        // is neither tried nor counted twice.
        if (m_unwrapFailed) {
            for (int i = 0; i < getNumParts(); ++i)
                if (MimeMessage2 *p = getPart(i))
                    p->unwrapInner2(info, cades, certs, depth + 1, log);
            return true;
        }
        if (isMultipartSigned()) {
            log.LogInfo("Unwrapping multipart/signed...");
            // Every way of leaving the layer in place clears signaturesValid.
            unwrapMultipartSigned(info, cades, certs, depth, log);
            if (!info.signaturesValid)
                return true;
            continue;
        }
        // For GroupWise mail, a second layer labelled as enveloped is first tried as signed data
        // once an enveloped one has come off. If the CMS proves to be encrypted, the lambda falls
        // back to unwrapMime.
        if (isEnvelopedData() && afterEnveloped && groupWise) {
            if (!signedThenEnveloped())
                return true;
            continue;
        }
        if (isEnvelopedData()) {
            log.LogInfo("Unwrapping enveloped (encrypted or signed)...");
            bool reallySigned = false;
            DataBuffer before;
            before.append(m_mimeBody);
            bool done = unwrapMime(info, cades, certs, reallySigned, log);
            // The CMS type found inside, not the label, decides which flag tells success.
            if (!done || !(reallySigned ? info.signaturesValid : info.decryptionOk))
                return true;
            // A layer left in place (by the flags, or holding another CMS type) is not tried
            // again.
            if (isEnvelopedData() && m_mimeBody.equals(before))
                return true;
            afterEnveloped = true;
            continue;
        }
        if (isSignedData()) {
            // With decryptOnly an opaque signature is left in place, and the walk ends at this
            // entity.
            if (info.decryptOnly)
                return true;
            if (!signedThenEnveloped())
                return true;
            continue;
        }
        // With stopAtMixed the parts of a multipart/mixed are not visited, so layers inside
        // attachments stay as they are.
        if (!(info.stopAtMixed && isMultipartMixed())) {
            for (int i = 0; i < getNumParts(); ++i) {
                MimeMessage2 *p = getPart(i);
                // A part's false ends the loop only if that part lies beyond kMaxDepth. One that
                // merely ran out of rounds does not keep its siblings from being walked.
                if (p && !p->unwrapInner2(info, cades, certs, depth + 1, log) && depth + 1 > kMaxDepth)
                    return false;
            }
        }
        return true;
    }
    log.LogError("Too many S/MIME layers in one entity.");
    return false;
}

// Checks the detached signature and puts the signed part in this entity's place. A malformed layer
// stays where it is and is marked as failed. A signature that loads but does not verify only
// clears signaturesValid, and the content is still taken over.
void MimeMessage2::unwrapMultipartSigned(UnwrapInfo &info, _clsCades &cades, SystemCerts &certs, int depth,
                                         LogBase &log)
{
    LogContextExitor ctx(log, "unwrapMultipartSigned");
    // Counted before any check, so malformed layers appear in the total as well.
    info.numSigned++;
    info.layerFound = true;
    if (getNumParts() != 2) {
        log.LogError("unwrap multipart/signed: number of parts is not equal to 2");
        log.LogDataLong("num_parts", getNumParts());
        info.signaturesValid = false;
        m_unwrapFailed = true;
        return;
    }
    MimeMessage2 *first = getPart(0);
    MimeMessage2 *second = getPart(1);
    if (!first || !second) {
        log.LogError("unwrap multipart/signed -- missing subparts");
        info.signaturesValid = false;
        m_unwrapFailed = true;
        return;
    }
    // The signature is normally the second part, but the first is accepted too. If the first has
    // no signature type, the second is assumed and tested below.
    int sigIdx = isPkcs7SignatureType(*first) ? 0 : 1;
    MimeMessage2 *sig = sigIdx == 0 ? first : second;
    MimeMessage2 *content = sigIdx == 0 ? second : first;
    if (!isPkcs7SignatureType(*sig)) {
        log.LogError("unwrap multipart/signed: unexpected content type");
        log.LogData("content_type", sig->getContentType());
        info.signaturesValid = false;
        m_unwrapFailed = true;
        return;
    }
    msLegacyVerifyAsked(log);
    DataBuffer signature;
    signature.append(sig->m_mimeBody);
    Pkcs7 p7;
    bool useCryptoApi = false;
    if (!p7.loadPkcs7Der(signature, 2, useCryptoApi, &certs, log)) {
        log.LogError("Failed to create PKCS7 from DER.");
        info.signaturesValid = false;
        m_unwrapFailed = true;
        return;
    }
    // The signature covers exact bytes, so the kept source bytes are used and not a new rendering
    // of the part. This must come before the inner unwrapping, which replaces the part's signed
    // data through takeContentOf.
    const DataBuffer &signedBytes = content->getSignedData();
    _vmMemoryDataSource src;
    src.initializeMemSource((const char *)signedBytes.getData2(), signedBytes.getSize());
    bool ok = p7.verifyDetachedSignature(src, cades, certs, log);
    // Signers are recorded even when verification failed, so the caller can see who was named in a
    // bad signature.
    setSignerCerts(p7, info, log);
    if (!ok) {
        log.LogError("Failed to verify detached digital signature");
        info.signaturesValid = false;
    }
    // Layers inside the signed content come off before it takes this entity's place.
    content->unwrapInner2(info, cades, certs, depth + 1, log);
    // With the signature at index 1 the content is at 0, and the reverse. Extracting it first
    // keeps removeSubparts from destroying it along with the signature, and makes this method its
    // owner.
    MimeMessage2 *c = extractPart(1 - sigIdx);
    removeSubparts();
    if (c) {
        takeContentOf(*c, log);
        deleteObject(c);
    }
}

// Takes off an opaque signature. True means the CMS was handled, even if the signature is bad.
// False with reallyEnveloped set asks the caller to try unwrapMime; false without it means the CMS
// did not load and the entity is marked as failed.
bool MimeMessage2::unwrapSignedData(UnwrapInfo &info, _clsCades &cades, SystemCerts &certs, bool &reallyEnveloped,
                                    LogBase &log)
{
    LogContextExitor ctx(log, "unwrapSignedData");
    reallyEnveloped = false;
    info.numSigned++;
    info.layerFound = true;
    msLegacyVerifyAsked(log);
    DataBuffer der;
    // Loads from a copy, so the body is still there for unwrapMime if the data proves to be
    // enveloped.
    der.append(m_mimeBody);
    Pkcs7 p7;
    bool useCryptoApi = false;
    if (!p7.loadPkcs7Der(der, 2, useCryptoApi, &certs, log)) {
        log.LogError("Failed to create PKCS7 from DER..");
        info.signaturesValid = false;
        m_unwrapFailed = true;
        return false;
    }
    if (p7.isEnvelopedData()) {
        // Takes back the count made above; unwrapMime counts the layer again under its real type.
        info.numSigned--;
        reallyEnveloped = true;
        log.LogInfo("This is not actually signed-data.  Auto-recovering to try unenveloping...");
        return false;
    }
    if (!p7.isSignedData())
        log.LogError("Do not have PKCS7_SIGNED_DATA.");
    DataBuffer content;
    bool ok = p7.verifyOpaqueSignature(content, cades, certs, log);
    setSignerCerts(p7, info, log);
    MimeMessage2 *inner = createNewObject();
    // The content replaces the layer before the verification result is looked at. If it is not
    // MIME the entity stays unchanged, which unwrapInner2 notices by comparing bodies.
    if (inner) {
        if (inner->loadMimeCompleteDb(content, log))
            takeContentOf(*inner, log);
        else
            log.LogError("The signed content is not MIME.");
        deleteObject(inner);
    }
    if (!ok) {
        log.LogError("Failed to verify signature (Unwrap Signed Data)");
        info.signaturesValid = false;
    }
    return true;
}

// Takes off an enveloped layer, or a signed one that was labelled as such, going by the CMS type
// found. True also covers a layer left alone on purpose, so callers that loop must compare the
// body before and after.
bool MimeMessage2::unwrapMime(UnwrapInfo &info, _clsCades &cades, SystemCerts &certs, bool &reallySigned,
                              LogBase &log)
{
    LogContextExitor ctx(log, "unwrapMime");
    reallySigned = false;
    info.layerFound = true;
    DataBuffer der;
    der.append(m_mimeBody);
    Pkcs7 p7;
    bool useCryptoApi = false;
    if (!p7.loadPkcs7Der(der, 3, useCryptoApi, &certs, log)) {
        log.LogError("Not PKCS7 DER");
        m_unwrapFailed = true;
        return false;
    }
    if (!p7.isSignedData() && !p7.isEnvelopedData())
        return true;
    // Neither counted nor marked as failed: the flags exclude this layer, so a later call with
    // other flags can still take it off.
    if ((p7.isSignedData() && info.decryptOnly) || (p7.isEnvelopedData() && info.verifyOnly))
        return true;
    DataBuffer content;
    CertificateHolder *decryptCert = nullptr;
    bool ok;
    if (p7.isEnvelopedData()) {
        DataBuffer certDer;
        ok = p7.unEnvelopeEncrypted(certs, content, certDer, useCryptoApi, log);
        if (ok && certDer.getSize())
            decryptCert = CertificateHolder::createFromDer(certDer.getData2(), certDer.getSize(), nullptr, log);
    } else {
        ok = p7.unOpaqueSign(cades, certs, content, log);
        // Set whatever the outcome, so that a failure is charged to signaturesValid and not to
        // decryptionOk.
        reallySigned = true;
    }
    if (!ok) {
        log.LogError("Failed to unenvelope message");
        delete decryptCert;
        decryptCert = nullptr;
    }
    // Counting comes before the failure exit below, so layers that could not be opened are
    // included.
    if (reallySigned) {
        setSignerCerts(p7, info, log);
        info.numSigned++;
    } else {
        info.numEncrypted++;
    }
    if (decryptCert) {
        Certificate *c = decryptCert->getCertPtr(log);
        XString dn;
        if (c && c->getIssuerDN_noTags(dn, log))
            log.LogData("cert_issuer", dn.getUtf8());
        dn.clear();
        if (c && c->getSubjectDN_noTags(dn, log))
            log.LogData("cert_subject", dn.getUtf8());
        // The list owns its objects, so the holder must not be deleted here afterwards.
        info.decryptCerts.appendObject(decryptCert);
    }
    if (!ok) {
        if (reallySigned)
            info.signaturesValid = false;
        else
            info.decryptionOk = false;
        m_unwrapFailed = true;
        return false;
    }
    log.LogDataLong("unenvelopedDataSize", (long)content.getSize());
    LogContextExitor rctx(log, "replaceWithUnenveloped");
    replaceEncryptedWithDecrypted(content, info, cades, certs, log);
    return true;
}

// Decides from the entity's name whether the decrypted bytes are a MIME entity or a bare document.
// "report.pdf.p7m" becomes "report.pdf", and a type known for pdf makes it an attachment.
// "smime.p7m" becomes "smime", which has no extension, so the bytes are parsed as MIME.
void MimeMessage2::replaceEncryptedWithDecrypted(DataBuffer &content, UnwrapInfo &info, _clsCades &cades,
                                                 SystemCerts &certs, LogBase &log)
{
    StringBuffer name(m_mimeContentType.m_ctName);
    if (name.endsWith(".p7m"))
        name.replaceAllOccurances(".p7m", "");
    DataBuffer mimeText;
    const char *dot = strrchr(name.getString(), '.');
    StringBuffer docType;
    if (dot)
        vmTypeFromExtension(dot + 1, docType);
    if (docType.getSize() && !docType.containsSubstringNoCase("mime")) {
        log.LogInfo("Unwrapped non-MIME document.");
        log.LogData("name", name.getString());
        log.LogData("contentType", docType.getString());
        // A bare document gets a header of its own, so that it loads through the same path as a
        // MIME entity. Base64 lets any bytes pass through the parser.
        StringBuffer head;
        head.append("Content-Type: ");
        head.append(docType);
        head.append("\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"");
        head.append(name);
        head.append("\"\r\n\r\n");
        StringBuffer b64;
        ContentCoding cc;
        cc.encodeBase64(content.getData2(), content.getSize(), b64);
        mimeText.append(head);
        mimeText.append(b64);
    } else {
        // Moves the bytes, so content is empty from here on.
        mimeText.takeData(content);
    }
    MimeMessage2 *inner = createNewObject();
    if (!inner)
        return;
    // On failure the encrypted layer stays in place and unwrapMime still returns true;
    // unwrapInner2 then stops because the body has not changed.
    if (!inner->loadMimeCompleteDb(mimeText, log)) {
        log.LogError("The decrypted content is not MIME.");
        deleteObject(inner);
        return;
    }
    // Signed, then encrypted: the signature comes off too.
    if (inner->isSignedData() && !info.decryptOnly) {
        // The flag needs no handling here: if the inner data is really enveloped, it stays a
        // layer, moves up with takeContentOf, and the next round of unwrapInner2 deals with it.
        bool reallyEnveloped = false;
        inner->unwrapSignedData(info, cades, certs, reallyEnveloped, log);
    }
    takeContentOf(*inner, log);
    deleteObject(inner);
}

// Handles the layer of this entity once, without the loop of unwrapInner2 and without descending
// into ordinary parts. Only the content of a multipart/signed is still walked, by
// unwrapMultipartSigned. Flags and failure marks are not reset, so results add to what info
// already holds.
void MimeMessage2::unwrapSignedNoRecursion(UnwrapInfo &info, _clsCades *cades, SystemCerts &certs, LogBase &log)
{
    LogContextExitor ctx(log, "unwrapSignedNoRecursion");
    _clsCades defaults;
    _clsCades &c = cades ? *cades : defaults;
    log.LogData("contentType", getContentType());
    if (isMultipartSigned()) {
        if (log.m_verboseLogging)
            log.LogInfo("multipart signed...");
        unwrapMultipartSigned(info, c, certs, 0, log);
    } else if (isSignedData()) {
        if (log.m_verboseLogging)
            log.LogInfo("signed data...");
        bool reallyEnveloped = false;
        unwrapSignedData(info, c, certs, reallyEnveloped, log);
        // Same fallback as in unwrapInner2: data labelled as signed but really encrypted is passed
        // on for decryption.
        if (reallyEnveloped) {
            bool reallySigned = false;
            unwrapMime(info, c, certs, reallySigned, log);
        }
    } else if (isEnvelopedData() && !isSmimeEncrypted()) {
        // Reached only for enveloped entities that isSmimeEncrypted does not report; the others
        // are left untouched. unwrapMime still goes by the CMS type it finds.
        if (log.m_verboseLogging)
            log.LogInfo("enveloped data...");
        bool reallySigned = false;
        unwrapMime(info, c, certs, reallySigned, log);
    }
}

} // namespace velmora
