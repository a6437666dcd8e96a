// libFuzzer target: see tests/pkcs/CertVaultFuzzChecks.h for the properties checked.
#include <cstdlib>

#include "../tests/pkcs/CertVaultFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!vaultfuzz::checkCertVault(data, size))
        abort();
    return 0;
}
