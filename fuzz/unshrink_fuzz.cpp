// libFuzzer target: see tests/compress/LegacyFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/compress/LegacyFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!vmlegacyfuzz::checkUnshrink(data, size))
        abort();
    return 0;
}
