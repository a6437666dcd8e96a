// libFuzzer target of the MX/TXT reply walk: arbitrary DNS reply bytes.
#include <cstdlib>

#include "../tests/net/DnsReplyCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkDnsReply(data, size))
        abort();
    return 0;
}
