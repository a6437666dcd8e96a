// libFuzzer target: see tests/compress/FuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/compress/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vmfuzz::checkBzip2Header(data, size))
        abort();
    return 0;
}
