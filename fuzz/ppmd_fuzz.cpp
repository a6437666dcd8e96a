// libFuzzer target for the PPMd variant I decoder (zip method 98): the first two bytes are the
// zip property word (order, memory size capped at 2 MB, restore method); the rest is the
// stream. Output is capped at 1 MiB by the decoder's limit, which must hold.
#include <cstdint>
#include <cstdlib>

#include "compress/ByteSink.h"
#include "compress/ByteSource.h"
#include "compress/PpmdI1.h"
#include "foundation/LogBase.h"

namespace {
class PpmdFuzzSink : public velmora::ByteSink {
public:
    bool sinkBytes(const unsigned char *, unsigned n, velmora::LogBase &) override
    {
        m_total += n;
        return true;
    }
    unsigned long long m_total = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    int order, mem, restore;
    velmora::PpmdI1Platform::parseZipWord((unsigned)data[0] | ((unsigned)data[1] << 8), order, mem, restore);
    mem = 1 + (mem & 1);
    velmora::MemoryByteSource src(data + 2, (unsigned)size - 2);
    PpmdFuzzSink sink;
    velmora::LogNull log;
    velmora::PpmdI1Platform p;
    p.setOutputLimit(1u << 20);
    p.DecodeSourceToOutput(restore, order, mem, src, sink, nullptr, log);
    if (sink.m_total > (1u << 20))
        abort();
    return 0;
}
