// StringBuffer code-page conversions, checked against iconv.
#include <gtest/gtest.h>

#include <string>

#include "ToolPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "system/Psdk.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Checks conversions between single-byte code pages, UTF-8 and UTF-16, using literal bytes for
// chosen characters and iconv for a sweep over whole pages. Results are compared by length and not
// up to a terminator, because UTF-16 output contains zero bytes. The ANSI page is global state, so
// the test that depends on it pins it for its own scope.
std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }
std::string str(const DataBuffer &db) { return std::string((const char *)db.getData2(), db.getSize()); }
StringBuffer make(const std::string &s)
{
    StringBuffer sb;
    sb.appendN(s.data(), (unsigned)s.size());
    return sb;
}

// Pins the ANSI code page for one test.
class AnsiPage {
public:
    // The initializer reads the old page before the body changes it. The destructor restores it on
    // early exits too.
    explicit AnsiPage(unsigned cp) : m_old(Psdk::getAnsiCodePage()) { Psdk::setAnsiCodePage(cp); }
    ~AnsiPage() { Psdk::setAnsiCodePage(m_old); }

private:
    unsigned m_old;
};

TEST(SbCodePage, Shortcuts)
{
    LogNull log;
    StringBuffer a("\x80\xFF raw");
    // 20127 is US-ASCII and 65001 is UTF-8. The bytes pass through unchanged, even the two that
    // are not ASCII.
    EXPECT_TRUE(a.convertEncoding(20127, 65001, log));
    EXPECT_EQ(str(a), "\x80\xFF raw");
    StringBuffer b("plain ascii");
    EXPECT_TRUE(b.convertEncoding(437, 1252, log));
    EXPECT_EQ(str(b), "plain ascii");
    StringBuffer c("\x82");
    EXPECT_TRUE(c.convertEncoding(437, 1252, log));
    EXPECT_EQ(str(c), "\xE9");  // e-acute in both
    StringBuffer d("x");
    // Page 0, or the same page on both sides, succeeds and changes nothing.
    EXPECT_TRUE(d.convertEncoding(0, 1252, log));
    EXPECT_TRUE(d.convertEncoding(1252, 1252, log));
    EXPECT_EQ(str(d), "x");
}

TEST(SbCodePage, AnsiAndOemForms)
{
    AnsiPage pin(1252);
    LogNull log;
    StringBuffer a("caf\xE9 \x80");
    // 0x80 is the euro sign in page 1252, U+20AC, which takes three bytes in UTF-8. Each
    // conversion works in place on the result of the one before.
    EXPECT_TRUE(a.cvAnsiToUtf8(log));
    EXPECT_EQ(str(a), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_TRUE(a.cvUtf8ToAnsi());
    EXPECT_EQ(str(a), "caf\xE9 \x80");
    EXPECT_TRUE(a.convertFromAnsi(65001));
    EXPECT_EQ(str(a), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_TRUE(a.convertToAnsi(65001));
    EXPECT_EQ(str(a), "caf\xE9 \x80");

    StringBuffer o("\x82t\x82");  // code page 437
    // The guard above pins only the ANSI page; this part relies on the OEM page being 437.
    EXPECT_TRUE(o.convertFromOem(65001));
    EXPECT_EQ(str(o), "\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(o.convertToOem(65001));
    EXPECT_EQ(str(o), "\x82t\x82");

    DataBuffer u;
    StringBuffer("\xE9").cvAnsiToUnicode(u);
    EXPECT_EQ(str(u), std::string("\xE9\x00", 2));

    // A character the target cannot hold: reported, and the rest still converted.
    StringBuffer z("a\xE4\xB8\xAD" "b");
    EXPECT_FALSE(z.cvUtf8ToAnsi());
    EXPECT_EQ(str(z).substr(0, 1), "a");
    // Only the two ends are checked, which leaves open what stands in for the lost character.
    EXPECT_EQ(str(z).back(), 'b');
}

TEST(SbCodePage, Utf16Forms)
{
    DataBuffer u;
    StringBuffer s("a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(s.cvUtf8ToUnicode(u));
    // U+1F600 less 0x10000 is 0xF600; its upper and lower ten bits give the surrogates D83D and
    // DE00, stored low byte first. With two bytes for each of the other characters, that makes 8.
    EXPECT_EQ(str(u), std::string("a\0\xE9\0\x3D\xD8\x00\xDE", 8));
    EXPECT_EQ(str(s), "a\xC3\xA9\xF0\x9F\x98\x80");

    const unsigned short w[] = {'h', 0xE9, 0xD83D, 0xDE00, 0};
    StringBuffer out("[");
    EXPECT_TRUE(out.appendNullTerminatedUnicodeAsUtf8(w));
    EXPECT_EQ(str(out), "[h\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(out.appendNullTerminatedUnicodeAsUtf8(nullptr));
}

// Every byte a single-byte code page defines, converted to UTF-8 and back, against iconv.
TEST(SbCodePage, AgreesWithIconv)
{
    if (!toolpeer::haveTool("/usr/bin/iconv")) VM_SKIP(package) << "iconv missing";
    struct Page {
        int cp;
        const char *name;
    } pages[] = {{1252, "CP1252"}, {437, "CP437"}};
    for (const auto &p : pages) {
        std::string all;
        for (int b = 0x20; b <= 0xFF; b++) {
            // Page 1252 leaves these five bytes undefined, and iconv would stop with an error on
            // them.
            if (p.cp == 1252 && (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)) continue;
            all += (char)b;
        }
        std::string want;
        ASSERT_EQ(toolpeer::run(std::string("/usr/bin/iconv -f ") + p.name + " -t UTF-8", all, want), 0);
        LogNull log;
        StringBuffer sb = make(all);
        EXPECT_TRUE(sb.convertEncoding(p.cp, 65001, log));
        EXPECT_EQ(str(sb), want) << p.name;
        // The way back must restore each byte, so no two may share a character.
        EXPECT_TRUE(sb.convertEncoding(65001, p.cp, log));
        EXPECT_EQ(str(sb), all) << p.name;
    }
    std::string text = "h\xC3\xA9llo \xE4\xB8\xAD \xF0\x9F\x98\x80";
    std::string want;
    // The byte order is named because plain UTF-16 would make iconv put a byte order mark in
    // front.
    ASSERT_EQ(toolpeer::run("/usr/bin/iconv -f UTF-8 -t UTF-16LE", text, want), 0);
    DataBuffer u;
    make(text).cvUtf8ToUnicode(u);
    EXPECT_EQ(str(u), want);
}

} // namespace
