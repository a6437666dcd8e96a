// libFuzzer target: see tests/tls/Tls13FlightFuzzCheck.h for the input layout and the
// properties checked.
#include <cstdlib>

#include "../tests/tls/Tls13FlightFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vmfuzz::checkTls13Flight(data, size))
        abort();
    return 0;
}
