#include "pubkey/MontgomeryPow.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "pubkey/VelmoraMp.h"

namespace velmora {

namespace {

typedef unsigned __int128 u128;
typedef VelmoraMp M;

const int kWindow = 5;
const int kTable = 1 << kWindow;

// Overwrites n bytes in a way the compiler may not drop.
void wipe(void *p, size_t n)
{
    memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

// -m0^-1 mod 2^64 for odd m0 (Newton's iteration doubles the correct bits each step).
uint64_t negInverse(uint64_t m0)
{
    uint64_t inv = m0;  // correct to 3 bits for odd m0
    for (int i = 0; i < 5; ++i)
        inv *= 2 - m0 * inv;
    return (uint64_t)0 - inv;
}

template <int N>
struct Mont {
    uint64_t m[N];
    uint64_t minv;

    // r = a - m when the (N+1)-limb value hi:a is at least m, else a. Both candidates are
    // computed and the pick is a mask.
    static void finalSubtract(uint64_t *r, const uint64_t *a, uint64_t hi, const uint64_t *mod)
    {
        uint64_t d[N];
        uint64_t borrow = 0;
        for (int i = 0; i < N; ++i) {
            const u128 t = (u128)a[i] - mod[i] - borrow;
            d[i] = (uint64_t)t;
            borrow = (uint64_t)(t >> 64) & 1u;
        }
        // Keep a when the subtraction borrowed beyond the top limb.
        const uint64_t keepA = (uint64_t)0 - (uint64_t)(borrow > hi);
        for (int i = 0; i < N; ++i)
            r[i] = (a[i] & keepA) | (d[i] & ~keepA);
    }

    // (c2:c1:c0) += x * y.
    static inline void mac(uint64_t x, uint64_t y, uint64_t &c0, uint64_t &c1, uint64_t &c2)
    {
        const u128 p = (u128)x * y;
        u128 t = (((u128)c1 << 64) | c0) + p;
        c2 += (uint64_t)(t < p);
        c0 = (uint64_t)t;
        c1 = (uint64_t)(t >> 64);
    }

    // r = a * b / R mod m, by product scanning with the reduction interleaved column by
    // column: each column's products go into one three-limb accumulator, so no carry runs
    // along a row. Kept out of line so the accumulator stays in registers. r may alias a or b.
    __attribute__((noinline)) void mul(uint64_t *r, const uint64_t *a, const uint64_t *b) const
    {
        uint64_t u[N];
        uint64_t c0 = 0, c1 = 0, c2 = 0;
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < i; ++j) {
                mac(a[j], b[i - j], c0, c1, c2);
                mac(u[j], m[i - j], c0, c1, c2);
            }
            mac(a[i], b[0], c0, c1, c2);
            u[i] = c0 * minv;
            mac(u[i], m[0], c0, c1, c2);
            c0 = c1;
            c1 = c2;
            c2 = 0;
        }
        uint64_t t[N];
        for (int i = N; i < 2 * N; ++i) {
            for (int j = i - N + 1; j < N; ++j) {
                mac(a[j], b[i - j], c0, c1, c2);
                mac(u[j], m[i - j], c0, c1, c2);
            }
            t[i - N] = c0;
            c0 = c1;
            c1 = c2;
            c2 = 0;
        }
        finalSubtract(r, t, c0, m);
    }

    // r = a^2 / R mod m: as mul, with each cross product of a column taken once and the
    // column's cross sum doubled. r may alias a.
    __attribute__((noinline)) void sqr(uint64_t *r, const uint64_t *a) const
    {
        uint64_t u[N], t[N];
        uint64_t c0 = 0, c1 = 0, c2 = 0;
        for (int i = 0; i < 2 * N - 1; ++i) {
            // Cross products a[j]a[i-j], j < i-j, in their own accumulator, doubled.
            uint64_t d0 = 0, d1 = 0, d2 = 0;
            const int lo = i < N ? 0 : i - N + 1;
            for (int j = lo; j < i - j; ++j)
                mac(a[j], a[i - j], d0, d1, d2);
            d2 = (d2 << 1) | (d1 >> 63);
            d1 = (d1 << 1) | (d0 >> 63);
            d0 <<= 1;
            if ((i & 1) == 0)
                mac(a[i / 2], a[i / 2], d0, d1, d2);
            u128 s = ((u128)c1 << 64 | c0);
            u128 dd = ((u128)d1 << 64 | d0);
            s += dd;
            c2 += d2 + (uint64_t)(s < dd);
            c0 = (uint64_t)s;
            c1 = (uint64_t)(s >> 64);
            // The reduction products of this column.
            if (i < N) {
                for (int j = 0; j < i; ++j)
                    mac(u[j], m[i - j], c0, c1, c2);
                u[i] = c0 * minv;
                mac(u[i], m[0], c0, c1, c2);
            } else {
                for (int j = i - N + 1; j < N; ++j)
                    mac(u[j], m[i - j], c0, c1, c2);
                t[i - N] = c0;
            }
            c0 = c1;
            c1 = c2;
            c2 = 0;
        }
        // Column 2N-1 holds only the carries of the columns below it.
        t[N - 1] = c0;
        finalSubtract(r, t, c1, m);
    }

    // r = 2r mod m for r < m.
    void dbl(uint64_t *r) const
    {
        uint64_t top = 0;
        for (int i = 0; i < N; ++i) {
            const uint64_t next = r[i] >> 63;
            r[i] = (r[i] << 1) | top;
            top = next;
        }
        finalSubtract(r, r, top, m);
    }

    // R^2 mod m, for m with its top bit set: R mod m = R - m, which holds R*2^1 after one
    // doubling; each Montgomery square doubles the power of two above R. 64N = t0 * 2^k with
    // t0 odd: t0 doublings, then k squarings.
    void rSquared(uint64_t *r) const
    {
        uint64_t borrow = 0;
        for (int i = 0; i < N; ++i) {
            const u128 t = (u128)0 - m[i] - borrow;
            r[i] = (uint64_t)t;
            borrow = (uint64_t)(t >> 64) & 1u;
        }
        int t0 = 64 * N, k = 0;
        while ((t0 & 1) == 0) {
            t0 >>= 1;
            ++k;
        }
        for (int i = 0; i < t0; ++i)
            dbl(r);
        for (int i = 0; i < k; ++i)
            sqr(r, r);
    }
};

// Limbs from an mp_int of at most n limbs (big-endian bytes in between).
bool toLimbs(const mp_int &a, uint64_t *out, int n)
{
    const int len = M::mp_unsigned_bin_size(a);
    if (len > 8 * n)
        return false;
    unsigned char be[8 * 32];
    memset(be, 0, sizeof(be));
    if (len > 0 && M::mpint_to_bytes(a, be + 8 * n - len) != 0)
        return false;
    for (int i = 0; i < n; ++i) {
        uint64_t w = 0;
        const unsigned char *p = be + 8 * (n - 1 - i);
        for (int b = 0; b < 8; ++b)
            w = (w << 8) | p[b];
        out[i] = w;
    }
    wipe(be, sizeof(be));
    return true;
}

bool fromLimbs(const uint64_t *in, int n, mp_int &out)
{
    unsigned char be[8 * 32];
    for (int i = 0; i < n; ++i) {
        unsigned char *p = be + 8 * (n - 1 - i);
        for (int b = 0; b < 8; ++b)
            p[b] = (unsigned char)(in[i] >> (56 - 8 * b));
    }
    const bool ok = M::mpint_from_bytes(out, be, 8 * n);
    wipe(be, sizeof(be));
    return ok;
}

// The window of kWindow exponent bits starting at bit `low`.
unsigned windowAt(const uint64_t *x, int xLimbs, int low)
{
    unsigned w = 0;
    for (int b = kWindow - 1; b >= 0; --b) {
        const int bit = low + b;
        const unsigned v = bit / 64 < xLimbs ? (unsigned)((x[bit / 64] >> (bit % 64)) & 1u) : 0u;
        w = (w << 1) | v;
    }
    return w;
}

template <int N>
bool powFixed(const mp_int &g, const mp_int &x, const mp_int &m, mp_int &y)
{
    Mont<N> ctx;
    if (!toLimbs(m, ctx.m, N))
        return false;
    ctx.minv = negInverse(ctx.m[0]);

    const int xBits = M::mp_count_bits(x);
    const int xLimbs = (xBits + 63) / 64;
    if (xLimbs > N)
        return false;
    uint64_t xe[N];
    uint64_t base[N];
    if (!toLimbs(x, xe, N) || !toLimbs(g, base, N))
        return false;

    // table[i] = g^i in Montgomery form.
    uint64_t (*table)[N] = new (std::nothrow) uint64_t[kTable][N];
    if (!table)
        return false;
    uint64_t rr[N];
    ctx.rSquared(rr);
    // table[0] = R mod m = Mont(1 * R^2).
    uint64_t one[N];
    for (int i = 0; i < N; ++i)
        one[i] = 0;
    one[0] = 1;
    ctx.mul(table[0], one, rr);
    ctx.mul(table[1], base, rr);
    for (int i = 2; i < kTable; ++i)
        ctx.mul(table[i], table[i - 1], table[1]);

    uint64_t acc[N];
    memcpy(acc, table[0], sizeof(acc));
    const int windows = (xBits + kWindow - 1) / kWindow;
    for (int w = windows - 1; w >= 0; --w) {
        if (w != windows - 1)
            for (int s = 0; s < kWindow; ++s)
                ctx.sqr(acc, acc);
        ctx.mul(acc, acc, table[windowAt(xe, N, w * kWindow)]);
    }
    // Out of Montgomery form: acc * 1 / R.
    ctx.mul(acc, acc, one);
    const bool ok = fromLimbs(acc, N, y);

    wipe(table, sizeof(uint64_t) * N * kTable);
    delete[] table;
    wipe(acc, sizeof(acc));
    wipe(xe, sizeof(xe));
    wipe(base, sizeof(base));
    wipe(rr, sizeof(rr));
    return ok;
}

} // namespace

bool MontgomeryPow::accepts(const mp_int &m)
{
    if (m.sign() != 0 || !M::mp_isodd(m))
        return false;
    return M::mp_count_bits(m) == 1024;
}

bool MontgomeryPow::powModOdd(const mp_int &g, const mp_int &x, const mp_int &m, mp_int &y)
{
    if (!accepts(m) || g.sign() != 0 || x.sign() != 0 || M::mp_cmp(g, m) >= 0)
        return false;
    mp_int r;
    const bool ok = powFixed<16>(g, x, m, r);
    if (ok)
        M::mp_exch(r, y);
    return ok;
}

} // namespace velmora
