// libFuzzer target of the HTTP object's readers of server text: Cache-Control directives and
// the expiry rules, the choice among WWW-Authenticate challenges, LastModDate, URL variables.
#include <cstdlib>

#include "../tests/http/ObjFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkHttpObjInput(data, size))
        abort();
    return 0;
}
