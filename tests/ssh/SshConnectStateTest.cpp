// What a connect of the SSH object sets, for the server actually reached: through a jump host
// (dropbear in front of sshd, and sshd in front of dropbear) ServerIdentifier, the host-key
// fingerprints and the compression state are the second server's, on a fresh object and on
// one that connected directly before; EnableCompression reads what was negotiated; a tunnel
// gets the set-up retries of a direct connect; a channel asked for before the login fails at
// once; and each connect form (direct, through a SOCKS5 proxy, through another SSH server)
// hands the transport every setting.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SshJumpPeers.h"
#include "SshObjectRig.h"
#include "api/VmString.h"
#include "ssh/ClsSsh.h"
#include "ssh/VmSsh.h"

using namespace sshtest;

namespace {

void expectReached(VmSsh &s, const JumpPeer &p)
{
    SCOPED_TRACE(p.name);
    EXPECT_EQ(0u, str(s.serverIdentifier()).rfind(p.idPrefix, 0)) << str(s.serverIdentifier());
    EXPECT_EQ(keygenFingerprint(p.pubKey), str(s.hostKeyFingerprintSha256()));
    const std::string md5 = keygenFingerprint(p.pubKey, "md5");
    ASSERT_FALSE(md5.empty());
    EXPECT_NE(std::string::npos, str(s.hostKeyFingerprint()).find(md5)) << str(s.hostKeyFingerprint());
    EXPECT_EQ(p.compresses, s.get_EnableCompression());
}

// Logged in, a command runs on the server reached (compression, if any, in force).
void expectUsable(VmSsh &s)
{
    ASSERT_TRUE(s.AuthenticatePw("pxtest", kPw)) << errText(s);
    VmString out;
    ASSERT_TRUE(s.QuickCommand("echo reached", "utf-8", out)) << errText(s);
    EXPECT_EQ("reached\n", str(out.getString()));
}

void fresh(VmSsh &s, bool compression)
{
    s.put_Utf8(true);
    s.put_IdleTimeoutMs(15000);
    s.put_EnableCompression(compression);
}

} // namespace

TEST(SshConnectState, ThroughAJumpHostTheSecondServersState)
{
    NEED_JUMP_PEERS();
    const struct {
        const char *jump, *target;
    } cases[] = {{"dropbear", "nocomp"}, {"nocomp", "dropbear"}, {"dropbear", "zlib"}};
    for (const auto &k : cases) {
        const JumpPeer jump = jumpPeer(k.jump), target = jumpPeer(k.target);
        SCOPED_TRACE(std::string(jump.name) + " in front of " + target.name);
        VmSsh j;
        fresh(j, false);
        ASSERT_TRUE(j.Connect("127.0.0.1", jump.port)) << errText(j);
        ASSERT_TRUE(j.AuthenticatePw("pxtest", kPw)) << errText(j);

        // A fresh object.
        VmSsh f;
        fresh(f, true);
        ASSERT_TRUE(f.ConnectThroughSsh(j, "127.0.0.1", target.port)) << errText(f);
        expectReached(f, target);
        expectUsable(f);

        // One that connected directly to the jump host before.
        VmSsh r;
        fresh(r, true);
        ASSERT_TRUE(r.Connect("127.0.0.1", jump.port)) << errText(r);
        expectReached(r, jump);
        r.put_EnableCompression(true);
        ASSERT_TRUE(r.ConnectThroughSsh(j, "127.0.0.1", target.port)) << errText(r);
        expectReached(r, target);
        expectUsable(r);
    }
}

TEST(SshConnectState, CompressionReadsWhatWasNegotiated)
{
    NEED_JUMP_PEERS();
    const struct {
        const char *server;
        bool requested, negotiated;
    } cases[] = {{"nocomp", true, false}, {"zlib", true, true}, {"zlib", false, false}, {"dropbear", true, true}};
    for (const auto &k : cases) {
        const JumpPeer p = jumpPeer(k.server);
        SCOPED_TRACE(std::string(p.name) + (k.requested ? " asked" : " not asked"));
        VmSsh s;
        fresh(s, k.requested);
        ASSERT_TRUE(s.Connect("127.0.0.1", p.port)) << errText(s);
        EXPECT_EQ(k.negotiated, s.get_EnableCompression());
        expectUsable(s);
        EXPECT_EQ(k.negotiated, s.get_EnableCompression());
    }
}

// A server whose only compression is "zlib" fails the first negotiation; the connect tries
// once more with compression allowed, through a jump host as directly.
TEST(SshConnectState, ThroughAJumpHostTheRetriesOfADirectConnect)
{
    NEED_JUMP_PEERS();
    nettest::PythonPeer *zlibOnly = asyncSshServer(true);
    if (!zlibOnly)
        VM_SKIP(package) << "python3-asyncssh is not installed";
    VmSsh j;
    fresh(j, false);
    ASSERT_TRUE(j.Connect("127.0.0.1", dropbear().port)) << errText(j);
    ASSERT_TRUE(j.AuthenticatePw("pxtest", kPw)) << errText(j);
    for (bool throughJump : {false, true}) {
        SCOPED_TRACE(throughJump ? "through dropbear" : "direct");
        VmSsh s;
        fresh(s, false);
        ASSERT_TRUE(throughJump ? s.ConnectThroughSsh(j, "127.0.0.1", zlibOnly->port)
                                : s.Connect("127.0.0.1", zlibOnly->port))
            << errText(s);
        EXPECT_TRUE(s.get_EnableCompression());
        EXPECT_EQ(0u, str(s.serverIdentifier()).rfind("SSH-2.0-AsyncSSH", 0)) << str(s.serverIdentifier());
    }
}

TEST(SshConnectState, ChannelsBeforeLoginFailAtOnce)
{
    NEED_JUMP_PEERS();
    const int port = zlibSshd().port;
    ObjConn c(port, false, true);
    ASSERT_TRUE(c.ok) << errText(c.s);
    const struct {
        const char *name;
        std::function<bool(VmSsh &)> open;
    } openers[] = {
        {"OpenSessionChannel", [](VmSsh &s) { return s.OpenSessionChannel() >= 0; }},
        {"OpenDirectTcpIpChannel", [port](VmSsh &s) { return s.OpenDirectTcpIpChannel("127.0.0.1", port) >= 0; }},
        {"OpenCustomChannel", [](VmSsh &s) { return s.OpenCustomChannel("session") >= 0; }},
        {"QuickCommand",
         [](VmSsh &s) {
             VmString out;
             return s.QuickCommand("echo x", "utf-8", out);
         }},
    };
    for (const auto &o : openers) {
        SCOPED_TRACE(o.name);
        EXPECT_FALSE(o.open(c.s));
        EXPECT_NE(std::string::npos, errText(c.s).find("not authenticated yet")) << errText(c.s);
        EXPECT_EQ(std::string::npos, errText(c.s).find("Message for another channel")) << errText(c.s);
        EXPECT_TRUE(c.s.get_IsConnected());
    }
    // Nothing went to the server: no CHANNEL_OPEN in the session log, and the login works.
    EXPECT_EQ(std::string::npos, str(c.s.sessionLog()).find("CHANNEL_OPEN")) << str(c.s.sessionLog());
    expectUsable(c.s);

    // A tunnel through a connection that is not logged in fails the same way; the outer
    // connection can still log in.
    VmSsh j, t;
    fresh(j, false);
    fresh(t, false);
    ASSERT_TRUE(j.Connect("127.0.0.1", dropbear().port)) << errText(j);
    EXPECT_FALSE(t.ConnectThroughSsh(j, "127.0.0.1", port));
    EXPECT_NE(std::string::npos, errText(t).find("not authenticated yet")) << errText(t);
    expectUsable(j);
}

TEST(SshConnectState, EveryConnectFormUsesEverySetting)
{
    NEED_JUMP_PEERS();
    const struct {
        const char *form;
        ConnectForm via;
    } forms[] = {{"Direct", ConnectForm::direct},
                 {"ThroughSocks", ConnectForm::socks},
                 {"ThroughJump", ConnectForm::throughJump}};
    for (const auto &f : forms) {
        SCOPED_TRACE(f.form);
        // A server of its own per form, so that its log holds this connect only.
        Sshd server("probe", "", {"ed25519"}, "LogLevel DEBUG1\n");
        ASSERT_TRUE(server.ready) << server.why;
        Probe p;
        p.ident = std::string("SSH-2.0-VmProbe_Ssh") + f.form;
        p.knownHosts = server.dir + "/known_hosts";
        testcommon::writeFile(p.knownHosts, knownHostsLine(server.port, pubKeyOf(server)));

        VmSsh j;
        fresh(j, false);
        if (f.via == ConnectForm::throughJump) {
            ASSERT_TRUE(j.Connect("127.0.0.1", dropbear().port)) << errText(j);
            ASSERT_TRUE(j.AuthenticatePw("pxtest", kPw)) << errText(j);
        }
        VmSsh s;
        applyProbe(s, p);
        s.put_ReadTimeoutMs(23000);
        if (f.via == ConnectForm::socks) {
            s.put_SocksHostname("127.0.0.1");
            s.put_SocksPort(microsocks().port);
            s.put_SocksVersion(5);
        }
        auto connect = [&] {
            return f.via == ConnectForm::throughJump ? s.ConnectThroughSsh(j, "127.0.0.1", server.port)
                                                     : s.Connect("127.0.0.1", server.port);
        };
        ASSERT_TRUE(connect()) << errText(s);
        auto *impl = static_cast<velmora::ClsSsh *>(s.getImpl());
        expectProbeUsed(s, *impl, p, server, f.via);
        EXPECT_EQ(23000u, impl->getSshTransport()->m_readTimeoutMs);
        expectUsable(s);

        // The same file decides: another key listed for the host fails the connect.
        testcommon::writeFile(p.knownHosts, knownHostsLine(server.port, dropbear().pubKey));
        s.put_EnableCompression(true);
        EXPECT_FALSE(connect());
        EXPECT_NE(std::string::npos, errText(s).find("REMOTE HOST IDENTIFICATION HAS CHANGED")) << errText(s);
    }
}
