// Every certificate of Debian's CA bundle loaded, then its subject and issuer DN, serial,
// notAfter, subject key identifier and public key read: by the library and by OpenSSL's
// d2i_X509 with its getters, each certificate handled on its own. Goal: at least 0.5x
// OpenSSL.
#include <benchmark/benchmark.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchRounds.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"
#include "system/VelmoraSysTime.h"

namespace {

using namespace velmora;

// Reads the PEM bundle on the first call and keeps each certificate re-encoded as DER, so both
// sides later parse identical bytes. The vector stays allocated until the process exits, which
// keeps the returned reference valid; it is empty if the file cannot be opened.
const std::vector<std::string> &bundle()
{
    static std::vector<std::string> *certs = nullptr;
    if (!certs) {
        certs = new std::vector<std::string>();
        FILE *f = fopen("/etc/ssl/certs/ca-certificates.crt", "rb");
        if (f) {
            // PEM_read_X509 returns null at the end of the file, and also at a certificate it
            // cannot decode, so either one ends the loop.
            while (X509 *x = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
                unsigned char *der = nullptr;
                // With der null on entry, i2d_X509 allocates the output itself, hence the
                // OPENSSL_free below once the bytes are copied.
                int n = i2d_X509(x, &der);
                if (n > 0)
                    certs->push_back(std::string(reinterpret_cast<char *>(der), (size_t)n));
                OPENSSL_free(der);
                X509_free(x);
            }
            fclose(f);
        }
    }
    return *certs;
}

// Only a failed load or an empty public key makes this false; the results of the other getters are
// not checked.
bool ourLoadAndRead(const std::string &c, LogNull &log)
{
    VelmoraX509Holder h;
    // x refers to the certificate inside h, so h has to outlive every read below.
    VelmoraX509 &x = *h.getX509Ptr();
    if (!x.loadX509DerAlt(reinterpret_cast<const unsigned char *>(c.data()), (unsigned)c.size(), nullptr, log))
        return false;
    XString subject, issuer, serial;
    x.getDN(true, true, subject, log, 0);
    x.getDN(false, true, issuer, log, 0);
    x.get_SerialNumber(serial, log);
    VelmoraSysTime na;
    x.get_Valid_To_or_From_UTC(false, na, log);
    StringBuffer ski;
    x.getSubjectKeyIdentifier(ski, log);
    DataBuffer pk;
    x.get_PublicKey(pk, log);
    benchmark::DoNotOptimize(pk.getSize());
    return pk.getSize() != 0;
}

bool opensslLoadAndRead(const std::string &c)
{
    // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets this local copy.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(c.data());
    X509 *x = d2i_X509(nullptr, &p, (long)c.size());
    if (!x)
        return false;
    char subject[512], issuer[512];
    X509_NAME_oneline(X509_get_subject_name(x), subject, sizeof(subject));
    X509_NAME_oneline(X509_get_issuer_name(x), issuer, sizeof(issuer));
    BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
    char *hex = BN_bn2hex(bn);
    struct tm t;
    ASN1_TIME_to_tm(X509_get0_notAfter(x), &t);
    // The get0 getters return pointers owned by x, which must not be freed and end with X509_free;
    // X509_get_pubkey returns a reference of its own, released separately.
    const ASN1_OCTET_STRING *ski = X509_get0_subject_key_id(x);
    EVP_PKEY *pk = X509_get_pubkey(x);
    benchmark::DoNotOptimize(ski);
    benchmark::DoNotOptimize(pk);
    const bool ok = pk != nullptr;
    EVP_PKEY_free(pk);
    OPENSSL_free(hex);
    BN_free(bn);
    X509_free(x);
    return ok;
}

// The figure: each round loads the bundle x100 on each side, the order swapped every round
// (BenchRounds.h); the speed is in certificates per second.
void BM_AlternateLoadAndRead(benchmark::State &state)
{
    const int kRepeat = 100;
    // Fetched before the rounds, so reading and decoding the PEM file is not timed.
    const std::vector<std::string> &certs = bundle();
    LogNull log;
    bool ok = true;
    BenchRounds rounds;
    for (auto _ : state) {
        rounds.round(
            (double)kRepeat * (double)certs.size(),
            [&] {
                for (int r = 0; r < kRepeat; ++r)
                    for (const std::string &c : certs)
                        ok &= ourLoadAndRead(c, log);
            },
            [&] {
                for (int r = 0; r < kRepeat; ++r)
                    for (const std::string &c : certs)
                        ok &= opensslLoadAndRead(c);
            });
    }
    // Both sides clear the same flag, and &= still runs every call after a failure, so the amount
    // of work per round does not change.
    if (!ok)
        state.SkipWithError("a certificate failed");
    rounds.report(state, "openssl", "certs");
    state.counters["certs"] = (double)certs.size();
}

} // namespace

BENCHMARK(BM_AlternateLoadAndRead)->Unit(benchmark::kMillisecond)->Iterations(9);
