// libFuzzer target for the unshrink decoder (zip method 1): any input decodes or fails cleanly;
// the expansion of one code is bounded by the table, so the output stays proportional.
#include <cstdint>
#include <cstdlib>

#include "compress/Unshrink.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    velmora::Unshrink u;
    velmora::DataBuffer out;
    velmora::LogNull log;
    u.unshrink(data, (unsigned)size, out, log);
    // Each code of at least 9 bits expands to at most 8192 bytes.
    if (out.getSize() > (size * 8 / 9 + 1) * 8192ull)
        abort();
    return 0;
}
