// libFuzzer target: see tests/tls/TlsCertCheckFuzz.h for the properties checked.
#include <cstdlib>

#include "../tests/tls/TlsCertCheckFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vmfuzz::checkTlsCertValidation(data, size))
        abort();
    return 0;
}
