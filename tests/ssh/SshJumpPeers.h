// Servers of the connect-state tests, for a connection through a jump host to a second server
// of another kind: a dropbear (the Debian package dropbear-bin) with an ed25519 and an RSA
// host key, sshd instances with one ed25519 host key, and a SOCKS5 proxy (microsocks), on free
// loopback ports. Also a host key's fingerprints as ssh-keygen prints them, a known_hosts line
// for it, and the checks that every transport setting reached the transport and the server.
//
// Dropbear logs in the system user pxtest with its password, which the Sshd constructor
// sets up: get an Sshd before the dropbear.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "SshLoginRig.h"
#include "SshPeers.h"
#include "common/TestSkip.h"
#include "net/VelmoraSocket.h"
#include "ssh/ClsSshSession.h"
#include "ssh/SshTransport.h"

namespace sshtest {

struct Dropbear {
    Dropbear()
    {
        if (access("/usr/sbin/dropbear", X_OK) != 0 || access("/usr/bin/dropbearkey", X_OK) != 0) {
            why = "/usr/sbin/dropbear is not installed (dropbear-bin)";
            return;
        }
        dir = makeTempDir("dropbear");
        port = nettest::freePort();
        // Dropbear offers the RSA signature algorithms whatever keys it has, and closes the
        // connection when one is chosen without an RSA key: it gets both kinds.
        const std::string ed = dir + "/host_ed25519", rsa = dir + "/host_rsa";
        if (sh("dropbearkey -t ed25519 -f " + ed + " >/dev/null 2>&1") != 0 ||
            sh("dropbearkey -t rsa -s 2048 -f " + rsa + " >/dev/null 2>&1") != 0 ||
            sh("dropbearkey -y -f " + rsa + " | grep '^ssh-rsa' > " + rsa + ".pub") != 0) {
            why = "dropbearkey failed";
            return;
        }
        pubKey = rsa + ".pub";
        proc.reset(new nettest::PeerProcess("exec /usr/sbin/dropbear -F -E -p 127.0.0.1:" + std::to_string(port) +
                                            " -r " + ed + " -r " + rsa + " -P " + dir + "/pid 2>" + dir + "/log"));
        ready = nettest::waitListening(port);
        if (!ready)
            why = "dropbear did not start: " + testcommon::readFile(dir + "/log");
    }
    ~Dropbear()
    {
        proc.reset();
        if (!dir.empty())
            sh("rm -rf " + dir);
    }
    std::string dir, why;
    // The RSA key's public half: the key the SSH objects choose by default (HostKeyAlg "RSA").
    std::string pubKey;
    int port = 0;
    bool ready = false;
    std::unique_ptr<nettest::PeerProcess> proc;
};

inline Dropbear &dropbear()
{
    static Dropbear d;
    return d;
}

// An sshd that offers only "none" compression, and one with the default offer (none and
// zlib@openssh.com); one ed25519 host key each, sshd's own log at DEBUG1 (it names the client's
// identification, the cipher and the compression it agreed to).
inline Sshd &noCompressionSshd()
{
    static Sshd s("nocomp", "Compression no\n", {"ed25519"}, "LogLevel DEBUG1\n");
    return s;
}

inline Sshd &zlibSshd()
{
    static Sshd s("zlib", "", {"ed25519"}, "LogLevel DEBUG1\n");
    return s;
}

// The file of an sshd's ed25519 public key.
inline std::string pubKeyOf(const Sshd &s) { return s.hostKeys.at("ed25519") + ".pub"; }

// A public key file's fingerprint as ssh-keygen -l -E <hash> prints it, without the
// comment: "SHA256:<base64>" for sha256, the colon-separated hex alone for md5 ("" on failure).
inline std::string keygenFingerprint(const std::string &pubFile, const char *hash = "sha256")
{
    std::string out;
    if (testcommon::runTool(std::string("ssh-keygen -l -E ") + hash + " -f " + pubFile, nullptr, out, 60) != 0)
        return "";
    const bool md5 = std::string(hash) == "md5";
    size_t a = out.find(md5 ? "MD5:" : "SHA256:");
    if (a == std::string::npos)
        return "";
    if (md5)
        a += 4;
    const size_t b = out.find(' ', a);
    return out.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// A known_hosts line for 127.0.0.1:port with the key of a public key file.
inline std::string knownHostsLine(int port, const std::string &pubFile)
{
    std::string key = testcommon::readFile(pubFile);
    const size_t sp2 = key.find(' ', key.find(' ') + 1);
    if (sp2 != std::string::npos)
        key.resize(sp2);
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
        key.pop_back();
    return "[127.0.0.1]:" + std::to_string(port) + " " + key + "\n";
}

// A SOCKS5 proxy without authentication (microsocks), its outgoing connections bound to
// loopback: the proxy connect form.
struct Microsocks {
    Microsocks()
    {
        if (access("/usr/bin/microsocks", X_OK) != 0) {
            why = "/usr/bin/microsocks is not installed (microsocks)";
            return;
        }
        port = nettest::freePort();
        proc.reset(new nettest::PeerProcess("exec /usr/bin/microsocks -i 127.0.0.1 -p " + std::to_string(port) +
                                            " -b 127.0.0.1 >/dev/null 2>&1"));
        ready = nettest::waitListening(port);
        if (!ready)
            why = "microsocks did not start";
    }
    std::string why;
    int port = 0;
    bool ready = false;
    std::unique_ptr<nettest::PeerProcess> proc;
};

inline Microsocks &microsocks()
{
    static Microsocks m;
    return m;
}

// The ways of reaching a server that the settings tests run through.
enum class ConnectForm { direct, socks, throughJump };

// One of the servers above as the tests expect to find it after a connect: "dropbear",
// "zlib" (sshd, default offer) or "nocomp" (sshd, Compression no).
struct JumpPeer {
    const char *name;
    int port;
    std::string pubKey;   // the host key chosen by default
    const char *idPrefix; // of ServerIdentifier
    bool compresses;      // offers zlib@openssh.com
};

inline JumpPeer jumpPeer(const std::string &which)
{
    if (which == "dropbear")
        return {"dropbear", dropbear().port, dropbear().pubKey, "SSH-2.0-dropbear", true};
    if (which == "zlib")
        return {"sshd", zlibSshd().port, pubKeyOf(zlibSshd()), "SSH-2.0-OpenSSH", true};
    return {"sshd Compression no", noCompressionSshd().port, pubKeyOf(noCompressionSshd()), "SSH-2.0-OpenSSH", false};
}

// ---- every transport setting, set on a handle (VmSsh or VmSFtp) and checked after a connect

// Values far from the defaults, so that a setting that did not arrive shows.
struct Probe {
    std::string ident;      // ClientIdentifier, unique per connect form
    std::string knownHosts; // a known_hosts file listing the server's ed25519 key
    int idleMs = 17000;
    int soRcvBuf = 150000;
    int soSndBuf = 120000;
};

template <class H>
void applyProbe(H &h, const Probe &p)
{
    h.put_Utf8(true);
    h.put_ClientIdentifier(p.ident.c_str());
    h.put_ForceCipher("aes256-ctr");
    h.put_HostKeyAlg("DSS");
    h.put_EnableCompression(true);
    h.put_IdleTimeoutMs(p.idleMs);
    h.put_TcpNoDelay(true);
    h.put_SoRcvBuf(p.soRcvBuf);
    h.put_SoSndBuf(p.soSndBuf);
    h.put_KnownHostsFile(p.knownHosts.c_str());
    h.put_RefuseUnknownHosts(true);
    h.put_KeepSessionLog(true);
}

inline int sockOpt(int fd, int level, int name)
{
    int v = 0;
    socklen_t n = sizeof v;
    return getsockopt(fd, level, name, &v, &n) == 0 ? v : -1;
}

// After a connect of a handle that had applyProbe: what the handle, its transport, its socket
// and the server (sshd's DEBUG1 log) saw. Through another SSH server the connection has no TCP
// socket of its own: the socket settings are then not looked at.
template <class H>
void expectProbeUsed(H &h, velmora::ClsSshSession &impl, const Probe &p, const Sshd &server, ConnectForm via)
{
    const bool ownSocket = via != ConnectForm::throughJump;
    EXPECT_TRUE(h.get_EnableCompression()) << "zlib@openssh.com was negotiated";
    EXPECT_STREQ("DSS", h.hostKeyAlg());
    const std::string sessionLog = h.sessionLog() ? h.sessionLog() : "";
    EXPECT_NE(std::string::npos, sessionLog.find("TRAN> " + p.ident)) << sessionLog;

    velmora::SshTransport *t = impl.getSshTransport();
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ(p.ident.c_str(), t->m_clientVersion.getString());
    EXPECT_STREQ("aes256-ctr", t->m_forceCipher.getString());
    EXPECT_FALSE(t->m_preferRsaHostKey);
    EXPECT_EQ((unsigned)p.idleMs, t->m_idleTimeoutMs);
    EXPECT_TRUE(t->m_keepSessionLog);
    EXPECT_TRUE(t->m_refuseUnknownHost);
    EXPECT_EQ(1, t->m_hostKeyKnown) << "the known_hosts file decided";
    EXPECT_STREQ(p.knownHosts.c_str(), t->m_knownHostsPath.getUtf8());
    velmora::SshConnectOutcome o;
    t->getConnectOutcome(o);
    EXPECT_STREQ("aes256-ctr", o.cipherOut.getString());
    EXPECT_STREQ("aes256-ctr", o.cipherIn.getString());
    EXPECT_STREQ("ssh-ed25519", o.hostKeyAlg.getString());
    EXPECT_EQ(2, o.compressionOut) << "delayed zlib";
    EXPECT_EQ(2, o.compressionIn);
    EXPECT_EQ(0u, std::string(o.serverVersion.getString()).rfind("SSH-2.0-OpenSSH", 0));
    if (ownSocket) {
        velmora::VelmoraSocket *sock = t->getUnderlyingVelmoraSocket2();
        ASSERT_NE(nullptr, sock);
        const int fd = sock->getSocketHandle();
        EXPECT_EQ(1, sockOpt(fd, IPPROTO_TCP, TCP_NODELAY));
        // Linux reports twice the size set (bookkeeping included).
        EXPECT_GE(sockOpt(fd, SOL_SOCKET, SO_RCVBUF), p.soRcvBuf);
        EXPECT_GE(sockOpt(fd, SOL_SOCKET, SO_SNDBUF), p.soSndBuf);
        velmora::StringBuffer peerAddr;
        int peerPort = 0;
        ASSERT_TRUE(t->getPeerName(peerAddr, peerPort));
        EXPECT_EQ(via == ConnectForm::socks ? microsocks().port : server.port, peerPort);
    }

    const std::string log = testcommon::readFile(server.dir + "/sshd.log");
    EXPECT_NE(std::string::npos, log.find("remote software version " + p.ident.substr(8))) << log;
    EXPECT_NE(std::string::npos, log.find("client->server cipher: aes256-ctr")) << log;
    EXPECT_NE(std::string::npos, log.find("server->client cipher: aes256-ctr")) << log;
    EXPECT_NE(std::string::npos, log.find("compression: zlib@openssh.com")) << log;
    EXPECT_NE(std::string::npos, log.find("host key algorithm: ssh-ed25519")) << log;
}

#define NEED_JUMP_PEERS()                                                                                              \
    if (!sshtest::noCompressionSshd().ready)                                                                           \
        VM_SKIP_FOR(sshtest::noCompressionSshd().why);                                                                 \
    if (!sshtest::zlibSshd().ready)                                                                                    \
        VM_SKIP_FOR(sshtest::zlibSshd().why);                                                                          \
    if (!sshtest::dropbear().ready)                                                                                    \
        VM_SKIP_FOR(sshtest::dropbear().why);                                                                          \
    if (!sshtest::microsocks().ready)                                                                                  \
        VM_SKIP_FOR(sshtest::microsocks().why);

} // namespace sshtest
