// OAuth 1.0a request signing (RFC 5849): the Authorization value of one request.
//
// Parameters (section 3.4.1.3): the URL's query parameters, the body parameters of a form
// request, and the oauth_ protocol parameters; every name and value encoded with the
// section 3.6 encoding (unreserved characters kept, everything else "%" and two upper-case
// hex digits), sorted by name then value in byte order, joined as name=value with "&". The
// signature base string (section 3.4.1.1) is the verb, the encoded base-string URI and the
// encoded parameters joined by "&". HMAC keys (section 3.4.2) and the header values (section
// 3.5.1) use the same section 3.6 encoding.
#include "http/HttpRequestBuilder.h"

#include "api/ClsBase.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/Random.h"
#include "encoding/UrlEncode.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/HttpControl.h"
#include "net/VelmoraUrl.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/ClsRsa.h"

#include <string.h>
#include <time.h>

#include <algorithm>

namespace velmora {

namespace {

std::string oauthEncode(const std::string &s)
{
    StringBuffer out;
    _vmUrlEncode::urlEncodeOAuth1((const unsigned char *)s.data(), (unsigned)s.size(), out);
    return std::string(out.getString(), out.getSize());
}

std::string sbStr(const StringBuffer &s) { return std::string(s.getString(), s.getSize()); }

// Time stamp and nonce of one signing (fresh unless fixed by the record).
bool makeTimestampAndNonce(OAuth1Params &o, const char *fullUrl, LogBase &log)
{
    if (o.m_fixedTimestamp.getSize()) {
        o.m_timestamp.setString(o.m_fixedTimestamp);
    } else {
        o.m_timestamp.clear();
        o.m_timestamp.appendInt64((long long)time(nullptr));
    }
    log.LogDataSb("oauth_timestamp", o.m_timestamp);
    if (o.m_fixedNonce.getSize()) {
        o.m_nonce.setString(o.m_fixedNonce);
    } else {
        unsigned char rnd[16];
        if (!VelmoraRand::randomBytes(16, rnd)) {
            log.LogError("Failed to generate random bytes for the OAuth nonce.");
            return false;
        }
        const unsigned char *pieces[3] = {(const unsigned char *)o.m_timestamp.getString(), rnd,
                                          (const unsigned char *)(fullUrl ? fullUrl : "")};
        unsigned lens[3] = {o.m_timestamp.getSize(), 16, (unsigned)strlen(fullUrl ? fullUrl : "")};
        unsigned char digest[64];
        if (!_vmHash::doHashPieces(pieces, lens, 3, 1, digest))
            return false;
        o.m_nonce.clear();
        o.m_nonce.appendHexDataNoWS(digest, 20, false);
    }
    log.LogDataSb("oauth_nonce", o.m_nonce);
    return true;
}

} // namespace

void HttpRequestBuilder::oauth1Normalize(const Pairs &pairsIn, StringBuffer &out)
{
    Pairs pairs(pairsIn);
    for (auto &p : pairs) {
        p.first = oauthEncode(p.first);
        p.second = oauthEncode(p.second);
    }
    std::sort(pairs.begin(), pairs.end());
    out.clear();
    for (auto &p : pairs) {
        if (out.getSize())
            out.appendChar('&');
        out.append(p.first.c_str());
        out.appendChar('=');
        out.append(p.second.c_str());
    }
}

bool HttpRequestBuilder::oauth1SignatureBase(const char *httpVerb, const char *fullUrl,
                                             const StringBuffer &normalized, StringBuffer &out)
{
    out.clear();
    StringBuffer uri;
    if (!VelmoraUrl::getOAuthBaseStringUri(fullUrl, uri))
        return false;
    out.append(httpVerb ? httpVerb : "");
    out.appendChar('&');
    out.append(oauthEncode(sbStr(uri)).c_str());
    out.appendChar('&');
    out.append(oauthEncode(sbStr(normalized)).c_str());
    return true;
}

bool HttpRequestBuilder::oauth1BaseString(HttpControl &ctl, const char *fullUrl, const char *httpVerb,
                                          const Pairs *formParams, StringBuffer &normalized,
                                          StringBuffer &baseString, LogBase &log)
{
    OAuth1Params &o = ctl.m_oauth1;
    normalized.clear();
    baseString.clear();
    if (o.m_callback.getSize() == 0)
        o.m_callback.setString("oob");
    if (o.m_sigMethod.getSize() == 0)
        o.m_sigMethod.setString("HMAC-SHA1");
    log.LogDataSb("oauth_callback", o.m_callback);
    log.LogDataSb("oauth_signature_method", o.m_sigMethod);
    log.LogData("fullUrl", fullUrl ? fullUrl : "");

    Pairs pairs;
    {
        LogContextExitor c(log, "uriQueryParams");
        const char *q = fullUrl ? strchr(fullUrl, '?') : nullptr;
        if (q) {
            std::string query(q + 1);
            query = query.substr(0, query.find('#'));
            parseQueryParams(query.c_str(), pairs);
        }
        for (auto &p : pairs)
            log.LogData("paramName", p.first.c_str());
    }
    if (formParams) {
        LogContextExitor c(log, "entityBodyParams");
        for (auto &p : *formParams)
            if (!p.first.empty()) {
                pairs.push_back(p);
                log.LogData("paramName", p.first.c_str());
            }
    } else {
        log.LogInfo("No HTTP request entity-body params...");
    }
    if (o.m_consumerKey.getSize())
        pairs.emplace_back("oauth_consumer_key", sbStr(o.m_consumerKey));
    pairs.emplace_back("oauth_nonce", sbStr(o.m_nonce));
    pairs.emplace_back("oauth_timestamp", sbStr(o.m_timestamp));
    pairs.emplace_back("oauth_signature_method", sbStr(o.m_sigMethod));
    if (o.m_verifier.getSize())
        pairs.emplace_back("oauth_verifier", sbStr(o.m_verifier));
    if (o.m_token.getSize())
        pairs.emplace_back("oauth_token", sbStr(o.m_token));
    if (o.m_callback.getSize() && o.m_verifier.getSize() == 0)
        pairs.emplace_back("oauth_callback", sbStr(o.m_callback));
    pairs.emplace_back("oauth_version", "1.0");
    oauth1Normalize(pairs, normalized);
    log.LogDataSb("normalizedParams", normalized);
    if (!oauth1SignatureBase(httpVerb, fullUrl, normalized, baseString)) {
        log.LogError("Failed to get base string URI");
        log.LogData("fullUrl", fullUrl ? fullUrl : "");
        return false;
    }
    log.LogDataSb("signatureBaseString", baseString);
    return true;
}

bool HttpRequestBuilder::addOAuth1Header(HttpControl &ctl, const char *fullUrl, const char *httpVerb,
                                         const Pairs *formParams, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "addOAuth1Header");
    OAuth1Params &o = ctl.m_oauth1;
    if (!makeTimestampAndNonce(o, fullUrl, log))
        return false;
    if (o.m_consumerKey.getSize())
        log.LogDataSb("oauth_consumer_key", o.m_consumerKey);
    StringBuffer normalized, base;
    if (!oauth1BaseString(ctl, fullUrl, httpVerb, formParams, normalized, base, log))
        return false;

    DataBuffer sig;
    const StringBuffer &m = o.m_sigMethod;
    if (m.equals("HMAC-SHA1") || m.equals("HMAC-SHA256")) {
        StringBuffer key;
        key.setSecureBuf(true);
        key.append(oauthEncode(sbStr(o.m_consumerSecret)).c_str());
        key.appendChar('&');
        key.append(oauthEncode(sbStr(o.m_tokenSecret)).c_str());
        if (!Hmac::doHMAC((const unsigned char *)base.getString(), (int)base.getSize(),
                          (const unsigned char *)key.getString(), (int)key.getSize(), m.equals("HMAC-SHA1") ? 1 : 7,
                          sig)) {
            key.secureClear();
            log.LogError("Failed to compute the OAuth HMAC.");
            return false;
        }
        key.secureClear();
    } else if (m.equals("PLAINTEXT")) {
        log.LogError("Unrecognized OAUTH PLAINTEXT method not yet implemented");
        return false;
    } else if (m.beginsWith("RSA-")) {
        if (o.m_rsaKeyDer.getSize() == 0) {
            log.LogError("No RSA key has been provided for OAUTH RSA-SHA1.");
            return false;
        }
        _clsOwner keyOwn(ClsPrivateKey::createNewCls());
        _clsOwner rsaOwn(ClsRsa::createNewCls());
        ClsPrivateKey *pk = (ClsPrivateKey *)keyOwn.m_obj;
        ClsRsa *rsa = (ClsRsa *)rsaOwn.m_obj;
        if (!pk || !rsa || !pk->loadPrivateKeyDer(o.m_rsaKeyDer, log) || !rsa->importPrivateKey(*pk, log)) {
            log.LogError("Failed to parse RSA key for OAUTH RSA-SHA1.");
            return false;
        }
        DataBuffer data;
        data.append(base.getString(), base.getSize());
        if (!rsa->hashAndSign(m.beginsWith("RSA-SHA2") ? "sha256" : "sha1", data, sig, log)) {
            log.LogError("Failed to create the RSA signature for OAUTH.");
            return false;
        }
    } else {
        log.LogError("Unrecognized OAUTH signature method");
        return false;
    }
    o.m_signature.clear();
    o.m_signature.appendBase64(sig.getData2(), sig.getSize());
    log.LogDataSb("oauth_signature", o.m_signature);

    StringBuffer v("OAuth ");
    bool first = true;
    auto field = [&](const char *name, const StringBuffer &value, bool encode) {
        if (!first)
            v.append(", ");
        first = false;
        v.append(name);
        v.append("=\"");
        v.append(encode ? oauthEncode(sbStr(value)).c_str() : value.getString());
        v.appendChar('"');
    };
    if (o.m_realm.getSize())
        field("realm", o.m_realm, true);
    if (o.m_callback.getSize() && o.m_verifier.getSize() == 0)
        field("oauth_callback", o.m_callback, true);
    if (o.m_consumerKey.getSize())
        field("oauth_consumer_key", o.m_consumerKey, true);
    field("oauth_nonce", o.m_nonce, true);
    field("oauth_signature", o.m_signature, true);
    field("oauth_signature_method", o.m_sigMethod, true);
    field("oauth_timestamp", o.m_timestamp, true);
    if (o.m_token.getSize())
        field("oauth_token", o.m_token, true);
    if (o.m_verifier.getSize())
        field("oauth_verifier", o.m_verifier, true);
    field("oauth_version", StringBuffer("1.0"), false);
    if (hasLineBreak(v)) {
        log.LogError("An OAuth value holds CR, LF or NUL.");
        return false;
    }
    out.append(v);
    return true;
}

} // namespace velmora
