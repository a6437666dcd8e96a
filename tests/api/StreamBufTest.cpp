// The stream buffer: deposits and withdrawals, timed waits, the end mark, the high-water
// pause, and its holders' reference counting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "api/StreamBuf.h"
#include "foundation/Logger.h"
#include "system/IoParams.h"
#include "system/Psdk.h"

using velmora::_vmStreamBuf;
using velmora::_vmStreamBufHolder;
using velmora::DataBuffer;

namespace {

std::string str(const DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }

// Gives a test one buffer with two references on it: the holder's own and the one newStreamBuf
// hands to the caller. TearDown gives back only the caller's.
class StreamBufTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        buf = holder.newStreamBuf(log);
        ASSERT_NE(buf, nullptr);
    }
    void TearDown() override { holder.releaseStreamBuf(buf); }
    bool put(const std::string &s)
    {
        // Any pause for flow control happens inside this call, so tests time put itself.
        return buf->depositData((const unsigned char *)s.data(), (unsigned)s.size(), io, log);
    }
    velmora::_vmLogger log;
    velmora::_vmIoParams io;
    _vmStreamBufHolder holder;
    _vmStreamBuf *buf = nullptr;
};

long long msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

TEST_F(StreamBufTest, EmptyDepositsSucceedAndWithdrawZeroTakesAll)
{
    // A null pointer is accepted even with a size of 5, and adds nothing, as the dataAvailable
    // check below shows.
    EXPECT_TRUE(buf->depositData(nullptr, 5, io, log));
    EXPECT_TRUE(put(""));
    DataBuffer empty;
    EXPECT_TRUE(buf->depositDb(empty, true, io, log));
    EXPECT_FALSE(buf->dataAvailable());
    DataBuffer out;
    // An empty buffer is no failure for withdraw: it answers true with no bytes. The waiting form
    // used further down answers false instead.
    EXPECT_TRUE(buf->withdraw(0, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    ASSERT_TRUE(put("hello "));
    ASSERT_TRUE(put("world"));
    EXPECT_EQ(buf->numBytesAvailable(), 11u);
    // Withdrawals append to the output. This one takes 3 of the 11 bytes, and the next adds "lo
    // world" behind "hel" to give the whole text.
    ASSERT_TRUE(buf->withdraw(3, out, log));
    EXPECT_EQ(str(out), "hel");
    ASSERT_TRUE(buf->withdraw(0, out, log));
    EXPECT_EQ(str(out), "hello world");
    EXPECT_FALSE(buf->dataAvailable());
}

TEST_F(StreamBufTest, TakeOverDepositMovesStorage)
{
    DataBuffer db;
    db.append("abcdef", 6);
    // The address is noted before the deposit, because db is left empty once its storage has been
    // taken over.
    const unsigned char *p = db.getData2();
    ASSERT_TRUE(buf->depositDb(db, true, io, log));
    EXPECT_EQ(db.getSize(), 0u);
    DataBuffer out;
    bool timedOut = false;
    ASSERT_TRUE(buf->waitAndWithdraw(100, timedOut, 0, out, log));
    EXPECT_EQ(out.getData2(), p);  // moved in and out without a copy
    EXPECT_EQ(str(out), "abcdef");
}

TEST_F(StreamBufTest, TimedWaitsAndTheEndMark)
{
    DataBuffer out;
    bool timedOut = false;
    EXPECT_FALSE(buf->waitAndWithdraw(0, timedOut, 0, out, log));
    EXPECT_TRUE(timedOut);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(buf->waitAndWithdraw(60, timedOut, 0, out, log));
    EXPECT_TRUE(timedOut);
    EXPECT_GE(msSince(t0), 55);

    buf->setEndOfStream(log);
    EXPECT_TRUE(buf->getStreamHasEnded());
    // With a limit of 0 an ended, empty stream still reports a time-out. With a real limit, as in
    // the 5000 ms call below, it returns early with timedOut false, and that pair of values tells
    // the reader that no more data will come.
    EXPECT_FALSE(buf->waitAndWithdraw(0, timedOut, 0, out, log));
    EXPECT_TRUE(timedOut);
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(buf->waitAndWithdraw(5000, timedOut, 0, out, log));
    EXPECT_FALSE(timedOut);
    EXPECT_LT(msSince(t0), 1000);
}

TEST_F(StreamBufTest, WaitingReaderWokenByDepositAndByEnd)
{
    DataBuffer out;
    bool timedOut = false, ok = false;
    // The thread writes ok, timedOut and out without a lock, so the test reads them only after
    // join.
    std::thread reader([&] { ok = buf->waitAndWithdraw(10000, timedOut, 0, out, log); });
    // Gives the reader time to enter its wait, so that the deposit has to wake it and is not
    // simply found there.
    velmora::Psdk::sleepMs(30);
    ASSERT_TRUE(put("ab"));
    reader.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(str(out), "ab");

    // Withdrawals append, so without this the "ab" from the first round would spoil the size check
    // at the end.
    out.clear();
    std::thread reader2([&] { ok = buf->waitAndWithdraw(10000, timedOut, 0, out, log); });
    velmora::Psdk::sleepMs(30);
    // A second reader is refused while the first waits.
    DataBuffer other;
    bool t2 = false;
    // The refused call gets its own log, because the waiting reader is using the fixture's log,
    // and the message looked for can then come only from this call.
    velmora::_vmLogger log2;
    EXPECT_FALSE(buf->waitAndWithdraw(10, t2, 0, other, log2));
    velmora::StringBuffer sb;
    log2.getText(sb);
    EXPECT_NE(std::string(sb.getString()).find("Another thread is waiting on the same stream data."),
              std::string::npos);
    buf->setEndOfStream(log);
    reader2.join();
    // A reader already waiting when the end is set gets true with no bytes, whereas a wait begun
    // after the end answers false. Callers therefore have to look at the size or at
    // getStreamHasEnded as well.
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(buf->getStreamHasEnded());
}

TEST_F(StreamBufTest, StaleSignalAfterTimeoutDoesNotFakeData)
{
    // Bytes deposited and taken between waits leave at most one signal pending; a later wait
    // on an empty buffer must still time out rather than answer true with nothing.
    DataBuffer out;
    bool timedOut = false;
    EXPECT_FALSE(buf->waitAndWithdraw(5, timedOut, 0, out, log));
    ASSERT_TRUE(put("x"));
    ASSERT_TRUE(buf->waitAndWithdraw(5, timedOut, 0, out, log));
    out.clear();
    EXPECT_FALSE(buf->waitAndWithdraw(20, timedOut, 0, out, log));
    EXPECT_TRUE(timedOut);
}

TEST_F(StreamBufTest, HighWaterPauseAndEarlyRelease)
{
    std::string big(velmora::_vmStreamBuf::kHighWater + 1000, 'z');
    auto t0 = std::chrono::steady_clock::now();
    // Going over the high-water mark delays the producer but does not reject its data: put still
    // returns true and the bytes stay in the buffer.
    ASSERT_TRUE(put(big));  // no reader: the whole pause
    EXPECT_GE(msSince(t0), 1900);
    EXPECT_TRUE(buf->isOverLimit());

    DataBuffer out;
    ASSERT_TRUE(buf->withdraw(0, out, log));
    EXPECT_FALSE(buf->isOverLimit());
    out.clear();

    // With a reader draining during the pause, the producer returns early.
    std::atomic<bool> done(false);
    std::thread producer([&] {
        put(big);
        done = true;
    });
    // Lets the producer make its deposit and enter the pause before the draining starts.
    velmora::Psdk::sleepMs(50);
    auto t1 = std::chrono::steady_clock::now();
    // The 100 ms limit brings the loop back to check done even when the buffer is empty, so it
    // cannot hang once the producer has returned.
    while (!done) {
        DataBuffer chunk;
        bool timedOut = false;
        buf->waitAndWithdraw(100, timedOut, 65536, chunk, log);
        out.append(chunk);
    }
    producer.join();
    // The limit lies well under the 1900 ms measured for an undisturbed pause, so passing means
    // the draining cut it short.
    EXPECT_LT(msSince(t1), 1500);
}

TEST_F(StreamBufTest, FlowControlOffNeverPauses)
{
    buf->setFlowControl(false);
    std::string big(velmora::_vmStreamBuf::kHighWater + 1000, 'q');
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(put(big));
    EXPECT_LT(msSince(t0), 500);
}

TEST_F(StreamBufTest, CompactionKeepsOrder)
{
    // The i / 251 term shifts the pattern as it goes, so neighbouring 256-byte blocks differ and a
    // block moved or repeated by compaction shows up in the comparison.
    std::string data;
    for (int i = 0; i < 700000; ++i)
        data.push_back((char)(i * 7 + i / 251));
    buf->setFlowControl(false);
    ASSERT_TRUE(put(data));
    DataBuffer out;
    // Small withdrawals walk the read position past both compaction thresholds.
    while (buf->dataAvailable())
        ASSERT_TRUE(buf->withdraw(4093, out, log));
    // The reads do not divide the data evenly: 171 of 4093 bytes take 699903, and the last one
    // gets the 97 that are left. A request larger than the remainder is thus answered with what
    // there is.
    EXPECT_EQ(str(out), data);
}

TEST(StreamBufHolder, SharingAndReferenceCounts)
{
    velmora::LogNull log;
    _vmStreamBufHolder a, b;
    EXPECT_EQ(a.lockStreamBuf(), nullptr);
    _vmStreamBuf *buf = a.newStreamBuf(log);
    ASSERT_NE(buf, nullptr);
    // One reference belongs to the holder and one to the caller, who has to give it back with
    // releaseStreamBuf.
    EXPECT_EQ(buf->getRefCount(), 2);
    EXPECT_TRUE(b.shareStreamBuf(buf));
    EXPECT_EQ(buf->getRefCount(), 3);
    EXPECT_TRUE(b.shareStreamBuf(buf));  // already held: no change
    EXPECT_EQ(buf->getRefCount(), 3);
    // These two calls give up both of a's references, the caller's and the holder's own, taking
    // the count from 3 to 1. The buffer lives on through b, and the lock below raises the count to
    // 2 again.
    a.releaseStreamBuf(buf);
    a.delStreamBuf();
    EXPECT_FALSE(a.hasStreamBuf());
    _vmStreamBuf *again = b.lockStreamBuf();
    ASSERT_EQ(again, buf);
    EXPECT_EQ(buf->getRefCount(), 2);
    b.releaseStreamBuf(again);
    EXPECT_FALSE(b.shareStreamBuf(nullptr));
}
