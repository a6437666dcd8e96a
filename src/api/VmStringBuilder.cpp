#include "api/VmStringBuilder.h"

#include <new>

#include "api/ClsStringBuilder.h"
#include "api/VmString.h"
#include "foundation/XString.h"

using velmora::ClsStringBuilder;
using velmora::XString;

VmStringBuilder::VmStringBuilder()
{
    if (ClsStringBuilder *b = ClsStringBuilder::createNewCls())
        adoptImpl(b, b);
}

VmStringBuilder::VmStringBuilder(const VmStringBuilder &) : VmMultiByteBase() {}
VmStringBuilder::~VmStringBuilder() {}

VmStringBuilder *VmStringBuilder::createNew()
{
    return new (std::nothrow) VmStringBuilder();
}

int VmStringBuilder::get_Length()
{
    return validBase() ? static_cast<ClsStringBuilder *>(m_impl)->get_Length() : 0;
}

bool VmStringBuilder::Append(const char *text)
{
    if (!beginCall())
        return false;
    XString x;
    toXString(text, x);
    return endCall(static_cast<ClsStringBuilder *>(m_impl)->Append(x));
}

void VmStringBuilder::Clear()
{
    if (!beginCall())
        return;
    static_cast<ClsStringBuilder *>(m_impl)->Clear();
    endCall(true);
}

bool VmStringBuilder::GetAsString(VmString &out)
{
    if (!beginCall() || !out.getImpl())
        return false;
    static_cast<ClsStringBuilder *>(m_impl)->GetAsString(*out.getImpl());
    return endCall(true);
}

const char *VmStringBuilder::getAsString()
{
    VmString *s = nextResultString();
    if (!s || !GetAsString(*s))
        return nullptr;
    return rtnMbString(s);
}

bool VmStringBuilder::SetString(const char *text)
{
    if (!beginCall())
        return false;
    XString x;
    toXString(text, x);
    return endCall(static_cast<ClsStringBuilder *>(m_impl)->SetString(x));
}
