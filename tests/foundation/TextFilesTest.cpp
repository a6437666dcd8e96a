// Strings in files: loading with byte-order marks (checked against iconv), comparing with a
// file, saving in charsets, the scanner and log files, and string tables with their file form.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ToolPeer.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ParseEngine.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringTable.h"
#include "foundation/XString.h"
#include "system/FsTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

class RecordingLog : public LogBase {
public:
    bool LogError(const char *t) override { text += std::string("E:") + t + "\n"; return true; }
    bool LogData(const char *n, const char *v) override { text += std::string("D:") + n + "=" + v + "\n"; return true; }
    bool has(const std::string &s) const { return text.find(s) != std::string::npos; }
    std::string text;
};

const char *kText = "Gr\xC3\xBC\xC3\x9F" "e, \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 end\r\nline 2\n";

std::string iconvFile(const std::string &args, const std::string &path)
{
    std::string out;
    int st = toolpeer::run("iconv " + args, fstest::readRaw(path), out);
    return st == 0 ? out : std::string("<iconv failed>");
}

std::string entries(_vmStringTable &t)
{
    std::string s;
    for (int i = 0; i < t.numStrings(); ++i) {
        StringBuffer e;
        t.getStringUtf8((unsigned)i, e);
        s += "[" + std::string(e.getString(), e.getSize()) + "]";
    }
    return s;
}

} // namespace

class TextFileTest : public fstest::TempDirTest {};

TEST_F(TextFileTest, LoadFromFileNormalisesByteOrderMarksLikeIconv)
{
    if (!toolpeer::haveTool("/usr/bin/iconv"))
        VM_SKIP(package) << "iconv is not installed";
    // The UTF-16 files come from iconv itself; the expected UTF-8 is iconv's reading of them.
    std::string utf8 = kText;
    ASSERT_TRUE(fstest::writeRaw(path("u8"), utf8));
    std::string le, be;
    ASSERT_EQ(toolpeer::run("iconv -f UTF-8 -t UTF-16LE", utf8, le), 0);
    ASSERT_EQ(toolpeer::run("iconv -f UTF-8 -t UTF-16BE", utf8, be), 0);
    ASSERT_TRUE(fstest::writeRaw(path("le"), std::string("\xFF\xFE", 2) + le));
    ASSERT_TRUE(fstest::writeRaw(path("be"), std::string("\xFE\xFF", 2) + be));
    ASSERT_TRUE(fstest::writeRaw(path("bom8"), "\xEF\xBB\xBF" + utf8));
    ASSERT_TRUE(fstest::writeRaw(path("onlybom"), "\xEF\xBB\xBF"));
    struct Case {
        const char *name;
        std::string expect;
    } cases[] = {
        {"u8", utf8},
        {"le", iconvFile("-f UTF-16 -t UTF-8", path("le"))},
        {"be", iconvFile("-f UTF-16 -t UTF-8", path("be"))},
        {"bom8", utf8},
        {"onlybom", "\xEF\xBB\xBF"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expect.find("<iconv"), std::string::npos);
        StringBuffer sb;
        XString p(path(c.name).c_str());
        ASSERT_TRUE(sb.loadFromFile(p, nullptr)) << c.name;
        EXPECT_EQ(std::string(sb.getString(), sb.getSize()), c.expect) << c.name;
    }
    // Loading appends; an empty file leaves the text as it was.
    ASSERT_TRUE(fstest::writeRaw(path("empty"), ""));
    StringBuffer sb("keep:");
    XString e(path("empty").c_str()), l(path("le").c_str());
    EXPECT_TRUE(sb.loadFromFile(e, nullptr));
    EXPECT_STREQ(sb.getString(), "keep:");
    EXPECT_TRUE(sb.loadFromFile(l, nullptr));
    EXPECT_EQ(std::string(sb.getString()), "keep:" + utf8);
    XString missing(path("missing").c_str());
    EXPECT_FALSE(sb.loadFromFile(missing, nullptr));
    EXPECT_EQ(std::string(sb.getString()), "keep:" + utf8);
}

TEST_F(TextFileTest, CreateCompareSaveAppend)
{
    ASSERT_TRUE(fstest::writeRaw(path("a.txt"), "alpha"));
    StringBuffer *sb = StringBuffer::createFromFileUtf8(("file://" + path("a.txt")).c_str(), nullptr);
    ASSERT_NE(sb, nullptr);
    EXPECT_STREQ(sb->getString(), "alpha");
    EXPECT_TRUE(sb->equalsFileContents(path("a.txt").c_str()));
    sb->append("!");
    EXPECT_FALSE(sb->equalsFileContents(path("a.txt").c_str()));
    EXPECT_TRUE(sb->saveToFileUtf8(path("b.txt").c_str(), nullptr));
    EXPECT_EQ(fstest::readRaw(path("b.txt")), "alpha!");
    EXPECT_TRUE(sb->appendToFileUtf8(path("b.txt").c_str(), nullptr));
    EXPECT_EQ(fstest::readRaw(path("b.txt")), "alpha!alpha!");
    delete sb;
    EXPECT_EQ(StringBuffer::createFromFileUtf8(path("none").c_str(), nullptr), nullptr);
    StringBuffer x("x");
    EXPECT_FALSE(x.equalsFileContents(path("none").c_str()));

    bool ok = false;
    ParseEngine pe(path("a.txt").c_str(), ok, nullptr);
    EXPECT_TRUE(ok);
    StringBuffer word;
    pe.captureChar(word);
    EXPECT_STREQ(word.getString(), "a");
    ParseEngine bad(path("none").c_str(), ok, nullptr);
    EXPECT_FALSE(ok);
}

TEST_F(TextFileTest, XStringReadVerifyAndSave)
{
    if (!toolpeer::haveTool("/usr/bin/iconv"))
        VM_SKIP(package) << "iconv is not installed";
    ASSERT_TRUE(fstest::writeRaw(path("u8"), kText));
    ASSERT_TRUE(fstest::writeRaw(path("bad"), "abc\xC3("));
    ASSERT_TRUE(fstest::writeRaw(path("latin1"), "caf\xE9"));
    XString s;
    EXPECT_TRUE(s.readFile(path("u8").c_str(), "utf-8", nullptr));
    EXPECT_STREQ(s.getUtf8(), kText);
    RecordingLog rl;
    EXPECT_FALSE(s.readFile(path("bad").c_str(), "utf-8-verify", &rl));
    EXPECT_TRUE(rl.has("Is not valid utf-8."));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(s.readFile(path("latin1").c_str(), "iso-8859-1-verify", nullptr));
    EXPECT_STREQ(s.getUtf8(), "caf\xC3\xA9");
    rl.text.clear();
    // 85 40 is no Shift_JIS character (85 is an unassigned lead byte).
    ASSERT_TRUE(fstest::writeRaw(path("badsjis"), "abc\x85\x40"));
    EXPECT_FALSE(s.readFile(path("badsjis").c_str(), "shift_jis-verify", &rl));
    EXPECT_TRUE(rl.has("Bytes are not valid for the charset."));

    // Saving in charsets, checked by iconv reading the files back.
    XString t(kText);
    EXPECT_TRUE(t.saveToFile2(path("out16").c_str(), "utf-16", true));
    EXPECT_EQ(iconvFile("-f UTF-16 -t UTF-8", path("out16")), kText);
    XString lat("caf\xC3\xA9");
    EXPECT_TRUE(lat.saveToFile2(path("out1").c_str(), "windows-1252", false));
    EXPECT_EQ(fstest::readRaw(path("out1")), "caf\xE9");
    XString pth(path("out2").c_str()), cs("iso-8859-1");
    EXPECT_TRUE(lat.writeToFile(pth, cs, nullptr));
    EXPECT_EQ(iconvFile("-f ISO-8859-1 -t UTF-8", path("out2")), "caf\xC3\xA9");

    // Unchanged contents are not rewritten.
    EXPECT_TRUE(lat.saveIfModified(path("out1").c_str(), "windows-1252", false));
    struct stat st1;
    stat(path("out1").c_str(), &st1);
    EXPECT_TRUE(lat.saveIfModified(path("out1").c_str(), "windows-1252", false));
    struct stat st2;
    stat(path("out1").c_str(), &st2);
    EXPECT_EQ(st1.st_ino, st2.st_ino);
    XString other("other");
    EXPECT_TRUE(other.saveIfModified(path("out1").c_str(), "windows-1252", false));
    EXPECT_EQ(fstest::readRaw(path("out1")), "other");
}

TEST_F(TextFileTest, LoggerSavesItsXml)
{
    _vmLogger log;
    log.EnterContext("ctx", false);
    log.LogError("something failed");
    log.LeaveContext();
    StringBuffer xml;
    log.getXml(xml);
    EXPECT_TRUE(log.SaveXML(false, path("log.xml").c_str()));
    EXPECT_EQ(fstest::readRaw(path("log.xml")), std::string(xml.getString()));
    EXPECT_NE(fstest::readRaw(path("log.xml")).find("something failed"), std::string::npos);
}

TEST(StringTable, SplittingAndLines)
{
    LogNull log;
    _vmStringTable t;
    EXPECT_TRUE(t.splitToTable("a,b,,c", ',', false, false));
    EXPECT_EQ(entries(t), "[a][b][][c]");
    t.clearStringTable();
    EXPECT_TRUE(t.splitToTable("x,\"y,z\",w,", ',', true, false));
    EXPECT_EQ(entries(t), "[x][\"y,z\"][w][]");
    t.clearStringTable();
    EXPECT_TRUE(t.splitToTable("p\\,q,r", ',', false, true));
    EXPECT_EQ(entries(t), "[p\\,q][r]");
    t.clearStringTable();
    EXPECT_TRUE(t.splitToTable("", ',', false, false));
    EXPECT_EQ(entries(t), "[]");
    t.clearStringTable();
    std::string longField(1000, 'L');
    EXPECT_TRUE(t.splitToTable((longField + ";s").c_str(), ';', false, false));
    EXPECT_EQ(entries(t), "[" + longField + "][s]");

    t.clearStringTable();
    EXPECT_TRUE(t.appendStFromUtf8("one\r\ntwo\r\n\r\nthree", log));
    EXPECT_EQ(entries(t), "[one][two][][three]");
    t.clearStringTable();
    EXPECT_TRUE(t.appendStFromUtf8("l1\nl2\n", log));
    EXPECT_EQ(entries(t), "[l1][l2]");
    EXPECT_TRUE(t.appendStFromUtf8(nullptr, log));
    StringBuffer out;
    EXPECT_TRUE(t.saveStToSbUtf8(out, log));
    EXPECT_STREQ(out.getString(), "l1\r\nl2\r\n");

    StringBuffer e;
    EXPECT_FALSE(t.getStringUtf8(2, e));
    EXPECT_EQ(e.getSize(), 0u);
    StringBuffer empty;
    EXPECT_FALSE(t.appendToTable(false, empty));
    EXPECT_EQ(t.numStrings(), 2);
    EXPECT_TRUE(t.appendToTable(true, empty));
    EXPECT_EQ(t.numStrings(), 3);
    StringBuffer withNul;
    withNul.appendN("a\0b", 3);
    EXPECT_TRUE(t.appendToTable(false, withNul));
    StringBuffer back;
    EXPECT_TRUE(t.getStringUtf8(3, back));
    EXPECT_EQ(back.getSize(), 3u);
}

TEST(StringTable, FindStaysInsideEachEntry)
{
    _vmStringTable t;
    t.splitToTable("abc,DEF,Gr\xC3\x9C\xC3\x9F" "e,ab", ',', false, false);
    EXPECT_EQ(t.findSubstring2(0, "b", true), 0);
    EXPECT_EQ(t.findSubstring2(1, "b", true), 3);
    EXPECT_EQ(t.findSubstring2(0, "def", true), -1);
    EXPECT_EQ(t.findSubstring2(0, "def", false), 1);
    // "cD" would only match across the boundary of "abc" and "DEF".
    EXPECT_EQ(t.findSubstring2(0, "cD", false), -1);
    EXPECT_EQ(t.findSubstring2(0, "cd", false), -1);
    EXPECT_EQ(t.findSubstring2(0, "abcd", false), -1);
    EXPECT_EQ(t.findSubstring2(0, nullptr, false), -1);
    EXPECT_EQ(t.findSubstring2(0, "zzz", false), -1);
}

TEST(StringTable, ThreadsShareOneTable)
{
    _vmStringTable t;
    std::vector<std::thread> th;
    for (int k = 0; k < 4; ++k)
        th.emplace_back([&t, k]() {
            for (int i = 0; i < 1000; ++i) {
                StringBuffer s;
                s.append(k);
                s.append("-");
                s.append(i);
                t.appendToTable(false, s);
                t.findSubstring2(0, "3-9", true);
            }
        });
    for (auto &x : th)
        x.join();
    EXPECT_EQ(t.numStrings(), 4000);
}

class StringTableFileTest : public fstest::TempDirTest {};

TEST_F(StringTableFileTest, FileFormRoundTripsAndReadsOtherTools)
{
    LogNull log;
    _vmStringTable t;
    t.appendStFromUtf8("first\nsecond \xC3\xA9\xE6\x97\xA5\n\nlast", log);
    XString p(path("st.txt").c_str());
    ASSERT_TRUE(t.saveStToFile("utf-8", false, p, log));
    EXPECT_EQ(fstest::readRaw(path("st.txt")), "first\nsecond \xC3\xA9\xE6\x97\xA5\n\nlast\n");
    _vmStringTable back;
    ASSERT_TRUE(back.appendStFromFile(200, "utf-8", p, log));
    EXPECT_EQ(entries(back), entries(t));

    // A CR LF file with a UTF-8 mark, written by another tool.
    ASSERT_TRUE(fstest::writeRaw(path("crlf.txt"), "\xEF\xBB\xBFone\r\ntwo\r\n"));
    XString c(path("crlf.txt").c_str());
    _vmStringTable t2;
    ASSERT_TRUE(t2.appendStFromFile(200, "utf-8", c, log));
    EXPECT_EQ(entries(t2), "[one][two]");

    // Lines longer than the buffer become several entries.
    ASSERT_TRUE(fstest::writeRaw(path("long.txt"), "abcdefghij\n"));
    XString lp(path("long.txt").c_str());
    _vmStringTable t3;
    ASSERT_TRUE(t3.appendStFromFile(5, "utf-8", lp, log));
    EXPECT_EQ(entries(t3), "[abcd][efgh][ij]");

    // Latin-1 on disk, UTF-8 in memory.
    _vmStringTable lat;
    lat.appendStFromUtf8("caf\xC3\xA9\n", log);
    XString lpth(path("lat.txt").c_str());
    ASSERT_TRUE(lat.saveStToFile("iso-8859-1", false, lpth, log));
    EXPECT_EQ(fstest::readRaw(path("lat.txt")), "caf\xE9\n");
    _vmStringTable latBack;
    ASSERT_TRUE(latBack.appendStFromFile(100, "iso-8859-1", lpth, log));
    EXPECT_EQ(entries(latBack), "[caf\xC3\xA9]");

    RecordingLog rl;
    EXPECT_FALSE(t.saveStToFile("no-such-charset", false, p, rl));
    EXPECT_TRUE(rl.has("invalidCharsetName"));
    XString missing(path("none.txt").c_str());
    EXPECT_FALSE(back.appendStFromFile(100, "utf-8", missing, log));
    XString nodir(path("no/dir/x.txt").c_str());
    EXPECT_FALSE(t.saveStToFile("utf-8", false, nodir, log));
}

TEST(StringTable, KeysOfAMap)
{
    _vmHashMap map(16);
    map.hashInsertString("alpha", "1");
    map.hashInsertString("beta", "2");
    map.hashAddKey("gamma");
    _vmStringTable t;
    LogNull log;
    ASSERT_TRUE(t.appendKeysOf(map, log));
    EXPECT_EQ(t.numStrings(), 3);
    EXPECT_GE(t.findSubstring2(0, "alpha", true), 0);
    EXPECT_GE(t.findSubstring2(0, "beta", true), 0);
    EXPECT_GE(t.findSubstring2(0, "gamma", true), 0);
}
