// The POP3 engine against dovecot (plain, STLS, POP3S, [::1]; USER/PASS, APOP, XOAUTH2 in one
// and two steps): STAT, LIST, UIDL, TOP and RETR compared byte for byte with the maildir
// files (body lines beginning "." and "..", a message ending in two empty lines, one of 5 MB),
// DELE, RSET and QUIT checked with doveadm, and the session and traffic logs free of secrets.
// One dovecot per test process (two instances: the second greets as an Exchange server).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DovecotPeer.h"
#include "Pop3TestUtil.h"
#include "SmtpTestUtil.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "foundation/ProgressMonitor.h"
#include "pki/SystemCerts.h"
#include "net/NetTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace pop3test;

namespace {

// Runs the POP3 client against a live local server. A test takes one of the shared server
// instances, skips if it did not start, points a Client at its port and sets the login. ensure()
// then connects and logs in, the work goes through cl.pop, and quit() ends the session. The shared
// instances live as long as the process, so mailbox changes carry over from test to test. The
// tests that expect all four messages must therefore stay above the one that deletes.
const char kToken[] = "ya29.TestToken-123";

// The server of these tests: puser holds the four messages below (or `bulk` messages of
// 50 KB), ouser logs in with the XOAUTH2 token.
struct Dovecot : DovecotPeer {
    std::map<std::string, std::string> messages; // subject -> file bytes

    // The base class starts the server with two accounts, the second having the token as its
    // password. With bulk at 0 the four fixed messages are stored; otherwise they are replaced by
    // that many generated ones.
    Dovecot(const char *name, const char *greeting, int bulk = 0)
        : DovecotPeer(name, greeting, {"puser:ppass", std::string("ouser:") + kToken})
    {
        // Without a running server there is nothing to seed. The tests see the null proc through
        // NEED and skip.
        if (!proc)
            return;
        std::string big = "Subject: m3\r\n\r\n";
        // 50,000 lines of 98 letters plus CR LF make 5,000,000 bytes, and the 15 bytes of header
        // bring the file to 5,000,015.
        for (int i = 0; i < 50000; ++i)
            big += std::string(98, (char)('a' + i % 26)) + "\r\n";
        // A line holding a single "." also ends a multi-line POP3 reply, so m1 comes back whole
        // only if the client undoes the server's dot-stuffing. The empty lines closing m2 show
        // whether the end of the reply is cut at the right byte.
        const std::string bodies[] = {
            "Subject: m1\r\n\r\nhello\r\n.starts with a dot\r\n..two dots\r\n.\r\nend\r\n",
            "Subject: m2\r\n\r\nbody\r\n\r\n\r\n",
            big,
            "Subject: m4\r\nFrom: A <a@x.test>\r\n\r\nx\r\n",
        };
        std::vector<std::string> all(bodies, bodies + 4);
        if (bulk > 0) {
            all.clear();
            std::string body;
            // Each line is 78 bytes and the loop stops at the first size of at least 51,200, which
            // is 657 lines or 51,246 bytes.
            for (int k = 0; body.size() < 50 * 1024; ++k)
                body += std::string(76, (char)('a' + k % 26)) + "\r\n";
            for (int k = 1; k <= bulk; ++k)
                all.push_back("Subject: bulk" + std::to_string(k) + "\r\n\r\n" + body);
        }
        // The keys m1 to m4 equal the subjects of the fixed messages, which lets a test find the
        // file from a fetched subject. Bulk messages have subjects such as "bulk1", so a lookup by
        // subject does not work for them.
        for (size_t i = 0; i < all.size(); ++i)
            messages["m" + std::to_string(i + 1)] = all[i];
        // A server with an unseeded mailbox would make the tests fail for the wrong reason.
        // Dropping proc turns this into a skip that reports why.
        if (!seed("puser", all)) {
            why = "seeding the maildir failed";
            proc.reset();
        }
    }
};

Dovecot &dovecot()
{
    // The static is built on the first call, so the server starts only when a test asks for it,
    // and later calls return the same mailbox in whatever state it was left.
    static Dovecot d("vmpop3a", nullptr);
    return d;
}

Dovecot &exchangeDovecot()
{
    // With this greeting the client sends AUTH XOAUTH2 alone and the credentials on a line of
    // their own; with the default greeting both go in one command.
    static Dovecot d("vmpop3b", "Microsoft Exchange POP3 server ready");
    return d;
}

// Expands to a bare if without a closing semicolon and evaluates its argument twice. Pass a plain
// reference, and do not let an else follow it.
#define NEED(d)                                                                                                    \
    if (!(d).proc)                                                                                                 \
    VM_SKIP_FOR((d).why)

// Returns the text between the first "Subject: " and the next CR LF, or an empty string if there
// is no such field. For "Subject: m3" at offset 0 the line end is at 11, so two characters are
// taken from offset 9.
std::string subjectOf(const DataBuffer &mime)
{
    std::string s((const char *)mime.getData2(), mime.getSize());
    size_t p = s.find("Subject: ");
    if (p == std::string::npos)
        return "";
    size_t e = s.find("\r\n", p);
    return s.substr(p + 9, e - p - 9);
}

// Counts the events but keeps the values of the latest one only, so a test must compare them right
// after the fetch that raised it. The strings are copied, as the pointers belong to the caller.
struct ReceivedSink : public ProgressEvent {
    int calls = 0;
    std::string subject, from, uidl;
    int size = 0;
    void pevEmailReceived(const char *subj, const char *fromAddr, const char *, const char *, const char *,
                          const char *u, int sizeInBytes) override
    {
        ++calls;
        subject = subj;
        from = fromAddr;
        uidl = u;
        size = sizeInBytes;
    }
};

} // namespace

TEST(Pop3Dovecot, EmailObjectsAndTheReceivedEvent)
{
    Dovecot &d = dovecot();
    NEED(d);
    Client cl("127.0.0.1", d.port);
    cl.login("puser", "ppass");
    ASSERT_TRUE(cl.ensure()) << cl.logText();
    ReceivedSink sink;
    ProgressMonitor pm(&sink, 0, 100, 0);
    SocketParams sp(&pm);
    ASSERT_TRUE(cl.pop.listAll(sp, cl.log));
    bool notSupported = false;
    // The UIDL list is loaded before the loop, which looks up the expected UIDL of each message by
    // its number.
    ASSERT_TRUE(cl.pop.getAllUidls(notSupported, nullptr, sp, cl.log));
    int count = cl.pop.getMailboxCount(sp, cl.log);
    SystemCerts *certs = SystemCerts::createNewRcObject();
    ASSERT_NE(certs, nullptr);
    // This reference is held across all the fetches and given back after the loop.
    certs->incRefCount();
    for (int n = 1; n <= count; ++n) {
        ClsEmail *e = cl.pop.fetchSingleFull(n, false, *certs, sp, cl.log);
        ASSERT_NE(e, nullptr) << cl.logText();
        StringBuffer expectUidl;
        ASSERT_TRUE(cl.pop.lookupUidl(n, expectUidl));
        EXPECT_EQ(sink.uidl, expectUidl.getString());
        EXPECT_GT(sink.size, 0);
        EXPECT_EQ(e->get_email2_careful()->getIdOnServer(), n);
        EXPECT_FALSE(e->get_email2_careful()->hasHeaderField("VMZ-HeaderOnly"));
        // m4 is the only message with a From field. It is recognised by subject because its number
        // in the mailbox is not assumed.
        if (sink.subject == "m4") {
            EXPECT_EQ(sink.from, "a@x.test");
        }
        e->deleteSelf();
    }
    certs->decRefCount();
    EXPECT_EQ(sink.calls, count);
    ClsEmailBundle *b = cl.pop.fetchHeaders(2, true, 0, 0, sp, cl.log);
    ASSERT_NE(b, nullptr) << cl.logText();
    EXPECT_EQ(b->get_MessageCount(), count);
    b->deleteSelf();
    // Fetching headers raises one event per message as well, so with four messages the count goes
    // from 4 to 8.
    EXPECT_EQ(sink.calls, 2 * count);
    ClsEmail *h = cl.pop.fetchSingleHeader(0, 3, sp, cl.log);
    ASSERT_NE(h, nullptr);
    StringBuffer z;
    // Only the header is fetched here, yet the field must give the size of the whole message as
    // LIST reported it.
    EXPECT_TRUE(h->get_email2_careful()->getHeaderFieldUtf8("VMZ-Size", z));
    EXPECT_EQ(atoi(z.getString()), cl.pop.lookupSize(3));
    h->deleteSelf();
    EXPECT_TRUE(cl.quit());
}

TEST(Pop3Dovecot, UserPassMailboxCommandsAndLogs)
{
    Dovecot &d = dovecot();
    NEED(d);
    Client cl("127.0.0.1", d.port);
    cl.login("puser", "ppass");
    std::string traffic = d.dir + "/traffic.log";
    XString path(traffic.c_str());
    EXPECT_TRUE(cl.pop.setPop3LogFilePath(path));
    ASSERT_TRUE(cl.ensure()) << cl.logText();
    SocketParams sp(nullptr);
    // The start values of count and of notSupported below differ from the expected results, so a
    // call that leaves them unset is noticed.
    int count = -1;
    unsigned size = 0;
    ASSERT_TRUE(cl.pop.popStat(count, size, sp, cl.log)) << cl.logText();
    // Holds only while no earlier test has deleted a message.
    EXPECT_EQ(count, 4);
    ASSERT_TRUE(cl.pop.listAll(sp, cl.log));
    ASSERT_TRUE(cl.pop.listOne(2, sp, cl.log));
    bool notSupported = true;
    StringBuffer uidls;
    ASSERT_TRUE(cl.pop.getAllUidls(notSupported, &uidls, sp, cl.log));
    EXPECT_FALSE(notSupported);
    StringBuffer u2;
    ASSERT_TRUE(cl.pop.lookupUidl(2, u2));
    EXPECT_TRUE(cl.pop.uidlOne(2, sp, cl.log));
    // Number to UIDL and back must end at the same message.
    EXPECT_EQ(cl.pop.lookupMsgNum(u2.getString()), 2);
    unsigned total = 0;
    for (int n = 1; n <= 4; ++n) {
        DataBuffer mime;
        ASSERT_TRUE(cl.pop.fetchSingleMime(n, mime, sp, cl.log)) << cl.logText();
        // The file is found by subject, so the comparison does not depend on the order in which
        // the server numbers the messages.
        std::string subject = subjectOf(mime);
        ASSERT_EQ(d.messages.count(subject), 1u) << subject;
        const std::string &file = d.messages[subject];
        EXPECT_EQ(std::string((const char *)mime.getData2(), mime.getSize()), file) << subject;
        EXPECT_EQ(cl.pop.lookupSize(n), (int)file.size());
        total += (unsigned)file.size();
    }
    // STAT must report the sum of the file sizes: 62 + 25 + 5,000,015 + 38 = 5,000,140 bytes.
    EXPECT_EQ(size, total);
    ClsEmail *e = cl.pop.fetchSingleHeader(0, 1, sp, cl.log);
    ASSERT_NE(e, nullptr);
    e->deleteSelf();
    std::string session = cl.sessionLog();
    EXPECT_NE(session.find("> TOP 1 1\r\n"), std::string::npos);
    EXPECT_NE(session.find("> PASS ****\r\n"), std::string::npos);
    EXPECT_EQ(session.find("ppass"), std::string::npos);
    EXPECT_TRUE(cl.quit());
    std::string file = smtptest::waitForFile(traffic, 100);
    // The traffic log has its own placeholder for the password, unlike the session log, which
    // shows asterisks.
    EXPECT_NE(file.find("(sending password...)"), std::string::npos);
    EXPECT_EQ(file.find("ppass"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(traffic.c_str(), &st), 0);
    // The mask removes the file type bits. The log holds mail content, so only its owner may read
    // or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Pop3Dovecot, Xoauth2TwoStepWithExchangeGreeting)
{
    Dovecot &d = exchangeDovecot();
    NEED(d);
    // Both tokens go through the same two-step exchange, so the log lines are expected even when
    // the login is refused.
    for (bool right : {true, false}) {
        Client cl("127.0.0.1", d.port);
        cl.pop.setUsername("ouser");
        cl.pop.m_oauth2AccessToken.setFromUtf8(right ? kToken : "bad-token");
        EXPECT_EQ(cl.ensure(), right) << cl.logText();
        std::string session = cl.sessionLog();
        EXPECT_NE(session.find("> AUTH XOAUTH2\r\n"), std::string::npos) << session;
        EXPECT_NE(session.find("> <base64 string in XOAUTH2 format>\r\n"), std::string::npos) << session;
        if (right) {
            EXPECT_TRUE(cl.quit());
        }
    }
}

TEST(Pop3Dovecot, StlsPop3sAndIpv6)
{
    Dovecot &d = dovecot();
    NEED(d);
    // STLS starts on the plain port and upgrades, POP3S uses TLS from the first byte on its own
    // port, and the last case is plain text over IPv6.
    struct {
        const char *host;
        bool ssl, stls;
    } cases[] = {{"127.0.0.1", false, true}, {"127.0.0.1", true, false}, {"::1", false, false}};
    for (auto &c : cases) {
        Client cl(c.host, c.ssl ? d.sslPort : d.port);
        cl.login("puser", "ppass");
        cl.pop.m_ssl = c.ssl;
        cl.pop.m_stls = c.stls;
        ASSERT_TRUE(cl.ensure()) << c.host << c.ssl << c.stls << "\n" << cl.logText();
        // The certificate result is asked for only where TLS was used.
        if (c.ssl || c.stls) {
            EXPECT_TRUE(cl.pop.getRemoteServerCertVerified());
        }
        SocketParams sp(nullptr);
        EXPECT_GE(cl.pop.getMailboxCount(sp, cl.log), 1);
        EXPECT_TRUE(cl.quit());
    }
}

TEST(Pop3Dovecot, ReconnectOnlyWhenHostOrUserChanges)
{
    Dovecot &d = dovecot();
    NEED(d);
    Client cl("127.0.0.1", d.port);
    cl.login("puser", "ppass");
    ASSERT_TRUE(cl.ensure());
    EXPECT_EQ(cl.pop.get_Pop3SessionId(), 1);
    cl.pop.setUsername("PUSER");  // the same name in other letter case
    XString other("other-password");
    // This password is wrong on purpose: if ensure() logged in again it would fail, so success
    // with session id 1 shows that the open session was kept.
    cl.pop.setPop3Password(other, cl.log);
    ASSERT_TRUE(cl.ensure());
    EXPECT_EQ(cl.pop.get_Pop3SessionId(), 1);
    XString pw("ppass");
    // The right password must be back before the host changes, because the new host name forces a
    // real login even though it reaches the same server.
    cl.pop.setPop3Password(pw, cl.log);
    cl.pop.setHostname("localhost");
    ASSERT_TRUE(cl.ensure()) << cl.logText();
    EXPECT_EQ(cl.pop.get_Pop3SessionId(), 2);
    EXPECT_TRUE(cl.quit());
    EXPECT_EQ(cl.pop.get_Pop3SessionId(), 0);
}

TEST(Pop3Dovecot, ThroughMicrosocksTwoSessions)
{
    Dovecot &d = dovecot();
    NEED(d);
    if (!nettest::haveTool("microsocks"))
        VM_SKIP(package) << "microsocks is not installed";
    int port = nettest::freePort();
    nettest::Peer socks({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-b", "127.0.0.1", "-u",
                         "suser", "-P", "spass"});
    // The proxy needs a moment to start listening; connecting earlier would fail the first
    // session.
    ASSERT_TRUE(nettest::waitForTcp(port));
    Client cl("127.0.0.1", d.port);
    cl.tls.put_SocksVersion(5);
    XString x("127.0.0.1");
    cl.tls.put_SocksHostname(x);
    cl.tls.put_SocksPort(port);
    x.setFromUtf8("suser");
    cl.tls.put_SocksUsername(x);
    x.setFromUtf8("spass");
    cl.tls.put_SocksPassword(x);
    cl.login("puser", "ppass");
    SocketParams sp(nullptr);
    // The second round shows that the proxy settings survive quit() and that a new session can be
    // opened with the same client.
    for (int session = 1; session <= 2; ++session) {
        ASSERT_TRUE(cl.ensure()) << cl.logText();
        // dovecot is also reachable directly, so a connection that bypassed the proxy would pass
        // the other checks.
        EXPECT_NE(cl.logText().find("SOCKS"), std::string::npos);
        EXPECT_GE(cl.pop.getMailboxCount(sp, cl.log), 1);
        EXPECT_TRUE(cl.quit());
    }
}

// Late in the file: it changes the mailbox.
TEST(Pop3Dovecot, DeleteRsetAndQuit)
{
    Dovecot &d = dovecot();
    NEED(d);
    int before = d.countMessages("puser");
    // With two messages, the first and the last are different ones and the second session still
    // finds mail.
    ASSERT_GE(before, 2);
    Client cl("127.0.0.1", d.port);
    cl.login("puser", "ppass");
    ASSERT_TRUE(cl.ensure()) << cl.logText();
    SocketParams sp(nullptr);
    int last = cl.pop.getMailboxCount(sp, cl.log);
    ASSERT_TRUE(cl.pop.markForDelete(1, sp, cl.log));
    EXPECT_FALSE(cl.pop.markForDelete(1, sp, cl.log)); // refused without traffic
    DataBuffer mime;
    EXPECT_FALSE(cl.pop.fetchSingleMime(1, mime, sp, cl.log));
    // RSET takes back the mark on message 1, so only the last message is removed at QUIT. From
    // four messages, three remain.
    ASSERT_TRUE(cl.pop.rset(sp, cl.log));
    ASSERT_TRUE(cl.pop.markForDelete(last, sp, cl.log));
    EXPECT_TRUE(cl.quit());
    // POP3 carries out deletions at QUIT, so the count on disk is taken only after it.
    EXPECT_EQ(d.countMessages("puser"), before - 1);
    // A fresh session sees the rest.
    Client again("127.0.0.1", d.port);
    again.login("puser", "ppass");
    ASSERT_TRUE(again.ensure());
    EXPECT_EQ(again.pop.getMailboxCount(sp, again.log), last - 1);
    EXPECT_TRUE(again.quit());
}

// Last: dovecot delays later logins after these failures.
TEST(Pop3Dovecot, LoginMethods)
{
    Dovecot &d = dovecot();
    NEED(d);
    // dovecot delays logins from an address that failed before: the failures come last and
    // from addresses of their own (::1, and the second instance).
    struct {
        const char *what, *user, *password, *token;
        bool apop, ok;
        const char *sessionShows;
        const char *host;
        bool second;
    } cases[] = {
        {"apop", "puser", "ppass", "", true, true, "> APOP puser ****\r\n", "127.0.0.1", false},
        {"xoauth2 right token", "ouser", "", kToken, false, true, "> AUTH XOAUTH2 ****\r\n", "127.0.0.1", false},
        {"wrong password", "puser", "wrong", "", false, false, "> PASS ****\r\n", "::1", true},
        {"xoauth2 wrong token", "ouser", "", "not-the-token", false, false, "> AUTH XOAUTH2 ****\r\n", "::1", false},
    };
    for (auto &c : cases) {
        Dovecot &at = c.second ? exchangeDovecot() : d;
        NEED(at);
        Client cl(c.host, at.port);
        cl.login(c.user, c.password);
        cl.pop.m_useApop = c.apop;
        // An empty token leaves the client with the password or APOP login.
        if (*c.token)
            cl.pop.m_oauth2AccessToken.setFromUtf8(c.token);
        EXPECT_EQ(cl.ensure(), c.ok) << c.what << "\n" << cl.logText();
        std::string session = cl.sessionLog();
        EXPECT_NE(session.find(c.sessionShows), std::string::npos) << c.what << "\n" << session;
        EXPECT_EQ(session.find(kToken), std::string::npos);
        // With an empty password the search would be for a single space, which occurs in every
        // logged command.
        if (*c.password) {
            EXPECT_EQ(session.find(std::string(" ") + c.password), std::string::npos);
        }
        if (c.ok) {
            EXPECT_TRUE(cl.quit());
        }
    }
}

// Not run by default: 1,000 messages of 50 KB by RETR on one connection, against curl (one
// connection, one login, "next" entries) and Python's poplib, alternating, 7 rounds.
TEST(Pop3Bench, DISABLED_RetrThousandMessages)
{
    // A server of its own keeps the thousand messages out of the mailbox the other tests share.
    static Dovecot d("vmpop3bench", nullptr, 1000);
    NEED(d);
    const int kCount = 1000;
    std::string curlConf = d.dir + "/curl.conf";
    {
        // The inner block closes the file, so it is fully written before curl reads it. The login
        // is repeated because curl's "next" resets the options of each entry.
        std::ofstream c(curlConf);
        for (int n = 1; n <= kCount; ++n) {
            if (n > 1)
                c << "next\n";
            c << "user = \"puser:ppass\"\nurl = \"pop3://127.0.0.1:" << d.port << "/" << n
              << "\"\noutput = \"/dev/null\"\n";
        }
    }
    std::string py = d.dir + "/bench.py";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it runs. Python's range excludes its end, hence the + 1.
    std::ofstream(py) << "import poplib\np = poplib.POP3('127.0.0.1', " << d.port
                      << ")\np.user('puser')\np.pass_('ppass')\nfor i in range(1, " << kCount + 1
                      << "):\n    p.retr(i)\np.quit()\n";
    for (int round = 0; round < 7; ++round) {
        // The time covers connecting, logging in and quitting, as it does for the other two
        // programs.
        unsigned long long t0 = nettest::nowMs();
        {
            Client cl("127.0.0.1", d.port);
            cl.login("puser", "ppass");
            ASSERT_TRUE(cl.ensure());
            SocketParams sp(nullptr);
            unsigned long long bytes = 0;
            for (int n = 1; n <= kCount; ++n) {
                DataBuffer mime;
                ASSERT_TRUE(cl.pop.fetchSingleMime(n, mime, sp, cl.log));
                bytes += mime.getSize();
            }
            // 1,000 bodies of 51,246 bytes are 51,246,000 bytes even without headers, so a lower
            // total means that mail was cut short.
            EXPECT_GT(bytes, 50000000ull);
            cl.quit();
        }
        unsigned long long t1 = nettest::nowMs();
        EXPECT_EQ(system(("curl -s -K " + curlConf).c_str()), 0);
        unsigned long long t2 = nettest::nowMs();
        EXPECT_EQ(system(("/usr/bin/python3 " + py).c_str()), 0);
        unsigned long long t3 = nettest::nowMs();
        printf("round %d: engine %llu ms, curl %llu ms, poplib %llu ms\n", round, t1 - t0, t2 - t1, t3 - t2);
    }
}
