// The HTTP object against libcurl on one nginx on loopback (worker_processes 4,
// keepalive_requests 100000, a 1 KiB file), in alternating rounds:
// - sequential keep-alive GETs on one object against one reused easy handle, over HTTP and
//   over HTTPS;
// - new TLS connections with session resumption against libcurl with CURLOPT_FORBID_REUSE and
//   a share handle for the TLS sessions;
// - 64 objects on 64 threads against 64 threads with one easy handle each.
// nginx is started by the benchmark in a temporary directory (skipped when it cannot run).
#include <curl/curl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchNet.h"
#include "BenchRounds.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"

using namespace velmora;

namespace {

using benchnet::connects;
using benchnet::freePort;

struct Server {
    std::string dir;
    int port = 0, tlsPort = 0;
    pid_t pid = -1;
    bool up = false;
    Server()
    {
        dir = benchnet::makeNginxDir("vm_httpbench_");
        if (dir.empty())
            return;
        std::ofstream(dir + "/www/k1.txt") << std::string(1024, 'k');
        std::string cmd = "cd " + dir +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout key.pem"
                          " -out cert.pem -addext subjectAltName=DNS:localhost,IP:127.0.0.1 > /dev/null 2>&1";
        if (system(cmd.c_str()) != 0)
            return;
        port = freePort();
        tlsPort = freePort();
        std::ofstream(dir + "/nginx.conf")
            << "daemon off; worker_processes 4; pid " << dir << "/nginx.pid; error_log " << dir << "/error.log;\n"
            << "events { worker_connections 1024; }\nhttp { access_log off; keepalive_requests 100000;\n"
            << "  ssl_session_cache shared:B:4m; ssl_session_tickets off;\n"
            << benchnet::nginxTempPaths(dir)
            << "  server { listen 127.0.0.1:" << port << " backlog=1024; listen 127.0.0.1:" << tlsPort
            << " ssl backlog=1024;\n    ssl_certificate " << dir << "/cert.pem; ssl_certificate_key " << dir
            << "/key.pem; root " << dir << "/www; } }\n";
        pid = benchnet::startNginx(dir);
        // Both clients verify the server against its own certificate as the trusted root.
        if (!benchnet::trustOnly(dir + "/cert.pem"))
            return;
        up = benchnet::waitUntilListening(port, tlsPort);
    }
    ~Server() { benchnet::stopAndRemove(pid, dir); }
    std::string url(bool tls) const
    {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(tls ? tlsPort : port) + "/k1.txt";
    }
};

Server &server()
{
    static Server s;
    return s;
}

size_t sinkWrite(char *, size_t size, size_t n, void *total)
{
    *(size_t *)total += size * n;
    return size * n;
}

// libcurl's verbose text: the line naming the TLS version and cipher suite, to stderr.
int curlTlsLine(CURL *, curl_infotype type, char *data, size_t size, void *)
{
    if (type == CURLINFO_TEXT) {
        std::string line(data, size);
        if (line.find("SSL connection using") != std::string::npos) fprintf(stderr, "libcurl: %s", line.c_str());
    }
    return 0;
}

CURL *easy(const std::string &url, size_t *total)
{
    CURL *c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, sinkWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, total);
    curl_easy_setopt(c, CURLOPT_CAINFO, (server().dir + "/cert.pem").c_str());
    // X25519 as our client offers it: this host's OpenSSL configuration puts P-384 first.
    curl_easy_setopt(c, CURLOPT_SSL_EC_CURVES, "X25519");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1);
    return c;
}

ClsHttp *object() { return ClsHttp::createNewCls(); }

bool ourGet(ClsHttp &h, XString &url, size_t &total)
{
    DataBuffer out;
    bool ok = h.QuickGet(url, out, nullptr);
    total += out.getSize();
    static std::atomic<bool> told(false);
    if (!ok && !told.exchange(true)) {
        XString err;
        h.get_LastErrorText(err);
        fprintf(stderr, "first failure:\n%s\n", err.getUtf8());
    }
    return ok;
}

void sequential(benchmark::State &state, bool tls)
{
    Server &s = server();
    if (!s.up) {
        state.SkipWithError("nginx could not start");
        return;
    }
    const int n = 20000;
    BenchRounds br;
    size_t total = 0, failures = 0;
    ClsHttp *h = object();
    XString url;
    url.setFromUtf8(s.url(tls).c_str());
    CURL *c = easy(s.url(tls), &total);
    for (auto _ : state) {
        br.round(
            n,
            [&] {
                for (int i = 0; i < n; ++i)
                    failures += !ourGet(*h, url, total);
            },
            [&] {
                for (int i = 0; i < n; ++i)
                    failures += curl_easy_perform(c) != CURLE_OK;
            });
    }
    curl_easy_cleanup(c);
    h->decRefCount();
    state.counters["failures"] = (double)failures;
    br.report(state, "libcurl", "reqps");
}

void keepAliveHttp(benchmark::State &state) { sequential(state, false); }

void keepAliveHttps(benchmark::State &state) { sequential(state, true); }

// New TLS connections, each resuming the saved session.
void newTlsConnections(benchmark::State &state)
{
    Server &s = server();
    if (!s.up) {
        state.SkipWithError("nginx could not start");
        return;
    }
    const int n = 2000;
    BenchRounds br;
    size_t total = 0, failures = 0;
    ClsHttp *h = object();
    XString url, close;
    url.setFromUtf8(s.url(true).c_str());
    close.setFromUtf8("close");
    h->putHeaderProperty("Connection", close);
    CURLSH *share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    CURL *c = easy(s.url(true), &total);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_SHARE, share);
    for (auto _ : state) {
        br.round(
            n,
            [&] {
                for (int i = 0; i < n; ++i)
                    failures += !ourGet(*h, url, total);
            },
            [&] {
                for (int i = 0; i < n; ++i)
                    failures += curl_easy_perform(c) != CURLE_OK;
            });
    }
    // What each side negotiated, once: ours from its TLS properties, libcurl's from its
    // verbose line of one more request (the group is X25519 on both: the only one libcurl
    // offers here, and the first of ours).
    {
        XString version, suite;
        h->get_TlsVersion(version);
        h->get_TlsCipherSuite(suite);
        fprintf(stderr, "velmora: %s, %s\n", version.getUtf8(), suite.getUtf8());
        curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, curlTlsLine);
        curl_easy_perform(c);
        curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    }
    curl_easy_cleanup(c);
    curl_share_cleanup(share);
    h->decRefCount();
    state.counters["failures"] = (double)failures;
    br.report(state, "libcurl", "reqps");
}

// 64 objects on 64 threads against 64 threads with one easy handle each, 50,000 GETs in all.
void threads64(benchmark::State &state)
{
    Server &s = server();
    if (!s.up) {
        state.SkipWithError("nginx could not start");
        return;
    }
    const int kThreads = 64, perThread = 50000 / kThreads;
    BenchRounds br;
    std::vector<size_t> totals(kThreads);
    std::vector<size_t> fails(kThreads);
    std::vector<ClsHttp *> objs;
    std::vector<CURL *> handles;
    for (int t = 0; t < kThreads; ++t) {
        objs.push_back(object());
        handles.push_back(easy(s.url(false), &totals[t]));
    }
    std::string u = s.url(false);
    for (auto _ : state) {
        br.round(
            kThreads * perThread,
            [&] {
                std::vector<std::thread> ts;
                for (int t = 0; t < kThreads; ++t)
                    ts.emplace_back([&, t] {
                        XString url;
                        url.setFromUtf8(u.c_str());
                        for (int i = 0; i < perThread; ++i)
                            fails[t] += !ourGet(*objs[t], url, totals[t]);
                    });
                for (auto &th : ts)
                    th.join();
            },
            [&] {
                std::vector<std::thread> ts;
                for (int t = 0; t < kThreads; ++t)
                    ts.emplace_back([&, t] {
                        for (int i = 0; i < perThread; ++i)
                            fails[t] += curl_easy_perform(handles[t]) != CURLE_OK;
                    });
                for (auto &th : ts)
                    th.join();
            });
    }
    size_t failures = 0;
    for (int t = 0; t < kThreads; ++t) {
        objs[t]->decRefCount();
        curl_easy_cleanup(handles[t]);
        failures += fails[t];
    }
    state.counters["failures"] = (double)failures;
    br.report(state, "libcurl", "reqps");
}

} // namespace

BENCHMARK(keepAliveHttp)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(keepAliveHttps)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(newTlsConnections)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(threads64)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
