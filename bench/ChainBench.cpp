// Chain building and verification of a three-certificate RSA-2048 chain (root, intermediate,
// leaf; SHA-256 signatures, made with OpenSSL at start-up): the leaf DER is parsed and its
// chain built and verified through an in-memory repository that holds the intermediate and
// the root (SystemCerts::buildCertChain with verification, the root trusted through the
// trusted-root list), against d2i_X509 and X509_verify_cert with an X509_STORE holding the
// root and the intermediate as the untrusted stack. Goal: at least 0.4x OpenSSL.
//
// Our build also checks the root's self-signature; OpenSSL does so only with
// X509_V_FLAG_CHECK_SS_SIGNATURE. Arg 1 sets that flag (the same work on both sides), arg 0
// leaves OpenSSL's default (one RSA verification fewer for OpenSSL).
//
// Alternating rounds (see BenchRounds.h): each round verifies kChains chains with each side,
// the order swapped every round; the "MBps" counters are millions of chains per second.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <string>

#include "BenchRounds.h"
#include "api/VmSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "pki/TrustedRoots.h"

namespace {

using namespace velmora;

const int kChains = 100;

void addExt(X509 *x, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    X509_EXTENSION *e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
}

X509 *makeCert(const char *cn, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, bool ca, long serial)
{
    X509 *x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -86400L);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 3650);
    X509_set_pubkey(x, key);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, (const unsigned char *)"Velmora Bench", -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)cn, -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    addExt(x, issuer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExt(x, issuer, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
    addExt(x, issuer, NID_subject_key_identifier, "hash");
    addExt(x, issuer, NID_authority_key_identifier, "keyid:always");
    X509_sign(x, issuerKey, EVP_sha256());
    return x;
}

std::string derOf(X509 *x)
{
    unsigned char *p = nullptr;
    int n = i2d_X509(x, &p);
    std::string s(reinterpret_cast<const char *>(p), (size_t)n);
    OPENSSL_free(p);
    return s;
}

struct Chain {
    std::string root, inter, leaf;
    Chain()
    {
        EVP_PKEY *rk = EVP_RSA_gen(2048), *ik = EVP_RSA_gen(2048), *lk = EVP_RSA_gen(2048);
        X509 *r = makeCert("Bench Root", rk, nullptr, rk, true, 1);
        X509 *i = makeCert("Bench Intermediate", ik, r, rk, true, 2);
        X509 *l = makeCert("Bench Leaf", lk, i, ik, false, 3);
        root = derOf(r);
        inter = derOf(i);
        leaf = derOf(l);
        X509_free(r);
        X509_free(i);
        X509_free(l);
        EVP_PKEY_free(rk);
        EVP_PKEY_free(ik);
        EVP_PKEY_free(lk);
    }
};

const Chain &chain()
{
    static Chain c;
    return c;
}

Certificate *parse(const std::string &der)
{
    LogNull log;
    return Certificate::createFromDer2(reinterpret_cast<const unsigned char *>(der.data()), (unsigned)der.size(),
                                       nullptr, nullptr, log);
}

// Ours: the repository and the trusted-root list, set up once.
struct Ours {
    SystemCerts *sc = SystemCerts::createNewRcObject();
    Ours()
    {
        VmSettings::m_autoSearchWinCertStores = false;
        LogNull log;
        sc->incRefCount();
        Certificate *r = parse(chain().root), *i = parse(chain().inter);
        r->incRefCount();
        i->incRefCount();
        sc->addCertificate(i, log);
        sc->addCertificate(r, log);
        ExtPtrArray roots;
        roots.setOwnsObjects(true);
        UnparsedCert *u = new UnparsedCert();
        r->getSubjectDN_noTags(u->m_subjectDN, log);
        u->m_der.append(chain().root.data(), (unsigned)chain().root.size());
        roots.appendObject(u);
        TrustedRoots::setTrustedRoots(roots, log);
        r->decRefCount();
        i->decRefCount();
    }
    bool verifyOne()
    {
        LogNull log;
        Certificate *leaf = parse(chain().leaf);
        if (!leaf)
            return false;
        leaf->incRefCount();
        ExtPtrArray out;
        out.setOwnsObjects(true);
        bool reached = false;
        bool ok = sc->buildCertChain(*leaf, true, false, out, reached, log) && reached && out.getSize() == 3;
        out.removeAllObjects();
        leaf->decRefCount();
        return ok;
    }
};

struct Theirs {
    X509_STORE *store = X509_STORE_new();
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    explicit Theirs(bool checkSelfSignature)
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(chain().root.data());
        X509 *r = d2i_X509(nullptr, &p, (long)chain().root.size());
        X509_STORE_add_cert(store, r);
        X509_free(r);
        p = reinterpret_cast<const unsigned char *>(chain().inter.data());
        sk_X509_push(untrusted, d2i_X509(nullptr, &p, (long)chain().inter.size()));
        if (checkSelfSignature)
            X509_STORE_set_flags(store, X509_V_FLAG_CHECK_SS_SIGNATURE);
    }
    bool verifyOne()
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(chain().leaf.data());
        X509 *leaf = d2i_X509(nullptr, &p, (long)chain().leaf.size());
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, leaf, untrusted);
        bool ok = X509_verify_cert(ctx) == 1;
        X509_STORE_CTX_free(ctx);
        X509_free(leaf);
        return ok;
    }
};

void BM_AlternateChainVerify(benchmark::State &state)
{
    static Ours ours;
    Theirs theirs(state.range(0) != 0);
    if (!ours.verifyOne() || !theirs.verifyOne()) {
        state.SkipWithError("a chain did not verify");
        return;
    }
    BenchRounds rounds;
    int round = 0;
    auto seconds = [](std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for (auto _ : state) {
        double tv = 0, tp = 0;
        for (int k = 0; k < 2; ++k) {
            bool oursTurn = (k == 0) == (round % 2 == 0);
            auto t0 = std::chrono::steady_clock::now();
            bool ok = true;
            for (int n = 0; n < kChains; ++n)
                ok = (oursTurn ? ours.verifyOne() : theirs.verifyOne()) && ok;
            (oursTurn ? tv : tp) = seconds(t0);
            if (!ok)
                state.SkipWithError("a chain did not verify");
        }
        ++round;
        rounds.add(kChains / 1e6, tv, tp);
    }
    rounds.report(state, "openssl");
}

} // namespace

BENCHMARK(BM_AlternateChainVerify)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(15);
