// X25519 key agreement and Ed25519 signing / verification by the library and by OpenSSL's EVP
// interface on the same keys (64-byte messages).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>

#include "foundation/LogBase.h"
#include "pubkey/Curve25519.h"

#ifdef VELMORA_BENCH_SODIUM
#include <sodium.h>
#endif

using velmora::_vmCurve25519b;
using velmora::_vmSignEd25519;

namespace {

unsigned char kSeedA[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
unsigned char kSeedB[32] = {99, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 7};
unsigned char kMsg[64] = {0};

void OursX25519(benchmark::State &state)
{
    velmora::LogNull log;
    unsigned char pub[32], priv[32], k[32];
    _vmCurve25519b::genKeyAgreePair(kSeedB, pub, priv, log);
    for (auto _ : state) {
        _vmCurve25519b::genSharedSecret(kSeedA, pub, k, log);
        benchmark::DoNotOptimize(k);
    }
}

void OpensslX25519(benchmark::State &state)
{
    EVP_PKEY *a = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, kSeedA, 32);
    EVP_PKEY *b = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, kSeedB, 32);
    unsigned char k[32];
    for (auto _ : state) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(a, nullptr);
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_derive_set_peer(ctx, b);
        size_t len = 32;
        EVP_PKEY_derive(ctx, k, &len);
        EVP_PKEY_CTX_free(ctx);
        benchmark::DoNotOptimize(k);
    }
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
}

void OursEd25519Sign(benchmark::State &state)
{
    velmora::LogNull log;
    unsigned char sk[64], sig[64];
    _vmCurve25519b::genKeyAgreePair2(kSeedA, sk + 32, sk, log);
    for (auto _ : state) {
        _vmSignEd25519::signDetached(sig, kMsg, sizeof(kMsg), sk);
        benchmark::DoNotOptimize(sig);
    }
}

void OursEd25519Verify(benchmark::State &state)
{
    velmora::LogNull log;
    unsigned char sk[64], sig[64];
    _vmCurve25519b::genKeyAgreePair2(kSeedA, sk + 32, sk, log);
    _vmSignEd25519::signDetached(sig, kMsg, sizeof(kMsg), sk);
    for (auto _ : state)
        if (!_vmSignEd25519::verifyDetached(sig, kMsg, sizeof(kMsg), sk + 32)) state.SkipWithError("verify");
}

void OpensslEd25519Sign(benchmark::State &state)
{
    EVP_PKEY *k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kSeedA, 32);
    unsigned char sig[64];
    for (auto _ : state) {
        EVP_MD_CTX *c = EVP_MD_CTX_new();
        EVP_DigestSignInit(c, nullptr, nullptr, nullptr, k);
        size_t len = 64;
        EVP_DigestSign(c, sig, &len, kMsg, sizeof(kMsg));
        EVP_MD_CTX_free(c);
        benchmark::DoNotOptimize(sig);
    }
    EVP_PKEY_free(k);
}

void OpensslEd25519Verify(benchmark::State &state)
{
    EVP_PKEY *k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kSeedA, 32);
    unsigned char sig[64];
    size_t len = 64;
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    EVP_DigestSignInit(c, nullptr, nullptr, nullptr, k);
    EVP_DigestSign(c, sig, &len, kMsg, sizeof(kMsg));
    EVP_MD_CTX_free(c);
    for (auto _ : state) {
        EVP_MD_CTX *v = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(v, nullptr, nullptr, nullptr, k);
        if (EVP_DigestVerify(v, sig, 64, kMsg, sizeof(kMsg)) != 1) state.SkipWithError("verify");
        EVP_MD_CTX_free(v);
    }
    EVP_PKEY_free(k);
}

#ifdef VELMORA_BENCH_SODIUM
void SodiumX25519(benchmark::State &state)
{
    if (sodium_init() < 0) state.SkipWithError("sodium_init");
    unsigned char pub[32], k[32];
    crypto_scalarmult_base(pub, kSeedB);
    for (auto _ : state) {
        if (crypto_scalarmult(k, kSeedA, pub) != 0) state.SkipWithError("scalarmult");
        benchmark::DoNotOptimize(k);
    }
}

void SodiumEd25519Sign(benchmark::State &state)
{
    if (sodium_init() < 0) state.SkipWithError("sodium_init");
    unsigned char pk[32], sk[64], sig[64];
    crypto_sign_seed_keypair(pk, sk, kSeedA);
    for (auto _ : state) {
        crypto_sign_detached(sig, nullptr, kMsg, sizeof(kMsg), sk);
        benchmark::DoNotOptimize(sig);
    }
}

void SodiumEd25519Verify(benchmark::State &state)
{
    if (sodium_init() < 0) state.SkipWithError("sodium_init");
    unsigned char pk[32], sk[64], sig[64];
    crypto_sign_seed_keypair(pk, sk, kSeedA);
    crypto_sign_detached(sig, nullptr, kMsg, sizeof(kMsg), sk);
    for (auto _ : state)
        if (crypto_sign_verify_detached(sig, kMsg, sizeof(kMsg), pk) != 0) state.SkipWithError("verify");
}
#endif

} // namespace

#ifdef VELMORA_BENCH_SODIUM
BENCHMARK(SodiumX25519);
BENCHMARK(SodiumEd25519Sign);
BENCHMARK(SodiumEd25519Verify);
#endif
BENCHMARK(OursX25519);
BENCHMARK(OpensslX25519);
BENCHMARK(OursEd25519Sign);
BENCHMARK(OpensslEd25519Sign);
BENCHMARK(OursEd25519Verify);
BENCHMARK(OpensslEd25519Verify);
