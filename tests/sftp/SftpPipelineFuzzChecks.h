// The check of the download pipeline's fuzz target, shared with the test that replays its
// seeds. Input: byte 0 the read mode (% 3: exact, until EOF, at most), byte 1 the READs in
// flight (1 + % 12), bytes 2-3 the count (big-endian), bytes 4-5 the READ size (1 + % 20000),
// then the server's byte stream of replies (DATA, STATUS, anything). The stream is cut into
// channel-data pieces, reassembled into packets and handed to the pipeline as the engine
// does, once whole and once in pieces whose sizes come from the input; both runs must give
// the same bytes and verdicts, and every step must keep to the slot table: never more READs
// outstanding than slots, never more bytes than asked, DATA delivered only up to the READ it
// answers, the bytes counted equal to the bytes delivered.
#pragma once

#include <stddef.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "sftp/SftpPacket.h"
#include "sftp/SftpReadPipeline.h"

namespace vmfuzz {

struct PipelineRun {
    std::string bytes;
    std::vector<int> verdicts;
    bool failed = false, sawEof = false, consistent = true;
    bool operator==(const PipelineRun &o) const
    {
        return bytes == o.bytes && verdicts == o.verdicts && failed == o.failed && sawEof == o.sawEof;
    }
};

struct StringSink : velmora::SftpByteSink {
    std::string &out;
    explicit StringSink(std::string &o) : out(o) {}
    bool put(const unsigned char *p, unsigned int n, velmora::LogBase &) override
    {
        out.append((const char *)p, n);
        return true;
    }
};

inline PipelineRun runPipeline(velmora::ClsSFtp::ReadMode mode, unsigned slots, long long count, unsigned reqSize,
                               const unsigned char *stream, size_t size, size_t piece)
{
    PipelineRun r;
    velmora::LogNull log;
    velmora::SftpReadPipeline pipe(0, count, mode, slots, reqSize);
    StringSink sink(r.bytes);
    velmora::DataBuffer pending, pkt;
    size_t at = 0;
    unsigned nextId = 1;
    const unsigned maxSlots = std::min(std::max(slots, 1u), velmora::ClsSFtp::kReadsInFlight);
    // Bounded: each round consumes a packet, sends, or ends.
    for (int rounds = 0; rounds < 100000; ++rounds) {
        long long off = 0;
        unsigned len = 0;
        while (pipe.nextRequest(off, len)) {
            if (len == 0 || len > reqSize)
                r.consistent = false;
            pipe.sent(nextId++);
            if (pipe.outstanding() > maxSlots)
                r.consistent = false;
        }
        if (pipe.drained()) {
            if (pipe.restart())
                continue;
            break;
        }
        // The next whole packet, feeding channel-data pieces as needed.
        velmora::SftpPacket::Take t;
        unsigned plen = 0;
        for (;;) {
            t = velmora::SftpPacket::takePacket(pending, pkt, plen);
            if (t != velmora::SftpPacket::kNeedMore || at >= size)
                break;
            const size_t n = piece == 0 ? size - at : std::min(piece + (at % 5), size - at);
            pending.append(stream + at, (unsigned)n);
            at += n;
        }
        if (t != velmora::SftpPacket::kGotPacket)
            break;  // the stream ended or cannot be read on: the engine's read fails
        unsigned char type = 0;
        unsigned id = 0;
        velmora::SftpPacket::typeAndId(pkt, type, id);
        const size_t before = r.bytes.size();
        const velmora::SftpReadPipeline::Verdict v = pipe.reply(pkt, type, id, sink, log);
        r.verdicts.push_back((int)v);
        const size_t got = r.bytes.size() - before;
        if (got != pipe.lastDataSize() || got > reqSize)
            r.consistent = false;
        if (v == velmora::SftpReadPipeline::kOutOfStep)
            break;
    }
    r.failed = pipe.failed();
    r.sawEof = pipe.sawEof();
    if ((long long)r.bytes.size() != pipe.total())
        r.consistent = false;
    if (mode != velmora::ClsSFtp::kReadToEof && (long long)r.bytes.size() > count)
        r.consistent = false;
    return r;
}

inline bool checkSftpPipelineInput(const unsigned char *data, size_t size)
{
    if (size < 6 || size > 200000)
        return true;
    const velmora::ClsSFtp::ReadMode modes[3] = {velmora::ClsSFtp::kReadExact, velmora::ClsSFtp::kReadToEof,
                                                 velmora::ClsSFtp::kReadUpTo};
    const velmora::ClsSFtp::ReadMode mode = modes[data[0] % 3];
    const unsigned slots = 1 + data[1] % 12;
    const long long count = (long long)data[2] << 8 | data[3];
    const unsigned reqSize = 1 + (((unsigned)data[4] << 8 | data[5]) % 20000);
    const PipelineRun whole = runPipeline(mode, slots, count, reqSize, data + 6, size - 6, 0);
    const PipelineRun parts = runPipeline(mode, slots, count, reqSize, data + 6, size - 6, 1 + data[5] % 11);
    return whole.consistent && parts.consistent && whole == parts;
}

} // namespace vmfuzz
