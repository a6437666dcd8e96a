// Host name resolution on threads of its own, and the process-wide DNS cache.
//
// HostnameResolve (one IPv4 address) and HostnameResolveIpv6 (an address list) run
// getaddrinfo on a detached thread while the caller polls (2 ms steps for 200 rounds, then
// 10 ms), asks the application's abort check at each heartbeat and gives up at its time
// limit. The object is shared by reference count: the caller and the thread each hold one,
// so a thread that outlives a caller who gave up writes into a live object. The busy flag
// is the hand-over (set by the caller before the thread starts, cleared by the thread after
// it wrote the result).
//
// DnsCache: two generations of host -> address text, guarded by one lock. It is switched off
// (m_dnsCachingEnabled false; the library never sets it), so lookups miss and inserts are
// ignored; clear and cleanup still build and free its tables.
#pragma once

#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"

#include <atomic>

struct addrinfo;

namespace velmora {

class LogBase;
class ProgressMonitor;
class VelmoraCritSec;
class _vmHashMap;
class XString;

class HostnameResolve : public RefCountedObject {
public:
    HostnameResolve();
    ~HostnameResolve() override;

    // One threaded lookup of the first IPv4 address; timeoutMs 0 means no limit.
    bool resolveHostname(StringBuffer &host, unsigned int timeoutMs, LogBase &log, ProgressMonitor *pm,
                         StringBuffer &address, unsigned int &ipv4, bool &aborted, bool &timedOut);
    // A dotted IPv4 host is its own answer; otherwise the DNS cache.
    static bool dnsCacheLookup(StringBuffer &host, StringBuffer &address);
    // Removes the first "http://" and "https://", cuts at the first '/' and ':', trims.
    static void cleanHostForLookup(StringBuffer &host);
    // host = the cleaned copy of hostIn, reported to the monitor; false (logged) when empty.
    static bool prepareLookupHost(const StringBuffer &hostIn, StringBuffer &host, ProgressMonitor *pm, LogBase &log);
    // The retry name of a failed lookup: trimmed, lower case, without blanks, quotes, '<',
    // '>', ':', '/', '@' and '?'.
    static void cleanedName(const StringBuffer &host, StringBuffer &out);

    StringBuffer m_host;
    ProgressMonitor *m_pm;
    StringBuffer m_addressText;
    std::atomic<bool> m_busy;
    unsigned int m_address;

    // The thread's work: resolve, write the result, clear busy, drop the thread's reference.
    static void threadMain(HostnameResolve *self);
};

class HostnameResolveIpv6 : public RefCountedObject {
public:
    HostnameResolveIpv6();
    ~HostnameResolveIpv6() override;

    // Threaded getaddrinfo; on true the list is in the object (takeList). timeoutMs 0 means
    // no limit.
    bool resolveHostname6(StringBuffer &host, int port, unsigned int timeoutMs, LogBase &log, ProgressMonitor *pm,
                          int family, int flags, int protocol, int socketType, bool &aborted, bool &timedOut);
    // The result list, now the caller's (free it with freeaddrinfo).
    struct addrinfo *takeList();

    std::atomic<bool> m_busy;
    ProgressMonitor *m_pm;
    StringBuffer m_host;
    int m_port;
    bool m_result;
    int m_flags;
    int m_family;
    int m_socketType;
    int m_protocol;
    struct addrinfo *m_list;

    static void threadMain(HostnameResolveIpv6 *self);
};

// Polls a threaded lookup until it is no longer busy: true when done; false with aborted or
// timedOut set when the caller gave up.
bool vmPollResolver(std::atomic<bool> &busy, ProgressMonitor *pm, unsigned int startTick, unsigned int timeoutMs,
                    bool &aborted, bool &timedOut, LogBase &log);

class DnsCache {
public:
    static bool m_dnsCachingEnabled;
    static unsigned int m_timeToLiveMs;

    static bool dnsCacheLookup(const StringBuffer &host, StringBuffer &address);
    static void dnsCacheInsert(const StringBuffer &host, const StringBuffer &address);
    static void dnsCacheClear();
    static bool isDnsCachingReady();
    static void checkInitialize();
    static void cleanupMemory();
    // Entries in the current and the previous generation (for tests and diagnostics).
    static unsigned int newGenerationSize();
    static unsigned int oldGenerationSize();

private:
    static VelmoraCritSec *m_critSec;
    static _vmHashMap *m_new;
    static _vmHashMap *m_old;
    static unsigned int m_newCount;
    static bool m_initialized;
    static bool m_finalized;
};

} // namespace velmora
