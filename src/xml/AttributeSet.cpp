// AttributeSet: names and values in one text buffer with a parallel length array.
#include "xml/AttributeSet.h"

#include <cstring>
#include <new>

#include "foundation/StringHelpers.h"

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

AttributeSet::AttributeSet() : m_preventDuplicates(false), m_lowercaseNames(false) {}

AttributeSet::~AttributeSet() {}

AttributeSet *AttributeSet::createNewObject()
{
    return new (std::nothrow) AttributeSet();
}

long long AttributeSet::heapUsage() const
{
    return m_text.heapUsage() + (long long)m_lengths.getCapacity() * (long long)sizeof(int);
}

bool AttributeSet::ensureStorage()
{
    if (m_lengths.getCapacity() == 0)
        return m_lengths.initAfterConstruct(6, 15);
    return true;
}

unsigned AttributeSet::nameOffset(int i) const
{
    const int *len = const_cast<ExtIntArray &>(m_lengths).getMemoryPtr_careful();
    unsigned off = 0;
    for (int k = 0; k < 2 * i; ++k)
        off += (unsigned)len[k];
    return off;
}

bool AttributeSet::getNamePtr(int i, const char *&p, unsigned &len) const
{
    if (i < 0 || i >= getSize())
        return false;
    unsigned off = nameOffset(i);
    p = m_text.getString() + off;
    len = (unsigned)m_lengths.elementAt(2 * i);
    return true;
}

bool AttributeSet::getValuePtr(int i, const char *&p, unsigned &len) const
{
    if (i < 0 || i >= getSize())
        return false;
    unsigned off = nameOffset(i) + (unsigned)m_lengths.elementAt(2 * i);
    p = m_text.getString() + off;
    len = (unsigned)m_lengths.elementAt(2 * i + 1);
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
    int count = m_lengths.getSize();
    const int *len = const_cast<ExtIntArray &>(m_lengths).getMemoryPtr_careful();
    const char *text = m_text.getString();
    unsigned off = 0;
    for (int k = 0; k + 1 < count; k += 2) {
        unsigned nl = (unsigned)len[k];
        if (k / 2 >= from && nl == n && memcmp(text + off, name, n) == 0) {
            offset = off;
            return k / 2;
        }
        off += nl + (unsigned)len[k + 1];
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
    return out.appendN(m_text.getString() + off + n, (unsigned)m_lengths.elementAt(2 * i + 1));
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
        unsigned have = (unsigned)m_lengths.elementAt(2 * i + 1);
        if (have == vl && (vl == 0 || memcmp(m_text.getString() + off + n, value, vl) == 0))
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
    int count = m_lengths.getSize();
    const int *len = const_cast<ExtIntArray &>(m_lengths).getMemoryPtr_careful();
    const char *text = m_text.getString();
    unsigned off = 0;
    StringBuffer value;
    for (int k = 0; k + 1 < count; k += 2) {
        const char *an = text + off;
        unsigned al = (unsigned)len[k];
        unsigned vl = (unsigned)len[k + 1];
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
    if (!ensureStorage())
        return false;
    unsigned oldText = m_text.getSize();
    int oldCount = m_lengths.getSize();
    bool ok = m_lengths.append((int)nameLen) && m_lengths.append((int)valueLen);
    if (ok && nameLen)
        ok = m_text.appendN(name, nameLen);
    if (ok && valueLen)
        ok = m_text.appendN(value, valueLen);
    if (!ok) {
        m_text.rollback(oldText);
        while (m_lengths.getSize() > oldCount)
            m_lengths.pop();
    }
    return ok;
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
    unsigned total = n + (unsigned)m_lengths.elementAt(2 * i + 1);
    m_text.removeChunk(off, total);
    m_lengths.deleteAt(2 * i);
    m_lengths.deleteAt(2 * i);
    return true;
}

bool AttributeSet::removeAttribute(const char *name)
{
    unsigned n = vmStrLen(name);
    if (n == 0 || getSize() == 0)
        return false;
    // One compacting pass over text and lengths: every attribute of that name goes, however
    // many there are.
    int count = m_lengths.getSize();
    int *len = m_lengths.getMemoryPtr_careful();
    char *text = const_cast<char *>(m_text.getString());
    unsigned rOff = 0, wOff = 0;
    int w = 0;
    bool removed = false;
    for (int k = 0; k + 1 < count; k += 2) {
        unsigned nl = (unsigned)len[k], vl = (unsigned)len[k + 1];
        if (nl == n && memcmp(text + rOff, name, n) == 0) {
            removed = true;
        } else {
            if (wOff != rOff)
                memmove(text + wOff, text + rOff, nl + vl);
            len[w] = (int)nl;
            len[w + 1] = (int)vl;
            w += 2;
            wOff += nl + vl;
        }
        rOff += nl + vl;
    }
    if (!removed)
        return false;
    m_text.rollback(wOff);
    while (m_lengths.getSize() > w)
        m_lengths.pop();
    return true;
}

bool AttributeSet::replaceAttrSmallerValue(int i, const StringBuffer &value)
{
    if (i < 0 || i >= getSize())
        return false;
    unsigned cur = (unsigned)m_lengths.elementAt(2 * i + 1);
    unsigned nv = boundedLen(value.getString(), value.getSize());
    if (nv > cur)
        return true;
    unsigned off = nameOffset(i) + (unsigned)m_lengths.elementAt(2 * i);
    char *text = const_cast<char *>(m_text.getString());
    if (nv)
        memcpy(text + off, value.getString(), nv);
    if (nv < cur)
        m_text.removeChunk(off + nv, cur - nv);
    m_lengths.setAt(2 * i + 1, (int)nv);
    return true;
}

void AttributeSet::toLowercaseNames()
{
    int count = m_lengths.getSize();
    const int *len = m_lengths.getMemoryPtr_careful();
    char *text = const_cast<char *>(m_text.getString());
    unsigned off = 0;
    for (int k = 0; k + 1 < count; k += 2) {
        for (unsigned j = 0; j < (unsigned)len[k]; ++j)
            text[off + j] = (char)lowerAscii((unsigned char)text[off + j]);
        off += (unsigned)len[k] + (unsigned)len[k + 1];
    }
}

void AttributeSet::clear()
{
    m_lengths.clear();
    m_text.clear();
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
    int count = m_lengths.getSize();
    if (count < 2)
        return true;
    const int *len = const_cast<ExtIntArray &>(m_lengths).getMemoryPtr_careful();
    const char *text = m_text.getString();
    unsigned off = 0;
    bool ok = true;
    for (int k = 0; k + 1 < count; k += 2) {
        unsigned nl = (unsigned)len[k], vl = (unsigned)len[k + 1];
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
