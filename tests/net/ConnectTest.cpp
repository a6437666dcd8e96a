// Connecting: echo peers on 127.0.0.1 and [::1] (socat), and the connect-fail reasons, the
// firewall and DNS cases inside a private network namespace.
#include "NetTestUtil.h"

#include <sys/mount.h>

#include <netdb.h>
#include <resolv.h>

#include <memory>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/HostnameResolve.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "net/VelmoraSocket.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

// Makes one connect attempt and turns the outcome into a number: 0 when connected, otherwise the
// reason left in the params. The monitor is attached only when there is a sink, so without one the
// attempt has no heartbeat that could abort it.
int connectReason(const char *host, int port, int timeoutMs, ProgressEvent *sink, unsigned int heartbeat)
{
    Tcp tcp;
    tcp.t.put_ConnectTimeoutMs(timeoutMs);
    ProgressMonitor pm(sink, heartbeat, 100, 0);
    SocketParams params(sink ? &pm : nullptr);
    LogNull log;
    VelmoraSocket s;
    StringBuffer h;
    h.append(host);
    if (s.connectSocket(h, port, tcp.t, params, log))
        return 0;
    // A failed attempt must not leave a usable handle behind.
    EXPECT_TRUE(s.isInvalidSocket());
    return (int)params.m_connectFailReason;
}

// Connects, checks which address family was used, sends 21 bytes and expects them back unchanged.
// Problems on the way return false, while wrong values are reported by the EXPECT lines and let
// the rest run.
bool echoRoundTrip(const char *host, int port, bool preferIpv6, int expectFamily)
{
    Tcp tcp;
    tcp.t.put_PreferIpv6(preferIpv6);
    tcp.t.put_ConnectTimeoutMs(5000);
    SocketParams params(nullptr);
    LogNull log;
    VelmoraSocket s;
    StringBuffer h;
    h.append(host);
    if (!s.connectSocket(h, port, tcp.t, params, log))
        return false;
    EXPECT_EQ(expectFamily, s.addressFamily()) << host;
    EXPECT_TRUE(s.isConnected());
    // The terminating zero is not sent, hence the "sizeof msg - 1" throughout.
    const char msg[] = "hello over loopback\r\n";
    unsigned int sent = 0;
    if (!s.sockSend((const unsigned char *)msg, sizeof msg - 1, 0, true, false, 3000, sent, log, params))
        return false;
    EXPECT_EQ(sizeof msg - 1, sent);
    unsigned char buf[64];
    unsigned int n = sizeof msg - 1;
    if (!s.sockRecvN_nb(buf, n, false, 3000, params, log))
        return false;
    EXPECT_EQ(0, memcmp(buf, msg, sizeof msg - 1));
    StringBuffer peer;
    int peerPort = 0;
    EXPECT_TRUE(s.GetPeerName(peer, peerPort));
    EXPECT_EQ(port, peerPort);
    // How the close went does not count: once the echo is verified, the result is true.
    return s.terminateConnection(false, 2000, nullptr, log) || true;
}

} // namespace

TEST(Connect, EchoOverIpv4AndIpv6)
{
    if (!haveTool("socat"))
        VM_SKIP(package) << "socat is not installed";
    int p4 = freePort(AF_INET);
    int p6 = freePort(AF_INET6);
    // With fork, socat serves more than one connection: the three IPv4 and two IPv6 round trips
    // below each open their own.
    Peer e4({"socat", "TCP-LISTEN:" + std::to_string(p4) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"});
    Peer e6({"socat", "TCP6-LISTEN:" + std::to_string(p6) + ",bind=[::1],reuseaddr,fork,ipv6only=1", "EXEC:cat"});
    // The ports must accept connections before the first attempt, or a slow start would look like
    // a refusal.
    ASSERT_TRUE(waitForTcp(p4, AF_INET));
    ASSERT_TRUE(waitForTcp(p6, AF_INET6));
    EXPECT_TRUE(echoRoundTrip("localhost", p4, false, AF_INET));
    EXPECT_TRUE(echoRoundTrip("127.0.0.1", p4, false, AF_INET));
    // Blanks, the scheme and the closing slash are removed, and the given port is used rather than
    // the usual one of http.
    EXPECT_TRUE(echoRoundTrip(" http://127.0.0.1/ ", p4, false, AF_INET));
    // An address literal decides the family by itself: IPv6 is used although it is not preferred.
    EXPECT_TRUE(echoRoundTrip("[::1]", p6, false, AF_INET6));
    EXPECT_TRUE(echoRoundTrip("::1", p6, true, AF_INET6));
}

TEST(Connect, FailReasonsWithoutNamespace)
{
    EXPECT_EQ(1, connectReason("", 80, 2000, nullptr, 0));
    // Nothing is left of this host once blanks and the slash are removed, so it counts as empty.
    EXPECT_EQ(1, connectReason("  /  ", 80, 2000, nullptr, 0));
    // Nobody listens on a port that was just found free, so the loopback interface refuses at
    // once.
    int closed = freePort(AF_INET);
    EXPECT_EQ(7, connectReason("127.0.0.1", closed, 2000, nullptr, 0));
    int closed6 = freePort(AF_INET6);
    EXPECT_EQ(7, connectReason("::1", closed6, 2000, nullptr, 0));
}

// ---------------- Private-namespace cases ----------------

namespace {

// Kept apart from the connect-fail reasons and from the setup errors 203 to 206, since all of them
// come back through the same return value.
const int kToolMissing = 200;

// The rows of the test fill these fields by position, so a new or moved field changes the meaning
// of every row.
struct NsCase {
    const char *host;
    int timeoutMs;
    int abortAt;         // heartbeat abort from this check on (0 never)
    bool dropPort;       // nft rule that drops the port's SYNs
    bool dnsmasq;        // dnsmasq answers ok.test, NXDOMAIN for other .test names
    bool silentDns;      // a UDP listener on port 53 that never answers
    bool listener;       // a TCP listener on 127.0.0.1:port
};

// Set by the test before it enters the namespace and read by the functions that run there.
int g_nsPort = 0;

// dnsmasq on 127.0.0.1:53 with the given extra options; null when it does not answer for
// probeName within 3 s.
Peer *startDnsmasq(std::vector<std::string> extra, const char *probeName)
{
    // An empty configuration file and the --no options keep the machine's own settings out. With
    // -k the server stays in the foreground, so the Peer object controls the real process, and
    // --local makes unknown .test names fail here instead of being forwarded.
    std::vector<std::string> args = {"dnsmasq", "-k", "-C", emptyFile(), "--pid-file=", "--listen-address=127.0.0.1",
                                     "--bind-interfaces", "--no-resolv", "--no-hosts", "--local=/test/"};
    args.insert(args.end(), extra.begin(), extra.end());
    Peer *dns = new Peer(args);
    // Up to 150 probes with pauses of 20 ms make the 3 s. The probe uses the system resolver, so
    // resolv.conf must have been written before. The caller owns the returned peer.
    for (int i = 0; i < 150; ++i) {
        struct addrinfo hints, *res = nullptr;
        memset(&hints, 0, sizeof hints);
        if (getaddrinfo(probeName, nullptr, &hints, &res) == 0) {
            freeaddrinfo(res);
            return dns;
        }
        usleep(20000);
    }
    delete dns;
    return nullptr;
}

// Builds the surroundings a case asks for, makes one connect attempt and returns its reason. The
// resolver file comes first because the DNS probe needs it, and everything else must stand before
// the attempt.
int runNsCase(void *arg)
{
    const NsCase &c = *(const NsCase *)arg;
    int port = g_nsPort;
    if (int rc = writeResolvConf())
        return rc;
    int lsock = -1;
    if (c.listener && (lsock = loopbackListener(port)) < 0)
        return 203;
    // Dropped packets get no answer at all, so the attempt runs into its time limit. Without the
    // rule the listener would accept and the case would end with 0.
    if (c.dropPort) {
        if (!haveTool("nft"))
            return kToolMissing;
        std::string p = std::to_string(port);
        std::string cmd = "nft add table inet vmt && nft add chain inet vmt out '{ type filter hook output priority 0; }' "
                          "&& nft add rule inet vmt out tcp dport " + p + " drop";
        if (system(cmd.c_str()) != 0)
            return 204;
    }
    Peer *dns = nullptr;
    int silent = -1;
    if (c.dnsmasq) {
        if (!haveTool("dnsmasq"))
            return kToolMissing;
        dns = startDnsmasq({"--address=/ok.test/127.0.0.1"}, "ok.test");
        if (!dns)
            return 205;
    }
    // The port is open but never answers, so the lookup has to wait. With a closed port the query
    // could be rejected at once.
    if (c.silentDns) {
        silent = silentResolver();
        if (silent < 0)
            return 206;
    }
    AbortingSink sink(c.abortAt);
    // Only cases with an abort count pass the sink and a heartbeat of 100; the others run without
    // a monitor.
    int reason = connectReason(c.host, port, c.timeoutMs, c.abortAt ? &sink : nullptr, c.abortAt ? 100 : 0);
    delete dns;
    if (lsock >= 0)
        close(lsock);
    if (silent >= 0)
        close(silent);
    return reason;
}

} // namespace

TEST(Connect, FailReasonsInPrivateNamespace)
{
    if (geteuid() != 0)
        VM_SKIP(machine) << "needs root for a private network namespace";
    // The two abort rows have a limit of 30000 ms, so that the third heartbeat check comes long
    // before the time-out. Rows for the time-out itself use about 1 s to stay quick.
    struct Row {
        NsCase c;
        int reason;
    } rows[] = {
        {{"ok.test", 3000, 0, false, true, false, true}, 0},          // resolved by dnsmasq, connected
        {{"missing.test", 3000, 0, false, true, false, false}, 2},    // NXDOMAIN
        {{"slow.test", 1000, 0, false, false, true, false}, 3},       // resolver silent, no heartbeat
        {{"slow.test", 30000, 3, false, false, true, false}, 4},      // heartbeat asks to abort
        {{"127.0.0.1", 800, 0, true, false, false, true}, 6},         // SYNs dropped
        {{"127.0.0.1", 30000, 3, true, false, false, true}, 4},       // abort during the connect wait
        {{"127.0.0.1", 3000, 0, false, false, false, false}, 7},      // closed port
    };
    for (Row &r : rows) {
        // Gives a port from 20000 to 39999. The namespace has ports of its own, so one in use on
        // the machine does not matter.
        g_nsPort = 20000 + (int)(nowMs() % 20000);
        int got = runInPrivateNet(runNsCase, &r.c);
        // A missing namespace concerns all rows and skips the test, while a missing tool leaves
        // out one row only. Both are sorted out before the number is compared as a reason.
        if (got == -1)
            VM_SKIP(machine) << "private network namespaces are not available";
        if (got == kToolMissing) {
            vmtest::leaveOut(vmtest::SkipKind::package, r.c.host, "a tool of the case is missing");
            continue;
        }
        EXPECT_EQ(r.reason, got) << r.c.host << " timeout " << r.c.timeoutMs;
    }
}

namespace {
// Only "www.only.test" exists: a lookup of "only.test" must not quietly answer for it.
int runNoWwwRetry(void *)
{
    if (int rc = writeResolvConf())
        return rc;
    if (!haveTool("dnsmasq"))
        return kToolMissing;
    std::unique_ptr<Peer> dns(startDnsmasq({"--address=/www.only.test/127.0.0.1"}, "www.only.test"));
    if (!dns)
        return 205;
    SocketParams params(nullptr);
    LogNull log;
    VelmoraSocket s;
    XString addr;
    StringBuffer h;
    h.setString("www.only.test");
    // Shows first that the server answers for the name that exists. Otherwise the failure expected
    // next could come from a broken setup.
    if (!s.dnsLookup(h, 2000, params, log, addr))
        return 206;
    h.setString("only.test");
    return s.dnsLookup(h, 3000, params, log, addr) ? 1 : 0;
}
} // namespace

TEST(Resolve, NoHostTheCallerDidNotName)
{
    int got = runInPrivateNet(runNoWwwRetry, nullptr);
    if (got == -1)
        VM_SKIP(machine) << "needs root for a private network namespace";
    if (got == kToolMissing)
        VM_SKIP(package) << "dnsmasq is not installed";
    EXPECT_EQ(0, got);
}

namespace {
// "dual.test" has 127.0.0.1 and ::1, "v4only.test" only 127.0.0.1; the listener is IPv4 only.
int runPreferIpv6Fallback(void *)
{
    if (int rc = writeResolvConf())
        return rc;
    if (!haveTool("dnsmasq"))
        return kToolMissing;
    int port = g_nsPort;
    int lsock = loopbackListener(port);
    if (lsock < 0)
        return 203;
    std::unique_ptr<Peer> dns(startDnsmasq({"--address=/dual.test/127.0.0.1", "--address=/dual.test/::1",
                                            "--address=/v4only.test/127.0.0.1"},
                                           "dual.test"));
    if (!dns)
        return 205;
    Tcp tcp;
    // One settings object serves both connects, so the last check can tell whether the fallback
    // changed the caller's preference.
    tcp.t.put_PreferIpv6(true);
    tcp.t.put_ConnectTimeoutMs(3000);
    LogNull log;
    {
        // Only IPv4 addresses: the first attempt takes the IPv4 entry; nothing is learned.
        VelmoraSocket s;
        SocketParams p(nullptr);
        StringBuffer h;
        h.append("v4only.test");
        if (!s.connectSocket(h, port, tcp.t, p, log) || s.addressFamily() != AF_INET)
            return 1;
        // The flag belongs to the class and not to one socket. This block must therefore run
        // before the dual.test one, which sets it.
        if (VelmoraSocket::m_discoveredOnlyIpv4.load())
            return 2;
    }
    {
        // ::1 refuses; the IPv4 retry connects and is remembered for later connects.
        VelmoraSocket s;
        SocketParams p(nullptr);
        StringBuffer h;
        h.append("dual.test");
        if (!s.connectSocket(h, port, tcp.t, p, log) || s.addressFamily() != AF_INET)
            return 3;
        if (!VelmoraSocket::m_discoveredOnlyIpv4.load())
            return 4;
        if (!tcp.t.get_PreferIpv6())
            return 5;  // the setting itself is left as the caller made it
    }
    close(lsock);
    return 0;
}
} // namespace

TEST(Connect, PreferIpv6FallsBackToIpv4)
{
    g_nsPort = 20000 + (int)(nowMs() % 20000);
    int got = runInPrivateNet(runPreferIpv6Fallback, nullptr);
    if (got == -1)
        VM_SKIP(machine) << "needs root for a private network namespace";
    if (got == kToolMissing)
        VM_SKIP(package) << "dnsmasq is not installed";
    EXPECT_EQ(0, got);
}

// Each of these lookups can be answered without a DNS server: a blank name fails, localhost is
// known in any letter case, and a dotted address is its own result.
TEST(Resolve, LookupsWithoutServers)
{
    SocketParams params(nullptr);
    LogNull log;
    VelmoraSocket s;
    XString addr;
    StringBuffer h;
    h.append("   ");
    EXPECT_FALSE(s.dnsLookup(h, 2000, params, log, addr));
    h.setString("LOCALHOST");
    EXPECT_TRUE(s.dnsLookup(h, 2000, params, log, addr));
    EXPECT_STREQ("127.0.0.1", addr.getUtf8());
    h.setString("10.1.2.3");
    EXPECT_TRUE(s.dnsLookup(h, 2000, params, log, addr));
    EXPECT_STREQ("10.1.2.3", addr.getUtf8());

    // A scheme, a path and a port around the name are dropped before the lookup.
    HostnameResolve *r = new HostnameResolve();
    // The resolver is reference counted; the count taken here is given back after use.
    r->incRefCount();
    StringBuffer out;
    unsigned int ipv4 = 0;
    bool aborted = false, timedOut = false;
    h.setString("http://localhost:8080/some/path");
    EXPECT_TRUE(r->resolveHostname(h, 5000, log, nullptr, out, ipv4, aborted, timedOut));
    EXPECT_STREQ("127.0.0.1", out.getString());
    r->decRefCount();

    HostnameResolveIpv6 *r6 = new HostnameResolveIpv6();
    r6->incRefCount();
    h.setString("localhost");
    EXPECT_TRUE(r6->resolveHostname6(h, 80, 5000, log, nullptr, AF_UNSPEC, AI_NUMERICSERV, 0, SOCK_STREAM, aborted,
                                     timedOut));
    // Takes the address list out of the resolver. It then belongs to the caller, who must free it.
    struct addrinfo *list = r6->takeList();
    EXPECT_NE(nullptr, list);
    if (list)
        freeaddrinfo(list);
    r6->decRefCount();

    StringBuffer cleaned;
    StringBuffer messy;
    messy.append(" 'Mail.Example.COM' ");
    // Outer blanks and quotes go, and capitals become small letters.
    HostnameResolve::cleanedName(messy, cleaned);
    EXPECT_STREQ("mail.example.com", cleaned.getString());
}

TEST(Resolve, CacheIsOffUnlessEnabled)
{
    StringBuffer host, addr;
    host.append("example.test");
    addr.append("10.0.0.1");
    DnsCache::dnsCacheInsert(host, addr);
    StringBuffer out;
    // The insert before had no effect because caching is off by default. This holds only while no
    // other test in the process has switched it on.
    EXPECT_FALSE(DnsCache::dnsCacheLookup(host, out));
    EXPECT_TRUE(HostnameResolve::dnsCacheLookup(addr, out));  // a dotted host is its own answer
    EXPECT_STREQ("10.0.0.1", out.getString());
}

namespace {
// Walks the cache through its life and returns 0, or the number of the step that failed. A
// generation holds up to 800 names, and one more insert moves it to the old place and drops what
// was there.
int cacheGenerations(void *)
{
    DnsCache::m_dnsCachingEnabled = true;
    DnsCache::dnsCacheClear();
    StringBuffer addr;
    addr.append("10.0.0.1");
    for (int i = 0; i < 800; ++i) {
        StringBuffer h;
        h.append("host");
        h.append(i);
        DnsCache::dnsCacheInsert(h, addr);
    }
    if (DnsCache::newGenerationSize() != 800 || DnsCache::oldGenerationSize() != 0)
        return 1;
    StringBuffer h;
    h.append("host800");
    DnsCache::dnsCacheInsert(h, addr);  // the 801st moves the first 800 to the old generation
    if (DnsCache::newGenerationSize() != 1 || DnsCache::oldGenerationSize() != 800)
        return 2;
    StringBuffer out, first;
    first.append("host0");
    // The name is now only in the old generation and must still be found there.
    if (!DnsCache::dnsCacheLookup(first, out) || !out.equals("10.0.0.1"))
        return 3;
    // Adds host801 to host1600. The new generation is full again at host1599, so host1600 causes
    // the second move. The lookup of host0 above did not carry it over into the newer generation.
    for (int i = 801; i < 1601; ++i) {
        StringBuffer k;
        k.append("host");
        k.append(i);
        DnsCache::dnsCacheInsert(k, addr);
    }
    if (DnsCache::dnsCacheLookup(first, out))  // the 1601st dropped the first generation
        return 4;
    DnsCache::cleanupMemory();
    if (DnsCache::isDnsCachingReady())
        return 5;
    // After the cleanup, neither clearing nor inserting brings the cache back, although it is
    // still enabled.
    DnsCache::dnsCacheClear();
    DnsCache::dnsCacheInsert(first, addr);
    if (DnsCache::dnsCacheLookup(first, out))
        return 6;
    return 0;
}
} // namespace

TEST(Resolve, CacheGenerationsAndCleanup)
{
    // Switching the cache on and freeing it for good are process-wide: done in a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves by _exit, so it neither returns into the test runner nor runs the exit
    // handlers copied from the parent.
    if (pid == 0)
        _exit(cacheGenerations(nullptr));
    int st = 0;
    waitpid(pid, &st, 0);
    // Separates a crash in the child from a failed step, whose number is the exit status.
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(0, WEXITSTATUS(st));
}
