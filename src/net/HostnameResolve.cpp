// Threaded host-name lookups and the process-wide DNS cache.
#include "net/HostnameResolve.h"

#include "api/ProcessCleanup.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "net/VelmoraSocket.h"
#include "system/Psdk.h"

#include <arpa/inet.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <pthread.h>

namespace velmora {

// ---------------- Shared polling ----------------

namespace {
// A detached POSIX thread; false when it cannot be started.
bool startDetached(void *(*fn)(void *), void *arg)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    // Nobody joins the thread, so it must be detached for its resources to be released when it
    // ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, fn, arg);
    pthread_attr_destroy(&attr);
    return rc == 0;
}

void *ThreadProcEntry(void *arg);
void *ThreadProcIpv6Entry(void *arg);
} // namespace

bool vmPollResolver(std::atomic<bool> &busy, ProgressMonitor *pm, unsigned int startTick, unsigned int timeoutMs,
                    bool &aborted, bool &timedOut, LogBase &log)
{
    // waited adds up the nominal sleep time since the last heartbeat, while the time limit uses
    // the real tick count. The first 200 rounds take about 400 ms, which keeps quick answers
    // quick.
    unsigned int rounds = 0;
    unsigned int waited = 0;
    while (busy.load()) {
        unsigned int step = rounds < 200 ? 2 : 10;
        Psdk::sleepMs((int)step);
        ++rounds;
        waited += step;
        if (pm && waited >= pm->heartbeatMs()) {
            if (pm->abortCheck(log)) {
                aborted = true;
                log.LogError("DNS lookup aborted by application callback");
                return false;
            }
            waited = 0;
        }
        // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: start
        // 0xFFFFFFF0 and now 0x10 give 32 ms. The limit itself is still allowed: with 5000, giving
        // up needs at least 5001.
        if (timeoutMs != 0 && Psdk::getTickCount() - startTick > timeoutMs) {
            timedOut = true;
            return false;
        }
    }
    return true;
}

// ---------------- Host cleaning ----------------

void HostnameResolve::cleanHostForLookup(StringBuffer &host)
{
    host.replaceFirstOccurance("http://", "", false);
    host.replaceFirstOccurance("https://", "", false);
    host.chopAtFirstChar('/');
    host.chopAtFirstChar(':');
    host.trim2();
}

bool HostnameResolve::prepareLookupHost(const StringBuffer &hostIn, StringBuffer &host, ProgressMonitor *pm,
                                        LogBase &log)
{
    // host is emptied before hostIn is read, so the two must be different objects.
    host.clear();
    host.append(hostIn);
    cleanHostForLookup(host);
    if (host.getSize() == 0) {
        log.LogError("Invalid hostname for resolving hostname to IP address.");
        log.LogDataSb("hostname", hostIn);
        return false;
    }
    if (pm)
        pm->progressInfo("HostnameResolve", host.getString());
    return true;
}

void HostnameResolve::cleanedName(const StringBuffer &host, StringBuffer &out)
{
    out.clear();
    out.append(host);
    // Trimming handles only the ends; the loop below also removes its characters from the middle,
    // so "<My Host>" comes out as "myhost".
    out.trim2();
    const char drop[] = {' ', '\t', '\r', '\n', '\'', '"', '<', '>', ':', '/', '@', '?'};
    for (char c : drop)
        out.removeCharOccurances(c);
    out.toLowerCase();
}

// ---------------- IPv4 ----------------

HostnameResolve::HostnameResolve() : m_pm(nullptr), m_busy(false), m_address(0) {}
HostnameResolve::~HostnameResolve() {}

bool HostnameResolve::dnsCacheLookup(StringBuffer &host, StringBuffer &address)
{
    address.clear();
    if (VelmoraSocket::isDottedIpAddress(host.getString())) {
        address.append(host);
        return true;
    }
    return DnsCache::dnsCacheLookup(host, address);
}

void HostnameResolve::threadMain(HostnameResolve *self)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    StringBuffer text;
    unsigned int addr = 0;
    if (getaddrinfo(self->m_host.getString(), nullptr, &hints, &list) == 0 && list) {
        for (struct addrinfo *ai = list; ai; ai = ai->ai_next) {
            if (ai->ai_family == AF_INET && ai->ai_addr) {
                const struct sockaddr_in *sin = (const struct sockaddr_in *)ai->ai_addr;
                addr = sin->sin_addr.s_addr;
                VelmoraSocket::inet_ntop4((const unsigned char *)&sin->sin_addr, text);
                break;
            }
        }
        freeaddrinfo(list);
    }
    // The order is fixed: the result is written first, then busy is cleared, which tells the
    // poller that it may read, and the reference is dropped last because that can delete self. A
    // failed lookup leaves the text empty and the address 0.
    self->m_addressText.append(text);
    self->m_address = addr;
    self->m_busy.store(false);
    self->decRefCount();
}

bool HostnameResolve::resolveHostname(StringBuffer &hostIn, unsigned int timeoutMs, LogBase &log, ProgressMonitor *pm,
                                      StringBuffer &address, unsigned int &ipv4, bool &aborted, bool &timedOut)
{
    address.clear();
    ipv4 = 0;
    aborted = false;
    timedOut = false;
    StringBuffer host;
    if (!prepareLookupHost(hostIn, host, pm, log))
        return false;
    log.LogDataSb("dnsCacheLookup", host);
    StringBuffer cached;
    unsigned char b[4];
    if (dnsCacheLookup(host, cached) && VelmoraSocket::inet_pton4(cached.getString(), b)) {
        memcpy(&ipv4, b, 4);
        address.append(cached);
        if (pm)
            pm->progressInfo("ResolvedToIp", cached.getString());
        log.LogDataSb("dnsCacheHit", cached);
        return true;
    }

    // The fields are rewritten without a lock, so no thread of an earlier lookup may still be
    // running on this object.
    m_host.clear();
    m_host.append(host);
    m_pm = pm;
    m_addressText.clear();
    m_address = 0;
    // Both steps come before the start. If busy were set later, a fast thread could clear it first
    // and the poll would wait for nothing; if the reference were counted later, the thread could
    // drop the count too early.
    m_busy.store(true);
    incRefCount();
    unsigned int start = Psdk::getTickCount();
    bool started = startDetached(ThreadProcEntry, this);
    if (!started) {
        m_busy.store(false);
        // threadMain will not run, so the reference counted for it is given back here.
        decRefCount();
        log.LogError("Failed to start background thread for resolving IPV4 domain name.");
        return false;
    }
    log.LogInfo("Resolving domain name (IPV4)");
    if (!vmPollResolver(m_busy, pm, start, timeoutMs, aborted, timedOut, log))
        return false;
    address.append(m_addressText);
    ipv4 = m_address;
    // Empty text means the name did not resolve; aborted and timedOut are then both false, which
    // tells this failure from a give-up.
    if (address.getSize() == 0)
        return false;
    DnsCache::dnsCacheInsert(host, address);
    if (pm)
        pm->progressInfo("ResolvedToIp", address.getString());
    log.LogDataSb("resolvedToIp", address);
    return true;
}

// ---------------- Address list ----------------

HostnameResolveIpv6::HostnameResolveIpv6()
    : m_busy(false), m_pm(nullptr), m_port(0), m_result(false), m_flags(0), m_family(0), m_socketType(0),
      m_protocol(0), m_list(nullptr)
{
}

// The list is freed here unless takeList moved it out. That covers a thread that finishes after
// the caller gave up and let go: its decRefCount is then the last one.
HostnameResolveIpv6::~HostnameResolveIpv6()
{
    if (m_list)
        freeaddrinfo(m_list);
    m_list = nullptr;
}

struct addrinfo *HostnameResolveIpv6::takeList()
{
    struct addrinfo *l = m_list;
    m_list = nullptr;
    return l;
}

void HostnameResolveIpv6::threadMain(HostnameResolveIpv6 *self)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_flags = self->m_flags;
    hints.ai_family = self->m_family;
    hints.ai_socktype = self->m_socketType;
    hints.ai_protocol = self->m_protocol;
    struct addrinfo *list = nullptr;
    // The caller may have given up and gone while this runs, so the thread must not use the
    // caller's log.
    LogNull nullLog;
    bool ok = VelmoraSocket::getAddressInfo(self->m_host.getString(), self->m_port, &hints, nullLog, &list);
    self->m_list = ok ? list : nullptr;
    self->m_result = ok;
    self->m_busy.store(false);
    self->decRefCount();
}

bool HostnameResolveIpv6::resolveHostname6(StringBuffer &hostIn, int port, unsigned int timeoutMs, LogBase &log,
                                           ProgressMonitor *pm, int family, int flags, int protocol, int socketType,
                                           bool &aborted, bool &timedOut)
{
    LogContextExitor ctx(log, "resolveHostname6");
    aborted = false;
    timedOut = false;
    m_port = port;
    m_family = family;
    m_flags = flags;
    m_protocol = protocol;
    m_socketType = socketType;
    StringBuffer host;
    if (!HostnameResolve::prepareLookupHost(hostIn, host, pm, log))
        return false;
    // Every lookup runs on its own thread, so that the caller's limit holds even without a
    // heartbeat (a resolver that never answers must not hang the call).
    m_host.clear();
    m_host.append(host);
    m_pm = pm;
    if (m_list)
        freeaddrinfo(m_list);
    m_list = nullptr;
    m_result = false;
    m_busy.store(true);
    incRefCount();
    unsigned int start = Psdk::getTickCount();
    if (!startDetached(ThreadProcIpv6Entry, this)) {
        m_busy.store(false);
        decRefCount();
        log.LogError("Failed to start background thread for resolving domain name.");
        return false;
    }
    if (log.m_verboseLogging)
        log.LogInfo("Resolving domain name (IPV4/IPV6)...");
    if (!vmPollResolver(m_busy, pm, start, timeoutMs, aborted, timedOut, log)) {
        if (timedOut)
            log.LogError("Timeout in resolving domain name.");
        return false;
    }
    return m_result;
}

namespace {
void *ThreadProcEntry(void *arg)
{
    HostnameResolve::threadMain((HostnameResolve *)arg);
    return nullptr;
}

void *ThreadProcIpv6Entry(void *arg)
{
    HostnameResolveIpv6::threadMain((HostnameResolveIpv6 *)arg);
    return nullptr;
}
} // namespace

// ---------------- DNS cache ----------------

bool DnsCache::m_dnsCachingEnabled = false;
// 0 means that entries do not expire by age.
unsigned int DnsCache::m_timeToLiveMs = 0;
VelmoraCritSec *DnsCache::m_critSec = nullptr;
_vmHashMap *DnsCache::m_new = nullptr;
_vmHashMap *DnsCache::m_old = nullptr;
// Successful inserts into m_new since the last rotation, less expired entries; it drives the
// rotation in dnsCacheInsert.
unsigned int DnsCache::m_newCount = 0;
bool DnsCache::m_initialized = false;
// Set once by cleanupMemory and never reset, so the cache is not built again after the cleanup.
bool DnsCache::m_finalized = false;

namespace {
std::once_flag g_dnsCacheOnce;

class DnsCacheRecord : public NonRefCountedObj {
public:
    DnsCacheRecord() : m_tick(0) {}
    ~DnsCacheRecord() override {}
    StringBuffer m_address;
    unsigned int m_tick;
};
} // namespace

void DnsCache::checkInitialize()
{
    if (m_finalized || m_initialized)
        return;
    // First use is made safe against two threads doing it at once.
    std::call_once(g_dnsCacheOnce, [] {
        // When the lock cannot be created the once flag is still used up, so there is no second
        // try; m_critSec stays null and the cache calls return early.
        m_critSec = VelmoraCritSec::createNewCritSec();
        if (!m_critSec)
            return;
        ProcessCleanup::enroll(ProcessCleanup::kDnsCache, &DnsCache::cleanupMemory);
        CritSecExitor lock(m_critSec);
        m_new = _vmHashMap::createNewObject(1000);
        m_newCount = 0;
        m_initialized = true;
    });
}

bool DnsCache::isDnsCachingReady()
{
    if (m_finalized)
        return false;
    checkInitialize();
    return m_critSec != nullptr;
}

bool DnsCache::dnsCacheLookup(const StringBuffer &host, StringBuffer &address)
{
    address.clear();
    if (!m_dnsCachingEnabled || m_finalized)
        return false;
    checkInitialize();
    if (!m_critSec)
        return false;
    CritSecExitor lock(m_critSec);
    // The current generation is asked first, so a newer answer wins over an older one for the same
    // host.
    _vmHashMap *gens[2] = {m_new, m_old};
    for (int g = 0; g < 2; ++g) {
        if (!gens[g])
            continue;
        DnsCacheRecord *rec = (DnsCacheRecord *)gens[g]->hashLookupSb(host);
        if (!rec)
            continue;
        if (m_timeToLiveMs != 0) {
            unsigned int now = Psdk::getTickCount();
            // A tick later than now means that the counter has wrapped, and the entry counts as
            // expired. With a time to live of 60000 and an entry from tick 5000, tick 65000 is
            // still a hit and 65001 is a miss.
            if (rec->m_tick > now || now - rec->m_tick > m_timeToLiveMs) {
                gens[g]->hashDeleteSb(host);
                if (g == 0 && m_newCount > 0)
                    --m_newCount;
                return false;
            }
        }
        address.append(rec->m_address);
        return true;
    }
    return false;
}

void DnsCache::dnsCacheInsert(const StringBuffer &host, const StringBuffer &address)
{
    if (!m_dnsCachingEnabled || m_finalized)
        return;
    checkInitialize();
    if (!m_critSec)
        return;
    CritSecExitor lock(m_critSec);
    if (!m_new)
        m_new = _vmHashMap::createNewObject(1000);
    // Whole generations are dropped instead of single entries: the 801st insert turns the first
    // 800 into the old generation, and the 1601st, with no expiries in between, throws them away.
    // A hit does not move an entry forward. An empty host forces a rotation and stores nothing.
    if (host.getSize() == 0 || m_newCount >= 800) {
        delete m_old;
        m_old = m_new;
        m_new = _vmHashMap::createNewObject(1000);
        m_newCount = 0;
    }
    if (host.getSize() == 0 || address.getSize() == 0 || !m_new)
        return;
    DnsCacheRecord *rec = new (std::nothrow) DnsCacheRecord();
    if (!rec)
        return;
    rec->m_address.append(address);
    rec->m_tick = Psdk::getTickCount();
    if (!m_new->hashInsertSb(host, rec)) {
        delete rec;
        return;
    }
    ++m_newCount;
}

void DnsCache::dnsCacheClear()
{
    if (m_finalized)
        return;
    checkInitialize();
    if (!m_critSec)
        return;
    CritSecExitor lock(m_critSec);
    delete m_new;
    delete m_old;
    // Null tables are a normal state: dnsCacheLookup skips them and the next dnsCacheInsert makes
    // a new m_new.
    m_new = nullptr;
    m_old = nullptr;
    m_newCount = 0;
}

void DnsCache::cleanupMemory()
{
    if (m_finalized || !m_critSec)
        return;
    m_finalized = true;
    {
        // The inner block makes the guard leave the lock before m_critSec is deleted. The flag is
        // set ahead of it so that later cache calls turn back before they reach the lock.
        CritSecExitor lock(m_critSec);
        delete m_new;
        delete m_old;
        m_new = nullptr;
        m_old = nullptr;
        m_newCount = 0;
    }
    delete m_critSec;
    m_critSec = nullptr;
}

unsigned int DnsCache::newGenerationSize()
{
    // Asks the table itself, not m_newCount; 0 stands for no table as well as for an empty one.
    return m_new ? m_new->getNumEntries() : 0;
}

unsigned int DnsCache::oldGenerationSize()
{
    return m_old ? m_old->getNumEntries() : 0;
}

} // namespace velmora
