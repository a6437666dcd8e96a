// ClsHttp: the HTTP implementation object behind the public HTTP handle: every setting, the
// default request header fields, the URL variables, the connection pool and the result of
// the last request, with the quick string requests that run the whole client road (URL
// variables, pool, challenges, redirects, cache, cookies, gzip, UTF-8 text, the 400 rule).
//
// Request headers set through SetRequestHeader are remembered, so ClearHeaders removes
// exactly those (the Accept field and the header properties stay). "Host" turns
// AutoAddHostHeader off while it is set; "Content-Type" marks the type as explicit.
//
// A new client certificate (SetSslClientCert, SetSslClientCertPem, SetSslClientCertPfx)
// empties the pool and its saved TLS sessions, so the next connection presents it.
#pragma once

#include <initializer_list>

#include "api/BgTask.h"
#include "foundation/DataBuffer.h"
#include "foundation/ParamSet.h"
#include "foundation/ProgressMonitor.h"
#include "http/ClsHttpBase.h"
#include "http/HttpAwsS3.h"

namespace velmora {

class ClsBinData;
class ClsCert;
class ClsDateTime;
class ClsHashtable;
class ClsSecureString;
class ClsStringArray;
class ClsHttpRequest;
class ClsHttpResponse;
class ClsJsonObject;
class ClsXml;
class ClsPrivateKey;
class ClsStringBuilder;
class DataBuffer;
class ProgressEvent;
class _vmHttpRequest;
class _vmOutput;

class ClsHttp : public _clsHttp, public _clsBgTask {
public:
    ClsHttp();
    ~ClsHttp() override;
    static ClsHttp *createNewCls();

    void dotNetDispose() override;
    void afterInstallNewClientCert(LogBase &log) override;
    void put_BandwidthThrottleUp(int n) override;
    void put_BandwidthThrottleDown(int n) override;

    // ---- Request headers ----
    bool SetRequestHeader(XString &name, XString &value);
    // The private key of OAuth 1.0a's RSA-SHA1 and RSA-SHA256 signatures: the held key is
    // cleared, then the key's private DER form kept. False when the key gives none (the held
    // key stays cleared); a key that is not RSA fails when a request is signed.
    bool SetOAuthRsaKey(ClsPrivateKey &key);
    void setRequestHeader(XString &name, XString &value, LogBase &log);
    bool AddQuickHeader(XString &name, XString &value);
    bool GetRequestHeader(XString &name, XString &out);
    bool HasRequestHeader(XString &name);
    bool RemoveRequestHeader(XString &name);
    bool RemoveQuickHeader(XString &name);
    void removeRequestHeader(XString &name, LogBase &log);
    void ClearHeaders();

    // ---- URL variables ----
    bool SetUrlVar(XString &name, XString &value);
    void ClearUrlVars();

    // ---- Quick string requests ----
    bool QuickGetStr(XString &url, XString &out, ProgressEvent *ev);
    bool QuickDeleteStr(XString &url, XString &out, ProgressEvent *ev);
    bool QuickPutStr(XString &url, XString &out, ProgressEvent *ev);
    // The body bytes of a GET (the 400 rule applies).
    bool QuickGet(XString &url, DataBuffer &out, ProgressEvent *ev);

    // ---- Quick requests into bytes, builders and objects; downloads (ClsHttpDownload.cpp) ----
    bool QuickGetBd(XString &url, ClsBinData &bd, ProgressEvent *ev);
    bool QuickGetSb(XString &url, ClsStringBuilder &sb, ProgressEvent *ev);
    // A response object whatever the status; null when no response arrived.
    ClsHttpResponse *QuickGetObj(XString &url, ProgressEvent *ev);
    ClsHttpResponse *QuickRequest(XString &verb, XString &url, ProgressEvent *ev);
    // A HEAD of the URL with the default header fields less User-Agent, Accept,
    // Accept-Language, Content-Type, Content-Length and Accept-Encoding.
    ClsHttpResponse *GetHead(XString &url, ProgressEvent *ev);
    ClsHttpResponse *getHead(XString &url, bool background, ProgressEvent *ev, LogBase &log);
    bool DownloadBd(XString &url, ClsBinData &bd, ProgressEvent *ev);
    // The body decoded from charset, appended to the builder's text.
    bool DownloadSb(XString &url, XString &charset, ClsStringBuilder &sb, ProgressEvent *ev);
    // The encoded digest of the body; an unknown hash name fails before any request.
    bool DownloadHash(XString &url, XString &hashAlg, XString &encoding, XString &out, ProgressEvent *ev);
    // Appends what follows the object's bytes (a 206 at that offset), or replaces them with
    // a 200's whole content; anything else fails and leaves them.
    bool ResumeDownloadBd(XString &url, ClsBinData &bd, ProgressEvent *ev);
    // A new file replaces the old one only after a complete 2xx response.
    bool Download(XString &url, XString &localPath, ProgressEvent *ev);
    bool DownloadAppend(XString &url, XString &localPath, ProgressEvent *ev);
    // A 206 from the file's size appends; a 200 rewrites the file; anything else fails and
    // leaves the file as it was.
    bool ResumeDownload(XString &url, XString &localPath, ProgressEvent *ev);
    // The quick byte request: the body into body, the exchange's result into result; the
    // status is the caller's to judge. LastResponseBody as the byte methods keep it. With a
    // sink the body goes there as it arrives instead (body stays empty). A failed exchange
    // leaves body empty and its block freed.
    bool quickRequestDb(const char *verb, XString &url, HttpResult &result, DataBuffer &body, ProgressMonitor *pm,
                        LogBase &log, _vmOutput *sink = nullptr);
    bool downloadInner(XString &url, XString &localPath, bool append, bool resume, ProgressMonitor *pm,
                       LogBase &log);
    bool downloadHash(XString &url, XString &hashAlg, XString &encoding, XString &out, bool background,
                      ProgressEvent *ev, LogBase &log);
    ClsHttpResponse *quickRequestObj(const char *method, const char *verb, XString &url, bool background,
                                     ProgressEvent *ev, LogBase &log);

    // ---- Utility methods (ClsHttpUtil.cpp) ----
    // RFC 3986 over the UTF-8 bytes: letters, digits and ",-._~" stay, all else is %XX.
    static bool UrlEncode(XString &text, XString &out);
    // "+" is a space, %XX a byte; the bytes are read as UTF-8.
    static bool UrlDecode(XString &text, XString &out);
    bool GetDomain(XString &url, XString &out);
    bool GetUrlPath(XString &url, XString &out);
    bool ExtractMetaRefreshUrl(XString &html, XString &out);
    // The request header a quick GET of the URL would send; nothing is sent.
    bool RenderGet(XString &url, XString &out);
    // The current UTC time as "Tue, 15 Nov 1994 08:12:31 +0000".
    bool GenTimeStamp(XString &out);
    // The certificate the server presents in a TLS handshake (verified as the object's TLS
    // settings say); null when the handshake fails or none came.
    ClsCert *GetServerSslCert(XString &domain, int port, ProgressEvent *ev);
    // GetServerSslCert's work into the caller's log (the caller holds the lock).
    ClsCert *serverSslCert(XString &domain, int port, ProgressEvent *ev, LogBase &log);
    bool CloseAllConnections(ProgressEvent *ev);
    // The process-wide DNS cache is emptied (every object is affected).
    void DnsCacheClear();
    void ClearInMemoryCookies();
    // Sleeps on the calling thread.
    void SleepMs(int ms);
    // The cookie document (XML text) of the domain's base domain: a file in CookieDir, or the
    // in-memory store when CookieDir is empty or "memory". SetCookieXml stores the text as
    // given.
    bool GetCookieXml(XString &domain, XString &out);
    bool SetCookieXml(XString &domain, XString &xml);
    // The file that receives the response bodies of full requests (empty: memory).
    void get_StreamResponseBodyPath(XString &out);
    void put_StreamResponseBodyPath(XString &v);

    // ---- Last result ----
    int get_LastStatus();
    void get_LastStatusText(XString &out);
    void get_LastHeader(XString &out);
    void get_LastResponseHeader(XString &out);
    void get_LastContentType(XString &out);
    void get_LastModDate(XString &out);
    void get_LastResponseBody(XString &out);
    bool get_KeepResponseBody() const { return m_keepResponseBody; }
    void put_KeepResponseBody(bool b) { m_keepResponseBody = b; }
    // "Last-Modified" text as year-month-day; empty when it does not read.
    static void lastModDate(const char *lastModified, StringBuffer &out);

    // ---- Properties of the settings record ----
    bool get_SendCookies() const { return m_ctl.m_sendCookies; }
    void put_SendCookies(bool b) { m_ctl.m_sendCookies = b; }
    bool get_SaveCookies() const { return m_ctl.m_saveCookies; }
    void put_SaveCookies(bool b) { m_ctl.m_saveCookies = b; }
    void get_CookieDir(XString &out);
    void put_CookieDir(XString &v);
    bool get_AutoAddHostHeader() const { return m_ctl.m_addHostHeader; }
    void put_AutoAddHostHeader(bool b);
    bool get_AllowGzip() const { return m_ctl.m_allowGzip; }
    void put_AllowGzip(bool b) { m_ctl.m_allowGzip = b; }
    bool get_AllowHeaderFolding() const { return m_ctl.m_allowHeaderFolding; }
    void put_AllowHeaderFolding(bool b) { m_ctl.m_allowHeaderFolding = b; }
    void get_RedirectVerb(XString &out);
    void put_RedirectVerb(XString &v);
    void get_RequiredContentType(XString &out);
    void put_RequiredContentType(XString &v);
    bool getAuthFlag(const char *word);
    void putAuthFlag(const char *word, bool b);
    bool get_NtlmAuth() { return getAuthFlag("ntlm"); }
    void put_NtlmAuth(bool b) { putAuthFlag("ntlm", b); }
    bool get_DigestAuth() { return getAuthFlag("digest"); }
    void put_DigestAuth(bool b) { putAuthFlag("digest", b); }
    bool get_BasicAuth() { return getAuthFlag("basic"); }
    void put_BasicAuth(bool b) { putAuthFlag("basic", b); }
    bool get_NegotiateAuth() { return getAuthFlag("negotiate"); }
    void put_NegotiateAuth(bool b) { putAuthFlag("negotiate", b); }
    bool get_OAuth1() { return getAuthFlag("oauth1"); }
    void put_OAuth1(bool b) { putAuthFlag("oauth1", b); }
    bool get_IgnoreNoCache() const { return m_ctl.m_cacheControl.m_ignoreNoCache; }
    void put_IgnoreNoCache(bool b) { m_ctl.m_cacheControl.m_ignoreNoCache = b; }
    bool get_IgnoreMustRevalidate() const { return m_ctl.m_cacheControl.m_ignoreMustRevalidate; }
    void put_IgnoreMustRevalidate(bool b) { m_ctl.m_cacheControl.m_ignoreMustRevalidate = b; }
    int get_DefaultFreshPeriod() const { return m_ctl.m_cacheControl.m_defaultFreshPeriod; }
    void put_DefaultFreshPeriod(int n) { m_ctl.m_cacheControl.m_defaultFreshPeriod = n; }
    int get_FreshnessAlgorithm() const { return m_ctl.m_cacheControl.m_freshnessAlgorithm; }
    void put_FreshnessAlgorithm(int n) { m_ctl.m_cacheControl.m_freshnessAlgorithm = n; }
    int get_LMFactor() const { return m_ctl.m_cacheControl.m_lmFactor; }
    void put_LMFactor(int n) { m_ctl.m_cacheControl.m_lmFactor = n; }
    int get_MaxFreshPeriod();
    void put_MaxFreshPeriod(int n);
    int get_MinFreshPeriod();
    void put_MinFreshPeriod(int n);
    void getHeaderProperty(const char *name, XString &out);
    void putHeaderProperty(const char *name, XString &v) { setQuickHeader(name, v); }
    int get_MaxConnections() { return m_pool.getMaxConnections(); }
    void put_MaxConnections(int n) { m_pool.setMaxConnections(n); }
    void get_SessionLogFilename(XString &out);
    void put_SessionLogFilename(XString &v);
    static int get_SendBufferSize();
    static void put_SendBufferSize(int n);

    // ---- Requests with bodies (ClsHttpBodies.cpp) ----
    // The bool methods answer the response text and fail on a status of 400 or more. The
    // methods answering a response object (the caller owns it) answer it whatever the
    // status; PText, PTextSb, PBinary, PBinaryBd and PFile log "Failed." for a status of 400
    // or more. Null means no whole response arrived; the reason is in LastErrorText.
    bool PostBinary(XString &url, DataBuffer &bytes, XString &contentType, bool md5, bool gzip, XString &out,
                    ProgressEvent *ev);
    bool PutBinary(XString &url, DataBuffer &bytes, XString &contentType, bool md5, bool gzip, XString &out,
                   ProgressEvent *ev);
    bool PutText(XString &url, XString &text, XString &charset, XString &contentType, bool md5, bool gzip,
                 XString &out, ProgressEvent *ev);
    bool XmlRpc(XString &url, XString &xml, XString &out, ProgressEvent *ev);
    bool XmlRpcPut(XString &url, XString &xml, XString &out, ProgressEvent *ev);
    ClsHttpResponse *PText(XString &verb, XString &url, XString &text, XString &charset, XString &contentType,
                           bool md5, bool gzip, ProgressEvent *ev);
    ClsHttpResponse *PTextSb(XString &verb, XString &url, ClsStringBuilder &sb, XString &charset,
                             XString &contentType, bool md5, bool gzip, ProgressEvent *ev);
    ClsHttpResponse *PBinary(XString &verb, XString &url, DataBuffer &bytes, XString &contentType, bool md5,
                             bool gzip, ProgressEvent *ev);
    ClsHttpResponse *PBinaryBd(XString &verb, XString &url, ClsBinData &bd, XString &contentType, bool md5,
                               bool gzip, ProgressEvent *ev);
    // The file is streamed; md5 and gzip have no effect.
    ClsHttpResponse *PFile(XString &verb, XString &url, XString &localPath, XString &contentType, bool md5,
                           bool gzip, ProgressEvent *ev);
    ClsHttpResponse *PostJson(XString &url, XString &json, ProgressEvent *ev);
    ClsHttpResponse *PostJson2(XString &url, XString &contentType, XString &json, ProgressEvent *ev);
    ClsHttpResponse *PostJson3(XString &url, XString &contentType, ClsJsonObject &json, ProgressEvent *ev);
    ClsHttpResponse *PostXml(XString &url, XString &xml, XString &charset, ProgressEvent *ev);
    // The request object keeps the verb, content type, path and query set here.
    ClsHttpResponse *PostUrlEncoded(XString &url, ClsHttpRequest &request, ProgressEvent *ev);
    // domain is a host name or IP address (an IPv6 literal with or without brackets), not a URL.
    ClsHttpResponse *SynchronousRequest(XString &domain, int port, bool tls, ClsHttpRequest &request,
                                        ProgressEvent *ev);

    // ---- For other library code (the caller holds the lock, or owns the object alone) ----
    // True only when a whole response with a status below 400 arrived; the body in respBody.
    bool binaryRequest(const char *verb, XString &url, const char *filePath, DataBuffer &bytes,
                       XString &contentType, bool md5, bool gzip, HttpResult &result, DataBuffer &respBody,
                       bool background, ProgressEvent *ev, LogBase &log);
    bool binaryRequestX(const char *verb, XString &url, const char *filePath, DataBuffer &bytes,
                        XString &contentType, bool md5, bool gzip, HttpResult &result, XString &out,
                        bool background, ProgressEvent *ev, LogBase &log);
    // True for a whole final response whatever its status.
    bool fullRequest(const StringBuffer &host, int port, bool tls, bool ipv6, _vmHttpRequest &req,
                     HttpResult &result, DataBuffer &body, bool background, ProgressEvent *ev, LogBase &log);
    bool fullRequestDb(UrlObject &u, _vmHttpRequest &req, HttpResult &result, DataBuffer &body, bool background,
                       ProgressEvent *ev, LogBase &log);
    ClsHttpResponse *fullRequestC(UrlObject &u, _vmHttpRequest &req, bool background, ProgressEvent *ev,
                                  LogBase &log);
    bool fullRequestText(const char *verb, XString &url, XString &text, XString &charset, XString &contentType,
                         bool md5, bool gzip, XString &out, bool background, ProgressEvent *ev, LogBase &log);
    // The default header fields copied in (each replacing the request's own), Host (port only
    // when not the scheme's default, IPv6 in brackets) and Accept-Encoding.
    void finalizeRequestHeader(_vmHttpRequest &req, const StringBuffer &host, int port, bool tls, LogBase &log);
    void saveLastResponseBody(HttpResult &result, DataBuffer &body, LogBase &log);
    ClsHttpResponse *postBody(XString &url, XString &bodyText, ProgressEvent *ev, LogBase &log);
    ClsHttpResponse *postUrlEncodedUtf8(XString &url, ClsHttpRequest &request, ProgressEvent *ev, LogBase &log);
    bool postBinary(XString &url, DataBuffer &bytes, XString &contentType, bool md5, bool gzip, XString &out,
                    bool background, ProgressEvent *ev, LogBase &log);
    bool putBinary(XString &url, DataBuffer &bytes, XString &contentType, bool md5, bool gzip, XString &out,
                   bool background, ProgressEvent *ev, LogBase &log);
    ClsHttpResponse *postJson(XString &url, XString &contentType, XString &json, bool background, ProgressEvent *ev,
                              LogBase &log);
    // ---- OAuth 1.0a parameters (the settings record's; the two secrets wipe when freed) ----
    void get_OAuthRealm(XString &out) { getOAuthText(m_ctl.m_oauth1.m_realm, out); }
    void put_OAuthRealm(XString &v) { putOAuthText(m_ctl.m_oauth1.m_realm, v, false); }
    void get_OAuthCallback(XString &out) { getOAuthText(m_ctl.m_oauth1.m_callback, out); }
    void put_OAuthCallback(XString &v) { putOAuthText(m_ctl.m_oauth1.m_callback, v, false); }
    void get_OAuthConsumerKey(XString &out) { getOAuthText(m_ctl.m_oauth1.m_consumerKey, out); }
    void put_OAuthConsumerKey(XString &v) { putOAuthText(m_ctl.m_oauth1.m_consumerKey, v, false); }
    void get_OAuthConsumerSecret(XString &out) { getOAuthText(m_ctl.m_oauth1.m_consumerSecret, out); }
    void put_OAuthConsumerSecret(XString &v) { putOAuthText(m_ctl.m_oauth1.m_consumerSecret, v, true); }
    void get_OAuthToken(XString &out) { getOAuthText(m_ctl.m_oauth1.m_token, out); }
    void put_OAuthToken(XString &v) { putOAuthText(m_ctl.m_oauth1.m_token, v, false); }
    void get_OAuthTokenSecret(XString &out) { getOAuthText(m_ctl.m_oauth1.m_tokenSecret, out); }
    void put_OAuthTokenSecret(XString &v) { putOAuthText(m_ctl.m_oauth1.m_tokenSecret, v, true); }
    void get_OAuthSigMethod(XString &out) { getOAuthText(m_ctl.m_oauth1.m_sigMethod, out); }
    void put_OAuthSigMethod(XString &v) { putOAuthText(m_ctl.m_oauth1.m_sigMethod, v, false); }
    void get_OAuthVerifier(XString &out) { getOAuthText(m_ctl.m_oauth1.m_verifier, out); }
    void put_OAuthVerifier(XString &v) { putOAuthText(m_ctl.m_oauth1.m_verifier, v, false); }

    // ---- Retries of an unavailable server (the settings record's; not on the public handle) ----
    int get_UnavailableRetryCount() const { return m_ctl.m_unavailableRetryCount; }
    void put_UnavailableRetryCount(int n) { m_ctl.m_unavailableRetryCount = n; }
    int get_UnavailableRetryWaitMs() const { return m_ctl.m_unavailableRetryWaitMs; }
    void put_UnavailableRetryWaitMs(int ms) { m_ctl.m_unavailableRetryWaitMs = ms; }

    // ---- S3 state (lock) ----
    void get_AwsAccessKey(XString &out);
    void put_AwsAccessKey(XString &v);
    // The secret is held encrypted in memory; the output is a wiping string.
    void get_AwsSecretKey(XString &out);
    void put_AwsSecretKey(XString &v);
    void get_AwsEndpoint(XString &out);
    void put_AwsEndpoint(XString &v);
    void get_AwsRegion(XString &out);
    void put_AwsRegion(XString &v);
    int get_AwsSignatureVersion();
    // Below 4 stores 2; 4 or more stores 4.
    void put_AwsSignatureVersion(int v);
    void get_AwsSubResources(XString &out);
    // Stored without its leading '?' characters.
    void put_AwsSubResources(XString &v);
    bool get_S3Ssl();
    void put_S3Ssl(bool b);

    // ---- S3 operations and presigned URLs (ClsHttpS3.cpp) ----
    // Each request is signed under AwsSignatureVersion; the fields written for it
    // (Authorization, Date, x-amz-*, Content-MD5, Host) are gone from the request header
    // afterwards. AwsSubResources are signed and sent in the URL's query.
    bool S3_GenerateUrl(XString &bucketName, XString &path, ClsDateTime &expireTime, XString &outUrl);
    bool S3_GenPresignedUrl(XString &httpVerb, bool useHttps, XString &bucketName, XString &path,
                            int numSecondsValid, XString &awsService, XString &outUrl);
    bool S3_GenerateUrlV4(bool useHttps, XString &bucketName, XString &path, int numSecondsValid,
                          XString &awsService, XString &outUrl);
    bool S3_ListBuckets(XString &out, ProgressEvent *ev);
    // bucketName may be followed by '?' and listing parameters.
    bool S3_ListBucketObjects(XString &bucketName, XString &out, ProgressEvent *ev);
    bool S3_CreateBucket(XString &bucketName, ProgressEvent *ev);
    bool S3_DeleteBucket(XString &bucketName, ProgressEvent *ev);
    bool S3_DeleteObject(XString &bucketName, XString &objectName, ProgressEvent *ev);
    // A name "key;VersionId=v" deletes that version. The caller owns the response.
    ClsHttpResponse *S3_DeleteMultipleObjects(XString &bucketName, ClsStringArray &objectNames, ProgressEvent *ev);
    // 1 exists (2xx/3xx), 0 absent or refused, -1 no answer.
    int S3_FileExists(XString &bucketName, XString &objectName, ProgressEvent *ev);
    bool S3_DownloadFile(XString &bucketName, XString &objectName, XString &localFilePath, ProgressEvent *ev);
    bool S3_DownloadBytes(XString &bucketName, XString &objectName, DataBuffer &out, ProgressEvent *ev);
    bool S3_DownloadBd(XString &bucketName, XString &objectName, ClsBinData &bd, ProgressEvent *ev);
    bool S3_DownloadString(XString &bucketName, XString &objectName, XString &charset, XString &out,
                           ProgressEvent *ev);
    bool S3_UploadFile(XString &localFilePath, XString &contentType, XString &bucketName, XString &objectName,
                       ProgressEvent *ev);
    bool S3_UploadBytes(DataBuffer &bytes, XString &contentType, XString &bucketName, XString &objectName,
                        ProgressEvent *ev);
    bool S3_UploadBd(ClsBinData &bd, XString &contentType, XString &bucketName, XString &objectName,
                     ProgressEvent *ev);
    bool S3_UploadString(XString &text, XString &charset, XString &contentType, XString &bucketName,
                         XString &objectName, ProgressEvent *ev);
    bool s3_domain(const char *bucketName, StringBuffer &out, LogBase &log);
    bool s3_GenerateUrlV2(const char *bucketName, const char *path, long long expireUnix, XString &outUrl,
                          LogBase &log);
    bool s3_GenerateUrlV4(const char *httpVerb, bool useHttps, const char *bucketName, const char *path,
                          int numSecondsValid, const char *awsService, XString &outUrl, LogBase &log);

    // ---- OAuth 2 JWT bearer grant (ClsHttpOAuth2.cpp) ----
    bool G_SvcOauthAccessToken(XString &iss, XString &scope, XString &subEmail, int numSec, ClsCert &cert,
                               XString &outAccessToken, ProgressEvent *ev);
    bool G_SvcOauthAccessToken2(ClsHashtable &claims, int numSec, ClsCert &cert, XString &outAccessToken,
                                ProgressEvent *ev);
    bool g_SvcOauthAccessToken2(ClsHashtable &claims, int numSec, ClsCert &cert, XString &outAccessToken,
                                bool background, ProgressEvent *ev, LogBase &log);
    // The token endpoint used when the claims name no "aud".
    StringBuffer m_oauth2TokenUrl;

    // ---- SharePoint Online claims login (ClsHttpClaims.cpp) ----
    // Leaves the site's sign-in cookie in the cookie store (SaveCookies and SendCookies on,
    // CookieDir "memory" unless one is set); the extra-parameter JSON is not read.
    bool SharePointOnlineAuth(XString &siteUrl, XString &username, ClsSecureString &password, ClsJsonObject &extra,
                              ProgressEvent *ev);
    // The online login service that answers "/GetUserRealm.srf" and "/extSTS.srf".
    StringBuffer m_spoLoginUrl;

    // ---- OCSP (RFC 6960, ClsHttpOcsp.cpp) and RFC 3161 time-stamp requests (ClsHttpTimestamp.cpp) ----
    // A JSON request description into a DER OCSPRequest (the binary object's bytes replaced).
    bool CreateOcspRequest(ClsJsonObject &json, ClsBinData &outBinData);
    // A DER OCSPResponse into JSON: 0 a successful reply read in full, 6 unauthorized, -1 any
    // other reply and input that is not a reply. Only parses: no signature or date is checked.
    int ParseOcspReply(ClsBinData &binData, ClsJsonObject &outJson);
    // The OCSP status of the certificate a TLS server presents: 0 good, 1 revoked, 2 unknown,
    // -1 for every failure, and also when the reply's signature, responder, CertID, nonce or
    // dates do not hold. The POST to the responder carries none of the object's credentials.
    int OcspCheck(XString &domain, int port, ProgressEvent *ev);
    // The DER TimeStampReq for a digest given in base64 (the binary object's bytes replaced);
    // the request's DER is kept for VerifyTimestampReply.
    bool CreateTimestampRequest(XString &hashAlg, XString &hashVal, XString &reqPolicyOid, bool addNonce,
                                bool reqTsaCert, ClsBinData &outBinData);
    // 0/1 granted (with mods) and the token verified against the last CreateTimestampRequest,
    // 2 and above the reply's refusal status, -1 not a reply or no request made, -2 a token
    // whose signature, imprint or nonce does not hold.
    int VerifyTimestampReply(ClsBinData &timestampReply, ClsCert &tsaCert);
    bool createOcspRequest(ClsJsonObject &json, DataBuffer &out, LogBase &log);
    int parseOcspReply(DataBuffer &reply, ClsJsonObject &json, LogBase &log);
    bool ocspReplyXmlToJson(ClsXml &xml, ClsJsonObject &json, LogBase &log);
    // The DER of the last CreateTimestampRequest (empty until one succeeds).
    DataBuffer m_lastTimestampRequest;

    // ---- Progress of a request ----
    // Every request method routes its progress through the event recorder of the background
    // state: for the span of one exchange the recorded events and the recorder's abort flag
    // are cleared, the caller's event (or none) is attached and a progress monitor is built
    // over the recorder (HeartbeatMs, PercentDoneScale, no expected total). succeeded() tells
    // the monitor to consume the remaining percentage; the event is detached at scope end.
    class ProgressRoute {
    public:
        ProgressRoute(ClsHttp &http, ProgressEvent *ev);
        ~ProgressRoute();
        ProgressMonitor *pm() { return m_pmp.getPm(); }
        void succeeded(LogBase &log) { m_pmp.consumeRemaining(log); }

    private:
        EventHistorian &m_recorder;
        ProgressMonitorPtr m_pmp;
        ProgressRoute(const ProgressRoute &) = delete;
        ProgressRoute &operator=(const ProgressRoute &) = delete;
    };

    // ---- Background-thread mode (ClsHttpBg.cpp) ----
    // When UseBgThread is on, a request method with a background form copies its arguments
    // and a method id into the background record, starts one thread for the request and
    // returns at once (false for a thread that cannot start; an object result is always
    // null). The thread holds a reference to this object for its whole run, takes the
    // object's lock for the request and leaves the outcome in the record: the success flag,
    // the result string, data or integer of the id, the background response object, and the
    // request's log as the background log. While it is marked running, every such method
    // fails with "Cannot do this while background HTTP task on this object instance is
    // running."
    //
    // One copied argument of a background request.
    struct BgArg {
        enum Kind { kText, kBytes, kInt, kBool, kObject };
        BgArg(XString &s) : kind(kText), text(&s) {}
        BgArg(DataBuffer &d) : kind(kBytes), bytes(&d) {}
        BgArg(int v) : kind(kInt), num(v) {}
        BgArg(bool b) : kind(kBool), num(b ? 1 : 0) {}
        // Pushed with a reference of its own (null is pushed as nothing).
        BgArg(ClsBase *o) : kind(kObject), obj(o) {}
        Kind kind;
        XString *text = nullptr;
        DataBuffer *bytes = nullptr;
        int num = 0;
        ClsBase *obj = nullptr;
    };
    // The start of a request method with a background form (ids of ClsHttpBg.cpp), before
    // it runs: true when the call is settled here, refused (a background request runs) or
    // started in the background, with its bool answer in result; false when it is to run
    // now (always on the background thread itself).
    bool bgDivert(int id, const char *method, std::initializer_list<BgArg> args, bool &result);
    // The first line of a method with a background form: settled by bgDivert, a bool method
    // answers its result, an object method null, an int method -1.
#define HTTP_BG_START(answer, id, name, ...)                                                                           \
    do {                                                                                                               \
        bool bgResult_ = false;                                                                                        \
        if (bgDivert(id, name, {__VA_ARGS__}, bgResult_))                                                              \
            return answer;                                                                                             \
    } while (0)
#define HTTP_BG_BOOL(id, name, ...) HTTP_BG_START(bgResult_, id, name, __VA_ARGS__)
#define HTTP_BG_OBJ(id, name, ...) HTTP_BG_START(nullptr, id, name, __VA_ARGS__)
#define HTTP_BG_INT(id, name, ...) HTTP_BG_START(-1, id, name, __VA_ARGS__)
    // The base's check, passed on the background thread while it runs its own request.
    bool checkBgTaskRunning(LogBase &log);
    // Starts the thread of the stored request; false ("Failed to start thread") when it
    // cannot be created (the running flag is then cleared).
    bool startBgThread(LogBase &log);

    // ---- The response object of a background request (lock) ----
    // Takes over the caller's reference to resp (null only releases the one held); the one
    // held before is released.
    void setBgResponse(ClsBase *resp);
    // Hands the held reference to the caller (null when none) and holds none.
    ClsBase *takeBgResponse();
    bool hasBgResponse();

    _vmParamSet m_setHeaders;
    _vmAwsS3 m_awsS3;
    StringBuffer m_awsSubResources;
    StringBuffer m_awsEndpoint;
    bool m_s3Ssl;

private:
    // The state and named steps of OcspCheck (ClsHttpOcsp.cpp).
    struct OcspCheckRun;
    // urlIn trimmed and with the URL variables substituted into url, then parsed into u;
    // false ("Failed.") when it does not parse.
    bool prepareUrl(XString &urlIn, XString &url, UrlObject &u, LogBase &log);
    bool binaryText(const char *method, XString &url, DataBuffer &bytes, XString &contentType, bool md5, bool gzip,
                    XString &out, ProgressEvent *ev);
    bool xmlRpc(const char *method, const char *verb, XString &url, XString &xml, XString &out, ProgressEvent *ev);
    ClsHttpResponse *pBinary(const char *verb, XString &url, const char *filePath, DataBuffer &bytes,
                             long long bodySize, XString &contentType, bool md5, bool gzip, bool background,
                             ProgressEvent *ev, LogBase &log);
    ClsHttpResponse *pText(const char *method, XString &verb, XString &url, XString &text, XString &charset,
                           XString &contentType, bool md5, bool gzip, ProgressEvent *ev);
    ClsHttpResponse *postUrlEncodedInner(XString &url, UrlObject &u, ClsHttpRequest &request, ProgressEvent *ev,
                                         LogBase &log);
    void getOAuthText(const StringBuffer &field, XString &out);
    void putOAuthText(StringBuffer &field, XString &v, bool secret);
    ClsBase *m_bgResponse;
    // The background thread's run: the request of the stored id, its outcome stored.
    static void bgThreadMain(ClsHttp *http);
    bool runBgRequest(int id);
    bool quickStr(const char *method, const char *verb, XString &url, XString &out, ProgressEvent *ev);
    bool bytesGet(const char *method, XString &url, DataBuffer &out, ProgressEvent *ev);
    bool fileDownload(const char *method, XString &url, XString &localPath, bool append, bool resume,
                      ProgressEvent *ev);
    void dropPool(LogBase &log);

    // ---- S3 steps (ClsHttpS3.cpp) ----
    bool s3_prepare(const char *verb, const StringBuffer &host, const char *resource, const char *canonUri,
                    const char *canonQuery, const unsigned char *data, unsigned dataLen, const char *contentMd5,
                    const char *contentType, StringBuffer &payloadHash, bool isUpload, _s3SaveRestore &guard,
                    LogBase &log);
    void s3_names(const char *bucketIn, const char *objectIn, StringBuffer &bucket, StringBuffer &object);
    void s3_objectTargets(const StringBuffer &bucket, const StringBuffer &object, StringBuffer &host,
                          StringBuffer &resource, StringBuffer &canonUri, StringBuffer &url);
    int s3_statusOf();
    bool s3_exchange(const char *verb, const StringBuffer &url, DataBuffer &out, int &status, ProgressMonitor *pm,
                     LogBase &log);
    bool s3_simple(const char *method, const char *verb, XString &bucketName, XString *objectName, int wantStatus,
                   ProgressEvent *ev);
    void s3__buildDeleteObjectsXml(ClsStringArray &names, StringBuffer &outBody, LogBase &log);
    bool s3__downloadData(const char *bucketName, const char *objectName, const char *verb, bool toFile,
                          DataBuffer &outBytes, const char *localFilePath, int &outStatus, ProgressEvent *ev,
                          LogBase &log);
    bool s3_download(const char *method, XString &bucketName, XString &objectName, DataBuffer &out,
                     const char *localPath, ProgressEvent *ev);
    bool s3__uploadData(const char *localFilePath, const char *contentDigest, DataBuffer &bytes,
                        const char *contentType, const char *bucketName, const char *objectName, ProgressEvent *ev,
                        LogBase &log);
    bool s3_upload(const char *method, DataBuffer &bytes, XString &contentType, XString &bucketName,
                   XString &objectName, ProgressEvent *ev);
};

} // namespace velmora
