#include "json/JsonText.h"

#include <new>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace velmora {

namespace {

int hexVal(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at p (4 bytes readable), or -1.
long hex4(const char *p)
{
    long v = 0;
    for (int i = 0; i < 4; i++) {
        int h = hexVal((unsigned char)p[i]);
        if (h < 0) return -1;
        v = (v << 4) | h;
    }
    return v;
}

unsigned utf8Encode(uint32_t cp, char *u)
{
    if (cp < 0x80) { u[0] = (char)cp; return 1; }
    if (cp < 0x800) {
        u[0] = (char)(0xC0 | (cp >> 6));
        u[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        u[0] = (char)(0xE0 | (cp >> 12));
        u[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        u[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    u[0] = (char)(0xF0 | (cp >> 18));
    u[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    u[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    u[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

// The escape of one byte written into e; its length, 0 when the byte stays as it is.
unsigned escapeOf(unsigned char c, char *e)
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
        static const char hex[] = "0123456789ABCDEF";
        memcpy(e, "\\u00", 4);
        e[4] = hex[c >> 4];
        e[5] = hex[c & 15];
        return 6;
    }
    return 0;
}

} // namespace

bool _vmJsonText::hasEscape(const char *text, unsigned n)
{
    return text && n && memchr(text, '\\', n) != nullptr;
}

bool _vmJsonText::decode(const char *data, unsigned n, StringBuffer &out)
{
    if (!data || n == 0)
        return true;
    unsigned i = 0;
    unsigned runStart = 0;
    bool ok = true;
    while (i < n) {
        const char *bs = static_cast<const char *>(memchr(data + i, '\\', n - i));
        if (!bs) {
            i = n;
            break;
        }
        i = (unsigned)(bs - data);
        if (i > runStart)
            ok = out.appendN(data + runStart, i - runStart) && ok;
        if (i + 1 >= n) {  // a final backslash is dropped
            runStart = n;
            i = n;
            break;
        }
        char x = data[i + 1];
        char one = 0;
        bool known = true;
        switch (x) {
        case '"': one = '"'; break;
        case '/': one = '/'; break;
        case '\\': one = '\\'; break;
        case 'b': one = 0x08; break;
        case 'f': one = 0x0C; break;
        case 'n': one = 0x0A; break;
        case 'r': one = 0x0D; break;
        case 't': one = 0x09; break;
        default: known = false; break;
        }
        if (x != 'u') {
            if (known)
                ok = out.appendChar(one) && ok;
            i += 2;
            runStart = i;
            continue;
        }
        long v = (i + 6 <= n) ? hex4(data + i + 2) : -1;
        if (v < 0) {  // incomplete \u: drop the two bytes, keep what follows
            i += 2;
            runStart = i;
            continue;
        }
        i += 6;
        uint32_t cp = (uint32_t)v;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            long lo = (i + 6 <= n && data[i] == '\\' && data[i + 1] == 'u') ? hex4(data + i + 2) : -1;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + ((uint32_t)lo - 0xDC00);
                i += 6;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        char u[4];
        unsigned m = utf8Encode(cp, u);
        ok = out.appendN(u, m) && ok;
        runStart = i;
    }
    if (runStart < n)
        ok = out.appendN(data + runStart, n - runStart) && ok;
    return ok;
}

bool _vmJsonText::appendEscaped(const char *text, unsigned n, StringBuffer &out)
{
    if (!text || n == 0)
        return true;
    char e[8];
    unsigned start = 0;
    bool ok = true;
    for (unsigned i = 0; i < n; i++) {
        unsigned k = escapeOf((unsigned char)text[i], e);
        if (!k)
            continue;
        if (i > start)
            ok = out.appendN(text + start, i - start) && ok;
        ok = out.appendN(e, k) && ok;
        start = i + 1;
    }
    if (start < n)
        ok = out.appendN(text + start, n - start) && ok;
    return ok;
}

bool _vmJsonText::escape(StringBuffer &sb)
{
    const char *s = sb.getString();
    unsigned n = sb.getSize();
    char e[8];
    bool need = false;
    for (unsigned i = 0; i < n && !need; i++)
        need = escapeOf((unsigned char)s[i], e) != 0;
    if (!need)
        return true;
    StringBuffer out;
    out.setSecureBuf(sb.isSecureBuf());
    if (!appendEscaped(s, n, out))
        return false;
    sb.takeSb(out);
    return true;
}

bool _vmJsonText::substitute(StringBuffer &sb, const _vmJsonVarLookup &vars, bool escapeValues)
{
    const char *s = sb.getString();
    unsigned n = sb.getSize();
    if (!memchr(s, '{', n))
        return true;
    StringBuffer out;
    StringBuffer val;
    bool ok = true;
    unsigned i = 0;
    while (i < n) {
        const char *brace = static_cast<const char *>(memchr(s + i, '{', n - i));
        if (!brace) {
            ok = out.appendN(s + i, n - i) && ok;
            break;
        }
        unsigned b = (unsigned)(brace - s);
        if (b > i)
            ok = out.appendN(s + i, b - i) && ok;
        if (b + 1 >= n || s[b + 1] != '$') {
            ok = out.appendChar('{') && ok;
            i = b + 1;
            continue;
        }
        const char *close = static_cast<const char *>(memchr(s + b + 2, '}', n - b - 2));
        if (!close) {  // no closing brace: the rest stays as it is
            ok = out.appendN(s + b, n - b) && ok;
            break;
        }
        unsigned c = (unsigned)(close - s);
        unsigned nameStart = b + 2;
        if (c > b + 3 && s[b + 3] == '.')
            nameStart = b + 4;
        val.clear();
        if (vars.lookupVar(s + nameStart, c - nameStart, val)) {
            if (escapeValues)
                ok = appendEscaped(val.getString(), val.getSize(), out) && ok;
            else
                ok = out.appendN(val.getString(), val.getSize()) && ok;
        }
        i = c + 1;
    }
    if (!ok)
        return false;
    sb.takeSb(out);
    return true;
}

// ---------------------------------------------------------------------------------------

_vmJsonVarTable::_vmJsonVarTable() : m_names(nullptr), m_values(nullptr), m_count(0), m_cap(0) {}

_vmJsonVarTable::~_vmJsonVarTable()
{
    for (unsigned i = 0; i < m_count; i++) {
        StringBuffer::deleteSb(m_names[i]);
        StringBuffer::deleteSb(m_values[i]);
    }
    free(m_names);
    free(m_values);
}

bool _vmJsonVarTable::insertVar(const char *name, const char *value)
{
    if (!name)
        return false;
    unsigned len = (unsigned)strlen(name);
    for (unsigned i = 0; i < m_count; i++) {
        if (m_names[i]->getSize() == len && memcmp(m_names[i]->getString(), name, len) == 0)
            return m_values[i]->setString(value);
    }
    if (m_count == m_cap) {
        unsigned cap = m_cap ? m_cap * 2 : 8;
        StringBuffer **nn = static_cast<StringBuffer **>(realloc(m_names, cap * sizeof(StringBuffer *)));
        if (!nn)
            return false;
        m_names = nn;
        StringBuffer **nv = static_cast<StringBuffer **>(realloc(m_values, cap * sizeof(StringBuffer *)));
        if (!nv)
            return false;
        m_values = nv;
        m_cap = cap;
    }
    StringBuffer *k = StringBuffer::createNewSB(name);
    StringBuffer *v = StringBuffer::createNewSB(value ? value : "");
    if (!k || !v) {
        StringBuffer::deleteSb(k);
        StringBuffer::deleteSb(v);
        return false;
    }
    m_names[m_count] = k;
    m_values[m_count] = v;
    m_count++;
    return true;
}

bool _vmJsonVarTable::lookupVar(const char *name, unsigned n, StringBuffer &out) const
{
    for (unsigned i = 0; i < m_count; i++) {
        if (m_names[i]->getSize() == n && memcmp(m_names[i]->getString(), name, n) == 0) {
            out.clear();
            return out.append(*m_values[i]);
        }
    }
    return false;
}

} // namespace velmora
