// The raw socket's names: address texts, peer and local names, and host-name resolution for
// callers (threaded lookups, the local host name, the first address of a name, URL
// canonicalisation).
#include "net/VelmoraSocket.h"

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/VelmoraUrl.h"
#include "net/HostnameResolve.h"
#include "net/SocketErrors.h"
#include "net/SocketParams.h"
#include "system/Psdk.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

// ---------------- Address texts ----------------

bool VelmoraSocket::inet_pton4(const char *text, unsigned char out[4])
{
    if (!text)
        return false;
    unsigned char b[4];
    const char *p = text;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9')
            return false;
        unsigned int v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (unsigned int)(*p - '0');
            if (++digits > 3 || v > 255)
                return false;
            ++p;
        }
        b[i] = (unsigned char)v;
        if (i < 3) {
            if (*p != '.')
                return false;
            ++p;
        }
    }
    if (*p != 0)
        return false;
    memcpy(out, b, 4);
    return true;
}

bool VelmoraSocket::inet_pton6(const char *text, unsigned char out[16])
{
    if (!text)
        return false;
    unsigned char b[16];
    if (::inet_pton(AF_INET6, text, b) != 1)
        return false;
    memcpy(out, b, 16);
    return true;
}

void VelmoraSocket::inet_ntop4(const unsigned char in[4], StringBuffer &out)
{
    char buf[20];
    snprintf(buf, sizeof buf, "%u.%u.%u.%u", in[0], in[1], in[2], in[3]);
    out.append(buf);
}

void VelmoraSocket::inet_ntop6(const unsigned char in[16], StringBuffer &out)
{
    unsigned int w[8];
    for (int i = 0; i < 8; ++i)
        w[i] = ((unsigned int)in[2 * i] << 8) | in[2 * i + 1];
    bool first5Zero = w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0 && w[4] == 0;
    if (first5Zero && w[5] == 0xFFFF) {
        out.append("::ffff:");
        inet_ntop4(in + 12, out);
        return;
    }
    if (first5Zero && w[5] == 0 && !(w[6] == 0 && (w[7] == 0 || w[7] == 1))) {
        out.append("::");
        inet_ntop4(in + 12, out);
        return;
    }
    int bestStart = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
        if (w[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && w[j] == 0)
            ++j;
        if (j - i > bestLen) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    char buf[8];
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            out.append("::");
            i += bestLen - 1;
            continue;
        }
        if (i != 0 && i != bestStart + bestLen)
            out.appendChar(':');
        snprintf(buf, sizeof buf, "%x", w[i]);
        out.append(buf);
    }
}

bool VelmoraSocket::vm_inet_ntop(int family, const void *address, StringBuffer &out)
{
    if (family == AF_INET6) {
        inet_ntop6((const unsigned char *)address, out);
        return true;
    }
    if (family == AF_INET) {
        inet_ntop4((const unsigned char *)address, out);
        return true;
    }
    return false;
}

bool VelmoraSocket::vmInetPton(const char *text, unsigned char out[16], int &family)
{
    if (inet_pton6(text, out)) {
        family = AF_INET6;
        return true;
    }
    if (inet_pton4(text, out)) {
        family = AF_INET;
        return true;
    }
    return false;
}

bool VelmoraSocket::isDottedIpAddress(const char *text)
{
    if (!text)
        return false;
    return inet_addr(text) != INADDR_NONE;
}

bool VelmoraSocket::isNonRoutableAddress(const char *text)
{
    if (!isDottedIpAddress(text))
        return false;
    StringBuffer t;
    t.append(text);
    if (t.equals("127.0.0.1") || t.beginsWith("192.168.") || t.beginsWith("10."))
        return true;
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        return true;
    return a == 172 && b >= 16 && b <= 31;
}

// ---------------- Peer and local names ----------------

namespace {
bool sockaddrText(const struct sockaddr_storage &ss, StringBuffer &address, int &port)
{
    if (ss.ss_family == AF_INET6) {
        const struct sockaddr_in6 *s6 = (const struct sockaddr_in6 *)&ss;
        VelmoraSocket::inet_ntop6(s6->sin6_addr.s6_addr, address);
        port = ntohs(s6->sin6_port);
        return true;
    }
    if (ss.ss_family == AF_INET) {
        const struct sockaddr_in *s4 = (const struct sockaddr_in *)&ss;
        VelmoraSocket::inet_ntop4((const unsigned char *)&s4->sin_addr, address);
        port = ntohs(s4->sin_port);
        return true;
    }
    return false;
}
} // namespace

bool VelmoraSocket::GetPeerName(StringBuffer &address, int &port)
{
    address.clear();
    port = 0;
    if (m_handle < 0)
        return false;
    struct sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (getpeername(m_handle, (struct sockaddr *)&ss, &len) != 0)
        return false;
    return sockaddrText(ss, address, port);
}

bool VelmoraSocket::getSockNameAs(const char *ctxName, const char *failText, StringBuffer &address, int &port,
                                  LogBase &log)
{
    LogContextExitor ctx(log, ctxName);
    address.clear();
    port = 0;
    if (m_handle < 0) {
        log.LogError("Cannot get socket name: INVALID_SOCKET.");
        return false;
    }
    struct sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (getsockname(m_handle, (struct sockaddr *)&ss, &len) != 0) {
        log.LogError(failText);
        reportSocketError(nullptr, log);
        return false;
    }
    return sockaddrText(ss, address, port);
}

bool VelmoraSocket::vm_getsockname_ipv4(StringBuffer &address, int &port, LogBase &log)
{
    return getSockNameAs("vm_getsockname_ipv4", "Failed to getsockname", address, port, log);
}

bool VelmoraSocket::vm_getsockname_ipv6(StringBuffer &address, int &port, LogBase &log)
{
    return getSockNameAs("vm_getsockname_ipv6", "Failed to getsockname ipv6", address, port, log);
}

bool VelmoraSocket::GetSockName2(StringBuffer &address, int &port, LogBase &log)
{
    return m_family == AF_INET ? vm_getsockname_ipv4(address, port, log) : vm_getsockname_ipv6(address, port, log);
}

// ---------------- Resolution ----------------

bool VelmoraSocket::getAddressInfo(const char *host, int port, const struct addrinfo *hints, LogBase &log,
                                   struct addrinfo **list)
{
    LogContextExitor ctx(log, "getAddressInfo");
    if (!hints) {
        log.LogError("No hints for getaddrinfo.");
        return false;
    }
    if (!list) {
        log.LogError("No results object for getaddrinfo.");
        return false;
    }
    *list = nullptr;
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    // Host names travel as UTF-8 (IDN names are the resolver's business).
    int rc = getaddrinfo(host ? host : "", service, hints, list);
    if (rc == 0)
        return true;
    int saved = errno;
    *list = nullptr;
    log.LogError("Failed to get host address info. (3)");
    SocketErrors::report(SocketErrors::fromEai(rc, saved), nullptr, log);
    log.LogData("hostOrIpAddr", host ? host : "");
    log.LogDataLong("port", port);
    return false;
}

bool VelmoraSocket::domainLookup_ipv4(StringBuffer &host, unsigned int timeoutMs, LogBase &log, ProgressMonitor *pm,
                                      StringBuffer &address, unsigned int &ipv4, bool &aborted, bool &timedOut)
{
    LogContextExitor ctx(log, "domainLookup_ipv4");
    LogContextExitor ctx2(log, "domainLookupIpv4_win32");
    address.clear();
    ipv4 = 0;
    aborted = false;
    timedOut = false;
    unsigned int limit = timeoutMs;
    unsigned int start = Psdk::getTickCount();

    // Attempt 1 with the name as given, attempt 2 with the cleaned name when that differs.
    // A host the caller did not name (such as "www." put in front) is never tried.
    StringBuffer cleaned;
    HostnameResolve::cleanedName(host, cleaned);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        StringBuffer &name = attempt == 1 ? host : cleaned;
        if (attempt == 2) {
            if (cleaned.getSize() == 0 || cleaned.getSize() == host.getSize())
                return false;
        }
        HostnameResolve *r = new (std::nothrow) HostnameResolve();
        if (!r) {
            log.LogError("Memory allocation error");
            return false;
        }
        r->incRefCount();
        bool ok;
        {
            LogContextExitor c(log, attempt == 1 ? "resolveHostname1" : "resolveHostname2");
            ok = r->resolveHostname(name, limit, log, pm, address, ipv4, aborted, timedOut);
        }
        r->decRefCount();
        if (ok && address.getSize() != 0)
            return true;
        if (aborted || timedOut)
            return false;
        if (limit != 0) {
            unsigned int now = Psdk::getTickCount();
            unsigned int spent = now - start;
            if (spent >= limit) {
                log.LogError("DNS timed out.");
                timedOut = true;
                return false;
            }
            limit -= spent;
            start = now;
        }
    }
    return false;
}

bool VelmoraSocket::dnsLookup(StringBuffer &hostIn, unsigned int timeoutMs, SocketParams &params, LogBase &log,
                              XString &address)
{
    LogContextExitor ctx(log, "dnsLookup");
    if (log.m_verboseLogging)
        log.LogDataSb("domain", hostIn);
    params.initFlags();
    address.clear();
    StringBuffer host;
    host.append(hostIn);
    host.trim2();
    if (host.getSize() == 0) {
        log.LogError("DNS lookup failed; domain name is empty");
        return false;
    }
    if (isDottedIpAddress(host.getString())) {
        address.setFromUtf8(host.getString());
        return true;
    }
    if (host.equalsIgnoreCase("localhost")) {
        address.setFromUtf8("127.0.0.1");
        return true;
    }
    StringBuffer addr;
    unsigned int ipv4 = 0;
    bool ok = domainLookup_ipv4(host, timeoutMs, log, params.m_pm, addr, ipv4, params.m_aborted, params.m_timedOut);
    if (ok && addr.getSize() != 0) {
        address.setFromUtf8(addr.getString());
        return true;
    }
    log.LogError("DNS lookup failed.");
    log.LogDataSb("domain", host);
    return false;
}

bool VelmoraSocket::VmGetOfficialHostname(const char *name, StringBuffer &official)
{
    official.clear();
    if (!name || !*name)
        return false;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return false;
    if (list->ai_canonname)
        official.append(list->ai_canonname);
    freeaddrinfo(list);
    return official.getSize() != 0;
}

namespace {
std::atomic<bool> g_haveLocalHostname{false};
char g_localHostname[200];
} // namespace

bool VelmoraSocket::GetLocalHostName(StringBuffer &name, LogBase &log)
{
    if (g_haveLocalHostname.load()) {
        name.append(g_localHostname);
        return true;
    }
    LogContextExitor ctx(log, "getLocalHostname", log.m_verboseLogging);
    char buf[500];
    StringBuffer answer;
    bool ok = false;
    if (gethostname(buf, sizeof buf - 1) == 0) {
        buf[sizeof buf - 1] = 0;
        StringBuffer official;
        if (VmGetOfficialHostname(buf, official))
            answer.append(official);
        else
            answer.append(buf);
        ok = answer.getSize() != 0;
    }
    if (!ok) {
        answer.clear();
        answer.append("localhost");
        name.append(answer);
        return false;
    }
    if (answer.getSize() < sizeof g_localHostname) {
        memcpy(g_localHostname, answer.getString(), answer.getSize() + 1);
        g_haveLocalHostname.store(true);
    }
    name.append(answer);
    return true;
}

bool VelmoraSocket::GetFirstIpAddress(const char *nameIn, StringBuffer &address)
{
    StringBuffer name;
    name.append(nameIn ? nameIn : "");
    name.trim2();
    if (name.getSize() == 0 || name.equalsIgnoreCase("localhost")) {
        name.clear();
        name.append("127.0.0.1");
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    if (getaddrinfo(name.getString(), nullptr, &hints, &list) != 0 || !list)
        return false;
    const struct addrinfo *ai = list;
    StringBuffer first;
    inet_ntop4((const unsigned char *)&((const struct sockaddr_in *)ai->ai_addr)->sin_addr, first);
    if (first.equals("169.254.80.80") && ai->ai_next && ai->ai_next->ai_family == AF_INET) {
        first.clear();
        inet_ntop4((const unsigned char *)&((const struct sockaddr_in *)ai->ai_next->ai_addr)->sin_addr, first);
    }
    freeaddrinfo(list);
    address.append(first);
    return true;
}

bool VelmoraSocket::GetMyIp(StringBuffer &address, LogBase &log)
{
    StringBuffer name;
    GetLocalHostName(name, log);
    return GetFirstIpAddress(name.getString(), address);
}

void VelmoraSocket::canonicalize(const char *url, StringBuffer &out)
{
    out.append(url ? url : "");
}

void VelmoraSocket::canonicalize2(const char *url, StringBuffer &out)
{
    StringBuffer host, login, password, path, query, fragment;
    int port = 80;
    bool ssl = false;
    LogNull nullLog;
    VelmoraUrl::crackHttpUrl(url ? url : "", host, port, login, password, path, query, fragment, ssl, nullLog);
    StringBuffer lowerPath;
    lowerPath.append(path);
    lowerPath.toLowerCase();
    if ((lowerPath.beginsWith("/default.") || lowerPath.beginsWith("/index.")) &&
        !host.containsSubstringNoCase("example.com")) {
        path.clear();
        path.append("/");
    }
    StringBuffer official;
    if (VmGetOfficialHostname(host.getString(), official) && host.endsWith(official.getString())) {
        host.clear();
        host.append(official);
    }
    StringBuffer u;
    u.append(url ? url : "");
    out.append(u.beginsWithIgnoreCase("https") ? "https://" : "http://");
    out.append(host);
    if (port != 80 && port != 443) {
        out.appendChar(':');
        out.append(port);
    }
    out.append(path);
    if (query.getSize() != 0) {
        out.appendChar('?');
        out.append(query);
    }
}

void VelmoraSocket::logAddrInfoHints(const struct addrinfo *hints, LogBase &log)
{
    if (!hints)
        return;
    LogContextExitor ctx(log, "logHints");
    if (hints->ai_family == AF_INET)
        log.LogData("ai_family", "AF_INET");
    else if (hints->ai_family == AF_INET6)
        log.LogData("ai_family", "AF_INET6");
    else if (hints->ai_family == AF_UNSPEC)
        log.LogData("ai_family", "AF_UNSPEC");
    else
        log.LogDataLong("ai_family", hints->ai_family);
    if (hints->ai_socktype == SOCK_STREAM)
        log.LogData("ai_socktype", "SOCK_STREAM");
    else
        log.LogDataLong("ai_socktype", hints->ai_socktype);
    if (hints->ai_protocol == IPPROTO_TCP)
        log.LogData("ai_protocol", "IPPROTO_TCP");
    else
        log.LogDataLong("ai_protocol", hints->ai_protocol);
    struct Flag {
        int bit;
        const char *name;
    };
    const Flag flags[] = {{AI_NUMERICHOST, "AI_NUMERICHOST"}, {AI_NUMERICSERV, "AI_NUMERICSERV"},
                          {AI_V4MAPPED, "AI_V4MAPPED"},       {AI_ALL, "AI_ALL"},
                          {AI_ADDRCONFIG, "AI_ADDRCONFIG"},   {AI_CANONNAME, "AI_CANONNAME"}};
    for (const Flag &f : flags)
        if (hints->ai_flags & f.bit)
            log.LogData("ai_flags", f.name);
    log.LogHex("ai_flags_hex", (unsigned int)hints->ai_flags);
}

void VelmoraSocket::logAddrInfoList(const struct addrinfo *list, LogBase &log)
{
    LogContextExitor ctx(log, "addrInfoList");
    for (const struct addrinfo *ai = list; ai; ai = ai->ai_next) {
        LogContextExitor c(log, "addrInfo");
        logAddrInfoHints(ai, log);
        log.LogDataUint32("ai_addrlen", (unsigned int)ai->ai_addrlen);
        log.LogData("ai_canonname", ai->ai_canonname ? ai->ai_canonname : "(NULL)");
        StringBuffer ip;
        if (ai->ai_addr && ai->ai_family == AF_INET6)
            inet_ntop6(((const struct sockaddr_in6 *)ai->ai_addr)->sin6_addr.s6_addr, ip);
        else if (ai->ai_addr && ai->ai_family == AF_INET)
            inet_ntop4((const unsigned char *)&((const struct sockaddr_in *)ai->ai_addr)->sin_addr, ip);
        log.LogDataSb("ipAddress", ip);
    }
}

} // namespace velmora
