// VmXml's members that take the value handles VmStringBuilder and VmBinData.
#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmStringBuilder.h"
#include "xml/ClsXml.h"
#include "xml/VmXml.h"

using velmora::ClsBinData;
using velmora::ClsStringBuilder;
using velmora::ClsXml;
using velmora::XString;

namespace {

// The default argument is evaluated at the call site, so method receives the name of the calling
// VmXml member, "LoadSb" for a call made in LoadSb. Call this directly from the member: a helper
// in between would pass its own name instead.
velmora::HandleCall<VmXml, ClsXml> fwd(VmXml &h, const char *method = __builtin_FUNCTION())
{
    // The cast has no run-time check, so it relies on getImpl() giving the ClsXml behind this
    // handle.
    return velmora::forwardTo(h, static_cast<ClsXml *>(h.getImpl()), method);
}

// The builder forms of the two members that also have a text form.
typedef bool (ClsXml::*ContentSbFn)(XString &, ClsStringBuilder &);
typedef bool (ClsXml::*TraversalFn)(ClsStringBuilder &);

} // namespace

bool VmXml::LoadSb(VmStringBuilder &sb, bool autoTrim) { return fwd(*this).status(&ClsXml::LoadSb, sb, autoTrim); }
bool VmXml::LoadBd(VmBinData &bd, bool autoTrim) { return fwd(*this).status(&ClsXml::LoadBd, bd, autoTrim); }
bool VmXml::GetXmlSb(VmStringBuilder &sb) { return fwd(*this).status(&ClsXml::GetXmlSb, sb); }
bool VmXml::GetXmlBd(VmBinData &bd) { return fwd(*this).status(&ClsXml::GetXmlBd, bd); }

bool VmXml::GetChildContentSb(const char *path, VmStringBuilder &sb)
{
    // An overloaded member name has no single type; the cast picks the form that writes to a
    // ClsStringBuilder.
    return fwd(*this).status(static_cast<ContentSbFn>(&ClsXml::GetChildContentSb), path, sb);
}

bool VmXml::NextInTraversal2(VmStringBuilder &state)
{
    return fwd(*this).read(false, static_cast<TraversalFn>(&ClsXml::NextInTraversal2), state);
}
