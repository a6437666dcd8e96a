// How long the SMTP connect waits for a greeting that does not come, and its one retry, against
// a loopback listener that accepts and then stays silent, closes at once, or greets: a silent
// server costs twice ReadTimeout through every connecting method (two connections, each waited
// out once), a server that closes before its greeting is connected to twice, and a server that
// fails the first greeting and greets on the second connection is used. Implicit TLS waits in
// the handshake instead, once, without the retry.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/GreetingScriptPeer.h"
#include "email/VmEmail.h"
#include "mail/VmMailMan.h"

namespace {

using Conn = vmtest::GreetingScriptPeer::Conn;

// A minimal SMTP server's session: EHLO, MAIL, RCPT, DATA, RSET, NOOP, QUIT.
vmtest::GreetingScriptPeer::Session smtpSession()
{
    auto inData = std::make_shared<bool>(false);
    return [inData](const std::string &line, std::string &reply) {
        if (*inData) {
            if (line == ".") {
                *inData = false;
                reply = "250 queued\r\n";
            }
            return true;
        }
        std::string verb = line.substr(0, 4);
        for (char &ch : verb)
            ch = (char)toupper((unsigned char)ch);
        if (verb == "EHLO") {
            reply = "250-peer\r\n250 8BITMIME\r\n";
        } else if (verb == "DATA") {
            *inData = true;
            reply = "354 go\r\n";
        } else if (verb == "QUIT") {
            reply = "221 bye\r\n";
            return false;
        } else {
            reply = "250 ok\r\n";
        }
        return true;
    };
}

// The listener: connection n as modes[n], the last mode for every further one.
struct GreetingWaitPeer : vmtest::GreetingScriptPeer {
    explicit GreetingWaitPeer(std::vector<Conn> modes)
        : GreetingScriptPeer(std::move(modes), "220 peer ESMTP\r\n", smtpSession)
    {
    }
};

enum class Tls { plain, startTls, implicitTls };

void setUp(VmMailMan &mm, int port, Tls tls, int readTimeout)
{
    mm.put_SmtpHost("127.0.0.1");
    mm.put_SmtpPort(port);
    mm.put_AutoFix(false);
    mm.put_StartTLSifPossible(false);
    mm.put_StartTLS(tls == Tls::startTls);
    mm.put_SmtpSsl(tls == Tls::implicitTls);
    mm.put_ReadTimeout(readTimeout);
}

bool sendOneEmail(VmMailMan &mm)
{
    VmEmail email;
    email.put_Subject("greeting wait");
    email.put_From("a@x.test");
    email.AddTo("B", "b@y.test");
    email.put_Body("x");
    return mm.SendEmail(email);
}

// Every member that connects, each through the same connect step.
struct Method {
    const char *name;
    std::function<bool(VmMailMan &)> call;
    bool ownsReason;  // the call sets SmtpFailReason
};

const std::vector<Method> &methods()
{
    static const std::vector<Method> all = {
        {"SmtpConnect", [](VmMailMan &m) { return m.SmtpConnect(); }, true},
        {"OpenSmtpConnection", [](VmMailMan &m) { return m.OpenSmtpConnection(); }, true},
        {"VerifySmtpConnection", [](VmMailMan &m) { return m.VerifySmtpConnection(); }, false},
        {"VerifySmtpLogin", [](VmMailMan &m) { return m.VerifySmtpLogin(); }, false},
        {"SmtpNoop", [](VmMailMan &m) { return m.SmtpNoop(); }, true},
        {"IsSmtpDsnCapable", [](VmMailMan &m) { return m.IsSmtpDsnCapable(); }, true},
        {"SendMime", [](VmMailMan &m) { return m.SendMime("a@x.test", "b@y.test", "Subject: s\r\n\r\nx\r\n"); }, true},
        {"SendEmail", sendOneEmail, true},
    };
    return all;
}

size_t count(const std::string &text, const char *what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const int kReadTimeout = 1;  // seconds

// A silent server: the greeting is waited for ReadTimeout, the connection dropped, a second
// connection made and waited for again; the call fails with "Timeout" after about twice
// ReadTimeout. The log names the time-out and the retry.
TEST(SmtpGreetingWait, SilentServerCostsTwiceReadTimeoutInEveryMethod)
{
    struct Case {
        const Method *method;
        Tls tls;
    };
    std::vector<Case> cases;
    for (const Method &m : methods())
        cases.push_back({&m, Tls::plain});
    // With StartTLS the greeting is read in clear first, the same way.
    cases.push_back({&methods()[0], Tls::startTls});
    cases.push_back({&methods()[7], Tls::startTls});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method->name) + (c.tls == Tls::startTls ? " with StartTLS" : ""));
        GreetingWaitPeer peer({Conn::silent});
        ASSERT_NE(0, peer.port());
        VmMailMan mm;
        setUp(mm, peer.port(), c.tls, kReadTimeout);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.method->call(mm));
        const double took = secondsSince(t0);
        const std::string log = mm.lastErrorText();
        EXPECT_GT(took, 1.8 * kReadTimeout) << log;
        EXPECT_LT(took, 4.0 * kReadTimeout + 5.0) << log;
        EXPECT_EQ(2, peer.accepted()) << log;
        // The Verify members use a client of their own and leave SmtpFailReason alone.
        EXPECT_STREQ(c.method->ownsReason ? "Timeout" : "Success", mm.smtpFailReason()) << log;
        EXPECT_EQ(2u, count(log, "Timed out waiting for the SMTP server's greeting (ReadTimeout).")) << log;
        // Beside each, the milliseconds the property came to.
        EXPECT_EQ(2u, count(log, "Timed out after 1000 ms waiting for the SMTP server's reply (ReadTimeout).")) << log;
        EXPECT_NE(std::string::npos, log.find("idleTimeoutMs: 1000")) << log;
        EXPECT_NE(std::string::npos, log.find("Will re-try one time...")) << log;
        EXPECT_NE(std::string::npos, log.find("Failed to get initial SMTP response again.")) << log;
        EXPECT_EQ(std::string::npos, log.find("closed")) << log;
    }
}

// Implicit TLS: the silent server leaves the TLS handshake waiting ReadTimeout; that is a
// failed connect, which is not retried: one connection, "ConnectFailed".
TEST(SmtpGreetingWait, SilentServerUnderImplicitTlsWaitsInTheHandshakeOnce)
{
    GreetingWaitPeer peer({Conn::silent});
    ASSERT_NE(0, peer.port());
    VmMailMan mm;
    setUp(mm, peer.port(), Tls::implicitTls, kReadTimeout);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(mm.SmtpConnect());
    const double took = secondsSince(t0);
    const std::string log = mm.lastErrorText();
    EXPECT_GT(took, 0.9 * kReadTimeout) << log;
    EXPECT_LT(took, 4.0 * kReadTimeout + 5.0) << log;
    EXPECT_EQ(1, peer.accepted()) << log;
    EXPECT_STREQ("ConnectFailed", mm.smtpFailReason()) << log;
    EXPECT_NE(std::string::npos, log.find("Timed out in the TLS handshake with the SMTP server (ReadTimeout).")) << log;
    EXPECT_NE(std::string::npos, log.find("Timed out after 1000 ms waiting for the TLS handshake (ReadTimeout).")) << log;
    EXPECT_EQ(std::string::npos, log.find("Will re-try one time...")) << log;
}

// A server that closes before greeting: the read fails at once, the retry connects again and
// fails the same way; two connections, "ConnectionLost", no time-out waited.
TEST(SmtpGreetingWait, ServerClosingBeforeItsGreetingIsRetriedOnce)
{
    for (const Method &m : methods()) {
        SCOPED_TRACE(m.name);
        GreetingWaitPeer peer({Conn::close});
        ASSERT_NE(0, peer.port());
        VmMailMan mm;
        // A long time-out: neither attempt may wait it out.
        setUp(mm, peer.port(), Tls::plain, 60);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(m.call(mm));
        const std::string log = mm.lastErrorText();
        EXPECT_LT(secondsSince(t0), 30.0) << log;
        EXPECT_EQ(2, peer.accepted()) << log;
        EXPECT_STREQ(m.ownsReason ? "ConnectionLost" : "Success", mm.smtpFailReason()) << log;
        EXPECT_EQ(2u, count(log, "The SMTP server closed the connection before its greeting.")) << log;
        EXPECT_NE(std::string::npos, log.find("Will re-try one time...")) << log;
        EXPECT_NE(std::string::npos, log.find("Failed to get initial SMTP response again.")) << log;
        EXPECT_EQ(std::string::npos, log.find("Timed out")) << log;
    }
}

// The first connection fails its greeting (closed, or silent until ReadTimeout), the second
// greets: the call succeeds on the second connection.
TEST(SmtpGreetingWait, SecondConnectionThatGreetsIsUsed)
{
    struct Case {
        const char *label;
        Conn first;
        const Method *method;
    };
    const Case cases[] = {
        {"closed, then greets: SmtpConnect", Conn::close, &methods()[0]},
        {"closed, then greets: SendEmail", Conn::close, &methods()[7]},
        {"silent, then greets: SmtpConnect", Conn::silent, &methods()[0]},
        {"silent, then greets: VerifySmtpConnection", Conn::silent, &methods()[2]},
        {"silent, then greets: SendMime", Conn::silent, &methods()[6]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        GreetingWaitPeer peer({c.first, Conn::greet});
        ASSERT_NE(0, peer.port());
        VmMailMan mm;
        setUp(mm, peer.port(), Tls::plain, kReadTimeout);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(c.method->call(mm)) << mm.lastErrorText();
        const double took = secondsSince(t0);
        EXPECT_EQ(2, peer.accepted());
        if (c.first == Conn::silent) {
            EXPECT_GT(took, 0.9 * kReadTimeout);
        }
        mm.CloseSmtpConnection();
    }
}

} // namespace
