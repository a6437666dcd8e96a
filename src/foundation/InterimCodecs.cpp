/*
 * Maps an encoding name to a numeric identifier and decodes text by such an identifier, appending
 * the bytes to the caller's buffer. The name is first reduced to a short lower-case key, then
 * compared by a chain of tests in which the first match wins, so narrow tests must stand before
 * the broad ones they overlap. Decoding covers fewer identifiers than the parser can return; the
 * others are logged and refused.
 */
#include "foundation/InterimCodecs.h"

#include <cstring>

#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SbTextUtil.h"
#include "foundation/StringBuffer.h"

namespace velmora {

int InterimCodecs::parseEncodingName(const char *name)
{
    if (!name) return 1;
    char s[64];
    size_t k = 0;
    // Dashes and spaces are dropped, so "Base64-URL" and "base64 url" both give the key base64url.
    // The bound leaves room for the NUL: a longer name is cut to 63 characters.
    for (const char *p = name; *p && k + 1 < sizeof(s); p++) {
        if (*p == '-' || *p == ' ') continue;
        s[k++] = (char)sbtext::asciiLower((unsigned char)*p);
    }
    s[k] = 0;
    // Trim remaining blanks (tabs, CR, LF).
    char *b = s;
    while (*b == '\t' || *b == '\r' || *b == '\n') b++;
    size_t l = strlen(b);
    while (l && (b[l - 1] == '\t' || b[l - 1] == '\r' || b[l - 1] == '\n')) b[--l] = 0;
    auto begins = [&](const char *pre) { return strncmp(b, pre, strlen(pre)) == 0; };
    auto has = [&](const char *sub) { return strstr(b, sub) != nullptr; };
    if (begins("base")) {
        if (has("32")) return 7;
        if (has("58")) return 17;
        if (has("url")) return 20;
        if (has("mime")) return 24;
        return 1;
    }
    if (strcmp(b, "q") == 0) return 15;
    if (strcmp(b, "b") == 0) return 16;
    if (strcmp(b, "qp") == 0 || begins("quoted")) return 2;
    // Must come before the general "hex" prefix test, which would answer 3 for these names too.
    if (strcmp(b, "hexlower") == 0 || strcmp(b, "hex_lower") == 0) return 25;
    if (begins("hex")) return 3;
    if (begins("url")) {
        if (strcmp(b, "url_rfc1738") == 0) return 11;
        if (strcmp(b, "url_rfc2396") == 0) return 12;
        if (strcmp(b, "url_rfc3986") == 0) return 13;
        if (strcmp(b, "url_oauth") == 0) return 14;
        return 4;
    }
    if (begins("ansi")) return 6;
    // "ascii" and "asc" alone mean 6; just the full key "ascii85" gives 26.
    if (begins("asc")) return strcmp(b, "ascii85") == 0 ? 26 : 6;
    if (begins("usasc")) return 6;
    if (begins("modbase")) return 10;
    if (begins("finger") || begins("thumb")) return 18;
    if (has("json")) return 22;
    if (has("declist")) return 23;
    if (has("uu")) return 8;
    if (begins("decimal")) return 19;
    if (begins("eda")) return 21;
    return 0;
}

bool InterimCodecs::decodeBinary(int encodingId, const char *text, size_t n, DataBuffer &out, LogBase &log)
{
    switch (encodingId) {
    case 1:
    case 24:
    case 10:
    case 20:
    {
        // The decoder replaces its output: decode apart, then append.
        DataBuffer tmp;
        if (!ContentCoding::decodeBase64ToDb(text, (unsigned)n, tmp) || !out.append(tmp)) {
            log.LogError("Invalid base64 text.");
            return false;
        }
        return true;
    }
    case 2: {
        ContentCoding cc;
        DataBuffer tmp;
        // Empty text skips the decoder and appends the still empty tmp. A failure here adds no log
        // entry, unlike the other cases.
        if (n && !cc.decodeQuotedPrintable(text, (unsigned)n, tmp))
            return false;
        return out.append(tmp);
    }
    case 3:
    case 25:
        if (!StringBuffer::hexStringToBinary2(text, (unsigned)n, out)) {
            log.LogError("Invalid hexadecimal text.");
            return false;
        }
        return true;
    default:
        log.LogError("Encoding not yet supported.");
        log.LogDataLong("encodingId", encodingId);
        return false;
    }
}

} // namespace velmora
