// libFuzzer target for the LZMA decoder: the first byte picks the framing (size header or
// not, known size or not); the output is capped at 1 MiB and the dictionary at 16 MiB. A known
// size must never be exceeded.
#include <cstdint>
#include <cstdlib>

#include "compress/ByteSink.h"
#include "compress/ByteSource.h"
#include "compress/Lzma.h"
#include "foundation/LogBase.h"

namespace {
class LzmaFuzzSink : public velmora::ByteSink {
public:
    bool sinkBytes(const unsigned char *, unsigned n, velmora::LogBase &) override
    {
        m_total += n;
        return m_total <= (1u << 20);
    }
    unsigned long long m_total = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    unsigned mode = data[0];
    velmora::MemoryByteSource src(data + 1, (unsigned)size - 1);
    LzmaFuzzSink sink;
    velmora::LogNull log;
    bool sizeFollows = (mode & 1) != 0;
    long long known = (mode & 2) ? (long long)((mode >> 2) * 4099) : -1;
    bool ok = velmora::LzmaCodec::LzmaDecodeLimited(sink, src, sizeFollows, known, 16u << 20, nullptr, log);
    if (ok && !sizeFollows && known >= 0 && sink.m_total != (unsigned long long)known)
        abort();
    return 0;
}
