// MsSspi: the security-package exchange (NTLM, Negotiate, Kerberos tokens with the current
// user's credentials or an explicit user and password) over the system's GSS-API (RFC 2743,
// RFC 2744), loaded at run time from libgssapi_krb5.so.2. The package logic (selection, token
// loop, status handling, logging) follows the Windows security-package model; this file is
// the platform layer under it.
//
// The GSS library is loaded once per process (on the first MsSspi) and never unloaded.
//
// Packages: "Kerberos" (the krb5 mechanism, RFC 4121), "Negotiate" (SPNEGO, RFC 4178) and
// "NTLM" (NTLMSSP, only when the GSS library lists that mechanism, e.g. with gss-ntlmssp).
// Without the library the object has no packages and every lookup gives -1.
//
// Platform mapping:
//   - credentials: gss_acquire_cred for the current user (the default ticket cache), else
//     gss_acquire_cred_with_password for user@domain (Kerberos, Negotiate: for the mechanism
//     set {krb5, SPNEGO}, since SPNEGO over a krb5-only credential finds nothing to
//     negotiate) or domain\user (NTLM);
//   - tokens: gss_init_sec_context towards the caller's service name ("HTTP@host",
//     "smtp@host", a host-based service name) with the replay-detection flag; delegation is
//     never requested;
//   - statuses: complete 0, continue SEC_I_CONTINUE_NEEDED, a bad token SEC_E_INVALID_TOKEN,
//     a refused password SEC_E_LOGON_DENIED, an unknown service SEC_E_TARGET_UNKNOWN, no
//     KDC SEC_E_NO_AUTHENTICATING_AUTHORITY, a missing mechanism SEC_E_SECPKG_NOT_FOUND,
//     missing credentials SEC_E_NO_CREDENTIALS, anything else SEC_E_INTERNAL_ERROR; the GSS
//     texts of major and minor status are logged beside.
//
// The password is never logged. Not thread-safe: one object serves one login on one thread.
#pragma once

#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

class LogBase;
struct GssLibrary;

class MsSspi {
public:
    // Security statuses of the package model.
    static const uint32_t SEC_E_OK = 0;
    static const uint32_t SEC_I_CONTINUE_NEEDED = 0x00090312;
    static const uint32_t SEC_I_COMPLETE_NEEDED = 0x00090313;
    static const uint32_t SEC_I_COMPLETE_AND_CONTINUE = 0x00090314;
    static const uint32_t SEC_E_INSUFFICIENT_MEMORY = 0x80090300;
    static const uint32_t SEC_E_INVALID_HANDLE = 0x80090301;
    static const uint32_t SEC_E_TARGET_UNKNOWN = 0x80090303;
    static const uint32_t SEC_E_INTERNAL_ERROR = 0x80090304;
    static const uint32_t SEC_E_SECPKG_NOT_FOUND = 0x80090305;
    static const uint32_t SEC_E_NOT_OWNER = 0x80090306;
    static const uint32_t SEC_E_INVALID_TOKEN = 0x80090308;
    static const uint32_t SEC_E_LOGON_DENIED = 0x8009030C;
    static const uint32_t SEC_E_UNKNOWN_CREDENTIALS = 0x8009030D;
    static const uint32_t SEC_E_NO_CREDENTIALS = 0x8009030E;
    static const uint32_t SEC_E_NO_AUTHENTICATING_AUTHORITY = 0x80090311;

    MsSspi();
    ~MsSspi();

    int getNumPackages() const { return m_numPackages; }
    int getPackageIndexByName(const char *name) const;
    void getPackageName(StringBuffer &out, int index) const;
    void getPackageComment(StringBuffer &out, int index) const;
    void logPackages(LogBase &log) const;

    int m_selectedPackage;

    // The service the tokens are for ("HTTP@host"); false when it cannot be imported.
    bool setTargetName(const char *service, LogBase &log);
    bool acquireAlternateCredentials(int index, XString &domain, XString &user, XString &password, bool verbose,
                                     LogBase &log);
    bool prepareOutboundPackage(int index, const DataBuffer &received, DataBuffer &out, bool &finished,
                                bool &authenticated, LogBase &log);

private:
    struct Package {
        const char *name;
        const char *comment;
        unsigned maxToken;
        int mech; // 0 krb5, 1 SPNEGO, 2 NTLMSSP
    };
    void freeCredentials();
    void deleteContext();
    void releaseTarget();
    void logGssStatus(uint32_t major, uint32_t minor, int mech, LogBase &log) const;
    uint32_t mapStatus(uint32_t major, uint32_t minor) const;

    GssLibrary *m_lib;
    Package m_packages[3];
    int m_numPackages;
    void *m_cred;     // gss_cred_id_t
    bool m_haveCred;
    void *m_context;  // gss_ctx_id_t
    bool m_haveContext;
    bool m_contextComplete;
    void *m_target;   // gss_name_t
    uint32_t m_contextReq;
    uint32_t m_contextAttr;

    MsSspi(const MsSspi &) = delete;
    MsSspi &operator=(const MsSspi &) = delete;
};

} // namespace velmora
