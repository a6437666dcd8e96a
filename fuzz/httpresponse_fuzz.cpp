// libFuzzer target of the HTTP response header reader and body framing (length, chunked
// coding, close) with gzip removal: see tests/http/ConnFuzzChecks.h.
#include <cstdlib>
#include <string>

#include "../tests/http/ConnFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 262144)
        return 0;
    if (!vmfuzz::checkHttpResponse(data, size))
        abort();
    return 0;
}
