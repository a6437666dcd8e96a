// StringBuffer search and replace, markers, named values and capturing.
#include <gtest/gtest.h>

#include <string>

#include "StringBufferTestHook.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

namespace {

class StringBufferSearchMem : public sbtest::HookedTest {};

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }

struct ReplaceCase {
    const char *text;
    long long (*op)(StringBuffer &);
    long long result;
    const char *expect;
};

void runTable(const ReplaceCase *cases, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const ReplaceCase &c = cases[i];
        StringBuffer sb(c.text);
        EXPECT_EQ(c.op(sb), c.result) << "case " << i << ": " << c.text;
        EXPECT_EQ(str(sb), c.expect) << "case " << i << ": " << c.text;
        EXPECT_FALSE(sb.isNonTerminated());
    }
}

TEST(StringBufferSearch, ReplacementTable)
{
    const ReplaceCase cases[] = {
        {"aaa", [](StringBuffer &s) -> long long { return s.replaceAllOccurances("a", "bb"); }, 3, "bbbbbb"},
        {"xax", [](StringBuffer &s) -> long long { return s.replaceAllOccurances("a", nullptr); }, 1, "xx"},
        {"aaaa", [](StringBuffer &s) -> long long { return s.replaceAllOccurances("aa", "b"); }, 2, "bb"},
        {"abc", [](StringBuffer &s) -> long long { return s.replaceAllOccurances("", "x"); }, 0, "abc"},
        {"abc", [](StringBuffer &s) -> long long { return s.replaceAllOccurances(nullptr, "x"); }, 0, "abc"},
        {"abc", [](StringBuffer &s) -> long long { return s.replaceAllOccurances("z", "x"); }, 0, "abc"},
        {"abcabc", [](StringBuffer &s) -> long long { return s.replaceAllOccurances("abc", ""); }, 2, ""},
        {"A-a-\xC9-\xE9", [](StringBuffer &s) -> long long { return s.replaceAllOccurancesNoCase("a", "x"); }, 2, "x-x-\xC9-\xE9"},
        {"A-a-\xC9-\xE9", [](StringBuffer &s) -> long long { return s.replaceAllOccurancesNoCase("\xE9", "e"); }, 2, "A-a-e-e"},
        {"axb", [](StringBuffer &s) -> long long { return s.replaceFirstOccurance("x", nullptr, false); }, 1, "axb"},
        {"axbx", [](StringBuffer &s) -> long long { return s.replaceFirstOccurance("x", "YY", false); }, 1, "aYYbx"},
        {"aXbx", [](StringBuffer &s) -> long long { return s.replaceFirstOccurance("x", "-", true); }, 1, "a-bx"},
        {"ab", [](StringBuffer &s) -> long long { return s.replaceFirstOccurance("", "-", false); }, 0, "ab"},
        {"ab", [](StringBuffer &s) -> long long { return s.replaceFirstOccurance("z", "-", false); }, 0, "ab"},
        {"abx", [](StringBuffer &s) -> long long { return s.replaceFirstOccurance("x", "", false); }, 1, "ab"},
        {"xaxbx", [](StringBuffer &s) -> long long { return s.replaceLastOccurance("x", "[]"); }, 1, "xaxb[]"},
        {"aaa", [](StringBuffer &s) -> long long { return s.replaceLastOccurance("aa", "b"); }, 1, "ab"},
        {"a/b/c", [](StringBuffer &s) -> long long { return s.replaceAfterFinal("/", "z"); }, 1, "a/b/z"},
        {"a/b/c", [](StringBuffer &s) -> long long { return s.replaceAfterFinal("/", ""); }, 1, "a/b/"},
        {"a/b/c", [](StringBuffer &s) -> long long { return s.replaceAfterFinal("#", "z"); }, 0, "a/b/c"},
        {"a.b.c", [](StringBuffer &s) -> long long { return s.replaceAllWithUchar(".", '_'); }, 2, "a_b_c"},
        {"a&lt;b&lt;", [](StringBuffer &s) -> long long { return s.replaceAllWithUchar("&lt;", '<'); }, 2, "a<b<"},
        {"&&lt;", [](StringBuffer &s) -> long long { return s.replaceAllWithUchar("&lt;", '<'); }, 1, "&<"},
        {"abc", [](StringBuffer &s) -> long long { return s.replaceAllWithUchar("", '<'); }, 0, "abc"},
        {"x&euro;y&euro;", [](StringBuffer &s) -> long long { return s.replaceAllWithUcharUtf8("&euro;", 128); }, 2, "x\xE2\x82\xACy\xE2\x82\xAC"},
        {"[]", [](StringBuffer &s) -> long long { return s.replaceAllWithUcharUtf8("[]", 0x81); }, 1, "\xC2\x81"},
        {"[]", [](StringBuffer &s) -> long long { return s.replaceAllWithUcharUtf8("[]", 0xE9); }, 1, "\xC3\xA9"},
        {"[]", [](StringBuffer &s) -> long long { return s.replaceAllWithUcharUtf8("[]", 0x9F); }, 1, "\xC5\xB8"},
        {"[]", [](StringBuffer &s) -> long long { return s.replaceAllWithUcharUtf8("[]", 'A'); }, 1, "A"},
        {"[]", [](StringBuffer &s) -> long long { return s.replaceAllWithUcharUtf8("[]", 256); }, 0, "[]"},
        {"a.b-c.d", [](StringBuffer &s) -> long long { return s.replaceCharInOccurances("b-c", '-', '+'); }, 1, "a.b+c.d"},
        {"x-y x-y", [](StringBuffer &s) -> long long { return s.replaceCharInOccurances("x-y", '-', '_'); }, 2, "x_y x_y"},
    };
    runTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(StringBufferSearch, WholeWordTable)
{
    struct Case {
        const char *text, *word;
        bool cs, cid;
        int at;  // -1 when not found
    };
    const Case cases[] = {
        {"a cat.", "cat", true, false, 2},
        {"cats", "cat", true, false, -1},
        {"_cat", "cat", true, false, -1},
        {"cat", "cat", true, false, 0},
        {"a@cat", "cat", true, false, 2},
        {"a@cat", "cat", true, true, -1},
        {"a cat", "cat", true, true, 2},
        {"concat cat", "cat", true, false, 7},
        {"\xC9" "cat", "cat", true, false, -1},
        {"\xD7" "cat", "cat", true, false, 1},
        {"a CAT", "cat", false, false, 2},
        {"a CAT", "cat", true, false, -1},
        {"aaa", "aa", true, false, -1},   // no match may start right after a word character
        {"aaa aa", "aa", true, false, 4},
        {"", "cat", true, false, -1},
        {"cat", "", true, false, -1},
    };
    for (const Case &c : cases) {
        const char *p = StringBuffer::findWordOnly(c.text, c.word, 0, c.cs, c.cid);
        EXPECT_EQ(p ? (int)(p - c.text) : -1, c.at) << c.text << " / " << c.word;
    }
    EXPECT_EQ(StringBuffer::findWordOnly(nullptr, "a", 0, true, false), nullptr);
    EXPECT_EQ(StringBuffer::findWordOnly("a", nullptr, 0, true, false), nullptr);

    const ReplaceCase repl[] = {
        {"cat concat cat", [](StringBuffer &s) -> long long { return s.replaceAllWordOccurances("cat", "dog", 0, false); }, 2, "dog concat dog"},
        {"cat,cat;cats", [](StringBuffer &s) -> long long { return s.replaceAllWordOccurances("cat", "", 0, false); }, 2, ",;cats"},
        {"cid:a.b a.b", [](StringBuffer &s) -> long long { return s.replaceAllWordOccurances("a.b", "X", 0, true); }, 1, "cid:a.b X"},
        {"Cat cAT cats", [](StringBuffer &s) -> long long { return s.replaceAllWordOccurancesNoCase("cat", "d", 0); }, 2, "d d cats"},
        {"scat cat cat", [](StringBuffer &s) -> long long { return s.replaceFirstWordOccurance("cat", "X", 0, false); }, 1, "scat X cat"},
        {"scat", [](StringBuffer &s) -> long long { return s.replaceFirstWordOccurance("cat", "X", 0, false); }, 0, "scat"},
        {"a cat", [](StringBuffer &s) -> long long { return s.replaceFirstWordOccurance("cat", nullptr, 0, false); }, 1, "a cat"},
    };
    runTable(repl, sizeof(repl) / sizeof(repl[0]));
}

TEST(StringBufferSearch, MarkerTable)
{
    const ReplaceCase cases[] = {
        {"<b>1</b><b>2</b>", [](StringBuffer &s) -> long long { return s.replaceAllBetween("<b>", "</b>", "X", false); }, 1, "<b>X</b><b>2</b>"},
        {"<b>1</b><b>2</b>", [](StringBuffer &s) -> long long { return s.replaceAllBetween("<b>", "</b>", "X", true); }, 1, "X<b>2</b>"},
        {"<b>1", [](StringBuffer &s) -> long long { return s.replaceAllBetween("<b>", "</b>", "X", true); }, 0, "<b>1"},
        {"<b>1</b>", [](StringBuffer &s) -> long long { return s.replaceAllBetween("<b>", "</b>", nullptr, true); }, 0, "<b>1</b>"},
        {"a<!--x-->b<!--y-->c<!--z", [](StringBuffer &s) -> long long { return s.removeDelimited("<!--", "-->", true); }, 1, "abc<!--z"},
        {"a<X>1</x>b", [](StringBuffer &s) -> long long { return s.removeDelimited("<x>", "</x>", false); }, 1, "ab"},
        {"a<X>1</x>b", [](StringBuffer &s) -> long long { return s.removeDelimited("<x>", "</x>", true); }, 1, "a<X>1</x>b"},
        {"<!-->x", [](StringBuffer &s) -> long long { return s.removeDelimited("<!--", "-->", true); }, 1, "x"},
        {"k=v; (a,a) x (a) (a", [](StringBuffer &s) -> long long { return s.replaceAllOccurancesBetween("(", ")", "a", "bb"); }, 2, "k=v; (bb,bb) x (bb) (a"},
        {"no regions", [](StringBuffer &s) -> long long { return s.replaceAllOccurancesBetween("(", ")", "o", "0"); }, 0, "no regions"},
        {"xxKEEPyyKEEP", [](StringBuffer &s) -> long long { return s.removeBefore("KEEP", false); }, 1, "KEEPyyKEEP"},
        {"xxKEEPyy", [](StringBuffer &s) -> long long { return s.removeBefore("KEEP", true); }, 1, "yy"},
        {"xx", [](StringBuffer &s) -> long long { return s.removeBefore("KEEP", true); }, 0, "xx"},
    };
    runTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(StringBufferSearch, ExtractingAroundMarkers)
{
    StringBuffer sb("key: [value] and [more]");
    StringBuffer out("pre:");
    EXPECT_TRUE(sb.getBetween("[", "]", out));
    EXPECT_EQ(str(out), "pre:value");
    out.clear();
    EXPECT_TRUE(StringBuffer("[]").getBetween("[", "]", out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(sb.getBetween("{", "]", out));
    EXPECT_FALSE(sb.getBetween("[", "", out));

    out.clear();
    sb.getDelimited("[", "]", true, out);
    EXPECT_EQ(str(out), "[value]");
    out.clear();
    sb.getDelimited("[", "]", false, out);
    EXPECT_EQ(str(out), "value");
    out.clear();
    StringBuffer("--x--").getDelimited("--", "-", true, out);  // end searched from begin + 1
    EXPECT_EQ(str(out), "--");
    out.clear();
    sb.getDelimited("{", "}", true, out);
    EXPECT_EQ(out.getSize(), 0u);

    StringBuffer t("a;b");
    out.clear();
    EXPECT_TRUE(t.getBefore(";", true, out));
    EXPECT_EQ(str(out), "a");
    EXPECT_EQ(str(t), "b");
    StringBuffer u("ab");
    out.clear();
    EXPECT_FALSE(u.getBefore(";", true, out));
    EXPECT_EQ(str(out), "ab");
    EXPECT_EQ(u.getSize(), 0u);
    StringBuffer v("a;b");
    EXPECT_FALSE(v.getBefore(";", true, v));
    EXPECT_EQ(str(v), "a;b");

    StringBuffer path("dir/sub/file.txt");
    out.clear();
    EXPECT_TRUE(path.getAfterFinal("/", true, out));
    EXPECT_EQ(str(out), "file.txt");
    EXPECT_EQ(str(path), "dir/sub");
    out.clear();
    EXPECT_FALSE(path.getAfterFinal("#", false, out));
    EXPECT_EQ(str(out), "dir/sub");
    EXPECT_EQ(str(path), "dir/sub");

    StringBuffer line("GET /x HTTP/1.1\r\nHost: h");
    unsigned n = 99;
    out.clear();
    EXPECT_TRUE(line.copyUntil(" ", 4, n, out));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(str(out), "/x");
    EXPECT_FALSE(line.copyUntil("\n\n", 0, n, out));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(line.copyUntil(" ", 500, n, out));
    EXPECT_FALSE(line.copyUntil(nullptr, 0, n, out));
}

TEST(StringBufferSearch, NamedValues)
{
    StringBuffer out("stale");
    EXPECT_TRUE(StringBuffer("text/plain; charset=utf-8").getNamedValue("charset", out));
    EXPECT_EQ(str(out), "utf-8");
    EXPECT_TRUE(StringBuffer("a; xcharset=1").getNamedValue(" charset\t", out));
    EXPECT_EQ(str(out), "1");
    EXPECT_TRUE(StringBuffer("a=1;b=2;c=3").getNamedValue("b", out));
    EXPECT_EQ(str(out), "2");
    EXPECT_FALSE(StringBuffer("a=1").getNamedValue("z", out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(StringBuffer("a=1").getNamedValue(nullptr, out));
    StringBuffer self("p=q;r");
    EXPECT_TRUE(self.getNamedValue("p", self));
    EXPECT_EQ(str(self), "q");
}

TEST(StringBufferSearch, CapturingTable)
{
    struct Case {
        unsigned (StringBuffer::*op)(const char *);
        const char *text;
        unsigned n;
    };
    const Case cases[] = {
        {&StringBuffer::captureDecimal, "123ab", 3},
        {&StringBuffer::captureDecimal, "x1", 0},
        {&StringBuffer::captureDecimal, nullptr, 0},
        {&StringBuffer::captureHex, "0aF9g", 4},
        {&StringBuffer::captureWS, " \t\r\nx", 4},
        {&StringBuffer::captureNonWS, "abc def", 3},
        {&StringBuffer::captureNonWS, " abc", 0},
        {&StringBuffer::captureIdentifier, "9_ab-c", 4},
        {&StringBuffer::captureAlpha, "abC1", 3},
        {&StringBuffer::captureAlphaNum, "abC1-", 4},
    };
    for (const Case &c : cases) {
        StringBuffer sb(">");
        EXPECT_EQ((sb.*c.op)(c.text), c.n) << (c.text ? c.text : "(null)");
        EXPECT_EQ(str(sb), ">" + std::string(c.text ? c.text : "", c.n));
    }
    StringBuffer line("old");
    EXPECT_EQ(line.captureLine("abc\r\ndef", false, false), 3u);
    EXPECT_EQ(str(line), "abc");
    EXPECT_EQ(line.captureLine("  MiXed \nrest", true, true), 8u);
    EXPECT_EQ(str(line), "mixed");
    EXPECT_EQ(line.captureLine(nullptr, true, true), 0u);
    EXPECT_EQ(line.getSize(), 0u);
    StringBuffer own("Line one\nline two");
    EXPECT_EQ(own.captureLine(own.getString() + 5, false, false), 3u);
    EXPECT_EQ(str(own), "one");
}

TEST(StringBufferSearch, BytesAfterAnInnerNulAreKept)
{
    StringBuffer sb;
    sb.appendN("a-b\0-c", 6);
    EXPECT_EQ(sb.replaceAllOccurances("-", "+"), 1u);
    EXPECT_EQ(str(sb), std::string("a+b\0-c", 6));
    EXPECT_EQ(sb.replaceAllWithUchar("+b", '*'), 1u);
    EXPECT_EQ(str(sb), std::string("a*\0-c", 5));
}

TEST(StringBufferSearch, ReplacementTakenFromTheStringItself)
{
    StringBuffer sb;
    sb.appendCharN('x', 70);
    sb.append("|tail-of-text");
    // The replacement points into this string and the growth moves the block.
    EXPECT_TRUE(sb.replaceFirstOccurance("|", sb.getString() + 70, false));
    EXPECT_EQ(str(sb), std::string(70, 'x') + "|tail-of-text" + "tail-of-text");
    StringBuffer t("ab-ab-ab");
    EXPECT_EQ(t.replaceAllOccurances("ab", t.getString() + 2), 3u);
    EXPECT_EQ(str(t), "-ab-ab--ab-ab--ab-ab");
}

TEST(StringBufferSearch, LargeGlobalReplacementReservesOnce)
{
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += "ab,";
    StringBuffer sb(text.c_str());
    EXPECT_EQ(sb.replaceAllOccurances(",", ";;"), 5000u);
    EXPECT_EQ(sb.getSize(), 20000u);
    EXPECT_EQ(sb.heapUsage(), 20001);  // exact reservation
}

TEST_F(StringBufferSearchMem, FailuresLeaveTheTextUnchanged)
{
    std::string text(100, 'a');
    StringBuffer sb(text.c_str());
    hook.failAfter = 0;
    EXPECT_EQ(sb.replaceAllOccurances("a", "bb"), 0u);
    EXPECT_EQ(sb.replaceAllOccurancesNoCase("a", "bb"), 0u);
    EXPECT_EQ(sb.replaceAllWordOccurances(text.c_str(), "bb", 0, false), 1u);  // shrinks: fits inline
    hook.failAfter = -1;
    StringBuffer src(text.c_str());
    StringBuffer *big = StringBuffer::createNewSB(src);  // exact size: any growth allocates
    ASSERT_NE(big, nullptr);
    hook.failAfter = 0;
    EXPECT_FALSE(big->replaceFirstOccurance("a", "0123456789", false));
    EXPECT_FALSE(big->replaceAfterFinal("a", "0123456789"));
    EXPECT_FALSE(big->replaceAllBetween("a", "a", "0123456789", false));
    EXPECT_EQ(str(*big), text);
    hook.failAfter = -1;
    StringBuffer::deleteSb(big);
}

TEST_F(StringBufferSearchMem, SecureRebuildWipesEveryBlock)
{
    {
        StringBuffer sb;
        sb.setSecureBuf(true);
        for (int i = 0; i < 50; i++)
            sb.append("secret=1;");
        EXPECT_EQ(sb.replaceAllOccurances("1", "22"), 50u);
        EXPECT_EQ(sb.replaceAllOccurancesNoCase("SECRET", "s"), 50u);
        EXPECT_EQ(sb.replaceAllOccurancesBetween("s", ";", "22", "3"), 50u);
        EXPECT_TRUE(sb.removeDelimited("=", ";", true));
        EXPECT_TRUE(sb.isSecureBuf());
        EXPECT_EQ(sb.getSize(), 50u);
    }
    EXPECT_GT(hook.freed.size(), 3u);
    EXPECT_EQ(hook.nonZeroFrees(), 0);
}

} // namespace
