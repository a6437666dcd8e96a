// libFuzzer target: see tests/zip/SimpleArchiveFuzzCheck.h for the property checked.
#include <cstdlib>

#include "../tests/zip/SimpleArchiveFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    if (!vmfuzz::checkSimpleArchiveRead(data, size))
        abort();
    return 0;
}
