// The SFTP session against sshd (internal-sftp): the three ways of authenticating followed by
// InitializeSftp, the extension names against OpenSSH's sftp -vvv, AuthFailReason, the
// tunnel through an SSH object, the known-hosts decision, proxies, the session log, and a
// stale reply before the real one.
#include <gtest/gtest.h>

#include <algorithm>

#include "sftp/SftpPacket.h"
#include "sftp/VmSFtp.h"
#include "SftpPeers.h"
#include "ssh/ClsSsh.h"
#include "pubkey/SshMessage.h"
#include "ssh/VmSsh.h"

using namespace sftptest;
using velmora::XString;

namespace {

void expectInitV3(Sftp &c, int port)
{
    ASSERT_TRUE(c->InitializeSftp(nullptr)) << c.err();
    EXPECT_EQ(3, c->get_ProtocolVersion());
    static const OpensshExts expected = opensshExtensions(port);
    EXPECT_GE(expected.known.size(), 10u);
    EXPECT_EQ(expected.all, c.extensions());
    // Every name OpenSSH's client knows is among ours, in the same order.
    std::vector<std::string> ours = c.extensions(), knownOfOurs;
    for (const std::string &n : ours)
        if (std::find(expected.known.begin(), expected.known.end(), n) != expected.known.end())
            knownOfOurs.push_back(n);
    EXPECT_EQ(expected.known, knownOfOurs);
}

// What ssh-keygen -l -E md5 and -E sha256 give for the sftp server's host key of the type
// that fingerprint text starts with: "ssh-ed25519 256 aa:bb:..." and "SHA256:...".
struct KeygenTexts {
    std::string md5, sha256;
};
KeygenTexts keygenTextsFor(const std::string &fp)
{
    const std::string type = fp.substr(0, fp.find(' '));
    const char *file = type == "ssh-ed25519" ? "ed25519" : type == "ssh-rsa" ? "rsa" : "ecdsa";
    const std::string pub = sftpSshd().hostKeys[file] + ".pub";
    std::string md5, sha;
    testcommon::runTool("ssh-keygen -l -E md5 -f " + pub, nullptr, md5, 30);
    testcommon::runTool("ssh-keygen -l -E sha256 -f " + pub, nullptr, sha, 30);
    KeygenTexts t;
    const size_t m = md5.find(" MD5:"), h = sha.find(" SHA256:");
    if (m == std::string::npos || h == std::string::npos)
        return t;
    t.md5 = type + " " + md5.substr(0, m) + " " + md5.substr(m + 5, md5.find(' ', m + 1) - m - 5);
    t.sha256 = sha.substr(h + 1, sha.find(' ', h + 1) - h - 1);
    return t;
}

std::string text(XString &x) { return x.getUtf8(); }

} // namespace

TEST(SftpSession, PasswordThenInitOnBothFamilies)
{
    NEED_SSHD(sftpSshd());
    for (const char *host : {"127.0.0.1", "::1"}) {
        Sftp c;
        ASSERT_TRUE(c.connect(sftpSshd().port, host)) << host << c.err();
        ASSERT_TRUE(c.password()) << c.err();
        expectInitV3(c, sftpSshd().port);
        XString id;
        c->get_ServerIdentifier(id);
        EXPECT_TRUE(id.beginsWithUtf8("SSH-2.0-OpenSSH", false)) << id.getUtf8();
        // A second initialisation on the same connection fails.
        EXPECT_FALSE(c->InitializeSftp(nullptr));
        EXPECT_NE(std::string::npos, c.err().find("InitializeSftp was already called once"));
        c->Disconnect();
        const std::string slog = c.sessionLog();
        EXPECT_NE(std::string::npos, slog.find("SFTP> Sending SSH_FXP_INIT\r\n")) << slog;
        EXPECT_NE(std::string::npos, slog.find("SFTP< Received SSH_FXP_VERSION\r\n")) << slog;
        EXPECT_FALSE(c->get_IsConnected());
        c->ClearSessionLog();
        EXPECT_TRUE(c.sessionLog().empty());
    }
}

TEST(SftpSession, PublicKeysOfThreeKinds)
{
    NEED_SSHD(sftpSshd());
    for (const char *name : {"ed25519", "ecdsa256", "rsa2048"}) {
        Key k(name);
        ASSERT_TRUE(k.ok) << name;
        Sftp c;
        ASSERT_TRUE(c.connect(sftpSshd().port)) << c.err();
        XString u;
        u.setFromUtf8("pxtest");
        ASSERT_TRUE(c->AuthenticatePk(u, *k.k, nullptr)) << name << c.err();
        expectInitV3(c, sftpSshd().port);
    }
}

TEST(SftpSession, PasswordAndKeyTogether)
{
    NEED_SSHD(pwPkSshd());
    Key k("ed25519");
    ASSERT_TRUE(k.ok);
    Sftp c;
    ASSERT_TRUE(c.connect(pwPkSshd().port)) << c.err();
    XString u, p;
    u.setFromUtf8("pxtest");
    p.setFromUtf8(sshtest::kPw);
    ASSERT_TRUE(c->AuthenticatePwPk(u, p, *k.k, nullptr)) << c.err();
    ASSERT_TRUE(c->InitializeSftp(nullptr)) << c.err();
    EXPECT_EQ(3, c->get_ProtocolVersion());
    // The password alone is not enough for this server.
    Sftp d;
    ASSERT_TRUE(d.connect(pwPkSshd().port));
    EXPECT_FALSE(d.password());
    EXPECT_EQ(std::string::npos, d.err().find(sshtest::kPw));
}

TEST(SftpSession, AuthFailReasons)
{
    NEED_SSHD(sftpSshd());
    Key pub("ed25519", true);
    ASSERT_TRUE(pub.ok);
    XString u;
    u.setFromUtf8("pxtest");
    {
        Sftp c; // not connected
        EXPECT_FALSE(c.password());
        EXPECT_EQ(1, c->get_AuthFailReason());
        EXPECT_FALSE(c->InitializeSftp(nullptr));
    }
    {
        Sftp c;
        ASSERT_TRUE(c.connect(sftpSshd().port));
        EXPECT_FALSE(c->AuthenticatePk(u, *pub.k, nullptr));
        EXPECT_EQ(2, c->get_AuthFailReason());
        EXPECT_NE(std::string::npos, c.err().find("Requires a private key, not a public key.")) << c.err();
        EXPECT_FALSE(c->InitializeSftp(nullptr));
        EXPECT_NE(std::string::npos, c.err().find("Not yet authenticated.")) << c.err();
    }
    {
        Sftp c;
        ASSERT_TRUE(c.connect(sftpSshd().port));
        EXPECT_FALSE(c.password("pxtest", "wrong-password"));
        const int r = c->get_AuthFailReason();
        EXPECT_TRUE(r != 0 && r != 1 && r != 2 && r != 6) << r;
        EXPECT_EQ(std::string::npos, c.err().find("wrong-password"));
    }
    {
        Sftp c;
        ASSERT_TRUE(c.connect(sftpSshd().port));
        ASSERT_TRUE(c.password());
        EXPECT_FALSE(c.password());
        EXPECT_EQ(6, c->get_AuthFailReason());
    }
}

TEST(SftpSession, ForceV3OffStillThreeWithOpenSsh)
{
    NEED_SSHD(sftpSshd());
    Sftp c;
    c->put_ForceV3(false);
    ASSERT_TRUE(c.connect(sftpSshd().port));
    ASSERT_TRUE(c.password());
    ASSERT_TRUE(c->InitializeSftp(nullptr)) << c.err();
    EXPECT_EQ(3, c->get_ProtocolVersion());
    EXPECT_NE(std::string::npos, c.err().find("highestAcceptableSftpProtocolVersion"));
}

TEST(SftpSession, ThroughAnSshObject)
{
    NEED_SSHD(sftpSshd());
    VmSsh ssh;
    ssh.put_Utf8(true);
    velmora::ClsSsh *impl = static_cast<velmora::ClsSsh *>(ssh.getImpl());
    XString h;
    h.setFromUtf8("127.0.0.1");
    {
        // Not connected: a clear failure, no direct connection.
        Sftp c;
        EXPECT_FALSE(c->ConnectThroughSsh(*impl, h, sftpSshd().port, nullptr));
        EXPECT_NE(std::string::npos, c.err().find("The SSH object to tunnel through is not connected."));
        EXPECT_FALSE(c->get_IsConnected());
    }
    ASSERT_TRUE(ssh.Connect("127.0.0.1", sftpSshd().port));
    ASSERT_TRUE(ssh.AuthenticatePw("pxtest", sshtest::kPw));
    Sftp c;
    ASSERT_TRUE(c->ConnectThroughSsh(*impl, h, sftpSshd().port, nullptr)) << c.err();
    ASSERT_TRUE(c.password()) << c.err();
    expectInitV3(c, sftpSshd().port);
}

TEST(SftpSession, KnownHostsDecision)
{
    NEED_SSHD(sftpSshd());
    const std::string dir = sshtest::makeTempDir("sftpkh");
    const int port = sftpSshd().port;
    // Another key listed for [127.0.0.1]:port, for every key type the server has.
    std::string other;
    for (const char *t : {"ed25519", "rsa", "ecdsa"}) {
        sshtest::sh(std::string("ssh-keygen -q -t ") + t + " -N '' -f " + dir + "/other_" + t);
        std::string pub = testcommon::readFile(dir + "/other_" + t + ".pub");
        other += "[127.0.0.1]:" + std::to_string(port) + " " + pub.substr(0, pub.find(' ', pub.find(' ') + 1)) + "\n";
    }
    testcommon::writeFile(dir + "/changed", other);
    testcommon::writeFile(dir + "/empty", "");
    XString path;
    // Refused (changed key, or unknown host with refusal on) or accepted, the fingerprints
    // are those of the key the server presented: an application can show the refused key.
    struct Case {
        const char *name, *file;
        bool refuseUnknown, connects;
    } cases[] = {{"changed", "/changed", false, false},
                 {"unknown refused", "/empty", true, false},
                 {"unknown", "/empty", false, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Sftp c;
        path.setFromUtf8((dir + k.file).c_str());
        c->put_KnownHostsFile(path);
        c->put_RefuseUnknownHosts(k.refuseUnknown);
        EXPECT_EQ(k.connects, c.connect(port)) << c.err();
        EXPECT_EQ(k.connects, c->get_IsConnected());
        XString fp, sha;
        c->get_HostKeyFingerprint(fp);
        c->get_HostKeyFingerprintSha256(sha);
        const KeygenTexts want = keygenTextsFor(text(fp));
        ASSERT_FALSE(want.md5.empty()) << text(fp);
        EXPECT_EQ(want.md5, text(fp));
        EXPECT_EQ(want.sha256, text(sha));
        // The next attempt starts without them: nothing listens on port 1.
        EXPECT_FALSE(c.connect(1));
        c->get_HostKeyFingerprint(fp);
        c->get_HostKeyFingerprintSha256(sha);
        EXPECT_EQ("", text(fp));
        EXPECT_EQ("", text(sha));
    }
    {
        // The public handle, refused.
        VmSFtp h;
        h.put_Utf8(true);
        h.put_KnownHostsFile((dir + "/changed").c_str());
        EXPECT_FALSE(h.Connect("127.0.0.1", port));
        const std::string fp = h.hostKeyFingerprint() ? h.hostKeyFingerprint() : "";
        EXPECT_EQ(keygenTextsFor(fp).md5, fp);
        EXPECT_FALSE(fp.empty());
    }
    sshtest::sh("rm -rf " + dir);
}

// A STATUS OK for an earlier request arrives before the real reply: the reader drops it and
// takes the reply to its own request (the missing file's failure).
TEST(SftpSession, StaleReplyBeforeTheRealOne)
{
    NEED_SSHD(sftpSshd());
    Sftp c;
    ASSERT_TRUE(c.loginInit(sftpSshd().port)) << c.err();
    velmora::SocketParams sp(nullptr);
    velmora::LogBase &log = *c->getLogBase();
    // SETSTAT "." with no attributes: an OK that nobody reads.
    velmora::DataBuffer setstat;
    XString dot;
    dot.setFromUtf8(".");
    c->packHandleOrFilename(dot, false, setstat);
    velmora::SshMessage::pack_uint32(0, setstat);
    unsigned int id1 = 0, id2 = 0;
    ASSERT_TRUE(c->sendFxpPacket(false, velmora::kFxpSetstat, setstat, id1, sp, log));
    velmora::DataBuffer remove;
    XString missing;
    missing.setFromUtf8("/nonexistent/velmora-missing-file");
    c->packHandleOrFilename(missing, false, remove);
    ASSERT_TRUE(c->sendFxpPacket(false, velmora::kFxpRemove, remove, id2, sp, log));
    EXPECT_EQ(id1 + 1, id2);
    EXPECT_FALSE(c->readStatusResponse("RemoveFile", id2, false, sp, log));
    EXPECT_EQ(2u, c->lastStatusCode());
    EXPECT_NE(std::string::npos, c.err().find("Dropping a reply to an earlier request.")) << c.err();
    EXPECT_TRUE(c->get_IsConnected());
}

// A request larger than the server's maximum packet size, asked to go direct, is sent through
// the windowed send: OpenSSH would drop an oversized channel message and disconnect.
TEST(SftpSession, DirectSendNeverExceedsPacketOrWindow)
{
    NEED_SSHD(sftpSshd());
    Sftp c;
    ASSERT_TRUE(c.loginInit(sftpSshd().port)) << c.err();
    velmora::SocketParams sp(nullptr);
    velmora::LogBase &log = *c->getLogBase();
    velmora::DataBuffer payload;
    velmora::SshMessage::pack_string("no-such-extension@velmora", payload);
    std::string big(100000, 'x');
    payload.append(big.data(), (unsigned)big.size());
    unsigned int id = 0;
    ASSERT_TRUE(c->sendFxpPacket(true, velmora::kFxpExtended, payload, id, sp, log)) << c.err();
    EXPECT_FALSE(c->readStatusResponse("Extended", id, false, sp, log));
    EXPECT_EQ(8u, c->lastStatusCode()) << c.err(); // SSH_FX_OP_UNSUPPORTED
    EXPECT_TRUE(c->get_IsConnected());
    EXPECT_EQ(std::string::npos, c.err().find("Sent more data than the server window size allows!"));
}

TEST(SftpSession, PropertyBounds)
{
    Sftp c;
    c->put_MaxPacketSize(100);
    EXPECT_EQ(256, c->get_MaxPacketSize());
    c->put_UploadChunkSize(0);
    EXPECT_EQ(32000, c->get_UploadChunkSize());
    c->put_UploadChunkSize(1000000);
    EXPECT_EQ(32000, c->get_UploadChunkSize());
    c->put_UploadChunkSize(999999);
    EXPECT_EQ(999999, c->get_UploadChunkSize());
    c->put_IdleTimeoutMs(-5);
    EXPECT_EQ(0, c->get_IdleTimeoutMs());
    EXPECT_EQ(21600000u, c->waitMs());
    EXPECT_TRUE(c->get_ForceV3());
    XString alg;
    c->get_HostKeyAlg(alg);
    EXPECT_STREQ("RSA", alg.getUtf8());
    EXPECT_EQ(0u, c->get_XferByteCount());
}

TEST(SftpSession, HostPrefixAndMaxPacketAfterInit)
{
    NEED_SSHD(sftpSshd());
    Sftp c;
    ASSERT_TRUE(c.connect(sftpSshd().port, "sftp://127.0.0.1")) << c.err();
    ASSERT_TRUE(c.password());
    ASSERT_TRUE(c->InitializeSftp(nullptr));
    c->put_MaxPacketSize(4096);
    EXPECT_EQ(32768, c->get_MaxPacketSize());
    EXPECT_TRUE(c->SendIgnore(nullptr));
    c->Disconnect();
    EXPECT_FALSE(c->SendIgnore(nullptr));
    EXPECT_EQ(1, c->get_AuthFailReason());
}
