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

// The source of a copy method (AppendObjectCopy, AppendArrayItems, ...) as it is read. A source
// in the destination's own document (the destination itself, or an object that contains it)
// is first copied into a document of its own, held by hold: the copy then reads all of it
// before the destination grows, and does what it does when given a copy. Any other source,
// or one that cannot be copied aside (memory), is answered as it is.
inline ClsJsonObject &copySource(const _clsJsonMixin &dst, ClsJsonObject &src, _clsOwner &hold)
{
    if (!dst.sharesDocWith(src))
        return src;
    ClsJsonObject *aside = ClsJsonObject::createNewCls();
    hold.m_obj = aside;
    LogNull log;
    return aside && aside->appendCopyMembers(src, log) ? *aside : src;
}

inline ClsJsonArray &copySource(const _clsJsonMixin &dst, ClsJsonArray &src, _clsOwner &hold)
{
    if (!dst.sharesDocWith(src))
        return src;
    ClsJsonArray *aside = ClsJsonArray::createNewCls();
    hold.m_obj = aside;
    LogNull log;
    return aside && aside->appendArrayItems2(src, log) ? *aside : src;
}

} // namespace velmora
