// libFuzzer target of the POP3 STAT, LIST and UIDL parsers and the multi-line terminator
// test over arbitrary server bytes.
#include <cstdlib>

#include "../tests/mail/Pop3FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkPop3Reply(data, size))
        abort();
    return 0;
}
