#include "api/VmStringTable.h"

#include <new>

#include "api/ClsStringBuilder.h"
#include "api/ClsStringTable.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "foundation/XString.h"

using velmora::ClsStringBuilder;
using velmora::ClsStringTable;
using velmora::XString;

namespace {

ClsStringTable *asTable(void *impl) { return static_cast<ClsStringTable *>(impl); }

} // namespace

VmStringTable::VmStringTable()
{
    if (ClsStringTable *t = ClsStringTable::createNewCls())
        adoptImpl(t, t);
}

VmStringTable::VmStringTable(const VmStringTable &) : VmMultiByteBase() {}
VmStringTable::~VmStringTable() {}

VmStringTable *VmStringTable::createNew()
{
    return new (std::nothrow) VmStringTable();
}

int VmStringTable::get_Count()
{
    return validBase() ? asTable(m_impl)->get_Count() : 0;
}

void VmStringTable::Clear()
{
    if (!beginCall())
        return;
    asTable(m_impl)->Clear();
    endCall(true);
}

bool VmStringTable::Append(const char *str)
{
    if (!beginCall())
        return false;
    XString x;
    toXString(str, x);
    return endCall(asTable(m_impl)->Append(x));
}

bool VmStringTable::StringAt(int index, VmString &out)
{
    if (!beginCall() || !out.getImpl())
        return false;
    return endCall(asTable(m_impl)->StringAt(index, *out.getImpl()));
}

const char *VmStringTable::stringAt(int index)
{
    VmString *s = nextResultString();
    if (!s || !StringAt(index, *s))
        return nullptr;
    return rtnMbString(s);
}

int VmStringTable::IntAt(int index)
{
    return validBase() ? asTable(m_impl)->IntAt(index) : -1;
}

int VmStringTable::FindSubstring(int startIndex, const char *substr, bool caseSensitive)
{
    if (!validBase())
        return -1;
    XString x;
    toXString(substr, x);
    return asTable(m_impl)->FindSubstring(startIndex, x, caseSensitive);
}

bool VmStringTable::AppendFromFile(int maxLineLen, const char *charset, const char *path)
{
    if (!beginCall())
        return false;
    XString c, p;
    toXString(charset, c);
    toXString(path, p);
    return endCall(asTable(m_impl)->AppendFromFile(maxLineLen, c, p));
}

bool VmStringTable::AppendFromSb(VmStringBuilder &sb)
{
    if (!beginCall())
        return false;
    ClsStringBuilder *b = static_cast<ClsStringBuilder *>(sb.getImpl());
    if (!b || !b->checkObjectValidity())
        return false;
    velmora::_clsBaseHolder pin;
    pin.holdReference(b);
    return endCall(asTable(m_impl)->AppendFromSb(*b));
}

bool VmStringTable::SaveToFile(const char *charset, const char *path)
{
    if (!beginCall())
        return false;
    XString c, p;
    toXString(charset, c);
    toXString(path, p);
    return endCall(asTable(m_impl)->SaveToFile(c, p));
}

bool VmStringTable::SplitAndAppend(const char *text, const char *delimiter, bool exceptDoubleQuoted,
                                   bool exceptEscaped)
{
    if (!beginCall())
        return false;
    XString t, d;
    toXString(text, t);
    toXString(delimiter, d);
    return endCall(asTable(m_impl)->SplitAndAppend(t, d, exceptDoubleQuoted, exceptEscaped));
}
