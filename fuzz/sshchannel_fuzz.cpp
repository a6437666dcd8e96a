// libFuzzer target: see tests/ssh/SshChannelFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/ssh/SshChannelFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 262144)
        return 0;
    if (!sshchanfuzz::checkChannelMessages(data, size))
        abort();
    return 0;
}
