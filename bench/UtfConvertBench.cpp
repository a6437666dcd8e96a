// UTF-8 to UTF-16LE and back on mixed-script text (Latin, Cyrillic, Greek, Arabic, Hebrew,
// CJK, emoji), against iconv, side by side in one process: our raw converters
// (_vmUtf::utf8ToUtf16Raw / utf16ToUtf8Raw), EncodingConvert::EncConvert (65001 <-> 1200)
// and glibc's iconv. Each round runs every converter over 64 MB, the order reversed every
// other round; the figure is the median of the rounds (MB of UTF-8 per second).
//
// Run: bench_UtfConvert [rounds] (default 7; 3 with VELMORA_BENCH_QUICK set).
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using namespace velmora;

namespace {

const size_t kSize = 4u << 20;  // the text; each run converts it 16 times
const int kReps = 16;

std::string mixedText()
{
    const char *pieces[] = {
        "The quick brown fox jumps over the lazy dog. ",
        "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 \xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 "
        "\xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85 \xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA. ",
        "\xCE\x9E\xCE\xB5\xCF\x83\xCE\xBA\xCE\xB5\xCF\x80\xCE\xAC\xCE\xB6\xCF\x89 \xCF\x84\xCE\xB7\xCE\xBD "
        "\xCF\x88\xCF\x85\xCF\x87\xCE\xBF\xCF\x86\xCE\xB8\xCF\x8C\xCF\x81\xCE\xB1. ",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA8\xE4\xB8\xAD\xE6\x96\x87"
        "\xE7\x9A\x84\xE5\x8F\xA5\xE5\xAD\x90\xE3\x80\x82",
        "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9 \xD9\x84\xD8\xBA\xD8\xA9 \xD8\xAC\xD9\x85\xD9\x8A\xD9\x84\xD8\xA9. ",
        "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA \xD7\x96\xD7\x95 \xD7\xA9\xD7\xA4\xD7\x94. ",
        "caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 ",
        "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 ",
        "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\xAC\xB8\xEC\x9E\xA5. ",
    };
    std::mt19937 rng(7);
    std::string t;
    while (t.size() < kSize)
        t += pieces[rng() % 9];
    return t;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

size_t runIconv(iconv_t cd, const char *in, size_t n, char *out, size_t room)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in);
    char *op = out;
    size_t il = n, ol = room;
    iconv(cd, &ip, &il, &op, &ol);
    return room - ol;
}

struct Conv {
    const char *name;
    std::size_t (*fn)();
};

std::string g_utf8;
std::vector<uint16_t> g_utf16;
std::vector<uint16_t> g_out16;
std::vector<unsigned char> g_out8;
iconv_t g_toU16, g_toU8;
size_t g_sink;

size_t rawTo16()
{
    bool valid;
    return _vmUtf::utf8ToUtf16Raw((const unsigned char *)g_utf8.data(), g_utf8.size(), g_out16.data(), valid);
}
size_t rawTo8()
{
    bool valid;
    return _vmUtf::utf16ToUtf8Raw(g_utf16.data(), g_utf16.size(), g_out8.data(), valid);
}
size_t convTo16()
{
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    ec.EncConvert(65001, 1200, (const unsigned char *)g_utf8.data(), (unsigned)g_utf8.size(), out, log);
    return out.getSize();
}
size_t convTo8()
{
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    ec.EncConvert(1200, 65001, (const unsigned char *)g_utf16.data(), (unsigned)(g_utf16.size() * 2), out, log);
    return out.getSize();
}
size_t iconvTo16() { return runIconv(g_toU16, g_utf8.data(), g_utf8.size(), (char *)g_out16.data(), g_out16.size() * 2); }
size_t iconvTo8()
{
    return runIconv(g_toU8, (const char *)g_utf16.data(), g_utf16.size() * 2, (char *)g_out8.data(), g_out8.size());
}

void runSet(const char *title, const Conv *convs, int n, int rounds)
{
    std::vector<std::vector<double>> secs(n);
    for (int r = 0; r < rounds; r++)
        for (int k = 0; k < n; k++) {
            int i = (r & 1) ? n - 1 - k : k;
            double t0 = now();
            for (int j = 0; j < kReps; j++)
                g_sink += convs[i].fn();
            secs[i].push_back(now() - t0);
        }
    double peer = (double)g_utf8.size() * kReps / median(secs[n - 1]) / 1e6;
    for (int i = 0; i < n; i++) {
        double mbs = (double)g_utf8.size() * kReps / median(secs[i]) / 1e6;
        // The ratio of each round (the peer's time over ours, within the same round).
        std::vector<double> ratios;
        for (int r = 0; r < rounds; r++)
            ratios.push_back(secs[n - 1][r] / secs[i][r]);
        std::sort(ratios.begin(), ratios.end());
        printf("%-18s %-20s %8.0f MB/s  %5.2fx iconv (rounds %.2f-%.2fx)\n", title, convs[i].name, mbs, mbs / peer,
               ratios.front(), ratios.back());
    }
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 0;  // other arguments (the benchmark runner's) count as none
    if (rounds < 1)
        rounds = getenv("VELMORA_BENCH_QUICK") ? 3 : 7;
    g_utf8 = mixedText();
    g_utf16.resize(g_utf8.size() + 8);
    bool valid;
    g_utf16.resize(_vmUtf::utf8ToUtf16Raw((const unsigned char *)g_utf8.data(), g_utf8.size(), g_utf16.data(), valid));
    g_out16.resize(g_utf8.size() + 8);
    g_out8.resize(g_utf16.size() * 3 + 8);
    g_toU16 = iconv_open("UTF-16LE", "UTF-8");
    g_toU8 = iconv_open("UTF-8", "UTF-16LE");
    printf("mixed-script text: %zu bytes of UTF-8, %zu UTF-16 units\n", g_utf8.size(), g_utf16.size());
    const Conv to16[] = {{"raw _vmUtf", rawTo16}, {"EncodingConvert", convTo16}, {"iconv", iconvTo16}};
    const Conv to8[] = {{"raw _vmUtf", rawTo8}, {"EncodingConvert", convTo8}, {"iconv", iconvTo8}};
    runSet("UTF-8 -> UTF-16LE", to16, 3, rounds);
    runSet("UTF-16LE -> UTF-8", to8, 3, rounds);
    iconv_close(g_toU16);
    iconv_close(g_toU8);
    return g_sink == 1 ? 1 : 0;
}
