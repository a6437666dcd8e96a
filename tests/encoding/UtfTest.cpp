// UTF-8, UTF-16, UTF-32, the six-byte form and GSM 03.38. The UTF-8 readers are checked on
// the cases of Markus Kuhn's UTF-8 decoder stress test and on random byte soup against
// Python's strict decoder (validity) and its "ignore" and "replace" handlers (what is dropped,
// what becomes U+FFFD).
#include <gtest/gtest.h>

#include <cstring>

#include "EncTestUtil.h"
#include "encoding/Utf.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace enctest;

namespace {

// Built from pointer and size, so the zero bytes that fill UTF-16 and UTF-32 output stay in the
// string.
std::string dbStr(const DataBuffer &db) { return std::string((const char *)db.getData2(), db.getSize()); }

std::string toUtf16(const std::string &s, bool *valid = nullptr)
{
    // One unit per input byte is enough: a one-byte character gives one unit and a four-byte one
    // gives two. The extra element keeps the buffer non-empty when s is empty.
    std::vector<uint16_t> out(s.size() + 1);
    bool v;
    size_t n = _vmUtf::utf8ToUtf16Raw(u8(s), s.size(), out.data(), v);
    if (valid) *valid = v;
    // The units are taken as they lie in memory, so the result compares with Python's utf-16-le
    // only on a little-endian processor.
    return std::string((const char *)out.data(), n * 2);
}

// The output is returned even when the converter reports false, because the tests also check what
// is left after malformed bytes are dropped.
std::string toUtf32(const std::string &s, bool bigEndian, bool *ok = nullptr)
{
    DataBuffer db;
    bool r = _vmUtf::utf8toUtf32(bigEndian, u8(s), (unsigned)s.size(), db);
    if (ok) *ok = r;
    return dbStr(db);
}

// utf16FromUtf8 over NUL-terminated text, as the foundation's strings call it.
std::string viaSingleDecoder(const std::string &s)
{
    // The decoder gets no length, only the index it moves forward, so the zero added here is the
    // one thing that marks the end of the text.
    std::string z = s + '\0';
    std::string out;
    unsigned i = 0;
    while (i < s.size() && z[i] != 0) {
        unsigned before = i;
        // The call moves i past what it read, whether that was a character or a malformed piece.
        // The two checks below hold it to at least one byte and to stopping at the terminator.
        uint32_t v = _vmUtf::utf16FromUtf8(u8(z), i);
        EXPECT_GT(i, before);
        EXPECT_LE(i, s.size());   // never past the terminator
        // One 32-bit value carries one or two units. A zero trailing unit means there was no pair:
        // U+1F600 gives D83D and DE00, while U+20AC gives 20AC and 0, and only the first is
        // appended.
        uint16_t a = _vmUtf::leadingUtf16Char(v), b = _vmUtf::trailingUtf16Char(v);
        out.append((const char *)&a, 2);
        if (b) out.append((const char *)&b, 2);
    }
    return out;
}

// Markus Kuhn's stress-test cases (sections 1 to 5), each between "a" and "z".
std::vector<std::string> kuhnCases()
{
    std::vector<std::string> v;
    // The letters on both sides show whether a reader swallows a good neighbour: if a cut sequence
    // took the next byte with it, the "z" would be missing from the output.
    auto add = [&](const std::string &h) { v.push_back("a" + unhex(h) + "z"); };
    add("CEBAE1BDB9CF83CEBCCEB5");                                                  // 1
    for (const char *h : {"C280", "E0A080", "F0908080", "F888808080", "FC8480808080"}) add(h);   // 2.1
    for (const char *h : {"7F", "DFBF", "EFBFBF", "F7BFBFBF", "FBBFBFBFBF", "FDBFBFBFBFBF"}) add(h);
    for (const char *h : {"ED9FBF", "EE8080", "EFBFBD", "F48FBFBF", "F4908080"}) add(h);            // 2.3
    for (const char *h : {"80", "BF", "80BF", "80BF80", "80BF80BF", "80BF80BF80", "80BF80BF80BF",
                          "80BF80BF80BF80"})
        add(h);                                                                                       // 3.1
    // All 64 continuation bytes in one run with no lead before them, so each is malformed by
    // itself.
    std::string allCont;
    for (int c = 0x80; c <= 0xBF; ++c) allCont += (char)c;
    v.push_back("a" + allCont + "z");
    // The space is not a continuation byte, so each lead is cut off at once, and both the space
    // and the "z" must survive.
    for (int c = 0xC0; c <= 0xFD; ++c) {                                                            // 3.2
        std::string s = "a";
        s += (char)c;
        s += " z";
        v.push_back(s);
    }
    // Collects the same incomplete sequences with nothing between them, so each one has to end
    // where the next lead begins.
    std::string concat;
    for (const char *h : {"C0", "E080", "F08080", "F8808080", "FC80808080", "DF", "EFBF", "F7BFBF",
                          "FBBFBFBF", "FDBFBFBFBF"}) {                                              // 3.3
        add(h);
        concat += unhex(h);
    }
    v.push_back("a" + concat + "z");                                                                  // 3.4
    for (const char *h : {"FE", "FF", "FEFEFFFF"}) add(h);                                           // 3.5
    for (const char *h : {"C0AF", "E080AF", "F08080AF", "F8808080AF", "FC80808080AF"}) add(h);      // 4.1
    for (const char *h : {"C1BF", "E09FBF", "F08FBFBF", "F887BFBFBF", "FC83BFBFBFBF"}) add(h);      // 4.2
    for (const char *h : {"C080", "E08080", "F0808080", "F880808080", "FC8080808080"}) add(h);      // 4.3
    for (const char *h : {"EDA080", "EDADBF", "EDAE80", "EDAFBF", "EDB080", "EDBE80", "EDBFBF"}) add(h);   // 5.1
    for (const char *h : {"EDA080EDB080", "EDA080EDBFBF", "EDADBFEDB080", "EDADBFEDBFBF", "EDAE80EDB080",
                          "EDAE80EDBFBF", "EDAFBFEDB080", "EDAFBFEDBFBF"})
        add(h);                                                                                       // 5.2
    for (const char *h : {"EFBFBE", "EFBFBF", "EFB790", "EFB7AF"}) add(h);                           // 5.3
    // Truncated at the very end of the data.
    v.push_back(unhex("61E282"));
    v.push_back(unhex("61F09F98"));
    v.push_back(unhex("61C3"));
    return v;
}

// Python's verdict per case: strict validity, "ignore" and "replace" as UTF-16LE, "ignore"
// as UTF-32LE and UTF-32BE.
struct PyVerdict {
    bool valid;
    // Raw bytes, already turned back from the hex that Python prints.
    std::string ignore16, replace16, ignore32le, ignore32be;
};

// Runs Python once for the whole list: one line of hex per case goes in, one line of five fields
// comes back, in the same order. Verdict i therefore belongs to case i.
std::vector<PyVerdict> pythonVerdicts(const std::vector<std::string> &cases)
{
    std::string in;
    // Hex keeps newlines and zero bytes inside a case from breaking the line format. An empty case
    // would become a blank line, which the script skips, so callers must pass non-empty cases.
    for (const auto &c : cases) in += hex(c) + "\n";
    // An empty result is printed as "-", since the reader below splits on white space and would
    // lose an empty field. The lone byte 80, for example, prints "0 - fdff - -": nothing is left
    // under "ignore", and one U+FFFD appears under "replace".
    std::string out = python(
        "import sys\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "  if not line: continue\n"
        "  b=bytes.fromhex(line)\n"
        "  try: b.decode('utf-8'); ok='1'\n"
        "  except UnicodeDecodeError: ok='0'\n"
        "  ig=b.decode('utf-8','ignore'); rp=b.decode('utf-8','replace')\n"
        "  print(ok, ig.encode('utf-16-le').hex() or '-', rp.encode('utf-16-le').hex() or '-',"
        " ig.encode('utf-32-le').hex() or '-', ig.encode('utf-32-be').hex() or '-')\n",
        in);
    std::vector<PyVerdict> v;
    std::istringstream is(out);
    std::string ok, a, b, c, d;
    while (is >> ok >> a >> b >> c >> d) {
        // Undoes the "-" placeholder, which is not hex.
        auto un = [](const std::string &h) { return h == "-" ? std::string() : unhex(h); };
        v.push_back({ok == "1", un(a), un(b), un(c), un(d)});
    }
    return v;
}

// Holds every reader to the same verdict. The validity check and the two buffer converters must
// agree with strict decoding, the converters' output with "ignore", and the single-character
// decoder, which substitutes instead of dropping, with "replace".
void checkAgainstPython(const std::vector<std::string> &cases)
{
    std::vector<PyVerdict> py = pythonVerdicts(cases);
    // Must be an ASSERT: the loop indexes py by case number, so a short answer from Python would
    // be read past its end.
    ASSERT_EQ(py.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string &c = cases[i];
        SCOPED_TRACE(hex(c));
        // A limit of 0 selects the default of 131072 bytes. Cases must stay shorter than that, or
        // a bad byte beyond it would go unseen here while Python still reports it.
        EXPECT_EQ(_vmUtf::isValidUtf8(u8(c), (unsigned)c.size(), 0), py[i].valid);
        bool valid;
        EXPECT_EQ(toUtf16(c, &valid), py[i].ignore16);
        EXPECT_EQ(valid, py[i].valid);
        bool ok;
        EXPECT_EQ(toUtf32(c, false, &ok), py[i].ignore32le);
        EXPECT_EQ(ok, py[i].valid);
        EXPECT_EQ(toUtf32(c, true), py[i].ignore32be);
        // The single decoder's loop stops at the first zero byte, so text containing one would be
        // compared only in part.
        if (c.find('\0') == std::string::npos) {
            EXPECT_EQ(viaSingleDecoder(c), py[i].replace16);
        }
    }
}

} // namespace

// ---------------------------------------------------------------- checks

TEST(Utf8Check, EdgeCases)
{
    EXPECT_TRUE(_vmUtf::isValidUtf8(u8("\x7F\x41"), 2, 0));
    EXPECT_FALSE(_vmUtf::isValidUtf8(u8("\xC3"), 1, 0));
    EXPECT_TRUE(_vmUtf::isValidUtf8(u8("\xEF\xBB\xBF"), 3, 0));
    // The third argument limits how many bytes are examined. The bad byte is at index 2, so a
    // limit of 2 leaves it out and a limit of 3 takes it in.
    EXPECT_TRUE(_vmUtf::isValidUtf8(u8("\x41\x41\xFF"), 3, 2));
    EXPECT_FALSE(_vmUtf::isValidUtf8(u8("\x41\x41\xFF"), 3, 3));
    EXPECT_TRUE(_vmUtf::isValidUtf8(nullptr, 0, 0));
    // A sequence that starts before the limit is examined whole.
    EXPECT_FALSE(_vmUtf::isValidUtf8(u8("\x41\xE2\x82"), 3, 2));
    EXPECT_TRUE(_vmUtf::isValidUtf8(u8("\x41\xE2\x82\xAC\xFF"), 5, 2));
    // The default limit is 131072 bytes.
    std::string big(131072, 'a');
    big += '\xFF';
    // The bad byte is at index 131072, the first one beyond the default, so 0 accepts the text and
    // the larger explicit limit finds the byte.
    EXPECT_TRUE(_vmUtf::isValidUtf8(u8(big), (unsigned)big.size(), 0));
    EXPECT_FALSE(_vmUtf::isValidUtf8(u8(big), (unsigned)big.size(), 200000));

    // E0 must be followed by A0 or higher; with 80 the three bytes are an overlong form.
    EXPECT_FALSE(_vmUtf::isLegalUtf8(u8("\xE0\x80\x80"), 3));
    EXPECT_FALSE(_vmUtf::isLegalUtf8(u8("\xED\xA0\x80"), 3));   // an encoded surrogate
    EXPECT_TRUE(_vmUtf::isLegalUtf8(u8("\xED\x9F\xBF"), 3));
    // F4 90 80 80 would be 0x110000, one past the last code point; F4 8F BF BF below is 0x10FFFF,
    // the last one.
    EXPECT_FALSE(_vmUtf::isLegalUtf8(u8("\xF4\x90\x80\x80"), 4));
    EXPECT_TRUE(_vmUtf::isLegalUtf8(u8("\xF4\x8F\xBF\xBF"), 4));
    EXPECT_FALSE(_vmUtf::isLegalUtf8(u8("\xC0\xAF"), 2));
    EXPECT_FALSE(_vmUtf::isLegalUtf8(u8("\xF5\x80\x80\x80"), 4));
    // No legal form has five bytes, so the length alone must decide: the literal holds just two
    // bytes, counting its terminator.
    EXPECT_FALSE(_vmUtf::isLegalUtf8(u8("\x41"), 5));

    // The count is of bytes really present: three for the whole sequence, two when the data ends
    // early, one when the next byte is not a continuation, and zero for no data.
    EXPECT_EQ(_vmUtf::NumUtf8Bytes(u8("\xE2\x82\xAC"), 3), 3);
    EXPECT_EQ(_vmUtf::NumUtf8Bytes(u8("\xE2\x82"), 2), 2);
    EXPECT_EQ(_vmUtf::NumUtf8Bytes(u8("\xE2\x41\x41"), 3), 1);
    EXPECT_EQ(_vmUtf::NumUtf8Bytes(u8("A"), 0), 0);
    EXPECT_TRUE(_vmUtf::hasUtf8Preamble(u8("\xEF\xBB\xBFx"), 4));
    EXPECT_FALSE(_vmUtf::hasUtf8Preamble(u8("\xEF\xBB"), 2));
}

TEST(Utf8Check, SingleDecoder)
{
    unsigned i = 0;
    uint32_t v = _vmUtf::utf16FromUtf8(u8("\xF0\x9F\x98\x80"), i);
    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to D800 and its lower
    // ten, 0x200, to DC00.
    EXPECT_EQ(_vmUtf::leadingUtf16Char(v), 0xD83D);
    EXPECT_EQ(_vmUtf::trailingUtf16Char(v), 0xDE00);
    EXPECT_EQ(i, 4u);
    // The overlong "/" is not a solidus.
    i = 0;
    EXPECT_EQ(_vmUtf::utf16FromUtf8(u8("\xC0\xAF"), i), 0xFFFDu);
    // C0 can start no legal sequence, so it is consumed alone and AF is left for the next call.
    EXPECT_EQ(i, 1u);
    // A truncated sequence stops at the terminator.
    i = 0;
    EXPECT_EQ(_vmUtf::utf16FromUtf8(u8("\xE2\x82"), i), 0xFFFDu);
    // E2 82 is a proper beginning of a character, so both bytes are covered by a single U+FFFD.
    EXPECT_EQ(i, 2u);
    unsigned len;
    // The missing byte AC is there in memory, but the stated length of 2 rules it out: the result
    // is invalid and len covers just the two bytes that count.
    EXPECT_EQ(_vmUtf::decodeUtf8Char(u8("\xE2\x82\xAC"), 2, len), _vmUtf::kInvalid);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(_vmUtf::decodeUtf8Char(u8("\xE2\x82\xAC"), 3, len), 0x20ACu);
    EXPECT_EQ(len, 3u);
}

TEST(Utf8Check, KuhnStressTestAgreesWithPython)
{
    if (!haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    checkAgainstPython(kuhnCases());
}

TEST(Utf8Check, RandomByteSoupAgreesWithPython)
{
    if (!haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    // Bytes drawn mostly from the lead and continuation ranges, so that every kind of
    // malformation turns up.
    std::mt19937 rng(31);
    // The values sit at the edges of the ranges allowed for second bytes: E0 needs A0 to BF, ED 80
    // to 9F, F0 90 to BF and F4 80 to 8F. Leads that are never legal, such as C0 and F5, are mixed
    // in.
    const unsigned char pool[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                  0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    std::vector<std::string> cases;
    for (int k = 0; k < 3000; ++k) {
        std::string s;
        // At least one byte, because pythonVerdicts cannot carry an empty case.
        size_t n = 1 + rng() % 12;
        for (size_t j = 0; j < n; ++j) s += (char)pool[rng() % sizeof pool];
        cases.push_back(s);
    }
    // Long valid text with ASCII runs of every length around the 16-byte blocks.
    std::string text;
    // Each run of 0 to 39 letters is followed by nine bytes holding a two-, a three- and a
    // four-byte character, so these fall at shifting offsets against the blocks.
    for (int k = 0; k < 400; ++k) {
        text += std::string(rng() % 40, 'x');
        text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    }
    cases.push_back(text);
    // FF is malformed wherever it lands, so the verdict must change while the text on both sides
    // still converts.
    text[text.size() / 2] = '\xFF';
    cases.push_back(text);
    checkAgainstPython(cases);
}

// ---------------------------------------------------------------- UTF-32 and UTF-16

TEST(Utf32, EdgeCases)
{
    bool ok;
    // The cut-off lead is dropped and the call reports false, yet the character before it stays in
    // the output.
    EXPECT_EQ(hex(toUtf32("\x41\xC3", false, &ok)), "41000000");
    EXPECT_FALSE(ok);
    EXPECT_EQ(hex(toUtf32("\x41\x80\x42", false, &ok)), "4100000042000000");
    EXPECT_FALSE(ok);
    // A sequence cut short inside the data loses only its own bytes.
    EXPECT_EQ(hex(toUtf32("\xE2\x41", true, &ok)), "00000041");
    EXPECT_EQ(hex(toUtf32("\xF0\x9F\x98\x80", true, &ok)), "0001F600");
    EXPECT_TRUE(ok);
    EXPECT_EQ(toUtf32("", false, &ok), "");
    EXPECT_TRUE(ok);

    // The count passed is in 32-bit units, not bytes. The call must succeed even for values that
    // are no character; the cases below get U+FFFD (EF BF BD) in their place.
    auto from32 = [](std::vector<uint32_t> v) {
        DataBuffer db;
        EXPECT_TRUE(_vmUtf::utf32ToUtf8((const unsigned char *)v.data(), (unsigned)v.size(), db));
        return hex(dbStr(db));
    };
    EXPECT_EQ(from32({0x41, 0xE9, 0x20AC, 0x1F600}), "41C3A9E282ACF09F9880");
    EXPECT_EQ(from32({0x200000}), "EFBFBD");
    EXPECT_EQ(from32({0x110000}), "EFBFBD");
    EXPECT_EQ(from32({0xD800}), "EFBFBD");
    // With this global off, characters above U+FFFF are written as two encoded surrogates of three
    // bytes each: 1F600 is D83D DE00, hence EDA0BD EDB880. Other tests in the process share the
    // flag, so it has to be set back to true before this one ends.
    g_allow_4byte_utf8 = false;
    EXPECT_EQ(from32({0x1F600}), "EDA0BDEDB880");
    // Six bytes hold the longest result, a surrogate pair written as two three-byte forms.
    char buf[6];
    unsigned n;
    EXPECT_TRUE(_vmUtf::oneUtf32ToUtf8(0x10FFFF, buf, n));
    EXPECT_EQ(hex(std::string(buf, n)), "EDAFBFEDBFBF");
    g_allow_4byte_utf8 = true;
    EXPECT_TRUE(_vmUtf::oneUtf32ToUtf8(0x10FFFF, buf, n));
    EXPECT_EQ(hex(std::string(buf, n)), "F48FBFBF");
    EXPECT_FALSE(_vmUtf::oneUtf32ToUtf8(0x41, nullptr, n));

    DataBuffer in, out;
    EXPECT_TRUE(_vmUtf::Utf32ToUtf8(in, out));
    in.append("\x41\0\0", 3);
    // Three bytes do not make up one 32-bit unit, which is a failure, whereas the empty input
    // above is accepted.
    EXPECT_FALSE(_vmUtf::Utf32ToUtf8(in, out));
    in.append("\0\x42", 2);   // 5 bytes: one unit, the last byte ignored
    EXPECT_TRUE(_vmUtf::Utf32ToUtf8(in, out));
    EXPECT_EQ(dbStr(out), "A");
}

TEST(Utf16, RoundTripAndLoneSurrogates)
{
    std::mt19937 rng(37);
    std::u32string cps;
    for (int k = 0; k < 20000; ++k) {
        uint32_t c;
        // Each branch draws from the code points of one encoded length, from one byte to four, so
        // all four forms turn up about equally often.
        switch (rng() % 4) {
        case 0: c = rng() % 0x80; break;
        case 1: c = 0x80 + rng() % 0x780; break;
        case 2: c = 0x800 + rng() % 0xF800; break;
        default: c = 0x10000 + rng() % 0x100000; break;
        }
        // Surrogate values are not characters and would not survive the round trip.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0x41;
        cps += (char32_t)c;
    }
    std::string utf8;
    for (char32_t c : cps) {
        char b[6];
        unsigned n;
        // Needs g_allow_4byte_utf8 on; with it off, characters above U+FFFF would come out as
        // encoded surrogates, which is not well-formed UTF-8.
        _vmUtf::oneUtf32ToUtf8(c, b, n);
        utf8.append(b, n);
    }
    bool valid;
    std::string u16 = toUtf16(utf8, &valid);
    EXPECT_TRUE(valid);
    // Three bytes per unit is the upper bound: a single unit takes at most three, and a pair takes
    // four for its two units.
    std::vector<unsigned char> back(u16.size() / 2 * 3);
    size_t n = _vmUtf::utf16ToUtf8Raw((const uint16_t *)u16.data(), u16.size() / 2, back.data(), valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(std::string((const char *)back.data(), n), utf8);

    // Buffer forms, including odd addresses.
    DataBuffer d16, d8;
    EXPECT_TRUE(_vmUtf::utf8ToUtf16_xe(u8(utf8), (unsigned)utf8.size(), d16));
    EXPECT_EQ(dbStr(d16), u16);
    DataBuffer odd;
    // One byte already in the buffer puts the UTF-16 output at an odd offset. It must still be
    // there afterwards, which shows that the converter appends.
    odd.appendChar('x');
    EXPECT_TRUE(_vmUtf::utf8ToUtf16_xe(u8(utf8), (unsigned)utf8.size(), odd));
    EXPECT_EQ(dbStr(odd), "x" + u16);
    EXPECT_TRUE(_vmUtf::utf16XeToUtf8(odd.getData2() + 1, (unsigned)u16.size() / 2, d8));
    EXPECT_EQ(dbStr(d8), utf8);

    // Inputs that end exactly at a 16-byte / 8-unit block: no byte past the end is read (the
    // sanitizer build checks the heap bounds).
    for (size_t len : {8u, 16u, 24u, 32u}) {
        std::vector<uint16_t> ascii(len, 'q');
        std::vector<unsigned char> o8(len * 3);
        EXPECT_EQ(_vmUtf::utf16ToUtf8Raw(ascii.data(), len, o8.data(), valid), len);
        std::vector<unsigned char> a8(len, 'q');
        // Sized to the exact output with no spare element, so a block write that ran over would
        // leave the heap allocation.
        std::vector<uint16_t> o16(len);
        EXPECT_EQ(_vmUtf::utf8ToUtf16Raw(a8.data(), len, o16.data(), valid), len);
    }

    // D800 is followed by 42 and DC00 has no lead before it, so each becomes EF BF BD and the 42
    // is kept. D83D DE00 is a proper pair and gives four bytes. DBFF has nothing after it and is
    // replaced as well.
    const uint16_t lone[] = {0x41, 0xD800, 0x42, 0xDC00, 0xD83D, 0xDE00, 0xDBFF};
    unsigned char o[32];
    n = _vmUtf::utf16ToUtf8Raw(lone, 7, o, valid);
    EXPECT_FALSE(valid);
    EXPECT_EQ(hex(std::string((char *)o, n)), "41EFBFBD42EFBFBDF09F9880EFBFBD");
}

TEST(Utf16, AgreesWithPythonOnValidText)
{
    if (!haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    std::mt19937 rng(41);
    std::string utf8;
    for (int k = 0; k < 5000; ++k) {
        // One character in three is printable ASCII. The others are drawn from the whole range
        // above it, so most lie beyond U+FFFF and need a surrogate pair.
        uint32_t c = (rng() % 3 == 0) ? 0x20 + rng() % 0x5F : 0x80 + rng() % 0x10FF7F;
        // Python's strict decoder raises an error on an encoded surrogate, which would leave no
        // output to compare with.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        char b[6];
        unsigned n;
        _vmUtf::oneUtf32ToUtf8(c, b, n);
        utf8.append(b, n);
    }
    std::string py = python("import sys\nsys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8').encode('utf-16-le'))", utf8);
    EXPECT_EQ(toUtf16(utf8), py);
}

// ---------------------------------------------------------------- modified UTF-8

TEST(ModifiedUtf8, SixByteRewrite)
{
    StringBuffer sb("plain ascii");
    // Set to true beforehand, so the check below proves that the call clears it.
    bool changed = true;
    EXPECT_TRUE(_vmUtf::ensureModifiedUtf8(sb, changed));
    EXPECT_FALSE(changed);
    EXPECT_STREQ(sb.getString(), "plain ascii");

    sb.setString("a\xF0\x9F\x98\x80z\xC3\xA9");
    EXPECT_TRUE(_vmUtf::ensureModifiedUtf8(sb, changed));
    EXPECT_TRUE(changed);
    // Only the four-byte character is rewritten, growing to six bytes, so eight bytes become ten;
    // C3 A9 passes through unchanged.
    EXPECT_EQ(hex(std::string(sb.getString(), sb.getSize())), "61EDA0BDEDB8807AC3A9");

    // Longer leads that decode to nothing are dropped; a cut-off three-byte sequence is kept.
    sb.setString("\xF8\x88\x80\x80\x80" "b\xF0\x9F\x98\x80\xE2\x82");
    EXPECT_TRUE(_vmUtf::ensureModifiedUtf8(sb, changed));
    EXPECT_EQ(hex(std::string(sb.getString(), sb.getSize())), "62EDA0BDEDB880E282");
}

TEST(ModifiedUtf8, ObjcSafeCopy)
{
    // A malformed piece is dropped without its neighbours: C3 before "z" goes alone, F5 goes with
    // its three continuation bytes, and a sequence cut off at the end leaves nothing.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"ab", "ab"},
        {"a\x80" "b", "ab"},
        {"a\xC3\xA9z", "a\xC3\xA9z"},
        {"a\xC3z", "az"},
        {"a\xF5\x80\x80\x80z", "az"},
        {"a\xE2\x82", "a"},
    };
    for (const auto &c : cases) {
        char out[32];
        _vmUtf::toObjcSafeUtf8(c.in, (unsigned)strlen(c.in), out);
        EXPECT_STREQ(out, c.out) << hex(c.in);
    }
}

// ---------------------------------------------------------------- GSM 03.38

namespace {
// The result has one code per byte, not packed into seven bits. The call must return true even
// when characters without a code are left out.
std::string toGsm(const std::string &s)
{
    DataBuffer db;
    LogNull log;
    EXPECT_TRUE(_vmUtf::utf8_to_gsm(u8(s), (unsigned)s.size(), db, log));
    return dbStr(db);
}
std::string fromGsm(const std::string &s)
{
    DataBuffer db;
    LogNull log;
    EXPECT_TRUE(_vmUtf::gsm_to_utf8(u8(s), (unsigned)s.size(), db, log));
    return dbStr(db);
}
} // namespace

TEST(Gsm, EdgeCases)
{
    // "@" has code 00, so the result ends in a zero byte.
    EXPECT_EQ(hex(toGsm("Hello@")), "48656C6C6F00");
    // The euro sign is in the extension table and takes two bytes, the escape 1B and then 65.
    EXPECT_EQ(hex(toGsm("\xE2\x82\xAC")), "1B65");
    EXPECT_EQ(hex(toGsm("\xC3\xA9")), "05");
    // This letter has no code of its own and falls back to plain "e" (65), unlike the one above,
    // which has code 05.
    EXPECT_EQ(hex(toGsm("\xC3\xAA")), "65");
    EXPECT_EQ(hex(toGsm("\xE4\xB8\xAD" "A")), "41");
    // The form feed becomes the escape pair 1B 0A, and carriage return and line feed keep their
    // values. The control characters 01 and 7F have no code and vanish.
    EXPECT_EQ(hex(toGsm("$_\x0C\x0D\x0A\x01\x7F")), "02111B0A0D0A");
    EXPECT_EQ(hex(toGsm("[\\]^{|}~")), "1B3C1B2F1B3E1B141B281B401B291B3D");
    EXPECT_EQ(hex(toGsm("\xCE\x94\xCE\xA9")), "1015");   // Greek capitals
    // The grave accent has no code (0x60 is the inverted question mark).
    EXPECT_EQ(hex(toGsm("a`b\xC2\xBF")), "616260");
    // Letter stand-ins.
    EXPECT_EQ(toGsm("\xC3\x80\xC3\x8A\xC3\x8F\xC3\x95\xC3\x9B\xC3\x9D\xC3\xA7\xC3\xA1\xC3\xAB\xC3\xAD\xC3\xB5\xC3\xBA\xC3\xBF"),
              "AEIOUYcaeiouy");
    EXPECT_EQ(toGsm("\xC3\x90\xC3\xB0"), "Dd");
    EXPECT_EQ(toGsm("\xC3\x97\xC3\x9E\xC3\xB7"), "");   // no letter for these
    // Malformed UTF-8: the lead is dropped and the next ASCII kept; a last lead ends it.
    EXPECT_EQ(toGsm("\xC3" "A\xE2"), "A");

    EXPECT_EQ(fromGsm("\x1B\x3C"), "[");
    EXPECT_EQ(fromGsm("\x1B\x0A"), "\x0C");
    // An escape followed by a code that the extension table lacks is dropped as a pair, so 41 does
    // not come out as "A".
    EXPECT_EQ(fromGsm("\x1B\x41" "B"), "B");
    EXPECT_EQ(fromGsm("A\x1B"), "A");
    // Codes have seven bits; bytes from 80 up are skipped.
    EXPECT_EQ(fromGsm("A\x80\xFF" "B"), "AB");
    // The length is given because the first code is 00, which would otherwise end the string at
    // once.
    EXPECT_EQ(fromGsm(std::string("\x00\x02\x05\x60\x7F", 5)), "@$\xC3\xA9\xC2\xBF\xC3\xA0");
}

TEST(Gsm, WholeAlphabetRoundTrips)
{
    for (int c = 0; c < 128; ++c) {
        // 1B is the escape and no character: alone it decodes to nothing, which the check for
        // empty text would report.
        if (c == 0x1B) continue;
        std::string g(1, (char)c);
        std::string u = fromGsm(g);
        EXPECT_FALSE(u.empty()) << c;
        // Getting the same code back also shows that no two codes decode to the same text.
        EXPECT_EQ(toGsm(u), g) << c;
    }
    // The second bytes of the extension table; each must return as the full pair with its escape,
    // not as the basic character with the same code.
    for (int e : {0x0A, 0x14, 0x28, 0x29, 0x2F, 0x3C, 0x3D, 0x3E, 0x40, 0x65}) {
        std::string g = std::string("\x1B") + (char)e;
        EXPECT_EQ(toGsm(fromGsm(g)), g) << e;
    }
}
