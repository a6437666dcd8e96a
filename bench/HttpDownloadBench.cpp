// Downloads of the HTTP object against libcurl on one nginx on loopback, in alternating
// rounds: a 1 GiB file fetched with Download into a file against libcurl writing the same
// body to a file with fwrite (both files in the same directory, replaced each round), over
// HTTP and over HTTPS. In the quick mode (VELMORA_BENCH_QUICK set) the file is 64 MiB.
// Also bodies of 1 GiB, 100 MiB and 10 MiB into memory: QuickGet into a fresh DataBuffer
// against libcurl appending to a buffer grown with realloc (doubling), with the CPU time of
// the calling thread (user and system) and its voluntary context switches (sleeps waiting for
// data) of each run as well as the wall time. The HTTPS
// memory rows come in two pairs with the same cipher on both sides and X25519 on both:
// ChaCha20-Poly1305 (ours as it offers by default, libcurl told "ECDHE-RSA-CHACHA20-POLY1305")
// and AES-256-GCM (libcurl at its defaults, which is what OpenSSL 3.0 gets from nginx 1.22;
// ours limited to TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384). Each side's suite is printed once.
// VELMORA_BENCH_SERVER_CPU=N pins nginx's workers to core N (the benchmark to its own with
// taskset).
// nginx is started by the benchmark in a temporary directory (skipped when it cannot run).
#include <curl/curl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "BenchNet.h"
#include "BenchRounds.h"
#include "foundation/XString.h"
#include "foundation/DataBuffer.h"
#include "http/ClsHttp.h"

using namespace velmora;

namespace {

using benchnet::connects;
using benchnet::freePort;

long long fileSize() { return benchnet::transferFileSize(); }

struct Server {
    std::string dir;
    int port = 0, tlsPort = 0;
    pid_t pid = -1;
    bool up = false;
    Server()
    {
        dir = benchnet::makeNginxDir("vm_dlbench_");
        if (dir.empty())
            return;
        mkdir((dir + "/out").c_str(), 0755);
        benchnet::writePatternFile(dir + "/www/big.bin", fileSize());
        benchnet::writePatternFile(dir + "/www/m100.bin", 100LL << 20);
        benchnet::writePatternFile(dir + "/www/m10.bin", 10LL << 20);
        std::string cmd = "cd " + dir +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout key.pem"
                          " -out cert.pem -addext subjectAltName=DNS:localhost,IP:127.0.0.1 > /dev/null 2>&1";
        if (system(cmd.c_str()) != 0)
            return;
        port = freePort();
        tlsPort = freePort();
        std::string affinity;
        if (const char *cpu = getenv("VELMORA_BENCH_SERVER_CPU")) {
            // nginx's mask: one digit per core, core 0 rightmost.
            const std::string mask = "1" + std::string((size_t)atoi(cpu), '0');
            affinity = "worker_cpu_affinity " + mask + " " + mask + "; ";
        }
        std::ofstream(dir + "/nginx.conf")
            << "daemon off; worker_processes 2; " << affinity << "pid " << dir << "/nginx.pid; error_log " << dir
            << "/error.log;\n"
            << "events { worker_connections 256; }\nhttp { access_log off; default_type application/octet-stream;\n"
            << "  sendfile on;\n"
            << benchnet::nginxTempPaths(dir)
            << "  server { listen 127.0.0.1:" << port << "; listen 127.0.0.1:" << tlsPort << " ssl;\n"
            << "    ssl_certificate " << dir << "/cert.pem; ssl_certificate_key " << dir << "/key.pem;\n"
            << "    root " << dir << "/www; } }\n";
        pid = benchnet::startNginx(dir);
        if (!benchnet::trustOnly(dir + "/cert.pem"))
            return;
        up = benchnet::waitUntilListening(port, tlsPort);
    }
    ~Server() { benchnet::stopAndRemove(pid, dir); }
    std::string url(bool tls, const char *name = "big.bin") const
    {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(tls ? tlsPort : port) + "/" +
               name;
    }
};

Server &server()
{
    static Server s;
    return s;
}

size_t toFile(char *buf, size_t size, size_t n, void *f) { return fwrite(buf, size, n, (FILE *)f); }

void download(benchmark::State &state, bool tls)
{
    Server &s = server();
    if (!s.up) {
        state.SkipWithError("nginx could not start");
        return;
    }
    const double mb = (double)fileSize() / 1e6;
    BenchRounds br;
    ClsHttp *h = ClsHttp::createNewCls();
    XString url, path;
    url.setFromUtf8(s.url(tls).c_str());
    path.setFromUtf8((s.dir + "/out/ours.bin").c_str());
    std::string curlPath = s.dir + "/out/curl.bin";
    CURL *c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, s.url(tls).c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(c, CURLOPT_CAINFO, (s.dir + "/cert.pem").c_str());
    // X25519 as our client offers it: this host's OpenSSL configuration puts P-384 first.
    curl_easy_setopt(c, CURLOPT_SSL_EC_CURVES, "X25519");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1);
    for (auto _ : state) {
        bool ok = br.round(
            state, mb,
            [&] {
                auto t0 = std::chrono::steady_clock::now();
                bool good = h->Download(url, path, nullptr);
                if (!good) {
                    XString err;
                    h->get_LastErrorText(err);
                    fprintf(stderr, "Download failed:\n%s\n", err.getUtf8());
                }
                return good ? BenchRounds::seconds(t0) : -1.0;
            },
            [&] {
                auto t0 = std::chrono::steady_clock::now();
                FILE *f = fopen(curlPath.c_str(), "wb");
                if (!f)
                    return -1.0;
                curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
                bool good = curl_easy_perform(c) == CURLE_OK;
                good = fclose(f) == 0 && good;
                return good ? BenchRounds::seconds(t0) : -1.0;
            });
        if (!ok)
            break;
    }
    curl_easy_cleanup(c);
    h->decRefCount();
    br.report(state, "libcurl");
}

// libcurl's body into memory as a C program keeps it: realloc, doubling.
struct GrowBuf {
    char *p = nullptr;
    size_t n = 0, cap = 0;
    ~GrowBuf() { free(p); }
};

size_t toMemory(char *buf, size_t size, size_t n, void *user)
{
    GrowBuf &b = *(GrowBuf *)user;
    size_t len = size * n;
    if (b.n + len > b.cap) {
        size_t cap = b.cap ? b.cap : 16384;
        while (cap < b.n + len)
            cap *= 2;
        char *q = (char *)realloc(b.p, cap);
        if (!q)
            return 0;
        b.p = q;
        b.cap = cap;
    }
    memcpy(b.p + b.n, buf, len);
    b.n += len;
    return len;
}

double threadCpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
           (double)u.ru_stime.tv_usec / 1e6;
}

// The cipher of an HTTPS memory row, the same on both sides.
enum class Pair { plain, chacha, aesGcm };

// libcurl's "SSL connection using ..." line of its verbose output, printed once per row.
int curlTlsLine(CURL *, curl_infotype type, char *data, size_t size, void *)
{
    if (type == CURLINFO_TEXT) {
        std::string line(data, size);
        if (line.find("SSL connection using") != std::string::npos)
            fprintf(stderr, "libcurl: %s", line.c_str());
    }
    return 0;
}

// Voluntary context switches of the calling thread: how often a run slept waiting for data.
long threadSleeps()
{
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

void intoMemory(benchmark::State &state, Pair pair, const char *name, long long size)
{
    Server &s = server();
    if (!s.up) {
        state.SkipWithError("nginx could not start");
        return;
    }
    const bool tls = pair != Pair::plain;
    const double mb = (double)size / 1e6;
    BenchRounds br;
    std::vector<double> oursCpu, curlCpu, oursSleeps, curlSleeps;
    ClsHttp *h = ClsHttp::createNewCls();
    XString url;
    url.setFromUtf8(s.url(tls, name).c_str());
    CURL *c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, s.url(tls, name).c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toMemory);
    curl_easy_setopt(c, CURLOPT_CAINFO, (s.dir + "/cert.pem").c_str());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1);
    // X25519 as our client offers it: this host's OpenSSL configuration puts P-384 first.
    curl_easy_setopt(c, CURLOPT_SSL_EC_CURVES, "X25519");
    if (pair == Pair::chacha)
        curl_easy_setopt(c, CURLOPT_SSL_CIPHER_LIST, "ECDHE-RSA-CHACHA20-POLY1305");
    if (pair == Pair::aesGcm) {
        XString suites;
        suites.setFromUtf8("TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384");
        h->put_SslAllowedCiphers(suites);
    }
    auto ours = [&] {
        auto t0 = std::chrono::steady_clock::now();
        double c0 = threadCpuSeconds();
        bool good;
        {
            DataBuffer body;
            good = h->QuickGet(url, body, nullptr) && (long long)body.getSize() == size;
        }
        const double cpu = threadCpuSeconds() - c0;
        if (!good) {
            XString err;
            h->get_LastErrorText(err);
            fprintf(stderr, "QuickGet failed:\n%s\n", err.getUtf8());
        }
        return good ? std::make_pair(BenchRounds::seconds(t0), cpu) : std::make_pair(-1.0, cpu);
    };
    auto curl = [&] {
        auto t0 = std::chrono::steady_clock::now();
        double c0 = threadCpuSeconds();
        bool good;
        {
            GrowBuf b;
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &b);
            good = curl_easy_perform(c) == CURLE_OK && (long long)b.n == size;
        }
        const double cpu = threadCpuSeconds() - c0;
        return std::make_pair(good ? BenchRounds::seconds(t0) : -1.0, cpu);
    };
    // One untimed run each first: both connections (and over TLS their handshakes) are made
    // there and kept, and what each side negotiated is printed.
    if (tls) {
        curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, curlTlsLine);
    }
    const bool warm = ours().first > 0 && curl().first > 0;
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    if (tls) {
        XString version, suite;
        h->get_TlsVersion(version);
        h->get_TlsCipherSuite(suite);
        fprintf(stderr, "velmora: %s, %s\n", version.getUtf8(), suite.getUtf8());
    }
    for (auto _ : state) {
        if (!warm) {
            state.SkipWithError("the first run failed");
            break;
        }
        bool ok = br.round(
            state, mb,
            [&] {
                const long s0 = threadSleeps();
                auto r = ours();
                oursSleeps.push_back((double)(threadSleeps() - s0));
                oursCpu.push_back(r.second);
                return r.first;
            },
            [&] {
                const long s0 = threadSleeps();
                auto r = curl();
                curlSleeps.push_back((double)(threadSleeps() - s0));
                curlCpu.push_back(r.second);
                return r.first;
            });
        if (!ok)
            break;
        if (getenv("VELMORA_BENCH_ROUNDS"))
            fprintf(stderr, "round %zu (%s first): ours %.2f ms, %.2f ms CPU; libcurl %.2f ms, %.2f ms CPU\n",
                    br.ratios.size() - 1, br.ratios.size() % 2 ? "ours" : "libcurl", mb / br.ours.back() * 1000,
                    oursCpu.back() * 1000, mb / br.theirs.back() * 1000, curlCpu.back() * 1000);
    }
    curl_easy_cleanup(c);
    h->decRefCount();
    br.report(state, "libcurl");
    if (!oursCpu.empty()) {
        state.counters["oursCpuMs"] = BenchRounds::median(oursCpu) * 1000;
        state.counters["curlCpuMs"] = BenchRounds::median(curlCpu) * 1000;
        state.counters["oursSleeps"] = BenchRounds::median(oursSleeps);
        state.counters["curlSleeps"] = BenchRounds::median(curlSleeps);
    }
}

const long long k100M = 100LL << 20, k10M = 10LL << 20;
void memory1GHttp(benchmark::State &state) { intoMemory(state, Pair::plain, "big.bin", fileSize()); }
void memory1GHttpsChacha(benchmark::State &state) { intoMemory(state, Pair::chacha, "big.bin", fileSize()); }
void memory1GHttpsAesGcm(benchmark::State &state) { intoMemory(state, Pair::aesGcm, "big.bin", fileSize()); }
void memory100MHttp(benchmark::State &state) { intoMemory(state, Pair::plain, "m100.bin", k100M); }
void memory100MHttpsChacha(benchmark::State &state) { intoMemory(state, Pair::chacha, "m100.bin", k100M); }
void memory100MHttpsAesGcm(benchmark::State &state) { intoMemory(state, Pair::aesGcm, "m100.bin", k100M); }
void memory10MHttp(benchmark::State &state) { intoMemory(state, Pair::plain, "m10.bin", k10M); }
void memory10MHttpsChacha(benchmark::State &state) { intoMemory(state, Pair::chacha, "m10.bin", k10M); }
void memory10MHttpsAesGcm(benchmark::State &state) { intoMemory(state, Pair::aesGcm, "m10.bin", k10M); }

void downloadHttp(benchmark::State &state) { download(state, false); }
void downloadHttps(benchmark::State &state) { download(state, true); }

// Rounds of the 1 GiB memory rows: VELMORA_BENCH_MEMORY_ROUNDS, else 9. A small count run in
// many fresh processes measures what a program that fetches one large body meets: page faults
// of memory the process never had, on a machine whose memory is in use.
int memoryRounds()
{
    const char *n = getenv("VELMORA_BENCH_MEMORY_ROUNDS");
    return n && atoi(n) > 0 ? atoi(n) : 9;
}

} // namespace

BENCHMARK(downloadHttp)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(downloadHttps)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory1GHttp)->Iterations(memoryRounds())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory1GHttpsChacha)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory1GHttpsAesGcm)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory100MHttp)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory100MHttpsChacha)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory100MHttpsAesGcm)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory10MHttp)->Iterations(31)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory10MHttpsChacha)->Iterations(31)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory10MHttpsAesGcm)->Iterations(31)->Unit(benchmark::kMillisecond)->UseRealTime();
