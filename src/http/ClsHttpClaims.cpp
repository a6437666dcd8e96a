// The SharePoint Online claims login: the site's sign-in endpoint from its 401 challenge, the
// user's realm from the online login service, a binary security token by a WS-Trust issue
// request (to the federation service of a federated realm), and the site's sign-in cookie
// for that token, left in the caller's cookie store. The auxiliary requests run on a fresh
// HTTP object; only the final sign-in request uses the caller's settings.
#include "http/ClsHttp.h"

#include "api/ClsSecureString.h"
#include "foundation/LogBase.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "net/UrlObject.h"
#include "json/ClsJsonObject.h"
#include "xml/ClsXml.h"

#include <string.h>

namespace velmora {

namespace {

// Reads from h rather than from a response object, so it describes the last exchange h made. Call
// it before h sends anything else.
void logHttpResponse(ClsHttp &h, LogBase &log)
{
    LogContextExitor ctx(log, "httpResponse");
    log.LogDataLong("responseStatusCode", h.get_LastStatus());
    XString hdr, body;
    h.get_LastResponseHeader(hdr);
    h.get_LastResponseBody(body);
    log.LogDataX("responseHeader", hdr);
    log.LogDataX("responseBody", body);
}

// The body of a 200 answer into out (logged under name); any other answer fails.
bool bodyOf200(ClsHttp &h, ClsHttpResponse *resp, const char *name, StringBuffer &out, LogBase &log)
{
    // A null response means the exchange itself failed. There is no status to report, so this
    // returns without adding an error of its own.
    if (!resp)
        return false;
    if (resp->get_StatusCode() != 200) {
        log.LogError("Expected 200 response status code.");
        logHttpResponse(h, log);
        return false;
    }
    // out is touched only after the 200 check, so a failed step leaves the earlier content of out
    // in place.
    out.clear();
    resp->getBodyStr(out, log);
    log.LogDataSb(name, out);
    return true;
}

} // namespace

// One login: the state of the four steps.
class SharePointAuth {
public:
    // m_http stays null until sharepointAuth() creates the object. getUserRealm() and
    // getBinarySecurityToken() use it without a check, so they may run only from there.
    SharePointAuth() : m_http(nullptr) {}
    virtual ~SharePointAuth() {}

    bool sharepointAuth(ClsHttp &caller, XString &siteUrl, XString &username, ClsSecureString &password,
                        ProgressEvent *ev, LogBase &log);
    // The WS-Trust issue request of step 3 (compact, with its XML declaration).
    static void buildIssueRequest(const char *stsUrl, const char *user, const char *password, const char *siteUrl,
                                  StringBuffer &out);

private:
    bool getWwwAuthenticateEndpoint(ClsHttp &caller, XString &siteUrl, ProgressEvent *ev, LogBase &log);
    bool getUserRealm(ClsHttp &caller, XString &username, ProgressEvent *ev, LogBase &log);
    bool getBinarySecurityToken(ClsHttp &caller, XString &siteUrl, XString &username, ClsSecureString &password,
                                ProgressEvent *ev, LogBase &log);
    bool getSpOidCrlCookie(ClsHttp &caller, XString &siteUrl, ProgressEvent *ev, LogBase &log);
    ClsHttp *newAux(ClsHttp &caller, _clsOwner &own);

    // Set by getWwwAuthenticateEndpoint() and joined to the site URL by getSpOidCrlCookie().
    StringBuffer m_endpoint;
    // The raw realm answer. getBinarySecurityToken() parses it to choose where the token request
    // goes.
    StringBuffer m_realmJson;
    // The raw token response, kept from getBinarySecurityToken() until getSpOidCrlCookie()
    // extracts the token from it.
    StringBuffer m_soapXml;
    // Owns the object that m_http points to. m_http is a borrowed pointer and must never be
    // released separately.
    _clsOwner m_httpOwn;
    ClsHttp *m_http;
};

// The new object is stored in own and the returned pointer is only borrowed, so it is valid no
// longer than own. Of the caller's settings, just the session log file name is carried over, and
// only when one is set. Returns null if no object could be created.
ClsHttp *SharePointAuth::newAux(ClsHttp &caller, _clsOwner &own)
{
    own.m_obj = ClsHttp::createNewCls();
    ClsHttp *h = (ClsHttp *)own.m_obj;
    if (h) {
        XString f;
        caller.get_SessionLogFilename(f);
        if (!f.isEmpty())
            h->put_SessionLogFilename(f);
    }
    return h;
}

// Uses an HTTP object of its own instead of m_http, so the extra header set here does not go out
// with the realm and token requests. Succeeds only if a 401 arrives with a quoted EndPoint value,
// which is left in m_endpoint.
bool SharePointAuth::getWwwAuthenticateEndpoint(ClsHttp &caller, XString &siteUrl, ProgressEvent *,
                                                LogBase &log)
{
    LogContextExitor ctx(log, "getWwwAuthenticateEndpoint");
    _clsOwner own;
    ClsHttp *h = newAux(caller, own);
    if (!h)
        return false;
    XString n, v, body;
    n.setFromUtf8("X-IDCRL_ACCEPTED");
    v.setFromUtf8("t");
    h->setRequestHeader(n, v, log);
    XString url;
    url.copyFromX(siteUrl);
    // The return value is ignored because the wanted answer is a 401. The status decides instead,
    // and 0 means that no response came back.
    h->quickRequestStr("GET", url, body, nullptr, log);
    int status = h->get_LastStatus();
    if (status == 0)
        return false;
    log.LogDataLong("responseStatus", status);
    XString hdr;
    h->get_LastResponseHeader(hdr);
    log.LogDataX("xResponseHeader", hdr);
    log.LogDataX("xResponseBody", body);
    if (status != 401) {
        log.LogError("Expected 401 response status code.");
        logHttpResponse(*h, log);
        return false;
    }
    StringBuffer www;
    if (!h->m_lastResult.m_responseHeader.getHeaderFieldUtf8("WWW-Authenticate", www)) {
        log.LogError("Expected a WWW-Authenticate header.");
        logHttpResponse(*h, log);
        return false;
    }
    log.LogDataSb("WWW_Authenticate", www);
    // The search is case-sensitive, and 10 is the length of EndPoint=" with its opening quote. For
    // EndPoint="/a/b" the value starts at p + 10, end is the closing quote and the copied length
    // is 4. Both pointers lead into www, so www must stay unchanged until appendN() has copied the
    // value.
    const char *p = strstr(www.getString(), "EndPoint=\"");
    const char *end = p ? strchr(p + 10, '"') : nullptr;
    if (!p || !end) {
        log.LogError("Expected an EndPoint in the WWW-Authenticate header.");
        logHttpResponse(*h, log);
        return false;
    }
    m_endpoint.clear();
    m_endpoint.appendN(p + 10, (unsigned)(end - (p + 10)));
    log.LogDataSb("wwwAuthEndpoint", m_endpoint);
    return true;
}

// Posts the user name as a form to the login service and keeps the JSON answer in m_realmJson. The
// JSON is not examined here; getBinarySecurityToken() does that.
bool SharePointAuth::getUserRealm(ClsHttp &caller, XString &username, ProgressEvent *ev, LogBase &log)
{
    LogContextExitor ctx(log, "getUserRealm");
    _clsOwner reqOwn(ClsHttpRequest::createNewCls());
    ClsHttpRequest *req = (ClsHttpRequest *)reqOwn.m_obj;
    if (!req)
        return false;
    StringBuffer u(caller.m_spoLoginUrl);
    u.append("/GetUserRealm.srf");
    req->setFromUrlUtf8(u.getString(), true, log);
    XString verb;
    verb.setFromUtf8("POST");
    req->put_HttpVerb(verb);
    req->addParam("login", username.getUtf8(), log);
    req->addParam("handler", "1", log);
    XString url;
    url.setFromUtf8(u.getString());
    _clsOwner respOwn(m_http->postUrlEncodedUtf8(url, *req, ev, log));
    return bodyOf200(*m_http, (ClsHttpResponse *)respOwn.m_obj, "userRealmJson", m_realmJson, log);
}

// Replaces whatever out held. The password stands in out as readable text, so the caller must mark
// the buffer secure beforehand and clear it after use.
void SharePointAuth::buildIssueRequest(const char *stsUrl, const char *user, const char *password,
                                       const char *siteUrl, StringBuffer &out)
{
    out.setString("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    out.append("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
               "xmlns:a=\"http://www.w3.org/2005/08/addressing\" "
               "xmlns:u=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">");
    out.append("<s:Header><a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/02/trust/RST/Issue"
               "</a:Action><a:ReplyTo><a:Address>http://www.w3.org/2005/08/addressing/anonymous</a:Address>"
               "</a:ReplyTo><a:To s:mustUnderstand=\"1\">");
    // The four inserted values are entity-encoded, because a raw & or < would break the XML. A
    // password a&b goes in as a&amp;b.
    out.appendAndXmlEntityEncode(stsUrl, 0);
    out.append("</a:To><o:Security s:mustUnderstand=\"1\" "
               "xmlns:o=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
               "<o:UsernameToken><o:Username>");
    out.appendAndXmlEntityEncode(user, 0);
    out.append("</o:Username><o:Password>");
    out.appendAndXmlEntityEncode(password, 0);
    out.append("</o:Password></o:UsernameToken></o:Security></s:Header>");
    out.append("<s:Body><t:RequestSecurityToken xmlns:t=\"http://schemas.xmlsoap.org/ws/2005/02/trust\">"
               "<wsp:AppliesTo xmlns:wsp=\"http://schemas.xmlsoap.org/ws/2004/09/policy\"><a:EndpointReference>"
               "<a:Address>");
    // The site the token is requested for, as opposed to the a:To value above, which is the
    // service that issues it.
    out.appendAndXmlEntityEncode(siteUrl, 0);
    out.append("</a:Address></a:EndpointReference></wsp:AppliesTo>"
               "<t:KeyType>http://schemas.xmlsoap.org/ws/2005/05/identity/NoProofKey</t:KeyType>"
               "<t:RequestType>http://schemas.xmlsoap.org/ws/2005/02/trust/Issue</t:RequestType>"
               "<t:TokenType>urn:oasis:names:tc:SAML:1.0:assertion</t:TokenType>"
               "</t:RequestSecurityToken></s:Body></s:Envelope>");
}

bool SharePointAuth::getBinarySecurityToken(ClsHttp &caller, XString &siteUrl, XString &username,
                                            ClsSecureString &password, ProgressEvent *ev, LogBase &log)
{
    LogContextExitor ctx(log, "getBinarySecurityToken");
    m_http->put_SaveCookies(true);
    m_http->put_SendCookies(true);
    XString mem;
    mem.setFromUtf8("memory");
    m_http->put_CookieDir(mem);

    // The default address. It stays in force when the realm JSON cannot be loaded, when the realm
    // is not federated, and when a federated realm gives no AuthURL that can be parsed.
    StringBuffer stsUrl(caller.m_spoLoginUrl);
    stsUrl.append("/extSTS.srf");
    bool federated = false;
    _clsOwner jsonOwn(ClsJsonObject::createNewCls());
    ClsJsonObject *json = (ClsJsonObject *)jsonOwn.m_obj;
    if (json && json->load(m_realmJson.getString(), m_realmJson.getSize(), log)) {
        XString path, nsType, authUrl;
        path.setFromUtf8("NameSpaceType");
        json->StringOf(path, nsType);
        path.setFromUtf8("AuthURL");
        json->StringOf(path, authUrl);
        if (nsType.equalsUtf8("Federated")) {
            federated = true;
            UrlObject u;
            if (!authUrl.isEmpty() && u.loadUrlUtf8(authUrl.getUtf8(), log)) {
                log.LogInfo("Using Federated AuthURL...");
                log.LogDataX("AuthURL", authUrl);
                // Only host and port are taken from AuthURL; its path and query are dropped for
                // the fixed path below. The scheme is written as https because the body posted
                // there carries the password. Host fs with port 8443 gives fs:8443, and with port
                // 443 just fs.
                stsUrl.setString("https://");
                stsUrl.append(u.m_host);
                if (u.m_port != 443) {
                    stsUrl.appendChar(':');
                    stsUrl.append(u.m_port);
                }
                stsUrl.append("/adfs/services/trust/13/usernamemixed");
            }
        }
    }
    XString n, v;
    n.setFromUtf8("Content-Type");
    // The content type follows the realm type, not the address finally chosen.
    v.setFromUtf8(federated ? "application/soap+xml; charset=utf-8" : "application/xml");
    m_http->setRequestHeader(n, v, log);

    XString pw;
    // Marked secure before the password is written into it, as are body and bodyText below.
    pw.setSecureX(true);
    if (!password.getSecStringX(pw, log))
        return false;
    StringBuffer body;
    body.setSecureBuf(true);
    buildIssueRequest(stsUrl.getString(), username.getUtf8(), pw.getUtf8(), siteUrl.getUtf8(), body);
    // The password passes through three buffers, and each is cleared as soon as the next step no
    // longer needs it: pw once body is built, body once bodyText is filled, bodyText once the post
    // has returned. Clearing any of them earlier would send an incomplete request.
    pw.secureClear();
    XString url, bodyText;
    bodyText.setSecureX(true);
    bodyText.setFromUtf8(body.getString());
    body.secureClear();
    url.setFromUtf8(stsUrl.getString());
    _clsOwner respOwn(m_http->postBody(url, bodyText, ev, log));
    bodyText.secureClear();
    return bodyOf200(*m_http, (ClsHttpResponse *)respOwn.m_obj, "SoapXmlBinarySecToken", m_soapXml, log);
}

// Trades the token for the site's cookie. Failures up to the empty-token check return before the
// caller's object is touched; after that its cookie settings are changed and remain so, whatever
// the outcome.
bool SharePointAuth::getSpOidCrlCookie(ClsHttp &caller, XString &siteUrl, ProgressEvent *ev, LogBase &log)
{
    LogContextExitor ctx(log, "getSpOidCrlCookie");
    _clsOwner xmlOwn(ClsXml::createNewCls());
    ClsXml *xml = (ClsXml *)xmlOwn.m_obj;
    if (!xml || !xml->loadXml(m_soapXml, true, log))
        return false;
    _clsOwner tokOwn(xml->searchForTag(nullptr, "wsse:BinarySecurityToken"));
    ClsXml *tokNode = (ClsXml *)tokOwn.m_obj;
    if (!tokNode) {
        log.LogError("Could not find wsse:BinarySecurityToken in SOAP XML.");
        return false;
    }
    StringBuffer token;
    token.setSecureBuf(true);
    tokNode->get_Content(token);
    // Whitespace around the element's text would otherwise end up inside the Authorization header,
    // and a token of blanks alone would pass the size check.
    token.trim2();
    if (token.getSize() == 0) {
        log.LogError("Token is empty.");
        return false;
    }
    caller.put_SaveCookies(true);
    caller.put_SendCookies(true);
    XString dir;
    caller.get_CookieDir(dir);
    dir.trim2();
    // A cookie directory chosen by the caller is kept. Only a blank one is replaced, so that the
    // sign-in cookie has a store to go to.
    if (dir.isEmpty()) {
        dir.setFromUtf8("memory");
        caller.put_CookieDir(dir);
    }
    XString an, av, xn, xv;
    an.setFromUtf8("Authorization");
    av.setSecureX(true);
    av.setFromUtf8("BPOSIDCRL ");
    av.appendUtf8(token.getString());
    xn.setFromUtf8("X-IDCRL_ACCEPTED");
    xv.setFromUtf8("t");
    caller.setRequestHeader(an, av, log);
    caller.setRequestHeader(xn, xv, log);
    av.secureClear();

    StringBuffer u(siteUrl.getUtf8());
    // Joins site and endpoint with exactly one slash. A site ending in host// with endpoint /a or
    // a gives host/a in both cases; an empty endpoint leaves just host.
    while (u.lastChar() == '/')
        u.shorten(1);
    if (m_endpoint.getSize() && m_endpoint.charAt(0) != '/')
        u.appendChar('/');
    u.append(m_endpoint);
    XString url, body;
    url.setFromUtf8(u.getString());
    (void)ev;
    // Runs on the caller's own object, since the cookie has to land in the caller's store. As in
    // the first step, the status is what decides, here 200.
    caller.quickRequestStr("GET", url, body, nullptr, log);
    bool ok = caller.get_LastStatus() == 200;
    if (!ok) {
        log.LogError("Expected 200 response status code.");
        logHttpResponse(caller, log);
    }
    // Both headers come off on success and on failure. Otherwise the caller's later requests would
    // keep sending the token, so no return may be added between setting the headers and this
    // point.
    caller.removeRequestHeader(xn, log);
    caller.removeRequestHeader(an, log);
    return ok;
}

bool SharePointAuth::sharepointAuth(ClsHttp &caller, XString &siteUrl, XString &username,
                                    ClsSecureString &password, ProgressEvent *ev, LogBase &log)
{
    LogContextExitor ctx(log, "sharepointAuth");
    log.LogDataX("siteUrl", siteUrl);
    log.LogDataX("username", username);
    // Shared by the realm and token steps, so it has to exist before the chain below starts.
    m_http = newAux(caller, m_httpOwn);
    if (!m_http)
        return false;
    // The && chain fixes the order and stops at the first failure. The token step reads
    // m_realmJson, and the cookie step reads both m_soapXml and m_endpoint, so no step can be
    // moved ahead of those that fill its input.
    return getWwwAuthenticateEndpoint(caller, siteUrl, ev, log) && getUserRealm(caller, username, ev, log) &&
           getBinarySecurityToken(caller, siteUrl, username, password, ev, log) &&
           getSpOidCrlCookie(caller, siteUrl, ev, log);
}

bool ClsHttp::SharePointOnlineAuth(XString &siteUrl, XString &username, ClsSecureString &password,
                                   ClsJsonObject &, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SharePointOnlineAuth");
    // Local to the call, so the endpoint, realm and token response end with it. What lasts is the
    // cookie and the cookie settings left on this object.
    SharePointAuth auth;
    bool ok = auth.sharepointAuth(*this, siteUrl, username, password, ev, m_log);
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
