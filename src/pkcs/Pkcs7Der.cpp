// The DER writers and readers of the CMS code.
#include "pkcs/Pkcs7Der.h"

#include <cstring>

#include "asn1/Asn1.h"
#include "asn1/Der.h"
#include "asn1/DistinguishedName.h"
#include "asn1/Oid.h"
#include "crypto/Hash.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "pkcs/AlgorithmIdentifier.h"

namespace velmora {

// The identifiers are kept as dotted text: oid() encodes them for writing and oidEquals() compares
// against them when reading.
const char *const Pkcs7Der::kOidData = "1.2.840.113549.1.7.1";
const char *const Pkcs7Der::kOidSignedData = "1.2.840.113549.1.7.2";
const char *const Pkcs7Der::kOidEnvelopedData = "1.2.840.113549.1.7.3";
const char *const Pkcs7Der::kOidTstInfo = "1.2.840.113549.1.9.16.1.4";
const char *const Pkcs7Der::kOidContentTypeAttr = "1.2.840.113549.1.9.3";
const char *const Pkcs7Der::kOidMessageDigestAttr = "1.2.840.113549.1.9.4";
const char *const Pkcs7Der::kOidSigningTimeAttr = "1.2.840.113549.1.9.5";
const char *const Pkcs7Der::kOidSigningCertV2Attr = "1.2.840.113549.1.9.16.2.47";
const char *const Pkcs7Der::kOidSigPolicyIdAttr = "1.2.840.113549.1.9.16.2.15";
const char *const Pkcs7Der::kOidRsaEncryption = "1.2.840.113549.1.1.1";
const char *const Pkcs7Der::kOidRsaPss = "1.2.840.113549.1.1.10";
const char *const Pkcs7Der::kOidRsaOaep = "1.2.840.113549.1.1.7";
const char *const Pkcs7Der::kOidMgf1 = "1.2.840.113549.1.1.8";
const char *const Pkcs7Der::kOidPSpecified = "1.2.840.113549.1.1.9";
const char *const Pkcs7Der::kOidEcPublicKey = "1.2.840.10045.2.1";

unsigned Pkcs7Der::headerLen(unsigned len)
{
    // This must agree with what header() writes. Lengths up to 127 take one length byte; 300
    // (0x12C) needs two value bytes after the count byte, so the header is 4 bytes.
    if (len < 0x80)
        return 2;
    unsigned n = 0;
    for (unsigned v = len; v; v >>= 8)
        ++n;
    return 2 + n;
}

bool Pkcs7Der::header(unsigned char ident, unsigned len, DataBuffer &out)
{
    // Six bytes are enough for the identifier, the count byte and the four bytes of a 32-bit
    // length.
    unsigned char h[6];
    unsigned n = 0;
    h[n++] = ident;
    if (len < 0x80) {
        h[n++] = (unsigned char)len;
    } else {
        unsigned k = 0;
        for (unsigned v = len; v; v >>= 8)
            ++k;
        // In the long form the first byte is 0x80 plus the number of length bytes, which follow
        // with the highest first. A length of 300 is written as 82 01 2C, without leading zeros,
        // as DER demands.
        h[n++] = (unsigned char)(0x80 | k);
        for (unsigned i = k; i > 0; --i)
            h[n++] = (unsigned char)(len >> (8 * (i - 1)));
    }
    return out.append(h, n);
}

bool Pkcs7Der::wrap(unsigned char ident, const unsigned char *p, unsigned n, DataBuffer &out)
{
    // Empty content writes the header alone, and p is not touched, so it may be null when n is 0.
    return header(ident, n, out) && (n == 0 || out.append(p, n));
}

bool Pkcs7Der::oid(const char *dotted, DataBuffer &out)
{
    DataBuffer c;
    // An identifier that encodes to nothing is refused, so no empty OBJECT IDENTIFIER is written.
    if (!dotted || !OidCodec::dottedToContent(dotted, 64, c) || c.getSize() == 0)
        return false;
    return wrap(0x06, c, out);
}

bool Pkcs7Der::smallInt(unsigned v, DataBuffer &out)
{
    // Four value bytes plus one possible sign byte is the most an unsigned 32-bit value can need.
    unsigned char b[5];
    unsigned n = 0;
    bool started = false;
    for (int i = 3; i >= 0; --i) {
        unsigned char x = (unsigned char)(v >> (8 * i));
        // Leading zero bytes are dropped for the shortest form, except the last byte, so 0 becomes
        // 02 01 00. Once a byte is written, later zeros stay: 256 gives 02 02 01 00.
        if (!started && x == 0 && i > 0)
            continue;
        // INTEGER is signed, so a first byte with its top bit set needs a zero before it: 128 is
        // written as 02 02 00 80, since 80 alone would read as -128.
        if (!started && (x & 0x80))
            b[n++] = 0;
        started = true;
        b[n++] = x;
    }
    return wrap(0x02, b, n, out);
}

bool Pkcs7Der::nullElement(DataBuffer &out) { return out.appendChar2(0x05, 0x00); }

bool Pkcs7Der::algId(const char *dotted, bool withNull, DataBuffer &out)
{
    DataBuffer c;
    if (!oid(dotted, c))
        return false;
    // An explicit NULL and absent parameters are different encodings, so the caller chooses which
    // one the algorithm gets.
    if (withNull)
        nullElement(c);
    return wrap(0x30, c, out);
}

bool Pkcs7Der::hashAlgId(int hashId, bool withNull, DataBuffer &out)
{
    StringBuffer o;
    // A hash identifier that has no OID makes the call fail with out untouched.
    if (!AlgorithmIdentifier::getHashAlgorithmOid(hashId, o))
        return false;
    return algId(o.getString(), withNull, out);
}

bool Pkcs7Der::algOid(const DerTlv &alg, StringBuffer &out)
{
    DerTlv o;
    return alg.isSequence() && alg.child(0, o) && o.oidText(out);
}

int Pkcs7Der::hashOfAlgId(const DerTlv &alg)
{
    // Zero stands for an unreadable identifier as well as an unknown hash, and rsaParams() below
    // treats it as a failure.
    StringBuffer o;
    if (!algOid(alg, o))
        return 0;
    return AlgorithmIdentifier::hashIdFromOid(o.getString());
}

namespace {

// RSASSA-PSS-params and RSAES-OAEP-params share their first two fields: [0] the hash and
// [1] MGF1 with its hash (SHA-1 when absent). The [2] field goes to third; the defaults stay
// for the fields that are absent, and NULL or no parameters at all mean every default.
template <class Third> bool rsaParams(const DerTlv &alg, int &hash, int &mgfHash, Third third)
{
    // The defaults are set before anything is read, so a field that is left out keeps SHA-1.
    hash = HashAlg::kSha1;
    mgfHash = HashAlg::kSha1;
    DerTlv params;
    if (!alg.child(1, params) || params.isUniversal(5))
        return true;
    if (!params.isSequence())
        return false;
    for (unsigned i = 0; i < params.numChildren(); ++i) {
        DerTlv f, inner;
        // Each field is an explicit context tag around its value, so inner is the value itself. A
        // field of another class or an empty wrapper fails the whole read.
        if (!params.child(i, f) || f.tagClass() != DerTlv::kContext || !f.child(0, inner))
            return false;
        if (f.tag() == 0) {
            hash = Pkcs7Der::hashOfAlgId(inner);
            if (!hash)
                return false;
        } else if (f.tag() == 1) {
            DerTlv mgfOid, mgfHashAlg;
            // MGF1 is the only mask function accepted; its parameter is an algorithm identifier
            // that names the hash.
            if (!inner.child(0, mgfOid) || !mgfOid.oidEquals(Pkcs7Der::kOidMgf1) || !inner.child(1, mgfHashAlg))
                return false;
            mgfHash = Pkcs7Der::hashOfAlgId(mgfHashAlg);
            if (!mgfHash)
                return false;
        } else if (f.tag() == 2 && !third(inner)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool Pkcs7Der::pssParams(const DerTlv &alg, int &hash, int &mgfHash, int &saltLen)
{
    // The standard default for an absent salt length is 20, the size of a SHA-1 digest.
    saltLen = 20;
    return rsaParams(alg, hash, mgfHash, [&](const DerTlv &inner) {
        // One to three bytes with the top bit clear keep the value non-negative and at most
        // 0x7FFFFF, so it fits an int. Content of the single byte 20 hex gives a salt of 32.
        if (!inner.isUniversal(2) || inner.contentLen() == 0 || inner.contentLen() > 3 || (inner.content()[0] & 0x80))
            return false;
        unsigned v = 0;
        for (unsigned k = 0; k < inner.contentLen(); ++k)
            v = (v << 8) | inner.content()[k];
        saltLen = (int)v;
        return true;
    });
}

bool Pkcs7Der::oaepParams(const DerTlv &alg, int &hash, int &mgfHash, DataBuffer &label)
{
    return rsaParams(alg, hash, mgfHash, [&](const DerTlv &inner) {
        DerTlv srcOid, value;
        if (!inner.child(0, srcOid) || !srcOid.oidEquals(kOidPSpecified))
            return false;
        // The label is appended, so the caller should pass an empty buffer; it stays as it was
        // when the field is absent.
        if (inner.child(1, value) && value.isUniversal(4))
            label.append(value.content(), value.contentLen());
        return true;
    });
}

bool Pkcs7Der::certIssuerSerial(const unsigned char *der, unsigned n, DerTlv &issuer, DerTlv &serial)
{
    DerTlv cert, tbs, first;
    if (!cert.parse(der, n) || !cert.isSequence() || !cert.child(0, tbs) || !tbs.isSequence() || !tbs.child(0, first))
        return false;
    // The explicit [0] version is absent in version 1 certificates, which shifts the fields by
    // one. With it, the serial is child 1 and the issuer child 3; without it, 0 and 2. The element
    // between them is the signature algorithm. Both results are views into der, which must outlive
    // them.
    unsigned i = first.is(DerTlv::kContext, 0) ? 1 : 0;
    return tbs.child(i, serial) && serial.isUniversal(2) && tbs.child(i + 2, issuer) && issuer.isSequence();
}

bool Pkcs7Der::certSubjectKeyId(Certificate &cert, DataBuffer &out, LogBase &log)
{
    StringBuffer b64;
    LogNull quiet;
    (void)log;
    // A certificate without this extension is an ordinary case, so its messages are dropped. The
    // identifier arrives as base64 and is decoded into out as raw bytes.
    if (!cert.getSubjectKeyIdentifier(b64, quiet) || b64.getSize() == 0)
        return false;
    return out.appendEncoded(b64.getString(), "base64");
}

bool Pkcs7Der::certMatchesSid(Certificate &cert, const DerTlv &sid, LogBase &log)
{
    // The [0] tag is implicit, so its content is the raw key identifier with no OCTET STRING
    // header to step over.
    if (sid.is(DerTlv::kContext, 0)) {
        DataBuffer ski;
        return certSubjectKeyId(cert, ski, log) && ski.getSize() == sid.contentLen() &&
               std::memcmp(ski.getData2(), sid.content(), ski.getSize()) == 0;
    }
    DerTlv sidIssuer, sidSerial, certIssuer, certSerial;
    if (!sid.isSequence() || !sid.child(0, sidIssuer) || !sid.child(1, sidSerial))
        return false;
    // This buffer has to live until the comparison is done, because certIssuer and certSerial
    // point into it.
    DataBuffer der;
    if (!cert.getDEREncodedCert(der) || !certIssuerSerial(der.getData2(), der.getSize(), certIssuer, certSerial))
        return false;
    // The whole elements are compared byte for byte, tag and length included. A name with the same
    // text in another string type does not match. Sizes are compared first so that memcmp stays
    // within both buffers.
    return sidIssuer.size() == certIssuer.size() &&
           std::memcmp(sidIssuer.data(), certIssuer.data(), certIssuer.size()) == 0 &&
           sidSerial.size() == certSerial.size() &&
           std::memcmp(sidSerial.data(), certSerial.data(), certSerial.size()) == 0;
}

Certificate *Pkcs7Der::findInRepository(SystemCerts &repo, const DerTlv &sid, LogBase &log)
{
    LogNull quiet;
    if (sid.is(DerTlv::kContext, 0)) {
        StringBuffer b64;
        b64.appendBase64(sid.content(), sid.contentLen());
        Certificate *c = repo.findBySubjectKeyId(b64.getString(), quiet);
        // The repository's answer is only a candidate and must match the signer identifier itself
        // before it is returned.
        return c && certMatchesSid(*c, sid, log) ? c : nullptr;
    }
    DerTlv issuer, serial, cnValue;
    if (!sid.isSequence() || !sid.child(0, issuer) || !sid.child(1, serial) || !serial.isUniversal(2))
        return nullptr;
    StringBuffer serialHex, cn;
    // The serial is turned into upper-case hex as a lookup key, so the bytes 01 AF become 01AF.
    // Empty content is looked up as 00.
    if (serial.contentLen() == 0)
        serialHex.append("00");
    else
        DataBuffer::encodeDB2("hex", serial.content(), serial.contentLen(), serialHex);
    serialHex.toUpperCase();
    // A name without a common name leaves cn empty, and the lookup then goes ahead with the serial
    // and the full name.
    if (DistinguishedName::findAttribute(issuer, "2.5.4.3", cnValue))
        DistinguishedName::valueToUtf8(cnValue, cn);
    XString dn;
    DistinguishedName::appendNameDer(issuer, false, 0, false, 64, dn, quiet);
    Certificate *c = repo.findCertificate(serialHex.getString(), cn.getString(), dn.getUtf8(), quiet);
    if (c && certMatchesSid(*c, sid, log))
        return c;
    // Two certificates may share the key the repository files them under: look at each.
    CertRepository &mem = repo.repository();
    // This walk over the whole repository is the slow path, taken only when the keyed lookup gave
    // nothing or the wrong certificate.
    int n = mem.getNumCerts();
    for (int i = 0; i < n; ++i) {
        Certificate *x = mem.getNthRepositoryCert((unsigned)i, quiet);
        if (x && certMatchesSid(*x, sid, log))
            return x;
    }
    return nullptr;
}

void Pkcs7Der::logSid(const DerTlv &sid, LogBase &log)
{
    if (sid.is(DerTlv::kContext, 0)) {
        log.LogDataHex("subjectKeyIdentifier", sid.content(), sid.contentLen());
        return;
    }
    DerTlv issuer, serial;
    // This only writes to the log, so a malformed identifier is passed over silently.
    if (!sid.child(0, issuer) || !sid.child(1, serial))
        return;
    XString dn;
    LogNull quiet;
    DistinguishedName::appendNameDer(issuer, true, 0, false, 64, dn, quiet);
    log.LogDataX("issuerDN", dn);
    log.LogDataHex("serialNumber", serial.content(), serial.contentLen());
}

bool Pkcs7Der::octets(const DerTlv &os, DataBuffer &out)
{
    if (!os.isUniversal(4))
        return false;
    // An empty string is valid and counts as success whatever append returns for zero bytes.
    if (!os.constructed())
        return out.append(os.content(), os.contentLen()) || os.contentLen() == 0;
    // Pieces may themselves be constructed, so the call repeats for each and appends in order:
    // pieces AA BB and CC give AA BB CC. On failure, out may already hold the earlier pieces.
    for (unsigned i = 0; i < os.numChildren(); ++i) {
        DerTlv piece;
        if (!os.child(i, piece) || !octets(piece, out))
            return false;
    }
    return true;
}

bool Pkcs7Der::toDer(const DataBuffer &in, DataBuffer &out, bool &useInput, LogBase &log)
{
    out.clear();
    useInput = false;
    DerTlv top;
    // Input that already parses in full is not re-encoded: out stays empty and useInput tells the
    // caller to use its own bytes.
    if (top.parseDeep(in.getData2(), in.getSize(), Der::kMaxDepth)) {
        useInput = true;
        return true;
    }
    unsigned consumed = 0;
    Asn1 *root = Asn1::DecodeToAsn(in.getData2(), in.getSize(), consumed, log);
    if (!root)
        return false;
    bool ok = root->EncodeToDer(out, false, log);
    // The tree is released before the result is looked at, so the failure path below has nothing
    // left to free.
    root->decRefCount();
    // The new encoding has to pass the same deep parse as direct input, so the caller gets bytes
    // the DER views can read on either path.
    if (!ok || !top.parseDeep(out.getData2(), out.getSize(), Der::kMaxDepth)) {
        log.LogError("The CMS message is not valid BER or DER.");
        out.clear();
        return false;
    }
    return true;
}

} // namespace velmora
