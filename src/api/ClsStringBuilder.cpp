#include "api/ClsStringBuilder.h"

#include <new>

#include "foundation/VelmoraCritSec.h"

namespace velmora {

ClsStringBuilder::ClsStringBuilder() {}

ClsStringBuilder::~ClsStringBuilder()
{
    CritSecExitor cs(this);
    m_str.clear();
}

ClsStringBuilder *ClsStringBuilder::createNewCls()
{
    return new (std::nothrow) ClsStringBuilder();
}

bool ClsStringBuilder::_toString(XString &out)
{
    CritSecExitor cs(this);
    return out.copyFromX(m_str);
}

int ClsStringBuilder::get_Length()
{
    CritSecExitor cs(this);
    return (int)m_str.getNumChars();
}

bool ClsStringBuilder::Append(XString &s)
{
    CritSecExitor cs(this);
    return m_str.appendX(s);
}

void ClsStringBuilder::Clear()
{
    CritSecExitor cs(this);
    m_str.clear();
}

void ClsStringBuilder::GetAsString(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_str);
}

bool ClsStringBuilder::SetString(XString &s)
{
    CritSecExitor cs(this);
    return m_str.copyFromX(s);
}

} // namespace velmora
