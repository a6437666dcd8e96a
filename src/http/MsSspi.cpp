// MsSspi over GSS-API, loaded with dlopen (see MsSspi.h for the mapping).
#include "http/MsSspi.h"

#include <dlfcn.h>
#include <gssapi/gssapi.h>

#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"

namespace velmora {

namespace {

// Mechanism and name-type OIDs (DER contents).
gss_OID_desc kMechKrb5 = {9, const_cast<char *>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
gss_OID_desc kMechSpnego = {6, const_cast<char *>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc kMechNtlmssp = {10, const_cast<char *>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
gss_OID_desc kNtHostbasedService = {10, const_cast<char *>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x04")};
gss_OID_desc kNtUserName = {10, const_cast<char *>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x01")};

gss_OID mechOid(int mech)
{
    return mech == 0 ? &kMechKrb5 : mech == 1 ? &kMechSpnego : &kMechNtlmssp;
}

// MIT krb5 minor codes that decide the mapping (com_err table krb5).
const int32_t kKrbPreauthFailed = -1765328360;     // KRB5KDC_ERR_PREAUTH_FAILED
const int32_t kKrbBadIntegrity = -1765328353;      // KRB5KRB_AP_ERR_BAD_INTEGRITY
const int32_t kKrbClientUnknown = -1765328378;     // KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN
const int32_t kKrbServerUnknown = -1765328377;     // KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN
const int32_t kKrbKdcUnreachable = -1765328228;    // KRB5_KDC_UNREACH
const int32_t kKrbRealmUnknown = -1765328230;      // KRB5_REALM_UNKNOWN

} // namespace

struct GssLibrary {
    void *handle = nullptr;
    decltype(&gss_import_name) import_name = nullptr;
    decltype(&gss_release_name) release_name = nullptr;
    decltype(&gss_acquire_cred) acquire_cred = nullptr;
    decltype(&gss_release_cred) release_cred = nullptr;
    decltype(&gss_init_sec_context) init_sec_context = nullptr;
    decltype(&gss_delete_sec_context) delete_sec_context = nullptr;
    decltype(&gss_release_buffer) release_buffer = nullptr;
    decltype(&gss_display_status) display_status = nullptr;
    decltype(&gss_indicate_mechs) indicate_mechs = nullptr;
    decltype(&gss_release_oid_set) release_oid_set = nullptr;
    decltype(&gss_test_oid_set_member) test_oid_set_member = nullptr;
    // An extension (gssapi_ext.h): looked up by name only.
    OM_uint32 (*acquire_cred_with_password)(OM_uint32 *, gss_const_name_t, const gss_buffer_t, OM_uint32,
                                            const gss_OID_set, gss_cred_usage_t, gss_cred_id_t *, gss_OID_set *,
                                            OM_uint32 *) = nullptr;

    bool load()
    {
        handle = dlopen("libgssapi_krb5.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        bool ok = true;
        auto sym = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            if (!fn)
                ok = false;
        };
        sym(import_name, "gss_import_name");
        sym(release_name, "gss_release_name");
        sym(acquire_cred, "gss_acquire_cred");
        sym(release_cred, "gss_release_cred");
        sym(init_sec_context, "gss_init_sec_context");
        sym(delete_sec_context, "gss_delete_sec_context");
        sym(release_buffer, "gss_release_buffer");
        sym(display_status, "gss_display_status");
        sym(indicate_mechs, "gss_indicate_mechs");
        sym(release_oid_set, "gss_release_oid_set");
        sym(test_oid_set_member, "gss_test_oid_set_member");
        sym(acquire_cred_with_password, "gss_acquire_cred_with_password");
        if (!ok) {
            dlclose(handle);
            handle = nullptr;
        }
        return ok;
    }
};

// The library is loaded once per process and stays loaded: its mechanism plugins (and the
// libraries they pull in, such as OpenSSL for NTLMSSP) keep process-wide state that is only
// released at exit.
GssLibrary *processGssLibrary()
{
    static GssLibrary *lib = [] {
        GssLibrary *l = new (std::nothrow) GssLibrary();
        if (l && !l->load()) {
            delete l;
            l = nullptr;
        }
        return l;
    }();
    return lib;
}

MsSspi::MsSspi()
    : m_selectedPackage(-1), m_lib(nullptr), m_numPackages(0), m_cred(nullptr), m_haveCred(false),
      m_context(nullptr), m_haveContext(false), m_contextComplete(false), m_target(nullptr), m_contextReq(4),
      m_contextAttr(0)
{
    memset(m_packages, 0, sizeof(m_packages));
    m_lib = processGssLibrary();
    if (!m_lib)
        return;
    OM_uint32 minor = 0;
    gss_OID_set mechs = GSS_C_NO_OID_SET;
    if (GSS_ERROR(m_lib->indicate_mechs(&minor, &mechs)))
        return;
    struct {
        const char *name;
        const char *comment;
        int mech;
    } known[] = {
        {"Negotiate", "SPNEGO over GSS-API", 1},
        {"Kerberos", "Kerberos V5 over GSS-API", 0},
        {"NTLM", "NTLMSSP over GSS-API", 2},
    };
    for (auto &k : known) {
        int present = 0;
        m_lib->test_oid_set_member(&minor, mechOid(k.mech), mechs, &present);
        if (present) {
            m_packages[m_numPackages].name = k.name;
            m_packages[m_numPackages].comment = k.comment;
            m_packages[m_numPackages].maxToken = 48256;
            m_packages[m_numPackages].mech = k.mech;
            ++m_numPackages;
        }
    }
    m_lib->release_oid_set(&minor, &mechs);
}

MsSspi::~MsSspi()
{
    deleteContext();
    freeCredentials();
    releaseTarget();
}

int MsSspi::getPackageIndexByName(const char *name) const
{
    if (!name)
        return -1;
    for (int i = 0; i < m_numPackages; ++i)
        if (vmStrICmp(m_packages[i].name, name) == 0)
            return i;
    return -1;
}

void MsSspi::getPackageName(StringBuffer &out, int index) const
{
    if (index >= 0 && index < m_numPackages)
        out.append(m_packages[index].name);
}

void MsSspi::getPackageComment(StringBuffer &out, int index) const
{
    if (index >= 0 && index < m_numPackages)
        out.append(m_packages[index].comment);
}

void MsSspi::logPackages(LogBase &log) const
{
    LogContextExitor ctx(log, "sspiPackages");
    for (int i = 0; i < m_numPackages; ++i)
        log.LogData("package", m_packages[i].name);
}

void MsSspi::freeCredentials()
{
    if (m_haveCred && m_lib) {
        OM_uint32 minor = 0;
        gss_cred_id_t c = (gss_cred_id_t)m_cred;
        m_lib->release_cred(&minor, &c);
    }
    m_cred = nullptr;
    m_haveCred = false;
}

void MsSspi::deleteContext()
{
    if (m_haveContext && m_lib) {
        OM_uint32 minor = 0;
        gss_ctx_id_t c = (gss_ctx_id_t)m_context;
        m_lib->delete_sec_context(&minor, &c, GSS_C_NO_BUFFER);
    }
    m_context = nullptr;
    m_haveContext = false;
    m_contextComplete = false;
}

void MsSspi::releaseTarget()
{
    if (m_target && m_lib) {
        OM_uint32 minor = 0;
        gss_name_t n = (gss_name_t)m_target;
        m_lib->release_name(&minor, &n);
    }
    m_target = nullptr;
}

bool MsSspi::setTargetName(const char *service, LogBase &log)
{
    releaseTarget();
    deleteContext();
    if (!m_lib || !service || !*service) {
        log.LogError("No service name for the security package.");
        return false;
    }
    OM_uint32 minor = 0;
    gss_buffer_desc buf;
    buf.value = const_cast<char *>(service);
    buf.length = strlen(service);
    gss_name_t name = GSS_C_NO_NAME;
    OM_uint32 major = m_lib->import_name(&minor, &buf, &kNtHostbasedService, &name);
    if (GSS_ERROR(major)) {
        log.LogError("Failed to import the service name.");
        log.LogData("serviceName", service);
        logGssStatus(major, minor, 0, log);
        return false;
    }
    m_target = name;
    log.LogData("serviceName", service);
    return true;
}

void MsSspi::logGssStatus(uint32_t major, uint32_t minor, int mech, LogBase &log) const
{
    if (!m_lib)
        return;
    for (int kind = 0; kind < 2; ++kind) {
        OM_uint32 ctx = 0;
        int n = 0;
        do {
            OM_uint32 m2 = 0;
            gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
            OM_uint32 st = m_lib->display_status(&m2, kind == 0 ? major : minor,
                                                 kind == 0 ? GSS_C_GSS_CODE : GSS_C_MECH_CODE, mechOid(mech), &ctx,
                                                 &text);
            if (GSS_ERROR(st))
                break;
            StringBuffer sb;
            sb.appendN((const char *)text.value, (unsigned)text.length);
            log.LogDataSb(kind == 0 ? "gssMajor" : "gssMinor", sb);
            m_lib->release_buffer(&m2, &text);
        } while (ctx != 0 && ++n < 8);
        if (kind == 0 && minor == 0)
            break;
    }
}

uint32_t MsSspi::mapStatus(uint32_t major, uint32_t minor) const
{
    if (major == GSS_S_COMPLETE)
        return SEC_E_OK;
    if (!GSS_ERROR(major) && (major & GSS_S_CONTINUE_NEEDED))
        return SEC_I_CONTINUE_NEEDED;
    int32_t m = (int32_t)minor;
    if (m == kKrbPreauthFailed || m == kKrbBadIntegrity || m == kKrbClientUnknown)
        return SEC_E_LOGON_DENIED;
    if (m == kKrbServerUnknown)
        return SEC_E_TARGET_UNKNOWN;
    if (m == kKrbKdcUnreachable || m == kKrbRealmUnknown)
        return SEC_E_NO_AUTHENTICATING_AUTHORITY;
    switch (GSS_ROUTINE_ERROR(major)) {
    case GSS_S_DEFECTIVE_TOKEN:
    case GSS_S_BAD_SIG:
        return SEC_E_INVALID_TOKEN;
    case GSS_S_DEFECTIVE_CREDENTIAL:
    case GSS_S_CREDENTIALS_EXPIRED:
        return SEC_E_LOGON_DENIED;
    case GSS_S_NO_CRED:
        return SEC_E_NO_CREDENTIALS;
    case GSS_S_BAD_NAME:
    case GSS_S_BAD_NAMETYPE:
        return SEC_E_TARGET_UNKNOWN;
    case GSS_S_BAD_MECH:
        return SEC_E_SECPKG_NOT_FOUND;
    case GSS_S_NO_CONTEXT:
        return SEC_E_INVALID_HANDLE;
    default:
        return SEC_E_INTERNAL_ERROR;
    }
}

bool MsSspi::acquireAlternateCredentials(int index, XString &domain, XString &user, XString &password, bool verbose,
                                         LogBase &log)
{
    if (index < 0 || index >= m_numPackages) {
        log.LogError("Failed to acquire alternate credentials: package index out of range");
        log.LogDataLong("PackageIndex", index);
        log.LogDataLong("NumPackages", m_numPackages);
        return false;
    }
    bool useDefault = user.isEmpty() || (user.equalsUtf8("default") && password.equalsUtf8("default"));
    if (useDefault)
        log.LogInfo("Using default NTLM credentials.");
    freeCredentials();
    deleteContext();
    int mech = m_packages[index].mech;
    if (verbose) {
        log.LogDataX("sspi_domain", domain);
        log.LogDataX("sspi_username", user);
    }

    // The mechanism set: Negotiate needs krb5 beside SPNEGO for an explicit password.
    gss_OID_desc setMembers[2];
    gss_OID_set_desc set;
    set.elements = setMembers;
    if (mech == 1) {
        setMembers[0] = kMechKrb5;
        setMembers[1] = kMechSpnego;
        set.count = 2;
    } else {
        setMembers[0] = *mechOid(mech);
        set.count = 1;
    }

    OM_uint32 minor = 0, major = 0;
    gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
    if (useDefault) {
        major = m_lib->acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &set, GSS_C_INITIATE, &cred, nullptr,
                                    nullptr);
    } else {
        XString principal;
        if (mech == 2) {
            if (!domain.isEmpty()) {
                principal.appendX(domain);
                principal.appendUtf8("\\");
            }
            principal.appendX(user);
        } else {
            principal.appendX(user);
            if (!domain.isEmpty() && !user.containsSubstringUtf8("@")) {
                principal.appendUtf8("@");
                principal.appendX(domain);
            }
        }
        gss_buffer_desc nameBuf;
        nameBuf.value = const_cast<char *>(principal.getUtf8());
        nameBuf.length = principal.getSizeUtf8();
        gss_name_t name = GSS_C_NO_NAME;
        major = m_lib->import_name(&minor, &nameBuf, &kNtUserName, &name);
        if (!GSS_ERROR(major)) {
            StringBuffer pw;
            pw.setSecureBuf(true);
            pw.append(password.getUtf8());
            gss_buffer_desc pwBuf;
            pwBuf.value = const_cast<char *>(pw.getString());
            pwBuf.length = pw.getSize();
            major = m_lib->acquire_cred_with_password(&minor, name, &pwBuf, GSS_C_INDEFINITE, &set, GSS_C_INITIATE,
                                                      &cred, nullptr, nullptr);
            pw.secureClear();
            OM_uint32 m2 = 0;
            m_lib->release_name(&m2, &name);
        }
    }
    if (!GSS_ERROR(major)) {
        m_cred = cred;
        m_haveCred = true;
        return true;
    }
    log.LogError("Failed to acquire credentials handle");
    if (!verbose) {
        log.LogDataX("sspi_domain", domain);
        log.LogDataX("sspi_username", user);
    }
    uint32_t st = mapStatus(major, minor);
    const char *nameOf = nullptr;
    switch (st) {
    case SEC_E_INSUFFICIENT_MEMORY: nameOf = "SEC_E_INSUFFICIENT_MEMORY"; break;
    case SEC_E_INTERNAL_ERROR: nameOf = "SEC_E_INTERNAL_ERROR"; break;
    case SEC_E_SECPKG_NOT_FOUND: nameOf = "SEC_E_SECPKG_NOT_FOUND"; break;
    case SEC_E_NOT_OWNER: nameOf = "SEC_E_NOT_OWNER"; break;
    case SEC_E_UNKNOWN_CREDENTIALS: nameOf = "SEC_E_UNKNOWN_CREDENTIALS"; break;
    case SEC_E_NO_CREDENTIALS: nameOf = "SEC_E_NO_CREDENTIALS"; break;
    default: break;
    }
    if (nameOf)
        log.LogData("status_code", nameOf);
    else
        log.LogHex("status_code", st);
    logGssStatus(major, minor, mech, log);
    return false;
}

bool MsSspi::prepareOutboundPackage(int index, const DataBuffer &received, DataBuffer &out, bool &finished,
                                    bool &authenticated, LogBase &log)
{
    LogContextExitor ctx(log, "prepareOutboundPackage");
    finished = true;
    authenticated = false;
    out.clear();
    if (index < 0 || index >= m_numPackages) {
        log.LogError("VelmoraSSPI.prepareOutboundPackage: package index out of range");
        log.LogDataLong("packageIndex", index);
        return false;
    }
    if (!m_target) {
        log.LogError("No service name for the security package.");
        return false;
    }
    if (m_contextComplete) {
        // The context was finished by an earlier token; a later server token (a mutual
        // authentication answer) changes nothing.
        log.LogInfo("SSPI finished.");
        authenticated = true;
        return true;
    }
    int mech = m_packages[index].mech;
    OM_uint32 minor = 0;
    gss_ctx_id_t context = m_haveContext ? (gss_ctx_id_t)m_context : GSS_C_NO_CONTEXT;
    gss_buffer_desc input = GSS_C_EMPTY_BUFFER;
    if (received.getSize()) {
        input.value = const_cast<unsigned char *>(received.getData2());
        input.length = received.getSize();
    }
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    OM_uint32 retFlags = 0;
    // Replay detection only (never GSS_C_DELEG_FLAG: no credential leaves this host).
    OM_uint32 major = m_lib->init_sec_context(
        &minor, m_haveCred ? (gss_cred_id_t)m_cred : GSS_C_NO_CREDENTIAL, &context, (gss_name_t)m_target,
        mechOid(mech), GSS_C_REPLAY_FLAG, GSS_C_INDEFINITE, GSS_C_NO_CHANNEL_BINDINGS,
        received.getSize() ? &input : GSS_C_NO_BUFFER, nullptr, &output, &retFlags, nullptr);
    if (context != GSS_C_NO_CONTEXT) {
        m_context = context;
        m_haveContext = true;
    }
    m_contextAttr = retFlags;
    bool ok = out.append(output.value, (unsigned)output.length);
    if (output.value) {
        OM_uint32 m2 = 0;
        m_lib->release_buffer(&m2, &output);
    }
    if (!ok) {
        log.LogError("Failed to prepare outbound buffer.");
        return false;
    }
    uint32_t st = mapStatus(major, minor);
    switch (st) {
    case SEC_E_INVALID_HANDLE: log.LogError("VelmoraSSPI.prepareOutboundPackage: SEC_E_INVALID_HANDLE"); break;
    case SEC_E_TARGET_UNKNOWN: log.LogError("VelmoraSSPI.prepareOutboundPackage: SEC_E_TARGET_UNKNOWN"); break;
    case SEC_E_INTERNAL_ERROR: log.LogError("VelmoraSSPI.prepareOutboundPackage: SEC_E_INTERNAL_ERROR"); break;
    case SEC_E_NO_CREDENTIALS: log.LogError("VelmoraSSPI.prepareOutboundPackage: SEC_E_NO_CREDENTIALS"); break;
    case SEC_E_NO_AUTHENTICATING_AUTHORITY:
        log.LogError("VelmoraSSPI.prepareOutboundPackage: SEC_E_NO_AUTHENTICATING_AUTHORITY");
        break;
    case SEC_E_LOGON_DENIED: log.LogError("LOGON_DENIED"); break;
    case SEC_E_INVALID_TOKEN:
        logGssStatus(major, minor, mech, log);
        log.LogError("MS SSPI authentication failed.");
        out.clear();
        return false;
    default: break;
    }
    if (st == SEC_E_OK) {
        log.LogInfo("SSPI finished.");
        m_contextComplete = true;
        authenticated = true;
        return true;
    }
    if (st == SEC_I_CONTINUE_NEEDED) {
        log.LogInfo("SSPI not finished yet...");
        finished = false;
        return true;
    }
    logGssStatus(major, minor, mech, log);
    if (st == SEC_E_LOGON_DENIED) {
        log.LogInfo("SEC_E_LOGON_DENIED");
        return true;
    }
    log.LogHex("statusCode", st);
    log.LogError("Finished and NOT authenticated");
    out.clear();
    return false;
}

} // namespace velmora
