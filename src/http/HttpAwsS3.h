// _vmAwsS3: the AWS credentials and S3 signing choices of one HTTP object: the signature
// version (2 or 4), the access key id, the secret access key, the region and the service
// name. The request signing of the S3 operations reads them.
//
// The secret access key is held like the object's passwords: encrypted in memory under a key
// of its own, and wiped when replaced, cleared or destroyed; it is never logged.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/SecureData.h"
#include "foundation/StringBuffer.h"
#include "mime/MimeHeader.h"

#include <time.h>

namespace velmora {

class LogBase;
class XString;

class _vmAwsS3 {
public:
    _vmAwsS3();
    virtual ~_vmAwsS3();
    _vmAwsS3(const _vmAwsS3 &) = delete;
    _vmAwsS3 &operator=(const _vmAwsS3 &) = delete;

    // A value below 4 stores 2, 4 or more stores 4.
    void setSignatureVersion(int v) { m_signatureVersion = v < 4 ? 2 : 4; }
    int getSignatureVersion() const { return m_signatureVersion; }

    // The secret as UTF-8 text; an empty text clears it.
    bool setSecretKey(const char *utf8, LogBase &log);
    // out is put in wiping mode and receives the secret (empty when none is held).
    bool getSecretKey(XString &out, LogBase &log);
    bool getSecretKeySb(StringBuffer &out, LogBase &log);
    void wipeSecretKey() { m_secretKey.secureClear(); }
    bool hasSecretKey() const { return !m_secretKey.isEmpty(); }

    // ---- Signing (HttpAwsSign.cpp) ----
    // Version 2: the "AWS id:signature" value. resource, data, contentMd5 and contentType may
    // be null; outContentMd5 receives the Content-MD5 that was signed (empty when none).
    bool awsAuthHeaderV2(const char *verb, const MimeHeader &header, const char *resource,
                         const unsigned char *data, unsigned dataLen, const char *contentMd5,
                         const char *contentType, const char *date, StringBuffer &outContentMd5,
                         StringBuffer &outAuthorization, LogBase &log);
    // Version 4: writes "x-amz-date" and "x-amz-content-sha256" into header. payloadHash is
    // used when not empty, else computed from the data and left in it. False when the header
    // has no Host field.
    bool awsAuthHeaderV4(const char *verb, const char *canonicalUri, const char *canonicalQuery,
                         MimeHeader &header, const unsigned char *data, unsigned dataLen,
                         StringBuffer &payloadHash, StringBuffer &outAuthorization, LogBase &log);
    void buildV2StringToSign(const char *verb, const MimeHeader &header, const unsigned char *data,
                             unsigned dataLen, const char *contentMd5, const char *contentType, const char *date,
                             const char *amzHeaders, const char *resource, StringBuffer &outContentMd5,
                             StringBuffer &outStringToSign, LogBase &log);
    void constuctAmzHeaders(const MimeHeader &header, StringBuffer &out, LogBase &log);
    bool constuctAmzHeadersV4(const MimeHeader &header, StringBuffer &outCanonicalHeaders,
                              StringBuffer &outSignedHeaders, LogBase &log);
    // HMAC-SHA1 under the secret, base64 without line breaks.
    bool computeSignature(const StringBuffer &stringToSign, StringBuffer &outBase64, LogBase &log);
    // Lower-case hex HMAC-SHA256 of the string to sign under the Version 4 key of the date
    // stamp, region and service.
    bool signV4(const char *dateStamp, const char *region, const char *service, const StringBuffer &stringToSign,
                StringBuffer &outHex, LogBase &log);

    // The current UTC time as "YYYYMMDDTHHMMSSZ" and as an RFC 822 date; a clock fixed by
    // setFixedClock (0 returns to the system clock) is used instead when set.
    void isoTimeNow(StringBuffer &out) const;
    void rfc822Now(StringBuffer &out) const;
    time_t now() const;
    void setFixedClock(time_t t) { m_fixedClock = t; }

    static void hexSha256(const unsigned char *data, unsigned len, StringBuffer &appendTo);
    static bool awsHmac256_2(const unsigned char *key, unsigned keyLen, const char *message, unsigned char *out32);
    // AWS URI encoding of one name or value ('/' encoded; an existing %XX kept, upper-cased).
    static void uriEncode(const char *text, StringBuffer &appendTo);
    // Version 4 canonical query: every piece as encoded name '=' encoded value (a valueless
    // piece gets '=' too), sorted by encoded name, then encoded value.
    static void uriEncodeQueryStr(const char *query, StringBuffer &appendTo);
    // The same for queries whose values may already be percent-encoded (decoded first).
    static void buildAwsCanonicalQueryParams(const char *query, StringBuffer &out, LogBase &log);

    StringBuffer m_accessKeyId;
    StringBuffer m_region;
    StringBuffer m_serviceName;

private:
    int m_signatureVersion;
    time_t m_fixedClock;
    DataBuffer m_secretKeyKey;
    vmSecureString m_secretKey;
};

class HttpControl;

// The request settings one S3 operation changes, put back when the guard is destroyed: the
// whole request header (Host, Content-Type and the fields the signing wrote: Authorization,
// Date, x-amz-date, x-amz-content-sha256, Content-MD5), AutoAddHostHeader, the explicit
// content-type mark, the AWS request-line switch and FollowRedirects.
class _s3SaveRestore {
public:
    _s3SaveRestore();
    virtual ~_s3SaveRestore();
    _s3SaveRestore(const _s3SaveRestore &) = delete;
    _s3SaveRestore &operator=(const _s3SaveRestore &) = delete;
    // Records the settings, switches automatic Host off, sets Host (an empty host removes
    // it) and removes Content-Type.
    void saveSettings(HttpControl &control, const char *host, LogBase &log);

private:
    HttpControl *m_control;
    bool m_autoHost;
    bool m_explicitContentType;
    bool m_awsRequest;
    bool m_followRedirects;
    MimeHeader m_savedHeader;
};

} // namespace velmora
