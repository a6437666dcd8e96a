// The TLS kind of the layered connection against openssl s_server (implicit TLS, resumption
// shown on s_server's -www page, client renegotiation, a server the test root does not vouch
// for) and against a Python peer that speaks plain text, wraps the socket with ssl and
// unwraps it again (conversion to TLS and back).
#include <gtest/gtest.h>

#include <string>

#include "NetTestUtil.h"
#include "TlsPeers.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "pki/Certificate.h"
#include "tls/SChannelVelmora.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSettings.h"

using namespace velmora;
using namespace nettest;

namespace {

struct TlsSettings {
    TlsSettings() : t(*new _clsTls()) { t.incRefCount(); }
    ~TlsSettings() { t.decRefCount(); }
    _clsTls &t;
};

struct Conn {
    Conn() : s(Socket2::createNewSocket2(0)) { s->incRefCount(); }
    ~Conn() { s->decRefCount(); }
    Socket2 *s;
};

std::string logText(_vmLogger &log)
{
    StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

std::string str(const DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }

bool sendText(Socket2 &s, const std::string &text, LogBase &log)
{
    SocketParams sp(nullptr);
    unsigned int sent = 0;
    return s.s2_SendBytes2((const unsigned char *)text.data(), (unsigned)text.size(), 4096, false, 5000, sent, log,
                           sp) &&
           sent == text.size();
}

// Receives until want is contained (or 5 s of nothing).
std::string receiveUntil(Socket2 &s, const std::string &want, LogBase &log)
{
    DataBuffer in;
    for (int i = 0; i < 200 && str(in).find(want) == std::string::npos; ++i) {
        SocketParams sp(nullptr);
        if (!s.receiveBytes2a(in, 4096, 5000, sp, log))
            break;
    }
    return str(in);
}

bool connectTls(Socket2 &s, int port, const char *host, _clsTls &settings, TlsTrustSource *trust, LogBase &log,
                TlsSessionInfo *session = nullptr)
{
    s.getTlsChannel()->setTrustSource(trust);
    SocketParams sp(nullptr);
    if (session && !session->isEmpty()) {
        sp.m_resumeTlsSession = true;
        sp.m_tlsSession = session;
    }
    StringBuffer h;
    h.append(host);
    return s.socket2Connect(h, port, true, settings, 5000, sp, log);
}

} // namespace

TEST(Socket2Tls, ImplicitTlsSendsReceivesAndHoldsTheVerifiedLeaf)
{
    if (testPkiDir().empty())
        GTEST_SKIP() << "openssl is not installed";
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "[::1]" : "127.0.0.1");
        OpensslServer server("-rev", ipv6);
        ASSERT_TRUE(server.ready);
        TestRootTrust root;
        TlsSettings settings;
        settings.t.put_RequireSslCertVerify(true);
        Conn c;
        LogNull log;
        ASSERT_TRUE(connectTls(*c.s, server.port, ipv6 ? "::1" : "localhost", settings.t, &root.trust, log));
        EXPECT_TRUE(c.s->isTls());
        EXPECT_TRUE(c.s->getRemoteServerCertVerified());
        Certificate *leaf = c.s->getRemoteServerCerts(nullptr, nullptr);
        ASSERT_NE(nullptr, leaf);
        EXPECT_STREQ("TLS 1.2", c.s->getTlsChannel()->negotiatedVersion());
        ASSERT_TRUE(sendText(*c.s, "hello velmora\n", log));
        EXPECT_EQ("aromlev olleh\n", receiveUntil(*c.s, "\n", log));
        // Zero bytes are sent at once.
        unsigned int sent = 7;
        SocketParams sp(nullptr);
        EXPECT_TRUE(c.s->getTlsChannel()->scSendBytes((const unsigned char *)"x", 0, 1000, sent, log, sp));
        EXPECT_EQ(0u, sent);
        c.s->sockClose(false, true, 300, log, nullptr, false);
        EXPECT_FALSE(c.s->isSock2Connected(true, log));
        // A closed channel shuts down at once.
        EXPECT_TRUE(c.s->getTlsChannel()->shutdownChannel(true, true, 100, log, nullptr));
    }
}

TEST(Socket2Tls, VerifiedFlagWithoutRequirementAndRefusalWithIt)
{
    if (testPkiDir().empty())
        GTEST_SKIP() << "openssl is not installed";
    OpensslServer server("-rev");
    ASSERT_TRUE(server.ready);
    TlsDefaultTrust nobody;
    nobody.setUseSystemTrust(false);
    {
        // Not required: the connection stands, but the leaf is not verified.
        TlsSettings settings;
        settings.t.put_RequireSslCertVerify(false);
        Conn c;
        _vmLogger log;
        ASSERT_TRUE(connectTls(*c.s, server.port, "localhost", settings.t, &nobody, log)) << logText(log);
        EXPECT_FALSE(c.s->getRemoteServerCertVerified());
        EXPECT_NE(nullptr, c.s->getRemoteServerCerts(nullptr, nullptr));
        c.s->sockClose(true, true, 300, log, nullptr, false);
    }
    {
        // An address literal is checked against the certificate's iPAddress names.
        TestRootTrust root;
        TlsSettings settings;
        settings.t.put_RequireSslCertVerify(false);
        Conn c;
        LogNull log;
        ASSERT_TRUE(connectTls(*c.s, server.port, "127.0.0.1", settings.t, &root.trust, log));
        EXPECT_TRUE(c.s->getRemoteServerCertVerified());
        c.s->sockClose(true, true, 300, log, nullptr, false);
    }
    {
        TlsSettings settings;
        settings.t.put_RequireSslCertVerify(true);
        Conn c;
        LogNull log;
        SocketParams sp(nullptr);
        c.s->getTlsChannel()->setTrustSource(&nobody);
        StringBuffer h;
        h.append("localhost");
        EXPECT_FALSE(c.s->socket2Connect(h, server.port, true, settings.t, 5000, sp, log));
        EXPECT_EQ(106u, sp.m_connectFailReason);
        EXPECT_EQ(nullptr, c.s->getRemoteServerCerts(nullptr, nullptr));
    }
}

TEST(Socket2Tls, SecondConnectResumesTheSession)
{
    if (testPkiDir().empty())
        GTEST_SKIP() << "openssl is not installed";
    OpensslServer server("-tls1_2 -www");
    ASSERT_TRUE(server.ready);
    TestRootTrust root;
    TlsSettings settings;
    settings.t.put_RequireSslCertVerify(true);
    TlsSessionInfo session;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Conn c;
        LogNull log;
        ASSERT_TRUE(connectTls(*c.s, server.port, "localhost", settings.t, &root.trust, log, &session));
        EXPECT_EQ(round == 1, c.s->getTlsChannel()->sessionWasReused());
        ASSERT_TRUE(sendText(*c.s, "GET / HTTP/1.0\r\n\r\n", log));
        const std::string page = receiveUntil(*c.s, "</HTML>", log);
        EXPECT_NE(std::string::npos, page.find(round == 1 ? "Reused, " : "New, ")) << page.substr(0, 600);
        if (round == 0) {
            EXPECT_TRUE(c.s->getSslSessionInfo(session));
        }
        c.s->sockClose(false, true, 300, log, nullptr, false);
    }
}

TEST(Socket2Tls, ClientRenegotiatesAndKeepsTalking)
{
    if (testPkiDir().empty())
        GTEST_SKIP() << "openssl is not installed";
    OpensslServer server("-rev -tls1_2 -client_renegotiation");
    ASSERT_TRUE(server.ready);
    TestRootTrust root;
    TlsSettings settings;
    Conn c;
    _vmLogger log;
    ASSERT_TRUE(connectTls(*c.s, server.port, "localhost", settings.t, &root.trust, log));
    ASSERT_TRUE(sendText(*c.s, "one\n", log));
    EXPECT_EQ("eno\n", receiveUntil(*c.s, "\n", log));
    SocketParams sp(nullptr);
    ASSERT_TRUE(c.s->tlsRenegotiate(settings.t, 5000, log, sp)) << logText(log);
    EXPECT_FALSE(c.s->isTlsRenegotiateInProgress());
    ASSERT_TRUE(sendText(*c.s, "two\n", log));
    EXPECT_EQ("owt\n", receiveUntil(*c.s, "\n", log));
    c.s->sockClose(false, true, 300, log, nullptr, false);
}

TEST(Socket2Tls, RenegotiateAndConvertBackRefusePlainConnections)
{
    Conn c;
    TlsSettings settings;
    LogNull log;
    SocketParams sp(nullptr);
    EXPECT_FALSE(c.s->tlsRenegotiate(settings.t, 100, log, sp));
    EXPECT_FALSE(c.s->convertFromTls(100, sp, log));
    TlsSessionInfo info;
    EXPECT_FALSE(c.s->getSslSessionInfo(info));
}

// The Python peer: a plain line each way, then TLS (one line each way), then unwrap and one
// more plain line each way.
static const char *kStartTlsPeer = R"PY(
import socket, ssl, sys
port, pki = int(sys.argv[1]), sys.argv[2]
fam = socket.AF_INET6 if len(sys.argv) > 3 else socket.AF_INET
ls = socket.socket(fam, socket.SOCK_STREAM)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("::1" if fam == socket.AF_INET6 else "127.0.0.1", port))
ls.listen(1)
print("ready", flush=True)
ls.settimeout(10)
c, _ = ls.accept()
c.settimeout(10)
def line(s):
    b = b""
    while not b.endswith(b"\n"):
        d = s.recv(1)
        if not d:
            break
        b += d
    return b
print("plain1", line(c), flush=True)
c.sendall(b"OK starttls\n")
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(pki + "/server.crt", pki + "/server.key")
t = ctx.wrap_socket(c, server_side=True)
print("tls", line(t), flush=True)
t.sendall(b"secret back\n")
p = t.unwrap()
print("plain2", line(p), flush=True)
p.sendall(b"plain again\n")
p.close()
)PY";

TEST(Socket2Tls, ConvertToTlsAndBackWithAPythonPeer)
{
    if (testPkiDir().empty() || !havePython())
        GTEST_SKIP() << "openssl or /usr/bin/python3 is missing";
    PythonPeer peer(kStartTlsPeer);
    ASSERT_TRUE(peer.ready) << peer.output();
    TestRootTrust root;
    TlsSettings settings;
    settings.t.put_RequireSslCertVerify(true);
    Conn c;
    LogNull log;
    SocketParams sp(nullptr);
    StringBuffer h;
    h.append("127.0.0.1");
    ASSERT_TRUE(c.s->socket2Connect(h, peer.port, false, settings.t, 5000, sp, log));
    ASSERT_TRUE(sendText(*c.s, "STARTTLS\n", log));
    EXPECT_EQ("OK starttls\n", receiveUntil(*c.s, "\n", log));
    c.s->getTlsChannel()->setTrustSource(&root.trust);
    ASSERT_TRUE(c.s->convertToTls(h, settings.t, 5000, sp, log));
    EXPECT_TRUE(c.s->isTls());
    EXPECT_TRUE(c.s->getRemoteServerCertVerified());
    ASSERT_TRUE(sendText(*c.s, "inside tls\n", log));
    EXPECT_EQ("secret back\n", receiveUntil(*c.s, "\n", log));
    ASSERT_TRUE(c.s->convertFromTls(5000, sp, log));
    EXPECT_FALSE(c.s->isTls());
    ASSERT_TRUE(sendText(*c.s, "after tls\n", log));
    EXPECT_EQ("plain again\n", receiveUntil(*c.s, "\n", log));
    peer.proc.wait();
    const std::string out = peer.output();
    EXPECT_NE(std::string::npos, out.find("plain1 b'STARTTLS\\n'")) << out;
    EXPECT_NE(std::string::npos, out.find("tls b'inside tls\\n'")) << out;
    EXPECT_NE(std::string::npos, out.find("plain2 b'after tls\\n'")) << out;
}
