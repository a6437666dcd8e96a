// libFuzzer target: see tests/pubkey/SshKeyFileFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/pubkey/SshKeyFileFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!sshkeyfilefuzz::checkPuttyKey(data, size))
        abort();
    return 0;
}
