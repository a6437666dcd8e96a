// The conversion engine over the code-page tables: routing, byte-order marks, the special
// code pages, error actions, charset names, double-byte text against iconv, and robustness on
// random input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encoding/CodePageTables.h"
#include "encoding/EncTestUtil.h"
#include "encoding/EncodingConvert.h"
#include "encoding/IconvPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "common/TestSkip.h"

using namespace velmora;
using enctest::hex;

namespace {

// Takes the length explicitly, since building a string from a bare pointer would stop at the first
// NUL, and UTF-16 data is full of them.
std::string S(const char *s, size_t n) { return std::string(s, n); }
// sizeof counts the literal's terminator, hence the minus one: BYTES("A\0B\0") is 4 bytes. It
// works on literals only; for a pointer, sizeof would give the size of the pointer.
#define BYTES(lit) S(lit, sizeof(lit) - 1)

// The two flags are independent. A source byte that cannot be decoded sets hadError and leaves ok
// true; a character the destination lacks makes ok false and sets hadError; an unknown code page
// makes ok false with hadError still false.
struct Result {
    bool ok;
    bool hadError;
    std::string out;
};

// Runs one conversion into an empty buffer and collects everything the tests compare. Passing an
// engine keeps its replacement bytes and alternate code page from call to call, but its error
// action is overwritten each time, with 0 if none is given.
Result conv(int from, int to, const std::string &in, int action = 0, EncodingConvert *with = nullptr)
{
    EncodingConvert own;
    EncodingConvert &ec = with ? *with : own;
    ec.setErrorAction(action);
    DataBuffer out;
    LogNull log;
    Result r;
    r.ok = ec.EncConvert(from, to, (const unsigned char *)in.data(), (unsigned)in.size(), out, log);
    r.hadError = ec.hadError();
    // Copied by size, because the output may contain NUL bytes.
    r.out.assign((const char *)out.getData2(), out.getSize());
    return r;
}

struct Case {
    int from, to;
    std::string in;
    bool ok;
    bool hadError;
    std::string out;
};

// Each case gets a new engine with error action 0, under which characters that cannot be converted
// are dropped. Both sides are compared as hex so that a mismatch in binary output can be read.
void runCases(const Case *cases, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const Case &c = cases[i];
        Result r = conv(c.from, c.to, c.in);
        EXPECT_EQ(c.ok, r.ok) << c.from << "->" << c.to << " " << hex(c.in);
        EXPECT_EQ(c.hadError, r.hadError) << c.from << "->" << c.to << " " << hex(c.in);
        EXPECT_EQ(hex(c.out), hex(r.out)) << c.from << "->" << c.to << " " << hex(c.in);
    }
}

} // namespace

TEST(CodePageConvert, TableEdgeCases)
{
    // Code page 1200 is UTF-16 with the low byte first, so the euro sign U+20AC appears as AC 20.
    // Literals such as "A\x81" "B" are split because a hex escape takes in every hex digit that
    // follows, and the B would become part of the number.
    const Case cases[] = {
        {1252, 1200, BYTES("\x80"), true, false, BYTES("\xAC\x20")},
        {1252, 1200, BYTES("A\x81" "B"), true, true, BYTES("A\0B\0")},         // unmapped: dropped
        {28591, 1200, BYTES("\x80"), true, false, BYTES("\xAC\x20")},          // the 1252 mapping
        {28592, 1200, BYTES("\x85\x80"), true, false, BYTES("\x85\0\xAC\x20")},
        {1200, 20127, BYTES("\xA0\0"), true, false, " "},
        {1200, 932, BYTES("\xA0\0"), true, false, " "},
        {932, 1200, " ", true, false, BYTES(" \0")},
        {932, 1200, BYTES("\x82\xA0"), true, false, BYTES("\x42\x30")},
        {932, 1200, BYTES("\xA0"), true, false, BYTES("\xF0\xF8")},
        {1200, 932, BYTES("\xF0\xF8"), true, false, BYTES("\xA0")},
        {37, 1200, BYTES("\xC1\0"), true, false, BYTES("A\0\0\0")},
        {1200, 37, BYTES("A\0\0\0"), true, false, BYTES("\xC1\0")},
        {37, 65001, BYTES("\xC8\x85\x93\x93\x96"), true, false, "Hello"},
        // A pair that is not mapped whose lead byte is: the lead byte alone, then the next.
        {936, 1200, BYTES("\x80" "A"), true, false, BYTES("\xAC\x20" "A\0")},
        {932, 65001, BYTES("\xA1" "A"), true, false, "\xEF\xBD\xA1" "A"},
        // Neither the pair nor the lead byte: the lead byte is dropped, the scan goes on.
        {932, 1200, BYTES("\x85\x40" "A"), true, true, BYTES("@\0A\0")},
        {932, 65001, BYTES("\x85\x40" "A"), true, true, "@A"},
        {932, 65001, BYTES("A\x82"), true, true, "A"},                          // cut-off pair
        {10001, 65001, BYTES("\xFD\x82\xA0"), true, false, "\xC2\xA9\xE3\x81\x82"},
        {65001, 10001, "\xC2\xA9\xE3\x81\x82\xC2\xA0", true, false, BYTES("\xFD\x82\xA0\xA0")},
        {28600, 65001, BYTES("\xA1\xBD"), true, false, "\xC4\x84\xE2\x80\x95"},
        {65001, 28600, "\xC4\x84\xE2\x80\x95", true, false, BYTES("\xA1\xBD")},
        {28601, 65001, BYTES("\xA1\xDF"), true, false, "\xE0\xB8\x81\xE0\xB8\xBF"},
        {65001, 28601, "\xE0\xB8\x81\xE0\xB8\xBF", true, false, BYTES("\xA1\xDF")},
        // Between two tables through UTF-16.
        {1252, 850, BYTES("\xE9\xFC"), true, false, BYTES("\x82\x81")},
        {1251, 20866, BYTES("\xCF\xF0\xE8"), true, false, BYTES("\xF0\xD2\xC9")},
        {932, 936, BYTES("\x93\xFA\x96\x7B"), true, false, BYTES("\xC8\xD5\xB1\xBE")},
        {1252, 1251, BYTES("a\xE9" "b"), false, true, "ab"},                     // no é in 1251
        // Arabic-Indic digits become ASCII digits in 1256 and 28596.
        {65001, 1256, "\xD9\xA1\xDB\xB2", true, false, "12"},
        {65001, 28596, "\xD9\xA0", true, false, "0"},
        {65001, 1252, "\xD9\xA1", false, true, ""},
        // 52936 uses the tables of 936.
        {65001, 52936, "\xE4\xB8\xAD", true, false, BYTES("\xD6\xD0")},
        // A NUL is a character in every direction.
        {1252, 65001, BYTES("a\0b"), true, false, BYTES("a\0b")},
        {932, 1200, BYTES("a\0"), true, false, BYTES("a\0\0\0")},
        {1200, 1252, BYTES("a\0\0\0"), true, false, BYTES("a\0")},
    };
    runCases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(CodePageConvert, EngineEdgeCases)
{
    // Input that begins with "%PDF" is copied unchanged whatever the target, and so is input whose
    // target is 0 or equals the source, even for a byte like 81 that 1252 does not map. A
    // byte-order mark in the input overrides the byte order of the source code page and is
    // removed: FE FF makes 1200 read high byte first. The surrogate pair D83D DE00 is U+1F600, F0
    // 9F 98 80 in UTF-8.
    const Case cases[] = {
        {65001, 1200, BYTES("%PDF-1.7 x"), true, false, BYTES("%PDF-1.7 x")},
        {1252, 1252, BYTES("\x81"), true, false, BYTES("\x81")},
        {1252, 0, BYTES("\x81"), true, false, BYTES("\x81")},
        {99, 65001, "A", false, false, ""},
        {65001, -5, "A", false, false, ""},
        {65001, 1252, BYTES("\xEF\xBB\xBF"), true, false, ""},
        {65001, 1252, BYTES("\xEF\xBB\xBF" "A"), true, false, "A"},
        {1200, 65001, BYTES("\xFE\xFF\0A"), true, false, "A"},
        {1201, 65001, BYTES("\xFF\xFE" "A\0"), true, false, "A"},
        {1252, 1201, "AB", true, false, BYTES("\0A\0B")},
        {20127, 1252, BYTES("A\xE9"), true, false, BYTES("A\xE9")},
        {20127, 65001, BYTES("A\xE9"), true, true, "A"},
        {20127, 1200, BYTES("A\xE9"), true, true, BYTES("A\0")},
        {1200, 65001, BYTES("\x3D\xD8\0\xDE"), true, false, "\xF0\x9F\x98\x80"},
        {1200, 65001, BYTES("\0\xD8" "A\0"), true, true, "\xEF\xBF\xBD" "A"},  // lone: U+FFFD
        {10004, 65001, BYTES("A\xA8\xA9" "B"), true, false, "A()B"},             // stored order
        {10004, 65001, BYTES("\xC7\xC8"), true, false, "\xD8\xA7\xD8\xA8"},       // letters stay
        {65001, 28591, "\xE2\x82\xAC", true, false, BYTES("\x80")},
        {65001, 1252, "x\xE4\xB8\xAD" "y", false, true, "xy"},
        {65001, 12000, "A\xF0\x9F\x98\x80", true, false, BYTES("A\0\0\0\0\xF6\x01\0")},
        {65001, 12001, "A", true, false, BYTES("\0\0\0A")},
        {65006, 65001, BYTES("\0\0\0A"), true, false, "A"},
        {12000, 1252, BYTES("\xE9\0\0\0"), true, false, BYTES("\xE9")},
        {12000, 12001, BYTES("A\0\0\0"), true, false, BYTES("\0\0\0A")},
        {65005, 12000, BYTES("A\0\0\0"), true, false, BYTES("A\0\0\0")},
        // Invalid UTF-8 is dropped by its maximal invalid subpart, never eating valid text.
        {65001, 1200, BYTES("\xC3" "A"), true, true, BYTES("A\0")},
        {65001, 1252, BYTES("\xC0\xAF" "B"), true, true, "B"},
        {65001, 1252, BYTES("\xE2\x82" "B\xC3\xA9"), true, true, BYTES("B\xE9")},
    };
    runCases(cases, sizeof(cases) / sizeof(cases[0]));
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    // The preamble is written for UTF-16 but not for UTF-32: "A" alone takes 4 bytes in 12000, so
    // the size of 4 checked below leaves no room for a mark.
    EXPECT_TRUE(ec.EncConvertWithPreamble(1252, 1200, (const unsigned char *)"A", 1, out, log));
    EXPECT_EQ(hex(BYTES("\xFF\xFE" "A\0")), hex(std::string((const char *)out.getData2(), out.getSize())));
    DataBuffer out2;
    EXPECT_TRUE(ec.EncConvertWithPreamble(1252, 12000, (const unsigned char *)"A", 1, out2, log));
    EXPECT_EQ(4u, out2.getSize());
}

// A code page that is neither known nor has a table fails on either side, with a reason.
TEST(CodePageConvert, UnknownCodePagesFail)
{
    // 51950 is a number that the charset lookup can return for "euc-tw", so a name that resolves
    // does not imply a code page that converts.
    for (int cp : {101, 1000, 12345, 51950, 65002}) {
        EXPECT_FALSE(EncodingConvert::isSupportedCodePage(cp)) << cp;
        Result a = conv(cp, 65001, "abc");
        EXPECT_FALSE(a.ok) << cp;
        EXPECT_EQ("", a.out);
        Result b = conv(65001, cp, "abc");
        EXPECT_FALSE(b.ok) << cp;
    }
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    // The single-step conversions refuse the unknown code page too, not just the EncConvert route.
    EXPECT_FALSE(ec.convertToUnicodeHC(12345, (const unsigned char *)"a", 1, out, log));
    EXPECT_FALSE(ec.convertFromUnicodeHC(12345, (const unsigned char *)"a\0", 2, out, log));
    // This returns true even for a code page without a table, so its result does not tell whether
    // conversion is possible; isSupportedCodePage does.
    EXPECT_TRUE(ec.ensureHashToUnicode(12345, log));
    EXPECT_TRUE(ec.ensureHashFromUnicode(936, log));
    for (int cp : {37, 437, 932, 936, 949, 950, 1361, 10001, 51932, 51936, 51949, 52936, 20127, 55000, 65000, 50225})
        EXPECT_TRUE(EncodingConvert::isSupportedCodePage(cp)) << cp;
}

// US-ASCII into UTF-8 drops the bytes that are not 7-bit from what it appends, never from
// what the buffer already held.
TEST(CodePageConvert, AsciiToUtf8KeepsEarlierOutput)
{
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    // The buffer already holds an é, whose two bytes are both above 7F. Filtering the whole buffer
    // after the conversion would remove them, while the expected result is C3 A9 61 62, with only
    // the FF gone.
    out.append("\xC3\xA9", 2);
    EXPECT_TRUE(ec.EncConvert(20127, 65001, (const unsigned char *)"a\xFF" "b", 3, out, log));
    EXPECT_EQ(hex("\xC3\xA9" "ab"), hex(std::string((const char *)out.getData2(), out.getSize())));
}

TEST(CodePageConvert, Iso2022AndUtf7AndGsm)
{
    // ESC $ B switches to JIS X 0208, where 24 22 is the kana, and ESC ( B switches back to ASCII
    // before the A.
    const std::string jis = BYTES("\x1B$B$\"\x1B(B" "A");  // あA
    Result a = conv(50220, 65001, jis);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ("\xE3\x81\x82" "A", a.out);
    // The encoder has to return to ASCII before the A, so the output matches the hand-written
    // sequence byte for byte.
    EXPECT_EQ(hex(jis), hex(conv(65001, 50221, "\xE3\x81\x82" "A").out));
    // Neither side is Unicode here: the escape sequences are decoded and the text is encoded again
    // as Shift_JIS, 82 A0.
    EXPECT_EQ(hex(BYTES("\x82\xA0" "A")), hex(conv(50222, 932, jis).out));
    Result bad = conv(65001, 50220, "\xD0\x96");  // Cyrillic Zhe exists in JIS X 0208
    EXPECT_TRUE(bad.ok);
    Result none = conv(65001, 50220, "\xC3\xA9");  // é has no place in ISO-2022-JP
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.hadError);

    // ESC $ ) C announces the Korean set once at the start. After that 0E shifts into it, 30 21 is
    // the syllable, and 0F shifts back to ASCII.
    const std::string kr = BYTES("\x1B$)C\x0E\x30\x21\x0F");  // 가
    EXPECT_EQ("\xEA\xB0\x80", conv(50225, 65001, kr).out);
    EXPECT_EQ(hex(kr), hex(conv(65001, 50225, "\xEA\xB0\x80").out));

    // U+263A is the bits 001001 100011 1010, padded to 101000, which gives J, j, o in base64. The
    // first "-" after them closes the shifted run and the second is the literal one from the text;
    // with a single "-" the literal would be lost on decoding.
    EXPECT_EQ("Hi Mom -+Jjo--", conv(65001, 65000, "Hi Mom -\xE2\x98\xBA-").out);
    EXPECT_EQ("Hi Mom -\xE2\x98\xBA-!", conv(65000, 65001, "Hi Mom -+Jjo--!").out);
    EXPECT_EQ(hex(BYTES("\x3A\x26")), hex(conv(65000, 1200, "+Jjo-").out));

    // In the GSM alphabet "@" is the byte 0, so correct output can begin with a NUL and has to be
    // handled by size.
    EXPECT_EQ(hex(BYTES("\x00" "A")), hex(conv(65001, 55000, "@A").out));
    EXPECT_EQ("@A", conv(55000, 65001, BYTES("\x00" "A")).out);
    EXPECT_EQ(hex(BYTES("@\0A\0")), hex(conv(55000, 1200, BYTES("\x00" "A")).out));
    EXPECT_EQ(hex(BYTES("\x00")), hex(conv(1252, 55000, "@").out));
}

TEST(CodePageConvert, CharsetNames)
{
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    StringBuffer from("Shift_JIS"), to("utf-16be");
    EXPECT_TRUE(ec.ChConvert(from, to, (const unsigned char *)"\x82\xA0", 2, out, log));
    EXPECT_EQ(hex(BYTES("\x30\x42")), hex(std::string((const char *)out.getData2(), out.getSize())));
    StringBuffer unknown("no-such-charset"), utf8("utf-8");
    // Each call gets a buffer of its own, because a conversion appends to what the buffer already
    // holds.
    DataBuffer out2;
    EXPECT_FALSE(ec.ChConvert(unknown, utf8, (const unsigned char *)"a", 1, out2, log));
    EXPECT_EQ(0u, out2.getSize());

    DataBuffer out3;
    // Here the source is a name and the destination a number; ChConvert3p below takes them the
    // other way round.
    EXPECT_TRUE(ec.ChConvert2p("gb2312", 65001, (const unsigned char *)"\xD6\xD0", 2, out3, log));
    EXPECT_EQ("\xE4\xB8\xAD", std::string((const char *)out3.getData2(), out3.getSize()));
    DataBuffer out4;
    EXPECT_TRUE(ec.ChConvert3p(65001, "big5", (const unsigned char *)"\xE4\xB8\xAD", 3, out4, log));
    EXPECT_EQ(hex(BYTES("\xA4\xA4")), hex(std::string((const char *)out4.getData2(), out4.getSize())));
    DataBuffer out5;
    // An unknown destination name is not an error for ChConvert3: it writes UTF-8 and returns
    // true, whereas ChConvert above fails on an unknown source name. A misspelt target therefore
    // does not show in the result.
    StringBuffer nowhere("klingon");
    EXPECT_TRUE(ec.ChConvert3(1252, nowhere, (const unsigned char *)"\xE9", 1, out5, log));  // UTF-8
    EXPECT_EQ("\xC3\xA9", std::string((const char *)out5.getData2(), out5.getSize()));
    DataBuffer out6;
    StringBuffer u16("utf-16");
    // The name "utf-16" selects 1200, and this variant puts FF FE before the text.
    EXPECT_TRUE(ec.ChConvert3_withPreamble(1252, u16, (const unsigned char *)"A", 1, out6, log));
    EXPECT_EQ(hex(BYTES("\xFF\xFE" "A\0")), hex(std::string((const char *)out6.getData2(), out6.getSize())));
}

TEST(CodePageConvert, ErrorActions)
{
    // One engine serves the whole test, because the replacement bytes and the alternate code page
    // are settings that conv does not touch. Their order counts: each call sees what was set last.
    EncodingConvert ec;
    // Replacement bytes go into the output as they are and are not converted. In UTF-16 output the
    // two question marks form one unit, 3F 3F, so the caller has to supply them already encoded
    // for the destination.
    const unsigned char q[2] = {'?', '?'};
    ec.setDefBytes(q, 2);
    // From a table-driven code page.
    EXPECT_EQ(hex(BYTES("a\0?" "?" "b\0")), hex(conv(1252, 1200, BYTES("a\x81" "b"), 1, &ec).out));
    // Action 2 writes the source bytes as a hexadecimal reference, so byte 81 becomes &#x81;.
    EXPECT_EQ("a&#x81;b", conv(1252, 65001, BYTES("a\x81" "b"), 2, &ec).out);
    // Action 7 copies the source byte unchanged, so the result need not be valid UTF-8.
    EXPECT_EQ(hex(BYTES("a\x81" "b")), hex(conv(1252, 65001, BYTES("a\x81" "b"), 7, &ec).out));
    // Action 8 takes the byte's value as the character number: 81 becomes U+0081, which is C2 81
    // in UTF-8.
    EXPECT_EQ("a\xC2\x81" "b", conv(1252, 65001, BYTES("a\x81" "b"), 8, &ec).out);
    // The pair is reported as one unit. This differs from action 0, which drops only the lead byte
    // 85 and keeps the 40 as "@".
    EXPECT_EQ("a&#x8540;b", conv(932, 65001, BYTES("a\x85\x40" "b"), 2, &ec).out);
    // Into a table-driven code page.
    Result r = conv(65001, 1252, "a\xE4\xB8\xAD" "b", 2, &ec);
    // A replacement was written, yet the result is still false, since the destination has no such
    // character.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ("a&#xE4B8AD;b", r.out);  // the character's bytes in the source code page
    EXPECT_EQ("a??b", conv(65001, 1252, "a\xE4\xB8\xAD" "b", 1, &ec).out);
    EXPECT_EQ("a\xE4\xB8\xAD" "b", conv(65001, 1252, "a\xE4\xB8\xAD" "b", 7, &ec).out);
    // The same character U+4E2D now shows as 2D4E, because the digits follow the byte order of the
    // source and are not the character number.
    EXPECT_EQ("a&#x2D4E;b", conv(1200, 1252, BYTES("a\0\x2D\x4E" "b\0"), 2, &ec).out);
    // With action 6 a character the destination lacks is written in this other code page, so the
    // 1252 output below contains three UTF-8 bytes.
    ec.setAltDestCodepage(65001);
    EXPECT_EQ("a\xE4\xB8\xAD" "b", conv(65001, 1252, "a\xE4\xB8\xAD" "b", 6, &ec).out);
    // The alternate code page has no character for the byte either: nothing is written.
    EXPECT_EQ(hex(BYTES("a\0b\0")), hex(conv(1252, 1200, BYTES("a\x81" "b"), 6, &ec).out));
    // Invalid UTF-8.
    EXPECT_EQ("a&#xC3;b", conv(65001, 1252, BYTES("a\xC3" "b"), 2, &ec).out);
    // With no replacement bytes set, action 1 has nothing to write and the invalid byte simply
    // disappears.
    ec.setDefBytes(nullptr, 0);
    EXPECT_EQ("ab", conv(65001, 1252, BYTES("a\xC3" "b"), 1, &ec).out);
    EXPECT_EQ(0, EncodingConvert().getErrorAction());
}

// Real text in the double-byte code pages agrees with glibc's converters.
TEST(CodePageConvert, DoubleByteTextAgreesWithIconv)
{
    if (!velmora_test::iconvAvailable()) VM_SKIP(package) << "iconv not installed";
    // The shared text mixes Japanese, Chinese, Korean, Greek and Cyrillic, so a code page can meet
    // characters it lacks. What is then left out has to match iconv as well.
    const std::string text =
        "Mixed text: \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"
        " \xE4\xB8\xAD\xE6\x96\x87 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xE2\x97\x8B\xE2\x96\xB3 "
        "\xEF\xBC\xA1\xEF\xBD\x81 \xCE\xB1\xCE\xB2 \xD0\x96\r\n";
    // Pairs a code page number with iconv's name for it and a sample in the script that code page
    // is made for.
    struct Peer {
        int cp;
        const char *name;
        std::string sample;
    } peers[] = {
        {932, "CP932", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 \xEF\xBD\xB1"},
        {936, "CP936", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB1\x89\xE5\xAD\x97 \xE2\x82\xAC"},
        {949, "CP949", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\x98\xA0"},
        {950, "CP950", "\xE4\xB8\xAD\xE6\x96\x87\xE7\xB9\x81\xE9\xAB\x94"},
        {51932, "EUC-JP-MS", "\xE6\x97\xA5\xE6\x9C\xAC \xEF\xBD\xB1"},
        {51949, "EUC-KR", "\xED\x95\x9C\xEA\xB5\xAD"},
        {1361, "JOHAB", "\xED\x95\x9C\xEA\xB5\xAD"},
    };
    // Decoding starts from iconv's bytes and not from the engine's own, so an encoding mistake
    // cannot be hidden by a matching decoding mistake.
    for (const Peer &p : peers) {
        std::string all = p.sample + " " + text;
        velmora_test::IconvResult enc = velmora_test::runIconv(all, "UTF-8", p.name);
        Result ours = conv(65001, p.cp, all);
        EXPECT_EQ(hex(enc.out), hex(ours.out)) << p.cp;
        // The engine may report failure exactly when iconv did not get through the text cleanly.
        EXPECT_EQ(enc.clean, ours.ok) << p.cp;
        velmora_test::IconvResult dec = velmora_test::runIconv(enc.out, p.name, "UTF-8");
        Result back = conv(p.cp, 65001, enc.out);
        EXPECT_EQ(hex(dec.out), hex(back.out)) << p.cp;
        // These bytes were all produced by iconv for this code page, so each one has to decode.
        EXPECT_FALSE(back.hadError) << p.cp;
    }
}

namespace {

// Characters from the ranges the tables cover (ASCII, Latin, Greek, Cyrillic, Arabic, Thai,
// kana, Han, Hangul, the Private Use Area) as UTF-8, with stray bytes and cut sequences.
std::string mixedUtf8(std::mt19937 &rng, int count)
{
    // Each row is a first and last character, both included. The rows leave out D800 to DFFF, so
    // the three-byte branch below never encodes a surrogate.
    static const unsigned ranges[][2] = {{0x20, 0x7E}, {0x80, 0x24F}, {0x370, 0x4FF}, {0x600, 0x6FF},
                                         {0xE00, 0xE7F}, {0x2000, 0x266F}, {0x3000, 0x30FF}, {0x4E00, 0x9FA5},
                                         {0xAC00, 0xD7A3}, {0xE000, 0xF8FF}, {0xFF00, 0xFFEF}, {0x10000, 0x1F6FF}};
    std::string s;
    for (int i = 0; i < count; i++) {
        // One draw of 0 to 39 picks the kind of item: 0 is a stray byte, 1 to 11 are ASCII, and 12
        // to 39 go through the rows by remainder. For example, 19 picks row 7, the Han characters.
        unsigned r = rng() % 40;
        if (r == 0) {
            s += (char)(0x80 + rng() % 0x80);  // a stray byte
            continue;
        }
        // The 12 in the remainder is the number of rows above, and the two have to change
        // together.
        const unsigned *g = ranges[r < 12 ? 0 : r % 12];
        // The plus one makes the last character reachable: 0x20 to 0x7E is a span of 95.
        unsigned c = g[0] + rng() % (g[1] - g[0] + 1);
        char buf[4];
        int n;
        if (c < 0x80) {
            buf[0] = (char)c;
            n = 1;
        } else if (c < 0x800) {
            buf[0] = (char)(0xC0 | (c >> 6));
            buf[1] = (char)(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            // For U+4E2D the three bytes are E0 plus 4, 80 plus 38 and 80 plus 2D, that is E4 B8
            // AD.
            buf[0] = (char)(0xE0 | (c >> 12));
            buf[1] = (char)(0x80 | ((c >> 6) & 0x3F));
            buf[2] = (char)(0x80 | (c & 0x3F));
            n = 3;
        } else {
            buf[0] = (char)(0xF0 | (c >> 18));
            buf[1] = (char)(0x80 | ((c >> 12) & 0x3F));
            buf[2] = (char)(0x80 | ((c >> 6) & 0x3F));
            buf[3] = (char)(0x80 | (c & 0x3F));
            n = 4;
        }
        // Dropping the last byte leaves a lead byte without its full tail, directly before the
        // next item. For an ASCII character n becomes 0 and nothing is appended.
        if (rng() % 50 == 0) n--;  // a cut sequence
        s.append(buf, (size_t)n);
    }
    return s;
}

} // namespace

// Random bytes through every table-driven code page: no fault, the output bounded, and the
// way back through UTF-16 reproduces what the table decoded.
TEST(CodePageConvert, RandomInputEveryCodePage)
{
    // The constant seed gives the same sequence on every run, so a failure can be repeated. The
    // code pages share this one generator, so the input for each depends on the slots before it.
    std::mt19937 rng(7);
    for (int i = 0; i < CodePageTables::numSlots(); i++) {
        int cp = CodePageTables::atSlot(i)->codePage;
        std::string in = enctest::randomBytes(rng, 3000);
        Result u16 = conv(cp, 1200, in);
        // Random bytes often cannot be decoded, but that sets only hadError, so the result has to
        // stay true.
        EXPECT_TRUE(u16.ok) << cp;
        // No source byte may yield more than one UTF-16 unit, so 3000 bytes give at most 6000.
        EXPECT_LE(u16.out.size(), in.size() * 2) << cp;
        Result u8 = conv(cp, 65001, in);
        EXPECT_TRUE(u8.ok) << cp;
        // The direct road to UTF-8 has to agree with the road through UTF-16, including which
        // bytes are dropped.
        EXPECT_EQ(hex(conv(1200, 65001, u16.out).out), hex(u8.out)) << cp;
        {
            // The decoded text is compared, not the bytes: back can differ from in, because bytes
            // that did not decode are already gone.
            Result back = conv(1200, cp, u16.out);
            Result again = conv(cp, 1200, back.out);
            EXPECT_EQ(hex(u16.out), hex(again.out)) << cp;
        }
        // UTF-8 into the code page directly gives what the road through UTF-16 gives.
        std::string utf8 = mixedUtf8(rng, 600);
        Result direct = conv(65001, cp, utf8);
        // The inner conversion has dropped the stray and cut bytes before the second one runs, so
        // its errors do not show in via. That is why hadError is not compared. The ok flags can
        // be, since bad source bytes alone do not make ok false.
        Result via = conv(1200, cp, conv(65001, 1200, utf8).out);
        EXPECT_EQ(hex(via.out), hex(direct.out)) << cp;
        EXPECT_EQ(via.ok, direct.ok) << cp;
        // Random UTF-16 into the code page: whatever fits comes out, nothing crashes.
        std::string units = enctest::randomBytes(rng, 2001);
        // 2001 is odd, so the input also ends in half a UTF-16 unit. The results of these two
        // calls are ignored; the calls only have to return.
        conv(1200, cp, units);
        conv(65001, cp, enctest::randomBytes(rng, 1000));
    }
}
