// URL cracking and resolution against libcurl's URL API, in one process with alternating
// rounds: 10^6 cracks of four URL shapes (user information and port, IPv4, IPv6 literal,
// long path) reading host and path, against curl_url_set(CURLUPART_URL) plus two
// curl_url_get; and 10^6 CombineUrl resolutions of four relative references against
// curl_url_set of the reference on a curl_url_dup of a base handle. The goal is at least the
// speed of libcurl for both (ratio_median >= 1.0).
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <string.h>

#include "BenchRounds.h"
#include "foundation/LogBase.h"
#include "net/VelmoraUrl.h"

using namespace velmora;

namespace {

const int kOps = 1000000;

const char *const kUrls[] = {
    "http://joe:secret@www.example.com:8080/a/b/c?x=1&y=2",
    "http://192.168.10.20/index.html?q=search",
    "https://[2001:db8::1:2]:8443/api/v1/items?id=5",
    "https://cdn.example.org/static/assets/images/2024/06/15/products/category/item-123456/thumbnail-large.jpg",
};

const char *const kRefs[] = {"../g/h.png", "/abs/path?q=1", "?page=2", "sub/dir/file.html#frag"};

const char *const kBase = "http://a.example.com/b/c/d;p?q";

void crack(benchmark::State &state)
{
    BenchRounds br;
    size_t sink = 0;
    for (auto _ : state) {
        br.round(
            kOps / 1e6,
            [&] {
                for (int i = 0; i < kOps; ++i) {
                    UrlParts p;
                    VelmoraUrl::crackUrlParts(kUrls[i & 3], p, nullptr);
                    sink += p.host.getSize() + p.path.getSize();
                }
            },
            [&] {
                for (int i = 0; i < kOps; ++i) {
                    CURLU *u = curl_url();
                    char *host = nullptr, *path = nullptr;
                    if (curl_url_set(u, CURLUPART_URL, kUrls[i & 3], 0) == CURLUE_OK) {
                        curl_url_get(u, CURLUPART_HOST, &host, 0);
                        curl_url_get(u, CURLUPART_PATH, &path, 0);
                        sink += (host ? strlen(host) : 0) + (path ? strlen(path) : 0);
                    }
                    curl_free(host);
                    curl_free(path);
                    curl_url_cleanup(u);
                }
            });
    }
    benchmark::DoNotOptimize(sink);
    br.report(state, "libcurl", "Mops");
}

void combine(benchmark::State &state)
{
    BenchRounds br;
    size_t sink = 0;
    CURLU *base = curl_url();
    curl_url_set(base, CURLUPART_URL, kBase, 0);
    StringBuffer ourBase(kBase);
    StringBuffer refs[4];
    for (int k = 0; k < 4; ++k)
        refs[k].setString(kRefs[k]);
    LogNull log;
    for (auto _ : state) {
        br.round(
            kOps / 1e6,
            [&] {
                StringBuffer out;
                for (int i = 0; i < kOps; ++i) {
                    VelmoraUrl::CombineUrl(ourBase, refs[i & 3], out, log);
                    sink += out.getSize();
                }
            },
            [&] {
                for (int i = 0; i < kOps; ++i) {
                    CURLU *u = curl_url_dup(base);
                    char *full = nullptr;
                    if (curl_url_set(u, CURLUPART_URL, kRefs[i & 3], 0) == CURLUE_OK &&
                        curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK)
                        sink += strlen(full);
                    curl_free(full);
                    curl_url_cleanup(u);
                }
            });
    }
    curl_url_cleanup(base);
    benchmark::DoNotOptimize(sink);
    br.report(state, "libcurl", "Mops");
}

} // namespace

BENCHMARK(crack)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(combine)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
