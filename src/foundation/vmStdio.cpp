// The library's own printf and scanf engines (see vmStdio.h for the format language).
#include "foundation/vmStdio.h"

#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"

#include <cstdint>
#include <cstring>

namespace velmora {

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Work area of one formatted number: the widest zero-padded text is 47 characters.
const unsigned int kWorkSize = 48;
const unsigned int kMaxPadded = kWorkSize - 1;

} // namespace

// ---------------------------------------------------------------------------------------
// Formatting

unsigned int _vmStdio::sprintfArg(char *out, unsigned int n, const char **cursor,
                                  const void *value)
{
    if (!out || !cursor || !*cursor || !value || n == 0)
        return 0;
    const char *p = *cursor;
    bool zeroPad = false;
    unsigned int width = 0;
    if (isDigit(*p)) {
        zeroPad = (*p == '0');
        unsigned int taken = 0;
        width = vmUIntValue2(p, taken);
        p += taken;
    }

    // The characters kept are cut to the room and, when a width is given, to the width.
    unsigned int limit = n - 1;
    if (width != 0 && width < limit)
        limit = width;

    if (*p == 's') {
        const char *s = (const char *)value;
        unsigned int len = 0;
        while (len < limit && s[len])
            len++;
        memcpy(out, s, len);
        out[len] = 0;
        *cursor = p + 1;
        return len;
    }

    char work[kWorkSize];
    unsigned int len;
    switch (*p) {
    case 'd': {
        int32_t v;
        memcpy(&v, value, sizeof v);
        len = vm_int_to_str(v, work);
        break;
    }
    case 'u': {
        uint32_t v;
        memcpy(&v, value, sizeof v);
        len = vm_uint32_to_str(v, work);
        break;
    }
    case 'b': {
        uint8_t v;
        memcpy(&v, value, sizeof v);
        len = vm_uint32_to_str(v, work);
        break;
    }
    case 'w': {
        uint16_t v;
        memcpy(&v, value, sizeof v);
        len = vm_uint32_to_str(v, work);
        break;
    }
    case 'x':
    case 'X': {
        uint32_t v;
        memcpy(&v, value, sizeof v);
        len = (*p == 'x') ? vm_x(v, work) : vm_X(v, work);
        break;
    }
    default:
        return 0;
    }

    if (zeroPad && len < width) {
        unsigned int target = width < kMaxPadded ? width : kMaxPadded;
        if (len < target) {
            unsigned int pad = target - len;
            memmove(work + pad, work, len + 1);
            memset(work, '0', pad);
            len = target;
        }
    }
    if (len > limit)
        len = limit;
    memcpy(out, work, len);
    out[len] = 0;
    *cursor = p + 1;
    return len;
}

void _vmStdio::_vmSprintf(char *buf, unsigned int len, const char *fmt, unsigned int count,
                          const void *const *args)
{
    if (!buf || !fmt || !args || len == 0 || count == 0)
        return;
    unsigned int pos = 0;
    unsigned int argIndex = 0;
    const char *f = fmt;
    while (*f) {
        if (pos >= len - 1) {
            buf[len - 1] = 0;
            return;
        }
        if (*f != '%') {
            buf[pos++] = *f++;
            continue;
        }
        if (f[1] == 0)
            break;
        // Each '%' uses up one argument; past the last one it behaves as a null argument.
        const void *arg = nullptr;
        if (argIndex < count)
            arg = args[argIndex++];
        const char *cursor = f + 1;
        if (arg) {
            unsigned int written = sprintfArg(buf + pos, len - pos, &cursor, arg);
            if (cursor != f + 1) {
                pos += written;
                f = cursor;
                continue;
            }
        }
        // Unknown conversion or no argument: the characters after the '%' are plain text.
        f++;
    }
    buf[pos < len - 1 ? pos : len - 1] = 0;
}

void _vmStdio::_vmSprintf1(char *buf, unsigned int len, const char *fmt, const void *a1)
{
    const void *args[1] = {a1};
    _vmSprintf(buf, len, fmt, 1, args);
}

void _vmStdio::_vmSprintf2(char *buf, unsigned int len, const char *fmt, const void *a1,
                           const void *a2)
{
    const void *args[2] = {a1, a2};
    _vmSprintf(buf, len, fmt, 2, args);
}

void _vmStdio::_vmSprintf3(char *buf, unsigned int len, const char *fmt, const void *a1,
                           const void *a2, const void *a3)
{
    const void *args[3] = {a1, a2, a3};
    _vmSprintf(buf, len, fmt, 3, args);
}

void _vmStdio::_vmSprintf4(char *buf, unsigned int len, const char *fmt, const void *a1,
                           const void *a2, const void *a3, const void *a4)
{
    const void *args[4] = {a1, a2, a3, a4};
    _vmSprintf(buf, len, fmt, 4, args);
}

void _vmStdio::_vmSprintf5(char *buf, unsigned int len, const char *fmt, const void *a1,
                           const void *a2, const void *a3, const void *a4, const void *a5)
{
    const void *args[5] = {a1, a2, a3, a4, a5};
    _vmSprintf(buf, len, fmt, 5, args);
}

void _vmStdio::_vmSprintf6(char *buf, unsigned int len, const char *fmt, const void *a1,
                           const void *a2, const void *a3, const void *a4, const void *a5,
                           const void *a6)
{
    const void *args[6] = {a1, a2, a3, a4, a5, a6};
    _vmSprintf(buf, len, fmt, 6, args);
}

void _vmStdio::_vmSprintf7(char *buf, unsigned int len, const char *fmt, const void *a1,
                           const void *a2, const void *a3, const void *a4, const void *a5,
                           const void *a6, const void *a7)
{
    const void *args[7] = {a1, a2, a3, a4, a5, a6, a7};
    _vmSprintf(buf, len, fmt, 7, args);
}

// ---------------------------------------------------------------------------------------
// Scanning

bool _vmStdio::consumeArg(const char **input, const char **cursor, void *dest)
{
    if (!input || !*input || !cursor || !*cursor || !dest)
        return false;
    const char *p = *cursor;
    unsigned int width = 0;
    if (isDigit(*p)) {
        unsigned int taken = 0;
        width = vmUIntValue2(p, taken);
        p += taken;
    }
    const char *in = *input;
    unsigned int took = 0;

    switch (*p) {
    case 'd': {
        int32_t v = width ? vmIntValueN(in, width, took) : vmIntValue2(in, took);
        memcpy(dest, &v, sizeof v);
        break;
    }
    case 'u': {
        uint32_t v = width ? vmUIntValueN(in, width, took) : vmUIntValue2(in, took);
        memcpy(dest, &v, sizeof v);
        break;
    }
    case 'b': {
        uint32_t v = width ? vmUIntValueN(in, width, took) : vmUIntValue2(in, took);
        uint8_t b = (uint8_t)(v & 0xFF);
        memcpy(dest, &b, sizeof b);
        break;
    }
    case 'x':
    case 'X': {
        int v = width ? vm_valHexN2(in, width < 8 ? width : 8, took) : vm_valHex2(in, took);
        uint32_t u = (uint32_t)v;
        memcpy(dest, &u, sizeof u);
        break;
    }
    case 'o': {
        if (width)
            return false;
        int v = vm_valOctal2(in, took);
        uint32_t u = (uint32_t)v;
        memcpy(dest, &u, sizeof u);
        break;
    }
    case 's': {
        StringBuffer *sb = (StringBuffer *)dest;
        sb->clear();
        if (width) {
            while (took < width && in[took])
                took++;
        } else {
            while (in[took] && !isWhite(in[took]))
                took++;
        }
        if (took != 0 && !sb->appendN(in, took))
            return false;
        break;
    }
    default:
        return false;
    }

    if (took == 0)
        return false;
    *input = in + took;
    *cursor = p + 1;
    return true;
}

int _vmStdio::_vmSscanf(const char *input, const char *fmt, unsigned int count,
                        void *const *ptrs)
{
    if (!input || !fmt || !ptrs || count == 0)
        return 0;
    unsigned int stored = 0;
    const char *in = input;
    const char *f = fmt;
    while (*f) {
        char c = *f;
        if (c == '%') {
            if (f[1] == 0 || stored >= count)
                break;
            void *dest = ptrs[stored];
            if (!dest)
                break;
            const char *cursor = f + 1;
            if (!consumeArg(&in, &cursor, dest))
                break;
            stored++;
            f = cursor;
            if (stored >= count || *in == 0)
                break;
            continue;
        }
        if (isWhite(c)) {
            while (isWhite(*in))
                in++;
        } else {
            if (*in != c)
                break;
            in++;
        }
        f++;
        if (*in == 0)
            break;
    }
    return (int)stored;
}

int _vmStdio::_vmSscanf1(const char *input, const char *fmt, void *p1)
{
    void *ptrs[1] = {p1};
    return _vmSscanf(input, fmt, 1, ptrs);
}

int _vmStdio::_vmSscanf2(const char *input, const char *fmt, void *p1, void *p2)
{
    void *ptrs[2] = {p1, p2};
    return _vmSscanf(input, fmt, 2, ptrs);
}

int _vmStdio::_vmSscanf3(const char *input, const char *fmt, void *p1, void *p2, void *p3)
{
    void *ptrs[3] = {p1, p2, p3};
    return _vmSscanf(input, fmt, 3, ptrs);
}

int _vmStdio::_vmSscanf4(const char *input, const char *fmt, void *p1, void *p2, void *p3,
                         void *p4)
{
    void *ptrs[4] = {p1, p2, p3, p4};
    return _vmSscanf(input, fmt, 4, ptrs);
}

int _vmStdio::_vmSscanf5(const char *input, const char *fmt, void *p1, void *p2, void *p3,
                         void *p4, void *p5)
{
    void *ptrs[5] = {p1, p2, p3, p4, p5};
    return _vmSscanf(input, fmt, 5, ptrs);
}

int _vmStdio::_vmSscanf6(const char *input, const char *fmt, void *p1, void *p2, void *p3,
                         void *p4, void *p5, void *p6)
{
    void *ptrs[6] = {p1, p2, p3, p4, p5, p6};
    return _vmSscanf(input, fmt, 6, ptrs);
}

int _vmStdio::_vmSscanf7(const char *input, const char *fmt, void *p1, void *p2, void *p3,
                         void *p4, void *p5, void *p6, void *p7)
{
    void *ptrs[7] = {p1, p2, p3, p4, p5, p6, p7};
    return _vmSscanf(input, fmt, 7, ptrs);
}

int _vmStdio::_vmSscanf8(const char *input, const char *fmt, void *p1, void *p2, void *p3,
                         void *p4, void *p5, void *p6, void *p7, void *p8)
{
    void *ptrs[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    return _vmSscanf(input, fmt, 8, ptrs);
}

} // namespace velmora
