#include "net/UrlObject.h"

#include "foundation/LogBase.h"
#include "net/VelmoraUrl.h"

namespace velmora {

UrlObject::UrlObject() : m_port(80), m_ssl(false), m_ipv6(false) { m_password.setSecureBuf(true); }

UrlObject::~UrlObject() { m_password.secureClear(); }

void UrlObject::clearUrlObj()
{
    m_scheme.clear();
    m_host.clear();
    m_port = 80;
    m_ssl = false;
    m_ipv6 = false;
    m_login.clear();
    m_password.secureClear();
    m_path.clear();
    m_query.clear();
    m_fragment.clear();
    m_fullText.clear();
}

void UrlObject::getPathWithExtra(StringBuffer &out) const
{
    out.append(m_path);
    if (m_query.getSize()) {
        out.appendChar('?');
        out.append(m_query);
    }
}

bool UrlObject::loadUrlUtf8(const char *url, LogBase &log)
{
    LogContextExitor ctx(log, "urlObject_loadUrl", log.m_verboseLogging);
    clearUrlObj();
    if (!url) {
        log.LogError("Unable to parse URL");
        return false;
    }
    m_fullText.append(url);
    m_fullText.trim2();
    m_fullText.replaceAllOccurances(" ", "%20");
    UrlParts p;
    VelmoraUrl::crackUrlParts(m_fullText.getString(), p, nullptr);
    if (p.portTooLarge || p.openBracket) {
        log.LogError(p.portTooLarge ? "Invalid port in URL." : "Invalid IPv6 host in URL.");
        log.LogDataSb("url", m_fullText);
        clearUrlObj();
        return false;
    }
    if (p.host.getSize() == 0) {
        log.LogError("No domain in URL");
        log.LogDataSb("url", m_fullText);
        clearUrlObj();
        return false;
    }
    if (p.login.getSize() && p.password.getSize()) {
        StringBuffer cred("//");
        cred.append(p.login);
        cred.appendChar(':');
        cred.append(p.password);
        cred.appendChar('@');
        m_fullText.replaceFirstOccurance(cred.getString(), "//", false);
        cred.secureClear();
    }
    const char *scheme = "http";
    if (m_fullText.beginsWithIgnoreCase("wss://"))
        scheme = "wss";
    else if (m_fullText.beginsWithIgnoreCase("ws://"))
        scheme = "ws";
    else if (m_fullText.beginsWithIgnoreCase("https://"))
        scheme = "https";
    m_scheme.setString(scheme);
    m_ssl = m_fullText.beginsWithIgnoreCase("https") || m_fullText.beginsWithIgnoreCase("wss://");
    m_host.takeSb(p.host);
    m_port = p.port > 0 ? p.port : 80;
    m_ipv6 = p.ipv6;
    m_login.takeSb(p.login);
    m_password.append(p.password);
    m_path.takeSb(p.path);
    if (m_path.getSize() == 0)
        m_path.append("/");
    m_query.takeSb(p.query);
    m_fragment.takeSb(p.fragment);
    return true;
}

} // namespace velmora
