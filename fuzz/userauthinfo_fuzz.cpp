// libFuzzer target: see tests/ssh/SshAuthFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/ssh/SshAuthFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!sshauthfuzz::checkUserAuthInfoRequest(data, size))
        abort();
    return 0;
}
