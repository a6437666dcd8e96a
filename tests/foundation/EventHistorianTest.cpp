// Event history and the recording event sink.
#include <gtest/gtest.h>

#include "foundation/EventHistorian.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

namespace {
struct App : ProgressEvent {
    bool answer = false;
    int percents = 0, zips = 0;
    void pevPercentDone(int, bool &abort) override { ++percents; abort = answer; }
    void pevAbortCheck(bool &abort) override { abort = answer; }
    void pevZipToBeAdded(const char *, long long, bool &) override { ++zips; }
};

std::string name(EventHistorian &h, int i)
{
    StringBuffer sb;
    h.getEventName(i, sb);
    return sb.getString();
}
std::string value(EventHistorian &h, int i)
{
    StringBuffer sb;
    h.getEventValue(i, sb);
    return sb.getString();
}
} // namespace

TEST(EventHistorian, RecordsOnlyWithTheKeepFlag)
{
    EventHistorian h;
    App app;
    h.m_appEvent = &app;
    bool abort;
    h.pevPercentDone(10, abort);
    h.pevSendRate(1000, 500);
    EXPECT_EQ(h.numEvents(), 0);
    EXPECT_EQ(h.m_lastPercentDone, 10);
    EXPECT_EQ(app.percents, 1);

    h.m_keepEventLog = true;
    h.pevPercentDone(20, abort);
    h.pevSendRate(1000, 500);
    h.pevProgressInfo("k", "v");
    h.pevReceiveRate(7, 3);
    ASSERT_EQ(h.numEvents(), 6);
    EXPECT_EQ(name(h, 0), "PercentDone");
    EXPECT_EQ(value(h, 0), "20");
    EXPECT_EQ(name(h, 1), "SendByteCount");
    EXPECT_EQ(value(h, 1), "1000");
    EXPECT_EQ(name(h, 2), "SendBytesPerSec");
    EXPECT_EQ(value(h, 2), "500");
    EXPECT_EQ(name(h, 3), "k");
    EXPECT_EQ(name(h, 4), "RecvByteCount");
    EXPECT_EQ(name(h, 99), "");
    h.clearEvents();
    EXPECT_EQ(h.numEvents(), 0);
}

TEST(EventHistorian, AbortFlagAnswersOnlyWithoutAnApplication)
{
    EventHistorian h;
    h.m_abort = true;
    bool abort = false;
    h.pevPercentDone(1, abort);
    EXPECT_TRUE(abort);
    h.pevAbortCheck(abort);
    EXPECT_TRUE(abort);

    App app;
    h.m_appEvent = &app;
    h.pevAbortCheck(abort);
    EXPECT_FALSE(abort);
    app.answer = true;
    h.pevPercentDone(2, abort);
    EXPECT_TRUE(abort);

    bool exclude = true;
    h.pevZipToBeAdded("f", 1, exclude);  // zip events reach nobody
    EXPECT_EQ(app.zips, 0);
    EXPECT_FALSE(exclude);
}
