// ExtPtrArray: the growable object list of the whole library.
#include "foundation/ExtPtrArray.h"

#include "foundation/StringHelpers.h"
#include "system/Psdk.h"

#include <climits>
#include <cstring>
#include <new>

namespace velmora {

namespace {

const int kFirstBlock = 5;
const int kLinearStep = 100000;

VelmoraObject **newSlots(int n)
{
    if (n <= 0)
        return nullptr;
    return new (std::nothrow) VelmoraObject *[(size_t)n]();
}

} // namespace

ExtPtrArray::ExtPtrArray()
    : m_ownsObjects(false), m_refsOnly(false), m_step(kFirstBlock), m_capacity(0), m_count(0),
      m_items(nullptr)
{
}

ExtPtrArray::ExtPtrArray(int initial, int step)
    : m_ownsObjects(false), m_refsOnly(false), m_step(step > 0 ? step : kFirstBlock),
      m_capacity(0), m_count(0), m_items(nullptr)
{
    int n = initial > 0 ? initial : kFirstBlock;
    m_items = newSlots(n);
    if (m_items)
        m_capacity = n;
}

ExtPtrArray::~ExtPtrArray()
{
    if (m_ownsObjects && !m_refsOnly)
        removeAllObjects();
    delete[] m_items;
    m_items = nullptr;
    m_capacity = 0;
    m_count = 0;
}

ExtPtrArray *ExtPtrArray::createNewObject()
{
    return new (std::nothrow) ExtPtrArray();
}

bool ExtPtrArray::checkInitialize()
{
    if (m_items)
        return true;
    m_items = newSlots(kFirstBlock);
    if (!m_items)
        return false;
    m_capacity = kFirstBlock;
    return true;
}

bool ExtPtrArray::growForOne()
{
    if (!m_items)
        return checkInitialize();
    if (m_count < m_capacity)
        return true;
    long long want = (long long)m_capacity + m_step;
    if (want <= m_count)
        want = (long long)m_count + 2;
    if (want > INT_MAX / 2)
        want = INT_MAX / 2;
    if (want <= m_count)
        return false;
    VelmoraObject **p = newSlots((int)want);
    if (!p)
        return false;
    if (m_count > 0)
        memcpy(p, m_items, (size_t)m_count * sizeof(VelmoraObject *));
    delete[] m_items;
    m_items = p;
    m_capacity = (int)want;
    if (m_step <= kLinearStep - 1)
        m_step = m_capacity < kLinearStep ? m_capacity : kLinearStep;
    else if (m_capacity / 2 > m_step)
        m_step = m_capacity / 2; // geometric beyond the linear step
    return true;
}

bool ExtPtrArray::appendPtr(VelmoraObject *o)
{
    if (o && !o->isValidObject())
        return false;
    if (!growForOne())
        return false;
    m_items[m_count++] = o;
    return true;
}

bool ExtPtrArray::insertAt(int i, VelmoraObject *o)
{
    if (o && !o->isValidObject())
        return false;
    if (!growForOne())
        return false;
    if (i < 0)
        i = 0;
    if (i > m_count)
        i = m_count;
    if (i < m_count)
        memmove(m_items + i + 1, m_items + i, (size_t)(m_count - i) * sizeof(VelmoraObject *));
    m_items[i] = o;
    ++m_count;
    return true;
}

bool ExtPtrArray::setAt(int i, VelmoraObject *o)
{
    if (i < 0 || (o && !o->isValidObject()))
        return false;
    while (m_count <= i)
        if (!appendPtr(nullptr))
            return false;
    m_items[i] = o;
    return true;
}

VelmoraObject *ExtPtrArray::elementAt(int i) const
{
    if (i < 0 || i >= m_count || !m_items)
        return nullptr;
    VelmoraObject *o = m_items[i];
    if (!o || !o->isValidObject())
        return nullptr;
    return o;
}

VelmoraObject *ExtPtrArray::removeAt(int i)
{
    if (i < 0 || i >= m_count || !m_items)
        return nullptr;
    VelmoraObject *o = m_items[i];
    if (i < m_count - 1)
        memmove(m_items + i, m_items + i + 1, (size_t)(m_count - i - 1) * sizeof(VelmoraObject *));
    --m_count;
    m_items[m_count] = nullptr;
    if (o && !o->isValidObject()) {
        Psdk::badObjectFound(nullptr);
        return nullptr;
    }
    return o;
}

void ExtPtrArray::discardFirstN(int n)
{
    if (n <= 0 || !m_items)
        return;
    if (n >= m_count) {
        memset(m_items, 0, (size_t)m_count * sizeof(VelmoraObject *));
        m_count = 0;
        return;
    }
    memmove(m_items, m_items + n, (size_t)(m_count - n) * sizeof(VelmoraObject *));
    memset(m_items + (m_count - n), 0, (size_t)n * sizeof(VelmoraObject *));
    m_count -= n;
}

void ExtPtrArray::zeroAt(int i)
{
    if (i >= 0 && i < m_count)
        m_items[i] = nullptr;
}

void ExtPtrArray::trimNulls()
{
    while (m_count > 0 && m_items[m_count - 1] == nullptr)
        --m_count;
}

bool ExtPtrArray::swap(int i, int j)
{
    if (i < 0 || j < 0 || i >= m_count || j >= m_count)
        return false;
    if (i != j) {
        VelmoraObject *t = m_items[i];
        m_items[i] = m_items[j];
        m_items[j] = t;
    }
    return true;
}

bool ExtPtrArray::movePtr(int from, int to)
{
    if (from < 0 || from >= m_count)
        return false;
    if (to < 0 || to >= m_count)
        to = m_count - 1;
    if (from == to)
        return true;
    VelmoraObject *o = m_items[from];
    if (from < to)
        memmove(m_items + from, m_items + from + 1, (size_t)(to - from) * sizeof(VelmoraObject *));
    else
        memmove(m_items + to + 1, m_items + to, (size_t)(from - to) * sizeof(VelmoraObject *));
    m_items[to] = o;
    return true;
}

void ExtPtrArray::removeAllObjects()
{
    if (!m_refsOnly) {
        // Each slot is nulled before its object goes, so a destructor that looks at this
        // array again never meets a dangling pointer.
        for (int i = 0; i < m_count; ++i) {
            VelmoraObject *o = m_items[i];
            if (o) {
                m_items[i] = nullptr;
                VelmoraObject::deleteObject(o);
            }
        }
    }
    if (m_items && m_count > 0)
        memset(m_items, 0, (size_t)m_count * sizeof(VelmoraObject *));
    m_count = 0;
}

bool ExtPtrArray::transferPtrs(ExtPtrArray &src)
{
    if (&src == this)
        return true;
    m_refsOnly = src.m_refsOnly;
    for (int i = 0; i < src.m_count; ++i) {
        VelmoraObject *o = src.m_items[i];
        if (!o || !o->isValidObject())
            continue;
        if (!appendPtr(o)) {
            // Objects before i now live here; drop them from the source.
            src.discardFirstN(i);
            return false;
        }
    }
    src.removeAll();
    return true;
}

void ExtPtrArray::copyTo(VelmoraObject **dst) const
{
    if (!dst || m_count <= 0)
        return;
    memcpy(dst, m_items, (size_t)m_count * sizeof(VelmoraObject *));
}

void ExtPtrArray::sortExtArray(int mode, VelmoraQSorter &sorter)
{
    if (m_count < 2)
        return;
    vm_qsort(m_items, (unsigned)m_count, (unsigned)sizeof(VelmoraObject *), mode, &sorter);
}

} // namespace velmora
