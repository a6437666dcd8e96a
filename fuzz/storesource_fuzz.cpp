// libFuzzer target: see tests/wincrypt/StoreFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/wincrypt/StoreFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 262144)
        return 0;
    if (!vmfuzz::checkStoreSource(data, size))
        abort();
    return 0;
}
