// The SSH object's connection and authentication through the public handle: GetAuthMethods,
// every AuthFailReason a real server gives (1 not connected, 2 no private key, 3 no usable
// method, 5 refused, 6 already authenticated, 7 password change), keyboard-interactive as XML
// with the PAM sshd and the two-prompt asyncssh server, public-key logins, secure strings,
// and the known-hosts decision with the fingerprints of ssh-keygen -l.
#include <gtest/gtest.h>

#include <string>

#include "SshObjectRig.h"
#include "api/VmSecureString.h"
#include "ssh/SshAuthPeers.h"
#include "ssh/VmSshKey.h"
#include "common/TestSkip.h"

using namespace sshtest;

namespace {

// Fills k in two steps: loadText reads the file as text, and FromOpenSshPrivateKey parses that
// text. A null text returns false before the parse, so one ASSERT_TRUE at the caller covers a file
// that cannot be read as well as one that cannot be parsed.
bool loadKey(VmSshKey &k, const std::string &path)
{
    k.put_Utf8(true);
    const char *text = k.loadText(path.c_str());
    return text && k.FromOpenSshPrivateKey(text);
}

// The query for the method list uses up the connection: afterwards the handle is disconnected, so
// even the right password fails with code 1 and not with 5.
TEST(SshObjectAuth, GetAuthMethodsThenDisconnected)
{
    if (!defaultSshd().ready)
        VM_SKIP_FOR(defaultSshd().why);
    ObjConn c(defaultSshd().port, false);
    ASSERT_TRUE(c.ok) << errText(c.s);
    EXPECT_EQ("publickey,password", str(c.s.getAuthMethods())) << errText(c.s);
    EXPECT_FALSE(c.s.get_IsConnected());
    EXPECT_FALSE(c.s.AuthenticatePw("pxtest", kPw));
    EXPECT_EQ(1, c.s.get_AuthFailReason());
}

// Each code is produced on a connection of its own, so none can be left over from the case before.
// The last two blocks run only when their server is available; without it the test still passes,
// with codes 3 and 7 unchecked.
TEST(SshObjectAuth, FailReasonCodes)
{
    if (!defaultSshd().ready)
        VM_SKIP_FOR(defaultSshd().why);
    VmSsh none;
    EXPECT_FALSE(none.AuthenticatePw("pxtest", kPw));
    EXPECT_EQ(1, none.get_AuthFailReason());
    {
        ObjConn c(defaultSshd().port, false);
        ASSERT_TRUE(c.ok);
        EXPECT_FALSE(c.s.AuthenticatePw("pxtest", "wrong-password"));
        EXPECT_EQ(5, c.s.get_AuthFailReason()) << errText(c.s);
        // The error text may describe the failure but must not quote the password. In these tests
        // a find that equals npos means "does not contain", and one that differs from npos means
        // "contains".
        EXPECT_EQ(std::string::npos, errText(c.s).find("wrong-password"));
    }
    {
        // Connects, logs in and keeps the session log; ok is true only if both the connect and the
        // login worked.
        ObjConn c(defaultSshd().port, true, true);
        ASSERT_TRUE(c.ok) << errText(c.s);
        EXPECT_EQ(0, c.s.get_AuthFailReason());
        // The password is the right one, so the refusal comes from the state of the connection and
        // not from the credentials.
        EXPECT_FALSE(c.s.AuthenticatePw("pxtest", kPw));
        EXPECT_EQ(6, c.s.get_AuthFailReason());
        EXPECT_NE(std::string::npos, errText(c.s).find("Already authenticated."));
        EXPECT_EQ(std::string::npos, str(c.s.sessionLog()).find(kPw));
        // Without this check the one above would also pass on an empty log: the login must be
        // recorded, only without its password.
        EXPECT_NE(std::string::npos, str(c.s.sessionLog()).find("USERAUTH"));
    }
    {
        ObjConn c(defaultSshd().port, false);
        ASSERT_TRUE(c.ok);
        // One key object stays empty and the other gets just the public half. Both logins end with
        // code 2, so the error text is what tells the two cases apart.
        VmSshKey empty, pub;
        EXPECT_FALSE(c.s.AuthenticatePk("pxtest", empty));
        EXPECT_EQ(2, c.s.get_AuthFailReason());
        EXPECT_NE(std::string::npos, errText(c.s).find("The SSH key object did not contain a loaded private key."));
        ASSERT_TRUE(keys().ok);
        pub.put_Utf8(true);
        // str turns a null text into an empty string, so the parser gets a valid pointer in any
        // case. The temporary string lives until the end of the whole expression, which is long
        // enough for the call.
        ASSERT_TRUE(pub.FromOpenSshPublicKey(str(pub.loadText((keys().dir + "/ed25519.pub").c_str())).c_str()));
        EXPECT_FALSE(c.s.AuthenticatePk("pxtest", pub));
        EXPECT_EQ(2, c.s.get_AuthFailReason());
        EXPECT_NE(std::string::npos, errText(c.s).find("Requires a private key, not a public key."));
    }
    if (pkOnlySshd().ready) {
        ObjConn c(pkOnlySshd().port, false);
        ASSERT_TRUE(c.ok);
        // The right password is offered to a server that takes none, so the code must be 3 (no
        // usable method) and not 5 (refused).
        EXPECT_FALSE(c.s.AuthenticatePw("pxtest", kPw));
        EXPECT_EQ(3, c.s.get_AuthFailReason()) << errText(c.s);
    }
    if (nettest::PythonPeer *p = authPeer()) {
        ObjConn c(p->port, false);
        ASSERT_TRUE(c.ok) << errText(c.s);
        // For this account the server answers the password with a request to change it. That
        // counts as a failed login, and the property checked below tells the application why.
        EXPECT_FALSE(c.s.AuthenticatePw("chg", "OldPw1"));
        EXPECT_EQ(7, c.s.get_AuthFailReason()) << errText(c.s);
        EXPECT_TRUE(c.s.get_PasswordChangeRequested());
    }
}

// sshd ends the connection with DISCONNECT after too many failed logins: the code and the
// text land in DisconnectCode and DisconnectReason, and the object is disconnected.
TEST(SshObjectAuth, TooManyFailuresDisconnect)
{
    if (!defaultSshd().ready)
        VM_SKIP_FOR(defaultSshd().why);
    ObjConn c(defaultSshd().port, false);
    ASSERT_TRUE(c.ok);
    // The loop ends as soon as the handle reports the disconnect, so the server's own limit need
    // not be known. The bound of 12 keeps a server that never hangs up from looping forever; the
    // check after the loop then fails.
    for (int i = 0; i < 12 && c.s.get_IsConnected(); ++i)
        EXPECT_FALSE(c.s.AuthenticatePw("pxtest", "not-the-password"));
    EXPECT_FALSE(c.s.get_IsConnected());
    // In the SSH transport protocol, disconnect code 2 stands for a protocol error.
    EXPECT_EQ(2, c.s.get_DisconnectCode()) << errText(c.s);
    EXPECT_NE(std::string::npos, str(c.s.disconnectReason()).find("Too many authentication failures"))
        << str(c.s.disconnectReason());
}

// The key is parsed once and serves three connections to the server that takes public keys. The
// last part goes to the default sshd, where a password alone is enough.
TEST(SshObjectAuth, PublicKeyAndSecureStrings)
{
    if (!pkOnlySshd().ready || !keys().ok)
        VM_SKIP_FOR(pkOnlySshd().why);
    VmSshKey key;
    ASSERT_TRUE(loadKey(key, keys().dir + "/ed25519"));
    {
        ObjConn c(pkOnlySshd().port, false);
        ASSERT_TRUE(c.ok);
        ASSERT_TRUE(c.s.AuthenticatePk("pxtest", key)) << errText(c.s);
        // Running a command shows that the login led to a usable session; echo adds the newline to
        // the expected text.
        EXPECT_EQ("pk\n", str(c.s.quickCommand("echo pk", "utf-8")));
        // The server sends the banner during authentication, and it must still be readable after
        // the login and a command.
        EXPECT_EQ("Welcome to the velmora auth tests\n", str(c.s.userAuthBanner()));
    }
    {
        ObjConn c(pkOnlySshd().port, false);
        ASSERT_TRUE(c.ok);
        // A password alone fails on this server with code 3, as FailReasonCodes shows, so a
        // success here must come from the key.
        EXPECT_TRUE(c.s.AuthenticatePwPk("pxtest", kPw, key)) << errText(c.s);
    }
    {
        ObjConn c(pkOnlySshd().port, false);
        ASSERT_TRUE(c.ok);
        VmSecureString login, pw;
        login.Append("pxtest");
        pw.Append(kPw);
        // The same combined login, with the name and the password taken from secure strings; the
        // key is passed as before.
        EXPECT_TRUE(c.s.AuthenticateSecPwPk(login, pw, key)) << errText(c.s);
    }
    ObjConn c(defaultSshd().port, false);
    ASSERT_TRUE(c.ok);
    VmSecureString login, pw;
    login.Append("pxtest");
    pw.Append(kPw);
    ASSERT_TRUE(c.s.AuthenticateSecPw(login, pw)) << errText(c.s);
    EXPECT_EQ(std::string::npos, errText(c.s).find(kPw));
}

TEST(SshObjectAuth, KeyboardInteractiveXmlWithPam)
{
    if (!pamSshd().ready)
        VM_SKIP_FOR(pamSshd().why);
    // No login here, because the keyboard-interactive exchange below is the login. The log is kept
    // for the password check at the end.
    ObjConn c(pamSshd().port, false, true);
    ASSERT_TRUE(c.ok) << errText(c.s);
    // The methods are asked for on a temporary connection, since the query leaves its connection
    // disconnected and c is still needed. The temporary lives until the whole expression ends, so
    // str copies the text while the handle still exists.
    EXPECT_EQ("publickey,keyboard-interactive", str(ObjConn(pamSshd().port, false).s.getAuthMethods()));
    const std::string xml = str(c.s.startKeyboardAuth("pxtest"));
    EXPECT_NE(std::string::npos, xml.find("<infoRequest numPrompts=\"1\">")) << xml << errText(c.s);
    // The value echo="0" tells the application not to show what the user types for this prompt.
    EXPECT_NE(std::string::npos, xml.find("<prompt1 echo=\"0\">Password: </prompt1>")) << xml;
    // Answers are matched to prompts by number: response1 belongs to prompt1. The name of the
    // outer element is free, as the two-prompt test passes a different one.
    const std::string done = str(c.s.continueKeyboardAuth("<response><response1>Secret123</response1></response>"));
    EXPECT_EQ("<success>USERAUTH success</success>", done) << errText(c.s);
    EXPECT_EQ("kbd\n", str(c.s.quickCommand("echo kbd", "utf-8")));
    // A password login falls back to keyboard-interactive on this server.
    ObjConn pw(pamSshd().port, true);
    ASSERT_TRUE(pw.ok) << errText(pw.s);
    EXPECT_EQ("pw\n", str(pw.s.quickCommand("echo pw", "utf-8")));
    EXPECT_EQ(std::string::npos, errText(c.s).find(kPw));
    EXPECT_EQ(std::string::npos, str(c.s.sessionLog()).find(kPw));
}

TEST(SshObjectAuth, KeyboardInteractiveTwoPrompts)
{
    nettest::PythonPeer *p = authPeer();
    if (!p)
        VM_SKIP(package) << "python3-asyncssh is not available";
    ObjConn c(p->port, false);
    ASSERT_TRUE(c.ok) << errText(c.s);
    // For this user the server asks two questions in one request, so both answers go back in a
    // single call.
    const std::string xml = str(c.s.startKeyboardAuth("kbd"));
    EXPECT_NE(std::string::npos, xml.find("<infoRequest numPrompts=\"2\">")) << xml;
    // The second prompt has echo="1": unlike a password, the token may be shown while it is typed.
    EXPECT_NE(std::string::npos, xml.find("<prompt2 echo=\"1\">Token: </prompt2>")) << xml;
    EXPECT_EQ("<success>USERAUTH success</success>",
              str(c.s.continueKeyboardAuth("<r><response1>pw</response1><response2>tok</response2></r>")))
        << errText(c.s);
    // The wrong answers need a new connection, because c is already authenticated.
    ObjConn bad(p->port, false);
    ASSERT_TRUE(bad.ok);
    // A null here means that no exchange was started, and then there would be nothing to continue.
    ASSERT_NE(nullptr, bad.s.startKeyboardAuth("kbd"));
    const std::string again = str(bad.s.continueKeyboardAuth("<r><response1>no</response1><response2>x</response2></r>"));
    // Only the lack of a success is required; whether the server asks again or gives up is left
    // open.
    EXPECT_EQ(std::string::npos, again.find("<success>")) << again;
}

// ---------------------------------------------------------------- host keys

std::string pubLine(const std::string &pubPath)
{
    std::string t = testcommon::readFile(pubPath);
    // Finds the second space, so the line "ssh-ed25519 KEY note" is cut to "ssh-ed25519 KEY",
    // which is what follows the host field in a known-hosts line. If there is no second space,
    // find gives npos and substr keeps the whole text.
    const size_t sp = t.find(' ', t.find(' ') + 1);
    return t.substr(0, sp);
}

// The second field of ssh-keygen -l -E hash for a public key file ("MD5:..." or "SHA256:...").
std::string keygenFingerprint(const std::string &pubPath, const char *hash)
{
    std::string out;
    testcommon::runTool(std::string("ssh-keygen -l -E ") + hash + " -f " + pubPath, nullptr, out, 30);
    // For the output "256 SHA256:abc note (ED25519)" a is 3 and b is 14, so the result is the 10
    // characters "SHA256:abc".
    const size_t a = out.find(' ');
    const size_t b = out.find(' ', a + 1);
    // Output without a space means that the tool gave no fingerprint. The search for b is harmless
    // then, because npos + 1 wraps to 0.
    return a == std::string::npos ? "" : out.substr(a + 1, b - a - 1);
}

// HostKeyFingerprint's text for a public key file as ssh-keygen gives it: the type of the
// line, the size in bits and the MD5 digest ("ssh-ed25519 256 aa:bb:...").
std::string keygenMd5Text(const std::string &pubPath)
{
    std::string out;
    testcommon::runTool("ssh-keygen -l -E md5 -f " + pubPath, nullptr, out, 30);
    const std::string line = testcommon::readFile(pubPath);
    const std::string md5 = keygenFingerprint(pubPath, "md5");
    // Without the prefix there is no usable digest. The empty result makes the caller's check of
    // the expected text fail, so it is never compared as if it were a fingerprint.
    if (md5.compare(0, 4, "MD5:") != 0)
        return "";
    // The type comes from the key file, because ssh-keygen prints it in another form, such as
    // (ED25519). The size is the first field of its output, and substr(4) drops the "MD5:".
    return line.substr(0, line.find(' ')) + " " + out.substr(0, out.find(' ')) + " " + md5.substr(4);
}

// Each call makes a directory of its own and returns the path of the file in it. The caller has to
// remove the directory, which it finds by cutting the path at its last slash.
std::string writeKnownHosts(const std::string &name, const std::string &text)
{
    const std::string dir = makeTempDir("objkh");
    const std::string path = dir + "/" + name;
    testcommon::writeFile(path, text);
    return path;
}

// The decision table for host keys. Each case writes its own known-hosts file, connects with a new
// handle, and then checks the decision, the fingerprints and what was sent to a refused server.
TEST(SshObjectAuth, KnownHostsDecisions)
{
    Sshd &d = ed25519OnlySshd();
    if (!d.ready)
        VM_SKIP_FOR(d.why);
    // Known-hosts files write a host on a port other than 22 as [host]:port, so the port is part
    // of what must match.
    const std::string hostField = "[127.0.0.1]:" + std::to_string(d.port);
    const std::string right = pubLine(d.hostKeys["ed25519"] + ".pub");
    const std::string otherDir = makeTempDir("objkhkeys");
    // Makes two keys that the server does not have, one of the server's type and one of another
    // type. The empty passphrase keeps ssh-keygen from asking for one.
    ASSERT_EQ(0, sh("ssh-keygen -q -t ed25519 -N '' -f " + otherDir + "/other && ssh-keygen -q -t rsa -b 2048 -N '' -f " +
                    otherDir + "/otherrsa"));
    const std::string wrong = pubLine(otherDir + "/other.pub");
    const std::string rsaOnly = pubLine(otherDir + "/otherrsa.pub");
    // A host that is listed with another key, or only with a key of another type, is refused even
    // when unknown hosts are allowed. The "unknown host" rows hold the right key under port 1, so
    // no entry applies to the server and refuseUnknown alone decides.
    struct Case {
        const char *name;
        std::string file;
        bool refuseUnknown;
        bool connects;
    } cases[] = {
        {"right key", hostField + " " + right + "\n", false, true},
        {"wrong key", hostField + " " + wrong + "\n", false, false},
        {"unlisted type", hostField + " " + rsaOnly + "\n", false, false},
        {"unknown host", "[127.0.0.1]:1 " + right + "\n", false, true},
        {"unknown host refused", "[127.0.0.1]:1 " + right + "\n", true, false},
        {"right key with refusal on", hostField + " " + right + "\n", true, true},
    };
    const std::string presentedSha = keygenFingerprint(d.hostKeys["ed25519"] + ".pub", "sha256");
    const std::string presentedMd5 = keygenMd5Text(d.hostKeys["ed25519"] + ".pub");
    // A position of 0 means that the text starts this way. An empty text would give npos and stop
    // the test here.
    ASSERT_EQ(0u, presentedMd5.find("ssh-ed25519 256 ")) << presentedMd5;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        VmSsh s;
        s.put_Utf8(true);
        s.put_KeepSessionLog(true);
        const std::string path = writeKnownHosts("known_hosts", k.file);
        s.put_KnownHostsFile(path.c_str());
        // The file and this flag are set before Connect, because the host key is judged while
        // connecting.
        s.put_RefuseUnknownHosts(k.refuseUnknown);
        EXPECT_EQ(k.connects, s.Connect("127.0.0.1", d.port)) << errText(s);
        if (std::string(k.name) == "wrong key") {
            EXPECT_NE(std::string::npos, errText(s).find(presentedSha)) << errText(s);
            // The error names the key on file as well as the one presented, so that a user can
            // compare them.
            EXPECT_NE(std::string::npos, errText(s).find(keygenFingerprint(otherDir + "/other.pub", "sha256")));
        }
        // Connected or refused, the fingerprints are those of the key the server presented,
        // so that an application can show the user the key it refused.
        EXPECT_EQ(presentedMd5, str(s.hostKeyFingerprint()));
        EXPECT_EQ(presentedSha, str(s.hostKeyFingerprintSha256()));
        if (!k.connects) {
            EXPECT_FALSE(s.get_IsConnected());
            // Even an explicit login attempt after the refusal must not reach the server. The log
            // checks below show that neither the service request nor any authentication request
            // was sent.
            EXPECT_FALSE(s.AuthenticatePw("pxtest", kPw));
            const std::string log = str(s.sessionLog());
            EXPECT_EQ(std::string::npos, log.find("USERAUTH_REQUEST")) << log;
            EXPECT_EQ(std::string::npos, log.find("SERVICE_REQUEST")) << log;
        }
        // The next attempt starts without them: nothing listens on port 1.
        EXPECT_FALSE(s.Connect("127.0.0.1", 1));
        EXPECT_EQ("", str(s.hostKeyFingerprint()));
        EXPECT_EQ("", str(s.hostKeyFingerprintSha256()));
        sh("rm -rf " + path.substr(0, path.rfind('/')));
    }
    sh("rm -rf " + otherDir);
}

TEST(SshObjectAuth, FingerprintsEqualSshKeygen)
{
    // The algorithm is only a preference: the first server has an ed25519 key and is still asked
    // for RSA. The test therefore picks the key file by the type that was really used.
    struct Case {
        Sshd *server;
        const char *hostKeyAlg;
    } cases[] = {{&ed25519OnlySshd(), "RSA"}, {&defaultSshd(), "RSA"}, {&defaultSshd(), "DSS"}};
    for (const Case &k : cases) {
        if (!k.server->ready)
            VM_SKIP_FOR(k.server->why);
        VmSsh s;
        s.put_Utf8(true);
        s.put_HostKeyAlg(k.hostKeyAlg);
        ASSERT_TRUE(s.Connect("127.0.0.1", k.server->port)) << errText(s);
        const std::string fp = str(s.hostKeyFingerprint());
        // The fingerprint text is "type bits digest", so its first field names the type of the
        // host key and its last field is the MD5 digest.
        const std::string type = fp.substr(0, fp.find(' '));
        std::string file;
        if (type == "ssh-ed25519")
            file = k.server->hostKeys["ed25519"];
        else if (type == "ssh-rsa")
            file = k.server->hostKeys["rsa"];
        else
            file = k.server->hostKeys["ecdsa"];
        SCOPED_TRACE(fp);
        // An empty path means that the server has no key file of this type, and ssh-keygen would
        // have nothing to read.
        ASSERT_FALSE(file.empty());
        const std::string md5 = keygenFingerprint(file + ".pub", "md5");
        ASSERT_EQ(0u, md5.find("MD5:"));
        EXPECT_EQ(md5.substr(4), fp.substr(fp.rfind(' ') + 1));
        EXPECT_EQ(keygenFingerprint(file + ".pub", "sha256"), str(s.hostKeyFingerprintSha256()));
        s.Disconnect();
        // Disconnect clears the fingerprint, so a key of an ended connection is not taken for a
        // current one.
        EXPECT_EQ("", str(s.hostKeyFingerprint()));
    }
}

TEST(SshObjectAuth, SftpPrefixDefaultPortAndKeptSessionLog)
{
    if (!defaultSshd().ready)
        VM_SKIP_FOR(defaultSshd().why);
    VmSsh s;
    s.put_Utf8(true);
    s.put_KeepSessionLog(true);
    // The scheme in front of the host name is dropped, which the logged host name confirms, while
    // the port that was passed stays in use.
    ASSERT_TRUE(s.Connect(("sftp://127.0.0.1"), defaultSshd().port)) << errText(s);
    EXPECT_NE(std::string::npos, errText(s).find("hostname: 127.0.0.1")) << errText(s);
    EXPECT_EQ(0u, str(s.serverIdentifier()).find("SSH-2.0-OpenSSH"));
    ASSERT_TRUE(s.AuthenticatePw("pxtest", kPw));
    s.Disconnect();
    EXPECT_TRUE(s.get_LastMethodSuccess());
    EXPECT_FALSE(s.get_IsConnected());
    // The log is read after Disconnect on purpose: it must outlive the connection, with lines for
    // both directions and without the password.
    const std::string log = str(s.sessionLog());
    EXPECT_NE(std::string::npos, log.find("TRAN> ")) << log;
    EXPECT_NE(std::string::npos, log.find("TRAN< ")) << log;
    EXPECT_EQ(std::string::npos, log.find(kPw));
    // Port 0 means 22: nothing listens there on this machine, or sshd does; either way the
    // attempt goes to port 22.
    VmSsh z;
    z.put_Utf8(true);
    z.put_ConnectTimeoutMs(2000);
    // The result is ignored, since it depends on the machine; the port named in the error text is
    // what counts.
    z.Connect("127.0.0.1", 0);
    EXPECT_NE(std::string::npos, errText(z).find("port: 22")) << errText(z);
}

TEST(SshObjectAuth, SettingsReadBack)
{
    VmSsh s;
    s.put_Utf8(true);
    EXPECT_EQ("RSA", str(s.hostKeyAlg()));
    // Names for the algorithm are reduced to two values when set: "ssh-rsa" reads back as "RSA"
    // and "ecdsa" as "DSS".
    s.put_HostKeyAlg("ssh-rsa");
    EXPECT_EQ("RSA", str(s.hostKeyAlg()));
    s.put_HostKeyAlg("ecdsa");
    EXPECT_EQ("DSS", str(s.hostKeyAlg()));
    EXPECT_EQ("SSH-2.0-PuTTY_Release_0.70", str(s.clientIdentifier()));
    EXPECT_EQ("ANSI", str(s.reqExecCharset()));
    EXPECT_EQ(30000, s.get_IdleTimeoutMs());
    // A negative timeout is stored as 0.
    s.put_IdleTimeoutMs(-5);
    EXPECT_EQ(0, s.get_IdleTimeoutMs());
    EXPECT_TRUE(s.get_TcpNoDelay());
    EXPECT_TRUE(s.get_StderrToStdout());
    EXPECT_TRUE(s.get_StripColorCodes());
    EXPECT_FALSE(s.get_RefuseUnknownHosts());
    EXPECT_EQ("", str(s.knownHostsFile()));
    EXPECT_EQ(8192, s.get_MaxPacketSize());
    EXPECT_FALSE(s.get_IsConnected());
    EXPECT_EQ(0, s.get_NumOpenChannels());
    // Opening a channel without a connection returns -1 and says so in the error text.
    EXPECT_EQ(-1, s.OpenSessionChannel());
    EXPECT_NE(std::string::npos, errText(s).find("Must first connect to the SSH server."));
}

} // namespace
