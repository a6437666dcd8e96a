// The frame of a method of the PKCS objects: the object's lock for the whole call, the full
// prologue on the object's own log (ClsBase::enterContextBase), the work on that log, and
// "Success." or "Failed." at the end.
//
//     bool ClsFoo::Load(DataBuffer &data)
//     { return clsMethod(*this, "Load", [&](LogBase &log) { return load(data, log); }); }
#pragma once

#include "api/ClsBase.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

template <class Cls, class Work>
bool clsMethod(Cls &obj, const char *name, Work work)
{
    CritSecExitor cs(&obj);
    LogContextExitor ctx(obj, name);
    bool ok = work(obj.mlog());
    obj.logSuccessFailure(ok);
    return ok;
}

// The same frame for a method that answers a new object (or null on failure).
template <class Cls, class Work>
auto clsObjectMethod(Cls &obj, const char *name, Work work) -> decltype(work(obj.mlog()))
{
    CritSecExitor cs(&obj);
    LogContextExitor ctx(obj, name);
    auto *result = work(obj.mlog());
    obj.logSuccessFailure(result != nullptr);
    return result;
}

} // namespace velmora
