// DSA-2048/256 signing and verification of a SHA-256 hash, and Diffie-Hellman over the RFC 3526
// 2048- and 4096-bit groups, by the library and by OpenSSL's EVP interface. The DSA key is
// OpenSSL's, read by the library from its DER; the DH private exponents have 224 bits on both
// sides for the 2048-bit group and 304 bits for the 4096-bit group (twice the security level
// of each group), and OpenSSL's derive does not re-validate the peer key inside the loop.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pubkey/Dsa.h"
#include "pubkey/DsaKey.h"
#include "pubkey/VelmoraDh.h"

using velmora::_vmDsa;
using velmora::DataBuffer;
using velmora::dsa_key;
using velmora::VelmoraDh;

namespace {

struct DsaPair {
    EVP_PKEY *theirs = nullptr;
    dsa_key ours;
    unsigned char hash[32] = {7};
    DsaPair()
    {
        EVP_PKEY_CTX *pc = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        EVP_PKEY *params = nullptr;
        EVP_PKEY_paramgen_init(pc);
        EVP_PKEY_CTX_set_dsa_paramgen_bits(pc, 2048);
        EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pc, 256);
        EVP_PKEY_paramgen(pc, &params);
        EVP_PKEY_CTX_free(pc);
        EVP_PKEY_CTX *kc = EVP_PKEY_CTX_new(params, nullptr);
        EVP_PKEY_keygen_init(kc);
        EVP_PKEY_keygen(kc, &theirs);
        EVP_PKEY_CTX_free(kc);
        EVP_PKEY_free(params);
        unsigned char *der = nullptr;
        int n = i2d_PrivateKey(theirs, &der);
        DataBuffer db;
        db.append(der, (unsigned)n);
        OPENSSL_free(der);
        velmora::LogNull log;
        ours.loadDsaDer(db, log);
    }
};

DsaPair &dsaPair()
{
    static DsaPair p;
    return p;
}

void OursDsaSign(benchmark::State &state)
{
    DsaPair &p = dsaPair();
    velmora::LogNull log;
    for (auto _ : state) {
        DataBuffer sig;
        _vmDsa::sign_hash(p.hash, 32, p.ours, sig, log);
        benchmark::DoNotOptimize(sig.getSize());
    }
}

void OpensslDsaSign(benchmark::State &state)
{
    DsaPair &p = dsaPair();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(p.theirs, nullptr);
    EVP_PKEY_sign_init(ctx);
    unsigned char out[128];
    for (auto _ : state) {
        size_t len = sizeof(out);
        EVP_PKEY_sign(ctx, out, &len, p.hash, 32);
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
}

void OursDsaVerify(benchmark::State &state)
{
    DsaPair &p = dsaPair();
    velmora::LogNull log;
    DataBuffer sig;
    _vmDsa::sign_hash(p.hash, 32, p.ours, sig, log);
    for (auto _ : state) {
        bool valid = false;
        _vmDsa::verify_hash(sig.getData2(), sig.getSize(), p.hash, 32, p.ours, valid, log);
        if (!valid) state.SkipWithError("verify");
    }
}

void OpensslDsaVerify(benchmark::State &state)
{
    DsaPair &p = dsaPair();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(p.theirs, nullptr);
    EVP_PKEY_sign_init(ctx);
    unsigned char sig[128];
    size_t len = sizeof(sig);
    EVP_PKEY_sign(ctx, sig, &len, p.hash, 32);
    EVP_PKEY_CTX_free(ctx);
    ctx = EVP_PKEY_CTX_new(p.theirs, nullptr);
    EVP_PKEY_verify_init(ctx);
    for (auto _ : state)
        if (EVP_PKEY_verify(ctx, sig, len, p.hash, 32) != 1) state.SkipWithError("verify");
    EVP_PKEY_CTX_free(ctx);
}

void OursDh(benchmark::State &state)
{
    velmora::LogNull log;
    VelmoraDh a, b;
    const int index = state.range(0) == 2048 ? 4 : 6;
    a.useKnownPrime(index, log);
    b.useKnownPrime(index, log);
    const unsigned bits = state.range(0) == 2048 ? 224 : 304;
    a.create_E(bits, log);
    b.create_E(bits, log);
    for (auto _ : state) {
        a.find_K(b.m_e);
        benchmark::DoNotOptimize(a.m_k.wordCount());
    }
}

EVP_PKEY *opensslDhKey(const char *group, int len)
{
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY *k = nullptr;
    EVP_PKEY_keygen_init(c);
    OSSL_PARAM params[3];
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, (char *)group, 0);
    params[1] = OSSL_PARAM_construct_int(OSSL_PKEY_PARAM_DH_PRIV_LEN, &len);
    params[2] = OSSL_PARAM_construct_end();
    EVP_PKEY_CTX_set_params(c, params);
    EVP_PKEY_keygen(c, &k);
    EVP_PKEY_CTX_free(c);
    return k;
}

void OpensslDh(benchmark::State &state)
{
    const char *group = state.range(0) == 2048 ? "modp_2048" : "modp_4096";
    const int bits = state.range(0) == 2048 ? 224 : 304;
    EVP_PKEY *a = opensslDhKey(group, bits), *b = opensslDhKey(group, bits);
    if (!a || !b) {
        state.SkipWithError("keygen");
        return;
    }
    unsigned char k[512];
    for (auto _ : state) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(a, nullptr);
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_derive_set_peer_ex(ctx, b, 0);
        size_t len = sizeof(k);
        if (EVP_PKEY_derive(ctx, k, &len) != 1) state.SkipWithError("derive");
        EVP_PKEY_CTX_free(ctx);
        benchmark::DoNotOptimize(k);
    }
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
}

} // namespace

BENCHMARK(OursDsaSign);
BENCHMARK(OpensslDsaSign);
BENCHMARK(OursDsaVerify);
BENCHMARK(OpensslDsaVerify);
BENCHMARK(OursDh)->Arg(2048)->Arg(4096);
BENCHMARK(OpensslDh)->Arg(2048)->Arg(4096);
