// VmHttp: the public handle of the HTTP client (velmora::ClsHttp), a char handle of the
// VmMultiByteBase pattern (text by the Utf8 flag) with a VmHttpProgress callback object.
// Every property and method forwards to the implementation object's member of the same
// name: quick requests into strings, bytes, builders and response objects, downloads into
// files (new, appended, resumed) and memory, requests with bodies, the utility methods and
// the settings.
//
// Families: int and bool properties answer 0 or false and ignore writes on a handle without
// an object (a copy-constructed handle has none until LoadTaskCaller or inject), and leave
// LastMethodSuccess alone; text getters fill a VmString and have a lower-case form answering
// a string of the handle's ring of ten result strings (the empty text without an object);
// bool methods set LastMethodSuccess to their result; methods answering a VmHttpResponse or
// VmCert answer a new handle the caller deletes (null on failure); procedures set
// LastMethodSuccess to true. Progress events, redirect approval and aborts reach the attached
// VmHttpProgress object on the calling thread; the application may destroy that object while
// it is attached (later events are dropped).
//
// Every method that can take long has an Async twin (same parameters less the output) that
// answers a new VmTask, or null when the object or a handle argument is not valid; nothing
// runs until the task is run, and the task keeps this object and its object arguments alive
// until it is deleted. A VmByteData argument's bytes move into the task (the VmByteData is
// left empty). Text, bytes, integers and handles are read from the task (GetResultString,
// GetResultBytes, GetResultInt, LoadTaskResult); the Async call leaves LastMethodSuccess.
#pragma once

#include "../api/VmMultiByteBase.h"

class VmBinData;
class VmByteData;
class VmCert;
class VmDateTime;
class VmHashtable;
class VmStringArray;
class VmHttpProgress;
class VmHttpRequest;
class VmHttpResponse;
class VmJsonObject;
class VmPrivateKey;
class VmSecureString;
class VmString;
class VmStringBuilder;
class VmTask;

class VmHttp : public VmClassWithCallbacks {
public:
    VmHttp();
    // A handle without an object; assignment changes nothing.
    VmHttp(const VmHttp &);
    VmHttp &operator=(const VmHttp &) { return *this; }
    ~VmHttp() override;
    static VmHttp *createNew();
    // Adopts impl (a velmora::ClsHttp whose reference the handle takes over).
    void inject(void *impl);
    // Closes every pooled connection.
    void dispose();
    // Uses the HTTP object that made the task (a reference is taken on it).
    bool LoadTaskCaller(VmTask &task);

    VmHttpProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmHttpProgress *progress);

    // ---- Bool properties ----
    bool get_AbortCurrent();
    void put_AbortCurrent(bool b);
    bool get_AllowGzip();
    void put_AllowGzip(bool b);
    bool get_AllowHeaderFolding();
    void put_AllowHeaderFolding(bool b);
    bool get_AutoAddHostHeader();
    void put_AutoAddHostHeader(bool b);
    bool get_BasicAuth();
    void put_BasicAuth(bool b);
    bool get_DigestAuth();
    void put_DigestAuth(bool b);
    bool get_FetchFromCache();
    void put_FetchFromCache(bool b);
    bool get_FollowRedirects();
    void put_FollowRedirects(bool b);
    bool get_IgnoreMustRevalidate();
    void put_IgnoreMustRevalidate(bool b);
    bool get_IgnoreNoCache();
    void put_IgnoreNoCache(bool b);
    bool get_KeepResponseBody();
    void put_KeepResponseBody(bool b);
    bool get_MimicFireFox();
    void put_MimicFireFox(bool b);
    bool get_MimicIE();
    void put_MimicIE(bool b);
    bool get_NegotiateAuth();
    void put_NegotiateAuth(bool b);
    bool get_NtlmAuth();
    void put_NtlmAuth(bool b);
    bool get_OAuth1();
    void put_OAuth1(bool b);
    bool get_PreferIpv6();
    void put_PreferIpv6(bool b);
    bool get_ProxyDirectTls();
    void put_ProxyDirectTls(bool b);
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool b);
    bool get_S3Ssl();
    void put_S3Ssl(bool b);
    bool get_SaveCookies();
    void put_SaveCookies(bool b);
    bool get_SendCookies();
    void put_SendCookies(bool b);
    bool get_UpdateCache();
    void put_UpdateCache(bool b);
    bool get_UseIEProxy();
    void put_UseIEProxy(bool b);
    // ---- Int properties ----
    int get_AwsSignatureVersion();
    void put_AwsSignatureVersion(int n);
    int get_BandwidthThrottleDown();
    void put_BandwidthThrottleDown(int n);
    int get_BandwidthThrottleUp();
    void put_BandwidthThrottleUp(int n);
    int get_ConnectTimeout();
    void put_ConnectTimeout(int n);
    int get_DefaultFreshPeriod();
    void put_DefaultFreshPeriod(int n);
    int get_FreshnessAlgorithm();
    void put_FreshnessAlgorithm(int n);
    int get_HeartbeatMs();
    void put_HeartbeatMs(int n);
    int get_LMFactor();
    void put_LMFactor(int n);
    int get_MaxConnections();
    void put_MaxConnections(int n);
    int get_MaxFreshPeriod();
    void put_MaxFreshPeriod(int n);
    int get_MaxUrlLen();
    void put_MaxUrlLen(int n);
    int get_MinFreshPeriod();
    void put_MinFreshPeriod(int n);
    int get_NumCacheLevels();
    void put_NumCacheLevels(int n);
    int get_PercentDoneScale();
    void put_PercentDoneScale(int n);
    int get_ProxyPort();
    void put_ProxyPort(int n);
    int get_ReadTimeout();
    void put_ReadTimeout(int n);
    int get_SendBufferSize();
    void put_SendBufferSize(int n);
    int get_SocksPort();
    void put_SocksPort(int n);
    int get_SocksVersion();
    void put_SocksVersion(int n);
    int get_SoRcvBuf();
    void put_SoRcvBuf(int n);
    int get_SoSndBuf();
    void put_SoSndBuf(int n);
    unsigned long get_MaxResponseSize();
    void put_MaxResponseSize(unsigned long n);
    // ---- Read-only numbers ----
    int get_ConnectFailReason();
    int get_LastStatus();
    int get_NumCacheRoots();
    bool get_WasRedirected();
    // ---- Text properties ----
    void get_Accept(VmString &out);
    const char *vm_accept();
    void put_Accept(const char *text);
    void get_AcceptCharset(VmString &out);
    const char *acceptCharset();
    void put_AcceptCharset(const char *text);
    void get_AcceptLanguage(VmString &out);
    const char *acceptLanguage();
    void put_AcceptLanguage(const char *text);
    void get_AuthToken(VmString &out);
    const char *authToken();
    void put_AuthToken(const char *text);
    void get_AwsAccessKey(VmString &out);
    const char *awsAccessKey();
    void put_AwsAccessKey(const char *text);
    void get_AwsEndpoint(VmString &out);
    const char *awsEndpoint();
    void put_AwsEndpoint(const char *text);
    void get_AwsRegion(VmString &out);
    const char *awsRegion();
    void put_AwsRegion(const char *text);
    void get_AwsSecretKey(VmString &out);
    const char *awsSecretKey();
    void put_AwsSecretKey(const char *text);
    void get_AwsSubResources(VmString &out);
    const char *awsSubResources();
    void put_AwsSubResources(const char *text);
    void get_ClientIpAddress(VmString &out);
    const char *clientIpAddress();
    void put_ClientIpAddress(const char *text);
    void get_Connection(VmString &out);
    const char *connection();
    void put_Connection(const char *text);
    void get_CookieDir(VmString &out);
    const char *cookieDir();
    void put_CookieDir(const char *text);
    void get_Login(VmString &out);
    const char *login();
    void put_Login(const char *text);
    void get_LoginDomain(VmString &out);
    const char *loginDomain();
    void put_LoginDomain(const char *text);
    void get_OAuthCallback(VmString &out);
    const char *oAuthCallback();
    void put_OAuthCallback(const char *text);
    void get_OAuthConsumerKey(VmString &out);
    const char *oAuthConsumerKey();
    void put_OAuthConsumerKey(const char *text);
    void get_OAuthConsumerSecret(VmString &out);
    const char *oAuthConsumerSecret();
    void put_OAuthConsumerSecret(const char *text);
    void get_OAuthRealm(VmString &out);
    const char *oAuthRealm();
    void put_OAuthRealm(const char *text);
    void get_OAuthSigMethod(VmString &out);
    const char *oAuthSigMethod();
    void put_OAuthSigMethod(const char *text);
    void get_OAuthToken(VmString &out);
    const char *oAuthToken();
    void put_OAuthToken(const char *text);
    void get_OAuthTokenSecret(VmString &out);
    const char *oAuthTokenSecret();
    void put_OAuthTokenSecret(const char *text);
    void get_OAuthVerifier(VmString &out);
    const char *oAuthVerifier();
    void put_OAuthVerifier(const char *text);
    void get_Password(VmString &out);
    const char *password();
    void put_Password(const char *text);
    void get_ProxyAuthMethod(VmString &out);
    const char *proxyAuthMethod();
    void put_ProxyAuthMethod(const char *text);
    void get_ProxyDomain(VmString &out);
    const char *proxyDomain();
    void put_ProxyDomain(const char *text);
    void get_ProxyLogin(VmString &out);
    const char *proxyLogin();
    void put_ProxyLogin(const char *text);
    void get_ProxyLoginDomain(VmString &out);
    const char *proxyLoginDomain();
    void put_ProxyLoginDomain(const char *text);
    void get_ProxyPassword(VmString &out);
    const char *proxyPassword();
    void put_ProxyPassword(const char *text);
    void get_RedirectVerb(VmString &out);
    const char *redirectVerb();
    void put_RedirectVerb(const char *text);
    void get_Referer(VmString &out);
    const char *referer();
    void put_Referer(const char *text);
    void get_RequiredContentType(VmString &out);
    const char *requiredContentType();
    void put_RequiredContentType(const char *text);
    void get_SessionLogFilename(VmString &out);
    const char *sessionLogFilename();
    void put_SessionLogFilename(const char *text);
    void get_SniHostname(VmString &out);
    const char *sniHostname();
    void put_SniHostname(const char *text);
    void get_SocksHostname(VmString &out);
    const char *socksHostname();
    void put_SocksHostname(const char *text);
    void get_SocksPassword(VmString &out);
    const char *socksPassword();
    void put_SocksPassword(const char *text);
    void get_SocksUsername(VmString &out);
    const char *socksUsername();
    void put_SocksUsername(const char *text);
    void get_SslAllowedCiphers(VmString &out);
    const char *sslAllowedCiphers();
    void put_SslAllowedCiphers(const char *text);
    void get_SslProtocol(VmString &out);
    const char *sslProtocol();
    void put_SslProtocol(const char *text);
    void get_StreamResponseBodyPath(VmString &out);
    const char *streamResponseBodyPath();
    void put_StreamResponseBodyPath(const char *text);
    void get_TlsPinSet(VmString &out);
    const char *tlsPinSet();
    void put_TlsPinSet(const char *text);
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *text);
    void get_UserAgent(VmString &out);
    const char *userAgent();
    void put_UserAgent(const char *text);
    // ---- Read-only text properties ----
    void get_FinalRedirectUrl(VmString &out);
    const char *finalRedirectUrl();
    void get_LastContentType(VmString &out);
    const char *lastContentType();
    void get_LastHeader(VmString &out);
    const char *lastHeader();
    void get_LastModDate(VmString &out);
    const char *lastModDate();
    void get_LastResponseBody(VmString &out);
    const char *lastResponseBody();
    void get_LastResponseHeader(VmString &out);
    const char *lastResponseHeader();
    void get_LastStatusText(VmString &out);
    const char *lastStatusText();
    void get_TlsCipherSuite(VmString &out);
    const char *tlsCipherSuite();
    void get_TlsVersion(VmString &out);
    const char *tlsVersion();

    // ---- Request headers and URL variables ----
    void SetRequestHeader(const char *name, const char *value);
    void RemoveRequestHeader(const char *name);
    void ClearHeaders();
    bool HasRequestHeader(const char *name);
    bool GetRequestHeader(const char *name, VmString &out);
    const char *getRequestHeader(const char *name);
    const char *requestHeader(const char *name);
    bool SetUrlVar(const char *name, const char *value);
    void ClearUrlVars();
    bool SetOAuthRsaKey(VmPrivateKey &key);
    bool SetPassword(VmSecureString &password);
    bool SetSecurePassword(VmSecureString &password);
    bool SetSslClientCert(VmCert &cert);
    bool SetSslClientCertPem(const char *pemData, const char *password);
    bool SetSslClientCertPfx(const char *pfxPath, const char *password);
    void SetSslCertRequirement(const char *name, const char *value);
    void AddCacheRoot(const char *dir);
    bool GetCacheRoot(int index, VmString &out);
    const char *getCacheRoot(int index);
    const char *cacheRoot(int index);
    void SleepMs(int ms);

    // ---- Quick requests and downloads ----
    bool QuickGetStr(const char *url, VmString &out);
    const char *quickGetStr(const char *url);
    bool QuickPutStr(const char *url, VmString &out);
    const char *quickPutStr(const char *url);
    bool QuickDeleteStr(const char *url, VmString &out);
    const char *quickDeleteStr(const char *url);
    bool QuickGet(const char *url, VmByteData &out);
    bool QuickGetBd(const char *url, VmBinData &bd);
    bool QuickGetSb(const char *url, VmStringBuilder &sb);
    VmHttpResponse *QuickGetObj(const char *url);
    VmHttpResponse *QuickRequest(const char *verb, const char *url);
    VmHttpResponse *GetHead(const char *url);
    bool Download(const char *url, const char *localPath);
    bool DownloadAppend(const char *url, const char *localPath);
    bool ResumeDownload(const char *url, const char *localPath);
    bool DownloadBd(const char *url, VmBinData &bd);
    bool DownloadSb(const char *url, const char *charset, VmStringBuilder &sb);
    bool DownloadHash(const char *url, const char *hashAlg, const char *encoding, VmString &out);
    const char *downloadHash(const char *url, const char *hashAlg, const char *encoding);
    bool ResumeDownloadBd(const char *url, VmBinData &bd);

    // ---- Requests with bodies ----
    bool PostBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip, VmString &out);
    const char *postBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip);
    bool PutBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip, VmString &out);
    const char *putBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip);
    bool PutText(const char *url, const char *text, const char *charset, const char *contentType, bool md5, bool gzip,
                 VmString &out);
    const char *putText(const char *url, const char *text, const char *charset, const char *contentType, bool md5,
                        bool gzip);
    bool XmlRpc(const char *url, const char *xml, VmString &out);
    const char *xmlRpc(const char *url, const char *xml);
    bool XmlRpcPut(const char *url, const char *xml, VmString &out);
    const char *xmlRpcPut(const char *url, const char *xml);
    VmHttpResponse *PText(const char *verb, const char *url, const char *text, const char *charset,
                          const char *contentType, bool md5, bool gzip);
    VmHttpResponse *PTextSb(const char *verb, const char *url, VmStringBuilder &sb, const char *charset,
                            const char *contentType, bool md5, bool gzip);
    VmHttpResponse *PBinary(const char *verb, const char *url, VmByteData &bytes, const char *contentType, bool md5,
                            bool gzip);
    VmHttpResponse *PBinaryBd(const char *verb, const char *url, VmBinData &bd, const char *contentType, bool md5,
                              bool gzip);
    VmHttpResponse *PFile(const char *verb, const char *url, const char *localPath, const char *contentType, bool md5,
                          bool gzip);
    VmHttpResponse *PostJson(const char *url, const char *json);
    VmHttpResponse *PostJson2(const char *url, const char *contentType, const char *json);
    VmHttpResponse *PostJson3(const char *url, const char *contentType, VmJsonObject &json);
    VmHttpResponse *PostXml(const char *url, const char *xml, const char *charset);
    VmHttpResponse *PostUrlEncoded(const char *url, VmHttpRequest &request);
    VmHttpResponse *SynchronousRequest(const char *domain, int port, bool tls, VmHttpRequest &request);

    // ---- Utility methods ----
    bool UrlEncode(const char *text, VmString &out);
    const char *urlEncode(const char *text);
    bool UrlDecode(const char *text, VmString &out);
    const char *urlDecode(const char *text);
    bool GetDomain(const char *url, VmString &out);
    const char *getDomain(const char *url);
    const char *domain(const char *url);
    bool GetUrlPath(const char *url, VmString &out);
    const char *getUrlPath(const char *url);
    const char *urlPath(const char *url);
    bool ExtractMetaRefreshUrl(const char *html, VmString &out);
    const char *extractMetaRefreshUrl(const char *html);
    bool RenderGet(const char *url, VmString &out);
    const char *renderGet(const char *url);
    bool GenTimeStamp(VmString &out);
    const char *genTimeStamp();
    VmCert *GetServerSslCert(const char *domain, int port);
    bool CloseAllConnections();
    void DnsCacheClear();
    void ClearInMemoryCookies();
    bool GetCookieXml(const char *domain, VmString &out);
    const char *getCookieXml(const char *domain);
    const char *cookieXml(const char *domain);
    bool SetCookieXml(const char *domain, const char *xml);
    // The facts of the last call as JSON (a new handle the caller deletes), or null.
    VmJsonObject *LastJsonData();

    // ---- AWS signatures, S3, OAuth 2 JWT bearer tokens, the claims login (VmHttpAws.cpp) ----
    bool S3_GenerateUrl(const char *bucketName, const char *path, VmDateTime &expireTime, VmString &outUrl);
    const char *s3_GenerateUrl(const char *bucketName, const char *path, VmDateTime &expireTime);
    bool S3_GenPresignedUrl(const char *httpVerb, bool useHttps, const char *bucketName, const char *path,
                            int numSecondsValid, const char *awsService, VmString &outUrl);
    const char *s3_GenPresignedUrl(const char *httpVerb, bool useHttps, const char *bucketName, const char *path,
                                   int numSecondsValid, const char *awsService);
    bool S3_GenerateUrlV4(bool useHttps, const char *bucketName, const char *path, int numSecondsValid,
                          const char *awsService, VmString &outUrl);
    const char *s3_GenerateUrlV4(bool useHttps, const char *bucketName, const char *path, int numSecondsValid,
                                 const char *awsService);
    bool S3_ListBuckets(VmString &outStr);
    const char *s3_ListBuckets();
    bool S3_ListBucketObjects(const char *bucketName, VmString &outStr);
    const char *s3_ListBucketObjects(const char *bucketName);
    bool S3_CreateBucket(const char *bucketName);
    bool S3_DeleteBucket(const char *bucketName);
    bool S3_DeleteObject(const char *bucketName, const char *objectName);
    VmHttpResponse *S3_DeleteMultipleObjects(const char *bucketName, VmStringArray &objectNames);
    int S3_FileExists(const char *bucketName, const char *objectName);
    bool S3_DownloadFile(const char *bucketName, const char *objectName, const char *localFilePath);
    bool S3_DownloadBytes(const char *bucketName, const char *objectName, VmByteData &outBytes);
    bool S3_DownloadBd(const char *bucketName, const char *objectName, VmBinData &bd);
    bool S3_DownloadString(const char *bucketName, const char *objectName, const char *charset, VmString &outStr);
    const char *s3_DownloadString(const char *bucketName, const char *objectName, const char *charset);
    bool S3_UploadFile(const char *localFilePath, const char *contentType, const char *bucketName,
                       const char *objectName);
    bool S3_UploadBytes(VmByteData &contentBytes, const char *contentType, const char *bucketName,
                        const char *objectName);
    bool S3_UploadBd(VmBinData &bd, const char *contentType, const char *bucketName, const char *objectName);
    bool S3_UploadString(const char *objectContent, const char *charset, const char *contentType,
                         const char *bucketName, const char *objectName);
    bool G_SvcOauthAccessToken(const char *iss, const char *scope, const char *subEmail, int numSec, VmCert &cert,
                               VmString &outStr);
    const char *g_SvcOauthAccessToken(const char *iss, const char *scope, const char *subEmail, int numSec,
                                      VmCert &cert);
    bool G_SvcOauthAccessToken2(VmHashtable &claimParams, int numSec, VmCert &cert, VmString &outStr);
    const char *g_SvcOauthAccessToken2(VmHashtable &claimParams, int numSec, VmCert &cert);
    bool SharePointOnlineAuth(const char *siteUrl, const char *username, VmSecureString &password,
                              VmJsonObject &extraAuthParams);

    // ---- OCSP and RFC 3161 time-stamp requests (VmHttpOcsp.cpp) ----
    bool CreateOcspRequest(VmJsonObject &requestDetails, VmBinData &ocspRequest);
    int ParseOcspReply(VmBinData &ocspReply, VmJsonObject &replyData);
    int OcspCheck(const char *domain, int port);
    bool CreateTimestampRequest(const char *hashAlg, const char *hashVal, const char *reqPolicyOid, bool addNonce,
                                bool reqTsaCert, VmBinData &timestampToken);
    int VerifyTimestampReply(VmBinData &timestampReply, VmCert &tsaCert);

    // ---- Async twins (generated by tools/vmhttp/gen_vmhttp.py) ----
    VmTask *CloseAllConnectionsAsync();
    VmTask *DownloadAsync(const char *url, const char *localPath);
    VmTask *DownloadAppendAsync(const char *url, const char *localPath);
    VmTask *DownloadBdAsync(const char *url, VmBinData &bd);
    VmTask *DownloadHashAsync(const char *url, const char *hashAlg, const char *encoding);
    VmTask *DownloadSbAsync(const char *url, const char *charset, VmStringBuilder &sb);
    VmTask *G_SvcOauthAccessTokenAsync(const char *iss, const char *scope, const char *subEmail, int numSec,
                                       VmCert &cert);
    VmTask *G_SvcOauthAccessToken2Async(VmHashtable &claimParams, int numSec, VmCert &cert);
    VmTask *GetHeadAsync(const char *url);
    VmTask *GetServerSslCertAsync(const char *domain, int port);
    VmTask *OcspCheckAsync(const char *domain, int port);
    VmTask *PBinaryAsync(const char *verb, const char *url, VmByteData &bytes, const char *contentType, bool md5,
                         bool gzip);
    VmTask *PBinaryBdAsync(const char *verb, const char *url, VmBinData &bd, const char *contentType, bool md5,
                           bool gzip);
    VmTask *PFileAsync(const char *verb, const char *url, const char *localPath, const char *contentType, bool md5,
                       bool gzip);
    VmTask *PostBinaryAsync(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip);
    VmTask *PostJsonAsync(const char *url, const char *json);
    VmTask *PostJson2Async(const char *url, const char *contentType, const char *json);
    VmTask *PostJson3Async(const char *url, const char *contentType, VmJsonObject &json);
    VmTask *PostUrlEncodedAsync(const char *url, VmHttpRequest &request);
    VmTask *PostXmlAsync(const char *url, const char *xml, const char *charset);
    VmTask *PTextAsync(const char *verb, const char *url, const char *text, const char *charset,
                       const char *contentType, bool md5, bool gzip);
    VmTask *PTextSbAsync(const char *verb, const char *url, VmStringBuilder &sb, const char *charset,
                         const char *contentType, bool md5, bool gzip);
    VmTask *PutBinaryAsync(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip);
    VmTask *PutTextAsync(const char *url, const char *text, const char *charset, const char *contentType, bool md5,
                         bool gzip);
    VmTask *QuickDeleteStrAsync(const char *url);
    VmTask *QuickGetAsync(const char *url);
    VmTask *QuickGetBdAsync(const char *url, VmBinData &bd);
    VmTask *QuickGetObjAsync(const char *url);
    VmTask *QuickGetSbAsync(const char *url, VmStringBuilder &sb);
    VmTask *QuickGetStrAsync(const char *url);
    VmTask *QuickPutStrAsync(const char *url);
    VmTask *QuickRequestAsync(const char *verb, const char *url);
    VmTask *ResumeDownloadAsync(const char *url, const char *localPath);
    VmTask *ResumeDownloadBdAsync(const char *url, VmBinData &bd);
    VmTask *S3_CreateBucketAsync(const char *bucketName);
    VmTask *S3_DeleteBucketAsync(const char *bucketName);
    VmTask *S3_DeleteMultipleObjectsAsync(const char *bucketName, VmStringArray &objectNames);
    VmTask *S3_DeleteObjectAsync(const char *bucketName, const char *objectName);
    VmTask *S3_DownloadBdAsync(const char *bucketName, const char *objectName, VmBinData &bd);
    VmTask *S3_DownloadBytesAsync(const char *bucketName, const char *objectName);
    VmTask *S3_DownloadFileAsync(const char *bucketName, const char *objectName, const char *localFilePath);
    VmTask *S3_DownloadStringAsync(const char *bucketName, const char *objectName, const char *charset);
    VmTask *S3_FileExistsAsync(const char *bucketName, const char *objectName);
    VmTask *S3_ListBucketObjectsAsync(const char *bucketName);
    VmTask *S3_ListBucketsAsync();
    VmTask *S3_UploadBdAsync(VmBinData &bd, const char *contentType, const char *bucketName, const char *objectName);
    VmTask *S3_UploadBytesAsync(VmByteData &contentBytes, const char *contentType, const char *bucketName,
                                const char *objectName);
    VmTask *S3_UploadFileAsync(const char *localFilePath, const char *contentType, const char *bucketName,
                               const char *objectName);
    VmTask *S3_UploadStringAsync(const char *objectContent, const char *charset, const char *contentType,
                                 const char *bucketName, const char *objectName);
    VmTask *SharePointOnlineAuthAsync(const char *siteUrl, const char *username, VmSecureString &password,
                                      VmJsonObject &extraAuthParams);
    VmTask *SynchronousRequestAsync(const char *domain, int port, bool tls, VmHttpRequest &request);
    VmTask *XmlRpcAsync(const char *url, const char *xml);
    VmTask *XmlRpcPutAsync(const char *url, const char *xml);
    // ---- end of the Async twins ----
};
