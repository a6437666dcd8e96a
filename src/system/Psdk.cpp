/*
 * Reads the system clocks, sleeps, holds process-wide settings and fault counters, fetches two
 * texts from the system, and converts between 64-bit integers, their 32-bit halves and digit
 * strings. The settings and counters are separate atomics: a reader gets a whole value, but
 * relaxed access gives no ordering against other data. Tick counts come from the monotonic clock
 * unless a replacement function is stored, and the timed sleeps share one loop that survives
 * signals. The number routines keep no state and write into memory that the caller must size.
 */
#include "system/Psdk.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace velmora {

namespace {
std::atomic<unsigned int> g_ansiCodePage{65001};
std::atomic<unsigned int> g_oemCodePage{437};
std::atomic<unsigned int> g_badObjects{0};
std::atomic<unsigned int> g_corruptObjects{0};
std::atomic<unsigned int (*)()> g_tickSource{nullptr};
} // namespace

long long Psdk::getCurrentUnixTime()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (long long)ts.tv_sec;
}

long long Psdk::getCurrentTimestamp()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (long long)ts.tv_sec * 1000LL + ts.tv_nsec / 1000000L;
}

void Psdk::setTickSourceForTesting(unsigned int (*fn)())
{
    g_tickSource.store(fn);
}

unsigned int Psdk::getTickCount()
{
    // The pointer is loaded once, so a reset to null on another thread cannot fall between the
    // test and the call.
    if (unsigned int (*fn)() = g_tickSource.load(std::memory_order_relaxed))
        return fn();
    // Keeping the low 32 bits makes differences work across the wrap: from 0xFFFFFFFB to 5 the
    // unsigned difference is 10.
    return (unsigned int)(monotonicMs() & 0xFFFFFFFFULL);
}

unsigned long long Psdk::monotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (unsigned long long)ts.tv_sec * 1000ULL + (unsigned long long)(ts.tv_nsec / 1000000L);
}

void Psdk::sleepMs(int ms)
{
    if (ms <= 0)
        return;
    struct timespec req;
    // The split keeps tv_nsec below one second, as nanosleep demands: 1500 ms gives 1 s and
    // 500000000 ns.
    req.tv_sec = ms / 1000;
    req.tv_nsec = (long)(ms % 1000) * 1000000L;
    // Resume after signals until the whole interval has passed.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

void Psdk::vm_usleep(int us)
{
    // The division drops the remainder: 1999 sleeps 1 ms, and anything under 1000 returns without
    // sleeping.
    sleepMs(us / 1000);
}

unsigned int Psdk::getAnsiCodePage() { return g_ansiCodePage.load(std::memory_order_relaxed); }
unsigned int Psdk::getOemCodePage() { return g_oemCodePage.load(std::memory_order_relaxed); }
void Psdk::setAnsiCodePage(unsigned int codePage) { g_ansiCodePage.store(codePage, std::memory_order_relaxed); }
void Psdk::setOemCodePage(unsigned int codePage) { g_oemCodePage.store(codePage, std::memory_order_relaxed); }

void Psdk::badObjectFound(const char *) { g_badObjects.fetch_add(1, std::memory_order_relaxed); }
void Psdk::corruptObjectFound(const char *) { g_corruptObjects.fetch_add(1, std::memory_order_relaxed); }
void Psdk::assertInRange(unsigned int, unsigned int, unsigned int) {}
unsigned int Psdk::badObjectCount() { return g_badObjects.load(std::memory_order_relaxed); }
unsigned int Psdk::corruptObjectCount() { return g_corruptObjects.load(std::memory_order_relaxed); }

unsigned int PsdkWin32::formatMessage(int errorCode, char *buf, unsigned int bufLen)
{
    if (!buf || bufLen == 0)
        return 0;
    buf[0] = 0;
    // The GNU strerror_r returns a pointer that may or may not be buf.
    const char *msg = strerror_r(errorCode, buf, bufLen);
    if (msg != buf) {
        size_t n = strlen(msg);
        if (n >= bufLen)
            n = bufLen - 1;
        memmove(buf, msg, n);
        buf[n] = 0;
    }
    return (unsigned int)strlen(buf);
}

unsigned int PsdkWin32::getModuleFileName(char *buf, unsigned int bufLen)
{
    if (!buf || bufLen == 0)
        return 0;
    // readlink writes no terminator, so one byte is held back for the NUL added below.
    ssize_t n = readlink("/proc/self/exe", buf, bufLen - 1);
    if (n < 0) {
        buf[0] = 0;
        return 0;
    }
    buf[n] = 0;
    return (unsigned int)n;
}

long long vm64::StringToInt64(const char *s)
{
    if (!s)
        return 0;
    return std::strtoll(s, nullptr, 10);
}

void vm64::StringToDwords(const char *s, unsigned int &low, unsigned int &high)
{
    Int64ToDwords(StringToInt64(s), low, high);
}

long long vm64::DwordsToInt64(unsigned int low, unsigned int high)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return (long long)(((unsigned long long)high << 32) | low);
}

void vm64::Int64ToDwords(long long v, unsigned int &low, unsigned int &high)
{
    low = LowWord(v);
    high = HighWord(v);
}

unsigned int vm64::LowWord(long long v) { return (unsigned int)((unsigned long long)v & 0xFFFFFFFFULL); }
unsigned int vm64::HighWord(long long v) { return (unsigned int)((unsigned long long)v >> 32); }
bool vm64::TooBigForUnsigned32(long long v) { return HighWord(v) != 0; }
bool vm64::TooBigForSigned32(long long v) { return ((unsigned long long)v >> 31) != 0; }

unsigned int vm64::toUnsignedLong(long long v)
{
    // Negative and too large values both become 4294967295, which a caller cannot tell from that
    // number itself.
    return (v >= 0 && v <= 4294967295LL) ? (unsigned int)v : 4294967295U;
}

int vm64::toSignedInt(long long v)
{
    return (v >= -2147483647LL && v <= 2147483647LL) ? (int)v : 0;
}

void vm64::xtoa(long long v, char *out, unsigned int base, bool negative)
{
    if (!out)
        return;
    if (base < 2 || base > 36)
        base = 10;
    // Work in unsigned arithmetic so that the most negative value has a defined magnitude.
    unsigned long long u = negative ? (0ULL - (unsigned long long)v) : (unsigned long long)v;
    // Digits come out lowest first and are reversed into out. Base 2 needs up to 64 of them; the
    // do loop makes zero print as "0".
    char tmp[66];
    int n = 0;
    do {
        unsigned int d = (unsigned int)(u % base);
        tmp[n++] = (char)(d < 10 ? '0' + d : 'a' + (d - 10));
        u /= base;
    } while (u != 0 && n < 64);
    char *p = out;
    if (negative)
        *p++ = '-';
    while (n > 0)
        *p++ = tmp[--n];
    *p = 0;
}

char *vm64::itoa(long long v, char *out, int base)
{
    // Only base 10 gets a sign. Other bases show the two's complement bits, so -1 in base 16 is
    // sixteen f's.
    xtoa(v, out, (unsigned int)base, base == 10 && v < 0);
    return out;
}

long long vm64::fromOctalString(const char *s)
{
    if (!s)
        return 0;
    while (*s == ' ' || *s == '\t')
        s++;
    const char *end = s;
    while (*end && *end != ' ' && *end != '\t')
        end++;
    unsigned long long value = 0, power = 1;
    // Walks from the last character back with a growing power of 8: "17" gives 7 + 1 * 8 = 15. The
    // unsigned power wraps to 0 after 22 digits, so characters further left add nothing.
    for (const char *p = end; p > s;) {
        --p;
        value += (unsigned long long)(long long)(*p - '0') * power;
        power *= 8;
    }
    return (long long)value;
}

} // namespace velmora
