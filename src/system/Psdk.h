// Portability primitives: clocks, sleeping, code-page queries, the object-fault hooks that
// every failed validity check calls, thin wrappers over operating-system calls, and the
// 64-bit integer routines that need no other type.
//
// Linux layer: clocks come from clock_gettime (CLOCK_REALTIME for wall time,
// CLOCK_MONOTONIC for the tick counter), sleeping from nanosleep. The ANSI code page is
// 65001 (UTF-8) and the OEM code page 437 unless the process sets others; the setters work
// so that tests and applications can pin, for example, 1252.
//
// Timestamps are 64-bit: getCurrentTimestamp() stays correct past 2038-01-19.
#pragma once

#include <cstdint>
#include <cstdio>

namespace velmora {

class LogBase;
class ProgressMonitor;
class StringBuffer;

class Psdk {
public:
    virtual ~Psdk() {}

    // Current Unix time in seconds (64-bit).
    static long long getCurrentUnixTime();
    // Milliseconds since 1970-01-01 UTC (64-bit).
    static long long getCurrentTimestamp();
    // Milliseconds since an arbitrary start (system boot), unsigned 32-bit, wrapping after
    // about 49.7 days. Callers take differences modulo 2^32.
    static unsigned int getTickCount();
    // Milliseconds of the monotonic clock, 64-bit (no wrap), never replaced by the test tick
    // source: what a wait counts its time left with.
    static unsigned long long monotonicMs();
    // Replaces the tick counter with fn (null restores the system's). For tests of timed
    // behaviour such as heartbeats and rate meters; not locked.
    static void setTickSourceForTesting(unsigned int (*fn)());
    // Sleeps ms milliseconds; nothing for ms <= 0.
    static void sleepMs(int ms);
    // Sleeps us / 1000 milliseconds (the resolution callers rely on).
    static void vm_usleep(int us);

    // Code pages used for "ANSI" and "OEM" text. Defaults 65001 and 437.
    static unsigned int getAnsiCodePage();
    static unsigned int getOemCodePage();
    static void setAnsiCodePage(unsigned int codePage);
    static void setOemCodePage(unsigned int codePage);

    // Object-fault hooks: called by every failed validity check. They do nothing (a debugger
    // breakpoint goes here); the failing operation then returns false, 0 or null.
    static void badObjectFound(const char *where);
    static void corruptObjectFound(const char *where);
    static void assertInRange(unsigned int low, unsigned int high, unsigned int value);

    // Number of times the hooks above were called in this process (for tests and diagnostics).
    static unsigned int badObjectCount();
    static unsigned int corruptObjectCount();

    // ---- Operating-system services (PsdkServices.cpp) ----

    // Sleeps ms milliseconds. With a monitor the wait is cut into steps of at most 50 ms
    // and the monitor's abortCheck is asked after each step; the sleep ends at the first
    // abort (so at most about 50 ms after it was requested).
    static void sleepMsPm(int ms, ProgressMonitor *pm, LogBase &log);
    // Appends the login name of the effective user (getpwuid_r; $USER / $LOGNAME when the
    // user database has no entry). The first call fills a process-wide cache; a failed first
    // attempt caches an empty name.
    static void getUsername(StringBuffer &out);
    // Empties out and puts the host name in UTF-8 (gethostname; "localhost" when that fails).
    // Cached for the life of the process after the first call.
    static void getComputerName(StringBuffer &out);
    // Opens a C FILE* by a UTF-8 path (modes r, w, a with + and b; x for exclusive
    // creation); the descriptor is close-on-exec and the open never waits for the peer of a
    // FIFO. Null for a null
    // path or mode, and for a path holding a CR or LF (errno EINVAL): such a path is never
    // cut or guessed at. When the open fails with ENOENT and the path has a byte of 0x80 or
    // more in its first 400 bytes, the path converted to the ANSI code page, and then to the
    // OEM code page, is tried (only when those code pages are not UTF-8). errno tells the
    // error of the last attempt.
    static FILE *vm_fopen(const char *path, const char *mode);
    // Reads one SSH wire string (RFC 4251: 32-bit big-endian length, then the bytes) from
    // the cursor *p with *n bytes left. *s becomes null first. Fewer than 4 bytes: nothing
    // else changes. Otherwise the length is consumed; when that many bytes remain *s points
    // at them, *len holds the count and the cursor passes them, else *s stays null.
    static void getSshString(const unsigned char **p, unsigned *n, const unsigned char **s,
                             unsigned *len);
};

class PsdkWin32 {
public:
    virtual ~PsdkWin32() {}

    // The system's message text for an errno-style error code, written NUL-terminated into
    // buf (at most bufLen bytes). Returns the length written (0 when buf is null/empty).
    static unsigned int formatMessage(int errorCode, char *buf, unsigned int bufLen);
    // Full path of the running program (from /proc/self/exe), NUL-terminated into buf.
    // Returns the length written, 0 on failure.
    static unsigned int getModuleFileName(char *buf, unsigned int bufLen);

    // Legacy cryptographic-provider contexts. There are no such providers on this
    // platform: every acquisition fails (0, and *prov set to 0); the logging form logs
    // "Legacy cryptographic provider contexts are not available on this platform.".
    static int cryptAcquireLegacyContextUtf8(uintptr_t *prov, const char *container,
                                             const char *provider, unsigned type, unsigned flags);
    static uintptr_t acquireDefaultLegacyContext();
    static int cryptAcquireLegacyContextUtf8_2(uintptr_t *prov, const char *container,
                                               const char *provider, int count,
                                               const unsigned *types, unsigned flags);
    static uintptr_t cryptAcquireLegacyContextUtf8_3(uintptr_t *prov, const char *container,
                                                     unsigned flags, LogBase &log);
};

// 64-bit integer routines.
class vm64 {
public:
    virtual ~vm64() {}

    // Optional blanks and sign, then decimal digits (the C run time's atoll rules).
    static long long StringToInt64(const char *s);
    static void StringToDwords(const char *s, unsigned int &low, unsigned int &high);
    static long long DwordsToInt64(unsigned int low, unsigned int high);
    static void Int64ToDwords(long long v, unsigned int &low, unsigned int &high);
    static unsigned int LowWord(long long v);
    static unsigned int HighWord(long long v);
    static bool TooBigForUnsigned32(long long v);
    static bool TooBigForSigned32(long long v);
    static unsigned int toUnsignedLong(long long v);
    static int toSignedInt(long long v);
    // Digits of v in base (2..36, lower-case letters), "-" first and taken of -v when
    // negative; NUL-terminated. out needs room for 66 bytes.
    static void xtoa(long long v, char *out, unsigned int base, bool negative);
    static char *itoa(long long v, char *out, int base);
    // Octal digits read from the end of the first word of s (see the .cpp).
    static long long fromOctalString(const char *s);

    // Appends the decimal text of v.
    static void Int64ToString(long long v, StringBuffer &out);
    // s trimmed of blanks; more than 8 characters: the characters before the last 8 give
    // the high 32 bits and the last 8 the low 32 bits (hexadecimal each); otherwise the
    // whole text as an unsigned 32-bit hexadecimal value. 0 for null.
    static long long HexStrToInt64(const char *s);
};

} // namespace velmora
