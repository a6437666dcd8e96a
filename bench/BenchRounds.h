// Alternating rounds against a peer library: each round times one run of ours and one of the
// peer's (the caller swaps the order every round, so both see the same machine load). The
// counters give the median, lowest and highest per-round speed ratio (ours / the peer's) and
// both medians in MB/s.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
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
    }
};
