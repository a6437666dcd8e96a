// Number helpers: decimal, hexadecimal and octal parsing and formatting, and byte order.
//
// The strtol-style parsers are our own code rather than the C library's so that they
// behave the same on every platform (no locale, the signed 32-bit range whatever the width
// of long) while following the C library's rules for white space, signs, prefixes and the
// end position.
#include "foundation/StringHelpers.h"

#include "system/Psdk.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace velmora {

namespace {

// Converts text to integers and integers to text, and stores and loads integers as little-endian
// bytes. The 32-bit decimal readers go through readDecimal and wrap modulo 2^32, while vm_strtol
// and the hex and octal readers go through strtol32 and saturate. Short forms such as vmUIntValue
// call their longer sibling and drop the consumed count. The formatters end their text with a zero
// byte and return the length without it. Nothing here keeps state between calls.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The C library's isspace in the "C" locale.
inline bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Value of c as a digit of base up to 36, or 99 when it is no digit at all.
inline unsigned int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return (unsigned int)(c - '0');
    if (c >= 'a' && c <= 'z')
        return (unsigned int)(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z')
        return (unsigned int)(c - 'A' + 10);
    // 99 is above the largest base, 36, so the d >= base test in strtol32 stops on any other
    // character, the terminator included.
    return 99;
}

// strtol with a result saturated at the signed 32-bit range. *end receives the position after
// the number, or s itself when no digit was taken.
int strtol32(const char *s, const char **end, int base)
{
    if (end)
        *end = s;
    if (!s || base < 0 || base == 1 || base > 36)
        return 0;
    const char *p = s;
    while (isCSpace(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    // A prefix counts only when a hex digit follows: "0x1F" in base 16 gives 31, but "0xg" reads
    // just the 0 and ends at the x. The order of the tests keeps the reads from passing the
    // terminator.
    bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16;
    if (base == 0) {
        if (hexPrefix)
            base = 16;
        else if (p[0] == '0')
            base = 8;
        else
            base = 10;
    }
    if (base == 16 && hexPrefix)
        p += 2;

    // Magnitude, held below 2^32 so that it cannot overflow; anything past 2^31 saturates.
    const unsigned long long limit = 0x80000000ULL;
    unsigned long long magnitude = 0;
    const char *digits = p;
    for (;;) {
        unsigned int d = digitValue(*p);
        if (d >= (unsigned int)base)
            break;
        magnitude = magnitude * (unsigned int)base + d;
        // Once past the limit the value is clamped again at each further digit, but the digits are
        // still consumed, so *end lands after the whole number.
        if (magnitude > limit)
            magnitude = limit + 1;
        p++;
    }
    if (p == digits)
        return 0;
    if (end)
        *end = p;
    // 2^31 itself is caught here, so the cast sees at most 2147483647. "-2147483648" gives INT_MIN
    // and "2147483648" gives INT_MAX.
    if (negative)
        return magnitude >= limit ? INT_MIN : -(int)magnitude;
    return magnitude >= limit ? INT_MAX : (int)magnitude;
}

// Reads digits at p into value (wrapping modulo 2^32), at most max characters.
const char *readDecimal(const char *p, unsigned int max, unsigned int &value)
{
    // Unsigned arithmetic keeps overflow well defined: "4294967297" yields 1. With no digit at p,
    // value becomes 0 and p comes back unchanged.
    unsigned int v = 0;
    unsigned int taken = 0;
    while (taken < max && isDigit(*p)) {
        v = v * 10u + (unsigned int)(*p - '0');
        p++;
        taken++;
    }
    value = v;
    return p;
}

const char *const kHexLower = "0123456789abcdef";
const char *const kHexUpper = "0123456789ABCDEF";

unsigned int writeHexFixed(unsigned int v, unsigned int digits, const char *alphabet, char *buf)
{
    if (!buf)
        return 0;
    // Fills from the right, lowest nibble first, and drops bits above the field: 0x1FF in two
    // digits gives "ff". buf needs digits + 1 bytes.
    for (unsigned int i = 0; i < digits; i++)
        buf[digits - 1 - i] = alphabet[(v >> (4 * i)) & 0xF];
    buf[digits] = 0;
    return digits;
}

unsigned int writeHexShort(unsigned int v, const char *alphabet, char *buf)
{
    if (!buf)
        return 0;
    char tmp[8];
    unsigned int n = 0;
    // A do-while, so that 0 still produces one digit. Digits come out lowest first and are
    // reversed into buf below; 8 places hold every nibble of a 32-bit value.
    do {
        tmp[n++] = alphabet[v & 0xF];
        v >>= 4;
    } while (v != 0);
    for (unsigned int i = 0; i < n; i++)
        buf[i] = tmp[n - 1 - i];
    buf[n] = 0;
    return n;
}

// Works like writeHexShort, with 10 places for 4294967295. buf is not tested for null here, so
// callers must do it first.
unsigned int writeUnsigned(unsigned int v, char *buf)
{
    char tmp[10];
    unsigned int n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (unsigned int i = 0; i < n; i++)
        buf[i] = tmp[n - 1 - i];
    buf[n] = 0;
    return n;
}

// Anything but a hex digit counts as 0, so "g1" converts to the byte 0x01 instead of failing.
inline unsigned int hexNibble(char c)
{
    unsigned int d = digitValue(c);
    return d < 16 ? d : 0;
}

inline uint16_t swap16(uint16_t v) { return (uint16_t)((v >> 8) | (v << 8)); }
inline uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
inline uint64_t swap64(uint64_t v)
{
    return ((uint64_t)swap32((uint32_t)v) << 32) | swap32((uint32_t)(v >> 32));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Parsing

unsigned int vmUIntValue2(const char *s, unsigned int &consumed)
{
    consumed = 0;
    if (!s)
        return 0;
    const char *p = s;
    while (isBlank(*p))
        p++;
    if (*p == '+')
        p++;
    unsigned int v = 0;
    p = readDecimal(p, UINT_MAX, v);
    // Blanks and sign are counted even when no digit follows: "  42x" gives 42 with 4 consumed, "
    // x" gives 0 with 2.
    consumed = (unsigned int)(p - s);
    return v;
}

unsigned int vmUIntValue(const char *s)
{
    unsigned int consumed;
    return vmUIntValue2(s, consumed);
}

int vmIntValue2(const char *s, unsigned int &consumed)
{
    consumed = 0;
    if (!s)
        return 0;
    const char *p = s;
    while (isBlank(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    unsigned int v = 0;
    p = readDecimal(p, UINT_MAX, v);
    consumed = (unsigned int)(p - s);
    // Negating as unsigned avoids signed overflow for "-2147483648". Values outside the int range
    // wrap: "4294967295" gives -1.
    return (int)(negative ? 0u - v : v);
}

int vmIntValue(const char *s)
{
    unsigned int consumed;
    return vmIntValue2(s, consumed);
}

// n limits the digits, not the blanks before them: " 1234" with n 2 gives 12 and 3 consumed.
// Unlike in vmUIntValue2, a leading '+' is not skipped, so the result is then 0.
unsigned int vmUIntValueN(const char *s, unsigned int n, unsigned int &consumed)
{
    consumed = 0;
    if (!s || n == 0)
        return 0;
    const char *p = s;
    while (isBlank(*p))
        p++;
    unsigned int v = 0;
    p = readDecimal(p, n, v);
    consumed = (unsigned int)(p - s);
    return v;
}

// The sign does not count against n either: "-123" with n 2 gives -12 and 3 consumed.
int vmIntValueN(const char *s, unsigned int n, unsigned int &consumed)
{
    consumed = 0;
    if (!s || n == 0)
        return 0;
    const char *p = s;
    while (isBlank(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    unsigned int v = 0;
    p = readDecimal(p, n, v);
    consumed = (unsigned int)(p - s);
    return (int)(negative ? 0u - v : v);
}

// Returns the position after the number, or null when no sign or digit follows the white space. A
// non-null end is the last character that may be read, not one past it. A sign alone is accepted
// and gives 0; values beyond 64 bits wrap.
const char *vmParseDecimalInt64(const char *s, const char *end, long long &value)
{
    value = 0;
    if (!s || (end && end < s))
        return nullptr;
    const char *p = s;
    // Every read below checks p against end first; a null end leaves the terminator as the
    // only bound (it is no digit, sign or white space).
    auto inRange = [&](const char *q) { return !end || q <= end; };
    while (inRange(p) && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        p++;
    if (!inRange(p))
        return nullptr;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    } else if (!isDigit(*p)) {
        return nullptr;
    }
    unsigned long long v = 0;
    while (inRange(p) && isDigit(*p)) {
        v = v * 10u + (unsigned long long)(*p - '0');
        p++;
    }
    value = (long long)(negative ? 0ULL - v : v);
    return p;
}

// Skips newlines and the other C white space, where vmIntValue2 skips just spaces and tabs.
// Overflow wraps here, unlike in vm_strtol.
int vm_atoi(const char *s)
{
    if (!s)
        return 0;
    const char *p = s;
    while (isCSpace(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    unsigned int v = 0;
    readDecimal(p, UINT_MAX, v);
    return (int)(negative ? 0u - v : v);
}

double vm_atof(const char *s)
{
    if (!s)
        return 0.0;
    return vm_strtod(s, nullptr);
}

int vm_strtol(const char *s, const char **end, int base)
{
    return strtol32(s, end, base);
}

// With no digit found, strtol32 leaves end at s, so consumed is 0 even if white space was skipped.
// Large values saturate: "FFFFFFFF" gives 2147483647.
int vm_valHex2(const char *s, unsigned int &consumed)
{
    consumed = 0;
    if (!s)
        return 0;
    const char *end = s;
    int v = strtol32(s, &end, 16);
    consumed = (unsigned int)(end - s);
    return v;
}

int vm_valHex(const char *s)
{
    unsigned int consumed;
    return vm_valHex2(s, consumed);
}

int vm_valHexN2(const char *s, unsigned int n, unsigned int &consumed)
{
    consumed = 0;
    if (!s)
        return 0;
    const char *p = s;
    while (isBlank(*p))
        p++;
    // The bounded copy keeps strtol32 from reading digits past the field. Blanks skipped above do
    // not use up n, but a sign or 0x prefix does.
    unsigned int want = n < 8 ? n : 8;
    char field[9];
    unsigned int got = 0;
    while (got < want && p[got]) {
        field[got] = p[got];
        got++;
    }
    field[got] = 0;
    // Counts the whole field, whether or not all of it was hex: "1Gxx" with n 4 gives 1 and 4
    // consumed.
    consumed = (unsigned int)(p - s) + got;
    return strtol32(field, nullptr, 16);
}

int vm_valHexN(const char *s, unsigned int n)
{
    unsigned int consumed;
    return vm_valHexN2(s, n, consumed);
}

int vm_valOctal2(const char *s, unsigned int &consumed)
{
    consumed = 0;
    if (!s)
        return 0;
    const char *end = s;
    int v = strtol32(s, &end, 8);
    consumed = (unsigned int)(end - s);
    return v;
}

int vm_valOctal(const char *s)
{
    unsigned int consumed;
    return vm_valOctal2(s, consumed);
}

// Spaces and zero bytes pass at any position, and a zero byte does not end the scan. n is tested
// first, so an empty range is valid even with null data.
bool _validOctal(const char *data, unsigned int n)
{
    if (n == 0)
        return true;
    if (!data)
        return false;
    for (unsigned int i = 0; i < n; i++) {
        char c = data[i];
        if (!((c >= '0' && c <= '7') || c == ' ' || c == 0))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Formatting

unsigned int vm_int_to_str(int v, char *buf)
{
    if (!buf)
        return 0;
    if (v >= 0)
        return writeUnsigned((unsigned int)v, buf);
    buf[0] = '-';
    // Unsigned negation gives INT_MIN its magnitude 2147483648, which int cannot hold. That
    // longest result takes 12 bytes with the terminator.
    return 1 + writeUnsigned(0u - (unsigned int)v, buf + 1);
}

unsigned int vm_uint32_to_str(unsigned int v, char *buf)
{
    if (!buf)
        return 0;
    return writeUnsigned(v, buf);
}

unsigned int vm_int64_to_str(long long v, char *buf)
{
    if (!buf)
        return 0;
    vm64::itoa(v, buf, 10);
    return (unsigned int)strlen(buf);
}

unsigned int vm_02x(unsigned int v, char *buf) { return writeHexFixed(v, 2, kHexLower, buf); }
unsigned int vm_02X(unsigned int v, char *buf) { return writeHexFixed(v, 2, kHexUpper, buf); }
unsigned int vm_04x(unsigned int v, char *buf) { return writeHexFixed(v, 4, kHexLower, buf); }
unsigned int vm_04X(unsigned int v, char *buf) { return writeHexFixed(v, 4, kHexUpper, buf); }
unsigned int vm_08x(unsigned int v, char *buf) { return writeHexFixed(v, 8, kHexLower, buf); }
unsigned int vm_08X(unsigned int v, char *buf) { return writeHexFixed(v, 8, kHexUpper, buf); }
unsigned int vm_x(unsigned int v, char *buf) { return writeHexShort(v, kHexLower, buf); }
unsigned int vm_X(unsigned int v, char *buf) { return writeHexShort(v, kHexUpper, buf); }

// width is a minimum, filled with zeros on the left: 8 with width 4 gives "0010", 64 with width 2
// gives "100". The cap of 11 is the digit count of the largest 32-bit value, so 12 bytes of buf
// are enough.
unsigned int vm_0o(unsigned int v, int width, char *buf)
{
    if (!buf)
        return 0;
    if (width > 11)
        width = 11;
    char tmp[11];
    unsigned int n = 0;
    do {
        tmp[n++] = (char)('0' + (v & 7));
        v >>= 3;
    } while (v != 0);
    unsigned int pad = (width > 0 && (unsigned int)width > n) ? (unsigned int)width - n : 0;
    unsigned int pos = 0;
    for (unsigned int i = 0; i < pad; i++)
        buf[pos++] = '0';
    for (unsigned int i = 0; i < n; i++)
        buf[pos++] = tmp[n - 1 - i];
    buf[pos] = 0;
    return pos;
}

bool vm_hexStringToBinary(const char *hex, unsigned int n, unsigned char *out)
{
    if (!hex || !out || n == 0 || *hex == 0)
        return true;
    // The input ends at n or at a terminator, whichever comes first.
    unsigned int m = 0;
    while (m < n && hex[m])
        m++;
    // The output size follows n, not the text found, and the rest is zeroed: "abc" with n 6 gives
    // 0A BC 00.
    unsigned int outLen = (n + 1) / 2;
    unsigned int pos = 0;
    unsigned int i = 0;
    // An odd count makes the first digit a byte of its own, as if a 0 stood before it. The
    // remaining count is even, so hex[i + 1] stays below m.
    if (m & 1) {
        out[pos++] = (unsigned char)hexNibble(hex[0]);
        i = 1;
    }
    for (; i < m; i += 2) // m - i is even here
        out[pos++] = (unsigned char)((hexNibble(hex[i]) << 4) | hexNibble(hex[i + 1]));
    while (pos < outLen)
        out[pos++] = 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// Byte order

bool vmIsLittleEndian()
{
    const uint16_t probe = 1;
    unsigned char first;
    memcpy(&first, &probe, 1);
    return first == 1;
}

bool vmIsBigEndian() { return !vmIsLittleEndian(); }

// hostIsLittle must match the running machine, as vmIsLittleEndian reports it, because the swap
// depends on it alone. memcpy lets out have any alignment.
void vmWriteLittleEndian16(bool hostIsLittle, uint16_t v, void *out)
{
    if (!out)
        return;
    if (!hostIsLittle)
        v = swap16(v);
    memcpy(out, &v, sizeof v);
}

void vmWriteLittleEndian32(bool hostIsLittle, uint32_t v, void *out)
{
    if (!out)
        return;
    if (!hostIsLittle)
        v = swap32(v);
    memcpy(out, &v, sizeof v);
}

void vmWriteLittleEndian64(bool hostIsLittle, uint64_t v, void *out)
{
    if (!out)
        return;
    if (!hostIsLittle)
        v = swap64(v);
    memcpy(out, &v, sizeof v);
}

// Reads little-endian bytes at any alignment: 34 12 gives 0x1234. A null p gives 0, the same as
// stored zeros.
uint16_t vmGetUnaligned16(bool hostIsLittle, const void *p)
{
    if (!p)
        return 0;
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return hostIsLittle ? v : swap16(v);
}

uint32_t vmGetUnaligned32(bool hostIsLittle, const void *p)
{
    if (!p)
        return 0;
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return hostIsLittle ? v : swap32(v);
}

uint64_t vmGetUnaligned64(bool hostIsLittle, const void *p)
{
    if (!p)
        return 0;
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return hostIsLittle ? v : swap64(v);
}

} // namespace velmora
