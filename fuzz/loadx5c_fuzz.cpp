// libFuzzer target: see tests/pki/ChainFuzzChecks.h for the property checked.
#include <cstdlib>

#include "../tests/pki/ChainFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vmfuzz::checkLoadX5C(data, size))
        abort();
    return 0;
}
