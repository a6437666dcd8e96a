// OCSP (RFC 6960): requests built from a JSON description, replies read into JSON, and the
// status check of a TLS server's certificate with the responder the certificate names.
//
// CreateOcspRequest and ParseOcspReply only encode and decode: ParseOcspReply reports what a
// reply says without judging it. OcspCheck trusts a reply only when (RFC 6960 sections
// 3.2 and 4.2.2.2):
//  - the BasicOCSPResponse signature verifies with the issuer's key, or with a responder
//    certificate carried in the reply that the issuer signed, that carries id-kp-OCSPSigning
//    and that is within its validity period;
//  - a SingleResponse's CertID is the one asked for (hash algorithm, both hashes, serial);
//  - a nonce the reply echoes is the one sent (a reply without one is accepted, as most
//    responders answer from precomputed replies);
//  - thisUpdate <= now <= nextUpdate, each with kOcspSkewSeconds of clock skew.
// Anything else gives -1 with the reason logged. The request to the responder goes out on a
// connection of its own from a fresh client object that copies only the proxy and the
// time-outs: none of this object's credentials, default header fields or cookies are sent
// to the host a certificate names.
#include "http/ClsHttp.h"

#include <cstring>
#include <ctime>

#include "api/ClsBinData.h"
#include "asn1/Der.h"
#include "asn1/DerTlv.h"
#include "crypto/Hash.h"
#include "crypto/HashAlgorithms.h"
#include "crypto/Random.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/UrlObject.h"
#include "json/ClsJsonObject.h"
#include "pkcs/AlgorithmIdentifier.h"
#include "pkcs/ClsCert.h"
#include "pkcs/Pkcs7Der.h"
#include "pkcs/Pkcs7Signer.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

const char kOidOcspBasic[] = "1.3.6.1.5.5.7.48.1.1";
const char kOidOcspNonce[] = "1.3.6.1.5.5.7.48.1.2";
const char kOidOcspSigning[] = "<oid>1.3.6.1.5.5.7.3.9</oid>";
// Clock skew allowed between this machine and the responder.
const long kOcspSkewSeconds = 5 * 60;

// ---- JSON helpers (the JSON object's own path syntax; [i] is its I index) ----

bool jsonStr(ClsJsonObject &json, const char *path, StringBuffer &out)
{
    XString p, v;
    p.appendUtf8(path);
    out.clear();
    if (!json.StringOf(p, v))
        return false;
    out.append(v.getUtf8());
    return true;
}

void jsonSetStr(ClsJsonObject &json, const char *path, const char *value)
{
    XString p, v;
    p.appendUtf8(path);
    v.appendUtf8(value);
    json.UpdateString(p, v);
}

void jsonSetInt(ClsJsonObject &json, const char *path, int value)
{
    XString p;
    p.appendUtf8(path);
    json.UpdateInt(p, value);
}

void jsonSetB64(ClsJsonObject &json, const char *path, const unsigned char *p, unsigned n)
{
    StringBuffer b;
    if (n)
        b.appendBase64(p, n);
    jsonSetStr(json, path, b.getString());
}

// The content of a universal primitive element as text (times, for instance).
void contentText(const DerTlv &e, StringBuffer &out)
{
    out.clear();
    out.appendN((const char *)e.content(), e.contentLen());
}

// The first child of a class and tag anywhere among the children, from position `from`.
bool childOf(const DerTlv &parent, unsigned cls, unsigned tag, DerTlv &out, unsigned from = 0)
{
    unsigned n = parent.numChildren();
    for (unsigned i = from; i < n; ++i) {
        if (parent.child(i, out) && out.is(cls, tag))
            return true;
    }
    return false;
}

// ---- Reply structure ----

// One SingleResponse read from the DER.
struct OcspSingle {
    DerTlv certId;
    DerTlv hashAlg;
    DerTlv nameHash;
    DerTlv keyHash;
    DerTlv serial;
    int status = -1;
    DerTlv revocationTime;
    int revocationReason = -1;
    DerTlv thisUpdate;
    DerTlv nextUpdate; // invalid when absent
};

bool readSingle(const DerTlv &sr, OcspSingle &out)
{
    if (!sr.isSequence() || !sr.child(0, out.certId) || !out.certId.isSequence())
        return false;
    if (!out.certId.child(0, out.hashAlg) || !out.hashAlg.isSequence() || !out.certId.child(1, out.nameHash) ||
        !out.nameHash.isUniversal(4) || !out.certId.child(2, out.keyHash) || !out.keyHash.isUniversal(4) ||
        !out.certId.child(3, out.serial) || !out.serial.isUniversal(2))
        return false;
    DerTlv cs;
    if (sr.child(1, cs) && cs.tagClass() == DerTlv::kContext && cs.tag() <= 2) {
        out.status = (int)cs.tag();
        if (out.status == 1 && cs.constructed()) {
            cs.child(0, out.revocationTime);
            DerTlv reasonWrap, reason;
            if (childOf(cs, DerTlv::kContext, 0, reasonWrap) && reasonWrap.child(0, reason) &&
                reason.isUniversal(10) && reason.contentLen() == 1)
                out.revocationReason = reason.content()[0];
        }
    }
    sr.child(2, out.thisUpdate);
    DerTlv nu;
    if (childOf(sr, DerTlv::kContext, 0, nu, 3))
        nu.child(0, out.nextUpdate);
    return true;
}

// The parts of a BasicOCSPResponse ::= SEQUENCE { tbsResponseData, signatureAlgorithm,
// signature BIT STRING, certs [0] EXPLICIT SEQUENCE OF Certificate OPTIONAL }.
struct OcspBasic {
    DerTlv tbs;
    DerTlv sigAlg;
    DerTlv sig;
    DerTlv certs;     // the SEQUENCE OF Certificate; invalid when absent
    DerTlv responder; // the ResponderID choice ([1] name or [2] key hash)
    DerTlv producedAt;
    DerTlv responses;
    DerTlv extensions; // [1] responseExtensions; invalid when absent
};

bool readBasic(const DerTlv &basic, OcspBasic &out)
{
    if (!basic.isSequence() || !basic.child(0, out.tbs) || !out.tbs.isSequence())
        return false;
    basic.child(1, out.sigAlg);
    basic.child(2, out.sig);
    DerTlv certsWrap;
    if (childOf(basic, DerTlv::kContext, 0, certsWrap, 3))
        certsWrap.child(0, out.certs);
    unsigned i = 0;
    DerTlv e;
    // An explicit version [0] may come first.
    if (out.tbs.child(0, e) && e.is(DerTlv::kContext, 0))
        ++i;
    if (!out.tbs.child(i, out.responder) || out.responder.tagClass() != DerTlv::kContext)
        return false;
    out.tbs.child(i + 1, out.producedAt);
    out.tbs.child(i + 2, out.responses);
    childOf(out.tbs, DerTlv::kContext, 1, out.extensions, i + 3);
    return true;
}

// The BasicOCSPResponse into the "response..." members of the reply JSON.
void basicToJson(const DerTlv &basicDer, ClsJsonObject &json, LogBase &log)
{
    OcspBasic b;
    if (!readBasic(basicDer, b)) {
        log.LogError("The BasicOCSPResponse is not in the expected form.");
        jsonSetStr(json, "response.dateTime", "");
        return;
    }
    if (b.responder.tag() == 2) {
        jsonSetStr(json, "response.responderIdChoice", "KeyHash");
        DerTlv kh;
        if (b.responder.child(0, kh) && kh.isUniversal(4))
            jsonSetB64(json, "response.responderKeyHash", kh.content(), kh.contentLen());
    } else if (b.responder.tag() == 1) {
        jsonSetStr(json, "response.responderIdChoice", "Name");
    }
    StringBuffer t;
    if (b.producedAt.isUniversal(24))
        contentText(b.producedAt, t);
    jsonSetStr(json, "response.dateTime", t.getString());

    int savedI = json.get_I();
    unsigned n = b.responses.isSequence() ? b.responses.numChildren() : 0;
    int written = 0;
    for (unsigned k = 0; k < n; ++k) {
        DerTlv sr;
        OcspSingle s;
        if (!b.responses.child(k, sr) || !sr.isSequence())
            continue;
        LogContextExitor ctx(log, "SingleResponse");
        json.put_I(written++);
        if (!readSingle(sr, s)) {
            jsonSetStr(json, "response.cert[i].issuerNameHash", "");
            continue;
        }
        StringBuffer oid, sb;
        Pkcs7Der::algOid(s.hashAlg, oid);
        jsonSetStr(json, "response.cert[i].hashOid", oid.getString());
        int hashId = AlgorithmIdentifier::hashIdFromOid(oid.getString());
        if (hashId) {
            _vmHash::hashName(hashId, sb);
            jsonSetStr(json, "response.cert[i].hashAlg", sb.getString());
        }
        jsonSetB64(json, "response.cert[i].issuerNameHash", s.nameHash.content(), s.nameHash.contentLen());
        jsonSetB64(json, "response.cert[i].issuerKeyHash", s.keyHash.content(), s.keyHash.contentLen());
        StringBuffer hex;
        DataBuffer::toHexString2(s.serial.content(), s.serial.contentLen(), false, hex);
        jsonSetStr(json, "response.cert[i].serialNumber", hex.getString());
        log.LogDataSb("serialNumber", hex);
        if (s.status >= 0) {
            log.LogDataLong("certStatus", s.status);
            jsonSetInt(json, "response.cert[i].status", s.status);
        }
        if (s.status == 1) {
            StringBuffer rt;
            if (s.revocationTime.isUniversal(24))
                contentText(s.revocationTime, rt);
            jsonSetStr(json, "response.cert[i].revocationTime", rt.getString());
            if (s.revocationReason >= 0)
                jsonSetInt(json, "response.cert[i].revocationReason", s.revocationReason);
        }
        StringBuffer tu, nu;
        if (s.thisUpdate.isUniversal(24))
            contentText(s.thisUpdate, tu);
        if (s.nextUpdate.isUniversal(24))
            contentText(s.nextUpdate, nu);
        jsonSetStr(json, "response.cert[i].thisUpdate", tu.getString());
        jsonSetStr(json, "response.cert[i].nextUpdate", nu.getString());
    }
    // The I index is left at the last entry.
    if (written == 0)
        json.put_I(savedI);
}

// The DER of the outer OCSPResponse and its BasicOCSPResponse: responseStatus into status,
// the BasicOCSPResponse (when present) into basic. False for input that is no OCSPResponse.
bool readOuter(const DataBuffer &der, DerTlv &outer, int &status, StringBuffer &typeOid, DataBuffer &innerDer,
               bool &hasBytes, LogBase &log)
{
    status = -1;
    hasBytes = false;
    DerTlv st;
    if (!outer.parse(der.getData2(), der.getSize()) || !outer.isSequence() || !outer.child(0, st) ||
        !st.isUniversal(10)) {
        log.LogError("Failed to parse outer ASN.1");
        return false;
    }
    if (st.contentLen() != 1) {
        log.LogError("Invalid OCSPResponseStatus");
        return false;
    }
    status = st.content()[0];
    DerTlv wrap, rb, type, resp;
    if (outer.child(1, wrap) && wrap.is(DerTlv::kContext, 0) && wrap.child(0, rb) && rb.isSequence() &&
        rb.child(0, type) && type.isUniversal(6) && rb.child(1, resp) && resp.isUniversal(4)) {
        type.oidText(typeOid);
        innerDer.clear();
        innerDer.append(resp.content(), resp.contentLen());
        hasBytes = true;
    }
    return true;
}

// ---- Checks of OcspCheck ----

// Seconds since 1970 of a GeneralizedTime "YYYYMMDDHHMMSS[.f]Z"; false for another form.
bool genTimeToUnix(const DerTlv &t, long long &out)
{
    if (!t.isUniversal(24) || t.contentLen() < 15)
        return false;
    const unsigned char *p = t.content();
    unsigned n = t.contentLen();
    for (unsigned i = 0; i < 14; ++i)
        if (p[i] < '0' || p[i] > '9')
            return false;
    if (p[n - 1] != 'Z')
        return false;
    auto num = [p](unsigned at, unsigned len) {
        int v = 0;
        for (unsigned i = 0; i < len; ++i)
            v = v * 10 + (p[at + i] - '0');
        return v;
    };
    struct tm tmv;
    memset(&tmv, 0, sizeof tmv);
    tmv.tm_year = num(0, 4) - 1900;
    tmv.tm_mon = num(4, 2) - 1;
    tmv.tm_mday = num(6, 2);
    tmv.tm_hour = num(8, 2);
    tmv.tm_min = num(10, 2);
    tmv.tm_sec = num(12, 2);
    if (tmv.tm_mon < 0 || tmv.tm_mon > 11 || tmv.tm_mday < 1 || tmv.tm_mday > 31 || tmv.tm_hour > 23 ||
        tmv.tm_min > 59 || tmv.tm_sec > 60)
        return false;
    out = (long long)timegm(&tmv);
    return true;
}

// The hash of a signature AlgorithmIdentifier (PKCS#1 v1.5, ECDSA, DSA; RSASSA-PSS from its
// parameters); 0 when it names none we accept.
int sigHashOf(const DerTlv &sigAlg)
{
    StringBuffer oid;
    if (!Pkcs7Der::algOid(sigAlg, oid))
        return 0;
    static const struct {
        const char *oid;
        int hash;
    } kTable[] = {
        {"1.2.840.113549.1.1.5", HashAlg::kSha1},     {"1.2.840.113549.1.1.11", HashAlg::kSha256},
        {"1.2.840.113549.1.1.12", HashAlg::kSha384},  {"1.2.840.113549.1.1.13", HashAlg::kSha512},
        {"1.2.840.10045.4.1", HashAlg::kSha1},        {"1.2.840.10045.4.3.2", HashAlg::kSha256},
        {"1.2.840.10045.4.3.3", HashAlg::kSha384},    {"1.2.840.10045.4.3.4", HashAlg::kSha512},
    };
    for (const auto &e : kTable)
        if (oid.equals(e.oid))
            return e.hash;
    if (oid.equals(Pkcs7Der::kOidRsaPss)) {
        int h = 0, mgf = 0, salt = 0;
        if (Pkcs7Der::pssParams(sigAlg, h, mgf, salt))
            return h;
    }
    return 0;
}

// The reply's signature over tbsResponseData with the key of cert.
bool signatureVerifies(const OcspBasic &b, Certificate &cert, LogBase &log)
{
    int hashId = sigHashOf(b.sigAlg);
    if (hashId == 0) {
        log.LogError("Unsupported OCSP reply signature algorithm.");
        return false;
    }
    if (!b.sig.isUniversal(3) || b.sig.contentLen() < 2 || b.sig.content()[0] != 0) {
        log.LogError("The OCSP reply's signature is not a whole-octet BIT STRING.");
        return false;
    }
    DataBuffer hash, sigOctets;
    if (!_vmHash::doHash(b.tbs.data(), b.tbs.size(), hashId, hash))
        return false;
    Pkcs7Der::wrap(0x04, b.sig.content() + 1, b.sig.contentLen() - 1, sigOctets);
    DerTlv sigTlv;
    if (!sigTlv.parse(sigOctets.getData2(), sigOctets.getSize()))
        return false;
    return Pkcs7Signer::verifyHash(cert, b.sigAlg, hashId, hash, sigTlv, log);
}

// A delegated responder certificate (RFC 6960 4.2.2.2): issued by the issuer, for OCSP
// signing, valid now.
bool delegatedResponderOk(Certificate &responder, Certificate &issuer, LogBase &log)
{
    LogContextExitor ctx(log, "delegatedResponder");
    if (!responder.verifyCertSignature(&issuer, log)) {
        log.LogError("The responder certificate is not signed by the certificate's issuer.");
        return false;
    }
    StringBuffer eku;
    if (!responder.getExtensionXml("2.5.29.37", eku, log) || !eku.containsSubstring(kOidOcspSigning)) {
        log.LogError("The responder certificate does not carry id-kp-OCSPSigning.");
        return false;
    }
    if (responder.isCertExpired(log)) {
        log.LogError("The responder certificate has expired.");
        return false;
    }
    return true;
}

// Who signed the reply: the issuer itself, or a delegated responder in the reply's certs.
bool replySignerOk(const OcspBasic &b, Certificate &issuer, LogBase &log)
{
    {
        LogNull quiet;
        if (signatureVerifies(b, issuer, quiet)) {
            log.LogInfo("The OCSP reply is signed by the certificate's issuer.");
            return true;
        }
    }
    unsigned n = b.certs.isSequence() ? b.certs.numChildren() : 0;
    for (unsigned i = 0; i < n; ++i) {
        DerTlv c;
        if (!b.certs.child(i, c))
            continue;
        Certificate *rc = Certificate::createFromDer2(c.data(), c.size(), nullptr, nullptr, log);
        if (!rc)
            continue;
        rc->incRefCount();
        bool ok = signatureVerifies(b, *rc, log) && delegatedResponderOk(*rc, issuer, log);
        rc->decRefCount();
        if (ok) {
            log.LogInfo("The OCSP reply is signed by a delegated responder of the issuer.");
            return true;
        }
    }
    log.LogError("The OCSP reply's signature does not verify with the issuer or a responder it authorised.");
    return false;
}

// The echoed nonce, when the reply has one, must be the one sent.
bool nonceOk(const OcspBasic &b, const DataBuffer &sentNonce, LogBase &log)
{
    DerTlv exts;
    if (!b.extensions.valid() || !b.extensions.child(0, exts) || !exts.isSequence())
        return true;
    unsigned n = exts.numChildren();
    for (unsigned i = 0; i < n; ++i) {
        DerTlv ext, id, val;
        if (!exts.child(i, ext) || !ext.child(0, id) || !id.oidEquals(kOidOcspNonce))
            continue;
        unsigned last = ext.numChildren();
        if (last < 2 || !ext.child(last - 1, val) || !val.isUniversal(4) || val.contentLen() != sentNonce.getSize() ||
            memcmp(val.content(), sentNonce.getData2(), val.contentLen()) != 0) {
            log.LogError("The OCSP reply's nonce is not the one sent.");
            return false;
        }
        return true;
    }
    return true;
}

bool sameContent(const DerTlv &a, const DataBuffer &b)
{
    return a.contentLen() == b.getSize() && memcmp(a.content(), b.getData2(), b.getSize()) == 0;
}

// The SingleResponse for the CertID asked about, with its dates checked; its status or -1.
int matchingStatus(const OcspBasic &b, const DataBuffer &nameHash, const DataBuffer &keyHash,
                   const DataBuffer &serial, LogBase &log)
{
    unsigned n = b.responses.isSequence() ? b.responses.numChildren() : 0;
    for (unsigned k = 0; k < n; ++k) {
        DerTlv sr;
        OcspSingle s;
        if (!b.responses.child(k, sr) || !readSingle(sr, s))
            continue;
        if (Pkcs7Der::hashOfAlgId(s.hashAlg) != HashAlg::kSha1 || !sameContent(s.nameHash, nameHash) ||
            !sameContent(s.keyHash, keyHash) || !sameContent(s.serial, serial))
            continue;
        if (s.status < 0) {
            log.LogError("The matching SingleResponse has no certStatus.");
            return -1;
        }
        long long now = (long long)time(nullptr), thisUpd = 0, nextUpd = 0;
        if (!genTimeToUnix(s.thisUpdate, thisUpd)) {
            log.LogError("The SingleResponse's thisUpdate cannot be read.");
            return -1;
        }
        if (thisUpd > now + kOcspSkewSeconds) {
            log.LogError("The SingleResponse's thisUpdate is in the future.");
            return -1;
        }
        if (s.nextUpdate.valid()) {
            if (!genTimeToUnix(s.nextUpdate, nextUpd)) {
                log.LogError("The SingleResponse's nextUpdate cannot be read.");
                return -1;
            }
            if (nextUpd + kOcspSkewSeconds < now) {
                log.LogError("The SingleResponse's nextUpdate has passed: the reply is stale.");
                return -1;
            }
        }
        return s.status;
    }
    log.LogError("The OCSP reply has no SingleResponse for the certificate asked about.");
    return -1;
}

// The INTEGER content octets of a serial number in hex (a 00 in front when the top bit is set).
bool serialOctets(const char *hex, DataBuffer &out)
{
    out.clear();
    StringBuffer h;
    h.append(hex);
    h.trim2();
    if (h.getSize() % 2)
        h.prepend("0");
    DataBuffer raw;
    if (h.getSize() == 0 || !raw.appendEncoded(h.getString(), "hex") || raw.getSize() != h.getSize() / 2)
        return false;
    if (raw.getData2()[0] & 0x80)
        out.appendChar(0);
    return out.append(raw);
}

} // namespace

// ---------------------------------------------------------------- public methods

bool ClsHttp::CreateOcspRequest(ClsJsonObject &json, ClsBinData &outBinData)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateOcspRequest");
    DataBuffer out;
    bool ok = createOcspRequest(json, out, m_log);
    if (ok) {
        CritSecExitor csBd(&outBinData);
        outBinData.bytes().clear();
        ok = outBinData.bytes().append(out);
    }
    logSuccessFailure(ok);
    return ok;
}

int ClsHttp::ParseOcspReply(ClsBinData &binData, ClsJsonObject &outJson)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ParseOcspReply");
    DataBuffer reply;
    {
        CritSecExitor csBd(&binData);
        reply.append(binData.bytes());
    }
    return parseOcspReply(reply, outJson, m_log);
}

// ---------------------------------------------------------------- request

bool ClsHttp::createOcspRequest(ClsJsonObject &json, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "createOcspRequest");
    out.clear();
    int savedI = json.get_I();
    StringBuffer nonce64;
    jsonStr(json, "extensions.ocspNonce", nonce64);
    XString reqPath;
    reqPath.appendUtf8("request");
    int numRequests = json.SizeOfArray(reqPath);
    if (numRequests < 0)
        numRequests = 0;
    log.LogDataLong("numRequests", numRequests);

    DataBuffer list;
    for (int i = 0; i < numRequests; ++i) {
        json.put_I(i);
        StringBuffer hashName, nameHash64, keyHash64, serialHex;
        if (!jsonStr(json, "request[i].cert.hashAlg", hashName) || hashName.getSize() == 0)
            hashName.setString("sha1");
        jsonStr(json, "request[i].cert.issuerNameHash", nameHash64);
        jsonStr(json, "request[i].cert.issuerKeyHash", keyHash64);
        jsonStr(json, "request[i].cert.serialNumber", serialHex);
        DataBuffer nameHash, keyHash, serial, alg;
        nameHash.appendEncoded(nameHash64.getString(), "base64");
        keyHash.appendEncoded(keyHash64.getString(), "base64");
        if (nameHash.getSize() == 0 || keyHash.getSize() == 0 || !serialOctets(serialHex.getString(), serial)) {
            log.LogError("Invalid JSON.");
            json.put_I(savedI);
            return false;
        }
        int hashId = _vmHash::hashId(hashName.getString());
        if (hashId == 0 || !Pkcs7Der::hashAlgId(hashId, true, alg)) {
            log.LogError("Unsupported hash algorithm.");
            log.LogDataSb("hashAlg", hashName);
            json.put_I(savedI);
            return false;
        }
        DataBuffer certId, certIdSeq, request;
        certId.append(alg);
        Pkcs7Der::wrap(0x04, nameHash, certId);
        Pkcs7Der::wrap(0x04, keyHash, certId);
        Pkcs7Der::wrap(0x02, serial, certId);
        Pkcs7Der::wrap(0x30, certId, certIdSeq);
        Pkcs7Der::wrap(0x30, certIdSeq, list);
    }
    json.put_I(savedI);

    DataBuffer tbs;
    if (numRequests > 0)
        Pkcs7Der::wrap(0x30, list, tbs);
    if (nonce64.getSize() != 0) {
        log.LogDataSb("ocspNonce", nonce64);
        DataBuffer nonce, ext, extSeq, exts, extsWrap;
        nonce.appendEncoded(nonce64.getString(), "base64");
        Pkcs7Der::oid(kOidOcspNonce, ext);
        Pkcs7Der::wrap(0x04, nonce, ext);
        Pkcs7Der::wrap(0x30, ext, extSeq);
        Pkcs7Der::wrap(0x30, extSeq, exts);
        Pkcs7Der::wrap(0xA2, exts, tbs);
    }
    DataBuffer tbsSeq;
    bool ok = Pkcs7Der::wrap(0x30, tbs, tbsSeq) && Pkcs7Der::wrap(0x30, tbsSeq, out);
    if (ok && log.m_verboseLogging) {
        StringBuffer xml;
        if (Der::der_to_xml(out, true, false, xml, nullptr, log))
            log.LogDataSb("sbXml", xml);
    }
    if (!ok)
        out.clear();
    return ok;
}

// ---------------------------------------------------------------- reply

int ClsHttp::parseOcspReply(DataBuffer &reply, ClsJsonObject &json, LogBase &log)
{
    LogContextExitor ctx(log, "parseOcspReply");
    json.clear(log);
    if (reply.getSize() == 0) {
        log.LogError("Invalid OCSP reply (empty)");
        return -1;
    }
    if (log.m_verboseLogging && reply.getSize() < 8000)
        log.LogDataBase64("ocspReply", reply.getData2(), reply.getSize());
    DataBuffer converted;
    bool useInput = false;
    if (!Pkcs7Der::toDer(reply, converted, useInput, log)) {
        log.LogError("Invalid OCSP reply (invalid ASN.1)");
        return -1;
    }
    const DataBuffer &der = useInput ? reply : converted;
    DerTlv outer;
    int status = -1;
    StringBuffer typeOid;
    DataBuffer inner;
    bool hasBytes = false;
    if (!readOuter(der, outer, status, typeOid, inner, hasBytes, log))
        return -1;
    jsonSetInt(json, "responseStatus", status);
    if (status == 6)
        return 6;
    if (!hasBytes) {
        log.LogError("Failed to parse outer ASN.1");
        return -1;
    }
    jsonSetStr(json, "responseTypeOid", typeOid.getString());
    if (typeOid.equals(kOidOcspBasic))
        jsonSetStr(json, "responseTypeName", "ocspBasic");
    if (log.m_verboseLogging && inner.getSize() < 8000)
        log.LogDataBase64("innerResponse", inner.getData2(), inner.getSize());
    DataBuffer innerConverted;
    bool innerUseInput = false;
    DerTlv basic;
    if (!Pkcs7Der::toDer(inner, innerConverted, innerUseInput, log)) {
        log.LogError("Invalid inner OCSP reply (invalid ASN.1)");
        return -1;
    }
    const DataBuffer &innerDer = innerUseInput ? inner : innerConverted;
    if (!basic.parse(innerDer.getData2(), innerDer.getSize())) {
        log.LogError("Invalid inner OCSP reply (invalid ASN.1)");
        return -1;
    }
    basicToJson(basic, json, log);
    log.LogDataLong("retval", 0);
    return 0;
}

bool ClsHttp::ocspReplyXmlToJson(ClsXml &xml, ClsJsonObject &json, LogBase &log)
{
    DataBuffer der;
    DerTlv basic;
    if (Der::xml_to_der(xml, der, log) && basic.parse(der.getData2(), der.getSize()))
        basicToJson(basic, json, log);
    else
        log.LogError("The XML is not a BasicOCSPResponse in the ASN.1 XML form.");
    return true;
}

// ---------------------------------------------------------------- server check

// OcspCheck as named steps over one state: each step returns false after logging why (the
// run then logs "Failed." and answers -1).
struct ClsHttp::OcspCheckRun {
    ClsHttp &http;
    XString &domain;
    int port;
    ProgressEvent *ev;
    LogBase &log;
    XString host;
    _clsOwner certOwn;
    Certificate *cert = nullptr;
    Certificate *issuer = nullptr;
    StringBuffer ocspUrl;
    // The CertID and the nonce sent.
    DataBuffer nameHash, keyHash, serial, nonceValue;
    XString serialHex;
    DataBuffer requestDer;
    // The responder's answer.
    bool posted = false;
    DataBuffer replyDer;
    int certStatus = -1;

    OcspCheckRun(ClsHttp &h, XString &d, int p, ProgressEvent *e, LogBase &l)
        : http(h), domain(d), port(p), ev(e), log(l)
    {
    }
    // Logs why (when given) and tells the run to stop.
    bool fail(const char *why)
    {
        if (why)
            log.LogError(why);
        return false;
    }
    int run()
    {
        for (auto step : {&OcspCheckRun::takeHost, &OcspCheckRun::serverCertificate, &OcspCheckRun::certId,
                          &OcspCheckRun::buildRequest, &OcspCheckRun::postRequest, &OcspCheckRun::checkReply}) {
            if (!(this->*step)()) {
                log.LogError("Failed.");
                return -1;
            }
        }
        log.LogDataLong("certStatus", certStatus);
        http.logSuccessFailure(posted);
        return certStatus;
    }
    // The domain argument; a URL is taken apart for its host (and logged as a mistake).
    bool takeHost();
    // The server's certificate from a TLS connection of its own, its OCSP URL and its issuer.
    bool serverCertificate();
    // The CertID (RFC 6960 4.1.1): SHA-1 of the issuer's name DER and of the value of the
    // issuer's subjectPublicKey BIT STRING (without tag, length and unused-bits octet).
    bool certId();
    // A random nonce and the request described as JSON, then its DER.
    bool buildRequest();
    // The POST from a fresh object: only the proxy and the time-outs are copied, so none of
    // this object's credentials, header fields or cookies reach the responder.
    bool postRequest();
    // The reply parsed (logged as JSON), then trusted only after the checks at the head of
    // this file; the status of the certificate asked about.
    bool checkReply();
};

bool ClsHttp::OcspCheckRun::takeHost()
{
    host.copyFromX(domain);
    StringBuffer &h = host.getUtf8Sb();
    h.trim2();
    if (h.beginsWithIgnoreCase("https://") || h.beginsWithIgnoreCase("http://") || h.beginsWithIgnoreCase("wss://") ||
        h.beginsWithIgnoreCase("ws://")) {
        log.LogError("The 1st arg SHOULD be a domain.  It should NOT be a URL.");
        log.LogDataX("arg1", domain);
        UrlObject u;
        if (!u.loadUrlUtf8(h.getString(), log))
            return fail("Sorry, unable to parse the malformed URL that was passed in arg1.");
        host.clear();
        host.appendUtf8(u.m_host.getString());
        log.LogDataX("extractedDomain", host);
    }
    return true;
}

bool ClsHttp::OcspCheckRun::serverCertificate()
{
    certOwn.m_obj = http.serverSslCert(host, port, ev, log);
    ClsCert *serverCert = (ClsCert *)certOwn.m_obj;
    cert = serverCert ? serverCert->getCertificateDoNotDelete() : nullptr;
    if (!cert)
        return fail("No SSL certificate.");
    XString subject;
    cert->getSubjectDN(subject, log);
    log.LogDataX("serverCertSubjectDN", subject);
    if (!cert->getOcspUrl(ocspUrl, log) || ocspUrl.getSize() == 0)
        return fail("Cert has no OCSP URL.");
    log.LogDataSb("ocspUrl", ocspUrl);
    if (cert->isIssuerSelf(log)) {
        log.LogInfo("The server's certificate is self-issued.");
        issuer = cert;
        return true;
    }
    SystemCerts *repo = http.getSystemCertsPtr();
    issuer = repo ? repo->sysCertsFindIssuer(*cert, false, log) : nullptr;
    if (!issuer)
        return fail("Failed to get issuer cert.");
    return true;
}

bool ClsHttp::OcspCheckRun::certId()
{
    DataBuffer issuerName, spki;
    if (!cert->getPartDer(0, issuerName, log) || issuerName.getSize() == 0)
        return fail("Failed to get the issuer's name DER.");
    DerTlv spkiTlv, keyBits;
    VelmoraX509 *ix = issuer->getX509Ptr();
    if (!ix || !ix->getSpkiDer(spki, log) || !spkiTlv.parse(spki.getData2(), spki.getSize()) ||
        !spkiTlv.child(1, keyBits) || !keyBits.isUniversal(3) || keyBits.contentLen() < 2)
        return fail("Failed to get issuer public key.");
    _vmHash::doHash(issuerName.getData2(), issuerName.getSize(), HashAlg::kSha1, nameHash);
    _vmHash::doHash(keyBits.content() + 1, keyBits.contentLen() - 1, HashAlg::kSha1, keyHash);
    if (!cert->getSerialNumber(serialHex, log) || serialHex.isEmpty() || !serialOctets(serialHex.getUtf8(), serial))
        return fail("Failed to get cert serial number.");
    log.LogDataX("certSerialHex", serialHex);
    return true;
}

bool ClsHttp::OcspCheckRun::buildRequest()
{
    // RFC 8954: the nonce extension's value is an OCTET STRING of 1 to 32 octets.
    unsigned char rnd[32];
    if (!VelmoraRand::randomBytes(sizeof rnd, rnd))
        return fail("No random bytes for the nonce.");
    Pkcs7Der::wrap(0x04, rnd, sizeof rnd, nonceValue);

    _clsOwner descOwn(ClsJsonObject::createNewCls());
    ClsJsonObject *desc = (ClsJsonObject *)descOwn.m_obj;
    if (!desc)
        return fail(nullptr);
    StringBuffer b64;
    nonceValue.encodeDB("base64", b64);
    jsonSetStr(*desc, "extensions.ocspNonce", b64.getString());
    jsonSetStr(*desc, "request[0].cert.hashAlg", "sha1");
    b64.clear();
    nameHash.encodeDB("base64", b64);
    jsonSetStr(*desc, "request[0].cert.issuerNameHash", b64.getString());
    b64.clear();
    keyHash.encodeDB("base64", b64);
    jsonSetStr(*desc, "request[0].cert.issuerKeyHash", b64.getString());
    jsonSetStr(*desc, "request[0].cert.serialNumber", serialHex.getUtf8());
    StringBuffer descText;
    desc->emitToSb(descText, log);
    log.LogDataSb("sbJson", descText);
    if (!http.createOcspRequest(*desc, requestDer, log))
        return fail("Failed to create OCSP request.");
    return true;
}

bool ClsHttp::OcspCheckRun::postRequest()
{
    _clsOwner postOwn(ClsHttp::createNewCls());
    ClsHttp *poster = (ClsHttp *)postOwn.m_obj;
    if (!poster)
        return fail(nullptr);
    poster->copyHttpProxyInfo(http);
    poster->m_ctl.m_readTimeoutMs = http.m_ctl.m_readTimeoutMs;
    poster->m_connectTimeoutMs = http.m_connectTimeoutMs;
    poster->m_ctl.m_sendCookies = false;
    poster->m_ctl.m_saveCookies = false;
    http.m_ctl.m_percentDoneOnReceive = true;
    HttpResult result;
    XString url, contentType;
    url.appendUtf8(ocspUrl.getString());
    contentType.appendUtf8("application/ocsp-request");
    posted = poster->binaryRequest("POST", url, nullptr, requestDer, contentType, false, false, result, replyDer, false,
                                   ev, log);
    if (!posted && result.m_responseHeader.getStatusCode() == 0)
        return fail("POST to OCSP URL failed.");
    return true;
}

bool ClsHttp::OcspCheckRun::checkReply()
{
    _clsOwner replyOwn(ClsJsonObject::createNewCls());
    ClsJsonObject *replyJson = (ClsJsonObject *)replyOwn.m_obj;
    if (!replyJson)
        return fail(nullptr);
    int ocspStatus = http.parseOcspReply(replyDer, *replyJson, log);
    log.LogDataLong("ocspStatus", ocspStatus);
    StringBuffer replyText;
    replyJson->put_EmitCompact(false);
    replyJson->emitToSb(replyText, log);
    log.LogDataSb("sbReplyJson", replyText);
    if (ocspStatus != 0)
        return fail("Invalid OCSP reply");

    DerTlv outer;
    int respStatus = -1;
    StringBuffer typeOid;
    DataBuffer inner;
    bool hasBytes = false;
    DerTlv basicTlv;
    OcspBasic basic;
    if (!readOuter(replyDer, outer, respStatus, typeOid, inner, hasBytes, log) || respStatus != 0 || !hasBytes ||
        !typeOid.equals(kOidOcspBasic) || !basicTlv.parse(inner.getData2(), inner.getSize()) ||
        !readBasic(basicTlv, basic))
        return fail("The OCSP reply is not a successful BasicOCSPResponse in DER.");
    if (!replySignerOk(basic, *issuer, log))
        return fail(nullptr);
    if (!nonceOk(basic, nonceValue, log))
        return fail(nullptr);
    certStatus = matchingStatus(basic, nameHash, keyHash, serial, log);
    if (certStatus < 0)
        return fail("Cert status not found in the OCSP reply.");
    return true;
}

int ClsHttp::OcspCheck(XString &domain, int port, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OcspCheck");
    OcspCheckRun run(*this, domain, port, ev, m_log);
    return run.run();
}

} // namespace velmora
