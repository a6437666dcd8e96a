// ECDSA sign / verify and ECDH on P-256, P-384, P-521, brainpoolP256r1 and secp256k1: the
// library beside OpenSSL's EVP_PKEY_sign / EVP_PKEY_verify / EVP_PKEY_derive on the same key,
// and secp256k1 also beside libsecp256k1 (libsecp256k1-dev) where it is installed. Goals:
// P-256 ECDH and verify at least 0.4x and sign 0.3x; P-384 and brainpoolP256r1 1.5x; P-521
// 0.5x; secp256k1 sign and verify 0.25x of libsecp256k1. Every figure alternates with the peer
// within the process, the order swapped every round, and reports the median and range of the
// per-round ratio (BenchRounds.h).
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#ifdef VELMORA_BENCH_SECP256K1
#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#endif

#include "BenchRounds.h"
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

enum Op { kSign, kVerify, kEcdh };
const char *const kOpNames[] = {"sign", "verify", "ecdh"};

bool ours(Pair &p, Op op, LogNull &log)
{
    if (op == kVerify) {
        bool valid = false;
        p.ours.eccVerifyHash(p.sig.getData2(), p.sig.getSize(), p.hash, 32, valid, log);
        return valid;
    }
    DataBuffer out;
    bool ok = op == kSign ? p.ours.eccSignHash(p.hash, 32, prng(), true, out, log) : p.ours.sharedSecret(p.peer, out, log);
    benchmark::DoNotOptimize(out.getData2());
    return ok;
}

// OpenSSL's contexts are made once per benchmark, as a caller signing many times keeps them.
struct OpensslSide {
    EVP_PKEY_CTX *ctx = nullptr;
    OpensslSide(Pair &p, Op op)
    {
        ctx = EVP_PKEY_CTX_new(p.theirs, nullptr);
        if (op == kSign) {
            EVP_PKEY_sign_init(ctx);
        } else if (op == kVerify) {
            EVP_PKEY_verify_init(ctx);
        } else {
            EVP_PKEY_derive_init(ctx);
            EVP_PKEY_derive_set_peer(ctx, p.theirPeer);
        }
    }
    ~OpensslSide() { EVP_PKEY_CTX_free(ctx); }
    bool run(Pair &p, Op op)
    {
        unsigned char out[160];
        size_t n = sizeof(out);
        bool ok;
        if (op == kSign)
            ok = EVP_PKEY_sign(ctx, out, &n, p.hash, 32) == 1;
        else if (op == kVerify)
            ok = EVP_PKEY_verify(ctx, p.sig.getData2(), p.sig.getSize(), p.hash, 32) == 1;
        else
            ok = EVP_PKEY_derive(ctx, out, &n) == 1;
        benchmark::DoNotOptimize(out);
        return ok;
    }
};

#ifdef VELMORA_BENCH_SECP256K1
// The private scalar of an OpenSSL key, 32 bytes big-endian.
void privateScalar(EVP_PKEY *k, unsigned char out[32])
{
    BIGNUM *bn = nullptr;
    EVP_PKEY_get_bn_param(k, OSSL_PKEY_PARAM_PRIV_KEY, &bn);
    BN_bn2binpad(bn, out, 32);
    BN_clear_free(bn);
}

int copyX(unsigned char *output, const unsigned char *x32, const unsigned char *, void *)
{
    memcpy(output, x32, 32);
    return 1;
}

// libsecp256k1 on the same keys. Sign writes DER (as ours does), verify parses our DER
// signature and normalises it to low S (the library verifies only that form), ECDH returns
// the x coordinate as ours does.
struct Secp256k1Side {
    secp256k1_context *ctx = nullptr;
    unsigned char seckey[32], peerSeckey[32];
    secp256k1_pubkey pub, peerPub;
    explicit Secp256k1Side(Pair &p)
    {
        ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
        privateScalar(p.theirs, seckey);
        privateScalar(p.theirPeer, peerSeckey);
        if (!secp256k1_ec_pubkey_create(ctx, &pub, seckey) || !secp256k1_ec_pubkey_create(ctx, &peerPub, peerSeckey))
            memset(&pub, 0, sizeof(pub));
    }
    ~Secp256k1Side() { secp256k1_context_destroy(ctx); }
    bool run(Pair &p, Op op)
    {
        unsigned char out[80];
        bool ok;
        if (op == kSign) {
            secp256k1_ecdsa_signature sig;
            size_t n = sizeof(out);
            ok = secp256k1_ecdsa_sign(ctx, &sig, p.hash, seckey, nullptr, nullptr) == 1 &&
                 secp256k1_ecdsa_signature_serialize_der(ctx, out, &n, &sig) == 1;
        } else if (op == kVerify) {
            secp256k1_ecdsa_signature sig;
            ok = secp256k1_ecdsa_signature_parse_der(ctx, &sig, p.sig.getData2(), p.sig.getSize()) == 1;
            secp256k1_ecdsa_signature_normalize(ctx, &sig, &sig);
            ok = ok && secp256k1_ecdsa_verify(ctx, &sig, p.hash, &pub) == 1;
        } else {
            ok = secp256k1_ecdh(ctx, out, &peerPub, seckey, copyX, nullptr) == 1;
        }
        benchmark::DoNotOptimize(out);
        return ok;
    }
};
#endif

// Arguments: the curve (index into kCurves), the operation, the peer (0 OpenSSL,
// 1 libsecp256k1, secp256k1 only). Each round runs one batch on each side, the order swapped
// every round (BenchRounds.h).
void BM_Alternate(benchmark::State &state)
{
    Pair &p = pair((int)state.range(0));
    const Op op = (Op)state.range(1);
    const bool secp = state.range(2) == 1;
    LogNull log;
    bool ok = true;
    OpensslSide ossl(p, op);
#ifdef VELMORA_BENCH_SECP256K1
    Secp256k1Side lib(p);
#else
    if (secp) {
        state.SkipWithError("libsecp256k1 not installed");
        for (auto _ : state) {
        }
        return;
    }
#endif
    auto mine = [&] { ok &= ours(p, op, log); };
    auto peer = [&] {
#ifdef VELMORA_BENCH_SECP256K1
        ok &= secp ? lib.run(p, op) : ossl.run(p, op);
#else
        ok &= ossl.run(p, op);
#endif
    };
    BenchRounds rounds;
    rounds.runBatches(state, 0.1, mine, peer);
    if (!ok)
        state.SkipWithError("an operation failed");
    rounds.report(state, secp ? "libsecp256k1" : "openssl", "ops");
    state.SetLabel(std::string(kCurves[state.range(0)]) + " " + kOpNames[op]);
}

} // namespace

BENCHMARK(BM_Alternate)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {kSign, kVerify, kEcdh}, {0}})
    ->ArgsProduct({{4}, {kSign, kVerify, kEcdh}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);
