// VelmoraUrl: splitting an HTTP URL into its parts.
#pragma once

namespace velmora {

class LogBase;
class StringBuffer;

class VelmoraUrl {
public:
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
