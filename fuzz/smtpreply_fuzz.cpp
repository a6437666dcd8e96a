// libFuzzer target of the SMTP reply line reader over arbitrary server bytes.
#include <cstdlib>

#include "../tests/mail/SmtpFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkSmtpReply(data, size))
        abort();
    return 0;
}
