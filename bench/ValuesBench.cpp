// The value handles: VmBinData appending 1 GiB in 1 KiB pieces (each piece one public call:
// handle check, object lock, copy) against std::vector appends, and GetEncoded("base64") of
// 64 MiB against OpenSSL's EVP_EncodeBlock. Goals: the append within 1.2x of the vector, the
// encoding at least twice OpenSSL's speed.
//
// The BM_Alternate* benchmarks give the figures: each round runs the handle and the peer once
// each, the order swapped every round, and reports the median and range of the per-round
// speed ratio (BenchRounds.h). The others time each side alone.
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BenchRounds.h"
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

// 1 GiB in 1 KiB pieces through VmBinData::AppendBinary2 against std::vector::insert, each
// run from an empty container to the full size, then freed.
void BM_AlternateAppend1GiB(benchmark::State &state)
{
    std::vector<uint8_t> piece = makeBytes(kPiece);
    BenchRounds rounds;
    bool ok = true;
    for (auto _ : state) {
        rounds.round(
            (double)appendTotal() / 1e6,
            [&] {
                VmBinData bd;
                for (size_t done = 0; done < appendTotal(); done += kPiece)
                    ok &= bd.AppendBinary2(piece.data(), (unsigned)kPiece);
                benchmark::DoNotOptimize(bd.get_NumBytes());
                benchmark::ClobberMemory();
            },
            [&] {
                std::vector<uint8_t> v;
                for (size_t done = 0; done < appendTotal(); done += kPiece)
                    v.insert(v.end(), piece.begin(), piece.end());
                benchmark::DoNotOptimize(v.data());
                benchmark::ClobberMemory();
            });
    }
    if (!ok)
        state.SkipWithError("append failed");
    rounds.report(state, "vector");
}

// Base64 of 64 MiB through VmBinData::GetEncoded into a VmString against EVP_EncodeBlock into
// a vector; both outputs have been written once before the rounds.
void BM_AlternateBase64_64MiB(benchmark::State &state)
{
    std::vector<uint8_t> data = makeBytes(kEncodeTotal);
    VmBinData bd;
    bd.AppendBinary2(data.data(), (unsigned)data.size());
    VmString out;
    bool ok = bd.GetEncoded("base64", out);
    std::vector<unsigned char> theirs(4 * ((kEncodeTotal + 2) / 3) + 1);
    EVP_EncodeBlock(theirs.data(), data.data(), (int)data.size());
    BenchRounds rounds;
    for (auto _ : state) {
        rounds.round(
            (double)kEncodeTotal / 1e6,
            [&] {
                ok &= bd.GetEncoded("base64", out);
                benchmark::DoNotOptimize(out.getUtf8());
            },
            [&] {
                int n = EVP_EncodeBlock(theirs.data(), data.data(), (int)data.size());
                benchmark::DoNotOptimize(n);
                benchmark::ClobberMemory();
            });
    }
    if (!ok)
        state.SkipWithError("encoding failed");
    rounds.report(state, "openssl");
}

} // namespace

BENCHMARK(BM_AlternateAppend1GiB)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_AlternateBase64_64MiB)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_BinDataAppend1GiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_VectorAppend1GiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BinDataBase64_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslEncodeBlock64MiB)->Unit(benchmark::kMillisecond);
