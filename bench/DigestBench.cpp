// Digest throughput: SHA-1, SHA-256, SHA-512, SHA3-256 and MD5 over 1 GiB (a 1 MiB buffer fed
// 1024 times per iteration) by the library's own code and by OpenSSL's EVP digests.
// The goal is at least 0.8 times OpenSSL's throughput on the same machine.
//
// OpenSSL is called as its users call it for many messages: the digest fetched from the
// provider once (EVP_MD_fetch) and one EVP_MD_CTX reused, each message being
// EVP_DigestInit_ex2 / EVP_DigestUpdate / EVP_DigestFinal_ex. Passing the legacy EVP_sha512()
// object to EVP_DigestInit_ex instead makes OpenSSL 3 look the provider's implementation up
// again on every message (a name lookup under a lock, the provider context freed and made
// anew), which at 1 KiB costs it a quarter to a third of its speed and is not what a program
// that hashes many small messages does.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "BenchRounds.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "crypto/DigestCommon.h"
#include "crypto/Hash.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/Sha3.h"

namespace {

const size_t kChunk = 1 << 20;
const int kChunksPerGiB = 1024;

const std::vector<unsigned char> &buffer()
{
    static std::vector<unsigned char> b = [] {
        std::vector<unsigned char> v(kChunk);
        for (size_t i = 0; i < v.size(); ++i) v[i] = (unsigned char)(i * 131 + 7);
        return v;
    }();
    return b;
}

// The digest fetched once by name, and a context that is reused for every message.
struct EvpPeer {
    EVP_MD *md = nullptr;
    EVP_MD_CTX *ctx = nullptr;
    explicit EvpPeer(const EVP_MD *legacy)
        : md(EVP_MD_fetch(nullptr, EVP_MD_get0_name(legacy), nullptr)), ctx(EVP_MD_CTX_new())
    {
    }
    ~EvpPeer()
    {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
    EvpPeer(const EvpPeer &) = delete;
    EvpPeer &operator=(const EvpPeer &) = delete;
    void begin() { EVP_DigestInit_ex2(ctx, md, nullptr); }
    void update(const unsigned char *p, size_t n) { EVP_DigestUpdate(ctx, p, n); }
    void finish(unsigned char *out)
    {
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx, out, &n);
    }
};

template <class Fn>
void runGiB(benchmark::State &state, Fn &&fn)
{
    const unsigned char *p = buffer().data();
    for (auto _ : state) {
        unsigned char out[64];
        fn(p, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kChunk * kChunksPerGiB);
}

void ownSha1(benchmark::State &state)
{
    runGiB(state, [](const unsigned char *p, unsigned char *out) {
        velmora::_vmSha1 s;
        s.initialize();
        for (int i = 0; i < kChunksPerGiB; ++i) s.process(p, kChunk);
        s.finalize(out);
    });
}

void ownSha2(benchmark::State &state, int variant)
{
    runGiB(state, [variant](const unsigned char *p, unsigned char *out) {
        velmora::_vmSha2 s(variant);
        for (int i = 0; i < kChunksPerGiB; ++i) s.AddData(p, kChunk);
        s.FinalDigest(out);
    });
}

void ownSha3_256(benchmark::State &state)
{
    runGiB(state, [](const unsigned char *p, unsigned char *out) {
        velmora::_vmSha3 s;
        for (int i = 0; i < kChunksPerGiB; ++i) s.updateSha3(p, kChunk, velmora::_vmSha3::kRateSha3_256);
        s.finalizeSha3(out, velmora::_vmSha3::kRateSha3_256, 32);
    });
}

void ownMd5(benchmark::State &state)
{
    runGiB(state, [](const unsigned char *p, unsigned char *out) {
        velmora::_vmMd5 s;
        for (int i = 0; i < kChunksPerGiB; ++i) s.update(p, kChunk);
        s.final(out);
    });
}

void openssl(benchmark::State &state, const EVP_MD *md)
{
    EvpPeer peer(md);
    runGiB(state, [&peer](const unsigned char *p, unsigned char *out) {
        peer.begin();
        for (int i = 0; i < kChunksPerGiB; ++i) peer.update(p, kChunk);
        peer.finish(out);
    });
}

void BM_Sha1_Own(benchmark::State &s) { ownSha1(s); }
void BM_Sha1_OpenSSL(benchmark::State &s) { openssl(s, EVP_sha1()); }
void BM_Sha256_Own(benchmark::State &s) { ownSha2(s, velmora::_vmSha2::kSha256); }
void BM_Sha256_OpenSSL(benchmark::State &s) { openssl(s, EVP_sha256()); }
void BM_Sha512_Own(benchmark::State &s) { ownSha2(s, velmora::_vmSha2::kSha512); }
void BM_Sha512_OpenSSL(benchmark::State &s) { openssl(s, EVP_sha512()); }
void BM_Sha3_256_Own(benchmark::State &s) { ownSha3_256(s); }
void BM_Sha3_256_OpenSSL(benchmark::State &s) { openssl(s, EVP_sha3_256()); }
void BM_Md5_Own(benchmark::State &s) { ownMd5(s); }
void BM_Md5_OpenSSL(benchmark::State &s) { openssl(s, EVP_md5()); }

// The portable block functions alone (what a CPU without the accelerated paths gets).
void BM_Sha1_OwnPortable(benchmark::State &s)
{
    velmora::digest::setPortableOnly(true);
    ownSha1(s);
    velmora::digest::setPortableOnly(false);
}
void BM_Sha256_OwnPortable(benchmark::State &s)
{
    velmora::digest::setPortableOnly(true);
    ownSha2(s, velmora::_vmSha2::kSha256);
    velmora::digest::setPortableOnly(false);
}

void BM_Sha3_256_OwnPortable(benchmark::State &s)
{
    velmora::digest::setPortableOnly(true);
    ownSha3_256(s);
    velmora::digest::setPortableOnly(false);
}
void BM_Sha512_OwnPortable(benchmark::State &s)
{
    velmora::digest::setPortableOnly(true);
    ownSha2(s, velmora::_vmSha2::kSha512);
    velmora::digest::setPortableOnly(false);
}

// The AVX2 level (what a CPU without AVX-512 and SHA extensions gets).
template <class Fn>
void atLevel(benchmark::State &s, velmora::digest::SimdLevel level, Fn &&fn)
{
    if (!velmora::digest::simdAllowed(level)) {
        s.SkipWithError("level not supported by this CPU");
        return;
    }
    velmora::digest::setSimdCeiling(level);
    fn(s);
    velmora::digest::setSimdCeiling(velmora::digest::SimdLevel::ShaNi);
}
void BM_Sha1_OwnAvx2(benchmark::State &s) { atLevel(s, velmora::digest::SimdLevel::Avx2, ownSha1); }
void BM_Sha256_OwnAvx2(benchmark::State &s)
{
    atLevel(s, velmora::digest::SimdLevel::Avx2, [](benchmark::State &st) { ownSha2(st, velmora::_vmSha2::kSha256); });
}
void BM_Sha512_OwnAvx2(benchmark::State &s)
{
    atLevel(s, velmora::digest::SimdLevel::Avx2, [](benchmark::State &st) { ownSha2(st, velmora::_vmSha2::kSha512); });
}

// Paired measurement for a loaded machine: each round times the library's code and OpenSSL
// back to back over 64 MiB, and the counter "ratio" is the median over the rounds of the
// library's throughput divided by OpenSSL's (at least 0.8 is the goal).
template <class Own>
void pairedRatio(benchmark::State &state, Own &&own, const EVP_MD *md)
{
    const unsigned char *p = buffer().data();
    const int chunks = 64;
    std::vector<double> ratios;
    EvpPeer peer(md);
    for (auto _ : state) {
        unsigned char out[64];
        auto t0 = std::chrono::steady_clock::now();
        own(p, chunks, out);
        auto t1 = std::chrono::steady_clock::now();
        peer.begin();
        for (int i = 0; i < chunks; ++i) peer.update(p, kChunk);
        peer.finish(out);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out);
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count());
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

void BM_Ratio_Sha1(benchmark::State &s)
{
    pairedRatio(s, [](const unsigned char *p, int n, unsigned char *out) {
        velmora::_vmSha1 d;
        for (int i = 0; i < n; ++i) d.process(p, kChunk);
        d.finalize(out);
    }, EVP_sha1());
}
void BM_Ratio_Sha256(benchmark::State &s)
{
    pairedRatio(s, [](const unsigned char *p, int n, unsigned char *out) {
        velmora::_vmSha2 d(velmora::_vmSha2::kSha256);
        for (int i = 0; i < n; ++i) d.AddData(p, kChunk);
        d.FinalDigest(out);
    }, EVP_sha256());
}
void BM_Ratio_Sha512(benchmark::State &s)
{
    pairedRatio(s, [](const unsigned char *p, int n, unsigned char *out) {
        velmora::_vmSha2 d(velmora::_vmSha2::kSha512);
        for (int i = 0; i < n; ++i) d.AddData(p, kChunk);
        d.FinalDigest(out);
    }, EVP_sha512());
}
void BM_Ratio_Sha3_256(benchmark::State &s)
{
    pairedRatio(s, [](const unsigned char *p, int n, unsigned char *out) {
        velmora::_vmSha3 d;
        for (int i = 0; i < n; ++i) d.updateSha3(p, kChunk, velmora::_vmSha3::kRateSha3_256);
        d.finalizeSha3(out, velmora::_vmSha3::kRateSha3_256, 32);
    }, EVP_sha3_256());
}
void BM_Ratio_Md5(benchmark::State &s)
{
    pairedRatio(s, [](const unsigned char *p, int n, unsigned char *out) {
        velmora::_vmMd5 d;
        for (int i = 0; i < n; ++i) d.update(p, kChunk);
        d.final(out);
    }, EVP_md5());
}

// Whole messages of one size (the benchmark's argument: 1 KiB, 16 KiB, 1 MiB), each hashed
// from a fresh state to its digest, about 32 MiB per side and round (32768 messages of 1 KiB,
// 2048 of 16 KiB, 32 of 1 MiB); the two sides alternate and swap order every round. Ours is a
// digest object on the stack per message (BM_SizedRatio_*) or the library's one-shot by hash
// identifier (BM_OneShotRatio_*, _vmHash::doHash, what the library's own callers use); the
// peer is EvpPeer above (fetched once, one context reused). "ratio" is the median of the
// library's throughput over OpenSSL's.
template <class Own>
void pairedSizedRatio(benchmark::State &state, Own &&own, const EVP_MD *md)
{
    const size_t size = (size_t)state.range(0);
    const size_t messages = ((size_t)32 << 20) / size;
    const unsigned char *p = buffer().data();
    auto timeOwn = [&] {
        auto t0 = std::chrono::steady_clock::now();
        unsigned char out[64];
        for (size_t i = 0; i < messages; ++i) {
            own(p, size, out);
            benchmark::DoNotOptimize(out);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    EvpPeer peer(md);
    auto timeOpenSsl = [&] {
        auto t0 = std::chrono::steady_clock::now();
        unsigned char out[64];
        for (size_t i = 0; i < messages; ++i) {
            peer.begin();
            peer.update(p, size);
            peer.finish(out);
            benchmark::DoNotOptimize(out);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    BenchRounds rounds;
    const double mb = (double)(messages * size) / 1e6;
    for (auto _ : state) {
        double a = 0, b = 0;
        if (rounds.oursFirst()) {
            a = timeOwn();
            b = timeOpenSsl();
        } else {
            b = timeOpenSsl();
            a = timeOwn();
        }
        rounds.add(mb, a, b);
    }
    rounds.report(state, "openssl");
    state.counters["ratio"] = BenchRounds::median(rounds.ratios);
}

void BM_SizedRatio_Sha1(benchmark::State &s)
{
    pairedSizedRatio(s, [](const unsigned char *p, size_t n, unsigned char *out) {
        velmora::_vmSha1 d;
        d.process(p, (unsigned)n);
        d.finalize(out);
    }, EVP_sha1());
}
void BM_SizedRatio_Sha256(benchmark::State &s)
{
    pairedSizedRatio(s, [](const unsigned char *p, size_t n, unsigned char *out) {
        velmora::_vmSha2 d(velmora::_vmSha2::kSha256);
        d.AddData(p, (unsigned)n);
        d.FinalDigest(out);
    }, EVP_sha256());
}
void BM_SizedRatio_Sha512(benchmark::State &s)
{
    pairedSizedRatio(s, [](const unsigned char *p, size_t n, unsigned char *out) {
        velmora::_vmSha2 d(velmora::_vmSha2::kSha512);
        d.AddData(p, (unsigned)n);
        d.FinalDigest(out);
    }, EVP_sha512());
}

// The digest object kept across messages, as OpenSSL's context is: FinalDigest leaves it ready
// for the next message, so neither side pays for setting up or wiping a context per message.
void BM_ReusedRatio_Sha512(benchmark::State &s)
{
    velmora::_vmSha2 d(velmora::_vmSha2::kSha512);
    pairedSizedRatio(s, [&d](const unsigned char *p, size_t n, unsigned char *out) {
        d.AddData(p, (unsigned)n);
        d.FinalDigest(out);
    }, EVP_sha512());
}

void BM_OneShotRatio_Sha256(benchmark::State &s)
{
    pairedSizedRatio(s, [](const unsigned char *p, size_t n, unsigned char *out) {
        velmora::_vmHash::doHash(p, (unsigned)n, 7, out);
    }, EVP_sha256());
}
void BM_OneShotRatio_Sha512(benchmark::State &s)
{
    pairedSizedRatio(s, [](const unsigned char *p, size_t n, unsigned char *out) {
        velmora::_vmHash::doHash(p, (unsigned)n, 3, out);
    }, EVP_sha512());
}

// The public calls a user makes (VmByteData::computeHash, VmBinData::GetHash and getHash):
// name parse, digest, encoding and result text, per 1 KiB message, against OpenSSL's one-shot
// EVP_Digest with the digest fetched once (EVP_MD_fetch; the legacy EVP_sha512() object would
// make OpenSSL look its provider up on every call) and the hex written by the plain table loop a
// user writes, into a stack buffer. Both sides hash the same 1 KiB 32768 times a run; the runs
// alternate (BenchRounds), "ratio_median" is ours / OpenSSL in speed.
const char kHexUpper[] = "0123456789ABCDEF";

struct EvpOneShot {
    EVP_MD *md;
    explicit EvpOneShot(const EVP_MD *legacy) : md(EVP_MD_fetch(nullptr, EVP_MD_get0_name(legacy), nullptr)) {}
    ~EvpOneShot() { EVP_MD_free(md); }
    EvpOneShot(const EvpOneShot &) = delete;
    EvpOneShot &operator=(const EvpOneShot &) = delete;
    // The digest of p[0..n) as upper-case hex text in out (2 * 64 + 1 bytes).
    void hex(const unsigned char *p, size_t n, char *out) const
    {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_Digest(p, n, d, &len, md, nullptr);
        for (unsigned int i = 0; i < len; ++i) {
            out[2 * i] = kHexUpper[d[i] >> 4];
            out[2 * i + 1] = kHexUpper[d[i] & 15];
        }
        out[2 * len] = 0;
    }
};

template <class Own>
void publicCallRatio(benchmark::State &state, Own &&own, const EVP_MD *legacy)
{
    const size_t size = 1024;
    const int messages = 32768;
    const unsigned char *p = buffer().data();
    EvpOneShot peer(legacy);
    BenchRounds rounds;
    const double mb = (double)messages * size / 1e6;
    for (auto _ : state) {
        rounds.round(
            mb,
            [&] {
                for (int i = 0; i < messages; ++i)
                    benchmark::DoNotOptimize(own());
            },
            [&] {
                char out[2 * EVP_MAX_MD_SIZE + 1];
                for (int i = 0; i < messages; ++i) {
                    peer.hex(p, size, out);
                    benchmark::DoNotOptimize(out);
                }
            });
    }
    rounds.report(state, "openssl");
}

void byteDataCall(benchmark::State &s, const char *alg, const char *enc, const EVP_MD *md)
{
    VmByteData d;
    d.append2(buffer().data(), 1024);
    publicCallRatio(s, [&] { return d.computeHash(alg, enc); }, md);
}

void binDataCall(benchmark::State &s, const char *alg, const char *enc, const EVP_MD *md)
{
    VmBinData bd;
    bd.AppendBinary2(buffer().data(), 1024);
    VmString out;
    publicCallRatio(s, [&] { return bd.GetHash(alg, enc, out); }, md);
}

void binDataRing(benchmark::State &s, const char *alg, const char *enc, const EVP_MD *md)
{
    VmBinData bd;
    bd.AppendBinary2(buffer().data(), 1024);
    publicCallRatio(s, [&] { return bd.getHash(alg, enc); }, md);
}

void BM_PublicRatio_ByteData_Sha256_Hex(benchmark::State &s) { byteDataCall(s, "sha256", "hex", EVP_sha256()); }
void BM_PublicRatio_ByteData_Sha512_Hex(benchmark::State &s) { byteDataCall(s, "sha512", "hex", EVP_sha512()); }
void BM_PublicRatio_ByteData_Sha512_Base64(benchmark::State &s)
{
    byteDataCall(s, "sha512", "base64", EVP_sha512());
}
void BM_PublicRatio_BinData_Sha256_Hex(benchmark::State &s) { binDataCall(s, "sha256", "hex", EVP_sha256()); }
void BM_PublicRatio_BinData_Sha512_Hex(benchmark::State &s) { binDataCall(s, "sha512", "hex", EVP_sha512()); }
void BM_PublicRatio_BinData_Sha512_Base64(benchmark::State &s) { binDataCall(s, "sha512", "base64", EVP_sha512()); }
void BM_PublicRatio_BinDataRing_Sha512_Hex(benchmark::State &s) { binDataRing(s, "sha512", "hex", EVP_sha512()); }

} // namespace

BENCHMARK(BM_Sha1_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_OwnAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_OwnPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_OwnAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_OwnPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha512_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha512_OwnAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha512_OwnPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha512_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha3_256_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha3_256_OwnPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha3_256_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio_Sha1)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Ratio_Sha256)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Ratio_Sha512)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Ratio_Sha3_256)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Ratio_Md5)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_SizedRatio_Sha1)->Unit(benchmark::kMillisecond)->Iterations(9)->Arg(1024)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_SizedRatio_Sha256)->Unit(benchmark::kMillisecond)->Iterations(9)->Arg(1024)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_SizedRatio_Sha512)->Unit(benchmark::kMillisecond)->Iterations(11)->Arg(1024)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_ReusedRatio_Sha512)->Unit(benchmark::kMillisecond)->Iterations(11)->Arg(1024);
BENCHMARK(BM_OneShotRatio_Sha256)->Unit(benchmark::kMillisecond)->Iterations(11)->Arg(1024);
BENCHMARK(BM_OneShotRatio_Sha512)->Unit(benchmark::kMillisecond)->Iterations(11)->Arg(1024);
BENCHMARK(BM_PublicRatio_ByteData_Sha256_Hex)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_PublicRatio_ByteData_Sha512_Hex)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_PublicRatio_ByteData_Sha512_Base64)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_PublicRatio_BinData_Sha256_Hex)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_PublicRatio_BinData_Sha512_Hex)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_PublicRatio_BinData_Sha512_Base64)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_PublicRatio_BinDataRing_Sha512_Hex)->Unit(benchmark::kMillisecond)->Iterations(11);
