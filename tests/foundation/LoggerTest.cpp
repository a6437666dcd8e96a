// The per-object log tree, its three renderings and the debug log file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "common/TestTools.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "system/Psdk.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {
// Drives a logger through contexts, entries, clears and moves, then compares its text, XML and
// HTML renderings with expected strings. Three helpers each render into a fresh StringBuffer and
// return a std::string copy, so one log can be rendered between steps and the results kept.
// Entries are often looked up together with their indent and CRLF, because the indent, two spaces
// per level, shows which context they landed in. One test reads the debug file back from disk, and
// another hands the XML to xmllint and skips itself where that tool is not installed.
std::string text(_vmLogger &log)
{
    StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}
std::string xml(_vmLogger &log)
{
    StringBuffer sb;
    log.getXml(sb);
    return sb.getString();
}
std::string html(_vmLogger &log)
{
    StringBuffer sb;
    log.getHtml(sb);
    return sb.getString();
}
} // namespace

TEST(Logger, EmptyLoggerRendersTheRoot)
{
    _vmLogger log;
    EXPECT_EQ(text(log), "VelmoraLog:\r\n--VelmoraLog\r\n");
    EXPECT_EQ(xml(log), "<VelmoraLog>\r\n</VelmoraLog>\r\n");
    EXPECT_EQ(html(log), "VelmoraLog:<blockquote>\r\n</blockquote>\r\n");
}

TEST(Logger, WorkedExampleAndEmptyContexts)
{
    _vmLogger log;
    log.ClearLog();
    log.EnterContext("Upload", true);
    log.LogInfo("Connecting");
    log.LogData("port", "21");
    // A nested context that is left without entries vanishes from its parent, so "empty" shows up
    // in neither rendering. "keptUnderRoot" below is just as empty but stays, because its parent
    // is the root.
    log.EnterContext("empty", true);
    log.LeaveContext();
    log.LogError("Failed.");
    log.LeaveContext();
    log.EnterContext("keptUnderRoot", true);
    log.LeaveContext();
    EXPECT_EQ(text(log), "VelmoraLog:\r\n"
                         "  Upload:\r\n"
                         "    Connecting\r\n"
                         "    port: 21\r\n"
                         "    Failed.\r\n"
                         "  --Upload\r\n"
                         "  keptUnderRoot:\r\n"
                         "  --keptUnderRoot\r\n"
                         "--VelmoraLog\r\n");
    EXPECT_EQ(xml(log), "<VelmoraLog>\r\n"
                        "  <Upload>\r\n"
                        "    <info>Connecting</info>\r\n"
                        "    <port>21</port>\r\n"
                        "    <error>Failed.</error>\r\n"
                        "  </Upload>\r\n"
                        "  <keptUnderRoot>\r\n"
                        "  </keptUnderRoot>\r\n"
                        "</VelmoraLog>\r\n");
    // The root cannot be closed.
    log.LeaveContext();
    log.LeaveContext();
    log.LogInfo("after");
    // Two spaces of indent with the root's closing line right behind them show that the entry went
    // into the root as its last child.
    EXPECT_NE(text(log).find("  after\r\n--VelmoraLog"), std::string::npos);
    // ClearLog starts over.
    log.ClearLog();
    EXPECT_EQ(text(log), "VelmoraLog:\r\n--VelmoraLog\r\n");
}

TEST(Logger, XmlValuesNeedingCdataAndHtmlEscaping)
{
    _vmLogger log;
    log.LogInfo("a<b");
    log.LogInfo("say \"hi\"");
    log.LogData("k", "x&y");
    // The value's own "]]>" is cut after its second bracket: "]]" ends one CDATA section and ">"
    // starts the next. A parser that joins the two sections gets the original value back.
    log.LogInfo("<![CDATA[ keep ]]> <raw>");
    log.LogXml("<already/>");
    std::string x = xml(log);
    // A "<" or "&" brings on the CDATA wrapper, while quotation marks alone leave the value as
    // plain element text.
    EXPECT_NE(x.find("<info><![CDATA[a<b]]></info>"), std::string::npos);
    EXPECT_NE(x.find("<info>say \"hi\"</info>"), std::string::npos);
    EXPECT_NE(x.find("<k><![CDATA[x&y]]></k>"), std::string::npos);
    // A value carrying its own CDATA markers is wrapped again with "]]>" split.
    EXPECT_NE(x.find("<info><![CDATA[<![CDATA[ keep ]]]]><![CDATA[> <raw>]]></info>"), std::string::npos);
    // LogXml text is placed as given, with only the indent added and no element around it.
    EXPECT_NE(x.find("  <already/>\r\n"), std::string::npos);
    std::string h = html(log);
    // The entries that XML wrapped in CDATA come out with entities here, so the escaping has to
    // depend on the rendering.
    EXPECT_NE(h.find("a&lt;b<br>\r\n"), std::string::npos);
    EXPECT_NE(h.find("k: x&amp;y<br>\r\n"), std::string::npos);
}

TEST(Logger, DataNamesArePrepared)
{
    _vmLogger log;
    // Outer spaces are trimmed and the inner one becomes an underscore, giving "my_name". A name
    // with nothing left after trimming is refused with false, while a null value is accepted and
    // shown as "(NULL)".
    EXPECT_TRUE(log.LogData(" my name ", "v"));
    EXPECT_FALSE(log.LogData("   ", "v"));
    EXPECT_TRUE(log.LogData("n", nullptr));
    std::string t = text(log);
    EXPECT_NE(t.find("  my_name: v\r\n"), std::string::npos);
    EXPECT_NE(t.find("  n: (NULL)\r\n"), std::string::npos);
    // This would match a line whose blank name had been written as given.
    EXPECT_EQ(t.find("   :"), std::string::npos);
}

TEST(Logger, TimedContextsShowElapsedWhenVerbose)
{
    _vmLogger log;
    log.m_verboseLogging = true;
    log.EnterContext("Upload", true);
    log.LogInfo("x");
    Psdk::sleepMs(25);
    log.LeaveContext();
    std::smatch m;
    // The match object keeps iterators into this string, so it must stay a named variable and
    // unchanged until m[1] has been read.
    std::string t = text(log);
    ASSERT_TRUE(std::regex_search(t, m, std::regex("  Upload\\(([0-9]+)ms\\):\r\n")));
    // The bound lies 5 ms below the sleep, so a coarse tick count does not fail the test.
    EXPECT_GE(std::stoi(m[1]), 20);
    std::string x = xml(log);
    EXPECT_TRUE(std::regex_search(x, std::regex("<Upload ms=\"[0-9]+\">")));
    std::string h = html(log);
    EXPECT_TRUE(std::regex_search(h, std::regex("Upload\\([0-9]+ms\\):<blockquote>")));

    // Opened verbose, closed quiet: no time kept.
    log.ClearLog();
    log.EnterContext("c", true);
    log.LogInfo("z");
    Psdk::sleepMs(5);
    log.m_verboseLogging = false;
    log.LeaveContext();
    EXPECT_NE(text(log).find("  c:\r\n"), std::string::npos);
}

TEST(Logger, EntryCapDropsAndKeepsContextsPaired)
{
    _vmLogger log;
    log.EnterContext("full", true);
    // The limit holds per context: after these entries "full" takes no more, yet the root still
    // accepts "root entry" once "full" is left.
    for (int i = 0; i < 10000; ++i)
        log.LogInfo("e");
    log.LogInfo("dropped");
    // A refused context still has to be paired with its leave. Otherwise the next LeaveContext
    // would close "full", and the "still dropped" entry would appear under the root.
    log.EnterContext("refused", true);  // dropped too
    log.LogInfo("inside refused");
    log.LeaveContext();                  // closes the refused context, not "full"
    log.LogInfo("still dropped: full is current");
    log.LeaveContext();
    log.LogInfo("root entry");
    std::string t = text(log);
    // This one search also covers the "still dropped" entry.
    EXPECT_EQ(t.find("dropped"), std::string::npos);
    EXPECT_EQ(t.find("refused"), std::string::npos);
    EXPECT_NE(t.find("  --full\r\n  root entry\r\n--VelmoraLog"), std::string::npos);
}

TEST(Logger, NullLoggingAndTheDebugFile)
{
    char path[] = "/tmp/vmlogXXXXXX";
    // mkstemp writes the chosen name over the X characters, so the path has to be a writable
    // array. The descriptor is closed at once because the logger is given the path, not the
    // descriptor.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    _vmLogger log;
    log.put_DebugLogFilePathUtf8(path);
    log.EnterContext("Outer", true);
    log.LogInfo("hello");
    log.LogData("k", "v");
    log.LogXml("<not-in-file/>");
    log.LeaveContext();
    // Null logging mutes contexts and errors in both the tree and the file, but the DbgLog calls
    // still reach the file.
    log.m_nullLogging = true;
    // No LeaveContext pairs with this call: nothing is opened under null logging, and "after" is
    // later written without indent.
    log.EnterContext("skipped", true);
    log.LogError("skipped");
    log.DbgLogInfo("dbg");
    log.DbgLogInt("n", -5);
    log.m_nullLogging = false;
    log.LogError("after");
    log.put_DebugLogFilePathUtf8("");
    log.LogInfo("not written");

    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // The file is read while the logger is still alive, so its lines must have reached the file by
    // now. The LogXml entry is absent, and the line logged after the path was emptied is absent
    // too.
    EXPECT_EQ(ss.str(), "Outer:\r\n"
                        "    hello\r\n"
                        "    k: v\r\n"
                        "    (leaveContext)\r\n"
                        "dbg\r\n"
                        "n: -5\r\n"
                        "after\r\n");
    unlink(path);
    EXPECT_EQ(text(log).find("skipped"), std::string::npos);
}

TEST(Logger, TakeLoggerMovesTheTree)
{
    _vmLogger a, b;
    b.LogInfo("from b");
    a.LogInfo("from a");
    // The tree of b replaces the one a had, whose entries are lost. b must be left with a usable
    // empty root, since it is rendered below.
    a.takeLogger(b);
    EXPECT_NE(text(a).find("from b"), std::string::npos);
    EXPECT_EQ(text(a).find("from a"), std::string::npos);
    EXPECT_EQ(text(b), "VelmoraLog:\r\n--VelmoraLog\r\n");
}

// LastErrorXml must stay well-formed whatever the engines log.
TEST(Logger, XmlRenderingIsWellFormedForHostileInput)
{
    _vmLogger log;
    log.EnterContext("9 bad<name>&", true);
    log.LogData("a b/c", "]]> and ]]]]> and <![CDATA[x]]>");
    log.LogData("\xC3\xA9t\xC3\xA9", "caf\xC3\xA9 \xFF\xFE broken utf-8");
    // XML 1.0 forbids these control characters even inside CDATA, so wrapping the value is not
    // enough to keep the document well-formed.
    log.LogInfo("ctl \x01\x02\x1F chars & \"quotes\" 'apos'");
    log.LogError("tab\there\nnewline </error>");
    // A hyphen may not start an XML name, so this one needs changing although the character is
    // legal further on.
    log.LogData("-x", "");
    log.LeaveContext();
    std::string x = xml(log);
    std::string msgs;
    int rc = testcommon::runTool("xmllint --noout - 2>&1", x, msgs);
    // Checked first, because WEXITSTATUS means nothing for a call that failed to run. Status 127
    // is the shell's answer for a command it cannot find.
    ASSERT_NE(rc, -1);
    if (WEXITSTATUS(rc) == 127)
        VM_SKIP(package) << "xmllint not installed";
    EXPECT_EQ(rc, 0) << msgs << "\n" << x;
    // "9 bad<name>&" gets an underscore in front, since a name may not start with a digit, and the
    // space, "<", ">" and "&" each become one underscore.
    EXPECT_NE(x.find("<_9_bad_name__>"), std::string::npos) << x;
    EXPECT_NE(x.find("<a_b_c>"), std::string::npos) << x;
    EXPECT_NE(x.find("<\xC3\xA9t\xC3\xA9>"), std::string::npos) << x;
}

// The tree's blocks are reused from one ClearLog to the next: a call that logged much (past
// the sizes kept) is followed by calls whose renderings hold only their own lines, and an
// empty context removed in the middle of a call leaves the entries after it in place.
TEST(Logger, TreeReusedAcrossCalls)
{
    _vmLogger log;
    log.ClearLog();
    log.EnterContext("Big", true);
    std::string longValue(70000, 'v');
    for (int i = 0; i < 5000; ++i)
        log.LogData("item", i == 0 ? longValue.c_str() : "x");
    log.LeaveContext();
    // The big round renders to about 135000 bytes: the value of 70000 and 4999 further lines of 13
    // bytes each. The small rounds that follow therefore reuse a tree that held far more than they
    // need.
    EXPECT_GT(text(log).size(), 70000u);
    for (int round = 0; round < 3; ++round) {
        log.ClearLog();
        log.EnterContext("Small", true);
        log.LogData("round", round == 0 ? "0" : round == 1 ? "1" : "2");
        log.EnterContext("inner", true);
        log.EnterContext("emptyLeaf", true);
        log.LeaveContext();
        log.LogInfo("after the empty one");
        log.LeaveContext();
        log.LeaveContext();
        std::string want = "VelmoraLog:\r\n"
                           "  Small:\r\n"
                           "    round: " + std::to_string(round) + "\r\n"
                           "    inner:\r\n"
                           "      after the empty one\r\n"
                           "    --inner\r\n"
                           "  --Small\r\n"
                           "--VelmoraLog\r\n";
        EXPECT_EQ(text(log), want);
    }
}
