// libFuzzer target of the FTP reply parsers (reply grammar, PASV, EPSV, PORT "(only to", the
// 150 reply to RETR, SIZE/MDTM/PWD values, one-time-password challenge).
#include <cstdlib>

#include "../tests/ftp/FtpFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkFtpReply(data, size))
        abort();
    return 0;
}
