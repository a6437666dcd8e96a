// Building and reading JSON objects of many members through the JSON object (ClsJsonObject):
// the whole cost of n insertions and of n lookups by name, for n of 10 thousand to 1 million.
// Both must stay near-linear in n (the time per member roughly constant), which a linear scan
// of the member list per lookup would not give.
//
//  - AppendInt: n appends through the API method (log frame included).
//  - UpdateInt: n path writes of new names; each one looks the name up first.
//  - IntOf: n path reads by name on the built object.
//  - IndexOf: n lookups by name (no path walk).
//  - LoadThenIntOf: a parsed document of n members, then n path reads.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "json/ClsJsonObject.h"

using namespace velmora;

namespace {

std::vector<std::string> names(int n)
{
    std::vector<std::string> v;
    v.reserve((size_t)n);
    for (int i = 0; i < n; i++)
        v.push_back("member_" + std::to_string(i * 7919 % n) + "_" + std::to_string(i));
    return v;
}

struct XArg {
    XString x;
    explicit XArg(const std::string &s) { x.setFromUtf8N(s.data(), (int)s.size()); }
};

ClsJsonObject *buildByAppend(const std::vector<std::string> &nm)
{
    ClsJsonObject *o = ClsJsonObject::createNewCls();
    for (size_t i = 0; i < nm.size(); i++) {
        XArg a(nm[i]);
        o->AppendInt(a.x, (int)i);
    }
    return o;
}

void BM_AppendInt(benchmark::State &st)
{
    std::vector<std::string> nm = names((int)st.range(0));
    for (auto _ : st) {
        ClsJsonObject *o = buildByAppend(nm);
        benchmark::DoNotOptimize(o);
        st.PauseTiming();
        o->decRefCount();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_UpdateInt(benchmark::State &st)
{
    std::vector<std::string> nm = names((int)st.range(0));
    for (auto _ : st) {
        ClsJsonObject *o = ClsJsonObject::createNewCls();
        for (size_t i = 0; i < nm.size(); i++) {
            XArg a(nm[i]);
            o->UpdateInt(a.x, (int)i);
        }
        st.PauseTiming();
        o->decRefCount();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_IntOf(benchmark::State &st)
{
    std::vector<std::string> nm = names((int)st.range(0));
    ClsJsonObject *o = buildByAppend(nm);
    long long sum = 0;
    for (auto _ : st) {
        for (size_t i = 0; i < nm.size(); i++) {
            XArg a(nm[i]);
            sum += o->IntOf(a.x);
        }
    }
    benchmark::DoNotOptimize(sum);
    o->decRefCount();
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_IndexOf(benchmark::State &st)
{
    std::vector<std::string> nm = names((int)st.range(0));
    ClsJsonObject *o = buildByAppend(nm);
    LogNull quiet;
    long long sum = 0;
    std::vector<StringBuffer *> keys;
    for (const std::string &s : nm)
        keys.push_back(StringBuffer::createNewSB(s.c_str()));
    for (auto _ : st) {
        for (StringBuffer *k : keys)
            sum += o->indexOfName(*k, quiet);
    }
    benchmark::DoNotOptimize(sum);
    for (StringBuffer *k : keys)
        delete k;
    o->decRefCount();
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_LoadThenIntOf(benchmark::State &st)
{
    std::vector<std::string> nm = names((int)st.range(0));
    std::string text = "{";
    for (size_t i = 0; i < nm.size(); i++) {
        if (i)
            text += ",";
        text += "\"" + nm[i] + "\":" + std::to_string(i);
    }
    text += "}";
    long long sum = 0;
    for (auto _ : st) {
        ClsJsonObject *o = ClsJsonObject::createNewCls();
        LogNull quiet;
        DataBuffer db;
        db.append(text.data(), (unsigned)text.size());
        o->loadJson(db, quiet);
        for (size_t i = 0; i < nm.size(); i++) {
            XArg a(nm[i]);
            sum += o->IntOf(a.x);
        }
        st.PauseTiming();
        o->decRefCount();
        st.ResumeTiming();
    }
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

} // namespace

BENCHMARK(BM_AppendInt)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateInt)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntOf)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexOf)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadThenIntOf)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
