// libFuzzer target: see tests/pubkey/EccFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/pubkey/EccFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    if (!eccfuzz::checkEccSig(data, size))
        abort();
    return 0;
}
