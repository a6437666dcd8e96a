// The two library hooks that the cross-compiled digest code names and the stub does not
// otherwise link: wiping memory, and the string growth of a helper the stub never calls.
#include <windows.h>

#include "crypto/DigestCommon.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace digest {
void secureZero(void *p, size_t n)
{
    if (p && n)
        SecureZeroMemory(p, n);
}
} // namespace digest

// Md5.cpp's hex helper appends to a StringBuffer; the stub never calls it, so growth fails.
bool StringBuffer::expectNumBytes(unsigned int) { return false; }

} // namespace velmora
