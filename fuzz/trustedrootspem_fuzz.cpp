// libFuzzer target: see tests/pkcs/TrustedRootsFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/pkcs/TrustedRootsFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!rootsfuzz::checkTrustedRootsPem(data, size))
        abort();
    return 0;
}
