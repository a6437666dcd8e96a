// The start of a public call and its literal lines, which the log notes and builds into its
// tree only when needed: every rendering must be the one the same lines logged one by one
// give, whatever follows the call and whenever the log is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "common/TestFiles.h"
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

namespace {

// The steps logWholeCall stands for, one call each.
void runSteps(_vmLogger &log, const char *name, const std::vector<LogBase::CallLine> &lines)
{
    log.beginCallContext(name, kLines, kNumLines);
    for (const LogBase::CallLine &l : lines) {
        switch (l.kind) {
        case 'I': log.LogInfoLasting(l.value); break;
        case 'E': log.LogErrorLasting(l.value); break;
        case 'L': log.LogDataLasting(l.name, l.value); break;
        default: log.LogDataLastingName(l.name, l.value); break;
        }
    }
    log.LeaveContext();
}

std::string fileText(const std::string &path) { return testcommon::readFile(path); }

} // namespace

// A call recorded whole in one step reads as its steps logged one by one: every rendering,
// the debug file, after an earlier call, and with verbose or null logging (which take the
// steps themselves).
TEST(LoggerNotedCall, WholeCallReadsAsItsSteps)
{
    static const std::string longValue = longText(300, 'v');
    typedef LogBase::CallLine L;
    struct Case {
        const char *label;
        const char *name;
        std::vector<L> lines;
    };
    const Case cases[] = {
        {"found", "GetEntryByName",
         {{'N', "entryToFind", "docs/readme.txt"}, {'L', "caseSensitive", "False"},
          {'I', nullptr, "Found entry and returning ZipEntry object..."}}},
        {"not found", "GetEntryByName",
         {{'N', "entryToFind", "no/such"}, {'L', "caseSensitive", "True"}, {'N', "filename", "No\\such/"},
          {'E', nullptr, "File not found in zip archive"}}},
        {"empty name", "GetEntryByName", {{'E', nullptr, "null parameter"}}},
        {"no lines", "M", {}},
        {"a long value", "M", {{'N', "big", longValue.c_str()}, {'I', nullptr, "after"}}},
        {"more lines than are noted", "M",
         {{'I', nullptr, "1"}, {'I', nullptr, "2"}, {'E', nullptr, "3"}, {'L', "k", "v"}, {'N', "n", "x"},
          {'I', nullptr, "6"}, {'I', nullptr, "7"}, {'E', nullptr, "8"}}},
        {"null texts and names", "M",
         {{'I', nullptr, nullptr}, {'E', nullptr, nullptr}, {'L', nullptr, "v"}, {'N', "", "v"}, {'L', "k", nullptr},
          {'N', "n", nullptr}}},
        {"a null call name", nullptr, {{'I', nullptr, "x"}}},
    };
    const std::string dir = ::testing::TempDir();
    for (const Case &c : cases) {
        for (int mode = 0; mode < 4; ++mode) {  // plain, verbose, null logging, debug file
            const std::string fa = dir + "/whole_a.log", fb = dir + "/whole_b.log";
            remove(fa.c_str());
            remove(fb.c_str());
            _vmLogger whole, steps;
            for (_vmLogger *log : {&whole, &steps}) {
                log->beginCallContext("Earlier", kLines, kNumLines);
                log->LogInfo("from an earlier call");
                log->LeaveContext();
                log->m_verboseLogging = mode == 1;
                log->m_nullLogging = mode == 2;
                if (mode == 3)
                    log->put_DebugLogFilePathUtf8(log == &whole ? fa.c_str() : fb.c_str());
            }
            EXPECT_EQ(mode == 0, whole.recordsWholeCalls()) << c.label << " mode " << mode;
            const L *first = c.lines.empty() ? nullptr : &c.lines[0];
            whole.logWholeCall(c.name, kLines, kNumLines, first, (unsigned)c.lines.size());
            runSteps(steps, c.name, c.lines);
            whole.m_nullLogging = steps.m_nullLogging = false;
            Rendered a = render(whole), b = render(steps);
            EXPECT_EQ(withoutElapsed(b.text), withoutElapsed(a.text)) << c.label << " mode " << mode;
            EXPECT_EQ(withoutElapsed(b.xml), withoutElapsed(a.xml)) << c.label << " mode " << mode;
            EXPECT_EQ(withoutElapsed(b.html), withoutElapsed(a.html)) << c.label << " mode " << mode;
            // The log goes on the same way afterwards.
            whole.LogInfo("next");
            steps.LogInfo("next");
            EXPECT_EQ(withoutElapsed(render(steps).text), withoutElapsed(render(whole).text)) << c.label;
            if (mode == 3) {
                EXPECT_EQ(fileText(fb), fileText(fa)) << c.label;
                EXPECT_NE("", fileText(fa)) << c.label;
            }
            remove(fa.c_str());
            remove(fb.c_str());
        }
    }
}

// Each whole call replaces the log, also when it repeats the call before it: the log reads
// as the last call's steps alone, whatever came before it.
TEST(LoggerNotedCall, AWholeCallAfterAnotherReadsAsItsOwnSteps)
{
    typedef LogBase::CallLine L;
    const std::vector<L> none;
    const std::vector<L> one = {{'I', nullptr, "found"}};
    struct Call {
        const char *name;
        unsigned numLines;
        const std::vector<L> *lines;
        bool infoAfter;  // a line logged after the call, before the next one
    };
    struct Case {
        const char *label;
        std::vector<Call> calls;
    };
    const Case cases[] = {
        {"the same call twice", {{"GetHash", 1, &none, false}, {"GetHash", 1, &none, false}}},
        {"the same call three times", {{"M", kNumLines, &none, false}, {"M", kNumLines, &none, false},
                                       {"M", kNumLines, &none, false}}},
        {"another name", {{"GetEncoded", 1, &none, false}, {"GetHash", 1, &none, false}}},
        {"a name that extends the other", {{"GetHash", 1, &none, false}, {"GetHashX", 1, &none, false}}},
        {"fewer lines", {{"GetHash", kNumLines, &none, false}, {"GetHash", 1, &none, false}}},
        {"more lines", {{"GetHash", 1, &none, false}, {"GetHash", kNumLines, &none, false}}},
        {"after one with an entry", {{"GetHash", 1, &one, false}, {"GetHash", 1, &none, false}}},
        {"before one with an entry", {{"GetHash", 1, &none, false}, {"GetHash", 1, &one, false}}},
        {"a line logged between", {{"GetHash", 1, &none, true}, {"GetHash", 1, &none, false}}},
    };
    for (const Case &c : cases) {
        _vmLogger whole, steps;
        for (const Call &call : c.calls) {
            const L *first = call.lines->empty() ? nullptr : &(*call.lines)[0];
            whole.logWholeCall(call.name, kLines, call.numLines, first, (unsigned)call.lines->size());
            if (call.infoAfter)
                whole.LogInfo("between the calls");
        }
        const Call &last = c.calls.back();
        steps.beginCallContext(last.name, kLines, last.numLines);
        for (const L &e : *last.lines)
            steps.LogInfoLasting(e.value);
        steps.LeaveContext();
        EXPECT_EQ(withoutElapsed(render(steps).text), withoutElapsed(render(whole).text)) << c.label;
        // Read once, then the same call again: still the one call.
        whole.logWholeCall(last.name, kLines, last.numLines, last.lines->empty() ? nullptr : &(*last.lines)[0],
                           (unsigned)last.lines->size());
        EXPECT_EQ(withoutElapsed(render(steps).text), withoutElapsed(render(whole).text)) << c.label << " again";
    }
}

// A logger is as constructed until anything is logged, read or set on it.
TEST(LoggerNotedCall, AsConstructedUntilTouched)
{
    struct Case {
        const char *label;
        void (*touch)(_vmLogger &);
    };
    const Case cases[] = {
        {"info", [](_vmLogger &l) { l.LogInfo("x"); }},
        {"read", [](_vmLogger &l) { StringBuffer sb; l.getText(sb); }},
        {"cleared", [](_vmLogger &l) { l.ClearLog(); }},
        {"verbose", [](_vmLogger &l) { l.m_verboseLogging = true; }},
        {"null logging", [](_vmLogger &l) { l.m_nullLogging = true; }},
        {"abort", [](_vmLogger &l) { l.m_abortCurrent = true; }},
        {"options", [](_vmLogger &l) { l.m_uncommonOptions.setString("x"); }},
        {"pushed", [](_vmLogger &l) { l.pushVerboseLogging(false); }},
        {"json", [](_vmLogger &l) { l.getLastJsonData2(); }},
        {"debug file", [](_vmLogger &l) { l.put_DebugLogFilePathUtf8("/nonexistent/x.log"); }},
    };
    _vmLogger fresh;
    EXPECT_TRUE(fresh.isAsConstructed());
    for (const Case &c : cases) {
        _vmLogger log;
        c.touch(log);
        EXPECT_FALSE(log.isAsConstructed()) << c.label;
    }
    // Set and put back is as new again.
    _vmLogger log;
    log.m_verboseLogging = true;
    log.m_verboseLogging = false;
    log.pushVerboseLogging(true);
    log.popVerboseLogging();
    log.put_DebugLogFilePathUtf8("/nonexistent/x.log");
    log.put_DebugLogFilePathUtf8("");
    EXPECT_TRUE(log.isAsConstructed());
}
