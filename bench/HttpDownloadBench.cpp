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
//
// VELMORA_BENCH_FRESH=<row> runs one row in fresh processes instead (see runFresh below): each
// run is a process of its own that makes one request through the public handle (VmHttp) or
// libcurl and exits, ours and libcurl alternating, with VELMORA_BENCH_FRESH_PAUSE seconds
// before every process (0, the default: each starts right after the one before freed its
// memory; 10 or more: a program started on a machine at rest).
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
#include "BenchThp.h"
#include "api/VmByteData.h"
#include "foundation/XString.h"
#include "foundation/DataBuffer.h"
#include "http/ClsHttp.h"
#include "http/VmHttp.h"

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

// User and system CPU seconds of RUSAGE_THREAD (the calling thread) or RUSAGE_SELF.
double cpuSeconds(int who)
{
    rusage u;
    getrusage(who, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
           (double)u.ru_stime.tv_usec / 1e6;
}

double threadCpuSeconds() { return cpuSeconds(RUSAGE_THREAD); }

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

// ---------------------------------------------------------------------------------------------
// Rows in fresh processes (VELMORA_BENCH_FRESH=<row>)
//
// A program that fetches one large body meets memory it has never touched, and what that
// costs depends on what the machine did with the memory last. On a virtual machine whose
// balloon reports free memory back to the host, memory another process freed a moment ago is
// still backed and cheap, while memory idle for some seconds is backed again by the host at
// first touch. So the rows are run as such programs: every run a process of its own (this
// program with --fresh-child), one request and exit, ours and libcurl alternating (ours first
// in even rounds), with a pause before every process: VELMORA_BENCH_FRESH_PAUSE seconds
// (default 0: right after the previous process freed its memory; 10 or more: at rest).
// VELMORA_BENCH_FRESH_ROUNDS rounds (default 15). VELMORA_BENCH_NO_THP=1 refuses transparent
// huge pages to our processes (BenchThp.h). Rows: memory1GHttp, memory1GHttpsChacha, memory1GHttpsAesGcm,
// downloadHttp, downloadHttps. Each child prints "seconds cpuSeconds" on stdout.
// VELMORA_BENCH_FRESH_WRAP is put in front of our children's command (perf record, say).
// VELMORA_BENCH_FRESH_OTHER=<path of another build of this program> adds its runs to every
// round, so that two builds of the library meet the same machine state.

namespace {

struct FreshRow {
    const char *name;
    bool tls;
    Pair pair;
    bool toFile;
};

const FreshRow kFreshRows[] = {
    {"memory1GHttp", false, Pair::plain, false},
    {"memory1GHttpsChacha", true, Pair::chacha, false},
    {"memory1GHttpsAesGcm", true, Pair::aesGcm, false},
    {"downloadHttp", false, Pair::plain, true},
    {"downloadHttps", true, Pair::plain, true},
};

const FreshRow *freshRow(const char *name)
{
    for (const FreshRow &r : kFreshRows)
        if (!strcmp(r.name, name))
            return &r;
    return nullptr;
}

// A fresh child's CPU counts all its threads (the prefault thread of ours among them).
double processCpuSeconds() { return cpuSeconds(RUSAGE_SELF); }

// One run in this process: argv = ours|curl, row, url, expected size, CA file, output path.
int freshChild(int argc, char **argv)
{
    if (argc != 8)
        return 2;
    const bool ours = !strcmp(argv[2], "ours");
    const FreshRow *row = freshRow(argv[3]);
    const char *url = argv[4];
    const long long size = atoll(argv[5]);
    const char *ca = argv[6], *outPath = argv[7];
    if (!row)
        return 2;
    if (ours)
        benchRefuseHugePagesFromEnv();
    bool good = false;
    double secs = 0, cpu = 0;
    if (ours) {
        if (row->tls && !benchnet::trustOnly(ca))
            return 1;
        VmHttp http;
        if (row->pair == Pair::aesGcm)
            http.put_SslAllowedCiphers("TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384");
        const double c0 = processCpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        if (row->toFile) {
            good = http.Download(url, outPath);
        } else {
            VmByteData body;
            good = http.QuickGet(url, body) && (long long)body.getSize() == size;
        }
        secs = BenchRounds::seconds(t0);
        cpu = processCpuSeconds() - c0;
        if (!good)
            fprintf(stderr, "ours failed:\n%s\n", http.lastErrorText());
    } else {
        CURL *c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, url);
        curl_easy_setopt(c, CURLOPT_CAINFO, ca);
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(c, CURLOPT_SSL_EC_CURVES, "X25519");
        if (row->pair == Pair::chacha)
            curl_easy_setopt(c, CURLOPT_SSL_CIPHER_LIST, "ECDHE-RSA-CHACHA20-POLY1305");
        const double c0 = processCpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        if (row->toFile) {
            FILE *f = fopen(outPath, "wb");
            if (f) {
                curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFile);
                curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
                good = curl_easy_perform(c) == CURLE_OK;
                good = fclose(f) == 0 && good;
            }
        } else {
            GrowBuf b;
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toMemory);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &b);
            good = curl_easy_perform(c) == CURLE_OK && (long long)b.n == size;
        }
        secs = BenchRounds::seconds(t0);
        cpu = processCpuSeconds() - c0;
        curl_easy_cleanup(c);
    }
    printf("%.4f %.4f\n", good ? secs : -1.0, cpu);
    return good ? 0 : 1;
}

// Runs one child and reads its two figures; false when it failed.
bool freshRun(const std::string &self, bool ours, const FreshRow &row, const Server &s, double pause, double &secs,
              double &cpu)
{
    if (pause > 0)
        usleep((useconds_t)(pause * 1e6));
    const std::string out = s.dir + "/out/" + (ours ? "ours.bin" : "curl.bin");
    // VELMORA_BENCH_FRESH_WRAP: a command put in front of our child (a profiler, say).
    const char *wrap = ours ? getenv("VELMORA_BENCH_FRESH_WRAP") : nullptr;
    const std::string cmd = (wrap ? std::string(wrap) + " " : std::string()) + self + " --fresh-child " +
                            (ours ? "ours " : "curl ") + row.name + " " +
                            s.url(row.tls) + " " + std::to_string(fileSize()) + " " + s.dir + "/cert.pem " + out;
    FILE *f = popen(cmd.c_str(), "r");
    if (!f)
        return false;
    bool ok = fscanf(f, "%lf %lf", &secs, &cpu) == 2 && secs > 0;
    ok = pclose(f) == 0 && ok;
    if (row.toFile)
        unlink(out.c_str());
    return ok;
}

// Median, lowest and highest of v (not empty).
void spread(std::vector<double> v, double &med, double &lo, double &hi)
{
    med = BenchRounds::median(v);
    std::sort(v.begin(), v.end());
    lo = v.front();
    hi = v.back();
}

int runFresh(const char *self, const char *name)
{
    const FreshRow *row = freshRow(name);
    if (!row) {
        fprintf(stderr, "VELMORA_BENCH_FRESH: no row %s\n", name);
        return 2;
    }
    Server &s = server();
    if (!s.up) {
        fprintf(stderr, "nginx could not start\n");
        return 1;
    }
    const int rounds = (int)benchEnvNumber("VELMORA_BENCH_FRESH_ROUNDS", 15);
    const double pause = benchEnvNumber("VELMORA_BENCH_FRESH_PAUSE", 0);
    const double mb = (double)fileSize() / 1e6;
    char selfPath[4096];
    ssize_t n = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
    const std::string exe = n > 0 ? std::string(selfPath, (size_t)n) : std::string(self);
    // The contenders: ours, another build of this program (VELMORA_BENCH_FRESH_OTHER, its
    // path: the library before a change, say) and libcurl, in an order that turns by one
    // every round; each of ours is compared with libcurl's run of the same round.
    struct Contender {
        std::string name, exe;
        bool ours;
        std::vector<double> secs, cpu, ratios;
    };
    std::vector<Contender> cs;
    cs.push_back({"ours", exe, true, {}, {}, {}});
    if (const char *other = getenv("VELMORA_BENCH_FRESH_OTHER"))
        cs.push_back({"other", other, true, {}, {}, {}});
    cs.push_back({"libcurl", exe, false, {}, {}, {}});
    const size_t curl = cs.size() - 1;
    for (int r = 0; r < rounds; r++) {
        std::vector<double> secs(cs.size()), cpu(cs.size());
        for (size_t k = 0; k < cs.size(); k++) {
            const size_t i = (k + (size_t)r) % cs.size();
            if (!freshRun(cs[i].exe, cs[i].ours, *row, s, pause, secs[i], cpu[i])) {
                fprintf(stderr, "round %d failed (%s)\n", r, cs[i].name.c_str());
                return 1;
            }
        }
        fprintf(stderr, "round %d (%s first):", r, cs[(size_t)r % cs.size()].name.c_str());
        for (size_t i = 0; i < cs.size(); i++) {
            cs[i].secs.push_back(secs[i]);
            cs[i].cpu.push_back(cpu[i]);
            if (i != curl)
                cs[i].ratios.push_back(secs[curl] / secs[i]);
            fprintf(stderr, " %s %.3f s (CPU %.3f)", cs[i].name.c_str(), secs[i], cpu[i]);
            if (i != curl)
                fprintf(stderr, " ratio %.2f;", secs[curl] / secs[i]);
        }
        fprintf(stderr, "\n");
    }
    double med, lo, hi, cmed, clo, chi;
    spread(cs[curl].secs, cmed, clo, chi);
    for (size_t i = 0; i < curl; i++) {
        double rmed, rlo, rhi;
        spread(cs[i].ratios, rmed, rlo, rhi);
        spread(cs[i].secs, med, lo, hi);
        printf("%s fresh processes, pause %.1f s, %d rounds, %s%s: ratio libcurl/ours median %.2f, slowest %.2f, "
               "highest %.2f; ours median %.3f s (%.3f-%.3f), CPU %.3f s; libcurl median %.3f s (%.3f-%.3f), "
               "CPU %.3f s; %.0f MB\n",
               row->name, pause, rounds, cs[i].name == "ours" ? "this build" : cs[i].exe.c_str(),
               getenv("VELMORA_BENCH_NO_THP") ? ", huge pages refused to ours" : "", rmed, rlo, rhi, med, lo, hi,
               BenchRounds::median(cs[i].cpu), cmed, clo, chi, BenchRounds::median(cs[curl].cpu), mb);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && !strcmp(argv[1], "--fresh-child"))
        return freshChild(argc, argv);
    if (const char *row = getenv("VELMORA_BENCH_FRESH"))
        return runFresh(argv[0], row);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
