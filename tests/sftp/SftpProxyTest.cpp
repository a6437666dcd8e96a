// Connect through danted (SOCKS5) and squid (HTTP CONNECT) to the SFTP sshd, then
// authenticate and initialise.
#include <gtest/gtest.h>

#include "SftpPeers.h"
#include "common/TestSkip.h"

using namespace sftptest;

namespace {

struct Proxy {
    std::string dir;
    int port = nettest::freePort();
    bool ready = false;
    std::unique_ptr<nettest::PeerProcess> proc;
    explicit Proxy(const char *tag) : dir(sshtest::makeTempDir(tag)) { sshtest::sh("chmod 777 " + dir); }
    void start(const std::string &cmd)
    {
        proc.reset(new nettest::PeerProcess(cmd));
        ready = nettest::waitListening(port);
    }
    ~Proxy()
    {
        proc.reset();
        sshtest::sh("rm -rf " + dir);
    }
};

void loginAndInit(Sftp &c)
{
    ASSERT_TRUE(c.connect(sftpSshd().port)) << c.err();
    ASSERT_TRUE(c.password()) << c.err();
    ASSERT_TRUE(c->InitializeSftp(nullptr)) << c.err();
    EXPECT_EQ(3, c->get_ProtocolVersion());
}

} // namespace

TEST(SftpProxy, Socks5Danted)
{
    NEED_SSHD(sftpSshd());
    if (access("/usr/sbin/danted", X_OK) != 0)
        VM_SKIP(package) << "dante-server is not installed";
    Proxy p("sftpdanted");
    testcommon::writeFile(p.dir + "/danted.conf", "logoutput: " + p.dir + "/log\ninternal: 127.0.0.1 port = " +
                                                      std::to_string(p.port) +
                                                      "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                                                      "user.privileged: root\nuser.unprivileged: nobody\n"
                                                      "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                                      "socks pass { from: 0/0 to: 127.0.0.0/8 command: connect }\n"
                                                      "socks block { from: 0/0 to: 0/0 }\n");
    p.start("exec /usr/sbin/danted -f " + p.dir + "/danted.conf -p " + p.dir + "/pid >/dev/null 2>&1");
    ASSERT_TRUE(p.ready);
    Sftp c;
    velmora::XString h;
    h.setFromUtf8("127.0.0.1");
    c->put_SocksHostname(h);
    c->put_SocksPort(p.port);
    c->put_SocksVersion(5);
    loginAndInit(c);
}

TEST(SftpProxy, HttpConnectSquid)
{
    NEED_SSHD(sftpSshd());
    if (access("/usr/sbin/squid", X_OK) != 0)
        VM_SKIP(package) << "squid is not installed";
    Proxy p("sftpsquid");
    testcommon::writeFile(p.dir + "/squid.conf",
                          "http_port 127.0.0.1:" + std::to_string(p.port) + "\npid_filename " + p.dir +
                              "/pid\ncache_log " + p.dir + "/cache.log\naccess_log stdio:" + p.dir +
                              "/access.log\ncache deny all\ncache_mem 8 MB\ncoredump_dir " + p.dir +
                              "\ndns_nameservers 127.0.0.1\nvisible_hostname localhost\nshutdown_lifetime 0 seconds\n"
                              "cache_effective_user proxy\nacl to_lo dst 127.0.0.0/8\nacl SSH_ports port " +
                              std::to_string(sftpSshd().port) +
                              "\nacl CONNECT method CONNECT\nhttp_access deny !to_lo\n"
                              "http_access allow CONNECT SSH_ports\nhttp_access deny all\n");
    p.start("exec /usr/sbin/squid -N -f " + p.dir + "/squid.conf >/dev/null 2>&1");
    ASSERT_TRUE(p.ready);
    Sftp c;
    velmora::XString h;
    h.setFromUtf8("127.0.0.1");
    c->put_HttpProxyHostname(h);
    c->put_HttpProxyPort(p.port);
    loginAndInit(c);
}
