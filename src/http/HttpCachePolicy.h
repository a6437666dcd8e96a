// HttpCachePolicy: when the quick exchange answers a GET from the disk cache, when a stored
// entry is fresh, how an expired one is revalidated, and which responses are stored with
// which expiry.
//
// Storing (RFC 9111 section 3, 5.2.2): Cache-Control is read as a list of directives; any
// no-store, no-cache, max-age=0 or s-maxage=0 stops the storing, as each does on its own
// (unless IgnoreNoCache). Expiry: max-age (when not 0) wins over Expires (RFC 9111 section
// 5.3), then Expires, then the Last-Modified heuristic, then DefaultFreshPeriod (at least
// 600 s). Revalidation (RFC 9110 section 13.1): If-None-Match with the stored ETag, else
// If-Modified-Since with the cached header's Last-Modified value; an entry with neither is
// fetched unconditionally. A 304 takes its own Cache-Control and Expires first and the cached
// header's only for what it does not carry (RFC 9111 section 4.3.4).
//
// Dates are local times as OLE automation dates (days as a double). Cache problems never fail
// a request: they read as no hit or "Cache not updated.".
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class HttpControl;
class HttpResponseHeader;
class HttpResult;
class LogBase;

class HttpCachePolicy {
public:
    virtual ~HttpCachePolicy() {}

    // Looks the key up; true on a hit, fresh or expired. header: the stored response header
    // text; lastModified: its Last-Modified value (empty when none).
    static bool checkHttpCache(const char *key, HttpControl &ctl, StringBuffer &header, DataBuffer &body, bool &expired,
                               StringBuffer &etag, StringBuffer &lastModified, double &expiryOle, LogBase &log);
    // The expiry of a response, from now.
    static bool calcExpireDateTime(HttpControl &ctl, HttpResponseHeader &hdr, double &expiryOle, LogBase &log);
    // The expiry of a 304 answer: its own fields first, then those of the cached header text.
    static bool calcExpireAfter304(HttpControl &ctl, HttpResponseHeader &reply, const char *cachedHeader,
                                   double &expiryOle, LogBase &log);
    // The rule table itself, with the clock given (local OLE date) and each field's value
    // (empty when absent).
    static double expiryAt(HttpControl &ctl, double nowOle, const char *expires, const char *cacheControl,
                           const char *lastModified);
    // True when the response may be stored (the directive rules; IgnoreNoCache not applied).
    // reason receives the log line of the refusal.
    static bool storingAllowed(const char *cacheControl, const char *pragma, const char *expires, const char **reason);
    // The delta-seconds of a directive ("max-age", "s-maxage") in a Cache-Control value; -1
    // when absent or unreadable.
    static long long directiveSeconds(const char *cacheControl, const char *name);
    // Stores the response when the rules allow.
    static bool updateNewCache(HttpControl &ctl, HttpResult &result, const DataBuffer &body, const char *key,
                               LogBase &log);
    static bool isCached(const char *key, HttpControl &ctl, LogBase &log);
    // An RFC 822 date text as a local OLE date; false when it does not read.
    static bool rfc822ToLocalOle(const char *text, double &out);
    static void oleToRfc822(double ole, StringBuffer &out);
    // The test clock: when non-zero it replaces the current local time.
    static void setClockForTesting(double nowOle);
    static double now();
};

} // namespace velmora
