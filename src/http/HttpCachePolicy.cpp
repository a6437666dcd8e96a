// The caching policy of the quick exchange (see HttpCachePolicy.h).
#include "http/HttpCachePolicy.h"

#include <atomic>
#include <cstring>
#include <string>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/ClsCache.h"
#include "http/HttpControl.h"
#include "http/HttpResponseHeader.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

// Decides whether a response may be cached and until when, and moves entries in and out of the
// cache held by HttpControl. updateNewCache checks the status and directives, gets the expiry and
// writes one entry: a 4-byte little-endian body offset, the header text, then the body.
// checkHttpCache reads that same layout back, so the two must change together. Fresh responses and
// 304 replies both get their expiry from expiryAt. Times are OLE dates, counted in days, and now()
// reads this process-wide override first.
std::atomic<double> g_testClock(0.0);

const double kSecondsPerDay = 86400.0;

// Every field of that name joined with ", " (a list field may be split over several lines,
// RFC 9110 section 5.3).
void joinedField(HttpResponseHeader &hdr, const char *name, StringBuffer &out)
{
    out.clear();
    MimeHeader &f = hdr.fields();
    int n = f.getNumFields();
    StringBuffer fname, value;
    for (int i = 0; i < n; ++i) {
        fname.clear();
        if (!f.getFieldNameUtf8(i, fname) || !fname.equalsIgnoreCase(name))
            continue;
        value.clear();
        f.getFieldValueUtf8(i, value);
        value.trim2();
        // Empty values are skipped so that no stray separator appears: "max-age=60", "" and
        // "private" give "max-age=60, private".
        if (!value.getSize())
            continue;
        if (out.getSize())
            out.append(", ");
        out.append(value);
    }
}

// Reads a field that is expected once, trimmed; out is cleared first so nothing from an earlier
// use remains. List fields go through joinedField instead.
void fieldValue(HttpResponseHeader &hdr, const char *name, StringBuffer &out)
{
    out.clear();
    hdr.getHeaderFieldUtf8(name, out);
    out.trim2();
}

// Splits a Cache-Control value into its directives, each lower-cased name with its value
// (quotes removed), and calls fn for each; fn returns false to stop.
template <typename Fn>
void forEachDirective(const char *cc, Fn fn)
{
    if (!cc)
        return;
    const char *p = cc;
    while (*p) {
        // Skipping runs of commas and blanks makes empty list elements vanish. As an example of
        // the whole loop, Max-Age="60", private calls fn with ("max-age", "60") and then
        // ("private", "").
        while (*p == ' ' || *p == '\t' || *p == ',')
            ++p;
        if (!*p)
            break;
        std::string name, value;
        while (*p && *p != '=' && *p != ',') {
            if (*p != ' ' && *p != '\t')
                name += (char)((*p >= 'A' && *p <= 'Z') ? *p + 32 : *p);
            ++p;
        }
        if (*p == '=') {
            ++p;
            while (*p == ' ' || *p == '\t')
                ++p;
            // Inside quotes a comma belongs to the value, so private="a, b" stays one directive.
            // Whatever stands between the closing quote and the next comma is dropped.
            if (*p == '"') {
                ++p;
                while (*p && *p != '"')
                    value += *p++;
                if (*p == '"')
                    ++p;
                while (*p && *p != ',')
                    ++p;
            } else {
                while (*p && *p != ',') {
                    if (*p != ' ' && *p != '\t')
                        value += *p;
                    ++p;
                }
            }
        }
        if (!fn(name, value))
            return;
    }
}

} // namespace

// Setting 0 gives the real clock back, because now() takes 0 as "no override".
void HttpCachePolicy::setClockForTesting(double nowOle) { g_testClock.store(nowOle); }

double HttpCachePolicy::now()
{
    double t = g_testClock.load();
    return t != 0.0 ? t : ClsCache::nowOle();
}

bool HttpCachePolicy::rfc822ToLocalOle(const char *text, double &out)
{
    out = 0.0;
    if (!text)
        return false;
    StringBuffer s(text);
    s.trim2();
    if (!s.getSize())
        return false;
    VelmoraSysTime t;
    LogNull quiet;
    if (!t.setFromRfc822String(s.getString(), quiet))
        return false;
    out = t.toOleDate(true);
    // A result of exactly 2.0 counts as failure although out already holds it, so callers must go
    // by the return value and not by out.
    return out != 2.0;
}

// Leaves out empty when the date cannot be converted.
void HttpCachePolicy::oleToRfc822(double ole, StringBuffer &out)
{
    out.clear();
    VelmoraSysTime t;
    if (t.fromOleDate(true, ole))
        t.getRfc822String(out);
}

// Returns -1 when the directive is absent, has no value or holds a non-digit. The first directive
// of that name settles the result, so "max-age=60, max-age=5" gives 60. Pass name in lower case,
// since the parsed names are lower-cased.
long long HttpCachePolicy::directiveSeconds(const char *cacheControl, const char *name)
{
    long long result = -1;
    forEachDirective(cacheControl, [&](const std::string &n, const std::string &v) {
        if (n != name)
            return true;
        // delta-seconds = 1*DIGIT; a too large value is taken as the largest (RFC 9111
        // section 1.2.2).
        if (v.empty())
            return false;
        long long secs = 0;
        for (char c : v) {
            if (c < '0' || c > '9')
                return false;
            // Accumulation stops once the cap is reached, so a long digit string cannot overflow,
            // yet the loop still checks the remaining characters. 9999999999 is gathered in full
            // and then cut to 2147483648.
            if (secs < 2147483648LL)
                secs = secs * 10 + (c - '0');
        }
        result = secs > 2147483648LL ? 2147483648LL : secs;
        return false;
    });
    return result;
}

bool HttpCachePolicy::storingAllowed(const char *cacheControl, const char *pragma, const char *expires,
                                     const char **reason)
{
    static const char *const kDirective = "Not updating cache because of cache-control directive";
    bool stop = false;
    forEachDirective(cacheControl, [&](const std::string &n, const std::string &v) {
        // The value of no-cache is not looked at, so a form with a field list also blocks storing.
        // Quotes are already stripped, so max-age="0" matches as well.
        if (n == "no-store" || n == "no-cache" || ((n == "max-age" || n == "s-maxage") && v == "0"))
            stop = true;
        return !stop;
    });
    if (stop) {
        *reason = kDirective;
        return false;
    }
    StringBuffer p(pragma ? pragma : "");
    p.removeCharOccurances(' ');
    if (p.equalsIgnoreCase("no-cache")) {
        *reason = "Not updating cache because of no-cache pragma";
        return false;
    }
    StringBuffer e(expires ? expires : "");
    e.trim2();
    // Only the literal 0 refuses here; an Expires date in the past does not stop storing.
    if (e.equals("0")) {
        *reason = "Not updating cache because of Expires=0 header";
        return false;
    }
    *reason = nullptr;
    return true;
}

// Tries the sources in order: a positive max-age, Expires, the Last-Modified heuristic, then the
// default period. The last one needs no header, so there is always a result.
double HttpCachePolicy::expiryAt(HttpControl &ctl, double nowOle, const char *expires, const char *cacheControl,
                                 const char *lastModified)
{
    const CacheControl &cc = ctl.m_cacheControl;
    // max-age overrides Expires (RFC 9111 section 5.3).
    long long maxAge = directiveSeconds(cacheControl, "max-age");
    // A max-age of 43200 gives now plus 0.5 day. Zero and -1 (absent or malformed) fall through to
    // Expires.
    if (maxAge > 0)
        return nowOle + (double)maxAge / kSecondsPerDay;
    double d = 0.0;
    if (rfc822ToLocalOle(expires, d)) {
        // With the flag set, an Expires more than 365 days before now is passed over and the later
        // rules apply; dates in the future are still taken.
        if (!cc.m_ignoreFarExpires || d >= nowOle - 365.0)
            return d;
    }
    // Freshness is a percentage of the document's age: with a factor of 25 and a change 8 days
    // ago, it lasts 2 days. A Last-Modified at or after now is skipped, as it would give no
    // positive lifetime.
    if (cc.m_freshnessAlgorithm == 1 && rfc822ToLocalOle(lastModified, d) && d < nowOle)
        return nowOle + ((double)cc.m_lmFactor / 100.0) * (nowOle - d);
    double minutes = (double)cc.m_defaultFreshPeriod;
    // Ten minutes is the floor, so a configured period of 0 or 3 still gives 10.
    if (minutes < 10.0)
        minutes = 10.0;
    return nowOle + minutes * 60.0 / kSecondsPerDay;
}

// The result is true in every case, because expiryAt falls back to the default period when no
// header helps.
bool HttpCachePolicy::calcExpireDateTime(HttpControl &ctl, HttpResponseHeader &hdr, double &expiryOle, LogBase &log)
{
    (void)log;
    StringBuffer expires, cc, lm;
    fieldValue(hdr, "Expires", expires);
    joinedField(hdr, "Cache-Control", cc);
    fieldValue(hdr, "Last-Modified", lm);
    expiryOle = expiryAt(ctl, now(), expires.getString(), cc.getString(), lm.getString());
    return true;
}

bool HttpCachePolicy::calcExpireAfter304(HttpControl &ctl, HttpResponseHeader &reply, const char *cachedHeader,
                                         double &expiryOle, LogBase &log)
{
    HttpResponseHeader cached;
    LogNull quiet;
    // A null or unparsable stored header is not an error: parsing is quiet and its result is not
    // checked, so the 304's own fields are used with whatever was read.
    cached.setRhFromCachedResponseHeader(cachedHeader ? cachedHeader : "", quiet);
    StringBuffer expires, cc, lm;
    fieldValue(reply, "Expires", expires);
    joinedField(reply, "Cache-Control", cc);
    fieldValue(reply, "Last-Modified", lm);
    // A field the 304 does not carry comes from the stored header. The pair of freshness
    // fields is taken together: the stored Expires is not used when the 304 sends max-age.
    if (!cc.getSize() && !expires.getSize()) {
        fieldValue(cached, "Expires", expires);
        joinedField(cached, "Cache-Control", cc);
    } else if (!cc.getSize()) {
        // The 304 brought Expires but no Cache-Control. Since expiryAt tries max-age first, a
        // positive stored max-age still takes precedence over that Expires.
        joinedField(cached, "Cache-Control", cc);
    }
    if (!lm.getSize())
        fieldValue(cached, "Last-Modified", lm);
    (void)log;
    expiryOle = expiryAt(ctl, now(), expires.getString(), cc.getString(), lm.getString());
    return true;
}

// Returns true for an expired entry too, so callers must look at expired before using the body.
// etag and expiryOle are filled only in the expired case; on a fresh hit they stay empty and 0.
bool HttpCachePolicy::checkHttpCache(const char *key, HttpControl &ctl, StringBuffer &header, DataBuffer &body,
                                     bool &expired, StringBuffer &etag, StringBuffer &lastModified, double &expiryOle,
                                     LogBase &log)
{
    LogContextExitor ctx(log, "checkHttpCache");
    header.clear();
    body.clear();
    expired = false;
    etag.clear();
    lastModified.clear();
    expiryOle = 0.0;
    ClsCache *cache = ctl.getCache();
    if (!cache || !key)
        return false;
    DataBuffer entry;
    // An entry of 20 bytes or fewer counts as a miss, which also guarantees that the four offset
    // bytes below exist.
    if (!cache->fetchFromCache(key, entry, log) || entry.getSize() <= 20)
        return false;
    const unsigned char *p = entry.getData2();
    int32_t b = (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
    // The offset counts from the start of the entry, so it cannot be below 4. One with its top bit
    // set turns negative and fails here too. For a 100-byte entry 4 to 96 is accepted, which keeps
    // both lengths below from going negative.
    if (b < 4 || (long long)b > (long long)entry.getSize() - 4) {
        log.LogError("Bad offset in cache file");
        log.LogDataLong("cacheEntryOffset", (long)b);
        log.LogDataLong("cacheEntrySize", (long)entry.getSize());
        return false;
    }
    header.appendN((const char *)p + 4, (unsigned)(b - 4));
    body.append(p + b, entry.getSize() - (unsigned)b);
    HttpResponseHeader parsed;
    LogNull quiet;
    // Parsed only to get Last-Modified; if it fails, that field stays empty and the hit still
    // stands.
    if (parsed.setRhFromCachedResponseHeader(header.getString(), quiet)) {
        fieldValue(parsed, "Last-Modified", lastModified);
    }
    // These getters take no key and describe the cache object's latest fetch, so they must be read
    // before it fetches anything else.
    if (cache->get_LastHitExpired()) {
        log.LogInfo("cache entry expired.");
        expired = true;
        cache->get_LastEtagFetchedSb(etag);
        expiryOle = cache->get_LastExpirationFetchedOle();
        log.LogDataSb("expiredEtag", etag);
        StringBuffer when;
        oleToRfc822(expiryOle, when);
        log.LogDataSb("expiredDateTime", when);
    }
    log.LogInfo("cache hit.");
    return true;
}

bool HttpCachePolicy::updateNewCache(HttpControl &ctl, HttpResult &result, const DataBuffer &body, const char *key,
                                     LogBase &log)
{
    if (!ctl.m_cacheControl.m_updateCache)
        return false;
    LogContextExitor ctx(log, "updateCache");
    HttpResponseHeader &hdr = result.m_responseHeader;
    int status = hdr.getStatusCode();
    // Only a 200 is stored. A 304 is refused as well, but without logging its code.
    if (status != 200) {
        if (status != 304)
            log.LogDataLong("statusCode", status);
        log.LogInfo("Not updating cache because status code != 200");
        return false;
    }
    // m_ignoreNoCache skips all three refusal checks, but the expiry is still computed from the
    // same headers.
    if (!ctl.m_cacheControl.m_ignoreNoCache) {
        StringBuffer cc, pragma, expires;
        joinedField(hdr, "Cache-Control", cc);
        fieldValue(hdr, "Pragma", pragma);
        fieldValue(hdr, "Expires", expires);
        const char *reason = nullptr;
        if (!storingAllowed(cc.getString(), pragma.getString(), expires.getString(), &reason)) {
            log.LogInfo(reason);
            return false;
        }
    }
    log.LogData("UrlToCache", key);
    StringBuffer etag;
    hdr.getHeaderFieldUtf8("ETag", etag);
    log.LogDataSb("Etag", etag);
    double expiry = 0.0;
    calcExpireDateTime(ctl, hdr, expiry, log);
    StringBuffer when;
    oleToRfc822(expiry, when);
    log.LogDataSb("NewExpireTime", when);

    StringBuffer charset;
    hdr.getCharset(charset);
    // 65001 is UTF-8; it stays in force when the response names no charset or one that has no
    // known code page.
    int codePage = 65001;
    if (charset.getSize()) {
        XString cs;
        cs.setFromUtf8(charset.getString());
        int cp = XString::charsetToCodePage(cs);
        if (cp > 0)
            codePage = cp;
    }
    StringBuffer hdrText;
    hdr.getHeader(hdrText, codePage, log);
    DataBuffer entry;
    // Reserves room for the body offset, which is filled in once the entry is complete.
    unsigned char zero[4] = {0, 0, 0, 0};
    entry.append(zero, 4);
    entry.append((const unsigned char *)hdrText.getString(), hdrText.getSize());
    entry.append(body);
    // A header of 300 bytes gives 304, stored as the bytes 30 01 00 00 in hex. checkHttpCache
    // takes the header from 4 up to this offset and the body from there on.
    uint32_t off = 4 + hdrText.getSize();
    // Taken after the last append, since growing the buffer may move its storage.
    unsigned char *w = entry.getData2();
    w[0] = (unsigned char)(off & 0xFF);
    w[1] = (unsigned char)((off >> 8) & 0xFF);
    w[2] = (unsigned char)((off >> 16) & 0xFF);
    w[3] = (unsigned char)((off >> 24) & 0xFF);
    ClsCache *cache = ctl.getCache();
    // Without a cache object nothing is saved, and the method logs that and returns false.
    bool ok = cache && cache->saveToCache2(key, expiry, etag.getString(), entry, log);
    log.LogInfo(ok ? "Cache updated." : "Cache not updated.");
    return ok;
}

// A missing cache or a null key counts as not cached; the entry itself is not read here.
bool HttpCachePolicy::isCached(const char *key, HttpControl &ctl, LogBase &log)
{
    (void)log;
    ClsCache *cache = ctl.getCache();
    return cache && key && cache->isCachedUtf8(key);
}

} // namespace velmora
