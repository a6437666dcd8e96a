// libFuzzer target of the POP3 transfer-to-e-mail conversion (terminator, dot-stuffing,
// MIME) over arbitrary server bytes.
#include <cstdlib>

#include "../tests/mail/Pop3FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkPop3Mime(data, size))
        abort();
    return 0;
}
