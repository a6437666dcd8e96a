// secp256k1 on four 64-bit limbs, constant time (see the header).
#include "pubkey/Secp256k1.h"

#include <cstring>

namespace velmora {

namespace {

typedef unsigned __int128 u128;

// All ones when flag is 1, zero when it is 0.
inline uint64_t maskOf(unsigned flag) { return (uint64_t)0 - (uint64_t)(flag & 1u); }

// 1 when v is zero, without a branch.
inline unsigned isZero64(uint64_t v) { return (unsigned)(((v | ((uint64_t)0 - v)) >> 63) ^ 1u); }

inline unsigned hexDigit(char c)
{
    if (c >= '0' && c <= '9') return (unsigned)(c - '0');
    if (c >= 'a' && c <= 'f') return (unsigned)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return (unsigned)(c - 'A' + 10);
    return 0;
}

// 2^256 mod p = 2^32 + 977.
const uint64_t kFold = 0x1000003D1ULL;

// r += v (v below 2^128) over four limbs; returns the carry out.
inline uint64_t addLow(uint64_t r[4], u128 v)
{
    u128 acc = (u128)r[0] + (uint64_t)v;
    r[0] = (uint64_t)acc;
    acc = (acc >> 64) + (uint64_t)(v >> 64) + r[1];
    r[1] = (uint64_t)acc;
    acc = (acc >> 64) + r[2];
    r[2] = (uint64_t)acc;
    acc = (acc >> 64) + r[3];
    r[3] = (uint64_t)acc;
    return (uint64_t)(acc >> 64);
}

// out = t mod p for a 512-bit t (eight limbs).
void reduceWide(const uint64_t t[8], _vmUnsigned256 &out)
{
    uint64_t r[4];
    u128 acc = 0;
    for (int i = 0; i < 4; ++i) {
        // The upper four limbs weigh 2^256 more than the lower four, so each is multiplied by
        // kFold and added to the limb four below it. The product is below 2^97, which leaves the
        // u128 ample room for the carries.
        acc += (u128)t[i] + (u128)t[4 + i] * kFold;
        r[i] = (uint64_t)acc;
        acc >>= 64;
    }
    // top < 2^34: fold it once more. A carry out of that leaves a small value, so adding
    // the fold again cannot carry.
    const uint64_t c2 = addLow(r, (u128)acc * kFold);
    addLow(r, (u128)(kFold & maskOf((unsigned)c2)));
    _vmUnsigned256 v(r[0], r[1], r[2], r[3]);
    _vmUnsigned256 w = v;
    // The folded value is below 2^256 and so below 2p; one subtraction is enough. A borrow means
    // that v was already below p and is kept.
    const uint64_t borrow = w.subtract(_vmEccInt::m_Modulus);
    v.replace(w, (unsigned)(borrow ^ 1u));
    out = v;
}

void mulWide(const _vmUnsigned256 &a, const _vmUnsigned256 &b, uint64_t t[8])
{
    for (int i = 0; i < 8; ++i) t[i] = 0;
    for (int i = 0; i < 4; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < 4; ++j) {
            // Cannot overflow: (2^64 - 1)^2 + 2 * (2^64 - 1) = 2^128 - 1, the largest u128.
            const u128 p = (u128)a.m_words[i] * b.m_words[j] + t[i + j] + carry;
            t[i + j] = (uint64_t)p;
            carry = (uint64_t)(p >> 64);
        }
        t[i + 4] = carry;
    }
}

// z = z + x mod m for z, x < m, with a carry out of 256 bits allowed.
inline void addMod(_vmUnsigned256 &z, const _vmUnsigned256 &x, const _vmUnsigned256 &m, unsigned enable)
{
    // The sum is below 2m. With a carry the subtraction is due even though it borrows, as the lost
    // 2^256 makes up for the borrow. With 4-bit numbers and m = 13: 12 + 11 = 23 is carry 1 and 7;
    // 7 - 13 wraps to 10, which is 23 - 13.
    const uint64_t carry = z.add(x, enable);
    _vmUnsigned256 w = z;
    const uint64_t borrow = w.subtract(m);
    z.replace(w, (unsigned)(carry | (borrow ^ 1u)));
}

} // namespace

// ---------------------------------------------------------------- constants (constant-initialised)

const _vmUnsigned256 _vmUnsigned256::ZERO(0, 0, 0, 0);
const _vmUnsigned256 _vmUnsigned256::ONE(1, 0, 0, 0);
// The field prime p = 2^256 - 2^32 - 977. The limbs are given least significant first, here and in
// the other constants.
const _vmUnsigned256 _vmEccInt::m_Modulus(0xFFFFFFFEFFFFFC2FULL, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL,
                                          0xFFFFFFFFFFFFFFFFULL);
// The group order n. It is above 2^255 and below p, so a 256-bit value or a coordinate needs at
// most one subtraction to be reduced modulo n.
const _vmUnsigned256 _vmCurvePt::m_order(0xBFD25E8CD0364141ULL, 0xBAAEDCE6AF48A03BULL, 0xFFFFFFFFFFFFFFFEULL,
                                         0xFFFFFFFFFFFFFFFFULL);

_vmCurvePt _vmCurvePt::generator()
{
    _vmEccInt x, y;
    x.m_value = _vmUnsigned256(0x59F2815B16F81798ULL, 0x029BFCDB2DCE28D9ULL, 0x55A06295CE870B07ULL,
                               0x79BE667EF9DCBBACULL);
    y.m_value = _vmUnsigned256(0x9C47D08FFB10D4B8ULL, 0xFD17B448A6855419ULL, 0x5DA4FBFC0E1108A8ULL,
                               0x483ADA7726A3C465ULL);
    return _vmCurvePt(x, y);
}

// ---------------------------------------------------------------- _vmUnsigned256

_vmUnsigned256::_vmUnsigned256(const char *hex64) : m_words{0, 0, 0, 0}
{
    // The first digit is the most significant: i = 0 goes to limb 3, shift 60, and i = 63 to limb
    // 0, shift 0. The text must therefore have all 64 digits; a lone "1" would give 2^252. A null
    // pointer gives 0.
    for (int i = 0; i < 64 && hex64 && hex64[i]; ++i) {
        const int limb = (63 - i) / 16;
        const int shift = ((63 - i) % 16) * 4;
        m_words[limb] |= (uint64_t)hexDigit(hex64[i]) << shift;
    }
}

_vmUnsigned256::_vmUnsigned256(const unsigned char be[32]) : m_words{0, 0, 0, 0}
{
    for (int i = 0; i < 32; ++i) m_words[(31 - i) / 8] |= (uint64_t)be[i] << (((31 - i) % 8) * 8);
}

_vmUnsigned256::_vmUnsigned256(const _vmEccInt &v) : _vmUnsigned256(v.m_value) {}

// With enable 0 the operand is masked to zero and the same steps run, so the choice shows in no
// branch. Returns the carry out of bit 255.
uint64_t _vmUnsigned256::add(const _vmUnsigned256 &other, unsigned enable)
{
    const uint64_t m = maskOf(enable);
    u128 acc = 0;
    for (int i = 0; i < 4; ++i) {
        acc += (u128)m_words[i] + (other.m_words[i] & m);
        m_words[i] = (uint64_t)acc;
        acc >>= 64;
    }
    return (uint64_t)acc;
}

uint64_t _vmUnsigned256::subtract(const _vmUnsigned256 &other, unsigned enable)
{
    const uint64_t m = maskOf(enable);
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        // When the difference is negative the u128 wraps and its upper half is all ones; the
        // lowest bit of that half is the borrow for the next limb.
        const u128 d = (u128)m_words[i] - (other.m_words[i] & m) - borrow;
        m_words[i] = (uint64_t)d;
        borrow = (uint64_t)(d >> 64) & 1u;
    }
    return borrow;
}

uint64_t _vmUnsigned256::shiftLeft1()
{
    const uint64_t out = m_words[3] >> 63;
    for (int i = 3; i > 0; --i) m_words[i] = (m_words[i] << 1) | (m_words[i - 1] >> 63);
    m_words[0] <<= 1;
    return out;
}

void _vmUnsigned256::shiftRight1(unsigned enable)
{
    _vmUnsigned256 s = *this;
    for (int i = 0; i < 3; ++i) s.m_words[i] = (s.m_words[i] >> 1) | (s.m_words[i + 1] << 63);
    s.m_words[3] >>= 1;
    replace(s, enable);
}

void _vmUnsigned256::replace(const _vmUnsigned256 &other, unsigned enable)
{
    const uint64_t m = maskOf(enable);
    for (int i = 0; i < 4; ++i) m_words[i] = (m_words[i] & ~m) | (other.m_words[i] & m);
}

void _vmUnsigned256::swap(_vmUnsigned256 &other, unsigned enable)
{
    const uint64_t m = maskOf(enable);
    for (int i = 0; i < 4; ++i) {
        const uint64_t d = (m_words[i] ^ other.m_words[i]) & m;
        m_words[i] ^= d;
        other.m_words[i] ^= d;
    }
}

void _vmUnsigned256::getBigEndian(unsigned char out[32]) const
{
    for (int i = 0; i < 32; ++i) out[i] = (unsigned char)(m_words[(31 - i) / 8] >> (((31 - i) % 8) * 8));
}

unsigned _vmUnsigned256::isZero() const
{
    return isZero64(m_words[0] | m_words[1] | m_words[2] | m_words[3]);
}

unsigned _vmUnsigned256::ctEq(const _vmUnsigned256 &o) const
{
    uint64_t d = 0;
    for (int i = 0; i < 4; ++i) d |= m_words[i] ^ o.m_words[i];
    return isZero64(d);
}

unsigned _vmUnsigned256::ctLess(const _vmUnsigned256 &o) const
{
    _vmUnsigned256 t = *this;
    return (unsigned)t.subtract(o);
}

// Binary extended GCD with a fixed number of rounds. Throughout, b * v = y and a * v = x modulo
// the modulus, v being the original value; when y has shrunk to 0, x is the GCD 1 and a the
// inverse. The modulus must be odd, for the halving below, and share no factor with v. Zero has no
// inverse and stays zero.
void _vmUnsigned256::reciprocal(const _vmUnsigned256 &modulus)
{
    _vmUnsigned256 x = modulus, y = *this, a = ZERO, b = ONE, half = modulus;
    half.shiftRight1();
    half.add(ONE);  // (modulus + 1) / 2 for an odd modulus
    // Every round ends with y even, so each round after the first halves y. The product x * y
    // starts below 2^512; after 511 halvings it is below 2, which an even y allows only as 0.
    for (int round = 0; round < 512; ++round) {
        const unsigned yEven = (unsigned)(y.m_words[0] & 1u) ^ 1u;
        y.shiftRight1(yEven);
        const unsigned bOdd = (unsigned)(b.m_words[0] & 1u);
        b.shiftRight1(yEven);
        // An odd b is halved as (b + modulus) / 2: for b = 5 and modulus 13 the shift gives 2 and
        // adding half = 7 gives 9, where 2 * 9 = 18 = 5 mod 13.
        b.add(half, yEven & bOdd);
        const unsigned yOdd = (unsigned)(y.m_words[0] & 1u);
        const unsigned xGreater = y.ctLess(x) & yOdd;
        // The swap keeps x the smaller, odd number, so y - x cannot go negative; a and b move
        // along to keep their pairing.
        x.swap(y, xGreater);
        a.swap(b, xGreater);
        y.subtract(x, yOdd);
        const uint64_t borrow = b.subtract(a, yOdd);
        b.add(modulus, (unsigned)borrow);
    }
    replace(a, isZero() ^ 1u);
}

// ---------------------------------------------------------------- _vmEccInt

_vmEccInt::_vmEccInt(const char *hex64) : _vmEccInt(_vmUnsigned256(hex64)) {}

_vmEccInt::_vmEccInt(const _vmUnsigned256 &v) : m_value(v)
{
    _vmUnsigned256 w = v;
    const uint64_t borrow = w.subtract(m_Modulus);
    m_value.replace(w, (unsigned)(borrow ^ 1u));
}

void _vmEccInt::add(const _vmEccInt &o) { addMod(m_value, o.m_value, m_Modulus, 1); }

void _vmEccInt::subtract(const _vmEccInt &o)
{
    // A borrow means that the result wrapped by 2^256; adding p wraps it back into 0 to p - 1.
    const uint64_t borrow = m_value.subtract(o.m_value);
    m_value.add(m_Modulus, (unsigned)borrow);
}

void _vmEccInt::multiply2() { addMod(m_value, m_value, m_Modulus, 1); }

void _vmEccInt::multiply(const _vmEccInt &o)
{
    uint64_t t[8];
    mulWide(m_value, o.m_value, t);
    reduceWide(t, m_value);
}

void _vmEccInt::square() { multiply(*this); }

void _vmEccInt::reciprocal()
{
    // p - 2 = FFFF...FFFE FFFFFC2D; its bits are public, so the loop may follow them.
    _vmUnsigned256 e = m_Modulus;
    // By Fermat's theorem the power p - 2 is the inverse; zero yields zero. The low limb is far
    // above 2, so nothing is borrowed from the next one.
    e.m_words[0] -= 2;
    _vmEccInt base = *this, r;
    r.m_value = _vmUnsigned256::ONE;
    for (int i = 255; i >= 0; --i) {
        r.square();
        if (e.bit((unsigned)i)) r.multiply(base);
    }
    *this = r;
}

// ---------------------------------------------------------------- _vmCurvePt

_vmCurvePt::_vmCurvePt()
{
    // x and z stay zero: (0 : 1 : 0) is the identity, so a new point can start a sum.
    m_y.m_value = _vmUnsigned256::ONE;
}

_vmCurvePt::_vmCurvePt(const _vmEccInt &x, const _vmEccInt &y) : m_x(x), m_y(y)
{
    m_z.m_value = _vmUnsigned256::ONE;
}

_vmCurvePt::_vmCurvePt(const char *hexX, const char *hexY) : m_x(hexX), m_y(hexY)
{
    m_z.m_value = _vmUnsigned256::ONE;
}

void _vmCurvePt::replace(const _vmCurvePt &o, unsigned enable)
{
    m_x.replace(o.m_x, enable);
    m_y.replace(o.m_y, enable);
    m_z.replace(o.m_z, enable);
}

// (X : Y : Z) stands for x = X/Z, y = Y/Z, so one inversion serves both. For the identity Z is 0
// and the products vanish; the masked replacements then restore (0 : 1 : 0) without a branch.
void _vmCurvePt::normalizePt()
{
    const unsigned zz = m_z.isZero();
    _vmEccInt zi = m_z;
    zi.reciprocal();
    m_x.multiply(zi);
    m_y.multiply(zi);
    _vmEccInt zero, one;
    one.m_value = _vmUnsigned256::ONE;
    m_x.replace(zero, zz);
    m_y.replace(one, zz);
    m_z = one;
    m_z.replace(zero, zz);
}

bool _vmCurvePt::isZero() const { return m_z.isZero() != 0; }

namespace {

inline _vmEccInt fMul(const _vmEccInt &a, const _vmEccInt &b)
{
    _vmEccInt r = a;
    r.multiply(b);
    return r;
}
inline _vmEccInt fAdd(const _vmEccInt &a, const _vmEccInt &b)
{
    _vmEccInt r = a;
    r.add(b);
    return r;
}
inline _vmEccInt fSub(const _vmEccInt &a, const _vmEccInt &b)
{
    _vmEccInt r = a;
    r.subtract(b);
    return r;
}
inline _vmEccInt fB3()
{
    _vmEccInt b3;
    b3.m_value = _vmUnsigned256(21, 0, 0, 0);  // 3b
    return b3;
}

} // namespace

// Complete addition for a = 0: 12 multiplications, no exceptional inputs.
void _vmCurvePt::addPt(const _vmCurvePt &o)
{
    // With o the identity (0 : 1 : 0) the steps below give (XY : Y^2 : YZ), the same point scaled
    // by Y, so callers need no special case. The members are written last, so o may be this point
    // itself.
    const _vmEccInt b3 = fB3();
    _vmEccInt t0 = fMul(m_x, o.m_x);
    _vmEccInt t1 = fMul(m_y, o.m_y);
    _vmEccInt t2 = fMul(m_z, o.m_z);
    _vmEccInt t3 = fMul(fAdd(m_x, m_y), fAdd(o.m_x, o.m_y));
    t3 = fSub(t3, fAdd(t0, t1));                                    // X1Y2 + X2Y1
    _vmEccInt t4 = fMul(fAdd(m_y, m_z), fAdd(o.m_y, o.m_z));
    t4 = fSub(t4, fAdd(t1, t2));                                    // Y1Z2 + Y2Z1
    _vmEccInt Y3 = fMul(fAdd(m_x, m_z), fAdd(o.m_x, o.m_z));
    Y3 = fSub(Y3, fAdd(t0, t2));                                    // X1Z2 + X2Z1
    t0 = fAdd(fAdd(t0, t0), t0);                                    // 3 X1X2
    t2 = fMul(b3, t2);
    _vmEccInt Z3 = fAdd(t1, t2);
    t1 = fSub(t1, t2);
    Y3 = fMul(b3, Y3);
    _vmEccInt X3 = fSub(fMul(t3, t1), fMul(t4, Y3));
    Y3 = fAdd(fMul(t1, Z3), fMul(Y3, t0));
    Z3 = fAdd(fMul(Z3, t4), fMul(t0, t3));
    m_x = X3;
    m_y = Y3;
    m_z = Z3;
}

// Doubling for a = 0: 6 multiplications and 2 squarings; the identity doubles to itself.
void _vmCurvePt::doublePt()
{
    const _vmEccInt b3 = fB3();
    _vmEccInt t0 = fMul(m_y, m_y);
    _vmEccInt Z3 = fAdd(t0, t0);
    Z3 = fAdd(Z3, Z3);
    Z3 = fAdd(Z3, Z3);                                              // 8 Y^2
    _vmEccInt t1 = fMul(m_y, m_z);
    _vmEccInt t2 = fMul(b3, fMul(m_z, m_z));
    _vmEccInt X3 = fMul(t2, Z3);
    _vmEccInt Y3 = fAdd(t0, t2);
    Z3 = fMul(t1, Z3);
    // t2 goes from 3b Z^2 to 9b Z^2 and t0 becomes Y^2 - 9b Z^2. Y3 needs the old t2, so its sum
    // is formed before this line.
    t2 = fAdd(fAdd(t2, t2), t2);
    t0 = fSub(t0, t2);
    Y3 = fAdd(X3, fMul(t0, Y3));
    X3 = fMul(t0, fMul(m_x, m_y));
    X3 = fAdd(X3, X3);
    m_x = X3;
    m_y = Y3;
    m_z = Z3;
}

// Fixed 4-bit windows, top first: 64 rounds of four doublings and one addition, whatever n is. n
// may be any 256-bit value; 0 gives the identity.
void _vmCurvePt::multiplyPt(const _vmUnsigned256 &n)
{
    _vmCurvePt table[16];
    table[1] = *this;
    for (int i = 2; i < 16; ++i) {
        table[i] = table[i - 1];
        table[i].addPt(*this);
    }
    _vmCurvePt acc;
    for (int w = 63; w >= 0; --w) {
        for (int d = 0; d < 4; ++d) acc.doublePt();
        const uint64_t win = (n.m_words[w >> 4] >> ((w & 15) * 4)) & 15u;
        _vmCurvePt pick;
        // Every entry is read and masked, so the memory accesses do not depend on the window
        // value. A window of 0 picks table[0], the identity, which addPt takes like any other
        // point.
        for (uint64_t i = 0; i < 16; ++i) pick.replace(table[i], isZero64(i ^ win));
        acc.addPt(pick);
    }
    *this = acc;
}

// Tests y^2 = x^3 + 7 on x and y as affine coordinates; m_z is only compared with zero, so the
// point must be normalised first.
bool _vmCurvePt::isOnCurve() const
{
    _vmEccInt seven;
    seven.m_value = _vmUnsigned256(7, 0, 0, 0);
    const _vmEccInt rhs = fAdd(fMul(fMul(m_x, m_x), m_x), seven);
    return !isZero() && fMul(m_y, m_y) == rhs;
}

// The prefix is 2 for an even y and 3 for an odd one. The point must be normalised, since m_z is
// not consulted.
void _vmCurvePt::toCompressedPoint(unsigned char out[33]) const
{
    out[0] = (unsigned char)(2u + (unsigned)(m_y.m_value.m_words[0] & 1u));
    m_x.m_value.getBigEndian(out + 1);
}

void _vmCurvePt::toPublicPt(const _vmUnsigned256 &k) { toPublicPt2(k, generator()); }

void _vmCurvePt::toPublicPt2(const _vmUnsigned256 &k, const _vmCurvePt &base)
{
    *this = base;
    multiplyPt(k);
    normalizePt();
}

// ---------------------------------------------------------------- _vmEcSig

namespace {

// Montgomery arithmetic modulo the group order n, R = 2^256: -n^-1 mod 2^64 and R^2 mod n.
const uint64_t kOrderNegInv = 0x4B0DFF665588B13FULL;
const _vmUnsigned256 kOrderR2(0x896CF21467D7D140ULL, 0x741496C20E7CF878ULL, 0xE697F5E45BCD07C6ULL,
                              0x9D671CD581C69BC5ULL);

// a * b / R mod n for a < n and any 256-bit b (interleaved rows; the result is below 2n
// before the final subtraction, which a mask applies). Fixed sequence of operations.
_vmUnsigned256 orderMontMul(const _vmUnsigned256 &a, const _vmUnsigned256 &b)
{
    const uint64_t *n = _vmCurvePt::m_order.m_words;
    uint64_t t[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        uint64_t c = 0;
        for (int j = 0; j < 4; ++j) {
            const u128 p = (u128)a.m_words[j] * b.m_words[i] + t[j] + c;
            t[j] = (uint64_t)p;
            c = (uint64_t)(p >> 64);
        }
        u128 sum = (u128)t[4] + c;
        t[4] = (uint64_t)sum;
        t[5] = (uint64_t)(sum >> 64);
        // q is chosen so that t + q * n has a zero low limb; that limb is dropped and the others
        // move down by one, which divides by 2^64. The four rows together divide by R.
        const uint64_t q = t[0] * kOrderNegInv;
        u128 p = (u128)q * n[0] + t[0];
        c = (uint64_t)(p >> 64);
        for (int j = 1; j < 4; ++j) {
            p = (u128)q * n[j] + t[j] + c;
            t[j - 1] = (uint64_t)p;
            c = (uint64_t)(p >> 64);
        }
        sum = (u128)t[4] + c;
        t[3] = (uint64_t)sum;
        t[4] = t[5] + (uint64_t)(sum >> 64);
    }
    _vmUnsigned256 r(t[0], t[1], t[2], t[3]), w = r;
    const uint64_t borrow = w.subtract(_vmCurvePt::m_order);
    // Subtract when the value (t[4]:r) is at least n: a carry limb, or no borrow.
    r.replace(w, (unsigned)((t[4] | (borrow ^ 1u)) & 1u));
    return r;
}

} // namespace

// x must be below n, while y may be any 256-bit value; the result is below n.
void _vmEcSig::multiplyModOrder(_vmUnsigned256 &x, const _vmUnsigned256 &y)
{
    // (x*y/R) * R^2 / R = x*y mod n.
    x = orderMontMul(orderMontMul(x, y), kOrderR2);
}

void _vmEcSig::reciprocalModOrder(_vmUnsigned256 &x)
{
    // Fermat: x^(n-2) in Montgomery form; the exponent is public, so the loop follows its
    // bits. 0 stays 0.
    _vmUnsigned256 e = _vmCurvePt::m_order;
    e.m_words[0] -= 2;  // n is odd and its low limb above 2
    // xm is x * R mod n. In this form each product keeps one factor R, and the last multiplication
    // by 1 removes it.
    const _vmUnsigned256 xm = orderMontMul(x, kOrderR2);
    _vmUnsigned256 acc = orderMontMul(_vmUnsigned256::ONE, kOrderR2);  // R mod n
    for (int i = 255; i >= 0; --i) {
        acc = orderMontMul(acc, acc);
        if (e.bit((unsigned)i)) acc = orderMontMul(acc, xm);
    }
    x = orderMontMul(acc, _vmUnsigned256::ONE);
}

namespace {

// e mod n for 32 hash bytes (2^256 < 2n, so one conditional subtraction).
_vmUnsigned256 hashModOrder(const unsigned char hash[32])
{
    _vmUnsigned256 e(hash), w(hash);
    const uint64_t borrow = w.subtract(_vmCurvePt::m_order);
    e.replace(w, (unsigned)(borrow ^ 1u));
    return e;
}

} // namespace

// The nonce must be secret and serve one hash only: two signatures that share it allow d to be
// computed. Both nonce and d must lie in 1 to n - 1, else the result is false.
bool _vmEcSig::sign(const _vmUnsigned256 &d, const unsigned char hash[32], const _vmUnsigned256 &nonce,
                    _vmUnsigned256 &r, _vmUnsigned256 &s)
{
    const _vmUnsigned256 &n = _vmCurvePt::m_order;
    if (nonce.isZero() || nonce >= n || d.isZero() || d >= n) return false;
    _vmCurvePt P;
    P.toPublicPt(nonce);
    return signWithPoint(d, hash, nonce, P.m_x.m_value, r, s);
}

// Computes s = (hash + r * d) / nonce. kGx must be the affine x of nonce * G and kinvGiven, if not
// null, the inverse of nonce modulo n; both are used as given. r and s are written only on
// success.
bool _vmEcSig::signWithPoint(const _vmUnsigned256 &d, const unsigned char hash[32], const _vmUnsigned256 &nonce,
                             const _vmUnsigned256 &kGx, _vmUnsigned256 &r, _vmUnsigned256 &s,
                             const _vmUnsigned256 *kinvGiven)
{
    const _vmUnsigned256 &n = _vmCurvePt::m_order;
    if (nonce.isZero() || nonce >= n || d.isZero() || d >= n || kGx >= _vmEccInt::m_Modulus) return false;
    _vmUnsigned256 rr(kGx), w(kGx);
    const uint64_t borrow = w.subtract(n);
    rr.replace(w, (unsigned)(borrow ^ 1u));
    if (rr.isZero()) return false;
    _vmUnsigned256 ss = rr;
    multiplyModOrder(ss, d);
    addMod(ss, hashModOrder(hash), n, 1);
    _vmUnsigned256 kinv = nonce;
    if (kinvGiven)
        kinv = *kinvGiven;
    else
        reciprocalModOrder(kinv);
    multiplyModOrder(ss, kinv);
    // As with r = 0 above, a zero s makes no valid signature, and the caller has to come back with
    // another nonce.
    if (ss.isZero()) return false;
    // s and n - s both verify; the smaller one is returned. With n = 13, s = 9 would become 4.
    _vmUnsigned256 neg = n;
    neg.subtract(ss);
    ss.replace(neg, neg.ctLess(ss));
    r = rr;
    s = ss;
    return true;
}

bool _vmEcSig::verify(const _vmCurvePt &Q, const unsigned char hash[32], const _vmUnsigned256 &r,
                      const _vmUnsigned256 &s)
{
    const _vmUnsigned256 &n = _vmCurvePt::m_order;
    if (r.isZero() || s.isZero() || r >= n || s >= n) return false;
    _vmEccInt one;
    one.m_value = _vmUnsigned256::ONE;
    // m_z must be 1 because isOnCurve reads x and y as affine.
    if (Q.m_z != one || !Q.isOnCurve()) return false;
    _vmUnsigned256 w = s;
    reciprocalModOrder(w);
    // The point to check is u1 * G + u2 * Q with u1 = hash / s and u2 = r / s modulo n.
    _vmUnsigned256 u1 = hashModOrder(hash), u2 = r;
    multiplyModOrder(u1, w);
    multiplyModOrder(u2, w);
    // Both products stay projective; one inversion normalises their sum.
    _vmCurvePt A = _vmCurvePt::generator(), B = Q;
    A.multiplyPt(u1);
    B.multiplyPt(u2);
    A.addPt(B);
    A.normalizePt();
    if (A.isZero()) return false;
    _vmUnsigned256 x(A.m_x), xw(A.m_x);
    // n is below p, so x can be n or more; it is reduced as in signing before the comparison with
    // r.
    const uint64_t borrow = xw.subtract(n);
    x.replace(xw, (unsigned)(borrow ^ 1u));
    return x == r;
}

// ---------------------------------------------------------------- big-integer conversions

bool mp_int_to_uint256(const mp_int &m, _vmUnsigned256 &out)
{
    if (VelmoraMp::mp_isneg(m) || VelmoraMp::mp_unsigned_bin_size(m) > 32) return false;
    unsigned char be[32];
    std::memset(be, 0, sizeof be);
    const int n = VelmoraMp::mp_unsigned_bin_size(m);
    // Right-aligned: a 31-byte number starts at be[1] behind one zero byte. With size 0 nothing is
    // written and the buffer stays zero.
    if (n > 0 && VelmoraMp::mpint_to_bytes(m, be + 32 - n) != 0) return false;
    out = _vmUnsigned256(be);
    std::memset(be, 0, sizeof be);
    return true;
}

bool uint256_to_mp_int(const _vmUnsigned256 &v, mp_int &out)
{
    unsigned char be[32];
    v.getBigEndian(be);
    const bool ok = VelmoraMp::mpint_from_bytes(out, be, 32);
    std::memset(be, 0, sizeof be);
    return ok;
}

} // namespace velmora
