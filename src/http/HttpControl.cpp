// The HTTP settings record (see HttpControl.h).
#include "http/HttpControl.h"

#include "foundation/LogBase.h"
#include "http/ClsCache.h"

namespace velmora {

OAuth1Params::OAuth1Params()
{
    m_consumerSecret.setSecureBuf(true);
    m_tokenSecret.setSecureBuf(true);
    m_rsaKeyDer.setSecure(true);
}

OAuth1Params::~OAuth1Params() { wipeSecrets(); }

void OAuth1Params::wipeSecrets()
{
    m_consumerSecret.secureClear();
    m_tokenSecret.secureClear();
    m_rsaKeyDer.secureClear();
}

HttpControl::HttpControl()
    : m_explicitContentType(false), m_contentEncodingRemoved(false), m_cache(ClsCache::createNewCls()),
      m_inMemoryCookies(101), m_allowCookieResponseCaching(false), m_unavailableRetryCount(0),
      m_unavailableRetryWaitMs(2000), m_addHostHeader(true), m_resumePoint(0), m_percentDoneOnReceive(true),
      m_allowGzip(true), m_allowHeaderFolding(true), m_sendCookies(true), m_saveCookies(true), m_maxUrlLen(2000),
      m_maxResponseSize(0), m_readTimeoutMs(60000), m_followRedirects(true), m_renderOnly(false),
      m_usingConnectTunnel(false), m_awsRequest(false)
{
    m_requestHeaders.m_control.m_httpHeader = true;
    LogNull nl;
    m_requestHeaders.replaceMimeFieldUtf8("Accept", "*/*", nl);
}

HttpControl::~HttpControl()
{
    m_oauth1.wipeSecrets();
    if (m_cache) {
        m_cache->deleteSelf();
        m_cache = nullptr;
    }
    m_password.secureClear();
    m_passwordKey.secureClear();
}

bool HttpControl::setPasswordX(XString &password, LogBase &log)
{
    return m_password.setSecString(m_passwordKey, password.getUtf8(), log);
}

bool HttpControl::setPasswordSb(const StringBuffer &password, LogBase &log)
{
    return m_password.setSecString(m_passwordKey, password.getString(), log);
}

bool HttpControl::getPasswordX(XString &out, LogBase &log) { return m_password.getSecStringX(m_passwordKey, out, log); }

void HttpControl::logControlInfo(LogBase &log)
{
    LogContextExitor ctx(log, "HttpOptions");
    log.LogDataLong("AddHostHeader", m_addHostHeader ? 1 : 0);
    log.LogDataLong("AllowCookieResponseCaching", m_allowCookieResponseCaching ? 1 : 0);
    log.LogDataLong("AllowGzip", m_allowGzip ? 1 : 0);
    log.LogDataSb("CookieDir", m_cookieDir);
    log.LogDataLong("FollowRedirects", m_followRedirects ? 1 : 0);
    log.LogData("Login", m_login.getUtf8());
    log.LogData("LoginDomain", m_loginDomain.getUtf8());
    log.LogDataSb("AuthMethod", m_authMethod);
    StringBuffer n;
    n.appendInt64((long long)m_maxResponseSize);
    log.LogDataSb("MaxResponseSize", n);
    log.LogDataLong("MaxUrlLen", m_maxUrlLen);
    log.LogDataLong("ReadTimeoutMs", m_readTimeoutMs);
    log.LogDataSb("RequiredContentType", m_requiredContentType);
    n.clear();
    n.appendInt64(m_resumePoint);
    log.LogDataSb("ResumePoint", n);
    log.LogDataLong("SaveCookies", m_saveCookies ? 1 : 0);
    log.LogDataLong("SendCookies", m_sendCookies ? 1 : 0);
    log.LogDataLong("UnavailableRetryCount", m_unavailableRetryCount);
    log.LogDataLong("UnavailableRetryWaitMs", m_unavailableRetryWaitMs);
}

// The MIME header writes the simple request's header; the switches it reads are the control's.
bool MimeHeader::getHttpQuickRequestHdr(StringBuffer &out, const char *verb, int codePage, const HttpControl &control,
                                        const char *cookieText, LogBase &log)
{
    return getHttpQuickRequestHdr(out, verb, codePage, control.getAllowGzip(),
                                  control.getKeepContentTypeInSimpleRequest(), cookieText, log);
}

} // namespace velmora
