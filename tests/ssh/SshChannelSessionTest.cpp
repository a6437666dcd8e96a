// Session requests against sshd: a pseudo-terminal with the size and modes we asked for, a
// window change the remote side sees, a signal to a running command, an environment variable
// sshd accepts (AcceptEnv LC_TEST) and one it refuses, the "sftp" subsystem answering our
// SSH_FXP_INIT with its VERSION packet, direct-tcpip to an echo listener on [::1], and 100 MB
// each way through cat while sshd (RekeyLimit 1M) re-exchanges keys every megabyte, and the
// refusals of direct-tcpip: a closed port (reason 2) and PermitOpen none (reason 1).
#include <gtest/gtest.h>

#include <string>

#include "SshLoginRig.h"
#include "SshPeers.h"
#include "common/TestTools.h"
#include "foundation/ExtIntArray.h"
#include "pubkey/SshMessage.h"
#include "common/TestSkip.h"

using namespace velmora;
using sshtest::Login;
using sshtest::logText;

namespace {

const unsigned int kNone = 0xFFFFFFFFu;

// Opens a session with a pty (xterm, 100x37, echo off) and starts the shell.
unsigned int ptyShell(Login &c)
{
    const unsigned int num = c.open("session");
    SshChannelInfo info;
    if (num == kNone || !c.t->m_channelPool.getOpenChannelInfo2(num, info))
        return kNone;
    XString term;
    term.setFromUtf8("xterm");
    SshNameList names;
    ExtIntArray values;
    names.appendString("ECHO");
    values.append(0);
    names.appendString("TTY_OP_ISPEED");
    values.append(38400);
    names.appendString("TTY_OP_OSPEED");
    values.append(38400);
    bool gone = false;
    SshReadParams rp = c.params();
    if (!c.t->sendReqPty(info, term, 100, 37, 0, 0, names, values, rp, c.sp, c.log, gone))
        return kNone;
    SshReadParams r2 = c.params();
    return c.t->sendReqShell(info, r2, c.sp, c.log, gone) ? num : kNone;
}

bool sendText(Login &c, unsigned int num, const std::string &s)
{
    SshReadParams rp = c.params();
    return c.t->channelSendData2(num, (const unsigned char *)s.data(), (unsigned)s.size(), 32768, rp, c.sp, c.log);
}

TEST(SshChannelSession, PtyShellSeesSizeAndModes)
{
    NEED_LOGIN(c);
    const unsigned int num = ptyShell(c);
    ASSERT_NE(kNone, num) << logText(c.log);
    ASSERT_TRUE(sendText(c, num, "tty; stty size; stty -a; exit\n")) << logText(c.log);
    std::string out;
    ASSERT_TRUE(c.readAll(num, out, nullptr)) << logText(c.log);
    EXPECT_NE(std::string::npos, out.find("/dev/pts/")) << out;
    EXPECT_NE(std::string::npos, out.find("37 100")) << out;
    EXPECT_NE(std::string::npos, out.find("speed 38400 baud")) << out;
    EXPECT_NE(std::string::npos, out.find("rows 37; columns 100")) << out;
    EXPECT_NE(std::string::npos, out.find(" -echo ")) << out;
    EXPECT_EQ(0u, c.exitStatus(num));
}

TEST(SshChannelSession, WindowChangeIsSeenByTheShell)
{
    NEED_LOGIN(c);
    const unsigned int num = ptyShell(c);
    ASSERT_NE(kNone, num) << logText(c.log);
    SshChannelInfo i = c.info(num);
    ASSERT_TRUE(c.t->sendReqWindowChange((int)num, (int)i.m_serverChannelNum, 132, 43, 0, 0, c.sp, c.log));
    ASSERT_TRUE(sendText(c, num, "stty size; echo cols=$(tput cols); exit\n")) << logText(c.log);
    std::string out;
    ASSERT_TRUE(c.readAll(num, out, nullptr)) << logText(c.log);
    EXPECT_NE(std::string::npos, out.find("43 132")) << out;
    EXPECT_NE(std::string::npos, out.find("cols=132")) << out;
}

TEST(SshChannelSession, SignalIntStopsACommand)
{
    NEED_LOGIN(c);
    // The signal goes only once the shell runs: sshd's child before its exec may still hold
    // sshd's own dispositions, and a signal it gets then is lost.
    const unsigned int num = c.exec("echo ready; exec sleep 60");
    ASSERT_NE(kNone, num) << logText(c.log);
    DataBuffer first;
    for (int guard = 0; guard < 200 && first.getSize() == 0; ++guard) {
        SshReadParams rp = c.params();
        rp.m_dataOut = &first;
        ASSERT_TRUE(c.t->readChannelData2(num, false, rp, c.sp, c.log)) << logText(c.log);
        ASSERT_FALSE(rp.m_channelGone || rp.m_receivedClose) << logText(c.log);
    }
    ASSERT_NE(0u, first.getSize()) << logText(c.log);
    SshChannelInfo i = c.info(num);
    XString sig;
    sig.setFromUtf8("INT");
    ASSERT_TRUE(c.t->sendReqSignal((int)num, (int)i.m_serverChannelNum, sig, c.sp, c.log));
    std::string out;
    ASSERT_TRUE(c.readAll(num, out, nullptr)) << logText(c.log);
    std::string name;
    EXPECT_EQ(kNone, c.exitStatus(num, &name));
    EXPECT_EQ("INT", name);
}

TEST(SshChannelSession, EnvironmentSshdAccepts)
{
    NEED_LOGIN(c);
    struct {
        const char *name;
        bool accepted;
    } cases[] = {{"LC_TEST", true}, {"VM_NOT_ACCEPTED", false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const unsigned int num = c.open("session");
        ASSERT_NE(kNone, num) << logText(c.log);
        SshChannelInfo info = c.info(num);
        XString name, value;
        name.setFromUtf8(k.name);
        value.setFromUtf8("from-velmora");
        bool gone = false;
        SshReadParams rp = c.params();
        EXPECT_EQ(k.accepted, c.t->sendReqSetEnv(info, name, value, rp, c.sp, c.log, gone)) << logText(c.log);
        EXPECT_FALSE(gone);
        DataBuffer cmd;
        const std::string text = std::string("echo \"[$") + k.name + "]\"";
        cmd.append(text.data(), (unsigned)text.size());
        SshReadParams r2 = c.params();
        ASSERT_TRUE(c.t->sendReqExec(info, cmd, r2, c.sp, c.log, gone)) << logText(c.log);
        std::string out;
        ASSERT_TRUE(c.readAll(num, out, nullptr)) << logText(c.log);
        EXPECT_EQ(k.accepted ? "[from-velmora]\n" : "[]\n", out);
    }
}

TEST(SshChannelSession, SftpSubsystemAnswersWithVersion)
{
    NEED_LOGIN(c);
    const unsigned int num = c.open("session");
    ASSERT_NE(kNone, num) << logText(c.log);
    SshChannelInfo info = c.info(num);
    XString name;
    name.setFromUtf8("sftp");
    bool gone = false;
    SshReadParams rp = c.params();
    ASSERT_TRUE(c.t->sendReqSubsystem(info, name, rp, c.sp, c.log, gone)) << logText(c.log);
    // SSH_FXP_INIT, version 3 (draft-ietf-secsh-filexfer-02 section 4).
    DataBuffer init;
    SshMessage::pack_uint32(5, init);
    init.appendChar(1);
    SshMessage::pack_uint32(3, init);
    SshReadParams r2 = c.params();
    ASSERT_TRUE(c.t->channelSendData2(num, init.getData2(), init.getSize(), 32768, r2, c.sp, c.log));
    DataBuffer got;
    for (int i = 0; i < 50 && got.getSize() < 9; ++i) {
        SshReadParams r3 = c.params();
        r3.m_dataOut = &got;
        ASSERT_TRUE(c.t->readChannelData2(num, false, r3, c.sp, c.log)) << logText(c.log);
        ASSERT_FALSE(r3.m_receivedClose);
    }
    ASSERT_GE(got.getSize(), 9u);
    unsigned int pos = 0, len = 0, version = 0;
    ASSERT_TRUE(SshMessage::parseUint32(got, pos, len));
    EXPECT_GE(len, 5u);
    EXPECT_EQ(2, got.getData2()[4]); // SSH_FXP_VERSION
    pos = 5;
    ASSERT_TRUE(SshMessage::parseUint32(got, pos, version));
    EXPECT_EQ(3u, version);
    bool g2 = false;
    SshReadParams r4 = c.params();
    EXPECT_TRUE(c.t->closeChannel(num, g2, r4, c.sp, c.log)) << logText(c.log);
}

TEST(SshChannelSession, DirectTcpipToIpv6Loopback)
{
    NEED_LOGIN(c);
    sshtest::EchoListener echo(true);
    if (echo.port == 0)
        VM_SKIP(machine) << "no IPv6 loopback here";
    const unsigned int num = c.open("direct-tcpip", "::1", echo.port);
    ASSERT_NE(kNone, num) << logText(c.log);
    sshtest::roundTrip(c, num, 1u << 20, false);
}

TEST(SshChannelSession, HundredMegabytesEachWayAcrossRekeys)
{
    sshtest::Sshd &s = sshtest::rekeySshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    Login c(s.port);
    ASSERT_TRUE(c.ok) << logText(c.log);
    const unsigned int before = c.t->numKeyExchanges();
    const unsigned int num = c.exec("cat");
    ASSERT_NE(kNone, num) << logText(c.log);
    sshtest::roundTrip(c, num, 100u * 1000 * 1000, true);
    // About one exchange per megabyte each way; many at least.
    EXPECT_GT(c.t->numKeyExchanges(), before + 50);
}

// One sshd with a second port where forwarding is refused (Match LocalPort / PermitOpen none),
// and a key of its own in authorized_keys so OpenSSH's ssh -W can log in beside us.
struct TwoPortSshd {
    std::string keyDir = sshtest::makeTempDir("permitopenkey");
    int second = nettest::freePort();
    sshtest::Sshd s{"permitopen",
                    "StrictModes no\nAuthorizedKeysFile " + keyDir + "/authorized_keys\nPort " +
                        std::to_string(second) + "\nMatch LocalPort " + std::to_string(second) +
                        "\n    PermitOpen none\n",
                    {"ed25519"}};
    bool haveKey = false;
    TwoPortSshd()
    {
        haveKey = !keyDir.empty() &&
                  sshtest::sh("ssh-keygen -q -t ed25519 -N '' -f " + keyDir + "/id && cp " + keyDir + "/id.pub " +
                              keyDir + "/authorized_keys && chmod 644 " + keyDir + "/authorized_keys") == 0;
    }
    ~TwoPortSshd()
    {
        if (!keyDir.empty())
            sshtest::sh("rm -rf " + keyDir);
    }
    // What ssh -W prints when the forward to 127.0.0.1:target through sshPort fails.
    std::string sshW(int sshPort, int target) const
    {
        std::string out;
        testcommon::runTool("timeout 20 ssh -F /dev/null -o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no "
                            "-o BatchMode=yes -i " +
                                keyDir + "/id -p " + std::to_string(sshPort) +
                                " -W 127.0.0.1:" + std::to_string(target) + " pxtest@127.0.0.1 </dev/null 2>&1",
                            nullptr, out, 30);
        return out;
    }
};

TwoPortSshd &twoPortSshd()
{
    static TwoPortSshd t;
    return t;
}

TEST(SshChannelSession, DirectTcpipRefusals)
{
    TwoPortSshd &d = twoPortSshd();
    if (!d.s.ready || !nettest::waitListening(d.second))
        VM_SKIP_FOR(d.s.why);
    const int closedPort = nettest::freePort();
    struct {
        int sshPort;
        unsigned int reason;
        const char *text, *meaning, *sshW;
    } cases[] = {
        {d.s.port, 2, "Connection refused", "the connect failed", "connect failed: Connection refused"},
        {d.second, 1, "open failed", "administratively prohibited", "administratively prohibited: open failed"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.sshPort);
        Login c(k.sshPort);
        ASSERT_TRUE(c.ok) << logText(c.log);
        SshChannel *ch = SshChannel::createNewObject();
        ch->m_channelType.setString("direct-tcpip");
        ch->m_channelKind = 2;
        ch->m_clientInitialWindowSize = 2097152;
        ch->m_clientMaxPacketSize = 32768;
        ch->m_directTcpHost.setString("127.0.0.1");
        ch->m_directTcpPort = (unsigned)closedPort;
        int msgType = 0;
        unsigned int num = kNone, code = 0;
        StringBuffer why;
        bool gone = false;
        SshReadParams rp = c.params();
        EXPECT_FALSE(c.t->openChannel(ch, msgType, num, code, why, rp, c.sp, c.log, gone));
        EXPECT_FALSE(gone);
        EXPECT_EQ(92, msgType);
        EXPECT_EQ(k.reason, code);
        // The server's own text, and the meaning of the code in the log.
        EXPECT_STREQ(k.text, why.getString());
        EXPECT_NE(std::string::npos, logText(c.log).find(k.meaning)) << logText(c.log);
        // OpenSSH's client gets the same refusal from the same port.
        if (d.haveKey) {
            const std::string w = d.sshW(k.sshPort, closedPort);
            EXPECT_NE(std::string::npos, w.find(k.sshW)) << w;
        }
        // The connection goes on.
        const unsigned int e = c.exec("echo after");
        ASSERT_NE(kNone, e) << logText(c.log);
        std::string out;
        ASSERT_TRUE(c.readAll(e, out, nullptr));
        EXPECT_EQ("after\n", out);
    }
}

} // namespace
