// Cookies and the cookie jar (see HttpCookie.h).
#include "http/HttpCookie.h"

#include "foundation/LogBase.h"
#include "foundation/SbTextUtil.h"
#include "foundation/StringHelpers.h"
#include "http/PublicSuffix.h"
#include "net/VelmoraUrl.h"
#include "mime/MimeHeader.h"
#include "system/DateParser.h"
#include "system/VelmoraSysTime.h"

#include <string.h>
#include <time.h>

#include <new>

namespace velmora {

void canonicalizeCookieDomain(StringBuffer &d)
{
    d.trim2();
    d.toLowerCase();
    if (d.beginsWith("http://"))
        d.removeChunk(0, 7);
    if (d.beginsWith("https://"))
        d.removeChunk(0, 8);
    if (d.beginsWith(".www."))
        d.removeChunk(0, 4);
    d.chopAtFirstChar(':');
}

namespace {

// Both directions of the tag conversion read the table of these, so a changed entry takes effect
// in cookieNameToTag and cookieTagToName together. Tags written with the earlier text would then
// no longer decode to the same name.
struct NamedEscape {
    char c;
    const char *text;
};
const NamedEscape kEscapes[] = {
    {'*', "__ASTERISK__"}, {'|', "__VERTBAR__"}, {'%', "__PCT__"}, {'[', "__LBRACK__"}, {']', "__RBRACK__"}};

// Tests for the bytes that go into a tag unchanged. Bytes of 0x80 and up are not among them, so
// the non-ASCII letters of a UTF-8 name are escaped byte by byte.
bool isNameChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isIpHost(const char *h)
{
    if (strchr(h, ':'))
        return true;
    int dots = 0;
    for (const char *p = h; *p; ++p) {
        if (*p == '.')
            ++dots;
        else if (*p < '0' || *p > '9')
            return false;
    }
    return dots == 3;
}

// RFC 6265 section 5.1.3.
bool domainMatches(const char *host, const char *domain)
{
    if (vmStrICmp(host, domain) == 0)
        return true;
    size_t hl = strlen(host), dl = strlen(domain);
    if (dl == 0 || hl <= dl || isIpHost(host))
        return false;
    return host[hl - dl - 1] == '.' && vmStrICmp(host + hl - dl, domain) == 0;
}

// RFC 6265 section 5.1.4.
bool pathMatches(const char *requestPath, const char *cookiePath)
{
    size_t cl = strlen(cookiePath);
    if (strncmp(requestPath, cookiePath, cl) != 0)
        return false;
    // cookiePath must not be empty, since its last character is read here; cookieMatches settles
    // empty paths beforehand. The prefix has to end at a path boundary: "/docs" matches "/docs"
    // and "/docs/a" but not "/docs2".
    return requestPath[cl] == 0 || cookiePath[cl - 1] == '/' || requestPath[cl] == '/';
}

void defaultPath(const char *requestPath, StringBuffer &out)
{
    out.clear();
    StringBuffer p(requestPath ? requestPath : "");
    // The query goes first because it may hold slashes of its own: "/a/b?x=/c" has to give "/a".
    p.chopAtFirstChar('?');
    // With a single slash, as in "/a", the cut at the last slash below would leave nothing, so the
    // root path is returned instead.
    if (p.getSize() == 0 || p.charAt(0) != '/' || p.countCharOccurances('/') == 1) {
        out.append("/");
        return;
    }
    p.chopAtLastChar('/');
    out.append(p);
}

void removeQuotes(StringBuffer &s)
{
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (s.getSize() >= 2 && s.charAt(0) == '"' && s.lastChar() == '"') {
        s.shorten(1);
        s.removeChunk(0, 1);
    }
}

// Writes the date text that isExpired later reads back with parseRFC822Date, so format and parser
// have to stay in step. Zero gives "Thu, 01 Jan 1970 00:00:00 GMT".
void gmtText(long long secs, StringBuffer &out)
{
    time_t t = (time_t)secs;
    struct tm tmv;
    gmtime_r(&t, &tmv);
    char buf[64];
    vm_strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tmv);
    out.setString(buf);
}

} // namespace

void cookieNameToTag(const char *name, StringBuffer &tag)
{
    tag.clear();
    if (!name)
        return;
    // An empty name reads its terminator here and so becomes "__N__", which cookieTagToName turns
    // back into an empty name. "1a" becomes "__N__1a".
    unsigned char first = (unsigned char)name[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_'))
        tag.append("__N__");
    for (const char *p = name; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        const char *named = nullptr;
        for (const NamedEscape &e : kEscapes)
            if (e.c == (char)c)
                named = e.text;
        // The named form wins over the hex form, so "%" becomes "__PCT__". "a$b" has no named form
        // for its "$" and becomes "a__x24__b".
        if (named)
            tag.append(named);
        else if (isNameChar(c))
            tag.appendChar((char)c);
        else {
            tag.append("__x");
            tag.appendHex(c, false, 2);
            tag.append("__");
        }
    }
}

void cookieTagToName(const char *tag, StringBuffer &name)
{
    name.clear();
    if (!tag)
        return;
    const char *p = tag;
    if (strncmp(p, "__N__", 5) == 0)
        p += 5;
    while (*p) {
        bool done = false;
        for (const NamedEscape &e : kEscapes) {
            size_t n = strlen(e.text);
            if (strncmp(p, e.text, n) == 0) {
                name.appendChar(e.c);
                p += n;
                done = true;
                break;
            }
        }
        if (done)
            continue;
        // The tests run left to right, so p[4] is read only after p[3] has proved to be a hex
        // digit. "__x24__" gives 2 * 16 + 4 = 36, which is "$", and uses up 7 characters. An
        // incomplete escape falls through and is copied one character at a time.
        if (strncmp(p, "__x", 3) == 0 && sbtext::hexVal((unsigned char)p[3]) >= 0 && sbtext::hexVal((unsigned char)p[4]) >= 0 && p[5] == '_' && p[6] == '_') {
            name.appendChar((char)(sbtext::hexVal((unsigned char)p[3]) * 16 + sbtext::hexVal((unsigned char)p[4])));
            p += 7;
            continue;
        }
        name.appendChar(*p++);
    }
}

// ---- _vmCookie ----

_vmCookie::_vmCookie()
    : m_version(0), m_discard(false), m_maxAge(0), m_hasMaxAge(false), m_deleteNow(false), m_secure(false),
      m_httpOnly(false), m_hostOnly(false)
{
    // The value is marked secure before any text goes in. For the same reason it is emptied with
    // secureClear, not clear, wherever this class resets it.
    m_value.setSecureBuf(true);
}

_vmCookie::~_vmCookie() { m_value.secureClear(); }

_vmCookie *_vmCookie::createNewObject() { return new (std::nothrow) _vmCookie(); }

void _vmCookie::clear()
{
    m_domain.clear();
    m_name.clear();
    m_value.secureClear();
    m_version = 0;
    m_path.clear();
    m_expire.clear();
    m_priority.clear();
    m_sameSite.clear();
    m_discard = false;
    m_maxAge = 0;
    m_hasMaxAge = false;
    m_deleteNow = false;
    m_secure = false;
    m_httpOnly = false;
    m_hostOnly = false;
}

void _vmCookie::setNameValueUtf8(const char *name, const char *value)
{
    // A null name leaves both name and value as they were, while a null value stores an empty one.
    // The value argument must not point into this cookie's own m_value, which is emptied before
    // the copy.
    if (!name)
        return;
    m_name.setString(name);
    m_value.secureClear();
    m_value.append(value ? value : "");
}

void _vmCookie::put_CookieDomain(const char *text)
{
    m_domain.setString(text ? text : "");
    canonicalizeCookieDomain(m_domain);
}

void _vmCookie::getKey(StringBuffer &out) const
{
    // The key is appended to what the buffer already holds, so a caller who wants the key alone
    // passes an empty one.
    out.append(m_domain);
    out.appendChar(',');
    out.append(m_path);
    out.appendChar(',');
    out.append(m_name);
}

void _vmCookie::LogCookie(LogBase &log) const
{
    LogContextExitor ctx(log, "Cookie");
    log.LogDataSb("Name", m_name);
    log.LogDataSb("Value", m_value);
    log.LogDataSb("Domain", m_domain);
    log.LogDataSb("Path", m_path);
    log.LogDataSb("Expire", m_expire);
    log.LogDataSb("Priority", m_priority);
}

bool _vmCookie::loadFromFieldValue(const char *value, int version, LogBase &log)
{
    (void)log;
    // Drops everything from an earlier load, so an attribute absent from this value cannot keep an
    // old setting.
    clear();
    m_version = version;
    StringBuffer v(value ? value : "");
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    v.split(parts, ';', true, true);
    bool first = true;
    bool haveCookie = false;
    long long maxAge = 0;
    bool haveMaxAge = false;
    for (int i = 0; i < parts.getSize(); ++i) {
        StringBuffer *part = parts.sbAt(i);
        if (!part)
            continue;
        part->trim2();
        if (first) {
            // RFC 6265 section 5.2 steps 1 to 5: the first part is the name-value pair.
            first = false;
            const char *eq = strchr(part->getString(), '=');
            if (!eq)
                break;
            StringBuffer name, val;
            name.appendN(part->getString(), (unsigned)(eq - part->getString()));
            // Only the first "=" separates, so "a=b=c" gives the name "a" and the value "b=c".
            // Quotes around the cookie value are kept, unlike those around attribute values.
            val.append(eq + 1);
            name.trim2();
            val.trim2();
            if (name.getSize() == 0)
                break;
            m_name.takeSb(name);
            m_value.append(val);
            val.secureClear();
            haveCookie = true;
            continue;
        }
        if (part->getSize() == 0)
            continue;
        StringBuffer an, av;
        const char *eq = strchr(part->getString(), '=');
        if (eq) {
            an.appendN(part->getString(), (unsigned)(eq - part->getString()));
            av.append(eq + 1);
        } else {
            an.append(*part);
        }
        an.trim2();
        av.trim2();
        if (an.equalsIgnoreCase("domain")) {
            removeQuotes(av);
            canonicalizeCookieDomain(av);
            // The dots go because checkAgainstHost compares the bare domain and puts one dot back
            // itself. A Domain that ends up empty is not stored, so it neither counts as given nor
            // replaces an earlier one.
            while (av.charAt(0) == '.')
                av.removeChunk(0, 1);
            if (av.getSize())
                m_domain.takeSb(av);
        } else if (an.equalsIgnoreCase("path")) {
            removeQuotes(av);
            m_path.takeSb(av);
        } else if (an.equalsIgnoreCase("samesite")) {
            removeQuotes(av);
            m_sameSite.takeSb(av);
        } else if (an.equalsIgnoreCase("expires")) {
            removeQuotes(av);
            m_expire.takeSb(av);
        } else if (an.equalsIgnoreCase("priority")) {
            removeQuotes(av);
            m_priority.takeSb(av);
        } else if (an.equalsIgnoreCase("version")) {
            removeQuotes(av);
            // Other texts leave the version that the caller passed in.
            if (av.equals("0") || av.equals("1"))
                m_version = av.intValue();
        } else if (an.equalsIgnoreCase("max-age")) {
            // RFC 6265 section 5.2.2: an optional "-" and digits, else ignored.
            removeQuotes(av);
            const char *s = av.getString();
            bool neg = *s == '-';
            if (neg)
                ++s;
            // An empty value or a lone "-" has no digits and is refused here.
            bool ok = *s != 0;
            long long n = 0;
            for (; *s; ++s) {
                if (*s < '0' || *s > '9') {
                    ok = false;
                    break;
                }
                // The cap keeps n from overflowing: the last step starts from at most 99999999999,
                // so n stays below 10^12. Further digits are still checked but no longer added.
                if (n < 100000000000LL)
                    n = n * 10 + (*s - '0');
            }
            if (ok) {
                maxAge = neg ? -n : n;
                haveMaxAge = true;
            }
        } else if (an.equalsIgnoreCase("secure") && !eq) {
            m_secure = true;
        } else if (an.equalsIgnoreCase("discard") && !eq) {
            m_discard = true;
        } else if (an.equalsIgnoreCase("httponly") && !eq) {
            m_httpOnly = true;
        }
        // "port", "comment", "commentUrl" and any other attribute are ignored.
    }
    if (!haveCookie) {
        clear();
        return false;
    }
    // Applied after the loop, so that Max-Age wins wherever Expires stands in the field. m_maxAge
    // is limited to the int range, but the expiry uses the full number: 3000000000 is stored as
    // 2147483647 and still expires 3000000000 seconds from now.
    if (haveMaxAge) {
        m_hasMaxAge = true;
        m_maxAge = maxAge > 2147483647LL ? 2147483647 : (maxAge < -2147483647LL ? -2147483647 : (int)maxAge);
        if (maxAge <= 0) {
            m_deleteNow = true;
            // AddReplaceCookie copies m_expire but not m_deleteNow, so this 1970 date is what
            // makes the jar's copy count as expired.
            gmtText(0, m_expire);
        } else {
            gmtText((long long)time(nullptr) + maxAge, m_expire);
        }
    }
    return true;
}

bool _vmCookie::checkAgainstHost(const char *hostIn, const char *requestPath, LogBase &log)
{
    // Meant to run once after each load, on the domain as loadFromFieldValue leaves it. A domain
    // cookie that has passed holds a leading ".", and a second call would refuse it.
    StringBuffer host(hostIn ? hostIn : "");
    canonicalizeCookieDomain(host);
    while (host.charAt(0) == '.')
        host.removeChunk(0, 1);
    if (host.getSize() == 0) {
        log.LogError("No host to check the cookie against.");
        return false;
    }
    // Without a request path the path stays empty, which cookieMatches accepts for any request
    // path.
    if (m_path.getSize() == 0 || m_path.charAt(0) != '/') {
        m_path.clear();
        if (requestPath)
            defaultPath(requestPath, m_path);
    }
    if (m_domain.getSize() == 0) {
        m_domain.setString(host);
        m_hostOnly = true;
        return true;
    }
    // m_domain holds the Domain attribute without its leading dots.
    if (PublicSuffix::isPublicSuffix(m_domain.getString()) && !m_domain.equals(host)) {
        log.LogError("Cookie refused: its domain is a public suffix.");
        log.LogDataSb("cookieDomain", m_domain);
        return false;
    }
    if (!domainMatches(host.getString(), m_domain.getString())) {
        log.LogError("Cookie refused: its domain does not match the host that set it.");
        log.LogDataSb("cookieDomain", m_domain);
        log.LogDataSb("host", host);
        return false;
    }
    // Here the domain is the host itself or a parent of it. An address or a public suffix keeps
    // its bare form, because as a domain cookie it would also go to hosts below it. The host
    // "co.uk" may thus set a cookie for itself alone.
    if (m_domain.equals(host) && (isIpHost(host.getString()) || PublicSuffix::isPublicSuffix(host.getString()))) {
        m_hostOnly = true;
        return true;
    }
    m_hostOnly = false;
    m_domain.prepend(".");
    return true;
}

bool _vmCookie::isExpired() const
{
    if (m_deleteNow)
        return true;
    if (m_expire.getSize() == 0)
        return false;
    VelmoraSysTime t;
    LogNull nl;
    if (!_vmDateParser::parseRFC822Date(m_expire.getString(), t, nl))
        return false;
    // The comparison is strict, so a cookie still counts as live during the very second its expiry
    // names.
    return (long long)time(nullptr) > t.toUnixTime_gmt64();
}

bool _vmCookie::cookieMatches(const char *requestHostIn, const char *requestPath) const
{
    StringBuffer host(requestHostIn ? requestHostIn : "");
    // Brings the request host into the form the stored domain has, so that a port or capital
    // letters do not prevent a match.
    canonicalizeCookieDomain(host);
    if (m_hostOnly) {
        if (!host.equalsIgnoreCase(m_domain))
            return false;
    } else {
        const char *d = m_domain.getString();
        while (*d == '.')
            ++d;
        if (!domainMatches(host.getString(), d))
            return false;
    }
    // These cases match every path. They also keep an empty m_path away from pathMatches, which
    // needs at least one character.
    if (!requestPath || m_path.getSize() == 0 || m_path.equals("/"))
        return true;
    StringBuffer rp(requestPath);
    // Without this cut "/docs?x=1" would fail against the path "/docs", since "?" is no path
    // boundary.
    rp.chopAtFirstChar('?');
    if (rp.getSize() == 0)
        rp.append("/");
    return pathMatches(rp.getString(), m_path.getString());
}

void _vmCookie::getCookies(MimeHeader &header, ExtPtrArray &out, const char *host, const char *requestPath,
                           LogBase &log)
{
    LogContextExitor ctx(log, "getCookies");
    int n = header.getNumFields();
    for (int i = 0; i < n; ++i) {
        StringBuffer name;
        if (!header.getFieldNameUtf8(i, name) || !name.beginsWithIgnoreCase("Set-Cookie"))
            continue;
        int version;
        if (name.equalsIgnoreCase("Set-Cookie2"))
            version = 1;
        else if (name.equalsIgnoreCase("Set-Cookie"))
            version = 0;
        else
            continue;
        StringBuffer value;
        header.getFieldValueUtf8(i, value);
        // The cookie belongs to this loop until appendPtr succeeds, so each branch that drops it
        // has to delete it. A failed allocation or append ends the parsing but keeps the cookies
        // already in the list.
        _vmCookie *c = createNewObject();
        if (!c)
            return;
        LogContextExitor ctx2(log, "loadCookieFromMimeField");
        if (!c->loadFromFieldValue(value.getString(), version, log)) {
            log.LogInfo("Set-Cookie field without a name=value pair ignored.");
            VelmoraObject::deleteObject(c);
            continue;
        }
        if (!host || !c->checkAgainstHost(host, requestPath, log)) {
            VelmoraObject::deleteObject(c);
            continue;
        }
        if (!out.appendPtr(c)) {
            VelmoraObject::deleteObject(c);
            return;
        }
    }
}

// ---- _vmCookieJar ----

_vmCookieJar::_vmCookieJar() { m_cookies.setOwnsObjects(true); }

_vmCookieJar::~_vmCookieJar() { m_cookies.removeAllObjects(); }

void _vmCookieJar::TakeCookie(_vmCookie *c)
{
    // The jar takes over the cookie even when the append fails, so the caller must not delete it
    // afterwards.
    if (c && !m_cookies.appendPtr(c))
        VelmoraObject::deleteObject(c);
}

void _vmCookieJar::Clear() { m_cookies.removeAllObjects(); }

// The pointer remains the jar's property and is dead after Clear or the jar's destruction.
_vmCookie *_vmCookieJar::GetCookie(int index) const { return (_vmCookie *)m_cookies.elementAt(index); }

_vmCookie *_vmCookieJar::findMatching(const _vmCookie &c) const
{
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        _vmCookie *k = GetCookie(i);
        if (k && k->m_domain.equalsIgnoreCase(c.m_domain) && k->m_path.equalsIgnoreCase(c.m_path) &&
            k->m_name.equalsIgnoreCase(c.m_name))
            return k;
    }
    return nullptr;
}

void _vmCookieJar::AddReplaceCookie(const _vmCookie &c)
{
    // A match is updated in place and so keeps its position, and with it its place in the Cookie
    // header. A new cookie goes to the end.
    _vmCookie *k = findMatching(c);
    if (!k) {
        k = _vmCookie::createNewObject();
        if (!k || !m_cookies.appendPtr(k)) {
            VelmoraObject::deleteObject(k);
            return;
        }
    }
    k->setNameValueUtf8(c.m_name.getString(), c.m_value.getString());
    k->m_domain.setString(c.m_domain);
    k->m_expire.setString(c.m_expire);
    k->m_path.setString(c.m_path);
    k->m_version = c.m_version;
    k->m_secure = c.m_secure;
    k->m_maxAge = c.m_maxAge;
    k->m_discard = c.m_discard;
    k->m_hostOnly = c.m_hostOnly;
}

void _vmCookieJar::GetCookieHeaderValue(const char *requestHost, bool secureChannel, const char *requestPath,
                                        StringBuffer &out, LogBase &log) const
{
    (void)log;
    ExtPtrArraySb taken;
    taken.setOwnsObjects(true);
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        _vmCookie *c = GetCookie(i);
        if (!c || !c->cookieMatches(requestHost, requestPath))
            continue;
        // This test comes before the name is recorded, so a secure cookie held back on a plain
        // channel does not hide a later cookie of the same name that may be sent.
        if (c->m_secure && !secureChannel)
            continue;
        if (taken.containsString(c->m_name.getString()))
            continue;
        taken.appendString(c->m_name.getString());
        // The buffer is not cleared on entry: text already in it is kept and gets a separator
        // after it.
        if (out.getSize())
            out.append("; ");
        out.append(c->m_name);
        out.appendChar('=');
        out.append(c->m_value);
    }
    taken.removeAllObjects();
}

void _vmCookieJar::LogCookies(LogBase &log) const
{
    LogContextExitor ctx(log, "_vmCookieJar");
    for (int i = 0; i < m_cookies.getSize(); ++i)
        if (_vmCookie *c = GetCookie(i))
            c->LogCookie(log);
}

} // namespace velmora
