// VELMORA_BENCH_NO_THP=1 in the environment: the calling process refuses transparent huge
// pages (prctl PR_SET_THP_DISABLE, inherited by its children), so the library runs as if it
// gave none of its huge-page advice. The benchmarks call it where ours runs, to time the same
// build with and without the advice.
#pragma once

#include <sys/prctl.h>

#include <cstdlib>

inline bool benchRefuseHugePagesFromEnv()
{
    const char *e = getenv("VELMORA_BENCH_NO_THP");
    if (!e || !*e || *e == '0')
        return false;
    return prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
}
