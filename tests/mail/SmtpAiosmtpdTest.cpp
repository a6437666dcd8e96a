// The SMTP client against aiosmtpd (tests/mail/data/aiosmtpd_peer.py, started once per test
// process): plain, STARTTLS-required, opportunistic STARTTLS and SMTPS listeners with the test
// CA trusted; LOGIN, PLAIN, CRAM-MD5, XOAUTH2 and NTLM (checked by impacket) with right and
// wrong credentials; recorded envelopes and data equal to what was sent; DSN, 8BITMIME and
// SMTPUTF8 parameters; the size limit and the line length limit of the server.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "SmtpAiosmtpd.h"
#include "SmtpTestUtil.h"
#include "api/VmSettings.h"
#include "http/VelmoraSSPI.h"
#include "common/TestTools.h"
#include "net/NetTestUtil.h"
#include "net/TcpSettings.h"
#include "net/TlsPeers.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace smtptest;
using namespace nettest;

namespace {


// Drives the SMTP client through whole sessions with the shared aiosmtpd process and compares the
// client's result, failure reason and log with the message the server recorded. Most tests skip
// without the server, pick a listener port by name, configure a Client and go through sendOne,
// which returns all of this in one Sent. The server and its message numbers are shared by the
// whole process, so sends must run one at a time. The SmtpSession tests do without the server.
struct Sent {
    bool ok;
    std::string reason, log, record;
};

// Connects and logs in, sends only if that worked, and collects reason and log either way. On
// failure record stays empty, because no new file is expected and waiting for one would only use
// up the time limit.
Sent sendOne(Client &cl, const std::string &data, const char *rcpt = "b@y.test")
{
    Aiosmtpd &srv = aiosmtpd();
    // Taken before the send, so that the new message has the next number: with 4 recorded, the
    // record is read from msg-5.json.
    int before = srv.count();
    SmtpSend job;
    job.m_reversePath.append("a@x.test");
    job.addRecipient(rcpt);
    job.m_data.append(data.data(), (unsigned)data.size());
    Sent s;
    s.ok = cl.connectAndAuth() && cl.send(job);
    s.reason = cl.reason();
    s.log = cl.logText();
    if (s.ok)
        s.record = srv.message(before + 1);
    return s;
}

} // namespace

// A line holding a single dot would end the DATA phase early unless the client doubles leading
// dots. Equality of the recorded data with msg shows that the dots were doubled on the way out and
// restored by the server.
TEST(SmtpAiosmtpd, PlainSendWithDsnAndDotLines)
{
    NEED_AIOSMTPD();
    Client cl(srv.ports["plain"]);
    XString notify("SUCCESS,FAILURE"), envid("ENV42"), ret("HDRS");
    cl.smtp.setDsnParams(notify, envid, ret);
    std::string msg = "From: a@x.test\r\nTo: b@y.test\r\nSubject: dots\r\n\r\n.first\r\n..second\r\n.\r\nend\r\n";
    Sent s = sendOne(cl, msg);
    ASSERT_TRUE(s.ok) << s.log;
    EXPECT_TRUE(cl.smtp.m_capPipelining);
    EXPECT_TRUE(cl.smtp.m_dsnOffered);
    // RET and ENVID belong to the whole message and go on MAIL, in this order; NOTIFY belongs to a
    // recipient and goes on RCPT.
    EXPECT_EQ(jsonField(s.record, "mail"), "FROM:<a@x.test> RET=HDRS ENVID=ENV42") << s.record;
    EXPECT_NE(s.record.find("TO:<b@y.test> NOTIFY=SUCCESS,FAILURE"), std::string::npos) << s.record;
    EXPECT_EQ(b64decode(jsonField(s.record, "data")), msg);
    cl.quit();
}

// Non-ASCII bytes stand in the header, the body and the recipient's local part. The MAIL command
// must then carry both parameters, and the bytes must arrive unchanged.
TEST(SmtpAiosmtpd, EightBitAndUtf8Parameters)
{
    NEED_AIOSMTPD();
    Client cl(srv.ports["plain"]);
    std::string msg = "Subject: caf\xc3\xa9\r\n\r\nna\xc3\xafve\r\n";
    Sent s = sendOne(cl, msg, "j\xc3\xb6rg@y.test");
    ASSERT_TRUE(s.ok) << s.log;
    EXPECT_EQ(jsonField(s.record, "mail"), "FROM:<a@x.test> BODY=8BITMIME SMTPUTF8") << s.record;
    EXPECT_EQ(b64decode(jsonField(s.record, "data")), msg);
    cl.quit();
}

// An unused password or token is an empty string, which the test relies on to choose its checks.
// The NTLM version counts only for the NTLM rows; ok tells whether the whole send succeeds.
struct MechCase {
    const char *method;
    const char *user, *password, *token;
    int ntlmVersion;
    bool ok;
};

// Each mechanism has an accepted and a refused row, and NTLM has one more accepted row for version
// 1.
const MechCase kMechs[] = {
    {"LOGIN", "suser", "Spass#1", "", 2, true},     {"LOGIN", "suser", "wrong", "", 2, false},
    {"PLAIN", "suser", "Spass#1", "", 2, true},     {"PLAIN", "suser", "wrong", "", 2, false},
    {"CRAM-MD5", "suser", "Spass#1", "", 2, true},  {"CRAM-MD5", "suser", "wrong", "", 2, false},
    {"XOAUTH2", "suser", "", "tok-123", 2, true},   {"XOAUTH2", "suser", "", "bad-token", 2, false},
    {"NTLM", "suser", "Spass#1", "", 2, true},      {"NTLM", "suser", "Spass#1", "", 1, true},
    {"NTLM", "suser", "wrong", "", 2, false},
};

class SmtpMechanism : public ::testing::TestWithParam<MechCase> {};

TEST_P(SmtpMechanism, OnThePlainListener)
{
    NEED_AIOSMTPD();
    const MechCase &m = GetParam();
    Client cl(srv.ports["plain"]);
    cl.login(m.user, m.password);
    cl.smtp.m_oauth2AccessToken.setFromUtf8(m.token);
    cl.smtp.m_authMethod.setFromUtf8(m.method);
    XString dom("CORP");
    cl.smtp.m_loginDomain.copyFromX(dom);
    // The NTLM version is a process-wide setting. It is put back right after the send, before the
    // checks, so later tests see the old value.
    int saved = VmSettings::m_defaultNtlmVersion;
    VmSettings::m_defaultNtlmVersion = m.ntlmVersion;
    Sent s = sendOne(cl, "Subject: m\r\n\r\nbody\r\n");
    VmSettings::m_defaultNtlmVersion = saved;
    EXPECT_EQ(s.ok, m.ok) << s.log;
    if (!m.ok) {
        EXPECT_EQ(s.reason, "AuthFailure") << s.log;
    }
    // Searching for an empty string finds it at position 0, so the XOAUTH2 rows, which have no
    // password, must not run this check.
    if (m.password[0]) {
        EXPECT_EQ(s.log.find(m.password), std::string::npos);
    }
    StringBuffer session;
    cl.smtp.getSessionLog(session);
    // The session log must show that credentials were exchanged, but with a placeholder in their
    // place.
    if (m.password[0] || m.token[0]) {
        EXPECT_TRUE(session.containsSubstring("{PasswordOrCredentials}")) << session.getString();
    }
    cl.quit();
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, SmtpMechanism, ::testing::ValuesIn(kMechs));

TEST(SmtpAiosmtpd, StartTlsRequiredOpportunisticAndBeforeCredentials)
{
    NEED_AIOSMTPD();
    // Declared outside the loop, so the trust source outlives each Client that is given its
    // address.
    TestRootTrust root;
    // 0: StartTLS set; 1: StartTLSifPossible; 2: neither, on a server that offers STARTTLS:
    // the login upgrades the connection before the password goes out.
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode == 0 ? "required" : mode == 1 ? "opportunistic" : "before credentials");
        Client cl(srv.ports[mode == 0 ? "starttls" : "opportunistic"]);
        cl.smtp.setTrustSource(&root.trust);
        cl.smtp.m_host.setFromUtf8("localhost");
        cl.login(kUser, kPassword);
        // In mode 2 both flags stay false, so the upgrade can come only from the login step.
        cl.smtp.m_startTls = mode == 0;
        cl.smtp.m_startTlsIfPossible = mode == 1;
        Sent s = sendOne(cl, "Subject: tls\r\n\r\nx\r\n");
        ASSERT_TRUE(s.ok) << s.log;
        EXPECT_TRUE(cl.smtp.isTlsConnection());
        // The client's view is checked above, the server's here. The record holds a bare JSON
        // true, which jsonField returns as text.
        EXPECT_EQ(jsonField(s.record, "tls"), "true") << s.record;
        cl.quit();
    }
}

TEST(SmtpAiosmtpd, ImplicitTlsAndAWrongName)
{
    NEED_AIOSMTPD();
    TestRootTrust root;
    {
        Client cl(srv.ports["smtps"]);
        cl.smtp.setTrustSource(&root.trust);
        cl.smtp.m_host.setFromUtf8("localhost");
        // TLS starts with the connection itself here, without a STARTTLS command.
        cl.smtp.m_smtpSsl = true;
        cl.login(kUser, kPassword);
        Sent s = sendOne(cl, "Subject: smtps\r\n\r\nx\r\n");
        EXPECT_TRUE(s.ok) << s.log;
        EXPECT_TRUE(cl.smtp.getRemoteServerCertVerified());
        cl.quit();
    }
    {
        // This listener presents the self-signed other.test certificate while the client asks for
        // localhost, so connecting must already fail.
        Client cl(srv.ports["othername"]);
        cl.smtp.setTrustSource(&root.trust);
        cl.smtp.m_host.setFromUtf8("localhost");
        cl.smtp.m_smtpSsl = true;
        EXPECT_FALSE(cl.connect());
        EXPECT_EQ(cl.reason(), "ConnectFailed");
    }
}

TEST(SmtpAiosmtpd, ServerLimits)
{
    NEED_AIOSMTPD();
    {
        Client cl(srv.ports["plain"]);
        std::string big = "Subject: big\r\n\r\n";
        // The header is 16 bytes and each line adds 72, so the loop stops after 2084 lines at
        // 150064 bytes. The server refuses that size with a 552 reply.
        while (big.size() < 150000)
            big += std::string(70, 'a') + "\r\n";
        Sent s = sendOne(cl, big);
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.reason, "DataFailure") << s.log;
        EXPECT_NE(s.log.find("552"), std::string::npos) << s.log;
        LogNull nolog;
        // After the refused data the client must not keep the connection for another send.
        EXPECT_FALSE(cl.smtp.isConnected2(nolog));
    }
    {
        Client cl(srv.ports["plain"]);
        // The message is small, but its one line of 2000 characters exceeds the server's line
        // limit.
        Sent s = sendOne(cl, "Subject: long\r\n\r\n" + std::string(2000, 'b') + "\r\n");
        EXPECT_FALSE(s.ok);
        EXPECT_NE(s.log.find("Line too long"), std::string::npos) << s.log;
    }
}

// sendOne asks for a connection each time. With unchanged settings the second call must find the
// open one and say so in the log.
TEST(SmtpAiosmtpd, ReuseWithinTheIdleLimitAndNewConnectionOnChange)
{
    NEED_AIOSMTPD();
    Client cl(srv.ports["plain"]);
    cl.login(kUser, kPassword);
    Sent a = sendOne(cl, "Subject: 1\r\n\r\nx\r\n");
    ASSERT_TRUE(a.ok) << a.log;
    Sent b = sendOne(cl, "Subject: 2\r\n\r\nx\r\n");
    ASSERT_TRUE(b.ok) << b.log;
    EXPECT_NE(b.log.find("Using existing/open SMTP connection to send email."), std::string::npos) << b.log;
    // Another password: the open connection is not used for it.
    XString pw("Other#2");
    cl.smtp.setSmtpPasswordX(pw, cl.log);
    // Reusing the old session would send under a login that no longer matches the settings. The
    // new connection logs in with the changed password, which the server refuses.
    Sent c = sendOne(cl, "Subject: 3\r\n\r\nx\r\n");
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.log.find("Need new SMTP connection"), std::string::npos) << c.log;
    EXPECT_EQ(c.reason, "AuthFailure");
}

TEST(SmtpAiosmtpd, ThroughMicrosocks)
{
    NEED_AIOSMTPD();
    if (!haveTool("microsocks"))
        VM_SKIP(package) << "microsocks is not installed";
    int port = freePort();
    Peer socks({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-b", "127.0.0.1", "-u", "suser",
                "-P", "spass"});
    // The proxy starts as a separate process, so the test waits until its port accepts
    // connections.
    ASSERT_TRUE(waitForTcp(port));
    Client cl(srv.ports["plain"]);
    // The proxy has its own user and password, separate from the SMTP login set below; both must
    // succeed for the message to arrive.
    cl.tls.put_SocksVersion(5);
    XString x("127.0.0.1");
    cl.tls.put_SocksHostname(x);
    cl.tls.put_SocksPort(port);
    x.setFromUtf8("suser");
    cl.tls.put_SocksUsername(x);
    x.setFromUtf8("spass");
    cl.tls.put_SocksPassword(x);
    cl.login(kUser, kPassword);
    Sent s = sendOne(cl, "Subject: socks\r\n\r\nthrough SOCKS5\r\n");
    EXPECT_TRUE(s.ok) << s.log;
    EXPECT_EQ(b64decode(jsonField(s.record, "data")), "Subject: socks\r\n\r\nthrough SOCKS5\r\n");
    cl.quit();
}

TEST(SmtpAiosmtpd, SentMailLogIsPrivate)
{
    NEED_AIOSMTPD();
    // Placed in the server's directory, so it is removed together with it.
    std::string path = srv.dir + "/sent.log";
    Client cl(srv.ports["plain"]);
    cl.smtp.m_logMailSentFilename.setFromUtf8(path.c_str());
    Sent s = sendOne(cl, "Subject: log\r\n\r\n.dot\r\n");
    ASSERT_TRUE(s.ok) << s.log;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read or write the log, since it holds full messages. The mask drops the
    // file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = waitForFile(path);
    // The log keeps the data as transmitted, so .dot appears as ..dot, and a newline follows the
    // message before the end marker.
    EXPECT_EQ(text, "--BEGIN SENT VELMORA EMAIL--\nSubject: log\r\n\r\n..dot\r\n\n--END SENT VELMORA EMAIL--\n");
    cl.quit();
}

TEST(SmtpSession, SshTunnelToNothingFails)
{
    SmtpConnImpl smtp;
    _vmLogger log;
    SocketParams sp(nullptr);
    // Reference counted: it is released with decRefCount below, not with delete.
    _clsTcp &tcp = *new _clsTcp();
    tcp.put_ConnectTimeoutMs(3000);
    XString host("127.0.0.1");
    // Nothing listens on the port: no tunnel is kept.
    EXPECT_FALSE(smtp.sshTunnel(host, nettest::freePort(), tcp, sp, log));
    tcp.decRefCount();
    EXPECT_FALSE(smtp.isSshTunnel());
    // Closing when no tunnel is open counts as success.
    EXPECT_TRUE(smtp.sshCloseTunnel(sp, log));
}

TEST(SmtpSession, NoHostAndNoRecipients)
{
    Client cl(1);
    // A host name of blanks counts as none. The reason is NoSmtpHostname and not ConnectFailed, so
    // the name is checked before a connection is tried.
    cl.smtp.m_host.setFromUtf8("  ");
    EXPECT_FALSE(cl.connect());
    EXPECT_EQ(cl.reason(), "NoSmtpHostname");
    SmtpSend job;
    // There is no connection either, yet the reported reason is the empty recipient list.
    EXPECT_FALSE(cl.send(job));
    EXPECT_EQ(cl.reason(), "NoValidRecipients");
}

TEST(SmtpAiosmtpd, NtlmThroughTheGssPackage)
{
    NEED_AIOSMTPD();
    {
        VelmoraSSPI probe;
        LogNull nolog;
        // An unknown package name gives -1; for NTLM a negative index means that the plugin is not
        // installed, and the test skips.
        EXPECT_EQ(probe.getPackageIndexByName2("MSN", nolog), -1);
        if (probe.getPackageIndexByName2("NTLM", nolog) < 0)
            VM_SKIP(package) << "gss-ntlmssp is not installed";
    }
    // The current user's NTLM credentials: the first entry of NTLM_USER_FILE.
    std::string users = srv.dir + "/ntlm_users";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // client logs in.
    std::ofstream(users) << "CORP:suser:Spass#1\n";
    // The variable holds for the whole process until it is unset at the end; the checks in between
    // are EXPECTs, which do not leave the test early.
    setenv("NTLM_USER_FILE", users.c_str(), 1);
    // Both an empty login and the pair default/default select the current user's credentials. The
    // log line checked below proves that the package was used.
    for (int explicitCreds = 0; explicitCreds < 2; ++explicitCreds) {
        SCOPED_TRACE(explicitCreds ? "default/default" : "empty user and password");
        Client cl(srv.ports["plain"]);
        cl.smtp.m_authMethod.setFromUtf8("NTLM");
        if (explicitCreds)
            cl.login("default", "default");
        Sent s = sendOne(cl, "Subject: sspi\r\n\r\nx\r\n");
        EXPECT_TRUE(s.ok) << s.log;
        EXPECT_NE(s.log.find("Using Microsoft SSPI NTLM."), std::string::npos) << s.log;
        StringBuffer session;
        cl.smtp.getSessionLog(session);
        EXPECT_TRUE(session.containsSubstring("{PasswordOrCredentials}")) << session.getString();
        cl.quit();
    }
    // A wrong password in the file is refused by the server.
    std::ofstream(users) << "CORP:suser:wrong\n";
    Client cl(srv.ports["plain"]);
    cl.smtp.m_authMethod.setFromUtf8("NTLM");
    // The file was overwritten, so a new client must pick up the wrong password and be refused.
    Sent s = sendOne(cl, "Subject: sspi\r\n\r\nx\r\n");
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.reason, "AuthFailure") << s.log;
    unsetenv("NTLM_USER_FILE");
}

TEST(SmtpAiosmtpd, ClientCertificateRequired)
{
    NEED_AIOSMTPD();
    TestRootTrust root;
    // Without a certificate the listener refuses the handshake.
    for (int kind = 2; kind >= 0; --kind) {
        SCOPED_TRACE(kind == 0 ? "pfx" : kind == 1 ? "pem" : "none");
        Client cl(srv.ports["clientcert"]);
        cl.smtp.setTrustSource(&root.trust);
        cl.smtp.m_host.setFromUtf8("localhost");
        cl.smtp.m_smtpSsl = true;
        if (kind != 2) {
            XString path((srv.dir + (kind == 0 ? "/c.pfx" : "/c.pem")).c_str()), pw(kind == 0 ? "pfxPw9" : "");
            bool set = kind == 0 ? cl.tls.SetSslClientCertPfx(path, pw) : cl.tls.SetSslClientCertPem(path, pw);
            if (!set)
                VM_SKIP(build) << "client certificates cannot be installed in this build";
        }
        Sent s = sendOne(cl, "Subject: cert\r\n\r\nx\r\n");
        EXPECT_EQ(s.ok, kind != 2) << s.log;
        if (kind == 2) {
            // TLS 1.3 servers refuse the missing certificate after the handshake: the
            // greeting then never comes.
            EXPECT_TRUE(s.reason == "ConnectFailed" || s.reason == "ConnectionLost") << s.reason;
        }
        cl.quit();
    }
}

TEST(SmtpAiosmtpd, InjectedReversePathAndEhloNameRefusedBeforeSending)
{
    NEED_AIOSMTPD();
    Client cl(srv.ports["plain"]);
    int before = srv.count();
    SmtpSend job;
    // Sent as it stands, the line break would end the MAIL command and add a second recipient.
    job.m_reversePath.append("a@x.test>\r\nRCPT TO:<evil@z.test");
    job.addRecipient("b@y.test");
    job.m_data.appendStr("Subject: x\r\n\r\nx\r\n");
    ASSERT_TRUE(cl.connect());
    EXPECT_FALSE(cl.send(job));
    EXPECT_EQ(cl.reason(), "NoFrom");
    StringBuffer session;
    cl.smtp.getSessionLog(session);
    // Failing is not enough: the command must not have gone out at all, and the server must have
    // recorded nothing.
    EXPECT_FALSE(session.containsSubstring("MAIL FROM")) << session.getString();
    EXPECT_EQ(srv.count(), before);
    cl.quit();

    Client c2(srv.ports["plain"]);
    // The same line break in the EHLO name would add a command of its own, so the connect itself
    // must fail.
    c2.smtp.m_heloHostname.setFromUtf8("host\r\nRSET");
    EXPECT_FALSE(c2.connect());
    EXPECT_EQ(c2.reason(), "GreetingError");
}

// The GSS NTLMSSP plugin (gss-ntlmssp) initialises OpenSSL state that it never releases; those
// blocks are not this library's.
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by its C name. The pattern hides leaks with
    // libcrypto.so in their allocation stack, for this whole test program.
    return "leak:libcrypto.so\n";
}
