// Pkcs12Parts: the pieces of a PKCS#12 file (RFC 7292) that its reader and writer share:
// the object identifiers, the octets of a (possibly BER-constructed) OCTET STRING, the bag
// attributes in both directions, ContentInfo wrapping and unwrapping, and the MAC of the
// password integrity mode.
//
// MAC: HMAC over the authSafe content octets, keyed with the PKCS#12 key derivation (purpose
// 3) of the BMPString password, salt and iteration count, with SHA-1, SHA-256, SHA-384 or
// SHA-512 both as derivation hash and HMAC hash; the key is as long as the digest. A null
// password (no BMP bytes, as some writers use for "no password") is a separate choice from
// the empty password (a lone 00 00). MACs are compared in constant time.
#pragma once

namespace velmora {

class Asn1;
class DataBuffer;
class LogBase;
class SafeBagAttributes;
class StringBuffer;

namespace p12oid {
extern const char *const kData;           // 1.2.840.113549.1.7.1
extern const char *const kSignedData;     // 1.2.840.113549.1.7.2
extern const char *const kEnvelopedData;  // 1.2.840.113549.1.7.3
extern const char *const kEncryptedData;  // 1.2.840.113549.1.7.6
extern const char *const kKeyBag;         // 1.2.840.113549.1.12.10.1.1
extern const char *const kShroudedKeyBag; // 1.2.840.113549.1.12.10.1.2
extern const char *const kCertBag;        // 1.2.840.113549.1.12.10.1.3
extern const char *const kCrlBag;         // 1.2.840.113549.1.12.10.1.4
extern const char *const kSecretBag;      // 1.2.840.113549.1.12.10.1.5
extern const char *const kSafeContentsBag;// 1.2.840.113549.1.12.10.1.6
extern const char *const kX509Cert;       // 1.2.840.113549.1.9.22.1
extern const char *const kFriendlyName;   // 1.2.840.113549.1.9.20
extern const char *const kLocalKeyId;     // 1.2.840.113549.1.9.21
extern const char *const kMsCspName;      // 1.3.6.1.4.1.311.17.1
} // namespace p12oid

class Pkcs12Parts {
public:
    // The bytes of an OCTET STRING node, primitive or constructed of further OCTET STRING
    // segments (BER), appended; false for any other node.
    static bool octetsOf(Asn1 *node, DataBuffer &out);
    // The content of ContentInfo { contentType, [0] EXPLICIT content }: the OID into oid and
    // the [0] element (borrowed), or null when the structure is not that.
    static Asn1 *contentInfo(Asn1 *ci, StringBuffer &oid);
    // Decodes one whole DER/BER element; null (logged under what) when the bytes are not
    // exactly one element.
    static Asn1 *decodeWhole(const DataBuffer &der, const char *what, LogBase &log);

    // Reads the SET OF Attribute of a bag into attrs (friendly name, local key id, CSP name;
    // others kept as "oid: hex" lines). Malformed attributes are skipped.
    static void readBagAttributes(Asn1 *set, SafeBagAttributes &attrs);
    // The SET OF Attribute for attrs (friendly name as BMPString, local key id, CSP name);
    // one reference for the caller, null when attrs holds none of them.
    static Asn1 *buildBagAttributes(const SafeBagAttributes &attrs);

    // ContentInfo { id-data, [0] { OCTET STRING content } }; one reference, or null.
    static Asn1 *wrapData(const DataBuffer &content);

    // HMAC digest of the MAC over data; hashId as in _vmHash (1, 7, 2, 3). Replaces out.
    static bool computeMac(const char *password, bool nullPassword, const DataBuffer &salt, int iterations,
                           int hashId, const DataBuffer &data, DataBuffer &out, LogBase &log);

private:
    Pkcs12Parts() {}
};

} // namespace velmora
