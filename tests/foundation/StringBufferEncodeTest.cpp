// StringBuffer encoders: hexadecimal, base64, JSON escaping (checked with jq and Python's
// json module), the percent-encoders (checked with Python's urllib.parse.quote), line
// endings and link making.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Checks the encoders and decoders of the string buffer against fixed tables and, where a
// reference tool is installed, against that tool. In the peer tests an input goes to jq or Python
// on standard input and its output is compared byte for byte with the buffer's result, in one
// direction or the other. Small helpers copy buffers into std::string by size, so embedded NULs
// take part in the comparison. Tests that need a tool look for it first and are skipped without
// it. Destinations are often filled beforehand to show that output is appended and that failures
// leave it alone.
std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }
std::string str(const DataBuffer &db) { return std::string((const char *)db.getData2(), db.getSize()); }

const char *kPython = "/usr/bin/python3";
const char *kJq = "/usr/bin/jq";

// ---------------------------------------------------------------------------------------
// Hexadecimal

TEST(SbEncodeHex, DumpLayouts)
{
    // Seventeen bytes make one full row of 16 plus a single leftover, which shows both the line
    // break and the unpaired last byte.
    unsigned char d[17];
    for (int i = 0; i < 17; i++) d[i] = (unsigned char)i;
    StringBuffer sb;
    EXPECT_TRUE(sb.appendHexData(d, 17));
    EXPECT_EQ(str(sb), "0001 0203 0405 0607 0809 0A0B 0C0D 0E0F\n10");
    StringBuffer two;
    two.appendHexData(d, 2);
    // The space follows every pair unless the pair ends a full row, so a short dump ends in a
    // space while the 16-byte row above ends in a bare newline.
    EXPECT_EQ(str(two), "0001 ");
    StringBuffer none;
    // A null pointer counts as nothing to do, even with a size of 4: the call succeeds and appends
    // nothing.
    EXPECT_TRUE(none.appendHexData(nullptr, 4));
    EXPECT_EQ(none.getSize(), 0u);

    // The three layouts differ only in the separator: none, a space before each byte, or a space
    // after each byte.
    const unsigned char ab[] = {0xAB, 0x01};
    StringBuffer a, b, c;
    a.appendHexDataNoWS(ab, 2, false);
    b.appendHexDataNoWS(ab, 2, true);
    c.appendSmallDataAsSpacedHexString(ab, 2);
    EXPECT_EQ(str(a), "AB01");
    EXPECT_EQ(str(b), " AB 01");
    EXPECT_EQ(str(c), "AB 01 ");
}

TEST(SbEncodeHex, HexToBinary)
{
    struct Case {
        const char *hex;
        bool ok;
        const char *bytes;
        // Explicit length for the expected bytes, since one row starts with 0x00 and would look
        // empty as a C string.
        unsigned n;
    } cases[] = {
        {"ABC", true, "\x0A\xBC", 2},
        {"A", true, "", 0},
        {"", true, "", 0},
        {"00ff10", true, "\x00\xFF\x10", 3},
        {"0g", false, "", 0},
        {"12 34", false, "", 0},
        {"zz", false, "", 0},
    };
    for (const auto &c : cases) {
        DataBuffer out;
        // The leading "p" proves that decoded bytes are appended. For rejected input it must be
        // all that remains, so nothing is written from a string with a bad digit or an inner
        // space. An odd digit count acts as if a zero came first: "ABC" gives 0x0A 0xBC.
        out.append("p", 1);
        EXPECT_EQ(StringBuffer::hexStringToBinary2(c.hex, (unsigned)strlen(c.hex), out), c.ok) << c.hex;
        EXPECT_EQ(str(out), std::string("p") + std::string(c.bytes, c.n)) << c.hex;
    }
    // More than one 500-byte chunk.
    std::string big;
    for (int i = 0; i < 1500; i++) big += "a5";
    StringBuffer sb(big.c_str());
    DataBuffer out;
    EXPECT_TRUE(sb.hexStringToBinary(out));
    // Fatal on mismatch, because the next check reads index 1499 and needs that many bytes.
    ASSERT_EQ(out.getSize(), 1500u);
    EXPECT_EQ(out.byteAt(1499), 0xA5);
    EXPECT_TRUE(sb.isHexidecimal());
    EXPECT_FALSE(StringBuffer("0x1").isHexidecimal());
    EXPECT_TRUE(StringBuffer("").isHexidecimal());
}

// ---------------------------------------------------------------------------------------
// Base64

TEST(SbEncodeBase64, AppendAndTest)
{
    // The inputs cover every length modulo three. One leftover byte is padded with two equals
    // signs and two bytes with one. For "f", 0x66, the first six bits are 25, 'Z', and the
    // remaining two bits padded with zeros are 32, 'g', giving "Zg==".
    const char *vec[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (auto &v : vec) {
        StringBuffer sb;
        EXPECT_TRUE(sb.appendBase64((const unsigned char *)v[0], (unsigned)strlen(v[0])));
        EXPECT_EQ(str(sb), v[1]);
        EXPECT_TRUE(sb.isBase64());
        DataBuffer out;
        LogNull log;
        // Decoding the text just produced must return the original, so a matching mistake in the
        // table and the encoder would still show.
        EXPECT_TRUE(sb.decode("base64", out, log));
        EXPECT_EQ(str(out), v[0]);
    }
    // Line breaks may follow the padding, but more data may not, and the URL variant's '-' is
    // outside the accepted alphabet.
    EXPECT_TRUE(StringBuffer("QQ==\r\n").isBase64());
    EXPECT_FALSE(StringBuffer("QQ==QQ").isBase64());
    EXPECT_FALSE(StringBuffer("a-b").isBase64());
}

// Records errors and data entries as tagged lines in one string, so a single comparison checks
// their content, their order and that nothing else was logged through these two methods.
class CaptureLog : public LogBase {
public:
    std::string text;
    bool LogError(const char *t) override { text += std::string("E:") + t + "\n"; return true; }
    bool LogData(const char *n, const char *v) override
    {
        // A null value is written as empty text, because adding a null char pointer to a
        // std::string is undefined.
        text += std::string("D:") + n + "=" + (v ? v : "") + "\n";
        return true;
    }
};

TEST(SbEncodeBase64, DecodeByName)
{
    // The same output and log serve both calls. The final checks therefore also show that the
    // successful decode logged nothing here and that an unknown encoding name leaves earlier
    // output in place.
    DataBuffer out;
    CaptureLog log;
    EXPECT_TRUE(StringBuffer("48656c6c6f").decode("hex", out, log));
    EXPECT_EQ(str(out), "Hello");
    EXPECT_FALSE(StringBuffer("x").decode("nonsense", out, log));
    EXPECT_EQ(log.text, "E:Unrecognized binary encoding\nD:binaryEncodingName=nonsense\n");
    EXPECT_EQ(str(out), "Hello");
}

// ---------------------------------------------------------------------------------------
// JSON

TEST(SbEncodeJson, EscapeTable)
{
    StringBuffer sb("\t\"/\x01\\\x0b\b\f\n\r\x7f\xC3\xA9");
    EXPECT_TRUE(sb.jsonEscape());
    EXPECT_EQ(str(sb), "\\t\\\"/\\u0001\\\\\\u000B\\b\\f\\n\\r\x7f\xC3\xA9");
    // A stray lead byte never hides the quote after it.
    StringBuffer lead("\xC3\"x");
    lead.jsonEscape();
    EXPECT_EQ(str(lead), "\xC3\\\"x");
    StringBuffer plain("nothing to do");
    EXPECT_TRUE(plain.jsonEscape());
    EXPECT_EQ(str(plain), "nothing to do");
}

TEST(SbEncodeJson, DecodeTable)
{
    struct Case {
        const char *in;
        std::string out;
    } cases[] = {
        {"\\u00e9", "\xC3\xA9"},
        {"\\x41", "41"},
        {"a\\u12", "a12"},
        {"a\\u", "a"},
        {"a\\", "a"},
        {"\\\"\\/\\\\\\b\\f\\n\\r\\t", "\"/\\\b\f\n\r\t"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\uD83D\\uDE00!", "\xF0\x9F\x98\x80!"},
        {"\\ud83d", "\xEF\xBF\xBD"},
        {"\\ud83dx", "\xEF\xBF\xBDx"},
        {"\\ude00\\ud83d", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\\ud83d\\u0041", "\xEF\xBF\xBD" "A"},
        {"\\u4e2d", "\xE4\xB8\xAD"},
        {"\\u00zz", "00zz"},
    };
    for (const auto &c : cases) {
        StringBuffer out;
        EXPECT_TRUE(StringBuffer::jsonDecode(c.in, (unsigned)strlen(c.in), out));
        EXPECT_EQ(str(out), c.out) << c.in;
    }
}

// Shared by the jq and Python tests. Entries must be valid UTF-8, since Python decodes them
// strictly, and free of NUL, since they are handled as C strings.
const char *const kJsonCorpus[] = {
    "plain",
    "quote \" backslash \\ slash /",
    "ctl \x01\x02\x1f\x7f tab\t nl\n cr\r ff\f bs\b vt\x0b",
    "utf8 \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",
    "\\u0041 not an escape",
    "}{\"]:,",
    "",
};

TEST(SbEncodeJson, EscapedOutputIsValidForJq)
{
    if (!toolpeer::haveTool(kJq)) VM_SKIP(package) << "jq missing";
    for (const char *in : kJsonCorpus) {
        StringBuffer sb(in);
        ASSERT_TRUE(sb.jsonEscape());
        // jsonEscape produces only the inside of a string, so the quotes are added here to form a
        // complete document.
        std::string doc = "\"" + str(sb) + "\"";
        std::string out;
        // With -e the exit status also depends on the value, and a string, even an empty one,
        // counts as success. A failure therefore means that jq could not parse the text.
        EXPECT_EQ(toolpeer::run(std::string(kJq) + " -e .", doc, out), 0) << doc;
        // The -j option prints the raw string without a trailing newline, which allows an exact
        // comparison. It reuses the same output variable, so the check relies on run replacing the
        // old contents.
        EXPECT_EQ(toolpeer::run(std::string(kJq) + " -j .", doc, out), 0) << doc;
        EXPECT_EQ(out, in) << doc;

        // The corpus text is used once as a member name and once as a value, because both
        // positions need escaping. The flag is true for the second member, which has to be
        // separated from the first by a comma.
        StringBuffer member("{");
        member.appendJsonMember(false, in, "v");
        member.appendJsonMember(true, "k", in);
        member.append("}");
        EXPECT_EQ(toolpeer::run(std::string(kJq) + " -e .", str(member), out), 0) << str(member);
        // keys_unsorted keeps insertion order, so index 0 is the first member; keys would sort and
        // might return "k".
        EXPECT_EQ(toolpeer::run(std::string(kJq) + " -j 'keys_unsorted[0]'", str(member), out), 0);
        EXPECT_EQ(out, in);
        EXPECT_EQ(toolpeer::run(std::string(kJq) + " -j '.k'", str(member), out), 0);
        EXPECT_EQ(out, in);
    }
}

// Python's json.dumps with ASCII output writes every non-ASCII character as \u escapes (with
// surrogate pairs above U+FFFF); decoding them must give back the UTF-8 text.
TEST(SbEncodeJson, DecodesPythonEscapes)
{
    if (!toolpeer::haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    for (const char *in : kJsonCorpus) {
        std::string out;
        ASSERT_EQ(toolpeer::run(std::string(kPython) +
                                    " -c 'import sys,json; sys.stdout.write(json.dumps(sys.stdin.buffer.read().decode()))'",
                                in, out),
                  0);
        // Guards the substr below: with fewer than two characters, size() - 2 would wrap to a huge
        // value.
        ASSERT_GE(out.size(), 2u);
        // Drops the outer quotes, because jsonDecode expects only the text between them.
        std::string inner = out.substr(1, out.size() - 2);
        StringBuffer dec;
        EXPECT_TRUE(StringBuffer::jsonDecode(inner.data(), (unsigned)inner.size(), dec));
        EXPECT_EQ(str(dec), in) << inner;
    }
}

// Long inputs of every remainder, appended after text already there, equal Python's
// base64.b64encode of the same bytes.
TEST(SbEncodeBase64, LongInputsMatchPython)
{
    if (!toolpeer::haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    // The lengths leave remainders 0, 1, 2 and 0 when divided by three, so each padding form
    // occurs on a large input. For 100000 bytes the encoding is 33334 groups of four, 133336
    // characters.
    for (unsigned n : {4095u, 100000u, 100001u, 100002u}) {
        std::string in(n, '\0');
        // Seeding from the length gives each size its own data while keeping every run identical.
        uint32_t x = 12345u + n;
        for (unsigned i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            // The high byte is used because the low bits of such a generator repeat after a short
            // period.
            in[i] = (char)(x >> 24);
        }
        std::string want;
        ASSERT_EQ(toolpeer::run(std::string(kPython) +
                                    " -c 'import sys,base64; sys.stdout.write(base64.b64encode(sys.stdin.buffer.read()).decode())'",
                                in, want),
                  0);
        StringBuffer sb("prefix:");
        EXPECT_TRUE(sb.appendBase64((const unsigned char *)in.data(), n));
        EXPECT_EQ(str(sb), "prefix:" + want) << n;
        EXPECT_EQ(sb.getSize(), 7u + want.size());
    }
}

// Writing in place: only the committed bytes join the text, which stays NUL-terminated.
TEST(SbEncodeBase64, AppendSpaceCommitsOnlyWhatWasWritten)
{
    StringBuffer sb("ab");
    // Reserving room does not change the text. Only commitAppend extends it, here by 5 of the 200
    // bytes requested.
    char *p = sb.appendSpace(200);
    ASSERT_NE(p, nullptr);
    memset(p, 'x', 5);
    sb.commitAppend(5);
    EXPECT_EQ(str(sb), "abxxxxx");
    EXPECT_EQ(sb.getString()[sb.getSize()], '\0');
    // A request for zero bytes must still return a usable pointer, so callers need no special
    // case.
    p = sb.appendSpace(0);
    ASSERT_NE(p, nullptr);
    sb.commitAppend(0);
    EXPECT_EQ(str(sb), "abxxxxx");
}

// ---------------------------------------------------------------------------------------
// Percent-encoders

TEST(SbEncodePercent, Table)
{
    // Rows pair one encoder with one input. The encoders differ in which delimiters survive and
    // how a space is written: "%20" in the AWS forms, "+" in nonAwsNormalizeQueryParamValue.
    // awsNormalizeQueryParams also leaves an existing "%41" as it is. The literal "\xE9" "ab" is
    // split because a and b are hex digits and would otherwise extend the escape.
    struct Case {
        bool (StringBuffer::*fn)();
        const char *in;
        const char *out;
    } cases[] = {
        {&StringBuffer::awsNormalizeUriUtf8, "/a b/\xC3\xA9", "/a%20b/%C3%A9"},
        {&StringBuffer::mwsNormalizeQueryParams, "a/b", "a%2Fb"},
        {&StringBuffer::nonAwsNormalizeQueryParamValue, "a b&c", "a+b%26c"},
        {&StringBuffer::awsNormalizeQueryParams, "a=1&b=%41 c", "a=1&b=%41%20c"},
        // A stray lead byte is encoded alone; the delimiters after it keep their meaning.
        {&StringBuffer::awsNormalizeUriUtf8, "\xE9" "ab", "%E9ab"},
        {&StringBuffer::awsNormalizeQueryParams, "\xE9&b=1", "%E9&b=1"},
        {&StringBuffer::nonAwsNormalizePath, "", ""},
    };
    for (const auto &c : cases) {
        StringBuffer sb(c.in);
        EXPECT_TRUE((sb.*c.fn)());
        EXPECT_EQ(str(sb), c.out) << c.in;
    }
}

TEST(SbEncodePercent, AgreesWithPythonQuote)
{
    if (!toolpeer::haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    struct Enc {
        bool (StringBuffer::*fn)();
        // Passed to Python as the characters to leave alone, in addition to the letters, digits
        // and "_.-~" that quote never encodes. Where it contains '%', existing percent signs stay
        // as they are.
        const char *safe;
        // Selects quote_plus, which writes a space as '+', in place of quote.
        bool plus;
    } encs[] = {
        {&StringBuffer::awsNormalizeUriUtf8, "/:%", false},
        {&StringBuffer::awsNormalizeQueryParams, "/%&=?", false},
        {&StringBuffer::mwsNormalizeQueryParams, "", false},
        {&StringBuffer::nonAwsNormalizePath, "!$%'()*+/:<=>@", false},
        {&StringBuffer::nonAwsNormalizeQueryParamValue, "!$%'()/:<>?@", true},
        {&StringBuffer::nonAwsNormalizeAllQueryParams, "!$%&'()/:<=>?@", true},
    };
    std::vector<std::string> corpus;
    std::string ascii;
    // Covers every ASCII character except NUL, including the line feed that matters for the
    // transport below.
    for (int c = 1; c < 128; c++) ascii += (char)c;
    corpus.push_back(ascii);
    corpus.push_back("/path/to/file name.txt?x=1&y=a b#frag");
    corpus.push_back("caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80");
    corpus.push_back("high \x80\xFF\xE9 stray");
    corpus.push_back("%41%zz%");
    for (const auto &e : encs) {
        // One python run per encoder: each input as a line of hex, each output as a line.
        std::string hexLines;
        // Inputs travel as hex because they contain line feeds and bytes that are not valid UTF-8,
        // both of which would break reading them as lines of text.
        for (const auto &in : corpus) {
            StringBuffer h;
            h.appendHexDataNoWS((const unsigned char *)in.data(), (unsigned)in.size(), false);
            hexLines += str(h) + "\n";
        }
        std::string safe = e.safe;
        // The program sits inside single quotes for the shell, so its own text must not contain
        // one. The characters to leave alone arrive as a separate argument, left empty for now if
        // they include an apostrophe.
        std::string script = std::string(kPython) + " -c 'import sys,urllib.parse as u\n"
                             "for l in sys.stdin:\n"
                             "  b=bytes.fromhex(l.strip())\n"
                             "  print(u." + (e.plus ? "quote_plus" : "quote") + "(b, safe=sys.argv[1]))' '" +
                             (safe.find('\'') == std::string::npos ? safe : "") + "'";
        if (safe.find('\'') != std::string::npos) {
            // Pass a safe set holding an apostrophe through an escape.
            std::string esc;
            // Inside single quotes the shell has no escape, so each apostrophe closes the quoting,
            // adds an escaped quote and opens it again.
            for (char c : safe) esc += c == '\'' ? std::string("'\\''") : std::string(1, c);
            // Removes the two quotes of the empty argument from the end of the command before
            // adding the escaped one.
            script = script.substr(0, script.size() - 2) + "'" + esc + "'";
        }
        std::string out;
        ASSERT_EQ(toolpeer::run(script, hexLines, out), 0) << script;
        size_t pos = 0;
        for (const auto &in : corpus) {
            // Splitting on line feeds works because each encoder writes an input line feed as %0A,
            // leaving one output line per input in corpus order.
            size_t nl = out.find('\n', pos);
            ASSERT_NE(nl, std::string::npos);
            std::string want = out.substr(pos, nl - pos);
            pos = nl + 1;
            StringBuffer sb;
            sb.appendN(in.data(), (unsigned)in.size());
            EXPECT_TRUE((sb.*e.fn)());
            EXPECT_EQ(str(sb), want) << "safe set " << e.safe;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Line endings and links

TEST(SbEncodeLines, CrLfAndLf)
{
    // Holds a bare LF, a CR LF pair and a bare CR. toCRLF counts only the two it changes, so a
    // second call returns 0, while toLF counts the three pairs it shortens.
    StringBuffer sb("a\nb\r\nc\rd");
    EXPECT_EQ(sb.toCRLF(), 2u);
    EXPECT_EQ(str(sb), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(sb.toCRLF(), 0u);
    EXPECT_EQ(sb.toLF(), 3u);
    EXPECT_EQ(str(sb), "a\nb\nc\nd");
    // A CR without a following LF is not a line ending for toLF, although toCRLF above did convert
    // one.
    StringBuffer lone("x\ry\r");
    EXPECT_EQ(lone.toLF(), 0u);
    EXPECT_EQ(str(lone), "x\ry\r");
}

TEST(SbEncodeLinks, AutoLink)
{
    // The scheme is matched in either case and the text keeps its own spelling. A space or an
    // opening parenthesis ends the URL, but a full stop does not, so "z." stays inside the first
    // link.
    StringBuffer t("see https://x.y/z. and HTTP://a.b(c)");
    EXPECT_TRUE(StringBuffer::autoLinkUrls2(t));
    EXPECT_EQ(str(t), "see <a href=\"https://x.y/z.\">https://x.y/z.</a> and "
                      "<a href=\"HTTP://a.b\">HTTP://a.b</a>(c)");

    // Text before the body tag is left alone, and so is an anchor that already exists; only the
    // two bare URLs in the body are wrapped.
    StringBuffer html("<head>http://h</head><BODY>go http://a <a href=\"http://b\">http://b</a> http://c");
    EXPECT_TRUE(html.autoLinkUrls());
    EXPECT_EQ(str(html), "<head>http://h</head><BODY>go <a href=\"http://a\">http://a</a> "
                         "<a href=\"http://b\">http://b</a> <a href=\"http://c\">http://c</a>");

    // An anchor that is never closed protects the rest of the text, so the URL after it stays
    // unlinked.
    StringBuffer open("x <a href=http://q>http://q");
    open.autoLinkUrls();
    EXPECT_EQ(str(open), "x <a href=http://q>http://q");
    // A quote ends the URL, so it can never close the href attribute early.
    StringBuffer q("http://e/\"onmouseover=x");
    StringBuffer::autoLinkUrls2(q);
    EXPECT_EQ(str(q), "<a href=\"http://e/\">http://e/</a>\"onmouseover=x");
}

} // namespace
