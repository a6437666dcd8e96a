// Replays the proxy reply fuzz seeds through the fuzz target's check, then deterministic
// mutations of them, and checks the bounds and statuses of the CONNECT reply reader.
#include <gtest/gtest.h>

#include <string>

#include "ProxyReplyCheck.h"
#include "common/FuzzReplay.h"

namespace {

// The CONNECT reply reader on bytes given as the proxy's answer.
bool readReply(const std::string &bytes, velmora::StringBuffer &reply)
{
    using namespace velmora;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fds[1], bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    shutdown(fds[1], SHUT_WR);
    bool ok;
    {
        VelmoraSocket sock(fds[0], AF_UNIX);
        SocketParams params(nullptr);
        LogNull log;
        ok = HttpProxyClient::readConnectReply(sock, 500, reply, params, log);
    }
    close(fds[1]);
    return ok;
}

} // namespace

TEST(FuzzCorpus, ProxyReply)
{
    vmtest::replayFuzzSeeds("proxyreply", vmfuzz::checkProxyReply, 1500, 5678);
}

TEST(ProxyReply, StatusesAndBounds)
{
    using velmora::HttpProxyClient;
    using velmora::StringBuffer;
    struct StatusCase {
        const char *text;
        int status;
    };
    const StatusCase statuses[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", 200},
        {"HTTP/1.0 200\r\n\r\n", 200},
        {"HTTP/1.1 204 No Content\r\n\r\n", 204},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", 407},
        {"HTTP/1.1 2000 odd\r\n\r\n", 0},
        {"SSH-2.0-OpenSSH\r\n\r\n", 0},
    };
    for (const StatusCase &c : statuses) {
        StringBuffer sb;
        sb.append(c.text);
        EXPECT_EQ(c.status, HttpProxyClient::replyStatus(sb)) << c.text;
    }
    StringBuffer reply;
    EXPECT_TRUE(readReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", reply));
    EXPECT_TRUE(reply.containsSubstring("hello"));
    // A header over 64 KiB and a body over 1 MiB fail the read.
    std::string big = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(70000, 'a') + "\r\n\r\n";
    EXPECT_FALSE(readReply(big, reply));
    EXPECT_FALSE(readReply("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n", reply));
    EXPECT_FALSE(readReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n", reply));
    // The request masks the credentials it logs.
    StringBuffer req, host;
    host.append("example.test");
    HttpProxyClient::buildConnectRequest(host, 80, "u", "p", req);
    EXPECT_TRUE(req.beginsWith("CONNECT example.test HTTP/1.1\r\n"));
    EXPECT_TRUE(req.containsSubstring("Host: example.test\r\n"));
    HttpProxyClient::maskHeaderValues(req, "Proxy-Authorization");
    EXPECT_TRUE(req.containsSubstring("Proxy-Authorization: ****\r\nHost:"));
    EXPECT_FALSE(req.containsSubstring("dTpw"));
}
