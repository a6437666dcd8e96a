#include "http/UrlObject.h"

#include "foundation/LogBase.h"
#include "http/VelmoraUrl.h"

namespace velmora {

UrlObject::UrlObject() : m_port(0), m_ssl(false) {}

void UrlObject::clear()
{
    m_scheme.clear();
    m_host.clear();
    m_port = 0;
    m_login.clear();
    m_password.clear();
    m_path.clear();
    m_query.clear();
    m_fragment.clear();
    m_ssl = false;
}

bool UrlObject::loadUrlUtf8(const char *url, LogBase &log)
{
    clear();
    if (!url)
        return false;
    StringBuffer text;
    text.append(url);
    text.trim2();
    // The WebSocket schemes split like their HTTP counterparts.
    const char *scheme = "http";
    if (text.beginsWithIgnoreCase("wss://")) {
        text.replaceFirstOccurance("wss://", "https://", false);
        scheme = "wss";
    } else if (text.beginsWithIgnoreCase("ws://")) {
        text.replaceFirstOccurance("ws://", "http://", false);
        scheme = "ws";
    } else if (text.beginsWithIgnoreCase("https://")) {
        scheme = "https";
    }
    m_port = 80;
    if (!VelmoraUrl::crackHttpUrl(text.getString(), m_host, m_port, m_login, m_password, m_path, m_query, m_fragment,
                                  m_ssl, log)) {
        clear();
        return false;
    }
    m_scheme.setString(scheme);
    return true;
}

} // namespace velmora
