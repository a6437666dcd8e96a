// The library's own small printf and scanf for short texts (dates and times, IP addresses,
// directory-listing lines, protocol replies, log lines).
//
// Every argument is passed by address as an untyped pointer; the conversion letter in the
// format says what it points to. A conversion is '%', an optional width of decimal digits
// and one letter. There are no flags, precisions, length modifiers or '*' widths, and "%%"
// is no escape for a percent sign.
//
// Formatting (argument points to -> written as):
//   %d  int32_t   decimal, '-' for negative values
//   %u  uint32_t  decimal
//   %b  uint8_t   decimal (0..255)
//   %w  uint16_t  decimal (0..65535)
//   %x  uint32_t  hexadecimal, lower case, no leading zeros
//   %X  uint32_t  hexadecimal, upper case, no leading zeros
//   %s  the string itself (the argument is the first character of a NUL-terminated text)
// A width both pads and cuts: a width beginning with '0' pads numbers with leading zeros (in
// front of a minus sign too, up to 47 characters), and any width cuts the text to that many
// characters ("%2d" of 12345 writes 12, "%3s" of January writes Jan). Output is truncated
// silently to the buffer. An unknown conversion or a null argument uses the argument up and
// writes nothing for the '%'; the width and letter after it are then copied as plain text.
// A conversion for which no argument is left (more conversions than arguments) is treated
// like a null argument: arguments beyond count are never read.
//
// Scanning (destination -> read as):
//   %d  int32_t   blanks, optional sign, decimal digits (at most width digits)
//   %u  uint32_t  blanks, optional '+', decimal digits (without a width)
//   %b  uint8_t   as %u, stored modulo 256
//   %x  uint32_t  hexadecimal (with a width, at most 8 characters after the blanks)
//   %X  uint32_t  as %x
//   %o  uint32_t  octal; a width makes the conversion fail
//   %s  StringBuffer, cleared first: without a width the run up to the next space, tab, CR,
//       LF or end (not empty; leading white space is not skipped); with width n the next n
//       characters whatever they are, or fewer when the input ends first (at least one)
// Hexadecimal and octal values saturate at the signed 32-bit range; decimal values wrap
// modulo 2^32. White space in the format matches any run of white space in the input (also
// an empty one); any other character must match exactly. Scanning never reads past the
// input's terminator, whatever the widths. The scan functions return how many destinations
// were stored; destinations after the first failing conversion keep their old values, while
// the failing conversion's own destination is written (0, or an empty StringBuffer) when the
// conversion itself was valid.
#pragma once

namespace velmora {

class StringBuffer;

class _vmStdio {
public:
    _vmStdio() {}
    virtual ~_vmStdio() {}

    // Format into buf, which has room for len bytes (terminator included).
    static void _vmSprintf1(char *buf, unsigned int len, const char *fmt, const void *a1);
    static void _vmSprintf2(char *buf, unsigned int len, const char *fmt, const void *a1,
                            const void *a2);
    static void _vmSprintf3(char *buf, unsigned int len, const char *fmt, const void *a1,
                            const void *a2, const void *a3);
    static void _vmSprintf4(char *buf, unsigned int len, const char *fmt, const void *a1,
                            const void *a2, const void *a3, const void *a4);
    static void _vmSprintf5(char *buf, unsigned int len, const char *fmt, const void *a1,
                            const void *a2, const void *a3, const void *a4, const void *a5);
    static void _vmSprintf6(char *buf, unsigned int len, const char *fmt, const void *a1,
                            const void *a2, const void *a3, const void *a4, const void *a5,
                            const void *a6);
    static void _vmSprintf7(char *buf, unsigned int len, const char *fmt, const void *a1,
                            const void *a2, const void *a3, const void *a4, const void *a5,
                            const void *a6, const void *a7);
    // The engine: count arguments in args, used strictly in order, one per '%'. Nothing is
    // written (not even a terminator) when buf, fmt or args is null, len is 0 or count is 0;
    // otherwise buf is always terminated.
    static void _vmSprintf(char *buf, unsigned int len, const char *fmt, unsigned int count,
                           const void *const *args);

    // Scan the NUL-terminated input; each returns the number of destinations stored.
    static int _vmSscanf1(const char *input, const char *fmt, void *p1);
    static int _vmSscanf2(const char *input, const char *fmt, void *p1, void *p2);
    static int _vmSscanf3(const char *input, const char *fmt, void *p1, void *p2, void *p3);
    static int _vmSscanf4(const char *input, const char *fmt, void *p1, void *p2, void *p3,
                          void *p4);
    static int _vmSscanf5(const char *input, const char *fmt, void *p1, void *p2, void *p3,
                          void *p4, void *p5);
    static int _vmSscanf6(const char *input, const char *fmt, void *p1, void *p2, void *p3,
                          void *p4, void *p5, void *p6);
    static int _vmSscanf7(const char *input, const char *fmt, void *p1, void *p2, void *p3,
                          void *p4, void *p5, void *p6, void *p7);
    static int _vmSscanf8(const char *input, const char *fmt, void *p1, void *p2, void *p3,
                          void *p4, void *p5, void *p6, void *p7, void *p8);
    // The engine: count destinations in ptrs. 0 when input, fmt or ptrs is null or count is 0.
    // Scanning stops at a null destination.
    static int _vmSscanf(const char *input, const char *fmt, unsigned int count,
                         void *const *ptrs);

    // Formats the one conversion that begins at *cursor (just after the '%')
    // into out, which has room for n bytes. On success advances *cursor past the letter,
    // writes the characters and a terminator, and returns the number of characters (which
    // may be 0, e.g. for an empty string). Returns 0 with *cursor unchanged for an unknown
    // conversion, and 0 when out, cursor, *cursor or value is null or n is 0.
    static unsigned int sprintfArg(char *out, unsigned int n, const char **cursor,
                                   const void *value);
    // Scans the one conversion that begins at *cursor from *input into dest.
    // On success advances *cursor past the letter and *input past what was taken and returns
    // true. Returns false with nothing advanced when the conversion is unknown or invalid (dest
    // untouched) or when nothing could be taken (dest written with 0 / cleared), and false
    // for null arguments.
    static bool consumeArg(const char **input, const char **cursor, void *dest);
};

} // namespace velmora
