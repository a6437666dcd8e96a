#include "pki/VelmoraX509.h"

#include <cstring>
#include <new>

#include "asn1/Asn1.h"
#include "asn1/Der.h"
#include "crypto/Hash.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {
const unsigned kMaxDepth = 64;
const char *const kOidDsa = "1.2.840.10040.4.1";
const char *const kOidEc = "1.2.840.10045.2.1";

void hexUpper(const unsigned char *p, unsigned n, StringBuffer &out) { DataBuffer::toHexString2(p, n, false, out); }
} // namespace

VelmoraX509::RepositoryAddFn VelmoraX509::repositoryAddHook = nullptr;
VelmoraX509::KeyIdFn VelmoraX509::keyIdHook = nullptr;

VelmoraX509::VelmoraX509() : m_walkIsCopy(false), m_xml(nullptr) {}

VelmoraX509::~VelmoraX509()
{
    if (m_xml)
        m_xml->deleteSelf();
    m_xml = nullptr;
}

VelmoraX509 *VelmoraX509::createNewX509() { return new (std::nothrow) VelmoraX509(); }

void VelmoraX509::clearAll()
{
    m_pubKeyCache.clear();
    m_spkiCache.clear();
    m_certDer.clear();
    m_walkDer.clear();
    m_walkIsCopy = false;
    m_root = DerTlv();
    if (m_xml)
        m_xml->deleteSelf();
    m_xml = nullptr;
}

// Sets the certificate DER to the bytes and the views on them (or on their DER re-encoding
// when the bytes are BER).
bool VelmoraX509::loadCertBytes(const unsigned char *p, unsigned n, LogBase &log)
{
    m_certDer.clear();
    m_walkDer.clear();
    m_walkIsCopy = false;
    m_root = DerTlv();
    // A parsed certificate keeps its DER as long as it lives (caches, chains, stores hold
    // thousands): at its own size.
    if (!m_certDer.copyData(p, n))
        return false;
    if (m_root.parseDeep(m_certDer.getData2(), m_certDer.getSize(), kMaxDepth))
        return true;
    StringBuffer xml;
    if (!Der::der_to_xml(m_certDer, false, true, xml, nullptr, log) || xml.getSize() == 0) {
        log.LogError("Failed to convert DER to XML.");
        return false;
    }
    if (!Der::xmlStrToDer(xml, m_walkDer, log) ||
        !m_root.parseDeep(m_walkDer.getData2(), m_walkDer.getSize(), kMaxDepth)) {
        log.LogError("Failed to load X509 XML.");
        m_walkDer.clear();
        m_root = DerTlv();
        return false;
    }
    m_walkIsCopy = true;
    return true;
}

bool VelmoraX509::loadX509DerAlt(const unsigned char *p, unsigned n, SystemCerts *repo, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "loadX509DerAlt");
    clearAll();
    if (!p || n == 0) {
        log.LogError("Failed to convert DER to XML.");
        return false;
    }
    if (!loadCertBytes(p, n, log))
        return false;
    DerTlv first;
    if (!m_root.child(0, first)) {
        log.LogError("Cert XML is empty.");
        clearAll();
        return false;
    }
    if (!first.isUniversal(6))
        return true;

    // A PKCS#7 ContentInfo: [0] { SignedData { ..., [0] certificates, ... } }.
    DerTlv content, signedData, certs;
    if (!m_root.findChild(DerTlv::kContext, 0, 0, content) || !content.findSequence(0, signedData) ||
        !signedData.findChild(DerTlv::kContext, 0, 0, certs) || !certs.constructed()) {
        log.LogError("Unrecognized PKCS7 cert format.");
        clearAll();
        return false;
    }
    if (log.m_verboseLogging)
        log.LogDataLong("numPkcs7Certs", (long)certs.numChildren());
    DataBuffer firstDer;
    DerTlv c;
    if (certs.child(0, c)) {
        do {
            if (log.m_verboseLogging)
                log.LogInfo("Loading PKCS7 (p7b) certificate...");
            // Each certificate keeps its own bytes: a re-encoding could alter them and break
            // the signature over them.
            DataBuffer der;
            c.appendDer(der);
            if (repo && repositoryAddHook)
                repositoryAddHook(repo, der, log);
            if (firstDer.getSize() == 0)
                firstDer.append(der);
        } while (certs.nextChild(c, c));
    }
    bool ok = false;
    if (firstDer.getSize() != 0) {
        ok = loadCertBytes(firstDer.getData2(), firstDer.getSize(), log);
        if (!ok)
            clearAll();
    } else {
        log.LogError("No certificates in PKCS7.");
        clearAll();
    }
    if (log.m_verboseLogging)
        log.LogDataBool("success", ok);
    return ok;
}

bool VelmoraX509::loadX509Der(DataBuffer &der, LogBase &log)
{
    LogContextExitor ctx(log, "loadX509Der");
    return loadX509DerAlt(der.getData2(), der.getSize(), nullptr, log);
}

void VelmoraX509::getCertDer(DataBuffer &out)
{
    CritSecExitor lock(this);
    out.append(m_certDer);
}

unsigned VelmoraX509::getCertDerSize()
{
    CritSecExitor lock(this);
    return m_certDer.getSize();
}

bool VelmoraX509::getXml(XString &out, LogBase &log)
{
    CritSecExitor lock(this);
    if (m_certDer.getSize() == 0)
        return false;
    if (!m_xml) {
        StringBuffer xml;
        if (!Der::der_to_xml(m_certDer, false, true, xml, nullptr, log))
            return false;
        ClsXml *x = ClsXml::createNewCls();
        if (!x)
            return false;
        if (!x->loadXml(xml, true, log)) {
            x->deleteSelf();
            return false;
        }
        m_xml = x;
    }
    return m_xml->GetXml(out);
}

bool VelmoraX509::saveXml(XString &path, LogBase &log)
{
    CritSecExitor lock(this);
    XString tmp;
    if (!getXml(tmp, log) || !m_xml)
        return false;
    return m_xml->SaveXml(path);
}

void VelmoraX509::logAsXml(const char *tag, const unsigned char *p, unsigned n, LogBase &log)
{
    DataBuffer der;
    StringBuffer xml;
    der.append(p, n);
    Der::der_to_xml(der, false, true, xml, nullptr, log);
    log.LogDataSb(tag, xml);
}

// ---------------------------------------------------------------- positions

bool VelmoraX509::tbs(DerTlv &out) const { return m_root.valid() && m_root.findSequence(0, out); }

bool VelmoraX509::tbsSequence(unsigned nth, DerTlv &out) const
{
    DerTlv t;
    return tbs(t) && t.findSequence(nth, out);
}

bool VelmoraX509::extension(const char *oid, DerTlv &extnValue) const
{
    DerTlv t, wrap, list;
    if (!tbs(t) || !oid)
        return false;
    if (!(t.findChild(DerTlv::kContext, 3, 0, wrap) && wrap.findSequence(0, list)) &&
        !(t.findChild(DerTlv::kContext, 0, 0, wrap) && wrap.findSequence(0, list)))
        return false;
    DerTlv ext;
    if (!list.child(0, ext))
        return false;
    do {
        DerTlv o;
        if (ext.child(0, o) && o.oidEquals(oid))
            return ext.findChild(DerTlv::kUniversal, 4, 0, extnValue);
    } while (list.nextChild(ext, ext));
    return false;
}

// ---------------------------------------------------------------- simple fields

static bool oidOf(const DerTlv &algId, XString &out)
{
    DerTlv o;
    StringBuffer sb;
    if (!algId.findChild(DerTlv::kUniversal, 6, 0, o) || !o.oidText(sb))
        return false;
    return out.appendUtf8(sb.getString());
}

bool VelmoraX509::get_Version(XString &out, LogBase &)
{
    CritSecExitor lock(this);
    out.clear();
    DerTlv t, v, i;
    if (!tbs(t) || !t.findChild(DerTlv::kContext, 0, 0, v) || !v.findChild(DerTlv::kUniversal, 2, 0, i))
        return false;
    // Only the first contextSpecific child counts, as the version's position is fixed.
    DerTlv firstCs;
    if (!t.child(0, firstCs) || firstCs.data() != v.data())
        return false;
    if (i.contentLen() == 0 || i.contentLen() > 4 || (i.content()[0] & 0x80))
        return false;
    unsigned value = 0;
    for (unsigned k = 0; k < i.contentLen(); ++k)
        value = (value << 8) | i.content()[k];
    StringBuffer sb;
    sb.append((unsigned)(value + 1));
    return out.appendUtf8(sb.getString());
}

static bool serialText(const DerTlv &t, StringBuffer &out)
{
    DerTlv i;
    if (!t.findChild(DerTlv::kUniversal, 2, 0, i))
        return false;
    if (i.contentLen() == 0)
        return out.append("00");
    hexUpper(i.content(), i.contentLen(), out);
    return true;
}

bool VelmoraX509::get_SerialNumber(XString &out, LogBase &)
{
    CritSecExitor lock(this);
    DerTlv t;
    StringBuffer sb;
    if (!tbs(t) || !serialText(t, sb))
        return false;
    sb.canonicalizeHexString();
    return out.appendUtf8(sb.getString());
}

bool VelmoraX509::get_SubjectSerial(XString &out, LogBase &)
{
    CritSecExitor lock(this);
    out.clear();
    DerTlv t;
    StringBuffer sb;
    if (!tbs(t) || !serialText(t, sb))
        return false;
    return out.appendUtf8(sb.getString());
}

bool VelmoraX509::get_SignatureAlgorithm(XString &out, LogBase &)
{
    CritSecExitor lock(this);
    DerTlv alg;
    return m_root.valid() && m_root.findSequence(1, alg) && oidOf(alg, out);
}

bool VelmoraX509::get_Signature(XString &out, LogBase &)
{
    CritSecExitor lock(this);
    DerTlv alg;
    return tbsSequence(0, alg) && oidOf(alg, out);
}

bool VelmoraX509::get_SignatureValue(DataBuffer &out, LogBase &)
{
    CritSecExitor lock(this);
    out.clear();
    DerTlv bits;
    if (!m_root.valid() || !m_root.findChild(DerTlv::kUniversal, 3, 0, bits) || bits.contentLen() == 0)
        return false;
    return out.append(bits.content() + 1, bits.contentLen() - 1);
}

bool VelmoraX509::get_PublicKeyAlgorithm(XString &out, LogBase &)
{
    CritSecExitor lock(this);
    DerTlv spki, alg;
    return tbsSequence(4, spki) && spki.findSequence(0, alg) && oidOf(alg, out);
}

bool VelmoraX509::get_PublicKey(DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "x509_getPublicKey");
    out.clear();
    if (m_pubKeyCache.getSize() != 0)
        return out.append(m_pubKeyCache);
    DerTlv spki, alg, oid;
    if (!tbsSequence(4, spki) || !spki.findSequence(0, alg) || !alg.findChild(DerTlv::kUniversal, 6, 0, oid))
        return false;
    if (oid.oidEquals(kOidDsa) || oid.oidEquals(kOidEc)) {
        if (log.m_verboseLogging)
            log.LogInfo("Returning DSA or ECC public key from X.509 cert...");
        return spki.appendDer(out);
    }
    DerTlv bits;
    if (!spki.findChild(DerTlv::kUniversal, 3, 0, bits) || bits.contentLen() < 2)
        return false;
    m_pubKeyCache.append(bits.content() + 1, bits.contentLen() - 1);
    return out.append(m_pubKeyCache);
}

bool VelmoraX509::get_PublicKeyXml(StringBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    out.clear();
    DerTlv spki;
    DataBuffer der;
    if (!tbsSequence(4, spki) || !spki.appendDer(der))
        return false;
    return Der::der_to_xml(der, false, true, out, nullptr, log);
}

bool VelmoraX509::getSpkiDer(DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    if (m_spkiCache.getSize() == 0) {
        DerTlv spki;
        if (!tbsSequence(4, spki)) {
            log.LogError("No SubjectPublicKeyInfo found in ASN.1");
            return false;
        }
        spki.appendDer(m_spkiCache);
    }
    return out.append(m_spkiCache);
}

bool VelmoraX509::getSpkiFingerprint(const StringBuffer &hashName, const StringBuffer &encoding, XString &out,
                                     LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getSpkiFingerprint");
    DataBuffer spki;
    if (!getSpkiDer(spki, log))
        return false;
    int id = _vmHash::hashId(hashName.getString());
    if (id == 0)
        id = HashAlg::kSha1;
    DataBuffer digest;
    if (!_vmHash::doHash(spki.getData2(), spki.getSize(), id, digest))
        return false;
    StringBuffer sb;
    bool ok = digest.encodeDB(encoding.getString(), sb);
    out.appendUtf8(sb.getString());
    return ok;
}

// ---------------------------------------------------------------- validity

bool VelmoraX509::validityTime(bool notBefore, VelmoraSysTime &out, LogBase &log)
{
    DerTlv validity, t;
    if (!tbsSequence(2, validity) || !validity.child(notBefore ? 0 : 1, t)) {
        log.LogError("Failed to get X509 certificate Valid-From date/timme");
        return false;
    }
    if (t.constructed() || t.tagClass() != DerTlv::kUniversal || (t.tag() != 23 && t.tag() != 24)) {
        log.LogError("Unexpected date/time content.");
        logAsXml("dateTimeXml", validity.data(), validity.size(), log);
        return false;
    }
    StringBuffer text;
    text.appendN(reinterpret_cast<const char *>(t.content()), t.contentLen());
    // An unreadable time fails the read: the caller must not take the zeroed value as a date.
    if (!out.fromX509(text.getString(), t.tag() == 24, log)) {
        log.LogError("Invalid X.509 validity time.");
        return false;
    }
    return true;
}

bool VelmoraX509::get_Valid_To_or_From_UTC(bool notBefore, VelmoraSysTime &out, LogBase &log)
{
    CritSecExitor lock(this);
    return validityTime(notBefore, out, log);
}

bool VelmoraX509::isCertExpiredAt(const VelmoraSysTime &nowUtc, LogBase &log)
{
    CritSecExitor lock(this);
    VelmoraSysTime from, to;
    if (!validityTime(true, from, log) || !validityTime(false, to, log))
        return true;  // no readable validity period: never valid
    VelmoraFileTime ftFrom, ftTo, ftNow;
    from.toFileTime_gmt(ftFrom);
    to.toFileTime_gmt(ftTo);
    nowUtc.toFileTime_gmt(ftNow);
    if (VelmoraFileTime::compareFileTimeExact(ftNow, ftTo) > 0)
        return true;
    return VelmoraFileTime::compareFileTimeExact(ftNow, ftFrom) < 0;
}

bool VelmoraX509::isCertExpired(LogBase &log)
{
    VelmoraSysTime now;
    now.getCurrentGmt();
    return isCertExpiredAt(now, log);
}

// ---------------------------------------------------------------- extensions and key ids

bool VelmoraX509::getExtensionDerDataByOid(const char *oid, DataBuffer &out, LogBase &)
{
    CritSecExitor lock(this);
    out.clear();
    DerTlv v;
    if (!extension(oid, v))
        return false;
    return out.append(v.content(), v.contentLen());
}

bool VelmoraX509::getExtensionAsnXmlByOid(const char *oid, StringBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    out.clear();
    DataBuffer der;
    if (!getExtensionDerDataByOid(oid, der, log))
        return false;
    return Der::der_to_xml(der, false, true, out, nullptr, log);
}

bool VelmoraX509::getSubjectKeyIdentifier(StringBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getSubjectKeyIdentifier");
    DerTlv v, octets;
    if (!extension("2.5.29.14", v) || !octets.parse(v.content(), v.contentLen()) || !octets.isUniversal(4) ||
        octets.constructed() || octets.contentLen() == 0)
        return false;
    return out.appendBase64(octets.content(), octets.contentLen());
}

bool VelmoraX509::getAuthorityKeyIdentifier(StringBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getAuthorityKeyIdentifier");
    DerTlv v, seq, keyId;
    if (!extension("2.5.29.35", v))
        return false;
    if (!seq.parse(v.content(), v.contentLen()) || !seq.isSequence() ||
        !seq.findChild(DerTlv::kContext, 0, 0, keyId) || keyId.constructed() || keyId.contentLen() == 0) {
        logAsXml("authKeyIdXml", v.content(), v.contentLen(), log);
        return false;
    }
    return out.appendBase64(keyId.content(), keyId.contentLen());
}

void VelmoraX509::get_Sha1Thumbprint(DataBuffer &out, LogBase &)
{
    CritSecExitor lock(this);
    if (m_certDer.getSize() == 0)
        return;
    DataBuffer d;
    _vmHash::doHash(m_certDer.getData2(), m_certDer.getSize(), HashAlg::kSha1, d);
    out.append(d);
}

void VelmoraX509::get_Sha1ThumbprintX(XString &out, LogBase &log)
{
    DataBuffer d;
    get_Sha1Thumbprint(d, log);
    StringBuffer sb;
    d.toHexString(sb);
    out.appendUtf8(sb.getString());
}

bool VelmoraX509::getCertHash(int hashId, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getCertHash");
    out.clear();
    DerTlv t;
    if (!m_root.valid()) {
        log.LogError("Failed to ASN decode certificate DER.");
        return false;
    }
    if (!tbs(t)) {
        log.LogError("Failed to get certificate DER.");
        return false;
    }
    // The TBSCertificate exactly as signed.
    _vmHash::doHash(t.data(), t.size(), hashId, out);
    return out.getSize() != 0;
}

// Base64 of an unsigned magnitude without its leading zero octets (as the key holder writes
// its big integers); false for zero.
static bool magnitudeBase64(const unsigned char *p, unsigned n, StringBuffer &out)
{
    while (n > 0 && p[0] == 0) {
        ++p;
        --n;
    }
    return n != 0 && out.appendBase64(p, n);
}

bool VelmoraX509::builtinKeyId(const DataBuffer &spkiDer, StringBuffer &out, LogBase &)
{
    DerTlv spki, alg, oid, bits;
    if (!spki.parse(spkiDer.getData2(), spkiDer.getSize()) || !spki.findSequence(0, alg) ||
        !alg.child(0, oid) || !spki.findChild(DerTlv::kUniversal, 3, 0, bits) || bits.contentLen() < 2)
        return false;
    const unsigned char *key = bits.content() + 1;
    unsigned keyLen = bits.contentLen() - 1;
    if (oid.oidEquals("1.2.840.113549.1.1.1") || oid.oidEquals("1.2.840.113549.1.1.10")) {
        DerTlv rsa, n;
        if (!rsa.parse(key, keyLen) || !rsa.child(0, n) || !n.isUniversal(2))
            return false;
        return magnitudeBase64(n.content(), n.contentLen(), out);
    }
    if (oid.oidEquals(kOidEc)) {
        // An uncompressed point 04 || x || y; each coordinate written as a positive integer.
        if (keyLen < 3 || key[0] != 4 || ((keyLen - 1) & 1))
            return false;
        unsigned half = (keyLen - 1) / 2;
        StringBuffer x, y;
        if (!magnitudeBase64(key + 1, half, x) || !magnitudeBase64(key + 1 + half, half, y))
            return false;
        out.append(x);
        out.appendChar(',');
        return out.append(y);
    }
    if (oid.oidEquals("1.3.101.112") && keyLen == 32)
        return out.appendBase64(key, keyLen);
    return false;
}

bool VelmoraX509::getVelmoraKeyId64(StringBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "x509GetKeyModulus");
    out.clear();
    DataBuffer spki;
    if (!getSpkiDer(spki, log))
        return false;
    KeyIdFn fn = keyIdHook ? keyIdHook : builtinKeyId;
    if (!fn(spki, out, log)) {
        out.clear();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- holder

VelmoraX509Holder::VelmoraX509Holder() : m_x509(VelmoraX509::createNewX509())
{
    if (m_x509)
        m_x509->incRefCount();
}

VelmoraX509Holder::~VelmoraX509Holder()
{
    if (m_x509)
        m_x509->decRefCount();
    m_x509 = nullptr;
}

void VelmoraX509Holder::setX509(VelmoraX509 *x)
{
    if (!x || x == m_x509)
        return;
    x->incRefCount();
    if (m_x509)
        m_x509->decRefCount();
    m_x509 = x;
}

VelmoraX509Holder *VelmoraX509Holder::createFromX509(VelmoraX509 *x, LogBase &)
{
    if (!x)
        return nullptr;
    VelmoraX509Holder *h = new (std::nothrow) VelmoraX509Holder();
    if (!h)
        return nullptr;
    h->setX509(x);
    return h;
}

bool VelmoraX509Holder::appendNewX509Holder(VelmoraX509 *x, ExtPtrArray &arr, LogBase &log)
{
    VelmoraX509Holder *h = createFromX509(x, log);
    if (!h)
        return false;
    if (!arr.appendObject(h)) {
        delete h;
        return false;
    }
    return true;
}

VelmoraX509Holder *VelmoraX509Holder::createFromDer(const unsigned char *p, unsigned n, LogBase &log)
{
    VelmoraX509Holder *h = new (std::nothrow) VelmoraX509Holder();
    if (!h)
        return nullptr;
    if (!h->m_x509 || !h->m_x509->loadX509DerAlt(p, n, nullptr, log)) {
        delete h;
        return nullptr;
    }
    return h;
}

VelmoraX509 *VelmoraX509Holder::getNthX509(ExtPtrArray &arr, int n)
{
    VelmoraX509Holder *h = static_cast<VelmoraX509Holder *>(arr.elementAt(n));
    return h ? h->m_x509 : nullptr;
}

VelmoraX509 *VelmoraX509Holder::getX509FromArray(ExtPtrArray &arr, unsigned n)
{
    if (n > 0x7FFFFFFF)
        return nullptr;
    return getNthX509(arr, (int)n);
}

} // namespace velmora
