// ChaCha20-Poly1305 throughput (RFC 8439 AEAD, the TLS 1.3 / SSH record cipher) and ChaCha20
// alone, by the library's own code and by OpenSSL's EVP interface (linked into this benchmark
// only), over 16 KiB, 1 KiB and 256-byte messages, and Poly1305 alone. The goal is at least 0.95
// times OpenSSL's throughput for the AEAD on 16 KiB records.
//
// Both sides work as a record protocol does: the key is set once, each message gets its own
// nonce (setup, text, tag per message), and buffers are reused. The "Ratio" benchmarks time
// both implementations in each round, the order swapped every round, and report the median,
// lowest and highest of own/OpenSSL throughput, which holds on a loaded machine.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchRounds.h"
#include "crypto/ChaCha20.h"
#include "crypto/Poly1305.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using namespace velmora;

namespace {

std::vector<unsigned char> pattern(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (unsigned char)(i * 131 + seed);
    return v;
}

// The library's side: one keyed cipher, settings and context reused across messages.
struct Own {
    _vmCryptChaCha c;
    _vmSymSettings s;
    _vmCryptContext ctx;
    LogNull log;
    DataBuffer out;
    std::vector<unsigned char> tag;
    bool aead;

    Own(bool aeadMode, size_t len) : aead(aeadMode)
    {
        const std::vector<unsigned char> key = pattern(32, 1), nonce = pattern(12, 2), aad = pattern(13, 4);
        s.m_cipherMode = aead ? 7 : 0;
        s.m_keyLength = 256;
        s.m_secretKey.append(key.data(), 32);
        s.setIV2(nonce.data(), 12);
        s.m_aad.append(aad.data(), 13);
        out.ensureBuffer((unsigned)len + 64);
    }
    bool run(bool encrypt, const unsigned char *msg, size_t len)
    {
        out.clear();
        if (!c._initCrypt(encrypt, s, &ctx, log)) return false;
        if (aead && !(encrypt ? c.aead_encrypt_setup(ctx, s, log) : c.aead_decrypt_setup(ctx, s, log))) return false;
        if (!(encrypt ? c.streamEncrypt(ctx, msg, (unsigned)len, out, log)
                      : c.streamDecrypt(ctx, msg, (unsigned)len, out, log)))
            return false;
        if (!aead) return true;
        if (encrypt) return c.aead_encrypt_finalize(ctx, s, log);
        // Decrypting the plaintext as if it were ciphertext: the tag check fails, which
        // costs the same as a match.
        c.aead_decrypt_finalize(ctx, s, log);
        return true;
    }
};

struct Peer {
    EVP_CIPHER_CTX *ctx;
    std::vector<unsigned char> key, nonce, aad, out;
    bool aead;
    Peer(bool aeadMode, size_t len)
        : ctx(EVP_CIPHER_CTX_new()), key(pattern(32, 1)), nonce(pattern(12, 2)), aad(pattern(13, 4)),
          out(len + 64), aead(aeadMode)
    {
    }
    ~Peer() { EVP_CIPHER_CTX_free(ctx); }
    bool run(bool encrypt, const unsigned char *msg, size_t len)
    {
        int n = 0;
        if (aead) {
            if (!EVP_CipherInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0))
                return false;
            if (!encrypt) {
                unsigned char tag[16] = {0};
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag);
            }
            EVP_CipherUpdate(ctx, nullptr, &n, aad.data(), (int)aad.size());
        } else {
            unsigned char iv[16] = {0};
            memcpy(iv + 4, nonce.data(), 12);
            if (!EVP_CipherInit_ex(ctx, EVP_chacha20(), nullptr, key.data(), iv, 1)) return false;
        }
        EVP_CipherUpdate(ctx, out.data(), &n, msg, (int)len);
        int m = 0;
        EVP_CipherFinal_ex(ctx, out.data() + n, &m);
        if (aead && encrypt) {
            unsigned char tag[16];
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
        }
        return true;
    }
};

template <class Impl> void throughput(benchmark::State &state, bool aead, bool encrypt)
{
    const size_t len = (size_t)state.range(0);
    const std::vector<unsigned char> msg = pattern(len, 3);
    Impl impl(aead, len);
    for (auto _ : state) {
        if (!impl.run(encrypt, msg.data(), len)) {
            state.SkipWithError("cipher failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)len);
}

void BM_Own_AeadEncrypt(benchmark::State &s) { throughput<Own>(s, true, true); }
void BM_OpenSSL_AeadEncrypt(benchmark::State &s) { throughput<Peer>(s, true, true); }
void BM_Own_AeadDecrypt(benchmark::State &s) { throughput<Own>(s, true, false); }
void BM_OpenSSL_AeadDecrypt(benchmark::State &s) { throughput<Peer>(s, true, false); }
void BM_Own_ChaCha20(benchmark::State &s) { throughput<Own>(s, false, true); }
void BM_OpenSSL_ChaCha20(benchmark::State &s) { throughput<Peer>(s, false, true); }

// Each round: about 64 MiB through each side, in alternating order; the counter "ratio" is the median
// over the rounds of (own throughput) / (OpenSSL throughput).
void pairedRatio(benchmark::State &state, bool aead, bool encrypt)
{
    const size_t len = (size_t)state.range(0);
    const std::vector<unsigned char> msg = pattern(len, 3);
    Own own(aead, len);
    Peer peer(aead, len);
    const size_t reps = std::max<size_t>(1, (64u << 20) / len);
    const double mb = (double)(reps * len) / 1e6;
    BenchRounds rounds;
    for (auto _ : state)
        rounds.round(
            mb, [&] { for (size_t i = 0; i < reps; ++i) own.run(encrypt, msg.data(), len); },
            [&] { for (size_t i = 0; i < reps; ++i) peer.run(encrypt, msg.data(), len); });
    rounds.report(state, "openssl");
    state.counters["ratio"] = BenchRounds::median(rounds.ratios);
}

// Poly1305 alone over one message, one-time key set per message (as the AEAD does), against
// OpenSSL's EVP_MAC "POLY1305".
void BM_Ratio_Poly1305(benchmark::State &state)
{
    const size_t len = (size_t)state.range(0);
    const std::vector<unsigned char> msg = pattern(len, 3), key = pattern(32, 5);
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
    EVP_MAC_CTX *mctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    if (!mctx) {
        state.SkipWithError("OpenSSL has no Poly1305 MAC");
        EVP_MAC_free(mac);
        return;
    }
    const size_t reps = std::max<size_t>(1, (64u << 20) / len);
    const double mb = (double)(reps * len) / 1e6;
    unsigned char tag[16];
    BenchRounds rounds;
    for (auto _ : state)
        rounds.round(
            mb,
            [&] {
                for (size_t i = 0; i < reps; ++i) {
                    vm_poly1305(key.data(), msg.data(), len, tag);
                    benchmark::DoNotOptimize(tag);
                }
            },
            [&] {
                for (size_t i = 0; i < reps; ++i) {
                    size_t n = 0;
                    EVP_MAC_init(mctx, key.data(), key.size(), nullptr);
                    EVP_MAC_update(mctx, msg.data(), len);
                    EVP_MAC_final(mctx, tag, &n, sizeof(tag));
                    benchmark::DoNotOptimize(tag);
                }
            });
    rounds.report(state, "openssl");
    state.counters["ratio"] = BenchRounds::median(rounds.ratios);
    EVP_MAC_CTX_free(mctx);
    EVP_MAC_free(mac);
}

void BM_Ratio_AeadEncrypt(benchmark::State &s) { pairedRatio(s, true, true); }
void BM_Ratio_AeadDecrypt(benchmark::State &s) { pairedRatio(s, true, false); }
void BM_Ratio_ChaCha20(benchmark::State &s) { pairedRatio(s, false, true); }

} // namespace

BENCHMARK(BM_Own_AeadEncrypt)->Arg(16384)->Arg(1024)->Arg(256);
BENCHMARK(BM_OpenSSL_AeadEncrypt)->Arg(16384)->Arg(1024)->Arg(256);
BENCHMARK(BM_Own_AeadDecrypt)->Arg(16384)->Arg(1024)->Arg(256);
BENCHMARK(BM_OpenSSL_AeadDecrypt)->Arg(16384)->Arg(1024)->Arg(256);
BENCHMARK(BM_Own_ChaCha20)->Arg(16384)->Arg(1024);
BENCHMARK(BM_OpenSSL_ChaCha20)->Arg(16384)->Arg(1024);
BENCHMARK(BM_Ratio_AeadEncrypt)->Arg(16384)->Arg(1024)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_Ratio_AeadDecrypt)->Arg(16384)->Arg(1024)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_Ratio_ChaCha20)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_Ratio_Poly1305)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(11);
