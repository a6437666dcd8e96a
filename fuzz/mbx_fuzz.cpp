// libFuzzer target of the mail manager's mbox reader (ClsMailMan::mboxToBundle, the body of
// LoadMbx).
#include <cstdlib>

#include "../tests/mail/MbxFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (!vmfuzz::checkMbx(data, size))
        abort();
    return 0;
}
