// HttpDigestMd5: the answer to an HTTP Digest challenge (RFC 2617, RFC 7616) with the MD5 and
// MD5-sess algorithms and the quality of protection "auth" or none. Stateless: every call
// draws a fresh client nonce and the nonce count is always 00000001.
//
// Reading the challenge: the value (with or without its "WWW-Authenticate:" or
// "Proxy-Authenticate:" name) is read as RFC 7235 challenges: a scheme word followed by
// comma-separated auth-params, whose values are tokens or quoted strings with backslash
// escapes. Several challenges in one value are allowed; the first Digest challenge whose
// algorithm is MD5, MD5-sess or absent is answered. A qop list is searched for "auth"
// (auth-int alone is refused). An algorithm other than MD5 and MD5-sess (SHA-256, ...) is
// refused with a reason, never answered with MD5.
//
// Writing the answer: "Digest " then username, realm, nonce, uri, [algorithm], [qop, nc,
// cnonce], response, [opaque], joined by ", ". Quoted values are RFC 7230 quoted strings
// ('"' and '\' escaped); a value holding CR, LF or NUL is refused (header injection).
//
// Every call returns false with the reason logged, and leaves its output empty, on failure.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;

class HttpDigestMd5 {
public:
    // One parsed challenge: the scheme and its parameters (names lower-cased, values
    // unquoted and unescaped). Limits: at most kMaxParams parameters a challenge.
    static const unsigned kMaxParams = 64;
    struct Param {
        StringBuffer name;
        StringBuffer value;
    };

    // The Authorization (or Proxy-Authorization) value for one request. out is cleared first.
    static bool calculateResponseHdr(const char *login, const char *password, const char *method, const char *uri,
                                     const char *challenge, StringBuffer &out, LogBase &log);
    // Draws the cnonce and computes the response text (32 lower-case hex digits).
    static bool calculateResponse(const char *algorithm, const char *nonce, const char *login, const char *realm,
                                  const char *password, const char *method, const char *qop, const char *uri,
                                  StringBuffer &cnonce, StringBuffer &response, LogBase &log);
    // The response as one MD5 over all the values joined by ':' (kept for old callers).
    static bool calculateResponse2(const char *algorithm, const char *nonce, const char *login, const char *realm,
                                   const char *password, const char *method, const char *qop, const char *uri,
                                   StringBuffer &cnonce, StringBuffer &response, LogBase &log);

    // HA1 (16 bytes): MD5(login:realm:password), and for md5-sess MD5(hex(HA1):nonce:cnonce).
    static void digestCalcHA1(const char *algorithm, const char *login, const char *realm, const char *password,
                              const char *nonce, const char *cnonce, unsigned char ha1[16]);
    // The response text (32 hex digits and a zero byte) from HA1. With an empty qop the
    // RFC 2069 form MD5(hex(HA1):nonce:hex(HA2)).
    static void digestCalcResponse(const unsigned char ha1[16], const char *nonce, const char *nc,
                                   const char *cnonce, const char *qop, const char *method, const char *uri,
                                   char response[33]);
    // 16 bytes as 32 lower-case hex digits and a terminating zero.
    static void CvtHex(const unsigned char bin[16], char hex[33]);

    // Splits a challenge value into the parameters of its first Digest challenge that this
    // class can answer. False (reason logged) for no Digest challenge, a malformed list, or
    // only unsupported algorithms.
    static bool parseDigestChallenge(const char *text, Param *params, unsigned &numParams, LogBase &log);
    // The value of a parsed parameter (null when absent).
    static const StringBuffer *findParam(const Param *params, unsigned numParams, const char *name);

private:
    // Appends name="value" with '"' and '\' escaped; false for CR, LF or NUL in the value.
    static bool appendQuoted(StringBuffer &out, const char *name, const char *value);
};

} // namespace velmora
