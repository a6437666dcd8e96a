// libFuzzer target: see tests/tls/TlsHandshakeFuzzCheck.h for the properties checked.
#include <cstdlib>

#include "../tests/tls/TlsHandshakeFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vmfuzz::checkTlsHandshake(data, size))
        abort();
    return 0;
}
