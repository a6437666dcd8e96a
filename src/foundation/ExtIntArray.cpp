// ExtIntArray: growable array of 32-bit integers.
#include "foundation/ExtIntArray.h"

#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"

#include <climits>
#include <cstring>
#include <new>

namespace velmora {

namespace {
const int kLinearExtend = 500000;
}

ExtIntArray::ExtIntArray() : m_extend(50), m_capacity(0), m_count(0), m_items(nullptr) {}

ExtIntArray::~ExtIntArray()
{
    delete[] m_items;
    m_items = nullptr;
    m_capacity = 0;
    m_count = 0;
}

ExtIntArray *ExtIntArray::createNewObject()
{
    return new (std::nothrow) ExtIntArray();
}

bool ExtIntArray::reallocTo(int newCap)
{
    if (newCap <= 0)
        return false;
    int *p = new (std::nothrow) int[(size_t)newCap];
    if (!p)
        return false;
    if (m_count > 0)
        memcpy(p, m_items, (size_t)m_count * sizeof(int));
    delete[] m_items;
    m_items = p;
    m_capacity = newCap;
    return true;
}

bool ExtIntArray::initAfterConstruct(int initial, int extend)
{
    m_extend = extend;
    if (m_items)
        return true;
    if (initial <= 0)
        initial = 2;
    return reallocTo(initial);
}

bool ExtIntArray::grow()
{
    if (m_count < m_capacity && m_items)
        return true;
    if (m_extend < 4)
        m_extend = 4;
    long long want = (long long)m_capacity + m_extend;
    if (want > INT_MAX)
        want = INT_MAX;
    if (want <= m_count)
        return false;
    if (!reallocTo((int)want)) {
        if (m_extend <= 1000)
            return false;
        m_extend = 20;
        want = (long long)m_capacity + m_extend;
        if (want > INT_MAX || !reallocTo((int)want))
            return false;
    }
    if (m_extend <= kLinearExtend - 1)
        m_extend = m_capacity < kLinearExtend ? m_capacity : kLinearExtend;
    else if (m_capacity / 2 > m_extend)
        m_extend = m_capacity / 2; // geometric beyond the linear step
    return true;
}

bool ExtIntArray::append(int v)
{
    if (!grow())
        return false;
    m_items[m_count++] = v;
    return true;
}

bool ExtIntArray::insertAt(int i, int v)
{
    if (!grow())
        return false;
    if (i < 0)
        i = 0;
    if (i > m_count)
        i = m_count;
    if (i < m_count)
        memmove(m_items + i + 1, m_items + i, (size_t)(m_count - i) * sizeof(int));
    m_items[i] = v;
    ++m_count;
    return true;
}

bool ExtIntArray::setAt(int i, int v)
{
    if (i < 0)
        return false;
    while (m_count <= i)
        if (!append(0))
            return false;
    m_items[i] = v;
    return true;
}

bool ExtIntArray::addToValue(int i, int d)
{
    if (i < 0)
        return false;
    while (m_count <= i)
        if (!append(0))
            return false;
    m_items[i] = (int)((unsigned)m_items[i] + (unsigned)d);
    return true;
}

int ExtIntArray::elementAt(int i) const
{
    if (i < 0 || i >= m_count)
        return 0;
    return m_items[i];
}

void ExtIntArray::deleteAt(int i)
{
    if (i < 0 || i >= m_count)
        return;
    if (i < m_count - 1)
        memmove(m_items + i, m_items + i + 1, (size_t)(m_count - i - 1) * sizeof(int));
    --m_count;
}

int ExtIntArray::pop()
{
    if (m_count <= 0)
        return 0;
    return m_items[--m_count];
}

int ExtIntArray::findNext(int v, int from) const
{
    if (from < 0)
        from = 0;
    for (int i = from; i < m_count; ++i)
        if (m_items[i] == v)
            return i;
    return -1;
}

void ExtIntArray::removeVal(int v)
{
    int out = 0;
    for (int i = 0; i < m_count; ++i)
        if (m_items[i] != v)
            m_items[out++] = m_items[i];
    m_count = out;
}

int ExtIntArray::numGreaterThan(int v) const
{
    int n = 0;
    for (int i = 0; i < m_count; ++i)
        if (m_items[i] > v)
            ++n;
    return n;
}

bool ExtIntArray::copyIntArray(const ExtIntArray &src)
{
    if (&src == this)
        return true;
    if (m_capacity < src.m_capacity) {
        int *p = new (std::nothrow) int[(size_t)src.m_capacity];
        if (!p)
            return false;
        delete[] m_items;
        m_items = p;
        m_capacity = src.m_capacity;
    }
    if (src.m_count > 0)
        memcpy(m_items, src.m_items, (size_t)src.m_count * sizeof(int));
    m_count = src.m_count;
    m_extend = src.m_extend;
    return true;
}

void ExtIntArray::copyTo(int *dst) const
{
    if (!dst || m_count <= 0)
        return;
    memcpy(dst, m_items, (size_t)m_count * sizeof(int));
}

bool ExtIntArray::loadDelimited(const char *text, char delim)
{
    if (!text)
        return true;
    const char *p = text;
    for (;;) {
        if (!append(vmIntValue(p)))
            return false;
        const char *next = delim ? strchr(p, delim) : nullptr;
        if (!next)
            break;
        p = next + 1;
    }
    return true;
}

bool ExtIntArray::toDelimited(StringBuffer &out, char delim) const
{
    for (int i = 0; i < m_count; ++i) {
        if (i > 0 && !out.appendChar(delim))
            return false;
        if (!out.append(m_items[i]))
            return false;
    }
    return true;
}

} // namespace velmora
