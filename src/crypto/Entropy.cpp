// Operating-system entropy (see Entropy.h).
#include "crypto/Entropy.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "foundation/LogBase.h"

namespace velmora {

namespace {

// Process-wide state behind the test hooks. Relaxed access is enough, as no other data is
// published through these variables.
std::atomic<bool> g_entropyFail(false);
std::atomic<bool> g_noGetrandom(false);
std::atomic<unsigned int> g_urandomCount(0);

enum EntropyOutcome { kEntropyOk, kEntropyUnavailable, kEntropyFailed };

// getrandom(2) until all n bytes are there. kEntropyUnavailable when the system call does
// not exist or is refused, so that the caller may try the device instead.
EntropyOutcome readGetrandom(unsigned char *out, unsigned int n, int &err)
{
    if (g_noGetrandom.load(std::memory_order_relaxed)) return kEntropyUnavailable;
    unsigned int done = 0;
    while (done < n) {
        // A call may deliver fewer bytes than asked: with n = 600 and 256 returned, the next call
        // asks for 344 at out + 256.
        const ssize_t r = getrandom(out + done, n - done, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno;
            // Bytes already fetched do not matter here: readUrandom starts again at out[0] and
            // fills the whole range.
            if (err == ENOSYS || err == EPERM) return kEntropyUnavailable;
            return kEntropyFailed;
        }
        // Without this, a source that keeps returning 0 would hold the loop forever. A return of 0
        // sets no errno, so EIO stands in as the error to log.
        if (r == 0) {
            err = EIO;
            return kEntropyFailed;
        }
        done += (unsigned int)r;
    }
    return kEntropyOk;
}

// /dev/urandom, read until all n bytes are there.
EntropyOutcome readUrandom(unsigned char *out, unsigned int n, int &err)
{
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of a program that another thread may start during the
        // read.
        fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        err = errno;
        return kEntropyFailed;
    }
    unsigned int done = 0;
    EntropyOutcome res = kEntropyOk;
    while (done < n) {
        const ssize_t r = read(fd, out + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno;
            res = kEntropyFailed;
            break;
        }
        if (r == 0) {
            err = EIO;
            res = kEntropyFailed;
            break;
        }
        done += (unsigned int)r;
    }
    close(fd);
    // Counted per completed request, not per read call; a failed one leaves the count alone.
    if (res == kEntropyOk) g_urandomCount.fetch_add(1, std::memory_order_relaxed);
    return res;
}

// source names the last provider tried, for the caller's log. On failure the buffer is zeroed, so
// a partly filled one cannot pass for random bytes.
bool fill(unsigned char *out, unsigned int n, int &err, const char *&source)
{
    source = "getrandom";
    if (g_entropyFail.load(std::memory_order_relaxed)) {
        err = EIO;
        memset(out, 0, n);
        return false;
    }
    EntropyOutcome r = readGetrandom(out, n, err);
    if (r == kEntropyUnavailable) {
        source = "/dev/urandom";
        r = readUrandom(out, n, err);
    }
    if (r != kEntropyOk) {
        memset(out, 0, n);
        return false;
    }
    return true;
}

} // namespace

bool _vmEntropy::getEntropy(unsigned int n, unsigned char *out)
{
    if (!out) return false;
    if (n == 0) return true;
    int err = 0;
    const char *source = nullptr;
    return fill(out, n, err, source);
}

bool _vmEntropy::getEntropy(int n, bool flag, unsigned char *out, LogBase &log)
{
    (void)flag;
    // Checked before the cast below, where -1 would turn into 4294967295.
    if (n < 0 || !out) return false;
    if (n == 0) return true;
    int err = 0;
    const char *source = nullptr;
    if (fill(out, (unsigned int)n, err, source)) return true;
    // Opened only after a failure, so successful requests add nothing to the log.
    LogContextExitor ctx(log, "getEntropy");
    log.LogError("The operating system did not deliver random bytes.");
    log.LogData("source", source);
    log.LogDataLong("errno", err);
    return false;
}

void _vmEntropy::setFailForTesting(bool fail) { g_entropyFail.store(fail); }

void _vmEntropy::setDisableGetrandomForTesting(bool disable) { g_noGetrandom.store(disable); }

unsigned int _vmEntropy::urandomFallbackCount() { return g_urandomCount.load(); }

} // namespace velmora
