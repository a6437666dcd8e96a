// A request that ends because ReadTimeout expired says so in LastErrorText: which wait it was,
// the property and the milliseconds it came to, beside the lines the exchange always logs, so
// that the application can tell a silent server from a refused or broken connection. A small
// loopback listener plays the server: it accepts and says nothing, or says the start of a
// response (before it reads the request) and then nothing more; each case must fail within
// ReadTimeout plus slack for a loaded machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "api/VmString.h"
#include "common/GreetingScriptPeer.h"
#include "common/LoopbackPort.h"
#include "http/VmHttp.h"

namespace {

using Conn = vmtest::GreetingScriptPeer::Conn;

// Reads every request line and answers none of them.
vmtest::GreetingScriptPeer::NewSession mute()
{
    return [] {
        return [](const std::string &, std::string &reply) {
            reply.clear();
            return true;
        };
    };
}

std::string errText(VmHttp &h) { return h.lastErrorText() ? h.lastErrorText() : ""; }

} // namespace

TEST(HttpTimeoutReason, EachWaitNamesReadTimeoutAndItsMilliseconds)
{
    const struct {
        const char *name;
        Conn mode;
        // What the server says at once (greet mode), then nothing more.
        const char *start;
        const char *scheme;
        // The line the exchange logged before this change, still there.
        const char *kept;
        const char *awaited;
        // ConnectFailReason after the call: 0 for a connect that succeeded, 103 for a TLS
        // handshake that did not finish (never 6, the TCP connect's own time-out).
        int connectFail;
    } cases[] = {
        {"silent server", Conn::silent, "", "http", "Failed to read response header.", "the response header", 0},
        {"body shorter than Content-Length", Conn::greet, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", "http",
         "Failed to read response body to output.", "the response body", 0},
        {"chunked body that stops", Conn::greet,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", "http", "Failed to read chunk data.",
         "the chunked response body", 0},
        {"body until close that stops", Conn::greet, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc", "http",
         "Non-chunked response with no Content-Length.", "the response body", 0},
        {"silent server under TLS", Conn::silent, "", "https", "Socket operation timeout.", "the TLS handshake",
         103},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vmtest::GreetingScriptPeer peer({c.mode}, c.start, mute());
        ASSERT_NE(0, peer.port());
        VmHttp http;
        http.put_ReadTimeout(1);
        http.put_ConnectTimeout(5);
        VmString out;
        const std::string url = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(peer.port()) + "/x";
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(http.QuickGetStr(url.c_str(), out));
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string err = errText(http);
        // One wait of ReadTimeout: not the connect limit, and no retry of the whole exchange on a
        // connection that was new.
        EXPECT_GE(secs, 0.9);
        EXPECT_LT(secs, 4.5);
        EXPECT_NE(std::string::npos, err.find(c.kept)) << err;
        const std::string line = std::string("Timed out after 1000 ms waiting for ") + c.awaited + " (ReadTimeout).";
        EXPECT_NE(std::string::npos, err.find(line)) << err;
        // The line is told once.
        EXPECT_EQ(c.connectFail, http.get_ConnectFailReason()) << err;
        EXPECT_EQ(err.find("Timed out after"), err.rfind("Timed out after")) << err;
    }
}

TEST(HttpTimeoutReason, RefusedConnectionSaysNoTimeOut)
{
    // The other side of the line: a port with nothing listening fails at once and names no
    // time-out.
    int port = 0;
    {
        vmtest::GreetingScriptPeer peer({Conn::close}, "", mute());
        port = peer.port();
    }
    ASSERT_NE(0, port);
    VmHttp http;
    http.put_ReadTimeout(1);
    VmString out;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    EXPECT_FALSE(http.QuickGetStr(url.c_str(), out));
    const std::string err = errText(http);
    EXPECT_EQ(std::string::npos, err.find("Timed out after")) << err;
    EXPECT_NE(0, http.get_ConnectFailReason());
}

TEST(HttpTimeoutReason, ConnectThatIsNeverAcceptedNamesConnectTimeout)
{
    vmtest::FullBacklog server;
    ASSERT_NE(0, server.port);
    VmHttp http;
    http.put_ConnectTimeout(1);
    http.put_ReadTimeout(5);
    VmString out;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/x";
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(http.QuickGetStr(url.c_str(), out));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string err = errText(http);
    EXPECT_GE(secs, 0.9);
    EXPECT_LT(secs, 4.5);
    EXPECT_EQ(6, http.get_ConnectFailReason()) << err;
    EXPECT_NE(std::string::npos, err.find("timeout waiting for connect to complete;")) << err;
    EXPECT_NE(std::string::npos,
              err.find("Timed out after 1000 ms waiting for the TCP connection to be accepted (ConnectTimeout)."))
        << err;
    EXPECT_EQ(err.find("Timed out after"), err.rfind("Timed out after")) << err;
}
