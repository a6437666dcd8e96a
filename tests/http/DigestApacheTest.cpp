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
#include "net/NetTestUtil.h"

using namespace velmora;
using namespace nettest;

namespace {

struct Apache {
    std::string dir, why;
    int port = 0;
    bool up = false;
    std::unique_ptr<Peer> httpd;
    Apache()
    {
        if (access("/usr/sbin/apache2", X_OK) != 0 ||
            access("/usr/lib/apache2/modules/mod_auth_digest.so", R_OK) != 0) {
            why = "apache2 is not installed";
            return;
        }
        char tmpl[] = "/tmp/velmora-apache-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        chmod(dir.c_str(), 0755);
        mkdir((dir + "/www").c_str(), 0755);
        mkdir((dir + "/www/digest").c_str(), 0755);
        std::ofstream(dir + "/www/digest/index.html") << "digest ok\n";
        // htdigest line: user:realm:MD5(user:realm:password)
        std::string a1 = "duser:digest realm:dpass";
        unsigned char d[16];
        _vmMd5 md5;
        md5.digestBytes((const unsigned char *)a1.data(), (unsigned)a1.size(), d);
        StringBuffer hex;
        _vmMd5::toLowercaseHex(d, 16, hex);
        std::ofstream(dir + "/htdigest") << "duser:digest realm:" << hex.getString() << "\n";
        chmod((dir + "/htdigest").c_str(), 0644);
        port = freePort();
        std::string mods;
        for (const char *m : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_digest",
                              "mime", "dir"})
            mods += std::string("LoadModule ") + m + "_module modules/mod_" + m + ".so\n";
        std::ofstream(dir + "/httpd.conf")
            << "ServerRoot /usr/lib/apache2\nServerName localhost\nListen 127.0.0.1:" << port << "\nPidFile " << dir
            << "/httpd.pid\nDefaultRuntimeDir " << dir << "\nErrorLog " << dir << "/error.log\n"
            << "User www-data\nGroup www-data\nTypesConfig /etc/mime.types\nDocumentRoot " << dir << "/www\n"
            << mods << "<Directory " << dir << "/www>\nRequire all granted\n</Directory>\n"
            << "<Location /digest/>\nAuthType Digest\nAuthName \"digest realm\"\nAuthDigestProvider file\n"
            << "AuthUserFile " << dir << "/htdigest\nRequire valid-user\n</Location>\n";
        httpd.reset(new Peer({"/usr/sbin/apache2", "-f", dir + "/httpd.conf", "-DFOREGROUND"}));
        up = waitForTcp(port, AF_INET, 10000);
        if (!up)
            why = "apache2 did not start";
    }
    ~Apache()
    {
        httpd.reset();
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", dir.c_str());
        }
    }
};

Apache &apache()
{
    static Apache a;
    return a;
}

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
    Apache &ap = apache();
    if (!ap.up)
        GTEST_SKIP() << ap.why;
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
