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

/// The HTTP and HTTPS client: requests, downloads and uploads, cookies, caching, proxies, S3.
///
/// @code
/// #include <cstdio>
/// #include <velmora/api/VmString.h>
/// #include <velmora/http/VmHttp.h>
/// #include <velmora/http/VmHttpResponse.h>
///
/// VmHttp http;
/// http.put_ConnectTimeout(10);          // seconds
/// http.put_ReadTimeout(30);             // seconds
/// http.put_CookieDir("memory");         // without this no cookie is kept or sent
/// http.SetRequestHeader("X-Trace", "1");
/// VmString body;
/// if (!http.QuickGetStr("https://example.com/items", body))
///     std::printf("%d %s\n", http.get_LastStatus(), http.lastErrorText());
/// VmHttpResponse *resp = http.PostJson("https://example.com/items", "{\"name\":\"x\"}");
/// if (resp) {
///     std::printf("%d %s\n", resp->get_StatusCode(), resp->bodyStr());
///     delete resp;
/// }
/// @endcode
///
/// A char handle of the VmMultiByteBase pattern (text by the Utf8 flag) with a VmHttpProgress
/// callback object. Every property and method forwards to the implementation object's member of
/// the same name: quick requests into strings, bytes, builders and response objects, downloads
/// into files (new, appended, resumed) and memory, requests with bodies, the utility methods and
/// the settings. One handle keeps up to MaxConnections connections alive between calls; calls
/// on one handle run one at a time (each holds the object's lock for its whole run).
///
/// Families: int and bool properties answer 0 or false and ignore writes on a handle without
/// an object (a copy-constructed handle has none until LoadTaskCaller), and leave
/// LastMethodSuccess alone; text getters fill a VmString and have a lower-case form answering
/// a string of the handle's ring of ten result strings (the empty text without an object);
/// bool methods set LastMethodSuccess to their result; methods answering a VmHttpResponse or
/// VmCert answer a new handle the caller deletes (null on failure); procedures set
/// LastMethodSuccess to true. Progress events, redirect approval and aborts reach the attached
/// VmHttpProgress object on the calling thread; the application may destroy that object while
/// it is attached (later events are dropped).
///
/// An argument that becomes part of the request line or of a header line (a verb, a content
/// type, a charset, a header name, a multipart part's content type) must be one line: with a CR,
/// LF or NUL in it the request is not sent and the call fails ("An argument of the request holds
/// CR or LF"). Header values given to SetRequestHeader and the header properties are written on
/// one line.
///
/// Status rule: the bool request methods fail on an HTTP status of 400 or more (LastStatus
/// tells the status); the methods answering a VmHttpResponse answer it whatever the status, and
/// null only when no response arrived. Every URL passed to a request method is first rewritten
/// with the URL variables (SetUrlVar). A request URL (RenderGet's too) begins with "http://" or
/// "https://" (any case), or with the host, when it is an http URL ("example.com:8080/x"). Any
/// other scheme ("ftp://", "ws://", a misspelt "htp:/"), "http:" or "https:" without "//", and
/// a URL without host ("http:///x", "https://:80/x") fail at once, before anything is looked
/// up or sent, with "Unsupported URL scheme: only http and https URLs can be requested." or a
/// reason that says "Malformed URL" in LastErrorText.
///
/// Every method that can take long has an Async twin (same parameters less the output) that
/// answers a new VmTask, or null when the object or a handle argument is not valid; nothing
/// runs until the task is run, and the task keeps this object and its object arguments alive
/// until it is deleted. A VmByteData argument's bytes move into the task (the VmByteData is
/// left empty). Text, bytes, integers and handles are read from the task (GetResultString,
/// GetResultBytes, GetResultInt, LoadTaskResult); the Async call leaves LastMethodSuccess.
///
/// Process-wide, not per handle: the CA roots trusted for TLS (VmTrustedRoots: Activate,
/// TrustSystemCaRoots, RejectSelfSignedCerts), the DNS cache (DnsCacheClear), SendBufferSize
/// and the defaults that VmSettings gives new handles (SoRcvBuf, SoSndBuf, PreferIpv6).
/// Everything else here belongs to this handle alone.
class VmHttp : public VmClassWithCallbacks {
public:
    /// Creates the handle and its HTTP object (without one when memory runs out: the handle then
    /// acts as invalid).
    VmHttp();
    /// A handle without an object; assignment changes nothing.
    VmHttp(const VmHttp &);
    /// Changes nothing and answers this handle (handles are not copied).
    VmHttp &operator=(const VmHttp &) { return *this; }
    /// Releases the HTTP object (a task that still uses it keeps it alive until it is deleted).
    ~VmHttp() override;
    /// A new handle the caller deletes, or null when memory runs out.
    static VmHttp *createNew();
    /// Adopts impl (a velmora::ClsHttp whose reference the handle takes over).
    void inject(void *impl);
    /// Closes every pooled connection.
    void dispose();
    /// Uses the HTTP object that made the task (a reference is taken on it); false when the task
    /// was not made by a VmHttp. Leaves LastMethodSuccess alone.
    bool LoadTaskCaller(VmTask &task);

    ///@{
    /// The progress object that receives this handle's events (null: none). The handle keeps a
    /// weak reference: the application may destroy the object while it is set (later events are
    /// dropped, and the getter answers null).
    VmHttpProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmHttpProgress *progress);
    ///@}

    // ---- Bool properties ----
    ///@{
    /// Set true (from another thread or a callback) to stop the method that is running; it fails
    /// at its next progress check. Every method clears it when it starts. Default false.
    bool get_AbortCurrent();
    void put_AbortCurrent(bool b);
    ///@}
    ///@{
    /// True: requests ask for gzip responses ("Accept-Encoding: gzip") unless the request carries
    /// an Accept-Encoding field of its own, and gzip bodies are unpacked. False sends an empty
    /// Accept-Encoding. Default true.
    bool get_AllowGzip();
    void put_AllowGzip(bool b);
    ///@}
    ///@{
    /// True: long header fields may be folded over several lines when the request is written;
    /// false writes every field on one line (for servers that refuse folded fields). Default true.
    bool get_AllowHeaderFolding();
    void put_AllowHeaderFolding(bool b);
    ///@}
    ///@{
    /// True: a "Host" field is added to every request from the URL. Setting a "Host" header with
    /// SetRequestHeader turns it off; removing that header turns it on; setting it true removes
    /// every "Host" default header. Default true.
    bool get_AutoAddHostHeader();
    void put_AutoAddHostHeader(bool b);
    ///@}
    ///@{
    /// True: Login and Password go out as a Basic Authorization field with every request, without
    /// waiting for a challenge. Warning: on an http:// URL that sends the password readable by
    /// anyone on the path. With no method forced (BasicAuth, DigestAuth, NtlmAuth, NegotiateAuth
    /// and OAuth1 all false) Basic is still sent up front on https:// URLs, and the method is
    /// otherwise chosen from the server's 401 challenge. The five switches share one setting: at
    /// most one is true, setting one true turns the others off. Default false.
    bool get_BasicAuth();
    void put_BasicAuth(bool b);
    ///@}
    ///@{
    /// True: answer the server's challenge with Digest authentication (RFC 2617) using Login and
    /// Password only; shares one setting with BasicAuth, NtlmAuth, NegotiateAuth and OAuth1 (at
    /// most one true). Default false.
    bool get_DigestAuth();
    void put_DigestAuth(bool b);
    ///@}
    ///@{
    /// True: GET requests are first looked up in the disk cache (the roots of AddCacheRoot) and
    /// answered from it while the entry is fresh. Nothing is cached without a cache root. Default
    /// false.
    bool get_FetchFromCache();
    void put_FetchFromCache(bool b);
    ///@}
    ///@{
    /// True: 301, 302, 303, 307 and 308 answers are followed (at most 16 redirects for the quick
    /// requests, 9 for the others), each one offered to VmHttpProgress::HttpRedirect first; the
    /// Authorization field and AuthToken are dropped when the redirect leads to another host.
    /// WasRedirected and FinalRedirectUrl tell what happened. False answers the 3xx response
    /// itself. Default true.
    bool get_FollowRedirects();
    void put_FollowRedirects(bool b);
    ///@}
    ///@{
    /// Kept for the application; no caching step reads it. Default false.
    bool get_IgnoreMustRevalidate();
    void put_IgnoreMustRevalidate(bool b);
    ///@}
    ///@{
    /// True: responses are stored in the disk cache even when their header forbids it (no-cache,
    /// no-store, private). Default false.
    bool get_IgnoreNoCache();
    void put_IgnoreNoCache(bool b);
    ///@}
    ///@{
    /// True: LastResponseBody keeps a response body of any size; false keeps it only up to 65536
    /// bytes (larger bodies leave LastResponseBody empty). Default false.
    bool get_KeepResponseBody();
    void put_KeepResponseBody(bool b);
    ///@}
    ///@{
    /// Setting true sets the "User-Agent" default header to a Firefox browser's and turns MimicIE
    /// off; setting false changes no header. Default false.
    bool get_MimicFireFox();
    void put_MimicFireFox(bool b);
    ///@}
    ///@{
    /// Setting true sets the "User-Agent" default header to an Edge browser's and turns
    /// MimicFireFox off; setting false changes no header. Default false.
    bool get_MimicIE();
    void put_MimicIE(bool b);
    ///@}
    ///@{
    /// True: answer the server's challenge with Negotiate (SPNEGO: Kerberos through the system's
    /// GSS-API library libgssapi_krb5.so.2, with the user's ticket cache or Login and Password);
    /// without that library it cannot succeed. Shares one setting with BasicAuth, DigestAuth,
    /// NtlmAuth and OAuth1. Default false.
    bool get_NegotiateAuth();
    void put_NegotiateAuth(bool b);
    ///@}
    ///@{
    /// True: answer the server's challenge with the library's own NTLM (Login, Password and
    /// LoginDomain; a Login written as domain, backslash, user draws a warning in the log);
    /// shares one setting with BasicAuth, DigestAuth, NegotiateAuth and OAuth1. Default false.
    bool get_NtlmAuth();
    void put_NtlmAuth(bool b);
    ///@}
    ///@{
    /// True: every request carries an OAuth 1.0a Authorization field signed from the OAuth...
    /// properties (and SetOAuthRsaKey for the RSA methods); shares one setting with BasicAuth,
    /// DigestAuth, NtlmAuth and NegotiateAuth. AuthToken, when set, wins over it. Default false.
    bool get_OAuth1();
    void put_OAuth1(bool b);
    ///@}
    ///@{
    /// True: when a host name resolves to both, connect over IPv6 first. The default comes from
    /// the process-wide VmSettings value at the handle's creation (false unless changed).
    bool get_PreferIpv6();
    void put_PreferIpv6(bool b);
    ///@}
    ///@{
    /// True: the HTTP proxy (ProxyDomain) is spoken to over TLS itself for https:// URLs and
    /// gets every request forwarded, without a CONNECT tunnel. False (default): https:// URLs
    /// and the NTLM, Digest and Negotiate proxy methods go through a CONNECT tunnel.
    bool get_ProxyDirectTls();
    void put_ProxyDirectTls(bool b);
    ///@}
    ///@{
    /// True (default): a TLS server's certificate must chain to a trusted root, be within its
    /// dates and name the host, else the connection fails with ConnectFailReason 106. The trusted
    /// roots are process-wide: the system CA bundle (VmTrustedRoots::put_TrustSystemCaRoots) and
    /// the roots activated with VmTrustedRoots::Activate; to trust a private CA, add it there.
    /// False skips that check (for tests only); TlsPinSet and SetSslCertRequirement still apply.
    /// A change takes effect at the next request even on a kept connection (see MaxConnections).
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool b);
    ///@}
    ///@{
    /// True (default): the S3_ operations use https://; false plain http://. The presigned-URL
    /// methods take their own useHttps argument (S3_GenerateUrl is always https).
    bool get_S3Ssl();
    void put_S3Ssl(bool b);
    ///@}
    ///@{
    /// True (default): cookies that responses set are stored. Nothing is stored while CookieDir
    /// is empty, whatever this says: set CookieDir to a directory or to "memory" to keep cookies.
    bool get_SaveCookies();
    void put_SaveCookies(bool b);
    ///@}
    ///@{
    /// True (default): the stored cookies that match a request go out with it. Nothing is sent
    /// while CookieDir is empty, whatever this says: set CookieDir to a directory or to "memory".
    bool get_SendCookies();
    void put_SendCookies(bool b);
    ///@}
    ///@{
    /// True: fresh GET responses are stored in the disk cache (needs a root from AddCacheRoot).
    /// Default false.
    bool get_UpdateCache();
    void put_UpdateCache(bool b);
    ///@}
    ///@{
    /// True: when ProxyDomain is empty, use the current user's browser proxy setting (ProxyServer
    /// and ProxyEnable under the Internet Settings key of the library's per-user registry store;
    /// the http_proxy environment variables are not read). Default false.
    bool get_UseIEProxy();
    void put_UseIEProxy(bool b);
    ///@}
    // ---- Int properties ----
    ///@{
    /// The AWS signature scheme of the S3_ operations: 4 (default, AWS4-HMAC-SHA256 with
    /// AwsRegion) or 2 (HMAC-SHA1). A value below 4 stores 2, 4 and above store 4.
    int get_AwsSignatureVersion();
    void put_AwsSignatureVersion(int n);
    ///@}
    ///@{
    /// Download limit in bytes per second for each connection of this handle (averaged over five
    /// seconds); 0 (default) means no limit. Applies to new connections and to the kept ones.
    int get_BandwidthThrottleDown();
    void put_BandwidthThrottleDown(int n);
    ///@}
    ///@{
    /// Upload limit in bytes per second for each connection of this handle (averaged over five
    /// seconds); 0 (default) means no limit. Applies to new connections and to the kept ones.
    int get_BandwidthThrottleUp();
    void put_BandwidthThrottleUp(int n);
    ///@}
    ///@{
    /// Seconds (whole seconds, not milliseconds) to wait for a TCP connection to the server or
    /// proxy to open, the DNS lookup included; 0 or a negative value waits without a practical
    /// limit. Default 30. More than 2147483 (24.8 days) is kept as 2147483.
    /// Read by every request when it opens a connection (kept connections are reused without it).
    int get_ConnectTimeout();
    void put_ConnectTimeout(int n);
    ///@}
    ///@{
    /// Minutes a cached response stays fresh when it gives no expiry and FreshnessAlgorithm is
    /// not 1. Default 10080 (7 days).
    int get_DefaultFreshPeriod();
    void put_DefaultFreshPeriod(int n);
    ///@}
    ///@{
    /// How the freshness of a cached response without an expiry is computed: 1 (default) from its
    /// Last-Modified date (LMFactor percent of its age); any other value uses DefaultFreshPeriod.
    int get_FreshnessAlgorithm();
    void put_FreshnessAlgorithm(int n);
    ///@}
    ///@{
    /// Milliseconds between AbortCheck events of VmHttpProgress while a method waits; 0 (default)
    /// sends none.
    int get_HeartbeatMs();
    void put_HeartbeatMs(int n);
    ///@}
    ///@{
    /// Percent of a cached document's age (now minus Last-Modified) added as its freshness when
    /// FreshnessAlgorithm is 1. Default 25.
    int get_LMFactor();
    void put_LMFactor(int n);
    ///@}
    ///@{
    /// Most connections kept alive at once; when a new one would pass it the oldest is closed.
    /// 0 means no limit. Default 10. A kept connection idle for 90 seconds is closed.
    ///
    /// Reuse: a request rides on a kept connection to the same host, port and route. An https
    /// connection is reused only while the TLS settings it was made under are those in force:
    /// RequireSslCertVerify, SniHostname, TlsPinSet, SetSslCertRequirement, SslProtocol,
    /// SslAllowedCiphers, AlpnProtocol, the client certificate (SetSslClientCert...) and the
    /// process-wide trust switches. After any of them changes, the next request closes the kept
    /// connection and connects (and verifies) again; a saved TLS session is resumed only under
    /// the settings it was made under.
    int get_MaxConnections();
    void put_MaxConnections(int n);
    ///@}
    ///@{
    /// Minutes; kept for the application, no caching step reads it. A value of 0 or less
    /// stores 1. Default 525600 (365 days).
    int get_MaxFreshPeriod();
    void put_MaxFreshPeriod(int n);
    ///@}
    ///@{
    /// Longest URL, in bytes, that the bodiless quick requests (Quick..., DownloadBd, DownloadSb,
    /// DownloadHash, ResumeDownloadBd, the S3 downloads) accept; a longer one fails before
    /// anything is sent. 0 means no limit. Default 2000.
    int get_MaxUrlLen();
    void put_MaxUrlLen(int n);
    ///@}
    ///@{
    /// Minutes; kept for the application, no caching step reads it. A value of 0 or less
    /// stores 1. Default 30.
    int get_MinFreshPeriod();
    void put_MinFreshPeriod(int n);
    ///@}
    ///@{
    /// Number of caches levels below each cache root: 0 (default, files directly in the root),
    /// 1 or 2 (one or two levels of subdirectories). Other values are clamped to 0..2.
    int get_NumCacheLevels();
    void put_NumCacheLevels(int n);
    ///@}
    ///@{
    /// The scale of the percent-done events: PercentDone counts up to this value. 10 to 100000;
    /// a value of 9 or less stores 100, above 100000 stores 100000. Default 100.
    int get_PercentDoneScale();
    void put_PercentDoneScale(int n);
    ///@}
    ///@{
    /// Port of the HTTP proxy named by ProxyDomain. Default 80.
    int get_ProxyPort();
    void put_ProxyPort(int n);
    ///@}
    ///@{
    /// Seconds (whole seconds, not milliseconds) that a request may wait for each piece of the
    /// server's answer, and for each piece of the request to go out; it is an idle limit, not a
    /// limit on the whole call. Default 60. 0 or a negative value waits without a practical limit
    /// (hours); more than 2147483 (24.8 days) is kept as 2147483. Read by
    /// every request; GetServerSslCert also uses it as its connect limit.
    int get_ReadTimeout();
    void put_ReadTimeout(int n);
    ///@}
    ///@{
    /// A byte count kept for the application, process-wide (shared by every VmHttp); no transfer
    /// reads it. 0 or less stores 65535, other values are clamped to 300..3000000. Default 65535.
    int get_SendBufferSize();
    void put_SendBufferSize(int n);
    ///@}
    ///@{
    /// Port of the SOCKS proxy (SocksHostname). Default 1080.
    int get_SocksPort();
    void put_SocksPort(int n);
    ///@}
    ///@{
    /// SOCKS proxy version: 0 (default) no SOCKS proxy, 4 SOCKS4, 5 SOCKS5 (RFC 1928, with
    /// SocksUsername and SocksPassword per RFC 1929). Any other value stores 0.
    int get_SocksVersion();
    void put_SocksVersion(int n);
    ///@}
    ///@{
    /// Socket receive buffer size in bytes (SO_RCVBUF) for new connections; 0 leaves the
    /// system's default. Default from the process-wide VmSettings value at the handle's creation
    /// (4194304 unless changed).
    int get_SoRcvBuf();
    void put_SoRcvBuf(int n);
    ///@}
    ///@{
    /// Socket send buffer size in bytes (SO_SNDBUF) for new connections; 0 leaves the system's
    /// default. Default from the process-wide VmSettings value at the handle's creation (262144
    /// unless changed).
    int get_SoSndBuf();
    void put_SoSndBuf(int n);
    ///@}
    ///@{
    /// Largest response body accepted, in bytes (after gzip unpacking); a larger one fails the
    /// call. 0 (default) means no limit. The whole value is kept, 4 GiB and more included.
    unsigned long get_MaxResponseSize();
    void put_MaxResponseSize(unsigned long n);
    ///@}
    // ---- Read-only numbers ----
    /// Why the last connection attempt failed: 0 none, 1 empty host name, 2 DNS lookup failed,
    /// 3 DNS timeout, 4 aborted by the application, 5 internal error, 6 connect timeout
    /// (ConnectTimeout), 7 connection rejected (nothing listening, or a firewall), 8 a malformed
    /// URL as the host, 9 no socket could be made because no descriptor is left (the process's
    /// limit, RLIMIT_NOFILE, or the system's table is full), 50 the HTTP proxy asked for
    /// authentication. TLS: 100 internal error,
    /// 101 sending the ClientHello failed, 102 an unexpected handshake message, 103 reading the
    /// ServerHello failed, 104 the server sent no certificate, 105 and 107 no protocol version
    /// both sides accept (SslProtocol), 106 the server certificate failed validation (untrusted,
    /// expired, wrong host name: RequireSslCertVerify), 108 SetSslCertRequirement not met,
    /// 109 reading a handshake message failed, 110 to 115 sending the client's Certificate, key
    /// exchange, CertificateVerify, ChangeCipherSpec or Finished failed, 116 the server's Finished
    /// did not verify, 121 the server refused the client certificate, 126 no TlsPinSet key
    /// matched, 127 key derivation failed. Set by every request, successful or not.
    int get_ConnectFailReason();
    /// The HTTP status code of the last response (0 before any, or when none arrived). Like the
    /// other last-result properties (LastStatusText, LastHeader, LastResponseHeader,
    /// LastContentType, LastModDate, FinalRedirectUrl, WasRedirected), it reads
    /// the result under the object's lock: called while a call or task of this object runs on
    /// another thread, it waits for that call to end and answers its result.
    int get_LastStatus();
    /// Number of disk-cache roots added with AddCacheRoot.
    int get_NumCacheRoots();
    /// True when the last request followed at least one redirect (see FinalRedirectUrl).
    bool get_WasRedirected();
    // ---- Text properties ----
    ///@{
    /// The "Accept" default header sent with every request. Default `*``/``*` (any type); an empty
    /// text removes the field. The lower-case getter is vm_accept.
    void get_Accept(VmString &out);
    const char *vm_accept();
    void put_Accept(const char *text);
    ///@}
    ///@{
    /// The "Accept-Charset" default header; empty (default) sends none.
    void get_AcceptCharset(VmString &out);
    const char *acceptCharset();
    void put_AcceptCharset(const char *text);
    ///@}
    ///@{
    /// The "Accept-Language" default header; empty (default) sends none.
    void get_AcceptLanguage(VmString &out);
    const char *acceptLanguage();
    void put_AcceptLanguage(const char *text);
    ///@}
    ///@{
    /// An OAuth 2 bearer token: when set, every request carries "Authorization: Bearer" and this
    /// token, in place of Login/Password and OAuth1. Cleared by a redirect that leads to another
    /// host. Default empty.
    void get_AuthToken(VmString &out);
    const char *authToken();
    void put_AuthToken(const char *text);
    ///@}
    ///@{
    /// The AWS access key id that the S3_ operations and presigned URLs sign with. Default empty.
    void get_AwsAccessKey(VmString &out);
    const char *awsAccessKey();
    void put_AwsAccessKey(const char *text);
    ///@}
    ///@{
    /// The S3 endpoint host name; a bucket name without a dot is prefixed to it (bucket.endpoint),
    /// a bucket name with a dot goes into the path. Default "s3.amazonaws.com".
    void get_AwsEndpoint(VmString &out);
    const char *awsEndpoint();
    void put_AwsEndpoint(const char *text);
    ///@}
    ///@{
    /// The AWS region of Signature Version 4 (S3_ operations and V4 presigned URLs). Default
    /// "us-east-1".
    void get_AwsRegion(VmString &out);
    const char *awsRegion();
    void put_AwsRegion(const char *text);
    ///@}
    ///@{
    /// The AWS secret access key; held encrypted in memory and wiped when replaced. Default empty.
    void get_AwsSecretKey(VmString &out);
    const char *awsSecretKey();
    void put_AwsSecretKey(const char *text);
    ///@}
    ///@{
    /// S3 sub-resources (such as "acl" or "versioning") signed and sent in the query of the next
    /// S3_ operations; leading '?' characters are dropped. Clear it afterwards, it stays set.
    /// Default empty.
    void get_AwsSubResources(VmString &out);
    const char *awsSubResources();
    void put_AwsSubResources(const char *text);
    ///@}
    ///@{
    /// Local IP address to bind outgoing connections to (empty, the default: the system chooses).
    /// Stored trimmed, without "http://", "https://" and '/'.
    void get_ClientIpAddress(VmString &out);
    const char *clientIpAddress();
    void put_ClientIpAddress(const char *text);
    ///@}
    ///@{
    /// The "Connection" default header (such as "close"); empty (default) sends none.
    /// Connections are kept alive either way unless the server closes them.
    void get_Connection(VmString &out);
    const char *connection();
    void put_Connection(const char *text);
    ///@}
    ///@{
    /// Where cookies are kept. Empty (the default): no cookie is stored or sent at all, whatever
    /// SaveCookies and SendCookies say. "memory" (requests take it in any case): in this handle's
    /// memory, until ClearInMemoryCookies or the handle's end. Any other text: a directory that
    /// receives one XML file per base domain (shared safely by processes using the same
    /// directory). GetCookieXml and SetCookieXml take the in-memory store only for "memory"
    /// written in lower case (or an empty CookieDir).
    void get_CookieDir(VmString &out);
    const char *cookieDir();
    void put_CookieDir(const char *text);
    ///@}
    ///@{
    /// The user name for server authentication (Basic, Digest, NTLM). For NTLM put the domain in
    /// LoginDomain, not in front of the name. A user name given in a request URL is used for that
    /// call only. Default empty.
    void get_Login(VmString &out);
    const char *login();
    void put_Login(const char *text);
    ///@}
    ///@{
    /// The Windows domain of an NTLM login. Default empty.
    void get_LoginDomain(VmString &out);
    const char *loginDomain();
    void put_LoginDomain(const char *text);
    ///@}
    ///@{
    /// OAuth 1.0a oauth_callback; "oob" is sent when it is empty. Default empty.
    void get_OAuthCallback(VmString &out);
    const char *oAuthCallback();
    void put_OAuthCallback(const char *text);
    ///@}
    ///@{
    /// OAuth 1.0a consumer key (oauth_consumer_key). Default empty.
    void get_OAuthConsumerKey(VmString &out);
    const char *oAuthConsumerKey();
    void put_OAuthConsumerKey(const char *text);
    ///@}
    ///@{
    /// OAuth 1.0a consumer secret, the first half of the HMAC key; wiped from memory when
    /// replaced. Default empty.
    void get_OAuthConsumerSecret(VmString &out);
    const char *oAuthConsumerSecret();
    void put_OAuthConsumerSecret(const char *text);
    ///@}
    ///@{
    /// OAuth 1.0a realm of the Authorization field (never signed). Default empty.
    void get_OAuthRealm(VmString &out);
    const char *oAuthRealm();
    void put_OAuthRealm(const char *text);
    ///@}
    ///@{
    /// OAuth 1.0a signature method: "HMAC-SHA1" (used when empty), "HMAC-SHA256", or a name
    /// beginning "RSA-" (such as "RSA-SHA1", "RSA-SHA256") signed with the key of SetOAuthRsaKey.
    /// Default empty.
    void get_OAuthSigMethod(VmString &out);
    const char *oAuthSigMethod();
    void put_OAuthSigMethod(const char *text);
    ///@}
    ///@{
    /// OAuth 1.0a token (oauth_token); sent when not empty. Default empty.
    void get_OAuthToken(VmString &out);
    const char *oAuthToken();
    void put_OAuthToken(const char *text);
    ///@}
    ///@{
    /// OAuth 1.0a token secret, the second half of the HMAC key; wiped from memory when replaced.
    /// Default empty.
    void get_OAuthTokenSecret(VmString &out);
    const char *oAuthTokenSecret();
    void put_OAuthTokenSecret(const char *text);
    ///@}
    ///@{
    /// OAuth 1.0a verifier (oauth_verifier); sent when not empty. Default empty.
    void get_OAuthVerifier(VmString &out);
    const char *oAuthVerifier();
    void put_OAuthVerifier(const char *text);
    ///@}
    ///@{
    /// The password of Login; held encrypted in memory. A password given in a request URL is used
    /// for that call only. SetPassword takes it from a VmSecureString. Default empty.
    void get_Password(VmString &out);
    const char *password();
    void put_Password(const char *text);
    ///@}
    ///@{
    /// How to authenticate to the HTTP proxy: "basic" (a Basic Proxy-Authorization field with
    /// every forwarded request; the password is readable on the wire to the proxy), "ntlm",
    /// "digest" or "negotiate" (these three always go through a CONNECT tunnel). Empty (default):
    /// chosen from the proxy's 407 challenge, and learnt for the next requests.
    void get_ProxyAuthMethod(VmString &out);
    const char *proxyAuthMethod();
    void put_ProxyAuthMethod(const char *text);
    ///@}
    ///@{
    /// The host name or IP address of the HTTP proxy (not a Windows domain: that is
    /// ProxyLoginDomain). Empty (default): no HTTP proxy. Stored lower-cased without "http://",
    /// "https://" and '/'; the port is ProxyPort.
    void get_ProxyDomain(VmString &out);
    const char *proxyDomain();
    void put_ProxyDomain(const char *text);
    ///@}
    ///@{
    /// The user name for the HTTP proxy. Default empty.
    void get_ProxyLogin(VmString &out);
    const char *proxyLogin();
    void put_ProxyLogin(const char *text);
    ///@}
    ///@{
    /// The Windows domain of an NTLM proxy login. Default empty.
    void get_ProxyLoginDomain(VmString &out);
    const char *proxyLoginDomain();
    void put_ProxyLoginDomain(const char *text);
    ///@}
    ///@{
    /// The password of ProxyLogin. Default empty.
    void get_ProxyPassword(VmString &out);
    const char *proxyPassword();
    void put_ProxyPassword(const char *text);
    ///@}
    ///@{
    /// The verb used to follow a 302 answer to a request with a body (POST, PUT...). Default
    /// "GET"; empty keeps the original verb.
    void get_RedirectVerb(VmString &out);
    const char *redirectVerb();
    void put_RedirectVerb(const char *text);
    ///@}
    ///@{
    /// The "Referer" default header; empty (default) sends none.
    void get_Referer(VmString &out);
    const char *referer();
    void put_Referer(const char *text);
    ///@}
    ///@{
    /// When not empty, a response whose media type differs (such as "application/json") fails
    /// the call. Stored as the text before the first ';', trimmed. Default empty.
    void get_RequiredContentType(VmString &out);
    const char *requiredContentType();
    void put_RequiredContentType(const char *text);
    ///@}
    ///@{
    /// When not empty, a file (created with mode 0600) that receives the HTTP traffic of new
    /// connections as sent and received, TLS already removed. The values of Authorization,
    /// Proxy-Authorization and Cookie fields are written as "****"; bodies (form posts with
    /// passwords included) are written as they are. Default empty.
    void get_SessionLogFilename(VmString &out);
    const char *sessionLogFilename();
    void put_SessionLogFilename(const char *text);
    ///@}
    ///@{
    /// The host name sent in the TLS SNI extension in place of the URL's host (empty, the
    /// default: the URL's host).
    void get_SniHostname(VmString &out);
    const char *sniHostname();
    void put_SniHostname(const char *text);
    ///@}
    ///@{
    /// The host name or IP address of the SOCKS proxy (used when SocksVersion is 4 or 5). Default
    /// empty.
    void get_SocksHostname(VmString &out);
    const char *socksHostname();
    void put_SocksHostname(const char *text);
    ///@}
    ///@{
    /// The SOCKS5 password (RFC 1929, sent in clear to the proxy). Default empty.
    void get_SocksPassword(VmString &out);
    const char *socksPassword();
    void put_SocksPassword(const char *text);
    ///@}
    ///@{
    /// The SOCKS user name (SOCKS4 user id, SOCKS5 login). Default empty.
    void get_SocksUsername(VmString &out);
    const char *socksUsername();
    void put_SocksUsername(const char *text);
    ///@}
    ///@{
    /// The TLS cipher suites offered, as a comma-separated list. Empty (default): the usual suites
    /// without RC4, DES and 3DES; "all": every suite; "best-practices": no legacy cipher and RSA
    /// keys of 1024 bits or more. Otherwise each word adds suites: a suite name beginning "TLS_",
    /// "AES", "AES128", "AES256", "3DES", "RC4", "GCM"; "rsa1024", "rsa2048" set the smallest RSA
    /// server key accepted (default 1024).
    void get_SslAllowedCiphers(VmString &out);
    const char *sslAllowedCiphers();
    void put_SslAllowedCiphers(const char *text);
    ///@}
    ///@{
    /// The TLS versions a connection may use: "DEFAULT" (TLS 1.2 and 1.3), "TLS 1.0 or higher",
    /// "TLS 1.1 or higher", "TLS 1.2 or higher", exactly "SSL 3.0", "TLS 1.0", "TLS 1.1" or
    /// "TLS 1.2", "TLS 1.0 or lower", "TLS 1.1 or lower". TLS 1.0 and 1.1 are used only when
    /// named. Unknown text stores "DEFAULT". TlsVersion tells what the last handshake chose.
    void get_SslProtocol(VmString &out);
    const char *sslProtocol();
    void put_SslProtocol(const char *text);
    ///@}
    ///@{
    /// A file path: when not empty, the response bodies of the requests with bodies (PText,
    /// PBinary, PostJson... and SynchronousRequest) are written to this file instead of memory,
    /// so the response object holds no body. Stays set for every later request. Default empty.
    void get_StreamResponseBodyPath(VmString &out);
    const char *streamResponseBodyPath();
    void put_StreamResponseBodyPath(const char *text);
    ///@}
    ///@{
    /// Public-key pins of the TLS server: "hashAlg, encoding, pin1, pin2, ..." (such as "sha256,
    /// base64, ..."): the hash of the server certificate's SubjectPublicKeyInfo must be one of the
    /// pins, else the connection fails (ConnectFailReason 126). Empty (default): no pinning.
    void get_TlsPinSet(VmString &out);
    const char *tlsPinSet();
    void put_TlsPinSet(const char *text);
    ///@}
    ///@{
    /// Keywords for rare needs, read by the calls of this handle: "QuickDisconnect" (close pooled
    /// connections without waiting for the peer), "AllowEmptyHeaders" (SetRequestHeader with an
    /// empty value keeps an empty field), "SendQueryParamsInPath", "TlsNoClientRootCert" (leave
    /// the root out of the client certificate chain), "DisableTls13", "TLS_NO_GCM", "TLS_NO_DHE",
    /// "TLS_NO_ECDHE". "SingleThreaded" and "MultiThreaded" switch the locks of the whole process.
    /// Default empty.
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *text);
    ///@}
    ///@{
    /// The "User-Agent" default header; empty (default) sends none.
    void get_UserAgent(VmString &out);
    const char *userAgent();
    void put_UserAgent(const char *text);
    ///@}
    // ---- Read-only text properties ----
    ///@{
    /// The URL of the last redirect the last request followed (empty when none).
    void get_FinalRedirectUrl(VmString &out);
    const char *finalRedirectUrl();
    ///@}
    ///@{
    /// The "Content-Type" of the last response (empty when none).
    void get_LastContentType(VmString &out);
    const char *lastContentType();
    ///@}
    ///@{
    /// The full header of the last request sent.
    void get_LastHeader(VmString &out);
    const char *lastHeader();
    ///@}
    ///@{
    /// The "Last-Modified" date of the last response as year-month-day ("1994-11-15"); empty when
    /// absent or not in the RFC 1123 form.
    void get_LastModDate(VmString &out);
    const char *lastModDate();
    ///@}
    ///@{
    /// The body of the last response as text, kept by the quick string and byte requests, the
    /// in-memory downloads, PostBinary, PutBinary and the S3 calls (up to 65536 bytes unless
    /// KeepResponseBody); the other methods leave it empty. Filled even when the status failed
    /// the call, which makes it the place to read a server's error page.
    void get_LastResponseBody(VmString &out);
    const char *lastResponseBody();
    ///@}
    ///@{
    /// The full header of the last response.
    void get_LastResponseHeader(VmString &out);
    const char *lastResponseHeader();
    ///@}
    ///@{
    /// The reason text of the last response's status line (such as "Not Found").
    void get_LastStatusText(VmString &out);
    const char *lastStatusText();
    ///@}
    ///@{
    /// The cipher suite that the last TLS handshake chose (empty until one completes).
    void get_TlsCipherSuite(VmString &out);
    const char *tlsCipherSuite();
    ///@}
    ///@{
    /// The TLS version that the last TLS handshake chose, such as "TLS 1.3" (empty until one
    /// completes).
    void get_TlsVersion(VmString &out);
    const char *tlsVersion();
    ///@}

    // ---- Request headers and URL variables ----
    /// Sets a default header field sent with every later request (replacing fields of that name;
    /// an empty value removes them unless UncommonOptions has "AllowEmptyHeaders"). A "Host"
    /// field turns AutoAddHostHeader off. SynchronousRequest and PostUrlEncoded send only the
    /// fields of their request object. A name holding CR or LF makes every later request fail
    /// (see above) until the field is removed; the value is written on one line.
    void SetRequestHeader(const char *name, const char *value);
    /// Removes every default header field of that name (any spelling of the case).
    void RemoveRequestHeader(const char *name);
    /// Removes the fields set with SetRequestHeader; those set through properties (Accept,
    /// UserAgent, Referer...) stay.
    void ClearHeaders();
    /// True when a default header field of that name is set. Leaves LastMethodSuccess alone.
    bool HasRequestHeader(const char *name);
    ///@{
    /// The value of the first default header field of that name; false when none is set.
    bool GetRequestHeader(const char *name, VmString &out);
    const char *getRequestHeader(const char *name);
    const char *requestHeader(const char *name);
    ///@}
    /// Stores a URL variable: every later URL written with "{$" name "}" gets the value in its
    /// place, percent-encoded (RFC 3986). A reference to an unset name is removed from the URL.
    /// False for an empty name.
    bool SetUrlVar(const char *name, const char *value);
    /// Removes every URL variable.
    void ClearUrlVars();
    /// Takes the private key that signs OAuth 1.0a requests with an "RSA-" OAuthSigMethod.
    bool SetOAuthRsaKey(VmPrivateKey &key);
    ///@{
    /// Sets Password from a secure string (the text never passes through a plain string).
    bool SetPassword(VmSecureString &password);
    bool SetSecurePassword(VmSecureString &password);
    ///@}
    /// Installs a client certificate (it must hold its private key) for TLS servers that ask for
    /// one; its chain is built from the certificates the handle knows. Kept connections are closed
    /// so that the next one presents it. False leaves no client certificate.
    bool SetSslClientCert(VmCert &cert);
    /// As SetSslClientCert, from PEM: pemData is the PEM text or a file path; password decrypts
    /// an encrypted key (empty when none).
    bool SetSslClientCertPem(const char *pemData, const char *password);
    /// As SetSslClientCert, from a PKCS#12 (.pfx/.p12) file and its password.
    bool SetSslClientCertPfx(const char *pfxPath, const char *password);
    /// Requires the TLS server certificate to match, else the connection fails (ConnectFailReason
    /// 108): name "SubjectDN", "SubjectCN", "IssuerDN", "IssuerCN" or "SAN" (any of its names),
    /// value a pattern where '*' matches any run of characters. An empty name or value removes
    /// the requirement. Checked also when RequireSslCertVerify is false.
    void SetSslCertRequirement(const char *name, const char *value);
    /// Adds a directory as a disk-cache root (the cache is used only with FetchFromCache or
    /// UpdateCache, both off by default).
    void AddCacheRoot(const char *dir);
    ///@{
    /// The cache root at index (0-based, up to NumCacheRoots - 1); false for another index.
    bool GetCacheRoot(int index, VmString &out);
    const char *getCacheRoot(int index);
    const char *cacheRoot(int index);
    ///@}
    /// Suspends the calling thread for ms milliseconds.
    void SleepMs(int ms);

    // ---- Quick requests and downloads ----
    ///@{
    /// GET of the URL; the body as text, in out or answered by the lower-case form. False (null)
    /// on a status of 400 or more (the body is then in LastResponseBody) or when no response
    /// arrived. Async twin: QuickGetStrAsync.
    ///
    /// The body is converted as VmHttpResponse::BodyStr converts it: from the charset that
    /// Content-Type names, and without one from windows-1252 (UTF-8 only for a JSON type, a
    /// UTF-8 byte-order mark, or an HTML or XML body that declares it). To read UTF-8 that the
    /// server sends without a charset, use DownloadSb with the charset "utf-8", or QuickGetBd and
    /// VmBinData::GetString with "utf-8".
    bool QuickGetStr(const char *url, VmString &out);
    const char *quickGetStr(const char *url);
    ///@}
    ///@{
    /// PUT of the URL without a body; the response text, in out or answered by the lower-case form;
    /// fails on a status of 400 or more. Async twin: QuickPutStrAsync.
    bool QuickPutStr(const char *url, VmString &out);
    const char *quickPutStr(const char *url);
    ///@}
    ///@{
    /// DELETE of the URL; the response text, in out or answered by the lower-case form; fails on a
    /// status of 400 or more. Async twin: QuickDeleteStrAsync.
    bool QuickDeleteStr(const char *url, VmString &out);
    const char *quickDeleteStr(const char *url);
    ///@}
    /// GET of the URL; the body's bytes in out. Fails on a status of 400 or more. A body that
    /// cannot be held in memory (4 GiB and more) fails at once when its size is announced (a
    /// Content-Length, or the size of a chunk), else when it reaches that limit; a call that
    /// fails leaves out empty. Async twin: QuickGetAsync.
    bool QuickGet(const char *url, VmByteData &out);
    /// GET of the URL; the body replaces the bytes of bd. Fails on a status of 400 or more.
    /// Async twin: QuickGetBdAsync.
    bool QuickGetBd(const char *url, VmBinData &bd);
    /// GET of the URL; the body's text replaces the text of sb. Fails on a status of 400 or more.
    /// Async twin: QuickGetSbAsync.
    bool QuickGetSb(const char *url, VmStringBuilder &sb);
    /// GET of the URL into a new response object (the caller deletes it) whatever the status;
    /// null when no response arrived. Async twin: QuickGetObjAsync.
    VmHttpResponse *QuickGetObj(const char *url);
    /// A request of the given verb without a body ("GET", "HEAD", "DELETE"...) into a new
    /// response object (the caller deletes it) whatever the status; null when no response
    /// arrived. Async twin: QuickRequestAsync.
    VmHttpResponse *QuickRequest(const char *verb, const char *url);
    /// HEAD of the URL into a new response object (the caller deletes it), whatever the status;
    /// null when no response arrived. Async twin: GetHeadAsync.
    VmHttpResponse *GetHead(const char *url);
    /// GET of the URL into a new file at localPath (an existing file is replaced). Fails on a
    /// status of 400 or more. Async twin: DownloadAsync.
    bool Download(const char *url, const char *localPath);
    /// GET of the URL, the body appended to the file at localPath (created when missing). Async
    /// twin: DownloadAppendAsync.
    bool DownloadAppend(const char *url, const char *localPath);
    /// Completes a partly downloaded file: asks the server for the bytes from the file's current
    /// size on (a Range request) and appends them. Fails on a status of 400 or more. Async twin:
    /// ResumeDownloadAsync.
    bool ResumeDownload(const char *url, const char *localPath);
    /// GET of the URL; the body replaces the bytes of bd. Async twin: DownloadBdAsync.
    bool DownloadBd(const char *url, VmBinData &bd);
    /// GET of the URL; the body, decoded from charset (such as "utf-8", "iso-8859-1"), is
    /// appended to sb. Fails when the status is 400 or more or the bytes do not decode. Async
    /// twin: DownloadSbAsync.
    bool DownloadSb(const char *url, const char *charset, VmStringBuilder &sb);
    ///@{
    /// GET of the URL; out receives the digest of the body (hashAlg such as "sha256", "sha1",
    /// "md5"; SHA-1 for an unknown name) in encoding ("hex", "base64"...). The body is not kept:
    /// it is digested as it arrives, after a gzip content coding is removed, so a body of any
    /// length (a Content-Length or chunked, past 4 GiB too) takes constant memory; MaxResponseSize
    /// bounds it as it does the other requests. Async twin: DownloadHashAsync.
    bool DownloadHash(const char *url, const char *hashAlg, const char *encoding, VmString &out);
    const char *downloadHash(const char *url, const char *hashAlg, const char *encoding);
    ///@}
    /// Completes a partial download held in bd: asks for the bytes from bd's size on and appends
    /// them. Fails on any status outside 200..299. Async twin: ResumeDownloadBdAsync.
    bool ResumeDownloadBd(const char *url, VmBinData &bd);

    // ---- Requests with bodies ----
    ///@{
    /// POST of the bytes with the Content-Type contentType; md5 adds a Content-MD5 field, gzip
    /// compresses the body (Content-Encoding: gzip; only for servers that accept it). The response
    /// text, in out or answered by the lower-case form; fails on a status of 400 or more. Async
    /// twin: PostBinaryAsync.
    bool PostBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip, VmString &out);
    const char *postBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip);
    ///@}
    ///@{
    /// PUT of the bytes, as PostBinary. Async twin: PutBinaryAsync.
    bool PutBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip, VmString &out);
    const char *putBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip);
    ///@}
    ///@{
    /// PUT of the text converted to charset, with contentType and the charset in Content-Type;
    /// md5 and gzip as for PostBinary. The response text, in out or answered by the lower-case
    /// form; fails on a status of 400 or more. Async twin: PutTextAsync.
    bool PutText(const char *url, const char *text, const char *charset, const char *contentType, bool md5, bool gzip,
                 VmString &out);
    const char *putText(const char *url, const char *text, const char *charset, const char *contentType, bool md5,
                        bool gzip);
    ///@}
    ///@{
    /// POST of an XML-RPC call (Content-Type "text/xml" with the charset of the XML declaration,
    /// "utf-8" when none); the response XML, in out or answered by the lower-case form; fails on a
    /// status of 400 or more. Async twin: XmlRpcAsync.
    bool XmlRpc(const char *url, const char *xml, VmString &out);
    const char *xmlRpc(const char *url, const char *xml);
    ///@}
    ///@{
    /// As XmlRpc with the verb PUT. Async twin: XmlRpcPutAsync.
    bool XmlRpcPut(const char *url, const char *xml, VmString &out);
    const char *xmlRpcPut(const char *url, const char *xml);
    ///@}
    /// A request of the given verb ("POST", "PUT", "PATCH"...) whose body is the text converted to
    /// charset, with contentType; md5 and gzip as for PostBinary. A new response object (the
    /// caller deletes it), also for a status of 400 or more (the call then counts as failed);
    /// null only when no response arrived. Async twin: PTextAsync.
    VmHttpResponse *PText(const char *verb, const char *url, const char *text, const char *charset,
                          const char *contentType, bool md5, bool gzip);
    /// As PText with the text of sb. Async twin: PTextSbAsync.
    VmHttpResponse *PTextSb(const char *verb, const char *url, VmStringBuilder &sb, const char *charset,
                            const char *contentType, bool md5, bool gzip);
    /// As PText with the bytes as body. Async twin: PBinaryAsync.
    VmHttpResponse *PBinary(const char *verb, const char *url, VmByteData &bytes, const char *contentType, bool md5,
                            bool gzip);
    /// As PText with the bytes of bd as body. Async twin: PBinaryBdAsync.
    VmHttpResponse *PBinaryBd(const char *verb, const char *url, VmBinData &bd, const char *contentType, bool md5,
                              bool gzip);
    /// As PText with the file at localPath streamed as body (null when it does not exist); md5 and
    /// gzip have no effect. Async twin: PFileAsync.
    VmHttpResponse *PFile(const char *verb, const char *url, const char *localPath, const char *contentType, bool md5,
                          bool gzip);
    /// POST of JSON text with Content-Type "application/json": PostJson2 with that type.
    /// Async twin: PostJsonAsync.
    VmHttpResponse *PostJson(const char *url, const char *json);
    /// POST of JSON text (sent as UTF-8) with contentType as "Content-Type" and "Accept", and
    /// "Content-Encoding: identity" unless that default header was removed. A new response object
    /// (the caller deletes it) whatever the status; null when no response arrived. Async twin:
    /// PostJson2Async.
    VmHttpResponse *PostJson2(const char *url, const char *contentType, const char *json);
    /// As PostJson2 with the text of the JSON object. Async twin: PostJson3Async.
    VmHttpResponse *PostJson3(const char *url, const char *contentType, VmJsonObject &json);
    /// POST of the XML text converted to charset with Content-Type "application/xml". A new
    /// response object (the caller deletes it) whatever the status. Async twin: PostXmlAsync.
    VmHttpResponse *PostXml(const char *url, const char *xml, const char *charset);
    /// POST of the request object's parameters as an application/x-www-form-urlencoded body,
    /// with only the request object's header fields (the default headers are not sent). The
    /// request keeps the verb, content type and path set here. A new response object (the caller
    /// deletes it) whatever the status. Async twin: PostUrlEncodedAsync.
    VmHttpResponse *PostUrlEncoded(const char *url, VmHttpRequest &request);
    /// Sends the request object as it stands (verb, path, fields, parameters, body) to domain (a
    /// host name or IP address, not a URL) at port, over TLS when tls is true; the default
    /// headers of this handle are not added. A new response object (the caller deletes it)
    /// whatever the status; null when no response arrived. Async twin: SynchronousRequestAsync.
    VmHttpResponse *SynchronousRequest(const char *domain, int port, bool tls, VmHttpRequest &request);

    // ---- Utility methods ----
    ///@{
    /// Percent-encodes the UTF-8 text per RFC 3986 (letters, digits, "-", ".", "_", "~" and ","
    /// kept). Always true.
    bool UrlEncode(const char *text, VmString &out);
    const char *urlEncode(const char *text);
    ///@}
    ///@{
    /// Decodes "%XX" sequences of the text. Always true.
    bool UrlDecode(const char *text, VmString &out);
    const char *urlDecode(const char *text);
    ///@}
    ///@{
    /// The host name of the URL; false when the text is not a URL.
    bool GetDomain(const char *url, VmString &out);
    const char *getDomain(const char *url);
    const char *domain(const char *url);
    ///@}
    ///@{
    /// The path of the URL; false when the text is not a URL.
    bool GetUrlPath(const char *url, VmString &out);
    const char *getUrlPath(const char *url);
    const char *urlPath(const char *url);
    ///@}
    ///@{
    /// The URL of the HTML page's meta refresh tag; false when there is none.
    bool ExtractMetaRefreshUrl(const char *html, VmString &out);
    const char *extractMetaRefreshUrl(const char *html);
    ///@}
    ///@{
    /// The request header QuickGetStr would send for the URL, built from the current settings;
    /// nothing is sent.
    bool RenderGet(const char *url, VmString &out);
    const char *renderGet(const char *url);
    ///@}
    ///@{
    /// The current UTC time in RFC 822 form ("Tue, 15 Nov 1994 08:12:31 +0000").
    bool GenTimeStamp(VmString &out);
    const char *genTimeStamp();
    ///@}
    /// Connects to domain:port with TLS on a connection of its own and answers the server's
    /// certificate as a new handle the caller deletes (null on failure). ReadTimeout is the
    /// connect limit here. Async twin: GetServerSslCertAsync.
    VmCert *GetServerSslCert(const char *domain, int port);
    /// Closes every kept connection of this handle. Async twin: CloseAllConnectionsAsync.
    bool CloseAllConnections();
    /// Empties the DNS cache of the whole process (every handle's lookups).
    void DnsCacheClear();
    /// Forgets every cookie kept in memory (CookieDir "memory"); cookie files stay.
    void ClearInMemoryCookies();
    ///@{
    /// The stored cookies of the domain's base domain as an XML document (root "cookies"), from
    /// the cookie directory or, when CookieDir is exactly "memory" or empty, from memory; false
    /// when none are stored.
    bool GetCookieXml(const char *domain, VmString &out);
    const char *getCookieXml(const char *domain);
    const char *cookieXml(const char *domain);
    ///@}
    /// Replaces the stored cookies of the domain's base domain with the XML document (the form
    /// GetCookieXml answers), in the cookie directory or in memory.
    bool SetCookieXml(const char *domain, const char *xml);
    /// The facts of the last call as JSON (a new handle the caller deletes), or null.
    VmJsonObject *LastJsonData();

    // ---- AWS signatures, S3, OAuth 2 JWT bearer tokens, the claims login (VmHttpAws.cpp) ----
    ///@{
    /// A presigned https:// GET URL of the object (Signature Version 2 query authentication)
    /// valid until expireTime. Needs AwsAccessKey and AwsSecretKey; sends nothing.
    bool S3_GenerateUrl(const char *bucketName, const char *path, VmDateTime &expireTime, VmString &outUrl);
    const char *s3_GenerateUrl(const char *bucketName, const char *path, VmDateTime &expireTime);
    ///@}
    ///@{
    /// A presigned URL (Signature Version 4, AwsRegion) for httpVerb on the object, valid for
    /// numSecondsValid seconds; awsService is normally "s3". Sends nothing.
    bool S3_GenPresignedUrl(const char *httpVerb, bool useHttps, const char *bucketName, const char *path,
                            int numSecondsValid, const char *awsService, VmString &outUrl);
    const char *s3_GenPresignedUrl(const char *httpVerb, bool useHttps, const char *bucketName, const char *path,
                                   int numSecondsValid, const char *awsService);
    ///@}
    ///@{
    /// S3_GenPresignedUrl with the verb GET.
    bool S3_GenerateUrlV4(bool useHttps, const char *bucketName, const char *path, int numSecondsValid,
                          const char *awsService, VmString &outUrl);
    const char *s3_GenerateUrlV4(bool useHttps, const char *bucketName, const char *path, int numSecondsValid,
                                 const char *awsService);
    ///@}
    ///@{
    /// The account's buckets as the XML that S3 answers. Async twin: S3_ListBucketsAsync.
    bool S3_ListBuckets(VmString &outStr);
    const char *s3_ListBuckets();
    ///@}
    ///@{
    /// The bucket's objects as the XML that S3 answers; bucketName may be followed by '?' and
    /// listing parameters ("prefix=...&max-keys=..."). False unless the status is 200. Async
    /// twin: S3_ListBucketObjectsAsync.
    bool S3_ListBucketObjects(const char *bucketName, VmString &outStr);
    const char *s3_ListBucketObjects(const char *bucketName);
    ///@}
    /// Creates the bucket (PUT). Async twin: S3_CreateBucketAsync.
    bool S3_CreateBucket(const char *bucketName);
    /// Deletes the (empty) bucket; true only for the status 204. Async twin: S3_DeleteBucketAsync.
    bool S3_DeleteBucket(const char *bucketName);
    /// Deletes one object; true only for the status 204. Async twin: S3_DeleteObjectAsync.
    bool S3_DeleteObject(const char *bucketName, const char *objectName);
    /// Deletes many objects in one request (a name written "key;VersionId=v" deletes that
    /// version); a new response object with S3's XML answer (the caller deletes it), or null.
    /// Async twin: S3_DeleteMultipleObjectsAsync.
    VmHttpResponse *S3_DeleteMultipleObjects(const char *bucketName, VmStringArray &objectNames);
    /// Whether the object exists (a HEAD request): 1 yes (status 200..399), 0 no or refused, -1 no
    /// answer. Leaves LastMethodSuccess alone. Async twin: S3_FileExistsAsync.
    int S3_FileExists(const char *bucketName, const char *objectName);
    /// Downloads the object into a file; true only for the status 200. Async twin:
    /// S3_DownloadFileAsync.
    bool S3_DownloadFile(const char *bucketName, const char *objectName, const char *localFilePath);
    /// Downloads the object's bytes; true only for the status 200. Async twin:
    /// S3_DownloadBytesAsync.
    bool S3_DownloadBytes(const char *bucketName, const char *objectName, VmByteData &outBytes);
    /// Downloads the object's bytes into bd; true only for the status 200. Async twin:
    /// S3_DownloadBdAsync.
    bool S3_DownloadBd(const char *bucketName, const char *objectName, VmBinData &bd);
    ///@{
    /// Downloads the object as text decoded from charset; true only for the status 200. Async
    /// twin: S3_DownloadStringAsync.
    bool S3_DownloadString(const char *bucketName, const char *objectName, const char *charset, VmString &outStr);
    const char *s3_DownloadString(const char *bucketName, const char *objectName, const char *charset);
    ///@}
    /// Uploads the file as the object with contentType; true only for the status 200. Async
    /// twin: S3_UploadFileAsync.
    bool S3_UploadFile(const char *localFilePath, const char *contentType, const char *bucketName,
                       const char *objectName);
    /// Uploads the bytes as the object; true only for the status 200. Async twin:
    /// S3_UploadBytesAsync.
    bool S3_UploadBytes(VmByteData &contentBytes, const char *contentType, const char *bucketName,
                        const char *objectName);
    /// Uploads the bytes of bd as the object; true only for the status 200. Async twin:
    /// S3_UploadBdAsync.
    bool S3_UploadBd(VmBinData &bd, const char *contentType, const char *bucketName, const char *objectName);
    /// Uploads the text, converted to charset, as the object; true only for the status 200. Async
    /// twin: S3_UploadStringAsync.
    bool S3_UploadString(const char *objectContent, const char *charset, const char *contentType,
                         const char *bucketName, const char *objectName);
    ///@{
    /// An OAuth 2 access token by the JWT bearer grant (RFC 7523, Google service accounts): an
    /// RS256 token with the claims iss, scope and (when not empty) sub, valid numSec seconds,
    /// signed with the private key of cert and posted to the token endpoint; outStr receives
    /// "access_token" of a 2xx answer. Async twin: G_SvcOauthAccessTokenAsync.
    bool G_SvcOauthAccessToken(const char *iss, const char *scope, const char *subEmail, int numSec, VmCert &cert,
                               VmString &outStr);
    const char *g_SvcOauthAccessToken(const char *iss, const char *scope, const char *subEmail, int numSec,
                                      VmCert &cert);
    ///@}
    ///@{
    /// As G_SvcOauthAccessToken with the claims from the table ("iss" and "scope" required,
    /// "sub" and "aud" optional; "aud" is also the endpoint posted to). Async twin:
    /// G_SvcOauthAccessToken2Async.
    bool G_SvcOauthAccessToken2(VmHashtable &claimParams, int numSec, VmCert &cert, VmString &outStr);
    const char *g_SvcOauthAccessToken2(VmHashtable &claimParams, int numSec, VmCert &cert);
    ///@}
    /// The claims login to SharePoint Online: leaves the site's sign-in cookies in the cookie
    /// store (CookieDir becomes "memory" when it was empty; SaveCookies and SendCookies are turned
    /// on), so later requests to the site are signed in. extraAuthParams is not read. Async twin:
    /// SharePointOnlineAuthAsync.
    bool SharePointOnlineAuth(const char *siteUrl, const char *username, VmSecureString &password,
                              VmJsonObject &extraAuthParams);

    // ---- OCSP and RFC 3161 time-stamp requests (VmHttpOcsp.cpp) ----
    /// Builds a DER OCSP request (RFC 6960) from a JSON description ("request[i].cert.hashAlg",
    /// ".issuerNameHash", ".issuerKeyHash" in base64, ".serialNumber" in hex; optional
    /// "extensions.ocspNonce" in base64); the bytes of ocspRequest are replaced. Sends nothing.
    bool CreateOcspRequest(VmJsonObject &requestDetails, VmBinData &ocspRequest);
    /// Reads a DER OCSP reply into JSON: 0 a successful reply read in full, 6 unauthorized, -1 any
    /// other reply or input that is not a reply. Only parses: no signature or date is checked.
    /// Leaves LastMethodSuccess alone.
    int ParseOcspReply(VmBinData &ocspReply, VmJsonObject &replyData);
    /// Checks the certificate that the TLS server at domain:port presents with the OCSP responder
    /// it names: 0 good, 1 revoked, 2 unknown, -1 any failure (also a reply whose signature,
    /// responder, nonce or dates do not hold). None of this handle's credentials or cookies go to
    /// the responder. Leaves LastMethodSuccess alone. Async twin: OcspCheckAsync.
    int OcspCheck(const char *domain, int port);
    /// Builds a DER RFC 3161 time-stamp request for a digest given in base64 (hashVal) made with
    /// hashAlg ("sha256"...); reqPolicyOid may be empty; addNonce adds a random nonce, reqTsaCert
    /// asks for the TSA's certificate. The bytes of timestampToken are replaced by the request
    /// (not a token); it is kept for VerifyTimestampReply. Sends nothing.
    bool CreateTimestampRequest(const char *hashAlg, const char *hashVal, const char *reqPolicyOid, bool addNonce,
                                bool reqTsaCert, VmBinData &timestampToken);
    /// Checks a time-stamp reply against the last CreateTimestampRequest and tsaCert: 0 granted,
    /// 1 granted with modifications (the token verified), 2 and above the reply's refusal status,
    /// -1 not a reply or no request made, -2 a token whose signature, imprint or nonce does not
    /// hold. The bytes of timestampReply are replaced by the token. Leaves LastMethodSuccess alone.
    int VerifyTimestampReply(VmBinData &timestampReply, VmCert &tsaCert);

    ///@{
    /// Each XAsync twin of method X takes X's parameters less its output and answers a new VmTask
    /// (the caller deletes it), or null when this handle or a handle argument is not valid.
    /// Nothing runs until the task is run (VmTask::Run); the task keeps this object and its object
    /// arguments alive until it is deleted, and X runs on a worker thread with the task's
    /// progress events. A VmByteData argument's bytes move into the task. An object argument
    /// (a VmBinData, VmStringBuilder, VmCert...) belongs to the task until it has ended: it is
    /// read and filled without a lock, so do not use it elsewhere meanwhile, nor give it to two
    /// tasks at once (of this or another VmHttp); follow the progress through the events or
    /// the task. The result, once the
    /// task is done: bool methods VmTask::GetResultBool; text methods (QuickGetStr, PostBinary,
    /// DownloadHash, S3_ListBuckets...) GetResultString; QuickGet and S3_DownloadBytes
    /// GetResultBytes; OcspCheck and S3_FileExists GetResultInt; methods answering a
    /// VmHttpResponse or VmCert: LoadTaskResult of a new handle of that class. The Async call
    /// leaves LastMethodSuccess alone.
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
    ///@}
};
