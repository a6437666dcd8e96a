// libFuzzer target: see tests/asn1/Asn1FuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/asn1/Asn1FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vmfuzz::checkAsnXml(data, size))
        abort();
    return 0;
}
