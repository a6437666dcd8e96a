// Producer thread to consumer thread throughput: 256 MiB per iteration in 64 KiB writes,
// through a stream object against the peer a user would compare it with, a pipe (default
// 64 KiB pipe buffer, and one enlarged to 1 MiB). Stream variants: output-driven (a producer's
// OutputStream into the stream the application reads, the way a download feeds a stream) and
// two joined streams (WriteBytes on one, ReadBytes on the other). Goal: the stream at least
// as fast as the pipe.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "api/ClsStream.h"
#include "foundation/Logger.h"
#include "system/IoParams.h"

namespace {

const size_t kTotal = size_t(256) << 20;
const unsigned kChunk = 65536;

std::vector<unsigned char> &source()
{
    static std::vector<unsigned char> v = [] {
        std::vector<unsigned char> b(kChunk * 16);
        unsigned x = 7;
        for (auto &c : b) {
            x = x * 1103515245u + 12345u;
            c = (unsigned char)(x >> 24);
        }
        return b;
    }();
    return v;
}

// Drains a stream until its end; the consumer's bytes are counted.
size_t drain(velmora::ClsStream &s)
{
    velmora::DataBuffer out;
    size_t got = 0;
    while (true) {
        if (!s.ReadBytes(out, nullptr) && s.get_ReadFailReason() != 1)
            break;
        got += out.getSize();
        if (s.get_EndOfStream())
            break;
    }
    return got;
}

void BM_StreamOutputDriven(benchmark::State &state)
{
    const unsigned char *src = source().data();
    for (auto _ : state) {
        velmora::ClsStream *s = velmora::ClsStream::createNewCls();
        velmora::LogNull log;
        s->setupForOutputDriven(true, log);
        std::thread producer([&] {
            velmora::OutputStream out(s);
            velmora::_vmIoParams io;
            velmora::LogNull plog;
            for (size_t pos = 0; pos < kTotal; pos += kChunk)
                out.writeBytes((const char *)src + (pos % (kChunk * 15)), kChunk, io, plog);
            s->finalizeOutputDriven(plog);
        });
        size_t got = drain(*s);
        producer.join();
        if (got != kTotal)
            state.SkipWithError("short transfer");
        s->deleteSelf();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

void BM_StreamJoined(benchmark::State &state)
{
    const unsigned char *src = source().data();
    for (auto _ : state) {
        velmora::ClsStream *a = velmora::ClsStream::createNewCls();
        velmora::ClsStream *b = velmora::ClsStream::createNewCls();
        a->SetSinkStream(*b);
        std::thread producer([&] {
            velmora::DataBuffer d;
            for (size_t pos = 0; pos < kTotal; pos += kChunk) {
                d.borrowData((void *)(src + (pos % (kChunk * 15))), kChunk);
                a->WriteBytes(d, nullptr);
            }
            a->WriteClose();
        });
        size_t got = drain(*b);
        producer.join();
        if (got != kTotal)
            state.SkipWithError("short transfer");
        a->deleteSelf();
        b->deleteSelf();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

void BM_Pipe(benchmark::State &state)
{
    const unsigned char *src = source().data();
    const int pipeSize = (int)state.range(0);
    std::vector<unsigned char> buf(kChunk);
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        if (pipeSize > 0)
            fcntl(fds[1], F_SETPIPE_SZ, pipeSize);
        std::thread producer([&] {
            for (size_t pos = 0; pos < kTotal; pos += kChunk) {
                const unsigned char *p = src + (pos % (kChunk * 15));
                size_t left = kChunk;
                while (left > 0) {
                    ssize_t w = write(fds[1], p, left);
                    if (w <= 0)
                        return;
                    p += w;
                    left -= (size_t)w;
                }
            }
            close(fds[1]);
        });
        size_t got = 0;
        while (true) {
            ssize_t r = read(fds[0], buf.data(), buf.size());
            if (r <= 0)
                break;
            got += (size_t)r;
        }
        producer.join();
        close(fds[0]);
        if (got != kTotal)
            state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

} // namespace

BENCHMARK(BM_StreamOutputDriven)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamJoined)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pipe)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
