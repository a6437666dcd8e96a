// Throughput meter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/PerformanceMon.h"
#include "foundation/ProgressMonitor.h"
#include "system/Psdk.h"

using namespace velmora;

namespace {
// Checks how the throughput meter counts bytes and reports rates, by routing its events through a
// ProgressMonitor into a sink that stores them. Each test opens a chunk, feeds byte counts with
// updatePerformance32 and then looks at the sink or at the meter's last values. A meter built with
// 1 is expected to report sends, one built with 2 receives.
struct RateSink : ProgressEvent {
    std::vector<std::pair<long long, unsigned>> sends, recvs;
    std::vector<std::string> infos;
    void pevSendRate(long long n, unsigned r) override { sends.emplace_back(n, r); }
    void pevReceiveRate(long long n, unsigned r) override { recvs.emplace_back(n, r); }
    void pevProgressInfo(const char *n, const char *v) override { infos.push_back(std::string(n) + "=" + v); }
};
} // namespace

TEST(PerformanceMon, FiresAtMostEvery400MsAndForcedAtOnce)
{
    RateSink sink;
    LogBase log;
    ProgressMonitor pm(&sink, 0, 100, 0);
    PerformanceMon meter(1);
    meter.beginPerformanceChunk(log);
    Psdk::sleepMs(5);
    meter.updatePerformance32(1000, &pm, log);  // first check: last check 0, passes the interval
    // Kept as a baseline: only the growth after this point is checked, so a first update that
    // fired nothing would not fail the test.
    size_t first = sink.sends.size();
    meter.updatePerformance32(1000, &pm, log);  // within 400 ms of that check: nothing
    EXPECT_EQ(sink.sends.size(), first);
    meter.forcePerfUpdate(&pm, log);            // forced: at once
    ASSERT_EQ(sink.sends.size(), first + 1);
    // 1000 + 1000: the update that fired nothing still counted its bytes.
    EXPECT_EQ(sink.sends.back().first, 2000);
    ASSERT_GE(sink.infos.size(), 2u);
    EXPECT_EQ(sink.infos[sink.infos.size() - 2], "SendByteCount=2000");
    // The rate depends on real elapsed time, so only the start of the text is compared.
    EXPECT_EQ(sink.infos.back().rfind("SendBytesPerSec=", 0), 0u);
    EXPECT_TRUE(sink.recvs.empty());
}

TEST(PerformanceMon, QuietUpdateWithoutMonitorThenReceiveEvent)
{
    RateSink sink;
    LogBase log;
    PerformanceMon meter(2);
    meter.beginPerformanceChunk(log);
    Psdk::sleepMs(10);
    meter.updatePerformance32(500, nullptr, log);  // no monitor: rate kept, nothing fired
    EXPECT_TRUE(sink.recvs.empty());
    EXPECT_GT(meter.lastRate(), 0);
    ProgressMonitor pm(&sink, 0, 100, 0);
    meter.updatePerformance32(250, &pm, log);  // first check since the chunk began: fires
    ASSERT_EQ(sink.recvs.size(), 1u);
    // 500 + 250: bytes counted while there was no monitor are part of the first event.
    EXPECT_EQ(sink.recvs[0].first, 750);
    EXPECT_EQ(sink.infos.at(0), "RcvByteCount=750");
    EXPECT_TRUE(sink.sends.empty());
}

TEST(PerformanceMon, ChunksAccumulate)
{
    RateSink sink;
    LogBase log;
    ProgressMonitor pm(&sink, 0, 100, 0);
    PerformanceMon meter(1);
    meter.beginPerformanceChunk(log);
    meter.updatePerformance32(300, &pm, log);
    Psdk::sleepMs(5);
    meter.endPerformanceChunk(&pm, log);
    meter.beginPerformanceChunk(log);
    meter.updatePerformance32(200, &pm, log);
    Psdk::sleepMs(5);
    meter.forcePerfUpdate(&pm, log);
    // 300 from the first chunk plus 200 from the second: beginning a chunk does not restart the
    // byte count.
    EXPECT_EQ(meter.lastByteCount(), 500);
    meter.resetPerformanceMon(log);
    EXPECT_EQ(meter.lastRate(), 0);
}
