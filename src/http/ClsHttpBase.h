// _clsHttp: the engine base of the HTTP object. It joins the TLS, TCP and proxy settings of a
// connection-holding object (_clsTls) with the HTTP settings record, the result of the last
// request, the connection pool, the URL variables and the last response body, and it runs
// the quick request whose body comes back as text (quickRequestStr).
//
// Credentials in a request URL apply to that call and its same-origin redirects only; the
// object's Login and password change only through their setters.
//
// Locking: the accessors that touch text settings take the object's lock; quickRequestStr
// holds it for the whole exchange. The object's lock is always taken before the pool's.
#pragma once

#include "foundation/HashMap.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/HttpConnPool.h"
#include "http/HttpControl.h"
#include "http/HttpResponseHeader.h"
#include "tls/TlsSettings.h"

namespace velmora {

class ClsSecureString;
class HttpConnection;
class LogBase;
class ProgressMonitor;
class UrlObject;

class _clsHttp : public _clsTls {
public:
    // LastResponseBody keeps at most this many bytes of UTF-8 unless KeepResponseBody.
    static const unsigned kMaxKeptBody = 65536;
    static const char *const kIeAgent;
    static const char *const kFirefoxAgent;

    _clsHttp();
    ~_clsHttp() override;
    static _clsHttp *createNewCls();

    int get_MaxUrlLen() const { return m_ctl.m_maxUrlLen; }
    void put_MaxUrlLen(int n) { m_ctl.m_maxUrlLen = n; }
    // The limit is held in 64 bits, so a limit of 4 GiB or more is kept whole; 0 means none.
    unsigned long long get_MaxResponseSize() const { return m_ctl.m_maxResponseSize; }
    void put_MaxResponseSize(unsigned long long n) { m_ctl.m_maxResponseSize = n; }
    int get_ReadTimeout() const { return m_ctl.get_ReadTimeout(); }
    void put_ReadTimeout(int seconds) { m_ctl.put_ReadTimeout(seconds); }
    bool get_FollowRedirects() const { return m_ctl.m_followRedirects; }
    void put_FollowRedirects(bool b) { m_ctl.m_followRedirects = b; }
    void get_FinalRedirectUrl(XString &out);
    // The last-result getters take the lock (a running request writes the result).
    bool get_WasRedirected();
    bool get_LastWasCacheHit();
    void clearLastResult();

    int get_ProxyPort() const { return get_HttpProxyPort(); }
    void put_ProxyPort(int n) { put_HttpProxyPort(n); }
    bool get_ProxyDirectTls() const { return get_HttpProxyDirectTls(); }
    void put_ProxyDirectTls(bool b) { put_HttpProxyDirectTls(b); }
    void get_ProxyDomain(XString &out);
    void put_ProxyDomain(XString &v);
    void get_ProxyLogin(XString &out);
    void put_ProxyLogin(XString &v);
    void get_ProxyPassword(XString &out);
    void put_ProxyPassword(XString &v);
    void get_ProxyLoginDomain(XString &out);
    void put_ProxyLoginDomain(XString &v);
    void get_ProxyAuthMethod(XString &out);
    void put_ProxyAuthMethod(XString &v);

    void get_Login(XString &out);
    void put_Login(XString &v);
    void get_LoginDomain(XString &out);
    void put_LoginDomain(XString &v);
    void get_AuthToken(XString &out);
    void put_AuthToken(XString &v);
    void get_Password(XString &out);
    void put_Password(XString &v);
    bool SetPassword(ClsSecureString &s);
    bool SetSecurePassword(ClsSecureString &s);

    bool get_FetchFromCache();
    void put_FetchFromCache(bool b);
    bool get_UpdateCache();
    void put_UpdateCache(bool b);
    int get_NumCacheLevels();
    void put_NumCacheLevels(int n);
    int get_NumCacheRoots();
    bool GetCacheRoot(int index, XString &out);
    void AddCacheRoot(XString &dir);
    void SetCacheDir(XString &dir);

    bool get_MimicIE() const { return m_mimicIE; }
    bool get_MimicFireFox() const { return m_mimicFireFox; }
    void put_MimicIE(bool b);
    void put_MimicFireFox(bool b);
    void get_UserAgent(XString &out);
    virtual void put_UserAgent(XString &v);

    void setQuickHeader(const char *name, XString &value);
    HttpConnection *getHttpConnectionByUrl(const char *url, UrlObject &u, LogBase &log);
    bool quickRequestStr(const char *verb, XString &url, XString &out, ProgressMonitor *pm, LogBase &log);

    // Rewrites url in place with the URL variables (each value RFC 3986 encoded).
    void substituteUrlVars(XString &url);
    static void substituteVars(const _vmHashMap &vars, StringBuffer &text);
    void addNtlmAuthWarningIfNeeded(LogBase &log);

    HttpResult m_lastResult;
    XString m_lastResponseBody;
    bool m_keepResponseBody;
    HttpControl m_ctl;
    HttpConnPool m_pool;
    _vmHashMap m_urlVars;
    bool m_mimicIE;
    bool m_mimicFireFox;

private:
    _clsHttp(const _clsHttp &) = delete;
    _clsHttp &operator=(const _clsHttp &) = delete;
};

} // namespace velmora
