// Opening the local machine's ROOT store over Debian's CA bundle and finding the issuer of
// every bundle certificate: by the library (a parsed source kept and indexed by subject DER
// and key identifier; "Cold" parses the bundle again each time) and by OpenSSL
// (X509_STORE_load_file, then X509_STORE_CTX_get1_issuer per certificate). Goal: at least
// 0.5x OpenSSL. The figures alternate with OpenSSL within the process, the order swapped
// every round, and report the median and range of the per-round ratio (BenchRounds.h).
#include <benchmark/benchmark.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRounds.h"
#include "api/CertStoreSources.h"
#include "foundation/LogBase.h"
#include "wincrypt/CertSourceCache.h"
#include "wincrypt/CertificateStore.h"
#include "wincrypt/MsCertificate.h"

namespace {

using namespace velmora;

const char *kBundle = CertStoreSources::kSystemCaBundle;

std::vector<X509 *> &opensslCerts()
{
    static std::vector<X509 *> *certs = nullptr;
    if (!certs) {
        certs = new std::vector<X509 *>();
        if (FILE *f = fopen(kBundle, "rb")) {
            while (X509 *x = PEM_read_X509(f, nullptr, nullptr, nullptr))
                certs->push_back(x);
            fclose(f);
        }
    }
    return *certs;
}

std::vector<std::unique_ptr<MsCertificate>> &ourCerts()
{
    static std::vector<std::unique_ptr<MsCertificate>> *certs = nullptr;
    if (!certs) {
        certs = new std::vector<std::unique_ptr<MsCertificate>>();
        LogNull log;
        for (X509 *x : opensslCerts()) {
            unsigned char *der = nullptr;
            int n = i2d_X509(x, &der);
            if (n > 0)
                certs->emplace_back(MsCertificate::createMsCertFromDer(der, (unsigned)n, log));
            OPENSSL_free(der);
        }
    }
    return *certs;
}

// One run: open the ROOT store, then find the issuer of every bundle certificate. Returns the
// number found (0 when the store does not open).
int runOurs(bool cold)
{
    if (cold)
        CertSourceCache::clear();
    LogNull log;
    std::unique_ptr<CertificateStore> s(CertificateStore::openCertStore(true, L"ROOT", true, log));
    if (!s)
        return 0;
    int found = 0;
    for (auto &c : ourCerts()) {
        std::unique_ptr<MsCertificate> iss(s->findIssuer(*c, log));
        found += iss ? 1 : 0;
    }
    return found;
}

int runOpenssl()
{
    X509_STORE *store = X509_STORE_new();
    if (!X509_STORE_load_file(store, kBundle)) {
        X509_STORE_free(store);
        return 0;
    }
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    int found = 0;
    for (X509 *x : opensslCerts()) {
        X509_STORE_CTX_init(ctx, store, x, nullptr);
        X509 *issuer = nullptr;
        if (X509_STORE_CTX_get1_issuer(&issuer, ctx, x) == 1) {
            ++found;
            X509_free(issuer);
        }
        X509_STORE_CTX_cleanup(ctx);
    }
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return found;
}

// Argument 0: the store's parsed source kept between opens (the figure); 1: parsed again on
// every open. Each round runs one batch of opens on each side, the order swapped every round
// (BenchRounds.h); the speed is in opens (each with all its lookups) per second.
void BM_AlternateOpenAndFindIssuers(benchmark::State &state)
{
    const bool cold = state.range(0) == 1;
    ourCerts();
    int oursFound = 0, theirsFound = 0;
    auto mine = [&] { oursFound = runOurs(cold); };
    auto peer = [&] { theirsFound = runOpenssl(); };
    BenchRounds rounds;
    rounds.runBatches(state, 0.15, mine, peer);
    if (oursFound == 0 || theirsFound == 0)
        state.SkipWithError("no issuers found");
    rounds.report(state, "openssl", "opens");
    state.counters["found_ours"] = oursFound;
    state.counters["found_openssl"] = theirsFound;
    state.counters["certs"] = (double)ourCerts().size();
    state.SetLabel(cold ? "parsed on every open" : "parsed source kept");
}

} // namespace

BENCHMARK(BM_AlternateOpenAndFindIssuers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(11);
