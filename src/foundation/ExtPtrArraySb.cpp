// ExtPtrArraySb: an ExtPtrArray of StringBuffers with text helpers.
#include "foundation/ExtPtrArray.h"

#include "foundation/StringBuffer.h"

#include <new>

namespace velmora {

ExtPtrArraySb *ExtPtrArraySb::createNewObject()
{
    return new (std::nothrow) ExtPtrArraySb();
}

bool ExtPtrArraySb::appendSb(StringBuffer *s)
{
    if (!s || !s->isValidObject())
        return false;
    return appendPtr(s);
}

bool ExtPtrArraySb::appendString(const char *s)
{
    StringBuffer *sb = StringBuffer::createNewSB(s ? s : "");
    if (!sb)
        return false;
    if (!appendPtr(sb)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

StringBuffer *ExtPtrArraySb::sbAt(int i) const
{
    VelmoraObject *o = elementAt(i);
    if (!o)
        return nullptr;
    StringBuffer *sb = static_cast<StringBuffer *>(o);
    return sb->isValidObject() ? sb : nullptr;
}

const char *ExtPtrArraySb::strAt(int i) const
{
    StringBuffer *sb = sbAt(i);
    return sb ? sb->getString() : nullptr;
}

bool ExtPtrArraySb::getStringSb(int i, StringBuffer &out) const
{
    out.clear();
    StringBuffer *sb = sbAt(i);
    if (!sb)
        return false;
    return out.append(*sb);
}

bool ExtPtrArraySb::containsString(const char *s, bool noCase) const
{
    if (!s)
        return false;
    for (int i = 0; i < m_count; ++i) {
        StringBuffer *sb = sbAt(i);
        if (!sb)
            continue;
        if (noCase ? sb->equalsIgnoreCase(s) : sb->equals(s))
            return true;
    }
    return false;
}

bool ExtPtrArraySb::containsSubString(const char *s, bool noCase) const
{
    if (!s)
        return false;
    for (int i = 0; i < m_count; ++i) {
        StringBuffer *sb = sbAt(i);
        if (!sb)
            continue;
        if (noCase ? sb->containsSubstringNoCase(s) : sb->containsSubstring(s))
            return true;
    }
    return false;
}

void ExtPtrArraySb::sortSb(bool ascending)
{
    VelmoraQSorter sorter;
    sortExtArray(ascending ? 1 : 2, sorter);
}

void ExtPtrArraySb::removeAllSbs()
{
    if (!m_refsOnly) {
        for (int i = 0; i < m_count; ++i) {
            StringBuffer *sb = sbAt(i);
            m_items[i] = nullptr;
            if (sb)
                StringBuffer::deleteSb(sb);
        }
    }
    removeAll();
}

long long ExtPtrArraySb::memoryUsage() const
{
    long long n = (long long)m_capacity * (long long)sizeof(VelmoraObject *);
    for (int i = 0; i < m_count; ++i) {
        StringBuffer *sb = sbAt(i);
        if (sb)
            n += sb->memoryUsage();
    }
    return n;
}

} // namespace velmora
