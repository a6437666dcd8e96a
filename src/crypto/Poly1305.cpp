// Poly1305 (RFC 8439, section 2.5); see Poly1305.h.
//
// Limbs: h = h0 + 2^64 h1 + 2^128 h2 with h2 small, r = r0 + 2^64 r1. Since the clamp clears
// the low two bits of r1, 2^128 r1 = 2^130 (r1 / 4) = 5 (r1 / 4) modulo p, so the products
// that reach 2^128 fold back with s1 = r1 + r1 / 4. After each block h is only partly reduced
// (below about 2^131); poly1305_final completes the reduction.
#include "crypto/Poly1305.h"

#include <atomic>
#include <cstring>

#include "crypto/Poly1305Simd.h"
#include "foundation/DataBuffer.h"

namespace velmora {

namespace {

typedef unsigned __int128 u128;

inline uint64_t load64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void store64(unsigned char *p, uint64_t v)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    memcpy(p, &v, 8);
}

// h = h * r modulo 2^130 - 5, partly reduced.
inline void mulR(uint64_t &h0, uint64_t &h1, uint64_t &h2, uint64_t r0, uint64_t r1, uint64_t s1)
{
    const u128 d0 = (u128)h0 * r0 + (u128)h1 * s1;
    u128 d1 = (u128)h0 * r1 + (u128)h1 * r0 + (u128)h2 * s1;
    h2 = h2 * r0;
    h0 = (uint64_t)d0;
    d1 += (uint64_t)(d0 >> 64);
    h1 = (uint64_t)d1;
    h2 += (uint64_t)(d1 >> 64);
    uint64_t c = (h2 >> 2) + (h2 & ~3ull);  // 5 * (h2 >> 2)
    h2 &= 3;
    h0 += c;
    c = h0 < c;
    h1 += c;
    c = h1 < c;
    h2 += c;
}

// Vector kernels: 0 none, 1 AVX2, 2 AVX-512; a limit for tests.
std::atomic<int> g_polyLimit(2);

int detectPolyLevel()
{
    if (polysimd::cpuHasAvx512()) return 2;
    if (polysimd::cpuHasAvx2()) return 1;
    return 0;
}

int polyLevel()
{
    static const int best = detectPolyLevel();
    const int lim = g_polyLimit.load(std::memory_order_relaxed);
    return best < lim ? best : lim;
}

} // namespace

int _vmPoly1305::bestSimdLevel()
{
    static const int best = detectPolyLevel();
    return best;
}

void _vmPoly1305::setSimdLimit(int level) { g_polyLimit.store(level < 0 ? 0 : level); }

int _vmPoly1305::simdLimit() { return g_polyLimit.load(); }

void _vmPoly1305::computePowers()
{
    uint64_t h0 = m_r0, h1 = m_r1, h2 = 0;
    for (int k = 0; k < 8; ++k) {
        if (k > 0) mulR(h0, h1, h2, m_r0, m_r1, m_s1);
        m_pow[k][0] = (uint32_t)(h0 & 0x3FFFFFF);
        m_pow[k][1] = (uint32_t)((h0 >> 26) & 0x3FFFFFF);
        m_pow[k][2] = (uint32_t)(((h0 >> 52) | (h1 << 12)) & 0x3FFFFFF);
        m_pow[k][3] = (uint32_t)((h1 >> 14) & 0x3FFFFFF);
        m_pow[k][4] = (uint32_t)((h1 >> 40) | (h2 << 24));
    }
    m_powReady = true;
}

_vmPoly1305::_vmPoly1305() : m_r0(0), m_r1(0), m_s1(0), m_h0(0), m_h1(0), m_h2(0), m_bufLen(0), m_keyed(false), m_powReady(false)
{
    memset(m_pow, 0, sizeof(m_pow));
    memset(m_key, 0, sizeof(m_key));
    memset(m_buf, 0, sizeof(m_buf));
}

_vmPoly1305::~_vmPoly1305() { wipe(); }

void _vmPoly1305::wipe()
{
    DataBuffer::secureZero(m_key, sizeof(m_key));
    DataBuffer::secureZero(m_buf, sizeof(m_buf));
    volatile uint64_t *w[] = {&m_r0, &m_r1, &m_s1, &m_h0, &m_h1, &m_h2};
    for (volatile uint64_t *p : w) *p = 0;
    DataBuffer::secureZero(m_pow, sizeof(m_pow));
    m_bufLen = 0;
    m_keyed = false;
    m_powReady = false;
}

bool _vmPoly1305::poly1305_init(const unsigned char *key)
{
    if (!key) return false;
    memcpy(m_key, key, 32);
    m_r0 = load64(key) & 0x0FFFFFFC0FFFFFFFull;
    m_r1 = load64(key + 8) & 0x0FFFFFFC0FFFFFFCull;
    m_s1 = m_r1 + (m_r1 >> 2);
    m_h0 = m_h1 = m_h2 = 0;
    m_bufLen = 0;
    m_keyed = true;
    m_powReady = false;
    return true;
}

void _vmPoly1305::blocksInner(const unsigned char *m, uint64_t nBlocks, uint64_t hibit)
{
    // Long runs of whole blocks go to the vector kernels (the r powers are computed once per
    // key); what does not fill a group, and short runs, stay scalar.
    if (hibit && nBlocks >= 16) {
        const int level = polyLevel();
        if (level > 0) {
            if (!m_powReady) computePowers();
            uint64_t h[3] = {m_h0, m_h1, m_h2};
            const uint64_t lanes = level >= 2 ? 8 : 4;
            const uint64_t groups = nBlocks / lanes;
            if (level >= 2)
                polysimd::blocksAvx512(h, m_pow, m, (size_t)groups);
            else
                polysimd::blocksAvx2(h, m_pow, m, (size_t)groups);
            m_h0 = h[0];
            m_h1 = h[1];
            m_h2 = h[2];
            m += 16 * lanes * groups;
            nBlocks -= lanes * groups;
        }
    }
    const uint64_t r0 = m_r0, r1 = m_r1, s1 = m_s1;
    uint64_t h0 = m_h0, h1 = m_h1, h2 = m_h2;
    while (nBlocks--) {
        // h += m (with the 2^128 bit of a whole block)
        u128 d0 = (u128)h0 + load64(m);
        h0 = (uint64_t)d0;
        const u128 d1 = (u128)h1 + (uint64_t)(d0 >> 64) + load64(m + 8);
        h1 = (uint64_t)d1;
        h2 += (uint64_t)(d1 >> 64) + hibit;
        mulR(h0, h1, h2, r0, r1, s1);
        m += 16;
    }
    m_h0 = h0;
    m_h1 = h1;
    m_h2 = h2;
}

void _vmPoly1305::blocks(const unsigned char *m, uint64_t nBlocks) { blocksInner(m, nBlocks, 1); }

bool _vmPoly1305::poly1305_update2(bool finalBlock, const unsigned char *msg, unsigned int n)
{
    (void)finalBlock;
    if (!msg || n == 0) return true;
    if (m_bufLen) {
        const unsigned int want = 16 - m_bufLen;
        const unsigned int k = n < want ? n : want;
        memcpy(m_buf + m_bufLen, msg, k);
        m_bufLen += k;
        msg += k;
        n -= k;
        if (m_bufLen < 16) return true;
        blocksInner(m_buf, 1, 1);
        m_bufLen = 0;
    }
    const unsigned int whole = n / 16;
    if (whole) {
        blocksInner(msg, whole, 1);
        msg += 16 * whole;
        n -= 16 * whole;
    }
    if (n) {
        memcpy(m_buf, msg, n);
        m_bufLen = n;
    }
    return true;
}

bool _vmPoly1305::poly1305_update(const unsigned char *msg, unsigned int n) { return poly1305_update2(false, msg, n); }

bool _vmPoly1305::poly1305_final(unsigned char *tag)
{
    if (!tag || !m_keyed) return false;
    if (m_bufLen) {
        m_buf[m_bufLen] = 1;
        for (unsigned int i = m_bufLen + 1; i < 16; ++i) m_buf[i] = 0;
        blocksInner(m_buf, 1, 0);
    }
    uint64_t h0 = m_h0, h1 = m_h1, h2 = m_h2;
    // Full reduction: h may still exceed p; first fold bits above 2^130 once more.
    uint64_t c = (h2 >> 2) + (h2 & ~3ull);
    h2 &= 3;
    h0 += c;
    c = h0 < c;
    h1 += c;
    c = h1 < c;
    h2 += c;
    // g = h + 5 - 2^130; use g when it is not negative (h >= p).
    uint64_t g0 = h0 + 5;
    c = g0 < 5;
    uint64_t g1 = h1 + c;
    c = g1 < c;
    const uint64_t g2 = h2 + c;
    const uint64_t mask = 0 - (g2 >> 2);
    h0 = (h0 & ~mask) | (g0 & mask);
    h1 = (h1 & ~mask) | (g1 & mask);
    // tag = (h + s) mod 2^128
    const u128 t0 = (u128)h0 + load64(m_key + 16);
    const u128 t1 = (u128)h1 + load64(m_key + 24) + (uint64_t)(t0 >> 64);
    store64(tag, (uint64_t)t0);
    store64(tag + 8, (uint64_t)t1);
    wipe();
    return true;
}

bool vm_poly1305(const unsigned char *key, const unsigned char *msg, unsigned long long n, unsigned char *tag)
{
    if (!key || !tag || (!msg && n)) return false;
    _vmPoly1305 p;
    p.poly1305_init(key);
    const unsigned long long whole = n / 16;
    if (whole) p.blocks(msg, whole);
    const unsigned int rest = (unsigned int)(n % 16);
    if (rest) p.poly1305_update(msg + 16 * whole, rest);
    return p.poly1305_final(tag);
}

} // namespace velmora
