// ParseEngine: the cursor-based text scanner.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/ParseEngine.h"

using namespace velmora;

namespace {

// Runs the scanner over short texts and checks what each call captured and where it left the
// cursor. Capture operations sit in a table, and one parameterized test body sets the cursor, runs
// the row's lambda and compares both results. The remaining tests often make several calls on one
// engine, so an expected position depends on the calls before it. Positions are byte offsets, also
// in UTF-8 text.
std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }

// One capture operation: text, starting cursor, what is appended, where the cursor ends.
struct CaptureCase {
    // Becomes part of the generated test name, so it has to be unique in the table and made of
    // characters valid in an identifier.
    const char *name;
    const char *text;
    int start;
    // The lambda may carry its own check of the operation's return value, which the shared test
    // body does not see.
    std::function<void(ParseEngine &, StringBuffer &)> op;
    const char *captured;
    int endPos;
};

class ParseEngineCapture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(ParseEngineCapture, AppendsAndStops)
{
    const CaptureCase &c = GetParam();
    ParseEngine pe(c.text);
    pe.setPos(c.start);
    // The bracket is there to show that an operation appends: one that overwrote the buffer would
    // lose it.
    StringBuffer out("[");
    c.op(pe, out);
    EXPECT_EQ(str(out), std::string("[") + c.captured);
    EXPECT_EQ(pe.getPos(), c.endPos);
}

// The captureToNext rows leave the cursor on the delimiter, or at the end of the text if there is
// none. An unclosed quote loses its protection: "x,y with only an opening mark stops at the comma,
// position 2. The closing search includes the closing character: in "(b)c)d" with depth 1, the
// characters at 0, 2 and 4 take the depth to 2, 1 and 0, so the cursor ends at 5.
const CaptureCase kCaptureCases[] = {
    {"ToNextComma", "a,b", 0, [](ParseEngine &p, StringBuffer &o) { EXPECT_EQ(p.captureToNext(",", o), 1u); }, "a", 1},
    {"ToNextNullSet", "a,b", 0, [](ParseEngine &p, StringBuffer &o) { EXPECT_EQ(p.captureToNext(nullptr, o), 0u); }, "", 0},
    {"ToNextToEnd", "abc", 1, [](ParseEngine &p, StringBuffer &o) { p.captureToNext(";", o); }, "bc", 3},
    {"ToNext2OnlyTwo", "abc;d", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToNext2("xc;", o); }, "ab", 2},
    {"ToNext4ShortSet", "ab;d", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToNext4(";", o); }, "ab", 2},
    {"ToNextCharOnDelim", "x;y", 1, [](ParseEngine &p, StringBuffer &o) { p.captureToNextChar(';', o); }, "", 1},
    {"SkipBackslash", "a\\;b;c", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToNextSkipBackslash(";", o); }, "a\\;b", 4},
    {"SkipBackslashAtStart", ";x", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToNextSkipBackslash(";", o); }, "", 0},
    {"Unescaped", "a\\,b,c", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToNextUnescapedChar(',', o); }, "a\\,b", 4},
    {"UnescapedTrailingBackslash", "ab\\", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToNextUnescapedChar(',', o); }, "ab\\", 3},
    {"Unquoted", "\"x,y\",z", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToNextUnquotedChar(',', o); }, "\"x,y\"", 5},
    {"UnquotedMixedMarks", "'a\"b,',c", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToNextUnquotedChar(',', o); }, "'a\"b,'", 6},
    {"UnquotedUnclosedFallsBack", "\"x,y", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToNextUnquotedChar(',', o); }, "\"x", 2},
    {"UnquotedQuoteAsDelimiter", "a\"b\"c", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToNextUnquotedChar('"', o); }, "a", 1},
    {"HtmlTagQuotedGt", "a href=\"x>y\">rest", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToEndOfHtmlTag('>', o); }, "a href=\"x>y\"", 12},
    {"HtmlTagOnEnd", ">x", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToEndOfHtmlTag('>', o); }, "", 0},
    {"HtmlTagUnclosedQuote", "a b=\"x>y", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToEndOfHtmlTag('>', o); }, "a b=\"x", 6},
    // A quote right after a closing quote opens nothing (doubled quote marks).
    {"HtmlTagDoubledQuotes", "a b=\"\"x>\"y", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToEndOfHtmlTag('>', o); }, "a b=\"\"x", 7},
    // Quotes inside an ISO-2022-JP two-byte run are not tracked.
    {"HtmlTagIso2022", "a t=\x1b$B\"\x1b(B>z", 0, [](ParseEngine &p, StringBuffer &o) { p.captureToEndOfHtmlTag('>', o); }, "a t=\x1b$B\"\x1b(B", 11},
    {"SeekAndCopy", "abcXYZdef", 1, [](ParseEngine &p, StringBuffer &o) { EXPECT_TRUE(p.seekAndCopy("xyz", o)); }, "bcXYZ", 6},
    {"CopyToClosing", "(b)c)d", 0, [](ParseEngine &p, StringBuffer &o) { EXPECT_TRUE(p.seekAndCopyToClosing('(', ')', 1, o)); }, "(b)c)", 5},
    {"CopyToClosingDepth0", "abc", 0, [](ParseEngine &p, StringBuffer &o) { EXPECT_TRUE(p.seekAndCopyToClosing('(', ')', 0, o)); }, "", 0},
    {"CopyToClosingUnclosed", "a(b", 0, [](ParseEngine &p, StringBuffer &o) { EXPECT_FALSE(p.seekAndCopyToClosing('(', ')', 1, o)); }, "a(b", 3},
    {"CaptureCharAtEnd", "a", 1, [](ParseEngine &p, StringBuffer &o) { p.captureChar(o); }, "", 1},
};

INSTANTIATE_TEST_SUITE_P(Table, ParseEngineCapture, ::testing::ValuesIn(kCaptureCases),
                         [](const ::testing::TestParamInfo<CaptureCase> &i) { return std::string(i.param.name); });

TEST(ParseEngine, CopyToClosingLongerThanLocalBuffer)
{
    std::string t(300, 'x');
    t += ")tail";
    ParseEngine pe(t.c_str());
    StringBuffer out;
    EXPECT_TRUE(pe.seekAndCopyToClosing('(', ')', 1, out));
    // The 300 filler characters plus the closing parenthesis, which is captured too; "tail" is not
    // touched.
    EXPECT_EQ(out.getSize(), 301u);
    EXPECT_EQ(pe.getPos(), 301);
}

TEST(ParseEngine, SkipFamily)
{
    ParseEngine pe("  \t;;xyz(a(b)c)d");
    pe.skipChars(" \t");
    EXPECT_EQ(pe.getPos(), 3);
    pe.skipUntilNotChar(';');
    EXPECT_EQ(pe.getPos(), 5);
    pe.skipUntil("(");
    EXPECT_EQ(pe.getPos(), 8);
    // Steps over the opening parenthesis at 8, because the search that follows already counts one
    // as open. It passes the inner pair at 10 and 12 and stops on its partner at 14, without
    // consuming it.
    pe.consumeOneChar();
    EXPECT_TRUE(pe.skipUntilCloseParen());
    EXPECT_EQ(pe.getPos(), 14);
    pe.skipUntilChar(')');
    EXPECT_EQ(pe.getPos(), 14);  // already on it
    pe.consumeOneChar();
    // Only "d" is left, so the search fails, and a failed search leaves the cursor at the end.
    EXPECT_FALSE(pe.skipUntilCloseParen());
    EXPECT_TRUE(pe.atEnd());
    // At the end there is nothing to consume: the result is 0 and the cursor does not move past
    // the text.
    EXPECT_EQ(pe.consumeOneChar(), 0);
    EXPECT_TRUE(pe.atEnd());

    ParseEngine p2("a(b)c)d");
    EXPECT_TRUE(p2.skipUntilCloseParen());
    EXPECT_EQ(p2.getPos(), 5);

    ParseEngine p3("ab;c,d");
    // Stops on whichever character comes first, here the semicolon at 2. The result is false
    // although the cursor stands on a match, so it must not be read as "found".
    EXPECT_FALSE(p3.skipUntilChar2(',', ';'));
    EXPECT_EQ(p3.getPos(), 2);
    ParseEngine p4("abcdab");
    p4.skipUntilNotChar4('a', 'b', 'c', 'x');
    // The "d" at 3 is the first character outside the set; the fourth one given, "x", does not
    // occur.
    EXPECT_EQ(p4.getPos(), 3);
}

TEST(ParseEngine, IntegersAndLookahead)
{
    ParseEngine neg("-5");
    // Starts at a nonzero value to show that a failed capture still sets the output to 0. A minus
    // sign is not taken as part of a number.
    int v = 9;
    EXPECT_FALSE(neg.captureInteger(v));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(neg.getPos(), 0);
    ParseEngine num("123abc");
    EXPECT_TRUE(num.captureInteger(v));
    EXPECT_EQ(v, 123);
    EXPECT_EQ(num.getPos(), 3);

    ParseEngine la("key=value;next");
    EXPECT_TRUE(la.lookaheadForChar('=', ";"));
    // There is an "x" in "next", but the scan ends at the semicolon before reaching it.
    EXPECT_FALSE(la.lookaheadForChar('x', ";"));
    EXPECT_FALSE(la.lookaheadForChar(';', ";"));  // both c and a stop: a stop
    EXPECT_EQ(la.getPos(), 0);
}

TEST(ParseEngine, SeekFamily)
{
    ParseEngine pe("hello WORLD world");
    EXPECT_TRUE(pe.seek("world"));
    // Case is ignored, so the first match is "WORLD" at 6 and not the lower-case word at 12.
    EXPECT_EQ(pe.getPos(), 6);
    EXPECT_TRUE(pe.seekAndSkip("WORLD"));
    // Unlike seek, this moves past the match: 6 + 5 = 11.
    EXPECT_EQ(pe.getPos(), 11);
    // The search runs forward from the cursor only, and a miss leaves the cursor where it was.
    EXPECT_FALSE(pe.seek("hello"));
    EXPECT_EQ(pe.getPos(), 11);

    ParseEngine ex("hello WORLD");
    EXPECT_FALSE(ex.seekAndSkipExact("world"));
    EXPECT_EQ(ex.getPos(), 0);
    EXPECT_TRUE(ex.seekAndSkipExact("WORLD"));
    EXPECT_EQ(ex.getPos(), 11);

    // Latin-1 text: the bytes of e-acute and E-acute match. UTF-8 text: only ASCII letters
    // fold; the bytes of multi-byte sequences are compared exactly.
    ParseEngine latin("caf\xC9!");
    EXPECT_TRUE(latin.seek("caf\xE9"));
    ParseEngine utf8("x \xC4\x80 CAF\xC3\xA9 \xE4\xB8\xAD");
    // The text holds C4 80. C4 and E4 are a Latin-1 case pair, so folding byte by byte would
    // report a false match inside a UTF-8 sequence.
    EXPECT_FALSE(utf8.seek("\xE4\x80"));
    EXPECT_TRUE(utf8.seek("caf\xC3\xA9"));
    EXPECT_EQ(utf8.getPos(), 5);
    EXPECT_TRUE(utf8.seek("\xE4\xB8\xAD"));
    EXPECT_EQ(utf8.getPos(), 11);
}

TEST(ParseEngine, TextReplacementAndAppending)
{
    DataBuffer db;
    // The explicit length keeps the NUL and what follows it: the engine's buffer holds five bytes,
    // but scanning ends after two.
    db.append("ab\0cd", 5);
    ParseEngine pe(db);
    EXPECT_EQ(pe.getBuffer().getSize(), 5u);
    StringBuffer out;
    pe.captureToNextChar('x', out);
    EXPECT_EQ(str(out), "ab");  // the first NUL ends the text
    EXPECT_TRUE(pe.atEnd());

    ParseEngine s("hello");
    s.setPos(2);
    // The new text has to be taken before the old storage is overwritten or released, since the
    // source points into it.
    s.setString(s.getBuffer().getString() + 1);  // a source inside the current text
    EXPECT_EQ(str(s.getBuffer()), "ello");
    EXPECT_EQ(s.getPos(), 0);
    s.setPos(2);
    EXPECT_TRUE(s.peAppend(" there"));
    EXPECT_FALSE(s.peAppend(nullptr));
    EXPECT_FALSE(s.appendN("x", 0));
    // Appending, whether it succeeds or is refused, leaves the cursor alone.
    EXPECT_EQ(s.getPos(), 2);
    EXPECT_EQ(str(s.getBuffer()), "ello there");
    s.eliminateChar('e');
    // Removal starts at the cursor: the "e" at 0 lies before position 2 and stays, while both in
    // "there" go.
    EXPECT_EQ(str(s.getBuffer()), "ello thr");
    s.setStringSb(s.getBuffer());  // its own text: nothing
    EXPECT_EQ(s.getPos(), 2);
    StringBuffer other("new");
    // Text from another buffer replaces the old one and puts the cursor back at the start, as
    // setString does.
    s.setStringSb(other);
    EXPECT_EQ(str(s.getBuffer()), "new");
    EXPECT_EQ(s.getPos(), 0);
}

} // namespace
