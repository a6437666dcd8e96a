// The big-integer layer over LibTomMath: the owning mp_int value, the byte and text
// conversions, random numbers and the primality wrappers. The only file of the library that
// includes <tommath.h>.
#include "pubkey/VelmoraMp.h"

#include <new>
#include <string.h>

#include "crypto/Random.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

#include <tommath.h>

// The predicates that LibTomMath defines as macros carry the same names as the layer's own
// members; the layer reaches the structure directly instead.
#undef mp_iszero
#undef mp_isneg

namespace velmora {

static_assert(sizeof(::mp_int) <= 24, "LibTomMath integer does not fit the value storage");
static_assert(alignof(::mp_int) <= 8, "LibTomMath integer alignment");
static_assert(sizeof(mp_digit) == sizeof(unsigned long long), "64-bit digits expected");

namespace {

inline ::mp_int *R(mp_int &a) { return std::launder(reinterpret_cast<::mp_int *>(a.rawPtr())); }
inline const ::mp_int *R(const mp_int &a) { return std::launder(reinterpret_cast<const ::mp_int *>(a.rawPtr())); }

// Overwrites every allocated digit (used or not) with zeros.
void wipeDigits(::mp_int *m)
{
    if (m->dp && m->alloc > 0) DataBuffer::secureZero(m->dp, (unsigned)m->alloc * (unsigned)sizeof(mp_digit));
}

// Big-endian bytes into the digits directly (LibTomMath's own loader shifts the whole number
// once per byte): byte i from the end lands at bit 8i. False only when memory cannot be had.
int loadBytes(::mp_int *a, const unsigned char *b, size_t n)
{
    const size_t bits = (size_t)MP_DIGIT_BIT;
    const size_t digits = (n * 8 + bits - 1) / bits;
    if (digits > (size_t)0x7fffffff || ::mp_grow(a, (int)digits) != MP_OKAY) return MP_MEM;
    ::mp_zero(a);
    for (size_t i = 0; i < n; ++i) {
        const mp_digit v = b[n - 1 - i];
        const size_t pos = 8 * i, d = pos / bits, off = pos % bits;
        a->dp[d] |= (v << off) & MP_MASK;
        if (off + 8 > bits) a->dp[d + 1] |= v >> (bits - off);
    }
    a->used = (int)digits;
    ::mp_clamp(a);
    return MP_OKAY;
}

// The low n bytes of the magnitude, big-endian, read from the digits directly.
void storeBytes(const ::mp_int *a, unsigned char *out, size_t n)
{
    const size_t bits = (size_t)MP_DIGIT_BIT, used = (size_t)a->used;
    for (size_t i = 0; i < n; ++i) {
        const size_t pos = 8 * i, d = pos / bits, off = pos % bits;
        mp_digit v = d < used ? a->dp[d] >> off : 0;
        if (off + 8 > bits && d + 1 < used) v |= a->dp[d + 1] << (bits - off);
        out[n - 1 - i] = (unsigned char)v;
    }
}

const char kRadixAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

} // namespace

// ---------------------------------------------------------------- mp_int

mp_int::mp_int()
{
    ::mp_int *m = new (m_raw)::mp_int;
    if (::mp_init_size(m, 32) != MP_OKAY) {
        // No digits: LibTomMath grows the array on first use (realloc of null).
        m->used = 0;
        m->alloc = 0;
        m->sign = MP_ZPOS;
        m->dp = nullptr;
    }
}

mp_int::mp_int(const mp_int &src) : mp_int()
{
    if (::mp_copy(R(src), R(*this)) != MP_OKAY) ::mp_zero(R(*this));
}

mp_int &mp_int::operator=(const mp_int &src)
{
    if (this != &src && ::mp_copy(R(src), R(*this)) != MP_OKAY) ::mp_zero(R(*this));
    return *this;
}

mp_int::~mp_int()
{
    ::mp_int *m = R(*this);
    wipeDigits(m);
    if (m->dp) ::mp_clear(m);
}

int mp_int::sign() const { return R(*this)->sign == MP_NEG ? 1 : 0; }
int mp_int::usedDigits() const { return R(*this)->used; }

// ---------------------------------------------------------------- prime table

const unsigned short VelmoraMp::ltm_prime_tab[256] = {
    2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53,
    59, 61, 67, 71, 73, 79, 83, 89, 97, 101, 103, 107, 109, 113, 127, 131,
    137, 139, 149, 151, 157, 163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223,
    227, 229, 233, 239, 241, 251, 257, 263, 269, 271, 277, 281, 283, 293, 307, 311,
    313, 317, 331, 337, 347, 349, 353, 359, 367, 373, 379, 383, 389, 397, 401, 409,
    419, 421, 431, 433, 439, 443, 449, 457, 461, 463, 467, 479, 487, 491, 499, 503,
    509, 521, 523, 541, 547, 557, 563, 569, 571, 577, 587, 593, 599, 601, 607, 613,
    617, 619, 631, 641, 643, 647, 653, 659, 661, 673, 677, 683, 691, 701, 709, 719,
    727, 733, 739, 743, 751, 757, 761, 769, 773, 787, 797, 809, 811, 821, 823, 827,
    829, 839, 853, 857, 859, 863, 877, 881, 883, 887, 907, 911, 919, 929, 937, 941,
    947, 953, 967, 971, 977, 983, 991, 997, 1009, 1013, 1019, 1021, 1031, 1033, 1039, 1049,
    1051, 1061, 1063, 1069, 1087, 1091, 1093, 1097, 1103, 1109, 1117, 1123, 1129, 1151, 1153, 1163,
    1171, 1181, 1187, 1193, 1201, 1213, 1217, 1223, 1229, 1231, 1237, 1249, 1259, 1277, 1279, 1283,
    1289, 1291, 1297, 1301, 1303, 1307, 1319, 1321, 1327, 1361, 1367, 1373, 1381, 1399, 1409, 1423,
    1427, 1429, 1433, 1439, 1447, 1451, 1453, 1459, 1471, 1481, 1483, 1487, 1489, 1493, 1499, 1511,
    1523, 1531, 1543, 1549, 1553, 1559, 1567, 1571, 1579, 1583, 1597, 1601, 1607, 1609, 1613, 1619,
};

// ---------------------------------------------------------------- bytes

bool VelmoraMp::mpint_from_bytes(mp_int &out, const unsigned char *data, int n)
{
    if (n <= 0 || !data) {
        ::mp_zero(R(out));
        return true;
    }
    return loadBytes(R(out), data, (size_t)n) == MP_OKAY;
}

int VelmoraMp::mpint_to_bytes(const mp_int &a, unsigned char *out)
{
    const size_t n = ::mp_ubin_size(R(a));
    if (R(a)->used == 0 || n == 0) return 0;
    storeBytes(R(a), out, n);
    return 0;
}

bool VelmoraMp::mpint_to_db(const mp_int &a, DataBuffer &out)
{
    if (R(a)->used == 0) return true;
    const size_t n = ::mp_ubin_size(R(a));
    unsigned char *p = out.getAppendPtr((unsigned)n);
    if (!p) return false;
    storeBytes(R(a), p, n);
    return out.addToSize((unsigned)n);
}

bool VelmoraMp::unsigned_mpint_to_db(const mp_int &a, DataBuffer &out)
{
    if (R(a)->used == 0) return true;
    // The top bit of the first magnitude byte is set exactly when the bit count is a
    // multiple of 8.
    if ((::mp_count_bits(R(a)) & 7) == 0 && !out.appendChar(0)) return false;
    return mpint_to_db(a, out);
}

bool VelmoraMp::mpint_to_db_fixed(const mp_int &a, unsigned int n, DataBuffer &out)
{
    const unsigned need = R(a)->used ? (unsigned)::mp_ubin_size(R(a)) : 0;
    if (need > n) return false;
    if (!out.appendCharN(0, n - need)) return false;
    return mpint_to_db(a, out);
}

bool VelmoraMp::generateRandomUnsigned(mp_int &out, unsigned int n)
{
    DataBuffer buf;
    buf.m_secure = true;
    if (n == 0) {
        ::mp_zero(R(out));
        return true;
    }
    if (!VelmoraRand::randomBytes(n, buf)) return false;
    return mpint_from_bytes(out, buf.getData2(), (int)buf.getSize());
}

bool VelmoraMp::generateRandomBelow(mp_int &out, const mp_int &bound)
{
    if (::mp_cmp_d(R(bound), 1) != MP_GT) return false;
    // 64 bits more than the bound, reduced: the bias is below 2^-64.
    const unsigned n = (unsigned)::mp_ubin_size(R(bound)) + 8;
    for (int tries = 0; tries < 64; ++tries) {
        if (!generateRandomUnsigned(out, n)) return false;
        if (::mp_mod(R(out), R(bound), R(out)) != MP_OKAY) return false;
        if (R(out)->used != 0) return true;
    }
    return false;
}

// ---------------------------------------------------------------- text

bool VelmoraMp::mpint_to_base64(const mp_int &a, int minLen, StringBuffer &out, bool dropOddZero, LogBase &log)
{
    (void)log;
    DataBuffer bytes;
    bytes.m_secure = true;
    if (!mpint_to_db(a, bytes) || bytes.getSize() == 0) return false;
    if (minLen > 0 && bytes.getSize() < (unsigned)minLen) {
        DataBuffer padded;
        padded.m_secure = true;
        if (!padded.appendCharN(0, (unsigned)minLen - bytes.getSize()) || !padded.append(bytes)) return false;
        bytes.swapData(padded);
    }
    const unsigned char *p = bytes.getData2();
    unsigned n = bytes.getSize();
    if (n > 2 && (n & 1) && dropOddZero && p[0] == 0) {
        ++p;
        --n;
    }
    return ContentCoding::encodeBase64_noCrLf(p, n, out);
}

bool VelmoraMp::mpint_from_base64(mp_int &out, const char *text, LogBase &log)
{
    (void)log;
    if (!text || !*text) return false;
    DataBuffer bytes;
    bytes.m_secure = true;
    if (!ContentCoding::decodeBase64ToDb(text, (unsigned)strlen(text), bytes)) return false;
    if (bytes.getSize() == 0) return false;
    return mpint_from_bytes(out, bytes.getData2(), (int)bytes.getSize());
}

bool VelmoraMp::mpint_to_base64url(const mp_int &a, StringBuffer &out, LogBase &log)
{
    (void)log;
    DataBuffer bytes;
    bytes.m_secure = true;
    if (!mpint_to_db(a, bytes) || bytes.getSize() == 0) return false;
    const unsigned char *p = bytes.getData2();
    unsigned n = bytes.getSize();
    if (n > 2 && (n & 1) && p[0] == 0) {
        ++p;
        --n;
    }
    StringBuffer enc;
    enc.setSecureBuf(true);
    if (!ContentCoding::encodeModBase64_noCrLf(p, n, enc)) return false;
    while (enc.lastChar() == '=') enc.shorten(1);
    return out.append(enc);
}

bool VelmoraMp::mpint_from_base64url(mp_int &out, const char *text, LogBase &log)
{
    (void)log;
    if (!text) return false;
    StringBuffer s;
    s.setSecureBuf(true);
    if (!s.append(text)) return false;
    s.trim2();
    if (s.getSize() == 0) return false;
    s.replaceCharAnsi('-', '+');
    s.replaceCharAnsi('_', '/');
    const unsigned rem = s.getSize() % 4;
    if (rem == 2) s.append("==");
    else if (rem == 3) s.append("=");
    DataBuffer bytes;
    bytes.m_secure = true;
    if (!ContentCoding::decodeBase64ToDb(s.getString(), s.getSize(), bytes)) return false;
    if (bytes.getSize() == 0) return false;
    return mpint_from_bytes(out, bytes.getData2(), (int)bytes.getSize());
}

int VelmoraMp::mpint_to_radix(const mp_int &a, StringBuffer &out, int radix)
{
    if (radix < 2 || radix > 64) return MP_VAL_;
    if (R(a)->used == 0) return out.appendChar('0') ? 0 : MP_MEM_;
    StringBuffer scratch;
    scratch.setSecureBuf(true);
    if (radix == 16) {
        // Whole bytes give the digits directly, most significant first.
        DataBuffer bytes;
        bytes.m_secure = true;
        if (!mpint_to_db(a, bytes)) return MP_MEM_;
        if (R(a)->sign == MP_NEG) scratch.appendChar('-');
        const unsigned char *p = bytes.getData2();
        for (unsigned i = 0; i < bytes.getSize(); ++i) {
            if (i == 0 && p[i] < 16) scratch.appendChar(kRadixAlphabet[p[i]]);
            else scratch.appendChar2(kRadixAlphabet[p[i] >> 4], kRadixAlphabet[p[i] & 15]);
        }
        return out.append(scratch) ? 0 : MP_MEM_;
    }
    const size_t size = (size_t)::mp_count_bits(R(a)) + 3;
    char *buf = new (std::nothrow) char[size];
    if (!buf) return MP_MEM_;
    size_t written = 0;
    const mp_err err = ::mp_to_radix(R(a), buf, size, &written, radix);
    int rc = MP_MEM_;
    if (err == MP_OKAY) rc = out.append(buf) ? 0 : MP_MEM_;
    DataBuffer::secureZero(buf, (unsigned)size);
    delete[] buf;
    return rc;
}

bool VelmoraMp::mpint_from_radix(mp_int &out, const char *text, int radix)
{
    ::mp_zero(R(out));
    if (radix < 2 || radix > 64) return false;
    if (!text) return true;
    bool neg = false;
    if (*text == '-') {
        neg = true;
        ++text;
    }
    for (; *text; ++text) {
        char c = *text;
        if (radix < 36 && c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        const char *pos = strchr(kRadixAlphabet, c);
        if (c == 0 || !pos) break;
        const int v = (int)(pos - kRadixAlphabet);
        if (v >= radix) break;
        if (::mp_mul_d(R(out), (mp_digit)radix, R(out)) != MP_OKAY) return false;
        if (::mp_add_d(R(out), (mp_digit)v, R(out)) != MP_OKAY) return false;
    }
    if (neg && R(out)->used != 0) R(out)->sign = MP_NEG;
    return true;
}

bool VelmoraMp::mpint_to_hex(const mp_int &a, StringBuffer &out)
{
    return mpint_to_hex_zero_extended(a, 0, out);
}

bool VelmoraMp::mpint_to_hex_zero_extended(const mp_int &a, unsigned int nBytes, StringBuffer &out)
{
    StringBuffer s;
    s.setSecureBuf(true);
    if (mpint_to_radix(a, s, 16) != 0) return false;
    StringBuffer prefix;
    unsigned len = s.getSize();
    if (len & 1) {
        prefix.appendChar('0');
        ++len;
    }
    while (len < 2 * nBytes) {
        prefix.appendChar('0');
        ++len;
    }
    return out.append(prefix) && out.append(s);
}

// ---------------------------------------------------------------- primality

bool VelmoraMp::prime_is_prime(const mp_int &a, int t, bool &isPrime)
{
    isPrime = false;
    if (t < 1 || t > 256) return false;
    const ::mp_int *m = R(a);
    if (m->sign == MP_NEG) return true;
    if (::mp_cmp_d(m, 1619) != MP_GT) {
        const unsigned long v = ::mp_get_mag_u32(m);
        for (int i = 0; i < 256; ++i) {
            if (ltm_prime_tab[i] == v) {
                isPrime = true;
                return true;
            }
        }
        // 0, 1 and composites below the last table prime.
        return true;
    }
    bool divisible = false;
    if (mp_prime_is_divisible(a, divisible) != 0) return false;
    if (divisible) return true;
    mp_int base;
    for (int i = 0; i < t; ++i) {
        ::mp_set_u32(R(base), ltm_prime_tab[i]);
        mp_bool res = MP_NO;
        if (::mp_prime_miller_rabin(m, R(base), &res) != MP_OKAY) return false;
        if (res != MP_YES) return true;
    }
    isPrime = true;
    return true;
}

static bool primeRounds(const mp_int &a, int first, int end, bool fermat, bool &passed)
{
    passed = false;
    if (first < 0) first = 0;
    if (end > 256) end = 256;
    if (first >= end) {
        passed = true;
        return true;
    }
    const ::mp_int *m = R(a);
    // The rounds need a candidate above 1.
    if (m->sign == MP_NEG || ::mp_cmp_d(m, 1) != MP_GT) return true;
    mp_int base;
    for (int i = first; i < end; ++i) {
        ::mp_set_u32(R(base), VelmoraMp::ltm_prime_tab[i]);
        mp_bool res = MP_NO;
        const mp_err err = fermat ? ::mp_prime_fermat(m, R(base), &res) : ::mp_prime_miller_rabin(m, R(base), &res);
        if (err != MP_OKAY) return false;
        if (res != MP_YES) return true;
    }
    passed = true;
    return true;
}

bool VelmoraMp::prime_fermat(const mp_int &a, int first, int end, bool &passed)
{
    return primeRounds(a, first, end, true, passed);
}

bool VelmoraMp::prime_millerRabin(const mp_int &a, int first, int end, bool &passed)
{
    return primeRounds(a, first, end, false, passed);
}

// ---------------------------------------------------------------- diagnostics

void VelmoraMp::mp_info(const mp_int &a, int &bits, StringBuffer &out)
{
    const ::mp_int *m = R(a);
    bits = ::mp_count_bits(m);
    out.clear();
    if (!m->dp || m->used <= 0) return;
    DataBuffer words;
    for (int i = 0; i < m->used; ++i) words.appendInt64_le((long long)m->dp[i]);
    words.toHexString(out);
}

void VelmoraMp::log_mpint(const char *name, const mp_int &a, LogBase &log)
{
    (void)name;
    (void)a;
    (void)log;
}

// ---------------------------------------------------------------- LibTomMath's operations

void VelmoraMp::mp_zero(mp_int &a) { ::mp_zero(R(a)); }
int VelmoraMp::mp_copy(const mp_int &a, mp_int &b) { return ::mp_copy(R(a), R(b)); }
void VelmoraMp::mp_exch(mp_int &a, mp_int &b) { ::mp_exch(R(a), R(b)); }
int VelmoraMp::mp_set_int(mp_int &a, unsigned long b)
{
    ::mp_set_u64(R(a), (uint64_t)b);
    return MP_OKAY;
}
unsigned long VelmoraMp::mp_get_int(const mp_int &a) { return ::mp_get_mag_u32(R(a)); }
int VelmoraMp::mp_add(const mp_int &a, const mp_int &b, mp_int &c) { return ::mp_add(R(a), R(b), R(c)); }
int VelmoraMp::mp_sub(const mp_int &a, const mp_int &b, mp_int &c) { return ::mp_sub(R(a), R(b), R(c)); }
int VelmoraMp::mp_mul(const mp_int &a, const mp_int &b, mp_int &c) { return ::mp_mul(R(a), R(b), R(c)); }
int VelmoraMp::mp_sqr(const mp_int &a, mp_int &b) { return ::mp_sqr(R(a), R(b)); }
int VelmoraMp::mp_div(const mp_int &a, const mp_int &b, mp_int *q, mp_int *r)
{
    return ::mp_div(R(a), R(b), q ? R(*q) : nullptr, r ? R(*r) : nullptr);
}
int VelmoraMp::mp_mod(const mp_int &a, const mp_int &b, mp_int &c) { return ::mp_mod(R(a), R(b), R(c)); }
int VelmoraMp::mp_add_d(const mp_int &a, unsigned long b, mp_int &c) { return ::mp_add_d(R(a), (mp_digit)b, R(c)); }
int VelmoraMp::mp_sub_d(const mp_int &a, unsigned long b, mp_int &c) { return ::mp_sub_d(R(a), (mp_digit)b, R(c)); }
int VelmoraMp::mp_mul_d(const mp_int &a, unsigned long b, mp_int &c) { return ::mp_mul_d(R(a), (mp_digit)b, R(c)); }
int VelmoraMp::mp_mod_d(const mp_int &a, unsigned long b, unsigned long &c)
{
    mp_digit d = 0;
    const mp_err err = ::mp_mod_d(R(a), (mp_digit)b, &d);
    c = (unsigned long)d;
    return err;
}
int VelmoraMp::mp_div_2(const mp_int &a, mp_int &b) { return ::mp_div_2(R(a), R(b)); }
int VelmoraMp::mp_mul_2(const mp_int &a, mp_int &b) { return ::mp_mul_2(R(a), R(b)); }
int VelmoraMp::mp_div_2d(const mp_int &a, int bits, mp_int &q, mp_int *r)
{
    return ::mp_div_2d(R(a), bits, R(q), r ? R(*r) : nullptr);
}
int VelmoraMp::mp_mul_2d(const mp_int &a, int bits, mp_int &c) { return ::mp_mul_2d(R(a), bits, R(c)); }
int VelmoraMp::mp_mod_2d(const mp_int &a, int bits, mp_int &c) { return ::mp_mod_2d(R(a), bits, R(c)); }
int VelmoraMp::mp_2expt(mp_int &a, int bits) { return ::mp_2expt(R(a), bits); }
int VelmoraMp::mp_neg(const mp_int &a, mp_int &b) { return ::mp_neg(R(a), R(b)); }
int VelmoraMp::mp_abs(const mp_int &a, mp_int &b) { return ::mp_abs(R(a), R(b)); }
int VelmoraMp::mp_cmp(const mp_int &a, const mp_int &b) { return ::mp_cmp(R(a), R(b)); }
int VelmoraMp::mp_cmp_mag(const mp_int &a, const mp_int &b) { return ::mp_cmp_mag(R(a), R(b)); }
int VelmoraMp::mp_cmp_d(const mp_int &a, unsigned long b)
{
    // Values above one digit compare through a full number.
    if ((unsigned long long)b > MP_MASK) {
        mp_int t;
        ::mp_set_u64(R(t), (uint64_t)b);
        return ::mp_cmp(R(a), R(t));
    }
    return ::mp_cmp_d(R(a), (mp_digit)b);
}
int VelmoraMp::mp_addmod(const mp_int &a, const mp_int &b, const mp_int &m, mp_int &c)
{
    return ::mp_addmod(R(a), R(b), R(m), R(c));
}
int VelmoraMp::mp_submod(const mp_int &a, const mp_int &b, const mp_int &m, mp_int &c)
{
    return ::mp_submod(R(a), R(b), R(m), R(c));
}
int VelmoraMp::mp_mulmod(const mp_int &a, const mp_int &b, const mp_int &m, mp_int &c)
{
    return ::mp_mulmod(R(a), R(b), R(m), R(c));
}
int VelmoraMp::mp_sqrmod(const mp_int &a, const mp_int &m, mp_int &c) { return ::mp_sqrmod(R(a), R(m), R(c)); }
int VelmoraMp::mp_exptmod(const mp_int &g, const mp_int &x, const mp_int &p, mp_int &y)
{
    return ::mp_exptmod(R(g), R(x), R(p), R(y));
}
int VelmoraMp::mp_invmod(const mp_int &a, const mp_int &m, mp_int &c) { return ::mp_invmod(R(a), R(m), R(c)); }
int VelmoraMp::mp_gcd(const mp_int &a, const mp_int &b, mp_int &c) { return ::mp_gcd(R(a), R(b), R(c)); }
int VelmoraMp::mp_lcm(const mp_int &a, const mp_int &b, mp_int &c) { return ::mp_lcm(R(a), R(b), R(c)); }
int VelmoraMp::mp_sqrt(const mp_int &a, mp_int &b) { return ::mp_sqrt(R(a), R(b)); }
int VelmoraMp::mp_count_bits(const mp_int &a) { return ::mp_count_bits(R(a)); }
int VelmoraMp::mp_unsigned_bin_size(const mp_int &a) { return R(a)->used ? (int)::mp_ubin_size(R(a)) : 0; }
int VelmoraMp::mp_read_unsigned_bin(mp_int &a, const unsigned char *b, int n)
{
    if (n <= 0 || !b) {
        ::mp_zero(R(a));
        return MP_OKAY;
    }
    return loadBytes(R(a), b, (size_t)n);
}
int VelmoraMp::mp_to_unsigned_bin(const mp_int &a, unsigned char *b) { return mpint_to_bytes(a, b); }
bool VelmoraMp::mp_iszero(const mp_int &a) { return R(a)->used == 0; }
bool VelmoraMp::mp_isodd(const mp_int &a) { return ::mp_isodd(R(a)) == MP_YES; }
bool VelmoraMp::mp_iseven(const mp_int &a) { return ::mp_iseven(R(a)) == MP_YES; }
bool VelmoraMp::mp_isneg(const mp_int &a) { return R(a)->sign == MP_NEG; }
int VelmoraMp::mp_montgomery_setup(const mp_int &m, unsigned long long &rho)
{
    mp_digit d = 0;
    const mp_err err = ::mp_montgomery_setup(R(m), &d);
    rho = d;
    return err;
}
int VelmoraMp::mp_montgomery_normalization(mp_int &a, const mp_int &m)
{
    return ::mp_montgomery_calc_normalization(R(a), R(m));
}
int VelmoraMp::mp_montgomery_reduce(mp_int &a, const mp_int &m, unsigned long long rho)
{
    return ::mp_montgomery_reduce(R(a), R(m), (mp_digit)rho);
}
int VelmoraMp::mp_prime_is_divisible(const mp_int &a, bool &divisible)
{
    divisible = false;
    for (int i = 0; i < 256; ++i) {
        mp_digit r = 0;
        const mp_err err = ::mp_mod_d(R(a), ltm_prime_tab[i], &r);
        if (err != MP_OKAY) return err;
        if (r == 0) {
            divisible = true;
            return MP_OKAY;
        }
    }
    return MP_OKAY;
}
int VelmoraMp::mp_prime_fermat(const mp_int &a, const mp_int &base, bool &passed)
{
    mp_bool res = MP_NO;
    const mp_err err = ::mp_prime_fermat(R(a), R(base), &res);
    passed = err == MP_OKAY && res == MP_YES;
    return err;
}
int VelmoraMp::mp_prime_miller_rabin(const mp_int &a, const mp_int &base, bool &passed)
{
    mp_bool res = MP_NO;
    const mp_err err = ::mp_prime_miller_rabin(R(a), R(base), &res);
    passed = err == MP_OKAY && res == MP_YES;
    return err;
}

} // namespace velmora
