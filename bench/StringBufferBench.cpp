// Bulk appending: 1 GiB in 1 KiB pieces into a StringBuffer and into a std::string. The goal
// is StringBuffer within 1.2x of std::string. Also byte-at-a-time building of 16 MiB.
#include "foundation/StringBuffer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Times how two string types grow from empty to a fixed size, by 1 KiB blocks and by single
// characters. Each iteration builds a new string, so growth and release count towards the time,
// and passes its data to the benchmark library so that the writes cannot be optimised away. The
// block loops make 2^30 / 1024 = 1048576 appends; kTotal must stay a multiple of kPiece, or they
// would append more than the reported byte count.
const size_t kPiece = 1024;
const size_t kTotal = size_t(1) << 30;

// Steps through the alphabet by 7, which shares no factor with 26, so all letters occur: a, h, o,
// v, then 28 % 26 = 2 gives c. The piece contains no zero byte.
std::string makePiece()
{
    std::string p(kPiece, 'a');
    for (size_t i = 0; i < kPiece; ++i)
        p[i] = (char)('a' + (i * 7) % 26);
    return p;
}

void BM_StringBufferAppend1GiB(benchmark::State &state)
{
    std::string piece = makePiece();
    for (auto _ : state) {
        velmora::StringBuffer sb;
        for (size_t done = 0; done < kTotal; done += kPiece) {
            if (!sb.appendN(piece.data(), (unsigned)kPiece)) {
                state.SkipWithError("append failed");
                break;
            }
        }
        benchmark::DoNotOptimize(sb.getString());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

void BM_StdStringAppend1GiB(benchmark::State &state)
{
    std::string piece = makePiece();
    for (auto _ : state) {
        std::string s;
        for (size_t done = 0; done < kTotal; done += kPiece)
            s.append(piece.data(), kPiece);
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

// The same with the wipe flag set: every block given up on growth is zeroed first.
void BM_SecureStringBufferAppend1GiB(benchmark::State &state)
{
    std::string piece = makePiece();
    for (auto _ : state) {
        velmora::StringBuffer sb;
        // Set before the first append, so the flag is in force for every growth step.
        sb.setSecureBuf(true);
        for (size_t done = 0; done < kTotal; done += kPiece)
            sb.appendN(piece.data(), (unsigned)kPiece);
        benchmark::DoNotOptimize(sb.getString());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

void BM_StringBufferAppendChar16MiB(benchmark::State &state)
{
    // One call per byte, 16777216 in all, so the cost of the call and its capacity check outweighs
    // copying.
    const size_t total = size_t(16) << 20;
    for (auto _ : state) {
        velmora::StringBuffer sb;
        for (size_t i = 0; i < total; ++i)
            sb.appendChar((char)('a' + i % 26));
        benchmark::DoNotOptimize(sb.getString());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)total);
}

void BM_StdStringPushBack16MiB(benchmark::State &state)
{
    const size_t total = size_t(16) << 20;
    for (auto _ : state) {
        std::string s;
        for (size_t i = 0; i < total; ++i)
            s.push_back((char)('a' + i % 26));
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)total);
}

} // namespace

// No iteration count is fixed, so the library chooses it for each benchmark.
BENCHMARK(BM_StringBufferAppend1GiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStringAppend1GiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecureStringBufferAppend1GiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBufferAppendChar16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStringPushBack16MiB)->Unit(benchmark::kMillisecond);
