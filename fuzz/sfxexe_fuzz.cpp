// libFuzzer target: see tests/zip/SfxExeFuzzCheck.h for the property checked.
#include <cstdlib>

#include "../tests/zip/SfxExeFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    if (!vmfuzz::checkSfxExe(data, size))
        abort();
    return 0;
}
