// libFuzzer target of the SMTP EHLO capability parser over arbitrary server bytes.
#include <cstdlib>

#include "../tests/mail/SmtpFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkSmtpEhlo(data, size))
        abort();
    return 0;
}
