// libFuzzer target of the SFTP listing parsers: SSH_FXP_NAME replies at versions 3 and 6 and
// the listing and entry text forms (see tests/sftp/SftpNameFuzzChecks.h).
#include <cstdlib>

#include "../tests/sftp/SftpNameFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkSftpNameInput(data, size))
        abort();
    return 0;
}
