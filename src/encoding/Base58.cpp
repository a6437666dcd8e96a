// Base58 on raw memory. See Base58.h for the contract.
//
// Both directions convert between bases with limbs that hold several digits at once: the
// decoder multiplies 32-bit binary limbs by 58^5 per five digits, the encoder keeps limbs in
// base 58^5 and feeds them four bytes at a time. Each step's carry fits 64 bits.
#include "encoding/Base58.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace velmora {

// The position of a character is its digit value, so the digit 0 is written as "1".
const char Base58::kAlphabet[59] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Has only 128 entries, so a byte must be known to be below 0x80 before it is used as an index.
const signed char Base58::kMap[128] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  -1, -1, -1, -1, -1, -1,
    -1, 9,  10, 11, 12, 13, 14, 15, 16, -1, 17, 18, 19, 20, 21, -1,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, -1, -1, -1, -1, -1,
    -1, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, -1, 44, 45, 46,
    47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, -1, -1, -1, -1, -1,
};

namespace {

// Entry k is 58 to the power k. Entry 5 is the limb base of the encoder; it fits 32 bits, while
// the next power would not.
const uint32_t kPow58[6] = {1, 58, 3364, 195112, 11316496, 656356768};

// Owner of a scratch array.
template <typename T>
struct Scratch {
    T *p;
    // The trailing () zeroes the array, which both conversions rely on as their starting value.
    // Failure leaves p null instead of throwing, so each user tests p first.
    explicit Scratch(size_t n) : p(new (std::nothrow) T[n]()) {}
    ~Scratch() { delete[] p; }
    // A copy would delete the same array twice.
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
};

} // namespace

const char *Base58::encode(const unsigned char *in, size_t n, EncSink &sink)
{
    if (!in || n == 0) return nullptr;
    if (n > kMaxInput) return "base58 input too large";
    size_t zeros = 0;
    while (zeros < n && in[zeros] == 0) ++zeros;
    const unsigned char *p = in + zeros;
    size_t rem = n - zeros;

    EncBlockWriter<256> w(sink);
    for (size_t i = 0; i < zeros; ++i) w.put('1');
    if (rem > 0) {
        // Upper bound on the digits: one byte needs log 256 / log 58, about 1.366 digits, rounded
        // up here to 1.38. For 25 bytes this gives 35 digits and 8 limbs.
        size_t digits = rem * 138 / 100 + 1;
        size_t nl = digits / 5 + 1;
        Scratch<uint32_t> limbs(nl);
        if (!limbs.p) return "Memory allocation failed.";
        size_t high = nl;   // limbs[high..nl) hold the value; the rest are zero
        for (size_t i = 0; i < rem;) {
            size_t k = rem - i < 4 ? rem - i : 4;
            // The last step may take fewer than 4 bytes, so the factor follows k: 2^32 for four
            // bytes, 2^8 for one.
            uint64_t mult = (uint64_t)1 << (8 * k);
            uint64_t carry = 0;
            for (size_t j = 0; j < k; ++j) carry = (carry << 8) | p[i + j];
            i += k;
            size_t j = nl;
            // Every limb already in use must be multiplied, even when the carry is zero; past
            // those, the loop goes on only while a carry needs a new limb.
            while (j > 0 && (j > high || carry != 0)) {
                --j;
                uint64_t t = (uint64_t)limbs.p[j] * mult + carry;
                limbs.p[j] = (uint32_t)(t % kPow58[5]);
                carry = t / kPow58[5];
            }
            // A carry left here would mean that the array was too small for the number.
            if (carry != 0) return "Internal error 1";
            high = j;
        }
        // Expand to digits and skip the leading zero digits.
        size_t nd = nl * 5;
        Scratch<unsigned char> dig(nd);
        if (!dig.p) return "Memory allocation failed.";
        for (size_t j = 0; j < nl; ++j) {
            uint32_t v = limbs.p[j];
            // Each limb gives exactly five digits, zeros included, because zeros inside the number
            // count. A limb of 59 gives 0, 0, 0, 1, 1, which is written as "22" once the leading
            // zeros are skipped.
            for (int d = 4; d >= 0; --d) {
                dig.p[j * 5 + d] = (unsigned char)(v % 58);
                v /= 58;
            }
        }
        size_t s = 0;
        while (s < nd && dig.p[s] == 0) ++s;
        if (s == nd) return "Internal error 4";   // a nonzero number has a nonzero digit
        for (; s < nd; ++s) w.put((unsigned char)kAlphabet[dig.p[s]]);
    }
    return w.flush() ? nullptr : "Memory allocation failed.";
}

const char *Base58::decode(const char *text, size_t n, EncSink &sink)
{
    if (!text || n == 0) return nullptr;
    if (n > kMaxInput) return "base58 input too large";
    const unsigned char *t = (const unsigned char *)text;
    for (size_t i = 0; i < n; ++i) {
        // Must come before the table lookup, which would otherwise read past kMap.
        if (t[i] & 0x80) return "base58 decode error 1";
        if (kMap[t[i]] < 0) return "base58 decode error 2";
    }
    size_t ones = 0;
    while (ones < n && t[ones] == '1') ++ones;
    size_t rem = n - ones;

    size_t size = 0;
    size_t nl = 0;
    // Declared outside the block below because the output loop reads it too. A text of only "1"
    // characters gets one limb, which stays unused as nl is 0.
    Scratch<uint32_t> limbs(rem > 0 ? ((rem * 733 / 1000 + 1) + 3) / 4 : 1);
    if (!limbs.p) return "Memory allocation failed.";
    if (rem > 0) {
        // Upper bound on the bytes: a digit carries about 0.7322 bytes, rounded up to 0.733. Six
        // digits give size 5 and two limbs.
        size = rem * 733 / 1000 + 1;
        nl = (size + 3) / 4;
        size_t high = nl;
        for (size_t i = ones; i < n;) {
            size_t k = n - i < 5 ? n - i : 5;
            uint64_t carry = 0;
            for (size_t j = 0; j < k; ++j) carry = carry * 58 + (uint64_t)kMap[t[i + j]];
            // The last step may hold fewer than five digits, and the factor has to match their
            // number.
            uint64_t mult = kPow58[k];
            i += k;
            size_t j = nl;
            while (j > 0 && (j > high || carry != 0)) {
                --j;
                uint64_t v = (uint64_t)limbs.p[j] * mult + carry;
                limbs.p[j] = (uint32_t)v;
                carry = v >> 32;
            }
            if (carry != 0) return "base58 decode error 3";
            high = j;
        }
        // The bytes of the top limb above `size` must be zero.
        unsigned spare = (unsigned)(nl * 4 - size);
        // With size 5 and two limbs spare is 3, so the top limb may use only its lowest byte. The
        // test of spare also avoids a shift by 32, which is undefined.
        if (spare > 0 && (limbs.p[0] >> (32 - 8 * spare)) != 0) return "base58 decode error 4";
    }

    // The writer starts only after all checks, so a failed conversion writes nothing.
    EncBlockWriter<256> w(sink);
    for (size_t i = 0; i < ones; ++i) w.put(0);
    bool leading = true;
    for (size_t j = 0; j < nl; ++j) {
        for (int b = 3; b >= 0; --b) {
            unsigned char c = (unsigned char)(limbs.p[j] >> (8 * b));
            // Zero bytes at the front are only unused room in the limbs; the real ones were
            // written for the "1" characters. "12" gives 00 01. Once a nonzero byte is out, zeros
            // are data.
            if (leading && c == 0) continue;
            leading = false;
            w.put(c);
        }
    }
    return w.flush() ? nullptr : "Memory allocation failed.";
}

} // namespace velmora
