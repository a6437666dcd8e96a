// The parsed URL of a request (UrlObject) is kept in the socket layer, which parses a URL
// passed as a host name too; see net/UrlObject.h.
#pragma once

#include "net/UrlObject.h"
