// Pkcs7: one CMS (PKCS#7) message — SignedData or EnvelopedData — loaded from DER or BER, and
// the builders of new ones.
//
// Loading keeps the message's bytes (BER re-encoded to DER once) and reads it through DER
// views: content is never copied into a node tree. For SignedData the embedded certificates
// go to the repository and each SignerInfo's certificate (by issuer and serial, or by subject
// key identifier) is looked up in the message's certificates first, then in the repository.
//
// Verification is true only when there is at least one SignerInfo and every SignerInfo
// verifies: its certificate is found, its messageDigest attribute (when it has signed
// attributes) equals the digest of the content, its contentType attribute names the
// encapsulated type, and its signature (RSA PKCS#1 v1.5, RSASSA-PSS, ECDSA) holds under the
// certificate's key. Chains are not judged here; the caller decides what to trust.
//
// Opening EnvelopedData: each KeyTransRecipientInfo (issuer and serial, or subject key
// identifier) is matched with a private key of the repository; RSA v1.5 key transport is
// unpadded in constant time and, when the padding is bad, decryption goes on with a random
// content key (RFC 3218 section 2.3.2), so a forged message fails the same way whether its
// padding or its key was wrong. RSAES-OAEP with its hashes is read from the parameters.
//
// The out flags that ask a caller to take the platform's CryptoAPI path are always false:
// there are no platform key stores here.
//
// Content types: 1 data, 2 signedData, 3 envelopedData, 4 signedAndEnvelopedData,
// 5 digestedData, 6 encryptedData; 0 nothing loaded, -1 another type.
//
// Certificate arrays (signing certificates, recipients) hold CertificateHolder objects.
// Hash identifiers are those of _vmHash; cipher identifiers those of _vmCrypt (2 AES,
// 7 DES / triple DES, 8 RC2).
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class Certificate;
class DerTlv;
class LogBase;
class SystemCerts;
class _clsCades;
class _vmDataSource;

class Pkcs7 : public NonRefCountedObj {
public:
    enum ContentType {
        kOther = -1,
        kNone = 0,
        kData = 1,
        kSignedData = 2,
        kEnvelopedData = 3,
        kSignedAndEnveloped = 4,
        kDigestedData = 5,
        kEncryptedData = 6
    };

    Pkcs7();
    ~Pkcs7() override;

    void clear();

    // ---- loading ----
    // A ContentInfo, or (expectedType 2 or 3) the bare SignedData / EnvelopedData without
    // its ContentInfo. useCryptoApi is set false. repo (may be null) receives the embedded
    // certificates of signed data. False, with the reason logged, for anything else.
    bool loadPkcs7Der(DataBuffer &der, int expectedType, bool &useCryptoApi, SystemCerts *repo, LogBase &log);
    int getContentType() const { return m_contentType; }
    bool isSignedData() const { return m_contentType == kSignedData; }
    bool isEnvelopedData() const { return m_contentType == kEnvelopedData; }
    // The dotted OID of the loaded ContentInfo's type (empty for a bare structure).
    const StringBuffer &contentTypeOid() const { return m_contentTypeOid; }
    // Signed data: the dotted OID of the encapsulated content type.
    const StringBuffer &eContentTypeOid() const { return m_eContentTypeOid; }
    // Signed data: whether the content is carried inside (false for a detached signature).
    bool hasEncapsulatedContent() const { return m_hasEContent; }
    // Signed data: the encapsulated content (appended); false when there is none.
    bool getEncapsulatedContent(DataBuffer &out) const;
    int numSignerInfos() const;

    // ---- signed data ----
    bool verifyDetachedSignature(_vmDataSource &src, _clsCades &cades, SystemCerts &repo, LogBase &log);
    // Verifies the encapsulated content and writes it to out (out is replaced); "Cannot
    // verify opaque signature -- not a PKCS7 SignedData object." for other messages. The
    // content is written even when the check fails, so that a caller can still show it.
    bool verifyOpaqueSignature(DataBuffer &out, _clsCades &cades, SystemCerts &repo, LogBase &log);
    // The same; out receives the content only when the signature verifies.
    bool unOpaqueSign(_clsCades &cades, SystemCerts &repo, DataBuffer &out, LogBase &log);

    // The signers whose certificate was found (after loading), in SignerInfo order.
    int numSignerCerts() const;
    // Borrowed from this object; null for an index out of range.
    Certificate *getSignerCert_DoNotDelete(int i) const;
    // The signing-time attribute of the i-th such signer as its ASN.1 time text
    // ("YYMMDDhhmmssZ", or the GeneralizedTime text for years from 2050); empty when absent.
    bool getSignerTime(int i, StringBuffer &out) const;
    // The hash identifier of the i-th such signer's digest algorithm (0 when unknown).
    int getSignerHashAlg(int i) const;

    // ---- enveloped data ----
    // out is replaced by the content; certDerOut by the DER of the recipient certificate whose
    // key decrypted. useCryptoApi is set false.
    bool unEnvelopeEncrypted(SystemCerts &repo, DataBuffer &out, DataBuffer &certDerOut, bool &useCryptoApi,
                             LogBase &log);

    // ---- building ----
    // A CMS SignedData ContentInfo (DER, out replaced) over every byte of the source, with one
    // SignerInfo per signing certificate (each must carry its private key: RSA or EC). usePss
    // asks for RSASSA-PSS (salt of the digest's length, MGF1 with the same hash). includeChain
    // embeds each signer's chain as far as the repository knows it, includeRoot also its root;
    // without includeChain only the signers' certificates are embedded.
    static bool createPkcs7Signature(_vmDataSource &src, bool detached, bool usePss, int hashId, bool includeChain,
                                     bool includeRoot, _clsCades &cades, ExtPtrArray &signingCerts,
                                     SystemCerts &repo, DataBuffer &out, LogBase &log);
    // A CMS EnvelopedData ContentInfo (DER, out replaced) of the source's length bytes (-1: to
    // the end), content type data, a random content key. constructedContent writes the
    // encrypted content as a constructed OCTET STRING of 1000-byte pieces (the form some
    // readers stream). cipherId 2 AES (keyLength 128, 192 or 256), 7 DES (keyLength 40 single
    // DES, anything else 192-bit triple DES), 8 RC2 (40, 64 or 128). usePkcs15 chooses
    // rsaEncryption key transport, otherwise RSAES-OAEP with oaepHash and mgfHash.
    static bool createPkcs7Enveloped(_vmDataSource &src, long long length, bool constructedContent, int cipherId,
                                     int keyLength, ExtPtrArray &recipients, int oaepHash, int mgfHash,
                                     bool usePkcs15, SystemCerts &repo, DataBuffer &out, LogBase &log);

private:
    struct SignerEntry;

    bool loadSignedData(const DerTlv &sd, SystemCerts *repo, LogBase &log);
    bool loadEnvelopedData(const DerTlv &ed, LogBase &log);
    // The content is given either as bytes or as a source read to its end.
    bool verifySignedData(const unsigned char *content, unsigned contentLen, _vmDataSource *src, SystemCerts &repo,
                          LogBase &log);
    // The i-th SignerInfo that has its certificate.
    SignerEntry *signerWithCert(int i) const;
    void clearSigners();

    int m_contentType;
    StringBuffer m_contentTypeOid;
    StringBuffer m_eContentTypeOid;
    // The message as DER (the views below point into it).
    DataBuffer m_der;
    // The encapsulated content when it was written as a constructed OCTET STRING (joined once).
    DataBuffer m_joinedContent;
    unsigned m_eContentOff;
    unsigned m_eContentLen;
    bool m_hasEContent;
    bool m_eContentJoined;
    // The SignerInfos (SignerEntry, views into m_der) and the embedded certificates
    // (CertificateHolder); both owned.
    ExtPtrArray m_signers;
    ExtPtrArray m_certs;
    // Enveloped data: the EncryptedContentInfo and the RecipientInfos (offset, length pairs
    // of 32-bit values) within m_der.
    unsigned m_encContentInfoOff;
    unsigned m_encContentInfoLen;
    DataBuffer m_recipientOffsets;

    Pkcs7(const Pkcs7 &) = delete;
    Pkcs7 &operator=(const Pkcs7 &) = delete;
};

} // namespace velmora
