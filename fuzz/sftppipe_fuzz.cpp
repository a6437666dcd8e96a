// libFuzzer target of the download pipeline: DATA and STATUS replies split at random over
// channel-data messages, against the READ slot table (see tests/sftp/SftpPipelineFuzzChecks.h).
#include <cstdlib>

#include "../tests/sftp/SftpPipelineFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkSftpPipelineInput(data, size))
        abort();
    return 0;
}
