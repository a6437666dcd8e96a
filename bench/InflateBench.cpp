// Inflate, CRC-32 and Adler-32 against zlib and libdeflate on a 64 MiB mixed corpus: a third
// text-like data, a third executable code and libraries from the system, a third data that is
// already compressed. Streams are made by zlib (raw deflate) at levels 1, 6 and 9 and decoded
// whole (one call into a buffer that grows) and in 4 KiB input chunks (streaming, output through
// the decoder's window). Throughput is counted in uncompressed bytes.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchRounds.h"
#include "compress/Adler32.h"
#include "compress/ByteSink.h"
#include "compress/Crc32.h"
#include "compress/Inflate.h"
#include "foundation/LogBase.h"

#ifdef VELMORA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

typedef std::vector<unsigned char> Bytes;
const size_t kCorpus = 64u << 20;
const size_t kPart = kCorpus / 3;

void appendText(Bytes &out, size_t n, std::mt19937 &rng)
{
    static const char *words[] = {"the",  "of",     "and",     "to",   "in",      "is",    "that",   "for",
                                  "with", "server", "request", "HTTP", "content", "<div>", "</div>", "value",
                                  "data", "return", "function", "{",   "}",       "0",     "1970",   "user"};
    size_t end = out.size() + n;
    while (out.size() < end) {
        const char *w = words[rng() % 24];
        while (*w && out.size() < end)
            out.push_back((unsigned char)*w++);
        if (out.size() < end)
            out.push_back(rng() % 11 == 0 ? '\n' : ' ');
    }
}

void appendBinaries(Bytes &out, size_t n)
{
    size_t end = out.size() + n;
    const char *dirs[] = {"/usr/bin", "/usr/lib/x86_64-linux-gnu"};
    for (const char *dir : dirs) {
        DIR *d = opendir(dir);
        if (!d)
            continue;
        while (dirent *e = readdir(d)) {
            if (out.size() >= end)
                break;
            std::string p = std::string(dir) + "/" + e->d_name;
            struct stat st;
            if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 4096)
                continue;
            FILE *f = fopen(p.c_str(), "rb");
            if (!f)
                continue;
            unsigned char buf[65536];
            size_t got;
            while (out.size() < end && (got = fread(buf, 1, sizeof(buf), f)) > 0)
                out.insert(out.end(), buf, buf + std::min(got, end - out.size()));
            fclose(f);
        }
        closedir(d);
    }
    std::mt19937 rng(7);
    while (out.size() < end)
        out.push_back((unsigned char)rng());
}

Bytes rawDeflate(const Bytes &in, int level)
{
    z_stream s;
    memset(&s, 0, sizeof(s));
    deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&s, in.size()));
    s.next_in = const_cast<unsigned char *>(in.data());
    s.avail_in = (uInt)in.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

struct Corpus {
    Bytes plain;
    Bytes comp[10];
    Corpus()
    {
        std::mt19937 rng(1);
        plain.reserve(kCorpus);
        appendText(plain, kPart, rng);
        appendBinaries(plain, kPart);
        // Already-compressed data: deflate output of more text and binaries.
        Bytes src;
        appendText(src, kPart / 2, rng);
        appendBinaries(src, kPart);
        Bytes c = rawDeflate(src, 6);
        c.resize(std::min(c.size(), kCorpus - plain.size()));
        plain.insert(plain.end(), c.begin(), c.end());
        std::mt19937 r2(3);
        while (plain.size() < kCorpus)
            plain.push_back((unsigned char)r2());
        for (int level : {1, 6, 9})
            comp[level] = rawDeflate(plain, level);
    }
};

const Corpus &corpus()
{
    static Corpus c;
    return c;
}

void BM_OursWhole(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    velmora::LogNull log;
    for (auto _ : state) {
        velmora::InflateState st;
        st.setRawDeflate();
        st.setGrowingOutput(true);
        st.setOutputSizeHint(kCorpus); // as for a zip entry, whose size is known
        velmora::NullByteSink sink;
        unsigned lo;
        if (!st.inflateBlock(c.data(), (unsigned)c.size(), lo, sink, log) || st.outputSize() != kCorpus)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(st.outputData());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kCorpus);
}

void BM_OursChunks4K(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    velmora::LogNull log;
    for (auto _ : state) {
        velmora::InflateState st;
        st.setRawDeflate();
        velmora::NullByteSink sink;
        for (size_t pos = 0; pos < c.size(); pos += 4096) {
            unsigned lo;
            unsigned n = (unsigned)std::min((size_t)4096, c.size() - pos);
            if (!st.inflateBlock(c.data() + pos, n, lo, sink, log)) {
                state.SkipWithError("decode failed");
                break;
            }
        }
        if (sink.m_count != kCorpus)
            state.SkipWithError("short output");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kCorpus);
}

void BM_ZlibWhole(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    Bytes out(kCorpus);
    for (auto _ : state) {
        z_stream s;
        memset(&s, 0, sizeof(s));
        inflateInit2(&s, -15);
        s.next_in = const_cast<unsigned char *>(c.data());
        s.avail_in = (uInt)c.size();
        s.next_out = out.data();
        s.avail_out = (uInt)out.size();
        if (inflate(&s, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("zlib failed");
        inflateEnd(&s);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kCorpus);
}

void BM_ZlibChunks4K(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    unsigned char out[65536];
    for (auto _ : state) {
        z_stream s;
        memset(&s, 0, sizeof(s));
        inflateInit2(&s, -15);
        size_t total = 0;
        for (size_t pos = 0; pos < c.size(); pos += 4096) {
            s.next_in = const_cast<unsigned char *>(c.data() + pos);
            s.avail_in = (uInt)std::min((size_t)4096, c.size() - pos);
            do {
                s.next_out = out;
                s.avail_out = sizeof(out);
                inflate(&s, Z_NO_FLUSH);
                total += sizeof(out) - s.avail_out;
            } while (s.avail_in || s.avail_out == 0);
        }
        inflateEnd(&s);
        if (total != kCorpus)
            state.SkipWithError("short output");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kCorpus);
}

#ifdef VELMORA_HAVE_LIBDEFLATE
void BM_LibdeflateWhole(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    Bytes out(kCorpus);
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t got = 0;
        if (libdeflate_deflate_decompress(d, c.data(), c.size(), out.data(), out.size(), &got) != LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed((int64_t)state.iterations() * kCorpus);
}
BENCHMARK(BM_LibdeflateWhole)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
#endif

// One whole-buffer decode of c into out (of the known size); false on failure.
bool oursIntoBuffer(const Bytes &c, Bytes &out, velmora::LogBase &log)
{
    velmora::InflateState st;
    st.setRawDeflate();
    st.setOutputBuffer(out.data(), out.size());
    velmora::NullByteSink sink;
    unsigned lo;
    return st.inflateBlock(c.data(), (unsigned)c.size(), lo, sink, log) && st.outputSize() == kCorpus;
}

// Straight into a caller buffer of the known size, as libdeflate and zlib are measured.
void BM_OursIntoBuffer(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    Bytes out(kCorpus);
    velmora::LogNull log;
    for (auto _ : state) {
        if (!oursIntoBuffer(c, out, log))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kCorpus);
}

BENCHMARK(BM_OursIntoBuffer)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

#ifdef VELMORA_HAVE_LIBDEFLATE
// Whole buffer into the caller's buffer, ours and libdeflate alternating in each round (the
// order swapped every round) on a shared, noisy machine. Reports the median, lowest and
// highest per-round speed ratio (ours / libdeflate's) and both MB/s medians.
void BM_AlternateIntoBuffer(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    Bytes out(kCorpus);
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    velmora::LogNull log;
    BenchRounds rounds;
    const double mb = (double)kCorpus / 1e6;
    int round = 0;
    for (auto _ : state) {
        double to = 0, tl = 0;
        for (int k = 0; k < 2; ++k) {
            bool oursTurn = (k == 0) == (round % 2 == 0);
            auto t0 = std::chrono::steady_clock::now();
            if (oursTurn) {
                if (!oursIntoBuffer(c, out, log))
                    state.SkipWithError("decode failed");
                benchmark::DoNotOptimize(out.data());
                to = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            } else {
                size_t got = 0;
                if (libdeflate_deflate_decompress(d, c.data(), c.size(), out.data(), out.size(), &got) !=
                    LIBDEFLATE_SUCCESS)
                    state.SkipWithError("libdeflate failed");
                benchmark::DoNotOptimize(out.data());
                tl = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            }
        }
        ++round;
        rounds.add(mb, to, tl);
    }
    libdeflate_free_decompressor(d);
    rounds.report(state, "libdeflate");
}
BENCHMARK(BM_AlternateIntoBuffer)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(9);
#endif
BENCHMARK(BM_OursWhole)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibWhole)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursChunks4K)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibChunks4K)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_Crc32Ours(benchmark::State &state)
{
    const Bytes &p = corpus().plain;
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::ZipCRC::getCRC(p.data(), (unsigned)p.size(), nullptr));
    state.SetBytesProcessed((int64_t)state.iterations() * p.size());
}
void BM_Crc32Zlib(benchmark::State &state)
{
    const Bytes &p = corpus().plain;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, p.data(), (uInt)p.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * p.size());
}
void BM_Adler32Ours(benchmark::State &state)
{
    const Bytes &p = corpus().plain;
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::Adler32::adler32(p.data(), (unsigned)p.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * p.size());
}
void BM_Adler32Zlib(benchmark::State &state)
{
    const Bytes &p = corpus().plain;
    for (auto _ : state)
        benchmark::DoNotOptimize(adler32(1, p.data(), (uInt)p.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * p.size());
}
BENCHMARK(BM_Crc32Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adler32Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adler32Zlib)->Unit(benchmark::kMillisecond);
#ifdef VELMORA_HAVE_LIBDEFLATE
void BM_Crc32Libdeflate(benchmark::State &state)
{
    const Bytes &p = corpus().plain;
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_crc32(0, p.data(), p.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * p.size());
}
void BM_Adler32Libdeflate(benchmark::State &state)
{
    const Bytes &p = corpus().plain;
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_adler32(1, p.data(), p.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * p.size());
}
BENCHMARK(BM_Crc32Libdeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adler32Libdeflate)->Unit(benchmark::kMillisecond);
#endif

} // namespace
