// The value handles: VmBinData appending 1 GiB in 1 KiB pieces (each piece one public call:
// handle check, object lock, copy) against std::vector appends, and GetEncoded("base64") of
// 64 MiB against OpenSSL's EVP_EncodeBlock. Goals: the append within 1.2x of the vector, the
// encoding at least twice OpenSSL's speed.
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "api/VmBinData.h"
#include "api/VmString.h"

namespace {

const size_t kPiece = 1024;
const size_t kEncodeTotal = size_t(64) << 20;

// 1 GiB; 128 MiB in the quick mode (VELMORA_BENCH_QUICK set, `make bench QUICK=1`).
size_t appendTotal()
{
    static const size_t n = getenv("VELMORA_BENCH_QUICK") ? (size_t(128) << 20) : (size_t(1) << 30);
    return n;
}

std::vector<uint8_t> makeBytes(size_t n)
{
    std::vector<uint8_t> p(n);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = (uint8_t)(x >> 24);
    }
    return p;
}

void BM_BinDataAppend1GiB(benchmark::State &state)
{
    std::vector<uint8_t> piece = makeBytes(kPiece);
    for (auto _ : state) {
        VmBinData bd;
        for (size_t done = 0; done < appendTotal(); done += kPiece) {
            if (!bd.AppendBinary2(piece.data(), (unsigned)kPiece)) {
                state.SkipWithError("append failed");
                break;
            }
        }
        benchmark::DoNotOptimize(bd.get_NumBytes());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)appendTotal());
}

void BM_VectorAppend1GiB(benchmark::State &state)
{
    std::vector<uint8_t> piece = makeBytes(kPiece);
    for (auto _ : state) {
        std::vector<uint8_t> v;
        for (size_t done = 0; done < appendTotal(); done += kPiece)
            v.insert(v.end(), piece.begin(), piece.end());
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)appendTotal());
}

void BM_BinDataBase64_64MiB(benchmark::State &state)
{
    std::vector<uint8_t> data = makeBytes(kEncodeTotal);
    VmBinData bd;
    bd.AppendBinary2(data.data(), (unsigned)data.size());
    VmString out;
    // The output's memory is touched once before timing, as the vector OpenSSL writes into is.
    bd.GetEncoded("base64", out);
    for (auto _ : state) {
        if (!bd.GetEncoded("base64", out)) {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(out.getUtf8());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kEncodeTotal);
}

void BM_OpenSslEncodeBlock64MiB(benchmark::State &state)
{
    std::vector<uint8_t> data = makeBytes(kEncodeTotal);
    std::vector<unsigned char> out(4 * ((kEncodeTotal + 2) / 3) + 1);
    for (auto _ : state) {
        int n = EVP_EncodeBlock(out.data(), data.data(), (int)data.size());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kEncodeTotal);
}

} // namespace

BENCHMARK(BM_BinDataAppend1GiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_VectorAppend1GiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BinDataBase64_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslEncodeBlock64MiB)->Unit(benchmark::kMillisecond);
