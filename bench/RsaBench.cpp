// RSA-2048 and RSA-4096: v1.5 SHA-256 signing (CRT, blinded, result checked) and verification
// by the library and by OpenSSL's EVP_PKEY_sign / EVP_PKEY_verify on the same key, and key
// generation beside OpenSSL's. Goals: verify at least 0.35x OpenSSL; sign at least 0.25x
// (2048) and 0.45x (4096). Every figure alternates with OpenSSL within the process, the
// order swapped every round, and reports the median and range of the per-round ratio
// (BenchRounds.h).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "BenchRounds.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"

namespace {

using namespace velmora;

struct Pair {
    rsa_key ours;
    EVP_PKEY *theirs = nullptr;
    unsigned char hash[32];
    DataBuffer sig;
};

Pair &pair(int bits)
{
    static Pair *p2048 = nullptr, *p4096 = nullptr;
    Pair *&p = bits == 2048 ? p2048 : p4096;
    if (!p) {
        p = new Pair();
        LogNull log;
        Rsa2::make_key_bits(bits, 65537, p->ours, log);
        DataBuffer der;
        p->ours.toRsaPkcs8PrivateKeyDer(der, log);
        const unsigned char *q = der.getData2();
        p->theirs = d2i_AutoPrivateKey(nullptr, &q, (long)der.getSize());
        for (int i = 0; i < 32; ++i) p->hash[i] = (unsigned char)(i * 5 + 1);
        Rsa2::padAndSignHash(p->hash, 32, 1, 7, 0, p->ours, 1, false, p->sig, log);
    }
    return *p;
}

bool ourSign(Pair &p, LogNull &log)
{
    DataBuffer sig;
    bool ok = Rsa2::padAndSignHash(p.hash, 32, 1, 7, 0, p.ours, 1, false, sig, log);
    benchmark::DoNotOptimize(sig.getData2());
    return ok;
}

bool ourVerify(Pair &p, LogNull &log)
{
    bool verified = false;
    Rsa2::verifyHash(p.sig.getData2(), p.sig.getSize(), p.hash, 32, 7, 1, 7, verified, p.ours, 0, log);
    return verified;
}

EVP_PKEY_CTX *opensslCtx(Pair &p, bool sign)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(p.theirs, nullptr);
    if (sign)
        EVP_PKEY_sign_init(ctx);
    else
        EVP_PKEY_verify_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    return ctx;
}

bool theirSign(Pair &p, EVP_PKEY_CTX *ctx)
{
    unsigned char out[1024];
    size_t len = sizeof(out);
    bool ok = EVP_PKEY_sign(ctx, out, &len, p.hash, 32) == 1;
    benchmark::DoNotOptimize(out);
    return ok;
}

bool theirVerify(Pair &p, EVP_PKEY_CTX *ctx)
{
    return EVP_PKEY_verify(ctx, p.sig.getData2(), p.sig.getSize(), p.hash, 32) == 1;
}

// Sign (argument 1) or verify (0) at the key size of argument 0, alternating with OpenSSL:
// each round one batch of operations on each side, the order swapped every round.
void BM_Alternate(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    const bool sign = state.range(1) == 1;
    LogNull log;
    EVP_PKEY_CTX *ctx = opensslCtx(p, sign);
    bool ok = true;
    auto ours = [&] { ok &= sign ? ourSign(p, log) : ourVerify(p, log); };
    auto theirs = [&] { ok &= sign ? theirSign(p, ctx) : theirVerify(p, ctx); };
    BenchRounds rounds;
    rounds.runBatches(state, 0.15, ours, theirs);
    EVP_PKEY_CTX_free(ctx);
    if (!ok)
        state.SkipWithError("an operation failed");
    rounds.report(state, "openssl", "ops");
    state.SetLabel(sign ? "sign" : "verify");
}

// Key generation beside OpenSSL's (reported only): each round generates `batch` keys on each
// side; the figure is keys per second.
void BM_AlternateKeygen(benchmark::State &state)
{
    const int bits = (int)state.range(0);
    const int batch = bits <= 2048 ? 4 : 2;
    LogNull log;
    bool ok = true;
    BenchRounds rounds;
    for (auto _ : state) {
        rounds.round(
            batch,
            [&] {
                for (int i = 0; i < batch; ++i) {
                    rsa_key k;
                    ok &= Rsa2::make_key_bits(bits, 65537, k, log);
                }
            },
            [&] {
                for (int i = 0; i < batch; ++i) {
                    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
                    EVP_PKEY *k = nullptr;
                    EVP_PKEY_keygen_init(ctx);
                    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits);
                    ok &= EVP_PKEY_keygen(ctx, &k) == 1;
                    EVP_PKEY_free(k);
                    EVP_PKEY_CTX_free(ctx);
                }
            });
    }
    if (!ok)
        state.SkipWithError("key generation failed");
    rounds.report(state, "openssl", "ops");
}

} // namespace

BENCHMARK(BM_Alternate)
    ->Args({2048, 1})
    ->Args({2048, 0})
    ->Args({4096, 1})
    ->Args({4096, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);
BENCHMARK(BM_AlternateKeygen)->Arg(2048)->Arg(3072)->Unit(benchmark::kMillisecond)->Iterations(7);
