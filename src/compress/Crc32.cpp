// CRC-32 (see Crc32.h).
#include "compress/Crc32.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/XString.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VM_CRC_HAVE_CLMUL 1
#endif

namespace velmora {

namespace {

struct CrcTables {
    uint32_t t[16][256];
    bool clmul;

    CrcTables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
            t[0][i] = c;
        }
        for (int k = 1; k < 16; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        clmul = false;
#ifdef VM_CRC_HAVE_CLMUL
        __builtin_cpu_init();
        clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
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
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Table path on the running (inverted) register.
uint32_t crcTableUpdate(uint32_t reg, const unsigned char *p, unsigned long long len)
{
    const CrcTables &T = tables();
    while (len >= 16) {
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
// Folding with carry-less multiplication over the running register (Gopal et al., "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ Instruction", Intel 2009). Constants for
// the reflected polynomial: x^(4*128+32), x^(4*128-32) mod P for the four-lane fold, x^(128+32),
// x^(128-32) for the single fold, x^64 for 64 -> 32 bits, and P' and mu for the Barrett step.
// Takes len >= 64, a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t crcClmulUpdate(uint32_t reg, const unsigned char *p,
                                                                 unsigned long long len)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);

    __m128i x1 = _mm_loadu_si128((const __m128i *)(p + 0x00));
    __m128i x2 = _mm_loadu_si128((const __m128i *)(p + 0x10));
    __m128i x3 = _mm_loadu_si128((const __m128i *)(p + 0x20));
    __m128i x4 = _mm_loadu_si128((const __m128i *)(p + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)reg));
    __m128i x0 = k1k2;
    p += 64;
    len -= 64;
    while (len >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128((const __m128i *)(p + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128((const __m128i *)(p + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128((const __m128i *)(p + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128((const __m128i *)(p + 0x30)));
        p += 64;
        len -= 64;
    }
    x0 = k3k4;
    __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);
    while (len >= 16) {
        x2 = _mm_loadu_si128((const __m128i *)p);
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        p += 16;
        len -= 16;
    }
    // 128 -> 64 bits.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = k5k0;
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // Barrett reduction to 32 bits.
    x0 = poly;
    x2 = _mm_and_si128(x1, mask32);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, mask32);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return (uint32_t)_mm_extract_epi32(x1, 1);
}
#endif

uint32_t regUpdate(uint32_t reg, const unsigned char *p, unsigned long long len)
{
#ifdef VM_CRC_HAVE_CLMUL
    if (len >= 64 && tables().clmul) {
        unsigned long long n = len & ~15ull;
        reg = crcClmulUpdate(reg, p, n);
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
    return ~regUpdate(~crc, data, len);
}

uint32_t ZipCRC::getCRC(const unsigned char *data, unsigned len, unsigned short *isBinary)
{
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
        for (int i = 7; i < 128; ++i)
            text += counts[i];
        *isBinary = (bin > text / 4) ? 1 : 0;
    }
    return ~regUpdate(0xFFFFFFFFu, data, len);
}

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
