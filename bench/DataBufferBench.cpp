// Bulk appending: 1 GiB in 1 KiB pieces into a DataBuffer and into a std::vector<uint8_t>.
// The goal is DataBuffer within 1.2x of the vector.
#include "foundation/DataBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// kTotal must stay a multiple of kPiece: 2^30 / 1024 gives exactly 1048576 appends, while an
// uneven piece would overshoot the byte count that the throughput is worked out from.
const size_t kPiece = 1024;
const size_t kTotal = size_t(1) << 30;

// Fills the piece with a pattern that repeats every 256 bytes, as 31 is odd: byte 0 is 7, byte 8
// is 255, byte 9 wraps to 30.
std::vector<uint8_t> makePiece()
{
    std::vector<uint8_t> p(kPiece);
    for (size_t i = 0; i < kPiece; ++i)
        p[i] = (uint8_t)(i * 31 + 7);
    return p;
}

void BM_DataBufferAppend1GiB(benchmark::State &state)
{
    std::vector<uint8_t> piece = makePiece();
    for (auto _ : state) {
        // Made anew in each iteration, so growth from empty and the release of the memory are both
        // timed.
        velmora::DataBuffer db;
        for (size_t done = 0; done < kTotal; done += kPiece) {
            if (!db.append(piece.data(), (unsigned)kPiece)) {
                state.SkipWithError("append failed");
                break;
            }
        }
        // Letting the pointer escape and then clobbering memory keeps the compiler from dropping
        // the appends as unused.
        benchmark::DoNotOptimize(db.getData2());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

// The baseline: no reserve(), so the vector's reallocations and copies are timed too.
void BM_VectorAppend1GiB(benchmark::State &state)
{
    std::vector<uint8_t> piece = makePiece();
    for (auto _ : state) {
        std::vector<uint8_t> v;
        for (size_t done = 0; done < kTotal; done += kPiece)
            v.insert(v.end(), piece.begin(), piece.end());
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    // Needs 64 bits: five iterations already come to 5368709120 bytes.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

// Byte-at-a-time building of 16 MiB (the small-step rule up to 10000 bytes, then bulk).
void BM_DataBufferAppendChar16MiB(benchmark::State &state)
{
    const size_t total = size_t(16) << 20;
    for (auto _ : state) {
        velmora::DataBuffer db;
        for (size_t i = 0; i < total; ++i)
            db.appendChar((unsigned char)i);
        benchmark::DoNotOptimize(db.getData2());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)total);
}

void BM_VectorPushBack16MiB(benchmark::State &state)
{
    const size_t total = size_t(16) << 20;
    for (auto _ : state) {
        std::vector<uint8_t> v;
        for (size_t i = 0; i < total; ++i)
            v.push_back((uint8_t)i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)total);
}

} // namespace

// The 1 GiB runs are fixed at five iterations; the 16 MiB ones leave the count to the benchmark
// library.
BENCHMARK(BM_DataBufferAppend1GiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_VectorAppend1GiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DataBufferAppendChar16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorPushBack16MiB)->Unit(benchmark::kMillisecond);
