// _tsStringBuffer: each operation runs under the object's own lock.
#include "foundation/TsStringBuffer.h"

#include "foundation/SessionLogBound.h"

namespace velmora {

_tsStringBuffer::_tsStringBuffer() {}

_tsStringBuffer::~_tsStringBuffer()
{
    // Taking the lock once makes destruction wait for an operation still running on
    // another thread; the inner string is destroyed (wiped when secure) after this body.
    CritSecExitor guard(this);
}

bool _tsStringBuffer::setString(const char *s)
{
    CritSecExitor guard(this);
    return m_sb.setString(s);
}

bool _tsStringBuffer::setString(const StringBuffer &s)
{
    CritSecExitor guard(this);
    return m_sb.setString(s);
}

void _tsStringBuffer::clear()
{
    CritSecExitor guard(this);
    m_sb.strongClear();
}

bool _tsStringBuffer::append(const char *s)
{
    CritSecExitor guard(this);
    return m_sb.append(s);
}

bool _tsStringBuffer::append(const StringBuffer &s)
{
    CritSecExitor guard(this);
    return m_sb.append(s);
}

bool _tsStringBuffer::appendN(const char *data, unsigned n)
{
    CritSecExitor guard(this);
    return m_sb.appendN(data, n);
}

bool _tsStringBuffer::append(int v)
{
    CritSecExitor guard(this);
    return m_sb.append(v);
}

bool _tsStringBuffer::append(unsigned v)
{
    CritSecExitor guard(this);
    return m_sb.append(v);
}

bool _tsStringBuffer::appendInt64(long long v)
{
    CritSecExitor guard(this);
    return m_sb.appendInt64(v);
}

unsigned _tsStringBuffer::trim2()
{
    CritSecExitor guard(this);
    return m_sb.trim2();
}

void _tsStringBuffer::shorten(unsigned n)
{
    CritSecExitor guard(this);
    m_sb.shorten(n);
}

bool _tsStringBuffer::endsWith(const char *s)
{
    CritSecExitor guard(this);
    return m_sb.endsWith(s);
}

bool _tsStringBuffer::equals(const char *s)
{
    CritSecExitor guard(this);
    return m_sb.equals(s);
}

unsigned _tsStringBuffer::getSize()
{
    CritSecExitor guard(this);
    return m_sb.getSize();
}

bool _tsStringBuffer::toSb(StringBuffer &out)
{
    CritSecExitor guard(this);
    if (&out == &m_sb || !m_sb.isValidObject())
        return false;
    return out.append(m_sb);
}

bool _tsStringBuffer::dropOldestLines(unsigned maxBytes)
{
    CritSecExitor guard(this);
    return velmora::dropOldestLines(m_sb, maxBytes);
}

} // namespace velmora
