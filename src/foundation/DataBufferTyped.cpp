// DataBuffer typed values: integers in either byte order, cursor reads, hexadecimal and decimal
// list forms, and the encoding names handled without a coder.
#include "foundation/DataBuffer.h"

#include "foundation/StringBuffer.h"

#include <cstring>

namespace velmora {

namespace {

const char kHexUpper[] = "0123456789ABCDEF";
const char kHexLower[] = "0123456789abcdef";

// Appends p[0..n) as hexadecimal in chunks of at most 500 characters.
bool appendHex(const unsigned char *p, unsigned n, bool lower, bool colons, StringBuffer &out)
{
    if (!p || n == 0)
        return true;
    const char *digits = lower ? kHexLower : kHexUpper;
    char chunk[504];
    unsigned used = 0;
    for (unsigned i = 0; i < n; ++i) {
        // Tests the position in the input, not in the chunk, so the colon between two chunks is
        // not lost.
        if (colons && i > 0)
            chunk[used++] = ':';
        chunk[used++] = digits[p[i] >> 4];
        chunk[used++] = digits[p[i] & 0x0F];
        // One byte adds at most three characters. A chunk that was not flushed holds at most 496,
        // so it can grow to 499 and stays inside the array.
        if (used >= 497) {
            if (!out.appendN(chunk, used))
                return false;
            used = 0;
        }
    }
    return used == 0 || out.appendN(chunk, used);
}

bool isListSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writing integers

bool DataBuffer::appendUint16_le(unsigned short v)
{
    unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
    return append(b, 2);
}

bool DataBuffer::appendUint16_be(unsigned short v)
{
    unsigned char b[2] = {(unsigned char)(v >> 8), (unsigned char)v};
    return append(b, 2);
}

// Shifting the value, instead of copying its memory, gives the same bytes on any host: 0x01020304
// is written as 04 03 02 01.
bool DataBuffer::appendUint32_le(unsigned int v)
{
    unsigned char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = (unsigned char)(v >> (8 * i));
    return append(b, 4);
}

bool DataBuffer::appendUint32_be(unsigned int v)
{
    unsigned char b[4];
    for (int i = 0; i < 4; ++i)
        b[3 - i] = (unsigned char)(v >> (8 * i));
    return append(b, 4);
}

bool DataBuffer::appendInt64_le(long long v)
{
    // The shifts work on the unsigned form so that negative values have a well-defined bit
    // pattern: -2 is written as FE followed by seven FF bytes.
    unsigned long long u = (unsigned long long)v;
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = (unsigned char)(u >> (8 * i));
    return append(b, 8);
}

bool DataBuffer::appendInt64_be(long long v)
{
    unsigned long long u = (unsigned long long)v;
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[7 - i] = (unsigned char)(u >> (8 * i));
    return append(b, 8);
}

bool DataBuffer::appendDouble_le(double d)
{
    unsigned long long u;
    static_assert(sizeof(u) == sizeof(d), "IEEE 754 double expected");
    // Copies the bit pattern rather than converting the number. 1.0 is 0x3FF0000000000000 and is
    // written as 00 00 00 00 00 00 F0 3F.
    memcpy(&u, &d, sizeof(u));
    return appendInt64_le((long long)u);
}

// ---------------------------------------------------------------------------------------------
// Reading with a cursor

bool DataBuffer::hasBytesAt(unsigned i, unsigned n) const
{
    // Subtracting after i < m_size is known avoids the overflow that i + n could cause: with i = 8
    // and n = 0xFFFFFFFF the sum would wrap to 7. A cursor at the end gives false even for n = 0.
    return m_data && i < m_size && n <= m_size - i;
}

bool DataBuffer::parseByte(unsigned &i, unsigned char &out) const
{
    if (!hasBytesAt(i, 1)) {
        out = 0;
        return false;
    }
    out = m_data[i++];
    return true;
}

// Moves the cursor only on a match, so a caller can try another value at the same place.
bool DataBuffer::expectByte(unsigned &i, unsigned char b) const
{
    if (!hasBytesAt(i, 1) || m_data[i] != b)
        return false;
    ++i;
    return true;
}

bool DataBuffer::parseUint16(unsigned &i, bool littleEndian, unsigned short &out) const
{
    // On failure the parse methods for integers give 0 and leave the cursor where it was.
    out = 0;
    if (!hasBytesAt(i, 2))
        return false;
    const unsigned char *p = m_data + i;
    // The bytes 12 34 give 0x3412 when read as little-endian and 0x1234 otherwise.
    out = littleEndian ? (unsigned short)(p[0] | (p[1] << 8)) : (unsigned short)((p[0] << 8) | p[1]);
    i += 2;
    return true;
}

bool DataBuffer::parseUint32(unsigned &i, bool littleEndian, unsigned int &out) const
{
    out = 0;
    if (!hasBytesAt(i, 4))
        return false;
    const unsigned char *p = m_data + i;
    unsigned v = 0;
    // k is the weight of the byte, and only the place it is read from depends on the order. The
    // cast comes before the shift because a byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    for (int k = 0; k < 4; ++k)
        v |= (unsigned)p[littleEndian ? k : 3 - k] << (8 * k);
    out = v;
    i += 4;
    return true;
}

bool DataBuffer::parseInt64(unsigned &i, bool littleEndian, long long &out) const
{
    out = 0;
    if (!hasBytesAt(i, 8))
        return false;
    const unsigned char *p = m_data + i;
    unsigned long long v = 0;
    for (int k = 0; k < 8; ++k)
        v |= (unsigned long long)p[littleEndian ? k : 7 - k] << (8 * k);
    out = (long long)v;
    i += 8;
    return true;
}

bool DataBuffer::parseString(unsigned &i, unsigned n, StringBuffer &out) const
{
    // A zero length succeeds before the range check, which would refuse it at the end of the data.
    // Text that ends in an empty field therefore still parses.
    if (n == 0)
        return true;
    if (!hasBytesAt(i, n))
        return false;
    // Adds to what out already holds. The cursor moves only once this has succeeded.
    if (!out.appendN(reinterpret_cast<const char *>(m_data + i), n))
        return false;
    i += n;
    return true;
}

bool DataBuffer::parseData(unsigned &i, unsigned n, DataBuffer &out) const
{
    if (n == 0)
        return true;
    if (!hasBytesAt(i, n))
        return false;
    if (!out.append(m_data + i, n))
        return false;
    i += n;
    return true;
}

// Copies n bytes, 40 at most, and reverses them when the host is not little-endian. The caller
// provides room for n bytes in out; i is passed by value, so no cursor moves.
bool DataBuffer::getLittleEndian40(bool hostIsLittleEndian, unsigned i, unsigned n,
                                   unsigned char *out) const
{
    if (n > 40 || !out || !hasBytesAt(i, n))
        return false;
    if (hostIsLittleEndian) {
        memcpy(out, m_data + i, n);
    } else {
        for (unsigned k = 0; k < n; ++k)
            out[k] = m_data[i + n - 1 - k];
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Hexadecimal and decimal lists

bool DataBuffer::toHexString(StringBuffer &out) const
{
    return appendHex(m_data, m_size, false, false, out);
}

// Appends to out without clearing it; null or empty input adds nothing and succeeds.
bool DataBuffer::toHexString2(const unsigned char *p, unsigned n, bool colons, StringBuffer &out)
{
    return appendHex(p, n, false, colons, out);
}

// Parses numbers from 0 to 255, each with an optional plus sign, and appends one byte for each.
// Runs of separators count as one, so "1,, 2" gives 01 02. Bytes appended before an error stay:
// "1,2,300" returns false with 01 02 already added.
bool DataBuffer::appendDecList(const char *text)
{
    if (!text)
        return true;
    const char *p = text;
    for (;;) {
        while (isListSeparator(*p))
            ++p;
        if (!*p)
            return true;
        if (*p == '+')
            ++p;
        if (*p < '0' || *p > '9')
            return false;
        unsigned v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (unsigned)(*p - '0');
            // Testing after each digit also keeps v from overflowing on a long run of digits.
            if (v > 255)
                return false;
            ++p;
        }
        if (*p && !isListSeparator(*p))
            return false;
        if (!appendChar((unsigned char)v))
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Encoding names handled here (the coders of the character-set subsystem do the rest)

bool DataBuffer::encodeSimple(const char *name, const unsigned char *p, unsigned n,
                              StringBuffer &out, bool &handled)
{
    // Set before any return, so the caller can tell two failures apart: false with handled true
    // means appending failed, false with handled false means the name is not one of these.
    handled = true;
    StringBuffer nm(name);
    nm.trim2();
    // These two are matched as case-sensitive prefixes, so "fingerprint" and "thumbprint" both
    // select lowercase hex with colons; the names below must match whole, in any case.
    if (strncmp(nm.getString(), "finger", 6) == 0 || strncmp(nm.getString(), "thumb", 5) == 0)
        return appendHex(p, n, true, true, out);
    if (nm.equalsIgnoreCase("hex") || nm.equalsIgnoreCase("hexidecimal"))
        return appendHex(p, n, false, false, out);
    if (nm.equalsIgnoreCase("hexlower") || nm.equalsIgnoreCase("hex_lower") ||
        nm.equalsIgnoreCase("hex-lower"))
        return appendHex(p, n, true, false, out);
    if (nm.equalsIgnoreCase("declist")) {
        for (unsigned i = 0; i < n; ++i) {
            // The comma goes before each value but the first, so 01 FF gives 1,255 with none at
            // the end.
            if ((i > 0 && !out.appendChar(',')) || !out.append((unsigned)p[i]))
                return false;
        }
        return true;
    }
    if (nm.equalsIgnoreCase("asc") || nm.equalsIgnoreCase("ascii") || nm.equalsIgnoreCase("ansi"))
        return n == 0 || out.appendN(reinterpret_cast<const char *>(p), n);
    handled = false;
    return false;
}

} // namespace velmora
