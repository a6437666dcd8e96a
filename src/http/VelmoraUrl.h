// The HTTP client's URL operations (VelmoraUrl, UrlParts) are kept in the socket layer, which
// splits URLs too; see net/VelmoraUrl.h.
#pragma once

#include "net/VelmoraUrl.h"
