// libFuzzer target of the SOCKS4, SOCKS5 and HTTP CONNECT reply readers: a selector byte,
// then the bytes a fake proxy answers with.
#include <cstdlib>

#include "../tests/net/ProxyReplyCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size > 100000)
        return 0;
    if (!vmfuzz::checkProxyReply(data, size))
        abort();
    return 0;
}
