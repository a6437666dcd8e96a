// CRC-32 (see Crc32.h).
#include "compress/Crc32.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/XString.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Computes CRC-32 over memory blocks, streams and files. The bytes reach regUpdate, which works on
// the inverted register: the multiple-of-16 part of a long run goes to a carry-less multiplication
// kernel when the CPU and the process-wide cap allow it, and crcTableUpdate finishes the rest. The
// streaming object keeps the register between calls, while the static functions invert it on the
// way in and out. Every path relies on one shared table set, which also records the CPU features.
#define VM_CRC_HAVE_CLMUL 1
#endif






namespace velmora {

namespace {

struct CrcTables {
    uint32_t t[16][256];
    bool clmul;
    bool avx;

    CrcTables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Eight shifts run one byte through the polynomial. For i = 128 the first seven only
            // move the bit down to 1, and the eighth finds it set and leaves 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
            t[0][i] = c;
        }
        // t[k][i] is the effect of byte i followed by k zero bytes. Each table is derived from the
        // one before it, so k has to ascend.
        for (int k = 1; k < 16; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        clmul = false;
        avx = false;
#ifdef VM_CRC_HAVE_CLMUL
        // Needed before the feature queries in case the tables are first built from a static
        // constructor.
        __builtin_cpu_init();
        clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
        // avx implies clmul, so regUpdate can test clmul alone before it chooses between the
        // kernels.
        avx = clmul && __builtin_cpu_supports("avx");
#endif
    }
};

const CrcTables &tables()
{
    static const CrcTables t;
    return t;
}

inline uint32_t load32le(const unsigned char *p)
{
    // Assembling single bytes gives the same value on any host and needs no alignment: 01 02 03 04
    // becomes 0x04030201.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Table path on the running (inverted) register.
uint32_t crcTableUpdate(uint32_t reg, const unsigned char *p, unsigned long long len)
{
    const CrcTables &T = tables();
    while (len >= 16) {
        // The 32-bit register overlaps only the first four bytes, so it is mixed into a alone. The
        // first byte has fifteen more behind it in the block and uses t[15]; the last has none and
        // uses t[0].
        uint32_t a = reg ^ load32le(p);
        uint32_t b = load32le(p + 4);
        uint32_t c = load32le(p + 8);
        uint32_t d = load32le(p + 12);
        reg = T.t[15][a & 0xFF] ^ T.t[14][(a >> 8) & 0xFF] ^ T.t[13][(a >> 16) & 0xFF] ^ T.t[12][a >> 24] ^
              T.t[11][b & 0xFF] ^ T.t[10][(b >> 8) & 0xFF] ^ T.t[9][(b >> 16) & 0xFF] ^ T.t[8][b >> 24] ^
              T.t[7][c & 0xFF] ^ T.t[6][(c >> 8) & 0xFF] ^ T.t[5][(c >> 16) & 0xFF] ^ T.t[4][c >> 24] ^
              T.t[3][d & 0xFF] ^ T.t[2][(d >> 8) & 0xFF] ^ T.t[1][(d >> 16) & 0xFF] ^ T.t[0][d >> 24];
        p += 16;
        len -= 16;
    }
    while (len--)
        reg = (reg >> 8) ^ T.t[0][(reg ^ *p++) & 0xFF];
    return reg;
}

#ifdef VM_CRC_HAVE_CLMUL
// Runs this long are taken to come from memory rather than the caches.
const unsigned long long kCrcPrefetchFrom = 256 * 1024;
const unsigned kCrcPrefetchDistance = 2048;

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("pclmul,sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("pclmul,sse4.1")
#endif
namespace crcsse {
#include "compress/Crc32ClmulBody.inc"
} // namespace crcsse
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("pclmul,sse4.1,avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("pclmul,sse4.1,avx")
#endif
namespace crcavx {
#include "compress/Crc32ClmulBody.inc"
} // namespace crcavx
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// Relaxed access is enough: the value guards no other data, and a thread that sees an old cap
// still gets the same CRC.
std::atomic<int> g_crcCpuLimit(2);

uint32_t regUpdate(uint32_t reg, const unsigned char *p, unsigned long long len)
{
#ifdef VM_CRC_HAVE_CLMUL
    if (len >= 64 && tables().clmul) {
        // Read once, so both comparisons below see the same cap even if another thread changes it.
        const int limit = g_crcCpuLimit.load(std::memory_order_relaxed);
        // Rounds down to whole 16-byte blocks: of 100 bytes the kernel takes 96 and the table code
        // 4. With a cap of 0, n becomes 0 and the table code takes everything.
        unsigned long long n = len & ~15ull;
        if (limit >= 2 && tables().avx)
            reg = crcavx::crcClmulUpdate(reg, p, n);
        else if (limit >= 1)
            reg = crcsse::crcClmulUpdate(reg, p, n);
        else
            n = 0;
        p += n;
        len -= n;
    }
#endif
    return crcTableUpdate(reg, p, len);
}

} // namespace

ZipCRC::ZipCRC() : m_reg(0xFFFFFFFFu) { initCrcTable(); }

void ZipCRC::initCrcTable() { (void)tables(); }

const uint32_t *ZipCRC::crcTable() { return tables().t[0]; }

void ZipCRC::limitCpuFeatures(int level) { g_crcCpuLimit.store(level, std::memory_order_relaxed); }

void ZipCRC::moreData(const unsigned char *data, unsigned len)
{
    if (!data || !len)
        return;
    m_reg = regUpdate(m_reg, data, len);
}

uint32_t ZipCRC::crc32Update(uint32_t crc, const unsigned char *data, unsigned long long len)
{
    if (!data || !len)
        return crc;
    // The inversion turns a finished CRC back into a register. A crc of 0 becomes 0xFFFFFFFF, so
    // passing 0 starts a new CRC.
    return ~regUpdate(~crc, data, len);
}

uint32_t ZipCRC::getCRC(const unsigned char *data, unsigned len, unsigned short *isBinary)
{
    // This return leaves *isBinary unwritten, so the caller has to initialise it.
    if (!data || !len)
        return 0;
    if (isBinary) {
        unsigned counts[256];
        memset(counts, 0, sizeof(counts));
        for (unsigned i = 0; i < len; ++i)
            counts[data[i]]++;
        unsigned long long bin = 0, text = 0;
        for (int i = 0; i < 7; ++i)
            bin += counts[i];
        for (int i = 128; i < 256; ++i)
            bin += counts[i];
        // With 100 text bytes the threshold is 25: 26 binary bytes give 1, 25 give 0. The division
        // rounds down, so with 3 text bytes a single binary byte is enough.
        for (int i = 7; i < 128; ++i)
            text += counts[i];
        *isBinary = (bin > text / 4) ? 1 : 0;
    }
    return ~regUpdate(0xFFFFFFFFu, data, len);
}

// An empty file also has the CRC 0, so the return value alone does not tell a failure from an
// empty file; the log does.
uint32_t ZipCRC::fileCRCUtf8(const char *path, LogBase &log)
{
    LogContextExitor ctx(log, "fileCRC");
    if (!path || !*path) {
        log.LogError("No file path.");
        return 0;
    }
    FILE *f = fopen(path, "rb");
    if (!f) {
        log.LogError("Failed to open file.");
        log.LogData("filePath", path);
        return 0;
    }
    static const unsigned kChunk = 65536;
    unsigned char *buf = new (std::nothrow) unsigned char[kChunk];
    if (!buf) {
        fclose(f);
        log.MemoryAllocFailed(1210, kChunk);
        return 0;
    }
    ZipCRC crc;
    size_t n;
    while ((n = fread(buf, 1, kChunk, f)) > 0)
        crc.moreData(buf, (unsigned)n);
    // fread returns 0 both at the end of the file and on an error. ferror tells them apart and
    // must be asked before fclose.
    bool readErr = ferror(f) != 0;
    fclose(f);
    delete[] buf;
    if (readErr) {
        log.LogError("Failed to read file.");
        log.LogData("filePath", path);
        return 0;
    }
    return crc.endStream();
}

uint32_t ZipCRC::fileCRC(XString &path, ProgressMonitor *pm, LogBase &log)
{
    (void)pm;
    return fileCRCUtf8(path.getUtf8(), log);
}

uint32_t ZipCRC::fileCRC(XString &path)
{
    LogNull log;
    return fileCRCUtf8(path.getUtf8(), log);
}

} // namespace velmora
