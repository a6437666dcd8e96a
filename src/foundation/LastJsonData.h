// The JSON object behind a log's last-JSON data (the facts of the current call that the
// application reads as LastJsonData): the JSON subsystem's ClsJsonObject
// (json/ClsJsonObject.h), which the log reaches against the subsystem order. Only the
// type is named here; the log's implementation and the users of the object include the
// JSON header.
#pragma once

#include "foundation/RefCountedObject.h"

namespace velmora {

class ClsJsonObject;

// The type the log holds.
typedef ClsJsonObject LastJsonObject;

} // namespace velmora
