// The operating-system services of Psdk that need more than the primitives: sleeping with an
// abort check, the user and host names, the SSH string reader, the UTF-8 C file opener, the
// legacy-provider stubs and the 64-bit routines that work on strings.
#include "system/Psdk.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pwd.h>
#include <unistd.h>

#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

// Process-wide caches of the two names. Filled once under a lock (concurrent first calls
// would only compute the same text twice, but the lock keeps the buffers race-free).
std::mutex g_nameLock;
bool g_gotUsername = false;
char g_username[400];
bool g_gotComputerName = false;
char g_computerName[256];

void copyBounded(char *dst, size_t cap, const char *src)
{
    size_t n = src ? strlen(src) : 0;
    if (n >= cap)
        n = cap - 1;
    if (n)
        memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace

void Psdk::sleepMsPm(int ms, ProgressMonitor *pm, LogBase &log)
{
    if (!pm) {
        sleepMs(ms);
        return;
    }
    while (ms > 0) {
        sleepMs(ms < 50 ? ms : 50);
        ms -= 50;
        if (pm->abortCheck(log))
            return;
    }
}

void Psdk::getUsername(StringBuffer &out)
{
    std::lock_guard<std::mutex> guard(g_nameLock);
    if (!g_gotUsername) {
        g_gotUsername = true;
        g_username[0] = 0;
        struct passwd pw;
        struct passwd *res = nullptr;
        long sz = sysconf(_SC_GETPW_R_SIZE_MAX);
        size_t bufLen = (sz > 0 && sz < 65536) ? (size_t)sz : 16384;
        char *buf = new (std::nothrow) char[bufLen];
        if (buf) {
            if (getpwuid_r(geteuid(), &pw, buf, bufLen, &res) == 0 && res && res->pw_name)
                copyBounded(g_username, sizeof(g_username), res->pw_name);
            delete[] buf;
        }
        if (!g_username[0]) {
            const char *env = getenv("USER");
            if (!env || !*env)
                env = getenv("LOGNAME");
            if (env)
                copyBounded(g_username, sizeof(g_username), env);
        }
    }
    out.append(g_username);
}

void Psdk::getComputerName(StringBuffer &out)
{
    out.clear();
    std::lock_guard<std::mutex> guard(g_nameLock);
    if (!g_gotComputerName) {
        g_gotComputerName = true;
        memset(g_computerName, 0, sizeof(g_computerName));
        if (gethostname(g_computerName, sizeof(g_computerName) - 1) != 0 || !g_computerName[0])
            copyBounded(g_computerName, sizeof(g_computerName), "localhost");
        g_computerName[sizeof(g_computerName) - 1] = 0;
    }
    out.append(g_computerName);
}

namespace {

// fopen through open(2): close-on-exec, no controlling terminal, and O_NONBLOCK for the open
// itself so that a FIFO without a peer cannot hang it (blocking I/O is restored after).
FILE *fopenCloexec(const char *path, const char *mode)
{
    int flags = 0;
    switch (mode[0]) {
    case 'r':
        flags = O_RDONLY;
        break;
    case 'w':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    for (const char *m = mode + 1; *m; ++m) {
        if (*m == '+')
            flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
        else if (*m == 'x')
            flags |= O_EXCL;
    }
    int fd = open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        return nullptr;
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    FILE *fp = fdopen(fd, mode);
    if (!fp) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return fp;
}

bool hasHighByte(const char *p, size_t limit)
{
    for (size_t i = 0; i < limit && p[i]; ++i)
        if ((unsigned char)p[i] >= 0x80)
            return true;
    return false;
}

// Converts the UTF-8 path to code page cp; false when that cannot be done exactly.
bool pathToCodePage(const char *utf8, unsigned cp, DataBuffer &out)
{
    LogNull nolog;
    EncodingConvert conv;
    out.clear();
    if (!conv.EncConvert(65001, (int)cp, (const unsigned char *)utf8, (unsigned)strlen(utf8), out, nolog))
        return false;
    return out.appendChar(0);
}

} // namespace

FILE *Psdk::vm_fopen(const char *path, const char *mode)
{
    if (!path || !mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    // A CR or LF in a path is a sign of text pasted into it: refuse rather than guess which
    // part was meant.
    if (strchr(path, '\r') || strchr(path, '\n')) {
        errno = EINVAL;
        return nullptr;
    }
    FILE *fp = fopenCloexec(path, mode);
    if (fp || errno != ENOENT)
        return fp;
    if (!hasHighByte(path, 400))
        return nullptr;
    unsigned cps[2] = {getAnsiCodePage(), getOemCodePage()};
    int lastErr = ENOENT;
    for (unsigned cp : cps) {
        if (cp == 65001)
            continue;
        DataBuffer conv;
        if (!pathToCodePage(path, cp, conv))
            continue;
        fp = fopenCloexec((const char *)conv.getData2(), mode);
        if (fp)
            return fp;
        lastErr = errno;
        if (lastErr != ENOENT)
            break;
    }
    errno = lastErr;
    return nullptr;
}

void Psdk::getSshString(const unsigned char **p, unsigned *n, const unsigned char **s, unsigned *len)
{
    if (s)
        *s = nullptr;
    if (!p || !n || !s || !len || !*p || *n < 4)
        return;
    const unsigned char *q = *p;
    *len = ((unsigned)q[0] << 24) | ((unsigned)q[1] << 16) | ((unsigned)q[2] << 8) | (unsigned)q[3];
    *p += 4;
    *n -= 4;
    if (*n < *len)
        return;
    *s = *p;
    *p += *len;
    *n -= *len;
}

// ---- legacy provider contexts: none on this platform ----

int PsdkWin32::cryptAcquireLegacyContextUtf8(uintptr_t *prov, const char *, const char *, unsigned, unsigned)
{
    if (prov)
        *prov = 0;
    errno = ENOSYS;
    return 0;
}

uintptr_t PsdkWin32::acquireDefaultLegacyContext()
{
    return 0;
}

int PsdkWin32::cryptAcquireLegacyContextUtf8_2(uintptr_t *prov, const char *container, const char *provider,
                                               int, const unsigned *, unsigned flags)
{
    return cryptAcquireLegacyContextUtf8(prov, container, provider, 1, flags);
}

uintptr_t PsdkWin32::cryptAcquireLegacyContextUtf8_3(uintptr_t *prov, const char *, unsigned, LogBase &log)
{
    if (prov)
        *prov = 0;
    log.LogError("Legacy cryptographic provider contexts are not available on this platform.");
    return 0;
}

// ---- 64-bit routines on strings ----

void vm64::Int64ToString(long long v, StringBuffer &out)
{
    char buf[80];
    xtoa(v, buf, 10, v < 0);
    out.append(buf);
}

namespace {
// Up to 8 hexadecimal digits as an unsigned value; parsing stops at the first other byte.
unsigned long long hexDigits(const char *p, size_t n)
{
    unsigned long long v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = (unsigned)(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = (unsigned)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = (unsigned)(c - 'A' + 10);
        else
            break;
        v = (v << 4) | d;
    }
    return v & 0xFFFFFFFFULL;
}
} // namespace

long long vm64::HexStrToInt64(const char *s)
{
    if (!s)
        return 0;
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
        s++;
    size_t n = strlen(s);
    while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        n--;
    if (n > 8) {
        // The high part keeps its last 8 digits (a longer high part cannot fit 32 bits).
        size_t highLen = n - 8;
        const char *high = s;
        if (highLen > 8) {
            high += highLen - 8;
            highLen = 8;
        }
        unsigned long long hi = hexDigits(high, highLen);
        unsigned long long lo = hexDigits(s + n - 8, 8);
        return (long long)((hi << 32) | lo);
    }
    return (long long)hexDigits(s, n);
}

} // namespace velmora
