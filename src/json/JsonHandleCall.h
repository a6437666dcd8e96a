// The forwarders of the JSON handles (VmJsonObject.cpp, VmJsonArray.cpp, VmJsonHandleArgs.cpp):
// one call on a handle, through the mechanism of api/HandleCall.h.
#pragma once

#include "api/HandleCall.h"
#include "foundation/LogBase.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonArray.h"
#include "json/VmJsonObject.h"

namespace velmora {

inline HandleCall<VmJsonObject, ClsJsonObject> fwd(VmJsonObject &h, const char *method = __builtin_FUNCTION())
{
    return forwardAs<ClsJsonObject>(h, method);
}

inline HandleCall<VmJsonArray, ClsJsonArray> fwd(VmJsonArray &h, const char *method = __builtin_FUNCTION())
{
    return forwardAs<ClsJsonArray>(h, method);
}

// Fills aside with copies of src's members (an object) or items (an array).
inline bool copyInto(ClsJsonObject &aside, ClsJsonObject &src, LogBase &log)
{
    return aside.appendCopyMembers(src, log);
}

inline bool copyInto(ClsJsonArray &aside, ClsJsonArray &src, LogBase &log)
{
    return aside.appendArrayItems2(src, log);
}

// The source of a copy method (AppendObjectCopy, AppendArrayItems, ...) as it is read. A source
// in the destination's own document (the destination itself, or an object that contains it)
// is first copied into a document of its own, held by hold: the copy then reads all of it
// before the destination grows, and does what it does when given a copy. Any other source,
// or one that cannot be copied aside (memory), is answered as it is.
template <class Cls>
Cls &copySource(const _clsJsonMixin &dst, Cls &src, _clsOwner &hold)
{
    if (!dst.sharesDocWith(src))
        return src;
    Cls *aside = Cls::createNewCls();
    hold.m_obj = aside;
    LogNull log;
    return aside && copyInto(*aside, src, log) ? *aside : src;
}

} // namespace velmora
