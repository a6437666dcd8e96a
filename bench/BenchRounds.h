// Alternating rounds against a peer (a library or a command-line tool): each round times one
// run of ours and one of the peer's, the order swapped every round, so both see the same
// machine load. The counters give the median, lowest and highest per-round speed ratio
// (ours / the peer's), both medians in MB/s and the number of rounds.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/wait.h>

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

    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }

    void report(benchmark::State &state, const char *peerName) const
    {
        state.counters["ratio_median"] = median(ratios);
        state.counters["ratio_min"] = ratios.empty() ? 0.0 : *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_max"] = ratios.empty() ? 0.0 : *std::max_element(ratios.begin(), ratios.end());
        state.counters["velmora_MBps"] = median(ours);
        state.counters[std::string(peerName) + "_MBps"] = median(theirs);
        state.counters["rounds"] = (double)ratios.size();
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
