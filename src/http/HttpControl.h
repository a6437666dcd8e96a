// HttpControl: the settings record every HTTP exchange reads: the default request header
// fields, the server credentials and authentication method, the OAuth 1.0a parameters, the
// caching policy and the disk cache object, the cookie options, the redirect options, the
// size and length limits, the read time-out, and the switches set around one call. The MIME
// header reads AllowGzip and ExplicitContentType when it writes a simple request
// (MimeHeader::getHttpQuickRequestHdr).
//
// Ownership: the record owns every member and holds one reference to its ClsCache (taken at
// construction, released at destruction; null when that allocation failed, and every user
// tests it). It is never copied.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/HashMap.h"
#include "foundation/SecureData.h"
#include "foundation/StringBuffer.h"
#include "foundation/WaitTime.h"
#include "foundation/XString.h"
#include "mime/MimeHeader.h"

namespace velmora {

class ClsCache;
class LogBase;

// The caching switches and periods (periods in minutes).
class CacheControl {
public:
    virtual ~CacheControl() {}
    bool m_updateCache = true;
    bool m_fetchFromCache = true;
    bool m_ignoreNoCache = false;
    bool m_ignoreMustRevalidate = false;
    int m_defaultFreshPeriod = 10080;
    int m_freshnessAlgorithm = 1;
    int m_lmFactor = 25;
    int m_maxFreshPeriod = 525600;
    int m_minFreshPeriod = 30;
    // The archiver's switch: a response's Expires date more than 365 days in the past is
    // disregarded (the expiry then comes from max-age or the freshness rules).
    bool m_ignoreFarExpires = false;
    // The property setters store 1 for a period of 0 or less.
    void put_MaxFreshPeriod(int minutes) { m_maxFreshPeriod = minutes <= 0 ? 1 : minutes; }
    void put_MinFreshPeriod(int minutes) { m_minFreshPeriod = minutes <= 0 ? 1 : minutes; }
};

// The OAuth 1.0a record (the signing that reads it lives with the request builder). The
// secret members are wiped when the record is cleared or destroyed.
class OAuth1Params {
public:
    OAuth1Params();
    virtual ~OAuth1Params();
    void wipeSecrets();

    StringBuffer m_realm;
    StringBuffer m_consumerKey;
    StringBuffer m_consumerSecret;
    StringBuffer m_token;
    StringBuffer m_tokenSecret;
    StringBuffer m_sigMethod;
    StringBuffer m_timestamp;
    StringBuffer m_nonce;
    StringBuffer m_callback;
    StringBuffer m_verifier;
    DataBuffer m_rsaKeyDer;
    StringBuffer m_signature;
    // When set, the next signings use these instead of a fresh time stamp and nonce (for
    // reproducing published examples and peers' signatures).
    StringBuffer m_fixedTimestamp;
    StringBuffer m_fixedNonce;
};

class HttpControl {
public:
    HttpControl();
    virtual ~HttpControl();
    HttpControl(const HttpControl &) = delete;
    HttpControl &operator=(const HttpControl &) = delete;

    // "Accept-Encoding: gzip" is written when the request header has no Accept-Encoding
    // field; otherwise an empty Accept-Encoding line.
    bool getAllowGzip() const { return m_allowGzip; }
    void setAllowGzip(bool b) { m_allowGzip = b; }
    // A Content-Type field of the header is kept in a simple (body-less) request.
    bool getKeepContentTypeInSimpleRequest() const { return m_explicitContentType; }
    void setKeepContentTypeInSimpleRequest(bool b) { m_explicitContentType = b; }

    // The server password, held encrypted under m_passwordKey. The result is that of the
    // secure store; callers mark the output string secure.
    bool setPasswordX(XString &password, LogBase &log);
    bool setPasswordSb(const StringBuffer &password, LogBase &log);
    bool getPasswordX(XString &out, LogBase &log);

    // The ReadTimeout property in whole seconds.
    int get_ReadTimeout() const { return m_readTimeoutMs / 1000; }
    void put_ReadTimeout(int seconds) { m_readTimeoutMs = WaitTime::secondsToMs(seconds); }

    // Writes the settings (never a secret) in a context "HttpOptions".
    void logControlInfo(LogBase &log);

    ClsCache *getCache() const { return m_cache; }

    DataBuffer m_passwordKey;
    vmSecureString m_password;
    bool m_explicitContentType;
    bool m_contentEncodingRemoved;
    CacheControl m_cacheControl;
    ClsCache *m_cache;
    _vmHashMap m_inMemoryCookies;
    bool m_allowCookieResponseCaching;
    int m_unavailableRetryCount;
    int m_unavailableRetryWaitMs;
    StringBuffer m_redirectVerb;
    bool m_addHostHeader;
    long long m_resumePoint;
    MimeHeader m_requestHeaders;
    bool m_percentDoneOnReceive;
    bool m_allowGzip;
    StringBuffer m_streamResponseBodyPath;
    StringBuffer m_authMethod;
    XString m_login;
    XString m_loginDomain;
    OAuth1Params m_oauth1;
    XString m_authToken;
    bool m_allowHeaderFolding;
    StringBuffer m_cookieDir;
    bool m_sendCookies;
    bool m_saveCookies;
    int m_maxUrlLen;
    unsigned long long m_maxResponseSize;
    int m_readTimeoutMs;
    bool m_followRedirects;
    StringBuffer m_requiredContentType;
    bool m_renderOnly;
    StringBuffer m_renderedRequest;
    bool m_usingConnectTunnel;
    bool m_awsRequest;
};

} // namespace velmora
