// The time-stamp query POST over the HTTP object (see HttpTimestampTransport.h).
#include "http/HttpTimestampTransport.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/HttpResponseHeader.h"
#include "net/UrlObject.h"
#include "net/VelmoraUrl.h"

namespace velmora {

namespace {

// The URL without its user information, and that user information (percent-decoded by the
// URL parser) as the authority's login.
bool splitLogin(XString &urlIn, XString &url, XString &login, XString &password, LogBase &log)
{
    UrlObject u;
    if (!u.loadHttpUrlUtf8(urlIn.getUtf8(), log)) {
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

CmsTimestampTransport *CmsTimestampTransport::builtIn()
{
    // Made at the first call and never destroyed: a signer on any thread may hold the pointer
    // until the process ends.
    static HttpTimestampTransport *transport = new (std::nothrow) HttpTimestampTransport();
    return transport;
}

bool HttpTimestampTransport::postQuery(XString &tsaUrl, DataBuffer &query, DataBuffer &reply, int &httpStatus,
                                       LogBase &log)
{
    httpStatus = 0;
    XString url, login, password;
    if (!splitLogin(tsaUrl, url, login, password, log)) {
        httpStatus = -1;
        return false;
    }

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
    httpStatus = result.m_responseHeader.getStatusCode();
    return ok;
}

} // namespace velmora
