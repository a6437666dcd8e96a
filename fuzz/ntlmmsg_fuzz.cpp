// libFuzzer target of the NTLM message decoders (Type 1, 2 and 3) and of the Type 3 answer to
// an arbitrary Type 2: a selector byte, then the message bytes.
#include <cstdlib>

#include "../tests/http/AuthFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkNtlmMessage(data, size))
        abort();
    return 0;
}
