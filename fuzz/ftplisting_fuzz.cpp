// libFuzzer target of the FTP listing parsers (style detection, Unix, DOS-like, OpenVMS,
// NetWare, the mainframe and exchange styles, MLSD facts, NLST).
#include <cstdlib>

#include "../tests/ftp/FtpListingFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkFtpListing(data, size))
        abort();
    return 0;
}
