// The forwarder of the XML handle (VmXml.cpp, VmXmlEdit.cpp): one call on a handle through the
// mechanism of api/HandleCall.h. A ClsXml is usable when its document magic is valid too.
#pragma once

#include "api/HandleCall.h"
#include "xml/ClsXml.h"
#include "xml/VmXml.h"

namespace velmora {

inline bool usableImpl(const ClsXml &x) { return x.checkXmlValidity(); }

inline HandleCall<VmXml, ClsXml> fwd(VmXml &h, const char *method = __builtin_FUNCTION())
{
    return forwardAs<ClsXml>(h, method);
}

} // namespace velmora
