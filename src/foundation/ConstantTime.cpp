#include "foundation/ConstantTime.h"

namespace velmora {

bool constantTimeEqual(const void *a, const void *b, size_t n)
{
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    // volatile keeps the compiler from stopping the loop at the first difference.
    volatile unsigned char diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff = (unsigned char)(diff | (x[i] ^ y[i]));
    return diff == 0;
}

bool constantTimeEqual(const void *a, size_t na, const void *b, size_t nb)
{
    return na == nb && constantTimeEqual(a, b, na);
}

} // namespace velmora
