// The process-wide random source (see Random.h).
#include "crypto/Random.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "crypto/Entropy.h"
#include "crypto/Fortuna.h"
#include "crypto/Sha2.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "system/OsRandom.h"

namespace velmora {

namespace {

// Fresh operating-system entropy goes into the generator after this many draws or bytes.
const unsigned int kRefreshDraws = 1024;
const unsigned long long kRefreshBytes = 16ull * 1024 * 1024;
// One generator read is at most this long (each read renews the generator key).
const unsigned int kMaxReadChunk = 1024 * 1024;

enum { kNotStarted = 0, kStarted = 1, kFinalized = 2 };

// Guards starting, finalizing and resetting (constant-initialised, so usable from any static
// constructor and from any number of threads at once).
std::mutex g_startMutex;
std::atomic<int> g_state(kNotStarted);
// The lock over the generator and the counter. Created by the first start and never freed:
// a thread that read the state just before a cleanupMemory still finds a valid lock, and
// then sees that the generator is gone.
VelmoraCritSec *g_lock = nullptr;
_vmPrngFortuna *g_gen = nullptr;
unsigned int g_counter32 = 1;
unsigned int g_drawsSinceRefresh = 0;
unsigned long long g_bytesSinceRefresh = 0;

// Fork detection. g_forkMark points into a page that the kernel zeroes in a child process
// (MADV_WIPEONFORK); the byte is 1 while the generator state belongs to this process. Without
// that page, the process id recorded at seeding is compared instead.
volatile unsigned char *g_forkMark = nullptr;
pid_t g_seedPid = 0;

void setupForkMark()
{
    g_seedPid = getpid();
#ifdef MADV_WIPEONFORK
    if (!g_forkMark) {
        const long pageSize = sysconf(_SC_PAGESIZE);
        const size_t len = pageSize > 0 ? (size_t)pageSize : 4096;
        void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            if (madvise(p, len, MADV_WIPEONFORK) == 0) {
                g_forkMark = static_cast<volatile unsigned char *>(p);
            } else {
                munmap(p, len);
            }
        }
    }
#endif
    if (g_forkMark) *g_forkMark = 1;
}

bool forkedSinceSeed()
{
    if (g_forkMark) return *g_forkMark == 0;
    return getpid() != g_seedPid;
}

// Process id, thread id (gettid) and both clocks, mixed into the generator beside the
// entropy when it is seeded: they make two processes that somehow received the same seed
// still differ. They are never counted as entropy and never used alone.
void mixPersonalization(_vmPrngFortuna &gen, LogBase &log)
{
    struct {
        long long pid, tid;
        struct timespec mono, real;
    } p;
    memset(&p, 0, sizeof(p));
    p.pid = (long long)getpid();
    p.tid = (long long)syscall(SYS_gettid);
    clock_gettime(CLOCK_MONOTONIC, &p.mono);
    clock_gettime(CLOCK_REALTIME, &p.real);
    gen.reseedWith(reinterpret_cast<const unsigned char *>(&p), (unsigned int)sizeof(p), false, log);
}

// Mixes 32 fresh operating-system bytes into the generator. Lock held.
bool mixFreshEntropy(const unsigned char *extra, unsigned int extraLen, LogBase &log)
{
    unsigned char seed[32 + 32];
    if (!_vmEntropy::getEntropy(32, true, seed, log)) return false;
    unsigned int n = 32;
    if (extra && extraLen) {
        // The caller's material enters through its digest, beside the fresh bytes.
        _vmSha2::calcSha256_bytes(extra, extraLen, seed + 32);
        n = 64;
    }
    const bool ok = g_gen->reseedWith(seed, n, true, log);
    DataBuffer::secureZero(seed, sizeof(seed));
    if (ok) {
        g_drawsSinceRefresh = 0;
        g_bytesSinceRefresh = 0;
    }
    return ok;
}

// Before a draw (lock held): a child process of a fork must not continue its parent's
// stream, and the generator takes fresh entropy at regular intervals.
bool maintain(LogBase &log)
{
    if (forkedSinceSeed()) {
        mixPersonalization(*g_gen, log);
        if (!mixFreshEntropy(nullptr, 0, log)) {
            log.LogError("No fresh entropy for the random generator after fork.");
            return false;
        }
        setupForkMark();
        return true;
    }
    if (g_drawsSinceRefresh >= kRefreshDraws || g_bytesSinceRefresh >= kRefreshBytes) {
        if (!mixFreshEntropy(nullptr, 0, log)) {
            log.LogError("No fresh entropy for the random generator.");
            return false;
        }
    }
    return true;
}

// Starts the source. False when finalized or when no seed can be had; a later call tries
// again in the latter case.
bool startSource(LogBase &log)
{
    std::lock_guard<std::mutex> guard(g_startMutex);
    const int st = g_state.load(std::memory_order_acquire);
    if (st == kStarted) return true;
    if (st == kFinalized) {
        log.LogError("Random number generator already finalized.");
        log.logCommonError(1);
        return false;
    }
    if (!g_lock) {
        g_lock = VelmoraCritSec::createNewCritSec();
        if (!g_lock) {
            log.LogError("Failed to create critical section.");
            return false;
        }
    }
    _vmPrngFortuna *gen = _vmPrngFortuna::createNewObject();
    if (!gen) {
        log.LogError("Failed to create the random generator.");
        return false;
    }
    unsigned char seed[32];
    if (!_vmEntropy::getEntropy(32, true, seed, log)) {
        log.LogError("No entropy from the operating system: the random generator cannot start.");
        delete gen;
        return false;
    }
    bool ok = gen->prng_start(log) && gen->prng_addEntropy(seed, 32, log) && gen->prng_ready(log) &&
              gen->isSeeded();
    if (ok) mixPersonalization(*gen, log);
    DataBuffer::secureZero(seed, sizeof(seed));
    if (!ok) {
        log.LogError("Failed to seed the random generator.");
        delete gen;
        return false;
    }
    CritSecExitor lock(g_lock);
    g_gen = gen;
    g_drawsSinceRefresh = 0;
    g_bytesSinceRefresh = 0;
    setupForkMark();
    g_state.store(kStarted, std::memory_order_release);
    return true;
}

// The common draw: n bytes into out. After finalization, straight from the kernel.
bool drawBytes(unsigned int n, unsigned char *out, LogBase &log)
{
    if (n == 0) return true;
    int st = g_state.load(std::memory_order_acquire);
    if (st == kFinalized) return _vmEntropy::getEntropy((int)n, true, out, log);
    if (st != kStarted && !startSource(log)) {
        if (g_state.load(std::memory_order_acquire) == kFinalized)
            return _vmEntropy::getEntropy((int)n, true, out, log);
        memset(out, 0, n);
        return false;
    }
    {
        CritSecExitor lock(g_lock);
        if (g_gen) {
            bool ok = maintain(log);
            unsigned int done = 0;
            while (ok && done < n) {
                const unsigned int k = (n - done) < kMaxReadChunk ? (n - done) : kMaxReadChunk;
                ok = g_gen->readRaw(k, out + done, log);
                done += k;
            }
            if (!ok) {
                memset(out, 0, n);
                return false;
            }
            g_drawsSinceRefresh += 1;
            g_bytesSinceRefresh += n;
            return true;
        }
    }
    // The generator went away between the state check and the lock.
    if (g_state.load(std::memory_order_acquire) == kFinalized)
        return _vmEntropy::getEntropy((int)n, true, out, log);
    memset(out, 0, n);
    return false;
}

} // namespace

bool VelmoraRand::checkInitialize2(LogBase &log)
{
    const int st = g_state.load(std::memory_order_acquire);
    if (st == kStarted) return true;
    return startSource(log);
}

bool VelmoraRand::checkInitialize()
{
    LogNull log;
    return checkInitialize2(log);
}

bool VelmoraRand::randomUnsignedLong2(unsigned int &out)
{
    unsigned char b[4];
    LogNull log;
    out = 0;
    if (!drawBytes(4, b, log)) return false;
    out = (unsigned int)b[0] | ((unsigned int)b[1] << 8) | ((unsigned int)b[2] << 16) | ((unsigned int)b[3] << 24);
    return true;
}

unsigned int VelmoraRand::randomUnsignedLong()
{
    unsigned int v = 0;
    randomUnsignedLong2(v);
    return v;
}

int VelmoraRand::randomInt(int lo, int hi)
{
    if (lo >= hi) return lo;
    const unsigned long long range = (unsigned long long)((long long)hi - (long long)lo) + 1ull;
    // Rejection sampling: accept only draws below the largest multiple of range.
    const unsigned long long limit = (1ull << 32) - ((1ull << 32) % range);
    for (int tries = 0; tries < 64; ++tries) {
        unsigned int x = 0;
        if (!randomUnsignedLong2(x)) return lo;
        if ((unsigned long long)x < limit) return (int)((long long)lo + (long long)(x % range));
    }
    return lo;
}

bool VelmoraRand::randomBytes(unsigned int n, unsigned char *out)
{
    if (!out) return false;
    LogNull log;
    return drawBytes(n, out, log);
}

bool VelmoraRand::randomBytes(unsigned int n, DataBuffer &buf)
{
    LogNull log;
    if (n == 0) return true;
    unsigned char *p = buf.getAppendPtr(n);
    if (!p) return false;
    if (!drawBytes(n, p, log)) return false;
    return buf.addToSize(n);
}

bool VelmoraRand::randomBytes2(unsigned int n, DataBuffer &buf, LogBase &log)
{
    if (n == 0) return true;
    unsigned char *p = buf.getAppendPtr(n);
    if (p && drawBytes(n, p, log) && buf.addToSize(n)) return true;
    log.LogError("Failed to generate random bytes.");
    return false;
}

bool VelmoraRand::randomEncoded(unsigned int n, const char *encoding, StringBuffer &out)
{
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!randomBytes(n, bytes)) return false;
    StringBuffer text;
    if (!DataBuffer::encodeDB2(encoding, bytes.getData2(), bytes.getSize(), text)) return false;
    return out.append(text);
}

bool VelmoraRand::randomNonZeroBytes2(unsigned int n, DataBuffer &buf, LogBase &log)
{
    if (n == 0) return true;
    unsigned char *p = buf.getAppendPtr(n);
    if (!p) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    unsigned int have = 0;
    unsigned char batch[256];
    // Each batch of 256 bytes has about one zero; a thousand batches in a row without
    // progress cannot come from a working generator.
    int idle = 0;
    while (have < n) {
        const unsigned int want = (n - have) + (n - have) / 64 + 8;
        const unsigned int k = want < sizeof(batch) ? want : (unsigned int)sizeof(batch);
        if (!drawBytes(k, batch, log)) {
            DataBuffer::secureZero(p, have);
            log.LogError("Failed to generate random bytes.");
            return false;
        }
        const unsigned int before = have;
        for (unsigned int i = 0; i < k && have < n; ++i) {
            if (batch[i] != 0) p[have++] = batch[i];
        }
        if (have == before && ++idle > 1000) {
            DataBuffer::secureZero(p, have);
            log.LogError("Generated zeros instead of random bytes.");
            return false;
        }
    }
    DataBuffer::secureZero(batch, sizeof(batch));
    return buf.addToSize(n);
}

unsigned int VelmoraRand::getUniqueCounter32()
{
    if (g_state.load(std::memory_order_acquire) != kStarted && !checkInitialize()) return 0;
    CritSecExitor lock(g_lock);
    if (!g_gen) return 0;
    unsigned int v = g_counter32++;
    if (v == 0) {
        v = 1;
        g_counter32 = 2;
    }
    return v;
}

bool VelmoraRand::reseed(const DataBuffer &seed)
{
    if (!g_lock) return false;
    CritSecExitor lock(g_lock);  // re-entrant: callers that hold it already are fine
    if (!g_gen) return false;
    LogNull log;
    return mixFreshEntropy(seed.getData2(), seed.getSize(), log);
}

bool VelmoraRand::prngReseed(const DataBuffer &seed)
{
    LogNull log;
    if (g_state.load(std::memory_order_acquire) != kStarted && !startSource(log)) return false;
    CritSecExitor lock(g_lock);
    if (!g_gen) return false;
    if (reseed(seed)) return true;
    // No fresh entropy: the caller's bytes still go in (they cannot weaken the state), and
    // the reseed is reported as failed.
    if (seed.getSize()) {
        unsigned char d[32];
        _vmSha2::calcSha256_bytes(seed.getData2(), seed.getSize(), d);
        g_gen->reseedWith(d, 32, false, log);
        DataBuffer::secureZero(d, sizeof(d));
    }
    return false;
}

bool VelmoraRand::prngImportEntropy(const StringBuffer &base64, LogBase &log)
{
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!bytes.appendEncoded(base64.getString(), "base64")) {
        log.LogError("Failed to import base64 entropy for R250");
        return false;
    }
    return prngReseed(bytes);
}

bool VelmoraRand::prngExportEntropy(StringBuffer &out, LogBase &log)
{
    out.clear();
    if (g_state.load(std::memory_order_acquire) != kStarted) {
        if (g_state.load(std::memory_order_acquire) == kFinalized || !startSource(log)) return false;
    }
    unsigned char b[32];
    if (!drawBytes(32, b, log)) return false;
    const bool ok = DataBuffer::encodeDB2("base64", b, 32, out);
    DataBuffer::secureZero(b, sizeof(b));
    return ok;
}

void VelmoraRand::cleanupMemory()
{
    std::lock_guard<std::mutex> guard(g_startMutex);
    if (g_state.load(std::memory_order_acquire) != kStarted) return;
    g_state.store(kFinalized, std::memory_order_release);
    CritSecExitor lock(g_lock);
    delete g_gen;
    g_gen = nullptr;
}

bool VelmoraRand::isFinalized() { return g_state.load() == kFinalized; }

bool VelmoraRand::isStarted() { return g_state.load() == kStarted; }

void VelmoraRand::resetForTesting()
{
    std::lock_guard<std::mutex> guard(g_startMutex);
    if (g_lock) {
        CritSecExitor lock(g_lock);
        delete g_gen;
        g_gen = nullptr;
    }
    g_state.store(kNotStarted, std::memory_order_release);
}

unsigned int VelmoraRand::drawsSinceRefreshForTesting()
{
    if (!g_lock) return 0;
    CritSecExitor lock(g_lock);
    return g_drawsSinceRefresh;
}

// ---- _vmPrngR250 ----

_vmPrngR250::_vmPrngR250() { m_entropy.setSecure(true); }

_vmPrngR250::~_vmPrngR250() { m_entropy.secureClear(); }

_vmPrngR250 *_vmPrngR250::createNewObject() { return new (std::nothrow) _vmPrngR250(); }

bool _vmPrngR250::prng_start(LogBase &) { return true; }

bool _vmPrngR250::prng_addEntropy(const unsigned char *data, unsigned int n, LogBase &)
{
    if (!data || n == 0) return true;
    CritSecExitor lock(this);
    return m_entropy.append(data, n);
}

bool _vmPrngR250::prng_ready(LogBase &log)
{
    CritSecExitor lock(this);
    const bool ok = VelmoraRand::prngReseed(m_entropy);
    m_entropy.secureClear();
    if (!ok) log.LogError("Failed to reseed the random generator.");
    return ok;
}

bool _vmPrngR250::prng_read(unsigned int n, DataBuffer &out, LogBase &log)
{
    return VelmoraRand::randomBytes2(n, out, log);
}

bool _vmPrngR250::prng_importEntropy(const StringBuffer &base64, LogBase &log)
{
    return VelmoraRand::prngImportEntropy(base64, log);
}

bool _vmPrngR250::prng_exportEntropy(StringBuffer &out, LogBase &log)
{
    return VelmoraRand::prngExportEntropy(out, log);
}

// The portability layer's random bytes (declared in system/OsRandom.h) come from here.
bool _vmOsRandom::processRandomBytes(unsigned n, unsigned char *out)
{
    return VelmoraRand::randomBytes(n, out);
}

} // namespace velmora
