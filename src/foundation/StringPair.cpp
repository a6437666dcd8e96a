// StringPair: a name and a value held in two lazily created byte strings.
#include "foundation/StringPair.h"

#include "foundation/ExtPtrArray.h"

#include <new>

namespace velmora {

namespace {

// Implements a name and value pair whose buffers stay null until there is text to hold or a caller
// asks for the buffer. Null and empty arguments are treated alike, so a missing buffer stands for
// an empty string in lookups. The pair owns both buffers and releases them in its destructor.
// Pairs can be collected in an ExtPtrArray, which is searched from the front.
bool isEmpty(const char *s)
{
    return !s || !*s;
}

} // namespace

StringPair::StringPair() : m_name(nullptr), m_value(nullptr) {}

StringPair::StringPair(const char *name, const char *value) : m_name(nullptr), m_value(nullptr)
{
    if (!isEmpty(name))
        m_name = StringBuffer::createNewSB(name);
    if (!isEmpty(value))
        m_value = StringBuffer::createNewSB(value);
}

StringPair::~StringPair()
{
    StringBuffer::deleteSb(m_name);
    StringBuffer::deleteSb(m_value);
    m_name = nullptr;
    m_value = nullptr;
}

StringPair *StringPair::createNewObject()
{
    return new (std::nothrow) StringPair();
}

StringPair *StringPair::createNewObject2(const char *name, const char *value)
{
    StringPair *p = new (std::nothrow) StringPair(name, value);
    if (!p)
        return nullptr;
    // The constructor cannot report a failed allocation, so it shows here as a non-empty argument
    // whose buffer is still null.
    if ((!isEmpty(name) && !p->m_name) || (!isEmpty(value) && !p->m_value)) {
        delete p;
        return nullptr;
    }
    return p;
}

StringBuffer *StringPair::getKeyBuf()
{
    if (!m_name)
        m_name = StringBuffer::createNewSB();
    return m_name;
}

StringBuffer *StringPair::getValueBuf()
{
    if (!m_value)
        m_value = StringBuffer::createNewSB();
    return m_value;
}

bool StringPair::replaceValue(const char *v)
{
    // An existing buffer is kept even when v is empty, so pointers from getValueBuf are not
    // replaced here.
    if (m_value)
        return m_value->setString(v);
    if (isEmpty(v))
        return true;
    m_value = StringBuffer::createNewSB(v);
    return m_value != nullptr;
}

bool StringPair::findInExtPtrArray(ExtPtrArray &pairs, const char *name, StringBuffer &out)
{
    out.clear();
    int n = pairs.getSize();
    for (int i = 0; i < n; ++i) {
        // The cast is unchecked: every non-null element of the array must be a StringPair.
        StringPair *p = static_cast<StringPair *>(pairs.elementAt(i));
        if (!p)
            continue;
        bool match = p->m_name ? p->m_name->equals(name) : isEmpty(name);
        if (!match)
            continue;
        // A match without a value still returns true, with out left empty.
        if (p->m_value)
            out.append(*p->m_value);
        return true;
    }
    return false;
}

long long StringPair::heapUsage() const
{
    long long n = 0;
    if (m_name)
        n += m_name->memoryUsage();
    if (m_value)
        n += m_value->memoryUsage();
    return n;
}

// ExtPtrArray's pair helper lives here, beside the type it creates.
bool ExtPtrArray::appendStringPair(const char *name, const char *value)
{
    StringPair *p = StringPair::createNewObject2(name, value);
    if (!p)
        return false;
    // A failed append leaves the new pair with this function, which must delete it.
    if (!appendPtr(p)) {
        VelmoraObject::deleteObject(p);
        return false;
    }
    return true;
}

} // namespace velmora
