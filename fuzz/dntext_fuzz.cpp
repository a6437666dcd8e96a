// libFuzzer target: see tests/asn1/DnFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/asn1/DnFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vmfuzz::checkDnText(data, size))
        abort();
    return 0;
}
