// ClsHttp: the utility methods: URL encoding (RFC 3986) and decoding, the host and path of
// a URL, the URL of an HTML meta refresh, the dry run of a quick GET (RenderGet), an RFC 822
// time stamp, the certificate a TLS server presents, and connection, DNS and cookie
// housekeeping, and the cookie documents of a base domain.
#include "http/ClsHttp.h"

#include <cstring>
#include <ctime>
#include <new>

#include "encoding/HtmlHelp.h"
#include "encoding/UrlEncode.h"
#include "foundation/LogBase.h"
#include "foundation/WaitTime.h"
#include "foundation/XString.h"
#include "http/CookieMgr.h"
#include "http/HttpConnPool.h"
#include "http/HttpConnection.h"
#include "net/UrlObject.h"
#include "net/VelmoraUrl.h"
#include "net/HostnameResolve.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "pkcs/ClsCert.h"
#include "system/DateParser.h"
#include "system/Psdk.h"

namespace velmora {

bool ClsHttp::UrlEncode(XString &text, XString &out)
{
    out.clear();
    StringBuffer enc;
    const char *s = text.getUtf8();
    _vmUrlEncode::urlEncodeRfc3986((const unsigned char *)s, (unsigned)strlen(s), enc);
    out.setFromUtf8(enc.getString());
    return true;
}

bool ClsHttp::UrlDecode(XString &text, XString &out)
{
    out.clear();
    DataBuffer bytes;
    _vmUrlEncode::urlDecode(text.getUtf8(), bytes);
    StringBuffer s;
    s.appendN((const char *)bytes.getData2(), bytes.getSize());
    out.setFromUtf8(s.getString());
    return true;
}

bool ClsHttp::GetDomain(XString &url, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDomain");
    out.clear();
    XString u;
    u.copyFromX(url);
    u.trim2();
    StringBuffer host;
    bool ok = VelmoraUrl::getHttpUrlHostname(u.getUtf8(), host);
    if (ok)
        out.setFromUtf8(host.getString());
    return ok;
}

bool ClsHttp::GetUrlPath(XString &url, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetUrlPath");
    out.clear();
    m_log.LogDataX("url", url);
    StringBuffer path;
    bool ok = VelmoraUrl::getHttpUrlPath(url.getUtf8(), path);
    if (ok)
        out.setFromUtf8(path.getString());
    return ok;
}

bool ClsHttp::ExtractMetaRefreshUrl(XString &html, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExtractMetaRefreshUrl");
    out.clear();
    bool ok = _vmHtmlHelp::GetMetaRefreshUrl(html, out);
    if (ok)
        m_log.LogDataX("url", out);
    else
        out.clear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::RenderGet(XString &urlIn, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    XString url;
    url.copyFromX(urlIn);
    url.trim2();
    LogContextExitor ctx(*this, "RenderGet");
    if (!checkBgTaskRunning(m_log))
        return false;
    substituteUrlVars(url);
    UrlObject u;
    if (!u.loadHttpUrlUtf8(url.getUtf8(), m_log)) {
        logSuccessFailure(false);
        return false;
    }
    HttpConnection *conn = new (std::nothrow) HttpConnection();
    if (!conn) {
        logSuccessFailure(false);
        return false;
    }
    DataBuffer body;
    HttpResult result;
    SocketParams sp(nullptr);
    m_ctl.m_renderOnly = true;
    bool ok = conn->a_quickReq(m_pool, u, "GET", m_ctl, *this, body, result, sp, m_log);
    m_ctl.m_renderOnly = false;
    m_connectFailReason = sp.m_connectFailReason;
    HttpConnection::releaseConnRef(conn);
    if (ok)
        out.setFromUtf8(m_ctl.m_renderedRequest.getString());
    m_ctl.m_renderedRequest.clear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::GenTimeStamp(XString &out)
{
    LogContextExitor ctx(*this, "GenTimeStamp");
    out.clear();
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    char buf[64];
    if (_vmDateParser::strFtime(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S +0000", &t) == 0)
        return false;
    out.setFromUtf8(buf);
    return true;
}

ClsCert *ClsHttp::GetServerSslCert(XString &domain, int port, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetServerSslCert");
    ClsCert *result = serverSslCert(domain, port, ev, m_log);
    logSuccessFailure(result != nullptr);
    return result;
}

ClsCert *ClsHttp::serverSslCert(XString &domain, int port, ProgressEvent *ev, LogBase &log)
{
    log.LogDataX("domain", domain);
    log.LogDataLong("port", port);
    m_ctl.m_percentDoneOnReceive = true;
    ProgressMonitorPtr pmp(ev, (unsigned)get_HeartbeatMs(), (unsigned)get_PercentDoneScale(), 0);
    Socket2 *s = Socket2::createNewSocket2(0);
    if (!s)
        return nullptr;
    s->incRefCount();
    unsigned int waitMs = WaitTime::idleWaitMs(m_ctl.m_readTimeoutMs);
    SocketParams sp(pmp.getPm());
    StringBuffer host;
    host.append(domain.getUtf8());
    host.trim2();
    bool ok = s->socket2Connect(host, port, true, *this, waitMs, sp, log);
    m_connectFailReason = sp.m_connectFailReason;
    ClsCert *result = nullptr;
    if (ok) {
        Certificate *cert = s->getRemoteServerCerts(getSystemCertsPtr(), &log);
        if (cert)
            result = ClsCert::createFromCert(cert, log);
        if (!result) {
            log.LogError("No SSL certificate.");
        } else if (SystemCerts *repo = getSystemCertsPtr()) {
            result->setSystemCerts(repo);
        }
        s->sockCloseNoLogging(true, true, waitMs, pmp.getPm());
    }
    s->decRefCount();
    return result;
}

bool ClsHttp::CloseAllConnections(ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CloseAllConnections");
    if (get_BgTaskRunning()) {
        m_log.LogError("Cannot close connections while a background task is running.");
        return false;
    }
    ProgressRoute progress(*this, ev);
    m_pool.removeNonConnected(m_log);
    m_pool.removeAllHttpConnections(m_log.m_uncommonOptions.containsSubstringNoCase("QuickDisconnect"),
                                    progress.pm(), m_log);
    return true;
}

void ClsHttp::DnsCacheClear()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DnsCacheClear");
    DnsCache::dnsCacheClear();
}

void ClsHttp::ClearInMemoryCookies()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearInMemoryCookies");
    if (!checkBgTaskRunning(m_log))
        return;
    m_ctl.m_inMemoryCookies.hashClear();
}

void ClsHttp::SleepMs(int ms) { Psdk::sleepMs(ms); }


// ---- Cookie documents ----

bool ClsHttp::GetCookieXml(XString &domain, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCookieXml");
    out.clear();
    StringBuffer xml;
    bool ok = CookieMgr::getCookieXml(m_ctl, domain.getUtf8(), xml, m_log);
    if (ok)
        out.setFromSbUtf8(xml);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::SetCookieXml(XString &domain, XString &xml)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetCookieXml");
    bool ok = CookieMgr::setCookieXml(m_ctl, domain.getUtf8(), xml.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsHttp::get_StreamResponseBodyPath(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_ctl.m_streamResponseBodyPath);
}

void ClsHttp::put_StreamResponseBodyPath(XString &v)
{
    CritSecExitor cs(this);
    m_ctl.m_streamResponseBodyPath.setString(v.getUtf8());
}

} // namespace velmora
