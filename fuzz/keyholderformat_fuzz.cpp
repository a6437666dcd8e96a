// libFuzzer target: see tests/pubkey/KeyHolderFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/pubkey/KeyHolderFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!keyholderfuzz::checkKeyHolderFormat(data, size))
        abort();
    return 0;
}
