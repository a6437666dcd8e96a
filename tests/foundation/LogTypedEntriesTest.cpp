// Typed log entries of the richer types: texts, hex dumps, base64 and digests (checked against
// Python's hashlib and base64), dates, timestamps, system error texts and scrambled texts.
#include <gtest/gtest.h>

#include <errno.h>
#include <string>

#include "ToolPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/DateParser.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

using namespace velmora;

namespace {

class Rec : public LogBase {
public:
    std::string text;
    int calls = 0;
    bool LogError(const char *t) override { return add("E", t); }
    bool LogInfo(const char *t) override { return add("I", t); }
    bool LogData(const char *n, const char *v) override { return add(n, v); }
    std::string last() const
    {
        size_t e = text.size() - 1;
        size_t b = text.rfind('\n', e - 1);
        return text.substr(b == std::string::npos ? 0 : b + 1, e - (b == std::string::npos ? 0 : b + 1));
    }

private:
    bool add(const char *n, const char *v)
    {
        calls++;
        text += std::string(n) + "=" + v + "\n";
        return true;
    }
};

const unsigned char kAbc[] = {'a', 'b', 'c'};

} // namespace

TEST(LogTypedEntries, TextsAndBinary)
{
    Rec log;
    XString six;
    six.appendUtf8("abcdef");
    log.LogDataX("x", six);
    EXPECT_EQ(log.last(), "x=abcdef");
    log.LogStringMax("m", six, 6);
    EXPECT_EQ(log.last(), "m=abcdef");
    log.LogStringMax("m", six, 5);
    EXPECT_EQ(log.last(), "m=abcde...");
    log.LogStringMax("m", six, -1);
    EXPECT_EQ(log.last(), "m=...");

    log.LogDataHex("h", kAbc, 3);
    EXPECT_EQ(log.last(), "h=616263");
    log.LogDataHex("h", kAbc, 0);
    EXPECT_EQ(log.last(), "h=(empty)");
    DataBuffer db;
    db.append("\x00\xff", 2);
    log.LogDataHexDb("d", db);
    EXPECT_EQ(log.last(), "d=00FF");

    log.LogBinary("b", nullptr, 5);
    EXPECT_EQ(log.last(), "E=No binary data to log");
    log.LogBinary("b", kAbc, 0);
    EXPECT_EQ(log.last(), "E=No binary data to log");
    unsigned char seventeen[17];
    for (int i = 0; i < 17; i++)
        seventeen[i] = (unsigned char)i;
    log.text.clear();
    log.LogBinary("b", seventeen, 17);
    StringBuffer dump;
    dump.appendHexData(seventeen, 17);
    EXPECT_EQ(log.text, std::string("b=") + dump.getString() + "\n");

    log.LogDataAnsi("a", "caf\xC3\xA9");  // the ANSI code page is UTF-8 here
    EXPECT_EQ(log.last(), "a=caf\xC3\xA9");
    log.LogDataBase64("64", kAbc, 3);
    EXPECT_EQ(log.last(), "64=YWJj");
    log.LogDataQP2("qp", (const unsigned char *)"a=b", 3);
    EXPECT_EQ(log.last(), "qp=[a=3Db]");
}

TEST(LogTypedEntries, HashesAgreeWithHashlib)
{
    std::string data = "The quick brown fox jumps over the lazy dog";
    struct Case {
        const char *ours;
        const char *py;
    } cases[] = {{"sha256", "sha256"}, {"SHA-1", "sha1"}, {"md5", "md5"}, {"sha512", "sha512"},
                 {"sha3-256", "sha3_256"}, {"sha384", "sha384"}};
    Rec log;
    for (const Case &c : cases) {
        for (const char *enc : {"hex", "base64"}) {
            log.LogHash("h", c.ours, enc, (const unsigned char *)data.data(), (unsigned)data.size());
            std::string mine = log.last().substr(2);
            if (!toolpeer::haveTool("/usr/bin/python3"))
                continue;
            std::string out;
            std::string script = std::string("/usr/bin/python3 -c \"import sys, hashlib, base64; d = hashlib.new('") +
                                 c.py + "', sys.stdin.buffer.read()).digest(); print(" +
                                 (std::string(enc) == "hex" ? "d.hex().upper()" : "base64.b64encode(d).decode()") + ")\"";
            toolpeer::run(script, data, out);
            EXPECT_EQ(mine + "\n", out) << c.ours << " " << enc;
        }
    }
    log.LogHash("h", "nonsense", "hex", kAbc, 3);
    EXPECT_NE(log.text.find("E=Unsupported hash algorithm"), std::string::npos);
    log.LogHash("h", "sha1", "nonsense-encoding", kAbc, 3);
    EXPECT_NE(log.text.find("E=Unsupported binary encoding"), std::string::npos);
}

TEST(LogTypedEntries, DatesAndTimestamps)
{
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    Rec log;
    VelmoraSysTime t;
    t.fromUnixTime(false, 1609842030u);  // 2021-01-05 10:20:30 UTC
    log.LogSystemTime("t", t);
    EXPECT_EQ(log.last(), "t=Tue, 05 Jan 2021 10:20:30 GMT");
    log.LogSystemTimeAsLocal("t", t);
    EXPECT_EQ(log.last(), "t=Tue, 05 Jan 2021 15:50:30 +0530");
    EXPECT_FALSE(t.m_isLocal);  // converted on a copy
    VelmoraSysTime l;
    l.copyFrom(t);
    l.toLocalSysTime();
    log.LogSystemTimeAsGmt("t", l);
    EXPECT_EQ(log.last(), "t=Tue, 05 Jan 2021 10:20:30 GMT");
    VelmoraFileTime ft;
    ft.m_unixTime = 1609842030;
    log.LogFileTime("f", ft);
    EXPECT_EQ(log.last(), "f=Tue, 05 Jan 2021 10:20:30 GMT");

    for (bool gmt : {true, false}) {
        log.LogDateTime("now", gmt);
        std::string v = log.last().substr(4);
        VelmoraSysTime back;
        Rec quiet;
        ASSERT_TRUE(back.setFromRfc822String(v.c_str(), quiet)) << v;
        EXPECT_LE(std::llabs(back.toUnixTime_gmt64() - (long long)time(nullptr)), 2) << v;
        EXPECT_EQ(v.find("GMT") != std::string::npos, gmt) << v;
    }

    log.LogTimestamp(7);
    std::string ts = log.last();
    ASSERT_EQ(ts.rfind("Timestamp-7=", 0), 0u) << ts;
    std::string v = ts.substr(12);
    size_t c1 = v.find(':'), c2 = v.find(':', c1 + 1), dot = v.find('.');
    ASSERT_NE(dot, std::string::npos);
    EXPECT_LE(c1, 2u);
    EXPECT_EQ(c2 - c1, 3u);
    EXPECT_EQ(dot - c2, 3u);
    EXPECT_EQ(v.size() - dot, 4u);
    unsetenv("TZ");
    tzset();
}

TEST(LogTypedEntries, SystemErrorsAndScrambledTexts)
{
    Rec log;
    log.LogWindowsError(0);
    EXPECT_EQ(log.calls, 0);
    log.LogWindowsError(ENOENT);
    EXPECT_EQ(log.last(), std::string("WindowsError=") + strerror(ENOENT));
    errno = EACCES;
    log.text.clear();
    log.LogLastErrorOS();
    EXPECT_EQ(log.text, std::string("WindowsError=") + strerror(EACCES) + "\nWindowsErrorCode=0xd\n");

    StringBuffer secret("Failed to open the file.");
    ASSERT_TRUE(secret.obfus());
    EXPECT_STRNE(secret.getString(), "Failed to open the file.");
    log.LogErrorObfus(secret.getString());
    EXPECT_EQ(log.last(), "E=Failed to open the file.");
    log.LogInfoObfus(secret.getString());
    EXPECT_EQ(log.last(), "I=Failed to open the file.");
}

TEST(LogTypedEntries, NullLoggingSkipsEverything)
{
    Rec log;
    log.m_nullLogging = true;
    XString x;
    x.appendUtf8("x");
    VelmoraSysTime t;
    VelmoraFileTime ft;
    EXPECT_TRUE(log.LogDataX("a", x));
    EXPECT_TRUE(log.LogStringMax("a", x, 1));
    EXPECT_TRUE(log.LogDataHex("a", kAbc, 3));
    EXPECT_TRUE(log.LogBinary("a", nullptr, 0));
    EXPECT_TRUE(log.LogDataAnsi("a", "x"));
    EXPECT_TRUE(log.LogDataBase64("a", kAbc, 3));
    EXPECT_TRUE(log.LogDataQP2("a", kAbc, 3));
    EXPECT_TRUE(log.LogHash("a", "sha1", "hex", kAbc, 3));
    EXPECT_TRUE(log.LogDateTime("a", true));
    EXPECT_TRUE(log.LogSystemTime("a", t));
    EXPECT_TRUE(log.LogFileTime("a", ft));
    EXPECT_TRUE(log.LogTimestamp(1));
    EXPECT_TRUE(log.LogWindowsError(2));
    EXPECT_TRUE(log.LogLastErrorOS());
    EXPECT_TRUE(log.LogErrorObfus("x"));
    EXPECT_EQ(log.calls, 0);
}
