#include "api/VmStringTable.h"

#include <new>

#include "api/ClsStringBuilder.h"
#include "api/ClsStringTable.h"
#include "api/HandleCall.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"

using velmora::ClsStringTable;

namespace {

// The forwarder of one call on h (see HandleCall.h).
velmora::HandleCall<VmStringTable, ClsStringTable> fwd(VmStringTable &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsStringTable>(h, method);
}

} // namespace

VmStringTable::VmStringTable()
{
    if (ClsStringTable *t = ClsStringTable::createNewCls())
        adoptImpl(t, t);
}

VmStringTable::VmStringTable(const VmStringTable &) : VmMultiByteBase() {}
VmStringTable::~VmStringTable() {}

VmStringTable *VmStringTable::createNew() { return new (std::nothrow) VmStringTable(); }

int VmStringTable::get_Count() { return fwd(*this).read(0, &ClsStringTable::get_Count); }
void VmStringTable::Clear() { fwd(*this).action(&ClsStringTable::Clear); }
bool VmStringTable::Append(const char *str) { return fwd(*this).status(&ClsStringTable::Append, str); }
bool VmStringTable::StringAt(int index, VmString &out)
{
    return fwd(*this).status(&ClsStringTable::StringAt, index, out);
}

const char *VmStringTable::stringAt(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringTable::StringAt, index);
}

int VmStringTable::IntAt(int index) { return fwd(*this).read(-1, &ClsStringTable::IntAt, index); }

int VmStringTable::FindSubstring(int startIndex, const char *substr, bool caseSensitive)
{
    return fwd(*this).read(-1, &ClsStringTable::FindSubstring, startIndex, substr, caseSensitive);
}

bool VmStringTable::AppendFromFile(int maxLineLen, const char *charset, const char *path)
{
    return fwd(*this).status(&ClsStringTable::AppendFromFile, maxLineLen, charset, path);
}

bool VmStringTable::AppendFromSb(VmStringBuilder &sb) { return fwd(*this).status(&ClsStringTable::AppendFromSb, sb); }

bool VmStringTable::SaveToFile(const char *charset, const char *path)
{
    return fwd(*this).status(&ClsStringTable::SaveToFile, charset, path);
}

bool VmStringTable::SplitAndAppend(const char *text, const char *delimiter, bool exceptDoubleQuoted, bool exceptEscaped)
{
    return fwd(*this).status(&ClsStringTable::SplitAndAppend, text, delimiter, exceptDoubleQuoted, exceptEscaped);
}
