// The CMS signer's time-stamp client (see CmsTimestamp.h).
#include "pkcs/CmsTimestamp.h"

#include "crypto/Hash.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/HttpResponseHeader.h"
#include "http/UrlObject.h"
#include "http/VelmoraUrl.h"
#include "pki/SystemCerts.h"
#include "pkcs/Cades.h"
#include "pkcs/Pkcs7Der.h"
#include "pkcs/TimeStamp.h"

namespace velmora {

namespace {

const char *const kOidSignatureTimeStampToken = "1.2.840.113549.1.9.16.2.14";

// The URL without its user information, and that user information (percent-decoded by the
// URL parser) as the authority's login.
bool splitLogin(XString &urlIn, XString &url, XString &login, XString &password, LogBase &log)
{
    UrlObject u;
    if (!u.loadUrlUtf8(urlIn.getUtf8(), log)) {
        log.LogError("The time-stamp authority URL does not parse.");
        return false;
    }
    url.copyFromX(urlIn);
    if (u.m_login.getSize() == 0 && u.m_password.getSize() == 0)
        return true;
    login.setFromUtf8(u.m_login.getString());
    password.setSecureX(true);
    password.setFromUtf8(u.m_password.getString());
    StringBuffer clean(u.m_ssl ? "https://" : "http://");
    StringBuffer hostPort;
    VelmoraUrl::appendHostPort(hostPort, u.m_host, u.m_port, u.m_ssl);
    clean.append(hostPort);
    StringBuffer path;
    u.getPathWithExtra(path);
    clean.append(path);
    url.setFromUtf8(clean.getString());
    return true;
}

} // namespace

bool CmsTimestamp::signatureTimestampAttr(_clsCades &cades, const DataBuffer &sigValue, SystemCerts &repo,
                                         DataBuffer &unsignedAttrs, LogBase &log)
{
    LogContextExitor ctx(log, "signatureTimeStamp");
    XString tsaUrl;
    cades.get_TsaUrl(tsaUrl);
    tsaUrl.trim2();
    log.LogDataX("tsaUrl", tsaUrl);

    // The query over the signature value.
    DataBuffer hash;
    if (!_vmHash::doHash(sigValue.getData2(), sigValue.getSize(), 7, hash))
        return false;
    StringBuffer hash64;
    hash.encodeDB("base64", hash64);
    XString alg, val64, policy;
    alg.setFromUtf8("sha256");
    val64.setFromUtf8(hash64.getString());
    DataBuffer query, nonce;
    if (!TimeStamp::createRequest(alg, val64, policy, true, true, query, &nonce, log))
        return false;

    XString url, login, password;
    if (!splitLogin(tsaUrl, url, login, password, log))
        return false;

    ClsHttp *http = ClsHttp::createNewCls();
    if (!http) {
        log.LogError("Out of memory.");
        return false;
    }
    bool withLogin = !login.isEmpty() || !password.isEmpty();
    if (withLogin) {
        http->put_Login(login);
        http->put_Password(password);
    }
    HttpResult result;
    DataBuffer reply;
    XString ct;
    ct.setFromUtf8("application/timestamp-query");
    bool ok = http->binaryRequest("POST", url, nullptr, query, ct, false, false, result, reply, false, nullptr, log);
    if (withLogin) {
        XString empty;
        http->put_Login(empty);
        http->put_Password(empty);
    }
    password.secureClear();
    http->decRefCount();
    int status = result.m_responseHeader.getStatusCode();
    if (!ok) {
        log.LogError("The time-stamp authority did not answer the query.");
        if (status)
            log.LogDataLong("tsaHttpStatus", status);
        return false;
    }

    TimeStampExpect expect;
    if (!TimeStamp::parseRequest(query, expect, log))
        return false;
    SystemCertsHolder holder;
    holder.setSystemCerts(&repo);
    DataBuffer token;
    int pki = TimeStamp::verifyReply(reply, nullptr, holder, expect, token, log);
    if (pki < 0 || pki > 1) {
        if (pki > 1) {
            log.LogError("The time-stamp authority refused the request.");
            log.LogData("pkiStatus", TimeStamp::statusMeaning(pki));
        } else {
            log.LogError("The time-stamp reply holds no valid token for this signature.");
        }
        return false;
    }

    // [1] IMPLICIT SET OF Attribute { signatureTimeStampToken, SET { token } }.
    DataBuffer set, inner, attr;
    Pkcs7Der::wrap(0x31, token, set);
    Pkcs7Der::oid(kOidSignatureTimeStampToken, inner);
    inner.append(set);
    Pkcs7Der::wrap(0x30, inner, attr);
    return Pkcs7Der::wrap(0xA1, attr, unsignedAttrs);
}

} // namespace velmora
