// libFuzzer target of the conversion of a response body to UTF-8 text: see
// tests/http/ConnFuzzChecks.h.
#include <cstdlib>
#include <string>

#include "../tests/http/ConnFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vmfuzz::checkBodyUtf8(data, size))
        abort();
    return 0;
}
