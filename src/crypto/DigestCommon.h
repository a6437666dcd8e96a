// Small helpers shared by the digest implementations: byte-order loads and stores, rotations,
// a wipe that the compiler may not drop, and the run-time CPU feature probe that picks the
// accelerated block functions.
//
// Internal to src/crypto/: nothing outside the digest files includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora {
namespace digest {

inline uint32_t rotl32(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t rotr32(uint32_t x, unsigned n) { return (x >> n) | (x << ((32 - n) & 31)); }
inline uint64_t rotl64(uint64_t x, unsigned n) { return (x << n) | (x >> ((64 - n) & 63)); }
inline uint64_t rotr64(uint64_t x, unsigned n) { return (x >> n) | (x << ((64 - n) & 63)); }

inline uint32_t loadBe32(const unsigned char *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}
inline uint64_t loadBe64(const unsigned char *p)
{
    return ((uint64_t)loadBe32(p) << 32) | (uint64_t)loadBe32(p + 4);
}
inline uint32_t loadLe32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint64_t loadLe64(const unsigned char *p)
{
    return (uint64_t)loadLe32(p) | ((uint64_t)loadLe32(p + 4) << 32);
}
inline void storeBe32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}
inline void storeBe64(unsigned char *p, uint64_t v)
{
    storeBe32(p, (uint32_t)(v >> 32));
    storeBe32(p + 4, (uint32_t)v);
}
inline void storeLe32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}
inline void storeLe64(unsigned char *p, uint64_t v)
{
    storeLe32(p, (uint32_t)v);
    storeLe32(p + 4, (uint32_t)(v >> 32));
}

// Overwrites n bytes with zeros in a way the optimiser keeps (state and key material).
void secureZero(void *p, size_t n);

// Zeroes p[from, to) in 16-byte stores, and up to 15 bytes after 'to', which the buffer must
// hold (in a message's last block the length field that follows is written afterwards). For
// the digests' per-message buffers: a memset there, of a variable length or of a whole
// block, became a string store, slow to start, on every message.
inline void zeroIn16(unsigned char *p, size_t from, size_t to)
{
    static const unsigned char zeros[16] = {0};
    for (size_t i = from; i < to; i += 16) memcpy(p + i, zeros, 16);
}

// Merkle-Damgard buffering over 64-byte blocks: fill bytes wait in block; whole blocks of the
// input go straight to blocks(p, n) without a copy.
template <class Blocks>
inline void mdFeed64(unsigned char block[64], unsigned int &fill, const unsigned char *data, size_t len, Blocks &&blocks)
{
    if (fill) {
        size_t take = 64 - fill;
        if (take > len) take = len;
        memcpy(block + fill, data, take);
        fill += (unsigned int)take;
        data += take;
        len -= take;
        if (fill < 64) return;
        blocks(block, (size_t)1);
        fill = 0;
    }
    const size_t whole = len / 64;
    if (whole) {
        blocks(data, whole);
        data += whole * 64;
        len -= whole * 64;
    }
    if (len) {
        memcpy(block, data, len);
        fill = (unsigned int)len;
    }
}

// The MD4/MD5/SHA-1 style padding over 64-byte blocks: 0x80, zeros up to 56 modulo 64 (an
// extra block when fewer than 8 bytes remain), the 64-bit bit count (little- or big-endian).
template <class Blocks>
inline void mdPad64(unsigned char block[64], unsigned int fill, uint64_t bitCount, bool bigEndianLength, Blocks &&blocks)
{
    block[fill++] = 0x80;
    if (fill > 56) {
        memset(block + fill, 0, 64 - fill);
        blocks(block, (size_t)1);
        fill = 0;
    }
    memset(block + fill, 0, 56 - fill);
    if (bigEndianLength)
        storeBe64(block + 56, bitCount);
    else
        storeLe64(block + 56, bitCount);
    blocks(block, (size_t)1);
}

// CPU features that the accelerated block functions need, probed once (thread-safe static).
struct CpuFeatures {
    bool ssse3;
    bool sse41;
    bool avx2;      // AVX2 with OS-enabled YMM state, BMI1 and BMI2
    bool bmi2;      // BMI1 and BMI2
    bool avx512vl;  // AVX-512 F and VL with OS-enabled ZMM and mask state
    bool shaNi;
};
const CpuFeatures &cpuFeatures();

// Implementation levels of the block functions, lowest first. A family uses the highest
// level it has that the CPU supports and that is not above the ceiling.
enum class SimdLevel { Portable = 0, Avx2 = 1, Avx512 = 2, ShaNi = 3 };

// Test hook: caps the level the digests may use (default: no cap), so that every path can be
// compared with the portable one on a single machine. Not meant to be flipped while digests
// run on other threads; for tests and benchmarks.
void setSimdCeiling(SimdLevel ceiling);
SimdLevel simdCeiling();
// setPortableOnly(true) is setSimdCeiling(Portable); false removes the cap.
void setPortableOnly(bool portableOnly);
bool portableOnly();
// True when the CPU supports the level and the ceiling allows it.
bool simdAllowed(SimdLevel level);

} // namespace digest
} // namespace velmora
