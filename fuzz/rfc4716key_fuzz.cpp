// libFuzzer target: see tests/ssh/SshKeyFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/ssh/SshKeyFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!sshkeyfuzz::checkRfc4716(data, size))
        abort();
    return 0;
}
