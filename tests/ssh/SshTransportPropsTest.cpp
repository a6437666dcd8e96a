// String properties (names trimmed and lower-cased, substring names, containment tests) and
// the session log's collapsing of CHANNEL_DATA runs.
#include <gtest/gtest.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/SocketParams.h"
#include "ssh/SshTransport.h"

using namespace velmora;

namespace {
struct Ref {
    SshTransport *t = SshTransport::createNewSshTransport();
    ~Ref() { t->decRefCount(); }
};
} // namespace

TEST(SshTransportProps, NamesAndContainment)
{
    Ref r;
    EXPECT_TRUE(r.t->setStringPropUtf8("serverversion", "SSH-2.0-OpenSSH_9.2p1"));
    StringBuffer v;
    EXPECT_TRUE(r.t->getStringPropUtf8(" ServerVersion ", v));
    EXPECT_STREQ("SSH-2.0-OpenSSH_9.2p1", v.getString());
    EXPECT_TRUE(r.t->stringPropContainsUtf8("serverversion", "openssh"));
    EXPECT_FALSE(r.t->stringPropContainsUtf8("clientversion", "putty"));
    EXPECT_TRUE(r.t->stringPropContainsUtf8("clientversion", "PuTTY"));
    r.t->setStringPropUtf8("fingerprint", "ssh-ed25519 256 aa");
    EXPECT_TRUE(r.t->getStringPropUtf8("HostKeyFingerprint", v));
    EXPECT_STREQ("ssh-ed25519 256 aa", v.getString());
    EXPECT_FALSE(r.t->setStringPropUtf8("nosuchname", "x"));
    EXPECT_FALSE(r.t->getStringPropUtf8("nosuchname", v));
    EXPECT_EQ(0u, v.getSize());
    EXPECT_FALSE(r.t->stringPropContainsUtf8("nosuchname", ""));
    r.t->setStringPropUtf8("forcecipher", "3des-cbc");
    EXPECT_STREQ("3des-cbc", r.t->m_forceCipher.getString());
}

TEST(SshTransportProps, SessionLogCollapsesChannelData)
{
    Ref r;
    r.t->m_keepSessionLog = true;
    r.t->toSessionLog("TRAN> ", "CHANNEL_DATA", "\r\n");
    r.t->toSessionLog("TRAN< ", "channel_data", "\r\n");
    r.t->toSessionLog("TRAN< ", "CHANNEL_DATA", "\r\n");
    r.t->toSessionLog("TRAN< ", nullptr, "\r\n");
    StringBuffer log;
    r.t->getSessionLog(log);
    EXPECT_STREQ("TRAN> CHANNEL_DATA...\r\n", log.getString());
    r.t->toSessionLog("TRAN* ", 42, "\r\n");
    log.clear();
    r.t->getSessionLog(log);
    EXPECT_TRUE(log.endsWith("TRAN* 42\r\n"));
    Ref off;
    off.t->toSessionLog("TRAN> ", "KEXINIT", "\r\n");
    log.clear();
    off.t->getSessionLog(log);
    EXPECT_EQ(0u, log.getSize());
}

// DISCONNECT as sent (reason 11, "disconnect by application") and the keep-alive IGNORE.
TEST(SshTransportProps, DisconnectAndKeepAlive)
{
    Ref a, b;
    DataBuffer wire;
    a.t->useMemoryPipe(nullptr, &wire);
    b.t->useMemoryPipe(&wire, nullptr);
    LogNull log;
    SocketParams sp(nullptr);
    ASSERT_TRUE(a.t->sendDisconnect(sp, log));
    a.t->m_ignoreIntervalMs = 1;
    a.t->m_lastSendTick -= 10000;
    ASSERT_TRUE(a.t->checkSendIgnore(sp, log));
    a.t->m_ignoreIntervalMs = 0;
    const unsigned int before = wire.getSize();
    ASSERT_TRUE(a.t->checkSendIgnore(sp, log));
    EXPECT_EQ(before, wire.getSize());
    DataBuffer payload;
    ASSERT_TRUE(b.t->readRawPacket(payload, false, 0, sp, log));
    unsigned int code = 0;
    StringBuffer text;
    ASSERT_TRUE(SshTransport::parseDisconnect(payload, code, text, log));
    EXPECT_EQ(11u, code);
    EXPECT_STREQ("disconnect by application", text.getString());
    ASSERT_TRUE(b.t->readRawPacket(payload, false, 0, sp, log));
    EXPECT_EQ(2u, SshTransport::msgType(payload));
}
