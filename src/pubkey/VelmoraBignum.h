// VelmoraBignum: the small non-negative number of the wire forms (SSH-1 and SSH-2 mpints, the
// Diffie-Hellman state, the TLS key exchange). It does bits and shifts only; arithmetic goes
// through mp_int by conversion.
//
// The value is a length-prefixed array of 32-bit words: element 0 holds the count n, elements
// 1..n the words, least significant first. The zero state points at m_zeroWord (count 0, no
// words); a number loaded from bytes always has at least one word. Heap arrays hold n + 3
// words and are wiped before they are freed. Arrays above 64000 words are refused by copyFrom.
// Not copied implicitly: copyFrom is the copy. Nothing here logs except logBignum.
#pragma once

namespace velmora {

class DataBuffer;
class StringBuffer;
class LogBase;
class mp_int;

class VelmoraBignum {
public:
    static const unsigned kMaxWords = 64000;

    VelmoraBignum();
    virtual ~VelmoraBignum();

    void backToZero();
    // Zeros the value words, keeping the array and its count.
    void bnSecureClear();
    // n zero words; n of 0 gives false and the zero state.
    bool newZero(unsigned n);
    bool copyFrom(const VelmoraBignum &src);
    // Every bit set up to and including src's highest set bit.
    bool createBitmask(const VelmoraBignum &src);
    // 2^bit in bit / 32 + 1 words.
    bool bn_power_2(unsigned bit);
    // False when the bit lies beyond the array (it never grows).
    bool set_bit(unsigned bit, unsigned value);
    // 0 for a null array, 1 for zero, else the highest set bit's position plus 1.
    unsigned bitcount() const;
    // -1, 0 or 1; 0 when either array is null.
    static int cmp(const VelmoraBignum &a, const VelmoraBignum &b);
    // out = this >> n; false when the bit count is below or equal to n.
    bool rshift(VelmoraBignum &out, unsigned n) const;
    // Byte i, 0 the least significant; 0 beyond the array.
    unsigned char getBignumByte(unsigned i) const;

    bool bignum_from_bytes(const unsigned char *data, unsigned n);
    // ceil(bitcount / 8) bytes, most significant first (one 0x00 byte for zero).
    bool bignum_to_bytes(DataBuffer &out) const;
    bool bignum_to_hex(StringBuffer &out) const;
    bool bignum_from_hex(const char *hex);
    // SSH-1: 2-byte big-endian bit count, then ceil(bits / 8) bytes.
    bool ssh1_write_bignum(DataBuffer &out, LogBase *log) const;
    bool ssh1_read_bignum(const unsigned char *p, unsigned len);
    static unsigned ssh1_length(unsigned bits) { return (bits + 7) / 8 + 2; }
    // The body of an SSH-2 mpint (RFC 4251): minimal positive two's complement, empty for 0.
    bool ssh2_mpint_fmt(DataBuffer &out) const;
    // The next 20 bytes at the cursor; the caller guarantees that they are there.
    static bool get160(const unsigned char **cursor, unsigned *remaining, VelmoraBignum &out);
    bool bignum_to_mpint(mp_int &out) const;
    // False for zero (no bytes), leaving the zero state.
    bool bignum_from_mpint(const mp_int &m);
    bool bignum_from_uint32(unsigned v);
    unsigned bignum_to_uint32() const;
    void logBignum(const char *name, LogBase &log) const;

    unsigned wordCount() const { return m_words ? m_words[0] : 0; }

private:
    VelmoraBignum(const VelmoraBignum &) = delete;
    VelmoraBignum &operator=(const VelmoraBignum &) = delete;

    bool isZeroState() const { return m_words == &m_zeroWord; }
    // ceil(bitcount / 8) bytes big-endian (one 0x00 for zero); false for a null array.
    bool valueBytes(DataBuffer &out) const;

    unsigned m_zeroWord;
    unsigned *m_words;
};

} // namespace velmora
