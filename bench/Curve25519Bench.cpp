// X25519 key agreement and Ed25519 signing / verification by the library and by OpenSSL's EVP
// interface on the same keys (64-byte messages), and by libsodium where it is installed
// (reported). Goals: X25519 at least 0.7x OpenSSL, Ed25519 sign and verify at least 1.0x.
// Every figure alternates with the peer within the process, the order swapped every round,
// and reports the median and range of the per-round ratio (BenchRounds.h).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>

#include "BenchRounds.h"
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

// One operation of each kind, on each side; keys and signatures are made once, outside the
// timing. OpenSSL's side makes its context per operation, as a caller holding only the key does.
struct Fixture {
    velmora::LogNull log;
    unsigned char pubB[32], privB[32], sk[64], sig[64];
    EVP_PKEY *xa = nullptr, *xb = nullptr, *ed = nullptr;
    unsigned char osslSig[64];
#ifdef VELMORA_BENCH_SODIUM
    unsigned char naPub[32], naPk[32], naSk[64], naSig[64];
#endif
    Fixture()
    {
        _vmCurve25519b::genKeyAgreePair(kSeedB, pubB, privB, log);
        _vmCurve25519b::genKeyAgreePair2(kSeedA, sk + 32, sk, log);
        _vmSignEd25519::signDetached(sig, kMsg, sizeof(kMsg), sk);
        xa = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, kSeedA, 32);
        xb = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, kSeedB, 32);
        ed = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kSeedA, 32);
        size_t len = 64;
        EVP_MD_CTX *c = EVP_MD_CTX_new();
        EVP_DigestSignInit(c, nullptr, nullptr, nullptr, ed);
        EVP_DigestSign(c, osslSig, &len, kMsg, sizeof(kMsg));
        EVP_MD_CTX_free(c);
#ifdef VELMORA_BENCH_SODIUM
        if (sodium_init() >= 0) {
            crypto_scalarmult_base(naPub, kSeedB);
            crypto_sign_seed_keypair(naPk, naSk, kSeedA);
            crypto_sign_detached(naSig, nullptr, kMsg, sizeof(kMsg), naSk);
        }
#endif
    }
};

Fixture &fx()
{
    static Fixture f;
    return f;
}

enum Op { kX25519, kSign, kVerify };
const char *const kOpNames[] = {"x25519", "ed25519_sign", "ed25519_verify"};

bool ours(Op op)
{
    Fixture &f = fx();
    unsigned char out[64];
    switch (op) {
    case kX25519:
        if (!_vmCurve25519b::genSharedSecret(kSeedA, f.pubB, out, f.log))
            return false;
        break;
    case kSign:
        _vmSignEd25519::signDetached(out, kMsg, sizeof(kMsg), f.sk);
        break;
    case kVerify:
        return _vmSignEd25519::verifyDetached(f.sig, kMsg, sizeof(kMsg), f.sk + 32);
    }
    benchmark::DoNotOptimize(out);
    return true;
}

bool openssl(Op op)
{
    Fixture &f = fx();
    unsigned char out[64];
    bool ok = false;
    if (op == kX25519) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(f.xa, nullptr);
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_derive_set_peer(ctx, f.xb);
        size_t len = 32;
        ok = EVP_PKEY_derive(ctx, out, &len) == 1;
        EVP_PKEY_CTX_free(ctx);
    } else if (op == kSign) {
        EVP_MD_CTX *c = EVP_MD_CTX_new();
        EVP_DigestSignInit(c, nullptr, nullptr, nullptr, f.ed);
        size_t len = 64;
        ok = EVP_DigestSign(c, out, &len, kMsg, sizeof(kMsg)) == 1;
        EVP_MD_CTX_free(c);
    } else {
        EVP_MD_CTX *v = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(v, nullptr, nullptr, nullptr, f.ed);
        ok = EVP_DigestVerify(v, f.osslSig, 64, kMsg, sizeof(kMsg)) == 1;
        EVP_MD_CTX_free(v);
    }
    benchmark::DoNotOptimize(out);
    return ok;
}

#ifdef VELMORA_BENCH_SODIUM
bool sodium(Op op)
{
    Fixture &f = fx();
    unsigned char out[64];
    bool ok = false;
    if (op == kX25519)
        ok = crypto_scalarmult(out, kSeedA, f.naPub) == 0;
    else if (op == kSign)
        ok = crypto_sign_detached(out, nullptr, kMsg, sizeof(kMsg), f.naSk) == 0;
    else
        ok = crypto_sign_verify_detached(f.naSig, kMsg, sizeof(kMsg), f.naPk) == 0;
    benchmark::DoNotOptimize(out);
    return ok;
}
#endif

// Argument 0: the operation; argument 1: the peer (0 OpenSSL, 1 libsodium). Each round runs
// one batch on each side, the order swapped every round (BenchRounds.h).
void BM_Alternate(benchmark::State &state)
{
    const Op op = (Op)state.range(0);
    const bool useSodium = state.range(1) == 1;
    bool ok = true;
    auto mine = [&] { ok &= ours(op); };
    auto peer = [&] {
#ifdef VELMORA_BENCH_SODIUM
        ok &= useSodium ? sodium(op) : openssl(op);
#else
        ok &= openssl(op);
#endif
    };
#ifndef VELMORA_BENCH_SODIUM
    if (useSodium) {
        state.SkipWithError("libsodium not installed");
        for (auto _ : state) {
        }
        return;
    }
#endif
    BenchRounds rounds;
    rounds.runBatches(state, 0.1, mine, peer);
    if (!ok)
        state.SkipWithError("an operation failed");
    rounds.report(state, useSodium ? "sodium" : "openssl", "ops");
    state.SetLabel(kOpNames[op]);
}

} // namespace

BENCHMARK(BM_Alternate)
    ->ArgsProduct({{kX25519, kSign, kVerify}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);
