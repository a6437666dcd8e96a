// The security-package exchange over GSS-API against a KDC on loopback (krb5kdc with its own
// KRB5_CONFIG and KRB5_KDC_PROFILE, principals made with kadmin.local) and a python3-gssapi
// acceptor holding the HTTP/localhost key: Kerberos and Negotiate with kinit credentials and
// with an explicit password, a wrong password, an unknown service, and sspiAuthenticate over
// a PackageExchange3 that talks to the acceptor. Everything is started once per process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/TestTools.h"
#include "foundation/Logger.h"
#include "http/VelmoraSSPI.h"
#include "http/KdcPeer.h"
#include "net/NetTestUtil.h"
#include "net/SocketParams.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

using httptest::KdcEnv;
using httptest::kdcEnv;
using httptest::kRealm;

// One connection to the acceptor.
class AcceptorConn {
public:
    explicit AcceptorConn(int port) : m_fd(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && connect(m_fd, (sockaddr *)&a, sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~AcceptorConn()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // Sends a token and returns the answer line ("C ...", "OK ...", "ERR ...").
    std::string step(const DataBuffer &token)
    {
        StringBuffer b64;
        b64.appendBase64(token.getData2(), token.getSize());
        std::string line = std::string(b64.getString()) + "\n";
        if (m_fd < 0 || write(m_fd, line.data(), line.size()) != (ssize_t)line.size())
            return "ERR send";
        std::string reply;
        char c;
        while (read(m_fd, &c, 1) == 1 && c != '\n')
            reply += c;
        return reply;
    }
    static void tokenOf(const std::string &reply, DataBuffer &out)
    {
        out.clear();
        size_t sp = reply.find(' ');
        if (sp == std::string::npos)
            return;
        std::string t = reply.substr(sp + 1);
        size_t sp2 = t.find(' ');
        if (sp2 != std::string::npos)
            t = t.substr(0, sp2);
        if (t != "-")
            out.appendEncoded(t.c_str(), "base64");
    }

private:
    int m_fd;
};

// Runs sspiBegin and sspiNext against the acceptor; the acceptor's last line comes back.
std::string runExchange(const char *package, const char *user, const char *password, const char *service,
                        std::string &logText)
{
    KdcEnv &e = kdcEnv();
    VelmoraSSPI sspi;
    _vmLogger log;
    log.m_verboseLogging = true;
    XString dom(user[0] ? kRealm : ""), u(user), pw(password);
    DataBuffer token;
    std::string reply = "ERR begin";
    if (sspi.sspiBegin(package, dom, u, pw, service, token, log)) {
        AcceptorConn conn(e.acceptorPort);
        for (int i = 0; i < 6; ++i) {
            reply = conn.step(token);
            if (reply.rfind("C ", 0) != 0 && reply.rfind("OK ", 0) != 0)
                break;
            DataBuffer answer;
            AcceptorConn::tokenOf(reply, answer);
            bool finished = false, authenticated = false;
            if (reply.rfind("OK ", 0) == 0 && answer.getSize() == 0)
                break;
            if (!sspi.sspiNext(answer, token, finished, authenticated, log)) {
                reply = "ERR next";
                break;
            }
            if (finished) {
                if (!authenticated)
                    reply = "ERR not authenticated";
                else if (token.getSize() && reply.rfind("OK ", 0) != 0)
                    reply = conn.step(token); // the last token (NTLM's Type 3)
                break;
            }
        }
    }
    StringBuffer text;
    log.getText(text);
    logText = text.getString();
    return reply;
}

// The exchange partner of sspiAuthenticate: tokens to the acceptor.
class AcceptorExchange : public PackageExchange3 {
public:
    explicit AcceptorExchange(int port) : conn(port) {}
    bool exchangePackage3(DataBuffer &received, DataBuffer &toSend, void *, SocketParams &, LogBase &) override
    {
        ++exchanges;
        last = conn.step(toSend);
        AcceptorConn::tokenOf(last, received);
        return last.rfind("C ", 0) == 0 || last.rfind("OK ", 0) == 0;
    }
    bool sendFinal3(DataBuffer &toSend, void *, SocketParams &, LogBase &) override
    {
        if (last.rfind("OK ", 0) == 0)
            return true; // the acceptor finished with the previous token
        last = conn.step(toSend);
        return last.rfind("OK ", 0) == 0;
    }
    AcceptorConn conn;
    std::string last;
    int exchanges = 0;
};

} // namespace

TEST(GssSspi, NextBeforeBeginAndUnknownPackage)
{
    VelmoraSSPI sspi;
    _vmLogger log;
    DataBuffer in, out;
    bool finished = false, authenticated = true;
    EXPECT_FALSE(sspi.sspiNext(in, out, finished, authenticated, log));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(authenticated);
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("No SSPI package is selected.")) << text.getString();
    EXPECT_EQ(sspi.getPackageIndexByName2("MSN", log), -1);
    XString e;
    EXPECT_FALSE(sspi.sspiBegin("NoSuchPackage", e, e, e, "HTTP@localhost", out, log));
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("Failed to get SSPI package index by name"));
    SocketParams sp(nullptr);
    EXPECT_FALSE(sspi.sspiAuthenticate(0, e, e, e, "HTTP@localhost", nullptr, sp, log));
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("VelmoraSSPI.authenticate: no package exchange object"));
}

TEST(GssSspi, PackageNamesIgnoreCase)
{
    VelmoraSSPI sspi;
    _vmLogger log;
    int n = sspi.getNumPackages(log);
    if (n == 0)
        VM_SKIP(package) << "no GSS-API library";
    int idx = sspi.getPackageIndexByName2("negotiate", log);
    ASSERT_GE(idx, 0);
    StringBuffer name;
    sspi.getPackageName(name, idx, log);
    EXPECT_STREQ(name.getString(), "Negotiate");
    EXPECT_GE(sspi.getPackageIndexByName2("KERBEROS", log), 0);
}

struct GssCase {
    const char *name;
    const char *package;
    const char *user;
    const char *password;
    const char *service;
    bool ok;
    const char *logText; // expected in the log
};

const GssCase kGssCases[] = {
    {"kerberos, ticket cache", "Kerberos", "", "", "HTTP@localhost", true, nullptr},
    {"negotiate, ticket cache", "Negotiate", "", "", "HTTP@localhost", true, nullptr},
    {"kerberos, password", "Kerberos", "alice", "AlicePw7", "HTTP@localhost", true, nullptr},
    {"negotiate, password", "Negotiate", "alice", "AlicePw7", "HTTP@localhost", true, nullptr},
    {"default user and password mean the ticket cache", "Kerberos", "default", "default", "HTTP@localhost", true,
     "Using default NTLM credentials."},
    {"wrong password", "Kerberos", "alice", "WrongPw1", "HTTP@localhost", false, "status_code: 0x8009030c"},
    {"wrong password, negotiate", "Negotiate", "alice", "WrongPw1", "HTTP@localhost", false, nullptr},
    {"unknown service", "Kerberos", "", "", "HTTP@nosuchhost", false, "SEC_E_TARGET_UNKNOWN"},
    {"ntlm, password", "NTLM", "alice", "AlicePw7", "HTTP@localhost", true, nullptr},
    {"ntlm, wrong password", "NTLM", "alice", "WrongPw1", "HTTP@localhost", false, nullptr},
};

class GssExchange : public ::testing::TestWithParam<GssCase> {};

TEST_P(GssExchange, AgainstTheAcceptor)
{
    KdcEnv &e = kdcEnv();
    if (!e.up)
        VM_SKIP(peer) << "no KDC: " << e.why;
    const GssCase &c = GetParam();
    if (strcmp(c.package, "NTLM") == 0) {
        VelmoraSSPI probe;
        LogNull nolog;
        if (probe.getPackageIndexByName2("NTLM", nolog) < 0)
            VM_SKIP(package) << "gss-ntlmssp is not installed";
    }
    std::string logText;
    std::string reply = runExchange(c.package, c.user, c.password, c.service, logText);
    if (c.ok) {
        EXPECT_EQ(reply.rfind("OK ", 0), 0u) << reply << "\n" << logText;
        EXPECT_TRUE(reply.find("alice@VELMORA.TEST") != std::string::npos ||
                    reply.find("VELMORA.TEST\\alice") != std::string::npos)
            << reply;
    } else {
        EXPECT_NE(reply.rfind("OK ", 0), 0u) << reply << "\n" << logText;
    }
    if (c.logText) {
        EXPECT_NE(logText.find(c.logText), std::string::npos) << logText;
    }
    if (c.password[0] && strcmp(c.password, "default") != 0) {
        EXPECT_EQ(logText.find(c.password), std::string::npos) << logText;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GssExchange, ::testing::ValuesIn(kGssCases));

TEST(GssSspi, AuthenticateThroughPackageExchange)
{
    KdcEnv &e = kdcEnv();
    if (!e.up)
        VM_SKIP(peer) << "no KDC: " << e.why;
    for (const char *package : {"Kerberos", "Negotiate"}) {
        for (int explicitPw = 0; explicitPw < 2; ++explicitPw) {
            SCOPED_TRACE(std::string(package) + (explicitPw ? " password" : " ticket cache"));
            VelmoraSSPI sspi;
            _vmLogger log;
            AcceptorExchange px(e.acceptorPort);
            sspi.setPackageExchange(&px);
            int idx = sspi.getPackageIndexByName2(package, log);
            ASSERT_GE(idx, 0);
            XString dom(explicitPw ? kRealm : ""), user(explicitPw ? "alice" : ""), pw(explicitPw ? "AlicePw7" : "");
            SocketParams sp(nullptr);
            bool ok = sspi.sspiAuthenticate(idx, dom, user, pw, "HTTP@localhost", nullptr, sp, log);
            StringBuffer text;
            log.getText(text);
            EXPECT_TRUE(ok) << text.getString() << px.last;
            EXPECT_GE(px.exchanges, 1);
            EXPECT_NE(px.last.find("alice@VELMORA.TEST"), std::string::npos) << px.last;
        }
    }
}

// The GSS NTLMSSP plugin (gss-ntlmssp) initialises OpenSSL state that it never releases; those
// blocks are not this library's.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}
