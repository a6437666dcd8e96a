// AWS request signing: Signature Version 2 (HMAC-SHA1, "AWS id:sig") and Signature
// Version 4 ("AWS4-HMAC-SHA256", the canonical request of the AWS documentation), with the
// URI and query encoders both use.
#include "http/HttpAwsS3.h"

#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SbTextUtil.h"
#include "mime/MimeHeader.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

namespace {

const char kEmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Splits at '&' (not inside double quotes, not after a backslash); empty pieces kept.
std::vector<std::string> splitQuery(const char *q)
{
    std::vector<std::string> out;
    if (!q || !*q)
        return out;
    std::string cur;
    bool inQuote = false;
    for (const char *p = q; *p; ++p) {
        if (*p == '\\' && p[1]) {
            cur += *p++;
            cur += *p;
            continue;
        }
        if (*p == '"')
            inQuote = !inQuote;
        if (*p == '&' && !inQuote) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += *p;
    }
    out.push_back(cur);
    return out;
}

std::string percentDecode(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = i + 2 < s.size() ? sbtext::hexVal((unsigned char)s[i + 1]) : -1;
        int lo = i + 2 < s.size() ? sbtext::hexVal((unsigned char)s[i + 2]) : -1;
        if (s[i] == '%' && hi >= 0 && lo >= 0) {
            out += (char)(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Encoded (name, value) pairs sorted by name, then value, joined as name=value&...
void writeSortedPairs(std::vector<std::pair<std::string, std::string>> &pairs, StringBuffer &out)
{
    std::sort(pairs.begin(), pairs.end());
    bool first = true;
    for (const auto &kv : pairs) {
        if (!first)
            out.appendChar('&');
        first = false;
        out.append(kv.first.c_str());
        out.appendChar('=');
        out.append(kv.second.c_str());
    }
}

std::string enc(const std::string &s)
{
    StringBuffer sb;
    _vmAwsS3::uriEncode(s.c_str(), sb);
    return std::string(sb.getString(), sb.getSize());
}

std::string lowerTrim(const StringBuffer &in)
{
    StringBuffer sb(in);
    sb.trim2();
    sb.toLowerCase();
    return std::string(sb.getString(), sb.getSize());
}

} // namespace

// ---- Encoders ----

void _vmAwsS3::uriEncode(const char *text, StringBuffer &appendTo)
{
    if (!text)
        return;
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
        unsigned char c = *p;
        if (isUnreserved(c)) {
            appendTo.appendChar((char)c);
        } else if (c == '%') {
            appendTo.appendChar('%');
            for (int i = 0; i < 2 && p[1]; ++i) {
                ++p;
                char d = (char)*p;
                if (d >= 'a' && d <= 'f')
                    d = (char)(d - 'a' + 'A');
                appendTo.appendChar(d);
            }
        } else {
            appendTo.appendChar('%');
            appendTo.appendChar(hex[c >> 4]);
            appendTo.appendChar(hex[c & 15]);
        }
    }
}

void _vmAwsS3::uriEncodeQueryStr(const char *query, StringBuffer &appendTo)
{
    // Every piece is written "name=value" (a valueless "acl" as "acl="), and the pieces are
    // ordered by their encoded name, then encoded value, as the service canonicalizes them.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string &piece : splitQuery(query)) {
        size_t eq = piece.find('=');
        if (eq == std::string::npos)
            pairs.emplace_back(enc(piece), std::string());
        else
            pairs.emplace_back(enc(piece.substr(0, eq)), enc(piece.substr(eq + 1)));
    }
    writeSortedPairs(pairs, appendTo);
}

void _vmAwsS3::buildAwsCanonicalQueryParams(const char *query, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "buildAwsCanonicalQueryParams");
    log.LogData("queryParams", query ? query : "");
    out.clear();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string &piece : splitQuery(query)) {
        size_t eq = piece.find('=');
        std::string name = eq == std::string::npos ? piece : piece.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : percentDecode(piece.substr(eq + 1));
        if (log.m_verboseLogging) {
            log.LogData("name", name.c_str());
            log.LogData("value", eq == std::string::npos ? "<empty>" : value.c_str());
        }
        pairs.emplace_back(enc(name), enc(value));
    }
    writeSortedPairs(pairs, out);
    log.LogDataSb("canonicalizedQueryParams", out);
}

void _vmAwsS3::hexSha256(const unsigned char *data, unsigned len, StringBuffer &appendTo)
{
    unsigned char d[32];
    if (!_vmHash::doHash(data ? data : (const unsigned char *)"", len, 7, d))
        return;
    for (unsigned i = 0; i < 32; ++i)
        appendTo.appendHex(d[i], true, 2);
}

bool _vmAwsS3::awsHmac256_2(const unsigned char *key, unsigned keyLen, const char *message, unsigned char *out32)
{
    return Hmac::sha256_hmac(key, (int)keyLen, (const unsigned char *)message, (int)strlen(message), out32);
}

// ---- Time ----

time_t _vmAwsS3::now() const
{
    return m_fixedClock ? m_fixedClock : time(nullptr);
}

void _vmAwsS3::isoTimeNow(StringBuffer &out) const
{
    time_t t = now();
    struct tm tmv;
    gmtime_r(&t, &tmv);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
             tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    out.setString(buf);
}

void _vmAwsS3::rfc822Now(StringBuffer &out) const
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t t = now();
    struct tm tmv;
    gmtime_r(&t, &tmv);
    char buf[96];
    snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tmv.tm_wday % 7], tmv.tm_mday,
             months[tmv.tm_mon % 12], tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    out.setString(buf);
}

// ---- Version 2 ----

void _vmAwsS3::constuctAmzHeaders(const MimeHeader &header, StringBuffer &out, LogBase &log)
{
    out.clear();
    std::vector<std::string> names;
    int n = header.getNumFields();
    for (int i = 0; i < n; ++i) {
        StringBuffer name;
        header.getFieldNameUtf8(i, name);
        if (!name.beginsWithIgnoreCase("x-amz-"))
            continue;
        StringBuffer t(name);
        t.trim2();
        if (t.equalsIgnoreCase("x-amz-date"))
            continue;
        names.push_back(lowerTrim(name));
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        StringBuffer value;
        header.getMimeFieldUtf8(name.c_str(), value);
        value.trim2();
        out.append(name.c_str());
        out.appendChar(':');
        out.append(value);
        out.appendChar('\n');
    }
    if (log.m_verboseLogging && out.getSize())
        log.LogDataSb("sbAmzHeaders", out);
}

void _vmAwsS3::buildV2StringToSign(const char *verb, const MimeHeader &header, const unsigned char *data,
                                   unsigned dataLen, const char *contentMd5, const char *contentType,
                                   const char *date, const char *amzHeaders, const char *resource,
                                   StringBuffer &outContentMd5, StringBuffer &outStringToSign, LogBase &log)
{
    LogContextExitor ctx(log, "s3_buildStringToSign");
    if (amzHeaders) {
        while (*amzHeaders == ' ')
            ++amzHeaders;
        if (!*amzHeaders)
            amzHeaders = nullptr;
    }
    StringBuffer amzDate;
    if (header.getMimeFieldUtf8("x-amz-date", amzDate)) {
        amzDate.trim2();
        if (amzDate.getSize())
            date = amzDate.getString();
    }
    outContentMd5.clear();
    outStringToSign.clear();
    outStringToSign.append(verb ? verb : "");
    outStringToSign.appendChar('\n');
    if (data && dataLen) {
        unsigned char md5[16];
        _vmHash::doHash(data, dataLen, 5, md5);
        outContentMd5.appendBase64(md5, 16);
    } else if (contentMd5) {
        outContentMd5.append(contentMd5);
    }
    outStringToSign.append(outContentMd5);
    outStringToSign.appendChar('\n');
    outStringToSign.append(contentType ? contentType : "");
    outStringToSign.appendChar('\n');
    outStringToSign.append(date ? date : "");
    outStringToSign.appendChar('\n');
    if (amzHeaders)
        outStringToSign.append(amzHeaders);
    if (resource) {
        const char *q = strchr(resource, '?');
        if (q) {
            StringBuffer path, query;
            path.appendN(resource, (unsigned)(q - resource));
            query.append(q);
            path.awsNormalizeUriUtf8();
            query.awsNormalizeQueryParams();
            outStringToSign.append(path);
            outStringToSign.append(query);
        } else {
            StringBuffer path(resource);
            path.awsNormalizeUriUtf8();
            outStringToSign.append(path);
        }
    }
}

bool _vmAwsS3::computeSignature(const StringBuffer &stringToSign, StringBuffer &outBase64, LogBase &log)
{
    outBase64.clear();
    StringBuffer secret;
    getSecretKeySb(secret, log);
    unsigned char mac[20];
    bool ok = Hmac::sha1_hmac((const unsigned char *)secret.getString(), (int)secret.getSize(),
                              (const unsigned char *)stringToSign.getString(), (int)stringToSign.getSize(), mac);
    secret.secureClear();
    if (!ok)
        return false;
    return outBase64.appendBase64(mac, 20);
}

bool _vmAwsS3::awsAuthHeaderV2(const char *verb, const MimeHeader &header, const char *resource,
                               const unsigned char *data, unsigned dataLen, const char *contentMd5,
                               const char *contentType, const char *date, StringBuffer &outContentMd5,
                               StringBuffer &outAuthorization, LogBase &log)
{
    LogContextExitor ctx(log, "awsAuthHeaderV2");
    if (log.m_verboseLogging) {
        if (resource)
            log.LogData("resource", resource);
        else
            log.LogInfo("resource is NULL.");
    }
    outContentMd5.clear();
    outAuthorization.clear();
    StringBuffer amz, sts;
    constuctAmzHeaders(header, amz, log);
    buildV2StringToSign(verb, header, data, dataLen, contentMd5, contentType, date, amz.getString(), resource,
                        outContentMd5, sts, log);
    if (log.m_verboseLogging)
        log.LogBracketed("stringToSign", sts.getString());
    StringBuffer sig;
    computeSignature(sts, sig, log);
    outAuthorization.append("AWS ");
    outAuthorization.append(m_accessKeyId);
    outAuthorization.appendChar(':');
    outAuthorization.append(sig);
    return true;
}

// ---- Version 4 ----

bool _vmAwsS3::constuctAmzHeadersV4(const MimeHeader &header, StringBuffer &outCanonicalHeaders,
                                    StringBuffer &outSignedHeaders, LogBase &log)
{
    LogContextExitor ctx(log, "constructAmzHeadersV4");
    outCanonicalHeaders.clear();
    outSignedHeaders.clear();
    std::vector<std::string> names;
    bool haveHost = false, haveHash = false;
    int n = header.getNumFields();
    for (int i = 0; i < n; ++i) {
        StringBuffer name;
        header.getFieldNameUtf8(i, name);
        std::string lname = lowerTrim(name);
        if (lname.compare(0, 6, "x-amz-") != 0 && lname != "host" && lname != "content-type" &&
            lname != "content-md5")
            continue;
        if (lname == "host")
            haveHost = true;
        if (lname == "x-amz-content-sha256")
            haveHash = true;
        if (std::find(names.begin(), names.end(), lname) == names.end())
            names.push_back(lname);
    }
    if (!haveHost) {
        log.LogError("The AWS Signature Version 4 algorithm requires the HOST header to be present.");
        return false;
    }
    if (!haveHash) {
        log.LogError("The AWS Signature Version 4 algorithm requires the x-amz-content-sha256 header to be present.");
        return false;
    }
    std::sort(names.begin(), names.end());
    bool first = true;
    for (const std::string &name : names) {
        StringBuffer value;
        header.getMimeFieldUtf8(name.c_str(), value);
        value.trim2();
        outCanonicalHeaders.append(name.c_str());
        outCanonicalHeaders.appendChar(':');
        outCanonicalHeaders.append(value);
        outCanonicalHeaders.appendChar('\n');
        if (!first)
            outSignedHeaders.appendChar(';');
        first = false;
        outSignedHeaders.append(name.c_str());
    }
    if (log.m_verboseLogging) {
        log.LogDataSb("sbAmzHeaders", outCanonicalHeaders);
        log.LogDataSb("sbSignedHeaders", outSignedHeaders);
    }
    return true;
}

bool _vmAwsS3::signV4(const char *dateStamp, const char *region, const char *service,
                      const StringBuffer &stringToSign, StringBuffer &outHex, LogBase &log)
{
    outHex.clear();
    StringBuffer key;
    key.setSecureBuf(true);
    StringBuffer secret;
    getSecretKeySb(secret, log);
    key.append("AWS4");
    key.append(secret);
    secret.secureClear();
    unsigned char k1[32], k2[32], k3[32], k4[32], sig[32];
    bool ok = awsHmac256_2((const unsigned char *)key.getString(), key.getSize(), dateStamp, k1) &&
              awsHmac256_2(k1, 32, region, k2) && awsHmac256_2(k2, 32, service, k3) &&
              awsHmac256_2(k3, 32, "aws4_request", k4) &&
              Hmac::sha256_hmac(k4, 32, (const unsigned char *)stringToSign.getString(), (int)stringToSign.getSize(),
                                sig);
    key.secureClear();
    memset(k1, 0, 32);
    memset(k2, 0, 32);
    memset(k3, 0, 32);
    memset(k4, 0, 32);
    if (!ok)
        return false;
    for (int i = 0; i < 32; ++i)
        outHex.appendHex(sig[i], true, 2);
    return true;
}

bool _vmAwsS3::awsAuthHeaderV4(const char *verb, const char *canonicalUri, const char *canonicalQuery,
                               MimeHeader &header, const unsigned char *data, unsigned dataLen,
                               StringBuffer &payloadHash, StringBuffer &outAuthorization, LogBase &log)
{
    LogContextExitor ctx(log, "awsAuthHeaderV4");
    outAuthorization.clear();
    if (log.m_verboseLogging) {
        log.LogData("canonicalUri", canonicalUri ? canonicalUri : "");
        log.LogData("canonicalQueryString", canonicalQuery ? canonicalQuery : "");
    }
    StringBuffer iso;
    isoTimeNow(iso);
    header.replaceMimeFieldUtf8("x-amz-date", iso.getString(), log);
    if (payloadHash.getSize() == 0) {
        if (data && dataLen) {
            LogContextExitor hctx(log, "sha256_hash");
            hexSha256(data, dataLen, payloadHash);
        } else {
            payloadHash.append(kEmptySha256);
        }
    }
    header.replaceMimeFieldUtf8("x-amz-content-sha256", payloadHash.getString(), log);

    StringBuffer canonHeaders, signedHeaders;
    if (!constuctAmzHeadersV4(header, canonHeaders, signedHeaders, log))
        return false;

    StringBuffer creq;
    StringBuffer v(verb ? verb : "");
    v.trim2();
    v.toUpperCase();
    creq.append(v);
    creq.appendChar('\n');
    StringBuffer uri(canonicalUri && *canonicalUri ? canonicalUri : "/");
    uri.awsNormalizeUriUtf8();
    creq.append(uri);
    creq.appendChar('\n');
    uriEncodeQueryStr(canonicalQuery, creq);
    creq.appendChar('\n');
    creq.append(canonHeaders);
    creq.appendChar('\n');
    creq.append(signedHeaders);
    creq.appendChar('\n');
    creq.append(payloadHash);
    if (log.m_verboseLogging)
        log.LogBracketed("canonicalRequest", creq.getString());

    StringBuffer dateStamp(iso);
    dateStamp.chopAtFirstChar('T');
    StringBuffer scope;
    scope.append(dateStamp);
    scope.appendChar('/');
    scope.append(m_region);
    scope.appendChar('/');
    scope.append(m_serviceName);
    scope.append("/aws4_request");

    StringBuffer sts;
    sts.append("AWS4-HMAC-SHA256\n");
    sts.append(iso);
    sts.appendChar('\n');
    sts.append(scope);
    sts.appendChar('\n');
    hexSha256((const unsigned char *)creq.getString(), creq.getSize(), sts);
    if (log.m_verboseLogging)
        log.LogBracketed("stringToSign", sts.getString());

    StringBuffer sig;
    if (!signV4(dateStamp.getString(), m_region.getString(), m_serviceName.getString(), sts, sig, log))
        return false;
    log.LogDataSb("finalSignature", sig);
    outAuthorization.append("AWS4-HMAC-SHA256 Credential=");
    outAuthorization.append(m_accessKeyId);
    outAuthorization.appendChar('/');
    outAuthorization.append(scope);
    outAuthorization.append(",SignedHeaders=");
    outAuthorization.append(signedHeaders);
    outAuthorization.append(",Signature=");
    outAuthorization.append(sig);
    log.LogDataSb("authHeaderValue", outAuthorization);
    return true;
}

} // namespace velmora
