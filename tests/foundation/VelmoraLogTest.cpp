// VelmoraLog: flat, timestamped, indented lines; contexts appear only when used.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "foundation/VelmoraLog.h"

using namespace velmora;

namespace {

// The lines without their 13-byte timestamps.
std::string bodies(const std::string &text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        EXPECT_GE(end - pos, 13u);
        EXPECT_EQ(text[pos + 2], ':');
        EXPECT_EQ(text[pos + 8], '.');
        out += text.substr(pos + 13, end - pos - 13) + "\n";
        pos = end + 2;
    }
    return out;
}

TEST(VelmoraLog, LinesAndLazyContexts)
{
    VelmoraLog log;
    {
        LogContextExitor a(log, "outer");
        { LogContextExitor quiet(log, "empty"); }
        LogContextExitor b(log, "inner");
        log.LogInfo("hello");
        log.LogDataLong("n", 5);
        log.LogError("bad");
    }
    log.LogInfo("top");
    StringBuffer text;
    log.getText(text);
    EXPECT_EQ(bodies(text.getString()), "outer\n  inner\n    hello\n    n: 5\n    ERROR: bad\ntop\n");
    log.ClearLog();
    StringBuffer none;
    log.getText(none);
    EXPECT_EQ(none.getSize(), 0u);
}

TEST(VelmoraLog, WritesToFile)
{
    char path[] = "/tmp/vmlogXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    VelmoraLog log;
    log.setLogFilePath(path);
    log.LogData("k", "v");
    log.LogInfo("second");
    FILE *f = fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    char buf[256];
    size_t n = fread(buf, 1, sizeof(buf), f);
    fclose(f);
    unlink(path);
    EXPECT_EQ(bodies(std::string(buf, n)), "k: v\nsecond\n");
}

} // namespace
