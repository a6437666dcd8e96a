// AttributeSet: names and values in one text buffer with a parallel length array.
#include "xml/AttributeSet.h"

#include <cstring>
#include <new>

#include "foundation/StringHelpers.h"
#include "xml/XmlArena.h"

namespace velmora {

namespace {

inline unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

bool bytesEqualNoCase(const char *a, const char *b, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (lowerAscii((unsigned char)a[i]) != lowerAscii((unsigned char)b[i]))
            return false;
    return true;
}

// Length of p up to n bytes, cut at the first NUL.
unsigned boundedLen(const char *p, unsigned n)
{
    if (!p || n == 0)
        return 0;
    const void *z = memchr(p, 0, n);
    return z ? (unsigned)((const char *)z - p) : n;
}

} // namespace

AttributeSet::AttributeSet()
    : m_preventDuplicates(false), m_lowercaseNames(false), m_lenCount(0), m_lenCap(kInlineLengths),
      m_lens(m_lenInline), m_text(nullptr), m_textLen(0), m_textCap(0)
{
}

AttributeSet::~AttributeSet()
{
    if (m_lens != m_lenInline)
        XmlArena::release(m_lens);
    m_lens = m_lenInline;
    m_lenCount = 0;
    XmlArena::release(m_text);
    m_text = nullptr;
    m_textLen = m_textCap = 0;
}

bool AttributeSet::reserveText(unsigned n)
{
    unsigned long long need = (unsigned long long)m_textLen + n;
    if (need <= m_textCap)
        return true;
    if (need > 0x7FFFFFFFull)
        return false;
    unsigned long long cap = m_textCap ? (unsigned long long)m_textCap * 2 : 50;
    if (cap < need)
        cap = need;
    if (cap > 0x7FFFFFFFull)
        cap = need;
    char *p = static_cast<char *>(XmlArena::heapAlloc((size_t)cap));
    if (!p)
        return false;
    if (m_textLen)
        memcpy(p, m_text, m_textLen);
    XmlArena::release(m_text);
    m_text = p;
    m_textCap = (unsigned)cap;
    return true;
}

bool AttributeSet::adoptParsed(XmlArena &arena, const char *text, unsigned textLen, const unsigned *lens,
                               int numLens)
{
    if (m_lenCount != 0 || numLens <= 0 || (numLens & 1))
        return false;
    char *t = static_cast<char *>(arena.alloc(textLen ? textLen : 1));
    if (!t)
        return false;
    if (numLens > m_lenCap) {
        unsigned *l = static_cast<unsigned *>(arena.alloc((size_t)numLens * sizeof(unsigned)));
        if (!l) {
            XmlArena::release(t);
            return false;
        }
        m_lens = l;
        m_lenCap = numLens;
    }
    memcpy(m_lens, lens, (size_t)numLens * sizeof(unsigned));
    m_lenCount = numLens;
    if (textLen)
        memcpy(t, text, textLen);
    XmlArena::release(m_text);
    m_text = t;
    m_textLen = m_textCap = textLen;
    return true;
}

bool AttributeSet::onlyArenaBlocks() const
{
    if (!XmlArena::inArena(this))
        return false;
    if (m_lens != m_lenInline && m_lens && !XmlArena::inArena(m_lens))
        return false;
    return !m_text || XmlArena::inArena(m_text);
}

void *AttributeSet::operator new(size_t n) noexcept { return XmlArena::heapAlloc(n); }
void *AttributeSet::operator new(size_t n, const std::nothrow_t &) noexcept { return XmlArena::heapAlloc(n); }
void AttributeSet::operator delete(void *p) noexcept { XmlArena::release(p); }
void AttributeSet::operator delete(void *p, const std::nothrow_t &) noexcept { XmlArena::release(p); }

AttributeSet *AttributeSet::createNewObject()
{
    return new (std::nothrow) AttributeSet();
}

long long AttributeSet::heapUsage() const
{
    long long n = (long long)m_textCap;
    if (m_lens != m_lenInline)
        n += (long long)m_lenCap * (long long)sizeof(unsigned);
    return n;
}

bool AttributeSet::reserveLengths(int n)
{
    if (m_lenCount + n <= m_lenCap)
        return true;
    int cap = m_lenCap * 2;
    while (cap < m_lenCount + n)
        cap *= 2;
    unsigned *p = static_cast<unsigned *>(XmlArena::heapAlloc((size_t)cap * sizeof(unsigned)));
    if (!p)
        return false;
    memcpy(p, m_lens, (size_t)m_lenCount * sizeof(unsigned));
    if (m_lens != m_lenInline)
        XmlArena::release(m_lens);
    m_lens = p;
    m_lenCap = cap;
    return true;
}

unsigned AttributeSet::nameOffset(int i) const
{
    unsigned off = 0;
    for (int k = 0; k < 2 * i; ++k)
        off += m_lens[k];
    return off;
}

bool AttributeSet::getNamePtr(int i, const char *&p, unsigned &len) const
{
    if (i < 0 || i >= getSize())
        return false;
    unsigned off = nameOffset(i);
    p = textPtr() + off;
    len = m_lens[2 * i];
    return true;
}

bool AttributeSet::getValuePtr(int i, const char *&p, unsigned &len) const
{
    if (i < 0 || i >= getSize())
        return false;
    unsigned off = nameOffset(i) + m_lens[2 * i];
    p = textPtr() + off;
    len = m_lens[2 * i + 1];
    return true;
}

bool AttributeSet::getAttributeName(int i, StringBuffer &out) const
{
    out.clear();
    const char *p;
    unsigned n;
    if (!getNamePtr(i, p, n))
        return false;
    return out.appendN(p, n);
}

bool AttributeSet::getAttributeValue(int i, StringBuffer &out) const
{
    out.clear();
    const char *p;
    unsigned n;
    if (!getValuePtr(i, p, n))
        return false;
    return out.appendN(p, n);
}

bool AttributeSet::getAttribute(int i, StringBuffer &name, StringBuffer &value) const
{
    name.clear();
    value.clear();
    const char *p;
    unsigned n;
    if (!getNamePtr(i, p, n))
        return false;
    if (!name.appendN(p, n))
        return false;
    getValuePtr(i, p, n);
    return value.appendN(p, n);
}

int AttributeSet::findName(const char *name, unsigned n, int from, unsigned &offset) const
{
    int count = m_lenCount;
    const unsigned *len = m_lens;
    const char *text = textPtr();
    unsigned off = 0;
    for (int k = 0; k + 1 < count; k += 2) {
        unsigned nl = len[k];
        if (k / 2 >= from && nl == n && memcmp(text + off, name, n) == 0) {
            offset = off;
            return k / 2;
        }
        off += nl + len[k + 1];
    }
    return -1;
}

bool AttributeSet::getAttributeValue(const char *name, StringBuffer &out) const
{
    out.clear();
    unsigned n = vmStrLen(name);
    if (n == 0)
        return false;
    unsigned off;
    int i = findName(name, n, 0, off);
    if (i < 0)
        return false;
    return out.appendN(textPtr() + off + n, m_lens[2 * i + 1]);
}

bool AttributeSet::hasAttribute(const char *name) const
{
    unsigned n = vmStrLen(name);
    if (n == 0)
        return false;
    unsigned off;
    return findName(name, n, 0, off) >= 0;
}

bool AttributeSet::hasAttrWithValue(const char *name, const char *value) const
{
    unsigned n = vmStrLen(name);
    if (n == 0)
        return false;
    unsigned vl = vmStrLen(value);
    unsigned off;
    int i = -1;
    // Every attribute of that name counts: duplicates may carry different values.
    while ((i = findName(name, n, i + 1, off)) >= 0) {
        unsigned have = m_lens[2 * i + 1];
        if (have == vl && (vl == 0 || memcmp(textPtr() + off + n, value, vl) == 0))
            return true;
    }
    return false;
}

bool AttributeSet::hasMatchingAttribute(const char *name, bool caseSensitive, const char *pattern) const
{
    if (!name || !*name || getSize() == 0)
        return false;
    bool localName = false;
    if (name[0] == '*' && name[1] == ':') {
        localName = true;
        name += 2;
    }
    unsigned n = vmStrLen(name);
    int count = m_lenCount;
    const unsigned *len = m_lens;
    const char *text = textPtr();
    unsigned off = 0;
    StringBuffer value;
    for (int k = 0; k + 1 < count; k += 2) {
        const char *an = text + off;
        unsigned al = len[k];
        unsigned vl = len[k + 1];
        const char *cmp = an;
        unsigned cl = al;
        if (localName) {
            const void *colon = memchr(an, ':', al);
            if (colon) {
                cmp = (const char *)colon + 1;
                cl = al - (unsigned)(cmp - an);
            }
        }
        bool nameOk = cl == n && (caseSensitive ? memcmp(cmp, name, n) == 0 : bytesEqualNoCase(cmp, name, n));
        if (nameOk) {
            if (vl == 0 && (!pattern || !*pattern))
                return true;
            value.clear();
            value.appendN(an + al, vl);
            if (pattern && wildcardMatch(value.getString(), pattern, true))
                return true;
        }
        off += al + vl;
    }
    return false;
}

bool AttributeSet::appendPair(const char *name, unsigned nameLen, const char *value, unsigned valueLen)
{
    nameLen = boundedLen(name, nameLen);
    valueLen = boundedLen(value, valueLen);
    if (!reserveLengths(2))
        return false;
    if (!reserveText(nameLen + valueLen))
        return false;
    if (nameLen)
        memcpy(m_text + m_textLen, name, nameLen);
    m_textLen += nameLen;
    if (valueLen)
        memcpy(m_text + m_textLen, value, valueLen);
    m_textLen += valueLen;
    m_lens[m_lenCount++] = nameLen;
    m_lens[m_lenCount++] = valueLen;
    return true;
}

bool AttributeSet::addAttributeSb(StringBuffer &name, const char *value, unsigned valueLen)
{
    if (m_lowercaseNames)
        name.toLowerCase();
    if (m_preventDuplicates && name.getSize() > 0 && hasAttribute(name.getString()))
        removeAttribute(name.getString());
    if (!value)
        valueLen = 0;
    return appendPair(name.getString(), name.getSize(), value, valueLen);
}

bool AttributeSet::addAttribute2(const char *name, unsigned nameLen, const char *value, unsigned valueLen)
{
    nameLen = boundedLen(name, nameLen);
    if (nameLen == 0)
        return true;
    if (!value) {
        value = "";
        valueLen = 0;
    }
    if (m_lowercaseNames || m_preventDuplicates) {
        StringBuffer nm;
        if (!nm.appendN(name, nameLen))
            return false;
        if (m_lowercaseNames)
            return addAttributeSb(nm, value, valueLen);
        if (hasAttribute(nm.getString()))
            removeAttribute(nm.getString());
        return appendPair(nm.getString(), nm.getSize(), value, valueLen);
    }
    return appendPair(name, nameLen, value, valueLen);
}

bool AttributeSet::removeAttributeInner(const char *name)
{
    unsigned n = vmStrLen(name);
    if (n == 0)
        return false;
    unsigned off;
    int i = findName(name, n, 0, off);
    if (i < 0)
        return false;
    unsigned total = n + m_lens[2 * i + 1];
    memmove(m_text + off, m_text + off + total, m_textLen - off - total);
    m_textLen -= total;
    memmove(m_lens + 2 * i, m_lens + 2 * i + 2, (size_t)(m_lenCount - 2 * i - 2) * sizeof(unsigned));
    m_lenCount -= 2;
    return true;
}

bool AttributeSet::removeAttribute(const char *name)
{
    unsigned n = vmStrLen(name);
    if (n == 0 || getSize() == 0)
        return false;
    // One compacting pass over text and lengths: every attribute of that name goes, however
    // many there are.
    int count = m_lenCount;
    unsigned *len = m_lens;
    char *text = m_text;
    unsigned rOff = 0, wOff = 0;
    int w = 0;
    bool removed = false;
    for (int k = 0; k + 1 < count; k += 2) {
        unsigned nl = len[k], vl = len[k + 1];
        if (nl == n && memcmp(text + rOff, name, n) == 0) {
            removed = true;
        } else {
            if (wOff != rOff)
                memmove(text + wOff, text + rOff, nl + vl);
            len[w] = nl;
            len[w + 1] = vl;
            w += 2;
            wOff += nl + vl;
        }
        rOff += nl + vl;
    }
    if (!removed)
        return false;
    m_textLen = wOff;
    m_lenCount = w;
    return true;
}

bool AttributeSet::replaceAttrSmallerValue(int i, const StringBuffer &value)
{
    if (i < 0 || i >= getSize())
        return false;
    unsigned cur = m_lens[2 * i + 1];
    unsigned nv = boundedLen(value.getString(), value.getSize());
    if (nv > cur)
        return true;
    unsigned off = nameOffset(i) + m_lens[2 * i];
    char *text = m_text;
    if (nv)
        memcpy(text + off, value.getString(), nv);
    if (nv < cur) {
        memmove(text + off + nv, text + off + cur, m_textLen - off - cur);
        m_textLen -= cur - nv;
    }
    m_lens[2 * i + 1] = nv;
    return true;
}

void AttributeSet::toLowercaseNames()
{
    int count = m_lenCount;
    const unsigned *len = m_lens;
    char *text = m_text;
    unsigned off = 0;
    for (int k = 0; k + 1 < count; k += 2) {
        for (unsigned j = 0; j < len[k]; ++j)
            text[off + j] = (char)lowerAscii((unsigned char)text[off + j]);
        off += len[k] + len[k + 1];
    }
}

void AttributeSet::clear()
{
    m_lenCount = 0;
    m_textLen = 0;
}

bool AttributeSet::appendAttrValue(StringBuffer &out, const char *value, int len)
{
    if (!value || len <= 0 || !*value)
        return true;
    unsigned n = boundedLen(value, (unsigned)len);
    const char *p = value, *end = value + n, *run = value;
    bool ok = true;
    for (; p < end; ++p) {
        const char *esc;
        unsigned el;
        switch (*p) {
        case '\t': esc = "&#x9;"; el = 5; break;
        case '\n': esc = "&#xA;"; el = 5; break;
        case '\r': esc = "&#xD;"; el = 5; break;
        case '"': esc = "&quot;"; el = 6; break;
        case '&': esc = "&amp;"; el = 5; break;
        case '\'': esc = "&apos;"; el = 6; break;
        case '<': esc = "&lt;"; el = 4; break;
        case '>': esc = "&gt;"; el = 4; break;
        default: continue;
        }
        if (p > run)
            ok &= out.appendN(run, (unsigned)(p - run));
        ok &= out.appendN(esc, el);
        run = p + 1;
    }
    if (end > run)
        ok &= out.appendN(run, (unsigned)(end - run));
    return ok;
}

bool AttributeSet::appendXml(StringBuffer &out) const
{
    int count = m_lenCount;
    if (count < 2)
        return true;
    const unsigned *len = m_lens;
    const char *text = textPtr();
    unsigned off = 0;
    bool ok = true;
    for (int k = 0; k + 1 < count; k += 2) {
        unsigned nl = len[k], vl = len[k + 1];
        ok &= out.appendChar(' ');
        ok &= out.appendN(text + off, nl);
        ok &= out.appendChar2('=', '"');
        ok &= appendAttrValue(out, text + off + nl, (int)vl);
        ok &= out.appendChar('"');
        off += nl + vl;
    }
    return ok;
}

} // namespace velmora
