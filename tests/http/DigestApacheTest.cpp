// Digest answers against apache2's mod_auth_digest on loopback (started once per process):
// a raw HTTP/1.1 GET draws the 401 and its WWW-Authenticate challenge, the answer from
// HttpDigestMd5::calculateResponseHdr goes back in Authorization, and the page is served;
// a wrong password gets 401 again.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "crypto/Md5.h"
#include "foundation/Logger.h"
#include "http/HttpDigestMd5.h"
#include "http/ApacheDigestPeer.h"
#include "net/NetTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

// One request on a new connection; the whole response.
std::string get(int port, const std::string &path, const std::string &authorization)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string resp;
    if (fd < 0 || connect(fd, (sockaddr *)&a, sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        return resp;
    }
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!authorization.empty())
        req += "Authorization: " + authorization + "\r\n";
    req += "\r\n";
    if (write(fd, req.data(), req.size()) == (ssize_t)req.size()) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            resp.append(buf, (size_t)n);
    }
    close(fd);
    return resp;
}

std::string headerValue(const std::string &resp, const std::string &name)
{
    size_t p = resp.find("\r\n" + name + ": ");
    if (p == std::string::npos)
        return "";
    p += name.size() + 4;
    return resp.substr(p, resp.find("\r\n", p) - p);
}

} // namespace

TEST(DigestApache, AnswerOpensTheProtectedPage)
{
    httptest::Apache &ap = httptest::apache();
    if (!ap.up)
        VM_SKIP_FOR(ap.why);
    for (int right = 1; right >= 0; --right) {
        SCOPED_TRACE(right ? "right password" : "wrong password");
        std::string first = get(ap.port, "/digest/", "");
        ASSERT_EQ(first.rfind("HTTP/1.1 401", 0), 0u) << first;
        std::string challenge = headerValue(first, "WWW-Authenticate");
        ASSERT_FALSE(challenge.empty()) << first;
        _vmLogger log;
        StringBuffer answer;
        ASSERT_TRUE(HttpDigestMd5::calculateResponseHdr("duser", right ? "dpass" : "nope", "GET", "/digest/",
                                                        challenge.c_str(), answer, log));
        std::string second = get(ap.port, "/digest/", answer.getString());
        if (right) {
            EXPECT_EQ(second.rfind("HTTP/1.1 200", 0), 0u) << answer.getString() << "\n" << second;
            EXPECT_NE(second.find("digest ok"), std::string::npos);
        } else {
            EXPECT_EQ(second.rfind("HTTP/1.1 401", 0), 0u) << second;
        }
    }
}
