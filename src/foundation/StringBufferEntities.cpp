// StringBuffer: escaping and unescaping of XML and HTML character references, and the
// small XML writers.
//
// References known here: the five XML escapes (XML 1.0 section 4.6), the HTML 4.01 names of
// the ISO-8859-1 characters 0xA1 to 0xFF and of the Windows-1252 characters 0x80 to 0x9F,
// a few numeric aliases of the latter, the space-like entities, and decimal and
// hexadecimal character references (XML 1.0 section 4.1).
//
// The writers always produce well-formed XML 1.0: attribute values are escaped, "]]>" never
// ends a CDATA section early, and the control characters XML 1.0 cannot carry (below 0x20
// other than tab, LF and CR) are written as "?".
#include "foundation/StringBuffer.h"

#include <cstring>

#include "foundation/ExtPtrArray.h"
#include "foundation/SbTextUtil.h"
#include "foundation/StringPair.h"

namespace velmora {

namespace {

struct EntityRow {
    const char *name;
    unsigned char byte;
};

// The entity table: 95 ISO-8859-1 names (0xA1..0xFF) and 24 Windows-1252 names.
const EntityRow kEntityTable[] = {
    {"iexcl", 0xA1}, {"cent", 0xA2}, {"pound", 0xA3}, {"curren", 0xA4}, {"yen", 0xA5},
    {"brvbar", 0xA6}, {"sect", 0xA7}, {"uml", 0xA8}, {"copy", 0xA9}, {"ordf", 0xAA},
    {"laquo", 0xAB}, {"not", 0xAC}, {"shy", 0xAD}, {"reg", 0xAE}, {"macr", 0xAF},
    {"deg", 0xB0}, {"plusmn", 0xB1}, {"sup2", 0xB2}, {"sup3", 0xB3}, {"acute", 0xB4},
    {"micro", 0xB5}, {"para", 0xB6}, {"middot", 0xB7}, {"cedil", 0xB8}, {"sup1", 0xB9},
    {"ordm", 0xBA}, {"raquo", 0xBB}, {"frac14", 0xBC}, {"frac12", 0xBD}, {"frac34", 0xBE},
    {"iquest", 0xBF}, {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Atilde", 0xC3},
    {"Auml", 0xC4}, {"Aring", 0xC5}, {"AElig", 0xC6}, {"Ccedil", 0xC7}, {"Egrave", 0xC8},
    {"Eacute", 0xC9}, {"Ecirc", 0xCA}, {"Euml", 0xCB}, {"Igrave", 0xCC}, {"Iacute", 0xCD},
    {"Icirc", 0xCE}, {"Iuml", 0xCF}, {"ETH", 0xD0}, {"Ntilde", 0xD1}, {"Ograve", 0xD2},
    {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"times", 0xD7},
    {"Oslash", 0xD8}, {"Ugrave", 0xD9}, {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Uuml", 0xDC},
    {"Yacute", 0xDD}, {"THORN", 0xDE}, {"szlig", 0xDF}, {"agrave", 0xE0}, {"aacute", 0xE1},
    {"acirc", 0xE2}, {"atilde", 0xE3}, {"auml", 0xE4}, {"aring", 0xE5}, {"aelig", 0xE6},
    {"ccedil", 0xE7}, {"egrave", 0xE8}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"euml", 0xEB},
    {"igrave", 0xEC}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iuml", 0xEF}, {"eth", 0xF0},
    {"ntilde", 0xF1}, {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocirc", 0xF4}, {"otilde", 0xF5},
    {"ouml", 0xF6}, {"divide", 0xF7}, {"oslash", 0xF8}, {"ugrave", 0xF9}, {"uacute", 0xFA},
    {"ucirc", 0xFB}, {"uuml", 0xFC}, {"yacute", 0xFD}, {"thorn", 0xFE}, {"yuml", 0xFF},
    {"euro", 0x80}, {"sbquo", 0x82}, {"bdquo", 0x84}, {"hellip", 0x85}, {"dagger", 0x86},
    {"Dagger", 0x87}, {"circ", 0x88}, {"permil", 0x89}, {"Scaron", 0x8A}, {"lsaquo", 0x8B},
    {"OElig", 0x8C}, {"lsquo", 0x91}, {"rsquo", 0x92}, {"ldquo", 0x93}, {"rdquo", 0x94},
    {"bull", 0x95}, {"ndash", 0x96}, {"mdash", 0x97}, {"tilde", 0x98}, {"trade", 0x99},
    {"scaron", 0x9A}, {"rsaquo", 0x9B}, {"oelig", 0x9C}, {"Yuml", 0x9F},
};
const unsigned kEntityCount = sizeof(kEntityTable) / sizeof(kEntityTable[0]);
static_assert(sizeof(kEntityTable) / sizeof(kEntityTable[0]) == 119, "entity table has 119 rows");

// Decimal references (beyond 255) that decode to a Windows-1252 byte, and "&#x20AC;".
const EntityRow kNumericAliases[] = {
    {"#8482", 0x99}, {"#338", 0x8C}, {"#339", 0x9C}, {"#352", 0x8A}, {"#353", 0x9A},
    {"#376", 0x9F}, {"#710", 0x88}, {"#732", 0x98}, {"#8211", 0x96}, {"#8212", 0x97},
    {"#8216", 0x91}, {"#8217", 0x92}, {"#8218", 0x82}, {"#8220", 0x93}, {"#8221", 0x94},
    {"#8222", 0x84}, {"#8224", 0x86}, {"#8225", 0x87}, {"#8230", 0x85}, {"#8240", 0x89},
    {"#8249", 0x8B}, {"#8250", 0x9B}, {"#8364", 0x80}, {"#x20AC", 0x80},
};

// References that decode to a plain space.
const char *const kSpaceEntities[] = {
    "ensp", "emsp", "thinsp", "zwnj", "zwj", "lrm", "rlm",
    "#8194", "#8195", "#8201", "#8204", "#8205", "#8206", "#8207",
};

// Names after "&" that encodeXMLSpecial leaves alone (each followed by ";").
const char *const kKeepList[] = {
    "AElig", "Aacute", "Acirc", "Aelig", "Agrave", "Aring", "Atilde", "Auml", "Ccedil",
    "Cedil", "Cent", "Copy", "Curren", "ETH", "Eacute", "Ecirc", "Egrave", "Eth", "Euml",
    "Iacute", "Icirc", "Iexcl", "Igrave", "Iquest", "Iuml", "OElig", "Oacute", "Ocirc",
    "Oelig", "Ograve", "Ordf", "Ordm", "Oslash", "Otilde", "Ouml", "THORN", "Thorn",
    "Uacute", "Ucirc", "Ugrave", "Uml", "Utilde", "Uuml", "Yacute", "Yen", "Yuml", "aElig",
    "aacute", "acirc", "acute", "aelig", "agrave", "amp", "apos", "aring", "atilde", "auml",
    "brkbar", "bull", "ccedil", "cedil", "cent", "copy", "curren", "deg", "diviee", "eTH",
    "eacute", "ecirc", "egrave", "eth", "euml", "frac12", "frac14", "frac34", "gt", "hibar",
    "iacute", "icirc", "iexcl", "igrave", "iquest", "iuml", "lt", "micro", "middot", "nbsp",
    "not", "ntilde", "oElig", "oacute", "ocirc", "oelig", "ograve", "ordf", "ordm", "oslash",
    "otilde", "ouml", "para", "plusmn", "pound", "quot", "raquo", "reg", "sect", "shy",
    "sup1", "sup2", "sup3", "szlig", "tHORN", "thorn", "uacute", "ucirc", "ugrave", "uml",
    "utilde", "uuml", "yacute", "yen", "yuml",
};
static_assert(sizeof(kKeepList) / sizeof(kKeepList[0]) == 122, "keep list has 122 names");

// True when the bytes at p (n available) spell name followed by ";".
bool spellsRef(const char *p, size_t n, const char *name)
{
    size_t k = strlen(name);
    return n > k && memcmp(p, name, k) == 0 && p[k] == ';';
}

// The "&" at s[i] begins a reference of the keep list (or "&#").
bool keepsAmpersand(const char *s, size_t len, size_t i)
{
    size_t rest = len - (i + 1);
    if (rest == 0) return false;
    const char *p = s + i + 1;
    if (*p == '#') return true;
    for (const char *name : kKeepList) {
        if (spellsRef(p, rest, name)) return true;
    }
    return false;
}

// Name of the entity-table row of a byte, or null.
const char *entityNameOf(unsigned char b)
{
    static const char *table[256];
    static bool built = false;
    if (!built) {
        // Built once; concurrent first calls write identical values.
        const char *tmp[256] = {};
        for (unsigned i = 0; i < kEntityCount; i++) tmp[kEntityTable[i].byte] = kEntityTable[i].name;
        for (unsigned i = 0; i < 256; i++) table[i] = tmp[i];
        built = true;
    }
    return table[b];
}

// The escape of one of the five XML specials, or null.
const char *xmlSpecialEscape(unsigned char c)
{
    switch (c) {
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
    }
}

// A byte XML 1.0 cannot carry in any form.
inline bool xmlForbidden(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

} // namespace

// ---------------------------------------------------------------------------------------
// Escaping

int StringBuffer::encodeXMLSpecial()
{
    const char *s = m_str;
    size_t len = m_length;
    int count = 0;
    for (size_t i = 0; i < len; i++) {
        char c = s[i];
        if (c == '<' || c == '>' || (c == '&' && !keepsAmpersand(s, len, i))) count++;
    }
    if (count == 0) return 0;
    StringBuffer out;
    out.setSecureBuf(m_secure);
    if (!out.expectNumBytes((unsigned)(len + 4u * (unsigned)count))) return 0;
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        char c = s[i];
        const char *esc = nullptr;
        if (c == '<') esc = "&lt;";
        else if (c == '>') esc = "&gt;";
        else if (c == '&' && !keepsAmpersand(s, len, i)) esc = "&amp;";
        if (!esc) continue;
        out.appendRaw(s + start, (unsigned)(i - start));
        out.appendRaw(esc, (unsigned)strlen(esc));
        start = i + 1;
    }
    out.appendRaw(s + start, (unsigned)(len - start));
    takeSb(out);
    return count;
}

void StringBuffer::encodeAllXmlSpecial()
{
    const unsigned char *s = (const unsigned char *)m_str;
    size_t len = m_length;
    size_t extra = 0;
    for (size_t i = 0; i < len; i++) {
        const char *esc = xmlSpecialEscape(s[i]);
        const char *name = esc ? nullptr : entityNameOf(s[i]);
        if (esc) extra += strlen(esc) - 1;
        else if (name) extra += strlen(name) + 1;
    }
    if (extra == 0) return;
    StringBuffer out;
    out.setSecureBuf(m_secure);
    if (!out.expectNumBytes((unsigned)(len + extra))) return;
    for (size_t i = 0; i < len; i++) {
        const char *esc = xmlSpecialEscape(s[i]);
        if (esc) {
            out.appendRaw(esc, (unsigned)strlen(esc));
            continue;
        }
        const char *name = entityNameOf(s[i]);
        if (name) {
            out.appendRaw("&", 1);
            out.appendRaw(name, (unsigned)strlen(name));
            out.appendRaw(";", 1);
        } else {
            out.appendRaw((const char *)s + i, 1);
        }
    }
    takeSb(out);
}

bool StringBuffer::encodePreDefinedXmlEntities(unsigned from)
{
    if (from >= m_length) return true;
    const char *s = m_str;
    size_t len = m_length;
    size_t extra = 0;
    for (size_t i = from; i < len; i++) {
        if (s[i] == '&') extra += 4;
        else if (s[i] == '<' || s[i] == '>') extra += 3;
    }
    if (extra == 0) return true;
    StringBuffer out;
    out.setSecureBuf(m_secure);
    if (!out.expectNumBytes((unsigned)(len + extra))) return false;
    out.appendRaw(s, from);
    size_t start = from;
    for (size_t i = from; i < len; i++) {
        const char *esc = nullptr;
        if (s[i] == '&') esc = "&amp;";
        else if (s[i] == '<') esc = "&lt;";
        else if (s[i] == '>') esc = "&gt;";
        if (!esc) continue;
        out.appendRaw(s + start, (unsigned)(i - start));
        out.appendRaw(esc, (unsigned)strlen(esc));
        start = i + 1;
    }
    out.appendRaw(s + start, (unsigned)(len - start));
    takeSb(out);
    return true;
}

int StringBuffer::replaceHTMLSpecial()
{
    const char *s = m_str;
    size_t len = m_length;
    size_t extra = 0;
    int quotes = 0;
    for (size_t i = 0; i < len; i++) {
        switch (s[i]) {
        case '&': extra += 4; break;
        case '<': case '>': extra += 3; break;
        case '"': extra += 5; quotes++; break;
        default: break;
        }
    }
    if (extra == 0) return 0;
    StringBuffer out;
    out.setSecureBuf(m_secure);
    if (!out.expectNumBytes((unsigned)(len + extra))) return 0;
    for (size_t i = 0; i < len; i++) {
        const char *esc = nullptr;
        switch (s[i]) {
        case '&': esc = "&amp;"; break;
        case '<': esc = "&lt;"; break;
        case '>': esc = "&gt;"; break;
        case '"': esc = "&quot;"; break;
        default: break;
        }
        if (esc) out.appendRaw(esc, (unsigned)strlen(esc));
        else out.appendRaw(s + i, 1);
    }
    takeSb(out);
    return quotes;
}

bool StringBuffer::appendAndXmlEntityEncode(const char *text, unsigned n)
{
    if (!text || !*text) return true;
    size_t len = n ? strnlen(text, n) : strlen(text);
    if (len > 0x30000000u) return false;
    if (!expectNumBytes((unsigned)(5 * len))) return false;
    char *d = m_str + m_length;
    for (size_t i = 0; i < len; i++) {
        char c = text[i];
        const char *esc = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
        if (esc) {
            size_t k = strlen(esc);
            memcpy(d, esc, k);
            d += k;
        } else {
            *d++ = c;
        }
    }
    *d = 0;
    m_length = (unsigned)(d - m_str);
    return true;
}

// ---------------------------------------------------------------------------------------
// Unescaping

namespace {

// Replaces every occurrence of pat (plen bytes) in sb by rep (rlen bytes, rlen <= plen),
// in place; returns the count.
unsigned shrinkReplaceAll(char *s, unsigned &len, const char *pat, unsigned plen, const char *rep,
                          unsigned rlen)
{
    unsigned count = 0;
    unsigned r = 0, w = 0;
    while (r < len) {
        if (s[r] == pat[0] && len - r >= plen && memcmp(s + r, pat, plen) == 0) {
            memcpy(s + w, rep, rlen);
            w += rlen;
            r += plen;
            count++;
        } else {
            s[w++] = s[r++];
        }
    }
    if (count) {
        memset(s + w, 0, len - w);
        len = w;
    }
    return count;
}

// Writes one decoded Windows-1252 character: the byte itself, or in UTF-8 mode its UTF-8 form.
unsigned putDecoded(unsigned char b, bool utf8, unsigned char *out)
{
    if (!utf8 || b < 0x80) {
        out[0] = b;
        return 1;
    }
    return sbtext::utf8Encode(sbtext::cp1252ToUnicode(b), out);
}

} // namespace

int StringBuffer::decodeXMLSpecial()
{
    if (!memchr(m_str, '&', m_length)) return 0;
    unsigned len = m_length;
    unsigned count = shrinkReplaceAll(m_str, len, "&lt;", 4, "<", 1);
    count += shrinkReplaceAll(m_str, len, "&gt;", 4, ">", 1);
    count += shrinkReplaceAll(m_str, len, "&amp;", 5, "&", 1);
    m_length = len;
    m_str[len] = 0;
    return (int)count;
}

int StringBuffer::decodePreDefinedXmlEntities(unsigned from)
{
    if (from >= m_length) return 0;
    static const struct { const char *ref; unsigned len; char c; } refs[] = {
        {"&amp;", 5, '&'}, {"&apos;", 6, '\''}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}};
    char *s = m_str;
    unsigned len = m_length;
    unsigned r = from, w = from;
    int count = 0;
    while (r < len) {
        if (s[r] == '&') {
            bool done = false;
            for (const auto &e : refs) {
                if (len - r >= e.len && memcmp(s + r, e.ref, e.len) == 0) {
                    s[w++] = e.c;
                    r += e.len;
                    count++;
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        s[w++] = s[r++];
    }
    if (count) {
        memset(s + w, 0, len - w);
        m_length = w;
    }
    return count;
}

void StringBuffer::decodeAllXmlSpecialIso() { decodeAllXmlSpecial(false); }
void StringBuffer::decodeAllXmlSpecialUtf8() { decodeAllXmlSpecial(true); }

void StringBuffer::decodeAllXmlSpecial(bool utf8)
{
    // 1. The XML escapes and &nbsp;, each over the whole text in turn.
    if (memchr(m_str, '&', m_length)) {
        unsigned len = m_length;
        shrinkReplaceAll(m_str, len, "&quot;", 6, "\"", 1);
        shrinkReplaceAll(m_str, len, "&apos;", 6, "'", 1);
        shrinkReplaceAll(m_str, len, "&amp;", 5, "&", 1);
        shrinkReplaceAll(m_str, len, "&lt;", 4, "<", 1);
        shrinkReplaceAll(m_str, len, "&gt;", 4, ">", 1);
        shrinkReplaceAll(m_str, len, "&nbsp;", 6, " ", 1);
        m_length = len;
    }
    // 2. Named entities, numeric aliases and space entities. A decoded character is never
    //    longer than its reference (at most 3 UTF-8 bytes for a name of 4+ bytes plus & and ;).
    if (memchr(m_str, '&', m_length)) {
        char *s = m_str;
        unsigned len = m_length;
        unsigned r = 0, w = 0;
        while (r < len) {
            if (s[r] != '&') {
                s[w++] = s[r++];
                continue;
            }
            const char *p = s + r + 1;
            size_t rest = len - r - 1;
            int byte = -1;
            size_t refLen = 0;
            bool space = false;
            for (unsigned i = 0; i < kEntityCount && byte < 0; i++) {
                if (spellsRef(p, rest, kEntityTable[i].name)) {
                    byte = kEntityTable[i].byte;
                    refLen = strlen(kEntityTable[i].name);
                }
            }
            for (const auto &a : kNumericAliases) {
                if (byte >= 0) break;
                if (spellsRef(p, rest, a.name)) {
                    byte = a.byte;
                    refLen = strlen(a.name);
                }
            }
            for (const char *name : kSpaceEntities) {
                if (byte >= 0) break;
                if (spellsRef(p, rest, name)) {
                    byte = ' ';
                    space = true;
                    refLen = strlen(name);
                }
            }
            if (byte < 0) {
                s[w++] = s[r++];
                continue;
            }
            unsigned char tmp[4];
            unsigned k = space ? 1 : putDecoded((unsigned char)byte, utf8, tmp);
            if (space) tmp[0] = ' ';
            // The reference is "&" + name + ";": refLen + 2 >= 4 > k except for tiny names,
            // and no name is shorter than 2 bytes, so the output never overtakes the input.
            memcpy(s + w, tmp, k);
            w += k;
            r += (unsigned)refLen + 2;
        }
        if (w != len) {
            memset(s + w, 0, len - w);
            m_length = w;
        }
    }
    // 3. "&amp;" once more.
    if (memchr(m_str, '&', m_length)) {
        unsigned len = m_length;
        shrinkReplaceAll(m_str, len, "&amp;", 5, "&", 1);
        m_length = len;
    }
    // 4. Hexadecimal references, 5. decimal references.
    if (m_length > 4 && memchr(m_str, '&', m_length)) {
        StringBuffer out;
        if (decodeNumericRefs(m_str, m_length, utf8, true, out, m_secure)) takeSb(out);
    }
    if (m_length > 3 && memchr(m_str, '&', m_length)) {
        StringBuffer out;
        if (decodeNumericRefs(m_str, m_length, utf8, false, out, m_secure)) takeSb(out);
    }
}

// Steps 4 and 5 of the full decoders: hexadecimal (hex true) or decimal character
// references. Fills out and returns true when at least one reference was decoded.
bool StringBuffer::decodeNumericRefs(const char *s, unsigned len, bool utf8, bool hex,
                                     StringBuffer &out, bool secure)
{
    out.setSecureBuf(secure);
    if (!out.expectNumBytes(len)) return false;
    unsigned decoded = 0;
    unsigned start = 0;  // first byte not yet copied
    unsigned i = 0;
    StringBuffer &o = out;
    while (i < len) {
        if (s[i] != '&') { i++; continue; }
        unsigned char enc[8];
        unsigned encLen = 0;
        unsigned consumed = 0;
        if (hex) {
            // "&#x" and at least two more bytes.
            if (i + 4 < len && s[i + 1] == '#' && (s[i + 2] == 'x' || s[i + 2] == 'X')) {
                unsigned d = i + 3;
                unsigned end = d;
                while (end < len && end - d < 8 && sbtext::hexVal((unsigned char)s[end]) >= 0) end++;
                unsigned ndig = end - d;
                bool semi = end < len && s[end] == ';';
                if (ndig > 0 && ndig < 8) {
                    uint32_t v = 0;
                    for (unsigned k = d; k < end; k++) v = (v << 4) | (uint32_t)sbtext::hexVal((unsigned char)s[k]);
                    bool fourDigitUnit = utf8 && semi && ndig == 4 && !(s[d] == '0' && s[d + 1] == '0');
                    if (fourDigitUnit) {
                        // A UTF-16 code unit; a high surrogate directly followed by a
                        // low-surrogate reference combines with it.
                        uint32_t cp = v;
                        unsigned total = end + 1 - i;
                        if (v >= 0xD800 && v <= 0xDBFF && end + 9 <= len && s[end + 1] == '&' &&
                            s[end + 2] == '#' && (s[end + 3] == 'x' || s[end + 3] == 'X') && s[end + 8] == ';') {
                            uint32_t lo = 0;
                            bool ok = true;
                            for (unsigned k = end + 4; k < end + 8; k++) {
                                int h = sbtext::hexVal((unsigned char)s[k]);
                                if (h < 0) { ok = false; break; }
                                lo = (lo << 4) | (uint32_t)h;
                            }
                            if (ok && lo >= 0xDC00 && lo <= 0xDFFF) {
                                cp = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
                                total += 8;  // "&#xHHHH;" of the low surrogate
                            }
                        }
                        encLen = sbtext::utf8Encode(cp, enc);  // lone surrogates give U+FFFD
                        consumed = total;
                    } else if (v >= 1 && v <= 255) {
                        encLen = putDecoded((unsigned char)v, utf8, enc);
                        consumed = end - i + (semi ? 1 : 0);
                    }
                }
            }
        } else {
            // "&#" and at least two more bytes.
            if (i + 3 < len && s[i + 1] == '#' && sbtext::isDigit((unsigned char)s[i + 2])) {
                unsigned d = i + 2;
                unsigned end = d;
                uint32_t v = 0;
                while (end < len && sbtext::isDigit((unsigned char)s[end]) && v <= 100000) {
                    v = v * 10 + (uint32_t)(s[end] - '0');
                    end++;
                }
                bool more = end < len && sbtext::isDigit((unsigned char)s[end]);
                if (!more && v >= 1 && v <= 255) {
                    bool semi = end < len && s[end] == ';';
                    encLen = putDecoded((unsigned char)v, utf8, enc);
                    consumed = end - i + (semi ? 1 : 0);
                }
            }
        }
        if (consumed == 0) { i++; continue; }
        if (i > start) o.appendRaw(s + start, i - start);
        o.appendRaw((const char *)enc, encLen);
        i += consumed;
        start = i;
        decoded++;
    }
    if (decoded == 0) return false;
    if (len > start) o.appendRaw(s + start, len - start);
    return true;
}

// ---------------------------------------------------------------------------------------
// Writers

bool StringBuffer::appendXmlEscaped(const char *text, size_t n, bool attribute)
{
    // Gathered in a local block and appended in pieces.
    char buf[256];
    unsigned k = 0;
    bool ok = true;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)text[i];
        const char *esc = xmlSpecialEscape(c);
        char one[2] = {(char)c, 0};
        if (!esc) {
            if (xmlForbidden(c)) one[0] = '?';
            else if (attribute && (c == '\t' || c == '\n' || c == '\r'))
                esc = c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
        }
        const char *piece = esc ? esc : one;
        size_t pl = esc ? strlen(esc) : 1;
        if (k + pl > 250) {
            ok = appendRaw(buf, k) && ok;
            k = 0;
        }
        memcpy(buf + k, piece, pl);
        k += (unsigned)pl;
    }
    if (k) ok = appendRaw(buf, k) && ok;
    return ok;
}

bool StringBuffer::appendXml(const char *text)
{
    if (!text || !*text) return true;
    size_t n = strlen(text);
    if (!memchr(text, '\n', n) && !memchr(text, '\t', n)) return appendXmlEscaped(text, n, false);
    // CDATA: "]]>" inside the text is split as "]]" + "]]><![CDATA[" + ">".
    bool ok = append("<![CDATA[");
    size_t start = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)text[i];
        if (xmlForbidden(c)) {
            ok = appendRaw(text + start, (unsigned)(i - start)) && appendRaw("?", 1) && ok;
            start = i + 1;
        } else if (c == ']' && i + 2 < n && text[i + 1] == ']' && text[i + 2] == '>') {
            ok = appendRaw(text + start, (unsigned)(i + 2 - start)) && append("]]><![CDATA[") && ok;
            start = i + 2;
            i += 1;
        }
    }
    ok = appendRaw(text + start, (unsigned)(n - start)) && ok;
    return append("]]>") && ok;
}

bool StringBuffer::appendXmlNoCdata(const char *text)
{
    if (!text || !*text) return false;
    return appendXmlEscaped(text, strlen(text), false);
}

bool StringBuffer::appendXmlNoCdataN(const char *text, unsigned n)
{
    if (!text || n == 0) return false;
    size_t len = strnlen(text, n);
    if (len == 0) return false;
    return appendXmlEscaped(text, len, false);
}

bool StringBuffer::appendXmlTagStart(const char *tag, const ExtPtrArray *attrs)
{
    bool ok = appendChar('<') && append(tag);
    if (!attrs) return ok;
    int n = attrs->getSize();
    for (int i = 0; i < n; i++) {
        const StringPair *p = static_cast<const StringPair *>(attrs->elementAt(i));
        if (!p) continue;
        const char *name = p->getKey();
        const char *value = p->getValue();
        ok = appendChar(' ') && append(name) && append("=\"") && ok;
        if (value && *value) ok = appendXmlEscaped(value, strlen(value), true) && ok;
        ok = appendChar('"') && ok;
    }
    return ok;
}

bool StringBuffer::appendXmlOpenTag(const char *tag, const ExtPtrArray *attrs)
{
    bool ok = appendXmlTagStart(tag, attrs);
    return appendChar2('>', '\n') && ok;
}

bool StringBuffer::appendXml(const char *tag, const ExtPtrArray &attrs, const char *content)
{
    bool ok = appendXmlTagStart(tag, &attrs) && appendChar('>');
    ok = appendXml(content) && ok;
    return append3("</", tag, ">") && ok;
}

bool StringBuffer::appendXmlCloseTag(const char *tag)
{
    return append3("</", tag, ">\n");
}

bool StringBuffer::simpleXml(const char *tag, const char *content, int n, const char **names,
                             const char **values)
{
    bool ok = appendChar('<') && append(tag);
    for (int i = 0; i < n && names; i++) {
        if (!names[i]) continue;
        ok = appendChar(' ') && append(names[i]) && append("=\"") && ok;
        const char *v = values ? values[i] : nullptr;
        if (v && *v) ok = appendXmlEscaped(v, strlen(v), true) && ok;
        ok = appendChar('"') && ok;
    }
    if (!content || !*content) return append(" />") && ok;
    ok = appendChar('>') && ok;
    ok = appendXmlEscaped(content, strlen(content), false) && ok;
    return append3("</", tag, ">") && ok;
}

} // namespace velmora
