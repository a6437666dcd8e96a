// libFuzzer target: see tests/pubkey/DsaFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/pubkey/DsaFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!dsafuzz::checkDsaSig(data, size))
        abort();
    return 0;
}
