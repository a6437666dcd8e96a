// VelmoraUrl: URL helpers of the HTTP client. So far the host name of an http or https URL;
// the HTTP client adds its URL parsing here.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class VelmoraUrl {
public:
    virtual ~VelmoraUrl() {}

    // Clears out and appends the host name of the URL: the text after "http://" or
    // "https://" (any case; a URL without a scheme is read from its start), without user
    // information, port, path, query or fragment, and without the brackets of an IPv6
    // literal. False for another scheme or an empty host.
    static bool getHttpUrlHostname(const char *url, StringBuffer &out);
};

} // namespace velmora
