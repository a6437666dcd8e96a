// libFuzzer target of the mail-queue file reader: the control header and LoadQueuedEmail.
#include <cstdlib>

#include "../tests/mail/MailQueueFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkQueueFile(data, size))
        abort();
    return 0;
}
