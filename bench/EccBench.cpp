// ECDSA sign / verify and ECDH on P-256, P-384, P-521, brainpoolP256r1 and secp256k1: the
// library beside OpenSSL's EVP_PKEY_sign / EVP_PKEY_verify / EVP_PKEY_derive on the same key.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "crypto/GeneratorInterface.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/EccKey.h"

namespace {

using namespace velmora;

const char *const kCurves[] = {"secp256r1", "secp384r1", "secp521r1", "brainpoolp256r1", "secp256k1"};

class BenchPrng : public _vmPrng {
public:
    bool prng_read(unsigned int n, DataBuffer &out, LogBase &) override
    {
        for (unsigned i = 0; i < n; ++i) {
            m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
            out.appendChar((unsigned char)(m_state >> 56));
        }
        return true;
    }

private:
    unsigned long long m_state = 88172645463325252ULL;
};

struct Pair {
    _vmEccKey ours, peer;
    EVP_PKEY *theirs = nullptr, *theirPeer = nullptr;
    unsigned char hash[32];
    DataBuffer sig;
};

BenchPrng &prng()
{
    static BenchPrng p;
    return p;
}

EVP_PKEY *toEvp(_vmEccKey &k)
{
    LogNull log;
    DataBuffer der;
    k.toEccPkcs8PrivateKeyDer(der, log);
    const unsigned char *q = der.getData2();
    return d2i_AutoPrivateKey(nullptr, &q, (long)der.getSize());
}

Pair &pair(int i)
{
    static Pair *pairs[5] = {};
    if (!pairs[i]) {
        Pair *p = new Pair();
        LogNull log;
        StringBuffer name(kCurves[i]);
        p->ours.generateNewKey(name, prng(), log);
        p->peer.generateNewKey(name, prng(), log);
        p->theirs = toEvp(p->ours);
        p->theirPeer = toEvp(p->peer);
        for (int j = 0; j < 32; ++j) p->hash[j] = (unsigned char)(j * 5 + 1);
        p->ours.eccSignHash(p->hash, 32, prng(), true, p->sig, log);
        pairs[i] = p;
    }
    return *pairs[i];
}

void ownSign(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    LogNull log;
    for (auto _ : state) {
        DataBuffer sig;
        p.ours.eccSignHash(p.hash, 32, prng(), true, sig, log);
        benchmark::DoNotOptimize(sig.getData2());
    }
    state.SetLabel(kCurves[state.range(0)]);
}

void ownVerify(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    LogNull log;
    for (auto _ : state) {
        bool valid = false;
        p.ours.eccVerifyHash(p.sig.getData2(), p.sig.getSize(), p.hash, 32, valid, log);
        benchmark::DoNotOptimize(valid);
    }
    state.SetLabel(kCurves[state.range(0)]);
}

void ownEcdh(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    LogNull log;
    for (auto _ : state) {
        DataBuffer z;
        p.ours.sharedSecret(p.peer, z, log);
        benchmark::DoNotOptimize(z.getData2());
    }
    state.SetLabel(kCurves[state.range(0)]);
}

void opensslSign(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(p.theirs, nullptr);
    EVP_PKEY_sign_init(ctx);
    unsigned char sig[160];
    for (auto _ : state) {
        size_t n = sizeof(sig);
        EVP_PKEY_sign(ctx, sig, &n, p.hash, 32);
        benchmark::DoNotOptimize(sig);
    }
    EVP_PKEY_CTX_free(ctx);
    state.SetLabel(kCurves[state.range(0)]);
}

void opensslVerify(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(p.theirs, nullptr);
    EVP_PKEY_verify_init(ctx);
    for (auto _ : state) {
        int ok = EVP_PKEY_verify(ctx, p.sig.getData2(), p.sig.getSize(), p.hash, 32);
        benchmark::DoNotOptimize(ok);
    }
    EVP_PKEY_CTX_free(ctx);
    state.SetLabel(kCurves[state.range(0)]);
}

void opensslEcdh(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(p.theirs, nullptr);
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, p.theirPeer);
    unsigned char z[80];
    for (auto _ : state) {
        size_t n = sizeof(z);
        EVP_PKEY_derive(ctx, z, &n);
        benchmark::DoNotOptimize(z);
    }
    EVP_PKEY_CTX_free(ctx);
    state.SetLabel(kCurves[state.range(0)]);
}

} // namespace

BENCHMARK(ownSign)->DenseRange(0, 4);
BENCHMARK(opensslSign)->DenseRange(0, 4);
BENCHMARK(ownVerify)->DenseRange(0, 4);
BENCHMARK(opensslVerify)->DenseRange(0, 4);
BENCHMARK(ownEcdh)->DenseRange(0, 4);
BENCHMARK(opensslEcdh)->DenseRange(0, 4);
