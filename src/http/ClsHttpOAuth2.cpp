// OAuth 2 access tokens by the JWT bearer grant (RFC 7523): an RS256 JSON Web Token
// (RFC 7519) whose claims name the service account, the scope and optionally the user to act
// for, signed with the private key of a certificate and posted as a form to the token
// endpoint. The claim set is written by the JSON emitter (every value escaped), and the
// answer is read by the JSON parser: only a 2xx answer whose top-level "access_token" is a
// non-empty text succeeds.
#include "http/ClsHttp.h"

#include "api/ClsHashtable.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "json/ClsJsonObject.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/ClsRsa.h"

#include <time.h>

namespace velmora {

namespace {

const char kJwtHeader[] = "{\"alg\":\"RS256\",\"typ\":\"JWT\"}";

// Encodes into a local buffer, turns the two characters that differ in the URL alphabet and drops
// the padding, then appends to out, so text already in out stays as it is. The bytes FB FF give
// "+/8=" in plain base64 and "-_8" here.
void appendBase64Url(const unsigned char *data, unsigned n, StringBuffer &out)
{
    StringBuffer b;
    b.appendBase64(data, n);
    b.replaceAllOccurances("+", "-");
    b.replaceAllOccurances("/", "_");
    b.replaceAllOccurances("=", "");
    out.append(b);
}

} // namespace

// Puts no "aud" in the table, so the call always goes to the address in m_oauth2TokenUrl. Callers
// who need another audience or endpoint fill a table themselves and use G_SvcOauthAccessToken2.
bool ClsHttp::G_SvcOauthAccessToken(XString &iss, XString &scope, XString &subEmail, int numSec, ClsCert &cert,
                                    XString &outAccessToken, ProgressEvent *ev)
{
    // The methods called below take the same lock again on the same thread, so it has to be
    // re-entrant.
    CritSecExitor cs(this);
    outAccessToken.clear();
    _clsOwner own(new ClsHashtable());
    ClsHashtable *claims = (ClsHashtable *)own.m_obj;
    claims->addStr("iss", iss.getUtf8());
    claims->addStr("scope", scope.getUtf8());
    // An empty subEmail leaves "sub" out altogether, and the token is then asked for the service
    // account itself.
    if (!subEmail.isEmpty())
        claims->addStr("sub", subEmail.getUtf8());
    return G_SvcOauthAccessToken2(*claims, numSec, cert, outAccessToken, ev);
}

bool ClsHttp::G_SvcOauthAccessToken2(ClsHashtable &claims, int numSec, ClsCert &cert, XString &outAccessToken,
                                     ProgressEvent *ev)
{
    HTTP_BG_BOOL(33, "G_SvcOauthAccessToken2", (ClsBase *)&claims, numSec, (ClsBase *)&cert);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "G_SvcOauthAccessToken2");
    // Cleared ahead of the background-task check, so that an early return does not leave an older
    // token with the caller.
    outAccessToken.clear();
    if (!checkBgTaskRunning(m_log))
        return false;
    bool ok = g_SvcOauthAccessToken2(claims, numSec, cert, outAccessToken, false, ev, m_log);
    logSuccessFailure(ok);
    return ok;
}

// The unnamed bool has no effect. Of the table only iss, scope, sub and aud are read; other
// entries do not reach the claim set.
bool ClsHttp::g_SvcOauthAccessToken2(ClsHashtable &claims, int numSec, ClsCert &cert, XString &outAccessToken,
                                     bool, ProgressEvent *ev, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "g_SvcOauthAccessToken2");
    outAccessToken.clear();
    StringBuffer iss, scope, sub, aud;
    // Both lookups run before either result is acted on, so one failed call logs each missing
    // claim.
    bool haveIss = claims.lookupStr("iss", iss);
    bool haveScope = claims.lookupStr("scope", scope);
    if (!haveIss)
        log.LogError("Missing iss param");
    if (!haveScope)
        log.LogError("Missing scope param");
    claims.lookupStr("sub", sub);
    claims.lookupStr("aud", aud);
    // Trimming comes first so that an "aud" of blanks also falls back to m_oauth2TokenUrl. The
    // result serves twice: as the audience claim and as the URL the form is posted to.
    aud.trim2();
    if (aud.getSize() == 0)
        aud.setString(m_oauth2TokenUrl);
    if (!haveIss || !haveScope) {
        log.LogError("Missing required params");
        return false;
    }
    log.LogDataSb("iss", iss);
    log.LogDataSb("scope", scope);
    log.LogDataSb("sub", sub);
    log.LogDataSb("aud", aud);

    StringBuffer signingInput;
    // The minus one keeps the literal's terminating NUL out of the encoded header.
    appendBase64Url((const unsigned char *)kJwtHeader, sizeof(kJwtHeader) - 1, signingInput);
    log.LogDataSb("jwtHeader64", signingInput);

    // The clock is read once, so exp minus iat is exactly numSec: an iat of 1700000000 with 3600
    // gives an exp of 1700003600.
    long long iat = (long long)time(nullptr);
    StringBuffer claimSet("{");
    claimSet.appendJsonMember(false, "iss", iss.getString());
    claimSet.appendJsonMember(true, "scope", scope.getString());
    claimSet.appendJsonMember(true, "aud", aud.getString());
    if (sub.getSize())
        claimSet.appendJsonMember(true, "sub", sub.getString());
    // Both times are written by hand because they must be JSON numbers without quotes. The leading
    // commas are right whether or not "sub" was written, since "iss" always comes first.
    claimSet.append(",\"exp\":");
    claimSet.appendInt64(iat + (long long)numSec);
    claimSet.append(",\"iat\":");
    claimSet.appendInt64(iat);
    claimSet.appendChar('}');
    log.LogDataSb("jwtClaimSet", claimSet);
    // From here signingInput is the encoded header, a dot and the encoded claims. The signature
    // covers exactly these characters, so they must go into the token unchanged.
    signingInput.appendChar('.');
    appendBase64Url((const unsigned char *)claimSet.getString(), claimSet.getSize(), signingInput);

    DataBuffer sig;
    {
        // The inner block limits the lifetime of the exported key and the RSA object to the
        // signing; neither owner is still in scope during the network request.
        _clsOwner keyOwn(cert.exportPrivateKey(log));
        _clsOwner rsaOwn(ClsRsa::createNewCls());
        ClsPrivateKey *pk = (ClsPrivateKey *)keyOwn.m_obj;
        ClsRsa *rsa = (ClsRsa *)rsaOwn.m_obj;
        if (!pk || !rsa || !rsa->importPrivateKey(*pk, log))
            return false;
        // RS256 signatures are big-endian octet strings; the other byte order would not verify at
        // the endpoint.
        rsa->put_LittleEndian(false);
        DataBuffer data;
        data.append(signingInput.getString(), signingInput.getSize());
        // The hashing happens inside this call, so data holds the signing input itself and not a
        // digest.
        if (!rsa->hashAndSign("sha256", data, sig, log)) {
            log.LogError("Failed to sign string.");
            return false;
        }
    }
    StringBuffer jwt(signingInput);
    jwt.appendChar('.');
    appendBase64Url(sig.getData2(), sig.getSize(), jwt);

    _clsOwner reqOwn(ClsHttpRequest::createNewCls());
    ClsHttpRequest *req = (ClsHttpRequest *)reqOwn.m_obj;
    if (!req)
        return false;
    req->setFromUrlUtf8(aud.getString(), true, log);
    XString verb;
    verb.setFromUtf8("POST");
    req->put_HttpVerb(verb);
    XString ctName, ctValue;
    ctName.setFromUtf8("Content-Type");
    ctValue.setFromUtf8("application/x-www-form-urlencoded");
    req->AddHeader(ctName, ctValue);
    req->addParam("grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer", log);
    req->addParam("assertion", jwt.getString(), log);
    XString url;
    url.setFromUtf8(aud.getString());
    _clsOwner respOwn(postUrlEncodedUtf8(url, *req, ev, log));
    ClsHttpResponse *resp = (ClsHttpResponse *)respOwn.m_obj;
    // Null means there was no answer at all. An answer with an error status still arrives as an
    // object and is turned down by the status test below.
    if (!resp) {
        log.LogError("No response from the token endpoint.");
        return false;
    }
    StringBuffer body;
    // Marked before the body is read into it, because the body carries the access token.
    body.setSecureBuf(true);
    resp->getBodyStr(body, log);
    if (log.m_verboseLogging)
        log.LogDataSb("responseBody", body);
    int status = resp->get_StatusCode();
    // Tested before parsing, so an "access_token" member in an error answer is not taken. A 302
    // fails here as well.
    if (status < 200 || status > 299) {
        log.LogDataLong("statusCode", status);
        log.LogError("The token endpoint answered with an error status.");
        return false;
    }
    _clsOwner jsonOwn(ClsJsonObject::createNewCls());
    ClsJsonObject *json = (ClsJsonObject *)jsonOwn.m_obj;
    if (!json || !json->load(body.getString(), body.getSize(), log)) {
        log.LogError("The token endpoint's answer is not JSON.");
        return false;
    }
    XString path, token;
    token.setSecureX(true);
    path.setFromUtf8("access_token");
    if (!json->StringOf(path, token)) {
        log.LogError("access_token not found.");
        return false;
    }
    // Trimmed before the test, so a token of blanks counts as empty.
    token.trim2();
    if (token.isEmpty()) {
        log.LogError("The access_token is empty.");
        return false;
    }
    // The sole place where the output is filled; after any earlier return it is still empty from
    // the clear at the top.
    outAccessToken.copyFromX(token);
    return true;
}

} // namespace velmora
