// libFuzzer target: see tests/pki/X509FuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/pki/X509FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vmfuzz::checkX509Load(data, size))
        abort();
    return 0;
}
