// The SignerInfo of a loaded SignedData (views into the message's DER) and the signature
// primitives that building and checking SignerInfos share. Internal to the CMS code.
#pragma once

#include "asn1/DerTlv.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "pkcs/Pkcs7.h"

namespace velmora {

class Certificate;
class CertificateHolder;
class LogBase;
class _vmDataSource;

struct Pkcs7::SignerEntry : public NonRefCountedObj {
    SignerEntry();
    ~SignerEntry() override;

    bool load(const DerTlv &si, LogBase &log);
    // Keeps a reference to the certificate.
    void setCert(Certificate *cert, LogBase &log);
    // The whole check of this SignerInfo against the content's digest (of m_digestHash).
    bool verify(const DataBuffer &contentDigest, const StringBuffer &eContentType, LogBase &log);

    DerTlv m_sid;
    DerTlv m_digestAlg;
    DerTlv m_signedAttrs;
    DerTlv m_sigAlg;
    DerTlv m_signature;
    bool m_hasSignedAttrs;
    int m_digestHash;
    StringBuffer m_signingTime;
    CertificateHolder *m_cert;
};

class Pkcs7Signer {
public:
    // Digests of the content (bytes, or a source read to its end) for each of n hashes, in one
    // pass; copy (when given) receives every byte read from the source.
    static bool digestContent(const unsigned char *content, unsigned contentLen, _vmDataSource *src,
                              const int *hashes, int n, DataBuffer *digests, DataBuffer *copy, LogBase &log);
    // Checks a signature over a hash with the certificate's public key; sigAlg chooses the
    // scheme (rsaEncryption and the *WithRSAEncryption OIDs: PKCS#1 v1.5; RSASSA-PSS with its
    // parameters; the ECDSA OIDs and id-ecPublicKey: ECDSA). hashId is the hash of hash.
    static bool verifyHash(Certificate &cert, const DerTlv &sigAlg, int hashId, const DataBuffer &hash,
                           const DerTlv &signature, LogBase &log);
    // Signs a hash with the certificate's private key; sigAlgOut receives the
    // signatureAlgorithm AlgorithmIdentifier DER to write beside it.
    static bool signHash(Certificate &cert, int hashId, bool usePss, bool withNull, const DataBuffer &hash,
                         DataBuffer &sigOut, DataBuffer &sigAlgOut, LogBase &log);
    // The RSASSA-PSS AlgorithmIdentifier for a hash (MGF1 with the same hash, salt of the
    // digest's length).
    static bool pssAlgId(int hashId, DataBuffer &out);
};

} // namespace velmora
