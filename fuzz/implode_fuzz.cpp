// libFuzzer target for the implode decoder (zip method 6): the first byte picks the window and
// the tree count; the output is bounded by a limit and must respect it.
#include <cstdint>
#include <cstdlib>

#include "compress/Implode.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    velmora::Implode imp;
    imp.SetCompressedData(data + 1, (unsigned)size - 1);
    const unsigned long long limit = (data[0] & 4) ? 0 : (1u << 20);
    imp.setOutputLimit(limit);
    velmora::DataBuffer out;
    velmora::LogNull log;
    imp.UnImplode2((data[0] & 1) != 0, (data[0] & 2) != 0, log, out);
    if (limit && out.getSize() > limit)
        abort();
    return 0;
}
