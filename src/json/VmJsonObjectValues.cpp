// VmJsonObject's members that take the binary data handle VmBinData.
#include "api/ClsBinData.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonObject.h"

using velmora::ClsBinData;
using velmora::ClsJsonObject;
using velmora::XString;

namespace {

// The binary data forms of members that also have a byte-buffer form.
typedef bool (ClsJsonObject::*PathBdFn)(XString &, XString &, ClsBinData &);
typedef bool (ClsJsonObject::*BdFn)(ClsBinData &);

} // namespace

bool VmJsonObject::BytesOf(const char *jsonPath, const char *encoding, VmBinData &bd)
{
    return velmora::forwardTo(*this, impl()).status(static_cast<PathBdFn>(&ClsJsonObject::BytesOf), jsonPath, encoding, bd);
}

bool VmJsonObject::UpdateBd(const char *jsonPath, const char *encoding, VmBinData &bd)
{
    return velmora::forwardTo(*this, impl()).status(static_cast<PathBdFn>(&ClsJsonObject::UpdateBd), jsonPath, encoding, bd);
}

bool VmJsonObject::EmitBd(VmBinData &bd)
{
    return velmora::forwardTo(*this, impl()).status(static_cast<BdFn>(&ClsJsonObject::EmitBd), bd);
}

bool VmJsonObject::LoadBd(VmBinData &bd)
{
    return velmora::forwardTo(*this, impl()).status(static_cast<BdFn>(&ClsJsonObject::LoadBd), bd);
}
