/*
 * Answers an HTTP Digest challenge with the value of an authorization header. calculateResponseHdr
 * runs the whole path: parseDigestChallenge picks the first Digest challenge with a supported
 * algorithm, findParam reads its parameters, calculateResponse draws a client nonce and computes
 * the response, and appendQuoted builds the text. The response comes from digestCalcHA1 followed
 * by digestCalcResponse, with the inner digests fed on as lower-case hex. What was hashed must
 * also be what the header says, or the server computes another response. calculateResponse2 stands
 * beside this path and hashes all its fields in one pass.
 */
#include "http/HttpDigestMd5.h"

#include <cstring>

#include "crypto/Md5.h"
#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"

namespace velmora {

namespace {

bool isTchar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero of its string, so without the test for 0 the end of
    // the text would count as a token character and readToken would run past it.
    return c != 0 && strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

const char *skipWs(const char *p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    return p;
}

// Reads a token into out; returns the position after it (p itself when there is none).
const char *readToken(const char *p, StringBuffer &out)
{
    const char *s = p;
    while (isTchar(*p))
        ++p;
    out.appendN(s, (unsigned)(p - s));
    return p;
}

// Reads a quoted string (p at the opening quote) into out, undoing the backslash escapes.
// Null when the closing quote is missing.
const char *readQuoted(const char *p, StringBuffer &out)
{
    ++p;
    while (*p && *p != '"') {
        if (*p == '\\') {
            ++p;
            // A backslash as the last character has nothing to escape. Returning here keeps the
            // step below from moving past the terminator.
            if (!*p)
                return nullptr;
        }
        out.appendChar(*p);
        ++p;
    }
    return *p == '"' ? p + 1 : nullptr;
}

bool algorithmSupported(const StringBuffer *alg)
{
    // A missing or blank algorithm means MD5, so both count as supported.
    if (!alg)
        return true;
    StringBuffer a;
    a.append(*alg);
    a.trim2();
    return a.getSize() == 0 || a.equalsIgnoreCase("md5") || a.equalsIgnoreCase("md5-sess");
}

// "auth" when it is one of the comma-separated options, else empty.
bool chooseQop(const StringBuffer &list, StringBuffer &qop)
{
    const char *p = list.getString();
    while (*p) {
        while (*p == ',' || *p == ' ' || *p == '\t')
            ++p;
        const char *s = p;
        while (*p && *p != ',')
            ++p;
        // Options are compared whole, so "auth-int,auth" first yields "auth-int", which is passed
        // over, and then "auth". When nothing fits, qop is left untouched.
        StringBuffer opt;
        opt.appendN(s, (unsigned)(p - s));
        opt.trim2();
        if (opt.equalsIgnoreCase("auth")) {
            qop.setString("auth");
            return true;
        }
    }
    return false;
}

// After a scheme word: skips a token68 (RFC 7235 section 2.1, "abc==") that stands in place
// of the parameter list, so that it is not read as a parameter.
const char *skipToken68(const char *p)
{
    const char *t = skipWs(p);
    const char *u = t;
    while ((*u >= 'a' && *u <= 'z') || (*u >= 'A' && *u <= 'Z') || (*u >= '0' && *u <= '9') ||
           (*u && strchr("-._~+/", *u)))
        ++u;
    if (u == t)
        return p;
    while (*u == '=')
        ++u;
    // What follows decides. In "Negotiate abc==, Digest ..." a comma comes after "abc==", so it is
    // skipped. In "Digest realm=\"x\"" the scan stops at the quote after "realm=", so the old
    // position is returned and "realm" is read as a parameter.
    const char *v = skipWs(u);
    return (*v == ',' || *v == 0) ? u : p;
}

// 4 random bytes as 8 lower-case hex digits (cleared first).
bool drawCnonce(StringBuffer &cnonce, LogBase &log)
{
    cnonce.clear();
    unsigned char rnd[4];
    if (!VelmoraRand::randomBytes(4, rnd)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    _vmMd5::toLowercaseHex(rnd, 4, cnonce);
    return true;
}

} // namespace

// Lower case matters here, because the hex text is itself hashed in the next step and capitals
// would change the response. The byte 0xA7 gives "a" and then "7"; hex needs 33 characters with
// the terminator.
void HttpDigestMd5::CvtHex(const unsigned char bin[16], char hex[33])
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = digits[(bin[i] >> 4) & 0xF];
        hex[2 * i + 1] = digits[bin[i] & 0xF];
    }
    hex[32] = 0;
}

void HttpDigestMd5::digestCalcHA1(const char *algorithm, const char *login, const char *realm, const char *password,
                                  const char *nonce, const char *cnonce, unsigned char ha1[16])
{
    _vmMd5 md5;
    StringBuffer s;
    s.setSecureBuf(true);
    // The basic form is MD5 of login:realm:password; null arguments count as empty, but their
    // colons stay.
    s.append(login ? login : "");
    s.appendChar(':');
    s.append(realm ? realm : "");
    s.appendChar(':');
    s.append(password ? password : "");
    md5.digestString(s, ha1);
    s.secureClear();
    // The name is compared whole, so the caller has to trim it first. The session form hashes the
    // hex text of the first digest, not its 16 raw bytes, together with both nonces, and
    // overwrites ha1 with the result.
    if (algorithm && vmStrICmp(algorithm, "md5-sess") == 0) {
        char hex[33];
        CvtHex(ha1, hex);
        s.append(hex);
        s.appendChar(':');
        s.append(nonce ? nonce : "");
        s.appendChar(':');
        s.append(cnonce ? cnonce : "");
        md5.digestString(s, ha1);
        s.secureClear();
        memset(hex, 0, sizeof(hex));
    }
}

void HttpDigestMd5::digestCalcResponse(const unsigned char ha1[16], const char *nonce, const char *nc,
                                       const char *cnonce, const char *qop, const char *method, const char *uri,
                                       char response[33])
{
    _vmMd5 md5;
    unsigned char ha2[16];
    StringBuffer s;
    // This digest covers method:uri, so uri must be the same text that goes into the header's uri
    // field.
    s.append(method ? method : "");
    s.appendChar(':');
    s.append(uri ? uri : "");
    md5.digestString(s, ha2);
    char ha1Hex[33], ha2Hex[33];
    CvtHex(ha1, ha1Hex);
    CvtHex(ha2, ha2Hex);
    s.clear();
    s.setSecureBuf(true);
    s.append(ha1Hex);
    s.appendChar(':');
    s.append(nonce ? nonce : "");
    s.appendChar(':');
    // With a qop the hashed text is ha1:nonce:nc:cnonce:qop:ha2, without one the older
    // ha1:nonce:ha2. The server chooses the form by the qop field in the header, so both have to
    // agree.
    if (qop && *qop) {
        s.append(nc ? nc : "");
        s.appendChar(':');
        s.append(cnonce ? cnonce : "");
        s.appendChar(':');
        s.append(qop);
        s.appendChar(':');
    }
    s.append(ha2Hex);
    unsigned char resp[16];
    md5.digestString(s, resp);
    s.secureClear();
    CvtHex(resp, response);
    memset(ha1Hex, 0, sizeof(ha1Hex));
}

bool HttpDigestMd5::calculateResponse(const char *algorithm, const char *nonce, const char *login, const char *realm,
                                      const char *password, const char *method, const char *qop, const char *uri,
                                      StringBuffer &cnonce, StringBuffer &response, LogBase &log)
{
    response.clear();
    // cnonce is an output: whatever it held is replaced, and the caller has to send the new one
    // along with a qop. On failure the response stays empty.
    if (!drawCnonce(cnonce, log))
        return false;
    unsigned char ha1[16];
    digestCalcHA1(algorithm, login, realm, password, nonce, cnonce.getString(), ha1);
    char resp[33];
    // The request count can stay at 1 because each call draws a new client nonce. It has to equal
    // the nc text that calculateResponseHdr writes.
    digestCalcResponse(ha1, nonce, "00000001", cnonce.getString(), qop, method, uri, resp);
    memset(ha1, 0, sizeof(ha1));
    response.append(resp);
    return true;
}

bool HttpDigestMd5::calculateResponse2(const char *, const char *nonce, const char *login, const char *realm,
                                       const char *password, const char *method, const char *qop, const char *uri,
                                       StringBuffer &cnonce, StringBuffer &response, LogBase &log)
{
    response.clear();
    if (!drawCnonce(cnonce, log))
        return false;
    StringBuffer s;
    s.setSecureBuf(true);
    // The order of these nine fields is part of the result. A null field is left empty between its
    // colons so that the others keep their positions. There are no inner digests, so the result is
    // not interchangeable with that of calculateResponse.
    const char *parts[] = {login, realm, password, nonce, "00000001", cnonce.getString(), qop, method, uri};
    for (unsigned i = 0; i < sizeof(parts) / sizeof(parts[0]); ++i) {
        if (i)
            s.appendChar(':');
        s.append(parts[i] ? parts[i] : "");
    }
    unsigned char d[16];
    _vmMd5 md5;
    md5.digestString(s, d);
    s.secureClear();
    _vmMd5::toLowercaseHex(d, 16, response);
    return true;
}

const StringBuffer *HttpDigestMd5::findParam(const Param *params, unsigned numParams, const char *name)
{
    // The match is exact and the parser stores names in lower case, so name has to be lower case
    // too. The result points into the array and lasts only as long as it does.
    for (unsigned i = 0; i < numParams; ++i)
        if (params[i].name.equals(name))
            return &params[i].value;
    return nullptr;
}

bool HttpDigestMd5::parseDigestChallenge(const char *text, Param *params, unsigned &numParams, LogBase &log)
{
    // params must have room for kMaxParams entries. The count is also 0 after each failure, so
    // entries left in the array are not to be read.
    numParams = 0;
    const char *p = skipWs(text ? text : "");
    if (vmStrNICmp(p, "WWW-Authenticate:", 17) == 0)
        p += 17;
    else if (vmStrNICmp(p, "Proxy-Authenticate:", 19) == 0)
        p += 19;
    bool inDigest = false;
    bool sawDigest = false;
    bool sawUnsupported = false;
    StringBuffer unsupportedAlg;
    // At the end of a challenge: a Digest one with a supported algorithm is the answer.
    auto answerable = [&]() {
        if (!inDigest)
            return false;
        const StringBuffer *alg = findParam(params, numParams, "algorithm");
        if (algorithmSupported(alg))
            return true;
        sawUnsupported = true;
        // alg is not null here, since algorithmSupported accepts a null one.
        unsupportedAlg.setString(*alg);
        return false;
    };
    // Each turn reads one token, and the next non-blank character decides its role: "=" makes it a
    // parameter name, anything else a scheme word. In "Basic realm=\"x\", Digest realm=\"y\"" the
    // first realm is read and dropped, the second one kept.
    for (;;) {
        p = skipWs(p);
        while (*p == ',')
            p = skipWs(p + 1);
        if (*p == 0)
            break;
        StringBuffer tok;
        const char *q = readToken(p, tok);
        // An empty token means that the character cannot begin a name. Without this exit the loop
        // would stand still on it.
        if (q == p) {
            log.LogError("Malformed authentication challenge.");
            numParams = 0;
            return false;
        }
        const char *r = skipWs(q);
        if (*r != '=') {
            // A new challenge begins with its scheme word.
            if (answerable())
                return true;
            // The slots are reused for the new challenge, so parameters of a challenge that was
            // passed over do not mix with it.
            numParams = 0;
            inDigest = tok.equalsIgnoreCase("Digest");
            sawDigest = sawDigest || inDigest;
            p = skipToken68(q);
            continue;
        }
        // name = value
        p = skipWs(r + 1);
        StringBuffer value;
        if (*p == '"') {
            p = readQuoted(p, value);
            if (!p) {
                log.LogError("Unterminated quoted string in authentication challenge.");
                numParams = 0;
                return false;
            }
        } else {
            // An unquoted value runs to a comma or blank, so it may hold characters that a token
            // may not, such as "/" or "=".
            const char *s = p;
            while (*p && *p != ',' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
                ++p;
            value.appendN(s, (unsigned)(p - s));
        }
        // Parameters of other schemes are still read in full, since a quoted value may hold commas
        // that would otherwise look like separators.
        if (inDigest) {
            tok.toLowerCase();
            // The first of several parameters with the same name wins, and repeats do not count
            // towards the limit.
            if (findParam(params, numParams, tok.getString()) == nullptr) {
                if (numParams >= kMaxParams) {
                    log.LogError("Too many parameters in authentication challenge.");
                    numParams = 0;
                    return false;
                }
                params[numParams].name.setString(tok);
                params[numParams].value.setString(value);
                ++numParams;
            }
        }
    }
    // The end of the text closes the last challenge, which has no scheme word after it to trigger
    // the check.
    if (answerable())
        return true;
    numParams = 0;
    if (sawUnsupported) {
        log.LogError("Unsupported algorithm for HTTP digest authentication.");
        log.LogDataSb("algorithm", unsupportedAlg);
        return false;
    }
    if (!sawDigest)
        log.LogError("No Digest challenge found.");
    return false;
}

bool HttpDigestMd5::appendQuoted(StringBuffer &out, const char *name, const char *value)
{
    out.append(name);
    out.append("=\"");
    for (const char *p = value ? value : ""; *p; ++p) {
        // A line break would end the header line and let the rest of the value pass as another
        // header. On false the buffer holds a partial field, so the caller has to discard it.
        if (*p == '\r' || *p == '\n')
            return false;
        // Puts back the escapes that readQuoted removed; the digests are computed over the
        // unescaped text.
        if (*p == '"' || *p == '\\')
            out.appendChar('\\');
        out.appendChar(*p);
    }
    out.appendChar('"');
    return true;
}

bool HttpDigestMd5::calculateResponseHdr(const char *login, const char *password, const char *method,
                                         const char *uri, const char *challenge, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "calcDigestAuthHeader");
    out.clear();
    {
        LogContextExitor pctx(log, "params");
        log.LogData("login", login ? login : "");
        log.LogData("httpMethod", method ? method : "");
        log.LogData("httpUri", uri ? uri : "");
    }
    log.LogData("WwwAuthenticate", challenge ? challenge : "");

    Param params[kMaxParams];
    unsigned n = 0;
    if (!parseDigestChallenge(challenge, params, n, log))
        return false;
    static const StringBuffer empty;
    const StringBuffer *realmP = findParam(params, n, "realm");
    const StringBuffer *nonceP = findParam(params, n, "nonce");
    const StringBuffer *algP = findParam(params, n, "algorithm");
    const StringBuffer *qopP = findParam(params, n, "qop");
    const StringBuffer *opaqueP = findParam(params, n, "opaque");
    const StringBuffer &realm = realmP ? *realmP : empty;
    const StringBuffer &nonce = nonceP ? *nonceP : empty;
    // Trimmed because digestCalcHA1 compares the whole name: "MD5-sess " with a blank would be
    // computed as plain MD5.
    StringBuffer algorithm;
    if (algP) {
        algorithm.append(*algP);
        algorithm.trim2();
    }
    log.LogDataSb("realm", realm);
    log.LogDataSb("nonce", nonce);
    log.LogDataSb("algorithm", algorithm);
    log.LogDataSb("qop", qopP ? *qopP : empty);

    StringBuffer qop;
    // An absent or empty qop leads to the older form of the response. A list without "auth" is an
    // error, since no other option is implemented.
    if (qopP && qopP->getSize() != 0 && !chooseQop(*qopP, qop)) {
        log.LogError("Unsupported qop for HTTP digest authentication.");
        return false;
    }
    const char *calcAlg = algorithm.getSize() ? algorithm.getString() : "md5";
    StringBuffer cnonce, response;
    if (!calculateResponse(calcAlg, nonce.getString(), login, realm.getString(), password, method, qop.getString(),
                           uri, cnonce, response, log))
        return false;

    StringBuffer v;
    v.append("Digest ");
    // After the first failure the remaining fields are skipped while the separators are still
    // added, which does no harm because v is then dropped.
    bool ok = appendQuoted(v, "username", login);
    v.append(", ");
    ok = ok && appendQuoted(v, "realm", realm.getString());
    v.append(", ");
    ok = ok && appendQuoted(v, "nonce", nonce.getString());
    v.append(", ");
    ok = ok && appendQuoted(v, "uri", uri);
    if (algP && algorithm.getSize()) {
        v.append(", ");
        ok = ok && appendQuoted(v, "algorithm", algorithm.getString());
    }
    if (qop.getSize()) {
        // qop and nc are written without quotes, as the Digest scheme defines them.
        v.append(", qop=");
        v.append(qop);
        v.append(", nc=00000001, ");
        ok = ok && appendQuoted(v, "cnonce", cnonce.getString());
    }
    v.append(", ");
    ok = ok && appendQuoted(v, "response", response.getString());
    // opaque is sent back as received, even when it is empty, and takes no part in the hash.
    if (opaqueP) {
        v.append(", ");
        ok = ok && appendQuoted(v, "opaque", opaqueP->getString());
    }
    if (!ok) {
        log.LogError("A Digest value holds CR or LF.");
        return false;
    }
    if (log.m_verboseLogging) {
        // The response with the nonces allows an offline attack on the password: not shown.
        StringBuffer shown;
        shown.append(v);
        // The masking is done on a copy, so the header that is returned keeps the real response.
        shown.replaceFirstOccurance(response.getString(), "****", false);
        log.LogDataSb("AuthorizationHdr", shown);
    }
    // The result is handed over only at the end, so out stays empty on every failure above.
    out.takeSb(v);
    return true;
}

} // namespace velmora
