// The FTP engine through real proxies to vsftpd: SOCKS5 through microsocks and danted,
// SOCKS4 through danted (the passive data connection goes to the indirect destination), HTTP
// CONNECT through squid, and proxy method 2 through Debian's ftp-proxy. Each proxy is started
// once per test process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "FtpTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;

namespace {


// Runs the proxies that the tests below send the FTP engine through. Each accessor function builds
// one ProxyProc in a function-local static and hands out a reference, so the first test to need a
// proxy starts it and later ones share it. A test checks ready first and skips when the proxy did
// not come up, then points its Client at the port. The object owns proc and ends it in the
// destructor, so it must not be copied.
struct ProxyProc {
    ProxyProc(const std::string &cmd, int port) : port(port)
    {
        proc = new nettest::PeerProcess(cmd);
        ready = nettest::waitListening(port);
    }
    ~ProxyProc() { delete proc; }
    int port;
    nettest::PeerProcess *proc;
    bool ready = false;
};

// The directory is opened to all users because danted and squid are configured to work under other
// accounts (nobody, proxy), and squid writes its logs there.
std::string tempDir(const char *name)
{
    std::string d = makeTempDir(name);
    chmod(d.c_str(), 0777);
    return d;
}

ProxyProc &microsocks()
{
    // The port has to be initialised before p, whose command line and wait both use it. Without
    // the binary the command is just "exit 1": nothing listens on the port, ready stays false and
    // the test skips.
    static int port = nettest::freePort();
    static ProxyProc p(access("/usr/bin/microsocks", X_OK) == 0
                           ? "exec /usr/bin/microsocks -i 127.0.0.1 -p " + std::to_string(port) +
                                 " -b 127.0.0.1 > /dev/null 2>&1"
                           : "exit 1",
                       port);
    return p;
}

ProxyProc &danted()
{
    static int port = nettest::freePort();
    static std::string dir = tempDir("vmdanted");
    static ProxyProc *p = nullptr;
    // The configuration file must exist before the daemon starts, so both happen in this block, on
    // the first call only.
    if (!p) {
        writeFile(dir + "/danted.conf", "logoutput: " + dir + "/log\ninternal: 127.0.0.1 port = " +
                                            std::to_string(port) +
                                            "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                                            "user.privileged: root\nuser.unprivileged: nobody\n"
                                            "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                            "socks pass { from: 0/0 to: 127.0.0.0/8 command: connect bind }\n"
                                            "socks block { from: 0/0 to: 0/0 }\n");
        // exec replaces the shell, so the process that is held and later ended is the daemon
        // itself. Root is required because the configuration names root as the privileged user.
        static ProxyProc proc(access("/usr/sbin/danted", X_OK) == 0 && getuid() == 0
                                  ? "exec /usr/sbin/danted -f " + dir + "/danted.conf -p " + dir +
                                        "/pid > /dev/null 2>&1"
                                  : "exit 1",
                              port);
        p = &proc;
    }
    return *p;
}

// The ports are used on the first call only, when the configuration is written; a later call with
// other ports gets the squid already running.
ProxyProc &squid(int ftpPort, int pasvLo, int pasvHi)
{
    static int port = nettest::freePort();
    static std::string dir = tempDir("vmsquid");
    static ProxyProc *p = nullptr;
    if (!p) {
        // Control and passive data connections both arrive as CONNECT, so SSL_ports must hold
        // both: 2121, 30000 and 30010 give "acl SSL_ports port 2121 30000-30010". Squid applies
        // the first http_access line that matches, so the two deny lines must stay ahead of "allow
        // to_lo".
        std::string c = "http_port 127.0.0.1:" + std::to_string(port) + "\npid_filename " + dir +
                        "/pid\ncache_log " + dir + "/cache.log\naccess_log stdio:" + dir +
                        "/access.log\ncache deny all\ncache_mem 8 MB\ncoredump_dir " + dir +
                        "\ndns_nameservers 127.0.0.1\nvisible_hostname localhost\nshutdown_lifetime 0 seconds\n"
                        "cache_effective_user proxy\nacl to_lo dst 127.0.0.0/8\nacl SSL_ports port " +
                        std::to_string(ftpPort) + " " + std::to_string(pasvLo) + "-" + std::to_string(pasvHi) +
                        "\nacl CONNECT method CONNECT\nhttp_access deny !to_lo\nhttp_access deny CONNECT !SSL_ports\n"
                        "http_access allow to_lo\nhttp_access deny all\n";
        writeFile(dir + "/squid.conf", c);
        static ProxyProc proc(access("/usr/sbin/squid", X_OK) == 0 && getuid() == 0
                                  ? "exec /usr/sbin/squid -N -f " + dir + "/squid.conf > /dev/null 2>&1"
                                  : "exit 1",
                              port);
        p = &proc;
    }
    return *p;
}

// The caller sets the proxy on c.tls beforehand and has checked that vsftpd is ready. A failed
// ASSERT leaves only this helper, so the caller's remaining checks still run.
void retrThrough(Client &c, const char *name, const std::string &content, bool expectIndirect)
{
    Vsftpd &v = Vsftpd::get(0);
    v.put(name, content);
    targetAsTestUser(c, "127.0.0.1", v.port);
    ASSERT_TRUE(c.connect()) << c.text();
    EXPECT_EQ(expectIndirect, c.ftp.m_indirectControl);
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log)) << c.text();
    DataBuffer got;
    ASSERT_TRUE(c.ftp.downloadToDb(name, c.tls, got, c.sp, c.log)) << c.text();
    EXPECT_TRUE(str(got) == content);
}

TEST(FtpProxies, Socks5ThroughMicrosocks)
{
    if (!Vsftpd::get(0).ready || !microsocks().ready)
        VM_SKIP(peer) << "vsftpd or microsocks cannot run here";
    Client c;
    XString h;
    h.setFromUtf8("127.0.0.1");
    c.tls.put_SocksHostname(h);
    c.tls.put_SocksPort(microsocks().port);
    c.tls.put_SocksVersion(5);
    retrThrough(c, "socks5.txt", "through microsocks\n", false);
}

TEST(FtpProxies, Socks5AndSocks4ThroughDanted)
{
    if (!Vsftpd::get(0).ready || !danted().ready)
        VM_SKIP(peer) << "vsftpd or danted cannot run here";
    for (int version : {5, 4}) {
        SCOPED_TRACE(version);
        // A new client for each version keeps the indirect state of one run out of the next. Only
        // the SOCKS4 run expects m_indirectControl to be set.
        Client c;
        XString h;
        h.setFromUtf8("127.0.0.1");
        c.tls.put_SocksHostname(h);
        c.tls.put_SocksPort(danted().port);
        c.tls.put_SocksVersion(version);
        retrThrough(c, "dante.txt", "through danted\n", version == 4);
        if (version == 4) {
            EXPECT_STREQ("127.0.0.1", c.ftp.m_indirectDestIp.getString());
        }
    }
}

TEST(FtpProxies, HttpConnectThroughSquid)
{
    Vsftpd &v = Vsftpd::get(0);
    if (!v.ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here";
    // Squid is started after the vsftpd check because its rules are built from vsftpd's ports.
    ProxyProc &sq = squid(v.port, v.pasvLo, v.pasvHi);
    if (!sq.ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/squid", true)) << "squid cannot run here";
    Client c;
    XString h;
    h.setFromUtf8("127.0.0.1");
    c.tls.put_HttpProxyHostname(h);
    c.tls.put_HttpProxyPort(sq.port);
    c.tls.put_HttpProxyForHttp(false);
    retrThrough(c, "squid.txt", "through squid\n", false);
    // The logged 200 reply shows that the transfer went through the proxy; a direct connection
    // would deliver the same content.
    EXPECT_NE(std::string::npos, c.text().find("HTTP/1.1 200")) << c.text();
}

TEST(FtpProxies, Method2ThroughFtpProxy)
{
    Vsftpd &v = Vsftpd::get(0);
    FtpProxyDaemon &proxy = FtpProxyDaemon::get();
    if (!proxy.ready)
        VM_SKIP(peer) << "ftp-proxy did not start: " << proxy.why;
    int port = proxy.port;
    v.put("viaproxy.txt", "through ftp-proxy\n");
    Client c;
    // The target stays vsftpd while ftpProxyConnect opens the connection to the proxy's port, so
    // this test cannot use retrThrough, which calls connect and Login.
    targetAsTestUser(c, "127.0.0.1", v.port);
    ASSERT_TRUE(c.ftp.ftpProxyConnect(c.tls, "127.0.0.1", port, c.sp, c.log)) << c.text();
    ASSERT_TRUE(c.ftp.LoginProxy(2, "", "", c.sp, c.log)) << c.text();
    DataBuffer got;
    ASSERT_TRUE(c.ftp.downloadToDb("viaproxy.txt", c.tls, got, c.sp, c.log)) << c.text();
    EXPECT_EQ("through ftp-proxy\n", str(got));
}

} // namespace
