// libFuzzer target of the TLS record reader: a suite selector, a version byte, then records
// (every protection mode, wrong MACs, bad padding, short and overlong fragments).
#include <cstdlib>

#include "../tests/tls/TlsRecordFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size > 200000)
        return 0;
    if (!vmfuzz::checkTlsRecords(data, size))
        abort();
    return 0;
}
