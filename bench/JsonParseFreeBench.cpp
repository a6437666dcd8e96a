// JSON parse-and-free as a user meets it, against RapidJSON's DOM, side by side in one
// process: ours through the public handles (VmJsonArray::Load / VmJsonObject::Load, then the
// handle destroyed) and internally (_vmJsonDoc::parseJsonDoc, then deleteTree), RapidJSON's
// Document::Parse then its destructor. Two documents: a generated array of about 100 MB of
// small records, and a 1 MB twitter-like document (a search result of statuses with users
// and entities). Each round runs every parser once (the 1 MB document many times), the order
// reversed every other round; the figure is the median of the per-round ratios (RapidJSON's
// time over ours) with their range, and both parsers' median speeds. With 8 threads every
// thread parses its own copy of the 1 MB document, and its own eighth of the records (so
// the memory in flight stays that of one large document). The peak is the resident memory a
// parse adds over its input while it keeps its document, for 50 MB of the same records and
// for the 1 MB document, measured once per parser in a fresh process of its own.
//
// Objects two containers deep are built when first read, so a parse that is only freed never
// builds most of the records. The "walk" part therefore times parse, a read of every value,
// and free (ours internally, RapidJSON), and gives the peak memory of a document read whole.
//
// Run: bench_JsonParseFree [rounds] (default 7; 3 with VELMORA_BENCH_QUICK set);
// VELMORA_BENCH_JSON=records, twitter, simdjson (the 1 MB document against simdjson's DOM),
// walk, readpeak (the peak of the 50 MB records read whole alone), first (the first parse in
// a fresh process: parse, read every value, free, as a program that loads a document does;
// then the parse only freed, unread, for the record) or peak runs one part alone; with
// VELMORA_BENCH_ROUNDS set every round's times are printed to stderr; VELMORA_BENCH_THREADS=1
// or 8 runs the speed parts at that many threads only (so that each can be pinned apart);
// VELMORA_BENCH_FIRST_PAUSE is the pause in seconds before each fresh process of 'first'
// (default 10, see firstPause).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>
#if defined(VELMORA_BENCH_SIMDJSON) && __has_include(<simdjson.h>)
#define VELMORA_HAVE_SIMDJSON 1
#include <simdjson.h>
#endif

#include "BenchThp.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "json/JsonDoc.h"
#include "json/VmJsonArray.h"
#include "json/VmJsonObject.h"

using namespace velmora;

namespace {

struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    unsigned below(unsigned n) { return (unsigned)(next() % n); }
};

const char *kWords[] = {"alpha", "beta", "gamma", "delta", "lorem", "ipsum", "dolor", "sit", "amet", "caf\xC3\xA9",
                        "\xE4\xB8\xAD\xE6\x96\x87", "velmora", "json", "record", "value", "node"};

void words(Rng &r, std::string &out, unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        if (i)
            out += ' ';
        out += kWords[r.below(16)];
    }
}

// One small record: {"id":..,"name":"..","score":..,"active":..,"tags":[..]}.
void record(Rng &r, unsigned long long id, std::string &out)
{
    out += "{\"id\":";
    out += std::to_string(id);
    out += ",\"name\":\"";
    words(r, out, 1 + r.below(2));
    out += "\",\"score\":";
    out += std::to_string(r.below(100000));
    out += '.';
    out += std::to_string(r.below(100));
    out += ",\"active\":";
    out += r.below(2) ? "true" : "false";
    out += ",\"tags\":[\"";
    out += kWords[r.below(16)];
    out += "\",\"";
    out += kWords[r.below(16)];
    out += "\"]}";
}

std::string recordsArray(size_t target, uint64_t seed)
{
    Rng r;
    r.s ^= seed;
    std::string s;
    s.reserve(target + 256);
    s += '[';
    unsigned long long id = seed * 1000000000ull;
    while (s.size() < target) {
        if (s.size() > 1)
            s += ',';
        record(r, id++, s);
    }
    s += ']';
    return s;
}

std::string twitterLike(size_t target)
{
    Rng r;
    std::string s = "{\"statuses\":[";
    unsigned long long id = 505874924095815681ull;
    bool first = true;
    while (s.size() < target) {
        if (!first)
            s += ',';
        first = false;
        s += "{\"metadata\":{\"result_type\":\"recent\",\"iso_language_code\":\"ja\"},\"created_at\":\"Sun Aug 31 00:29:15 +0000 2014\",\"id\":";
        s += std::to_string(id);
        s += ",\"id_str\":\"";
        s += std::to_string(id);
        s += "\",\"text\":\"";
        words(r, s, 6 + r.below(12));
        s += " \\u3042\\n\\\"q\\\"\",\"source\":\"<a href=\\\"http://twitter.com/download/iphone\\\" rel=\\\"nofollow\\\">Twitter for iPhone</a>\",\"truncated\":false,\"in_reply_to_status_id\":null,\"user\":{\"id\":";
        s += std::to_string(1186275104 + r.below(1000000));
        s += ",\"name\":\"";
        words(r, s, 2);
        s += "\",\"screen_name\":\"user";
        s += std::to_string(r.below(100000));
        s += "\",\"location\":\"\",\"description\":\"";
        words(r, s, 4 + r.below(10));
        s += "\",\"url\":null,\"entities\":{\"description\":{\"urls\":[]}},\"protected\":false,\"followers_count\":";
        s += std::to_string(r.below(5000));
        s += ",\"friends_count\":";
        s += std::to_string(r.below(5000));
        s += ",\"favourites_count\":0,\"utc_offset\":null,\"geo_enabled\":false,\"verified\":false,\"statuses_count\":";
        s += std::to_string(r.below(100000));
        s += ",\"lang\":\"ja\",\"profile_background_color\":\"C0DEED\",\"profile_image_url\":\"http://pbs.twimg.com/profile_images/500268849275494400/AoXHZ7Ij_normal.jpeg\",\"default_profile\":true},\"geo\":null,\"coordinates\":null,\"retweet_count\":";
        s += std::to_string(r.below(100));
        s += ",\"favorite_count\":0,\"entities\":{\"hashtags\":[{\"text\":\"";
        s += kWords[r.below(16)];
        s += "\",\"indices\":[";
        s += std::to_string(r.below(50));
        s += ",";
        s += std::to_string(50 + r.below(50));
        s += "]}],\"symbols\":[],\"urls\":[],\"user_mentions\":[]},\"favorited\":false,\"retweeted\":false,\"lang\":\"ja\"}";
    }
    s += "],\"search_metadata\":{\"completed_in\":0.087,\"max_id\":505874924095815681,\"count\":100}}";
    return s;
}

// The texts one parser works on: the document as the user has it, and (for our internal
// path on an array) the same bytes as the one member of an object, which is what our
// document root is.
struct Input {
    std::string text;     // as given to RapidJSON and to the handles
    std::string wrapped;  // for our internal parse
    bool isArray;
#ifdef VELMORA_HAVE_SIMDJSON
    std::shared_ptr<simdjson::padded_string> padded;  // simdjson's input as its users hold it (padded once)
#endif
};

Input makeInput(std::string text, bool isArray)
{
    Input in;
    in.isArray = isArray;
    in.wrapped = isArray ? "{\"array\":" + text + "}" : text;
    in.text = std::move(text);
#ifdef VELMORA_HAVE_SIMDJSON
    in.padded = std::make_shared<simdjson::padded_string>(in.text);
#endif
    return in;
}

// Our internal parse: the text copied into a buffer that the document takes over; null when
// the copy or the parse fails.
_vmJsonDoc *parseOurs(const Input &in)
{
    LogNull log;
    DataBuffer db;
    if (!db.append(in.wrapped.data(), (unsigned)in.wrapped.size()))
        return nullptr;
    _vmJsonDoc *doc = _vmJsonDoc::createNewObject();
    if (doc && !doc->parseJsonDoc(db, true, nullptr, log)) {
        _vmJsonBase::deleteTree(doc);
        return nullptr;
    }
    return doc;
}

bool oursInternal(const Input &in)
{
    _vmJsonDoc *doc = parseOurs(in);
    _vmJsonBase::deleteTree(doc);
    return doc != nullptr;
}

bool oursHandle(const Input &in)
{
    if (in.isArray) {
        VmJsonArray a;
        return a.Load(in.text.c_str());
    }
    VmJsonObject o;
    return o.Load(in.text.c_str());
}

bool rapid(const Input &in)
{
    rapidjson::Document d;
    d.Parse(in.text.data(), in.text.size());
    return !d.HasParseError();
}

// Reads every value of the tree, the same on both sides: each primitive is counted and its
// content read (ours: the text as stored, which is what a number or a word is here;
// RapidJSON: the string, the number or the boolean it parsed), and the bytes of the strings
// are summed. values and bytes come out equal on both sides for the same document (the
// records have no escapes), which the first-parse part checks.
struct Tally {
    size_t values = 0;
    size_t bytes = 0;
    double numbers = 0;  // RapidJSON's numbers, read so that its walk reads every value too
};

// The tally of this thread's last walk (kept, so that no read is optimised away).
thread_local Tally g_lastTally;

void walkOurs(_vmJsonObject *root, Tally &t)
{
    std::vector<_vmJsonBase *> todo{root};
    while (!todo.empty()) {
        _vmJsonBase *n = todo.back();
        todo.pop_back();
        if (n->nodeType() == _vmJsonBase::kObject) {
            _vmJsonObject *o = static_cast<_vmJsonObject *>(n);
            int k = o->getNumMembers();
            for (int i = 0; i < k; i++)
                if (_vmJsonValue *v = o->getValueAt(i))
                    todo.push_back(v);
            continue;
        }
        _vmJsonValue *v = static_cast<_vmJsonValue *>(n);
        if (v->isObject()) {
            todo.push_back(v->getObject());
        } else if (v->isArray()) {
            int k = v->getArraySize();
            for (int i = 0; i < k; i++)
                todo.push_back(v->getElementAt(i));
        } else {
            const char *p;
            unsigned len;
            if (v->getTextRaw(p, len) && v->isString())
                t.bytes += len;
            t.values++;
        }
    }
}

void walkRapid(const rapidjson::Value &root, Tally &t)
{
    std::vector<const rapidjson::Value *> todo{&root};
    while (!todo.empty()) {
        const rapidjson::Value *v = todo.back();
        todo.pop_back();
        if (v->IsObject()) {
            for (auto m = v->MemberBegin(); m != v->MemberEnd(); ++m)
                todo.push_back(&m->value);
        } else if (v->IsArray()) {
            for (auto e = v->Begin(); e != v->End(); ++e)
                todo.push_back(&*e);
        } else {
            if (v->IsString())
                t.bytes += v->GetStringLength();
            else if (v->IsNumber())
                t.numbers += v->GetDouble();
            else if (v->IsBool())
                t.numbers += v->GetBool();
            t.values++;
        }
    }
}

bool oursWalk(const Input &in)
{
    _vmJsonDoc *doc = parseOurs(in);
    if (!doc)
        return false;
    Tally t;
    walkOurs(doc->getRoot(), t);
    _vmJsonBase::deleteTree(doc);
    g_lastTally = t;
    return t.values > 0;
}

bool rapidWalk(const Input &in)
{
    rapidjson::Document d;
    d.Parse(in.text.data(), in.text.size());
    Tally t;
    walkRapid(d, t);
    g_lastTally = t;
    return !d.HasParseError() && t.values > 0;
}

#ifdef VELMORA_HAVE_SIMDJSON
// simdjson's DOM as it is normally used: one parser per thread, reused for every document
// (its buffers are sized by the first parse), the input padded once beforehand.
bool simd(const Input &in)
{
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element e;
    return parser.parse(*in.padded).get(e) == simdjson::SUCCESS;
}
#endif

struct Parser {
    const char *name;
    bool (*fn)(const Input &);
};

const Parser kParsers[] = {{"ours (handle)", oursHandle}, {"ours (internal)", oursInternal}, {"RapidJSON", rapid}};
const int kNumParsers = 3;
// Parse, read every value, free: ours internally, then the peer.
const Parser kWalkers[] = {{"ours (walk)", oursWalk}, {"RapidJSON (walk)", rapidWalk}};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds for `reps` parse-and-free of every thread's input, all threads at once.
double timeParallel(const Parser &p, const std::vector<Input> &inputs, int reps)
{
    std::vector<std::thread> ts;
    double t0 = now();
    for (const Input &in : inputs)
        ts.emplace_back([&p, &in, reps] {
            for (int i = 0; i < reps; i++)
                if (!p.fn(in)) {
                    fprintf(stderr, "%s: parse failed\n", p.name);
                    exit(1);
                }
        });
    for (std::thread &t : ts)
        t.join();
    return now() - t0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long statusKb(const char *key)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long v = -1;
    size_t kl = strlen(key);
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, key, kl)) {
            v = atol(line + kl);
            break;
        }
    fclose(f);
    return v;
}

// Resident memory a parse adds over its input while it keeps the document (in the child).
double peakHere(int which, const Input &in)
{
    long before = statusKb("VmRSS:");
    bool ok;
    long after;
    if (which == 0) {
        VmJsonArray a;
        VmJsonObject o;
        ok = in.isArray ? a.Load(in.text.c_str()) : o.Load(in.text.c_str());
        after = statusKb("VmHWM:");
    } else if (which == 1 || which == 3) {
        // 3: the document read whole before the peak is taken.
        _vmJsonDoc *doc = parseOurs(in);
        ok = doc != nullptr;
        Tally t;
        if (ok && which == 3)
            walkOurs(doc->getRoot(), t);
        after = statusKb("VmHWM:");
        _vmJsonBase::deleteTree(doc);
    } else {
        rapidjson::Document d;
        d.Parse(in.text.data(), in.text.size());
        ok = !d.HasParseError();
        after = statusKb("VmHWM:");
    }
    return ok ? (after - before) / 1024.0 : -1;
}

// The same measured in a fresh process of this program (a forked child would inherit the
// parent's freed but resident heap and show too little).
// This program started afresh with the arguments, its output to read; null on failure.
FILE *openSelf(const char *args)
{
    char cmd[512];
    char self[400];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return nullptr;
    self[n] = 0;
    snprintf(cmd, sizeof cmd, "'%s' %s", self, args);
    return popen(cmd, "r");
}

double peakMb(int which, int corpus)
{
    char args[64];
    snprintf(args, sizeof args, "--peak %d %d", which, corpus);
    FILE *f = openSelf(args);
    if (!f)
        return -1;
    double mb = -1;
    if (fscanf(f, "%lf", &mb) != 1)
        mb = -1;
    pclose(f);
    return mb;
}

// Per-round ratios against RapidJSON (its time over ours, so above 1 is faster): median and
// range, with both medians in MB/s.
void report(const char *title, const char *name, int threads, double bytes, const std::vector<double> &ours,
            const std::vector<double> &peer, const char *peerName = "RapidJSON")
{
    std::vector<double> ratios;
    for (size_t r = 0; r < ours.size(); r++)
        ratios.push_back(peer[r] / ours[r]);
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    printf("%-22s %-16s %d thr  %7.0f MB/s  %s %7.0f MB/s  median %5.2fx  range %5.2f-%5.2fx  rounds %zu\n",
           title, name, threads, bytes / median(ours) / 1e6, peerName, bytes / median(peer) / 1e6, median(ratios),
           sorted.front(), sorted.back(), ratios.size());
}

void runCorpus(const char *title, const std::vector<Input> &one, const std::vector<Input> &eight, int reps1, int reps8,
               int rounds, const Parser *parsers = kParsers, int count = kNumParsers)
{
    const char *only = getenv("VELMORA_BENCH_THREADS");
    for (int threads : {1, 8}) {
        if (only && atoi(only) != threads)
            continue;
        const std::vector<Input> &inputs = threads == 1 ? one : eight;
        int reps = threads == 1 ? reps1 : reps8;
        double bytes = 0;
        for (const Input &in : inputs)
            bytes += (double)in.text.size() * reps;
        std::vector<std::vector<double>> secs((size_t)count);
        for (int i = 0; i < count; i++)
            timeParallel(parsers[i], inputs, 1);  // warm-up
        for (int r = 0; r < rounds; r++)
            for (int k = 0; k < count; k++) {
                int i = (r & 1) ? count - 1 - k : k;
                secs[i].push_back(timeParallel(parsers[i], inputs, reps));
                if (getenv("VELMORA_BENCH_ROUNDS"))
                    fprintf(stderr, "%s %d thr round %d %s %.3f s\n", title, threads, r, parsers[i].name, secs[i].back());
            }
        for (int i = 0; i < count - 1; i++)
            report(title, parsers[i].name, threads, bytes, secs[i], secs[count - 1], parsers[count - 1].name);
        fflush(stdout);
    }
}

// Peak memory above the input of each parser, each in a fresh process of its own.
void runPeak(const char *title, int corpus)
{
    double m[kNumParsers];
    for (int i = 0; i < kNumParsers; i++)
        m[i] = peakMb(i, corpus);
    for (int i = 0; i < kNumParsers - 1; i++)
        printf("%-22s %-16s peak above input %7.1f MB  RapidJSON %7.1f MB  %5.2fx\n", title, kParsers[i].name, m[i],
               m[kNumParsers - 1], m[i] / m[kNumParsers - 1]);
    fflush(stdout);
}

// The first parse and free of the 100 MB records in a fresh process of this program: one
// parser per process (from kParsers, or with 'read' from kWalkers: parse, a read of every
// value, free), its seconds and the page faults (minor and major) the parse took, then the
// walk's tally (values and string bytes; 0 0 unread), as "seconds faults values bytes" on
// stdout; -1 seconds when the parse failed.
void firstHere(int which, bool read, const Input &in)
{
    rusage r0, r1;
    getrusage(RUSAGE_SELF, &r0);
    double t0 = now();
    bool ok = (read ? kWalkers : kParsers)[which].fn(in);
    double t = now() - t0;
    getrusage(RUSAGE_SELF, &r1);
    long faults = (r1.ru_minflt - r0.ru_minflt) + (r1.ru_majflt - r0.ru_majflt);
    printf("%.4f %ld %zu %zu\n", ok ? t : -1.0, faults, g_lastTally.values, g_lastTally.bytes);
}

struct FirstRun {
    double secs = 0;
    long faults = 0;
    unsigned long long values = 0, bytes = 0;
};

// Seconds to wait before each child (VELMORA_BENCH_FIRST_PAUSE; default 10, none with
// VELMORA_BENCH_QUICK). A program's first parse meets memory its process has never touched,
// and what that costs depends on what the machine did with that memory last: on a virtual
// machine whose balloon reports free memory back to the host (this one: virtio_balloon with
// free page reporting), pages another process freed a few seconds ago are still backed and
// cheap (600 MB of huge pages touched in 0.05 s), while pages idle longer are backed again
// by the host on first touch, at about 1 ms per MB (0.4-0.7 s for the same 600 MB; with
// 4 KB pages 0.45-0.6 s either way). Freed memory stays warm for 3 to 6 s here. Without the
// pause every child ran on what the one before it had just freed, so a child's figure
// depended on its predecessor (ours, which frees 1 GB, or RapidJSON, 560 MB); the pause
// starts every child as a program started on a machine at rest.
double firstPause()
{
    if (const char *e = getenv("VELMORA_BENCH_FIRST_PAUSE"))
        return atof(e);
    return getenv("VELMORA_BENCH_QUICK") ? 0.0 : 10.0;
}

bool firstIn(int which, bool read, FirstRun &run)
{
    double pause = firstPause();
    if (pause > 0)
        usleep((useconds_t)(pause * 1e6));
    char args[32];
    snprintf(args, sizeof args, "--first %d%s", which, read ? " read" : "");
    FILE *f = openSelf(args);
    if (!f)
        return false;
    bool ok = fscanf(f, "%lf %ld %llu %llu", &run.secs, &run.faults, &run.values, &run.bytes) == 4 && run.secs > 0;
    pclose(f);
    return ok;
}

// Every parser's first parse of the 100 MB records, each in a fresh process, the order
// reversed every other round: per-round ratios against RapidJSON and the page faults.
// read: parse, read every value, free (kWalkers), the work a program that loads the document
// to use it does; both walks must read the same values and string bytes. Without it the
// parse is only freed, which for ours skips building the objects two containers deep (they
// are built when first read) while RapidJSON builds its whole DOM; that figure is no user's
// load and is kept only beside the other.
void runFirst(int rounds, bool read)
{
    const Parser *list = read ? kWalkers : kParsers;
    const int n = read ? 2 : kNumParsers;
    const char *title = read ? "records 100 MB, first, read" : "records 100 MB, first, freed unread";
    std::vector<std::vector<double>> secs(n), faults(n);
    FirstRun tally0;
    for (int r = 0; r < rounds; r++)
        for (int k = 0; k < n; k++) {
            int i = (r & 1) ? n - 1 - k : k;
            FirstRun run;
            if (!firstIn(i, read, run)) {
                fprintf(stderr, "%s: first parse failed\n", list[i].name);
                return;
            }
            if (read && r == 0 && k == 0)
                tally0 = run;
            if (read && (run.values != tally0.values || run.bytes != tally0.bytes)) {
                fprintf(stderr, "%s: read %llu values, %llu string bytes; the first walk read %llu, %llu\n",
                        list[i].name, run.values, run.bytes, tally0.values, tally0.bytes);
                return;
            }
            if (getenv("VELMORA_BENCH_ROUNDS"))
                fprintf(stderr, "%s round %d %s %.3f s\n", title, r, list[i].name, run.secs);
            secs[i].push_back(run.secs);
            faults[i].push_back((double)run.faults);
        }
    const double bytes = 100e6;
    for (int i = 0; i < n - 1; i++)
        report(title, list[i].name, 1, bytes, secs[i], secs[n - 1]);
    for (int i = 0; i < n; i++)
        printf("%-22s %-16s page faults median %.0f\n", title, list[i].name, median(faults[i]));
    if (read)
        printf("%-22s both walks read %llu values, %llu string bytes; pause before each child %.1f s\n", title,
               tally0.values, tally0.bytes, firstPause());
    fflush(stdout);
}

// 0: the 100 MB records, 1: the 1 MB twitter-like document, 2: 50 MB of records.
Input corpusInput(int corpus)
{
    if (corpus == 1)
        return makeInput(twitterLike(1000 * 1000), false);
    return makeInput(recordsArray((corpus == 0 ? 100u : 50u) * 1000 * 1000, 1), true);
}

} // namespace

int main(int argc, char **argv)
{
    // VELMORA_BENCH_NO_THP=1: this process and its children run without huge pages.
    benchRefuseHugePagesFromEnv();
    if (argc == 4 && !strcmp(argv[1], "--peak")) {
        Input in = corpusInput(atoi(argv[3]));
        // Reset the high-water mark to what this process holds now (the input).
        if (FILE *f = fopen("/proc/self/clear_refs", "w")) {
            fputs("5", f);
            fclose(f);
        }
        printf("%.2f\n", peakHere(atoi(argv[2]), in));
        return 0;
    }
    if ((argc == 3 || argc == 4) && !strcmp(argv[1], "--first")) {
        Input in = corpusInput(0);
        firstHere(atoi(argv[2]), argc == 4 && !strcmp(argv[3], "read"), in);
        return 0;
    }
    int rounds = argc > 1 ? atoi(argv[1]) : 0;  // other arguments (the benchmark runner's) count as none
    if (rounds < 1)
        rounds = getenv("VELMORA_BENCH_QUICK") ? 3 : 7;
    // VELMORA_BENCH_JSON=records|twitter|peak runs that part alone.
    const char *only = getenv("VELMORA_BENCH_JSON");
    auto part = [only](const char *name) { return !only || !*only || !strcmp(only, name); };
    if (part("records")) {
        std::vector<Input> one, eight;
        one.push_back(corpusInput(0));
        for (int t = 0; t < 8; t++)
            eight.push_back(makeInput(recordsArray(100u * 1000 * 1000 / 8, 2 + t), true));
        runCorpus("records 100 MB", one, eight, 1, 1, rounds);
    }
    if (part("twitter")) {
        std::vector<Input> one, eight;
        one.push_back(corpusInput(1));
        for (int t = 0; t < 8; t++)
            eight.push_back(one[0]);
        runCorpus("twitter-like 1 MB", one, eight, 50, 50, rounds);
    }
#ifdef VELMORA_HAVE_SIMDJSON
    if (part("simdjson")) {
        // The 1 MB document against simdjson's DOM parse (simdjson keeps its parser, so the
        // figure is the steady state of many small documents).
        const Parser vsSimd[] = {kParsers[0], kParsers[1], {"simdjson", simd}};
        std::vector<Input> one, eight;
        one.push_back(corpusInput(1));
        for (int t = 0; t < 8; t++)
            eight.push_back(corpusInput(1));
        runCorpus("twitter-like 1 MB", one, eight, 100, 100, rounds, vsSimd, 3);
    }
#endif
    if (part("walk")) {
        std::vector<Input> one, eight;
        one.push_back(corpusInput(0));
        for (int t = 0; t < 8; t++)
            eight.push_back(makeInput(recordsArray(100u * 1000 * 1000 / 8, 2 + t), true));
        runCorpus("records 100 MB, read", one, eight, 1, 1, rounds, kWalkers, 2);
        one.clear();
        eight.clear();
        one.push_back(corpusInput(1));
        for (int t = 0; t < 8; t++)
            eight.push_back(one[0]);
        runCorpus("twitter-like 1 MB, read", one, eight, 50, 50, rounds, kWalkers, 2);
        double whole = peakMb(3, 2), peer = peakMb(2, 2);
        printf("%-22s %-16s peak above input %7.1f MB  RapidJSON %7.1f MB  %5.2fx\n", "records 50 MB, read",
               "ours (internal)", whole, peer, whole / peer);
    }
    if (only && !strcmp(only, "readpeak")) {
        double whole = peakMb(3, 2), peer = peakMb(2, 2);
        printf("%-22s %-16s peak above input %7.1f MB  RapidJSON %7.1f MB  %5.2fx\n", "records 50 MB, read",
               "ours (internal)", whole, peer, whole / peer);
    }
    if (part("first")) {
        runFirst(rounds, true);
        runFirst(rounds, false);
    }
    if (part("peak")) {
        runPeak("records 50 MB", 2);
        runPeak("twitter-like 1 MB", 1);
    }
    return 0;
}
