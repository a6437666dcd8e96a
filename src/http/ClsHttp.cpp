// The HTTP object core (see ClsHttp.h).
#include "http/ClsHttp.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringHelpers.h"
#include "foundation/VelmoraCritSec.h"
#include "http/HttpConnection.h"
#include "net/UrlObject.h"
#include "net/SocketParams.h"
#include "pkcs/ClsPrivateKey.h"

namespace velmora {

namespace {

std::atomic<int> g_sendBufferSize(65535);

bool hasOption(LogBase &log, const char *word) { return log.m_uncommonOptions.containsSubstringNoCase(word); }

} // namespace

ClsHttp::ClsHttp() : m_s3Ssl(true), m_bgResponse(nullptr)
{
    m_ctl.m_cacheControl.m_updateCache = false;
    m_ctl.m_cacheControl.m_fetchFromCache = false;
    setClsObjType(kClsHttp);
    m_awsEndpoint.setString("s3.amazonaws.com");
    m_oauth2TokenUrl.setString("https://accounts.google.com/o/oauth2/token");
    m_spoLoginUrl.setString("https://login.microsoftonline.com");
    m_ctl.m_redirectVerb.setString("GET");
    put_HttpProxyForHttp(true);
}

ClsHttp::~ClsHttp()
{
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
        setBgResponse(nullptr);
        m_awsS3.wipeSecretKey();
        LogNull quiet;
        m_pool.removeAllHttpConnections(true, nullptr, quiet);
    }
}

ClsHttp *ClsHttp::createNewCls() { return new (std::nothrow) ClsHttp(); }

void ClsHttp::dropPool(LogBase &log)
{
    m_pool.removeAllHttpConnections(hasOption(log, "QuickDisconnect"), nullptr, log);
}

void ClsHttp::dotNetDispose()
{
    CritSecExitor cs(this);
    LogNull quiet;
    quiet.m_uncommonOptions.setString(m_log.m_uncommonOptions);
    dropPool(quiet);
}

void ClsHttp::afterInstallNewClientCert(LogBase &log)
{
    CritSecExitor cs(this);
    m_pool.removeNonConnected(log);
    dropPool(log);
    m_pool.removeAllTlsSessions(log);
}

void ClsHttp::put_BandwidthThrottleUp(int n)
{
    _clsHttp::put_BandwidthThrottleUp(n);
    m_pool.put_BandwidthThrottleUp(n);
}

void ClsHttp::put_BandwidthThrottleDown(int n)
{
    _clsHttp::put_BandwidthThrottleDown(n);
    m_pool.put_BandwidthThrottleDown(n);
}

// ---- Request headers ----

void ClsHttp::setRequestHeader(XString &name, XString &value, LogBase &log)
{
    const char *n = name.getUtf8();
    if (vmStrICmp(n, "Host") == 0)
        m_ctl.m_addHostHeader = false;
    bool allowEmpty = hasOption(log, "AllowEmptyHeaders");
    m_ctl.m_requestHeaders.replaceMimeFieldUtf8_a(n, value.getUtf8(), false, allowEmpty, log);
    if (vmStrICmp(n, "Content-Type") == 0)
        m_ctl.m_explicitContentType = !value.isEmpty();
    m_setHeaders.addParam(n, value.getUtf8(), false);
}

bool ClsHttp::SetRequestHeader(XString &name, XString &value)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetRequestHeader");
    setRequestHeader(name, value, m_log);
    return true;
}

bool ClsHttp::SetOAuthRsaKey(ClsPrivateKey &key)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetOAuthRsaKey");
    DataBuffer &held = m_ctl.m_oauth1.m_rsaKeyDer;
    held.secureClear();
    bool ok = key.getPrivateKeyDer(held, m_log);
    if (!ok)
        held.secureClear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::AddQuickHeader(XString &name, XString &value)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddQuickHeader");
    setRequestHeader(name, value, m_log);
    return true;
}

bool ClsHttp::GetRequestHeader(XString &name, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRequestHeader");
    out.clear();
    StringBuffer v;
    if (!m_ctl.m_requestHeaders.getMimeFieldUtf8(name.getUtf8(), v))
        return false;
    out.setFromUtf8(v.getString());
    return true;
}

bool ClsHttp::HasRequestHeader(XString &name)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasRequestHeader");
    return m_ctl.m_requestHeaders.hasField(name.getUtf8());
}

void ClsHttp::removeRequestHeader(XString &name, LogBase &log)
{
    (void)log;
    CritSecExitor cs(this);
    const char *n = name.getUtf8();
    m_ctl.m_requestHeaders.removeMimeField(n, true);
    if (vmStrICmp(n, "Host") == 0)
        m_ctl.m_addHostHeader = true;
    else if (vmStrICmp(n, "Content-Type") == 0)
        m_ctl.m_explicitContentType = false;
    else if (vmStrICmp(n, "Content-Encoding") == 0)
        m_ctl.m_contentEncodingRemoved = true;
    // The list compares names exactly; remove every spelling of the name.
    StringBuffer pn, pv;
    for (int i = m_setHeaders.getNumParams() - 1; i >= 0; --i) {
        pn.clear();
        pv.clear();
        if (m_setHeaders.getParamByIndex(i, pn, pv) && pn.equalsIgnoreCase(n))
            m_setHeaders.removeParam(pn.getString(), true);
    }
}

bool ClsHttp::RemoveRequestHeader(XString &name)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveRequestHeader");
    removeRequestHeader(name, m_log);
    return true;
}

bool ClsHttp::RemoveQuickHeader(XString &name)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveQuickHeader");
    removeRequestHeader(name, m_log);
    return true;
}

void ClsHttp::ClearHeaders()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearHeaders");
    StringBuffer n, v;
    for (int i = 0; i < m_setHeaders.getNumParams(); ++i) {
        n.clear();
        v.clear();
        if (!m_setHeaders.getParamByIndex(i, n, v))
            continue;
        m_ctl.m_requestHeaders.removeMimeField(n.getString(), true);
        if (n.equalsIgnoreCase("Host"))
            m_ctl.m_addHostHeader = true;
        else if (n.equalsIgnoreCase("Content-Type"))
            m_ctl.m_explicitContentType = false;
    }
    m_setHeaders.clearAllParams();
}

// ---- URL variables ----

bool ClsHttp::SetUrlVar(XString &name, XString &value)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetUrlVar");
    if (name.isEmpty())
        return false;
    return m_urlVars.hashInsertString(name.getUtf8(), value.getUtf8());
}

void ClsHttp::ClearUrlVars()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearUrlVars");
    m_urlVars.hashClear();
}

// ---- Quick requests ----

bool ClsHttp::quickStr(const char *method, const char *verb, XString &url, XString &out, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    if (!checkBgTaskRunning(m_log))
        return false;
    url.trim2();
    if (strcmp(verb, "PUT") != 0)
        m_log.LogDataX("url", url);
    m_ctl.m_percentDoneOnReceive = strcmp(verb, "PUT") != 0;
    ProgressRoute progress(*this, ev);
    bool ok = quickRequestStr(verb, url, out, progress.pm(), m_log);
    if (ok)
        progress.succeeded(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::QuickGetStr(XString &url, XString &out, ProgressEvent *ev)
{
    HTTP_BG_BOOL(2, "QuickGetStr", url);
    return quickStr("QuickGetStr", "GET", url, out, ev);
}

bool ClsHttp::QuickDeleteStr(XString &url, XString &out, ProgressEvent *ev)
{
    HTTP_BG_BOOL(10, "QuickDeleteStr", url);
    return quickStr("QuickDeleteStr", "DELETE", url, out, ev);
}

bool ClsHttp::QuickPutStr(XString &url, XString &out, ProgressEvent *ev)
{
    HTTP_BG_BOOL(13, "QuickPutStr", url);
    return quickStr("QuickPutStr", "PUT", url, out, ev);
}

// ---- Progress route ----

namespace {

// The recorder made ready for a new exchange: no events, no abort, the caller's event.
EventHistorian &readyRecorder(EventHistorian &recorder, ProgressEvent *ev)
{
    recorder.clearEvents();
    recorder.m_abort = false;
    recorder.m_appEvent = ev;
    return recorder;
}

} // namespace

ClsHttp::ProgressRoute::ProgressRoute(ClsHttp &http, ProgressEvent *ev)
    : m_recorder(readyRecorder(http.bgEventLog(), ev)),
      m_pmp(&m_recorder, (unsigned)http.get_HeartbeatMs(), (unsigned)http.get_PercentDoneScale(), 0)
{
}

ClsHttp::ProgressRoute::~ProgressRoute() { m_recorder.m_appEvent = nullptr; }

// ---- Background response object ----

void ClsHttp::setBgResponse(ClsBase *resp)
{
    CritSecExitor cs(this);
    if (resp == m_bgResponse)
        return;
    ClsBase *old = m_bgResponse;
    m_bgResponse = resp;
    if (old)
        old->deleteSelf();
}

ClsBase *ClsHttp::takeBgResponse()
{
    CritSecExitor cs(this);
    ClsBase *r = m_bgResponse;
    m_bgResponse = nullptr;
    return r;
}

bool ClsHttp::hasBgResponse()
{
    CritSecExitor cs(this);
    return m_bgResponse != nullptr;
}

// ---- OAuth 1.0a parameters ----

void ClsHttp::getOAuthText(const StringBuffer &field, XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(field.getString());
}

void ClsHttp::putOAuthText(StringBuffer &field, XString &v, bool secret)
{
    CritSecExitor cs(this);
    if (secret) {
        field.setSecureBuf(true);
        field.secureClear();
    }
    field.setString(v.getUtf8());
}

// ---- S3 state ----

void ClsHttp::get_AwsAccessKey(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_awsS3.m_accessKeyId.getString());
}

void ClsHttp::put_AwsAccessKey(XString &v)
{
    CritSecExitor cs(this);
    m_awsS3.m_accessKeyId.setString(v.getUtf8());
}

void ClsHttp::get_AwsSecretKey(XString &out)
{
    CritSecExitor cs(this);
    LogNull quiet;
    m_awsS3.getSecretKey(out, quiet);
}

void ClsHttp::put_AwsSecretKey(XString &v)
{
    CritSecExitor cs(this);
    v.setSecureX(true);
    LogNull quiet;
    m_awsS3.setSecretKey(v.getUtf8(), quiet);
}

void ClsHttp::get_AwsEndpoint(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_awsEndpoint.getString());
}

void ClsHttp::put_AwsEndpoint(XString &v)
{
    CritSecExitor cs(this);
    m_awsEndpoint.setString(v.getUtf8());
}

void ClsHttp::get_AwsRegion(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_awsS3.m_region.getString());
}

void ClsHttp::put_AwsRegion(XString &v)
{
    CritSecExitor cs(this);
    m_awsS3.m_region.setString(v.getUtf8());
}

int ClsHttp::get_AwsSignatureVersion()
{
    CritSecExitor cs(this);
    return m_awsS3.getSignatureVersion();
}

void ClsHttp::put_AwsSignatureVersion(int v)
{
    CritSecExitor cs(this);
    m_awsS3.setSignatureVersion(v);
}

void ClsHttp::get_AwsSubResources(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_awsSubResources.getString());
}

void ClsHttp::put_AwsSubResources(XString &v)
{
    CritSecExitor cs(this);
    const char *t = v.getUtf8();
    while (*t == '?')
        ++t;
    m_awsSubResources.setString(t);
}

bool ClsHttp::get_S3Ssl()
{
    CritSecExitor cs(this);
    return m_s3Ssl;
}

void ClsHttp::put_S3Ssl(bool b)
{
    CritSecExitor cs(this);
    m_s3Ssl = b;
}

// ---- Last result ----
// A running request writes the last result as it goes, so these read it under the lock:
// from another thread they wait for the running call to end.

int ClsHttp::get_LastStatus()
{
    CritSecExitor cs(this);
    return m_lastResult.m_responseHeader.getStatusCode();
}

void ClsHttp::get_LastStatusText(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer t;
    m_lastResult.m_responseHeader.getStatusText(t);
    out.setFromUtf8(t.getString());
}

void ClsHttp::get_LastHeader(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer t;
    m_lastResult.getLastRequestHeader(t);
    out.setFromUtf8(t.getString());
}

void ClsHttp::get_LastResponseHeader(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer t;
    LogNull quiet;
    m_lastResult.m_responseHeader.getHeaderUtf8(t, quiet);
    out.setFromUtf8(t.getString());
}

void ClsHttp::get_LastContentType(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer t;
    m_lastResult.m_responseHeader.getHeaderFieldUtf8("content-type", t);
    out.setFromUtf8(t.getString());
}

void ClsHttp::lastModDate(const char *lastModified, StringBuffer &out)
{
    static const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    out.clear();
    if (!lastModified)
        return;
    char wd[32], mon[32];
    int day = 0, year = 0;
    if (sscanf(lastModified, "%31s %d %31s %d", wd, &day, mon, &year) != 4)
        return;
    for (int i = 0; i < 12; ++i) {
        if (vmStrICmp(mon, kMonths[i]) == 0) {
            char buf[48];
            snprintf(buf, sizeof(buf), "%d-%02d-%02d", year, i + 1, day);
            out.append(buf);
            return;
        }
    }
}

void ClsHttp::get_LastModDate(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer lm, d;
    m_lastResult.m_responseHeader.getHeaderFieldUtf8("Last-Modified", lm);
    lastModDate(lm.getString(), d);
    out.setFromUtf8(d.getString());
}

void ClsHttp::get_LastResponseBody(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_lastResponseBody);
}

// ---- Settings properties ----

void ClsHttp::get_CookieDir(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_ctl.m_cookieDir.getString());
}

void ClsHttp::put_CookieDir(XString &v)
{
    CritSecExitor cs(this);
    m_ctl.m_cookieDir.setString(v.getUtf8());
}

void ClsHttp::put_AutoAddHostHeader(bool b)
{
    m_ctl.m_addHostHeader = b;
    if (b) {
        CritSecExitor cs(this);
        m_ctl.m_requestHeaders.removeMimeField("Host", true);
    }
}

void ClsHttp::get_RedirectVerb(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_ctl.m_redirectVerb.getString());
}

void ClsHttp::put_RedirectVerb(XString &v)
{
    CritSecExitor cs(this);
    m_ctl.m_redirectVerb.setString(v.getUtf8());
}

void ClsHttp::get_RequiredContentType(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_ctl.m_requiredContentType.getString());
}

void ClsHttp::put_RequiredContentType(XString &v)
{
    CritSecExitor cs(this);
    StringBuffer t(v.getUtf8());
    t.chopAtFirstChar(';');
    t.trim2();
    m_ctl.m_requiredContentType.setString(t);
}

bool ClsHttp::getAuthFlag(const char *word)
{
    CritSecExitor cs(this);
    return m_ctl.m_authMethod.equals(word);
}

void ClsHttp::putAuthFlag(const char *word, bool b)
{
    CritSecExitor cs(this);
    if (b)
        m_ctl.m_authMethod.setString(word);
    else if (m_ctl.m_authMethod.equals(word))
        m_ctl.m_authMethod.clear();
}

int ClsHttp::get_MaxFreshPeriod()
{
    CritSecExitor cs(this);
    return m_ctl.m_cacheControl.m_maxFreshPeriod;
}

void ClsHttp::put_MaxFreshPeriod(int n)
{
    CritSecExitor cs(this);
    m_ctl.m_cacheControl.put_MaxFreshPeriod(n);
}

int ClsHttp::get_MinFreshPeriod()
{
    CritSecExitor cs(this);
    return m_ctl.m_cacheControl.m_minFreshPeriod;
}

void ClsHttp::put_MinFreshPeriod(int n)
{
    CritSecExitor cs(this);
    m_ctl.m_cacheControl.put_MinFreshPeriod(n);
}

void ClsHttp::getHeaderProperty(const char *name, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer v;
    if (m_ctl.m_requestHeaders.getMimeFieldUtf8(name, v))
        out.setFromUtf8(v.getString());
}

void ClsHttp::get_SessionLogFilename(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_pool.m_sessionLogFilename);
}

void ClsHttp::put_SessionLogFilename(XString &v)
{
    CritSecExitor cs(this);
    m_pool.m_sessionLogFilename.copyFromX(v);
}

int ClsHttp::get_SendBufferSize() { return g_sendBufferSize.load(); }

void ClsHttp::put_SendBufferSize(int n)
{
    if (n <= 0)
        n = 65535;
    else if (n < 300)
        n = 300;
    else if (n > 3000000)
        n = 3000000;
    g_sendBufferSize.store(n);
}

} // namespace velmora
