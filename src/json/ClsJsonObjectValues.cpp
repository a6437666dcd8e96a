// The JSON object's members that take the API's binary data object. The object's bytes are
// copied out (or the result appended) under the data object's own lock, and the JSON member
// runs on the copy, so this object's lock and the data object's are never held together.
#include "api/ClsBinData.h"
#include "foundation/DataBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "json/ClsJsonObject.h"

namespace velmora {

namespace {

bool copyBytes(ClsBinData &bd, DataBuffer &out)
{
    CritSecExitor cs(&bd);
    return out.append(bd.bytes());
}

} // namespace

bool ClsJsonObject::LoadBd(ClsBinData &bd)
{
    DataBuffer bytes;
    return copyBytes(bd, bytes) && LoadBd(bytes);
}

bool ClsJsonObject::EmitBd(ClsBinData &bd)
{
    DataBuffer bytes;
    return EmitBd(bytes) && bd.AppendBinary(bytes);
}

bool ClsJsonObject::BytesOf(XString &path, XString &encoding, ClsBinData &bd)
{
    DataBuffer bytes;
    return BytesOf(path, encoding, bytes) && bd.AppendBinary(bytes);
}

bool ClsJsonObject::UpdateBd(XString &path, XString &encoding, ClsBinData &bd)
{
    DataBuffer bytes;
    return copyBytes(bd, bytes) && UpdateBd(path, encoding, bytes);
}

} // namespace velmora
