// VELMORA_BENCH_NO_THP=1 in the environment: the calling process refuses transparent huge
// pages (prctl PR_SET_THP_DISABLE, inherited by its children), so the library runs as if it
// gave none of its huge-page advice. The benchmarks call it where ours runs, to time the same
// build with and without the advice.
#pragma once

#include <limits.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline bool benchRefuseHugePagesFromEnv()
{
    const char *e = getenv("VELMORA_BENCH_NO_THP");
    if (!e || !*e || *e == '0')
        return false;
    return prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
}

// Fresh processes with the library's huge-page advice and without it, alternating (the order
// turned by one every round): the program runs itself as `<exe> --fresh-child <args>`, whose
// first number on stdout is the seconds of the timed call (negative: failure), once as it is
// and once with VELMORA_BENCH_NO_THP=1; VELMORA_BENCH_FRESH_OTHER=<another build of the same
// program> adds that build, as it is, to every round. VELMORA_BENCH_FRESH_ROUNDS rounds
// (default 15) and VELMORA_BENCH_FRESH_PAUSE seconds before every process (default 0: right
// after the process before it freed its memory; 10 or more: a program started on a machine at
// rest). Prints each round and the medians and slowest rounds; 0 on success.
inline double benchEnvNumber(const char *name, double dflt)
{
    const char *e = getenv(name);
    return e && *e ? atof(e) : dflt;
}

inline double benchFreshChildRun(const std::string &cmd, double pause)
{
    if (pause > 0)
        usleep((useconds_t)(pause * 1e6));
    FILE *f = popen(cmd.c_str(), "r");
    if (!f)
        return -1;
    double s = -1;
    if (fscanf(f, "%lf", &s) != 1)
        s = -1;
    pclose(f);
    return s;
}

inline int benchFreshAdviceRounds(const char *what, const std::string &childArgs)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    const std::string args = " --fresh-child " + childArgs;
    std::vector<std::pair<std::string, std::string>> who = {
        {"with advice", std::string(self, (size_t)n) + args},
        {"without", "VELMORA_BENCH_NO_THP=1 " + std::string(self, (size_t)n) + args}};
    if (const char *other = getenv("VELMORA_BENCH_FRESH_OTHER"))
        if (*other)
            who.push_back({"other build", std::string(other) + args});
    const int rounds = (int)benchEnvNumber("VELMORA_BENCH_FRESH_ROUNDS", 15);
    const double pause = benchEnvNumber("VELMORA_BENCH_FRESH_PAUSE", 0);
    std::vector<std::vector<double>> secs(who.size());
    for (int r = 0; r < rounds; r++) {
        fprintf(stderr, "round %d:", r);
        for (size_t k = 0; k < who.size(); k++) {
            const size_t i = (k + (size_t)r) % who.size();
            double s = benchFreshChildRun(who[i].second, pause);
            if (s <= 0) {
                fprintf(stderr, " %s failed\n", who[i].first.c_str());
                return 1;
            }
            secs[i].push_back(s);
        }
        for (size_t i = 0; i < who.size(); i++)
            fprintf(stderr, " %s %.2f ms", who[i].first.c_str(), secs[i].back() * 1000);
        fprintf(stderr, "\n");
    }
    printf("%s in fresh processes, pause %.1f s, %d rounds:", what, pause, rounds);
    for (size_t i = 0; i < who.size(); i++) {
        std::vector<double> v = secs[i];
        std::sort(v.begin(), v.end());
        const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        printf("%s %s median %.2f ms (slowest %.2f)", i ? "," : "", who[i].first.c_str(), median * 1000, v.back() * 1000);
    }
    printf("\n");
    return 0;
}
