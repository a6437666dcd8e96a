// RSA-2048 and RSA-4096: v1.5 SHA-256 signing (CRT, blinded, result checked) and verification
// by the library and by OpenSSL's EVP_PKEY_sign / EVP_PKEY_verify on the same key, and key
// generation beside OpenSSL's. Goals: verify at least 0.35x OpenSSL; sign at least 0.25x
// (2048) and 0.45x (4096).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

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

void ownSign(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    LogNull log;
    for (auto _ : state) {
        DataBuffer sig;
        Rsa2::padAndSignHash(p.hash, 32, 1, 7, 0, p.ours, 1, false, sig, log);
        benchmark::DoNotOptimize(sig.getData2());
    }
}

void ownVerify(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    LogNull log;
    for (auto _ : state) {
        bool verified = false;
        Rsa2::verifyHash(p.sig.getData2(), p.sig.getSize(), p.hash, 32, 7, 1, 7, verified, p.ours, 0, log);
        if (!verified) state.SkipWithError("verify failed");
    }
}

void opensslSign(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(p.theirs, nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    unsigned char out[1024];
    for (auto _ : state) {
        size_t len = sizeof(out);
        EVP_PKEY_sign(ctx, out, &len, p.hash, 32);
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
}

void opensslVerify(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(p.theirs, nullptr);
    EVP_PKEY_verify_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    for (auto _ : state) {
        if (EVP_PKEY_verify(ctx, p.sig.getData2(), p.sig.getSize(), p.hash, 32) != 1)
            state.SkipWithError("verify failed");
    }
    EVP_PKEY_CTX_free(ctx);
}

void ownKeygen(benchmark::State &state)
{
    LogNull log;
    for (auto _ : state) {
        rsa_key k;
        Rsa2::make_key_bits((int)state.range(0), 65537, k, log);
    }
}

void opensslKeygen(benchmark::State &state)
{
    for (auto _ : state) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        EVP_PKEY *k = nullptr;
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, (int)state.range(0));
        EVP_PKEY_keygen(ctx, &k);
        EVP_PKEY_free(k);
        EVP_PKEY_CTX_free(ctx);
    }
}

} // namespace

BENCHMARK(ownSign)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(opensslSign)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(ownVerify)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(opensslVerify)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(ownKeygen)->Arg(2048)->Arg(3072)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(opensslKeygen)->Arg(2048)->Arg(3072)->Iterations(10)->Unit(benchmark::kMillisecond);
