// A TLS client meeting a server that speaks clear text: an FTP port that waits for AUTH TLS or
// an SMTP port that waits for STARTTLS greets with "220 ...", whose first five bytes read as a
// record header of thousands of bytes. The client must fail at once with the clear-text
// reason, not wait for the rest of that "record" until its idle timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "TlsClientRun.h"
#include "common/GreetingPeer.h"

using namespace velmora;
using namespace tlstest;
using vmtest::GreetingPeer;

namespace {

struct ClientResult {
    bool ok = true;
    double seconds = 0;
    std::string log;
};

// The handshake of runClient with the given idle timeout, timed.
ClientResult connectTls(int port, unsigned idleMs)
{
    const auto t0 = std::chrono::steady_clock::now();
    const Outcome o = runClient(port, "localhost", "", 0, false, nullptr, nullptr, nullptr, "ca", false,
                                "hello velmora\n", nullptr, idleMs);
    ClientResult r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.ok = o.ok;
    r.log = o.log;
    return r;
}

} // namespace

TEST(TlsClearTextPeer, GreetingFailsAtOnceWithTheClearTextReason)
{
    // The greetings of an FTP server (vsftpd's form, read as a 8,232-byte record), an SMTP
    // server, and a plain-text HTTP answer (read as a record too long to be one).
    const char *greetings[] = {"220 (vsFTPd 3.0.3)\r\n", "220 ready\r\n", "220-mail.example ESMTP\r\n",
                               "HTTP/1.1 400 Bad Request\r\n\r\n"};
    for (const char *g : greetings) {
        SCOPED_TRACE(g);
        GreetingPeer peer(g, 40000);
        ASSERT_NE(0, peer.port());
        // An idle timeout of 30 s (the mail manager's): a client that takes the greeting for a
        // record would wait all of it.
        const ClientResult r = connectTls(peer.port(), 30000);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(std::string::npos, r.log.find("The peer answered in clear text, not TLS.")) << r.log;
        EXPECT_LT(r.seconds, 10.0);
    }
}

TEST(TlsClearTextPeer, FirstBytesAreLoggedPrintable)
{
    GreetingPeer peer("220 ready\r\n", 40000);
    ASSERT_NE(0, peer.port());
    const ClientResult r = connectTls(peer.port(), 30000);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(std::string::npos, r.log.find("220 r")) << r.log;
}
