// NTLM through an HTTP proxy: squid with its ntlm_fake_auth helper (which takes any user but
// runs the whole Type 1 / Type 2 / Type 3 exchange on one connection) opens a CONNECT tunnel
// to a socat echo peer. Started once per test process, on first use.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "api/VmSettings.h"
#include "common/TestTools.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/NetTestUtil.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

// up turns true only after each step of the constructor has succeeded; an early return leaves it
// false and the test skips. The destructor copes with each half-built state: resetting an empty
// unique_ptr does nothing, and an empty dir is not removed.
struct SquidNtlm {
    std::string dir;
    int echoPort = 0;
    int squidPort = 0;
    bool up = false;
    std::unique_ptr<Peer> echo, squid;

    SquidNtlm()
    {
        // The helper is checked by its full path because the configuration below names it by that
        // same path.
        if (!haveTool("squid") || !haveTool("socat") || access("/usr/lib/squid/ntlm_fake_auth", X_OK) != 0)
            return;
        // mkdtemp fills in the X characters in place, so the template must be a writable array.
        // dir is set only once the directory exists, which is how the destructor knows whether
        // there is one to remove.
        char tmpl[] = "/tmp/velmora-ntlmproxy-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        // mkdtemp creates the directory with mode 0700. When started as root, squid switches to
        // the user named by cache_effective_user, which must still be able to write its logs here.
        chmod(dir.c_str(), 0777);
        echoPort = freePort();
        // With fork, socat hands each accepted connection to a child running cat and goes on
        // listening; without it, the first connection would be the last, and the test makes four.
        echo.reset(new Peer({"socat", "TCP-LISTEN:" + std::to_string(echoPort) + ",bind=127.0.0.1,reuseaddr,fork",
                             "EXEC:cat"}));
        if (!waitForTcp(echoPort))
            return;
        squidPort = freePort();
        std::string conf = dir + "/conf";
        FILE *f = fopen(conf.c_str(), "w");
        if (!f)
            return;
        std::string text =
            "http_port 127.0.0.1:" + std::to_string(squidPort) + "\npid_filename " + dir + "/pid\ncache_log " + dir +
            "/cache.log\naccess_log stdio:" + dir + "/access.log\ncache deny all\ncache_mem 8 MB\ncoredump_dir " +
            dir + "\ndns_nameservers 127.0.0.1\nvisible_hostname localhost\nshutdown_lifetime 0 seconds\n"
            "cache_effective_user proxy\n"
            "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\nauth_param ntlm children 2 startup=1\n"
            "acl to_lo dst 127.0.0.0/8\nacl SSL_ports port " + std::to_string(echoPort) + "\n"
            "acl CONNECT method CONNECT\nacl authed proxy_auth REQUIRED\n"
            "http_access deny !to_lo\nhttp_access deny CONNECT !SSL_ports\n"
            "http_access allow authed\nhttp_access deny all\n";
        fputs(text.c_str(), f);
        fclose(f);
        // -N keeps squid from becoming a daemon, so the process that Peer holds is the running
        // proxy itself.
        squid.reset(new Peer({"squid", "-N", "-f", conf}));
        up = waitForTcp(squidPort, AF_INET, 10000);
    }
    ~SquidNtlm()
    {
        // squid goes first, as it keeps its logs open in the directory that is removed last.
        squid.reset();
        echo.reset();
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", dir.c_str());
        }
    }
};

SquidNtlm &squidNtlm()
{
    // Constructed on the first call and destroyed at normal exit, so a run that never asks for
    // squid does not start it.
    static SquidNtlm s;
    return s;
}

// The scripted proxy that checks the Type 3 with impacket (data/ntlm_proxy_peer.py).
struct ScriptedNtlmProxy {
    std::string dir;
    // Doubles as the ready flag: it stays 0 until a port has been read from the peer's port.txt,
    // and the test skips on 0.
    int port = 0;
    std::unique_ptr<Peer> peer;
    ScriptedNtlmProxy()
    {
        std::string out;
        // A trial import: python3 exits with a non-zero status when the module cannot be loaded.
        if (testcommon::runTool("/usr/bin/python3 -c 'import impacket.ntlm'", nullptr, out) != 0)
            return;
        char tmpl[] = "/tmp/velmora-ntlmpeer-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        peer.reset(new Peer({"/usr/bin/python3", VELMORA_TEST_DATA_DIR "/ntlm_proxy_peer.py", dir}));
        // Each try that finds no file sleeps 10 ms, so 1000 of them wait about 10 seconds for the
        // script to come up.
        for (int i = 0; i < 1000 && port == 0; ++i) {
            FILE *f = fopen((dir + "/port.txt").c_str(), "r");
            if (f) {
                if (fscanf(f, "%d", &port) != 1)
                    port = 0;
                fclose(f);
            } else {
                usleep(10000);
            }
        }
    }
    ~ScriptedNtlmProxy()
    {
        peer.reset();
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", dir.c_str());
        }
    }
};

ScriptedNtlmProxy &scriptedProxy()
{
    static ScriptedNtlmProxy p;
    return p;
}

// Connects through the proxy at port with NTLM; the log text comes back in text.
bool connectThrough(int proxyPort, int destPort, const char *password, int version, StringBuffer &text,
                    Socket2 *&s)
{
    Tcp tcp;
    tcp.t.put_ConnectTimeoutMs(5000);
    XString x("127.0.0.1");
    tcp.t.put_HttpProxyHostname(x);
    tcp.t.put_HttpProxyPort(proxyPort);
    x.setFromUtf8("nuser");
    tcp.t.put_HttpProxyUsername(x);
    x.setFromUtf8(password);
    tcp.t.put_HttpProxyPassword(x);
    x.setFromUtf8("CORP");
    tcp.t.put_HttpProxyDomain(x);
    x.setFromUtf8("NTLM");
    tcp.t.put_HttpProxyAuthMethod(x);
    tcp.t.put_HttpProxyForHttp(false);
    // The NTLM version is a static setting shared by the whole process, so it is changed only
    // around the connect and then put back for later tests.
    int saved = VmSettings::m_defaultNtlmVersion;
    VmSettings::m_defaultNtlmVersion = version;
    s = Socket2::createNewSocket2(0);
    // The socket goes back to the caller with this reference whether or not the connect succeeds;
    // the caller must call decRefCount in both cases.
    s->incRefCount();
    SocketParams params(nullptr);
    _vmLogger log;
    StringBuffer host("127.0.0.1");
    bool ok = s->socket2Connect(host, destPort, false, tcp.t, 5000, params, log);
    VmSettings::m_defaultNtlmVersion = saved;
    // The text is taken on failure too, since the caller looks in it for the refusal message and
    // for a leaked password.
    log.getText(text);
    return ok;
}

} // namespace

// Runs two methods with two NTLM versions, four tunnels in all. Because the helper takes any user,
// success here shows that the message exchange completes, not that the response matches the
// password; ScriptedProxyVerifiesTheType3 covers that.
TEST(ProxyNtlm, SquidNtlmConnectTunnel)
{
    SquidNtlm &sq = squidNtlm();
    if (!sq.up)
        VM_SKIP(peer) << "squid with ntlm_fake_auth could not start";
    const char *methods[] = {"NTLM", ""}; // configured, and chosen after a 407 that offers NTLM
    for (const char *method : methods) {
        for (int version = 1; version <= 2; ++version) {
            SCOPED_TRACE(std::string("method '") + method + "' v" + std::to_string(version));
            Tcp tcp;
            tcp.t.put_ConnectTimeoutMs(5000);
            XString x;
            x.setFromUtf8("127.0.0.1");
            tcp.t.put_HttpProxyHostname(x);
            tcp.t.put_HttpProxyPort(sq.squidPort);
            x.setFromUtf8("nuser");
            tcp.t.put_HttpProxyUsername(x);
            x.setFromUtf8("NtlmSecret9");
            tcp.t.put_HttpProxyPassword(x);
            x.setFromUtf8("CORP");
            tcp.t.put_HttpProxyDomain(x);
            x.setFromUtf8(method);
            tcp.t.put_HttpProxyAuthMethod(x);
            // The echo peer speaks no HTTP, so the connection has to be a CONNECT tunnel that
            // carries raw bytes.
            tcp.t.put_HttpProxyForHttp(false);
            int saved = VmSettings::m_defaultNtlmVersion;
            VmSettings::m_defaultNtlmVersion = version;
            Socket2 *s = Socket2::createNewSocket2(0);
            ASSERT_NE(nullptr, s);
            s->incRefCount();
            SocketParams params(nullptr);
            _vmLogger log;
            // Makes the password search below cover the verbose log text as well.
            log.m_verboseLogging = true;
            StringBuffer host("127.0.0.1");
            bool ok = s->socket2Connect(host, sq.echoPort, false, tcp.t, 5000, params, log);
            VmSettings::m_defaultNtlmVersion = saved;
            StringBuffer text;
            log.getText(text);
            EXPECT_TRUE(ok) << text.getString();
            EXPECT_FALSE(text.containsSubstring("NtlmSecret9"));
            if (ok) {
                // The line end is part of the message because the receive below waits for it; cat
                // sends it back unchanged.
                StringBuffer msg("through NTLM\r\n");
                unsigned int sent = 0;
                EXPECT_TRUE(s->s2_SendString(msg, 0, 5000, sent, log, params));
                DataBuffer back;
                EXPECT_TRUE(s->receiveUntilMatchDb("\r\n", nullptr, back, 5000, params, log));
                EXPECT_EQ(std::string((const char *)back.getData2(), back.getSize()), "through NTLM\r\n");
            }
            s->decRefCount();
        }
    }
}

TEST(ProxyNtlm, ScriptedProxyVerifiesTheType3)
{
    ScriptedNtlmProxy &px = scriptedProxy();
    if (px.port == 0)
        VM_SKIP(package) << "python3-impacket is not installed";
    struct {
        const char *password;
        int version;
        // The expected outcome: the right password must pass and the wrong one must be refused,
        // under both NTLM versions.
        bool ok;
    } cases[] = {{"Secret#5", 2, true}, {"Secret#5", 1, true}, {"wrong", 2, false}, {"wrong", 1, false}};
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.password) + " v" + std::to_string(c.version));
        StringBuffer text;
        Socket2 *s = nullptr;
        bool ok = connectThrough(px.port, 9, c.password, c.version, text, s);
        EXPECT_EQ(ok, c.ok) << text.getString();
        // For the rows whose password is "wrong", this also means that no log message may contain
        // that ordinary word.
        EXPECT_FALSE(text.containsSubstring(c.password));
        if (ok) {
            SocketParams params(nullptr);
            _vmLogger log;
            StringBuffer msg("echo me\r\n");
            unsigned int sent = 0;
            EXPECT_TRUE(s->s2_SendString(msg, 0, 5000, sent, log, params));
            DataBuffer back;
            EXPECT_TRUE(s->receiveUntilMatchDb("\r\n", nullptr, back, 5000, params, log));
            EXPECT_EQ(std::string((const char *)back.getData2(), back.getSize()), "echo me\r\n");
        } else {
            // Shows that the proxy answered and refused the CONNECT; a timeout or an unreachable
            // proxy would also make ok false.
            EXPECT_TRUE(text.containsSubstring("Non-success CONNECT response.")) << text.getString();
        }
        s->decRefCount();
    }
}
