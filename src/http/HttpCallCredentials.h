// The origin rule of the HTTP exchanges (RFC 9110 section 11.6.1): the object's credentials
// (Login and password, the bearer token, the authentication method, Authorization fields of
// the default header) go only to the origin (scheme, host, port) a call was made for.
//
// HttpOrigin is one origin; HttpCallCredentials holds, for the length of one request, the
// credentials that request may carry: none for another origin, the call's URL credentials
// when it had some. The object's own settings are put back when it ends.
#pragma once

#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/HttpControl.h"
#include "net/UrlObject.h"

namespace velmora {

// The origin of a URL: scheme, host, port.
struct HttpOrigin {
    bool tls = false;
    StringBuffer host;
    int port = 0;
    void take(const UrlObject &u)
    {
        tls = u.m_ssl;
        host.setString(u.m_host);
        host.toLowerCase();
        port = u.m_port;
    }
    void take(bool t, const StringBuffer &h, int p)
    {
        tls = t;
        host.setString(h);
        host.toLowerCase();
        port = p;
    }
    bool same(const UrlObject &u) const { return same(u.m_ssl, u.m_host, u.m_port); }
    bool same(bool t, const StringBuffer &h, int p) const { return tls == t && port == p && host.equalsIgnoreCase(h); }
};

// The credentials one request is sent with. While it lives the settings hold them: none for
// another origin, the call's URL credentials when it had some; the object's own settings are
// put back when it ends.
class HttpCallCredentials {
public:
    HttpCallCredentials(HttpControl &ctl, bool withhold, const StringBuffer &urlLogin, const StringBuffer &urlPassword,
                    LogBase &log)
        : m_ctl(ctl), m_log(log), m_active(withhold || urlLogin.getSize() > 0)
    {
        if (!m_active)
            return;
        m_password.setSecureX(true);
        m_login.copyFromX(ctl.m_login);
        ctl.getPasswordX(m_password, log);
        if (withhold) {
            m_token.copyFromX(ctl.m_authToken);
            m_method.setString(ctl.m_authMethod);
            MimeHeader &h = ctl.m_requestHeaders;
            StringBuffer name, value;
            for (int i = 0; i < h.getNumFields(); ++i) {
                name.clear();
                if (h.getFieldNameUtf8(i, name) && name.equalsIgnoreCase("Authorization")) {
                    value.clear();
                    h.getFieldValueUtf8(i, value);
                    m_authFields.append(value);
                    m_authFields.appendChar('\n');
                }
            }
            h.removeMimeField("Authorization", true);
            ctl.m_authToken.clear();
            ctl.m_authMethod.clear();
            ctl.m_login.clear();
            XString empty;
            ctl.setPasswordX(empty, log);
            m_withheld = true;
        } else {
            XString l, p;
            p.setSecureX(true);
            l.setFromUtf8(urlLogin.getString());
            p.setFromUtf8(urlPassword.getString());
            ctl.m_login.copyFromX(l);
            ctl.setPasswordX(p, log);
        }
    }
    ~HttpCallCredentials()
    {
        if (!m_active)
            return;
        m_ctl.m_login.copyFromX(m_login);
        m_ctl.setPasswordX(m_password, m_log);
        if (m_withheld) {
            m_ctl.m_authToken.copyFromX(m_token);
            m_ctl.m_authMethod.setString(m_method);
            const char *p = m_authFields.getString();
            while (p && *p) {
                const char *e = strchr(p, '\n');
                StringBuffer v;
                v.appendN(p, e ? (unsigned)(e - p) : (unsigned)strlen(p));
                m_ctl.m_requestHeaders.addMimeField("Authorization", v.getString(), false, m_log);
                p = e ? e + 1 : nullptr;
            }
            m_authFields.secureClear();
        }
    }
    bool withheld() const { return m_withheld; }

private:
    HttpControl &m_ctl;
    LogBase &m_log;
    bool m_active;
    bool m_withheld = false;
    XString m_login;
    XString m_password;
    XString m_token;
    StringBuffer m_method;
    StringBuffer m_authFields;
};

} // namespace velmora
