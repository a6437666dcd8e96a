// XML parse and emit of a generated 100 MB document (a million records), against libxml2
// (xmlReadMemory, xmlDocDumpFormatMemory) and pugixml (load_buffer, save). Goals: emit at
// least half of pugixml's speed; parse then free (internally and through VmXml::LoadXml) at
// least as fast as pugixml, with no more peak memory.
//
// Speed: MB/s of the input document (parse) or of the text written (emit).
// Memory: the BM_Peak benchmarks parse (and then emit) once in a child process and report how
// far the child's resident memory rose above what it held at the start (the input, after the
// allocator has returned the parent's freed heap to the system): parse_peak_MB and
// parse_emit_peak_MB.
// Process states: BM_FirstParseFree is the first parse and free in a fresh child, with
// VELMORA_BENCH_FIRST_PAUSE seconds before each child (default 0: right after the child
// before it freed its memory; 10 or more: as a program started on a machine at rest);
// BM_RepeatParseFree repeats parse and free in a child of its own per state (glibc's default
// malloc, or freed memory kept mapped with M_TRIM_THRESHOLD and M_MMAP_THRESHOLD raised), on
// the child's main thread or on 8 worker threads at once, each with its own copy.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRounds.h"
#include "BenchThp.h"
#include "foundation/StringBuffer.h"
#include "xml/TreeNode.h"
#include "xml/VmXml.h"
#include "xml/XmlArena.h"

namespace {

// VELMORA_BENCH_NO_THP=1: this process and its children run without huge pages (BenchThp.h).
[[maybe_unused]] const bool g_hugePagesRefused = benchRefuseHugePagesFromEnv();

const int kRecords = 1000000;

// About 100 bytes per record: an element with two attributes and three children, one with
// an entity reference.
const std::string &document()
{
    static std::string doc;
    if (doc.empty()) {
        doc.reserve(110u * kRecords);
        doc += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<records>\n";
        char buf[256];
        for (int i = 0; i < kRecords; ++i) {
            int n = snprintf(buf, sizeof(buf),
                             "<record id=\"%d\" kind=\"k%d\"><name>Name %d</name><value>%d.%02d</value>"
                             "<note>a &amp; b</note></record>\n",
                             i, i % 7, i, i * 3, i % 100);
            doc.append(buf, (size_t)n);
        }
        doc += "</records>\n";
    }
    return doc;
}

const velmora::StringBuffer &documentSb()
{
    static velmora::StringBuffer sb;
    if (sb.getSize() == 0) {
        const std::string &d = document();
        sb.appendN(d.data(), (unsigned)d.size());
    }
    return sb;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

void freeTree(velmora::TreeNode *root)
{
    if (root)
        velmora::VelmoraObject::deleteObject(root->getTreeInfo());
}

// ---------------------------------------------------------------------------------------------
// Speed

void BM_VelmoraParse(benchmark::State &state)
{
    const velmora::StringBuffer &sb = documentSb();
    for (auto _ : state) {
        velmora::TreeNode *root = velmora::TreeNode::customParseString(sb, nullptr, true, false, false);
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        freeTree(root);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)sb.getSize());
}

void BM_VelmoraEmit(benchmark::State &state)
{
    velmora::TreeNode *root = velmora::TreeNode::customParseString(documentSb(), nullptr, true, false, false);
    size_t written = 0;
    for (auto _ : state) {
        velmora::StringBuffer out;
        root->createXML(false, out, 0, 0, false);
        written = out.getSize();
        benchmark::DoNotOptimize(out.getString());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)written);
    freeTree(root);
}

void BM_VelmoraFree(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        velmora::TreeNode *root = velmora::TreeNode::customParseString(documentSb(), nullptr, true, false, false);
        state.ResumeTiming();
        freeTree(root);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)documentSb().getSize());
}

void BM_PugiParse(benchmark::State &state)
{
    const std::string &d = document();
    for (auto _ : state) {
        pugi::xml_document *doc = new pugi::xml_document;
        pugi::xml_parse_result r = doc->load_buffer(d.data(), d.size());
        if (!r)
            state.SkipWithError("pugixml parse failed");
        state.PauseTiming();
        delete doc;
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

void BM_PugiEmit(benchmark::State &state)
{
    pugi::xml_document doc;
    doc.load_buffer(document().data(), document().size());
    size_t written = 0;
    for (auto _ : state) {
        StringWriter w;
        doc.save(w);
        written = w.out.size();
        benchmark::DoNotOptimize(w.out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)written);
}

void BM_Libxml2Parse(benchmark::State &state)
{
    const std::string &d = document();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(d.data(), (int)d.size(), "bench.xml", nullptr, XML_PARSE_HUGE);
        if (!doc)
            state.SkipWithError("libxml2 parse failed");
        state.PauseTiming();
        xmlFreeDoc(doc);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

void BM_Libxml2Emit(benchmark::State &state)
{
    const std::string &d = document();
    xmlDocPtr doc = xmlReadMemory(d.data(), (int)d.size(), "bench.xml", nullptr, XML_PARSE_HUGE);
    size_t written = 0;
    for (auto _ : state) {
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpFormatMemory(doc, &mem, &size, 1);
        written = (size_t)size;
        xmlFree(mem);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)written);
    xmlFreeDoc(doc);
}

// Alternating rounds on a shared, noisy machine: each round runs once with this library and
// once with pugixml (the order swapped every round), so both see the same load; see
// BenchRounds.h for the counters. Modes: kParseOnly times the parse alone (the free follows
// outside the timing); kParseFree times parse then free, as a user meets it, internally
// (customParseString, then the document is deleted); kHandleParseFree the same through the
// public handle (VmXml::LoadXml on the NUL-terminated text, then the handle is deleted).
enum AlternateMode { kParseOnly, kParseFree, kHandleParseFree };

void alternate(benchmark::State &state, AlternateMode mode)
{
    const velmora::StringBuffer &sb = documentSb();
    const std::string &d = document();
    const double mb = (double)d.size() / 1e6;
    BenchRounds rounds;
    std::vector<double> afterPeerRatios, afterOursRatios;
    int round = 0;
    auto seconds = [](std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for (auto _ : state) {
        double tv = 0, tp = 0;
        for (int k = 0; k < 2; ++k) {
            bool velmoraTurn = (k == 0) == (round % 2 == 0);
            auto t0 = std::chrono::steady_clock::now();
            if (velmoraTurn && mode == kHandleParseFree) {
                VmXml *x = new VmXml;
                bool ok = x->LoadXml(d.c_str());
                benchmark::DoNotOptimize(ok);
                delete x;
                tv = seconds(t0);
            } else if (velmoraTurn) {
                velmora::TreeNode *root = velmora::TreeNode::customParseString(sb, nullptr, true, false, false);
                benchmark::DoNotOptimize(root);
                if (mode == kParseOnly)
                    tv = seconds(t0);
                freeTree(root);
                if (mode != kParseOnly)
                    tv = seconds(t0);
            } else {
                pugi::xml_document *doc = new pugi::xml_document;
                doc->load_buffer(d.data(), d.size());
                benchmark::DoNotOptimize(doc);
                if (mode == kParseOnly)
                    tp = seconds(t0);
                delete doc;
                if (mode != kParseOnly)
                    tp = seconds(t0);
            }
        }
        // In an odd round ours ran right after the peer's free; in an even one after our own
        // (round 0 follows whatever ran before the benchmark and counts in neither split).
        bool afterPeer = (round % 2 == 1);
        if (getenv("VELMORA_BENCH_ROUNDS"))
            fprintf(stderr, "round %d: ours %.4f s (%s), peer %.4f s\n", round, tv,
                    afterPeer ? "after the peer's run" : "after ours", tp);
        ++round;
        rounds.add(mb, tv, tp);
        if (round > 1)  // not round 0
            (afterPeer ? afterPeerRatios : afterOursRatios).push_back(tp / tv);
    }
    rounds.report(state, "pugi");
    // The kernel's state left by the previous run matters: a run of ours that follows the
    // peer's free finds memory in 4 KiB pieces and waits for huge pages to be assembled; one
    // that follows our own free gets the huge pages back at once. Both kinds are reported.
    state.counters["ratio_median_after_peer"] = BenchRounds::median(afterPeerRatios);
    state.counters["ratio_median_after_ours"] = BenchRounds::median(afterOursRatios);
}

void BM_AlternateParse(benchmark::State &state) { alternate(state, kParseOnly); }
// Argument 0: internally; 1: through VmXml::LoadXml.
void BM_AlternateParseFree(benchmark::State &state)
{
    alternate(state, state.range(0) == 1 ? kHandleParseFree : kParseFree);
}

// ---------------------------------------------------------------------------------------------
// Peak memory, measured in child processes

enum Lib { kVelmora, kVelmoraHandle, kPugi, kLibxml2 };

// A field of /proc/self/status in kB (VmRSS, VmHWM), or -1.
long statusKb(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long v = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof(line), f))
        if (strncmp(line, field, n) == 0 && line[n] == ':')
            v = atol(line + n + 1);
    fclose(f);
    return v;
}

// In a forked child: heap memory the parent freed but the allocator kept (earlier
// benchmarks' trees), and the tree chunks the parser keeps for the next parse, are handed
// back first, so that the work is not measured as reusing them for free; the peak mark is
// reset (clear_refs 5), so the memory the parent used before the fork does not count.
void startAsFresh()
{
    malloc_trim(0);
    velmora::XmlArena::dropKeptChunks();
    FILE *cr = fopen("/proc/self/clear_refs", "w");
    if (cr) {
        fputs("5", cr);
        fclose(cr);
    }
}

// Forks a child started as fresh (startAsFresh) with a pipe from it: -1 on failure; in the
// child 0, with fds[1] to write; in the parent the child's pid, with fds[0] to read.
pid_t forkFreshChild(int fds[2])
{
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    close(pid == 0 ? fds[0] : fds[1]);
    if (pid == 0)
        startAsFresh();
    return pid;
}

// Runs the work in a child process and returns how far its resident memory rose above what
// it started with (kB), or -1. The child resets its peak mark first (clear_refs 5), so the
// memory the parent used before the fork does not count.
long childPeakKb(Lib lib, bool emit)
{
    int fds[2];
    pid_t pid = forkFreshChild(fds);
    if (pid < 0)
        return -1;
    if (pid == 0) {
        long start = statusKb("VmRSS");
        const std::string &d = document();
        if (lib == kVelmora) {
            velmora::TreeNode *root = velmora::TreeNode::customParseString(documentSb(), nullptr, true, false, false);
            if (emit) {
                velmora::StringBuffer out;
                root->createXML(false, out, 0, 0, false);
            }
        } else if (lib == kVelmoraHandle) {
            VmXml x;
            x.LoadXml(d.c_str());
            if (emit) {
                const char *out = x.getXml();
                benchmark::DoNotOptimize(out);
            }
        } else if (lib == kPugi) {
            pugi::xml_document doc;
            doc.load_buffer(d.data(), d.size());
            if (emit) {
                StringWriter w;
                doc.save(w);
            }
        } else {
            xmlDocPtr doc = xmlReadMemory(d.data(), (int)d.size(), "bench.xml", nullptr, XML_PARSE_HUGE);
            if (emit) {
                xmlChar *mem = nullptr;
                int size = 0;
                xmlDocDumpFormatMemory(doc, &mem, &size, 1);
            }
        }
        long rise = statusKb("VmHWM") - start;
        ssize_t w = write(fds[1], &rise, sizeof(rise));
        (void)w;
        _exit(0);
    }
    long rise = -1;
    if (read(fds[0], &rise, sizeof(rise)) != (ssize_t)sizeof(rise))
        rise = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return rise;
}

void peak(benchmark::State &state, Lib lib)
{
    documentSb();  // the input exists before the children are forked
    long tree = 0, total = 0;
    for (auto _ : state) {
        tree = childPeakKb(lib, false);
        total = childPeakKb(lib, true);
    }
    state.counters["parse_peak_MB"] = (double)tree / 1024.0;
    state.counters["parse_emit_peak_MB"] = (double)total / 1024.0;
    state.counters["input_MB"] = (double)document().size() / (1024.0 * 1024.0);
}

// The first parse and free of the document in a process that holds only the input (a forked
// child started as fresh): its seconds and page faults, written to the pipe; false on failure.
bool childFirstParse(Lib lib, double &secs, long &faults)
{
    const double pause = benchEnvNumber("VELMORA_BENCH_FIRST_PAUSE", 0);
    if (pause > 0)
        usleep((useconds_t)(pause * 1e6));
    int fds[2];
    pid_t pid = forkFreshChild(fds);
    if (pid < 0)
        return false;
    if (pid == 0) {
        const std::string &d = document();
        rusage r0, r1;
        getrusage(RUSAGE_SELF, &r0);
        auto t0 = std::chrono::steady_clock::now();
        bool ok = true;
        if (lib == kVelmora) {
            velmora::TreeNode *root = velmora::TreeNode::customParseString(documentSb(), nullptr, true, false, false);
            ok = root != nullptr;
            freeTree(root);
        } else if (lib == kVelmoraHandle) {
            VmXml x;
            ok = x.LoadXml(d.c_str());
        } else {
            pugi::xml_document doc;
            ok = (bool)doc.load_buffer(d.data(), d.size());
        }
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        getrusage(RUSAGE_SELF, &r1);
        double out[2] = {ok ? t : -1.0,
                         (double)((r1.ru_minflt - r0.ru_minflt) + (r1.ru_majflt - r0.ru_majflt))};
        ssize_t w = write(fds[1], out, sizeof(out));
        (void)w;
        _exit(0);
    }
    double in[2] = {-1, 0};
    bool ok = read(fds[0], in, sizeof(in)) == (ssize_t)sizeof(in) && in[0] > 0;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    secs = in[0];
    faults = (long)in[1];
    return ok;
}

// The first parse and free in a fresh child against pugixml's: Arg 0 internally, 1 through
// VmXml. Counters: the ratio (BenchRounds) and both sides' median page faults.
void BM_FirstParseFree(benchmark::State &state)
{
    documentSb();  // the input exists before the children are forked
    const Lib ours = state.range(0) ? kVelmoraHandle : kVelmora;
    const double mb = (double)document().size() / 1e6;
    std::vector<double> oursFaults, pugiFaults;
    auto run = [](Lib lib, std::vector<double> &faults) {
        double t = -1;
        long pf = 0;
        if (!childFirstParse(lib, t, pf))
            return -1.0;
        faults.push_back((double)pf);
        return t;
    };
    BenchRounds rounds;
    for (auto _ : state)
        if (!rounds.round(state, mb, [&] { return run(ours, oursFaults); }, [&] { return run(kPugi, pugiFaults); }))
            break;
    rounds.report(state, "pugixml");
    auto med = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["velmora_page_faults"] = med(oursFaults);
    state.counters["pugixml_page_faults"] = med(pugiFaults);
}

// ---------------------------------------------------------------------------------------------
// Repeated parses in a process state of their own: a forked child sets the malloc state, runs
// two parses + frees of each side to warm up, then the alternating rounds, and hands the
// per-round times back (so the malloc settings do not leak into the other benchmarks).
// Malloc states: the default, or freed memory kept mapped (M_TRIM_THRESHOLD and
// M_MMAP_THRESHOLD raised as far as glibc allows, as pugixml's own benchmarks run). Threads:
// each of them parses and frees its own copy of the document at once, the run's time is the
// wall time from their common start to the last one's end.

enum MallocState { kDefaultMalloc, kKeptMalloc };

struct RepeatSetup {
    bool handle;    // through VmXml::LoadXml, else internally
    bool fromFile;  // from a file: VmXml::LoadXmlFile against pugixml's load_file
    MallocState malloc;
    int threads;
};

// The file a thread's copy is loaded from when the setup loads files (written by the child).
std::string repeatFileName(int i)
{
    return "/tmp/vm_xmlbench_" + std::to_string((long)getpid()) + "_" + std::to_string(i) + ".xml";
}

// One load of a file + free: VmXml::LoadXmlFile, or pugixml's load_file (which reads the file
// into its own buffer and parses it in place: no copy of the text beside the one read).
bool fileParseFreeOnce(bool ours, const std::string &path)
{
    if (ours) {
        VmXml *x = new VmXml;
        bool ok = x->LoadXmlFile(path.c_str());
        delete x;
        return ok;
    }
    pugi::xml_document *doc = new pugi::xml_document;
    bool ok = (bool)doc->load_file(path.c_str());
    delete doc;
    return ok;
}

// One parse + free of one copy: ours (internally or through the handle) or pugixml's.
bool parseFreeOnce(bool ours, bool handle, const velmora::StringBuffer &sb, const std::string &d)
{
    if (ours && handle) {
        VmXml *x = new VmXml;
        bool ok = x->LoadXml(d.c_str());
        delete x;
        return ok;
    }
    if (ours) {
        velmora::TreeNode *root = velmora::TreeNode::customParseString(sb, nullptr, true, false, false);
        bool ok = root != nullptr;
        freeTree(root);
        return ok;
    }
    pugi::xml_document *doc = new pugi::xml_document;
    bool ok = (bool)doc->load_buffer(d.data(), d.size());
    delete doc;
    return ok;
}

// The child's worker threads, made once: each keeps its own malloc arena from run to run, as
// a program's worker threads do. run() has every worker do one job at once and returns the
// wall time from their common start to the last one's end.
class WorkerPool {
public:
    explicit WorkerPool(int n) : m_gen(0), m_done(0), m_quit(false)
    {
        for (int i = 0; i < n; ++i)
            m_threads.emplace_back([this, i] { work(i); });
    }
    ~WorkerPool()
    {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        for (auto &t : m_threads)
            t.join();
    }
    double run(std::function<bool(int)> job)
    {
        std::unique_lock<std::mutex> lk(m_lock);
        m_job = std::move(job);
        m_done = 0;
        m_failed = 0;
        ++m_gen;
        auto t0 = std::chrono::steady_clock::now();
        m_wake.notify_all();
        m_finished.wait(lk, [this] { return m_done == (int)m_threads.size(); });
        double s = BenchRounds::seconds(t0);
        return m_failed ? -1.0 : s;
    }

private:
    void work(int i)
    {
        unsigned long seen = 0;
        for (;;) {
            std::function<bool(int)> job;
            {
                std::unique_lock<std::mutex> lk(m_lock);
                m_wake.wait(lk, [&] { return m_quit || m_gen != seen; });
                if (m_quit)
                    return;
                seen = m_gen;
                job = m_job;
            }
            bool ok = job(i);
            std::lock_guard<std::mutex> lk(m_lock);
            if (!ok)
                ++m_failed;
            if (++m_done == (int)m_threads.size())
                m_finished.notify_one();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_wake, m_finished;
    std::function<bool(int)> m_job;
    unsigned long m_gen;
    int m_done;
    int m_failed = 0;
    bool m_quit;
};

// The wall time of one run: every thread parses and frees its own copy at once (one thread:
// the child's main thread).
double threadsRun(bool ours, const RepeatSetup &setup, WorkerPool *pool,
                  const std::vector<velmora::StringBuffer *> &sbs, const std::vector<std::string> &docs)
{
    if (setup.fromFile) {
        if (!pool)
            return timedRun([&] { return fileParseFreeOnce(ours, repeatFileName(0)); });
        return pool->run([&](int i) { return fileParseFreeOnce(ours, repeatFileName(i)); });
    }
    if (!pool)
        return timedRun([&] { return parseFreeOnce(ours, setup.handle, *sbs[0], docs[0]); });
    return pool->run([&](int i) { return parseFreeOnce(ours, setup.handle, *sbs[i], docs[i]); });
}

// threadsRun, and the page faults of the whole process during it added to faults.
double timedThreadsRun(bool ours, const RepeatSetup &setup, WorkerPool *pool,
                       const std::vector<velmora::StringBuffer *> &sbs, const std::vector<std::string> &docs,
                       double &faults)
{
    rusage r0, r1;
    getrusage(RUSAGE_SELF, &r0);
    double s = threadsRun(ours, setup, pool, sbs, docs);
    getrusage(RUSAGE_SELF, &r1);
    faults = (double)((r1.ru_minflt - r0.ru_minflt) + (r1.ru_majflt - r0.ru_majflt));
    return s;
}

// Runs the rounds in a forked child; per round r, times[4*r] is our time, times[4*r+1]
// pugixml's, then both runs' page faults. False on failure.
bool childRepeatRounds(const RepeatSetup &setup, int rounds, std::vector<double> &times)
{
    int fds[2];
    pid_t pid = forkFreshChild(fds);
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (setup.malloc == kKeptMalloc) {
            mallopt(M_TRIM_THRESHOLD, INT_MAX);
            // glibc caps the mapping threshold at 32 MiB on 64-bit systems.
            mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        }
        std::vector<velmora::StringBuffer *> sbs;
        std::vector<std::string> docs;
        for (int i = 0; i < setup.threads; ++i) {
            docs.push_back(document());
            sbs.push_back(new velmora::StringBuffer);
            sbs.back()->appendN(docs.back().data(), (unsigned)docs.back().size());
            if (setup.fromFile) {
                FILE *f = fopen(repeatFileName(i).c_str(), "wb");
                if (!f || fwrite(docs.back().data(), 1, docs.back().size(), f) != docs.back().size()) _exit(1);
                fclose(f);
            }
        }
        std::vector<double> out;
        double fo = 0, fp = 0;
        // Warm-up: two runs of each, so that every round is a repeated parse in a settled heap.
        // After one, pugixml's first round still faulted in about 27,000 pages with freed memory
        // kept: its copy of the text, mapped apart on the first run (over M_MMAP_THRESHOLD), is
        // carved from the kept heap on the next, whose nodes then grow the heap by as much.
        WorkerPool *pool = setup.threads > 1 ? new WorkerPool(setup.threads) : nullptr;
        bool ok = true;
        for (int w = 0; ok && w < 2; ++w)
            ok = threadsRun(true, setup, pool, sbs, docs) > 0 && threadsRun(false, setup, pool, sbs, docs) > 0;
        for (int r = 0; ok && r < rounds; ++r) {
            double to = 0, tp = 0;
            if (r % 2 == 0) {
                to = timedThreadsRun(true, setup, pool, sbs, docs, fo);
                tp = timedThreadsRun(false, setup, pool, sbs, docs, fp);
            } else {
                tp = timedThreadsRun(false, setup, pool, sbs, docs, fp);
                to = timedThreadsRun(true, setup, pool, sbs, docs, fo);
            }
            ok = to > 0 && tp > 0;
            out.push_back(to);
            out.push_back(tp);
            out.push_back(fo);
            out.push_back(fp);
        }
        delete pool;
        if (setup.fromFile)
            for (int i = 0; i < setup.threads; ++i) unlink(repeatFileName(i).c_str());
        if (!ok)
            out.clear();
        ssize_t w = write(fds[1], out.data(), out.size() * sizeof(double));
        (void)w;
        _exit(0);
    }
    times.assign((size_t)rounds * 4, 0.0);
    size_t want = times.size() * sizeof(double), got = 0;
    while (got < want) {
        ssize_t r = read(fds[0], reinterpret_cast<char *>(times.data()) + got, want - got);
        if (r <= 0)
            break;
        got += (size_t)r;
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == want;
}

// Args: 0 internally / 1 through VmXml::LoadXml / 2 from a file, VmXml::LoadXmlFile against
// pugixml's load_file (how users load a document they have on disk; the page cache is warm
// after the two warm-up runs); 0 default malloc / 1 freed memory kept; threads. From memory,
// pugixml's load_buffer copies the whole text before parsing it in place (it needs a writable
// buffer) while ours parses the caller's text where it lies, a copy a file load spares both.
void BM_RepeatParseFree(benchmark::State &state)
{
    documentSb();  // the input exists before the child is forked
    RepeatSetup setup;
    setup.handle = state.range(0) >= 1;
    setup.fromFile = state.range(0) == 2;
    setup.malloc = state.range(1) == 1 ? kKeptMalloc : kDefaultMalloc;
    setup.threads = (int)state.range(2);
    const int rounds = 9;
    const double mb = (double)document().size() * setup.threads / 1e6;
    BenchRounds br;
    std::vector<double> oursFaults, peerFaults;
    for (auto _ : state) {
        std::vector<double> times;
        if (!childRepeatRounds(setup, rounds, times)) {
            state.SkipWithError("child run failed");
            return;
        }
        for (int r = 0; r < rounds; ++r) {
            const double *t = &times[4 * (size_t)r];
            if (getenv("VELMORA_BENCH_ROUNDS"))
                fprintf(stderr, "round %d: ours %.4f s (%.0f faults), peer %.4f s (%.0f faults)\n", r, t[0], t[2],
                        t[1], t[3]);
            br.add(mb, t[0], t[1]);
            oursFaults.push_back(t[2]);
            peerFaults.push_back(t[3]);
        }
    }
    br.report(state, "pugixml");
    state.counters["velmora_page_faults"] = BenchRounds::median(oursFaults);
    state.counters["pugixml_page_faults"] = BenchRounds::median(peerFaults);
}

void BM_PeakVelmora(benchmark::State &state) { peak(state, kVelmora); }
void BM_PeakVelmoraHandle(benchmark::State &state) { peak(state, kVelmoraHandle); }
void BM_PeakPugi(benchmark::State &state) { peak(state, kPugi); }
void BM_PeakLibxml2(benchmark::State &state) { peak(state, kLibxml2); }

} // namespace

BENCHMARK(BM_VelmoraParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PugiParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Libxml2Parse)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VelmoraEmit)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PugiEmit)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Libxml2Emit)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VelmoraFree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AlternateParse)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_AlternateParseFree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_FirstParseFree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_RepeatParseFree)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 8}})
    ->ArgNames({"handle", "kept", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_RepeatParseFree)
    ->ArgsProduct({{2}, {0, 1}, {1}})
    ->ArgNames({"handle", "kept", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PeakVelmora)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakVelmoraHandle)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakPugi)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakLibxml2)->Unit(benchmark::kMillisecond)->Iterations(1);
