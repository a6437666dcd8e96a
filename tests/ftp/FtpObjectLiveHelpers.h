// Helpers of the FTP object tests: text arguments, an object with short timeouts, and a
// login to the vsftpd instances of FtpTestUtil.h.
#pragma once

#include <string>

#include "FtpTestUtil.h"
#include "ftp/ClsFtp2.h"
#include "net/TlsPeers.h"
#include "common/TestSkip.h"

namespace ftpobjtest {

struct XS : velmora::XString {
    explicit XS(const char *s = "") { setFromUtf8(s); }
    explicit XS(const std::string &s) { setFromUtf8(s.c_str()); }
};

inline std::string S(velmora::XString &x) { return x.getUtf8(); }

struct Obj {
    Obj() : f(*velmora::ClsFtp2::createNewCls())
    {
        f.put_IdleTimeoutMs(10000);
        f.put_ReadTimeout(10);
        f.put_ConnectTimeout(5);
    }
    ~Obj() { f.decRefCount(); }
    std::string log()
    {
        velmora::XString t;
        f.get_LastErrorText(t);
        return S(t);
    }
    velmora::ClsFtp2 &f;
};

// Points the object at the vsftpd instance of kind (FtpTestUtil.h) with the settings it needs;
// false with the reason when vsftpd cannot run.
inline bool vsTarget(Obj &o, int kind, std::string &why)
{
    ftptest::Vsftpd &v = ftptest::Vsftpd::get(kind);
    if (!v.ready) {
        why = v.whyNot();
        return false;
    }
    static nettest::TestRootTrust root;
    o.f.engine().m_trustSource = &root.trust;
    XS h(kind == 3 ? "::1" : "localhost"), u(ftptest::kFtpUser), p(ftptest::kFtpPassword), tls12("TLS 1.2");
    o.f.put_Hostname(h);
    o.f.put_Port(v.port);
    o.f.put_Username(u);
    o.f.put_Password(p);
    if (kind == 1) {
        o.f.put_AuthTls(true);
        // vsftpd's require_ssl_reuse: the data connections resume the control session (TLS 1.2).
        o.f.put_SslProtocol(tls12);
    }
    if (kind == 2) {
        o.f.put_Ssl(true);
        o.f.put_SslProtocol(tls12);
    }
    return true;
}

// Points the object at the pyftpdlib instance of FtpTestUtil.h (user fuser, password fpass);
// false with the reason when it cannot run.
inline bool pyTarget(Obj &o, std::string &why)
{
    ftptest::Pyftpd &p = ftptest::Pyftpd::get();
    if (!p.ready) {
        why = "pyftpdlib cannot run here";
        return false;
    }
    XS h("127.0.0.1"), u("fuser"), pw("fpass");
    o.f.put_Hostname(h);
    o.f.put_Port(p.port);
    o.f.put_Username(u);
    o.f.put_Password(pw);
    return true;
}

#define PY_OR_SKIP(o)                                                                                                \
    std::string whyPy_;                                                                                              \
    if (!ftpobjtest::pyTarget(o, whyPy_))                                                                            \
    VM_SKIP_FOR(whyPy_)

#define VS_OR_SKIP(o, kind)                                                                                          \
    std::string why_;                                                                                                \
    if (!ftpobjtest::vsTarget(o, kind, why_))                                                                        \
    VM_SKIP_FOR(why_)

} // namespace ftpobjtest
