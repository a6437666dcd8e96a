// The engine base of the HTTP object (see ClsHttpBase.h).
#include "http/ClsHttpBase.h"

#include <cstring>
#include <new>

#include "api/ClsSecureString.h"
#include "encoding/UrlEncode.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "http/ClsCache.h"
#include "http/HttpConnection.h"
#include "net/UrlObject.h"
#include "net/SocketParams.h"

namespace velmora {

const char *const _clsHttp::kIeAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                                       "Gecko) Chrome/64.0.3282.140 Safari/537.36 Edge/18.17763";
const char *const _clsHttp::kFirefoxAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:68.0) Gecko/20100101 Firefox/68.0";

_clsHttp::_clsHttp() : m_keepResponseBody(false), m_urlVars(), m_mimicIE(false), m_mimicFireFox(false) {}

_clsHttp::~_clsHttp() {}

_clsHttp *_clsHttp::createNewCls() { return new (std::nothrow) _clsHttp(); }

void _clsHttp::get_FinalRedirectUrl(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_lastResult.m_finalRedirectUrl.getString());
}

bool _clsHttp::get_WasRedirected()
{
    CritSecExitor cs(this);
    return m_lastResult.m_wasRedirected;
}

bool _clsHttp::get_LastWasCacheHit()
{
    CritSecExitor cs(this);
    return m_lastResult.m_lastWasCacheHit;
}

void _clsHttp::clearLastResult()
{
    m_lastResult.clearHttpResultAll();
    m_lastResponseBody.clear();
}

#define LOCKED_X(getter, setter, field)                                                                                \
    void _clsHttp::getter(XString &out)                                                                                \
    {                                                                                                                  \
        CritSecExitor cs(this);                                                                                        \
        out.copyFromX(field);                                                                                          \
    }                                                                                                                  \
    void _clsHttp::setter(XString &v)                                                                                  \
    {                                                                                                                  \
        CritSecExitor cs(this);                                                                                        \
        field.copyFromX(v);                                                                                            \
    }

LOCKED_X(get_ProxyLogin, put_ProxyLogin, m_httpProxyUsername)
LOCKED_X(get_ProxyLoginDomain, put_ProxyLoginDomain, m_httpProxyDomain)
LOCKED_X(get_ProxyAuthMethod, put_ProxyAuthMethod, m_httpProxyAuthMethod)
LOCKED_X(get_Login, put_Login, m_ctl.m_login)
LOCKED_X(get_LoginDomain, put_LoginDomain, m_ctl.m_loginDomain)
LOCKED_X(get_AuthToken, put_AuthToken, m_ctl.m_authToken)
#undef LOCKED_X

void _clsHttp::get_ProxyDomain(XString &out)
{
    CritSecExitor cs(this);
    get_HttpProxyHostname(out);
}

void _clsHttp::put_ProxyDomain(XString &v)
{
    CritSecExitor cs(this);
    put_HttpProxyHostname(v);
}

void _clsHttp::get_ProxyPassword(XString &out)
{
    CritSecExitor cs(this);
    out.setSecureX(true);
    get_HttpProxyPassword(out);
}

void _clsHttp::put_ProxyPassword(XString &v)
{
    CritSecExitor cs(this);
    v.setSecureX(true);
    m_httpProxyPassword.setSecureX(true);
    put_HttpProxyPassword(v);
}

void _clsHttp::get_Password(XString &out)
{
    CritSecExitor cs(this);
    out.setSecureX(true);
    LogNull quiet;
    m_ctl.getPasswordX(out, quiet);
}

void _clsHttp::put_Password(XString &v)
{
    CritSecExitor cs(this);
    v.setSecureX(true);
    LogNull quiet;
    m_ctl.setPasswordX(v, quiet);
}

bool _clsHttp::SetPassword(ClsSecureString &s)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "SetPassword");
    XString pw;
    pw.setSecureX(true);
    s.getSecStringX(pw, m_log);
    m_ctl.setPasswordX(pw, m_log);
    return true;
}

bool _clsHttp::SetSecurePassword(ClsSecureString &s)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "SetSecurePassword");
    XString pw;
    pw.setSecureX(true);
    s.getSecStringX(pw, m_log);
    m_ctl.setPasswordX(pw, m_log);
    return true;
}

bool _clsHttp::get_FetchFromCache()
{
    CritSecExitor cs(this);
    return m_ctl.m_cacheControl.m_fetchFromCache;
}

void _clsHttp::put_FetchFromCache(bool b)
{
    CritSecExitor cs(this);
    m_ctl.m_cacheControl.m_fetchFromCache = b;
}

bool _clsHttp::get_UpdateCache()
{
    CritSecExitor cs(this);
    return m_ctl.m_cacheControl.m_updateCache;
}

void _clsHttp::put_UpdateCache(bool b)
{
    CritSecExitor cs(this);
    m_ctl.m_cacheControl.m_updateCache = b;
}

int _clsHttp::get_NumCacheLevels()
{
    CritSecExitor cs(this);
    ClsCache *c = m_ctl.getCache();
    return c ? c->get_Level() : 0;
}

void _clsHttp::put_NumCacheLevels(int n)
{
    ClsCache *c = m_ctl.getCache();
    if (c)
        c->put_Level(n);
}

int _clsHttp::get_NumCacheRoots()
{
    CritSecExitor cs(this);
    ClsCache *c = m_ctl.getCache();
    return c ? c->get_NumRoots() : 0;
}

bool _clsHttp::GetCacheRoot(int index, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    ClsCache *c = m_ctl.getCache();
    return c && c->GetRoot(index, out);
}

void _clsHttp::AddCacheRoot(XString &dir)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "AddCacheRoot");
    m_log.LogDataX("dir", dir);
    ClsCache *c = m_ctl.getCache();
    if (c)
        c->AddRoot(dir);
}

void _clsHttp::SetCacheDir(XString &dir)
{
    CritSecExitor cs(this);
    ClsCache *c = m_ctl.getCache();
    if (c)
        c->ClearRoots();
    AddCacheRoot(dir);
}

void _clsHttp::put_MimicIE(bool b)
{
    m_mimicIE = b;
    if (!b)
        return;
    m_mimicFireFox = false;
    XString v;
    v.setFromUtf8(kIeAgent);
    setQuickHeader("User-Agent", v);
}

void _clsHttp::put_MimicFireFox(bool b)
{
    m_mimicFireFox = b;
    if (!b)
        return;
    m_mimicIE = false;
    XString v;
    v.setFromUtf8(kFirefoxAgent);
    setQuickHeader("User-Agent", v);
}

void _clsHttp::get_UserAgent(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer v;
    if (m_ctl.m_requestHeaders.getMimeFieldUtf8("User-Agent", v))
        out.setFromUtf8(v.getString());
}

void _clsHttp::put_UserAgent(XString &v) { setQuickHeader("User-Agent", v); }

void _clsHttp::setQuickHeader(const char *name, XString &value)
{
    CritSecExitor cs(this);
    LogNull quiet;
    if (value.isEmpty()) {
        m_ctl.m_requestHeaders.removeMimeField(name, true);
        return;
    }
    m_ctl.m_requestHeaders.replaceMimeFieldUtf8(name, value.getUtf8(), quiet);
}

void _clsHttp::substituteVars(const _vmHashMap &vars, StringBuffer &text)
{
    const char *s = text.getString();
    StringBuffer out;
    const char *p = s;
    while (*p) {
        if (p[0] == '{' && p[1] == '$') {
            const char *close = strchr(p + 2, '}');
            if (!close) {
                // No closing brace: the rest stays as it is.
                out.append(p);
                break;
            }
            StringBuffer name;
            name.appendN(p + 2, (unsigned)(close - (p + 2)));
            const char *keyText = name.getString();
            // "{$x.name}": the key is the text after the dot.
            if (name.getSize() >= 2 && keyText[1] == '.')
                keyText += 2;
            StringBuffer value;
            if (vars.hashLookupString(keyText, value))
                _vmUrlEncode::urlEncodeRfc3986((const unsigned char *)value.getString(), value.getSize(), out);
            p = close + 1;
            continue;
        }
        out.appendChar(*p++);
    }
    text.setString(out);
}

void _clsHttp::substituteUrlVars(XString &url)
{
    CritSecExitor cs(this);
    StringBuffer t(url.getUtf8());
    substituteVars(m_urlVars, t);
    url.setFromUtf8(t.getString());
}

void _clsHttp::addNtlmAuthWarningIfNeeded(LogBase &log)
{
    StringBuffer login(m_ctl.m_login.getUtf8());
    const char *bs = strchr(login.getString(), '\\');
    if (!bs)
        return;
    LogContextExitor ctx(log, "PossibleLoginDomainError");
    StringBuffer domain;
    domain.appendN(login.getString(), (unsigned)(bs - login.getString()));
    StringBuffer rest(login);
    rest.replaceFirstOccurance(domain.getString(), "", false);
    StringBuffer rest2(rest.getString()[0] ? rest.getString() + 1 : "");
    log.LogInfo("Warning: Your Login seems to contain a domain part.");
    log.LogDataSb("loginValue", login);
    log.LogInfo("If an NTLM authentication failure occurs, try setting the LoginDomain and Login properties as "
                "follows:");
    StringBuffer l1("Set http.LoginDomain = \"");
    l1.append(domain);
    l1.append("\"");
    log.LogInfo(l1.getString());
    StringBuffer l2("Set http.Login = \"");
    l2.append(rest2);
    l2.append("\"");
    log.LogInfo(l2.getString());
}

HttpConnection *_clsHttp::getHttpConnectionByUrl(const char *url, UrlObject &u, LogBase &log)
{
    LogContextExitor ctx(log, "getHttpConnectionByUrl");
    if (!u.loadHttpUrlUtf8(url, log))
        return nullptr;
    // Credentials in the URL stay in u and apply to this call only.
    HttpConnection *c = m_pool.findAddHttpConn(u.m_host, u.m_port, u.m_ssl, false, m_ctl, *this, log);
    if (!c)
        return nullptr;
    if (!c->isValidConn()) {
        HttpConnPool::logInvalidHttpConnection(120, log);
        return nullptr;
    }
    c->setSessionLogFilename(m_pool.m_sessionLogFilename);
    return c;
}

bool _clsHttp::quickRequestStr(const char *verb, XString &url, XString &out, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "httpRequestStr");
    addNtlmAuthWarningIfNeeded(log);
    url.trim2();
    out.clear();
    m_lastResult.clearHttpResultAll();
    m_lastResponseBody.clear();
    if (!m_pool.m_sessionLogFilename.isEmpty())
        log.LogDataX("sessionLogFilename", m_pool.m_sessionLogFilename);
    substituteUrlVars(url);
    UrlObject u;
    HttpConnection *conn = getHttpConnectionByUrl(url.getUtf8(), u, log);
    if (!conn)
        return false;
    HttpConnRef ref(conn);
    SocketParams sp(pm);
    StringBuffer text;
    bool ok = conn->a_quickReqToUtf8(m_pool, u, verb, m_ctl, *this, text, m_lastResult, sp, log);
    m_connectFailReason = sp.m_connectFailReason;
    out.setFromUtf8(text.getString());
    if (m_keepResponseBody || text.getSize() <= kMaxKeptBody)
        m_lastResponseBody.setFromUtf8(text.getString());
    if (ok) {
        if (pm)
            pm->consumeRemaining(log);
        if (m_lastResult.m_responseHeader.getStatusCode() >= 400) {
            log.LogError("Returning failed status because of HTTP response code.");
            return false;
        }
        return true;
    }
    m_pool.removeNonConnected(log);
    return false;
}

} // namespace velmora
