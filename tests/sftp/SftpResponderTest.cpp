// The scripted responder (asyncssh writing raw SFTP packets; the login name picks the
// scenario): framing, odd replies, VERSION cases, stale replies and a DISCONNECT during a
// read. And asyncssh's own SFTP server at versions 4, 5 and 6 with and without ForceV3.
#include <gtest/gtest.h>

#include "sftp/SftpPacket.h"
#include "SftpPeers.h"
#include "pubkey/SshMessage.h"

using namespace sftptest;
using velmora::XString;

namespace {

// A session logged in to the responder as the scenario and initialised.
struct Scripted {
    Sftp c;
    // gtest's fatal ASSERT_ macros cannot be used in a constructor, so the outcome is kept here
    // and the test has to check it before using the session.
    bool ok = false;
    velmora::SocketParams sp{nullptr};
    // The steps run in order and stop at the first failure. With init false, ok covers only the
    // connect and the login, which leaves InitializeSftp to a test that expects it to fail.
    explicit Scripted(const char *scenario, bool init = true)
    {
        ok = c.connect(sftpPeer().port()) && c.password(scenario, "x") && (!init || c->InitializeSftp(nullptr));
    }
    // Handing the session's own log to the direct calls below puts their messages where c.err()
    // finds them.
    velmora::LogBase &log() { return *c->getLogBase(); }
    // Sends a REMOVE of name; returns its request id.
    unsigned int remove(const char *name)
    {
        velmora::DataBuffer payload;
        XString n;
        n.setFromUtf8(name);
        c->packHandleOrFilename(n, false, payload);
        unsigned int id = 0;
        // The request id is filled in by the send. It has to go on to status(), because replies
        // are matched to requests by id.
        EXPECT_TRUE(c->sendFxpPacket(false, velmora::kFxpRemove, payload, id, sp, log()));
        return id;
    }
    bool status(unsigned int id) { return c->readStatusResponse("RemoveFile", id, false, sp, log()); }
};

// Expands to several statements and declares v in the enclosing scope, so each use needs a block
// of its own. A failed ASSERT_TRUE returns from the test function.
#define SCRIPTED(v, name)                                                                                              \
    NEED_PEER();                                                                                                       \
    Scripted v(name);                                                                                                  \
    ASSERT_TRUE(v.ok) << v.c.err();

} // namespace

TEST(SftpResponder, TwoPacketsInOneMessage)
{
    SCRIPTED(s, "twoinone");
    // Both requests go out, a first, before any reply is read. The reply to b then has to come
    // from what is left over after the reply to a.
    const unsigned a = s.remove("a"), b = s.remove("b");
    EXPECT_TRUE(s.status(a)) << s.c.err();
    EXPECT_FALSE(s.status(b));
    EXPECT_EQ(2u, s.c->lastStatusCode());
    EXPECT_TRUE(s.c->get_IsConnected());
}

TEST(SftpResponder, OnePacketOverThreeMessages)
{
    SCRIPTED(s, "split3");
    EXPECT_TRUE(s.status(s.remove("a"))) << s.c.err();
    // The second round shows that no bytes of the first, reassembled reply were left behind to
    // spoil the next one.
    EXPECT_TRUE(s.status(s.remove("b"))) << s.c.err();
}

TEST(SftpResponder, OddReplies)
{
    {
        SCRIPTED(s, "eight");
        EXPECT_FALSE(s.status(s.remove("a")));
        EXPECT_NE(std::string::npos, s.c.err().find("Incoming message size is too small.")) << s.c.err();
        EXPECT_NE(std::string::npos, s.c.sessionLog().find("SFTP! Incoming message size is too small.\r\n"));
        s.c->Disconnect();
        // The session log has to outlive the connection: entries from the initialisation, the
        // request and the failed read are all looked for again after Disconnect.
        const std::string after = s.c.sessionLog();
        EXPECT_NE(std::string::npos, after.find("SFTP! Incoming message size is too small.\r\n")) << after;
        EXPECT_NE(std::string::npos, after.find("SFTP> Sending SSH_FXP_REMOVE\r\n"));
        EXPECT_NE(std::string::npos, after.find("SFTP< Received SSH_FXP_VERSION\r\n"));
    }
    {
        SCRIPTED(s, "type20");
        EXPECT_FALSE(s.status(s.remove("a")));
        EXPECT_NE(std::string::npos, s.c.err().find("Expected status response.")) << s.c.err();
        EXPECT_NE(std::string::npos, s.c.err().find("UNKNOWN")) << s.c.err();
        EXPECT_NE(std::string::npos, s.c.sessionLog().find("SFTP< Received UNKNOWN\r\n"));
        // A whole packet of an unexpected type fails the request but leaves the connection up,
        // unlike the oversized length further down.
        EXPECT_TRUE(s.c->get_IsConnected());
    }
    {
        SCRIPTED(s, "status99");
        EXPECT_FALSE(s.status(s.remove("a")));
        // The code is kept as the number received, even though it is not a standard status.
        EXPECT_EQ(99u, s.c->lastStatusCode());
        EXPECT_NE(std::string::npos, s.c.err().find("99")) << s.c.err();
        EXPECT_NE(std::string::npos, s.c.err().find("odd")) << s.c.err();
    }
    {
        // 2^31 announced: the read fails and the connection is dropped.
        SCRIPTED(s, "huge");
        EXPECT_FALSE(s.status(s.remove("a")));
        EXPECT_FALSE(s.c->get_IsConnected());
        EXPECT_NE(std::string::npos, s.c.err().find("too large")) << s.c.err();
    }
}

TEST(SftpResponder, VersionCases)
{
    NEED_PEER();
    {
        // Built without the macro, since NEED_PEER has already run for the whole test and the
        // macro cannot pass init as false.
        Scripted s("above");
        ASSERT_TRUE(s.ok) << s.c.err();
        EXPECT_EQ(3, s.c->get_ProtocolVersion());
        EXPECT_EQ(std::vector<std::string>{"x@y"}, s.c.extensions());
    }
    {
        Scripted s("statusforversion", false);
        ASSERT_TRUE(s.ok) << s.c.err();
        // Called here and not in the constructor, because its failure is the result under test.
        EXPECT_FALSE(s.c->InitializeSftp(nullptr));
        EXPECT_NE(std::string::npos, s.c.err().find("not SSH_FXP_VERSION")) << s.c.err();
    }
    {
        Scripted s("charset");
        ASSERT_TRUE(s.ok) << s.c.err();
        XString cs;
        s.c->get_FilenameCharset(cs);
        // The test sets no charset itself, so this value must have been picked up while the
        // session was being opened.
        EXPECT_STREQ("ISO-8859-1", cs.getUtf8());
    }
    {
        // A new connection starts with this server's extensions only.
        Scripted s("above");
        ASSERT_TRUE(s.ok);
        // The same object connects again without a Disconnect. The new list must replace the old
        // one: keeping both would give "x@y" and "a@x" and fail the comparison.
        ASSERT_TRUE(s.c.connect(sftpPeer().port()) && s.c.password("plain", "x") && s.c->InitializeSftp(nullptr));
        EXPECT_EQ(std::vector<std::string>{"a@x"}, s.c.extensions());
    }
}

TEST(SftpResponder, StaleStatusOkBeforeTheRealReply)
{
    SCRIPTED(s, "stale");
    // Taking the stale OK as the answer would make this true. False together with code 2 shows
    // that the reader went on to the reply carrying its own id.
    EXPECT_FALSE(s.status(s.remove("missing")));
    EXPECT_EQ(2u, s.c->lastStatusCode());
    EXPECT_NE(std::string::npos, s.c.err().find("Dropping a reply to an earlier request.")) << s.c.err();
}

TEST(SftpResponder, DisconnectDuringRead)
{
    SCRIPTED(s, "disconnect");
    EXPECT_FALSE(s.status(s.remove("a")));
    // This 2 is the reason code of the SSH DISCONNECT message, not an SFTP status code like the 2
    // in the tests above.
    EXPECT_EQ(2, s.c->get_DisconnectCode());
    XString r;
    s.c->get_DisconnectReason(r);
    EXPECT_STREQ("going away now", r.getUtf8());
    EXPECT_FALSE(s.c->get_IsConnected());
    EXPECT_NE(std::string::npos, s.c.sessionLog().find("SFTP> Sending SSH_FXP_REMOVE\r\n"));
}

TEST(SftpResponder, AsyncSshVersions4To6)
{
    NEED_PEER();
    for (int v = 4; v <= 6; ++v) {
        for (bool force : {false, true}) {
            Sftp c;
            // Must be set before InitializeSftp, which settles the version. For v = 5 the two
            // passes expect 5 with false and 3 with true.
            c->put_ForceV3(force);
            // vport is indexed by the protocol version itself, so 4 to 6 are used directly.
            ASSERT_TRUE(c.connect(sftpPeer().vport[v])) << v << c.err();
            ASSERT_TRUE(c.password("u", "x")) << c.err();
            ASSERT_TRUE(c->InitializeSftp(nullptr)) << v << c.err();
            EXPECT_EQ(force ? 3 : v, c->get_ProtocolVersion()) << v;
        }
    }
}
