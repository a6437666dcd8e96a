// CMS messages: loading, the signer accessors and the check of SignedData.
#include "pkcs/Pkcs7.h"

#include <cstring>
#include <new>

#include "crypto/Hash.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "pkcs/Cades.h"
#include "pkcs/Pkcs7Der.h"
#include "pkcs/Pkcs7Signer.h"
#include "pubkey/EccKey.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "system/DataSource.h"

namespace velmora {

namespace {

// The type number of a ContentInfo OID.
int typeOfOid(const StringBuffer &oid)
{
    static const char *const kTypes[] = {"1.2.840.113549.1.7.1", "1.2.840.113549.1.7.2", "1.2.840.113549.1.7.3",
                                         "1.2.840.113549.1.7.4", "1.2.840.113549.1.7.5", "1.2.840.113549.1.7.6"};
    // The table order is the numbering: index plus one is the type, so "1.2.840.113549.1.7.2" at
    // index 1 gives 2, kSignedData. Entries must stay in step with the ContentType enum.
    for (int i = 0; i < 6; ++i)
        if (oid.equals(kTypes[i]))
            return i + 1;
    return Pkcs7::kOther;
}

} // namespace

Pkcs7::Pkcs7()
    : m_contentType(kNone), m_eContentOff(0), m_eContentLen(0), m_hasEContent(false), m_eContentJoined(false),
      m_encContentInfoOff(0), m_encContentInfoLen(0)
{
    // Both arrays own their elements, so removing them in clearSigners() also frees them and
    // nothing else may delete an entry.
    m_signers.setOwnsObjects(true);
    m_certs.setOwnsObjects(true);
}

Pkcs7::~Pkcs7() { clear(); }

void Pkcs7::clearSigners()
{
    m_signers.removeAllObjects();
    m_certs.removeAllObjects();
}

void Pkcs7::clear()
{
    // Signer entries hold views into m_der, so they go before the bytes they point at are
    // released.
    clearSigners();
    m_contentType = kNone;
    m_contentTypeOid.clear();
    m_eContentTypeOid.clear();
    m_der.clear();
    m_joinedContent.clear();
    m_eContentOff = m_eContentLen = 0;
    m_hasEContent = m_eContentJoined = false;
    m_encContentInfoOff = m_encContentInfoLen = 0;
    m_recipientOffsets.clear();
}

bool Pkcs7::loadPkcs7Der(DataBuffer &der, int expectedType, bool &useCryptoApi, SystemCerts *repo, LogBase &log)
{
    LogContextExitor ctx(log, "loadPkcs7Der");
    useCryptoApi = false;
    // Emptying the object first lets it be loaded again, and means the early returns below leave
    // it with nothing loaded rather than half of the previous message.
    clear();
    if (der.getSize() == 0) {
        log.LogError("The PKCS7 data is empty.");
        return false;
    }
    DataBuffer converted;
    bool useInput = false;
    if (!Pkcs7Der::toDer(der, converted, useInput, log)) {
        log.LogError("Failed to decode the PKCS7 ASN.1.");
        return false;
    }
    // Input that is already DER is copied and the caller's buffer stays as it was; re-encoded
    // bytes are taken over from the local buffer without another copy.
    if (useInput) {
        if (!m_der.append(der)) {
            log.LogError("Out of memory.");
            return false;
        }
    } else {
        m_der.takeData(converted);
    }
    DerTlv top, first;
    // The parse runs over m_der and not over the caller's buffer, because the views made from here
    // on are kept after this call returns.
    if (!top.parse(m_der.getData2(), m_der.getSize()) || !top.isSequence() || !top.child(0, first)) {
        log.LogError("The PKCS7 data is not an ASN.1 SEQUENCE.");
        clear();
        return false;
    }
    bool ok = false;
    // The first child decides the form: an OBJECT IDENTIFIER means a full ContentInfo, while an
    // INTEGER is the version field of a bare SignedData or EnvelopedData.
    if (first.isUniversal(6)) {
        first.oidText(m_contentTypeOid);
        log.LogDataSb("contentTypeOid", m_contentTypeOid);
        m_contentType = typeOfOid(m_contentTypeOid);
        DerTlv explicitContent, content;
        // The content sits in an explicit [0] wrapper, so two steps down are needed: child 1 of
        // the ContentInfo, then the single element inside it.
        bool hasContent = top.child(1, explicitContent) && explicitContent.is(DerTlv::kContext, 0) &&
                          explicitContent.child(0, content);
        if (m_contentType == kSignedData || m_contentType == kEnvelopedData) {
            if (!hasContent) {
                log.LogError("The ContentInfo has no content.");
                clear();
                return false;
            }
            ok = m_contentType == kSignedData ? loadSignedData(content, repo, log) : loadEnvelopedData(content, log);
        } else {
            // Other CMS types are recognised but not opened here.
            ok = true;
        }
    } else if (first.isUniversal(2) && (expectedType == kSignedData || expectedType == kEnvelopedData)) {
        // A bare structure does not name its own type, so the caller's expectedType decides how it
        // is read and m_contentTypeOid stays empty. Here top itself is the content.
        m_contentType = expectedType;
        ok = expectedType == kSignedData ? loadSignedData(top, repo, log) : loadEnvelopedData(top, log);
    } else {
        log.LogError("Not a PKCS7 ContentInfo.");
    }
    // The loaders may stop after filling some fields or signers, so a failure wipes everything and
    // getContentType() goes back to kNone.
    if (!ok) {
        clear();
        return false;
    }
    log.LogDataLong("pkcs7Type", m_contentType);
    return true;
}

bool Pkcs7::loadSignedData(const DerTlv &sd, SystemCerts *repo, LogBase &log)
{
    LogContextExitor ctx(log, "loadSignedData");
    DerTlv version, digestAlgs, encap, eType;
    // The first three fields have fixed places: version, the SET of digest algorithms and the
    // encapsulated content. The digest set is only checked for its shape; the hashes used later
    // come from each SignerInfo.
    if (!sd.isSequence() || !sd.child(0, version) || !version.isUniversal(2) || !sd.child(1, digestAlgs) ||
        !digestAlgs.isSet() || !sd.child(2, encap) || !encap.isSequence() || !encap.child(0, eType) ||
        !eType.oidText(m_eContentTypeOid)) {
        log.LogError("Invalid SignedData.");
        return false;
    }
    DerTlv explicitContent, eContent;
    // Without the [0] wrapper the signature is detached: m_hasEContent stays false and that is no
    // error.
    if (encap.child(1, explicitContent)) {
        if (!explicitContent.is(DerTlv::kContext, 0) || !explicitContent.child(0, eContent) ||
            !eContent.isUniversal(4)) {
            log.LogError("Invalid encapsulated content.");
            return false;
        }
        m_hasEContent = true;
        // A constructed OCTET STRING has piece headers between its data bytes, so the pieces are
        // joined into m_joinedContent. A primitive one is contiguous and needs only an offset and
        // a length within m_der.
        if (eContent.constructed()) {
            if (!Pkcs7Der::octets(eContent, m_joinedContent)) {
                log.LogError("Invalid constructed encapsulated content.");
                return false;
            }
            m_eContentJoined = true;
        } else {
            m_eContentOff = (unsigned)(eContent.content() - m_der.getData2());
            m_eContentLen = eContent.contentLen();
        }
    }
    // The optional [0] certificates and [1] CRLs, then the SignerInfos.
    DerTlv signerInfos;
    bool haveSigners = false;
    // Scanning starts at 3, after the fixed fields. What follows is optional, so each element is
    // told apart by its tag and not by its position.
    for (unsigned i = 3; i < sd.numChildren(); ++i) {
        DerTlv f;
        sd.child(i, f);
        if (f.is(DerTlv::kContext, 0)) {
            for (unsigned k = 0; k < f.numChildren(); ++k) {
                DerTlv c;
                if (!f.child(k, c) || !c.isSequence())
                    continue; // attribute certificates and other choices
                // Parser messages are dropped here because a bad embedded certificate does not
                // fail the load; a single line below reports the skip.
                LogNull quiet;
                Certificate *cert = Certificate::createFromDer2(c.data(), c.size(), nullptr, nullptr, quiet);
                CertificateHolder *h = cert ? CertificateHolder::createFromCert(cert, log) : nullptr;
                if (!h) {
                    log.LogError("Skipping an embedded certificate that does not parse.");
                    continue;
                }
                m_certs.appendObject(h);
                if (repo) {
                    DataBuffer certDer;
                    certDer.append(c.data(), c.size());
                    repo->addCertDer(certDer, log);
                }
            }
        } else if (f.is(DerTlv::kContext, 1)) {
            continue;
        } else if (f.isSet()) {
            signerInfos = f;
            haveSigners = true;
        }
    }
    log.LogDataLong("numEmbeddedCerts", m_certs.getSize());
    // Only a missing SET is refused here. An empty one loads, with zero signers, and
    // verifySignedData() turns it down later.
    if (!haveSigners) {
        log.LogError("The SignedData has no SignerInfos.");
        return false;
    }
    for (unsigned i = 0; i < signerInfos.numChildren(); ++i) {
        DerTlv si;
        signerInfos.child(i, si);
        SignerEntry *s = new (std::nothrow) SignerEntry();
        // The entry joins the owning array before it is loaded, so when load() fails it is freed
        // by the clear() in loadPkcs7Der() and needs no delete of its own.
        if (!s || !m_signers.appendObject(s)) {
            delete s;
            log.LogError("Out of memory.");
            return false;
        }
        if (!s->load(si, log)) {
            log.LogError("Invalid SignerInfo.");
            return false;
        }
        // The search stops at the first embedded certificate that matches, since m_cert is then
        // set.
        for (int k = 0; k < m_certs.getSize() && !s->m_cert; ++k) {
            CertificateHolder *h = (CertificateHolder *)m_certs.elementAt(k);
            Certificate *c = h ? h->getCertPtr(log) : nullptr;
            if (c && Pkcs7Der::certMatchesSid(*c, s->m_sid, log))
                s->setCert(c, log);
        }
        // A signer that still has no certificate does not fail the load. It is left out of the
        // indexes used by the signer accessors, and verification looks for it once more.
        if (!s->m_cert && repo) {
            if (Certificate *c = Pkcs7Der::findInRepository(*repo, s->m_sid, log))
                s->setCert(c, log);
        }
    }
    log.LogDataLong("numSignerInfos", m_signers.getSize());
    return true;
}

bool Pkcs7::getEncapsulatedContent(DataBuffer &out) const
{
    if (!m_hasEContent)
        return false;
    // Joined content of zero length counts as success whatever append returns for it.
    if (m_eContentJoined)
        return out.append(m_joinedContent) || m_joinedContent.getSize() == 0;
    // Content that is present but empty gives true with nothing appended, which keeps it distinct
    // from a detached signature, where the result is false.
    if (m_eContentLen == 0)
        return true;
    return out.append(m_der.getData2() + m_eContentOff, m_eContentLen);
}

int Pkcs7::numSignerInfos() const { return m_signers.getSize(); }

int Pkcs7::numSignerCerts() const
{
    int n = 0;
    for (int i = 0; i < m_signers.getSize(); ++i) {
        SignerEntry *s = (SignerEntry *)m_signers.elementAt(i);
        if (s && s->m_cert)
            ++n;
    }
    return n;
}

Pkcs7::SignerEntry *Pkcs7::signerWithCert(int i) const
{
    // The countdown below matches only when i reaches exactly zero, so a negative index is refused
    // at once.
    if (i < 0)
        return nullptr;
    for (int k = 0; k < m_signers.getSize(); ++k) {
        SignerEntry *s = (SignerEntry *)m_signers.elementAt(k);
        // The order of the tests matters: i is counted down only for signers that have a
        // certificate. With signers A (none), B and C and i = 1, A is passed over, B lowers i to 0
        // and C is returned.
        if (s && s->m_cert && i-- == 0)
            return s;
    }
    return nullptr;
}

Certificate *Pkcs7::getSignerCert_DoNotDelete(int i) const
{
    SignerEntry *s = signerWithCert(i);
    LogNull quiet;
    // The index counts signers with a certificate, not SignerInfos, so m_cert is known to be set
    // when an entry comes back.
    return s ? s->m_cert->getCertPtr(quiet) : nullptr;
}

bool Pkcs7::getSignerTime(int i, StringBuffer &out) const
{
    out.clear();
    SignerEntry *s = signerWithCert(i);
    // An index out of range and a signer without a signing time look the same to the caller:
    // false, with out empty.
    if (!s || s->m_signingTime.getSize() == 0)
        return false;
    return out.append(s->m_signingTime);
}

int Pkcs7::getSignerHashAlg(int i) const
{
    SignerEntry *s = signerWithCert(i);
    return s ? s->m_digestHash : 0;
}

// ---------------------------------------------------------------- verification

bool Pkcs7::verifySignedData(const unsigned char *content, unsigned contentLen, _vmDataSource *src, SystemCerts &repo,
                             LogBase &log)
{
    LogContextExitor ctx(log, "verifySignedData");
    // Without this test the loop below would never run and its result would stay true, so a
    // message with no signature would pass.
    if (m_signers.getSize() == 0) {
        log.LogError("The SignedData has no SignerInfo: there is no signature to verify.");
        return false;
    }
    // One digest per hash the signers use, over the content in one pass.
    int hashes[8];
    int numHashes = 0;
    for (int i = 0; i < m_signers.getSize(); ++i) {
        SignerEntry *s = (SignerEntry *)m_signers.elementAt(i);
        // One signer with an unknown digest fails the whole check before any content is read, so a
        // source is not consumed in vain.
        if (!s->m_digestHash) {
            log.LogError("A SignerInfo names an unsupported digest algorithm.");
            return false;
        }
        bool seen = false;
        for (int k = 0; k < numHashes; ++k)
            seen = seen || hashes[k] == s->m_digestHash;
        // The limit is the size of the arrays. A further distinct hash would be left out, its
        // signer would find no digest below, and the result would be false.
        if (!seen && numHashes < 8)
            hashes[numHashes++] = s->m_digestHash;
    }
    DataBuffer digests[8];
    // All digests are made in a single pass because the source is read to its end. digests[k]
    // belongs to hashes[k]: two signers with SHA-256 and one with SHA-1 need two digests.
    if (!Pkcs7Signer::digestContent(content, contentLen, src, hashes, numHashes, digests, nullptr, log))
        return false;

    bool all = true;
    for (int i = 0; i < m_signers.getSize(); ++i) {
        SignerEntry *s = (SignerEntry *)m_signers.elementAt(i);
        LogContextExitor sctx(log, "signerInfo");
        // Loading may have run with no repository or with a different one, so a missing
        // certificate is looked up again in the one given now.
        if (!s->m_cert) {
            if (Certificate *c = Pkcs7Der::findInRepository(repo, s->m_sid, log))
                s->setCert(c, log);
        }
        const DataBuffer *d = nullptr;
        for (int k = 0; k < numHashes; ++k)
            if (hashes[k] == s->m_digestHash)
                d = &digests[k];
        // A failure does not end the loop: the remaining signers are still checked and logged, but
        // one failure is enough to make the result false. A certificate still missing is left to
        // verify() to judge.
        if (!d || !s->verify(*d, m_eContentTypeOid, log)) {
            all = false;
            continue;
        }
        log.LogInfo("Signature verified.");
    }
    if (all)
        log.LogInfo("All signatures verified.");
    return all;
}

bool Pkcs7::verifyDetachedSignature(_vmDataSource &src, _clsCades &cades, SystemCerts &repo, LogBase &log)
{
    LogContextExitor ctx(log, "verifyDetachedSignature");
    (void)cades;
    if (m_contentType != kSignedData) {
        log.LogError("Cannot verify detached signature -- not a PKCS7 SignedData object.");
        return false;
    }
    // The null content pointer goes with the source, which supplies the bytes to be hashed.
    return verifySignedData(nullptr, 0, &src, repo, log);
}

bool Pkcs7::verifyOpaqueSignature(DataBuffer &out, _clsCades &cades, SystemCerts &repo, LogBase &log)
{
    LogContextExitor ctx(log, "verifyOpaqueSignature");
    (void)cades;
    out.clear();
    if (m_contentType != kSignedData) {
        log.LogError("Cannot verify opaque signature -- not a PKCS7 SignedData object.");
        return false;
    }
    if (!m_hasEContent) {
        log.LogError("The SignedData has no encapsulated content (it is a detached signature).");
        return false;
    }
    getEncapsulatedContent(out);
    // The digest is taken over the very buffer the caller receives, so the result speaks for the
    // bytes in out.
    return verifySignedData(out.getData2(), out.getSize(), nullptr, repo, log);
}

bool Pkcs7::unOpaqueSign(_clsCades &cades, SystemCerts &repo, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "unOpaqueSign");
    // verifyOpaqueSignature() fills its output even when the check fails, so it works on a local
    // buffer here. Only a verified content is moved to out, and a failure leaves out empty.
    DataBuffer content;
    if (!verifyOpaqueSignature(content, cades, repo, log)) {
        out.clear();
        return false;
    }
    out.takeData(content);
    return true;
}

} // namespace velmora
