// Fixed-width, constant-time arithmetic of the secp256k1 curve (p = 2^256 - 2^32 - 977,
// a = 0, b = 7): 256-bit numbers, field elements mod p, points in homogeneous projective
// coordinates and ECDSA over a 32-byte hash.
//
// Numbers are four 64-bit limbs, least significant first; products go through unsigned
// __int128. Nothing here branches on, or indexes memory by, the values it works on: a
// condition becomes a mask (0 or all ones) and every loop runs a fixed count. Every object
// is a stack value; the constants are constexpr, so no initialiser runs at start-up.
#pragma once

#include <cstdint>

#include "pubkey/VelmoraMp.h"

namespace velmora {

class _vmEccInt;

class _vmUnsigned256 {
public:
    _vmUnsigned256() : m_words{0, 0, 0, 0} {}
    constexpr _vmUnsigned256(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3) : m_words{w0, w1, w2, w3} {}
    // 64 hex digits, most significant first (built-in constants and tests).
    explicit _vmUnsigned256(const char *hex64);
    // 32 big-endian bytes.
    explicit _vmUnsigned256(const unsigned char be[32]);
    explicit _vmUnsigned256(const _vmEccInt &v);

    // Each operation with an enable flag (0 or 1) acts only when it is 1, with the same work.
    uint64_t add(const _vmUnsigned256 &other, unsigned enable = 1);       // carry out
    uint64_t subtract(const _vmUnsigned256 &other, unsigned enable = 1);  // borrow out
    uint64_t shiftLeft1();                                                 // the bit shifted out
    void shiftRight1(unsigned enable = 1);
    void replace(const _vmUnsigned256 &other, unsigned enable);
    void swap(_vmUnsigned256 &other, unsigned enable);
    void getBigEndian(unsigned char out[32]) const;
    // The inverse modulo an odd modulus (binary extended GCD of 512 fixed rounds); 0 stays 0.
    void reciprocal(const _vmUnsigned256 &modulus);
    unsigned bit(unsigned i) const { return (unsigned)((m_words[i >> 6] >> (i & 63)) & 1u); }
    unsigned isZero() const;  // 1 or 0

    // Constant-time comparisons (every limb is read).
    unsigned ctEq(const _vmUnsigned256 &o) const;
    unsigned ctLess(const _vmUnsigned256 &o) const;
    bool operator==(const _vmUnsigned256 &o) const { return ctEq(o) != 0; }
    bool operator!=(const _vmUnsigned256 &o) const { return ctEq(o) == 0; }
    bool operator<(const _vmUnsigned256 &o) const { return ctLess(o) != 0; }
    bool operator>=(const _vmUnsigned256 &o) const { return ctLess(o) == 0; }
    bool operator>(const _vmUnsigned256 &o) const { return o.ctLess(*this) != 0; }
    bool operator<=(const _vmUnsigned256 &o) const { return o.ctLess(*this) == 0; }

    static const _vmUnsigned256 ZERO;
    static const _vmUnsigned256 ONE;

    uint64_t m_words[4];
};

// An element of the field mod p, kept below p.
class _vmEccInt {
public:
    _vmEccInt() {}
    explicit _vmEccInt(const char *hex64);
    // Reduced by one conditional subtraction of p.
    explicit _vmEccInt(const _vmUnsigned256 &v);

    void add(const _vmEccInt &o);
    void subtract(const _vmEccInt &o);
    void multiply2();
    void multiply(const _vmEccInt &o);
    void square();
    void reciprocal();  // Fermat: x^(p-2); 0 stays 0
    void replace(const _vmEccInt &o, unsigned enable) { m_value.replace(o.m_value, enable); }
    unsigned isZero() const { return m_value.isZero(); }

    bool operator==(const _vmEccInt &o) const { return m_value == o.m_value; }
    bool operator!=(const _vmEccInt &o) const { return m_value != o.m_value; }

    static const _vmUnsigned256 m_Modulus;

    _vmUnsigned256 m_value;
};

// A point (x/z, y/z); the identity is (0, 1, 0). The formulas are the complete ones for
// a = 0 (Renes, Costello, Batina 2016), so addition has no exceptional cases: equal points,
// opposite points and the identity all go through the same sequence of field operations.
class _vmCurvePt {
public:
    _vmCurvePt();  // (0, 1, 0)
    _vmCurvePt(const _vmEccInt &x, const _vmEccInt &y);
    _vmCurvePt(const char *hexX, const char *hexY);

    void replace(const _vmCurvePt &o, unsigned enable);
    void normalizePt();  // z = 1, or the canonical identity
    bool isZero() const;
    void doublePt();
    void addPt(const _vmCurvePt &o);
    // this = this * n over 64 fixed 4-bit windows, each table entry read by a full scan.
    void multiplyPt(const _vmUnsigned256 &n);
    // y^2 = x^3 + 7 on the stored coordinates (a normalised point), and not the identity.
    bool isOnCurve() const;
    bool operator==(const _vmCurvePt &o) const { return m_x == o.m_x && m_y == o.m_y && m_z == o.m_z; }
    bool operator!=(const _vmCurvePt &o) const { return !(*this == o); }
    void toCompressedPoint(unsigned char out[33]) const;
    void toPublicPt(const _vmUnsigned256 &k);                         // G*k, normalised
    void toPublicPt2(const _vmUnsigned256 &k, const _vmCurvePt &base);  // base*k, normalised

    static const _vmUnsigned256 m_order;
    static _vmCurvePt generator();

    _vmEccInt m_x, m_y, m_z;
};

class _vmEcSig {
public:
    // x = x*y mod n, with x < n (Montgomery products modulo n, a fixed sequence).
    static void multiplyModOrder(_vmUnsigned256 &x, const _vmUnsigned256 &y);
    // x = x^-1 mod n for x < n (x^(n-2), a fixed sequence); 0 stays 0.
    static void reciprocalModOrder(_vmUnsigned256 &x);
    // ECDSA with the given nonce; false for a nonce of 0 or >= n, or a zero r or s. s is
    // returned in the low form (s <= (n-1)/2). hash: the 32-byte e, already below n or not.
    static bool sign(const _vmUnsigned256 &d, const unsigned char hash[32], const _vmUnsigned256 &nonce,
                     _vmUnsigned256 &r, _vmUnsigned256 &s);
    // The same with k*G computed elsewhere: kGx is the affine x of nonce*G (below p); kinv,
    // when given, is nonce^-1 mod n, computed elsewhere too.
    static bool signWithPoint(const _vmUnsigned256 &d, const unsigned char hash[32], const _vmUnsigned256 &nonce,
                              const _vmUnsigned256 &kGx, _vmUnsigned256 &r, _vmUnsigned256 &s,
                              const _vmUnsigned256 *kinv = nullptr);
    // Q must be normalised (z = 1) and on the curve; a high s is accepted.
    static bool verify(const _vmCurvePt &Q, const unsigned char hash[32], const _vmUnsigned256 &r,
                       const _vmUnsigned256 &s);
};

// Big integers and 256-bit values. mp_int_to_uint256 fails (out untouched) for a negative
// value or one of more than 32 bytes.
bool mp_int_to_uint256(const mp_int &m, _vmUnsigned256 &out);
bool uint256_to_mp_int(const _vmUnsigned256 &v, mp_int &out);

} // namespace velmora
