// File-to-file copy of a cached 256 MiB file: the data-source copy loop (20,000-byte chunks,
// with and without the running CRC-32; the file output gathers the chunks into 128 KiB writes
// for the span of the copy, and the Coalesced variants keep that switched on throughout) against the peers a user would compare it with: cp,
// a plain read/write loop (20,000-byte chunks as the copy loop, and cp's 128 KiB), and
// copy_file_range (in 20,000-byte steps and whole). The goal is the copy
// loop within 1.2x of cp. Every variant unlinks and recreates its destination per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/LogBase.h"
#include "system/FileDataSource.h"
#include "system/OutputFile.h"

namespace {

// 256 MiB; in the quick mode (VELMORA_BENCH_QUICK set, `make bench QUICK=1`) 32 MiB, so that
// no file written is over 64 MiB.
size_t copySize()
{
    static const size_t n = getenv("VELMORA_BENCH_QUICK") ? (size_t(32) << 20) : (size_t(256) << 20);
    return n;
}

struct Files {
    std::string dir, src, dst;
    Files()
    {
        const char *t = getenv("TMPDIR");
        std::string tmpl = std::string((t && *t) ? t : "/tmp") + "/vmcopy-XXXXXX";
        char *p = mkdtemp(&tmpl[0]);
        dir = p ? p : "/tmp";
        src = dir + "/src.bin";
        dst = dir + "/dst.bin";
        std::vector<unsigned char> buf(1 << 20);
        unsigned x = 12345;
        int fd = open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (size_t done = 0; done < copySize(); done += buf.size()) {
            for (auto &b : buf) {
                x = x * 1103515245u + 12345u;
                b = (unsigned char)(x >> 24);
            }
            if (write(fd, buf.data(), buf.size()) != (ssize_t)buf.size())
                abort();
        }
        close(fd);
        // Warm the page cache.
        fd = open(src.c_str(), O_RDONLY);
        while (read(fd, buf.data(), buf.size()) > 0) {
        }
        close(fd);
    }
    ~Files()
    {
        unlink(dst.c_str());
        unlink(src.c_str());
        rmdir(dir.c_str());
    }
};

Files &files()
{
    static Files f;
    return f;
}

void finish(benchmark::State &state) { state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)copySize()); }

void copyLoop(benchmark::State &state, bool crc, bool coalesce)
{
    Files &f = files();
    for (auto _ : state) {
        velmora::LogNull log;
        velmora::_vmFileDataSource src;
        if (!src.openDataSourceFileUtf8(f.src.c_str(), log)) {
            state.SkipWithError("open source");
            return;
        }
        src.m_computeCrc = crc;
        velmora::OutputFile *out = velmora::OutputFile::createFileUtf8(f.dst.c_str(), log);
        if (!out) {
            state.SkipWithError("create output");
            return;
        }
        out->setWriteCoalescing(coalesce, log);
        long long n = 0;
        if (!src.copyToOutputPM(*out, n, nullptr, log) || n != (long long)copySize() ||
            !out->finishOutputPM(nullptr, log))
            state.SkipWithError("copy failed");
        delete out;
        benchmark::DoNotOptimize(src.getFinalCrc());
    }
    finish(state);
}

void BM_CopyToOutput(benchmark::State &state) { copyLoop(state, false, false); }
void BM_CopyToOutputWithCrc(benchmark::State &state) { copyLoop(state, true, false); }
void BM_CopyToOutputCoalesced(benchmark::State &state) { copyLoop(state, false, true); }
void BM_CopyToOutputCoalescedWithCrc(benchmark::State &state) { copyLoop(state, true, true); }

void BM_ReadWriteLoop(benchmark::State &state)
{
    Files &f = files();
    std::vector<char> buf((size_t)state.range(0));
    for (auto _ : state) {
        unlink(f.dst.c_str());
        int in = open(f.src.c_str(), O_RDONLY);
        int out = open(f.dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t n;
        while ((n = read(in, buf.data(), buf.size())) > 0)
            if (write(out, buf.data(), (size_t)n) != n)
                state.SkipWithError("write");
        close(in);
        close(out);
    }
    finish(state);
}

void BM_CopyFileRange(benchmark::State &state)
{
    Files &f = files();
    for (auto _ : state) {
        unlink(f.dst.c_str());
        int in = open(f.src.c_str(), O_RDONLY);
        int out = open(f.dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t n;
        while ((n = copy_file_range(in, nullptr, out, nullptr, (size_t)state.range(0), 0)) > 0) {
        }
        if (n < 0)
            state.SkipWithError("copy_file_range");
        close(in);
        close(out);
    }
    finish(state);
}

void BM_Cp(benchmark::State &state)
{
    Files &f = files();
    std::string cmd = "cp --reflink=never '" + f.src + "' '" + f.dst + "'";
    for (auto _ : state) {
        unlink(f.dst.c_str());
        if (system(cmd.c_str()) != 0)
            state.SkipWithError("cp");
    }
    finish(state);
}

} // namespace

BENCHMARK(BM_CopyToOutput)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopyToOutputWithCrc)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopyToOutputCoalesced)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopyToOutputCoalescedWithCrc)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadWriteLoop)->Arg(20000)->Arg(128 * 1024)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopyFileRange)->Arg(20000)->Arg(1 << 30)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
