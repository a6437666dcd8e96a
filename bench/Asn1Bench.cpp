// ASN.1: decoding and re-encoding every certificate of the system CA bundle as an Asn1 node
// tree against OpenSSL's d2i_X509 / i2d_X509 (the goal is at least OpenSSL's speed), and the
// DER to XML form conversion on the same set (one iteration = the whole bundle).
// BM_AlternateDecodeEncode gives the figure: each round runs the bundle x100 through each
// library, the order swapped every round (BenchRounds.h).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchRounds.h"
#include "asn1/Asn1.h"
#include "asn1/Der.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

namespace {

// Loads the system's CA certificates as DER and measures two kinds of work on them. loadBundle()
// cuts the PEM text into certificates, and bundle() keeps that list for the life of the process,
// so the benchmarks share one copy and must not change it. BM_AlternateDecodeEncode hands
// BenchRounds one callable per library and reports the speed ratios, while BM_DerToXml times the
// library alone.
std::vector<std::vector<unsigned char>> loadBundle()
{
    std::vector<std::vector<unsigned char>> out;
    FILE *f = fopen("/etc/ssl/certs/ca-certificates.crt", "rb");
    if (!f)
        return out;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    fclose(f);
    size_t pos = 0;
    while ((pos = text.find("-----BEGIN CERTIFICATE-----", pos)) != std::string::npos) {
        size_t end = text.find("-----END CERTIFICATE-----", pos);
        // A BEGIN marker without its END stops the scan; certificates found before it are kept.
        if (end == std::string::npos)
            break;
        // The BEGIN marker is 27 characters long. With pos 0 and end 1000, the body starts at 27
        // and has 973 characters, line breaks included.
        std::string body = text.substr(pos + 27, end - pos - 27);
        DataBuffer der;
        ContentCoding::decodeBase64ToDb(body.c_str(), (unsigned)body.size(), der);
        out.emplace_back(der.getData2(), der.getData2() + der.getSize());
        pos = end;
    }
    return out;
}

const std::vector<std::vector<unsigned char>> &bundle()
{
    static std::vector<std::vector<unsigned char>> b = loadBundle();
    return b;
}

size_t bundleBytes()
{
    size_t n = 0;
    for (const auto &c : bundle())
        n += c.size();
    return n;
}

void BM_AlternateDecodeEncode(benchmark::State &state)
{
    const int kRepeat = 100;
    LogNull log;
    bool ok = true;
    BenchRounds rounds;
    for (auto _ : state) {
        // bundleBytes() is evaluated before round() starts its clock, so a first load of the file
        // is not timed here. A bundle of 200,000 bytes would count as 20 MB per run.
        rounds.round(
            (double)bundleBytes() * kRepeat / 1e6,
            [&] {
                for (int r = 0; r < kRepeat; ++r)
                    for (const auto &c : bundle()) {
                        unsigned used = 0;
                        Asn1 *n = Asn1::DecodeToAsn(c.data(), (unsigned)c.size(), used, log);
                        if (!n) {
                            ok = false;
                            continue;
                        }
                        DataBuffer out;
                        // Using &= lets one failure stick while the remaining certificates are
                        // still processed; the error is raised only after the last round.
                        ok &= n->EncodeToDer(out, false, log);
                        benchmark::DoNotOptimize(out.getData2());
                        // Gives up the decoded tree inside the timed run, just as the peer's run
                        // includes X509_free.
                        n->decRefCount();
                    }
            },
            [&] {
                for (int r = 0; r < kRepeat; ++r)
                    for (const auto &c : bundle()) {
                        // d2i_X509 moves the pointer it is given past the bytes it read, so it
                        // gets a fresh local one for each certificate.
                        const unsigned char *p = c.data();
                        X509 *x = d2i_X509(nullptr, &p, (long)c.size());
                        unsigned char *der = nullptr;
                        // Because der is null, i2d_X509 allocates the output itself, and
                        // OPENSSL_free must release it.
                        int len = i2d_X509(x, &der);
                        benchmark::DoNotOptimize(len);
                        OPENSSL_free(der);
                        X509_free(x);
                    }
            });
    }
    if (!ok)
        state.SkipWithError("decode or encode failed");
    rounds.report(state, "openssl");
    state.counters["certs"] = (double)bundle().size();
}

void BM_DerToXml(benchmark::State &state)
{
    LogNull log;
    size_t bytes = 0;
    for (auto _ : state) {
        for (const auto &c : bundle()) {
            DataBuffer der;
            der.borrowData((void *)c.data(), (unsigned)c.size());
            StringBuffer xml;
            Der::der_to_xml(der, false, false, xml, nullptr, log);
            benchmark::DoNotOptimize(xml.getString());
            // Adds up the DER input, not the XML produced, so the throughput does not depend on
            // how long the XML is.
            bytes += c.size();
        }
    }
    state.SetBytesProcessed((int64_t)bytes);
    // kIsRate divides the total by the elapsed time: 100 iterations over 140 certificates in 2 s
    // would show 7,000 per second.
    state.counters["certs_per_s"] = benchmark::Counter((double)state.iterations() * (double)bundle().size(),
                                                       benchmark::Counter::kIsRate);
}

} // namespace

// Each iteration is one round. With nine, ours goes first in five and OpenSSL in four, and the
// median is the fifth of the sorted ratios.
BENCHMARK(BM_AlternateDecodeEncode)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_DerToXml)->Unit(benchmark::kMillisecond)->Iterations(100);
