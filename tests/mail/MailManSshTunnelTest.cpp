// The mail manager through an SSH tunnel to the loopback sshd: SMTP to aiosmtpd and POP3 to
// dovecot, each session a direct-tcpip channel of one SSH connection; the tunnel opened by
// the mail manager (password and key logins), adopted from a connected VmSsh, or borrowed
// from a socket object's tunnel (which may go away first).
#include <gtest/gtest.h>

#include "MailManPopTestUtil.h"
#include "SmtpAiosmtpd.h"
#include "api/VmStringArray.h"
#include "email/VmEmail.h"
#include "net/SshTunnelPeers.h"
#include "net/VmSocket.h"
#include "ssh/VmSsh.h"
#include "ssh/VmSshKey.h"
#include "common/TestSkip.h"

using namespace mmpop;

namespace {

// This expands to two separate if statements, so it must stand as a statement of its own and not
// under an unbraced if. The semicolon of the second one comes from the place of use.
#define NEED_SSHD()                                                                                                    \
    if (!sshtunnel::userKey().ok)                                                                                      \
        VM_SKIP(peer) << "ssh-keygen failed";                                                                           \
    if (!sshtunnel::tunnelSshd().ready)                                                                                \
    VM_SKIP_FOR(sshtunnel::tunnelSshd().why)

int sshPort() { return sshtunnel::tunnelSshd().port; }

// sshd logs an "Accepted " line for a successful login and a different line for a refused one. The
// log keeps growing, so a test takes the count first and later checks the difference.
int logins() { return sshtunnel::countInLog(sshtunnel::tunnelSshd(), "Accepted "); }

// An SMTP message to aiosmtpd's plain port; true when it arrived.
bool sendOne(VmMailMan &mm, smtptest::Aiosmtpd &srv, const char *subject)
{
    mm.put_SmtpHost("127.0.0.1");
    mm.put_SmtpPort(srv.ports["plain"]);
    mm.put_HeloHostname("testhost");
    // This switch is on by default; turned off, the SMTP session stays plain inside the encrypted
    // SSH channel.
    mm.put_StartTLSifPossible(false);
    VmEmail e;
    e.put_Utf8(true);
    e.put_Subject(subject);
    e.put_From("Alice <alice@x.test>");
    e.AddTo("Bob", "bob@x.test");
    e.put_Body("through the tunnel\r\n");
    // Messages are numbered from 1 in order of arrival: with 4 stored before the send, the new one
    // is message(5).
    const int before = srv.count();
    if (!mm.SendEmail(e))
        return false;
    const std::string rec = srv.message(before + 1);
    // The data field of the record is base64, so the subject is looked for in the raw record first
    // and then in the decoded data.
    return rec.find(subject) != std::string::npos || smtptest::b64decode(smtptest::jsonField(rec, "data")).find(subject) != std::string::npos;
}

} // namespace

TEST(MailManSshTunnel, SmtpThroughOpenedTunnelWithPassword)
{
    NEED_SSHD();
    smtptest::Aiosmtpd &srv = smtptest::aiosmtpd();
    if (srv.ports.size() != 6)
        VM_SKIP_FOR(srv.why);
    const int before = logins();
    VmMailMan mm;
    mm.put_Utf8(true);
    ASSERT_TRUE(mm.SshOpenTunnel("127.0.0.1", sshPort())) << mm.lastErrorText();
    // A refused password must leave the SSH connection usable, because the next login runs on it
    // without a new SshOpenTunnel.
    EXPECT_FALSE(mm.SshAuthenticatePw("pxtest", "not-the-password"));
    ASSERT_TRUE(mm.SshAuthenticatePw("pxtest", sshtunnel::kPw)) << mm.lastErrorText();
    EXPECT_TRUE(sendOne(mm, srv, "tunnel smtp one")) << mm.lastErrorText();
    ASSERT_TRUE(mm.CloseSmtpConnection());
    // A second session is a new channel of the same SSH connection.
    EXPECT_TRUE(sendOne(mm, srv, "tunnel smtp two")) << mm.lastErrorText();
    // Two SMTP sessions but one login: a tunnel reopened for the second message would give before
    // + 2.
    EXPECT_EQ(before + 1, logins());
    EXPECT_TRUE(mm.SshCloseTunnel());
}

TEST(MailManSshTunnel, Pop3ThroughOpenedTunnelWithKey)
{
    NEED_SSHD();
    NEED_DOVECOT();
    ASSERT_TRUE(dc.seed("mm11", {numbered(1), numbered(2)}));
    VmSshKey key;
    VmString pem;
    ASSERT_TRUE(key.LoadText((sshtunnel::userKey().dir + "/id").c_str(), pem));
    ASSERT_TRUE(key.FromOpenSshPrivateKey(pem.getString()));
    VmMailMan mm;
    setUp(mm, "mm11", dc.port);
    ASSERT_TRUE(mm.SshOpenTunnel("127.0.0.1", sshPort())) << mm.lastErrorText();
    ASSERT_TRUE(mm.SshAuthenticatePk("pxtest", key)) << mm.lastErrorText();
    EXPECT_EQ(2, mm.GetMailboxCount()) << mm.lastErrorText();
    VmStringArray *uidls = mm.GetUidls();
    ASSERT_NE(nullptr, uidls) << mm.lastErrorText();
    EXPECT_EQ(2, uidls->get_Count());
    // The returned array belongs to the caller.
    delete uidls;
    EXPECT_TRUE(mm.Pop3EndSession());
    // The earlier session has ended, so this count needs a new POP3 session through the tunnel
    // that is still open.
    EXPECT_EQ(2, mm.GetMailboxCount()) << mm.lastErrorText();
    EXPECT_TRUE(mm.SshCloseTunnel());
}

TEST(MailManSshTunnel, UseSshAdoptsTheSshObjectsConnection)
{
    NEED_SSHD();
    smtptest::Aiosmtpd &srv = smtptest::aiosmtpd();
    if (srv.ports.size() != 6)
        VM_SKIP_FOR(srv.why);
    // Declared before mm and so destroyed after it: the SSH object outlives the mail manager that
    // uses its connection.
    VmSsh ssh;
    ssh.put_IdleTimeoutMs(15000);
    ASSERT_TRUE(ssh.Connect("127.0.0.1", sshPort()));
    ASSERT_TRUE(ssh.AuthenticatePw("pxtest", sshtunnel::kPw));
    VmMailMan mm;
    mm.put_Utf8(true);
    ASSERT_TRUE(mm.UseSsh(ssh)) << mm.lastErrorText();
    EXPECT_TRUE(sendOne(mm, srv, "adopted ssh")) << mm.lastErrorText();
    EXPECT_TRUE(mm.CloseSmtpConnection());
    // Closing the SMTP session ends one channel; the SSH object must stay connected.
    EXPECT_TRUE(ssh.get_IsConnected());
}

TEST(MailManSshTunnel, UseSshTunnelOutlivesTheSocketObject)
{
    NEED_SSHD();
    NEED_DOVECOT();
    ASSERT_TRUE(dc.seed("mm12", {numbered(3)}));
    VmMailMan mm;
    setUp(mm, "mm12", dc.port);
    {
        // The inner block destroys the socket object before the first POP3 command, so the count
        // below works only if the mail manager holds the tunnel in its own right.
        VmSocket sock;
        ASSERT_TRUE(sock.SshOpenTunnel("127.0.0.1", sshPort())) << sock.lastErrorText();
        ASSERT_TRUE(sock.SshAuthenticatePw("pxtest", sshtunnel::kPw)) << sock.lastErrorText();
        ASSERT_TRUE(mm.UseSshTunnel(sock)) << mm.lastErrorText();
    }
    EXPECT_EQ(1, mm.GetMailboxCount()) << mm.lastErrorText();
    EXPECT_TRUE(mm.SshCloseTunnel());
}
