// libFuzzer target: see tests/pki/CertFuzzChecks.h for the property checked.
#include <cstdlib>

#include "../tests/pki/CertFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vmfuzz::checkCertBinary(data, size))
        abort();
    return 0;
}
