// C-string, memory and number helpers used throughout the library.
//
// Free functions on NUL-terminated byte strings (ANSI or UTF-8; one "character" is one byte),
// raw memory and numbers. They keep no state, take no lock and never log, so they may be
// called from any thread.
//
// Common rules:
// - Null pointers are accepted everywhere; each function says what a null gives.
// - Functions that take a C string stop at its first NUL. Only the length-based functions
//   (vmStrStrN, vm_binstrstr, _validOctal, vmMemCpy, ...) read NUL bytes as data, and they
//   never read beyond the length they are given.
// - Latin-1 folding (the library's own case-insensitive helpers): 'a'..'z' and the bytes
//   0xE0..0xFE map to the value 32 lower; every other byte (0xFF among them) stays as it is.
//   The wrappers of the C library's comparisons (vmStrICmp, vmStrNICmp, wildcardMatch) fold
//   ASCII letters only.
// - "Blanks" are the space and the horizontal tab.
// - Decimal parsers wrap modulo 2^32 (or 2^64 for the 64-bit one) and never report overflow;
//   hexadecimal and octal parsers saturate at the ends of the signed 32-bit range.
// - Allocation functions return null when n is 0 or memory is exhausted; arrays they return
//   are released with c_vmDeleteChar (or delete[] of the same element type).
#pragma once

#include <cstddef>
#include <cstdint>

struct tm;

namespace velmora {

class VelmoraQSorter;

// ---------------------------------------------------------------------------------------
// Copying, length and allocation

// Length of s; 0 for null.
unsigned int vmStrLen(const char *s);
// Copies src with its terminator; nothing when either is null.
void vmStrCpy(char *dst, const char *src);
// strncpy rules: at most n bytes; a shorter src is followed by NULs up to n bytes; a src of
// n or more characters leaves dst unterminated. Nothing when a pointer is null or n is 0.
void vmStrNCpy(char *dst, const char *src, unsigned int n);
// New array holding a copy of s; null for null s or when allocation fails.
char *vmStrDup(const char *s);
// Like vmStrDup, but a null s gives a new empty string (null only when allocation fails).
char *c_vmCloneStr(const char *s);
// Reverses the first n bytes of s in place; nothing for null or n = 0.
void vmReverseString(char *s, unsigned int n);
// In place: 'A'..'Z' and 0xC0..0xDF get 32 added; nothing for null.
void vm_toLowerCase(char *s);
// c with Latin-1 folding applied (upper case). Accepts a char value (negative for bytes
// 0x80 and above) or an unsigned byte value; the result has the same representation.
int vm_toupper(int c);
// Fill or copy; nothing when a pointer is null or n is 0. The regions of vmMemCpy may
// overlap.
void vmMemSet(void *p, int byte, unsigned int n);
void vmMemCpy(void *dst, const void *src, unsigned int n);
// memcmp over n bytes; 0 when n is 0. A null pointer (with n > 0) sorts before any block.
int VmMemCmp(const void *a, const void *b, unsigned int n);

char *vmNewChar(unsigned int n);
unsigned char *vmNewUnsignedChar(unsigned int n);
unsigned char *vmNewZeroedMemory(unsigned int n);
uint16_t *vmNewUint16(unsigned int n);
uint32_t *vmNewUint32(unsigned int n);
int64_t *vmNewInt64(unsigned int n);
// Release arrays made by the functions above; nothing for null.
void c_vmDeleteChar(char *p);
void c_vmDeleteChar(unsigned char *p);
void c_vmDeleteChar(uint16_t *p);
void c_vmDeleteChar(uint32_t *p);
void c_vmDeleteChar(int64_t *p);

// ---------------------------------------------------------------------------------------
// Comparison

// Null taken as empty; bytes compared as unsigned values; returns the difference of the
// first pair that differs (0 when equal).
int vmStrCmp(const char *a, const char *b);
// Null taken as empty; strncmp.
int vmStrNCmp(const char *a, const char *b, unsigned int n);
// Null taken as empty; case-insensitive compare of ASCII letters (_stricmp, _strnicmp).
int vmStrICmp(const char *a, const char *b);
int vmStrNICmp(const char *a, const char *b, unsigned int n);
// True when both are non-null and equal under Latin-1 folding.
bool vmStrEqualsIgnoreCase(const char *a, const char *b);
// True when the first n bytes are equal under Latin-1 folding (a string that ends inside
// them equals only one that ends at the same place); true when n <= 0; false for a null.
bool vmStrEqualsIgnoreCaseN(const char *a, const char *b, int n);
// Three-way compare (-1, 0, 1) under Latin-1 folding, folded bytes taken as signed 8-bit
// values (bytes 0x80 and above sort before ASCII); a proper prefix sorts first. A null
// argument is taken as the empty string.
int vmStrCompareNoCase(const char *a, const char *b);
// The same over at most n bytes; 0 when n <= 0.
int vmStrNCompareNoCase(const char *a, const char *b, int n);
// '*' in pattern stands for any run of characters (also empty); nothing else is special.
// Case-insensitive matching folds ASCII letters. False when either argument is null.
bool wildcardMatch(const char *text, const char *pattern, bool caseSensitive);

// ---------------------------------------------------------------------------------------
// The C locale, whatever the application set (setlocale, std::locale::global, uselocale).
// Protocol and file-format text is compared, case-mapped, parsed and written with these and
// never with the C library's locale-dependent forms (isalpha, tolower, strcasecmp, strtod,
// strftime, printf of floating point...), which follow the process locale: under tr_TR
// 'i' upper-cases to a dotted capital I, under de_DE the decimal point is a comma. They
// take and return the same values as the C library's forms (an unsigned byte value or a
// char value); bytes 0x80 and above belong to no class and are never case-mapped.
// vmStrICmp and vmStrNICmp above are the strcasecmp and strncasecmp of the C locale.

inline bool vmAsciiIsUpper(int c) { return c >= 'A' && c <= 'Z'; }
inline bool vmAsciiIsLower(int c) { return c >= 'a' && c <= 'z'; }
inline bool vmAsciiIsAlpha(int c) { return vmAsciiIsUpper(c) || vmAsciiIsLower(c); }
inline bool vmAsciiIsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool vmAsciiIsAlnum(int c) { return vmAsciiIsAlpha(c) || vmAsciiIsDigit(c); }
inline bool vmAsciiIsXDigit(int c)
{
    return vmAsciiIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Space, tab, LF, VT, FF and CR.
inline bool vmAsciiIsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline int vmAsciiToLower(int c) { return vmAsciiIsUpper(c) ? c + 32 : c; }
inline int vmAsciiToUpper(int c) { return vmAsciiIsLower(c) ? c - 32 : c; }

// strtod of the C locale ('.' is the decimal point); end (may be null) receives the position
// after the number, or s when nothing was taken. 0.0 for null s.
double vm_strtod(const char *s, const char **end);
// strftime of the C locale (English day and month names, the C forms of %c, %x and %X).
// Returns the length written, 0 when buf is too small, buf or t is null, or n is 0.
size_t vm_strftime(char *buf, size_t n, const char *format, const struct tm *t);
// snprintf of the C locale ('.' as the decimal point of %f, %e, %g and %a, no grouping).
int vm_snprintf(char *buf, size_t n, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// ---------------------------------------------------------------------------------------
// Search: each returns a pointer into its first argument, or null. As with the C library's
// strchr, the result is writable only when the caller's text is.

// First c in s (c = 0 finds the terminator); null for null s.
char *vmStrChr(const char *s, int c);
// Last c in s (c = 0 finds the terminator); null for null s.
char *vmStrrChr(const char *s, int c);
// First c1 in s if there is one, else first c2.
char *vmStrChr2(const char *s, int c1, int c2);
// strstr with a null t taken as the empty string; null for null s.
char *vmStrStr(const char *s, const char *t);
// First occurrence of t lying wholly within the first max bytes of s. s is a block of max
// bytes: NULs in it are ordinary bytes and nothing beyond max is read. An empty (or null) t,
// or max = 0, gives s; a t longer than max is not found; null for null s.
char *vmStrStrN(const char *s, const char *t, unsigned int max);
// First occurrence of t in s under Latin-1 folding; null when either is null or empty.
char *stristr(const char *s, const char *t);
// As stristr, with the match starting at one of the positions 0..max (both included) before
// the terminator of s; the match itself may end beyond max. Null when max is 0.
char *stristrN(const char *s, const char *t, unsigned int max);
// UTF-16: first position i (0..hayLen-1) where the tLen units from i equal those of t after
// case mapping of both sides; only positions where all of t fits within hayLen count. Null
// for null arguments or tLen = 0.
uint16_t *stristrU(const uint16_t *hay, unsigned int hayLen, const uint16_t *t,
                   unsigned int tLen);
// First occurrence of the C string t in the binary block of len bytes (NULs in the block are
// ordinary bytes). An empty t gives data; null for null arguments or len = 0.
unsigned char *vm_binstrstr(const unsigned char *data, unsigned int len, const char *t);
// True when s holds '<', '>' or '&'; false for null.
bool vmContainsXmlEnt3(const char *s);
// True when no byte of s is 0x80 or above; true for null.
bool vm_is7bit(const char *s);

// ---------------------------------------------------------------------------------------
// Parsing numbers. A "consumed" out-parameter is set to 0 first and then receives the number
// of characters taken (blanks and signs included).

// Blanks, one optional '+', leading zeros, decimal digits; wraps modulo 2^32; 0 for null.
unsigned int vmUIntValue(const char *s);
unsigned int vmUIntValue2(const char *s, unsigned int &consumed);
// The same, also accepting one '-', which negates the result.
int vmIntValue(const char *s);
int vmIntValue2(const char *s, unsigned int &consumed);
// As vmUIntValue2 without a sign, reading at most n characters of zeros and digits (the
// blanks before them are not counted against n). 0 when s is null or n is 0.
unsigned int vmUIntValueN(const char *s, unsigned int n, unsigned int &consumed);
// As vmUIntValueN with one optional '+' or '-' before the zeros (not counted against n).
int vmIntValueN(const char *s, unsigned int n, unsigned int &consumed);
// 64-bit signed decimal parse bounded by end, the position of the last character that may be
// read (a null end means "up to the terminator"). Skips space, tab, CR and LF, takes one
// optional sign, then digits (wrapping modulo 2^64). Returns the position after the last
// digit (after the sign when no digit follows it, value 0). Returns null with value 0 when s
// is null, when another character below 0x21 or a character that is no sign and no digit
// comes first, or when the text runs past end before that.
const char *vmParseDecimalInt64(const char *s, const char *end, long long &value);
// atoi: white space, optional sign, decimal digits, wrapping modulo 2^32; 0 for null.
int vm_atoi(const char *s);
// atof in the "C" locale; 0.0 for null.
double vm_atof(const char *s);
// strtol with the result saturated at the signed 32-bit range (as where long is 32 bits).
// end (may be null) receives the position after the number, or s when nothing was taken.
// 0 for null s or a base outside 0 and 2..36.
int vm_strtol(const char *s, const char **end, int base);
// strtol in base 16 (optional white space, sign and 0x/0X prefix), saturated at the signed
// 32-bit range; 0 for null; consumed is the number of characters strtol took.
int vm_valHex(const char *s);
int vm_valHex2(const char *s, unsigned int &consumed);
// Skips blanks, then parses the next min(n, 8) characters as vm_valHex does. consumed is the
// blanks skipped plus min(n, 8), whatever the characters were; a terminator inside those
// characters ends the field there (it is neither read past nor counted).
int vm_valHexN(const char *s, unsigned int n);
int vm_valHexN2(const char *s, unsigned int n, unsigned int &consumed);
// strtol in base 8, saturated at the signed 32-bit range; 0 for null.
int vm_valOctal(const char *s);
int vm_valOctal2(const char *s, unsigned int &consumed);
// True when each of the n bytes of the block is '0'..'7', a space or a NUL. True for n = 0;
// false for null data with n > 0.
bool _validOctal(const char *data, unsigned int n);

// ---------------------------------------------------------------------------------------
// Formatting numbers. Each writes a NUL-terminated text into buf and returns its length (0
// and nothing written when buf is null).
//   vm_int_to_str, vm_uint32_to_str, vm_int64_to_str: at most 12 / 11 / 21 bytes.

unsigned int vm_int_to_str(int v, char *buf);
unsigned int vm_uint32_to_str(unsigned int v, char *buf);
unsigned int vm_int64_to_str(long long v, char *buf);
// Exactly 2 / 4 / 8 hexadecimal digits of the low 8 / 16 / 32 bits, lower or upper case.
unsigned int vm_02x(unsigned int v, char *buf);
unsigned int vm_02X(unsigned int v, char *buf);
unsigned int vm_04x(unsigned int v, char *buf);
unsigned int vm_04X(unsigned int v, char *buf);
unsigned int vm_08x(unsigned int v, char *buf);
unsigned int vm_08X(unsigned int v, char *buf);
// Hexadecimal without leading zeros; "0" for zero.
unsigned int vm_x(unsigned int v, char *buf);
unsigned int vm_X(unsigned int v, char *buf);
// Octal without leading zeros, left-padded with '0' to width digits (width is capped at 11,
// the most an unsigned value has); "0" for zero when width <= 1.
unsigned int vm_0o(unsigned int v, int width, char *buf);
// Converts the first n characters of hex to (n + 1) / 2 bytes at out: for odd n the first
// character alone gives the first byte. Characters are not validated ('0'-'9', 'a'-'f',
// 'A'-'F' give their value, anything else 0). A terminator inside the n characters ends the
// input there: the characters before it are converted as a text of that length and the
// rest of the (n + 1) / 2 output bytes is set to 0. Nothing is written when n is 0, an
// argument is null or hex is empty. Always returns true.
bool vm_hexStringToBinary(const char *hex, unsigned int n, unsigned char *out);

// ---------------------------------------------------------------------------------------
// Byte order. Callers pass vmIsLittleEndian() as hostIsLittle, so these read and write
// little-endian data on every machine: the value's bytes are stored (or read) as they are
// when the flag is true and byte-swapped otherwise. Any alignment; nothing / 0 for null.

bool vmIsLittleEndian();
bool vmIsBigEndian();
void vmWriteLittleEndian16(bool hostIsLittle, uint16_t v, void *out);
void vmWriteLittleEndian32(bool hostIsLittle, uint32_t v, void *out);
void vmWriteLittleEndian64(bool hostIsLittle, uint64_t v, void *out);
uint16_t vmGetUnaligned16(bool hostIsLittle, const void *p);
uint32_t vmGetUnaligned32(bool hostIsLittle, const void *p);
uint64_t vmGetUnaligned64(bool hostIsLittle, const void *p);

// ---------------------------------------------------------------------------------------
// Sorting

// Sorts count elements of elementSize bytes at base in place, ascending by
// sorter->qsortCompare(mode, a, b), where a and b point to two elements. The engineered
// quicksort of Bentley and McIlroy (not stable). Nothing for null base or sorter, count < 2
// or elementSize 0; the comparator is never called with fewer than 2 elements.
void vm_qsort(void *base, unsigned int count, unsigned int elementSize, int mode,
              VelmoraQSorter *sorter);

} // namespace velmora
