// The background request record: defaults, arguments by index, the running guard, results,
// the event log, and a reader polling while a background thread stores its outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "TaskSample.h"
#include "api/BgTask.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"

using velmora::_clsBgTask;
using velmora::DataBuffer;
using velmora::XString;

TEST(BgTask, NewRecordDefaults)
{
    _clsBgTask bg;
    EXPECT_FALSE(bg.get_BgTaskRunning());
    EXPECT_TRUE(bg.get_BgTaskFinished());
    EXPECT_FALSE(bg.get_BgTaskSuccess());
    EXPECT_EQ(bg.get_BgResultInt(), 0);
    EXPECT_FALSE(bg.get_UseBgThread());
    EXPECT_EQ(bg.get_EventLogCount(), 0);
    EXPECT_EQ(bg.get_BgPercentDone(), 0);
    EXPECT_FALSE(bg.get_KeepEventLog());
    XString s;
    bg.get_BgResultString(s);
    EXPECT_TRUE(s.isEmpty());
    DataBuffer d;
    d.append("x", 1);
    bg.get_BgResultData(d);
    EXPECT_EQ(d.getSize(), 0u);
    EXPECT_EQ(bg.bgGetNumArgs(), 0);
}

TEST(BgTask, ArgumentsByIndexAndKind)
{
    _clsBgTask bg;
    XString s;
    s.setFromUtf8("text");
    DataBuffer d;
    d.append("abc", 3);
    bg.bgPushXString(s);
    bg.bgPushBinaryData(d);
    bg.bgPushInteger(42);
    bg.bgPushBool(true);
    bg.bgPushBool(false);
    velmora::ClsWorkSample *obj = velmora::ClsWorkSample::createNewCls();
    obj->incRefCount();    // the test's own
    bg.bgPushObject(obj);  // the record takes over the creator's reference
    EXPECT_EQ(bg.bgGetNumArgs(), 6);

    ASSERT_NE(bg.bgGetArgXString(0), nullptr);
    EXPECT_STREQ(bg.bgGetArgXString(0)->getUtf8(), "text");
    EXPECT_EQ(bg.bgGetArgXString(1), nullptr);
    ASSERT_NE(bg.bgGetArgDataBuffer(1), nullptr);
    EXPECT_EQ(bg.bgGetArgDataBuffer(1)->getSize(), 3u);
    EXPECT_EQ(d.getSize(), 3u);  // copied
    EXPECT_EQ(bg.bgGetArgInt(2), 42);
    EXPECT_EQ(bg.bgGetArgInt(3), -1);
    EXPECT_TRUE(bg.bgGetArgBool(3));
    EXPECT_FALSE(bg.bgGetArgBool(4));
    EXPECT_EQ(bg.bgGetArgInt(0), 0);
    EXPECT_EQ(bg.bgGetArgInt(99), 0);
    EXPECT_FALSE(bg.bgGetArgBool(-1));
    velmora::ClsBase *o = bg.bgGetArgObject(5);
    ASSERT_EQ(o, obj);
    EXPECT_EQ(o->getRefCount(), 3);
    o->deleteSelf();
    EXPECT_EQ(bg.bgGetArgObject(0), nullptr);

    bg.bgClearArgs();
    EXPECT_EQ(bg.bgGetNumArgs(), 0);
    EXPECT_EQ(obj->getRefCount(), 1);
    obj->deleteSelf();
}

TEST(BgTask, RunningGuardLogsAndLeavesTheContext)
{
    _clsBgTask bg;
    velmora::_vmLogger log;
    log.EnterContext("Outer", false);
    log.EnterContext("QuickGetStr", false);
    EXPECT_TRUE(bg.checkBgTaskRunning(log));
    velmora::StringBuffer sb;
    log.getText(sb);
    EXPECT_EQ(std::string(sb.getString()).find("Cannot do this"), std::string::npos);

    bg.bgTaskStarting(7);
    EXPECT_TRUE(bg.get_BgTaskRunning());
    EXPECT_FALSE(bg.get_BgTaskFinished());
    EXPECT_EQ(bg.get_BgMethodCode(), 7);
    EXPECT_FALSE(bg.checkBgTaskRunning(log));
    log.LogInfo("after");
    sb.clear();
    log.getText(sb);
    std::string text = sb.getString();
    size_t err = text.find("Cannot do this while background HTTP task on this object instance is running.");
    ASSERT_NE(err, std::string::npos);
    // The guard left the method context: the next entry lands in the outer context.
    size_t close = text.find("--QuickGetStr");
    size_t after = text.find("after");
    ASSERT_NE(close, std::string::npos);
    EXPECT_LT(err, close);
    EXPECT_GT(after, close);

    bg.bgTaskFinished(true);
    EXPECT_TRUE(bg.checkBgTaskRunning(log));
    EXPECT_TRUE(bg.get_BgTaskSuccess());
}

TEST(BgTask, ResultsAndEventLog)
{
    _clsBgTask bg;
    bg.put_UseBgThread(true);
    EXPECT_TRUE(bg.get_UseBgThread());
    bg.bgTaskStarting(1);
    bg.bgClearResults();
    XString s;
    s.setFromUtf8("body");
    bg.bgSetResultString(s);
    DataBuffer d;
    d.append("1234", 4);
    bg.bgSetResultData(d);
    bg.bgSetResultInt(200);
    bg.put_KeepEventLog(true);
    bool abort = true;
    bg.bgEventLog().pevPercentDone(55, abort);
    EXPECT_FALSE(abort);
    bg.bgEventLog().pevProgressInfo("status", "200");
    bg.bgLog().LogError("remote said no");
    bg.bgTaskFinished(false);

    XString out;
    bg.get_BgResultString(out);
    EXPECT_STREQ(out.getUtf8(), "body");
    DataBuffer od;
    bg.get_BgResultData(od);
    bg.get_BgResultData(od);
    EXPECT_EQ(od.getSize(), 4u);
    EXPECT_EQ(bg.get_BgResultInt(), 200);
    EXPECT_EQ(bg.get_BgPercentDone(), 55);
    ASSERT_EQ(bg.get_EventLogCount(), 2);
    XString n, v;
    EXPECT_TRUE(bg.EventLogName(1, n));
    EXPECT_TRUE(bg.EventLogValue(1, v));
    EXPECT_STREQ(n.getUtf8(), "status");
    EXPECT_STREQ(v.getUtf8(), "200");
    EXPECT_TRUE(bg.EventLogName(9, n));
    EXPECT_TRUE(n.isEmpty());
    bg.ClearBgEventLog();
    EXPECT_EQ(bg.get_EventLogCount(), 0);
    XString err;
    bg.get_BgLastErrorText(err);
    EXPECT_NE(std::string(err.getUtf8()).find("remote said no"), std::string::npos);

    // Abort reaches the running request's abort checks.
    bg.BgTaskAbort();
    abort = false;
    bg.bgEventLog().pevAbortCheck(abort);
    EXPECT_TRUE(abort);
}

TEST(BgTask, ApplicationPollsWhileTheBackgroundThreadWorks)
{
    _clsBgTask bg;
    bg.bgPushInteger(300);
    bg.bgTaskStarting(3);
    std::atomic<bool> readerStarted{false};
    std::thread worker([&] {
        while (!readerStarted.load())
            std::this_thread::yield();
        bg.bgClearResults();
        int n = bg.bgGetArgInt(0);
        for (int i = 0; i < n; ++i) {
            bool abort;
            bg.bgEventLog().pevPercentDone(i * 100 / n, abort);
            XString s;
            s.appendInt(i);
            bg.bgSetResultString(s);
            bg.bgSetResultInt(i);
        }
        bg.bgTaskFinished(true);
    });
    int polls = 0;
    while (bg.get_BgTaskRunning() || !bg.get_BgTaskFinished()) {
        XString s;
        bg.get_BgResultString(s);
        (void)bg.get_BgResultInt();
        (void)bg.get_BgPercentDone();
        ++polls;
        readerStarted.store(true);
    }
    worker.join();
    EXPECT_TRUE(bg.get_BgTaskSuccess());
    EXPECT_EQ(bg.get_BgResultInt(), 299);
    XString s;
    bg.get_BgResultString(s);
    EXPECT_STREQ(s.getUtf8(), "299");
    EXPECT_GT(polls, 0);
}
