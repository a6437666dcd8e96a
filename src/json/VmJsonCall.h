// The forwarders of the JSON handles (VmJsonObject.cpp, VmJsonArray.cpp, VmJsonHandleArgs.cpp):
// one call on a handle, through the mechanism of api/HandleCall.h.
#pragma once

#include "api/HandleCall.h"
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

} // namespace velmora
