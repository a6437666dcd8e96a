/*
 * Wraps one parsed X.509 certificate together with its private key and smart card data. The create
 * functions recognise PEM, base64, UTF-16 base64 and DER by looking at the bytes, peel off the
 * text layers and end in createFromDer2, which parses. The accessors start with CERT_ACCESS: it
 * checks the object, takes its lock and fetches the parsed certificate, or returns the failure
 * value when nothing is loaded. Accessors call one another under that lock, so it must be
 * re-entrant. Most of the reading is passed on to VelmoraX509.
 */
#include "pki/Certificate.h"

#include <cstring>
#include <new>

#include "asn1/Asn1.h"
#include "crypto/Hash.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/VelmoraMp.h"
#include "system/VelmoraSysTime.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {
const char *const kPemCertBegin = "-----BEGIN CERTIFICATE-----";
const char *const kPemPkcs7Begin = "-----BEGIN PKCS7-----";

// The base64 body of PEM text after its BEGIN marker: leading blanks skipped, up to the next
// "-----END" or the end of the text.
void pemBody(const char *afterMarker, StringBuffer &out)
{
    const char *p = afterMarker;
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ')
        ++p;
    const char *end = std::strstr(p, "-----END");
    out.appendN(p, end ? (unsigned)(end - p) : (unsigned)std::strlen(p));
}
} // namespace

// ---------------------------------------------------------------- life

Certificate::Certificate() : m_certMagic(kCertMagic), m_smartCardNoDialog(false), m_msCert(nullptr) {}

// A copy starts out empty: it takes neither the certificate nor the key or PIN from its source.
Certificate::Certificate(const Certificate &) : Certificate() {}

// The PIN is wiped and not just freed, so it does not linger in memory. The magic goes last and
// marks the object as dead.
Certificate::~Certificate()
{
    if (m_msCert)
        delete m_msCert;
    m_msCert = nullptr;
    m_privateKey.clearPublicKey();
    m_smartCardPin.secureClear();
    m_certMagic = 0;
}

// Frees the object only when nobody holds a reference. createFromDer2 uses it to drop a new object
// whose certificate could not be parsed.
void Certificate::deleteUnused()
{
    if (getRefCount() == 0)
        delete this;
}

// Gives null instead of throwing when memory runs out, so callers must test the result.
Certificate *Certificate::createNewCert() { return new (std::nothrow) Certificate(); }

// The one test for "has a certificate": a parsed object with no DER bytes counts as nothing
// loaded. It does not lock; callers hold the lock already.
VelmoraX509 *Certificate::loaded()
{
    VelmoraX509 *x = m_x509.getX509Ptr();
    if (!x || x->getCertDerSize() == 0)
        return nullptr;
    return x;
}

// The lock covers fetching the pointer, not what the caller does with it afterwards, so the caller
// must keep this certificate alive while using it.
VelmoraX509 *Certificate::getX509Ptr()
{
    if (!isValidCert())
        return nullptr;
    CritSecExitor lock(this);
    return loaded();
}

bool Certificate::loadDer(const unsigned char *der, unsigned n, SystemCerts *repo, LogBase &log)
{
    VelmoraX509 *x = m_x509.getX509Ptr();
    return x && x->loadX509DerAlt(der, n, repo, log);
}

// Wraps an already parsed certificate without parsing again. Null in gives null out.
Certificate *Certificate::createFromVelmoraX509_2(VelmoraX509 *x, LogBase &)
{
    if (!x)
        return nullptr;
    Certificate *c = createNewCert();
    if (!c)
        return nullptr;
    c->m_x509.setX509(x);
    return c;
}

// The other create functions that start from bytes or text end here. Bytes that do not parse give
// null, and the half-made object is freed.
Certificate *Certificate::createFromDer2(const unsigned char *der, unsigned n, void *keyLocation, SystemCerts *repo,
                                         LogBase &log)
{
    LogContextExitor ctx(log, "certCreateFromDer");
    Certificate *c = createNewCert();
    if (!c)
        return nullptr;
    // The pointer is untyped but must lead to an MsPrivateKeyInfo. Its content is copied, so the
    // caller's object is not kept.
    if (keyLocation)
        c->m_msPkInfo.copyFrom(*static_cast<MsPrivateKeyInfo *>(keyLocation));
    if (!c->loadDer(der, n, repo, log)) {
        c->deleteUnused();
        return nullptr;
    }
    return c;
}

// Loads the first certificate in the text; what stands before its marker is ignored. Null text is
// treated like text without a marker.
Certificate *Certificate::createFromPemCertificate(const char *text, unsigned n, SystemCerts *repo, LogBase &log)
{
    LogContextExitor ctx(log, "createFromPemCertificate");
    StringBuffer sb;
    if (text)
        sb.appendN(text, n);
    // PEM wrapped in base64 goes round again; the depth is bounded by the shrinking text.
    for (int round = 0; round < 8; ++round) {
        const char *marker = std::strstr(sb.getString(), kPemCertBegin);
        if (!marker) {
            log.LogError("Did not find -----BEGIN CERTIFICATE-----");
            return nullptr;
        }
        StringBuffer body;
        pemBody(marker + std::strlen(kPemCertBegin), body);
        DataBuffer der;
        if (!ContentCoding::decodeBase64ToDb(body.getString(), body.getSize(), der) || der.getSize() == 0) {
            log.LogError("Decode from base64 failed.");
            return nullptr;
        }
        // A marker inside the decoded bytes means they are PEM text again: they replace the text
        // and the loop repeats. Without one they are taken as DER. Text wrapped once needs two
        // rounds, and after eight the attempt is given up.
        if (!der.containsSubstring(kPemCertBegin, 0))
            return createFromDer2(der.getData2(), der.getSize(), nullptr, repo, log);
        sb.clear();
        sb.append(der);
    }
    log.LogError("PEM nested too deeply.");
    return nullptr;
}

Certificate *Certificate::createFromPemPkcs7(const char *text, unsigned n, SystemCerts *repo, LogBase &log)
{
    if (!text)
        return nullptr;
    StringBuffer sb;
    sb.appendN(text, n);
    // The marker must be the very first thing in the text, which is why createFromBinary2 passes
    // the text from the marker onwards.
    if (!sb.beginsWith(kPemPkcs7Begin))
        return nullptr;
    StringBuffer body;
    pemBody(sb.getString() + std::strlen(kPemPkcs7Begin), body);
    DataBuffer der;
    if (!ContentCoding::decodeBase64ToDb(body.getString(), body.getSize(), der) || der.getSize() == 0)
        return nullptr;
    return createFromDer2(der.getData2(), der.getSize(), nullptr, repo, log);
}

// createFromBase64_2 and createFromBinary2 call each other (base64 of PEM, base64 of base64);
// each base64 round shrinks the data by a quarter, so the recursion ends.
Certificate *Certificate::createFromBase64_2(const char *text, unsigned n, SystemCerts *repo, LogBase &log)
{
    // Despite its name it also takes PEM text, which is checked for first, because the marker
    // lines are not base64.
    if (!text || n == 0)
        return nullptr;
    StringBuffer sb;
    sb.appendN(text, n);
    if (sb.containsSubstring(kPemCertBegin))
        return createFromPemCertificate(sb.getString(), sb.getSize(), repo, log);
    if (sb.beginsWith(kPemPkcs7Begin))
        return createFromPemPkcs7(sb.getString(), sb.getSize(), repo, log);
    DataBuffer bytes;
    if (!ContentCoding::decodeBase64ToDb(sb.getString(), sb.getSize(), bytes) || bytes.getSize() == 0)
        return nullptr;
    // What comes out of the base64 may itself be PEM, base64 or DER, so it goes through detection
    // again.
    return createFromBinary2(reinterpret_cast<const char *>(bytes.getData2()), bytes.getSize(), repo, log);
}

// The order of the tests matters: PEM markers first, then base64, then UTF-16 base64, and DER for
// whatever is left. There is no test for DER itself; bytes that are none of these are refused by
// the parser.
Certificate *Certificate::createFromBinary2(const char *data, unsigned n, SystemCerts *repo, LogBase &log)
{
    LogContextExitor ctx(log, "createFromBinary");
    if (!data || n == 0)
        return nullptr;
    // The text view ends at the first zero byte.
    StringBuffer text;
    // strnlen keeps the scan within n bytes, since the data need not end in a zero. Binary DER
    // usually has a zero byte early on, so little of it is searched for markers.
    text.appendN(data, (unsigned)strnlen(data, n));
    int i = text.indexOf(kPemCertBegin);
    if (i >= 0) {
        log.LogInfo("Found -----BEGIN CERTIFICATE-----");
        return createFromPemCertificate(text.getString() + i, text.getSize() - (unsigned)i, repo, log);
    }
    i = text.indexOf(kPemPkcs7Begin);
    if (i >= 0) {
        log.LogInfo("Found -----BEGIN PKCS7-----");
        return createFromPemPkcs7(text.getString() + i, text.getSize() - (unsigned)i, repo, log);
    }
    if (ContentCoding::isBase64(data, n, log)) {
        log.LogInfo("Loading cert from base64...");
        return createFromBase64_2(data, n, repo, log);
    }
    if (ContentCoding::isBase64_utf16LE(data, n)) {
        log.LogInfo("Loading cert from Utf16LE base64...");
        // Two bytes are skipped and the rest counted in pairs: n = 11 leaves 9 bytes, which makes
        // 4 characters, and the last byte is dropped. The text then becomes UTF-8 and takes the
        // normal base64 path.
        XString x;
        // Past the byte-order mark; an odd last byte cannot be a character.
        x.setFromUtf16N_xe(reinterpret_cast<const unsigned char *>(data) + 2, (int)((n - 2) / 2));
        StringBuffer utf8;
        utf8.append(x.getUtf8());
        return createFromBase64_2(utf8.getString(), utf8.getSize(), repo, log);
    }
    return createFromDer2(reinterpret_cast<const unsigned char *>(data), n, nullptr, repo, log);
}

Certificate *Certificate::createFromBinaryDetectFmt(DataBuffer &data, SystemCerts *repo, LogBase &log)
{
    LogContextExitor ctx(log, "createFromBinaryDetectFmt");
    return createFromBinary2(reinterpret_cast<const char *>(data.getData2()), data.getSize(), repo, log);
}

// The file's format is judged by its content, never by its name. A null path or an unreadable file
// gives null.
Certificate *Certificate::createFromFile2(const char *pathUtf8, SystemCerts *repo, LogBase &log)
{
    LogContextExitor ctx(log, "createFromFile");
    if (!pathUtf8)
        return nullptr;
    DataBuffer bytes;
    if (!bytes.loadFileUtf8(pathUtf8, &log))
        return nullptr;
    return createFromBinary2(reinterpret_cast<const char *>(bytes.getData2()), bytes.getSize(), repo, log);
}

// ---------------------------------------------------------------- names

#define CERT_ACCESS(failValue)                                                                                        \
    if (!isValidCert())                                                                                               \
        return failValue;                                                                                             \
    CritSecExitor lock(this);                                                                                         \
    VelmoraX509 *x = loaded();                                                                                        \
    if (!x)                                                                                                           \
        return failValue;

// The first flag given to getDN picks subject or issuer, the second adds the attribute names.
// CERT_ACCESS may return before out is cleared, so with nothing loaded out keeps its old content;
// the same holds for most getters below.
bool Certificate::getSubjectDN(XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    return x->getDN(true, true, out, log, 0);
}

bool Certificate::getIssuerDN(XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    return x->getDN(false, true, out, log, 0);
}

// The form without attribute names is what CertRepository uses as the key of its subject map, so a
// change in its text would break lookups by subject.
bool Certificate::getSubjectDN_noTags(XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    return x->getDN(true, false, out, log, 0);
}

bool Certificate::getIssuerDN_noTags(XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    return x->getDN(false, false, out, log, 0);
}

bool Certificate::getDN_ordered(bool reversed, bool subject, bool withTags, int style, XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    if (reversed)
        return x->getDN_reverseOrder(subject, withTags, style, out, log);
    return x->getDN(subject, withTags, out, log, style);
}

// Common short names have getters of their own; other text, such as an OID, is passed to the
// general value lookup. The comparison is case-sensitive, but blanks around the name do not
// matter. Only a name that the general lookup fails on is logged as unrecognised; an absent CN,
// for instance, just gives the getter's result.
bool Certificate::partOf(bool subject, const char *part, XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    if (!part)
        return false;
    StringBuffer p(part);
    p.trim2();
    if (p.equals("CN"))
        return subject ? x->get_SubjectCN(out, log) : x->get_IssuerCN(out, log);
    if (p.equals("C"))
        return subject ? x->get_SubjectC(out, log) : x->get_IssuerC(out, log);
    if (p.equals("L"))
        return subject ? x->get_SubjectL(out, log) : x->get_IssuerL(out, log);
    if (p.equals("O"))
        return subject ? x->get_SubjectO(out, log) : x->get_IssuerO(out, log);
    if (p.equals("OU"))
        return subject ? x->get_SubjectOU(out, log) : x->get_IssuerOU(out, log);
    if (p.equals("S") || p.equals("ST"))
        return subject ? x->get_SubjectS(out, log) : x->get_IssuerS(out, log);
    if (p.equals("E"))
        return subject ? x->get_SubjectE(out, log) : x->get_IssuerE(out, log);
    bool found = subject ? x->get_SubjectValue(p.getString(), out, log) : x->get_IssuerValue(p.getString(), out, log);
    if (found)
        return true;
    log.LogError(subject ? "Unrecognized certificate subject part" : "Unrecognized certificate issuer part");
    log.LogData("part", part);
    return false;
}

bool Certificate::getSubjectPart(const char *part, XString &out, LogBase &log) { return partOf(true, part, out, log); }

bool Certificate::getIssuerPart(const char *part, XString &out, LogBase &log) { return partOf(false, part, out, log); }

// The caller receives a reference and must release it with decRefCount, as getPartDer does with
// the same kind of result. Null when nothing is loaded.
Asn1 *Certificate::getSubjectDnAsn(LogBase &log)
{
    CERT_ACCESS(nullptr)
    return x->getDnAsn(true, log);
}

Asn1 *Certificate::getIssuerDnAsn(LogBase &log)
{
    CERT_ACCESS(nullptr)
    return x->getDnAsn(false, log);
}

// which selects the part: 0 the issuer name, 1 the subject name, any other value the public key.
bool Certificate::getPartDer(int which, DataBuffer &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    if (which != 0 && which != 1)
        return x->get_PublicKey(out, log);
    Asn1 *dn = x->getDnAsn(which == 1, log);
    if (!dn)
        return false;
    bool ok = dn->EncodeToDer(out, false, log);
    // Releases the name on success and on failure of the encoding alike.
    dn->decRefCount();
    return ok;
}

// False also when nothing is loaded, so it does not by itself prove that there is another issuer.
bool Certificate::isIssuerSelf(LogBase &log)
{
    CERT_ACCESS(false)
    return x->isIssuerSelf(log);
}

// ---------------------------------------------------------------- fields

bool Certificate::getSerialNumber(XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    return x->get_SerialNumber(out, log);
}

bool Certificate::getSerialDecimal(XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    // Serial numbers can be far longer than a machine integer, so the hex text goes through a big
    // number: "0100" becomes the bytes 01 00 and then "256".
    XString hex;
    if (!x->get_SerialNumber(hex, log) || hex.isEmpty())
        return false;
    DataBuffer bytes;
    bytes.appendEncoded(hex.getUtf8(), "hex");
    mp_int m;
    StringBuffer dec;
    if (!VelmoraMp::mpint_from_bytes(m, bytes.getData2(), (int)bytes.getSize()))
        return false;
    VelmoraMp::mpint_to_radix(m, dec, 10);
    out.appendSbUtf8(dec);
    return !out.isEmpty();
}

bool Certificate::getIssuerSerial(XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    return x->get_IssuerSerial(out, log);
}

// 0 means that the version could not be read or that nothing is loaded.
int Certificate::getVersion(LogBase &log)
{
    CERT_ACCESS(0)
    XString v;
    if (!x->get_Version(v, log))
        return 0;
    return StringBuffer(v.getUtf8()).intValue();
}

// There is no result to test: with nothing loaded, out is left as the caller set it.
void Certificate::getValidFrom(VelmoraSysTime &out, LogBase &log)
{
    CERT_ACCESS()
    x->get_Valid_To_or_From_UTC(true, out, log);
}

void Certificate::getValidTo(VelmoraSysTime &out, LogBase &log)
{
    CERT_ACCESS()
    x->get_Valid_To_or_From_UTC(false, out, log);
}

// False also stands for nothing loaded, so it does not alone show that the certificate is in date.
bool Certificate::isCertExpired(LogBase &log)
{
    CERT_ACCESS(false)
    return x->isCertExpired(log);
}

bool Certificate::getRfc822Name(XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    return x->getRfc822Name(out, log);
}

bool Certificate::getEmailAddress(XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    return x->getEmailAddress(out, log);
}

bool Certificate::getSubjectKeyIdentifier(StringBuffer &out, LogBase &log)
{
    CERT_ACCESS(false)
    return x->getSubjectKeyIdentifier(out, log);
}

// Only the keyIdentifier [0] counts: an identifier given by issuer name and serial alone has
// no key identifier, and its name bytes are not one.
bool Certificate::getAuthorityKeyIdentifier(DataBuffer &out, XString *base64, LogBase &log)
{
    // The outputs are cleared before the access check, so no failure leaves an older identifier in
    // them.
    out.clear();
    if (base64)
        base64->clear();
    CERT_ACCESS(false)
    StringBuffer b64;
    if (!x->getAuthorityKeyIdentifier(b64, log))
        return false;
    b64.trim2();
    if (base64)
        base64->appendSbUtf8(b64);
    // Success is judged by the decoded bytes: text that decodes to nothing gives false, although
    // base64 then still holds that text.
    ContentCoding::decodeBase64ToDb(b64.getString(), b64.getSize(), out);
    return out.getSize() != 0;
}

bool Certificate::getVelmoraKeyId64(StringBuffer &out, LogBase &log)
{
    CERT_ACCESS(false)
    return x->getVelmoraKeyId64(out, log);
}

bool Certificate::getSpkiFingerprint(XString &hashName, XString &encoding, XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    StringBuffer h(hashName.getUtf8()), e(encoding.getUtf8());
    return x->getSpkiFingerprint(h, e, out, log);
}

bool Certificate::getExtensionXml(const char *oid, StringBuffer &out, LogBase &log)
{
    CERT_ACCESS(false)
    if (!oid)
        return false;
    return x->getExtensionAsnXmlByOid(oid, out, log);
}

// Answers the first byte of the key usage extension, so a usage bit beyond the first eight is not
// reported. 0 covers an absent extension, an unexpected form and nothing loaded, and these cannot
// be told apart by the caller.
unsigned Certificate::getIntendedKeyUsage(LogBase &log)
{
    CERT_ACCESS(0)
    StringBuffer xml;
    if (!x->getExtensionAsnXmlByOid("2.5.29.15", xml, log))
        return 0;
    xml.trim2();
    if (!xml.beginsWith("<bits"))
        return 0;
    const char *gt = std::strchr(xml.getString(), '>');
    if (!gt)
        return 0;
    StringBuffer hex;
    // Takes the two hex digits after the opening tag, or fewer if the text ends sooner, which the
    // size test below then turns away. "A0" gives 0xA0, that is 160.
    hex.appendN(gt + 1, (unsigned)strnlen(gt + 1, 2));
    DataBuffer b;
    if (hex.getSize() != 2 || !b.appendEncoded(hex.getString(), "hex") || b.getSize() != 1)
        return 0;
    unsigned v = b.firstByte();
    StringBuffer logged;
    logged.appendHex(v, false, 2);
    log.LogData("intendedKeyUsage", logged.getString());
    return v;
}

bool Certificate::toXml(XString &out, LogBase &log)
{
    CERT_ACCESS(false)
    return x->getXml(out, log);
}

// Appends to out instead of clearing it, unlike most getters here. Success therefore means that
// out has grown, not that it holds something.
bool Certificate::getDEREncodedCert(DataBuffer &out)
{
    CERT_ACCESS(false)
    unsigned before = out.getSize();
    x->getCertDer(out);
    return out.getSize() > before;
}

unsigned Certificate::getDEREncodedCertSize()
{
    CERT_ACCESS(0)
    return x->getCertDerSize();
}

bool Certificate::getSha1Thumbprint(DataBuffer &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    x->get_Sha1Thumbprint(out, log);
    // The size of out tells whether a thumbprint was made, as the result of the call above is not
    // used.
    return out.getSize() != 0;
}

void Certificate::getSha1ThumbprintX(XString &out, LogBase &log)
{
    CERT_ACCESS()
    out.clear();
    x->get_Sha1ThumbprintX(out, log);
}

bool Certificate::getPublicKeyAsDER(DataBuffer &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    return x->get_PublicKey(out, log);
}

bool Certificate::getPublicKeyAsPkcs8DER(DataBuffer &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    // The key is loaded and encoded anew instead of being copied, so the output has the same form
    // whatever bytes the certificate holds.
    _vmPublicKey key;
    if (!loadPublicKey(*x, key, log))
        return false;
    return key.toPubKeyDer(false, out, log);
}

// The key bytes of the certificate are the bare key for RSA and Ed25519; the whole
// SubjectPublicKeyInfo names the algorithm, so every key type loads from it.
bool Certificate::loadPublicKey(VelmoraX509 &x, _vmPublicKey &key, LogBase &log)
{
    // This first read only checks that the certificate yields a key; its bytes are thrown away and
    // the whole key structure is loaded in their place. The callers hold the lock.
    DataBuffer der;
    if (!x.get_PublicKey(der, log))
        return false;
    der.clear();
    return x.getSpkiDer(der, log) && key.loadAnyDer(der, log);
}

bool Certificate::getCertPublicKey(_vmPublicKey &out, LogBase &log)
{
    CERT_ACCESS(false)
    LogContextExitor ctx(log, "getCertPublicKey");
    DataBuffer der;
    // Read here as well so that the log tells a certificate without a readable key from one whose
    // key does not load.
    if (!x->get_PublicKey(der, log)) {
        log.LogError("Unable to get certificate's public key DER.");
        return false;
    }
    if (!loadPublicKey(*x, out, log)) {
        log.LogError("Unable to load public key DER.");
        return false;
    }
    return true;
}

// The codes are 1 for RSA, 2 for elliptic curve, 3 for DSA and 4 for Ed25519. 0 means another type
// or a key that could not be loaded.
int Certificate::getCertKeyType(LogBase &log)
{
    CERT_ACCESS(0)
    _vmPublicKey key;
    if (!getCertPublicKey(key, log))
        return 0;
    if (key.isRsa())
        return 1;
    if (key.isEcc())
        return 2;
    if (key.isDsa())
        return 3;
    if (key.isEd25519())
        return 4;
    return 0;
}

// ---------------------------------------------------------------- usages

bool Certificate::hasExtendedKeyUsage(const char *oidElement, LogBase &log)
{
    CERT_ACCESS(false)
    StringBuffer xml;
    // A certificate without the extended key usage extension gives false, so the callers report
    // only usages that are stated outright.
    if (!x->getExtensionAsnXmlByOid("2.5.29.37", xml, log))
        return false;
    // White space goes first, so line breaks and indents in the XML cannot hide a match. The
    // caller passes the OID with its enclosing tags, which makes the match exact: an OID ending in
    // 3.1 is not found inside one ending in 3.17.
    xml.removeFws();
    return xml.containsSubstring(oidElement);
}

// Only the server OID itself counts here. The "any usage" OID is accepted by forSecureEmail but
// not by this method or its client, code signing and time stamping counterparts.
bool Certificate::forServerAuthentication(LogBase &log)
{
    return hasExtendedKeyUsage("<oid>1.3.6.1.5.5.7.3.1</oid>", log);
}

bool Certificate::forClientAuthentication(LogBase &log)
{
    return hasExtendedKeyUsage("<oid>1.3.6.1.5.5.7.3.2</oid>", log);
}

bool Certificate::forCodeSigning(LogBase &log) { return hasExtendedKeyUsage("<oid>1.3.6.1.5.5.7.3.3</oid>", log); }

bool Certificate::forTimeStamping(LogBase &log) { return hasExtendedKeyUsage("<oid>1.3.6.1.5.5.7.3.8</oid>", log); }

// E-mail protection must be granted by the extended key usage itself (or by
// anyExtendedKeyUsage); an e-mail address in the subject grants nothing.
bool Certificate::forSecureEmail(LogBase &log)
{
    return hasExtendedKeyUsage("<oid>1.3.6.1.5.5.7.3.4</oid>", log) ||
           hasExtendedKeyUsage("<oid>2.5.29.37.0</oid>", log);
}

// Looks up the authority information access extension as XML, finds the element holding the OCSP
// OID and reads the address next to it. out is empty whenever the result is false, except when
// nothing is loaded and it is left alone.
bool Certificate::getOcspUrl(StringBuffer &out, LogBase &log)
{
    CERT_ACCESS(false)
    out.clear();
    StringBuffer xml;
    if (!x->getExtensionAsnXmlByOid("1.3.6.1.5.5.7.1.1", xml, log)) {
        log.LogInfo("No AuthorityAccessInfo extension.");
        return false;
    }
    ClsXml *doc = ClsXml::createNewCls();
    if (!doc)
        return false;
    bool ok = false;
    if (doc->loadXml(xml, true, log)) {
        XString tag("oid"), pattern("1.3.6.1.5.5.7.48.1");
        if (!doc->SearchForContent2(nullptr, tag, pattern)) {
            log.LogError("No OCSP OID.");
            log.LogDataSb("AuthorityAccessInfo", xml);
        } else {
            // The cursor now stands on the oid element; the accessLocation is its sibling.
            StringBuffer loc;
            // If the next element is not a context-specific one, loc stays empty, nothing is
            // decoded and the result is false.
            if (doc->NextSibling2() && doc->tagEquals("contextSpecific"))
                doc->getContentSb(loc);
            // The XML carries the bytes of the address as base64, so they are decoded before they
            // make a readable URL.
            DataBuffer url;
            ContentCoding::decodeBase64ToDb(loc.getString(), loc.getSize(), url);
            out.append(url);
            ok = out.getSize() != 0;
        }
    }
    // Reached on each path once the document exists, including a failed parse, so it is not
    // leaked.
    doc->deleteSelf();
    return ok;
}

// ---------------------------------------------------------------- exports

bool Certificate::getEncodedCertForPem(StringBuffer &out, LogBase &)
{
    CERT_ACCESS(false)
    DataBuffer der;
    x->getCertDer(der);
    if (der.getSize() == 0)
        return false;
    ContentCoding cc;
    // PEM text is customarily broken into lines of 64 characters. The marker lines are left to
    // getPem.
    cc.setLineLength(64);
    StringBuffer b64;
    if (!cc.encodeBase64(der.getData2(), der.getSize(), b64))
        return false;
    // The encoder ends a text that fills its last line with one CR LF more: no empty line.
    while (b64.endsWith("\r\n\r\n"))
        b64.shorten(2);
    return out.append(b64);
}

// Appends one whole PEM block, so calling it for several certificates with the same buffer builds
// a bundle.
bool Certificate::getPem(StringBuffer &out, LogBase &log)
{
    CERT_ACCESS(false)
    StringBuffer b64;
    if (!getEncodedCertForPem(b64, log))
        return false;
    // A BEGIN marker has to start its own line, so earlier text that lacks a line end gets one.
    if (out.getSize() != 0 && !out.endsWith("\r\n"))
        out.append("\r\n");
    out.append("-----BEGIN CERTIFICATE-----\r\n");
    out.append(b64);
    if (!b64.endsWith("\r\n"))
        out.append("\r\n");
    out.append("-----END CERTIFICATE-----\r\n");
    return true;
}

// A PkiPath is a SEQUENCE of certificates; this one has a single member. The result is base64
// without line breaks.
bool Certificate::getX509PKIPathv1(StringBuffer &out, LogBase &)
{
    CERT_ACCESS(false)
    DataBuffer der;
    x->getCertDer(der);
    if (der.getSize() == 0)
        return false;
    // The certificate's own bytes inside a SEQUENCE header: re-encoding them could alter them.
    DataBuffer path;
    path.appendChar(0x30);
    unsigned n = der.getSize();
    // DER writes a length below 128 as that one byte. A longer one is written as 0x80 plus the
    // number of length bytes, followed by those bytes.
    if (n < 0x80) {
        path.appendChar((unsigned char)n);
    } else {
        unsigned char len[4];
        int k = 0;
        // Collects the length from its lowest byte up and writes it back in reverse, as DER wants
        // the highest first. n = 1000 is 0x03E8: len holds E8 03, k is 2, and the output is 82 03
        // E8.
        for (unsigned v = n; v; v >>= 8)
            len[k++] = (unsigned char)(v & 0xFF);
        path.appendChar((unsigned char)(0x80 | k));
        while (k > 0)
            path.appendChar(len[--k]);
    }
    path.append(der);
    return ContentCoding::encodeBase64_noCrLf(path.getData2(), path.getSize(), out);
}

// Writes the bare DER bytes, not PEM. An empty certificate is refused before any file is touched.
bool Certificate::saveCert(XString &pathUtf8, LogBase &log)
{
    CERT_ACCESS(false)
    DataBuffer der;
    x->getCertDer(der);
    if (der.getSize() == 0) {
        log.LogError("Empty certificate.");
        return false;
    }
    return der.saveToFileUtf8(pathUtf8.getUtf8(), &log);
}

bool Certificate::verifyCertSignature(Certificate *issuer, LogBase &log)
{
    // The issuer's certificate is taken before this one's lock: cross-signed CAs are verified
    // each with the other's key, and holding one certificate's lock while taking the other's,
    // in both orders, could deadlock two threads.
    VelmoraX509 *ix = nullptr;
    // ix stays null when there is no issuer or it has nothing loaded, and it is passed on as null.
    // It is used below without the issuer's lock, so the caller must keep the issuer alive and
    // loaded until this returns.
    if (issuer && issuer->isValidCert())
        ix = issuer->getX509Ptr();
    CERT_ACCESS(false)
    return x->verifyCertSignature(ix, log);
}

#undef CERT_ACCESS

} // namespace velmora
