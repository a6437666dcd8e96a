// LogBase typed entries, save stacks, last-JSON data (output checked with jq), timing
// counters and LogNull.
#include <gtest/gtest.h>

#include <string>

#include "ToolPeer.h"
#include "foundation/LogBase.h"
#include "json/ClsJsonObject.h"
#include "system/Psdk.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Records every entry as one line.
class RecordingLog : public LogBase {
public:
    std::string text;
    int calls = 0;
    bool LogError(const char *t) override { return add("E", t); }
    bool LogInfo(const char *t) override { return add("I", t); }
    bool EnterContext(const char *n, bool) override { return add("C", n); }
    bool LeaveContext() override { return add("L", ""); }
    bool LogData(const char *n, const char *v) override { return add(n, v); }

private:
    bool add(const char *tag, const char *v)
    {
        calls++;
        text += std::string(tag) + "=" + (v ? v : "") + "\n";
        return true;
    }
};

// A discarding log that counts how often an entry still reaches it.
class CountingNull : public LogNull {
public:
    int calls = 0;
    bool LogData(const char *, const char *) override { calls++; return true; }
};

TEST(LogBaseTyped, StringBufferEntries)
{
    RecordingLog log;
    StringBuffer six("abcdef");
    log.LogDataSb("a", six);
    log.LogDataSbN("b", six, 6);
    log.LogDataSbN("c", six, 7);
    StringBuffer ws(" \t x y \r\n");
    log.LogDataSb_copyTrim("d", ws);
    log.LogDataTrimmed("e", ws);
    StringBuffer lead(" x");
    log.LogDataTrimmed("f", lead);
    EXPECT_FALSE(log.LogDataTrimmed(nullptr, lead));
    log.LogFloat("g", 3.25, 2);
    log.LogFloat("h", 2.05, 2);
    log.LogDataQP("i", "caf\xC3\xA9 = x ");
    StringBuffer qp("a\r\nb");
    log.LogDataQP_sb("j", qp);
    log.LogDataBool("k", true);
    log.LogDataBool("l", false);
    EXPECT_EQ(log.text, "a=abcdef\nb=abcdef...\nc=abcdef\nd=x y\ne=x y\nf= x\ng=3.25\nh=2.04\n"
                        "i=caf=C3=A9 =3D x=20\nj=a\r\nb\nk=True\nl=False\n");
    // Six bytes logged with the ellipsis, as the text is exactly n long.
    EXPECT_EQ(ws.getSize(), 9u);  // the argument is never changed
}

TEST(LogBaseTyped, QuotedPrintableLinesStayShort)
{
    RecordingLog log;
    std::string big(300, '\xE9');
    log.LogDataQP("q", big.c_str());
    std::string v = log.text.substr(2, log.text.size() - 3);
    size_t start = 0;
    while (start < v.size()) {
        size_t nl = v.find("\r\n", start);
        size_t end = nl == std::string::npos ? v.size() : nl;
        EXPECT_LE(end - start, 76u);
        start = nl == std::string::npos ? v.size() : nl + 2;
    }
}

TEST(LogBaseTyped, NullSwitchAndStacks)
{
    RecordingLog log;
    log.m_nullLogging = true;
    EXPECT_TRUE(log.LogDataLong("x", 5));
    EXPECT_TRUE(log.LogDataSb("x", StringBuffer("t")));
    EXPECT_EQ(log.calls, 0);
    log.m_nullLogging = false;

    // 64 pushes are saved; the 65th changes nothing and saves nothing.
    for (int i = 0; i < 64; i++) log.pushNullLogging(i % 2 == 0);
    bool before = log.m_nullLogging;
    log.pushNullLogging(!before);
    EXPECT_EQ(log.m_nullLogging, before);
    log.popNullLogging();  // restores the value saved by the 64th push
    EXPECT_EQ(log.m_nullLogging, true);
    for (int i = 0; i < 70; i++) log.popNullLogging();
    EXPECT_FALSE(log.m_nullLogging);

    log.m_verboseLogging = true;
    log.popVerboseLogging();
    EXPECT_TRUE(log.m_verboseLogging);
    log.pushVerboseLogging(false);
    EXPECT_FALSE(log.m_verboseLogging);
    log.popVerboseLogging();
    EXPECT_TRUE(log.m_verboseLogging);

    EXPECT_TRUE(log.LogElapsedMs("t", Psdk::getTickCount() + 100000));
    EXPECT_EQ(log.calls, 0);
}

TEST(LogBaseTyped, LogNullFormatsNothing)
{
    CountingNull n;
    StringBuffer sb("text");
    for (int i = 0; i < 1000; i++) {
        n.LogDataLong("a", i);
        n.LogDataSb("b", sb);
        n.LogDataSbN("c", sb, 2);
        n.LogDataQP("d", "x");
        n.LogFloat("e", 1.5, 1);
        n.LogHex("f", 7);
        n.LogBracketed("g", "h");
        n.LogDataInt64("h", 1);
    }
    EXPECT_EQ(n.calls, 0);
}

TEST(LogBaseTyped, ContextExitor)
{
    RecordingLog log;
    {
        LogContextExitor a(log, "one");
        LogContextExitor b(log, "two", false);
        LogContextExitor c;
    }
    EXPECT_EQ(log.text, "C=one\nL=\n");
}

TEST(LogBaseTyped, LastJsonData)
{
    RecordingLog log;
    LastJsonObject *copy = log.cloneLastJsonData();
    ASSERT_NE(copy, nullptr);
    StringBuffer out;
    LogNull quiet;
    copy->emitToSb(out, quiet);
    EXPECT_STREQ(out.getString(), "{}");
    copy->decRefCount();
    ASSERT_NE(log.getLastJsonData2(), nullptr);  // left in the log

    log.updateLastJsonData("tls.version", "1.3");
    log.updateLastJsonInt("tls.port", 443);
    log.updateLastJsonBool("tls.resumed", false);
    log.setLastJsonI(0);
    log.updateLastJsonData("certs[i].cn", "a");
    log.setLastJsonI(1);
    log.updateLastJsonData("certs[i].cn", "b");
    log.updateLastJsonData("certs[0].serial", "01");
    StringBuffer prefix("http");
    log.updateLastJsonInt(prefix, "status", 200);
    log.updateLastJsonData(prefix, "reason", "OK");
    EXPECT_STREQ(prefix.getString(), "http");
    log.updateLastJsonData("tls.port", "replaced");
    StringBuffer json;
    EXPECT_TRUE(log.emitLastJsonData(json));
    EXPECT_STREQ(json.getString(),
                 "{\"tls\":{\"version\":\"1.3\",\"port\":\"replaced\",\"resumed\":false},"
                 "\"certs\":[{\"cn\":\"a\",\"serial\":\"01\"},{\"cn\":\"b\"}],"
                 "\"http\":{\"status\":200,\"reason\":\"OK\"}}");

    LastJsonObject *dst = LastJsonObject::createNewCls();
    ASSERT_NE(dst, nullptr);
    EXPECT_TRUE(log.cloneLastJsonDataTo(*dst));
    StringBuffer j2;
    dst->emitToSb(j2, quiet);
    EXPECT_STREQ(j2.getString(), json.getString());
    log.clearLastJsonData();
    EXPECT_TRUE(log.cloneLastJsonDataTo(*dst));
    StringBuffer j3;
    dst->emitToSb(j3, quiet);
    EXPECT_STREQ(j3.getString(), "{}");
    dst->decRefCount();
    StringBuffer none;
    EXPECT_TRUE(log.emitLastJsonData(none));
    EXPECT_EQ(none.getSize(), 0u);
}

TEST(LogBaseTyped, LastJsonDataIsValidJson)
{
    if (!toolpeer::haveTool("/usr/bin/jq")) VM_SKIP(package) << "jq missing";
    RecordingLog log;
    const char *hostile = "q\" b\\ c\x01 nl\n \xC3\xA9";
    log.updateLastJsonData("\"we\\\"ird.name\".v", hostile);
    log.updateLastJsonData("plain", hostile);
    StringBuffer json;
    log.emitLastJsonData(json);
    std::string out;
    ASSERT_EQ(toolpeer::run("/usr/bin/jq -e .", json.getString(), out), 0) << json.getString();
    ASSERT_EQ(toolpeer::run("/usr/bin/jq -j .plain", json.getString(), out), 0);
    EXPECT_EQ(out, hostile);
}

TEST(LogBaseTyped, PerfCounters)
{
    RecordingLog log;
    log.logPerfCounters();
    EXPECT_EQ(log.calls, 0);
    log.usePerfCounters();
    ASSERT_NE(log.getPerfCounters(), nullptr);
    {
        _vmPerfExitor t(log, _vmPerfCounters::kInflate);
        Psdk::sleepMs(1);
    }
    log.getPerfCounters()->startPerfTiming(200);  // out of range: nothing
    log.logPerfCounters();
    EXPECT_NE(log.text.find("C=perfCounters\nInflate=1, "), std::string::npos) << log.text;
}

} // namespace
