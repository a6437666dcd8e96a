#include "encoding/EncodingConvert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/IconvPeer.h"
#include "encoding/PythonPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "system/Psdk.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Keeps every error and data item as "E:text" / "D:name=value" lines.
class RecordingLog : public LogBase {
public:
    std::string text;
    bool LogError(const char *t) override
    {
        text += std::string("E:") + t + "\n";
        return true;
    }
    bool LogData(const char *n, const char *v) override
    {
        text += std::string("D:") + n + "=" + v + "\n";
        return true;
    }
};

std::string bytesOf(const DataBuffer &db)
{
    return std::string((const char *)db.getData2(), db.getSize());
}

struct Converted {
    bool ok;
    bool hadError;
    std::string out;
};

Converted convert(int from, int to, const std::string &in)
{
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    Converted c;
    c.ok = ec.EncConvert(from, to, (const unsigned char *)in.data(), (unsigned)in.size(), out, log);
    c.out = bytesOf(out);
    c.hadError = ec.hadError();
    return c;
}

std::string hex(const std::string &s)
{
    static const char *d = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        if (!h.empty())
            h += ' ';
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

const std::string B(const char *s, size_t n) { return std::string(s, n); }
#define BYTES(lit) B(lit, sizeof(lit) - 1)

} // namespace

// Rules that hold before any character is looked at.
TEST(EncodingConvert, CopiesAndRefusals)
{
    struct Case {
        int from, to;
        std::string in;
        bool ok;
        std::string out;
    } cases[] = {
        {1252, 1252, BYTES("\x81\xFF"), true, BYTES("\x81\xFF")},       // equal: copy
        {1252, 0, BYTES("\xE9"), true, BYTES("\xE9")},                  // no destination: copy
        {0, 65001, BYTES("\xE9"), true, BYTES("\xE9")},                 // no source: copy
        {99, 65001, BYTES("A"), false, ""},                             // not a code page
        {12345, 65001, BYTES("A"), false, ""},                          // no such code page
        {65001, 12345, BYTES("A"), false, ""},
        {65001, 1200, BYTES("%PDF-1.4 \xC3"), true, BYTES("%PDF-1.4 \xC3")},  // PDF passes
        {65001, 1200, BYTES("%PDF-1"), true, BYTES("%\0P\0D\0F\0-\0" "1\0")},  // exactly 6: converted
        {65001, 1200, "", true, ""},
    };
    for (const Case &c : cases) {
        Converted r = convert(c.from, c.to, c.in);
        EXPECT_EQ(c.ok, r.ok) << c.from << "->" << c.to;
        EXPECT_EQ(hex(c.out), hex(r.out)) << c.from << "->" << c.to;
    }
}

TEST(EncodingConvert, UnsupportedCodePageIsLogged)
{
    EncodingConvert ec;
    DataBuffer out;
    RecordingLog log;
    EXPECT_FALSE(ec.EncConvert(65001, 4711, (const unsigned char *)"abc", 3, out, log));
    EXPECT_EQ(0u, out.getSize());
    EXPECT_NE(std::string::npos, log.text.find("E:Unsupported code page"));
    EXPECT_NE(std::string::npos, log.text.find("D:toCodePage=4711"));
    EXPECT_TRUE(ec.hadError());
}

TEST(EncodingConvert, ByteOrderMarks)
{
    struct Case {
        int from, to;
        std::string in, out;
    } cases[] = {
        {65001, 1252, BYTES("\xEF\xBB\xBF"), ""},                           // only the mark
        {65001, 1252, BYTES("\xEF\xBB\xBF" "A"), "A"},
        {65001, 1252, BYTES("\xEF\xBB" "A"), "A"},                          // half a mark: invalid
        {1200, 65001, BYTES("\xFE\xFF\0A\0B"), "AB"},                       // mark says big endian
        {1201, 65001, BYTES("\xFF\xFE" "A\0B\0"), "AB"},                    // mark says little endian
        {1200, 65001, BYTES("\xFF\xFE"), ""},
        {12000, 65001, BYTES("\0\0\xFE\xFF\0\0\0A"), "A"},
        {12001, 65001, BYTES("\xFF\xFE\0\0" "A\0\0\0"), "A"},
        {1200, 65001, BYTES("A\0\xFF\xFE"), BYTES("A\xEF\xBB\xBF")},        // only a leading mark
    };
    for (const Case &c : cases) {
        Converted r = convert(c.from, c.to, c.in);
        EXPECT_EQ(hex(c.out), hex(r.out)) << hex(c.in);
    }
}

TEST(EncodingConvert, Preamble)
{
    struct Case {
        int from, to;
        std::string out;
    } cases[] = {
        {1252, 1200, BYTES("\xFF\xFE" "A\0")},
        {1252, 1201, BYTES("\xFE\xFF\0A")},
        {1252, 65001, BYTES("\xEF\xBB\xBF" "A")},
        {1252, 12000, BYTES("A\0\0\0")},  // no mark for UTF-32
        {65001, 0, BYTES("\xEF\xBB\xBF" "A")},  // destination 0 means the source
    };
    for (const Case &c : cases) {
        EncodingConvert ec;
        DataBuffer out;
        LogNull log;
        EXPECT_TRUE(ec.EncConvertWithPreamble(c.from, c.to, (const unsigned char *)"A", 1, out, log));
        EXPECT_EQ(hex(c.out), hex(bytesOf(out))) << c.to;
    }
}

TEST(EncodingConvert, CharacterCases)
{
    struct Case {
        int from, to;
        std::string in;
        bool ok;
        std::string out;
    } cases[] = {
        {1252, 1201, "AB", true, BYTES("\0A\0B")},
        {20127, 1252, BYTES("A\xE9"), true, BYTES("A\xE9")},    // ASCII into 8-bit: a copy
        {20127, 65001, BYTES("A\xE9"), true, "A"},              // into UTF-8: 7-bit only
        {65001, 28591, BYTES("\xE2\x82\xAC"), true, BYTES("\x80")},  // Latin-1 has the 1252 euro
        {65001, 1252, BYTES("x\xE4\xB8\xAD" "y"), false, "xy"},  // U+4E2D does not fit
        {1200, 65001, BYTES("\x3D\xD8\x00\xDE"), true, BYTES("\xF0\x9F\x98\x80")},
        {1200, 65001, BYTES("\x00\xD8" "A\0"), true, BYTES("\xEF\xBF\xBD" "A")},  // lone: U+FFFD
        {65001, 1200, BYTES("\xED\xA0\xBD\xED\xB8\x80"), true, BYTES("\x3D\xD8\x00\xDE")},  // encoded pair
        {65001, 1200, BYTES("\xED\xA0\xBD" "A"), true, BYTES("\xFD\xFF" "A\0")},  // lone encoded surrogate
        {437, 65001, BYTES("\xC9\xCD\xBB"), true, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
        {65001, 437, "\xE2\x95\x94\xC3\xA9", true, BYTES("\xC9\x82")},
        {1252, 65001, BYTES("\x80\x81\x9F"), true, "\xE2\x82\xAC\xC5\xB8"},  // 81 dropped
        {12000, 65001, BYTES("\0\0\x11\0" "A\0\0\0"), true, "A"},  // above U+10FFFF: dropped
        {1200, 65001, BYTES("A\0B"), true, "A"},                    // odd trailing byte dropped
        {65001, 12001, "\xC3\xA9", true, BYTES("\0\0\0\xE9")},
        {65001, 1200, BYTES("a\0b"), true, BYTES("a\0\0\0b\0")},    // NUL is a character
    };
    for (const Case &c : cases) {
        Converted r = convert(c.from, c.to, c.in);
        EXPECT_EQ(c.ok, r.ok) << c.from << "->" << c.to << " " << hex(c.in);
        EXPECT_EQ(hex(c.out), hex(r.out)) << c.from << "->" << c.to << " " << hex(c.in);
    }
}

TEST(EncodingConvert, SixByteFormWhenFourByteUtf8IsOff)
{
    g_allow_4byte_utf8 = false;
    Converted r = convert(1200, 65001, BYTES("\x3D\xD8\x00\xDE"));
    Converted r32 = convert(12000, 65001, BYTES("\x00\xF6\x01\x00"));
    g_allow_4byte_utf8 = true;
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(hex(BYTES("\xED\xA0\xBD\xED\xB8\x80")), hex(r.out));
    EXPECT_EQ(hex(BYTES("\xED\xA0\xBD\xED\xB8\x80")), hex(r32.out));
    // And the six bytes read back as the one character.
    EXPECT_EQ(hex(BYTES("\x00\xF6\x01\x00")), hex(convert(65001, 12000, r.out).out));
}

TEST(EncodingConvert, AppendsWithoutClearing)
{
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    out.append("xy", 2);
    EXPECT_TRUE(ec.EncConvert(65001, 1252, (const unsigned char *)"\xC3\xA9", 2, out, log));
    EXPECT_EQ(BYTES("xy\xE9"), bytesOf(out));
}

TEST(EncodingConvert, AnsiAndOemHelpers)
{
    unsigned ansi = Psdk::getAnsiCodePage(), oem = Psdk::getOemCodePage();
    Psdk::setAnsiCodePage(1252);
    Psdk::setOemCodePage(437);
    EncodingConvert ec;
    LogNull log;
    DataBuffer a, b, c, d;
    EXPECT_TRUE(ec.AnsiToMultiByte(65001, "\xE9", 1, a, log));
    EXPECT_TRUE(ec.MultiByteToAnsi(65001, (const unsigned char *)"\xC3\xA9", 2, b, log));
    EXPECT_TRUE(ec.OemToMultiByte(65001, "\x82", 1, c, log));
    EXPECT_TRUE(ec.MultiByteToOem(1252, (const unsigned char *)"\xE9", 1, d, log));
    Psdk::setAnsiCodePage(ansi);
    Psdk::setOemCodePage(oem);
    EXPECT_EQ("\xC3\xA9", bytesOf(a));
    EXPECT_EQ("\xE9", bytesOf(b));
    EXPECT_EQ("\xC3\xA9", bytesOf(c));
    EXPECT_EQ("\x82", bytesOf(d));
}

TEST(EncodingConvert, ConvertFromNamedCharset)
{
    EncodingConvert ec;
    LogNull quiet;
    DataBuffer out;
    StringBuffer name(" \"Windows_1252\" ");
    EXPECT_TRUE(ec.ChConvert2(name, 65001, (const unsigned char *)"\xE9", 1, out, quiet));
    EXPECT_EQ("\xC3\xA9", bytesOf(out));
    EXPECT_STREQ("windows-1252", name.getString());

    RecordingLog log;
    DataBuffer out2;
    StringBuffer bad("klingon");
    EXPECT_TRUE(ec.ChConvert2(bad, 1200, (const unsigned char *)"A", 1, out2, log));
    EXPECT_EQ(BYTES("A\0"), bytesOf(out2));  // read as UTF-8
    EXPECT_NE(std::string::npos, log.text.find("E:Unrecognized fromCharset"));
    EXPECT_NE(std::string::npos, log.text.find("D:charsetName=klingon"));

    DataBuffer out3;
    StringBuffer to("IBM437");
    EXPECT_TRUE(ec.ChConvert3(65001, to, (const unsigned char *)"\xC3\xA9", 2, out3, quiet));
    EXPECT_EQ("\x82", bytesOf(out3));
}

// ---------------------------------------------------------------------------------------
// Agreement with iconv over a corpus of texts, byte-order marks and invalid sequences: the
// same bytes as `iconv -c`, and a conversion with nothing dropped (true, no error flag)
// exactly when plain iconv converts the whole input.

namespace {

struct Enc {
    int cp;
    const char *iconvName;
};

const Enc kEncodings[] = {
    {65001, "UTF-8"},   {1200, "UTF-16LE"}, {1201, "UTF-16BE"}, {12000, "UTF-32LE"},
    {12001, "UTF-32BE"}, {1252, "CP1252"},  {437, "CP437"},
};

// One input: the bytes given to the converter, the encoding iconv reads them in and the
// number of leading mark bytes that the converter consumes (iconv gets the bytes after them).
struct Input {
    int cp;
    std::string bytes;
    const char *iconvFrom;
    unsigned markLen;
    // Holds a UTF-16 surrogate without its partner (or its UTF-8 encoding): the converter
    // writes U+FFFD for it in the Unicode forms (iconv drops it), see below.
    bool loneSurrogate = false;
};

std::vector<Input> buildCorpus()
{
    std::vector<Input> corpus;
    for (const std::string &text : velmora_test::corpusTexts()) {
        for (const Enc &e : kEncodings) {
            velmora_test::IconvResult r = velmora_test::runIconv(text, "UTF-8", e.iconvName);
            corpus.push_back({e.cp, r.out, e.iconvName, 0});
        }
    }
    // A NUL inside the text.
    corpus.push_back({65001, BYTES("a\0b"), "UTF-8", 0});
    corpus.push_back({1200, BYTES("a\0\0\0b\0"), "UTF-16LE", 0});
    // Every byte of the single-byte code pages.
    std::string all;
    for (int i = 1; i < 256; i++)
        all += (char)i;
    corpus.push_back({1252, all, "CP1252", 0});
    corpus.push_back({437, all, "CP437", 0});
    // Byte-order marks.
    corpus.push_back({65001, BYTES("\xEF\xBB\xBFh\xC3\xA9"), "UTF-8", 3});
    corpus.push_back({1200, BYTES("\xFF\xFEh\0\xE9\0"), "UTF-16LE", 2});
    corpus.push_back({1200, BYTES("\xFE\xFF\0h\0\xE9"), "UTF-16BE", 2});
    corpus.push_back({1201, BYTES("\xFE\xFF\0h\0\xE9"), "UTF-16BE", 2});
    corpus.push_back({1201, BYTES("\xFF\xFEh\0\xE9\0"), "UTF-16LE", 2});
    corpus.push_back({12000, BYTES("\xFF\xFE\0\0h\0\0\0"), "UTF-32LE", 4});
    corpus.push_back({12000, BYTES("\0\0\xFE\xFF\0\0\0h"), "UTF-32BE", 4});
    corpus.push_back({12001, BYTES("\0\0\xFE\xFF\0\0\0h"), "UTF-32BE", 4});
    corpus.push_back({1200, BYTES("\xFF\xFE=\xD8\0\xDE"), "UTF-16LE", 2});
    // Invalid UTF-8: truncated, stray continuation, overlong, surrogate, beyond U+10FFFF,
    // impossible bytes.
    const std::string badUtf8[] = {
        BYTES("A\xC3"),          BYTES("A\xC3" "B"),        BYTES("A\x80\xBF" "B"),
        BYTES("\xC0\xAF" "B"),   BYTES("\xE0\x80\x80" "B"), BYTES("\xE2\x82" "B"),
        BYTES("\xF4\x90\x80\x80" "B"),
        BYTES("\xF5\x80\x80\x80" "B"), BYTES("\xFE\xFF" "B"), BYTES("\xF0\x9F\x98" "B"),
        BYTES("B\xF0\x9F\x98"),  BYTES("\xC2\xC3\xA9"),
    };
    for (const std::string &b : badUtf8)
        corpus.push_back({65001, b, "UTF-8", 0});
    corpus.push_back({65001, BYTES("\xED\xA0\x80" "B"), "UTF-8", 0, true});
    corpus.push_back({65001, BYTES("\xED\xBF\xBF" "B"), "UTF-8", 0, true});
    // Invalid UTF-16: unpaired surrogates, odd length.
    corpus.push_back({1200, BYTES("A\0\0\xD8" "B\0"), "UTF-16LE", 0, true});
    corpus.push_back({1200, BYTES("A\0\0\xDC" "B\0"), "UTF-16LE", 0, true});
    corpus.push_back({1200, BYTES("A\0\0\xD8"), "UTF-16LE", 0, true});
    corpus.push_back({1200, BYTES("A\0B"), "UTF-16LE", 0});
    corpus.push_back({1201, BYTES("\0A\xDC\0\xD8\0\0B"), "UTF-16BE", 0, true});
    // Invalid UTF-32: a surrogate, beyond U+10FFFF, a short tail.
    corpus.push_back({12000, BYTES("A\0\0\0\0\xD8\0\0" "B\0\0\0"), "UTF-32LE", 0});
    corpus.push_back({12001, BYTES("\0\x11\0\0\0\0\0B"), "UTF-32BE", 0});
    corpus.push_back({12000, BYTES("A\0\0\0B\0"), "UTF-32LE", 0});
    // Bytes Windows-1252 leaves unassigned.
    corpus.push_back({1252, BYTES("a\x81" "b\x8D" "c\x8F" "d\x90" "e\x9D"), "CP1252", 0});
    return corpus;
}

} // namespace

TEST(EncodingConvert, AgreesWithIconv)
{
    if (!velmora_test::iconvAvailable())
        VM_SKIP(package) << "iconv not installed";
    std::vector<Input> corpus = buildCorpus();
    ASSERT_GT(corpus.size(), 80u);
    unsigned compared = 0;
    for (const Input &in : corpus) {
        for (const Enc &to : kEncodings) {
            if (to.cp == in.cp)
                continue;  // equal code pages are copied, not converted
            // A lone surrogate becomes U+FFFD in the Unicode forms, where iconv drops it;
            // checked against Python's errors="replace" below.
            if (in.loneSurrogate && (to.cp == 65001 || to.cp == 1200 || to.cp == 1201 || to.cp == 12000 ||
                                     to.cp == 12001))
                continue;
            velmora_test::IconvResult ref =
                velmora_test::runIconv(in.bytes.substr(in.markLen), in.iconvFrom, to.iconvName);
            Converted ours = convert(in.cp, to.cp, in.bytes);
            EXPECT_EQ(hex(ref.out), hex(ours.out))
                << in.cp << " -> " << to.cp << " input " << hex(in.bytes);
            // Dropped input shows in the error flag; only a character the destination cannot
            // represent makes the result false.
            EXPECT_EQ(ref.clean, ours.ok && !ours.hadError)
                << in.cp << " -> " << to.cp << " input " << hex(in.bytes);
            compared++;
        }
    }
    EXPECT_GT(compared, 500u);
}

// The interim case mapping against Python's Unicode database (characters whose full mappings
// are single characters, which then are the simple mappings)
// over Latin, Greek, Cyrillic, Armenian, Latin Extended Additional and the full-width forms.
TEST(CaseMapping, AgreesWithPython)
{
    if (std::system("test -x /usr/bin/python3") != 0)
        VM_SKIP(package) << "python3 not installed";
    const char *script =
        "/usr/bin/python3 -c \"\n"
        "ranges=[(0,0x58F),(0x1E00,0x1FFF),(0x2C00,0x2C5F),(0xFF00,0xFF5F)]\n"
        "for a,b in ranges:\n"
        "  for u in range(a,b+1):\n"
        "    c=chr(u); l=c.lower(); p=c.upper()\n"
        "    if len(l)==1 and len(p)==1: print(u,ord(l),ord(p))\n"
        "\"";
    FILE *f = popen(script, "r");
    ASSERT_NE(nullptr, f);
    unsigned u, l, p, lines = 0, mismatches = 0;
    while (fscanf(f, "%u %u %u", &u, &l, &p) == 3) {
        lines++;
        if (CaseMapping::upperToLower((unsigned short)u) != l || CaseMapping::lowerToUpper((unsigned short)u) != p) {
            if (++mismatches < 10)
                ADD_FAILURE() << std::hex << "U+" << u << " lower " << CaseMapping::upperToLower((unsigned short)u)
                              << " (python " << l << ") upper " << CaseMapping::lowerToUpper((unsigned short)u)
                              << " (python " << p << ")";
        }
    }
    pclose(f);
    EXPECT_GT(lines, 2000u);
    EXPECT_EQ(0u, mismatches);
    EXPECT_EQ(0, CaseMapping::upperToLower(0));
    EXPECT_EQ(0xD800, CaseMapping::upperToLower(0xD800));
}

// A UTF-16 surrogate that is not half of a pair has no form in UTF-8 or UTF-32: every
// Unicode destination gets U+FFFD in its place, as Python's decoder with errors="replace"
// writes it, and the error flag is raised. A pair split by the end of the text or by another
// unit counts as lone.
TEST(EncodingConvert, LoneSurrogatesBecomeReplacementCharacter)
{
    if (!velmora_test::pythonAvailable())
        VM_SKIP(package) << "/usr/bin/python3 not installed";
    struct Src {
        int cp;
        const char *codec;
        std::string bytes;
    } sources[] = {
        {1200, "utf-16-le", BYTES("A\0\0\xD8" "B\0")},
        {1200, "utf-16-le", BYTES("A\0\0\xDC" "B\0")},
        {1200, "utf-16-le", BYTES("A\0\0\xD8")},
        {1200, "utf-16-le", BYTES("\0\xDC\0\xD8")},
        {1200, "utf-16-le", BYTES("\0\xD8\0\xD8\0\xDC")},
        {1200, "utf-16-le", BYTES("=\xD8\0\xDE" "x\0\xFF\xDB")},
        {1201, "utf-16-be", BYTES("\0A\xDC\0\xD8\0\0B")},
    };
    const struct {
        int cp;
        const char *codec;
    } dests[] = {{65001, "utf-8"}, {1200, "utf-16-le"}, {1201, "utf-16-be"}, {12000, "utf-32-le"}, {12001, "utf-32-be"}};
    for (bool four : {true, false}) {
        for (const Src &src : sources) {
            for (const auto &dst : dests) {
                if (dst.cp == src.cp)
                    continue;  // equal code pages are copied, not converted
                std::string expect = velmora_test::pythonRecode(src.bytes, src.codec, dst.codec);
                if (!four && dst.cp == 65001)  // pairs as their two 3-byte unit encodings
                    expect = velmora_test::pythonRecode(velmora_test::pythonRecode(src.bytes, src.codec, "utf-16-le"),
                                                        "utf-16-le", "utf-8");
                g_allow_4byte_utf8 = four;
                Converted r = convert(src.cp, dst.cp, src.bytes);
                g_allow_4byte_utf8 = true;
                if (!four && dst.cp == 65001) {
                    // Compare through UTF-16: the six-byte form reads back as the pair.
                    Converted back = convert(65001, 1200, r.out);
                    EXPECT_EQ(hex(velmora_test::pythonRecode(src.bytes, src.codec, "utf-16-le")), hex(back.out));
                    EXPECT_EQ(std::string::npos, r.out.find("\xF0")) << hex(r.out);
                } else {
                    EXPECT_EQ(hex(expect), hex(r.out)) << src.cp << " -> " << dst.cp << " " << hex(src.bytes);
                }
                EXPECT_TRUE(r.ok);
                EXPECT_TRUE(r.hadError) << src.cp << " -> " << dst.cp << " " << hex(src.bytes);
            }
        }
    }
    // Through UTF-7 and into a table code page the unit is no character either.
    Converted u7 = convert(1200, 65000, BYTES("A\0\0\xD8" "B\0"));
    EXPECT_TRUE(u7.hadError);
    EXPECT_EQ(hex(velmora_test::pythonRecode(BYTES("A\0\0\xD8" "B\0"), "utf-16-le", "utf-7")), hex(u7.out));
    // An encoded lone surrogate in UTF-8 is read as its unit, so it too becomes U+FFFD.
    Converted e = convert(65001, 12000, BYTES("\xED\xB0\x80" "A"));
    EXPECT_EQ(hex(BYTES("\xFD\xFF\0\0" "A\0\0\0")), hex(e.out));
    EXPECT_TRUE(e.hadError);
}

// The code page text for iso-8859-1 is written and labelled in, against Python's codecs: the
// label "iso-8859-1" for what encodes as latin-1, "windows-1252" for what only cp1252 holds
// (the 28591 table takes those characters too), neither for the rest; other code pages are
// left as they are. The windows-1252 bytes are the ones the 28591 table gives.
TEST(EncodingConvert, Latin1WrittenCodePageAgreesWithPython)
{
    if (!velmora_test::pythonAvailable())
        VM_SKIP(package) << "python3 not installed";
    const char *texts[] = {
        "",
        "plain ascii",
        "Gr\xC3\xBC\xC3\x9F" "e \xC2\xA9 \xC3\xBF",
        "a C1 control \xC2\x96 and \xC2\x80",
        "5 \xE2\x82\xAC",
        "\xE2\x80\x93 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\xA6 \xC5\x93 \xC5\xB8 \xE2\x84\xA2",
        "\xE2\x82\xAC beside the C1 control \xC2\x96",
        "\xE2\x82\xAC beside U+0081 \xC2\x81",
        "\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x80\x93",
        "\xF0\x9F\x98\x80",
    };
    const char *script = "import sys\n"
                         "t = sys.stdin.buffer.read().decode('utf-8')\n"
                         "def fits(c):\n"
                         "    try:\n"
                         "        return t.encode(c)\n"
                         "    except UnicodeEncodeError:\n"
                         "        return None\n"
                         "l, w = fits('latin-1'), fits('cp1252')\n"
                         "print(28591 if l is not None else 1252 if w is not None else 0, (l or w or b'').hex(' ').upper())\n";
    for (const char *t : texts) {
        std::string in(t);
        velmora_test::PythonResult py = velmora_test::runPython(script, in);
        ASSERT_TRUE(py.ok) << hex(in);
        int ours = EncodingConvert::latin1WrittenCodePage(28591, (const unsigned char *)in.data(), (unsigned)in.size());
        std::string bytes;
        if (ours != 0)
            bytes = hex(convert(65001, 28591, in).out);
        EXPECT_EQ(py.out, std::to_string(ours) + " " + bytes + "\n") << hex(in);
        for (int other : {1252, 28592, 65001, 20127, 0})
            EXPECT_EQ(EncodingConvert::latin1WrittenCodePage(other, (const unsigned char *)in.data(),
                                                             (unsigned)in.size()),
                      other);
    }
}
