// The web-page converter against wget: a 1 MB page with 500 images on nginx (loopback), our
// conversion to an MHT file against `wget -q -p -nd -P DIR` of the same page (both writing to
// the local disk), alternating rounds; goal ratio_median >= 1.0. linearity: a 5 MB page of
// text converted from memory takes at most 6 times the 1 MB page's time (the counter
// five_to_one is that ratio).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "BenchRounds.h"
#include "foundation/LogBase.h"
#include "http/NginxPeer.h"
#include "mht/Mhtml.h"
#include "net/SocketParams.h"
#include "system/FileSys.h"
#include "tls/TlsSettings.h"

using namespace velmora;

namespace {

std::string gif(int n)
{
    static const unsigned char g[] = {'G',  'I', 'F', '8', '9', 'a',  1, 0, 1, 0,    0x80, 0, 0,   0xFF, 0xFF,
                                      0xFF, 0,   0,   0,   '!', 0xF9, 4, 1, 0, 0,    0,    0, ',', 0,    0,
                                      0,    0,   1,   0,   1,   0,    0, 2, 2, 0x44, 1,    0, ';'};
    std::string s((const char *)g, sizeof g);
    s += std::to_string(n);
    return s;
}

// A page of about `bytes` bytes: paragraphs of text, with `images` image tags spread in it.
std::string page(size_t bytes, int images)
{
    std::string p = "<html><head><title>bench</title></head><body>\n";
    int i = 0;
    while (p.size() < bytes) {
        p += "<p class=\"t\">Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do eiusmod "
             "tempor incididunt ut labore et dolore magna aliqua. <a href=\"x.html\">link</a></p>\n";
        if (i < images && p.size() * (size_t)images >= (size_t)i * bytes) {
            p += "<img src=\"img/i" + std::to_string(i) + ".gif\" alt=\"\">\n";
            ++i;
        }
    }
    for (; i < images; ++i)
        p += "<img src=\"img/i" + std::to_string(i) + ".gif\">\n";
    p += "</body></html>\n";
    return p;
}

void convertVsWget(benchmark::State &state)
{
    httptest::Nginx *ng = httptest::nginx();
    if (!ng || access("/usr/bin/wget", X_OK) != 0) {
        state.SkipWithError("nginx or wget missing");
        return;
    }
    std::string www = ng->dir + "/www/mb";
    mkdir(www.c_str(), 0755);
    mkdir((www + "/img").c_str(), 0755);
    for (int i = 0; i < 500; ++i)
        httptest::writeFile(www + "/img/i" + std::to_string(i) + ".gif", gif(i));
    std::string html = page(1000000, 500);
    httptest::writeFile(www + "/page.html", html);
    std::string url = "http://127.0.0.1:" + std::to_string(ng->port) + "/mb/page.html";
    std::string out = httptest::tempDir("vm_mhtbench");
    std::string wgetDir = out + "/wget";
    double mb = (double)html.size() / 1e6;
    BenchRounds r;
    bool complete = true;
    for (auto _ : state) {
        r.round(
            mb,
            [&] {
                Mhtml m;
                _clsTls tls;
                LogNull log;
                SocketParams sp(nullptr);
                StringBuffer doc;
                if (m.convertHttpGetUtf8(url.c_str(), tls, doc, true, log, sp))
                    FileSys::writeFileUtf8((out + "/page.mht").c_str(), doc.getString(), doc.getSize(), nullptr);
                // The page and its 500 images, each a part with its location.
                if (doc.replaceAllOccurances("\r\nContent-Location: ", "\r\nContent-Location: ") != 501)
                    complete = false;
            },
            [&] {
                std::string cmd =
                    "rm -rf '" + wgetDir + "' && /usr/bin/wget -q -p -nd -P '" + wgetDir + "' '" + url + "'";
                if (system(cmd.c_str()) != 0)
                    fprintf(stderr, "wget failed\n");
            });
    }
    if (!complete)
        state.SkipWithError("a conversion missed parts");
    r.report(state, "wget");
    httptest::rmTree(out);
}

void linearity(benchmark::State &state)
{
    std::string one = page(1000000, 0), five = page(5000000, 0);
    auto run = [](const std::string &text) {
        Mhtml m;
        _clsTls tls;
        LogNull log;
        StringBuffer h, doc;
        h.appendN(text.data(), (unsigned)text.size());
        auto t0 = std::chrono::steady_clock::now();
        m.convertHtml("http://bench.example/", tls, h, true, doc, log, nullptr);
        return BenchRounds::seconds(t0);
    };
    std::vector<double> ratios;
    for (auto _ : state) {
        double a = run(one), b = run(five);
        ratios.push_back(b / a);
    }
    state.counters["five_to_one"] = BenchRounds::median(ratios);
}

} // namespace

BENCHMARK(convertVsWget)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(linearity)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
