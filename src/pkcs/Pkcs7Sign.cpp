// CMS SignedData: building.
//
// The content is read from the source once: its digest is computed while it is read, and for
// an encapsulating signature the bytes read are the ones written into the message (the
// output is sized once and the content appended to it a single time).
#include <cstring>
#include <new>

#include "asn1/Asn1.h"
#include "crypto/Hash.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "pkcs/Cades.h"
#include "pkcs/CmsTimestamp.h"
#include "pkcs/Pkcs7.h"
#include "pkcs/Pkcs7Der.h"
#include "pkcs/Pkcs7Signer.h"
#include "system/DataSource.h"

namespace velmora {

namespace {

// SEQUENCE { OID, SET { value } } appended to the list of encoded attributes.
bool addAttr(ExtPtrArray &attrs, const char *oidText, const DataBuffer &value)
{
    // wrap() and oid() append to their target, so the order of the calls is the order of the
    // bytes: the value is closed in a SET, the OID starts inner, the SET follows it and a SEQUENCE
    // goes around both. attr is on the heap because the list keeps the pointer.
    DataBuffer set, inner;
    DataBuffer *attr = DataBuffer::createNewObject();
    if (!attr)
        return false;
    Pkcs7Der::wrap(0x31, value, set);
    Pkcs7Der::oid(oidText, inner);
    inner.append(set);
    Pkcs7Der::wrap(0x30, inner, *attr);
    return attrs.appendObject(attr);
}

// DER orders the members of a SET OF by their encodings.
bool encodingLess(const DataBuffer &a, const DataBuffer &b)
{
    // Only the common prefix is compared, as unsigned bytes; if one encoding is a prefix of the
    // other, the shorter comes first. 30 18 .. sorts before 30 2F .., because the length byte
    // already decides.
    unsigned n = a.getSize() < b.getSize() ? a.getSize() : b.getSize();
    int c = std::memcmp(a.getData2(), b.getData2(), n);
    return c < 0 || (c == 0 && a.getSize() < b.getSize());
}

// The SET OF the attributes in DER order (content only; the caller wraps it).
void sortedSetContent(ExtPtrArray &attrs, DataBuffer &out)
{
    // Insertion sort in place, so attrs itself is left reordered. With second bytes 18, 2F, 1C the
    // last element is swapped past 2F and stops at 18, giving 18, 1C, 2F. A verifier that
    // re-encodes the SET in DER would get another hash if this order were not kept.
    int n = attrs.getSize();
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && encodingLess(*(DataBuffer *)attrs.elementAt(j), *(DataBuffer *)attrs.elementAt(j - 1));
             --j)
            attrs.swap(j, j - 1);
    for (int i = 0; i < n; ++i)
        out.append(*(DataBuffer *)attrs.elementAt(i));
}

// ESS SigningCertificateV2 with one ESSCertIDv2 (SHA-256, the default algorithm, omitted).
bool signingCertV2(Certificate &cert, DataBuffer &out, LogBase &log)
{
    DataBuffer der, hash, id, ids;
    if (!cert.getDEREncodedCert(der) || !_vmHash::doHash(der.getData2(), der.getSize(), HashAlg::kSha256, hash))
        return false;
    DataBuffer octets;
    Pkcs7Der::wrap(0x04, hash, octets);
    DerTlv issuer, serial;
    // The issuer and serial are an optional part of the ESSCertIDv2: if they cannot be read, the
    // attribute is built with the hash alone.
    if (Pkcs7Der::certIssuerSerial(der.getData2(), der.getSize(), issuer, serial)) {
        // IssuerSerial { GeneralNames { [4] directoryName }, serial }
        DataBuffer dirName, names, issuerSerial;
        // A Name is a CHOICE, so its [4] tag is explicit: the complete issuer SEQUENCE goes inside
        // A4 instead of having its own tag replaced.
        Pkcs7Der::wrap(0xA4, issuer.data(), issuer.size(), dirName);
        Pkcs7Der::wrap(0x30, dirName, names);
        names.append(serial.data(), serial.size());
        Pkcs7Der::wrap(0x30, names, issuerSerial);
        octets.append(issuerSerial);
    }
    (void)log;
    // Three SEQUENCEs close in turn: id is the ESSCertIDv2, ids the list with that one entry, out
    // the SigningCertificateV2 around the list.
    Pkcs7Der::wrap(0x30, octets, id);
    Pkcs7Der::wrap(0x30, id, ids);
    return Pkcs7Der::wrap(0x30, ids, out);
}

// SignaturePolicyId { OID, OtherHashAlgAndValue, [qualifiers with the URI] }.
bool sigPolicyId(_clsCades &cades, int hashId, DataBuffer &out, LogBase &log)
{
    XString id, hash64, uri;
    cades.get_CadesSigPolicyId(id);
    cades.get_CadesSigPolicyHash(hash64);
    cades.get_CadesSigPolicyUri(uri);
    id.getUtf8Sb().trim2();
    DataBuffer c, hashAlg, hashVal, other;
    if (!Pkcs7Der::oid(id.getUtf8(), c)) {
        log.LogError("Invalid CAdES signature policy id.");
        return false;
    }
    DataBuffer hashBytes;
    hashBytes.appendEncoded(hash64.getUtf8(), "base64");
    // The policy hash is labelled with the hash of the signature, so the base64 value in the
    // options has to be a digest made with hashId. It is copied into the attribute, not
    // recomputed.
    Pkcs7Der::hashAlgId(hashId, true, hashAlg);
    Pkcs7Der::wrap(0x04, hashBytes, hashVal);
    hashAlg.append(hashVal);
    Pkcs7Der::wrap(0x30, hashAlg, other);
    c.append(other);
    if (!uri.isEmpty()) {
        DataBuffer q, qs, one;
        Pkcs7Der::oid("1.2.840.113549.1.9.16.5.1", q);
        Pkcs7Der::wrap(0x16, (const unsigned char *)uri.getUtf8(), uri.getSizeUtf8(), q);
        Pkcs7Der::wrap(0x30, q, one);
        Pkcs7Der::wrap(0x30, one, qs);
        c.append(qs);
    }
    return Pkcs7Der::wrap(0x30, c, out);
}

// Appends the certificate's DER to the list unless it is there already.
bool addCertOnce(ExtPtrArray &ders, Certificate *c)
{
    DataBuffer der;
    if (!c || !c->getDEREncodedCert(der))
        return false;
    // Certificates count as the same only if their DER is identical. A duplicate is reported as
    // success, so signers that share an intermediate certificate put it into the message once.
    for (int i = 0; i < ders.getSize(); ++i)
        if (((DataBuffer *)ders.elementAt(i))->equals(der))
            return true;
    DataBuffer *d = DataBuffer::createNewObject();
    if (!d)
        return false;
    d->takeData(der);
    return ders.appendObject(d);
}

// One SignerInfo for cert over the content's digest.
bool buildSignerInfo(Certificate &cert, int hashId, bool usePss, bool withNull, const DataBuffer &digest,
                     _clsCades &cades, SystemCerts &repo, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "signerInfo");
    DataBuffer certDer;
    DerTlv issuer, serial;
    if (!cert.getDEREncodedCert(certDer) || !Pkcs7Der::certIssuerSerial(certDer.getData2(), certDer.getSize(), issuer, serial)) {
        log.LogError("The signing certificate cannot be read.");
        return false;
    }
    DataBuffer sid, sidInner, digestAlg;
    sidInner.append(issuer.data(), issuer.size());
    sidInner.append(serial.data(), serial.size());
    Pkcs7Der::wrap(0x30, sidInner, sid);
    Pkcs7Der::hashAlgId(hashId, withNull, digestAlg);

    // Signed attributes as the options name them. Any signed attribute brings the content
    // type and the digest with it: a signature over attributes without the messageDigest
    // would not cover the content at all (RFC 5652 section 5.3).
    bool cadesOn = cades.get_CadesEnabled();
    // wantCt and wantMd only help decide whether there are attributes at all: once any is wanted,
    // both are added below whatever these two say. With CAdES on there are always attributes,
    // through wantCertV2.
    bool wantTime = cades.signedAttrOn("signingTime", log);
    bool wantCt = cades.signedAttrOn("contentType", log);
    bool wantMd = cades.signedAttrOn("messageDigest", log);
    bool wantCertV2 = cadesOn || cades.signedAttrOn("signingCertificateV2", log);
    XString policy;
    cades.get_CadesSigPolicyId(policy);
    policy.getUtf8Sb().trim2();
    bool wantPolicy = cadesOn && !policy.isEmpty();
    bool anyAttrs = wantTime || wantCt || wantMd || wantCertV2 || wantPolicy;

    DataBuffer toSign, signedAttrs;
    if (anyAttrs) {
        ExtPtrArray attrs;
        attrs.setOwnsObjects(true);
        DataBuffer v;
        // This has to be the same content type that createPkcs7Signature writes into the
        // EncapsulatedContentInfo, because a verifier compares the two.
        Pkcs7Der::oid(Pkcs7Der::kOidData, v);
        bool ok = addAttr(attrs, Pkcs7Der::kOidContentTypeAttr, v);
        if (wantTime) {
            Asn1 *t = Asn1::newUtcTime();
            v.clear();
            // ok carries the first failure forward and the && chain skips the later steps, but the
            // reference to t is dropped in either case.
            ok = ok && t && t->EncodeToDer(v, false, log) && addAttr(attrs, Pkcs7Der::kOidSigningTimeAttr, v);
            if (t)
                t->decRefCount();
        }
        v.clear();
        Pkcs7Der::wrap(0x04, digest, v);
        ok = ok && addAttr(attrs, Pkcs7Der::kOidMessageDigestAttr, v);
        if (wantCertV2) {
            v.clear();
            ok = ok && signingCertV2(cert, v, log) && addAttr(attrs, Pkcs7Der::kOidSigningCertV2Attr, v);
        }
        if (wantPolicy) {
            v.clear();
            ok = ok && sigPolicyId(cades, hashId, v, log) && addAttr(attrs, Pkcs7Der::kOidSigPolicyIdAttr, v);
        }
        if (!ok) {
            log.LogError("Failed to build the signed attributes.");
            return false;
        }
        DataBuffer setContent;
        sortedSetContent(attrs, setContent);
        // The same content is wrapped twice: with the SET tag 31 for hashing and with the [0] tag
        // A0 for the message. RFC 5652 signs the SET form, so a hash over the A0 form would not
        // verify.
        Pkcs7Der::wrap(0x31, setContent, toSign);
        Pkcs7Der::wrap(0xA0, setContent, signedAttrs);
    }
    DataBuffer hash;
    if (anyAttrs) {
        if (!_vmHash::doHash(toSign.getData2(), toSign.getSize(), hashId, hash))
            return false;
    } else {
        hash.append(digest);
    }
    DataBuffer sig, sigAlg;
    if (!Pkcs7Signer::signHash(cert, hashId, usePss, withNull, hash, sig, sigAlg, log)) {
        log.LogError("Failed to sign.");
        return false;
    }
    DataBuffer si;
    // Version 1 goes with a signer named by issuer and serial number. The fields follow in the
    // fixed order of SignerInfo; signedAttrs is empty when there are none and then adds no bytes.
    Pkcs7Der::smallInt(1, si);
    si.append(sid);
    si.append(digestAlg);
    si.append(signedAttrs);
    si.append(sigAlg);
    Pkcs7Der::wrap(0x04, sig, si);
    // CAdES-T: the authority's time-stamp over the signature value, as an unsigned attribute.
    XString tsaUrl;
    // The time-stamp covers sig, so it can only be obtained after signing, and it is appended last
    // because the unsigned attributes end the SignerInfo.
    cades.get_TsaUrl(tsaUrl);
    tsaUrl.trim2();
    if (cadesOn && !tsaUrl.isEmpty() && !CmsTimestamp::signatureTimestampAttr(cades, sig, repo, si, log)) {
        log.LogError("Failed to time-stamp the signature.");
        return false;
    }
    return Pkcs7Der::wrap(0x30, si, out);
}

} // namespace

// Checks the options and signers, digests the content, builds the parts, then works out all
// lengths and writes the message in one go. out is emptied at the start and holds a message only
// when the result is true.
bool Pkcs7::createPkcs7Signature(_vmDataSource &src, bool detached, bool usePss, int hashId, bool includeChain,
                                 bool includeRoot, _clsCades &cades, ExtPtrArray &signingCerts, SystemCerts &repo,
                                 DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "createPkcs7Signature");
    out.clear();
    log.LogDataBool("detached", detached);
    log.LogDataBool("usePss", usePss);
    _vmHash::logHashName(hashId, log);
    DataBuffer digestAlg;
    // One choice for the whole message: digestAlgorithms and each SignerInfo's digestAlgorithm are
    // encoded alike, with or without the NULL parameters.
    bool withNull = !cades.cmsOptionOn("OmitAlgorithmIdNull", log);
    if (!Pkcs7Der::hashAlgId(hashId, withNull, digestAlg) || !_vmHash::isSupported(hashId)) {
        log.LogError("Unsupported signing hash algorithm.");
        return false;
    }
    if (signingCerts.getSize() == 0) {
        log.LogError("No signing certificate.");
        return false;
    }
    // Every signer must be able to sign before the content is read.
    for (int i = 0; i < signingCerts.getSize(); ++i) {
        CertificateHolder *h = (CertificateHolder *)signingCerts.elementAt(i);
        Certificate *c = h ? h->getCertPtr(log) : nullptr;
        if (!c || !c->hasPrivateKey(true, log)) {
            log.LogError("The signing certificate has no private key.");
            return false;
        }
    }

    DataBuffer content, digest;
    // One digest serves all signers, since they share hashId. For a detached signature no copy is
    // requested, so the content is not held in memory.
    if (!Pkcs7Signer::digestContent(nullptr, 0, &src, &hashId, 1, &digest, detached ? nullptr : &content, log))
        return false;
    log.LogDataUint32("contentSize", detached ? (unsigned)src.getByteCount64() : content.getSize());

    // Certificates: each signer's, with its chain when asked.
    ExtPtrArray certDers;
    certDers.setOwnsObjects(true);
    bool noCerts = cades.cmsOptionOn("NoCerts", log);
    DataBuffer signerInfos;
    for (int i = 0; i < signingCerts.getSize(); ++i) {
        Certificate *c = ((CertificateHolder *)signingCerts.elementAt(i))->getCertPtr(log);
        if (!buildSignerInfo(*c, hashId, usePss, withNull, digest, cades, repo, signerInfos, log))
            return false;
        if (noCerts)
            continue;
        addCertOnce(certDers, c);
        if (includeChain) {
            ExtPtrArray chain;
            chain.setOwnsObjects(true);
            bool reachedRoot = false;
            if (repo.buildCertChain(*c, includeRoot, true, chain, reachedRoot, log)) {
                for (int k = 0; k < chain.getSize(); ++k) {
                    Certificate *x = ((CertificateHolder *)chain.elementAt(k))->getCertPtr(log);
                    // The filter is applied here as well as in the call, so without includeRoot no
                    // self-issued certificate is taken from the chain. A self-signed signer is
                    // still included, because it was added before its chain was built.
                    if (x && (includeRoot || !x->isIssuerSelf(log)))
                        addCertOnce(certDers, x);
                }
            }
        }
    }
    log.LogDataLong("numCertsIncluded", certDers.getSize());

    DataBuffer head, digestAlgs, certsField, signerSet;
    Pkcs7Der::smallInt(1, head);
    Pkcs7Der::wrap(0x31, digestAlg, digestAlgs);
    head.append(digestAlgs);
    if (certDers.getSize()) {
        DataBuffer all;
        for (int i = 0; i < certDers.getSize(); ++i)
            all.append(*(DataBuffer *)certDers.elementAt(i));
        Pkcs7Der::wrap(0xA0, all, certsField);
    }
    Pkcs7Der::wrap(0x31, signerInfos, signerSet);

    // EncapsulatedContentInfo { data, [0] { OCTET STRING content } }.
    DataBuffer encapHead, dataOid;
    Pkcs7Der::oid(Pkcs7Der::kOidData, dataOid);
    // DER puts lengths before data, so they are computed from the innermost element outwards. For
    // 5 content bytes and an 11-byte dataOid: octetLen 2 + 5 = 7, explicitLen 2 + 7 = 9,
    // encapInner 11 + 9 = 20. For 200 bytes the length field takes two bytes, so headerLen is 3
    // and octetLen 203.
    unsigned n = content.getSize();
    unsigned octetLen = Pkcs7Der::headerLen(n) + n;
    unsigned explicitLen = Pkcs7Der::headerLen(octetLen) + octetLen;
    unsigned encapInner = dataOid.getSize() + (detached ? 0 : explicitLen);
    Pkcs7Der::header(0x30, encapInner, encapHead);
    encapHead.append(dataOid);
    if (!detached) {
        Pkcs7Der::header(0xA0, octetLen, encapHead);
        Pkcs7Der::header(0x04, n, encapHead);
    }
    // encapHead stops just before the content bytes, which are counted here and appended later. In
    // the 5-byte example it is 2 + 11 + 2 + 2 = 17 bytes, and 22 with the content: encapInner plus
    // its own 2-byte header.
    unsigned encapTotal = encapHead.getSize() + (detached ? 0 : n);
    unsigned sdLen = head.getSize() + encapTotal + certsField.getSize() + signerSet.getSize();
    DataBuffer outer, sdHdr, sdOid;
    Pkcs7Der::oid(Pkcs7Der::kOidSignedData, sdOid);
    Pkcs7Der::header(0x30, sdLen, sdHdr);
    unsigned explicitSd = sdHdr.getSize() + sdLen;
    unsigned ciLen = sdOid.getSize() + Pkcs7Der::headerLen(explicitSd) + explicitSd;
    Pkcs7Der::header(0x30, ciLen, outer);
    outer.append(sdOid);
    Pkcs7Der::header(0xA0, explicitSd, outer);
    outer.append(sdHdr);
    if (!out.ensureBuffer(outer.getSize() + sdLen + 16)) {
        log.LogError("Out of memory.");
        return false;
    }
    // The order must match the lengths already written into the headers. Empty content has nothing
    // to append, but its OCTET STRING header 04 00 is in encapHead.
    bool ok = out.append(outer) && out.append(head) && out.append(encapHead) &&
              (detached || n == 0 || out.append(content)) && out.append(certsField) && out.append(signerSet);
    if (!ok) {
        out.clear();
        log.LogError("Out of memory.");
        return false;
    }
    log.LogDataUint32("pkcs7Size", out.getSize());
    return true;
}

} // namespace velmora
