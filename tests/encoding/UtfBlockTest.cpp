// The UTF-8 <-> UTF-16 converters take ASCII in blocks and the rest one character at a time,
// with the common two- and three-byte forms inline. Every character must come out the same
// wherever it falls against a block: mixed-script text at every start and length (checked
// against iconv, for the raw converters and for EncodingConvert), and with a bad byte at
// every place (checked against a character-by-character reading with decodeUtf8Char). Each
// check runs with every kernel set the processor has (AVX-512, AVX2, the scalar code alone),
// and the wide kernels are compared with the scalar code on random and on targeted input;
// the AVX-512 set is also run over an emulation of its instructions, on any x86-64 processor.
#include <gtest/gtest.h>

#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#if defined(VELMORA_AVX512_EMULATED_TESTS)
#include "avx512emul/EmulatedUtf.h"
#endif
#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "encoding/UtfSimd.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

const std::string kMixed = "Hi \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5! "
                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80 caf\xC3\xA9 \xEF\xBF\xBD\xE0\xA4\x85"
                           "\xED\x9F\xBF\xEE\x80\x80 plain ascii run of text here \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A "
                           "\xF4\x8F\xBF\xBF\xE3\x81\x82\xE3\x81\x84 end";

std::string iconvConvert(const char *to, const char *from, const std::string &in, bool &ok)
{
    iconv_t cd = iconv_open(to, from);
    ok = cd != (iconv_t)-1;
    if (!ok)
        return "";
    std::string out(in.size() * 3 + 8, '\0');
    char *ip = const_cast<char *>(in.data());
    char *op = &out[0];
    size_t il = in.size(), ol = out.size();
    ok = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && il == 0;
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

std::string raw16(const std::string &s, bool &valid)
{
    std::vector<uint16_t> out(s.size() + 1);
    size_t n = _vmUtf::utf8ToUtf16Raw((const unsigned char *)s.data(), s.size(), out.data(), valid);
    return std::string((const char *)out.data(), n * 2);
}

std::string raw8(const std::string &u16, bool &valid)
{
    std::vector<uint16_t> in(u16.size() / 2 + 1);
    memcpy(in.data(), u16.data(), u16.size());
    std::vector<unsigned char> out(u16.size() / 2 * 3 + 1);
    size_t n = _vmUtf::utf16ToUtf8Raw(in.data(), u16.size() / 2, out.data(), valid);
    return std::string((const char *)out.data(), n);
}

std::string conv(int from, int to, const std::string &s)
{
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    ec.EncConvert(from, to, (const unsigned char *)s.data(), (unsigned)s.size(), out, log);
    return std::string((const char *)out.getData2(), out.getSize());
}

// One character at a time, as the converter reads what is not plain.
std::string reference16(const std::string &s, bool &valid)
{
    std::string out;
    valid = true;
    const unsigned char *p = (const unsigned char *)s.data();
    size_t i = 0;
    auto put = [&out](uint32_t u) {
        out += (char)(u & 0xFF);
        out += (char)(u >> 8);
    };
    while (i < s.size()) {
        unsigned len;
        uint32_t c = _vmUtf::decodeUtf8Char(p + i, s.size() - i, len);
        i += len;
        if (c == _vmUtf::kInvalid) {
            valid = false;
        } else if (c < 0x10000) {
            put(c);
        } else {
            put((c >> 10) + 0xD7C0);
            put(0xDC00 | (c & 0x3FF));
        }
    }
    return out;
}

// The kernel sets this processor can run, the scalar code first.
std::vector<utfsimd::Kernels> kernelSets()
{
    std::vector<utfsimd::Kernels> sets;
    for (utfsimd::Kernels k : {utfsimd::Kernels::Scalar, utfsimd::Kernels::Avx2, utfsimd::Kernels::Avx512})
        if ((int)k <= (int)utfsimd::best())
            sets.push_back(k);
    return sets;
}

// One kernel set for the life of the object, then the best one again.
struct KernelChoice {
    explicit KernelChoice(utfsimd::Kernels k) { EXPECT_TRUE(utfsimd::select(k)); }
    ~KernelChoice() { utfsimd::setEnabled(true); }
};

const char *kernelName(utfsimd::Kernels k)
{
    return k == utfsimd::Kernels::Avx512 ? "AVX-512" : k == utfsimd::Kernels::Avx2 ? "AVX2" : "scalar";
}

// Every case with each wide kernel set against the scalar code: the raw converters and
// EncodingConvert, output and verdict.
void expectKernelsAgree(const std::vector<std::string> &utf8, const std::vector<std::string> &utf16)
{
    std::vector<std::string> want16, want8, wantConv16, wantConv8;
    std::vector<bool> valid16, valid8;
    {
        KernelChoice scalar(utfsimd::Kernels::Scalar);
        bool v;
        for (const std::string &s : utf8) {
            want16.push_back(raw16(s, v));
            valid16.push_back(v);
            wantConv16.push_back(conv(65001, 1200, s));
        }
        for (const std::string &u : utf16) {
            want8.push_back(raw8(u, v));
            valid8.push_back(v);
            wantConv8.push_back(conv(1200, 65001, u));
        }
    }
    for (utfsimd::Kernels k : kernelSets()) {
        if (k == utfsimd::Kernels::Scalar)
            continue;
        KernelChoice choice(k);
        bool v;
        for (size_t c = 0; c < utf8.size(); ++c) {
            ASSERT_EQ(raw16(utf8[c], v), want16[c]) << kernelName(k) << " UTF-8 case " << c;
            ASSERT_EQ(v, valid16[c]) << kernelName(k) << " UTF-8 case " << c;
            ASSERT_EQ(conv(65001, 1200, utf8[c]), wantConv16[c]) << kernelName(k) << " UTF-8 case " << c;
        }
        for (size_t c = 0; c < utf16.size(); ++c) {
            ASSERT_EQ(raw8(utf16[c], v), want8[c]) << kernelName(k) << " UTF-16 case " << c;
            ASSERT_EQ(v, valid8[c]) << kernelName(k) << " UTF-16 case " << c;
            ASSERT_EQ(conv(1200, 65001, utf16[c]), wantConv8[c]) << kernelName(k) << " UTF-16 case " << c;
        }
    }
}

void putUnit(std::string &u16, uint16_t u)
{
    u16 += (char)(u & 0xFF);
    u16 += (char)(u >> 8);
}

// Random texts built from well-formed pieces, bad bytes and cut sequences (UTF-8), and from
// every kind of unit including lone and reversed surrogates (UTF-16).
void randomCases(std::vector<std::string> &utf8, std::vector<std::string> &utf16)
{
    const char *pieces[] = {"a",  "hello world, plain text ", "\xD0\x9F", "\xCE\xBA\xCF\x8C", "\xE6\x97\xA5",
                            "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xE0\xA4\x85", "\xED\x9F\xBF", "\x80",
                            "\xC0\xAF", "\xC3", "\xE1\x80", "\xED\xA0\x80", "\xE0\x9F\xBF", "\xED\x9F", "\xF5", "\xFF", "\xC2\xA0",
                            "\xEA\xB5\xAD", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF0\x8F\xBF\xBF",
                            "\xF0\x90\x80\x80", "\xF0\x9F\x98"};
    const std::string longAscii(70, 'x');
    std::mt19937 rng(12345);
    for (int round = 0; round < 6000; ++round) {
        std::string s;
        const size_t want = rng() % 400;
        while (s.size() < want) {
            unsigned k = rng() % 25;
            s += k == 24 ? longAscii : std::string(pieces[k]);
        }
        utf8.push_back(s);

        // UTF-16: ASCII, two- and three-byte units, both surrogate halves in any order.
        std::string u16;
        const size_t units = rng() % 300;
        const uint16_t kinds[] = {0x41, 0x7F, 0x80, 0x3B1, 0x7FF, 0x800, 0x65E5, 0xFFFD, 0xFFFF, 0xD83D, 0xDE00};
        for (size_t j = 0; j < units; ++j) {
            uint16_t u = rng() % 4 ? kinds[rng() % 8] : kinds[rng() % 11];
            if (rng() % 5 == 0)
                u = (uint16_t)(u + rng() % 16);
            putUnit(u16, u);
        }
        utf16.push_back(u16);
    }
}

// After every length of ASCII lead-in (0 to 65), text whose characters of every length
// straddle the kernels' window ends, with a bad byte (or a lone surrogate) at every position,
// and cut short at every length: check runs once per lead-in.
void windowEdgeCases(void (*check)(const std::vector<std::string> &utf8, const std::vector<std::string> &utf16))
{
    const char *chars[] = {"\xC3\xA9", "\xDF\xBF", "\xE6\x97\xA5", "\xE0\xA4\x85", "\xED\x9F\xBF", "\xEF\xBF\xBF",
                           "\xF0\x9F\x98\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "a"};
    const unsigned char bad[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xE0, 0xE1, 0xED, 0xF0, 0xF4, 0xF5, 0xFF, 'a'};
    const uint16_t units[] = {0x41, 0xE9, 0x3B1, 0x7FF, 0x800, 0x65E5, 0xFFFF};
    const uint16_t surrogates[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF};
    std::mt19937 rng(2024);
    for (size_t lead = 0; lead < 66; ++lead) {
        std::vector<std::string> utf8, utf16;
        std::string s(lead, 'x');
        while (s.size() < lead + 100)
            s += chars[rng() % 10];
        const size_t body = s.size();
        s += std::string(70, 'y');
        utf8.push_back(s);
        for (size_t pos = lead; pos < body; ++pos)
            for (unsigned char b : bad) {
                std::string t = s;
                t[pos] = (char)b;
                utf8.push_back(t);
            }
        for (size_t cut = lead; cut <= body + 2; ++cut)
            utf8.push_back(s.substr(0, cut));

        std::string u(2 * lead, '\0');
        for (size_t j = 0; j < lead; ++j)
            u[2 * j] = 'x';
        // After an odd lead-in, units below U+0800 only (one or two bytes each).
        const bool narrow = (lead & 1) != 0;
        while (u.size() < 2 * (lead + 60)) {
            if (!narrow && rng() % 6 == 0) {
                putUnit(u, 0xD83D);
                putUnit(u, 0xDE00);
            } else {
                putUnit(u, units[rng() % (narrow ? 4 : 7)]);
            }
        }
        const size_t body16 = u.size() / 2;
        for (int j = 0; j < 40; ++j)
            putUnit(u, 'y');
        utf16.push_back(u);
        for (size_t pos = lead; pos < body16; ++pos)
            for (uint16_t sur : surrogates) {
                std::string t = u;
                t[2 * pos] = (char)(sur & 0xFF);
                t[2 * pos + 1] = (char)(sur >> 8);
                utf16.push_back(t);
            }
        for (size_t cut = lead; cut <= body16 + 2; ++cut)
            utf16.push_back(u.substr(0, 2 * cut));
        check(utf8, utf16);
    }
}

} // namespace

TEST(UtfBlocks, MixedTextAtEveryStartAndLengthAsIconv)
{
    std::string text = kMixed + kMixed + kMixed;
    bool ok;
    iconvConvert("UTF-16LE", "UTF-8", "x", ok);
    if (!ok)
        VM_SKIP(peer) << "iconv has no UTF-16LE";
    // Starts and ends on character boundaries only (valid text).
    std::vector<size_t> bounds;
    for (size_t i = 0; i <= text.size(); i++)
        if (i == text.size() || ((unsigned char)text[i] & 0xC0) != 0x80)
            bounds.push_back(i);
    for (utfsimd::Kernels k : kernelSets()) {
    SCOPED_TRACE(kernelName(k));
    KernelChoice choice(k);
    for (size_t a = 0; a < bounds.size() && bounds[a] < 40; a++)
        for (size_t b = a; b < bounds.size(); b += 3) {
            std::string s = text.substr(bounds[a], bounds[b] - bounds[a]);
            std::string want16 = iconvConvert("UTF-16LE", "UTF-8", s, ok);
            ASSERT_TRUE(ok);
            bool valid;
            ASSERT_EQ(raw16(s, valid), want16) << bounds[a] << "+" << s.size();
            EXPECT_TRUE(valid);
            ASSERT_EQ(conv(65001, 1200, s), want16) << bounds[a] << "+" << s.size();
            ASSERT_EQ(raw8(want16, valid), s);
            EXPECT_TRUE(valid);
            ASSERT_EQ(conv(1200, 65001, want16), s);
        }
    }
}

TEST(UtfBlocks, BadBytesAnywhereReadAsCharacterByCharacter)
{
    const unsigned char bad[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC3, 0xE0, 0xE1, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
    std::string text = kMixed + kMixed;
    for (utfsimd::Kernels k : kernelSets()) {
    SCOPED_TRACE(kernelName(k));
    KernelChoice choice(k);
    for (unsigned char b : bad)
        for (size_t pos = 0; pos < text.size(); pos++) {
            std::string s = text;
            s[pos] = (char)b;
            bool v1, v2;
            std::string want = reference16(s, v1);
            ASSERT_EQ(raw16(s, v2), want) << (int)b << "@" << pos;
            EXPECT_EQ(v1, v2);
            // Cut short right after the bad byte, too.
            std::string cut = s.substr(0, pos + 1);
            want = reference16(cut, v1);
            ASSERT_EQ(raw16(cut, v2), want) << (int)b << "@" << pos << " cut";
            EXPECT_EQ(v1, v2);
        }
    }
}

TEST(UtfBlocks, InvalidTextStillTakesTheErrorPath)
{
    // A bad byte is dropped by EncodingConvert's default action, as before; an encoded
    // surrogate pair (CESU-8) still becomes the pair.
    EXPECT_EQ(conv(65001, 1200, std::string("a\xFF" "b")), std::string("a\0b\0", 4));
    EXPECT_EQ(conv(65001, 1200, std::string("\xED\xA0\xBD\xED\xB8\x80")), std::string("\x3D\xD8\x00\xDE", 4));
}

// With each of the processor's wide kernel sets and with the scalar code alone, every input
// gives the same output and the same verdict: random texts built from well-formed pieces, bad
// bytes and cut sequences (UTF-8), and from every kind of unit including lone and reversed
// surrogates (UTF-16).
TEST(UtfBlocks, WideKernelsMatchTheScalarCode)
{
    if (utfsimd::best() == utfsimd::Kernels::Scalar)
        VM_SKIP(machine) << "this processor has no wide kernels";
    std::vector<std::string> utf8, utf16;
    randomCases(utf8, utf16);
    expectKernelsAgree(utf8, utf16);
}

// The kernels' windows end at 8, 16, 32 and 64 bytes (UTF-8) or units (UTF-16). After every
// length of ASCII lead-in, characters of every length straddle those ends; the same text has a
// bad byte (or a lone surrogate) at every position, and is cut short at every length, which
// leaves a truncated sequence at the end.
TEST(UtfBlocks, WideKernelsAtWindowEdges)
{
    if (utfsimd::best() == utfsimd::Kernels::Scalar)
        VM_SKIP(machine) << "this processor has no wide kernels";
    windowEdgeCases(expectKernelsAgree);
}

#if defined(VELMORA_AVX512_EMULATED_TESTS)

// The AVX-512 set built a second time over a portable emulation of its instructions
// (tests/avx512emul/), so that it is checked on processors without AVX-512 too.
namespace {

namespace emul = velmora_avx512emul::utfsimd;

// Each input in a buffer of exactly its size (see EmulatedUtf.h).
std::string emulated16(const std::string &s, bool &valid)
{
    const std::vector<unsigned char> in(s.begin(), s.end());
    return avx512emul::emulatedUtf8ToUtf16(in.data(), in.size(), valid);
}

std::string emulated8(const std::string &u16, bool &valid)
{
    std::vector<uint16_t> units(u16.size() / 2);
    if (!units.empty())
        memcpy(units.data(), u16.data(), units.size() * 2);
    return avx512emul::emulatedUtf16ToUtf8(units.data(), units.size(), valid);
}

void expectEmulatedAgrees(const std::vector<std::string> &utf8, const std::vector<std::string> &utf16)
{
    KernelChoice scalar(utfsimd::Kernels::Scalar);
    for (size_t c = 0; c < utf8.size(); ++c) {
        bool want, got;
        const std::string expected = raw16(utf8[c], want);
        ASSERT_EQ(emulated16(utf8[c], got), expected) << "UTF-8 case " << c;
        ASSERT_EQ(got, want) << "UTF-8 case " << c;
    }
    for (size_t c = 0; c < utf16.size(); ++c) {
        bool want, got;
        const std::string expected = raw8(utf16[c], want);
        ASSERT_EQ(emulated8(utf16[c], got), expected) << "UTF-16 case " << c;
        ASSERT_EQ(got, want) << "UTF-16 case " << c;
    }
}

} // namespace

TEST(UtfBlocks, EmulatedAvx512KernelsMatchTheScalarCode)
{
    ASSERT_TRUE(emul::select(emul::Kernels::Avx512));
    // The set takes well-formed text of one- to three-byte forms in one call, to its last
    // window (a set that took nothing would agree with the scalar code too).
    std::string plain, plain16;
    for (int k = 0; k < 200; ++k) {
        plain += "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC plain text ";
        for (uint16_t u : {0x41u, 0xE9u, 0x3B1u, 0x65E5u, 0x20u})
            putUnit(plain16, u);
    }
    std::vector<uint16_t> out16(plain.size() + 1);
    uint16_t *o16 = out16.data();
    EXPECT_GT(emul::utf8ToUtf16((const unsigned char *)plain.data(), plain.size(), 0, o16) + 64, plain.size());
    std::vector<unsigned char> out8(plain16.size() * 2);
    unsigned char *o8 = out8.data();
    const size_t units = plain16.size() / 2;
    EXPECT_GT(emul::utf16ToUtf8((const unsigned char *)plain16.data(), units, 0, o8) + 32, units);
    std::vector<std::string> utf8, utf16;
    randomCases(utf8, utf16);
    const std::string text = kMixed + kMixed + kMixed;
    for (size_t a = 0; a < 70; ++a)
        utf8.push_back(text.substr(a));
    expectEmulatedAgrees(utf8, utf16);
    windowEdgeCases(expectEmulatedAgrees);
}

#endif
