// libFuzzer target of the URL parser of the socket object (UrlObject::loadUrlUtf8).
#include <cstdlib>

#include "../tests/net/UrlCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkUrl(data, size))
        abort();
    return 0;
}
