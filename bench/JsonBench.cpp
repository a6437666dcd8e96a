// JSON reading and writing speed against the usual C++ libraries (linked into this benchmark
// only): RapidJSON's DOM and Writer, nlohmann/json, and simdjson's DOM as the upper
// reference. Two documents of about 50 MB each (100 MB together): a generated corpus of
// mixed nested values and a public-API-like listing (records of repositories with owners,
// URLs, dates and texts). peak_MB is the resident memory a parse adds while it keeps its
// document (measured once per library and document in a child process).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "json/JsonDoc.h"
#include "json/JsonEmitter.h"

#if __has_include(<rapidjson/document.h>)
// Guards both the RapidJSON functions and their registrations at the end, so the benchmark still
// builds, without those rows, where the header is absent.
#define HAVE_RAPIDJSON 1
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#if __has_include(<nlohmann/json.hpp>)
#define HAVE_NLOHMANN 1
#include <nlohmann/json.hpp>
#endif
#if defined(VELMORA_BENCH_SIMDJSON) && __has_include(<simdjson.h>)
// Finding the header is not enough here: the build must also define VELMORA_BENCH_SIMDJSON,
// because simdjson has a compiled part to link besides its header.
#define HAVE_SIMDJSON 1
#include <simdjson.h>
#endif

using namespace velmora;

namespace {

// A lower bound in decimal megabytes, not an exact size: the builders test it before they add an
// item, so a document ends somewhat above it.
const size_t kTarget = 50u * 1000 * 1000;

// Xorshift generator with a fixed seed, so a document does not vary from run to run of one build.
// The state must not be zero, since zero would map to itself forever; the three steps are
// invertible, so a nonzero start never gets there.
struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // The result lies in 0..n-1; n must not be 0, as that would be a division by zero.
    unsigned below(unsigned n) { return (unsigned)(next() % n); }
};

// Appends a quoted string that is already valid JSON text: the pieces go out verbatim, so any
// escape must be written in the piece itself. Zero to seven pieces are joined, so empty strings
// occur too.
void randomString(Rng &r, std::string &out)
{
    // The entry count must match the below(16) used for the index. Plain ASCII, raw UTF-8 bytes
    // and backslash escapes are mixed, so a parser meets both text it can copy and text it has to
    // decode.
    static const char *pieces[] = {"alpha", "beta", " ", "gamma", "delta", "caf\xC3\xA9", "\\\"", "\\n", "x", "\xE4\xB8\xAD",
                                   "lorem", "ipsum", "42", "-", "_", "\\u00e9"};
    out += '"';
    unsigned n = r.below(8);
    for (unsigned i = 0; i < n; i++)
        out += pieces[r.below(16)];
    out += '"';
}

// Appends one random value and recurses for the members of containers. Of the ten values of k, 0-4
// give a scalar, 5-7 an array and 8-9 an object.
void randomValue(Rng &r, std::string &out, int depth)
{
    unsigned k = r.below(10);
    // Beyond depth 4 a scalar is forced, which ends the recursion: containers can open at depths 0
    // to 4, so at most five are nested inside one value.
    if (depth > 4 || k < 5) {
        switch (r.below(6)) {
        // The cast comes before the subtraction so that it is done signed; a remainder of 5 gives
        // -999999995 rather than a huge unsigned number.
        case 0: out += std::to_string((long long)(r.next() % 2000000000) - 1000000000); break;
        // Joins two integers as text, so draws of 1234 and 5 give 1234.5e-3, a number with both a
        // fraction and an exponent.
        case 1: out += std::to_string(r.below(1000000)) + "." + std::to_string(r.below(1000)) + "e-3"; break;
        case 2: out += r.below(2) ? "true" : "false"; break;
        case 3: out += "null"; break;
        // Takes both 4 and 5, so strings are twice as likely as any one other scalar kind.
        default: randomString(r, out); break;
        }
        return;
    }
    if (k < 8) {
        out += '[';
        unsigned n = r.below(7);
        for (unsigned i = 0; i < n; i++) {
            if (i)
                out += ',';
            randomValue(r, out, depth + 1);
        }
        out += ']';
        return;
    }
    out += '{';
    unsigned n = r.below(7);
    for (unsigned i = 0; i < n; i++) {
        if (i)
            out += ',';
        // The index suffix keeps keys unique within one object even if the random part repeats, as
        // in k7_0 and k7_1, so no library has to deal with duplicate keys.
        out += "\"k" + std::to_string(r.below(60)) + "_" + std::to_string(i) + "\":";
        randomValue(r, out, depth + 1);
    }
    out += '}';
}

// Builds the document on the first call and returns the same static string afterwards. Benchmarks
// call it before their timing loop, so the building is never measured.
const std::string &generatedDoc()
{
    static std::string doc;
    if (doc.empty()) {
        Rng r;
        // The extra room normally takes the overshoot of the last item and the closing brackets
        // without another reallocation of the large string.
        doc.reserve(kTarget + 4096);
        doc += "{\"generated\":true,\"items\":[";
        // The size is checked only between items, so the text is never cut inside a value and
        // stays well-formed.
        for (unsigned i = 0; doc.size() < kTarget; i++) {
            if (i)
                doc += ',';
            doc += "{\"id\":" + std::to_string(i) + ",\"value\":";
            randomValue(r, doc, 0);
            doc += '}';
        }
        doc += "]}";
    }
    return doc;
}

// Unlike the generated corpus, the records here share one fixed set of keys and a shallow shape.
// Slashes in the URLs are written as \/, so even these plain strings contain escapes to decode.
const std::string &apiDoc()
{
    static std::string doc;
    if (doc.empty()) {
        Rng r;
        doc.reserve(kTarget + 4096);
        doc += "{\"total_count\":0,\"incomplete_results\":false,\"items\":[";
        // The entries carry their own quotes, so that null can stand among them as a bare literal.
        // The same holds for descs, and both sizes must match the below() calls that index them.
        static const char *langs[] = {"\"C\"", "\"C++\"", "\"Go\"", "null", "\"Rust\"", "\"Python\""};
        static const char *descs[] = {"null", "\"A small library for parsing things\"",
                                      "\"Caf\\u00e9 \\u2014 tools and utilities\"", "\"Quote \\\"here\\\" and back\\\\slash\"",
                                      "\"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 emoji\""};
        for (unsigned i = 0; doc.size() < kTarget; i++) {
            // The owner repeats every 997 records while the project name stays unique: records 0
            // and 997 both belong to user0 with id 1000. Login, id and URLs use the same
            // remainder, so an owner's fields agree.
            std::string u = "user" + std::to_string(i % 997);
            std::string n = "project-" + std::to_string(i);
            if (i)
                doc += ',';
            // The remainders keep the date parts at two digits: i = 13 has i % 9 = 4, which gives
            // month 05 and day 14. Months run from 01 to 09 and creation days from 10 to 18.
            doc += "{\"id\":" + std::to_string(50000 + i) + ",\"node_id\":\"MDEwOlJlcG9zaXRvcnk" + std::to_string(i) +
                   "\",\"name\":\"" + n + "\",\"full_name\":\"" + u + "/" + n + "\",\"private\":false,\"owner\":{\"login\":\"" +
                   u + "\",\"id\":" + std::to_string(1000 + i % 997) + ",\"avatar_url\":\"https:\\/\\/avatars.example.com\\/u\\/" +
                   std::to_string(1000 + i % 997) + "?v=4\",\"url\":\"https:\\/\\/api.example.com\\/users\\/" + u +
                   "\",\"html_url\":\"https:\\/\\/example.com\\/" + u + "\",\"type\":\"User\",\"site_admin\":" +
                   (i % 11 ? "false" : "true") + "},\"html_url\":\"https:\\/\\/example.com\\/" + u + "\\/" + n +
                   "\",\"description\":" + descs[r.below(5)] + ",\"fork\":" + (i % 3 ? "false" : "true") +
                   ",\"url\":\"https:\\/\\/api.example.com\\/repos\\/" + u + "\\/" + n + "\",\"created_at\":\"2019-0" +
                   std::to_string(1 + i % 9) + "-1" + std::to_string(i % 9) + "T12:34:56Z\",\"updated_at\":\"2023-11-0" +
                   std::to_string(1 + i % 9) + "T08:00:00Z\",\"size\":" + std::to_string(r.below(1000000)) +
                   ",\"stargazers_count\":" + std::to_string(r.below(5000)) + ",\"watchers_count\":" +
                   std::to_string(r.below(5000)) + ",\"language\":" + langs[r.below(6)] +
                   ",\"has_issues\":true,\"has_wiki\":false,\"forks_count\":" + std::to_string(r.below(300)) +
                   ",\"topics\":[\"json\",\"http\",\"parser\"],\"license\":" +
                   (i % 4 ? "{\"key\":\"mit\",\"name\":\"MIT License\",\"spdx_id\":\"MIT\",\"url\":null}" : "null") +
                   ",\"score\":" + std::to_string(r.below(100)) + "." + std::to_string(r.below(1000)) + "}";
        }
        doc += "]}";
    }
    return doc;
}

// Maps the benchmark argument to a document: 0 is the generated one, any other value the API-like
// one.
const std::string &docFor(int which) { return which == 0 ? generatedDoc() : apiDoc(); }

// Reads one kB value of this process from /proc/self/status. Returns -1 if the file cannot be
// opened or has no such field; the name must include its colon, as in "VmRSS:".
long statusKb(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long v = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, field, n) == 0) {
            // Skips the name and the separator after it; atol passes over the padding blanks and
            // stops before the unit.
            v = atol(line + n + 1);
            break;
        }
    }
    fclose(f);
    return v;
}

// Peak resident memory added by one parse that keeps its document, measured in a child
// process (fork) whose heap is trimmed and whose peak is reset first: the same measure for
// every library, untouched by what the allocator keeps from earlier runs. Cached per library
// and document.
template <class F>
double peakMb(const char *key, int which, F parse)
{
    // A static in a template exists once per instantiation, and the key with the document number
    // tells entries apart, as in "velmora0". The library may call a benchmark function several
    // times while it settles the iteration count; the cache spares a new child each time.
    static std::map<std::string, double> cache;
    std::string k = std::string(key) + std::to_string(which);
    auto it = cache.find(k);
    if (it != cache.end())
        return it->second;
    // Makes sure the text exists before the fork, so that building it cannot count as memory of
    // the parse.
    docFor(which);
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Free memory that the heap kept from earlier runs goes back first, so that reusing
        // it counts.
        malloc_trim(0);
        // Writing 5 here sets the peak (VmHWM) back to the current resident size. Without it the
        // child could report a peak that was reached before the parse.
        FILE *c = fopen("/proc/self/clear_refs", "w");
        if (c) {
            fputs("5", c);
            fclose(c);
        }
        // Must be read after the trim and the reset and before the parse, as it is the level the
        // peak is compared with.
        long base = statusKb("VmRSS:");
        parse();
        // The high-water mark also catches scratch memory that the parser frees again before it
        // returns, which the final VmRSS would miss.
        long d = statusKb("VmHWM:") - base;
        if (write(fds[1], &d, sizeof(d)) != (ssize_t)sizeof(d))
            _exit(1);
        // _exit skips the exit handlers and the stdio flush, so output still buffered by the
        // parent is not printed a second time by the child.
        _exit(0);
    }
    // The parent must drop its own write end before reading; otherwise a child that dies without
    // writing would leave the read waiting forever instead of seeing end of file.
    close(fds[1]);
    long d = -1;
    if (read(fds[0], &d, sizeof(d)) != (ssize_t)sizeof(d))
        d = -1;
    close(fds[0]);
    int status;
    // Reaps the child so that no zombie is left. The status is not examined: the outcome is judged
    // by whether a full value came through the pipe.
    waitpid(pid, &status, 0);
    // Converts kB, so 153600 becomes 150; a negative difference is reported as -1.
    double mb = d < 0 ? -1 : (double)d / 1024.0;
    // A -1 is cached as well, so a failed measurement is not repeated; only a failed pipe()
    // returns before this point.
    cache[k] = mb;
    return mb;
}

// The bytes argument is the size handled by one iteration. Parse benchmarks pass the input size
// and emit benchmarks the size of their own output, so an emit rate relates to what that library
// wrote.
void setLabels(benchmark::State &st, int which, size_t bytes)
{
    st.SetLabel(which == 0 ? "generated" : "api-like");
    // The product needs 64 bits: 43 iterations of 50 MB already exceed the signed 32-bit range.
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)bytes);
}

// ---- velmora ----

void BM_Velmora_Parse(benchmark::State &st)
{
    const std::string &text = docFor((int)st.range(0));
    DataBuffer db;
    db.append(text.data(), (unsigned)text.size());
    LogNull log;
    for (auto _ : st) {
        // The document takes over the caller's buffer (as the JSON object always has it):
        // the copy it is given is made outside the timing.
        st.PauseTiming();
        DataBuffer input;
        input.append(text.data(), (unsigned)text.size());
        _vmJsonDoc *doc = _vmJsonDoc::createNewObject();
        st.ResumeTiming();
        bool ok = doc->parseJsonDoc(input, true, nullptr, log);
        benchmark::DoNotOptimize(ok);
        st.PauseTiming();
        // Freed with the clock stopped, so the result is parsing alone; BM_Velmora_Free measures
        // the release.
        _vmJsonBase::deleteTree(doc);
        st.ResumeTiming();
    }
    setLabels(st, (int)st.range(0), text.size());
    // Runs after the timing loop. The document is deliberately left alive, as the child ends right
    // after the parse; db was filled before the fork and so belongs to the baseline.
    st.counters["peak_MB"] = peakMb("velmora", (int)st.range(0), [&]() {
        _vmJsonDoc *d = _vmJsonDoc::createNewObject();
        d->parseJsonDoc(db, false, nullptr, log);
        benchmark::DoNotOptimize(d);
    });
}

// Parses once outside the loop and times only the writing. Each iteration starts with a new
// StringBuffer, so growing the output is part of the measured time.
void BM_Velmora_Emit(benchmark::State &st)
{
    const std::string &text = docFor((int)st.range(0));
    DataBuffer db;
    db.append(text.data(), (unsigned)text.size());
    LogNull log;
    _vmJsonDoc *doc = _vmJsonDoc::createNewObject();
    doc->parseJsonDoc(db, false, nullptr, log);
    size_t outSize = 0;
    for (auto _ : st) {
        StringBuffer out;
        _vmJsonEmitParams p;
        doc->getRoot()->emitJsonObject(out, p);
        outSize = out.getSize();
        benchmark::DoNotOptimize(out.getString());
    }
    setLabels(st, (int)st.range(0), outSize);
    _vmJsonBase::deleteTree(doc);
}

// The mirror image of the parse benchmark: building the tree is paused and deleting it is timed.
// The rate is given per byte of source text.
void BM_Velmora_Free(benchmark::State &st)
{
    const std::string &text = docFor((int)st.range(0));
    DataBuffer db;
    db.append(text.data(), (unsigned)text.size());
    LogNull log;
    for (auto _ : st) {
        st.PauseTiming();
        _vmJsonDoc *doc = _vmJsonDoc::createNewObject();
        doc->parseJsonDoc(db, false, nullptr, log);
        st.ResumeTiming();
        _vmJsonBase::deleteTree(doc);
    }
    setLabels(st, (int)st.range(0), text.size());
}

#ifdef HAVE_RAPIDJSON
void BM_RapidJson_Parse(benchmark::State &st)
{
    const std::string &text = docFor((int)st.range(0));
    for (auto _ : st) {
        // Allocated on the heap so that its destruction can be placed in the paused section; a
        // local object would be destroyed with the clock running.
        rapidjson::Document *d = new rapidjson::Document;
        d->Parse(text.data(), text.size());
        benchmark::DoNotOptimize(d->HasParseError());
        st.PauseTiming();
        delete d;
        st.ResumeTiming();
    }
    setLabels(st, (int)st.range(0), text.size());
    st.counters["peak_MB"] = peakMb("rapidjson", (int)st.range(0), [&]() {
        rapidjson::Document *d = new rapidjson::Document;
        d->Parse(text.data(), text.size());
        benchmark::DoNotOptimize(d);
    });
}

void BM_RapidJson_Emit(benchmark::State &st)
{
    const std::string &text = docFor((int)st.range(0));
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    size_t outSize = 0;
    for (auto _ : st) {
        rapidjson::StringBuffer sb;
        // A Writer tracks its nesting state, so each pass gets a new one together with its empty
        // buffer.
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        d.Accept(w);
        outSize = sb.GetSize();
        benchmark::DoNotOptimize(sb.GetString());
    }
    setLabels(st, (int)st.range(0), outSize);
}
#endif

#ifdef HAVE_NLOHMANN
void BM_Nlohmann_Parse(benchmark::State &st)
{
    const std::string &text = docFor((int)st.range(0));
    for (auto _ : st) {
        // The parentheses matter: they move the parsed value into the new object, while braces
        // could be taken as an initializer list and wrap it in an array.
        nlohmann::json *j = new nlohmann::json(nlohmann::json::parse(text));
        st.PauseTiming();
        delete j;
        st.ResumeTiming();
    }
    setLabels(st, (int)st.range(0), text.size());
    st.counters["peak_MB"] = peakMb("nlohmann", (int)st.range(0), [&]() {
        nlohmann::json *j = new nlohmann::json(nlohmann::json::parse(text));
        benchmark::DoNotOptimize(j);
    });
}

void BM_Nlohmann_Emit(benchmark::State &st)
{
    const std::string &text = docFor((int)st.range(0));
    nlohmann::json j = nlohmann::json::parse(text);
    size_t outSize = 0;
    for (auto _ : st) {
        // Called without an indent, dump() writes the compact form.
        std::string s = j.dump();
        outSize = s.size();
        benchmark::DoNotOptimize(s.data());
    }
    setLabels(st, (int)st.range(0), outSize);
}
#endif

#ifdef HAVE_SIMDJSON
void BM_Simdjson_Parse(benchmark::State &st)
{
    const std::string &text = docFor((int)st.range(0));
    // simdjson reads past the end of the text in wide steps and needs padding there; this copy
    // provides it, outside the timing.
    simdjson::padded_string padded(text);
    // One parser serves the whole loop and owns the resulting document, so its buffers are reused
    // between iterations and there is no tree to free. The other libraries build a new document
    // each time.
    simdjson::dom::parser parser;
    for (auto _ : st) {
        simdjson::dom::element e;
        auto err = parser.parse(padded).get(e);
        benchmark::DoNotOptimize(err);
    }
    setLabels(st, (int)st.range(0), text.size());
    st.counters["peak_MB"] = peakMb("simdjson", (int)st.range(0), [&]() {
        // A new parser is needed here: the one above already holds its buffers from the loop,
        // which would hide them in the baseline.
        simdjson::dom::parser *p2 = new simdjson::dom::parser;
        simdjson::dom::element e2;
        auto err = p2->parse(padded).get(e2);
        benchmark::DoNotOptimize(err);
    });
}

void BM_Simdjson_Emit(benchmark::State &st)
{
    const std::string &text = docFor((int)st.range(0));
    simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    simdjson::dom::element e;
    // get() returns an error code, nonzero on failure. The element only refers to memory of the
    // parser, which must therefore outlive it and not parse again while it is in use.
    if (parser.parse(padded).get(e)) {
        st.SkipWithError("parse failed");
        return;
    }
    size_t outSize = 0;
    for (auto _ : st) {
        std::string s = simdjson::to_string(e);
        outSize = s.size();
        benchmark::DoNotOptimize(s.data());
    }
    setLabels(st, (int)st.range(0), outSize);
}
#endif

} // namespace

// The two Arg values arrive as st.range(0) and select the document in docFor(). Registering
// through one macro gives the libraries the same unit and wall-clock timing, so that their rows
// can be compared.
#define JSON_BENCH(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()

JSON_BENCH(BM_Velmora_Parse);
JSON_BENCH(BM_Velmora_Emit);
JSON_BENCH(BM_Velmora_Free);
#ifdef HAVE_RAPIDJSON
// Registrations need the same guard as the functions they name, or the build fails where the
// library is absent.
JSON_BENCH(BM_RapidJson_Parse);
JSON_BENCH(BM_RapidJson_Emit);
#endif
#ifdef HAVE_NLOHMANN
JSON_BENCH(BM_Nlohmann_Parse);
JSON_BENCH(BM_Nlohmann_Emit);
#endif
#ifdef HAVE_SIMDJSON
JSON_BENCH(BM_Simdjson_Parse);
JSON_BENCH(BM_Simdjson_Emit);
#endif
