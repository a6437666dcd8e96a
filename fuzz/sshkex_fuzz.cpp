// libFuzzer target: see tests/ssh/SshFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/ssh/SshFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!sshfuzz::checkKexParsers(data, size))
        abort();
    return 0;
}
