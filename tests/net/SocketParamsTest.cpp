// Per-call socket parameters and the connection settings.
#include <gtest/gtest.h>

#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"

using namespace velmora;

namespace {

class MemLog : public LogNull {
public:
    bool LogData(const char *name, const char *value) override
    {
        lines.push_back(std::string(name) + "=" + value);
        return true;
    }
    std::vector<std::string> lines;
};

} // namespace

TEST(SocketParams, FlagCombinations)
{
    SocketParams p(nullptr);
    EXPECT_TRUE(p.isSocketParams());
    EXPECT_EQ(1u, p.m_connKind);
    EXPECT_FALSE(p.hasAnyError());
    p.m_timedOut = true;
    EXPECT_TRUE(p.hasOnlyTimeout());
    p.m_closed = true;
    EXPECT_FALSE(p.hasOnlyTimeout());
    EXPECT_TRUE(p.hasNonTimeoutError());
    EXPECT_TRUE(p.hasAnyError());
}

TEST(SocketParams, InitFlagsKeepsCloseNotifyAndProxyFacts)
{
    SocketParams p(nullptr);
    p.m_tlsCloseNotify = true;
    p.m_usedProxy = true;
    p.m_connKind = 2;
    p.m_fatalError = true;
    p.m_socketError = 4;
    p.m_connectFailReason = 7;
    p.m_connectFailed = true;
    p.initFlags();
    EXPECT_TRUE(p.m_tlsCloseNotify);
    EXPECT_TRUE(p.m_usedProxy);
    EXPECT_EQ(2u, p.m_connKind);
    EXPECT_FALSE(p.m_fatalError);
    EXPECT_EQ(0u, p.m_socketError);
    EXPECT_EQ(0u, p.m_connectFailReason);
    EXPECT_FALSE(p.m_connectFailed);
}

TEST(SocketParams, AbortCheckAndPendingLogAbort)
{
    SocketParams p(nullptr);
    LogNull log;
    EXPECT_FALSE(p.spAbortCheck(log));
    log.m_abortCurrent = true;
    EXPECT_TRUE(p.spAbortCheck(log));
    EXPECT_TRUE(log.m_abortCurrent.load());  // the check leaves it
    EXPECT_TRUE(p.iop_wasAborted(log));
    EXPECT_FALSE(log.m_abortCurrent.load());  // consumed, recorded in the flags
    EXPECT_TRUE(p.m_aborted);
}

TEST(SocketParams, LogSocketResultsInOrder)
{
    SocketParams p(nullptr);
    MemLog log;
    p.logSocketResults("x", log);
    EXPECT_TRUE(log.lines.empty());
    p.m_sendWouldBlock = true;
    p.m_timedOut = true;
    p.m_closed = true;
    p.logSocketResults("x", log);
    ASSERT_EQ(3u, log.lines.size());
    EXPECT_EQ("x=Socket operation timeout.", log.lines[0]);
    EXPECT_EQ("x=Socket connection closed.", log.lines[1]);
    EXPECT_EQ("x=Socket send would block on poll.", log.lines[2]);
}

TEST(TcpSettings, Defaults)
{
    _clsTcp &t = *new _clsTcp();
    EXPECT_EQ(1080, t.get_SocksPort());
    EXPECT_EQ(0, t.get_SocksVersion());
    EXPECT_EQ(80, t.get_HttpProxyPort());
    EXPECT_TRUE(t.get_HttpProxyForHttp());
    EXPECT_EQ(30000, t.get_ConnectTimeoutMs());
    EXPECT_EQ(262144, t.get_SoSndBuf());
    EXPECT_EQ(4194304, t.get_SoRcvBuf());
    EXPECT_FALSE(t.m_sndBufSystemDefault);
    t.decRefCount();
}

TEST(TcpSettings, SettersNormalise)
{
    _clsTcp &t = *new _clsTcp();
    t.put_SocksVersion(6);
    EXPECT_EQ(0, t.get_SocksVersion());
    t.put_SocksVersion(5);
    EXPECT_EQ(5, t.get_SocksVersion());

    XString host;
    host.setFromUtf8("HTTPS://Proxy.Example.ORG/");
    t.put_HttpProxyHostname(host);
    XString out;
    t.get_HttpProxyHostname(out);
    EXPECT_STREQ("proxy.example.org", out.getUtf8());

    XString ip;
    ip.setFromUtf8("  http://192.168.1.20/ ");
    t.put_ClientIpAddress(ip);
    EXPECT_STREQ("192.168.1.20", t.m_clientIpAddress.getString());

    struct {
        const char *text;
        const char *host;
        int port;
    } cases[] = {{"Proxy:0", "Proxy", 80}, {"proxy:3128", "proxy", 3128}, {"proxy", "proxy", 80}};
    for (auto &c : cases) {
        t.setProxyHostnameAndPort(c.text);
        t.get_HttpProxyHostname(out);
        EXPECT_STREQ(c.host, out.getUtf8()) << c.text;
        EXPECT_EQ(c.port, t.get_HttpProxyPort()) << c.text;
    }

    t.put_ConnectTimeout(7);
    EXPECT_EQ(7000, t.get_ConnectTimeoutMs());
    t.put_ConnectTimeoutMs(1500);
    EXPECT_EQ(1, t.get_ConnectTimeout());

    t.put_SoSndBuf(0);
    EXPECT_TRUE(t.m_sndBufSystemDefault);
    t.put_SoSndBuf(65536);
    EXPECT_FALSE(t.m_sndBufSystemDefault);

    XString m;
    m.setFromUtf8("NTLM");
    t.put_HttpProxyAuthMethod(m);
    EXPECT_TRUE(t.httpProxyAuthRequiresConnectTunnel());
    m.setFromUtf8("Basic");
    t.put_HttpProxyAuthMethod(m);
    EXPECT_FALSE(t.httpProxyAuthRequiresConnectTunnel());
    t.decRefCount();
}

TEST(TcpSettings, EffectiveProxyWithoutSettingIsEmpty)
{
    _clsTcp &t = *new _clsTcp();
    t.put_UseIEProxy(true);
    t.put_HttpProxyPort(8080);
    StringBuffer host;
    int port = 0;
    LogNull log;
    EXPECT_TRUE(t.getEffectiveProxy(false, host, port, log));
    EXPECT_EQ(0u, host.getSize());
    EXPECT_EQ(8080, port);
    t.decRefCount();
}

TEST(TcpSettings, SocksPasswordIsSecure)
{
    _clsTcp &t = *new _clsTcp();
    XString pw;
    pw.setFromUtf8("s3cret");
    t.put_SocksPassword(pw);
    StringBuffer ansi;
    t.getSocksPasswordAnsi(ansi);
    EXPECT_STREQ("s3cret", ansi.getString());
    EXPECT_TRUE(ansi.isSecureBuf());
    t.decRefCount();
}
