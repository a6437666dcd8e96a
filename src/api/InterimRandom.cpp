#include "api/InterimRandom.h"

#include <cerrno>
#include <sys/random.h>

#include "foundation/DataBuffer.h"

namespace velmora {

bool _vmInterimRand::randomBytes(unsigned n, DataBuffer &out)
{
    if (n == 0)
        return true;
    unsigned char *p = out.getAppendPtr(n);
    if (!p)
        return false;
    unsigned got = 0;
    while (got < n) {
        ssize_t r = getrandom(p + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            DataBuffer::secureZero(p, got);
            return false;
        }
        got += (unsigned)r;
    }
    return out.addToSize(n);
}

} // namespace velmora
