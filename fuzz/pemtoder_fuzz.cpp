// libFuzzer target: see tests/pkcs/PkcsFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/pkcs/PkcsFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!pkcsfuzz::checkPemToDer(data, size))
        abort();
    return 0;
}
