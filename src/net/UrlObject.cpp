#include "net/UrlObject.h"

#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "net/VelmoraUrl.h"

namespace velmora {

namespace {

inline bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme the URL text names (RFC 3986: a letter, then letters, digits, '+', '-' and '.',
// then ':'), appended to out; false when it names none. A ':' followed by a digit or by the
// end of the text is a port after a host ("localhost:8080/x"), and text up to an '@' with no
// '/' or '?' before it and a '/' after it is user information ("user:pw@host/x"): both begin
// a URL without scheme, as the URL parser reads them. "http" and "https" before a ':' are
// always the scheme ("http:8080/x" is no host named http).
bool namedScheme(const char *s, StringBuffer &out)
{
    if (!s || !asciiLetter(s[0]))
        return false;
    unsigned i = 1;
    while (asciiLetter(s[i]) || asciiDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')
        i++;
    if (s[i] != ':')
        return false;
    if ((i == 4 && vmStrNICmp(s, "http", 4) == 0) || (i == 5 && vmStrNICmp(s, "https", 5) == 0))
        return out.appendN(s, i);
    if (s[i + 1] == 0 || asciiDigit(s[i + 1]))
        return false;
    const char *at = strchr(s, '@');
    if (at) {
        const char *stop = strpbrk(s, "/?");
        if ((!stop || stop > at) && strchr(at, '/'))
            return false;
    }
    return out.appendN(s, i);
}

} // namespace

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

bool UrlObject::loadHttpUrlUtf8(const char *url, LogBase &log)
{
    clearUrlObj();
    StringBuffer text;
    text.append(url);
    text.trim2();
    StringBuffer scheme;
    if (url && namedScheme(text.getString(), scheme)) {
        if (!scheme.equalsIgnoreCase("http") && !scheme.equalsIgnoreCase("https")) {
            log.LogError("Unsupported URL scheme: only http and https URLs can be requested.");
            log.LogDataSb("scheme", scheme);
            return false;
        }
        if (!text.beginsWithIgnoreCase("http://") && !text.beginsWithIgnoreCase("https://")) {
            log.LogError("Malformed URL: the scheme must be followed by // and the host name.");
            return false;
        }
    }
    if (!loadUrlUtf8(url, log)) {
        log.LogError("Malformed URL.");
        return false;
    }
    return true;
}

} // namespace velmora
