#include "system/OsRandom.h"

#include <atomic>
#include "foundation/DataBuffer.h"

namespace velmora {

namespace {
std::atomic<bool> g_failForTesting{false};
}

void _vmOsRandom::setFailForTesting(bool fail)
{
    g_failForTesting.store(fail);
}

bool _vmOsRandom::fillRandomBytes(void *p, unsigned n)
{
    if (n == 0)
        return true;
    if (!p || g_failForTesting.load())
        return false;
    // The process-wide random source (a CSPRNG seeded from the kernel); it fails rather
    // than hand out predictable bytes.
    return processRandomBytes(n, static_cast<unsigned char *>(p));
}

bool _vmOsRandom::randomBytes(unsigned n, DataBuffer &out)
{
    if (n == 0)
        return true;
    unsigned char *p = out.getAppendPtr(n);
    if (!p)
        return false;
    if (!fillRandomBytes(p, n))
        return false;
    return out.addToSize(n);
}

int _vmOsRandom::randomInt(int lo, int hi, bool &ok)
{
    ok = true;
    if (hi <= lo)
        return lo;
    unsigned long long range = (unsigned long long)((long long)hi - (long long)lo) + 1ULL;
    // Rejection sampling over 32-bit words keeps the distribution exactly uniform.
    unsigned long long limit = (0x100000000ULL / range) * range;
    for (int tries = 0; tries < 64; ++tries) {
        unsigned int w = 0;
        if (!fillRandomBytes(&w, sizeof(w))) {
            ok = false;
            return lo;
        }
        if ((unsigned long long)w < limit)
            return (int)((long long)lo + (long long)((unsigned long long)w % range));
    }
    ok = false;
    return lo;
}

} // namespace velmora
