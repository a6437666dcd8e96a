// SignerInfo reading and checking, and the signature primitives of the CMS code.
#include "pkcs/Pkcs7Signer.h"

#include <cstring>
#include <new>

#include "crypto/Hash.h"
#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "pki/Certificate.h"
#include "pkcs/Pkcs7Der.h"
#include "pubkey/EccKey.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "system/DataSource.h"

namespace velmora {

namespace {

const unsigned kReadChunk = 65536;

// The single value of the attribute with the OID; false when absent. dup is set when the
// attribute appears twice or has other than one value (RFC 5652 forbids both).
bool attrValue(const DerTlv &attrs, const char *oidText, DerTlv &value, bool &dup)
{
    dup = false;
    bool found = false;
    for (unsigned i = 0; i < attrs.numChildren(); ++i) {
        DerTlv attr, type, values;
        if (!attrs.child(i, attr) || !attr.child(0, type) || !type.oidEquals(oidText))
            continue;
        // The scan goes on after a match, as only then is a second attribute with the same OID
        // noticed. Absent gives false with dup false; repeated or malformed gives false with dup
        // true. value may already be filled from the first match, so it counts only with a true
        // result.
        if (found || !attr.child(1, values) || !values.isSet() || values.numChildren() != 1 || !values.child(0, value)) {
            dup = true;
            return false;
        }
        found = true;
    }
    return found;
}

// Tells the signature family only. The hash is not taken from the OID: verifyHash works with its
// hashId argument. The bare EC key OID is accepted beside the ECDSA ones.
bool isEcdsaOid(const StringBuffer &o)
{
    return o.equals("1.2.840.10045.4.1") || o.equals("1.2.840.10045.4.3.1") || o.equals("1.2.840.10045.4.3.2") ||
           o.equals("1.2.840.10045.4.3.3") || o.equals("1.2.840.10045.4.3.4") || o.equals(Pkcs7Der::kOidEcPublicKey);
}

bool isRsaV15Oid(const StringBuffer &o)
{
    static const char *const kOids[] = {"1.2.840.113549.1.1.1",  "1.2.840.113549.1.1.5",  "1.2.840.113549.1.1.11",
                                        "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13", "1.2.840.113549.1.1.14",
                                        "1.3.14.3.2.29"};
    for (const char *k : kOids)
        if (o.equals(k))
            return true;
    return false;
}

const char *ecdsaOidFor(int hashId)
{
    switch (hashId) {
    case HashAlg::kSha1: return "1.2.840.10045.4.1";
    case HashAlg::kSha384: return "1.2.840.10045.4.3.3";
    case HashAlg::kSha512: return "1.2.840.10045.4.3.4";
    default: return "1.2.840.10045.4.3.2";
    }
}

} // namespace

// ---------------------------------------------------------------- SignerEntry

Pkcs7::SignerEntry::SignerEntry() : m_hasSignedAttrs(false), m_digestHash(0), m_cert(nullptr) {}

Pkcs7::SignerEntry::~SignerEntry() { delete m_cert; }

// The former holder is freed first, so the call can be repeated. Null leaves the entry without a
// certificate, which verify reports as a failure.
void Pkcs7::SignerEntry::setCert(Certificate *cert, LogBase &log)
{
    delete m_cert;
    m_cert = cert ? CertificateHolder::createFromCert(cert, log) : nullptr;
}

// Walks the SEQUENCE with i as the position of the next element. Meant for a fresh entry:
// m_hasSignedAttrs is set but not reset here, and the signing time is appended. The DerTlv members
// point into the message, so its DER has to outlive the entry.
bool Pkcs7::SignerEntry::load(const DerTlv &si, LogBase &log)
{
    DerTlv version;
    unsigned i = 0;
    if (!si.isSequence() || !si.child(i++, version) || !version.isUniversal(2) || !si.child(i++, m_sid) ||
        !si.child(i++, m_digestAlg) || !m_digestAlg.isSequence())
        return false;
    // The signer is named either by issuer and serial number (a SEQUENCE) or by a [0] key
    // identifier.
    if (!m_sid.isSequence() && !m_sid.is(DerTlv::kContext, 0))
        return false;
    DerTlv f;
    // Read without advancing i, because the signed attributes are optional: if this element is not
    // [0], it is taken as the signature algorithm at the same index below.
    if (!si.child(i, f))
        return false;
    if (f.is(DerTlv::kContext, 0)) {
        m_signedAttrs = f;
        m_hasSignedAttrs = true;
        ++i;
    }
    if (!si.child(i++, m_sigAlg) || !m_sigAlg.isSequence() || !si.child(i++, m_signature) ||
        !m_signature.isUniversal(4) || m_signature.constructed())
        return false;
    m_digestHash = Pkcs7Der::hashOfAlgId(m_digestAlg);
    if (m_hasSignedAttrs) {
        DerTlv t;
        bool dup = false;
        // The signing time is informative: if it is missing, repeated or of another type,
        // m_signingTime stays empty and the load still succeeds. The text is kept as it stands in
        // the UTCTime (23) or GeneralizedTime (24).
        if (attrValue(m_signedAttrs, Pkcs7Der::kOidSigningTimeAttr, t, dup) &&
            (t.isUniversal(23) || t.isUniversal(24)))
            m_signingTime.appendN((const char *)t.content(), t.contentLen());
    }
    if (log.m_verboseLogging) {
        log.LogDataLong("digestHashAlg", m_digestHash);
        log.LogDataSb("signingTime", m_signingTime);
    }
    return true;
}

// With signed attributes the check has two links: messageDigest ties the attributes to the
// content, and the signature covers the attributes. Neither alone says that the content was
// signed, so both must hold.
bool Pkcs7::SignerEntry::verify(const DataBuffer &contentDigest, const StringBuffer &eContentType, LogBase &log)
{
    Pkcs7Der::logSid(m_sid, log);
    if (!m_cert) {
        log.LogError("The signer's certificate was not found.");
        return false;
    }
    Certificate *cert = m_cert->getCertPtr(log);
    if (!cert)
        return false;
    StringBuffer sigOid;
    Pkcs7Der::algOid(m_sigAlg, sigOid);
    // PSS parameters name their own hash, which replaces this one. With a SHA-256 digest and PSS
    // over SHA-512, the attributes are hashed with SHA-512 while messageDigest is still compared
    // as SHA-256.
    int sigHash = m_digestHash;
    if (sigOid.equals(Pkcs7Der::kOidRsaPss)) {
        int mgf = 0, salt = 0;
        if (!Pkcs7Der::pssParams(m_sigAlg, sigHash, mgf, salt)) {
            log.LogError("Invalid RSASSA-PSS parameters.");
            return false;
        }
    }
    DataBuffer hash;
    if (m_hasSignedAttrs) {
        DerTlv md, ct;
        bool dup1 = false, dup2 = false;
        if (!attrValue(m_signedAttrs, Pkcs7Der::kOidMessageDigestAttr, md, dup1) || !md.isUniversal(4)) {
            log.LogError("The signed attributes have no single messageDigest.");
            return false;
        }
        // Comparing the lengths first keeps memcmp from reading past the end of the attribute's
        // value.
        if (md.contentLen() != contentDigest.getSize() ||
            std::memcmp(md.content(), contentDigest.getData2(), contentDigest.getSize()) != 0) {
            log.LogError("The messageDigest attribute does not match the digest of the content.");
            log.LogDataHex("messageDigestAttr", md.content(), md.contentLen());
            log.LogDataHexDb("contentDigest", contentDigest);
            return false;
        }
        if (!attrValue(m_signedAttrs, Pkcs7Der::kOidContentTypeAttr, ct, dup2) || !ct.oidEquals(eContentType.getString())) {
            log.LogError("The contentType attribute is missing or does not name the signed content's type.");
            return false;
        }
        // The signature covers the attributes DER-encoded with the SET OF tag.
        DataBuffer attrs;
        // A copy is patched because m_signedAttrs points into the message. Only the tag byte
        // changes, from A0 to 31; length and content stay, which gives the SET form that
        // buildSignerInfo hashes.
        attrs.append(m_signedAttrs.data(), m_signedAttrs.size());
        attrs.getData2()[0] = 0x31;
        if (!_vmHash::doHash(attrs.getData2(), attrs.getSize(), sigHash, hash)) {
            log.LogError("Unsupported signature hash.");
            return false;
        }
    } else {
        // Here contentDigest itself is the signed hash. It was made with m_digestHash, so PSS
        // parameters naming another hash cannot fit it.
        if (sigHash != m_digestHash) {
            log.LogError("The signature's hash differs from the digest algorithm.");
            return false;
        }
        hash.append(contentDigest);
    }
    return Pkcs7Signer::verifyHash(*cert, m_sigAlg, sigHash, hash, m_signature, log);
}

// ---------------------------------------------------------------- primitives

bool Pkcs7Signer::digestContent(const unsigned char *content, unsigned contentLen, _vmDataSource *src,
                                const int *hashes, int n, DataBuffer *digests, DataBuffer *copy, LogBase &log)
{
    // One context per hash lets several digests share a single read of the source. A call handles
    // at most eight hashes.
    _vmDigestCtx ctx[8];
    if (n > 8)
        n = 8;
    for (int i = 0; i < n; ++i) {
        if (!ctx[i].init(hashes[i])) {
            log.LogError("Unsupported digest algorithm.");
            log.LogDataLong("hashAlg", hashes[i]);
            return false;
        }
    }
    // Bytes and a source may both be given: the bytes are digested first and the source continues
    // them. copy receives only what comes from the source.
    if (content && contentLen) {
        for (int i = 0; i < n; ++i)
            ctx[i].update(content, contentLen);
    }
    if (src) {
        char *buf = new (std::nothrow) char[kReadChunk];
        if (!buf) {
            log.LogError("Out of memory.");
            return false;
        }
        bool ok = true;
        unsigned empty = 0;
        while (ok && !src->endOfStream()) {
            unsigned got = 0;
            if (!src->readSourcePM(buf, kReadChunk, got, nullptr, log)) {
                log.LogError("Failed to read the content.");
                ok = false;
                break;
            }
            // A read of zero bytes is not taken as the end; only endOfStream is. The counter stops
            // a source that never delivers: 100000 empty reads in a row fail the call, and one
            // read with data starts the count again.
            if (got == 0) {
                ok = ++empty < 100000;
                continue;
            }
            empty = 0;
            for (int i = 0; i < n; ++i)
                ctx[i].update(buf, got);
            if (copy && !copy->append(buf, got)) {
                log.LogError("Out of memory.");
                ok = false;
            }
        }
        delete[] buf;
        if (!ok)
            return false;
    }
    for (int i = 0; i < n; ++i) {
        unsigned char out[64];
        if (!ctx[i].final(out))
            return false;
        digests[i].clear();
        digests[i].append(out, _vmHash::hashLen(hashes[i]));
    }
    return true;
}

bool Pkcs7Signer::verifyHash(Certificate &cert, const DerTlv &sigAlg, int hashId, const DataBuffer &hash,
                             const DerTlv &signature, LogBase &log)
{
    LogContextExitor ctx(log, "verifySignature");
    StringBuffer sigOid;
    Pkcs7Der::algOid(sigAlg, sigOid);
    log.LogDataSb("signatureAlgorithm", sigOid);
    _vmPublicKey key;
    if (!cert.getCertPublicKey(key, log)) {
        log.LogError("Failed to get the signer certificate's public key.");
        return false;
    }
    const unsigned char *sig = signature.content();
    unsigned sigLen = signature.contentLen();
    bool valid = false;
    // Key type and algorithm OID must agree: an RSA key with an ECDSA OID, or an EC key with an
    // RSA one, falls through to the error at the end.
    if (key.isRsa() && sigOid.equals(Pkcs7Der::kOidRsaPss)) {
        int h = 0, mgf = 0, salt = 0;
        if (!Pkcs7Der::pssParams(sigAlg, h, mgf, salt) || h != hashId) {
            log.LogError("Invalid RSASSA-PSS parameters.");
            return false;
        }
        valid = Rsa2::verifyRsaPss(sig, sigLen, hash.getData2(), hash.getSize(), h, mgf, *key.getRsaKey_careful(), log);
    } else if (key.isRsa() && isRsaV15Oid(sigOid)) {
        bool verified = false;
        // Both results are needed: the return value tells whether the operation worked, verified
        // whether the signature matches. The ECDSA branch does the same with valid, which is read
        // after the call has returned.
        valid = Rsa2::verifyHash(sig, sigLen, hash.getData2(), hash.getSize(), hashId, 1, hashId, verified,
                                 *key.getRsaKey_careful(), 0, log) &&
                verified;
    } else if (key.isEcc() && isEcdsaOid(sigOid)) {
        valid = key.getEccKey_careful()->eccVerifyDerHash(sig, sigLen, hash.getData2(), hash.getSize(), valid, log) &&
                valid;
    } else {
        log.LogError("The signature algorithm does not fit the signer's key, or is not supported.");
        return false;
    }
    if (!valid)
        log.LogError("The signature does not verify.");
    return valid;
}

// The parameters are three tagged fields: [0] the hash, [1] MGF1 with that hash, [2] the salt
// length. For SHA-256 the last is A2 03 02 01 20, a salt of 32 bytes. The trailer field is left
// out, which means its default.
bool Pkcs7Signer::pssAlgId(int hashId, DataBuffer &out)
{
    DataBuffer hashAlg, mgfAlg, mgfInner, params, c;
    if (!Pkcs7Der::hashAlgId(hashId, true, hashAlg))
        return false;
    Pkcs7Der::oid(Pkcs7Der::kOidMgf1, mgfInner);
    mgfInner.append(hashAlg);
    Pkcs7Der::wrap(0x30, mgfInner, mgfAlg);
    Pkcs7Der::wrap(0xA0, hashAlg, params);
    Pkcs7Der::wrap(0xA1, mgfAlg, params);
    DataBuffer salt;
    Pkcs7Der::smallInt(_vmHash::hashLen(hashId), salt);
    Pkcs7Der::wrap(0xA2, salt, params);
    Pkcs7Der::oid(Pkcs7Der::kOidRsaPss, c);
    Pkcs7Der::wrap(0x30, params, c);
    return Pkcs7Der::wrap(0x30, c, out);
}

bool Pkcs7Signer::signHash(Certificate &cert, int hashId, bool usePss, bool withNull, const DataBuffer &hash,
                           DataBuffer &sigOut, DataBuffer &sigAlgOut, LogBase &log)
{
    LogContextExitor ctx(log, "signHash");
    sigOut.clear();
    sigAlgOut.clear();
    _vmPublicKey local;
    _vmPublicKey *key = &cert.privateKey();
    // A private key already held by the certificate object is used in place. Otherwise it is
    // fetched as DER and loaded into local, which key then points at, so local has to live until
    // the signing is done.
    if (key->isEmpty() || !key->isPrivateKey()) {
        DataBuffer der;
        der.setSecure(true);
        bool notExportable = false;
        if (!cert.getPrivateKeyAsDER(der, notExportable, log) || der.getSize() == 0 || !local.loadAnyDer(der, log)) {
            log.LogError("The signing certificate has no private key.");
            return false;
        }
        key = &local;
    }
    if (key->isRsa()) {
        int padding = usePss ? 3 : 1;
        if (!Rsa2::padAndSignHash(hash.getData2(), hash.getSize(), padding, hashId, (int)_vmHash::hashLen(hashId),
                                  *key->getRsaKey_careful(), 1, true, sigOut, log))
            return false;
        // The v1.5 identifier is plain rsaEncryption with NULL parameters whatever withNull says.
        // It names no hash, so a verifier takes that from the SignerInfo's digest algorithm.
        return usePss ? pssAlgId(hashId, sigAlgOut) : Pkcs7Der::algId(Pkcs7Der::kOidRsaEncryption, true, sigAlgOut);
    }
    if (key->isEcc()) {
        _vmPrngR250 prng;
        if (!key->getEccKey_careful()->eccSignHash(hash.getData2(), hash.getSize(), prng, true, sigOut, log))
            return false;
        (void)withNull;
        // ECDSA identifiers name the hash and carry no parameters, not even NULL. usePss has no
        // effect on this branch.
        return Pkcs7Der::algId(ecdsaOidFor(hashId), false, sigAlgOut);
    }
    log.LogError("Only RSA and EC keys sign CMS messages here.");
    return false;
}

} // namespace velmora
