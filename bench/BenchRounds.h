// Alternating rounds against a peer (a library or a command-line tool): each round times one
// run of ours and one of the peer's, the order swapped every round, so both see the same
// machine load. The counters give the median, lowest and highest per-round speed ratio
// (ours / the peer's), both medians in MB/s (or another unit: operations per second for the
// key operations) and the number of rounds.
//
// round() runs one round itself: the two runs are timed in the order the round number gives
// (ours first on even rounds), so the caller only passes the work; its other form takes
// callables that time themselves and may fail. batchFor() picks how many operations one run
// repeats so that a run lasts about the given time (short operations are otherwise lost in the
// clock's resolution and in scheduling noise). With VELMORA_BENCH_ROUNDS set in the
// environment each round's two times are printed to stderr.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct BenchRounds {
    std::vector<double> ratios, ours, theirs;

    // mb: megabytes handled per run; the two times in seconds.
    void add(double mb, double oursSeconds, double peerSeconds)
    {
        ratios.push_back(peerSeconds / oursSeconds);
        ours.push_back(mb / oursSeconds);
        theirs.push_back(mb / peerSeconds);
    }

    // Speeds in MB/s instead of times (for a peer that reports its own figure).
    void addSpeeds(double oursMBps, double peerMBps)
    {
        ratios.push_back(oursMBps / peerMBps);
        ours.push_back(oursMBps);
        theirs.push_back(peerMBps);
    }

    // Whether ours runs first in the next round (it alternates).
    bool oursFirst() const { return ratios.size() % 2 == 0; }

    // One round: ours and peer are callables returning the seconds of one run (negative on
    // failure, which ends the benchmark with an error). Run in alternating order.
    template <class Ours, class Peer>
    bool round(benchmark::State &state, double mb, Ours &&oursRun, Peer &&peerRun)
    {
        double to, tp;
        if (oursFirst()) {
            to = oursRun();
            tp = to < 0 ? -1 : peerRun();
        } else {
            tp = peerRun();
            to = tp < 0 ? -1 : oursRun();
        }
        if (to <= 0 || tp <= 0) {
            state.SkipWithError(to <= 0 ? "our run failed" : "peer run failed");
            return false;
        }
        add(mb, to, tp);
        return true;
    }

    static double seconds(std::chrono::steady_clock::time_point t0)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    // One round: ours and the peer's run once each, in swapped order from round to round.
    // amount: the units (MB, operations) one run handles.
    template <class Ours, class Peer>
    void round(double amount, Ours &&ours, Peer &&peer)
    {
        const bool first = oursFirst();
        double to = 0, tp = 0;
        for (int k = 0; k < 2; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            if ((k == 0) == first) {
                ours();
                to = seconds(t0);
            } else {
                peer();
                tp = seconds(t0);
            }
        }
        if (getenv("VELMORA_BENCH_ROUNDS"))
            fprintf(stderr, "round %zu: ours %.4f s, peer %.4f s\n", ratios.size(), to, tp);
        add(amount, to, tp);
    }

    // The repeat count that makes the slower of two single operations last about `target`
    // seconds per run (at least 1). Each operation runs twice first, the second run timed.
    template <class Ours, class Peer>
    static int batchFor(double target, Ours &&ours, Peer &&peer)
    {
        ours();
        peer();
        auto t0 = std::chrono::steady_clock::now();
        ours();
        double slowest = seconds(t0);
        t0 = std::chrono::steady_clock::now();
        peer();
        slowest = std::max(slowest, seconds(t0));
        const double n = slowest > 0 ? target / slowest : 1000.0;
        return n < 1 ? 1 : (n > 1e6 ? 1000000 : (int)n);
    }

    // The whole alternation of a short operation: the repeat count from batchFor(target),
    // then one round per benchmark iteration, each run repeating the operation that often.
    template <class Ours, class Peer>
    void runBatches(benchmark::State &state, double target, Ours &&ours, Peer &&peer)
    {
        const int batch = batchFor(target, ours, peer);
        for (auto _ : state) {
            round(
                batch,
                [&] {
                    for (int i = 0; i < batch; ++i)
                        ours();
                },
                [&] {
                    for (int i = 0; i < batch; ++i)
                        peer();
                });
        }
    }

    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }

    void report(benchmark::State &state, const char *peerName, const char *unit = "MBps") const
    {
        state.counters["ratio_median"] = median(ratios);
        state.counters["ratio_min"] = ratios.empty() ? 0.0 : *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_max"] = ratios.empty() ? 0.0 : *std::max_element(ratios.begin(), ratios.end());
        state.counters["rounds"] = (double)ratios.size();
        state.counters[std::string("velmora_") + unit] = median(ours);
        state.counters[std::string(peerName) + "_" + unit] = median(theirs);
    }
};

// Seconds one call of fn takes; negative when fn returns false.
template <class Fn> double timedRun(Fn &&fn)
{
    auto t0 = std::chrono::steady_clock::now();
    bool ok = fn();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ok ? s : -1.0;
}

// Runs a shell command; true when it exits with status 0 (a failure is printed).
inline bool benchShell(const std::string &cmd)
{
    int rc = system(cmd.c_str());
    if (rc == 0)
        return true;
    fprintf(stderr, "command failed (%d): %s\n", WIFEXITED(rc) ? WEXITSTATUS(rc) : rc, cmd.c_str());
    return false;
}

// A corpus size in bytes from the environment variable `name` (in MiB), else `defaultMb` MiB.
inline long long envMegabytes(const char *name, long long defaultMb)
{
    const char *mb = getenv(name);
    return (long long)(mb && *mb ? atoi(mb) : defaultMb) << 20;
}

// Writes a fixture-making Python script (its variable lines, then its body) into `dir` and
// runs it with Debian's python3; true when it exits with status 0.
inline bool runFixtureScript(const std::string &dir, const std::string &vars, const char *body)
{
    benchShell("mkdir -p " + dir);
    const std::string py = dir + "/make.py";
    FILE *f = fopen(py.c_str(), "w");
    if (!f)
        return false;
    fputs(vars.c_str(), f);
    fputs(body, f);
    fclose(f);
    return benchShell("/usr/bin/python3 " + py);
}

// An environment prefix for the OpenSSL programs a benchmark runs (s_server, s_time, curl):
// OPENSSL_CONF names a configuration whose only setting is the X25519 group, the one our
// client offers. This host's system configuration lists P-384 first, which would have the peer
// pay for P-384 while ours uses X25519. Written once per process to a file in /tmp.
inline std::string opensslX25519Env()
{
    static const std::string path = [] {
        std::string p = "/tmp/velmora-bench-x25519-" + std::to_string(getpid()) + ".cnf";
        FILE *f = fopen(p.c_str(), "w");
        if (f) {
            fputs("openssl_conf = openssl_init\n[openssl_init]\nssl_conf = ssl_sect\n[ssl_sect]\n"
                  "system_default = system_default_sect\n[system_default_sect]\nGroups = X25519\n",
                  f);
            fclose(f);
        }
        return p;
    }();
    return "OPENSSL_CONF=" + path + " ";
}

// openssl s_time's rate against a TLS server on 127.0.0.1:port: connections over the wall time
// of a 3-second run (-new: full handshakes, -reuse: resumed ones); cipherArgs chooses the suite
// ("-cipher NAME" or "-ciphersuites NAME"). Negative when s_time fails.
inline double opensslSTimeRate(int port, bool reuse, const std::string &cipherArgs)
{
    const std::string cmd = opensslX25519Env() + "openssl s_time -connect 127.0.0.1:" + std::to_string(port) +
                            (reuse ? " -reuse" : " -new") + " -time 3 " + cipherArgs + " 2>/dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    FILE *f = popen(cmd.c_str(), "r");
    if (!f)
        return -1;
    char line[512];
    long count = -1;
    while (fgets(line, sizeof(line), f)) {
        long n = 0;
        int secs = 0;
        if (sscanf(line, "%ld connections in %d real seconds", &n, &secs) == 2)
            count = n;
    }
    const int rc = pclose(f);
    const double s = BenchRounds::seconds(t0);
    return rc == 0 && count > 0 ? count / s : -1;
}
