// What a connect of the SFTP object sets, for the server actually reached: through a jump host
// (an SSH object connected to dropbear or sshd) ServerIdentifier, HostKeyFingerprint and
// EnableCompression are the second server's, on a fresh object and on one that connected
// directly before; a tunnel through an SSH object that is not logged in fails at once; and
// each connect form (direct, through a SOCKS5 proxy, through another SSH server) hands the
// transport every setting.
#include <gtest/gtest.h>

#include <string>

#include "api/VmString.h"
#include "sftp/ClsSFtp.h"
#include "sftp/VmSFtp.h"
#include "ssh/SshJumpPeers.h"
#include "ssh/VmSsh.h"

using namespace sshtest;

namespace {

std::string s(const char *p) { return p ? p : ""; }

void fresh(VmSFtp &f, bool compression)
{
    f.put_Utf8(true);
    f.put_IdleTimeoutMs(15000);
    f.put_EnableCompression(compression);
}

bool jumpLoggedIn(VmSsh &j, int port, bool login = true)
{
    j.put_Utf8(true);
    j.put_IdleTimeoutMs(15000);
    return j.Connect("127.0.0.1", port) && (!login || j.AuthenticatePw("pxtest", kPw));
}

void expectReached(VmSFtp &f, const JumpPeer &p)
{
    SCOPED_TRACE(p.name);
    EXPECT_EQ(0u, s(f.serverIdentifier()).rfind(p.idPrefix, 0)) << s(f.serverIdentifier());
    const std::string md5 = keygenFingerprint(p.pubKey, "md5");
    ASSERT_FALSE(md5.empty());
    EXPECT_NE(std::string::npos, s(f.hostKeyFingerprint()).find(md5)) << s(f.hostKeyFingerprint());
    EXPECT_EQ(p.compresses, f.get_EnableCompression());
}

// Logged in and the SFTP session started on the server reached.
void expectUsable(VmSFtp &f)
{
    ASSERT_TRUE(f.AuthenticatePw("pxtest", kPw)) << s(f.lastErrorText());
    ASSERT_TRUE(f.InitializeSftp()) << s(f.lastErrorText());
    VmString home;
    ASSERT_TRUE(f.RealPath(".", "", home)) << s(f.lastErrorText());
    EXPECT_FALSE(s(home.getString()).empty());
}

} // namespace

TEST(SftpConnectState, ThroughAJumpHostTheSecondServersState)
{
    NEED_JUMP_PEERS();
    const struct {
        const char *jump, *target;
    } cases[] = {{"dropbear", "nocomp"}, {"nocomp", "dropbear"}};
    for (const auto &k : cases) {
        const JumpPeer jump = jumpPeer(k.jump), target = jumpPeer(k.target);
        SCOPED_TRACE(std::string(jump.name) + " in front of " + target.name);
        VmSsh j;
        ASSERT_TRUE(jumpLoggedIn(j, jump.port)) << s(j.lastErrorText());

        VmSFtp f;
        fresh(f, true);
        ASSERT_TRUE(f.ConnectThroughSsh(j, "127.0.0.1", target.port)) << s(f.lastErrorText());
        expectReached(f, target);
        expectUsable(f);

        VmSFtp r;
        fresh(r, true);
        ASSERT_TRUE(r.Connect("127.0.0.1", jump.port)) << s(r.lastErrorText());
        expectReached(r, jump);
        r.put_EnableCompression(true);
        ASSERT_TRUE(r.ConnectThroughSsh(j, "127.0.0.1", target.port)) << s(r.lastErrorText());
        expectReached(r, target);
        expectUsable(r);
    }
}

TEST(SftpConnectState, TunnelAndSessionNeedALogin)
{
    NEED_JUMP_PEERS();
    VmSsh j;
    ASSERT_TRUE(jumpLoggedIn(j, dropbear().port, false)) << s(j.lastErrorText());
    VmSFtp f;
    fresh(f, false);
    EXPECT_FALSE(f.ConnectThroughSsh(j, "127.0.0.1", zlibSshd().port));
    EXPECT_NE(std::string::npos, s(f.lastErrorText()).find("not authenticated yet")) << s(f.lastErrorText());
    EXPECT_TRUE(j.AuthenticatePw("pxtest", kPw)) << s(j.lastErrorText());

    // Connected but not logged in: no channel for the SFTP session, the login still works.
    ASSERT_TRUE(f.Connect("127.0.0.1", zlibSshd().port)) << s(f.lastErrorText());
    EXPECT_FALSE(f.InitializeSftp());
    EXPECT_NE(std::string::npos, s(f.lastErrorText()).find("Not yet authenticated")) << s(f.lastErrorText());
    expectUsable(f);
}

TEST(SftpConnectState, EveryConnectFormUsesEverySetting)
{
    NEED_JUMP_PEERS();
    const struct {
        const char *form;
        ConnectForm via;
    } forms[] = {{"Direct", ConnectForm::direct},
                 {"ThroughSocks", ConnectForm::socks},
                 {"ThroughJump", ConnectForm::throughJump}};
    for (const auto &k : forms) {
        SCOPED_TRACE(k.form);
        Sshd server("sftpprobe", "", {"ed25519"}, "LogLevel DEBUG1\n");
        ASSERT_TRUE(server.ready) << server.why;
        Probe p;
        p.ident = std::string("SSH-2.0-VmProbe_Sftp") + k.form;
        p.knownHosts = server.dir + "/known_hosts";
        testcommon::writeFile(p.knownHosts, knownHostsLine(server.port, pubKeyOf(server)));

        VmSsh j;
        if (k.via == ConnectForm::throughJump) {
            ASSERT_TRUE(jumpLoggedIn(j, dropbear().port)) << s(j.lastErrorText());
        }
        VmSFtp f;
        applyProbe(f, p);
        if (k.via == ConnectForm::socks) {
            f.put_SocksHostname("127.0.0.1");
            f.put_SocksPort(microsocks().port);
            f.put_SocksVersion(5);
        }
        auto connect = [&] {
            return k.via == ConnectForm::throughJump ? f.ConnectThroughSsh(j, "127.0.0.1", server.port)
                                                     : f.Connect("127.0.0.1", server.port);
        };
        ASSERT_TRUE(connect()) << s(f.lastErrorText());
        expectProbeUsed(f, *static_cast<velmora::ClsSFtp *>(f.getImpl()), p, server, k.via);
        expectUsable(f);

        testcommon::writeFile(p.knownHosts, knownHostsLine(server.port, dropbear().pubKey));
        EXPECT_FALSE(connect());
        EXPECT_NE(std::string::npos, s(f.lastErrorText()).find("REMOTE HOST IDENTIFICATION HAS CHANGED"))
            << s(f.lastErrorText());
    }
}
