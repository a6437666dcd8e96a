// VmHttp: construction, the callback object, task callers and the properties.
#include "http/VmHttp.h"

#include <new>

#include "api/ClsTask.h"
#include "api/HandleCall.h"
#include "api/VmHttpProgress.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "http/ClsHttp.h"

using velmora::ClsBase;
using velmora::ClsHttp;
using velmora::XString;

namespace {

velmora::HandleCall<VmHttp, ClsHttp> fwd(VmHttp &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsHttp>(h, method);
}

// The header-field properties (Accept, Referer, ...) read and write the default header.
template <const char *const *Field>
void getHdr(ClsHttp &h, XString &out)
{
    h.getHeaderProperty(*Field, out);
}
template <const char *const *Field>
void putHdr(ClsHttp &h, XString &v)
{
    h.putHeaderProperty(*Field, v);
}

unsigned long maxResponseSize(ClsHttp &h) { return (unsigned long)h.get_MaxResponseSize(); }
void putMaxResponseSize(ClsHttp &h, unsigned long n) { h.put_MaxResponseSize(n); }
void putSendBufferSize(ClsHttp &, int n) { ClsHttp::put_SendBufferSize(n); }
int sendBufferSize(ClsHttp &) { return ClsHttp::get_SendBufferSize(); }

} // namespace

VmHttp::VmHttp()
{
    if (ClsHttp *h = ClsHttp::createNewCls())
        adoptImpl(h, h);
}

VmHttp::VmHttp(const VmHttp &) : VmClassWithCallbacks() {}
VmHttp::~VmHttp() {}

VmHttp *VmHttp::createNew() { return new (std::nothrow) VmHttp(); }

void VmHttp::inject(void *impl)
{
    if (!impl || impl == getImpl() || !isValidHandle())
        return;
    ClsHttp *h = static_cast<ClsHttp *>(impl);
    adoptImpl(h, h);
}

void VmHttp::dispose()
{
    if (ClsHttp *h = static_cast<ClsHttp *>(getImpl()))
        h->dotNetDispose();
}

bool VmHttp::LoadTaskCaller(VmTask &task)
{
    ClsBase *o = VmTask::refTaskCaller(task, ClsBase::kClsHttp);
    if (!o)
        return false;
    adoptImpl(static_cast<ClsHttp *>(o), o);
    return true;
}

VmHttpProgress *VmHttp::get_EventCallbackObject() const
{
    return static_cast<VmHttpProgress *>(VmClassWithCallbacks::get_EventCallbackObject());
}

void VmHttp::put_EventCallbackObject(VmHttpProgress *progress) { setEventCallback(progress, kCallbackHttp); }

// ---------------- Properties ----------------

#define VMHTTP_BOOL(Name)                                                                                              \
    bool VmHttp::get_##Name() { return fwd(*this).read(false, &ClsHttp::get_##Name); }                                 \
    void VmHttp::put_##Name(bool b) { fwd(*this).apply(&ClsHttp::put_##Name, b); }
#define VMHTTP_INT(Name)                                                                                               \
    int VmHttp::get_##Name() { return fwd(*this).read(0, &ClsHttp::get_##Name); }                                      \
    void VmHttp::put_##Name(int n) { fwd(*this).apply(&ClsHttp::put_##Name, n); }
#define VMHTTP_RO_INT(Name)                                                                                            \
    int VmHttp::get_##Name() { return fwd(*this).read(0, &ClsHttp::get_##Name); }
#define VMHTTP_RO_BOOL(Name)                                                                                           \
    bool VmHttp::get_##Name() { return fwd(*this).read(false, &ClsHttp::get_##Name); }
#define VMHTTP_RO_TEXT(Name, lower)                                                                                    \
    void VmHttp::get_##Name(VmString &out) { fwd(*this).apply(&ClsHttp::get_##Name, out); }                            \
    const char *VmHttp::lower() { return velmora::ringProperty(*this, nextResultString(), &VmHttp::get_##Name); }
#define VMHTTP_TEXT(Name, lower)                                                                                       \
    VMHTTP_RO_TEXT(Name, lower)                                                                                        \
    void VmHttp::put_##Name(const char *text) { fwd(*this).apply(&ClsHttp::put_##Name, text); }
// Secrets are converted into buffers wiped when freed.
#define VMHTTP_SECRET(Name, lower)                                                                                     \
    VMHTTP_RO_TEXT(Name, lower)                                                                                        \
    void VmHttp::put_##Name(const char *text) { fwd(*this).apply(&ClsHttp::put_##Name, velmora::secret(text)); }
#define VMHTTP_HDR(Name, lower, field)                                                                                 \
    namespace {                                                                                                        \
    const char *const kField##Name = field;                                                                            \
    }                                                                                                                  \
    void VmHttp::get_##Name(VmString &out) { fwd(*this).apply(&getHdr<&kField##Name>, out); }                          \
    const char *VmHttp::lower() { return velmora::ringProperty(*this, nextResultString(), &VmHttp::get_##Name); }     \
    void VmHttp::put_##Name(const char *text) { fwd(*this).apply(&putHdr<&kField##Name>, text); }
VMHTTP_BOOL(AbortCurrent)
VMHTTP_BOOL(AllowGzip)
VMHTTP_BOOL(AllowHeaderFolding)
VMHTTP_BOOL(AutoAddHostHeader)
VMHTTP_BOOL(BasicAuth)
VMHTTP_BOOL(DigestAuth)
VMHTTP_BOOL(FetchFromCache)
VMHTTP_BOOL(FollowRedirects)
VMHTTP_BOOL(IgnoreMustRevalidate)
VMHTTP_BOOL(IgnoreNoCache)
VMHTTP_BOOL(KeepResponseBody)
VMHTTP_BOOL(MimicFireFox)
VMHTTP_BOOL(MimicIE)
VMHTTP_BOOL(NegotiateAuth)
VMHTTP_BOOL(NtlmAuth)
VMHTTP_BOOL(OAuth1)
VMHTTP_BOOL(PreferIpv6)
VMHTTP_BOOL(ProxyDirectTls)
VMHTTP_BOOL(RequireSslCertVerify)
VMHTTP_BOOL(S3Ssl)
VMHTTP_BOOL(SaveCookies)
VMHTTP_BOOL(SendCookies)
VMHTTP_BOOL(UpdateCache)
VMHTTP_BOOL(UseIEProxy)
VMHTTP_INT(AwsSignatureVersion)
VMHTTP_INT(BandwidthThrottleDown)
VMHTTP_INT(BandwidthThrottleUp)
VMHTTP_INT(ConnectTimeout)
VMHTTP_INT(DefaultFreshPeriod)
VMHTTP_INT(FreshnessAlgorithm)
VMHTTP_INT(HeartbeatMs)
VMHTTP_INT(LMFactor)
VMHTTP_INT(MaxConnections)
VMHTTP_INT(MaxFreshPeriod)
VMHTTP_INT(MaxUrlLen)
VMHTTP_INT(MinFreshPeriod)
VMHTTP_INT(NumCacheLevels)
VMHTTP_INT(PercentDoneScale)
VMHTTP_INT(ProxyPort)
VMHTTP_INT(ReadTimeout)
VMHTTP_INT(SocksPort)
VMHTTP_INT(SocksVersion)
VMHTTP_INT(SoRcvBuf)
VMHTTP_INT(SoSndBuf)
VMHTTP_RO_INT(ConnectFailReason)
VMHTTP_RO_INT(LastStatus)
VMHTTP_RO_INT(NumCacheRoots)
VMHTTP_RO_BOOL(WasRedirected)
VMHTTP_HDR(Accept, vm_accept, "Accept")
VMHTTP_HDR(AcceptCharset, acceptCharset, "Accept-Charset")
VMHTTP_HDR(AcceptLanguage, acceptLanguage, "Accept-Language")
VMHTTP_TEXT(AuthToken, authToken)
VMHTTP_TEXT(AwsAccessKey, awsAccessKey)
VMHTTP_TEXT(AwsEndpoint, awsEndpoint)
VMHTTP_TEXT(AwsRegion, awsRegion)
VMHTTP_SECRET(AwsSecretKey, awsSecretKey)
VMHTTP_TEXT(AwsSubResources, awsSubResources)
VMHTTP_TEXT(ClientIpAddress, clientIpAddress)
VMHTTP_HDR(Connection, connection, "Connection")
VMHTTP_TEXT(CookieDir, cookieDir)
VMHTTP_TEXT(Login, login)
VMHTTP_TEXT(LoginDomain, loginDomain)
VMHTTP_TEXT(OAuthCallback, oAuthCallback)
VMHTTP_TEXT(OAuthConsumerKey, oAuthConsumerKey)
VMHTTP_SECRET(OAuthConsumerSecret, oAuthConsumerSecret)
VMHTTP_TEXT(OAuthRealm, oAuthRealm)
VMHTTP_TEXT(OAuthSigMethod, oAuthSigMethod)
VMHTTP_TEXT(OAuthToken, oAuthToken)
VMHTTP_SECRET(OAuthTokenSecret, oAuthTokenSecret)
VMHTTP_TEXT(OAuthVerifier, oAuthVerifier)
VMHTTP_SECRET(Password, password)
VMHTTP_TEXT(ProxyAuthMethod, proxyAuthMethod)
VMHTTP_TEXT(ProxyDomain, proxyDomain)
VMHTTP_TEXT(ProxyLogin, proxyLogin)
VMHTTP_TEXT(ProxyLoginDomain, proxyLoginDomain)
VMHTTP_SECRET(ProxyPassword, proxyPassword)
VMHTTP_TEXT(RedirectVerb, redirectVerb)
VMHTTP_HDR(Referer, referer, "Referer")
VMHTTP_TEXT(RequiredContentType, requiredContentType)
VMHTTP_TEXT(SessionLogFilename, sessionLogFilename)
VMHTTP_TEXT(SniHostname, sniHostname)
VMHTTP_TEXT(SocksHostname, socksHostname)
VMHTTP_SECRET(SocksPassword, socksPassword)
VMHTTP_TEXT(SocksUsername, socksUsername)
VMHTTP_TEXT(SslAllowedCiphers, sslAllowedCiphers)
VMHTTP_TEXT(SslProtocol, sslProtocol)
VMHTTP_TEXT(StreamResponseBodyPath, streamResponseBodyPath)
VMHTTP_TEXT(TlsPinSet, tlsPinSet)
VMHTTP_TEXT(UncommonOptions, uncommonOptions)
VMHTTP_TEXT(UserAgent, userAgent)
VMHTTP_RO_TEXT(FinalRedirectUrl, finalRedirectUrl)
VMHTTP_RO_TEXT(LastContentType, lastContentType)
VMHTTP_RO_TEXT(LastHeader, lastHeader)
VMHTTP_RO_TEXT(LastModDate, lastModDate)
VMHTTP_RO_TEXT(LastResponseBody, lastResponseBody)
VMHTTP_RO_TEXT(LastResponseHeader, lastResponseHeader)
VMHTTP_RO_TEXT(LastStatusText, lastStatusText)
VMHTTP_RO_TEXT(TlsCipherSuite, tlsCipherSuite)
VMHTTP_RO_TEXT(TlsVersion, tlsVersion)
#undef VMHTTP_BOOL
#undef VMHTTP_INT
#undef VMHTTP_RO_INT
#undef VMHTTP_RO_BOOL
#undef VMHTTP_RO_TEXT
#undef VMHTTP_TEXT
#undef VMHTTP_HDR
#undef VMHTTP_SECRET

int VmHttp::get_SendBufferSize() { return fwd(*this).read(0, &sendBufferSize); }
void VmHttp::put_SendBufferSize(int n) { fwd(*this).apply(&putSendBufferSize, n); }
unsigned long VmHttp::get_MaxResponseSize() { return fwd(*this).read(0UL, &maxResponseSize); }
void VmHttp::put_MaxResponseSize(unsigned long n) { fwd(*this).apply(&putMaxResponseSize, n); }
