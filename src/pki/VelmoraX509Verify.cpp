// VelmoraX509::verifyCertSignature: the certificate's signature against its issuer's public
// key, and for a self-issued certificate the decision whether it is a trusted anchor.
//
// What is signed is the TBSCertificate exactly as it stands in the certificate, and the
// certificate's own framing (the outer SEQUENCE, the signature BIT STRING with no unused
// bits) must be DER (RFC 5280 4.1.1.3). A certificate re-encoded in any other form therefore
// fails: nobody but the issuer can change a certificate's bytes, and so its thumbprint,
// while it still verifies. The issuer's key type chooses the primitive; the signature
// algorithm OID chooses the hash (and, for RSA, the padding). RSA PKCS#1 v1.5 signatures must
// carry a DigestInfo that names the hash of the signature OID with a digest of that hash's
// full length; MD2 and MD5 signatures are refused.
#include <cstring>

#include "api/VmSettings.h"
#include "asn1/Asn1.h"
#include "asn1/Der.h"
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "pki/TrustedRoots.h"
#include "pki/VelmoraX509.h"
#include "pubkey/Dsa.h"
#include "pubkey/DsaKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/KeyAsn1Util.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "wincrypt/CertificateStore.h"

namespace velmora {

namespace {
const char *const kOidRsaPss = "1.2.840.113549.1.1.10";

// Reads the DER header of the element at der[pos] with the tag wanted: its content's start
// and length (a minimal length that fits inside end).
bool derElement(const unsigned char *der, unsigned end, unsigned &pos, unsigned char tag, unsigned &content,
                unsigned &len)
{
    if (pos >= end || der[pos] != tag)
        return false;
    unsigned p = pos + 1;
    if (!keyasn1::readDerLength(der, end, p, len))
        return false;
    content = p;
    pos = p + len;
    return true;
}

// The signed bytes (the TBSCertificate as it stands) and the signature value of a
// Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, BIT STRING signatureValue }
// whose framing is DER: minimal lengths, a signature with no unused bits, nothing after.
bool signedPartsOf(const DataBuffer &cert, DataBuffer &tbs, DataBuffer &sig, LogBase &log)
{
    const unsigned char *der = cert.getData2();
    const unsigned n = cert.getSize();
    unsigned pos = 0, content = 0, len = 0, tbsStart = 0;
    bool ok = derElement(der, n, pos, 0x30, content, len) && pos == n;
    const unsigned end = pos;
    pos = content;
    tbsStart = pos;
    ok = ok && derElement(der, end, pos, 0x30, content, len);
    const unsigned tbsEnd = pos;
    ok = ok && derElement(der, end, pos, 0x30, content, len) && derElement(der, end, pos, 0x03, content, len) &&
         pos == end && len >= 1 && der[content] == 0;
    if (!ok) {
        log.LogError("The certificate is not in DER form (its framing or signature BIT STRING).");
        return false;
    }
    return tbs.append(der + tbsStart, tbsEnd - tbsStart) && sig.append(der + content + 1, len - 1);
}

// The hash of a PKCS#1 v1.5 RSA signature OID; 0 for an OID that names none we accept.
int rsaV15Hash(const StringBuffer &oid)
{
    static const struct {
        const char *oid;
        int hash;
    } kTable[] = {
        {"1.2.840.113549.1.1.5", HashAlg::kSha1},     {"1.3.14.3.2.29", HashAlg::kSha1},
        {"1.2.840.113549.1.1.11", HashAlg::kSha256},  {"1.2.840.113549.1.1.12", HashAlg::kSha384},
        {"1.2.840.113549.1.1.13", HashAlg::kSha512},  {"2.16.840.1.101.3.4.3.14", HashAlg::kSha3_256},
        {"2.16.840.1.101.3.4.3.15", HashAlg::kSha3_384}, {"2.16.840.1.101.3.4.3.16", HashAlg::kSha3_512},
    };
    for (const auto &e : kTable)
        if (oid.equals(e.oid))
            return e.hash;
    return 0;
}

int ecdsaHash(const StringBuffer &oid)
{
    if (oid.equals("1.2.840.10045.4.1"))
        return HashAlg::kSha1;
    if (oid.equals("1.2.840.10045.4.3.3"))
        return HashAlg::kSha384;
    if (oid.equals("1.2.840.10045.4.3.4"))
        return HashAlg::kSha512;
    return HashAlg::kSha256;
}

// The hash of an AlgorithmIdentifier node (its first element, an OID); 0 when unknown.
int hashOfAlgId(Asn1 *algId)
{
    Asn1 *oid = algId && algId->isSequence() ? algId->getAsnPart(0) : nullptr;
    StringBuffer text;
    if (!oid || !oid->GetOid(text))
        return 0;
    return _vmHash::oidToHashAlg(text);
}

// RSASSA-PSS-params (RFC 4055): [0] hashAlgorithm, [1] maskGenAlgorithm (MGF1 with its hash),
// [2] saltLength, each absent when it holds its default (SHA-1, MGF1 with SHA-1, 20). False
// when a present field cannot be read; the defaults stay for it.
bool readPssParams(Asn1 *params, int &hash, int &mgfHash, int &saltLen)
{
    hash = HashAlg::kSha1;
    mgfHash = HashAlg::kSha1;
    saltLen = 20;
    if (!params || params->getTag() == 5)
        return true;
    if (!params->isSequence())
        return false;
    bool ok = true;
    int n = params->numAsnParts();
    for (int i = 0; i < n; ++i) {
        Asn1 *f = params->getAsnPart(i);
        if (!f || f->getTagClass() != 2)
            continue;
        Asn1 *inner = f->getAsnPart(0);
        if (f->getTag() == 0) {
            int h = hashOfAlgId(inner);
            ok = ok && h != 0;
            if (h)
                hash = h;
        } else if (f->getTag() == 1) {
            StringBuffer mgfOid;
            Asn1 *oid = inner && inner->isSequence() ? inner->getAsnPart(0) : nullptr;
            int h = 0;
            if (oid && oid->GetOid(mgfOid) && mgfOid.equals("1.2.840.113549.1.1.8"))
                h = hashOfAlgId(inner->getAsnPart(1));
            ok = ok && h != 0;
            if (h)
                mgfHash = h;
        } else if (f->getTag() == 2) {
            unsigned v = 0;
            if (inner && inner->isInteger() && inner->GetUnsignedLong(v))
                saltLen = (int)v;
            else
                ok = false;
        }
    }
    return ok;
}

bool digestOf(const DataBuffer &data, int hashId, DataBuffer &out)
{
    out.clear();
    return _vmHash::doHash(data.getData2(), data.getSize(), hashId, out);
}

// The PKCS#1 v1.5 check of a recovered DigestInfo: it must be exactly one DER DigestInfo
// naming hashId (parameters NULL or absent) with the full digest of the signed bytes.
bool checkDigestInfo(const DataBuffer &digestInfo, int hashId, const DataBuffer &tbs, LogBase &log)
{
    unsigned consumed = 0;
    Asn1 *di = Asn1::DecodeToAsn(digestInfo.getData2(), digestInfo.getSize(), consumed, log);
    if (!di) {
        log.LogError("Failed to decode signature ASN.1.");
        return false;
    }
    Asn1Releaser release(di);
    Asn1 *alg = di->getAsnPart(0);
    Asn1 *oidNode = alg ? alg->getAsnPart(0) : nullptr;
    Asn1 *octets = di->getAsnPart(1);
    StringBuffer hashOid;
    DataBuffer embedded;
    if (!oidNode || !octets || !oidNode->GetOid(hashOid) || !octets->getAsnContent(embedded)) {
        log.LogError("Failed to get digest and/or hash algorithm.");
        StringBuffer xml;
        Der::der_to_xml(digestInfo, false, true, xml, nullptr, log);
        log.LogDataSb("SignatureAsn", xml);
        return false;
    }
    if (log.m_verboseLogging)
        log.LogDataSb("HashAlgorithmOid", hashOid);
    int named = _vmHash::oidToHashAlg(hashOid);
    if (named != hashId) {
        log.LogError("The signature's DigestInfo names another hash than the signature algorithm.");
        log.LogDataSb("HashAlgorithmOid", hashOid);
        return false;
    }
    // Nothing but the DigestInfo, and nothing in it but the two elements and NULL parameters.
    Asn1 *params = alg->getAsnPart(1);
    bool wellFormed = consumed == digestInfo.getSize() && di->isSequence() && di->numAsnParts() == 2 &&
                      alg->isSequence() && alg->numAsnParts() <= 2 && octets->isOctetString() &&
                      (!params || (params->getTag() == 5 && params->getContentLen() == 0));
    DataBuffer computed;
    digestOf(tbs, hashId, computed);
    bool ok = wellFormed && computed.getSize() != 0 && embedded.getSize() == computed.getSize() &&
              std::memcmp(embedded.getData2(), computed.getData2(), computed.getSize()) == 0;
    if (log.m_verboseLogging)
        log.LogDataLong("signatureVerified", ok ? 1 : 0);
    if (!ok) {
        log.LogDataHexDb("computedHash", computed);
        log.LogDataHexDb("embeddedHash", embedded);
        log.LogError("Failed to verify certificate's signature.");
    }
    return ok;
}
// The signature check itself: the certificate's framing, its signature algorithm and the
// signature over the TBSCertificate under the issuer's key. A pure function of the
// certificate's DER and the issuer's SubjectPublicKeyInfo.
bool checkCertSignature(const DataBuffer &der, VelmoraX509 &issuer, const DataBuffer &issuerSpki, LogBase &log)
{
    DataBuffer issuerKey;
    if (!issuer.get_PublicKey(issuerKey, log)) {
        log.LogError("Failed to get issuer public key.");
        return false;
    }

    Asn1 *cert = Asn1::DecodeToAsn_1Step(der.getData2(), der.getSize(), log);
    if (!cert) {
        log.LogError("Failed to ASN decode certificate DER.");
        return false;
    }
    Asn1Releaser releaseCert(cert);
    if (!cert->DecodeInner(true, log)) {
        log.LogError("Failed to decode inner ASN for cert signature verification.");
        return false;
    }
    DataBuffer tbs, sig;
    StringBuffer sigOid;
    Asn1 *algNode = cert->getAsnPart(1);
    if (!signedPartsOf(der, tbs, sig, log))
        return false;
    Asn1 *oidNode = algNode ? algNode->getAsnPart(0) : nullptr;
    if (oidNode)
        oidNode->GetOid(sigOid);
    if (log.m_verboseLogging)
        log.LogDataSb("CertSignatureAlgorithmOid", sigOid);

    bool isPss = sigOid.equals(kOidRsaPss);
    int pssHash = HashAlg::kSha1, pssMgfHash = HashAlg::kSha1, pssSaltLen = 20;
    if (isPss && !readPssParams(algNode->getAsnPart(1), pssHash, pssMgfHash, pssSaltLen))
        log.LogError("Failed to parse RSASSA-PSS params.");
    if (isPss && log.m_verboseLogging) {
        log.LogDataLong("pssHashAlg", pssHash);
        log.LogDataLong("pssMgfHashAlg", pssMgfHash);
        log.LogDataLong("pssSaltLen", pssSaltLen);
    }

    if (tbs.getSize() == 0) {
        log.LogError("Failed to get certificate DER.");
        return false;
    }
    bool missing = false;
    if (sig.getSize() == 0) {
        log.LogError("Failed to get signature bytes.");
        missing = true;
    }
    if (sigOid.getSize() == 0) {
        log.LogError("Failed to get signature algorithm OID.");
        missing = true;
    }
    if (missing)
        return false;

    // The whole SubjectPublicKeyInfo loads every key type (an Ed25519 key's bare bytes would not).
    _vmPublicKey key;
    if (!key.loadAnyDer(issuerSpki, log)) {
        log.LogError("Invalid DER public key.");
        return false;
    }

    bool valid = false;
    if (key.isDsa()) {
        int h = sigOid.equals("2.16.840.1.101.3.4.3.2") ? HashAlg::kSha256 : HashAlg::kSha1;
        DataBuffer d;
        digestOf(tbs, h, d);
        if (!_vmDsa::verify_hash(sig.getData2(), sig.getSize(), d.getData2(), d.getSize(), *key.getDsaKey_careful(),
                              valid, log)) {
            log.LogError("Failed to verify DSA signature.");
            return false;
        }
        if (!valid) {
            log.LogError("DSA signature is invalid.");
            return false;
        }
        if (log.m_verboseLogging)
            log.LogInfo("DSA signature verified.");
    } else if (key.isRsa()) {
        rsa_key &rsa = *key.getRsaKey_careful();
        if (isPss) {
            DataBuffer d;
            if (!digestOf(tbs, pssHash, d)) {
                log.LogError("Unsupported RSASSA-PSS hash.");
                return false;
            }
            // The mask hash named by the parameters is the one the signer used.
            valid = Rsa2::verifyRsaPss(sig.getData2(), sig.getSize(), d.getData2(), d.getSize(), pssHash, pssMgfHash,
                                       rsa, log);
            if (!valid) {
                log.LogError("Failed to unsign certificate signature.");
                return false;
            }
        } else {
            int h = rsaV15Hash(sigOid);
            if (h == 0) {
                log.LogError("Unsupported RSA signature algorithm.");
                log.LogDataSb("CertSignatureAlgorithmOid", sigOid);
                return false;
            }
            DataBuffer digestInfo;
            if (!Rsa2::unsignSslSig(sig.getData2(), sig.getSize(), nullptr, 0, rsa, 1, HashAlg::kSha1, digestInfo,
                                    log)) {
                log.LogError("Failed to unsign certificate signature.");
                return false;
            }
            if (!checkDigestInfo(digestInfo, h, tbs, log))
                return false;
            valid = true;
        }
    } else if (key.isEcc()) {
        _vmEccKey &ec = *key.getEccKey_careful();
        log.LogDataLong("modulusBitLen", (long)ec.get_ModulusBitLen());
        DataBuffer d;
        digestOf(tbs, ecdsaHash(sigOid), d);
        if (!ec.eccVerifyDerHash(sig.getData2(), sig.getSize(), d.getData2(), d.getSize(), valid, log)) {
            log.LogError("Failed to verify ECC signature.");
            return false;
        }
        if (!valid) {
            log.LogError("x509 ECC signature is invalid.");
            return false;
        }
        if (log.m_verboseLogging)
            log.LogInfo("ECC signature verified.");
    } else {
        log.LogError("Unrecognized public key type.");
        return false;
    }

    return valid;
}

// Signatures verified before in this process, by (SHA-256 of the certificate's DER, SHA-256
// of the issuer's SubjectPublicKeyInfo). The check above depends on nothing else, so a chain
// seen again (every new TLS connection to one server) costs two digests instead of decoding
// the certificate and the key and running the public-key operation again. Only successes are
// kept, in a ring of kSlots entries; trust decisions are never cached, and a verbose log
// bypasses the cache.
class VerifiedSignatures {
public:
    static const unsigned kSlots = 256;
    static const unsigned kKeyLen = 64;

    static VerifiedSignatures &instance()
    {
        static VerifiedSignatures v;
        return v;
    }
    static bool keyOf(const DataBuffer &der, const DataBuffer &issuerSpki, unsigned char key[kKeyLen])
    {
        return _vmHash::doHash(der.getData2(), der.getSize(), HashAlg::kSha256, key) &&
               _vmHash::doHash(issuerSpki.getData2(), issuerSpki.getSize(), HashAlg::kSha256, key + 32);
    }
    bool contains(const unsigned char key[kKeyLen])
    {
        CritSecExitor cs(&m_lock);
        for (unsigned i = 0; i < m_used; ++i)
            if (memcmp(m_keys[i], key, kKeyLen) == 0)
                return true;
        return false;
    }
    void add(const unsigned char key[kKeyLen])
    {
        CritSecExitor cs(&m_lock);
        memcpy(m_keys[m_next], key, kKeyLen);
        m_next = (m_next + 1) % kSlots;
        if (m_used < kSlots)
            ++m_used;
    }

private:
    VerifiedSignatures() : m_next(0), m_used(0) {}
    VelmoraCritSec m_lock;
    unsigned char m_keys[kSlots][kKeyLen];
    unsigned m_next;
    unsigned m_used;
};
} // namespace

bool VelmoraX509::verifyCertSignature(VelmoraX509 *issuer, LogBase &log) { return verifyCertSignature2(issuer, true, log); }

bool VelmoraX509::isSelfSigned(LogBase &log) { return isIssuerSelf(log) && verifyCertSignature2(nullptr, false, log); }

bool VelmoraX509::verifyCertSignature2(VelmoraX509 *issuer, bool anchorStep, LogBase &log)
{
    // Only this certificate's DER is read under its lock (every getter locks for itself):
    // holding it while asking the issuer would let two threads verifying certificates that
    // issue each other wait for each other.
    DataBuffer der;
    {
        CritSecExitor lock(this);
        der.append(m_certDer);
    }
    LogContextExitor ctx(log, "verifyCertSignature");

    XString subjectDn;
    getDN(true, false, subjectDn, log, 0);
    if (log.m_verboseLogging)
        log.LogDataX("certSubject", subjectDn);

    bool selfIssued = isIssuerSelf(log);
    if (selfIssued) {
        if (log.m_verboseLogging)
            log.LogInfo("Verifying the signature of a self-signed/root certificate.");
        if (!issuer)
            issuer = this;
    } else if (!issuer) {
        log.LogError("Cannot verify certificate without issuer's public key.");
        return false;
    }
    if (issuer != this && log.m_verboseLogging) {
        XString issuerDn, issuerSerial;
        issuer->getDN(true, false, issuerDn, log, 0);
        issuer->get_SerialNumber(issuerSerial, log);
        log.LogDataX("issuerDN", issuerDn);
        log.LogDataX("issuerSerialNumber", issuerSerial);
    }

    DataBuffer issuerSpki;
    if (!issuer->getSpkiDer(issuerSpki, log)) {
        log.LogError("Invalid DER public key.");
        return false;
    }
    // A verbose log shows the whole check every time, so it bypasses the cache of verified
    // signatures.
    unsigned char seen[VerifiedSignatures::kKeyLen];
    const bool keyed = !log.m_verboseLogging && VerifiedSignatures::keyOf(der, issuerSpki, seen);
    bool valid = keyed && VerifiedSignatures::instance().contains(seen);
    if (!valid) {
        if (!checkCertSignature(der, *issuer, issuerSpki, log))
            return false;
        valid = true;
        if (keyed)
            VerifiedSignatures::instance().add(seen);
    }

    // A self-issued intermediate checked with its issuer's key is no root.
    if (!selfIssued || issuer != this || !anchorStep)
        return valid;
    return isTrustedAnchor(subjectDn, log);
}

// The root step: only explicit anchors are trusted. A root listed under its DN in the
// application's trusted-root list must carry the listed root's public key; with no list set
// (and strong validation off) a root is trusted when TrustSystemCaRoots is on and its DER is
// a certificate of a "ROOT" store. Anything else, a self-signed root nobody vouched for, fails.
bool VelmoraX509::isTrustedAnchor(XString &subjectDn, LogBase &log)
{
    DataBuffer listedDer;
    bool implicit = true;
    bool answer = TrustedRoots::isTrustedRoot(subjectDn.getUtf8(), listedDer, implicit, log);
    if (answer && !implicit) {
        if (log.m_verboseLogging)
            log.LogInfo("This is an explicitly trusted root certificate.");
        // The listed root itself (the same DER) carries the same key: nothing to decode.
        bool same;
        {
            CritSecExitor lock(this);
            same = listedDer.equals(m_certDer);
        }
        if (same) {
            log.LogInfo("The public key was successfully validated against the public key of the explicitly trusted "
                        "root cert.");
            return true;
        }
        VelmoraX509 *listed = createNewX509();
        if (!listed)
            return false;
        listed->incRefCount();
        bool ok = false;
        DataBuffer listedKey, ownKey;
        if (!listed->loadX509Der(listedDer, log)) {
            log.LogError("Failed to load root certificate DER.");
        } else if (!listed->get_PublicKey(listedKey, log) || !get_PublicKey(ownKey, log)) {
            log.LogError("Cannot compare public keys to validate root certificate.");
        } else if (!listedKey.equals(ownKey)) {
            log.LogError("The public key of the root cert in the chain is not the same as the public key of the "
                         "explicitly trusted root cert.");
        } else {
            log.LogInfo("The public key was successfully validated against the public key of the explicitly trusted "
                        "root cert.");
            ok = true;
        }
        listed->decRefCount();
        return ok;
    }
    if (answer && VmSettings::m_trustSystemCaRoots && CertificateStore::isDerInRootSource(m_certDer, log)) {
        if (log.m_verboseLogging)
            log.LogInfo("This root certificate is in a trusted system root store.");
        return true;
    }
    log.LogError("This is not a trusted root certificate.");
    return false;
}

} // namespace velmora
