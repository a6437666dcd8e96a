// libFuzzer target: see tests/pki/ChainFuzzChecks.h for the property checked.
#include <cstdlib>

#include "api/VmSettings.h"
#include "../tests/pki/ChainFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    // Issuers come from the input alone, not from the stores' memory lookups.
    VmSettings::m_autoSearchWinCertStores = false;
    if (!vmfuzz::checkChainBuild(data, size))
        abort();
    return 0;
}
