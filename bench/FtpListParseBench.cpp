// Parsing a 100,000-line directory listing: ours (style detection and the Unix parser, or the
// MLSD facts, with the name hash) against npm basic-ftp's parseList under node, rounds
// alternating. node's start and the file read are outside its timing: the script times
// parseList alone with process.hrtime and prints the seconds. basic-ftp is found in
// $VELMORA_BASIC_FTP or build/node/node_modules/basic-ftp (scripts/install-npm-peers.sh).
// testParse writes each line and its fields to the log it is given; basic-ftp logs nothing,
// so ours is given a LogNull and the parse alone is timed.
//
// VELMORA_BENCH_FRESH=unix|mlsd instead times our first parse in fresh processes, with the
// library's huge-page advice and without it (BenchThp.h) in alternate processes, the order
// swapped every round: VELMORA_BENCH_FRESH_ROUNDS rounds (default 15), and
// VELMORA_BENCH_FRESH_PAUSE seconds before every process (default 0: right after the process
// before it freed its memory; 10 or more: a program started on a machine at rest).
#include "BenchRounds.h"
#include "BenchThp.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "ftp/FtpListing.h"

using namespace velmora;

namespace {

const int kLines = 100000;

std::string unixText()
{
    static const char *const mon[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string t;
    t.reserve(kLines * 64);
    for (int i = 0; i < kLines; ++i) {
        char line[160];
        snprintf(line, sizeof line, "-rw-r--r--    1 owner    group    %10d %s %2d  %s file number %d.dat\r\n",
                 i * 37 + 11, mon[i % 12], i % 28 + 1, i % 3 ? "2019" : "12:34", i);
        t += line;
    }
    return t;
}

std::string mlsdText()
{
    std::string t;
    t.reserve(kLines * 96);
    for (int i = 0; i < kLines; ++i) {
        char line[200];
        snprintf(line, sizeof line,
                 "type=file;size=%d;modify=2024%02d%02d101112;perm=adfrw;UNIX.mode=0644; file number %d.dat\r\n",
                 i * 37 + 11, i % 12 + 1, i % 28 + 1, i);
        t += line;
    }
    return t;
}

std::string basicFtpDir()
{
    const char *env = getenv("VELMORA_BASIC_FTP");
    std::string d = env ? env : "build/node/node_modules/basic-ftp";
    char full[PATH_MAX];
    if (access((d + "/dist/parseList.js").c_str(), R_OK) != 0 || !realpath(d.c_str(), full))
        return "";
    return full;
}

// Seconds basic-ftp's parseList takes for the text in path (negative on failure).
double nodeParse(const std::string &module, const std::string &path, size_t wantEntries)
{
    std::string script = "/tmp/vmbench_parselist_" + std::to_string(getpid()) + ".js";
    {
        std::ofstream js(script);
        js << "const {parseList} = require(process.argv[2] + '/dist/parseList');\n"
              "const text = require('fs').readFileSync(process.argv[3], 'utf8');\n"
              "const t0 = process.hrtime.bigint();\n"
              "const n = parseList(text).length;\n"
              "const s = Number(process.hrtime.bigint() - t0) / 1e9;\n"
              "console.log(n + ' ' + s);\n";
    }
    std::string cmd = "node " + script + " '" + module + "' " + path;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    long long n = 0;
    double s = -1;
    if (fscanf(p, "%lld %lf", &n, &s) != 2)
        s = -1;
    pclose(p);
    unlink(script.c_str());
    return (size_t)n == wantEntries ? s : -1;
}

// One parse of our listing: true when every entry is there and the last name is found.
bool parseOnce(const StringBuffer &sb, bool mlsd)
{
    FtpDirListing dir;
    LogNull log;
    if (mlsd) {
        std::vector<StringBuffer> lines;
        FtpDirListing::splitLines(sb, lines);
        dir.parseMlsdEntries(lines, log);
    } else {
        dir.testParse(sb, "*", false, log);
    }
    return dir.size() == kLines && dir.dirHashLookup("file number 99999.dat") == kLines - 1;
}

void runParse(benchmark::State &state, bool mlsd)
{
    std::string module = basicFtpDir();
    if (module.empty()) {
        state.SkipWithError("basic-ftp not installed (scripts/install-npm-peers.sh)");
        return;
    }
    const std::string text = mlsd ? mlsdText() : unixText();
    std::string path = "/tmp/vmbench_listing_" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    StringBuffer sb(text.c_str());
    BenchRounds rounds;
    const double mb = text.size() / 1e6;
    for (auto _ : state) {
        bool ok = rounds.round(
            state, mb,
            [&] {
                return timedRun([&] { return parseOnce(sb, mlsd); });
            },
            [&] { return nodeParse(module, path, kLines); });
        if (!ok)
            break;
    }
    unlink(path.c_str());
    rounds.report(state, "basicftp");
}

void BM_UnixListParse(benchmark::State &state) { runParse(state, false); }
void BM_MlsdListParse(benchmark::State &state) { runParse(state, true); }

// A fresh process's first parse (--fresh-child unix|mlsd): prints its seconds, -1 on failure.
int freshChild(const char *kind)
{
    const bool mlsd = !strcmp(kind, "mlsd");
    benchRefuseHugePagesFromEnv();
    const std::string text = mlsd ? mlsdText() : unixText();
    StringBuffer sb(text.c_str());
    printf("%.5f\n", timedRun([&] { return parseOnce(sb, mlsd); }));
    return 0;
}

} // namespace

BENCHMARK(BM_UnixListParse)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_MlsdListParse)->Unit(benchmark::kMillisecond)->Iterations(7);

int main(int argc, char **argv)
{
    if (argc == 3 && !strcmp(argv[1], "--fresh-child"))
        return freshChild(argv[2]);
    if (const char *kind = getenv("VELMORA_BENCH_FRESH"))
        return benchFreshAdviceRounds((std::string(kind) + " listing, first parse").c_str(), kind);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
