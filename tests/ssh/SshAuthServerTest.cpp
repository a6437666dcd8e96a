// User authentication against real servers: OpenSSH's sshd (password, public keys of every
// type made by ssh-keygen, "publickey" and "publickey,password" method lists, a banner, and
// keyboard-interactive through PAM) and an asyncssh server for what OpenSSH does not do (no
// authentication needed, a password change request, two prompts in one info request).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/ExtIntArray.h"
#include "pubkey/PublicKey.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshAuthPeers.h"
#include "ssh/SshPeers.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace sshtest;

namespace {

const char *const kPassword = "Secret123";

Sshd &authSshd()
{
    static Sshd s("auth", "", {"ed25519"}, keys().common());
    return s;
}

Sshd &pkPwSshd()
{
    static Sshd s("pkpw", "", {"ed25519"}, keys().common() + "AuthenticationMethods publickey,password\n");
    return s;
}

Sshd &dsaSshd()
{
    static Sshd s("authdsa", "", {"ed25519"}, keys().common() + "PubkeyAcceptedAlgorithms +ssh-dss\n");
    return s;
}

// A transport connected to 127.0.0.1:port with its key exchange done.
struct Conn {
    nettest::Tcp tcp;
    SshTransport *t = SshTransport::createNewSshTransport();
    _vmLogger log;
    SocketParams sp{nullptr};
    bool ok = false;
    explicit Conn(int port)
    {
        t->setHostnameUtf8("127.0.0.1");
        t->m_port = port;
        t->m_idleTimeoutMs = 15000;
        ok = t->sshConnect(tcp.t, sp, log);
    }
    ~Conn()
    {
        t->forcefulClose(log);
        t->decRefCount();
    }
    std::string json()
    {
        StringBuffer sb;
        log.emitLastJsonData(sb);
        return sb.getString();
    }
    bool key(const char *user, const char *pw, _vmPublicKey &k, int &reason)
    {
        XString u;
        u.setFromUtf8(user);
        return t->sshAuthenticatePk(u, pw, k, reason, sp, log);
    }
    bool password(const char *user, const char *pw, int &reason, bool &change)
    {
        XString u, p;
        u.setFromUtf8(user);
        p.setFromUtf8(pw);
        return t->sshAuthenticatePw(u, p, reason, sp, log, change);
    }
};

bool loadKey(const std::string &path, _vmPublicKey &out)
{
    ClsSshKey *k = ClsSshKey::createNewCls();
    XString text;
    text.setFromUtf8(testcommon::readFile(path).c_str());
    LogNull log;
    const bool ok = k->fromOpenSshPrivateKey(text, log) && k->toKey(out, log);
    k->deleteSelf();
    return ok;
}

#define NEED_SSHD(s)                                                                                                    \
    if (!keys().ok)                                                                                                     \
        VM_SKIP(peer) << "ssh-keygen failed";                                                                          \
    if (!(s).ready)                                                                                                     \
        VM_SKIP_FOR((s).why);

TEST(SshAuthServer, PasswordRightWrongAndBanner)
{
    NEED_SSHD(authSshd());
    {
        Conn c(authSshd().port);
        ASSERT_TRUE(c.ok) << logText(c.log);
        int reason = 9;
        bool change = true;
        EXPECT_TRUE(c.password("pxtest", kPassword, reason, change)) << logText(c.log);
        EXPECT_EQ(0, reason);
        EXPECT_FALSE(change);
        EXPECT_NE(std::string::npos, std::string(c.t->m_authBanner.getUtf8()).find("velmora auth tests"));
        EXPECT_NE(std::string::npos, c.json().find("Login and password are correct")) << c.json();
        EXPECT_NE(std::string::npos, c.json().find("publickey")) << c.json();
        EXPECT_EQ(std::string::npos, logText(c.log).find(kPassword));
    }
    {
        Conn c(authSshd().port);
        ASSERT_TRUE(c.ok);
        int reason = 0;
        bool change = false;
        EXPECT_FALSE(c.password("pxtest", "WrongPassword", reason, change));
        EXPECT_EQ(5, reason) << logText(c.log);
        EXPECT_NE(std::string::npos, c.json().find("Invalid login and/or password"));
        // The same connection then takes the right password.
        EXPECT_TRUE(c.password("pxtest", kPassword, reason, change)) << logText(c.log);
    }
}

TEST(SshAuthServer, NoPasswordMethodGivesCode3)
{
    NEED_SSHD(pkOnlySshd());
    Conn c(pkOnlySshd().port);
    ASSERT_TRUE(c.ok);
    int reason = 0;
    bool change = false;
    EXPECT_FALSE(c.password("pxtest", kPassword, reason, change));
    EXPECT_EQ(3, reason) << logText(c.log);
}

TEST(SshAuthServer, GetAuthMethodsListsTheServersMethods)
{
    NEED_SSHD(authSshd());
    Conn c(authSshd().port);
    ASSERT_TRUE(c.ok);
    StringBuffer methods;
    ASSERT_TRUE(c.t->getAuthMethods(c.sp, methods, c.log)) << logText(c.log);
    EXPECT_STREQ("publickey,password", methods.getString());
}

TEST(SshAuthServer, PublicKeysOfEveryType)
{
    NEED_SSHD(authSshd());
    for (const std::string &name : keys().names) {
        if (name == "dsa")
            continue;
        SCOPED_TRACE(name);
        _vmPublicKey key;
        ASSERT_TRUE(loadKey(keys().dir + "/" + name, key));
        // The public blob is the one ssh-keygen wrote.
        DataBuffer blob;
        LogNull quiet;
        ASSERT_TRUE(SshMessage::keyToPuttyPublicKeyBlob(key, blob, quiet));
        StringBuffer b64;
        blob.encodeDB("base64", b64);
        const std::string pub = testcommon::readFile(keys().dir + "/" + name + ".pub");
        EXPECT_NE(std::string::npos, pub.find(" " + std::string(b64.getString()) + " ")) << pub;

        Conn c(authSshd().port);
        ASSERT_TRUE(c.ok);
        int reason = 9;
        EXPECT_TRUE(c.key("pxtest", nullptr, key, reason)) << logText(c.log);
        EXPECT_EQ(0, reason);
        EXPECT_NE(std::string::npos, c.json().find("Key is correct")) << c.json();
        if (name.rfind("rsa", 0) == 0) {
            EXPECT_NE(std::string::npos, logText(c.log).find("rsa-sha2-512"));
        }
    }
}

TEST(SshAuthServer, DsaKeyOnTheServerThatAcceptsIt)
{
    NEED_SSHD(dsaSshd());
    _vmPublicKey key;
    ASSERT_TRUE(loadKey(keys().dir + "/dsa", key));
    Conn c(dsaSshd().port);
    ASSERT_TRUE(c.ok);
    int reason = 9;
    EXPECT_TRUE(c.key("pxtest", nullptr, key, reason)) << logText(c.log);
    EXPECT_NE(std::string::npos, c.json().find("\"dsa\"")) << c.json();
}

TEST(SshAuthServer, WrongKeyIsRefused)
{
    NEED_SSHD(authSshd());
    _vmPublicKey key;
    ASSERT_TRUE(loadKey(keys().dir + "/stranger", key));
    Conn c(authSshd().port);
    ASSERT_TRUE(c.ok);
    int reason = 0;
    EXPECT_FALSE(c.key("pxtest", kPassword, key, reason));
    EXPECT_EQ(5, reason) << logText(c.log);
    EXPECT_NE(std::string::npos, c.json().find("Key or username is incorrect")) << c.json();
}

TEST(SshAuthServer, KeyThenPasswordCompletes)
{
    NEED_SSHD(pkPwSshd());
    _vmPublicKey key;
    ASSERT_TRUE(loadKey(keys().dir + "/ed25519", key));
    {
        Conn c(pkPwSshd().port);
        ASSERT_TRUE(c.ok);
        int reason = 9;
        EXPECT_TRUE(c.key("pxtest", kPassword, key, reason)) << logText(c.log);
        EXPECT_NE(std::string::npos, c.json().find("Key and password are both correct")) << c.json();
        EXPECT_NE(std::string::npos, c.json().find("publickey success. continue")) << c.json();
    }
    {
        // Without the password the key alone is not enough.
        Conn c(pkPwSshd().port);
        ASSERT_TRUE(c.ok);
        int reason = 0;
        EXPECT_FALSE(c.key("pxtest", nullptr, key, reason));
        EXPECT_EQ(5, reason);
    }
    {
        // A wrong password after the key.
        Conn c(pkPwSshd().port);
        ASSERT_TRUE(c.ok);
        int reason = 0;
        EXPECT_FALSE(c.key("pxtest", "nope", key, reason));
        EXPECT_EQ(5, reason);
        EXPECT_NE(std::string::npos, c.json().find("Password is incorrect")) << c.json();
    }
}

TEST(SshAuthServer, KeyboardInteractiveThroughPam)
{
    NEED_SSHD(pamSshd());
    {
        Conn c(pamSshd().port);
        ASSERT_TRUE(c.ok);
        int reason = 9;
        bool change = true;
        EXPECT_TRUE(c.password("pxtest", kPassword, reason, change)) << logText(c.log);
        EXPECT_NE(std::string::npos, c.json().find("keyboard-interactive")) << c.json();
        EXPECT_EQ(std::string::npos, logText(c.log).find(kPassword));
    }
    {
        Conn c(pamSshd().port);
        ASSERT_TRUE(c.ok);
        XString user, xml, resp;
        user.setFromUtf8("pxtest");
        ASSERT_TRUE(c.t->startKeyboardAuth(user, xml, c.sp, c.log)) << logText(c.log);
        EXPECT_STREQ("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<infoRequest numPrompts=\"1\">\r\n"
                     "\t<name>\t</name>\r\n\t<instruction>\t</instruction>\r\n"
                     "\t<prompt1 echo=\"0\">Password: </prompt1>\r\n</infoRequest>\r\n",
                     xml.getUtf8());
        resp.setFromUtf8("<resp><response1>Secret123</response1></resp>");
        EXPECT_TRUE(c.t->continueKeyboardAuth(resp, xml, c.sp, c.log)) << logText(c.log);
        EXPECT_STREQ("<success>USERAUTH success</success>", xml.getUtf8());
        EXPECT_EQ(std::string::npos, logText(c.log).find(kPassword));
    }
}

TEST(SshAuthServer, AsyncsshNoAuthenticationNeeded)
{
    nettest::PythonPeer *p = authPeer();
    if (!p)
        VM_SKIP(package) << "python3-asyncssh is not available";
    Conn c(p->port);
    ASSERT_TRUE(c.ok) << logText(c.log);
    int reason = 9;
    bool change = true;
    EXPECT_TRUE(c.password("noauth", "whatever", reason, change)) << logText(c.log);
    EXPECT_EQ(0, reason);
    EXPECT_NE(std::string::npos, c.json().find("No password required")) << c.json();
}

TEST(SshAuthServer, AsyncsshPasswordChange)
{
    nettest::PythonPeer *p = authPeer();
    if (!p)
        VM_SKIP(package) << "python3-asyncssh is not available";
    {
        Conn c(p->port);
        ASSERT_TRUE(c.ok);
        int reason = 0;
        bool change = false;
        EXPECT_FALSE(c.password("chg", "OldPw1", reason, change));
        EXPECT_EQ(7, reason) << logText(c.log);
        EXPECT_TRUE(change);
    }
    {
        Conn c(p->port);
        ASSERT_TRUE(c.ok);
        int reason = 9;
        bool change = true;
        EXPECT_TRUE(c.password("chg", "|OldPw1|NewPw2|", reason, change)) << logText(c.log);
        EXPECT_EQ(0, reason);
    }
    {
        Conn c(p->port);
        ASSERT_TRUE(c.ok);
        int reason = 0;
        bool change = false;
        EXPECT_FALSE(c.password("chg", "|OldPw1|Other|", reason, change));
        EXPECT_EQ(5, reason) << logText(c.log);
    }
}

TEST(SshAuthServer, AsyncsshTwoPromptsStepByStep)
{
    nettest::PythonPeer *p = authPeer();
    if (!p)
        VM_SKIP(package) << "python3-asyncssh is not available";
    Conn c(p->port);
    ASSERT_TRUE(c.ok);
    XString user, xml, resp;
    user.setFromUtf8("kbd");
    ASSERT_TRUE(c.t->startKeyboardAuth(user, xml, c.sp, c.log)) << logText(c.log);
    const std::string x = xml.getUtf8();
    EXPECT_NE(std::string::npos, x.find("<infoRequest numPrompts=\"2\">")) << x;
    EXPECT_NE(std::string::npos, x.find("\t<prompt1 echo=\"0\">Password: </prompt1>\r\n")) << x;
    EXPECT_NE(std::string::npos, x.find("\t<prompt2 echo=\"1\">Token: </prompt2>\r\n")) << x;
    resp.setFromUtf8("<r><response1>pw</response1><response2>tok</response2></r>");
    EXPECT_TRUE(c.t->continueKeyboardAuth(resp, xml, c.sp, c.log)) << logText(c.log);
    EXPECT_STREQ("<success>USERAUTH success</success>", xml.getUtf8());
}

// A throw-away user with the given password (created once, the password set each time).
bool throwAwayUser(const std::string &name, const std::string &password)
{
    return sh(testcommon::underUserDbLock("id " + name + " >/dev/null 2>&1 || useradd -m -s /bin/bash " + name +
                                          " >/dev/null 2>&1; echo " + name + ":" + password + " | chpasswd")) == 0;
}

TEST(SshAuthServer, LockedAccountRefusesEvenTheKey)
{
    NEED_SSHD(authSshd());
    if (!throwAwayUser("pxlocked", "Locked-Pw-1") || sh(testcommon::underUserDbLock("usermod -L pxlocked")) != 0)
        VM_SKIP(peer) << "cannot make the user pxlocked";
    _vmPublicKey key;
    ASSERT_TRUE(loadKey(keys().dir + "/ed25519", key));
    Conn c(authSshd().port);
    ASSERT_TRUE(c.ok);
    int reason = 0;
    EXPECT_FALSE(c.key("pxlocked", nullptr, key, reason));
    EXPECT_NE(0, reason) << logText(c.log);
}

TEST(SshAuthServer, PamExpiredPasswordIsChangedThroughTheChangeForm)
{
    NEED_SSHD(pamSshd());
    if (!throwAwayUser("pxexpire", "Expire-Old-91") || sh(testcommon::underUserDbLock("chage -d 0 pxexpire")) != 0)
        VM_SKIP(peer) << "cannot make the user pxexpire";
    {
        Conn c(pamSshd().port);
        ASSERT_TRUE(c.ok);
        int reason = 9;
        bool change = false;
        EXPECT_TRUE(c.password("pxexpire", "|Expire-Old-91|Fresh-New-2027|", reason, change)) << logText(c.log);
        EXPECT_TRUE(change);
        EXPECT_EQ(std::string::npos, logText(c.log).find("Fresh-New-2027"));
        EXPECT_EQ(std::string::npos, logText(c.log).find("Expire-Old-91"));
    }
    {
        // The new password is now the one.
        Conn c(pamSshd().port);
        ASSERT_TRUE(c.ok);
        int reason = 9;
        bool change = true;
        EXPECT_TRUE(c.password("pxexpire", "Fresh-New-2027", reason, change)) << logText(c.log);
    }
}

// A new channel of the type for openChannel; direct-tcpip to 127.0.0.1:port.
SshChannel *newChannel(const char *type, int port = 0)
{
    SshChannel *ch = SshChannel::createNewObject();
    ch->m_channelType.setString(type);
    ch->m_channelKind = 2;
    ch->m_clientInitialWindowSize = 2097152;
    ch->m_clientMaxPacketSize = 32768;
    ch->m_directTcpHost.setString("127.0.0.1");
    ch->m_directTcpPort = (unsigned)port;
    return ch;
}

TEST(SshAuthServer, ChannelsOpenAfterLogin)
{
    NEED_SSHD(authSshd());
    Conn c(authSshd().port);
    ASSERT_TRUE(c.ok);
    int reason = 0;
    bool change = false;
    ASSERT_TRUE(c.password("pxtest", kPassword, reason, change)) << logText(c.log);

    struct Case {
        const char *type;
        int port; // -1: a listening port, 0: none, -2: a closed port
        bool ok;
        unsigned int reasonCode;
        const char *text;
    } cases[] = {
        {"session", 0, true, 0, ""},
        {"direct-tcpip", -1, true, 0, ""},
        {"direct-tcpip", -2, false, 2, "Connection refused"},
        {"no-such-type@velmora", 0, false, 2, "open failed"},
    };
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    ASSERT_EQ(0, bind(listener, (sockaddr *)&a, sizeof a));
    ASSERT_EQ(0, listen(listener, 4));
    getsockname(listener, (sockaddr *)&a, &alen);
    const int openPort = ntohs(a.sin_port);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.type);
        const int port = k.port == -1 ? openPort : k.port == -2 ? nettest::freePort() : 0;
        int msgType = 0;
        unsigned int num = 0, code = 0;
        StringBuffer why;
        bool gone = false;
        SshReadParams rp;
        c.t->setDefaultSshReadParamsTimeouts(rp);
        const bool ok = c.t->openChannel(newChannel(k.type, port), msgType, num, code, why, rp, c.sp, c.log, gone);
        EXPECT_EQ(k.ok, ok) << logText(c.log);
        EXPECT_FALSE(gone);
        if (ok) {
            EXPECT_EQ(91, msgType);
            EXPECT_GE(num, 100u);
            EXPECT_TRUE(c.t->m_channelPool.channelExists(num, c.log));
        } else {
            EXPECT_EQ(92, msgType);
            EXPECT_EQ(0xFFFFFFFFu, num);
            EXPECT_EQ(k.reasonCode, code);
            EXPECT_NE(std::string::npos, std::string(why.getString()).find(k.text)) << why.getString();
        }
    }
    close(listener);
}

TEST(SshAuthServer, SessionRequestsGetTheServersReply)
{
    NEED_SSHD(authSshd());
    Conn c(authSshd().port);
    ASSERT_TRUE(c.ok);
    int reason = 0;
    bool change = false;
    ASSERT_TRUE(c.password("pxtest", kPassword, reason, change)) << logText(c.log);
    auto open = [&](SshChannelInfo &info) {
        int msgType = 0;
        unsigned int num = 0, code = 0;
        StringBuffer why;
        bool gone = false;
        SshReadParams rp;
        c.t->setDefaultSshReadParamsTimeouts(rp);
        return c.t->openChannel(newChannel("session"), msgType, num, code, why, rp, c.sp, c.log, gone) &&
               c.t->m_channelPool.getOpenChannelInfo2(num, info);
    };
    SshReadParams rp;
    c.t->setDefaultSshReadParamsTimeouts(rp);
    bool gone = false;
    // All channels open first: until channel messages are processed by the reader, a message
    // of a finished channel arriving during an open would end that open.
    SshChannelInfo info, badSub, sftp;
    ASSERT_TRUE(open(info)) << logText(c.log);
    ASSERT_TRUE(open(badSub)) << logText(c.log);
    ASSERT_TRUE(open(sftp)) << logText(c.log);
    XString sub;
    sub.setFromUtf8("no-such-subsystem");
    EXPECT_FALSE(c.t->sendReqSubsystem(badSub, sub, rp, c.sp, c.log, gone));
    sub.setFromUtf8("sftp");
    EXPECT_TRUE(c.t->sendReqSubsystem(sftp, sub, rp, c.sp, c.log, gone)) << logText(c.log);

    XString name, value;
    name.setFromUtf8("LC_TEST");
    value.setFromUtf8("velmora");
    EXPECT_TRUE(c.t->sendReqSetEnv(info, name, value, rp, c.sp, c.log, gone)) << logText(c.log);
    name.setFromUtf8("NOT_ACCEPTED_VAR");
    EXPECT_FALSE(c.t->sendReqSetEnv(info, name, value, rp, c.sp, c.log, gone));
    EXPECT_NE(std::string::npos, logText(c.log).find("Received FAILURE response to env request."));
    XString term;
    term.setFromUtf8("xterm");
    SshNameList modes;
    ExtIntArray values;
    modes.appendString("ECHO");
    values.append(0);
    EXPECT_TRUE(c.t->sendReqPty(info, term, 80, 24, 0, 0, modes, values, rp, c.sp, c.log, gone)) << logText(c.log);
    DataBuffer cmd;
    cmd.append("true\0ignored", 12);
    EXPECT_TRUE(c.t->sendReqExec(info, cmd, rp, c.sp, c.log, gone)) << logText(c.log);
    EXPECT_FALSE(gone);
    EXPECT_TRUE(c.t->channelSendEof(info.m_clientChannelNum, c.sp, c.log)) << logText(c.log);
    EXPECT_TRUE(c.t->channelSendClose2(info.m_clientChannelNum, c.sp, c.log)) << logText(c.log);
    SshChannelInfo after;
    ASSERT_TRUE(c.t->m_channelPool.getOpenChannelInfo2(info.m_clientChannelNum, after));
    EXPECT_TRUE(after.m_sentEof);
    EXPECT_TRUE(after.m_sentClose);
    // Unknown channels: EOF fails, CLOSE counts as done.
    EXPECT_FALSE(c.t->channelSendEof(0xFFFFFFF0u, c.sp, c.log));
    EXPECT_TRUE(c.t->channelSendClose2(0xFFFFFFF0u, c.sp, c.log));
}

} // namespace
