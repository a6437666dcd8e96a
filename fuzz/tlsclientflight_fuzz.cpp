// libFuzzer target: see tests/tls/TlsServerFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/tls/TlsServerFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vmfuzz::checkTlsClientFlight(data, size))
        abort();
    return 0;
}
