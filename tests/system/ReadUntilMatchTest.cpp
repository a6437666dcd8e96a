// The receive routines over a socketpair peer: terminators split at every byte boundary,
// surplus bytes kept pending, spills past 2 MB, early close, time-outs, the size cap on a line
// that never ends, receiving exact counts and to the end, and receiving into a stream.
#include <gtest/gtest.h>

#include <string>

#include "SocketPairPeer.h"
#include "StreamTestUtil.h"
#include "foundation/StringBuffer.h"

using namespace velmora;
using namespace rumtest;

namespace {

class RumPeer : public PeerFixture {
protected:
    bool untilMatch(const char *m1, const char *m2, DataBuffer &out, bool &ended, int mode = 2, unsigned wait = 5000,
                    unsigned cap = 0)
    {
        return ReadUntilMatchSrc::rumReceiveUntilMatchDb2(*reader, m1, (unsigned)strlen(m1), m2,
                                                          m2 ? (unsigned)strlen(m2) : 0, out, 4096, wait, mode,
                                                          ended, cap, io, log);
    }
    PeerIoParams io;
    streamtest::ErrLog log;
};

struct StreamCollector : _vmStreamSink {
    std::string data;
    int refuseAfter = -1;
    int writes = 0;
    bool cls_writeBytes(const unsigned char *p, unsigned n, _vmIoParams &, LogBase &) override
    {
        if (refuseAfter >= 0 && writes >= refuseAfter)
            return false;
        ++writes;
        data.append((const char *)p, n);
        return true;
    }
};

} // namespace

TEST_F(RumPeer, TerminatorSplitAtEveryBoundary)
{
    const std::string reply = "250-first line\r\n250 ok\r\n";
    const std::string surplus = "NEXT";
    const std::string all = reply + surplus;
    for (size_t cut = 1; cut < all.size(); ++cut) {
        reader->m_pending.clear();
        play({all.substr(0, cut), all.substr(cut)}, true, false);
        DataBuffer out;
        bool ended = true;
        ASSERT_TRUE(untilMatch("250 ok\r\n", nullptr, out, ended)) << cut;
        EXPECT_FALSE(ended);
        EXPECT_EQ(str(out), reply) << cut;
        // Whatever arrived after the terminator is pending; fetch the rest to the surplus.
        DataBuffer rest;
        unsigned want = (unsigned)surplus.size();
        ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveN(*reader, want, rest, 4096, 5000, io, log)) << cut;
        EXPECT_EQ(str(rest), surplus) << cut;
        joinPeer();
    }
}

TEST_F(RumPeer, MultiByteTerminatorByteByByte)
{
    const std::string body = "line one\r\n..dotted\r\nend\r\n.\r\n";
    std::vector<std::string> pieces;
    for (char c : body + "+OK")
        pieces.push_back(std::string(1, c));
    play(pieces, true, false);
    DataBuffer out;
    bool ended = false;
    ASSERT_TRUE(untilMatch("\r\n.\r\n", nullptr, out, ended));
    EXPECT_EQ(str(out), body);
    EXPECT_EQ(reader->lastMaxBytes, 4096u);
    DataBuffer rest;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveN(*reader, 3, rest, 4096, 5000, io, log));
    EXPECT_EQ(str(rest), "+OK");
    joinPeer();
}

TEST_F(RumPeer, Match1WinsOverAnEarlierMatch2)
{
    play({"aaa\nbbb\r\nccc"}, false, false);
    DataBuffer out;
    bool ended = false;
    ASSERT_TRUE(untilMatch("\r\n", "\n", out, ended));
    EXPECT_EQ(str(out), "aaa\nbbb\r\n");
    EXPECT_EQ(pending(), "ccc");
}

TEST_F(RumPeer, SecondReplyComesFromPendingAlone)
{
    play({"+OK one\r\n+OK two\r\n"}, true, false);
    DataBuffer out;
    bool ended = false;
    ASSERT_TRUE(untilMatch("\r\n", nullptr, out, ended));
    EXPECT_EQ(str(out), "+OK one\r\n");
    joinPeer();
    int calls = reader->receiveCalls;
    ASSERT_TRUE(untilMatch("\r\n", nullptr, out, ended));
    EXPECT_EQ(str(out), "+OK two\r\n");
    EXPECT_EQ(reader->receiveCalls, calls);  // no receive
    EXPECT_EQ(reader->m_pending.getViewSize(), 0u);
}

TEST_F(RumPeer, SpillsPastTwoMegabytesKeepEveryByte)
{
    const std::string big = streamtest::randomBytes(3 * 1024 * 1024 + 12345, 77);
    std::string clean = big;
    for (auto &c : clean)
        if (c == '\r')
            c = 'R';
    std::vector<std::string> pieces;
    for (size_t off = 0; off < clean.size(); off += 100000)
        pieces.push_back(clean.substr(off, 100000));
    pieces.push_back("\r\n.");
    pieces.push_back("\r\nAFTER");
    play(pieces, false, false);
    DataBuffer out;
    bool ended = false;
    ASSERT_TRUE(untilMatch("\r\n.\r\n", nullptr, out, ended, 2, 10000));
    ASSERT_EQ(out.getSize(), clean.size() + 5);
    EXPECT_TRUE(str(out) == clean + "\r\n.\r\n");
    joinPeer();
    DataBuffer rest;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveN(*reader, 5, rest, 4096, 5000, io, log));
    EXPECT_EQ(str(rest), "AFTER");
    EXPECT_GT(reader->lastMaxBytes, 4096u);  // the receive size grew
}

TEST_F(RumPeer, EarlyCloseEndsWithoutMatch)
{
    play({"partial reply"}, true, true);
    DataBuffer out;
    bool ended = false;
    EXPECT_FALSE(untilMatch("\r\n", nullptr, out, ended, 2));
    EXPECT_TRUE(ended);
    EXPECT_EQ(str(out), "partial reply");
    // Another call on the closed reader fails and reports the lost connection.
    EXPECT_FALSE(untilMatch("\r\n", nullptr, out, ended, 2));
    EXPECT_TRUE(io.disconnected);
}

TEST_F(RumPeer, EarlyCloseInModeZeroSucceedsWithEverything)
{
    play({"no terminator", " at all"}, true, true);
    DataBuffer out;
    bool ended = false;
    EXPECT_TRUE(untilMatch("\r\n", nullptr, out, ended, 0));
    EXPECT_TRUE(ended);
    EXPECT_EQ(str(out), "no terminator at all");
}

TEST_F(RumPeer, NeverEndingLineIsBoundedByTheCap)
{
    std::vector<std::string> pieces(64, std::string(65536, 'x'));  // 4 MB without a line end
    play(pieces, false, false);
    DataBuffer out;
    bool ended = false;
    EXPECT_FALSE(untilMatch("\r\n", nullptr, out, ended, 2, 10000, 1024 * 1024));
    EXPECT_TRUE(log.has("Exceeded the maximum size while receiving until a match."));
    EXPECT_GT(out.getSize(), 1024u * 1024u);
    EXPECT_LT(out.getSize(), 1024u * 1024u + 200000u);
    // Nothing received is lost: it is pending for whoever reads next.
    EXPECT_EQ(reader->m_pending.getViewSize(), out.getSize());
    abortPeer();
}

TEST_F(RumPeer, TimeOutsAndNoWait)
{
    DataBuffer out;
    bool ended = false;
    EXPECT_FALSE(untilMatch("\r\n", nullptr, out, ended, 2, 150));
    EXPECT_TRUE(io.timedOut);
    EXPECT_TRUE(log.has("Timed out......"));

    PeerIoParams io2;
    auto t0 = std::chrono::steady_clock::now();
    DataBuffer out2;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceive(*reader, out2, 4096, ReadUntilMatchSrc::kNoWait, io2, log));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_EQ(ReadUntilMatchSrc::effectiveWait(0), 21600000u);
    EXPECT_EQ(ReadUntilMatchSrc::effectiveWait(ReadUntilMatchSrc::kNoWait), 0u);
    EXPECT_EQ(ReadUntilMatchSrc::effectiveWait(1234), 1234u);
}

TEST_F(RumPeer, ReceiveNKeepsTheSurplus)
{
    reader->m_pending.append((const unsigned char *)"abcd", 4);
    play({"efghijklmnop"}, true, false);
    DataBuffer out;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveN(*reader, 10, out, 4096, 5000, io, log));
    EXPECT_EQ(str(out), "abcdefghij");
    joinPeer();
    EXPECT_EQ(pending(), "klmnop");
    DataBuffer out2;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveN(*reader, 3, out2, 4096, 5000, io, log));
    EXPECT_EQ(str(out2), "klm");
    EXPECT_EQ(pending(), "nop");
}

TEST_F(RumPeer, ReceiveToEndAfterCleanClose)
{
    {
        play({"first ", "second ", "third"}, true, true);
        DataBuffer out;
        EXPECT_TRUE(ReadUntilMatchSrc::rumReceiveToEnd(*reader, out, 4096, 5000, io, log));
        EXPECT_EQ(str(out), "first second third");
        joinPeer();
    }
}

TEST_F(RumPeer, ReceiveToEndTimedOutFails)
{
    play({"some bytes"}, true, false);
    DataBuffer out;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveToEnd(*reader, out, 4096, 200, io, log));
    EXPECT_EQ(str(out), "some bytes");
    EXPECT_TRUE(io.timedOut);
}

TEST_F(RumPeer, ReceiveToEndErrorFails)
{
    play({"some bytes"}, true, false);
    DataBuffer out;
    DataBuffer first;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceive(*reader, first, 4096, 5000, io, log));
    reader->failNextReceive = true;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveToEnd(*reader, out, 4096, 5000, io, log));
    EXPECT_TRUE(log.has("Failed to receive to the end of the data."));
}

TEST_F(RumPeer, ReceiveIntoStreamObject)
{
    reader->m_pending.append((const unsigned char *)"0123", 4);
    play({"456789", "ABCDEF"}, true, true);
    StreamCollector s;
    ASSERT_TRUE(ReadUntilMatchSrc::rumRcvToStreamN(*reader, 8, s, 4096, 5000, io, log));
    EXPECT_EQ(s.data, "01234567");
    EXPECT_EQ(pending(), "89");
    ASSERT_TRUE(ReadUntilMatchSrc::rumRcvToStreamToEnd(*reader, s, 4096, 5000, io, log));
    EXPECT_EQ(s.data, "0123456789ABCDEF");
    joinPeer();
    StreamCollector refusing;
    refusing.refuseAfter = 0;
    reader->m_pending.append((const unsigned char *)"zz", 2);
    EXPECT_FALSE(ReadUntilMatchSrc::rumRcvToStreamToEnd(*reader, refusing, 4096, 5000, io, log));
}

TEST_F(RumPeer, StringFormAndMissingBuffer)
{
    play({"HTTP/1.1 200 OK\r\n\r\nbody"}, true, false);
    StringBuffer match, out;
    match.append("\r\n\r\n");
    bool ended = false;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveUntilMatchSb(*reader, match, out, 4096, 5000, 2, ended, io, log));
    EXPECT_STREQ(out.getString(), "HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_EQ(pending(), "body");
    joinPeer();

    ReadUntilMatchSrc bare;
    DataBuffer db;
    streamtest::ErrLog elog;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveUntilMatchDb(bare, "\n", 1, nullptr, 0, db, 0, 0, 2, ended, io, elog));
    EXPECT_TRUE(elog.has("No buffer for reading until match."));
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceive(bare, db, 0, 0, io, elog));
    EXPECT_TRUE(elog.has("No buffer for reading bytes."));
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveN(bare, 1, db, 0, 0, io, elog));
    EXPECT_TRUE(elog.has("No buffer for reading N bytes."));
}
