// Pkcs7Der: the small DER writers and readers the CMS code shares (SignedData, EnvelopedData,
// time-stamps). Writers append definite-length DER to a buffer; readers work on DerTlv views,
// so nothing large is copied or turned into a node tree.
#pragma once

#include "asn1/DerTlv.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class Certificate;
class LogBase;
class SystemCerts;

class Pkcs7Der {
public:
    // ---- OIDs of the CMS code ----
    static const char *const kOidData;
    static const char *const kOidSignedData;
    static const char *const kOidEnvelopedData;
    static const char *const kOidTstInfo;
    static const char *const kOidContentTypeAttr;
    static const char *const kOidMessageDigestAttr;
    static const char *const kOidSigningTimeAttr;
    static const char *const kOidSigningCertV2Attr;
    static const char *const kOidSigPolicyIdAttr;
    static const char *const kOidRsaEncryption;
    static const char *const kOidRsaPss;
    static const char *const kOidRsaOaep;
    static const char *const kOidMgf1;
    static const char *const kOidPSpecified;
    static const char *const kOidEcPublicKey;

    // ---- writers (append; false only when memory runs out or an argument is bad) ----
    // Identifier octet (class, constructed bit and tag number below 31) and length.
    static bool header(unsigned char ident, unsigned len, DataBuffer &out);
    static bool wrap(unsigned char ident, const unsigned char *p, unsigned n, DataBuffer &out);
    static bool wrap(unsigned char ident, const DataBuffer &content, DataBuffer &out)
    {
        return wrap(ident, content.getData2(), content.getSize(), out);
    }
    static bool oid(const char *dotted, DataBuffer &out);
    static bool smallInt(unsigned v, DataBuffer &out);
    static bool nullElement(DataBuffer &out);
    // SEQUENCE { OID, NULL } (withNull) or SEQUENCE { OID }.
    static bool algId(const char *dotted, bool withNull, DataBuffer &out);
    // The digest AlgorithmIdentifier of a hash id; false for a hash without an OID.
    static bool hashAlgId(int hashId, bool withNull, DataBuffer &out);
    // The bytes of an element's header for a content length (how long the header will be).
    static unsigned headerLen(unsigned len);

    // ---- readers ----
    // The hash id of a digest AlgorithmIdentifier (0 when it names none we know).
    static int hashOfAlgId(const DerTlv &alg);
    // The dotted OID of an AlgorithmIdentifier's first element (appended).
    static bool algOid(const DerTlv &alg, StringBuffer &out);
    // RSASSA-PSS-params: hash, MGF1 hash and salt length (defaults SHA-1, SHA-1, 20 for an
    // absent field). False when a present field cannot be read.
    static bool pssParams(const DerTlv &alg, int &hash, int &mgfHash, int &saltLen);
    // RSAES-OAEP-params: hash and MGF1 hash (defaults SHA-1), the label (pSourceFunc
    // pSpecified) appended to label.
    static bool oaepParams(const DerTlv &alg, int &hash, int &mgfHash, DataBuffer &label);
    // The issuer Name and serial INTEGER of a certificate's DER.
    static bool certIssuerSerial(const unsigned char *der, unsigned n, DerTlv &issuer, DerTlv &serial);
    // The certificate's subject key identifier extension value bytes.
    static bool certSubjectKeyId(Certificate &cert, DataBuffer &out, LogBase &log);
    // Whether the certificate is the one an IssuerAndSerialNumber or [0] SubjectKeyIdentifier
    // names (exact comparison of the issuer Name DER and the serial content).
    static bool certMatchesSid(Certificate &cert, const DerTlv &sid, LogBase &log);
    // The certificate the sid names in the repository (borrowed), or null.
    static Certificate *findInRepository(SystemCerts &repo, const DerTlv &sid, LogBase &log);
    // Logs what a sid names ("issuerDN" and "serialNumber", or "subjectKeyIdentifier").
    static void logSid(const DerTlv &sid, LogBase &log);

    // Joins the content of an OCTET STRING, primitive or constructed (nested pieces too),
    // into out; false for any other element.
    static bool octets(const DerTlv &os, DataBuffer &out);

    // The whole input as DER: the bytes themselves when they are DER already (no copy, out
    // left empty and useInput true), else their BER decoded and re-encoded into out.
    static bool toDer(const DataBuffer &in, DataBuffer &out, bool &useInput, LogBase &log);
};

} // namespace velmora
