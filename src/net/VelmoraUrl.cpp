// URL operations of the HTTP client (see VelmoraUrl.h).
#include "net/VelmoraUrl.h"

#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"

#include <string.h>

#include <string>

namespace velmora {

// Puts back the same values as the member initialisers. crackUrlParts appends to the strings and
// only ever raises most of the flags, so a field added to UrlParts must be reset here too, or a
// reused object keeps the value of the previous URL.
void UrlParts::clear()
{
    host.clear();
    port = 80;
    ipv6 = false;
    portTooLarge = false;
    portGiven = false;
    openBracket = false;
    login.clear();
    password.secureClear();
    path.clear();
    query.clear();
    fragment.clear();
}

namespace {

struct SchemePrefix {
    const char *text;
    int port;
};

// In the order they are tried; "file:///" keeps its third slash out of the authority.
const SchemePrefix kSchemes[] = {{"http://", 80}, {"https://", 443}, {"file:///", 80},
                                 {"ftp://", 80},  {"ws://", 80},     {"wss://", 443}};

unsigned skipScheme(const char *s, int &port)
{
    for (const SchemePrefix &p : kSchemes) {
        size_t n = strlen(p.text);
        if (vmStrNICmp(s, p.text, n) == 0) {
            port = p.port;
            return (unsigned)n;
        }
    }
    return 0;
}

// Shortens s in place and keeps what stands before c; a string without c stays as it is.
void cutAtFirst(StringBuffer &s, char c)
{
    const char *p = strchr(s.getString(), c);
    if (p)
        s.chopAt((unsigned)(p - s.getString()));
}

// The host clean-up of a cracked or given host: cut at the first "%", "&", "?", "=" and a
// space, trimmed.
void cleanHostTail(StringBuffer &h)
{
    // This trim has to precede the cut at a space: a blank left at the front would make that cut
    // empty the whole host.
    h.trim2();
    cutAtFirst(h, '%');
    cutAtFirst(h, '&');
    cutAtFirst(h, '?');
    cutAtFirst(h, '=');
    cutAtFirst(h, ' ');
    h.trim2();
}

// Looks at the scheme and its colon only, not at the slashes that skipScheme also needs.
bool beginsHttps(const char *s) { return vmStrNICmp(s, "https:", 6) == 0; }

// True for an IPv4 dotted literal or an IPv6 literal: such a host has no domain structure.
bool isIpLiteral(const StringBuffer &h)
{
    const char *s = h.getString();
    if (!*s)
        return false;
    // A colon settles it as IPv6 because the host arrives here with its port already split off.
    if (strchr(s, ':'))
        return true;
    int dots = 0;
    for (const char *p = s; *p; ++p) {
        if (*p == '.')
            ++dots;
        else if (*p < '0' || *p > '9')
            return false;
    }
    return dots == 3;
}

// Splits a reference into its path, query and fragment parts (RFC 3986 section 3).
void splitReference(const char *r, StringBuffer &path, StringBuffer &query, StringBuffer &frag, bool &hasQuery,
                    bool &hasFrag)
{
    // The outputs are appended to, so callers pass empty buffers. The "#" is honoured before a
    // later "?": "a#b?c" gives path "a", no query and fragment "b?c".
    size_t n = strcspn(r, "?#");
    path.appendN(r, (unsigned)n);
    r += n;
    hasQuery = hasFrag = false;
    if (*r == '?') {
        // The flag separates an empty query from a missing one, so that CombineUrl still writes
        // the "?" for a reference such as "a?".
        hasQuery = true;
        ++r;
        n = strcspn(r, "#");
        query.appendN(r, (unsigned)n);
        r += n;
    }
    if (*r == '#') {
        hasFrag = true;
        frag.append(r + 1);
    }
}

} // namespace

// Walks one trimmed copy from left to right: scheme, user information, host and port, then path,
// query and fragment. True means only that there was text to split; portTooLarge and openBracket
// report what is unusable, and a caller that connects has to test them and the empty host itself.
bool VelmoraUrl::crackUrlParts(const char *url, UrlParts &out, LogBase *log)
{
    // Comes before the null test so that a null URL also leaves out empty, and before skipScheme,
    // which relies on port already holding 80 when no prefix matches.
    out.clear();
    if (!url)
        return false;
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    LogContextExitor ctx(lg, "crackUrl", log != nullptr);
    StringBuffer copy(url);
    copy.trim2();
    if (log)
        lg.LogDataSb("url", copy);
    // From here on s, authEnd, at and the other pointers point into copy, so copy must not be
    // changed until the split is done.
    const char *s = copy.getString();
    unsigned schemeLen = skipScheme(s, out.port);
    bool fileScheme = schemeLen != 0 && vmStrNICmp(s, "file:", 5) == 0;
    s += schemeLen;

    // The authority runs to the first "/", "?" or "#"; the user information is the text
    // before its last "@".
    size_t authLen = strcspn(s, "/?#");
    const char *authEnd = s + authLen;
    const char *at = nullptr;
    // The scan stops at authEnd, so an "@" in the path or query is not taken for user information.
    // With "a@b:c@host" the last "@" wins: login "a@b", password "c", host "host".
    for (const char *p = s; p < authEnd; ++p)
        if (*p == '@')
            at = p;
    if (at) {
        const char *colon = (const char *)memchr(s, ':', (size_t)(at - s));
        if (colon) {
            out.login.appendN(s, (unsigned)(colon - s));
            out.password.appendN(colon + 1, (unsigned)(at - colon - 1));
        }
        s = at + 1;
    }

    // Host and port.
    StringBuffer host;
    const char *portColon = nullptr;
    // An IPv6 literal has colons of its own, so the port colon is searched for only from the "]"
    // on: "[::1]:8080" gives host text "[::1]" and port 8080. The brackets come off in the host
    // clean-up below.
    if (*s == '[') {
        out.ipv6 = true;
        const char *close = (const char *)memchr(s, ']', (size_t)(authEnd - s));
        out.openBracket = close == nullptr;
        portColon = (const char *)memchr(close ? close : s, ':', (size_t)(authEnd - (close ? close : s)));
    } else {
        portColon = (const char *)memchr(s, ':', (size_t)(authEnd - s));
    }
    if (portColon) {
        if (!(fileScheme && portColon - s == 1)) {
            // "C:" after "file:///" is a drive letter, neither host nor port.
            host.appendN(s, (unsigned)(portColon - s));
            const char *d = portColon + 1;
            // Skipping blanks cannot carry d past authEnd, because the character there is "/",
            // "?", "#" or the terminator.
            while (*d == ' ' || *d == '\t')
                ++d;
            long long v = 0;
            bool any = false;
            for (; *d >= '0' && *d <= '9' && d < authEnd; ++d) {
                any = true;
                // Once v exceeds 65535 it stops growing while the digits are still consumed, so a
                // number of whatever length cannot overflow: "99999999999" stays at 99999, which
                // is enough to set portTooLarge.
                if (v <= 65535)
                    v = v * 10 + (*d - '0');
            }
            // Both "h:" and "h:0" fall through both branches, so the scheme's default stays and
            // portGiven remains false.
            if (any && v > 65535)
                out.portTooLarge = true;
            else if (any && v > 0) {
                out.port = (int)v;
                out.portGiven = true;
            }
        }
    } else {
        host.appendN(s, (unsigned)(authEnd - s));
    }
    if (log)
        lg.LogDataSb("sbHost1", host);

    // Path, query and fragment.
    const char *rest = authEnd;
    const char *q = strchr(rest, '?');
    if (q) {
        out.path.appendN(rest, (unsigned)(q - rest));
        const char *qt = q + 1;
        const char *hash = strrchr(qt, '#');
        const char *amp = strrchr(qt, '&');
        // A "#" counts as the start of the fragment only when no "&" follows it: "a=1&b=2#x"
        // splits off "x", while "a=1#x&b=2" stays whole as the query.
        if (hash && (!amp || hash > amp)) {
            out.query.appendN(qt, (unsigned)(hash - qt));
            out.fragment.append(hash + 1);
        } else {
            out.query.append(qt);
        }
    } else {
        const char *hash = strrchr(rest, '#');
        if (hash) {
            out.path.appendN(rest, (unsigned)(hash - rest));
            out.fragment.append(hash + 1);
        } else {
            out.path.append(rest);
        }
    }
    out.path.trim2();

    // Host clean-up.
    if (out.ipv6) {
        host.removeCharOccurances('[');
        host.removeCharOccurances(']');
    }
    host.toLowerCase();
    host.trim2();
    if (!out.ipv6)
        cutAtFirst(host, ':');
    // Runs for IPv6 hosts as well, so a zone suffix is dropped: "[fe80::1%eth0]" ends up as
    // "fe80::1".
    cleanHostTail(host);
    out.host.takeSb(host);
    if (log) {
        lg.LogDataSb("sbHost4", out.host);
        lg.LogDataSb("sbPath3", out.path);
        lg.LogDataSb("sbExtraInfo", out.query);
    }
    return true;
}

// The text outputs are cleared at the start and filled only after the checks, so they are empty on
// failure and port keeps the caller's value; ssl may already be true by then. Since the clearing
// comes first, url must not point into one of the output buffers.
bool VelmoraUrl::crackHttpUrl(const char *url, StringBuffer &host, int &port, StringBuffer &login,
                              StringBuffer &password, StringBuffer &path, StringBuffer &query, StringBuffer &fragment,
                              bool &ssl, LogBase &log)
{
    int defaultPort = port;
    host.clear();
    login.clear();
    password.clear();
    path.clear();
    query.clear();
    fragment.clear();
    ssl = false;
    UrlParts p;
    if (!crackUrlParts(url, p, nullptr)) {
        log.LogError("No URL.");
        return false;
    }
    StringBuffer u(url);
    u.trim2();
    ssl = u.beginsWithIgnoreCase("https://") || u.beginsWithIgnoreCase("wss://");
    if (p.portTooLarge) {
        log.LogError("Invalid port in URL.");
        return false;
    }
    if (p.openBracket) {
        log.LogError("Invalid IPv6 host in URL.");
        return false;
    }
    if (p.host.getSize() == 0) {
        log.LogError("No host in URL.");
        return false;
    }
    // An explicit port is one the text names; otherwise the caller's default, or 443 for TLS.
    if (p.portGiven)
        port = p.port;
    else if (ssl && defaultPort == 80)
        port = 443;
    host.append(p.host);
    login.append(p.login);
    password.append(p.password);
    path.append(p.path.getSize() ? p.path.getString() : "/");
    query.append(p.query);
    fragment.append(p.fragment);
    return true;
}

bool VelmoraUrl::getHttpUrlHostname(const char *url, StringBuffer &out)
{
    out.clear();
    if (!url)
        return false;
    StringBuffer u(url);
    u.trim2();
    const char *sep = strstr(u.getString(), "://");
    if (sep && !u.beginsWithIgnoreCase("http://") && !u.beginsWithIgnoreCase("https://"))
        return false;
    UrlParts p;
    if (!crackUrlParts(u.getString(), p, nullptr) || p.openBracket)
        return false;
    // out is filled only after the tests, so it is empty whenever the result is false.
    out.append(p.host);
    return out.getSize() != 0;
}

bool VelmoraUrl::getDomainFromUrl(const char *url, StringBuffer &out) { return getHttpUrlHostname(url, out); }

// Needs neither a host nor a particular scheme; false comes only from a null URL.
bool VelmoraUrl::getHttpUrlPath(const char *url, StringBuffer &out)
{
    out.clear();
    UrlParts p;
    if (!crackUrlParts(url, p, nullptr))
        return false;
    out.append(p.path.getSize() ? p.path.getString() : "/");
    return true;
}

void VelmoraUrl::appendHostPort(StringBuffer &out, const StringBuffer &host, int port, bool https)
{
    // The colon is what marks IPv6 here, so host must be passed without brackets and without a
    // port. "::1" with 8080 gives "[::1]:8080"; port 443 is left out for https but written for
    // http.
    bool v6 = strchr(host.getString(), ':') != nullptr;
    if (v6)
        out.appendChar('[');
    out.append(host);
    if (v6)
        out.appendChar(']');
    if (port != (https ? 443 : 80)) {
        out.appendChar(':');
        out.append(port);
    }
}

void VelmoraUrl::combineUrlPath(const char *dir, const char *reference, StringBuffer &out)
{
    out.clear();
    out.append(dir ? dir : "");
    if (!reference)
        return;
    // The last segment of dir is dropped like a file name: "/a/b" with "c" gives "/a/c".
    out.chopAtLastChar('/');
    // Guarantees the separator whatever the chop left behind, including for an empty dir.
    if (out.lastChar() != '/')
        out.appendChar('/');
    // The separator is already in out, so slashes at the front of the reference would double it.
    while (*reference == '/')
        ++reference;
    out.append(reference);
}

void VelmoraUrl::removeUpDir(StringBuffer &s)
{
    // One pass can leave a new match behind, as "/././" turns into "/./", hence the loop. Each
    // replacement shortens the text, so it ends.
    while (s.containsSubstring("/./"))
        s.replaceAllOccurances("/./", "/");
    for (int round = 0; round < 100; ++round) {
        const char *str = s.getString();
        const char *up = strstr(str, "/../");
        if (!up || up == str)
            return;
        long i = (long)(up - str);
        long slash = -1;
        // The search stops at index 1, so a slash at the very start does not count; "/a/../b" then
        // keeps nothing of the front and becomes "/b".
        for (long k = i - 1; k >= 1; --k) {
            if (str[k] == '/') {
                slash = k;
                break;
            }
        }
        if (slash > 0 && str[slash - 1] == '/') {
            while (s.containsSubstring("/../"))
                s.replaceAllOccurances("/../", "/");
            return;
        }
        // Built apart because str and up point into s, which must stay intact until both pieces
        // are copied.
        StringBuffer next;
        if (slash > 0)
            next.appendN(str, (unsigned)slash);
        next.append(up + 3);
        s.takeSb(next);
    }
    // Reached only after 100 rounds; what is left is collapsed without removing the segments
    // before it.
    while (s.containsSubstring("/../"))
        s.replaceAllOccurances("/../", "/");
}

namespace {

// scheme://host[:port] of a cracked base.
void appendOrigin(StringBuffer &out, const char *urlText, const UrlParts &p)
{
    // UrlParts does not keep the scheme, so urlText must be the text p was cracked from. Login and
    // password are not written, which keeps credentials out of the results of CombineUrl and
    // normalizeUrl.
    bool https = beginsHttps(urlText);
    out.append(https ? "https://" : "http://");
    VelmoraUrl::appendHostPort(out, p.host, p.port, https);
}

// RFC 3986 section 5.2.4 over the path alone (so no ".." climbs into the authority), then
// the path is appended to out.
void appendCleanPath(StringBuffer &out, StringBuffer &path)
{
    if (path.getSize() == 0)
        path.append("/");
    std::string in(path.getString(), path.getSize()), res;
    // in shrinks with every pass while res collects finished segments. For "/a/b/../c", res grows
    // to "/a/b", the "/../" takes "/b" off again, and "/c" completes "/a/c".
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0)
            in.erase(0, 3);
        else if (in.compare(0, 2, "./") == 0)
            in.erase(0, 2);
        else if (in.compare(0, 3, "/./") == 0)
            in.erase(0, 2);
        else if (in == "/.")
            in = "/";
        else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in == "/.." ? "/" : in.substr(3);
            // Drops the last segment together with its slash. With res already empty it stays
            // empty, so "/../a" gives "/a"; a final "/.." leaves a slash, so "/a/b/.." gives
            // "/a/".
            size_t last = res.rfind('/');
            res.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..")
            in.clear();
        else {
            // Searching from 1 when in starts with a slash moves that slash along with its
            // segment. At least one character is moved each time, which is what ends the loop.
            size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            res += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    // The result follows directly on the host or port, so it must begin with a slash.
    if (res.empty() || res[0] != '/')
        res.insert(0, "/");
    out.append(res.c_str());
}

} // namespace

bool VelmoraUrl::CombineUrl(const StringBuffer &base, const StringBuffer &reference, StringBuffer &out, LogBase &log)
{
    (void)log;
    out.clear();
    StringBuffer ref(reference);
    ref.trim2();
    if (base.getSize() == 0) {
        out.append(ref);
        return true;
    }
    // The base is returned as written, with its fragment and dot segments; only the path below
    // rebuilds the URL.
    if (ref.getSize() == 0) {
        out.append(base);
        return true;
    }
    if (ref.beginsWithIgnoreCase("http:") || ref.beginsWithIgnoreCase("https:")) {
        out.append(ref);
        return true;
    }
    UrlParts b;
    crackUrlParts(base.getString(), b, nullptr);
    StringBuffer rpath, rquery, rfrag;
    bool hasQuery = false, hasFrag = false;
    splitReference(ref.getString(), rpath, rquery, rfrag, hasQuery, hasFrag);

    StringBuffer path, query, frag;
    if (rpath.getSize() == 0) {
        // "?q" and "#f" keep the base path (RFC 3986 section 5.2.2); "#f" also the query.
        path.append(b.path);
        if (hasQuery)
            query.append(rquery);
        else {
            query.append(b.query);
            // UrlParts has no flag for an empty query, so a base ending in a bare "?" loses it
            // here.
            hasQuery = b.query.getSize() != 0;
        }
    } else if (rpath.charAt(0) == '/') {
        path.append(rpath);
        query.append(rquery);
    } else {
        combineUrlPath(b.path.getSize() ? b.path.getString() : "/", rpath.getString(), path);
        query.append(rquery);
    }
    appendOrigin(out, base.getString(), b);
    // Cleaned before the query is added, so a "/../" inside the query text stays untouched.
    appendCleanPath(out, path);
    if (hasQuery) {
        out.appendChar('?');
        out.append(query);
    }
    if (hasFrag) {
        out.appendChar('#');
        out.append(rfrag);
    }
    return true;
}

bool VelmoraUrl::normalizeUrl(const char *url, StringBuffer &out, LogBase &log)
{
    (void)log;
    out.clear();
    UrlParts p;
    crackUrlParts(url ? url : "", p, nullptr);
    appendOrigin(out, url ? url : "", p);
    appendCleanPath(out, p.path);
    if (p.query.getSize()) {
        out.appendChar('?');
        out.append(p.query);
    }
    return true;
}

// Picks the last two or three labels by fixed rules, not by a public suffix list. The host is not
// lower-cased here, whereas one from crackUrlParts already is.
void VelmoraUrl::GetDomainBase(const StringBuffer &hostIn, StringBuffer &out)
{
    out.clear();
    StringBuffer h(hostIn);
    cleanHostTail(h);
    if (isIpLiteral(h)) {
        out.append(h);
        return;
    }
    // Labels, empty ones included.
    const char *s = h.getString();
    const char *dots[4] = {nullptr, nullptr, nullptr, nullptr};  // the last three "." positions
    int nDots = 0;
    for (const char *p = s; *p; ++p) {
        // The positions shift down so that dots[2] is the last dot. An entry still null means that
        // there is no such dot and the label after it starts at s.
        if (*p == '.') {
            dots[0] = dots[1];
            dots[1] = dots[2];
            dots[2] = p;
            ++nDots;
        }
    }
    if (nDots == 0) {
        out.append(h);
        return;
    }
    int labels = nDots + 1;
    StringBuffer last(dots[2] + 1);
    StringBuffer second;
    const char *secondStart = dots[1] ? dots[1] + 1 : s;
    second.appendN(secondStart, (unsigned)(dots[2] - secondStart));
    StringBuffer third;
    if (labels >= 3) {
        const char *thirdStart = dots[0] ? dots[0] + 1 : s;
        third.appendN(thirdStart, (unsigned)(dots[1] - thirdStart));
    }
    auto two = [&]() {
        out.append(second);
        out.appendChar('.');
        out.append(last);
    };
    auto three = [&]() {
        out.append(third);
        out.appendChar('.');
        two();
    };
    if (labels == 2) {
        two();
        return;
    }
    static const char *const kGeneric[] = {"com", "org", "edu", "net", "mil", "biz",
                                           "info", "coop", "name", "aero", "museum"};
    static const char *const kHosted[] = {"blogspot", "typepad", "blogs", "weblogs", "tripod",
                                          "f2s", "geocities", "wordpress", "lockergnome"};
    for (const char *g : kGeneric) {
        if (!last.equals(g))
            continue;
        // Under these hosting names each customer has a label of its own, so "me.blogspot.com"
        // stays whole instead of sharing "blogspot.com" with the others. This applies to exactly
        // three labels.
        if (labels == 3 && (last.equals("com") || last.equals("net"))) {
            for (const char *hs : kHosted)
                if (second.equals(hs)) {
                    three();
                    return;
                }
        }
        two();
        return;
    }
    if (last.equals("us")) {
        if (second.getSize() == 2 || second.equals("dni") || second.equals("fed")) {
            out.append(h);
            if (out.beginsWith("www."))
                out.removeChunk(0, 4);
        } else {
            two();
        }
        return;
    }
    if (second.equals("co") || second.equals("com") || second.equals("edu") || second.equals("org") ||
        second.equals("net") || (second.equals("gov") && last.getSize() == 2 && third.getSize() != 0)) {
        three();
        return;
    }
    two();
}

// Null or a URL without a host gives an empty out. out is cleared only after url has been cracked.
void VelmoraUrl::BaseDomainFromUrl(const char *url, StringBuffer &out)
{
    UrlParts p;
    crackUrlParts(url ? url : "", p, nullptr);
    GetDomainBase(p.host, out);
}

bool VelmoraUrl::getOAuthBaseStringUri(const char *url, StringBuffer &out)
{
    out.clear();
    if (!url)
        return false;
    StringBuffer u(url);
    u.trim2();
    bool https = u.beginsWithIgnoreCase("https:");
    if (!https && !u.beginsWithIgnoreCase("http:"))
        return false;
    UrlParts p;
    crackUrlParts(u.getString(), p, nullptr);
    out.append(https ? "https://" : "http://");
    appendHostPort(out, p.host, p.port, https);
    out.append(p.path.getSize() ? p.path.getString() : "/");
    return true;
}

namespace {
// Entries must be lower case and without a dot, since IsTldValid compares them exactly.
const char *const kTlds[] = {
    "com", "edu", "gov", "net", "org", "info", "it", "fr", "au", "jp", "uk", "nl", "us", "biz", "xxx", "de", "ad",
    "ae", "af", "ag", "ai", "al", "am", "an", "ao", "aq", "ar", "as", "at", "aw", "az", "ac", "ba", "bb", "bd",
    "be", "bf", "bg", "bh", "bi", "bj", "bm", "bn", "bo", "br", "bs", "bt", "bv", "bw", "by", "bz", "ca", "cc",
    "cf", "cg", "ch", "ci", "ck", "cd", "cl", "cm", "cn", "co", "cr", "cs", "cu", "cv", "cx", "cy", "cz", "dj",
    "dk", "dm", "do", "dz", "ec", "ee", "eg", "eh", "er", "es", "et", "fi", "fj", "fk", "fm", "fo", "fx", "ga",
    "gb", "gd", "ge", "gf", "gh", "gi", "gl", "gm", "gn", "gp", "gq", "gr", "gs", "gt", "gu", "gw", "gy", "hk",
    "hm", "hn", "hr", "ht", "hu", "id", "ie", "il", "in", "io", "iq", "ir", "is", "jm", "jo", "ke", "kg", "kh",
    "ki", "km", "kn", "kp", "kr", "kw", "ky", "kz", "la", "lb", "lc", "li", "lk", "lr", "ls", "lt", "lu", "lv",
    "ly", "ma", "mc", "md", "mg", "mh", "mk", "ml", "mm", "mn", "mo", "mp", "mq", "mr", "ms", "mt", "mu", "mv",
    "mw", "mx", "my", "mz", "na", "nc", "ne", "nf", "ng", "ni", "no", "np", "nr", "nt", "nu", "nz", "om", "pa",
    "pe", "pf", "pg", "ph", "pk", "pl", "pm", "pn", "pr", "pt", "pw", "py", "qa", "re", "ro", "ru", "rw", "sa",
    "sb", "sc", "sd", "se", "sg", "sh", "si", "sj", "sk", "sl", "sm", "sn", "so", "sr", "st", "su", "sv", "sx",
    "sy", "sz", "tc", "td", "tf", "tg", "th", "tj", "tk", "tm", "tn", "to", "tp", "tr", "tt", "tv", "tw", "tz",
    "ua", "ug", "um", "uy", "uz", "va", "vc", "ve", "vg", "vi", "vn", "vu", "wf", "ws", "ye", "yt", "yu", "za",
    "zm", "zr", "zw", "int", "mil", "aero", "coop", "name", "museum", "arpa", "nato"};
} // namespace

// The label comes without its dot and in lower case: "com" is found, "COM" and ".com" are not.
bool VelmoraUrl::IsTldValid(const char *label)
{
    if (!label || !*label)
        return false;
    for (const char *t : kTlds)
        if (strcmp(t, label) == 0)
            return true;
    return false;
}

bool VelmoraUrl::IsValidDomain(const char *name)
{
    if (!name)
        return false;
    // Only the text after the last dot is judged. A name without a dot fails, and so does
    // "example.com.", whose last label is empty.
    const char *dot = strrchr(name, '.');
    return dot && IsTldValid(dot + 1);
}

bool VelmoraUrl::IsDomainNumeric(const char *name)
{
    if (!name)
        return true;
    for (const char *p = name; *p; ++p)
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))
            return false;
    return true;
}

bool VelmoraUrl::canonicalizeDomain(StringBuffer &host)
{
    if (host.countCharOccurances('.') != 1)
        return false;
    host.prepend("www.");
    return true;
}

} // namespace velmora
