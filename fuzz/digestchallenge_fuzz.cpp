// libFuzzer target of the HTTP Digest challenge reader and answer writer.
#include <cstdlib>

#include "../tests/http/AuthFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkDigestChallenge(data, size))
        abort();
    return 0;
}
