// libFuzzer target: see tests/pubkey/Ed25519FuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/pubkey/Ed25519FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!edfuzz::checkEd25519Key(data, size))
        abort();
    return 0;
}
