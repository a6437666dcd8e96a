// DSA-2048/256 signing and verification of a SHA-256 hash, and Diffie-Hellman over the RFC 3526
// 2048- and 4096-bit groups, by the library and by OpenSSL's EVP interface. The DSA key is
// OpenSSL's, read by the library from its DER; the DH private exponents have 224 bits on both
// sides for the 2048-bit group and 304 bits for the 4096-bit group (twice the security level
// of each group), and OpenSSL's derive does not re-validate the peer key inside the loop.
// Goals: DSA sign at least 0.4x and verify at least 0.25x OpenSSL, DH-2048 at least 0.45x
// (DH-4096 reported). Every figure alternates with OpenSSL within the process, the order
// swapped every round, and reports the median and range of the per-round ratio (BenchRounds.h).
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "BenchRounds.h"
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

// What one side needs for every operation, made once outside the timing.
struct Fixture {
    velmora::LogNull log;
    DataBuffer ourSig;
    unsigned char theirSig[128];
    size_t theirSigLen = sizeof(theirSig);
    EVP_PKEY_CTX *signCtx = nullptr, *verifyCtx = nullptr;
    VelmoraDh dh[2][2];                  // [group 2048, 4096][a, b]
    EVP_PKEY *osslDh[2][2] = {};
    Fixture()
    {
        DsaPair &p = dsaPair();
        _vmDsa::sign_hash(p.hash, 32, p.ours, ourSig, log);
        signCtx = EVP_PKEY_CTX_new(p.theirs, nullptr);
        EVP_PKEY_sign_init(signCtx);
        EVP_PKEY_sign(signCtx, theirSig, &theirSigLen, p.hash, 32);
        verifyCtx = EVP_PKEY_CTX_new(p.theirs, nullptr);
        EVP_PKEY_verify_init(verifyCtx);
        for (int g = 0; g < 2; ++g) {
            const unsigned bits = g == 0 ? 224 : 304;
            for (int s = 0; s < 2; ++s) {
                dh[g][s].useKnownPrime(g == 0 ? 4 : 6, log);
                dh[g][s].create_E(bits, log);
                osslDh[g][s] = opensslDhKey(g == 0 ? "modp_2048" : "modp_4096", (int)bits);
            }
        }
    }
};

Fixture &fx()
{
    static Fixture f;
    return f;
}

enum Op { kDsaSign, kDsaVerify, kDh2048, kDh4096 };
const char *const kOpNames[] = {"dsa2048_sign", "dsa2048_verify", "dh2048", "dh4096"};

bool ours(Op op)
{
    Fixture &f = fx();
    DsaPair &p = dsaPair();
    if (op == kDsaSign) {
        DataBuffer sig;
        bool ok = _vmDsa::sign_hash(p.hash, 32, p.ours, sig, f.log);
        benchmark::DoNotOptimize(sig.getSize());
        return ok;
    }
    if (op == kDsaVerify) {
        bool valid = false;
        _vmDsa::verify_hash(f.ourSig.getData2(), f.ourSig.getSize(), p.hash, 32, p.ours, valid, f.log);
        return valid;
    }
    const int g = op == kDh2048 ? 0 : 1;
    bool ok = f.dh[g][0].find_K(f.dh[g][1].m_e);
    benchmark::DoNotOptimize(f.dh[g][0].m_k.wordCount());
    return ok;
}

bool openssl(Op op)
{
    Fixture &f = fx();
    DsaPair &p = dsaPair();
    if (op == kDsaSign) {
        unsigned char out[128];
        size_t len = sizeof(out);
        bool ok = EVP_PKEY_sign(f.signCtx, out, &len, p.hash, 32) == 1;
        benchmark::DoNotOptimize(out);
        return ok;
    }
    if (op == kDsaVerify)
        return EVP_PKEY_verify(f.verifyCtx, f.theirSig, f.theirSigLen, p.hash, 32) == 1;
    const int g = op == kDh2048 ? 0 : 1;
    unsigned char k[512];
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(f.osslDh[g][0], nullptr);
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer_ex(ctx, f.osslDh[g][1], 0);
    size_t len = sizeof(k);
    bool ok = EVP_PKEY_derive(ctx, k, &len) == 1;
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(k);
    return ok;
}

// Argument: the operation. Each round runs one batch on each side, the order swapped every
// round (BenchRounds.h).
void BM_Alternate(benchmark::State &state)
{
    const Op op = (Op)state.range(0);
    bool ok = true;
    auto mine = [&] { ok &= ours(op); };
    auto peer = [&] { ok &= openssl(op); };
    BenchRounds rounds;
    rounds.runBatches(state, 0.15, mine, peer);
    if (!ok)
        state.SkipWithError("an operation failed");
    rounds.report(state, "openssl", "ops");
    state.SetLabel(kOpNames[op]);
}

} // namespace

BENCHMARK(BM_Alternate)->DenseRange(kDsaSign, kDh4096)->Unit(benchmark::kMillisecond)->Iterations(11);
