// pinHandleArg: the implementation object of another handle passed to a handle method,
// checked and pinned for the call. Shared by the handle classes whose methods take another
// handle (a string builder, a string table, another secure string, ...).
#pragma once

#include "api/ClsBase.h"

namespace velmora {

// The implementation object of h (as Cls) when it is present and valid, with holder taking a
// reference to it so it outlives the call even when the other handle is destroyed meanwhile;
// null (holder untouched) otherwise.
template <class Cls, class Handle>
Cls *pinHandleArg(Handle &h, _clsBaseHolder &holder)
{
    Cls *c = static_cast<Cls *>(h.getImpl());
    if (!c || !c->checkObjectValidity())
        return nullptr;
    holder.holdReference(c);
    return c;
}

} // namespace velmora
