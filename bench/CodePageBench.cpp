// The table-driven conversions against glibc's iconv: Windows-1252 to UTF-8 and Shift_JIS
// (code page 932) to UTF-8, both on about 1 MB of text, plus the opposite directions and
// UTF-8 to GBK for reference. Throughput counts the input bytes.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using namespace velmora;

namespace {

// A lower bound: whole pieces are added until the text reaches 1048576 bytes, so it can end up a
// little longer.
const size_t kTextSize = 1 << 20;

// Western European text: ASCII words with accented letters and Windows-1252 punctuation.
const std::string &text1252()
{
    static std::string s = [] {
        // Two literals are split after \xDF and \x80 because a hex escape takes in all hex digits
        // that follow: the e of the word and the 12 of the price would otherwise join it. The
        // divisor 7 below must match the number of pieces.
        const char *pieces[] = {"The quick brown fox jumps over the lazy dog. ", "caf\xE9 na\xEFve r\xE9sum\xE9 ",
                                "\x93quoted\x94 \x96 dash ", "Stra\xDF" "e M\xFCller ", "\x80" "12,50 ",
                                "<p class=\"x\">Hello, world</p>\r\n", "\xC5ngstr\xF6m fj\xF8rd "};
        // With a fixed seed mt19937 gives the same sequence everywhere, so each run converts the
        // same text.
        std::mt19937 rng(3);
        std::string t;
        while (t.size() < kTextSize) t += pieces[rng() % 7];
        return t;
    }();
    return s;
}

// Japanese text in Shift_JIS: kanji and kana with ASCII punctuation, digits and markup.
const std::string &textSjis()
{
    static std::string s = [] {
        const char *pieces[] = {
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82",
            "\xE3\x82\xB3\xE3\x83\xB3\xE3\x83\x94\xE3\x83\xA5\xE3\x83\xBC\xE3\x82\xBF ", "2024\xE5\xB9\xB4 ",
            "<div>", "</div>\r\n", "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE3\x81\xAB\xE4\xBD\x8F\xE3\x82\x93\xE3\x81\xA7",
            "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3 ", "Tokyo, Japan. "};
        std::mt19937 rng(4);
        // The pieces are UTF-8 and shrink on conversion: a kanji or full-width kana goes from 3
        // bytes to 2, so 1572864 bytes would become 1048576 if the text held nothing else. ASCII
        // keeps its size, and half-width kana go from 3 bytes to 1.
        std::string utf8;
        while (utf8.size() < kTextSize * 3 / 2) utf8 += pieces[rng() % 8];
        EncodingConvert ec;
        DataBuffer out;
        LogNull log;
        ec.EncConvert(65001, 932, (const unsigned char *)utf8.data(), (unsigned)utf8.size(), out, log);
        return std::string((const char *)out.getData2(), out.getSize());
    }();
    return s;
}

std::string convertOurs(int from, int to, const std::string &in)
{
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    ec.EncConvert(from, to, (const unsigned char *)in.data(), (unsigned)in.size(), out, log);
    return std::string((const char *)out.getData2(), out.getSize());
}

void ours(benchmark::State &st, int from, int to, const std::string &in)
{
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    for (auto _ : st) {
        out.clear();
        ec.EncConvert(from, to, (const unsigned char *)in.data(), (unsigned)in.size(), out, log);
        benchmark::DoNotOptimize(out.getData2());
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)in.size());
}

// Takes the target before the source, as iconv_open does, while ours takes from before to.
void peer(benchmark::State &st, const char *to, const char *from, const std::string &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) {
        st.SkipWithError("iconv cannot convert these");
        return;
    }
    // Four bytes for each input byte is more than these conversions need: the one-byte 0x80 of
    // Windows-1252, for example, becomes 3 bytes of UTF-8. One iconv call can thus take the whole
    // text without running out of room.
    std::vector<char> out(in.size() * 4 + 16);
    for (auto _ : st) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv moves both pointers and lowers both counts as it goes, so they are set again for
        // each pass; left as they were, the second pass would find no input.
        char *ip = const_cast<char *>(in.data());
        char *op = out.data();
        size_t il = in.size(), ol = out.size();
        iconv(cd, &ip, &il, &op, &ol);
        benchmark::DoNotOptimize(op);
    }
    iconv_close(cd);
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)in.size());
}

void BM_Cp1252ToUtf8_Ours(benchmark::State &st) { ours(st, 1252, 65001, text1252()); }
void BM_Cp1252ToUtf8_Iconv(benchmark::State &st) { peer(st, "UTF-8", "CP1252", text1252()); }
void BM_ShiftJisToUtf8_Ours(benchmark::State &st) { ours(st, 932, 65001, textSjis()); }
void BM_ShiftJisToUtf8_Iconv(benchmark::State &st) { peer(st, "UTF-8", "CP932", textSjis()); }

// Made once by the library and passed to both sides, so they read identical bytes. It is built as
// an argument, before the timed loop starts.
const std::string &utf8Of1252()
{
    static std::string s = convertOurs(1252, 65001, text1252());
    return s;
}
const std::string &utf8OfSjis()
{
    static std::string s = convertOurs(932, 65001, textSjis());
    return s;
}
void BM_Utf8ToCp1252_Ours(benchmark::State &st) { ours(st, 65001, 1252, utf8Of1252()); }
void BM_Utf8ToCp1252_Iconv(benchmark::State &st) { peer(st, "CP1252", "UTF-8", utf8Of1252()); }
void BM_Utf8ToShiftJis_Ours(benchmark::State &st) { ours(st, 65001, 932, utf8OfSjis()); }
void BM_Utf8ToShiftJis_Iconv(benchmark::State &st) { peer(st, "CP932", "UTF-8", utf8OfSjis()); }
void BM_ShiftJisToUtf16_Ours(benchmark::State &st) { ours(st, 932, 1200, textSjis()); }
// UTF-16LE names the byte order, so iconv writes no byte order mark, as it would for plain UTF-16.
void BM_ShiftJisToUtf16_Iconv(benchmark::State &st) { peer(st, "UTF-16LE", "CP932", textSjis()); }

} // namespace

BENCHMARK(BM_Cp1252ToUtf8_Ours);
BENCHMARK(BM_Cp1252ToUtf8_Iconv);
BENCHMARK(BM_ShiftJisToUtf8_Ours);
BENCHMARK(BM_ShiftJisToUtf8_Iconv);
BENCHMARK(BM_Utf8ToCp1252_Ours);
BENCHMARK(BM_Utf8ToCp1252_Iconv);
BENCHMARK(BM_Utf8ToShiftJis_Ours);
BENCHMARK(BM_Utf8ToShiftJis_Iconv);
BENCHMARK(BM_ShiftJisToUtf16_Ours);
BENCHMARK(BM_ShiftJisToUtf16_Iconv);
