// getrandom(2)-backed random bytes (see InterimRandom.h).
#include "crypto/InterimRandom.h"

#include <cerrno>

#include <sys/random.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

bool InterimRandom::randomBytes(unsigned int n, unsigned char *out)
{
    if (!out) return false;
    unsigned done = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop continues behind those already
    // written.
    while (done < n) {
        const ssize_t r = getrandom(out + done, n - done, 0);
        if (r < 0) {
            // A signal interrupted the call before it delivered anything; done is unchanged and
            // the same range is requested again.
            if (errno == EINTR) continue;
            return false;
        }
        done += (unsigned)r;
    }
    return true;
}

bool InterimRandom::randomBytes(unsigned int n, DataBuffer &buf)
{
    if (n == 0) return true;
    unsigned char *p = buf.getAppendPtr(n);
    // The size grows only after the fill has succeeded, so a failed fill adds no bytes to the
    // buffer's content.
    if (!p || !randomBytes(n, p)) return false;
    return buf.addToSize(n);
}

bool InterimRandom::randomBytes2(unsigned int n, DataBuffer &buf, LogBase &log)
{
    if (randomBytes(n, buf)) return true;
    log.LogError("Failed to generate random bytes.");
    return false;
}

} // namespace velmora
