// The properties the legacy-codec fuzz targets check (LZMA, implode, unshrink, PPMd), shared
// with the replay test so that a fuzz finding becomes an ordinary test case. Each check
// returns false when a property is violated (the fuzz target then aborts).
#pragma once

#include <cstdint>
#include <cstddef>

#include "compress/ByteSink.h"
#include "compress/ByteSource.h"
#include "compress/Implode.h"
#include "compress/Lzma.h"
#include "compress/PpmdI1.h"
#include "compress/Unshrink.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace vmlegacyfuzz {

class CountSink : public velmora::ByteSink {
public:
    explicit CountSink(unsigned long long cap) : m_cap(cap) {}
    bool sinkBytes(const unsigned char *, unsigned n, velmora::LogBase &) override
    {
        m_total += n;
        return m_total <= m_cap;
    }
    unsigned long long m_total = 0;
    unsigned long long m_cap;
};

// LZMA: the first byte picks the framing (size header or not, known size or not); output is
// capped at 1 MiB and the dictionary at 16 MiB. A known size is produced exactly or fails.
inline bool checkLzma(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return true;
    unsigned mode = data[0];
    velmora::MemoryByteSource src(data + 1, (unsigned)size - 1);
    CountSink sink(1u << 20);
    velmora::LogNull log;
    bool sizeFollows = (mode & 1) != 0;
    long long known = (mode & 2) ? (long long)((mode >> 2) * 4099) : -1;
    bool ok = velmora::LzmaCodec::LzmaDecodeLimited(sink, src, sizeFollows, known, 16u << 20, nullptr, log);
    return !(ok && !sizeFollows && known >= 0 && sink.m_total != (unsigned long long)known);
}

// Implode: the first byte picks the window, the tree count and whether the output is limited
// (to 1 MiB); a limit must hold.
inline bool checkImplode(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return true;
    velmora::Implode imp;
    imp.SetCompressedData(data + 1, (unsigned)size - 1);
    const unsigned long long limit = (data[0] & 4) ? 0 : (1u << 20);
    imp.setOutputLimit(limit);
    velmora::DataBuffer out;
    velmora::LogNull log;
    imp.UnImplode2((data[0] & 1) != 0, (data[0] & 2) != 0, log, out);
    return !(limit && out.getSize() > limit);
}

// Unshrink: any input decodes or fails cleanly; one code expands to at most 8192 bytes.
inline bool checkUnshrink(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return true;
    velmora::Unshrink u;
    velmora::DataBuffer out;
    velmora::LogNull log;
    u.unshrink(data, (unsigned)size, out, log);
    return out.getSize() <= (size * 8 / 9 + 1) * 8192ull;
}

// PPMd: the first two bytes are the zip property word (memory capped at 2 MB); output is
// limited to 1 MiB by the decoder's limit, which must hold.
inline bool checkPpmd(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 65536)
        return true;
    int order, mem, restore;
    velmora::PpmdI1Platform::parseZipWord((unsigned)data[0] | ((unsigned)data[1] << 8), order, mem, restore);
    mem = 1 + (mem & 1);
    velmora::MemoryByteSource src(data + 2, (unsigned)size - 2);
    CountSink sink(~0ull);
    velmora::LogNull log;
    velmora::PpmdI1Platform p;
    p.setOutputLimit(1u << 20);
    p.DecodeSourceToOutput(restore, order, mem, src, sink, nullptr, log);
    return sink.m_total <= (1u << 20);
}

} // namespace vmlegacyfuzz
