// The start of a public call and its literal lines, which the log notes and builds into its
// tree only when needed: every rendering must be the one the same lines logged one by one
// give, whatever follows the call and whenever the log is read.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

namespace {

const char *const kLines[][2] = {{"DllDate", "Sep 29 2020"},
                                 {"VelmoraVersion", "9.5.0.84"},
                                 {"Architecture", "Little Endian; 64-bit"},
                                 {"Language", "C++ (Linux)"},
                                 {"VerboseLogging", "0"}};
const unsigned kNumLines = sizeof kLines / sizeof kLines[0];

// One step of a call, run either through the noting calls or through the plain ones.
enum Op { kBegin, kInfoL, kErrorL, kDataL, kDataLN, kLeave, kInfo, kData, kEnter, kRead };
struct Step {
    Step(Op o, const char *x = nullptr, const char *y = nullptr) : op(o), a(x), b(y) {}
    Op op;
    const char *a;
    const char *b;
};

void runNoted(_vmLogger &log, const Step &s)
{
    switch (s.op) {
    case kBegin: log.beginCallContext(s.a, kLines, kNumLines); break;
    case kInfoL: log.LogInfoLasting(s.a); break;
    case kErrorL: log.LogErrorLasting(s.a); break;
    case kDataL: log.LogDataLasting(s.a, s.b); break;
    case kDataLN: log.LogDataLastingName(s.a, s.b); break;
    case kLeave: log.LeaveContext(); break;
    case kInfo: log.LogInfo(s.a); break;
    case kData: log.LogData(s.a, s.b); break;
    case kEnter: log.EnterContext(s.a, true); break;
    case kRead: {
        StringBuffer sb;
        log.getText(sb);
        break;
    }
    }
}

// The same lines through the one-by-one calls of the log base.
void runPlain(_vmLogger &log, const Step &s)
{
    switch (s.op) {
    case kBegin:
        log.ClearLog();
        log.EnterContext(s.a, true);
        for (unsigned i = 0; i < kNumLines; ++i)
            log.LogData(kLines[i][0], kLines[i][1]);
        break;
    case kInfoL: log.LogInfo(s.a); break;
    case kErrorL: log.LogError(s.a); break;
    case kDataL:
    case kDataLN: log.LogData(s.a, s.b); break;
    default: runNoted(log, s); break;
    }
}

struct Rendered {
    std::string text, xml, html;
};
Rendered render(_vmLogger &log)
{
    Rendered r;
    StringBuffer sb;
    log.getText(sb);
    r.text = sb.getString();
    log.getXml(sb);
    r.xml = sb.getString();
    log.getHtml(sb);
    r.html = sb.getString();
    return r;
}

std::string longText(size_t n, char c) { return std::string(n, c); }

// Timed (verbose) contexts show their milliseconds when a tick passed: not compared.
std::string withoutElapsed(const std::string &s)
{
    static const std::regex ms("\\([0-9]+ms\\)| ms=\"[0-9]+\"");
    return std::regex_replace(s, ms, "");
}

} // namespace

TEST(LoggerNotedCall, RendersAsTheLinesLoggedOneByOne)
{
    static const std::string longName = "A" + longText(60, 'n');   // past the noted name's room
    static const std::string longValue = longText(300, 'v');       // past the noted values' room
    static const std::string almostFull = longText(150, 'w');
    struct Case {
        const char *label;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"found", {{kBegin, "GetEntryByName"}, {kDataLN, "entryToFind", "docs/readme.txt"},
                   {kDataL, "caseSensitive", "False"}, {kInfoL, "Found entry and returning ZipEntry object..."},
                   {kLeave}}},
        {"not found", {{kBegin, "GetEntryByName"}, {kDataLN, "entryToFind", "no/such"},
                       {kDataL, "caseSensitive", "False"}, {kData, "filename", "no/such"},
                       {kErrorL, "File not found in zip archive"}, {kLeave}}},
        {"read while open", {{kBegin, "M"}, {kInfoL, "one"}, {kRead}, {kInfoL, "two"}, {kLeave}}},
        {"read after close, then more", {{kBegin, "M"}, {kInfoL, "one"}, {kLeave}, {kRead}, {kInfoL, "at root"}}},
        {"lines after the close", {{kBegin, "M"}, {kLeave}, {kInfoL, "at root"}, {kDataL, "k", "v"}, {kLeave}}},
        {"a nested context", {{kBegin, "M"}, {kInfoL, "before"}, {kEnter, "inner"}, {kInfoL, "in"}, {kLeave},
                              {kDataLN, "after", "x"}, {kLeave}}},
        {"an empty nested context", {{kBegin, "M"}, {kEnter, "empty"}, {kLeave}, {kLeave}}},
        {"more lines than are noted",
         {{kBegin, "M"}, {kInfoL, "1"}, {kInfoL, "2"}, {kInfoL, "3"}, {kInfoL, "4"}, {kInfoL, "5"}, {kInfoL, "6"},
          {kInfoL, "7"}, {kErrorL, "8"}, {kLeave}}},
        {"a long name", {{kBegin, longName.c_str()}, {kInfoL, "x"}, {kLeave}}},
        {"a long value", {{kBegin, "M"}, {kDataLN, "big", longValue.c_str()}, {kDataLN, "small", "s"}, {kLeave}}},
        {"values filling the room",
         {{kBegin, "M"}, {kDataLN, "a", almostFull.c_str()}, {kDataLN, "b", "0123456789"}, {kLeave}}},
        {"empty and null values", {{kBegin, "M"}, {kDataLN, "e", ""}, {kDataL, "n", nullptr}, {kLeave}}},
        {"two calls", {{kBegin, "First"}, {kInfoL, "1"}, {kLeave}, {kBegin, "Second"}, {kInfoL, "2"}, {kLeave}}},
        {"a plain line first", {{kBegin, "M"}, {kInfo, "plain"}, {kInfoL, "noted"}, {kLeave}}},
    };
    for (const Case &c : cases) {
        for (int verbose = 0; verbose < 2; ++verbose) {
            _vmLogger noted, plain;
            noted.m_verboseLogging = plain.m_verboseLogging = verbose != 0;
            for (const Step &s : c.steps) {
                runNoted(noted, s);
                runPlain(plain, s);
            }
            Rendered a = render(noted), b = render(plain);
            EXPECT_EQ(withoutElapsed(b.text), withoutElapsed(a.text)) << c.label << (verbose ? " (verbose)" : "");
            EXPECT_EQ(withoutElapsed(b.xml), withoutElapsed(a.xml)) << c.label;
            EXPECT_EQ(withoutElapsed(b.html), withoutElapsed(a.html)) << c.label;
            // Reading again gives the same.
            EXPECT_EQ(a.text, render(noted).text) << c.label;
        }
    }
}

TEST(LoggerNotedCall, TheWholeLookupLogReadsExactly)
{
    _vmLogger log;
    log.beginCallContext("GetEntryByName", kLines, kNumLines);
    log.LogDataLastingName("entryToFind", "docs/readme.txt");
    log.LogDataLasting("caseSensitive", "False");
    log.LogInfoLasting("Found entry and returning ZipEntry object...");
    log.LeaveContext();
    StringBuffer sb;
    log.getText(sb);
    EXPECT_STREQ("VelmoraLog:\r\n"
                 "  GetEntryByName:\r\n"
                 "    DllDate: Sep 29 2020\r\n"
                 "    VelmoraVersion: 9.5.0.84\r\n"
                 "    Architecture: Little Endian; 64-bit\r\n"
                 "    Language: C++ (Linux)\r\n"
                 "    VerboseLogging: 0\r\n"
                 "    entryToFind: docs/readme.txt\r\n"
                 "    caseSensitive: False\r\n"
                 "    Found entry and returning ZipEntry object...\r\n"
                 "  --GetEntryByName\r\n"
                 "--VelmoraLog\r\n",
                 sb.getString());
}

TEST(LoggerNotedCall, NullLoggingRecordsNothing)
{
    // The start of a call still clears the log, as the one-by-one calls do.
    _vmLogger log;
    log.ClearLog();
    log.LogInfo("cleared");
    log.m_nullLogging = true;
    log.beginCallContext("M", kLines, kNumLines);
    log.LogInfoLasting("dropped");
    log.LogDataLastingName("dropped", "x");
    log.LeaveContext();
    log.m_nullLogging = false;
    StringBuffer sb;
    log.getText(sb);
    EXPECT_STREQ("VelmoraLog:\r\n--VelmoraLog\r\n", sb.getString());
}
