// Inflate, CRC-32 and Adler-32 against zlib and libdeflate on the 12 MiB mixed corpus of
// InflateCorpus.h (source code, executables, machine-written records, already-compressed data).
// Streams are made by zlib (raw deflate) at levels 1, 6 and 9 and decoded whole (one call into
// a buffer: the caller's, or one that grows) and in 4 KiB input chunks (streaming, output through
// the decoder's window). Throughput is counted in uncompressed bytes. The figures that count are
// the alternating ones: BM_AlternateIntoBuffer (ours and libdeflate_deflate_decompress into the
// caller's buffer) and BM_AlternateStreaming (ours and zlib's inflate, 4 KiB chunks); each checks
// first that both sides give the corpus back byte for byte.
//
// VELMORA_BENCH_FRESH=1 instead times the library's inflate into a growing buffer
// (`VelmoraDeflate::inflateDbMax`, as a zip entry or a compressed body is read into memory) of
// the corpus repeated to 96 MiB, in fresh processes with the decoder's huge-page advice and
// without it (BenchThp.h: VELMORA_BENCH_FRESH_ROUNDS, VELMORA_BENCH_FRESH_PAUSE).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRounds.h"
#include "BenchThp.h"
#include "InflateCorpus.h"
#include "compress/Adler32.h"
#include "compress/ByteSink.h"
#include "compress/Crc32.h"
#include "compress/Deflate.h"
#include "compress/Inflate.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

#ifdef VELMORA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

typedef std::vector<unsigned char> Bytes;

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
    Corpus() : plain(inflatecorpus::make())
    {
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
        st.setOutputSizeHint(corpus().plain.size()); // as for a zip entry, whose size is known
        velmora::NullByteSink sink;
        unsigned lo;
        if (!st.inflateBlock(c.data(), (unsigned)c.size(), lo, sink, log) || st.outputSize() != corpus().plain.size())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(st.outputData());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * corpus().plain.size());
}

// Sink of the streaming runs: counts the bytes and, when asked, compares them with the corpus.
class CheckingSink : public velmora::ByteSink {
public:
    explicit CheckingSink(const Bytes *expect) : m_expect(expect), m_count(0), m_same(true) {}
    bool sinkBytes(const unsigned char *data, unsigned n, velmora::LogBase &) override
    {
        if (m_expect)
            m_same = m_same && m_count + n <= m_expect->size() && memcmp(m_expect->data() + m_count, data, n) == 0;
        m_count += n;
        return true;
    }
    const Bytes *m_expect;
    unsigned long long m_count;
    bool m_same;
};

// One streaming decode of c in 4 KiB input chunks; true when the whole corpus came out (and,
// with `check`, byte for byte).
bool oursChunks4K(const Bytes &c, bool check, velmora::LogBase &log)
{
    velmora::InflateState st;
    st.setRawDeflate();
    CheckingSink sink(check ? &corpus().plain : nullptr);
    for (size_t pos = 0; pos < c.size(); pos += 4096) {
        unsigned lo;
        unsigned n = (unsigned)std::min((size_t)4096, c.size() - pos);
        if (!st.inflateBlock(c.data() + pos, n, lo, sink, log))
            return false;
    }
    return st.isFinished() && sink.m_count == corpus().plain.size() && sink.m_same;
}

// zlib's inflate on the same chunks, its output through a 64 KiB buffer.
bool zlibChunks4K(const Bytes &c, bool check)
{
    unsigned char out[65536];
    z_stream s;
    memset(&s, 0, sizeof(s));
    inflateInit2(&s, -15);
    size_t total = 0;
    bool same = true;
    const Bytes &plain = corpus().plain;
    for (size_t pos = 0; pos < c.size(); pos += 4096) {
        s.next_in = const_cast<unsigned char *>(c.data() + pos);
        s.avail_in = (uInt)std::min((size_t)4096, c.size() - pos);
        do {
            s.next_out = out;
            s.avail_out = sizeof(out);
            inflate(&s, Z_NO_FLUSH);
            const size_t got = sizeof(out) - s.avail_out;
            if (check)
                same = same && total + got <= plain.size() && memcmp(plain.data() + total, out, got) == 0;
            total += got;
        } while (s.avail_in || s.avail_out == 0);
    }
    inflateEnd(&s);
    return total == plain.size() && same;
}

void BM_OursChunks4K(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    velmora::LogNull log;
    for (auto _ : state) {
        if (!oursChunks4K(c, false, log))
            state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * corpus().plain.size());
}

void BM_ZlibWhole(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    Bytes out(corpus().plain.size());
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
    state.SetBytesProcessed((int64_t)state.iterations() * corpus().plain.size());
}

void BM_ZlibChunks4K(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    for (auto _ : state) {
        if (!zlibChunks4K(c, false))
            state.SkipWithError("short output");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * corpus().plain.size());
}

// Streaming, ours and zlib alternating (order swapped every round), after one checked run of
// each.
void BM_AlternateStreaming(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    velmora::LogNull log;
    if (!oursChunks4K(c, true, log) || !zlibChunks4K(c, true)) {
        state.SkipWithError("output differs from the corpus");
        return;
    }
    BenchRounds rounds;
    const double mb = (double)corpus().plain.size() / 1e6;
    for (auto _ : state) {
        rounds.round(state, mb, [&] { return timedRun([&] { return oursChunks4K(c, false, log); }); },
                     [&] { return timedRun([&] { return zlibChunks4K(c, false); }); });
    }
    rounds.report(state, "zlib");
}
BENCHMARK(BM_AlternateStreaming)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(15);

#ifdef VELMORA_HAVE_LIBDEFLATE
void BM_LibdeflateWhole(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    Bytes out(corpus().plain.size());
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t got = 0;
        if (libdeflate_deflate_decompress(d, c.data(), c.size(), out.data(), out.size(), &got) != LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed((int64_t)state.iterations() * corpus().plain.size());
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
    return st.inflateBlock(c.data(), (unsigned)c.size(), lo, sink, log) && st.outputSize() == corpus().plain.size();
}

// Straight into a caller buffer of the known size, as libdeflate and zlib are measured.
void BM_OursIntoBuffer(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    Bytes out(corpus().plain.size());
    velmora::LogNull log;
    for (auto _ : state) {
        if (!oursIntoBuffer(c, out, log))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * corpus().plain.size());
}

BENCHMARK(BM_OursIntoBuffer)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

#ifdef VELMORA_HAVE_LIBDEFLATE
// Whole buffer into the caller's buffer, ours and libdeflate alternating in each round (the
// order swapped every round) on a shared, noisy machine. Reports the median, lowest and
// highest per-round speed ratio (ours / libdeflate's) and both MB/s medians.
void BM_AlternateIntoBuffer(benchmark::State &state)
{
    const Bytes &c = corpus().comp[state.range(0)];
    Bytes out(corpus().plain.size());
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    velmora::LogNull log;
    // Both sides give the corpus back byte for byte before anything is timed.
    size_t got = 0;
    memset(out.data(), 0, out.size());
    const bool oursSame = oursIntoBuffer(c, out, log) && out == corpus().plain;
    memset(out.data(), 0, out.size());
    const bool peerSame = libdeflate_deflate_decompress(d, c.data(), c.size(), out.data(), out.size(), &got) ==
                              LIBDEFLATE_SUCCESS &&
                          got == out.size() && out == corpus().plain;
    if (!oursSame || !peerSame) {
        state.SkipWithError("output differs from the corpus");
        libdeflate_free_decompressor(d);
        return;
    }
    BenchRounds rounds;
    const double mb = (double)corpus().plain.size() / 1e6;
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
BENCHMARK(BM_AlternateIntoBuffer)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(15);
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

namespace {

const int kFreshRepeats = 8; // 8 x the 12 MiB corpus

// A fresh process's inflate of the stream in `path` (--fresh-child <path> <plain size>): prints
// its seconds, -1 on failure.
int freshChild(const char *path, unsigned long long plainSize)
{
    benchRefuseHugePagesFromEnv();
    velmora::LogNull log;
    velmora::DataBuffer in, out;
    if (!in.loadFileUtf8(path, &log))
        return printf("-1\n"), 1;
    printf("%.5f\n", timedRun([&] {
               return velmora::VelmoraDeflate::inflateDbMax(false, in, out, false, 0, log) &&
                      out.getSize() == plainSize;
           }));
    return 0;
}

int runFresh()
{
    Bytes plain;
    for (int i = 0; i < kFreshRepeats; ++i)
        plain.insert(plain.end(), corpus().plain.begin(), corpus().plain.end());
    const Bytes comp = rawDeflate(plain, 6);
    const std::string path = "/tmp/vmbench_inflate_" + std::to_string(getpid()) + ".raw";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(comp.data(), 1, comp.size(), f) != comp.size())
        return 1;
    fclose(f);
    const size_t plainSize = plain.size();
    Bytes().swap(plain);
    const int rc = benchFreshAdviceRounds("inflate of 96 MiB into memory",
                                          path + " " + std::to_string(plainSize));
    unlink(path.c_str());
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[1], "--fresh-child"))
        return freshChild(argv[2], strtoull(argv[3], nullptr, 10));
    if (getenv("VELMORA_BENCH_FRESH"))
        return runFresh();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
