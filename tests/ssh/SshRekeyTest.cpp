// Key re-exchanges: started by the client (reKey), by the server (sshd with RekeyLimit 1M),
// and by the client's own volume limit (lowered for the test). The session identifier stays;
// the connection goes on under the new keys.
#include <gtest/gtest.h>

#include "ssh/SshPeers.h"
#include "common/TestSkip.h"

using namespace sshtest;
using namespace velmora;

namespace {
struct Conn {
    SshTransport *t = SshTransport::createNewSshTransport();
    nettest::Tcp tcp;
    _vmLogger log;
    SocketParams sp{nullptr};
    bool connect(int port, const char *kex = nullptr)
    {
        t->setHostnameUtf8("127.0.0.1");
        t->m_port = port;
        t->m_idleTimeoutMs = 5000;
        if (kex)
            t->m_forceKexAlgs.append(kex);
        return t->sshConnect(tcp.t, sp, log);
    }
    // Sends msg and waits for a message of the expected type.
    bool exchange(DataBuffer &msg, const char *name, unsigned int expectType)
    {
        if (!t->sendMessage(name, nullptr, msg, sp, log))
            return false;
        SshReadParams rp;
        t->setDefaultSshReadParamsTimeouts(rp);
        return t->readExpectedMessage(rp, true, sp, log) && rp.m_msgType == expectType;
    }
    bool serviceRequest()
    {
        DataBuffer msg;
        msg.appendChar(5);
        SshMessage::pack_string("ssh-userauth", msg);
        return exchange(msg, "SERVICE_REQUEST", 6);
    }
    // Password login of the test user (sshd rekeys only after authentication).
    bool login()
    {
        if (!serviceRequest())
            return false;
        DataBuffer msg;
        msg.appendChar(50);
        SshMessage::pack_string("pxtest", msg);
        SshMessage::pack_string("ssh-connection", msg);
        SshMessage::pack_string("password", msg);
        SshMessage::pack_bool(false, msg);
        SshMessage::pack_string("Secret123", msg);
        return exchange(msg, "USERAUTH_REQUEST", 52);
    }
    // A keep-alive global request that wants a reply (sshd answers REQUEST_FAILURE).
    bool sendKeepalive()
    {
        DataBuffer gr;
        gr.appendChar(80);
        SshMessage::pack_string("keepalive@openssh.com", gr);
        SshMessage::pack_bool(true, gr);
        return t->sendMessage("GLOBAL_REQUEST", nullptr, gr, sp, log);
    }
    bool ignores(int n, unsigned int size)
    {
        DataBuffer junk;
        junk.appendCharN('i', size);
        for (int i = 0; i < n; ++i)
            if (!t->sendIgnoreMsg(junk, sp, log))
                return false;
        return true;
    }
    std::string text() { return logText(log); }
    ~Conn()
    {
        t->forcefulClose(log);
        t->decRefCount();
    }
};
} // namespace

TEST(SshRekey, ClientStartedKeepsSessionId)
{
    Sshd &s = defaultSshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    for (const char *kex : {"curve25519-sha256", "ecdh-sha2-nistp384", "diffie-hellman-group-exchange-sha256",
                            "diffie-hellman-group14-sha256"}) {
        Conn c;
        ASSERT_TRUE(c.connect(s.port, kex)) << kex << c.text();
        ASSERT_TRUE(c.login()) << "password login of pxtest (needs root to create the user)\n" << c.text();
        DataBuffer sid;
        sid.append(c.t->m_sessionId);
        ASSERT_TRUE(c.t->reKey(c.sp, c.log)) << kex << c.text() << testcommon::readFile(s.dir + "/sshd.log");
        EXPECT_EQ(2u, c.t->numKeyExchanges());
        EXPECT_TRUE(sid.equals(c.t->m_sessionId));
        EXPECT_FALSE(c.t->m_exchangeHash.equals(c.t->m_sessionId));
        ASSERT_TRUE(c.t->reKey(c.sp, c.log)) << kex << c.text();
        EXPECT_EQ(3u, c.t->numKeyExchanges());
        EXPECT_TRUE(c.ignores(2, 10));
    }
}

TEST(SshRekey, ServerStartedDuringTraffic)
{
    Sshd &s = rekeySshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    Conn c;
    ASSERT_TRUE(c.connect(s.port)) << c.text();
    ASSERT_TRUE(c.login()) << c.text();
    // 3 MB of IGNORE messages: sshd's 1M limit makes it start exchanges of its own, which the
    // reader runs while it waits for SERVICE_ACCEPT.
    ASSERT_TRUE(c.ignores(96, 32000)) << c.text();
    // A global request that wants a reply: the reader runs the server's exchanges meanwhile.
    ASSERT_TRUE(c.sendKeepalive());
    SshReadParams rp;
    c.t->setDefaultSshReadParamsTimeouts(rp);
    EXPECT_TRUE(c.t->readExpectedMessage(rp, true, c.sp, c.log)) << c.text();
    EXPECT_EQ(82u, rp.m_msgType);
    EXPECT_GE(c.t->numKeyExchanges(), 2u) << c.text();
    EXPECT_NE(std::string::npos, c.text().find("Received KEXINIT from server..."));
}

TEST(SshRekey, VolumeLimitStartsExchange)
{
    Sshd &s = defaultSshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    Conn c;
    ASSERT_TRUE(c.connect(s.port)) << c.text();
    ASSERT_TRUE(c.login()) << c.text();
    c.t->setRekeyLimits(20, 1ull << 40);
    ASSERT_TRUE(c.ignores(25, 100)) << c.text();
    EXPECT_TRUE(c.t->kexInProgress());
    // The next message that is not part of the exchange waits until it has completed.
    EXPECT_TRUE(c.sendKeepalive()) << c.text();
    EXPECT_FALSE(c.t->kexInProgress());
    EXPECT_EQ(2u, c.t->numKeyExchanges());
    c.t->setRekeyLimits(0x80000000u, 10000);
    ASSERT_TRUE(c.ignores(3, 8000)) << c.text();
    SshReadParams rp;
    c.t->setDefaultSshReadParamsTimeouts(rp);
    EXPECT_TRUE(c.t->reKey(c.sp, c.log)) << c.text();
    EXPECT_EQ(3u, c.t->numKeyExchanges());
}

// 100 MB from "exec" through sshd with RekeyLimit 1M: sshd starts an exchange every megabyte
// while channel data flows; window adjustments the test sends meanwhile wait for each
// exchange to complete. A minimal channel of the test's own (the channel layer is separate).
TEST(SshRekey, ServerRekeysDuring100MbExec)
{
    Sshd &s = rekeySshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    Conn c;
    ASSERT_TRUE(c.connect(s.port)) << c.text();
    ASSERT_TRUE(c.login()) << c.text();
    const unsigned int window = 2097152;
    DataBuffer open;
    open.appendChar(90);
    SshMessage::pack_string("session", open);
    SshMessage::pack_uint32(100, open);
    SshMessage::pack_uint32(window, open);
    SshMessage::pack_uint32(32768, open);
    ASSERT_TRUE(c.t->sendMessage("CHANNEL_OPEN", nullptr, open, c.sp, c.log));
    SshReadParams rp;
    c.t->setDefaultSshReadParamsTimeouts(rp);
    ASSERT_TRUE(c.t->readExpectedMessage(rp, true, c.sp, c.log)) << c.text();
    ASSERT_EQ(91u, rp.m_msgType);
    unsigned int pos = 5, serverChannel = 0;
    ASSERT_TRUE(SshMessage::parseUint32(rp.m_dbReturnPayload, pos, serverChannel));
    DataBuffer exec;
    exec.appendChar(98);
    SshMessage::pack_uint32(serverChannel, exec);
    SshMessage::pack_string("exec", exec);
    SshMessage::pack_bool(false, exec);
    SshMessage::pack_string("head -c 100000000 /dev/zero", exec);
    ASSERT_TRUE(c.t->sendMessage("CHANNEL_REQUEST", nullptr, exec, c.sp, c.log));
    unsigned long long received = 0;
    unsigned int left = window;
    for (;;) {
        SshReadParams r2;
        c.t->setDefaultSshReadParamsTimeouts(r2);
        ASSERT_TRUE(c.t->readExpectedMessage(r2, true, c.sp, c.log)) << received;
        if (r2.m_msgType == 94) {
            unsigned int p2 = 5, n = 0;
            ASSERT_TRUE(SshMessage::parseUint32(r2.m_dbReturnPayload, p2, n));
            received += n;
            left -= n < left ? n : left;
            if (left < window / 2) {
                DataBuffer adj;
                adj.appendChar(93);
                SshMessage::pack_uint32(serverChannel, adj);
                SshMessage::pack_uint32(window - left, adj);
                ASSERT_TRUE(c.t->sendMessage("CHANNEL_WINDOW_ADJUST", nullptr, adj, c.sp, c.log));
                left = window;
            }
        } else if (r2.m_msgType == 96 || r2.m_msgType == 97) {
            break;
        }
    }
    EXPECT_EQ(100000000ull, received);
    EXPECT_GE(c.t->numKeyExchanges(), 50u);
}
