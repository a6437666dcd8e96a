// The handshake with sshd through SOCKS5 (microsocks with a user and password, danted), SOCKS4
// (danted) and HTTP CONNECT (tinyproxy, squid).
#include <gtest/gtest.h>

#include "foundation/XString.h"
#include "ssh/SshPeers.h"
#include "common/TestSkip.h"

using namespace sshtest;

namespace {
// The proxy runs as long as this object does. Each test makes it a local, so a failed ASSERT that
// returns early still stops the process. Tests whose proxy needs a configuration set dir before
// start(); otherwise dir stays empty and nothing is removed.
struct Proxy {
    std::string dir, why;
    int port = 0;
    bool ready = false;
    std::unique_ptr<nettest::PeerProcess> proc;
    // cmd must make the proxy listen on p, because readiness is judged only by that port accepting
    // connections. The commands begin with exec, so the shell that runs them becomes the proxy.
    bool start(const std::string &cmd, int p)
    {
        port = p;
        proc.reset(new nettest::PeerProcess(cmd));
        ready = nettest::waitListening(port);
        if (!ready)
            why = "proxy did not start: " + cmd;
        return ready;
    }
    ~Proxy()
    {
        // The process is stopped first, since it may still write its log or pid file into dir
        // while that is being removed.
        proc.reset();
        if (!dir.empty())
            sh("rm -rf " + dir);
    }
};

// A null user leaves the credentials unset, for proxies that ask for none. pw is read only when
// user is given and must not be null then.
void setSocks(velmora::_clsTcp &t, int version, int port, const char *user, const char *pw)
{
    velmora::XString h, u, p;
    h.setFromUtf8("127.0.0.1");
    t.put_SocksHostname(h);
    t.put_SocksPort(port);
    t.put_SocksVersion(version);
    if (user) {
        u.setFromUtf8(user);
        p.setFromUtf8(pw);
        t.put_SocksUsername(u);
        t.put_SocksPassword(p);
    }
}

void setHttpProxy(velmora::_clsTcp &t, int port)
{
    velmora::XString h;
    h.setFromUtf8("127.0.0.1");
    t.put_HttpProxyHostname(h);
    t.put_HttpProxyPort(port);
}

// Passing the caller's tcp makes handshake() connect with the proxy settings made on it instead of
// its own plain Tcp. The checks are EXPECTs, so a loop in the caller goes on to its next proxy
// version after a failure.
void expectHandshake(int sshPort, velmora::_clsTcp &tcp, const char *label)
{
    Outcome o = handshake("127.0.0.1", sshPort, Offer(), nullptr, &tcp);
    EXPECT_TRUE(o.ok) << label << "\n" << o.log;
    EXPECT_EQ("curve25519-sha256", o.kex) << label;
}
} // namespace

TEST(SshProxy, Socks5Microsocks)
{
    Sshd &s = defaultSshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    if (!nettest::haveTool("microsocks"))
        VM_SKIP(package) << "microsocks is not installed";
    Proxy p;
    // The port is picked beforehand because the command line, the wait in start() and the client
    // settings must all name the same one.
    const int port = nettest::freePort();
    ASSERT_TRUE(p.start("exec microsocks -i 127.0.0.1 -p " + std::to_string(port) +
                            " -b 127.0.0.1 -u suser -P spass >/dev/null 2>&1",
                        port));
    nettest::Tcp tcp;
    setSocks(tcp.t, 5, port, "suser", "spass");
    expectHandshake(s.port, tcp.t, "microsocks");
}

TEST(SshProxy, Socks4And5Danted)
{
    Sshd &s = defaultSshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    if (access("/usr/sbin/danted", X_OK) != 0)
        VM_SKIP(package) << "dante-server is not installed";
    Proxy p;
    p.dir = makeTempDir("danted");
    const int port = nettest::freePort();
    // "socksmethod: none" fits the null user passed below. The socks rules let through only
    // connect requests to loopback addresses, which is where sshd listens.
    testcommon::writeFile(p.dir + "/danted.conf", "logoutput: " + p.dir +
                                                      "/log\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                                                      "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                                                      "user.privileged: root\nuser.unprivileged: nobody\n"
                                                      "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                                      "socks pass { from: 0/0 to: 127.0.0.0/8 command: connect }\n"
                                                      "socks block { from: 0/0 to: 0/0 }\n");
    ASSERT_TRUE(
        p.start("exec /usr/sbin/danted -f " + p.dir + "/danted.conf -p " + p.dir + "/pid >/dev/null 2>&1", port));
    // One danted process serves both versions. Each round takes a new Tcp, so no SOCKS setting
    // carries over.
    for (int version : {4, 5}) {
        nettest::Tcp tcp;
        setSocks(tcp.t, version, port, nullptr, nullptr);
        expectHandshake(s.port, tcp.t, version == 4 ? "danted socks4" : "danted socks5");
    }
}

TEST(SshProxy, HttpConnectTinyproxy)
{
    Sshd &s = defaultSshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    if (access("/usr/bin/tinyproxy", X_OK) != 0)
        VM_SKIP(package) << "tinyproxy is not installed";
    Proxy p;
    p.dir = makeTempDir("tinyproxy");
    const int port = nettest::freePort();
    // The configuration makes tinyproxy run as nobody with its pid file here, but makeTempDir
    // leaves the directory at 0755, writable by its owner only.
    sh("chmod 777 " + p.dir);
    // ConnectPort restricts CONNECT to the ports listed, so it must name the port sshd was given
    // in this run.
    testcommon::writeFile(p.dir + "/tp.conf", "User nobody\nGroup nogroup\nPort " + std::to_string(port) +
                                                  "\nListen 127.0.0.1\nPidFile \"" + p.dir +
                                                  "/pid\"\nAllow 127.0.0.1\nConnectPort " + std::to_string(s.port) +
                                                  "\n");
    ASSERT_TRUE(p.start("exec /usr/bin/tinyproxy -d -c " + p.dir + "/tp.conf >/dev/null 2>&1", port));
    nettest::Tcp tcp;
    setHttpProxy(tcp.t, port);
    expectHandshake(s.port, tcp.t, "tinyproxy");
}

TEST(SshProxy, HttpConnectSquid)
{
    Sshd &s = defaultSshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    if (access("/usr/sbin/squid", X_OK) != 0)
        VM_SKIP(package) << "squid is not installed";
    Proxy p;
    p.dir = makeTempDir("squid");
    // Squid switches to the user proxy, which has to create its logs in this directory.
    sh("chmod 777 " + p.dir);
    const int port = nettest::freePort();
    testcommon::writeFile(p.dir + "/squid.conf",
                          "http_port 127.0.0.1:" + std::to_string(port) + "\npid_filename " + p.dir +
                              "/pid\ncache_log " + p.dir + "/cache.log\naccess_log stdio:" + p.dir +
                              "/access.log\ncache deny all\ncache_mem 8 MB\ncoredump_dir " + p.dir +
                              "\ndns_nameservers 127.0.0.1\nvisible_hostname localhost\nshutdown_lifetime 0 seconds\n"
                              "cache_effective_user proxy\nacl to_lo dst 127.0.0.0/8\nacl SSH_ports port " +
                              std::to_string(s.port) +
                              "\nacl CONNECT method CONNECT\nhttp_access deny !to_lo\n"
                              "http_access allow CONNECT SSH_ports\nhttp_access deny all\n");
    // -N keeps squid in the foreground as a single process, so stopping proc stops the proxy
    // itself.
    ASSERT_TRUE(p.start("exec /usr/sbin/squid -N -f " + p.dir + "/squid.conf >/dev/null 2>&1", port));
    nettest::Tcp tcp;
    setHttpProxy(tcp.t, port);
    expectHandshake(s.port, tcp.t, "squid");
}
