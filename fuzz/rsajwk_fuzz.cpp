// libFuzzer target: see tests/pubkey/RsaFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/pubkey/RsaFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!rsafuzz::checkRsaJwk(data, size))
        abort();
    return 0;
}
