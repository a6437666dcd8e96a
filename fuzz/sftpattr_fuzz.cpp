// libFuzzer target of the SFTP parsers: packet reassembly over random message boundaries,
// SSH_FXP_VERSION and its extensions, SSH_FXP_STATUS, ATTRS of versions 3 to 6 and the
// attribute text form (see tests/sftp/SftpFuzzChecks.h).
#include <cstdlib>

#include "../tests/sftp/SftpFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkSftpInput(data, size))
        abort();
    return 0;
}
