/*
 * Converts application text to the encoded form the JSON model works with, and checks number text
 * against the grammar. Raw text goes through appendEscapedUtf8, while text that is already encoded
 * goes through appendSanitized, which keeps its valid escapes. Both pass bytes from 0x80 to
 * appendHighBytes, and utf8SeqLen alone decides what is well formed. preparePath chooses between
 * the two for each name in a path. The writers go on after a failed append and report it through
 * the returned flag, so on false the output may be incomplete.
 */
#include "json/JsonAppText.h"

#include <string.h>

#include "foundation/LogBase.h"
#include "json/JsonText.h"

namespace velmora {

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool isPathBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Declared ahead because needsEscape uses it before its definition.
unsigned utf8SeqLen(const unsigned char *p, unsigned n, unsigned i);

// Must flag whatever appendEscapedUtf8 would change; a name that passes here is copied into the
// path unquoted.
bool needsEscape(const char *p, unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        unsigned char c = (unsigned char)p[i];
        if (c < 0x20 || c == '"' || c == '\\')
            return true;
        if (c >= 0x80) {
            unsigned len = utf8SeqLen(reinterpret_cast<const unsigned char *>(p), n, i);
            if (!len)
                return true;
            // The loop's own increment supplies the last step: a 3-byte sequence adds 2 here and 1
            // there.
            i += len - 1;
        }
    }
    return false;
}

const char kHexDigits[] = "0123456789ABCDEF";

// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF) that starts at p[i] with a byte from 0x80, or 0.
unsigned utf8SeqLen(const unsigned char *p, unsigned n, unsigned i)
{
    unsigned char c = p[i];
    unsigned len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF are continuation bytes, so
    // all of these fall through to 0.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // encode a surrogate.
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF.
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // Keeps the reads below inside the buffer: with E2 82 as the last two bytes, 2 < 3 gives 0.
    if (n - i < len)
        return 0;
    if (p[i + 1] < lo || p[i + 1] > hi)
        return 0;
    for (unsigned k = 2; k < len; k++)
        if ((p[i + k] & 0xC0) != 0x80)
            return 0;
    return len;
}

// Appends the bytes from 0x80 at p[i]: a well-formed sequence as it is, else one byte
// replaced by \uFFFD. Returns the number of bytes consumed.
unsigned appendHighBytes(const unsigned char *p, unsigned n, unsigned i, StringBuffer &out, bool &ok)
{
    unsigned len = utf8SeqLen(p, n, i);
    if (len) {
        ok = out.appendN(reinterpret_cast<const char *>(p + i), len) && ok;
        return len;
    }
    ok = out.appendN("\\uFFFD", 6) && ok;
    return 1;
}

// The escape of application text: '"' and '\' escaped, 0x08 0x09 0x0A 0x0C 0x0D as \b \t
// \n \f \r, other bytes below 0x20 as \u00XX, malformed UTF-8 as \uFFFD per byte.
bool appendEscapedUtf8(const char *text, unsigned n, StringBuffer &out)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    bool ok = true;
    unsigned i = 0;
    // Each pass consumes one high sequence, one plain run or one escaped byte, so i always
    // advances.
    while (i < n) {
        unsigned char c = p[i];
        if (c >= 0x80) {
            i += appendHighBytes(p, n, i, out, ok);
            continue;
        }
        // A run of bytes that need nothing.
        unsigned j = i;
        while (j < n && p[j] >= 0x20 && p[j] < 0x80 && p[j] != '"' && p[j] != '\\')
            j++;
        if (j > i) {
            ok = out.appendN(text + i, j - i) && ok;
            i = j;
            continue;
        }
        char esc = 0;
        switch (c) {
        case '"': esc = '"'; break;
        case '\\': esc = '\\'; break;
        case 0x08: esc = 'b'; break;
        case 0x09: esc = 't'; break;
        case 0x0A: esc = 'n'; break;
        case 0x0C: esc = 'f'; break;
        case 0x0D: esc = 'r'; break;
        default: break;
        }
        if (esc) {
            char two[2] = {'\\', esc};
            ok = out.appendN(two, 2) && ok;
        } else {
            char u[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 15]};
            ok = out.appendN(u, 6) && ok;
        }
        i++;
    }
    return ok;
}

// Encoded text from a quoted path step, made valid: control bytes escaped, a backslash that
// starts no escape doubled.
bool appendSanitized(const char *p, unsigned n, StringBuffer &out)
{
    bool ok = true;
    for (unsigned i = 0; i < n; i++) {
        unsigned char c = (unsigned char)p[i];
        if (c >= 0x80) {
            // One less than the bytes consumed, because the loop adds 1 itself; a malformed byte
            // therefore adds 0 here.
            i += appendHighBytes(reinterpret_cast<const unsigned char *>(p), n, i, out, ok) - 1;
            continue;
        }
        if (c < 0x20) {
            char u[7] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 15], 0};
            ok = out.appendN(u, 6) && ok;
        } else if (c == '\\') {
            char e = i + 1 < n ? p[i + 1] : 0;
            // The test of e comes first because strchr also finds the terminating null, which
            // would make a backslash at the end look valid.
            bool valid = e && strchr("\"\\/bfnrt", e) != nullptr;
            if (e == 'u')
                valid = i + 5 < n && isHex(p[i + 2]) && isHex(p[i + 3]) && isHex(p[i + 4]) && isHex(p[i + 5]);
            if (valid) {
                ok = out.appendN(p + i, 2) && ok;
                // Skips the second character too, so that in an escaped backslash it is not taken
                // for the start of another escape.
                i++;
            } else {
                ok = out.appendN("\\\\", 2) && ok;
            }
        } else {
            ok = out.appendChar((char)c) && ok;
        }
    }
    return ok;
}

} // namespace

// Adds no surrounding quotes. Null or empty text appends nothing and counts as success.
bool _vmJsonAppText::escape(const char *text, unsigned n, StringBuffer &out)
{
    if (!text || n == 0)
        return true;
    return appendEscapedUtf8(text, n, out);
}

bool _vmJsonAppText::isJsonNumber(const char *p, unsigned n)
{
    if (!p)
        return false;
    unsigned i = 0;
    if (i < n && p[i] == '-')
        i++;
    if (i >= n)
        return false;
    // A leading zero must stand alone: for 01 the scan stops at i = 1, and the final comparison
    // with n = 2 rejects it.
    if (p[i] == '0') {
        i++;
    } else if (p[i] >= '1' && p[i] <= '9') {
        while (i < n && isDigit(p[i]))
            i++;
    } else {
        return false;
    }
    if (i < n && p[i] == '.') {
        i++;
        if (i >= n || !isDigit(p[i]))
            return false;
        while (i < n && isDigit(p[i]))
            i++;
    }
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        i++;
        if (i < n && (p[i] == '+' || p[i] == '-'))
            i++;
        if (i >= n || !isDigit(p[i]))
            return false;
        while (i < n && isDigit(p[i]))
            i++;
    }
    // Trailing characters fail here: 12a stops at i = 2 with n = 3.
    return i == n;
}

// out holds the trimmed text even when the result is false; null text is treated as empty and so
// rejected. The log gets the untrimmed original.
bool _vmJsonAppText::checkNumber(const char *text, StringBuffer &out, LogBase &log)
{
    out.clear();
    if (text)
        out.append(text);
    out.trim2();
    if (isJsonNumber(out.getString(), out.getSize()))
        return true;
    log.LogError("Not a valid JSON number.");
    log.LogData("number", text ? text : "");
    return false;
}

// Alternates between two states: inObject expects a name, otherwise a bracketed step. With '.' as
// the delimiter, a"b[0].c becomes "a\"b"[0].c. Syntax errors do not make it return false; the text
// is passed on for the walk to judge, and false means that an append failed.
bool _vmJsonAppText::preparePath(const char *path, char delim, StringBuffer &out)
{
    out.clear();
    if (!path)
        return true;
    const char *p = path;
    bool ok = true;
    bool inObject = true;
    for (;;) {
        while (isPathBlank(*p))
            ok = out.appendChar(*p++) && ok;
        if (!*p)
            break;
        if (inObject) {
            // Accepts a delimiter in front of a name, as at the start of a path.
            if (*p == delim) {
                ok = out.appendChar(*p++) && ok;
                if (!*p)
                    break;
            }
            if (*p == '"') {
                const char *s = ++p;
                bool broken = false;
                while (*p && *p != '"') {
                    if (*p == '\\') {
                        // Stepping over two characters here would jump past the terminating null.
                        if (!p[1]) {
                            broken = true;
                            break;
                        }
                        p += 2;
                    } else {
                        p++;
                    }
                }
                if (broken) {
                    // The walk reports this step as a syntax error: keep it as it is.
                    ok = out.appendChar('"') && out.append(s) && ok;
                    break;
                }
                ok = out.appendChar('"') && appendSanitized(s, (unsigned)(p - s), out) && out.appendChar('"') && ok;
                if (*p == '"')
                    p++;
            } else {
                const char *s = p;
                // A space is not among the stop characters, so a bare name may contain spaces.
                while (*p && *p != delim && *p != '[' && *p != '\t' && *p != '\n' && *p != '\r')
                    p++;
                unsigned n = (unsigned)(p - s);
                if (needsEscape(s, n))
                    ok = out.appendChar('"') && appendEscapedUtf8(s, n, out) && out.appendChar('"') && ok;
                else
                    ok = out.appendN(s, n) && ok;
            }
            if (!*p)
                break;
            if (*p == delim) {
                ok = out.appendChar(*p++) && ok;
                continue;
            }
            // The bracket is left unread for the array branch, which copies it with its contents.
            if (*p == '[') {
                inObject = false;
                continue;
            }
            ok = out.append(p) && ok;  // the walk reports the syntax error
            break;
        }
        // A step inside an array.
        if (*p != '[') {
            ok = out.append(p) && ok;
            break;
        }
        const char *close = strchr(p + 1, ']');
        if (!close) {
            ok = out.append(p) && ok;
            break;
        }
        ok = out.appendN(p, (unsigned)(close + 1 - p)) && ok;
        p = close + 1;
        while (isPathBlank(*p))
            ok = out.appendChar(*p++) && ok;
        if (!*p)
            break;
        if (*p == delim) {
            ok = out.appendChar(*p++) && ok;
            inObject = true;
            continue;
        }
        // inObject stays false, so consecutive steps such as [0][1] are handled one after the
        // other.
        if (*p == '[')
            continue;
        ok = out.append(p) && ok;
        break;
    }
    return ok;
}

} // namespace velmora
