// The socket object's SSH tunnel against a loopback OpenSSH sshd: password and key logins, a
// wrong password and a retry, Connect / Close / Connect on one SSH connection, channels as
// independent objects sending at once, adopting a connected VmSsh, ending the tunnel, sshd
// killed mid-transfer, the known-hosts decision before any credential, TLS inside a channel
// verified against the test CA, and the refusals of the edge cases.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "api/VmString.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketTestUtil.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VmSocket.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshPeers.h"
#include "net/SshTunnelPeers.h"
#include "ssh/VmSsh.h"
#include "common/TestSkip.h"

using namespace velmora;
using clssockettest::lastError;
using clssockettest::Sock;
using clssockettest::X;

using sshtunnel::countInLog;
using sshtunnel::tunnelSshd;
using sshtunnel::userKey;

namespace {

const char *const kPw = sshtunnel::kPw;

// A threaded echo server: every connection gets back what it sends.
const char *const kEchoPeer = R"PY(
import socket, sys, threading
port = int(sys.argv[1])
srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', port))
srv.listen(16)
def serve(c):
    try:
        while True:
            d = c.recv(65536)
            if not d:
                break
            c.sendall(d)
    except OSError:
        pass
    c.close()
print('ready', flush=True)
while True:
    c, _ = srv.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

nettest::PythonPeer &echoPeer()
{
    static nettest::PythonPeer p(kEchoPeer);
    return p;
}

// A second sshd, killed by the mid-transfer case (nothing else uses it).
sshtest::Sshd &doomedSshd()
{
    static sshtest::Sshd s("socktundoomed", "", {"ed25519"}, userKey().sshdLines());
    return s;
}

#define NEED_TUNNEL_PEERS()                                                                                            \
    if (!userKey().ok)                                                                                                 \
        VM_SKIP(peer) << "ssh-keygen failed";                                                                           \
    if (!tunnelSshd().ready)                                                                                           \
        VM_SKIP_FOR(tunnelSshd().why);                                                                              \
    if (!nettest::havePython() || !echoPeer().ready)                                                                   \
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the Python echo peer cannot run";

bool openTunnel(ClsSocket &s, sshtest::Sshd &d)
{
    X host("127.0.0.1");
    s.put_MaxReadIdleMs(15000);
    return s.SshOpenTunnel(host, d.port, nullptr);
}

bool loginPw(ClsSocket &s, const char *pw = kPw)
{
    X user("pxtest"), pass(pw);
    return s.SshAuthenticatePw(user, pass, nullptr);
}

bool connectEcho(ClsSocket &s)
{
    X host("127.0.0.1");
    return s.Connect(host, echoPeer().port, false, 10000, nullptr);
}

// Sends text and reads the same number of bytes back.
std::string echo(ClsSocket &s, const std::string &text)
{
    DataBuffer out;
    out.append(text.data(), (unsigned int)text.size());
    if (!s.SendBytes(out, nullptr))
        return "send failed: " + lastError(s);
    DataBuffer in;
    if (!s.ReceiveBytesN((unsigned int)text.size(), in, nullptr))
        return "receive failed: " + lastError(s);
    return std::string((const char *)in.getData2(), in.getSize());
}

} // namespace

TEST(SocketSshTunnel, PasswordLoginRetryAndReconnectOnOneSshConnection)
{
    NEED_TUNNEL_PEERS();
    const int acceptedBefore = countInLog(tunnelSshd(), "Accepted password for pxtest");
    Sock s;
    ASSERT_TRUE(openTunnel(s.s, tunnelSshd())) << lastError(s.s);
    // A wrong password fails with its reason and leaves the tunnel ready for a retry.
    EXPECT_FALSE(loginPw(s.s, "wrong-password"));
    EXPECT_NE(std::string::npos, lastError(s.s).find("SSH password authentication failed.")) << lastError(s.s);
    EXPECT_TRUE(s.s.get_LastMethodFailed());
    ASSERT_TRUE(loginPw(s.s)) << lastError(s.s);
    EXPECT_FALSE(s.s.get_LastMethodFailed());

    ASSERT_TRUE(connectEcho(s.s)) << lastError(s.s);
    EXPECT_TRUE(s.s.get_IsConnected());
    EXPECT_EQ("first channel", echo(s.s, "first channel"));
    ASSERT_TRUE(s.s.Close(2000, nullptr));
    EXPECT_NE(std::string::npos, lastError(s.s).find("The SSH tunnel remains open for new tunneled connections..."))
        << lastError(s.s);

    ASSERT_TRUE(connectEcho(s.s)) << lastError(s.s);
    EXPECT_EQ("second channel", echo(s.s, "second channel"));
    ASSERT_TRUE(s.s.Close(2000, nullptr));
    // A refused destination fails the connect but not the tunnel.
    X host("127.0.0.1");
    EXPECT_FALSE(s.s.Connect(host, nettest::freePort(), false, 5000, nullptr));
    ASSERT_TRUE(connectEcho(s.s)) << lastError(s.s);
    EXPECT_EQ("third channel", echo(s.s, "third channel"));
    EXPECT_EQ(acceptedBefore + 1, countInLog(tunnelSshd(), "Accepted password for pxtest"));
    EXPECT_TRUE(s.s.SshCloseTunnel(nullptr));
}

TEST(SocketSshTunnel, PublicKeyLoginAndLargeEcho)
{
    NEED_TUNNEL_PEERS();
    ClsSshKey *key = ClsSshKey::createNewCls();
    ASSERT_NE(nullptr, key);
    X pem(testcommon::readFile(userKey().dir + "/id"));
    ASSERT_TRUE(key->FromOpenSshPrivateKey(pem));
    Sock s;
    ASSERT_TRUE(openTunnel(s.s, tunnelSshd())) << lastError(s.s);
    X user("pxtest");
    const bool ok = s.s.SshAuthenticatePk(user, *key, nullptr);
    key->decRefCount();
    ASSERT_TRUE(ok) << lastError(s.s);
    ASSERT_TRUE(connectEcho(s.s)) << lastError(s.s);
    // More than the channel's 2 MiB window, so window adjustments are needed both ways.
    std::string big(3 * 1024 * 1024 + 17, 0);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)('a' + (i * 7) % 26);
    EXPECT_TRUE(echo(s.s, big) == big);
}

TEST(SocketSshTunnel, ChannelsAsIndependentObjectsSendAtOnce)
{
    NEED_TUNNEL_PEERS();
    Sock tunnel;
    ASSERT_TRUE(openTunnel(tunnel.s, tunnelSshd())) << lastError(tunnel.s);
    ASSERT_TRUE(loginPw(tunnel.s)) << lastError(tunnel.s);
    X host("127.0.0.1");
    std::vector<ClsSocket *> chans;
    for (int i = 0; i < 3; ++i) {
        ClsSocket *c = tunnel.s.SshOpenChannel(host, echoPeer().port, false, 10000, nullptr);
        ASSERT_NE(nullptr, c) << lastError(tunnel.s);
        chans.push_back(c);
    }
    std::vector<std::string> results(3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            std::string mine;
            for (int k = 0; k < 20000; ++k)
                mine += (char)('0' + (i * 3 + k) % 10);
            results[i] = echo(*chans[i], mine) == mine ? "ok" : "mismatch";
        });
    }
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ("ok", results[i]) << i;
    // The tunnel object is not busy: taking its connection is not refused.
    Sock taker;
    EXPECT_TRUE(taker.s.TakeConnection(tunnel.s)) << lastError(taker.s);
    for (ClsSocket *c : chans) {
        EXPECT_TRUE(c->Close(1000, nullptr));
        c->releaseByApplication();
    }
}

TEST(SocketSshTunnel, UseSshAdoptsAConnectedSshObject)
{
    NEED_TUNNEL_PEERS();
    VmSsh ssh;
    ssh.put_IdleTimeoutMs(15000);
    ASSERT_TRUE(ssh.Connect("127.0.0.1", tunnelSshd().port));
    ASSERT_TRUE(ssh.AuthenticatePw("pxtest", kPw));
    ssh.put_StderrToStdout(true);
    VmSocket sock;
    ASSERT_TRUE(sock.UseSsh(ssh)) << sock.lastErrorText();
    EXPECT_FALSE(ssh.get_StderrToStdout());
    ASSERT_TRUE(sock.Connect("127.0.0.1", echoPeer().port, false, 10000)) << sock.lastErrorText();
    EXPECT_TRUE(sock.SendString("through the adopted tunnel"));
    VmString got;
    EXPECT_TRUE(sock.ReceiveStringMaxN(26, got));
    EXPECT_STREQ("through the adopted tunnel", got.getString());
    EXPECT_TRUE(sock.Close(1000));
    // The SSH object still works after the socket object let go of its channel.
    EXPECT_TRUE(ssh.get_IsConnected());
}

TEST(SocketSshTunnel, CloseTunnelEndsIt)
{
    NEED_TUNNEL_PEERS();
    Sock s;
    ASSERT_TRUE(openTunnel(s.s, tunnelSshd())) << lastError(s.s);
    ASSERT_TRUE(loginPw(s.s)) << lastError(s.s);
    ASSERT_TRUE(connectEcho(s.s)) << lastError(s.s);
    EXPECT_TRUE(s.s.SshCloseTunnel(nullptr)) << lastError(s.s);
    EXPECT_FALSE(s.s.get_IsConnected());
    X host("127.0.0.1");
    EXPECT_EQ(nullptr, s.s.SshOpenChannel(host, echoPeer().port, false, 5000, nullptr));
    EXPECT_NE(std::string::npos, lastError(s.s).find("Must be an SSH tunnel to create an SSH channel."))
        << lastError(s.s);
}

// Kills sshd and its per-connection children by their process ids.
static void killSshdTree(pid_t root)
{
    std::vector<pid_t> kids;
    DIR *d = opendir("/proc");
    while (d) {
        dirent *e = readdir(d);
        if (!e)
            break;
        const pid_t pid = (pid_t)atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream st("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(st, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == root)
            kids.push_back(pid);
    }
    if (d)
        closedir(d);
    for (pid_t k : kids)
        killSshdTree(k);
    for (pid_t k : kids)
        kill(k, SIGKILL);
}

TEST(SocketSshTunnel, SshdStoppedMidTransferReleasesTheTunnel)
{
    NEED_TUNNEL_PEERS();
    sshtest::Sshd &d = doomedSshd();
    if (!d.ready)
        VM_SKIP_FOR(d.why);
    Socket2 *s = Socket2::createNewSocket2(0);
    ASSERT_NE(nullptr, s);
    s->incRefCount();
    LogNull log;
    SocketParams sp(nullptr);
    ClsSocket *settings = ClsSocket::createNewCls();
    X host("127.0.0.1"), user("pxtest"), pw(kPw);
    s->put_IdleTimeoutMs(10000);
    ASSERT_TRUE(s->sshTunnel(host, d.port, *settings, log, sp));
    ASSERT_TRUE(s->sshAuthenticatePw(user, pw, log, sp));
    StringBuffer dest("127.0.0.1");
    ASSERT_TRUE(s->socket2Connect(dest, echoPeer().port, false, *settings, 10000, sp, log));
    EXPECT_TRUE(s->isSsh());
    DataBuffer chunk;
    chunk.appendCharN('z', 65536);
    unsigned int sent = 0;
    ASSERT_TRUE(s->s2_SendBytes(chunk, 32768, false, 10000, sent, log, sp));
    killSshdTree(d.proc->pid);
    d.proc->stop();
    DataBuffer in;
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) {
        SocketParams rp(nullptr);
        if (!s->receiveBytes2a(in, 65536, 5000, rp, log)) {
            failed = true;
            EXPECT_TRUE(rp.m_closed);
            EXPECT_TRUE(rp.m_sshChannelClosed);
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(s->isTcpSsh());
    EXPECT_EQ(nullptr, s->getSshTunnel());
    EXPECT_FALSE(s->isSock2Connected(true, log));
    s->decRefCount();
    settings->decRefCount();
}

TEST(SocketSshTunnel, KnownHostsDecisionComesBeforeAnyCredential)
{
    NEED_TUNNEL_PEERS();
    sshtest::Sshd &d = tunnelSshd();
    const std::string entry = "[127.0.0.1]:" + std::to_string(d.port) + " ";
    const std::string other = testcommon::readFile(userKey().dir + "/other.pub");
    const std::string mine = testcommon::readFile(d.hostKeys["ed25519"] + ".pub");
    const std::string wrongFile = userKey().dir + "/known_wrong", rightFile = userKey().dir + "/known_right",
                      emptyFile = userKey().dir + "/known_empty";
    testcommon::writeFile(wrongFile, entry + other.substr(0, other.rfind(' ')) + "\n");
    testcommon::writeFile(rightFile, entry + mine.substr(0, mine.rfind(' ')) + "\n");
    testcommon::writeFile(emptyFile, "");
    const int attemptsBefore = countInLog(d, "Failed ") + countInLog(d, "Accepted ");
    {
        Sock s;
        X path(wrongFile);
        s.s.put_SshKnownHostsFile(path);
        EXPECT_FALSE(openTunnel(s.s, d));
        EXPECT_NE(std::string::npos, lastError(s.s).find("REMOTE HOST IDENTIFICATION HAS CHANGED")) << lastError(s.s);
        EXPECT_FALSE(loginPw(s.s));
    }
    {
        Sock s;
        X path(emptyFile);
        s.s.put_SshKnownHostsFile(path);
        s.s.put_SshRefuseUnknownHosts(true);
        EXPECT_TRUE(s.s.get_SshRefuseUnknownHosts());
        EXPECT_FALSE(openTunnel(s.s, d));
        EXPECT_NE(std::string::npos, lastError(s.s).find("unknown hosts are refused")) << lastError(s.s);
    }
    EXPECT_EQ(attemptsBefore, countInLog(d, "Failed ") + countInLog(d, "Accepted "));
    {
        // The listed key connects even with unknown hosts refused; an unknown host connects
        // when they are not.
        Sock s;
        X path(rightFile);
        s.s.put_SshKnownHostsFile(path);
        s.s.put_SshRefuseUnknownHosts(true);
        ASSERT_TRUE(openTunnel(s.s, d)) << lastError(s.s);
        EXPECT_TRUE(loginPw(s.s)) << lastError(s.s);
        Sock u;
        X e(emptyFile);
        u.s.put_SshKnownHostsFile(e);
        EXPECT_TRUE(openTunnel(u.s, d)) << lastError(u.s);
    }
}

// openssl s_server -rev with the test certificate, and a socket object trusting the test CA.
struct TlsRig {
    nettest::OpensslServer server{"-rev"};
    nettest::TestRootTrust root;
    Sock s;
    TlsRig() { s.s.setTlsTrustSource(&root.trust); }
};

// One line through s_server -rev: what comes back.
std::string reversedLine(ClsSocket &s, const char *line)
{
    X text(line), match("\n"), got;
    if (!s.SendString(text, nullptr) || !s.ReceiveUntilMatch(match, got, nullptr))
        return "failed: " + lastError(s);
    return got.getUtf8();
}

TEST(SocketSshTunnel, TlsInsideAChannelVerifiedAgainstTheTestCa)
{
    NEED_TUNNEL_PEERS();
    if (nettest::testPkiDir().empty())
        VM_SKIP(package) << "no test PKI";
    TlsRig rig;
    ASSERT_TRUE(rig.server.ready);
    Sock &s = rig.s;
    nettest::OpensslServer &server = rig.server;
    ASSERT_TRUE(openTunnel(s.s, tunnelSshd())) << lastError(s.s);
    ASSERT_TRUE(loginPw(s.s)) << lastError(s.s);
    X host("localhost");
    // A trust source that vouches for nobody fails the handshake with the certificate reason;
    // the tunnel survives it.
    velmora::TlsDefaultTrust nobody;
    nobody.setUseSystemTrust(false);
    s.s.setTlsTrustSource(&nobody);
    EXPECT_FALSE(s.s.Connect(host, server.port, true, 10000, nullptr));
    EXPECT_EQ(106, s.s.get_ConnectFailReason());
    s.s.setTlsTrustSource(&rig.root.trust);
    ASSERT_TRUE(s.s.Connect(host, server.port, true, 10000, nullptr)) << lastError(s.s);
    LogNull quiet;
    EXPECT_TRUE(s.s.isTlsConnection(quiet));
    EXPECT_EQ("lennut\n", reversedLine(s.s, "tunnel\n"));
    ASSERT_TRUE(s.s.Close(1000, nullptr));
    // The tunnel survives the TLS connection.
    ASSERT_TRUE(connectEcho(s.s)) << lastError(s.s);
    EXPECT_EQ("plain after tls", echo(s.s, "plain after tls"));
}

TEST(SocketSshTunnel, ConvertToSslOnATunnelledConnection)
{
    NEED_TUNNEL_PEERS();
    if (nettest::testPkiDir().empty())
        VM_SKIP(package) << "no test PKI";
    TlsRig rig;
    ASSERT_TRUE(rig.server.ready);
    Sock &s = rig.s;
    nettest::OpensslServer &server = rig.server;
    ASSERT_TRUE(openTunnel(s.s, tunnelSshd())) << lastError(s.s);
    ASSERT_TRUE(loginPw(s.s)) << lastError(s.s);
    // A plain channel first, then TLS in place over it.
    X host("localhost");
    ASSERT_TRUE(s.s.Connect(host, server.port, false, 10000, nullptr)) << lastError(s.s);
    ASSERT_TRUE(s.s.ConvertToSsl(nullptr)) << lastError(s.s);
    EXPECT_EQ("ecalp ni\n", reversedLine(s.s, "in place\n"));
    // Back to the bare channel (no close-notify goes through it), then a new connect.
    EXPECT_TRUE(s.s.ConvertFromSsl(nullptr)) << lastError(s.s);
    ASSERT_TRUE(s.s.Close(1000, nullptr));
    ASSERT_TRUE(connectEcho(s.s)) << lastError(s.s);
    EXPECT_EQ("after convert", echo(s.s, "after convert"));
}

TEST(SocketSshTunnel, EdgeCases)
{
    struct Case {
        const char *name;
        int setup;  // 0 no connection, 1 plain connection
        const char *expected;
    };
    const Case cases[] = {
        {"SshOpenChannel without a connection", 0, "No SSH tunnel for creating a new channel."},
        {"SshOpenChannel on a plain connection", 1, "Must be an SSH tunnel to create an SSH channel."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sock s;
        if (c.setup == 1) {
            if (!nettest::havePython() || !echoPeer().ready)
                continue;
            ASSERT_TRUE(connectEcho(s.s)) << lastError(s.s);
        }
        X host("127.0.0.1");
        EXPECT_EQ(nullptr, s.s.SshOpenChannel(host, 9, false, 1000, nullptr));
        EXPECT_NE(std::string::npos, lastError(s.s).find(c.expected)) << lastError(s.s);
        EXPECT_TRUE(s.s.get_LastMethodFailed());
    }
    {
        SCOPED_TRACE("UseSsh with an SSH object that is not connected");
        Sock s;
        ClsSsh *ssh = ClsSsh::createNewCls();
        ASSERT_NE(nullptr, ssh);
        EXPECT_FALSE(s.s.UseSsh(*ssh));
        EXPECT_NE(std::string::npos,
                  lastError(s.s).find("No SSH transport exists (the SSH object was not connected to an SSH server)."))
            << lastError(s.s);
        EXPECT_FALSE(s.s.get_IsConnected());
        LogNull log;
        EXPECT_EQ(nullptr, s.s.getSshTransport(log));
        ssh->decRefCount();
    }
    {
        SCOPED_TRACE("SshCloseTunnel without a connection");
        Sock s;
        EXPECT_FALSE(s.s.SshCloseTunnel(nullptr));
        EXPECT_NE(std::string::npos, lastError(s.s).find("No connection is established")) << lastError(s.s);
        EXPECT_EQ(2, s.s.get_SendFailReason());
    }
    {
        SCOPED_TRACE("logins without a connection");
        Sock s;
        X user("pxtest"), pw(kPw);
        EXPECT_FALSE(s.s.SshAuthenticatePw(user, pw, nullptr));
        EXPECT_EQ(2, s.s.get_SendFailReason());
    }
    {
        SCOPED_TRACE("SshOpenTunnel to a port where nothing listens");
        Sock s;
        X host("127.0.0.1");
        s.s.put_ConnectTimeoutMs(3000);
        EXPECT_FALSE(s.s.SshOpenTunnel(host, nettest::freePort(), nullptr));
        EXPECT_TRUE(s.s.get_LastMethodFailed());
        EXPECT_FALSE(s.s.get_IsConnected());
    }
}
