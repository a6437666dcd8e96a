// StringBuffer: hexadecimal and base64 forms, decoding by a named encoding, JSON string
// escaping (RFC 8259 section 7), the percent-encoders used to prepare URI paths and query
// strings for request signing (RFC 3986 section 2.1), line-ending conversion and link
// making in HTML text.
//
// Bytes from 0x80 up (UTF-8 sequences or single-byte text) are never interpreted as ASCII
// delimiters: the JSON escaper copies them unchanged, the percent-encoders encode each one,
// and every ASCII byte is judged on its own even when it follows a stray lead byte.
#include "foundation/StringBuffer.h"

#include <cstring>

#include "encoding/ClsEncode.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SbTextUtil.h"

namespace velmora {

using sbtext::hexDigitUpper;
using sbtext::hexVal;

// ---------------------------------------------------------------------------------------
// Hexadecimal

bool StringBuffer::appendHexData(const unsigned char *data, unsigned n)
{
    if (!data || n == 0) return true;
    // Two bytes take five characters, four digits and a separator, and the spare 4 covers an odd
    // last byte: 3 bytes need 7 characters and 9 are reserved.
    if (!expectNumBytes(n / 2 * 5 + 4)) return false;
    char buf[256];
    unsigned k = 0;
    bool ok = true;
    for (unsigned i = 0; i < n; i++) {
        buf[k++] = hexDigitUpper(data[i] >> 4);
        buf[k++] = hexDigitUpper(data[i]);
        // The line test must come first, since each sixteenth byte also ends a pair and would
        // otherwise get a space. The separator is written even after the last byte: two bytes give
        // four digits and a space.
        if (i % 16 == 15) buf[k++] = '\n';
        else if (i % 2 == 1) buf[k++] = ' ';
        // One round adds at most three characters, so flushing above 248 keeps k within the 256
        // bytes of buf.
        if (k > 248) {
            ok = appendRaw(buf, k) && ok;
            k = 0;
        }
    }
    if (k) ok = appendRaw(buf, k) && ok;
    return ok;
}

bool StringBuffer::appendHexDataNoWS(const unsigned char *data, unsigned n, bool spaced)
{
    if (!data || n == 0) return true;
    if (!expectNumBytes(n * (spaced ? 3 : 2))) return false;
    // The write position is taken only after the reservation, so that it points into the buffer
    // that has the room.
    char *d = m_str + m_length;
    for (unsigned i = 0; i < n; i++) {
        // The space goes before each byte, so the bytes 0A FF are appended as " 0A FF" with a
        // leading space.
        if (spaced) *d++ = ' ';
        *d++ = hexDigitUpper(data[i] >> 4);
        *d++ = hexDigitUpper(data[i]);
    }
    *d = 0;
    // The digits were written straight into the buffer, so the length has to be brought up to date
    // by hand.
    m_length = (unsigned)(d - m_str);
    return true;
}

bool StringBuffer::appendSmallDataAsSpacedHexString(const unsigned char *data, unsigned n)
{
    if (!data || n == 0) return true;
    // Each byte takes two digits and a space after it, so the appended text ends with a space,
    // where the spaced form of appendHexDataNoWS starts with one.
    if (!expectNumBytes(n * 3)) return false;
    char *d = m_str + m_length;
    for (unsigned i = 0; i < n; i++) {
        *d++ = hexDigitUpper(data[i] >> 4);
        *d++ = hexDigitUpper(data[i]);
        *d++ = ' ';
    }
    *d = 0;
    m_length = (unsigned)(d - m_str);
    return true;
}

bool StringBuffer::hexStringToBinary(DataBuffer &out) const
{
    return hexStringToBinary2(m_str, m_length, out);
}

bool StringBuffer::hexStringToBinary2(const char *hex, unsigned n, DataBuffer &out)
{
    if (!hex || n == 0) return true;
    // The whole input is checked before anything is appended, so a bad character leaves out
    // unchanged. Whitespace and a "0x" prefix are refused too.
    for (unsigned i = 0; i < n; i++) {
        if (hexVal((unsigned char)hex[i]) < 0) return false;
    }
    // A lone digit succeeds but appends nothing; it has still had to pass the check above.
    if (n == 1) return true;
    // The size on entry is kept so that a failed append can take back the chunks already added and
    // leave only what out held before.
    unsigned startSize = out.getSize();
    unsigned char chunk[500];
    unsigned k = 0;
    unsigned i = 0;
    // With an odd count the first digit forms a byte of its own, as if a zero stood before it:
    // "ABC" gives 0A BC.
    if (n & 1) chunk[k++] = (unsigned char)hexVal((unsigned char)hex[i++]);
    for (; i + 1 < n; i += 2) {
        chunk[k++] = (unsigned char)((hexVal((unsigned char)hex[i]) << 4) | hexVal((unsigned char)hex[i + 1]));
        if (k == sizeof(chunk)) {
            if (!out.append(chunk, k)) {
                out.shorten(out.getSize() - startSize);
                return false;
            }
            k = 0;
        }
    }
    if (k && !out.append(chunk, k)) {
        out.shorten(out.getSize() - startSize);
        return false;
    }
    return true;
}

bool StringBuffer::isHexidecimal() const
{
    // An empty text passes, and so does one with an odd number of digits.
    for (unsigned i = 0; i < m_length; i++) {
        if (hexVal((unsigned char)m_str[i]) < 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Base64 and named encodings

bool StringBuffer::appendBase64(const unsigned char *data, unsigned n)
{
    return ContentCoding::encodeBase64_noCrLf(data, n, *this);
}

bool StringBuffer::isBase64() const
{
    bool seenPad = false;
    // Whitespace is skipped wherever it stands, and after the first '=' only more '=' or
    // whitespace may follow. Neither the length nor the amount of padding is checked, so "QQ="
    // passes, as does an empty text. The URL variant's '-' and '_' are refused.
    for (unsigned i = 0; i < m_length; i++) {
        unsigned char c = (unsigned char)m_str[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            seenPad = true;
            continue;
        }
        bool alpha = sbtext::isAsciiAlpha(c) || sbtext::isDigit(c) || c == '+' || c == '/';
        if (!alpha || seenPad) return false;
    }
    return true;
}

bool StringBuffer::decode(const char *encodingName, DataBuffer &out, LogBase &log) const
{
    // Id 0 means the name is unknown; that is logged with the name, and out is not touched.
    int id = _clsEncode::parseEncodingName(encodingName);
    if (id == 0) {
        log.LogError("Unrecognized binary encoding");
        log.LogData("binaryEncodingName", encodingName);
        return false;
    }
    return _clsEncode::decodeBinary(id, *this, out, true, log);
}

// ---------------------------------------------------------------------------------------
// JSON

namespace {

// The escape of a byte inside a JSON string, written into e; returns its length (0: the
// byte is copied unchanged).
unsigned jsonEscapeOf(unsigned char c, char *e)
{
    char x = 0;
    switch (c) {
    case '"': x = '"'; break;
    case '\\': x = '\\'; break;
    case 0x08: x = 'b'; break;
    case 0x09: x = 't'; break;
    case 0x0A: x = 'n'; break;
    case 0x0C: x = 'f'; break;
    case 0x0D: x = 'r'; break;
    default: break;
    }
    if (x) {
        e[0] = '\\';
        e[1] = x;
        return 2;
    }
    if (c < 0x20) {
        memcpy(e, "\\u00", 4);
        e[4] = hexDigitUpper(c >> 4);
        e[5] = hexDigitUpper(c);
        return 6;
    }
    return 0;
}

} // namespace

bool StringBuffer::jsonEscape()
{
    const unsigned char *s = (const unsigned char *)m_str;
    unsigned len = m_length;
    uint64_t extra = 0;
    char e[8];
    // The first pass only measures the growth, so that the second can write into a buffer reserved
    // once. An escape of k characters replaces one byte and adds k - 1: one quote and one tab add
    // 2.
    for (unsigned i = 0; i < len; i++) {
        unsigned k = jsonEscapeOf(s[i], e);
        if (k) extra += k - 1;
    }
    if (extra == 0) return true;
    // The sum is taken in 64 bits, and this limit makes the later cast to unsigned lossless.
    if (len + extra + 4 > 0xFFFFFF00u) return false;
    StringBuffer out;
    // The replacement buffer takes over the secure setting before any text is copied into it.
    out.setSecureBuf(m_secure);
    if (!out.expectNumBytes((unsigned)(len + extra + 4))) return false;
    unsigned start = 0;
    for (unsigned i = 0; i < len; i++) {
        unsigned k = jsonEscapeOf(s[i], e);
        if (!k) continue;
        // start marks the first byte not yet copied, so a run of plain bytes is copied in one
        // piece just before the escape that ends it.
        out.appendRaw(m_str + start, i - start);
        out.appendRaw(e, k);
        start = i + 1;
    }
    out.appendRaw(m_str + start, len - start);
    // The text is replaced only at the very end, because s and m_str are read until then; the
    // failures above leave it unchanged.
    takeSb(out);
    return true;
}

bool StringBuffer::jsonDecode(const char *data, unsigned n, StringBuffer &out)
{
    if (!data || n == 0) return true;
    char chunk[200];
    unsigned k = 0;
    bool ok = true;
    // Decoded bytes are gathered in chunk to save small appends. A piece is at most four bytes, so
    // it fits once the chunk has been flushed. A failed append is remembered in ok while decoding
    // goes on.
    auto put = [&](const char *p, unsigned m) {
        if (k + m > sizeof(chunk)) {
            ok = out.appendRaw(chunk, k) && ok;
            k = 0;
        }
        memcpy(chunk + k, p, m);
        k += m;
    };
    // Four hex digits at p (at least 4 bytes available), or -1.
    auto hex4 = [](const char *p) -> long {
        long v = 0;
        for (int i = 0; i < 4; i++) {
            int h = hexVal((unsigned char)p[i]);
            if (h < 0) return -1;
            v = (v << 4) | h;
        }
        return v;
    };
    unsigned i = 0;
    while (i < n) {
        char c = data[i];
        if (c != '\\') {
            put(&c, 1);
            i++;
            continue;
        }
        if (i + 1 >= n) break;  // a final backslash is dropped
        char x = data[i + 1];
        char one = 0;
        switch (x) {
        case '"': one = '"'; break;
        case '/': one = '/'; break;
        case '\\': one = '\\'; break;
        case 'b': one = 0x08; break;
        case 'f': one = 0x0C; break;
        case 'n': one = 0x0A; break;
        case 'r': one = 0x0D; break;
        case 't': one = 0x09; break;
        default: break;
        }
        if (x != 'u') {
            // A known escape gives its character; an unknown one is dropped with its backslash.
            if (one || x == '"') put(&one, 1);
            i += 2;
            continue;
        }
        // \u: fewer than four valid hex digits drops the "\u" and continues with what follows.
        if (i + 6 > n) {
            i += 2;
            continue;
        }
        long v = hex4(data + i + 2);
        if (v < 0) {
            i += 2;
            continue;
        }
        // The escape is stepped over before the surrogate tests, so that data + i is where a low
        // half would have to start.
        i += 6;
        uint32_t cp = (uint32_t)v;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate pairs with a directly following \uDC00..\uDFFF.
            long lo = (i + 6 <= n && data[i] == '\\' && data[i + 1] == 'u') ? hex4(data + i + 2) : -1;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + ((uint32_t)lo - 0xDC00);
                i += 6;
            } else {
                // A high half without its partner becomes the replacement character. What follows
                // is not consumed, so an ordinary escape there is still decoded in the next round.
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        unsigned char u[4];
        unsigned m = sbtext::utf8Encode(cp, u);
        put((const char *)u, m);
    }
    if (k) ok = out.appendRaw(chunk, k) && ok;
    return ok;
}

bool StringBuffer::appendJsonMember(bool comma, const char *name, const char *value)
{
    // Name and value are escaped in local copies, so the caller's strings stay as they are.
    StringBuffer n(name);
    StringBuffer v(value);
    bool ok = n.jsonEscape() && v.jsonEscape();
    // With comma set, the name id and a value of a"b append ,"id":"a\"b" to the text.
    if (comma) ok = appendChar(',') && ok;
    ok = appendChar('"') && append(n) && ok;
    ok = append("\":\"") && ok;
    ok = append(v) && appendChar('"') && ok;
    return ok;
}

// ---------------------------------------------------------------------------------------
// Percent-encoders

namespace {
// These are the unreserved characters of RFC 3986, which each of the encoders below leaves as they
// are; the encoders differ only in the extra characters they keep and in how they treat a space.
const char kUnreserved[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
} // namespace

// Encodes in two passes: the first counts the bytes to encode, the second writes into a buffer
// reserved for the result, which then replaces the text. Returning false leaves the text
// unchanged.
bool StringBuffer::rewritePercent(const char *safeExtra, bool spaceAsPlus)
{
    bool safe[256] = {};
    // Both loops stop at the terminator, so safe[0] stays false and a NUL inside the text becomes
    // %00.
    for (const char *p = kUnreserved; *p; p++) safe[(unsigned char)*p] = true;
    for (const char *p = safeExtra; *p; p++) safe[(unsigned char)*p] = true;
    const unsigned char *s = (const unsigned char *)m_str;
    unsigned len = m_length;
    uint64_t count = 0;
    bool changed = false;
    for (unsigned i = 0; i < len; i++) {
        if (safe[s[i]]) continue;
        // A space turned into '+' keeps its length, so it is not counted as growth, but the text
        // still has to be rewritten.
        if (spaceAsPlus && s[i] == ' ') {
            changed = true;
            continue;
        }
        count++;
    }
    if (count == 0 && !changed) return true;
    // Each encoded byte grows by two characters: "a b" has length 3 and count 1 and becomes
    // "a%20b", 5 long.
    if (len + 2 * count + 4 > 0xFFFFFF00u) return false;
    StringBuffer out;
    out.setSecureBuf(m_secure);
    if (!out.expectNumBytes((unsigned)(len + 2 * count + 4))) return false;
    char *d = out.m_str;
    for (unsigned i = 0; i < len; i++) {
        unsigned char c = s[i];
        if (safe[c]) {
            *d++ = (char)c;
        } else if (spaceAsPlus && c == ' ') {
            *d++ = '+';
        } else {
            *d++ = '%';
            *d++ = hexDigitUpper(c >> 4);
            *d++ = hexDigitUpper(c);
        }
    }
    *d = 0;
    out.m_length = (unsigned)(d - out.m_str);
    takeSb(out);
    return true;
}

// Keeping '%' means that escapes already in the path are not encoded a second time.
bool StringBuffer::awsNormalizeUriUtf8() { return rewritePercent("/:%", false); }
// '&' and '=' are kept, so a whole query can be passed: "a=b c&d=e" becomes "a=b%20c&d=e".
bool StringBuffer::awsNormalizeQueryParams() { return rewritePercent("/%&=?", false); }
// No extras are kept, so '/' becomes %2F and '%' becomes %25; a second call would encode the
// escapes written by the first.
bool StringBuffer::mwsNormalizeQueryParams() { return rewritePercent("", false); }
bool StringBuffer::nonAwsNormalizePath() { return rewritePercent("!$%'()*+/:<=>@", false); }
// This one is for a single value: '&' and '=' are encoded. A space becomes '+', and a literal '+'
// becomes %2B, so the two stay distinct.
bool StringBuffer::nonAwsNormalizeQueryParamValue() { return rewritePercent("!$%'()/:<>?@", true); }
// Here '&' and '=' are kept as well, because they separate the parameters of the whole query.
bool StringBuffer::nonAwsNormalizeAllQueryParams() { return rewritePercent("!$%&'()/:<=>?@", true); }

// ---------------------------------------------------------------------------------------
// Line endings

unsigned StringBuffer::toCRLF()
{
    const char *s = m_str;
    unsigned len = m_length;
    // Each lone CR or lone LF gains one byte, so this count is both the growth and the result;
    // pairs already complete are not counted.
    unsigned changes = 0;
    for (unsigned i = 0; i < len; i++) {
        if (s[i] == '\r') {
            if (i + 1 < len && s[i + 1] == '\n') i++;
            else changes++;
        } else if (s[i] == '\n') {
            changes++;
        }
    }
    if (changes == 0) return 0;
    StringBuffer out;
    out.setSecureBuf(m_secure);
    // When the reservation fails the text is unchanged and the result is 0, the same as when there
    // was nothing to convert.
    if (!out.expectNumBytes(len + changes)) return 0;
    char *d = out.m_str;
    for (unsigned i = 0; i < len; i++) {
        char c = s[i];
        if (c == '\r') {
            *d++ = '\r';
            *d++ = '\n';
            // The pair has just been written whole, so its LF is skipped; otherwise the next round
            // would turn it into a second line ending.
            if (i + 1 < len && s[i + 1] == '\n') i++;
        } else if (c == '\n') {
            *d++ = '\r';
            *d++ = '\n';
        } else {
            *d++ = c;
        }
    }
    *d = 0;
    out.m_length = (unsigned)(d - out.m_str);
    takeSb(out);
    return changes;
}

unsigned StringBuffer::toLF()
{
    char *s = m_str;
    unsigned len = m_length;
    unsigned w = 0, pairs = 0;
    for (unsigned r = 0; r < len; r++) {
        // Only a CR directly before an LF is dropped; the LF is copied in the next round, and a
        // lone CR stays. "a", CR, LF, "b", CR, "c" loses one byte and gives 1.
        if (s[r] == '\r' && r + 1 < len && s[r + 1] == '\n') {
            pairs++;
            continue;
        }
        s[w++] = s[r];
    }
    if (pairs) {
        // The freed tail is cleared over its whole length, which also terminates the shortened
        // text.
        memset(s + w, 0, len - w);
        m_length = w;
    }
    return pairs;
}

// ---------------------------------------------------------------------------------------
// Links

namespace {

// Tells where a bare URL ends in running text. Punctuation such as a full stop or comma is not a
// stop, so it becomes part of the link when it follows directly.
bool urlStop(unsigned char c)
{
    switch (c) {
    case 0: case ' ': case '\t': case '\r': case '\n': case '(': case ')': case '<': case '>':
    case '[': case ']': case '{': case '}': case '"':
        return true;
    default:
        return false;
    }
}

// Appends s[0..n) with every bare URL made a link.
bool linkRun(const char *s, size_t n, StringBuffer &out)
{
    bool ok = true;
    size_t i = 0;
    while (i < n) {
        long a = sbtext::findNoCase(s + i, n - i, "http://", 7);
        long b = sbtext::findNoCase(s + i, n - i, "https://", 8);
        long at = a < 0 ? b : (b < 0 ? a : (a < b ? a : b));
        if (at < 0) break;
        size_t start = i + (size_t)at;
        ok = out.appendN(s + i, (unsigned)(start - i)) && ok;
        // The first character of the scheme is not a stop, so end moves past start and each round
        // makes progress.
        size_t end = start;
        while (end < n && !urlStop((unsigned char)s[end])) end++;
        ok = out.append("<a href=\"") && out.appendN(s + start, (unsigned)(end - start)) && ok;
        ok = out.append("\">") && out.appendN(s + start, (unsigned)(end - start)) && out.append("</a>") && ok;
        // The stop character itself is not consumed; it is copied with the plain text of the next
        // round or by the append after the loop.
        i = end;
    }
    if (i < n) ok = out.appendN(s + i, (unsigned)(n - i)) && ok;
    return ok;
}

} // namespace

bool StringBuffer::autoLinkUrls2(StringBuffer &text)
{
    StringBuffer out;
    // The links are built in a separate buffer, so a failed append leaves the caller's text as it
    // was.
    if (!linkRun(text.m_str, strlen(text.m_str), out)) return false;
    text.takeSb(out);
    return true;
}

bool StringBuffer::autoLinkUrls()
{
    const char *s = m_str;
    size_t n = strlen(s);
    StringBuffer out;
    bool ok = true;
    size_t i = 0;
    long body = sbtext::findNoCase(s, n, "<body", 5);
    // Everything before the body tag is copied as it is, so that URLs in the head are not made
    // links. Without a body tag, or with one at offset 0, there is nothing to copy first and the
    // work starts at 0.
    if (body > 0) {
        ok = out.appendN(s, (unsigned)body);
        i = (size_t)body;
    }
    while (i < n) {
        long a = sbtext::findNoCase(s + i, n - i, "<a", 2);
        if (a < 0) break;
        size_t aStart = i + (size_t)a;
        ok = linkRun(s + i, aStart - i, out) && ok;
        // Text from an opening anchor to its closing tag is copied verbatim, so a URL that is
        // already a link does not get a second one inside it. The offset found is relative to
        // aStart.
        long close = sbtext::findNoCase(s + aStart, n - aStart, "</a", 3);
        // Without a closing tag the rest is copied unchanged, and setting i to n keeps the linking
        // step after the loop from running on it.
        if (close < 0) {
            ok = out.appendN(s + aStart, (unsigned)(n - aStart)) && ok;
            i = n;
            break;
        }
        ok = out.appendN(s + aStart, (unsigned)close) && ok;
        i = aStart + (size_t)close;
        // Copy the "</a" itself so that the next search starts after it.
        ok = out.appendN(s + i, 3) && ok;
        i += 3;
    }
    if (i < n) ok = linkRun(s + i, n - i, out) && ok;
    if (!ok) return false;
    takeSb(out);
    return true;
}

bool StringBuffer::qbDecode(LogBase &log)
{
    // An encoded word such as =?utf-8?B?...?= contains question marks, so a text without one needs
    // no further search.
    if (!strchr(m_str, '?'))
        return true;
    if (strstr(m_str, "?B?") || strstr(m_str, "?b?"))
        ContentCoding::QB_DecodeToUtf8(*this, log);
    // The markers are looked for again in the text as the first step left it. The decoder's
    // outcome is not examined here, and the method returns true on each path.
    if (strstr(m_str, "?Q?") || strstr(m_str, "?q?"))
        ContentCoding::QB_DecodeToUtf8(*this, log);
    return true;
}

} // namespace velmora
