// The properties the compression fuzz targets check, shared with the corpus-replay test so a
// crash or disagreement found by fuzzing becomes an ordinary test case. Each check returns
// false when a property is violated (the fuzz target then aborts).
//
// Inflate: our decoder, fed whole and at split points chosen from the input, gives the same
// verdict, output and leftover; on raw and zlib streams it agrees with zlib's inflate: whatever
// zlib decodes completely we decode identically (same bytes, same bytes left over), and what
// zlib rejects as corrupt we do not accept. Output is capped at 1 MiB on both sides.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "compress/Bzip2.h"
#include "compress/ByteSink.h"
#include "compress/Gzip.h"
#include "compress/Inflate.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace vmfuzz {

const unsigned long long kOutCap = 1u << 20;

class CollectSink : public velmora::ByteSink {
public:
    bool sinkBytes(const unsigned char *p, unsigned n, velmora::LogBase &) override
    {
        out.insert(out.end(), p, p + n);
        return true;
    }
    std::vector<unsigned char> out;
};

struct OurResult {
    bool accepted = false; // complete stream, trailer matching
    bool failed = false;   // a decode error
    std::vector<unsigned char> out;
    unsigned leftover = 0;
};

inline OurResult ourInflate(const unsigned char *d, size_t n, bool zlib, bool d64, unsigned splitSeed)
{
    OurResult r;
    velmora::InflateState st;
    st.setWindowSize(d64 ? 65536 : 32768);
    if (!zlib)
        st.setRawDeflate();
    st.setOutputLimit(kOutCap);
    CollectSink sink;
    velmora::LogNull log;
    size_t pos = 0;
    uint32_t rng = splitSeed * 2654435761u + 1;
    while (pos < n) {
        size_t len = n - pos;
        if (splitSeed) {
            rng = rng * 1103515245u + 12345u;
            len = 1 + (rng >> 16) % (len < 200 ? len : 200);
        }
        unsigned lo = 0;
        if (!st.inflateBlock(d + pos, (unsigned)len, lo, sink, log)) {
            r.failed = true;
            break;
        }
        if (st.isFinished()) {
            r.leftover = lo + (unsigned)(n - pos - len);
            break;
        }
        pos += len;
    }
    r.accepted = !r.failed && st.isFinished() && (!zlib || st.getTrailerChecksum() == st.getOutputAdler32());
    r.out.swap(sink.out);
    return r;
}

inline bool checkInflate(const unsigned char *data, size_t size)
{
    if (size < 1)
        return true;
    unsigned mode = data[0];
    bool zlib = (mode & 1) != 0;
    bool d64 = (mode & 2) != 0 && !zlib;
    const unsigned char *d = data + 1;
    size_t n = size - 1;

    OurResult whole = ourInflate(d, n, zlib, d64, 0);
    OurResult split = ourInflate(d, n, zlib, d64, 1 + (mode >> 2));
    if (whole.accepted != split.accepted || whole.failed != split.failed)
        return false;
    if (whole.accepted && (whole.out != split.out || whole.leftover != split.leftover))
        return false;
    if (!whole.failed && !split.failed && whole.out != split.out)
        return false;
    if (d64)
        return true;

    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (inflateInit2(&zs, zlib ? 15 : -15) != Z_OK)
        return true;
    static std::vector<unsigned char> zout(kOutCap + 1); // reused: a fresh 1 MiB per run dominates the time
    zs.next_in = const_cast<unsigned char *>(d);
    zs.avail_in = (uInt)n;
    zs.next_out = zout.data();
    zs.avail_out = (uInt)zout.size();
    int zr = inflate(&zs, Z_FINISH);
    size_t zlen = zout.size() - zs.avail_out;
    unsigned zleft = zs.avail_in;
    inflateEnd(&zs);
    if (zr == Z_STREAM_END && zlen <= kOutCap) {
        if (!whole.accepted)
            return false;
        if (whole.out.size() != zlen || (zlen && memcmp(whole.out.data(), zout.data(), zlen) != 0))
            return false;
        if (whole.leftover != zleft)
            return false;
    }
    if (zr == Z_DATA_ERROR && whole.accepted)
        return false;
    return true;
}

inline bool checkGzip(const unsigned char *data, size_t size)
{
    velmora::LogNull log;
    bool okWhole, okSplit;
    CollectSink a, b;
    {
        velmora::GzipReader r;
        r.setOutputLimit(kOutCap);
        okWhole = r.feed(data, (unsigned)size, a, log) && r.finish(log);
    }
    {
        velmora::GzipReader r;
        r.setOutputLimit(kOutCap);
        okSplit = true;
        size_t pos = 0, step = 1 + (size ? data[0] % 17 : 0);
        while (okSplit && pos < size) {
            size_t len = size - pos < step ? size - pos : step;
            okSplit = r.feed(data + pos, (unsigned)len, b, log);
            pos += len;
        }
        okSplit = okSplit && r.finish(log);
    }
    if (okWhole != okSplit)
        return false;
    if (okWhole && a.out != b.out)
        return false;
    return a.out.size() <= kOutCap;
}

inline bool checkBzip2Header(const unsigned char *data, size_t size)
{
    velmora::DataBuffer in, out;
    in.append(data, (unsigned)size);
    velmora::LogNull log;
    bool ok = velmora::VelmoraBzip2::unBzipWithHeaderMax(in, out, (unsigned)(4 * kOutCap), &log);
    if (ok && size >= 8) {
        uint32_t len = data[4] | (data[5] << 8) | (data[6] << 16) | ((uint32_t)data[7] << 24);
        if (out.getSize() != len)
            return false;
    }
    if (ok && size < 8)
        return false;
    return true;
}

} // namespace vmfuzz
