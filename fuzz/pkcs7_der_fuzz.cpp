// libFuzzer target: see tests/pkcs/CmsFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/pkcs/CmsFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!cmsfuzz::checkPkcs7Der(data, size))
        abort();
    return 0;
}
