// VelmoraUrl: URL helpers of the HTTP client: the host name of an http or https URL, and the
// split of an HTTP URL into host, port, user information, path, query and fragment.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;

class VelmoraUrl {
public:
    virtual ~VelmoraUrl() {}

    // Clears out and appends the host name of the URL: the text after "http://" or
    // "https://" (any case; a URL without a scheme is read from its start), without user
    // information, port, path, query or fragment, and without the brackets of an IPv6
    // literal. False for another scheme or an empty host.
    static bool getHttpUrlHostname(const char *url, StringBuffer &out);

    // Splits "scheme://[user[:password]@]host[:port][/path][?query][#fragment]". The scheme
    // may be missing (http assumed). port holds the default on entry and is replaced by an
    // explicit port, or by 443 for an https URL that names none while the default is 80.
    // The path is "/" when the URL has none. ssl tells whether the scheme is https. IPv6
    // hosts are written in brackets; the brackets are removed. False for an empty host or a
    // port that is not a number from 1 to 65535.
    static bool crackHttpUrl(const char *url, StringBuffer &host, int &port, StringBuffer &login,
                             StringBuffer &password, StringBuffer &path, StringBuffer &query, StringBuffer &fragment,
                             bool &ssl, LogBase &log);
};

} // namespace velmora
