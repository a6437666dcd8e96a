// One HTTP/1.1 GET of a large Content-Length body from one nginx on loopback, read through a
// kept HttpConnection into a discarding output, against libcurl with a discarding write
// callback on a kept easy handle; alternating rounds, over HTTP and over HTTPS. The body size
// is VELMORA_BENCH_HTTP_MB MiB (1024 by default). Goals: ratio_median >= 1.0 over HTTP and
// >= 0.8 over HTTPS. gzipChunked: a text body of VELMORA_BENCH_HTTP_GZ_MB MiB (256) sent
// gzip-coded and chunked, decoded into memory, against CURLOPT_ACCEPT_ENCODING (goal >= 1.0).
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include "BenchRounds.h"
#include "http/HttpConnTestUtil.h"
#include "http/NginxPeer.h"

using namespace velmora;
using namespace httptest;

namespace {

size_t discardBody(char *, size_t size, size_t n, void *) { return size * n; }

bool makeBigFile(Nginx &ng, long long bytes)
{
    std::string path = ng.dir + "/www/big.bin";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ftruncate(fd, bytes) == 0;
    close(fd);
    return ok;
}

void fetchBig(benchmark::State &state, bool tls)
{
    Nginx *ng = nginx();
    if (!ng) {
        state.SkipWithError("nginx could not start");
        return;
    }
    trustTestRoot();
    long long bytes = envMegabytes("VELMORA_BENCH_HTTP_MB", 1024);
    if (!makeBigFile(*ng, bytes)) {
        state.SkipWithError("no big file");
        return;
    }
    int port = tls ? ng->tlsPort : ng->port;
    TlsObj s;
    HttpControl ctl;
    ctl.m_readTimeoutMs = 30000;
    ctl.m_allowGzip = false;
    HttpConnection conn;
    CURL *curl = curl_easy_init();
    std::string url = std::string(tls ? "https" : "http") + "://localhost:" + std::to_string(port) + "/big.bin";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(curl, CURLOPT_CAINFO, (nettest::testPkiDir() + "/ca.crt").c_str());
    // X25519 as our client offers it: this host's OpenSSL configuration puts P-384 first.
    curl_easy_setopt(curl, CURLOPT_SSL_EC_CURVES, "X25519");
    BenchRounds r;
    double mb = (double)bytes / 1e6;
    for (auto _ : state) {
        if (!r.round(
                state, mb,
                [&] {
                    return timedRun([&] {
                        Outcome o = exchange(conn, ctl, s.t, "localhost", port, tls, "/big.bin", "GET", true);
                        return o.ok && o.status == 200;
                    });
                },
                [&] { return timedRun([&] { return curl_easy_perform(curl) == CURLE_OK; }); }))
            break;
    }
    r.report(state, "libcurl");
    curl_easy_cleanup(curl);
}

size_t keepBody(char *p, size_t size, size_t n, void *u)
{
    static_cast<std::string *>(u)->append(p, size * n);
    return size * n;
}

// A gzip-coded text body sent chunked (nginx only copies a pre-gzipped file), decoded into
// memory: the whole-buffer inflate against libcurl's streaming one.
void gzipChunked(benchmark::State &state)
{
    Nginx *ng = nginx();
    if (!ng) {
        state.SkipWithError("nginx could not start");
        return;
    }
    long long mb = envMegabytes("VELMORA_BENCH_HTTP_GZ_MB", 256) >> 20;
    std::string gz = ng->dir + "/www/text.gz";
    if (access(gz.c_str(), R_OK) != 0 &&
        !benchShell("/usr/bin/python3 -c \"import sys\nw=sys.stdout.buffer\nfor i in range(" +
                    std::to_string(mb * 1024 * 1024 / 64) +
                    "): w.write(b'%08d hello, some text of the body that gzip squeezes\\n' % i)\" | gzip -6 > " + gz)) {
        state.SkipWithError("no gzip file");
        return;
    }
    TlsObj s;
    HttpControl ctl;
    ctl.m_readTimeoutMs = 30000;
    HttpConnection conn;
    CURL *curl = curl_easy_init();
    std::string url = "http://localhost:" + std::to_string(ng->port) + "/gzchunked/text.gz";
    std::string curlBody;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &curlBody);
    BenchRounds r;
    size_t oursSize = 0;
    for (auto _ : state) {
        if (!r.round(
                state, (double)(mb << 20) / 1e6,
                [&] {
                    return timedRun([&] {
                        Outcome o = exchange(conn, ctl, s.t, "localhost", ng->port, false, "/gzchunked/text.gz",
                                             "GET", false, nullptr, false);
                        oursSize = o.bodySize;
                        return o.ok && o.status == 200;
                    });
                },
                [&] {
                    return timedRun([&] {
                        curlBody.clear();  // its block is kept from run to run
                        return curl_easy_perform(curl) == CURLE_OK;
                    });
                }))
            break;
    }
    if (oursSize != curlBody.size())
        state.SkipWithError("the two bodies differ in size");
    r.report(state, "libcurl");
    curl_easy_cleanup(curl);
}

void http(benchmark::State &state) { fetchBig(state, false); }
void https(benchmark::State &state) { fetchBig(state, true); }

} // namespace

BENCHMARK(http)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(https)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gzipChunked)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
