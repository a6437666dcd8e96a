// Opening the local machine's ROOT store over Debian's CA bundle and finding the issuer of
// every bundle certificate: by the library (a parsed source kept and indexed by subject DER
// and key identifier; "Cold" parses the bundle again each time) and by OpenSSL
// (X509_STORE_load_file, then X509_STORE_CTX_get1_issuer per certificate). Goal: at least
// 0.5x OpenSSL.
#include <benchmark/benchmark.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <memory>
#include <vector>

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

void runOurs(benchmark::State &state, bool cold)
{
    auto &certs = ourCerts();
    for (auto _ : state) {
        if (cold)
            CertSourceCache::clear();
        LogNull log;
        std::unique_ptr<CertificateStore> s(CertificateStore::openCertStore(true, L"ROOT", true, log));
        if (!s) {
            state.SkipWithError("no ROOT store");
            return;
        }
        int found = 0;
        for (auto &c : certs) {
            std::unique_ptr<MsCertificate> iss(s->findIssuer(*c, log));
            found += iss ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * (long long)certs.size());
}

void BM_Velmora_OpenAndFindIssuers(benchmark::State &state) { runOurs(state, false); }
void BM_Velmora_OpenAndFindIssuers_Cold(benchmark::State &state) { runOurs(state, true); }

void BM_OpenSSL_LoadFileAndGetIssuers(benchmark::State &state)
{
    auto &certs = opensslCerts();
    for (auto _ : state) {
        X509_STORE *store = X509_STORE_new();
        if (!X509_STORE_load_file(store, kBundle)) {
            X509_STORE_free(store);
            state.SkipWithError("X509_STORE_load_file failed");
            return;
        }
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        int found = 0;
        for (X509 *x : certs) {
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
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * (long long)certs.size());
}

} // namespace

BENCHMARK(BM_Velmora_OpenAndFindIssuers);
BENCHMARK(BM_Velmora_OpenAndFindIssuers_Cold);
BENCHMARK(BM_OpenSSL_LoadFileAndGetIssuers);
