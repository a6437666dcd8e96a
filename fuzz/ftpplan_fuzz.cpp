// libFuzzer target of the FTP upload-plan and done-list readers (a plan or a done list may
// come from a file).
#include <cstdlib>

#include "../tests/ftp/FtpPlanFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkFtpPlan(data, size))
        abort();
    return 0;
}
