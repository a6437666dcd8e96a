// Fixed-width scalar multiplication on the named prime curves (see the header).
#include "pubkey/EcFixed.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "pubkey/EcFixedField.h"
#include "pubkey/EcFixedJacobian.h"
#include "pubkey/EccCurve.h"

namespace velmora {

namespace {

using namespace ecfixed;
typedef VelmoraMp M;

// The curves on this code and their limb counts (the field must fit N limbs).
struct EngineRow {
    const char *name;
    int limbs;
};

const EngineRow kRows[] = {
    {"secp256r1", 4},       {"secp384r1", 6},       {"secp521r1", 9},       {"secp192r1", 3},
    {"secp224r1", 4},       {"brainpoolp160r1", 3}, {"brainpoolp192r1", 3}, {"brainpoolp224r1", 4},
    {"brainpoolp256r1", 4}, {"brainpoolp320r1", 5}, {"brainpoolp384r1", 6}, {"brainpoolp512r1", 8},
    {"secp256k1", 4},
};
const int kRowCount = (int)(sizeof kRows / sizeof kRows[0]);

int rowOf(const _vmEccCurve &c)
{
    for (int i = 0; i < kRowCount; ++i)
        if (c.m_name.equals(kRows[i].name)) return i;
    return -1;
}

// A non-negative number below 2^(64N) as little-endian limbs; false when it does not fit.
template <int N> bool limbsFromMp(const mp_int &m, uint64_t out[N])
{
    unsigned char be[8 * N];
    const int n = M::mp_unsigned_bin_size(m);
    if (M::mp_isneg(m) || n > 8 * N) return false;
    std::memset(be, 0, sizeof be);
    if (n > 0 && M::mpint_to_bytes(m, be + 8 * N - n) != 0) return false;
    for (int i = 0; i < N; ++i) {
        uint64_t w = 0;
        for (int j = 0; j < 8; ++j) w = (w << 8) | be[8 * N - 8 * i - 8 + j];
        out[i] = w;
    }
    std::memset(be, 0, sizeof be);
    return true;
}

template <int N> bool limbsToMp(const uint64_t in[N], mp_int &out)
{
    unsigned char be[8 * N];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < 8; ++j) be[8 * N - 8 * i - 1 - j] = (unsigned char)(in[i] >> (8 * j));
    const bool ok = M::mpint_from_bytes(out, be, 8 * N);
    std::memset(be, 0, sizeof be);
    return ok;
}

// Scalar inversion modulo the group order: Montgomery form on 64-bit limbs, or for nine limbs
// (the P-521 order) Montgomery form in radix 2^58, whose 128-bit column sums need no carry
// chains.
template <int N> struct OrderField {
    Field<N> f;

    bool init(const uint64_t n[N])
    {
        fieldInit(f, n);
        return true;
    }

    void invert(uint64_t out[N], const uint64_t k[N]) const
    {
        Fe<N> x, xm, inv;
        std::memcpy(x.v, k, sizeof x.v);
        toMont(f, xm, x);
        feInv(f, inv, xm);
        fromMont(f, x, inv);
        std::memcpy(out, x.v, sizeof x.v);
        std::memset(&x, 0, sizeof x);
        std::memset(&xm, 0, sizeof xm);
        std::memset(&inv, 0, sizeof inv);
    }

    // s = (e + r*d) / k mod n for k, d, r below n and e below 2^(64N) (reduced here by
    // subtractions of n; the caller keeps to orders of at least 2^(64N-2)), all in
    // Montgomery form on the way; constant time.
    bool sign(uint64_t s[N], const uint64_t k[N], const uint64_t d[N], const uint64_t e[N], const uint64_t r[N]) const
    {
        Fe<N> km, ki, dm, rm, em, t;
        std::memcpy(t.v, e, sizeof t.v);
        // e < 2^(64N) <= 4n for an order whose top limb is at least 2^62 (P-256's is
        // 2^64 - 2^32): at most three subtractions.
        reduceBelow(t);
        reduceBelow(t);
        reduceBelow(t);
        toMont(f, em, t);
        std::memcpy(t.v, k, sizeof t.v);
        toMont(f, km, t);
        feInv(f, ki, km);
        std::memcpy(t.v, d, sizeof t.v);
        toMont(f, dm, t);
        std::memcpy(t.v, r, sizeof t.v);
        toMont(f, rm, t);
        feMul(f, t, rm, dm);
        feAdd(f, t, t, em);
        feMul(f, t, t, ki);
        fromMont(f, t, t);
        std::memcpy(s, t.v, sizeof t.v);
        std::memset(&km, 0, sizeof km);
        std::memset(&ki, 0, sizeof ki);
        std::memset(&dm, 0, sizeof dm);
        std::memset(&t, 0, sizeof t);
        return true;
    }

    // t - n when t >= n, in constant time.
    void reduceBelow(Fe<N> &t) const
    {
        ull d[N];
        unsigned char b = 0;
        for (int i = 0; i < N; ++i) b = _subborrow_u64(b, t.v[i], f.p[i], &d[i]);
        const uint64_t keep = maskOf(b);
        for (int i = 0; i < N; ++i) t.v[i] = (t.v[i] & keep) | (d[i] & ~keep);
    }
};

template <> struct OrderField<9> {
    p521::Mont58 f;

    bool init(const uint64_t n[9]) { return p521::montInit(f, n); }

    void invert(uint64_t out[9], const uint64_t k[9]) const { montInverse58(f, out, k); }

    // Signing runs on the big integers for this order.
    bool sign(uint64_t *, const uint64_t *, const uint64_t *, const uint64_t *, const uint64_t *) const { return false; }
    void reduceBelow(Fe<9> &) const {}
};

class EngineBase {
public:
    virtual ~EngineBase() {}
    virtual bool multiply(const _vmEccCurve &c, const mp_int &k, const mp_int &px, const mp_int &py, mp_int &rx,
                          mp_int &ry, mp_int &rz) = 0;
    virtual bool multiplyAdd(const _vmEccCurve &c, const mp_int &kA, const mp_int &ax, const mp_int &ay,
                             const mp_int &kB, const mp_int &bx, const mp_int &by, mp_int &rx, mp_int &ry,
                             mp_int &rz) = 0;
    virtual bool invertScalar(const _vmEccCurve &c, const mp_int &k, mp_int &out) = 0;
    virtual bool signR(const _vmEccCurve &c, const mp_int &k, mp_int &r) = 0;
    virtual bool signS(const _vmEccCurve &c, const mp_int &k, const mp_int &d, const mp_int &e, const mp_int &r,
                       mp_int &s) = 0;
};

template <int N> class Engine : public EngineBase {
public:
    // A table entry: an affine point in Montgomery form.
    typedef AffinePt<N> Affine;

    bool init(const _vmEccCurve &c)
    {
        uint64_t p[N], a[N], b[N];
        if (!limbsFromMp<N>(c.m_p, p) || !limbsFromMp<N>(c.m_a, a) || !limbsFromMp<N>(c.m_b, b)) return false;
        if ((p[0] & 1u) == 0) return false;
        fieldInit(m_cc.f, p);
        Fe<N> t;
        std::memcpy(t.v, a, sizeof a);
        toMont(m_cc.f, m_cc.a, t);
        std::memcpy(t.v, b, sizeof b);
        toMont(m_cc.f, m_cc.b, t);
        feAdd(m_cc.f, m_cc.b3, m_cc.b, m_cc.b);
        feAdd(m_cc.f, m_cc.b3, m_cc.b3, m_cc.b);
        // a = -3 exactly when a + 3 = 0 (mod p).
        Fe<N> three, sum;
        feAdd(m_cc.f, three, m_cc.f.one, m_cc.f.one);
        feAdd(m_cc.f, three, three, m_cc.f.one);
        feAdd(m_cc.f, sum, m_cc.a, three);
        m_cc.aMinus3 = feIsZeroMod(m_cc.f, sum) != 0;
        m_cc.aZero = feIsZeroMod(m_cc.f, m_cc.a) != 0;
        m_nbits = M::mp_count_bits(c.m_n);
        // Signed 5-bit windows: one more than fits, so that the top window's sign bit is 0.
        m_windows = m_nbits / 5 + 1;
        if (m_nbits > 64 * N) return false;
        if (M::mp_copy(c.m_p, m_p) != M::MP_OKAY_ || M::mp_copy(c.m_n, m_n) != M::MP_OKAY_ ||
            M::mp_copy(c.m_gx, m_gx) != M::MP_OKAY_ || M::mp_copy(c.m_gy, m_gy) != M::MP_OKAY_)
            return false;
        // The group order as a second field, for constant-time scalar inversion.
        uint64_t n[N];
        m_orderOk = limbsFromMp<N>(c.m_n, n) && (n[0] & 1u) != 0 && m_order.init(n);
        return pointIn(c.m_gx, c.m_gy, m_g);
    }

    // The curve matches the one this engine was made from.
    bool same(const _vmEccCurve &c) const
    {
        return M::mp_cmp(c.m_p, m_p) == 0 && M::mp_cmp(c.m_n, m_n) == 0 && M::mp_cmp(c.m_gx, m_gx) == 0 &&
               M::mp_cmp(c.m_gy, m_gy) == 0;
    }

    bool multiply(const _vmEccCurve &c, const mp_int &k, const mp_int &px, const mp_int &py, mp_int &rx, mp_int &ry,
                  mp_int &rz) override
    {
        uint64_t kl[N];
        Pt<N> p, r;
        if (!same(c) || !scalarIn(k, kl)) return false;
        if (isBase(px, py) && m_cc.f.p256) {
            baseMultiplyJacobian(kl, r);
            std::memset(kl, 0, sizeof kl);
            return jacobianOut(r, rx, ry, rz);
        }
        if (isBase(px, py)) {
            baseMultiply(kl, r);
        } else {
            if (!pointIn(px, py, p)) return false;
            varMultiply(kl, p, r);
        }
        std::memset(kl, 0, sizeof kl);
        return pointOut(r, rx, ry, rz);
    }

    bool multiplyAdd(const _vmEccCurve &c, const mp_int &kA, const mp_int &ax, const mp_int &ay, const mp_int &kB,
                     const mp_int &bx, const mp_int &by, mp_int &rx, mp_int &ry, mp_int &rz) override
    {
        uint64_t ka[N], kb[N];
        Pt<N> ra, rb, r;
        if (!same(c) || !scalarIn(kA, ka) || !scalarIn(kB, kb)) return false;
        if (!publicProductOf(ka, ax, ay, ra) || !publicProductOf(kb, bx, by, rb)) return false;
        ptAdd(m_cc, r, ra, rb);
        return pointOut(r, rx, ry, rz);
    }

    bool invertScalar(const _vmEccCurve &c, const mp_int &k, mp_int &out) override
    {
        uint64_t kl[N];
        if (!same(c) || !m_orderOk || M::mp_iszero(k) || !scalarIn(k, kl)) return false;
        uint64_t inv[N];
        m_order.invert(inv, kl);
        const bool ok = limbsToMp<N>(inv, out);
        std::memset(kl, 0, sizeof kl);
        std::memset(inv, 0, sizeof inv);
        return ok;
    }

    // r = x(k*G) mod n (P-256 only): the x coordinate alone, reduced by one subtraction
    // (x < p < 2n).
    bool signR(const _vmEccCurve &c, const mp_int &k, mp_int &r) override
    {
        uint64_t kl[N];
        if (!m_cc.f.p256 || !same(c) || !scalarIn(k, kl)) return false;
        Pt<N> q;
        baseMultiplyJacobian(kl, q);
        std::memset(kl, 0, sizeof kl);
        Fe<N> zi, x;
        feInv(m_cc.f, zi, q.z);
        feSqr(m_cc.f, zi, zi);
        feMul(m_cc.f, x, q.x, zi);
        fromMont(m_cc.f, x, x);
        // The identity (k = 0) has Z = 0 and gives x = 0, so r = 0 as the caller expects.
        Fe<N> reduced = x;
        m_order.reduceBelow(reduced);
        return limbsToMp<N>(reduced.v, r);
    }

    // s = (e + r*d) / k mod n (P-256 only), for 0 < k, d, r < n and e below 2^(64N).
    bool signS(const _vmEccCurve &c, const mp_int &k, const mp_int &d, const mp_int &e, const mp_int &r,
               mp_int &s) override
    {
        uint64_t kl[N], dl[N], el[N], rl[N], sl[N];
        if (!m_cc.f.p256 || !same(c) || !m_orderOk || M::mp_iszero(k) || M::mp_iszero(d) || !scalarIn(k, kl) ||
            !scalarIn(d, dl) || !scalarIn(r, rl) || M::mp_isneg(e) || !limbsFromMp<N>(e, el))
            return false;
        const bool ok = m_order.sign(sl, kl, dl, el, rl) && limbsToMp<N>(sl, s);
        std::memset(kl, 0, sizeof kl);
        std::memset(dl, 0, sizeof dl);
        std::memset(sl, 0, sizeof sl);
        return ok;
    }

private:
    bool isBase(const mp_int &x, const mp_int &y) const { return M::mp_cmp(x, m_gx) == 0 && M::mp_cmp(y, m_gy) == 0; }

    // k*P for a public k and P (signature verification): variable time.
    bool publicProductOf(const uint64_t k[N], const mp_int &x, const mp_int &y, Pt<N> &r)
    {
        if (isBase(x, y)) {
            publicBaseMultiply(k, r);
            return true;
        }
        Pt<N> p;
        if (!pointIn(x, y, p)) return false;
        publicMultiply(k, p, r);
        return true;
    }

    // Width-5 non-adjacent form of k: digits odd in -15..15 or zero, no two non-zero digits
    // within five places. Returns the number of digits.
    static int wnaf(const uint64_t k[N], int digits[64 * N + 1])
    {
        uint64_t t[N + 1];
        std::memcpy(t, k, sizeof(uint64_t) * N);
        t[N] = 0;
        int len = 0;
        for (;;) {
            uint64_t any = 0;
            for (int i = 0; i <= N; ++i) any |= t[i];
            if (!any) break;
            int d = 0;
            if (t[0] & 1u) {
                d = (int)(t[0] & 31u);
                if (d >= 16) d -= 32;
                // t -= d: clears the low five bits (a carry ripples when d < 0).
                if (d > 0) {
                    t[0] -= (uint64_t)d;
                } else {
                    unsigned char c = _addcarry_u64(0, t[0], (uint64_t)-d, (ull *)&t[0]);
                    for (int i = 1; i <= N && c; ++i) c = _addcarry_u64(c, t[i], 0, (ull *)&t[i]);
                }
            }
            digits[len++] = d;
            for (int i = 0; i < N; ++i) t[i] = (t[i] >> 1) | (t[i + 1] << 63);
            t[N] >>= 1;
        }
        return len;
    }

    void publicMultiply(const uint64_t k[N], const Pt<N> &p, Pt<N> &out) const
    {
        // odd[i] = (2i+1) * P.
        Pt<N> odd[8], twice;
        odd[0] = p;
        ptDbl(m_cc, twice, p);
        for (int i = 1; i < 8; ++i) ptAdd(m_cc, odd[i], odd[i - 1], twice);
        int digits[64 * N + 1];
        const int len = wnaf(k, digits);
        Pt<N> acc, neg;
        ptIdentity(m_cc, acc);
        Fe<N> zero;
        std::memset(&zero, 0, sizeof zero);
        for (int i = len - 1; i >= 0; --i) {
            if (i != len - 1) ptDbl(m_cc, acc, acc);
            const int d = digits[i];
            if (d > 0) {
                ptAdd(m_cc, acc, acc, odd[d >> 1]);
            } else if (d < 0) {
                neg = odd[(-d) >> 1];
                feSub(m_cc.f, neg.y, zero, neg.y);
                ptAdd(m_cc, acc, acc, neg);
            }
        }
        out = acc;
    }

    // k*G from the table, read directly and zero digits skipped.
    void publicBaseMultiply(const uint64_t k[N], Pt<N> &out)
    {
        std::call_once(m_tableOnce, [this] { buildTable(); });
        Pt<N> acc, q;
        ptIdentity(m_cc, acc);
        q.z = m_cc.f.one;
        Fe<N> zero;
        std::memset(&zero, 0, sizeof zero);
        for (int w = 0; w < m_windows; ++w) {
            const unsigned x = window(k, w);
            const unsigned neg = x >> 5, mag = booth(x);
            if (!mag) continue;
            const Affine &e = m_table[(size_t)w * 16 + mag - 1];
            q.x = e.x;
            q.y = e.y;
            if (neg) feSub(m_cc.f, q.y, zero, q.y);
            ptAdd(m_cc, acc, acc, q);
        }
        out = acc;
    }

    // 0 <= k < n.
    bool scalarIn(const mp_int &k, uint64_t out[N]) const
    {
        return !M::mp_isneg(k) && M::mp_cmp(k, m_n) < 0 && limbsFromMp<N>(k, out);
    }

    // An affine point with both coordinates below p.
    bool pointIn(const mp_int &x, const mp_int &y, Pt<N> &out) const
    {
        uint64_t xl[N], yl[N];
        if (M::mp_isneg(x) || M::mp_isneg(y) || M::mp_cmp(x, m_p) >= 0 || M::mp_cmp(y, m_p) >= 0) return false;
        if (!limbsFromMp<N>(x, xl) || !limbsFromMp<N>(y, yl)) return false;
        Fe<N> t;
        std::memcpy(t.v, xl, sizeof xl);
        toMont(m_cc.f, out.x, t);
        std::memcpy(t.v, yl, sizeof yl);
        toMont(m_cc.f, out.y, t);
        out.z = m_cc.f.one;
        return true;
    }

    bool pointOut(const Pt<N> &p, mp_int &rx, mp_int &ry, mp_int &rz) const
    {
        Fe<N> zi, x, y;
        feInv(m_cc.f, zi, p.z);
        feMul(m_cc.f, x, p.x, zi);
        feMul(m_cc.f, y, p.y, zi);
        return affineOut(x, y, feIsZeroMod(m_cc.f, p.z), rx, ry, rz);
    }

    // Affine Montgomery-form coordinates out as ordinary numbers with z = 1, or all three 0
    // for the point at infinity (inf all ones), chosen without a branch.
    bool affineOut(Fe<N> &x, Fe<N> &y, uint64_t inf, mp_int &rx, mp_int &ry, mp_int &rz) const
    {
        Fe<N> z, zero;
        fromMont(m_cc.f, x, x);
        fromMont(m_cc.f, y, y);
        std::memset(&zero, 0, sizeof zero);
        std::memset(&z, 0, sizeof z);
        z.v[0] = 1;
        feSelect(x, x, zero, inf);
        feSelect(y, y, zero, inf);
        feSelect(z, z, zero, inf);
        return limbsToMp<N>(x.v, rx) && limbsToMp<N>(y.v, ry) && limbsToMp<N>(z.v, rz);
    }

    // Bits 5w-1 .. 5w+4 of k (those outside k read as 0), the low one first: the signed
    // window of Booth's recoding, digit booth(x) (0..16) with the sign in bit 5 of x.
    static unsigned window(const uint64_t k[N], int w)
    {
        unsigned x = 0;
        for (int b = 5; b >= 0; --b) {
            const int pos = 5 * w - 1 + b;
            const unsigned bit = pos < 0 || pos >= 64 * N ? 0u : (unsigned)(k[pos >> 6] >> (pos & 63)) & 1u;
            x = (x << 1) | bit;
        }
        return x;
    }

    // Bits bits*w-1 .. bits*w+bits-1 of k (those outside k read as 0), the low one first, and
    // the digit's magnitude (0 .. 2^(bits-1)) with the sign in bit `bits` of x: Booth's
    // recoding for windows of any width.
    static unsigned windowOf(const uint64_t k[N], int bits, int w)
    {
        unsigned x = 0;
        for (int b = bits; b >= 0; --b) {
            const int pos = bits * w - 1 + b;
            const unsigned bit = pos < 0 || pos >= 64 * N ? 0u : (unsigned)(k[pos >> 6] >> (pos & 63)) & 1u;
            x = (x << 1) | bit;
        }
        return x;
    }

    static unsigned boothOf(unsigned x, int bits)
    {
        const unsigned m = 0u - (x >> bits);
        const unsigned y = ((((2u << bits) - 1u) - x) & m) | (x & ~m);
        return (y + 1) >> 1;
    }

    // The digit's magnitude: (x + 1) / 2 for a positive window, (64 - x) / 2 for a negative one.
    static unsigned booth(unsigned x)
    {
        const unsigned m = 0u - (x >> 5);
        const unsigned y = ((63u - x) & m) | (x & ~m);
        return (y + 1) >> 1;
    }

    // y or -y by the flag, in constant time.
    void negateIf(Fe<N> &y, uint64_t flag) const
    {
        Fe<N> zero, ny;
        std::memset(&zero, 0, sizeof zero);
        feSub(m_cc.f, ny, zero, y);
        feSelect(y, y, ny, flag);
    }

    // k*P over signed 5-bit windows from the top; each table entry is read by a full scan
    // and negated by selection.
    void varMultiply(const uint64_t k[N], const Pt<N> &p, Pt<N> &out) const
    {
        Pt<N> tab[17];
        ptIdentity(m_cc, tab[0]);
        tab[1] = p;
        for (int i = 2; i < 17; ++i) {
            if (i & 1)
                ptAdd(m_cc, tab[i], tab[i - 1], p);
            else
                ptDbl(m_cc, tab[i], tab[i / 2]);
        }
        Pt<N> acc, pick;
        ptIdentity(m_cc, acc);
        for (int w = m_windows - 1; w >= 0; --w) {
            if (w != m_windows - 1)
                for (int d = 0; d < 5; ++d) ptDbl(m_cc, acc, acc);
            const unsigned x = window(k, w);
            const uint64_t mag = booth(x);
            pick = tab[0];
            for (uint64_t i = 1; i < 17; ++i) ptSelect(pick, pick, tab[i], feIsZeroWord(i ^ mag));
            negateIf(pick.y, x >> 5);
            ptAdd(m_cc, acc, acc, pick);
        }
        out = acc;
    }

    static uint64_t feIsZeroWord(uint64_t v) { return ((v | ((uint64_t)0 - v)) >> 63) ^ 1u; }

    // k*G as the sum of one table entry per signed window: no doublings.
    void baseMultiply(const uint64_t k[N], Pt<N> &out)
    {
        std::call_once(m_tableOnce, [this] { buildTable(); });
        Pt<N> acc, sum, q;
        ptIdentity(m_cc, acc);
        q.z = m_cc.f.one;
        for (int w = 0; w < m_windows; ++w) {
            const unsigned x = window(k, w);
            const uint64_t mag = booth(x);
            const Affine *row = &m_table[(size_t)w * 16];
            q.x = row[0].x;
            q.y = row[0].y;
            for (uint64_t i = 2; i < 17; ++i) {
                const uint64_t hit = feIsZeroWord(i ^ mag);
                feSelect(q.x, q.x, row[i - 1].x, hit);
                feSelect(q.y, q.y, row[i - 1].y, hit);
            }
            negateIf(q.y, x >> 5);
            ptAdd(m_cc, sum, acc, q);
            ptSelect(acc, acc, sum, feIsZeroWord(mag) ^ 1u);
        }
        out = acc;
    }

    // A row of the 7-bit table read by a full scan (in 256-bit registers where the processor
    // has them).
    template <int M = N> void scanCombRow(AffinePt<M> &q, const AffinePt<M> *row, uint64_t mag) const
    {
        scanRow(q, row, kCombPer, mag);
    }

#if defined(VM_EC_HAVE_AVX2_SCAN)
    void scanCombRow(AffinePt<4> &q, const AffinePt<4> *row, uint64_t mag) const
    {
        if (scanRowAvx2Ok())
            scanRow4Avx2(q, row, kCombPer, mag);
        else
            scanRow(q, row, kCombPer, mag);
    }
#endif

    static const int kCombBits = 7;
    static const int kCombWindows = 256 / kCombBits + 1;
    static const int kCombPer = 1 << (kCombBits - 1);

    // k*G on P-256 as the sum of one table entry per signed 7-bit window (37 windows, digits
    // d with |d| <= 64, entries d * 2^(7w) * G) in Jacobian coordinates, each entry added by
    // the mixed formula. Its exceptional cases never arise for 0 <= k < n. With the windows
    // added from the lowest, the sum S of windows 0..w-1 is the identity only while all
    // their digits are 0 (a lowest nonzero digit d_j makes S = d_j * 2^(7j) mod 2^(7j+7), not
    // 0, and |S| <= 64 * (2^(7w) - 1) / 127 < 0.51 * 2^(7w) < n), which the flag `none`
    // covers by selection. The next entry T equals +-S only when S -+ d * 2^(7w) = 0 mod n;
    // below the top window |S -+ d * 2^(7w)| < 2^(7w+7) <= 2^252 < n, so it would be 0, which
    // |S| < 2^(7w) forbids. The top window (w = 36: bits 251..255) has 0 <= d <= 16 and
    // S = k - d * 2^252. S = -d * 2^252 (mod n) means k = 0 (mod n); S = d * 2^252 (mod n)
    // means k = d * 2^253 - j * n for an integer j: j = 0 gives |S| = d * 2^252, too large;
    // j = 1 needs d * 2^252 within 0.51 * 2^252 of n, so d = 16 and k = 2^257 - n > n;
    // j >= 2 needs d > 16, and j < 0 gives k > n.
    void baseMultiplyJacobian(const uint64_t k[N], Pt<N> &out)
    {
        std::call_once(m_combOnce, [this] { buildTableOf(kCombBits, kCombWindows, m_comb); });
        Pt<N> acc, sum, fresh;
        Affine q;
        std::memset(&acc, 0, sizeof acc);
        fresh.z = m_cc.f.one;
        uint64_t none = 1;
        for (int w = 0; w < kCombWindows; ++w) {
            const unsigned x = windowOf(k, kCombBits, w);
            const uint64_t mag = boothOf(x, kCombBits);
            scanCombRow(q, &m_comb[(size_t)w * kCombPer], mag);
            negateIf(q.y, x >> kCombBits);
            fresh.x = q.x;
            fresh.y = q.y;
            // The first window always starts the sum (nothing to add it to, whatever k).
            if (w == 0) {
                sum = fresh;
            } else {
                jacAddAffine(m_cc.f, sum, acc, q);
                ptSelect(sum, sum, fresh, none);
            }
            const uint64_t zero = feIsZeroWord(mag);
            ptSelect(acc, sum, acc, zero);
            none &= zero;
        }
        // k = 0: the identity, Z = 0.
        Fe<N> z0;
        std::memset(&z0, 0, sizeof z0);
        feSelect(acc.z, acc.z, z0, none);
        out = acc;
        std::memset(&q, 0, sizeof q);
    }

    // A Jacobian point out in ordinary affine form, as pointOut does for projective ones.
    bool jacobianOut(const Pt<N> &p, mp_int &rx, mp_int &ry, mp_int &rz) const
    {
        Fe<N> x, y;
        jacToAffine(m_cc.f, p, x, y);
        return affineOut(x, y, feIsZeroMod(m_cc.f, p.z), rx, ry, rz);
    }

    // Every multiple j * 32^w * G (j = 1..16) of the base point, affine in Montgomery form.
    void buildTable() { buildTableOf(5, m_windows, m_table); }

    // Every multiple j * 2^(bits*w) * G (j = 1..2^(bits-1), w below `windows`) of the base
    // point, affine in Montgomery form, row by row.
    void buildTableOf(int bits, int windows, std::unique_ptr<Affine[]> &out)
    {
        const int per = 1 << (bits - 1);
        const size_t count = (size_t)windows * (size_t)per;
        std::unique_ptr<Pt<N>[]> proj(new Pt<N>[count]);
        Pt<N> base = m_g, cur;
        for (int w = 0; w < windows; ++w) {
            cur = base;
            proj[(size_t)w * per] = base;
            for (int j = 2; j <= per; ++j) {
                ptAdd(m_cc, cur, cur, base);
                proj[(size_t)w * per + j - 1] = cur;
            }
            ptDbl(m_cc, base, cur);  // 2^bits * base
        }
        // One inversion for all: prefix products, then back-substitution. No entry is the
        // point at infinity (n is a prime above 2^(bits-1), so j * 2^(bits*w) is never a
        // multiple of n).
        std::unique_ptr<Fe<N>[]> prefix(new Fe<N>[count]);
        prefix[0] = proj[0].z;
        for (size_t i = 1; i < count; ++i) feMul(m_cc.f, prefix[i], prefix[i - 1], proj[i].z);
        Fe<N> inv, zi;
        feInv(m_cc.f, inv, prefix[count - 1]);
        out.reset(new Affine[count]);
        for (size_t i = count; i-- > 0;) {
            if (i > 0) {
                feMul(m_cc.f, zi, inv, prefix[i - 1]);
                feMul(m_cc.f, inv, inv, proj[i].z);
            } else {
                zi = inv;
            }
            feMul(m_cc.f, out[i].x, proj[i].x, zi);
            feMul(m_cc.f, out[i].y, proj[i].y, zi);
        }
    }

    CurveConsts<N> m_cc;
    OrderField<N> m_order;
    bool m_orderOk = false;
    Pt<N> m_g;
    int m_nbits = 0, m_windows = 0;
    mp_int m_p, m_n, m_gx, m_gy;
    std::once_flag m_tableOnce, m_combOnce;
    std::unique_ptr<Affine[]> m_comb;
    std::unique_ptr<Affine[]> m_table;
};

template <int N> EngineBase *makeEngine(const _vmEccCurve &c)
{
    Engine<N> *e = new Engine<N>();
    if (e->init(c)) return e;
    delete e;
    return nullptr;
}

EngineBase *newEngine(int limbs, const _vmEccCurve &c)
{
    switch (limbs) {
    case 3: return makeEngine<3>(c);
    case 4: return makeEngine<4>(c);
    case 5: return makeEngine<5>(c);
    case 6: return makeEngine<6>(c);
    case 8: return makeEngine<8>(c);
    case 9: return makeEngine<9>(c);
    default: return nullptr;
    }
}

// One engine per curve for the life of the process, made on first use.
std::mutex g_engineLock;
EngineBase *g_engines[kRowCount];
bool g_engineTried[kRowCount];

EngineBase *engineFor(const _vmEccCurve &c)
{
    const int row = rowOf(c);
    if (row < 0 || !ecFixedCpuOk()) return nullptr;
    std::lock_guard<std::mutex> lk(g_engineLock);
    if (!g_engineTried[row]) {
        g_engineTried[row] = true;
        g_engines[row] = newEngine(kRows[row].limbs, c);
    }
    return g_engines[row];
}

} // namespace

bool ecFixedSupports(const _vmEccCurve &c) { return ecFixedCpuOk() && rowOf(c) >= 0; }

bool ecFixedMultiply(const _vmEccCurve &c, const mp_int &k, const mp_int &px, const mp_int &py, mp_int &rx,
                     mp_int &ry, mp_int &rz)
{
    EngineBase *e = engineFor(c);
    return e && e->multiply(c, k, px, py, rx, ry, rz);
}

bool ecFixedMultiplyAdd(const _vmEccCurve &c, const mp_int &kA, const mp_int &ax, const mp_int &ay, const mp_int &kB,
                        const mp_int &bx, const mp_int &by, mp_int &rx, mp_int &ry, mp_int &rz)
{
    EngineBase *e = engineFor(c);
    return e && e->multiplyAdd(c, kA, ax, ay, kB, bx, by, rx, ry, rz);
}

bool ecFixedInvertScalar(const _vmEccCurve &c, const mp_int &k, mp_int &out)
{
    EngineBase *e = engineFor(c);
    return e && e->invertScalar(c, k, out);
}

bool ecFixedSignR(const _vmEccCurve &c, const mp_int &k, mp_int &r)
{
    EngineBase *e = engineFor(c);
    return e && e->signR(c, k, r);
}

bool ecFixedSignS(const _vmEccCurve &c, const mp_int &k, const mp_int &d, const mp_int &e, const mp_int &r, mp_int &s)
{
    EngineBase *en = engineFor(c);
    return en && en->signS(c, k, d, e, r, s);
}

} // namespace velmora
