// libFuzzer target of the request object's XML reader (ClsHttpRequest::FromXml): a failed
// read leaves the request as it was, a read request survives its own XML round trip, and the
// request renders as text or fails cleanly.
#include <cstdlib>

#include "../tests/http/RequestObjFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkRequestObjXml(data, size))
        abort();
    return 0;
}
