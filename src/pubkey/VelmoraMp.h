// The big-integer layer: every RSA, DSA, EC and Diffie-Hellman number is an mp_int, and every
// caller reaches big-integer work through VelmoraMp.
//
// mp_int is a small owning value class around LibTomMath's integer. Only VelmoraMp.cpp sees
// LibTomMath itself; the rest of the library handles the number as an opaque value with copy,
// assignment and a destructor that overwrites the digits with zeros before freeing them, so a
// number that held key material leaves nothing behind when it is released. Sign and magnitude
// are separate (sign() 0 for zero and non-negative values, 1 for negative).
//
// VelmoraMp holds only static functions:
//  - conversions between an mp_int and the big-endian unsigned byte, base64, base64url, hex and
//    radix-text forms that DER, XML, JWK and the wire formats need (byte forms ignore the sign
//    on output and never produce one on input; only the radix text carries a sign);
//  - random unsigned numbers from the process random source;
//  - the primality wrappers that key generation calls (trial division by the 256 smallest
//    primes, then Miller-Rabin or Fermat rounds to bases taken by index from that table);
//  - LibTomMath's operations under their own names (mp_add, mp_exptmod, mp_invmod, ...), each
//    returning LibTomMath's result code: 0 success, -2 out of memory, -3 bad argument.
//
// Nothing here logs: the LogBase& arguments of the base64 functions exist for a uniform
// signature. No state, no locks: every function may run on any thread at once.
#pragma once

#include <cstdint>

namespace velmora {

class DataBuffer;
class StringBuffer;
class LogBase;

class mp_int {
public:
    // Zero, with 32 digits reserved.
    mp_int();
    mp_int(const mp_int &src);
    mp_int &operator=(const mp_int &src);
    // Wipes the digits, then frees them.
    ~mp_int();

    // 0 for zero and non-negative values, 1 for negative.
    int sign() const;
    // The number of digits in use (0 for zero).
    int usedDigits() const;

    // Storage of LibTomMath's structure, reached only by the big-integer layer.
    void *rawPtr() { return m_raw; }
    const void *rawPtr() const { return m_raw; }

private:
    alignas(8) unsigned char m_raw[24];
};

class VelmoraMp {
public:
    static const int MP_OKAY_ = 0;
    static const int MP_MEM_ = -2;
    static const int MP_VAL_ = -3;

    // The 256 smallest primes, 2 to 1619, ascending.
    static const unsigned short ltm_prime_tab[256];

    // ---- bytes ----
    // Loads n big-endian bytes (n <= 0 gives zero). False only when memory cannot be had.
    static bool mpint_from_bytes(mp_int &out, const unsigned char *data, int n);
    // Writes the magnitude big-endian, exactly mp_unsigned_bin_size bytes (nothing for zero).
    // The caller sizes the buffer. 0, or -2.
    static int mpint_to_bytes(const mp_int &a, unsigned char *out);
    // Appends the minimal big-endian magnitude (nothing for zero).
    static bool mpint_to_db(const mp_int &a, DataBuffer &out);
    // As mpint_to_db with one 0x00 first when the top bit of the first byte is set: the body
    // of a non-negative DER INTEGER or SSH mpint. Zero appends nothing.
    static bool unsigned_mpint_to_db(const mp_int &a, DataBuffer &out);
    // Exactly n bytes, the magnitude left-padded with zeros; false when it does not fit.
    static bool mpint_to_db_fixed(const mp_int &a, unsigned int n, DataBuffer &out);
    // n random bytes from the process random source, loaded big-endian. False when the random
    // source fails.
    static bool generateRandomUnsigned(mp_int &out, unsigned int n);
    // Uniform in 1 .. bound-1 (bound above 1). False when the random source fails.
    static bool generateRandomBelow(mp_int &out, const mp_int &bound);

    // ---- text ----
    // Standard base64 of the magnitude bytes appended to out; left-filled with 0x00 bytes to
    // minLen; an odd-length form above 2 bytes starting with 0x00 loses that byte when
    // dropOddZero is set. False for zero.
    static bool mpint_to_base64(const mp_int &a, int minLen, StringBuffer &out, bool dropOddZero, LogBase &log);
    static bool mpint_from_base64(mp_int &out, const char *text, LogBase &log);
    // URL-safe base64 without padding (the odd-length leading zero always dropped). False for
    // zero.
    static bool mpint_to_base64url(const mp_int &a, StringBuffer &out, LogBase &log);
    // Trims whitespace, maps the URL alphabet, restores the padding and decodes. False for
    // empty text or an empty decoding.
    static bool mpint_from_base64url(mp_int &out, const char *text, LogBase &log);
    // Radix 2 to 64 over "0-9A-Za-z+/"; a leading "-" for negative numbers. 0, or -3 with
    // nothing appended for a bad radix.
    static int mpint_to_radix(const mp_int &a, StringBuffer &out, int radix);
    // Reads digits until the first character that is not a digit of the radix (letters fold
    // to upper case below radix 36). False for a bad radix or an arithmetic failure.
    static bool mpint_from_radix(mp_int &out, const char *text, int radix);
    // Upper-case hex of whole bytes ("00" for zero); the zero-extended form is at least
    // 2 x nBytes characters.
    static bool mpint_to_hex(const mp_int &a, StringBuffer &out);
    static bool mpint_to_hex_zero_extended(const mp_int &a, unsigned int nBytes, StringBuffer &out);

    // ---- primality (verdict false whenever the return is false) ----
    // Equal to a table prime: prime. Divisible by one: composite. Then Miller-Rabin with the
    // first t table primes as bases (t 1..256).
    static bool prime_is_prime(const mp_int &a, int t, bool &isPrime);
    // Fermat / Miller-Rabin to the table bases at positions first .. end-1 (clamped to 0..256;
    // an empty range passes). No trial division.
    static bool prime_fermat(const mp_int &a, int first, int end, bool &passed);
    static bool prime_millerRabin(const mp_int &a, int first, int end, bool &passed);

    // ---- diagnostics ----
    // bits = bit length; out = the used digits as hex of their little-endian bytes.
    static void mp_info(const mp_int &a, int &bits, StringBuffer &out);
    static void log_mpint(const char *name, const mp_int &a, LogBase &log);

    // ---- LibTomMath's operations ----
    static void mp_zero(mp_int &a);
    static int mp_copy(const mp_int &a, mp_int &b);
    static void mp_exch(mp_int &a, mp_int &b);
    static int mp_set_int(mp_int &a, unsigned long b);
    static unsigned long mp_get_int(const mp_int &a);  // low 32 bits of the magnitude
    static int mp_add(const mp_int &a, const mp_int &b, mp_int &c);
    static int mp_sub(const mp_int &a, const mp_int &b, mp_int &c);
    static int mp_mul(const mp_int &a, const mp_int &b, mp_int &c);
    static int mp_sqr(const mp_int &a, mp_int &b);
    // q and r may be null.
    static int mp_div(const mp_int &a, const mp_int &b, mp_int *q, mp_int *r);
    static int mp_mod(const mp_int &a, const mp_int &b, mp_int &c);
    static int mp_add_d(const mp_int &a, unsigned long b, mp_int &c);
    static int mp_sub_d(const mp_int &a, unsigned long b, mp_int &c);
    static int mp_mul_d(const mp_int &a, unsigned long b, mp_int &c);
    static int mp_mod_d(const mp_int &a, unsigned long b, unsigned long &c);
    static int mp_div_2(const mp_int &a, mp_int &b);
    static int mp_mul_2(const mp_int &a, mp_int &b);
    static int mp_div_2d(const mp_int &a, int bits, mp_int &q, mp_int *r);
    static int mp_mul_2d(const mp_int &a, int bits, mp_int &c);
    static int mp_mod_2d(const mp_int &a, int bits, mp_int &c);
    static int mp_2expt(mp_int &a, int bits);
    static int mp_neg(const mp_int &a, mp_int &b);
    static int mp_abs(const mp_int &a, mp_int &b);
    static int mp_cmp(const mp_int &a, const mp_int &b);      // -1, 0, 1
    static int mp_cmp_mag(const mp_int &a, const mp_int &b);
    static int mp_cmp_d(const mp_int &a, unsigned long b);
    static int mp_addmod(const mp_int &a, const mp_int &b, const mp_int &m, mp_int &c);
    static int mp_submod(const mp_int &a, const mp_int &b, const mp_int &m, mp_int &c);
    static int mp_mulmod(const mp_int &a, const mp_int &b, const mp_int &m, mp_int &c);
    static int mp_sqrmod(const mp_int &a, const mp_int &m, mp_int &c);
    static int mp_exptmod(const mp_int &g, const mp_int &x, const mp_int &p, mp_int &y);
    static int mp_invmod(const mp_int &a, const mp_int &m, mp_int &c);
    static int mp_gcd(const mp_int &a, const mp_int &b, mp_int &c);
    static int mp_lcm(const mp_int &a, const mp_int &b, mp_int &c);
    static int mp_sqrt(const mp_int &a, mp_int &b);
    static int mp_count_bits(const mp_int &a);
    static int mp_unsigned_bin_size(const mp_int &a);
    static int mp_read_unsigned_bin(mp_int &a, const unsigned char *b, int n);
    static int mp_to_unsigned_bin(const mp_int &a, unsigned char *b);
    static bool mp_iszero(const mp_int &a);
    static bool mp_isodd(const mp_int &a);
    static bool mp_iseven(const mp_int &a);
    static bool mp_isneg(const mp_int &a);
    // Montgomery reduction (the EC arithmetic): rho from the modulus, R mod m, and the
    // reduction of a (below m^2) in place.
    static int mp_montgomery_setup(const mp_int &m, unsigned long long &rho);
    static int mp_montgomery_normalization(mp_int &a, const mp_int &m);
    static int mp_montgomery_reduce(mp_int &a, const mp_int &m, unsigned long long rho);
    // Trial division by the table primes.
    static int mp_prime_is_divisible(const mp_int &a, bool &divisible);
    static int mp_prime_fermat(const mp_int &a, const mp_int &base, bool &passed);
    static int mp_prime_miller_rabin(const mp_int &a, const mp_int &base, bool &passed);
};

} // namespace velmora
