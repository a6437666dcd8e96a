// The answer to a 401: the scheme is chosen among the WWW-Authenticate challenges (Digest,
// then NTLM, Negotiate, Kerberos, Basic) and its Authorization value computed. NTLM with a
// Login uses the library's own NTLM messages; NTLM without one, Negotiate and Kerberos go
// through the security-package facade (GSS-API here).
//
// The challenge data of a scheme is taken from the first WWW-Authenticate field of that
// scheme, not merely the first field: a server that lists "Negotiate" before "NTLM <type 2>"
// still gets its type-2 message answered.
#include <cstring>

#include "api/VmSettings.h"
#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/XString.h"
#include "http/ClsNtlm.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpDigestMd5.h"
#include "http/HttpResponseHeader.h"
#include "http/VelmoraSSPI.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// The value of the first WWW-Authenticate field whose scheme token is scheme (RFC 9110
// section 11.6.1), trimmed.
bool challengeFor(HttpResponseHeader &hdr, const char *scheme, StringBuffer &out)
{
    out.clear();
    MimeHeader &f = hdr.fields();
    int n = f.getNumFields();
    size_t sl = strlen(scheme);
    StringBuffer name, value;
    for (int i = 0; i < n; ++i) {
        name.clear();
        if (!f.getFieldNameUtf8(i, name) || !name.equalsIgnoreCase("WWW-Authenticate"))
            continue;
        value.clear();
        f.getFieldValueUtf8(i, value);
        value.trim2();
        if (!value.beginsWithIgnoreCaseN(scheme, (unsigned)sl))
            continue;
        char c = value.getString()[sl];
        if (c == 0 || c == ' ' || c == '\t' || c == ',') {
            out.setString(value);
            return true;
        }
    }
    return false;
}

// The challenge text after the scheme name, trimmed.
void challengeData(const StringBuffer &challenge, const char *scheme, StringBuffer &out)
{
    out.setString(challenge.getString() + strlen(scheme));
    out.trim2();
}

} // namespace

bool HttpConnection::computeAuthorization(const char *uri, const char *verb, const char *host, HttpResult &result,
                                          HttpControl &ctl, bool secondRound, VelmoraSSPI *sspi, bool &finished,
                                          StringBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "computeAuthorization");
    out.clear();
    finished = false;
    XString password;
    password.setSecureX(true);
    ctl.getPasswordX(password, log);

    HttpResponseHeader &hdr = result.m_responseHeader;
    if (hdr.getStatusCode() != 401) {
        log.LogError("Expected a response status of 401...");
        return false;
    }
    if (password.isEmpty())
        return false;
    XString &login = ctl.m_login;

    StringBuffer challenge;
    if (challengeFor(hdr, "Digest", challenge)) {
        if (pm)
            pm->progressInfo("HttpAuth", "Starting Digest Authentication");
        return HttpDigestMd5::calculateResponseHdr(login.getUtf8(), password.getUtf8(), verb, uri,
                                                   challenge.getString(), out, log);
    }
    const char *package = nullptr;
    if (challengeFor(hdr, "NTLM", challenge)) {
        if (!login.isEmpty()) {
            ClsNtlm *ntlm = ClsNtlm::createNewCls();
            if (!ntlm)
                return false;
            ntlm->put_UserName(login);
            ntlm->put_Password(password);
            ntlm->put_Domain(ctl.m_loginDomain);
            ntlm->put_NtlmVersion(VmSettings::m_defaultNtlmVersion);
            StringBuffer computer;
            Psdk::getComputerName(computer);
            if (computer.getSize()) {
                XString ws;
                ws.setFromUtf8(computer.getString());
                ntlm->put_Workstation(ws);
            }
            XString msg;
            bool ok;
            if (!secondRound) {
                ok = ntlm->genType1(msg, log);
            } else {
                StringBuffer data;
                challengeData(challenge, "NTLM", data);
                if (!data.getSize()) {
                    log.LogError("No NTLM challenge in the WWW-Authenticate header.");
                    ok = false;
                } else {
                    XString type2;
                    type2.setFromUtf8(data.getString());
                    ok = ntlm->genType3(type2, msg, log);
                }
            }
            ntlm->deleteSelf();
            if (!ok)
                return false;
            out.append("NTLM ");
            out.append(msg.getUtf8());
            return true;
        }
        package = "NTLM";
    } else if (challengeFor(hdr, "Negotiate", challenge)) {
        package = "Negotiate";
    } else if (challengeFor(hdr, "Kerberos", challenge)) {
        package = "Kerberos";
    }
    if (package) {
        if (!sspi) {
            log.LogData("notSupported", package);
            return false;
        }
        DataBuffer token;
        if (!secondRound) {
            StringBuffer service("HTTP@");
            service.append(host ? host : "");
            if (!sspi->sspiBegin(package, ctl.m_loginDomain, login, password, service.getString(), token, log))
                return false;
        } else {
            StringBuffer data;
            challengeData(challenge, package, data);
            DataBuffer received;
            ContentCoding::decodeBase64ToDb(data.getString(), data.getSize(), received);
            bool authenticated = false;
            if (!sspi->sspiNext(received, token, finished, authenticated, log))
                return false;
        }
        out.append(package);
        out.append(" ");
        ContentCoding::encodeBase64_noCrLf(token.getData2(), token.getSize(), out);
        return true;
    }
    if (challengeFor(hdr, "Basic", challenge)) {
        if (pm)
            pm->progressInfo("HttpAuth", "Server requests Basic Authentication");
        StringBuffer pair;
        pair.append(login.getUtf8());
        pair.append(":");
        pair.append(password.getUtf8());
        out.append("Basic ");
        ContentCoding::encodeBase64_noCrLf(pair.getString(), pair.getSize(), out);
        pair.secureClear();
        return true;
    }
    log.LogError("No useful WWW-Authenticate response header was found.");
    return false;
}

} // namespace velmora
