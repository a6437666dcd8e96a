// Downloads of the HTTP object against libcurl on one nginx on loopback, in alternating
// rounds: a 1 GiB file fetched with Download into a file against libcurl writing the same
// body to a file with fwrite (both files in the same directory, replaced each round), over
// HTTP and over HTTPS. In the quick mode (VELMORA_BENCH_QUICK set) the file is 64 MiB.
// Also bodies of 1 GiB, 100 MiB and 10 MiB into memory: QuickGet into a fresh DataBuffer
// against libcurl appending to a buffer grown with realloc (doubling), with the CPU time of
// the calling thread (user and system) of each run as well as the wall time.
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
        std::ofstream(dir + "/nginx.conf")
            << "daemon off; worker_processes 2; pid " << dir << "/nginx.pid; error_log " << dir << "/error.log;\n"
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

void intoMemory(benchmark::State &state, bool tls, const char *name, long long size)
{
    Server &s = server();
    if (!s.up) {
        state.SkipWithError("nginx could not start");
        return;
    }
    const double mb = (double)size / 1e6;
    BenchRounds br;
    std::vector<double> oursCpu, curlCpu;
    ClsHttp *h = ClsHttp::createNewCls();
    XString url;
    url.setFromUtf8(s.url(tls, name).c_str());
    CURL *c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, s.url(tls, name).c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toMemory);
    curl_easy_setopt(c, CURLOPT_CAINFO, (s.dir + "/cert.pem").c_str());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1);
    for (auto _ : state) {
        bool ok = br.round(
            state, mb,
            [&] {
                auto t0 = std::chrono::steady_clock::now();
                double c0 = threadCpuSeconds();
                bool good;
                {
                    DataBuffer body;
                    good = h->QuickGet(url, body, nullptr) && (long long)body.getSize() == size;
                }
                oursCpu.push_back(threadCpuSeconds() - c0);
                if (!good) {
                    XString err;
                    h->get_LastErrorText(err);
                    fprintf(stderr, "QuickGet failed:\n%s\n", err.getUtf8());
                }
                return good ? BenchRounds::seconds(t0) : -1.0;
            },
            [&] {
                auto t0 = std::chrono::steady_clock::now();
                double c0 = threadCpuSeconds();
                bool good;
                {
                    GrowBuf b;
                    curl_easy_setopt(c, CURLOPT_WRITEDATA, &b);
                    good = curl_easy_perform(c) == CURLE_OK && (long long)b.n == size;
                }
                curlCpu.push_back(threadCpuSeconds() - c0);
                return good ? BenchRounds::seconds(t0) : -1.0;
            });
        if (!ok)
            break;
    }
    curl_easy_cleanup(c);
    h->decRefCount();
    br.report(state, "libcurl");
    if (!oursCpu.empty()) {
        state.counters["oursCpuMs"] = BenchRounds::median(oursCpu) * 1000;
        state.counters["curlCpuMs"] = BenchRounds::median(curlCpu) * 1000;
    }
}

void memory1GHttp(benchmark::State &state) { intoMemory(state, false, "big.bin", fileSize()); }
void memory1GHttps(benchmark::State &state) { intoMemory(state, true, "big.bin", fileSize()); }
void memory100MHttp(benchmark::State &state) { intoMemory(state, false, "m100.bin", 100LL << 20); }
void memory100MHttps(benchmark::State &state) { intoMemory(state, true, "m100.bin", 100LL << 20); }
void memory10MHttp(benchmark::State &state) { intoMemory(state, false, "m10.bin", 10LL << 20); }
void memory10MHttps(benchmark::State &state) { intoMemory(state, true, "m10.bin", 10LL << 20); }

void downloadHttp(benchmark::State &state) { download(state, false); }
void downloadHttps(benchmark::State &state) { download(state, true); }

} // namespace

BENCHMARK(downloadHttp)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(downloadHttps)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory1GHttp)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory1GHttps)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory100MHttp)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory100MHttps)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory10MHttp)->Iterations(31)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory10MHttps)->Iterations(31)->Unit(benchmark::kMillisecond)->UseRealTime();
