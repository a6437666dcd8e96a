#include "pkcs/Pkcs11Token.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/VmSettings.h"
#include "api/VmString.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

// The standard PKCS#11 header as p11-kit installs it. It defines lower-case macros of the
// standard's field names (value, count, ...), so it comes after every other header.
#include <p11-kit-1/p11-kit/pkcs11.h>

namespace velmora {

namespace {

// One loaded and initialised module.
struct Module {
    void *lib = nullptr;
    CK_FUNCTION_LIST *fl = nullptr;
};

std::mutex g_modulesLock;
std::map<std::string, Module> g_modules;  // by path; never unloaded

void logRv(const char *fn, CK_RV rv, LogBase &log)
{
    StringBuffer sb;
    sb.append(fn);
    sb.append(" failed, CK_RV 0x");
    sb.appendHex(static_cast<unsigned>(rv), false, 0);
    log.LogError(sb.getString());
}

std::string configuredPath()
{
    VmString p;
    VmSettings::getSmartCardModule(p);
    const char *s = p.getString();
    return s ? s : "";
}

CK_FUNCTION_LIST *module(LogBase &log)
{
    std::string path = configuredPath();
    if (path.empty()) {
        log.LogError("No PKCS#11 module is configured (VmSettings::setSmartCardModule).");
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_modulesLock);
    auto it = g_modules.find(path);
    if (it != g_modules.end())
        return it->second.fl;
    log.LogData("pkcs11Module", path.c_str());
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *e = dlerror();
        log.LogError("Failed to load the PKCS#11 module.");
        log.LogData("dlerror", e ? e : "");
        return nullptr;
    }
    CK_C_GetFunctionList getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList"));
    CK_FUNCTION_LIST *fl = nullptr;
    CK_RV rv = getList ? getList(&fl) : CKR_FUNCTION_NOT_SUPPORTED;
    if (rv != CKR_OK || !fl) {
        logRv("C_GetFunctionList", rv, log);
        dlclose(lib);
        return nullptr;
    }
    CK_C_INITIALIZE_ARGS args;
    memset(&args, 0, sizeof(args));
    args.flags = CKF_OS_LOCKING_OK;
    rv = fl->C_Initialize(&args);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        logRv("C_Initialize", rv, log);
        dlclose(lib);
        return nullptr;
    }
    g_modules[path] = Module{lib, fl};
    return fl;
}

std::string labelOf(const CK_TOKEN_INFO &info)
{
    std::string s(reinterpret_cast<const char *>(info.label), sizeof(info.label));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

struct Token {
    CK_SLOT_ID slot;
    std::string label;
};

bool tokens(CK_FUNCTION_LIST *fl, std::vector<Token> &out, LogBase &log)
{
    CK_ULONG n = 0;
    CK_RV rv = fl->C_GetSlotList(CK_TRUE, nullptr, &n);
    if (rv != CKR_OK) {
        logRv("C_GetSlotList", rv, log);
        return false;
    }
    std::vector<CK_SLOT_ID> slots(n);
    if (n && (rv = fl->C_GetSlotList(CK_TRUE, slots.data(), &n)) != CKR_OK) {
        logRv("C_GetSlotList", rv, log);
        return false;
    }
    slots.resize(n);
    for (CK_SLOT_ID s : slots) {
        CK_TOKEN_INFO info;
        if (fl->C_GetTokenInfo(s, &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED))
            out.push_back(Token{s, labelOf(info)});
    }
    return true;
}

// A read-only session on a slot, closed at the end of the scope.
struct Session {
    CK_FUNCTION_LIST *fl;
    CK_SESSION_HANDLE h = 0;
    bool open = false;
    Session(CK_FUNCTION_LIST *f, CK_SLOT_ID slot, LogBase &log) : fl(f)
    {
        CK_RV rv = fl->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h);
        open = rv == CKR_OK;
        if (!open)
            logRv("C_OpenSession", rv, log);
    }
    ~Session()
    {
        if (open)
            fl->C_CloseSession(h);
    }
};

// The DER of every X.509 certificate object of the session (at most max), in token order.
void certDers(Session &s, std::vector<std::vector<unsigned char>> &out, size_t max)
{
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_ATTRIBUTE tmpl[2];
    tmpl[0].type = CKA_CLASS;
    tmpl[0].pValue = &cls;
    tmpl[0].ulValueLen = sizeof(cls);
    tmpl[1].type = CKA_CERTIFICATE_TYPE;
    tmpl[1].pValue = &type;
    tmpl[1].ulValueLen = sizeof(type);
    if (s.fl->C_FindObjectsInit(s.h, tmpl, 2) != CKR_OK)
        return;
    CK_OBJECT_HANDLE obj;
    CK_ULONG found = 0;
    while (out.size() < max && s.fl->C_FindObjects(s.h, &obj, 1, &found) == CKR_OK && found == 1) {
        CK_ATTRIBUTE a;
        a.type = CKA_VALUE;
        a.pValue = nullptr;
        a.ulValueLen = 0;
        if (s.fl->C_GetAttributeValue(s.h, obj, &a, 1) != CKR_OK || a.ulValueLen == 0 ||
            a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > 1000000)
            continue;
        std::vector<unsigned char> der(a.ulValueLen);
        a.pValue = der.data();
        if (s.fl->C_GetAttributeValue(s.h, obj, &a, 1) == CKR_OK) {
            der.resize(a.ulValueLen);
            out.push_back(std::move(der));
        }
    }
    s.fl->C_FindObjectsFinal(s.h);
}

} // namespace

bool Pkcs11Token::moduleConfigured() { return !configuredPath().empty(); }

bool Pkcs11Token::tokenLabels(ExtPtrArraySb &labels, LogBase &log)
{
    LogContextExitor ctx(log, "pkcs11TokenLabels");
    CK_FUNCTION_LIST *fl = module(log);
    std::vector<Token> ts;
    if (!fl || !tokens(fl, ts, log))
        return false;
    for (const Token &t : ts)
        labels.appendString(t.label.c_str());
    return true;
}

bool Pkcs11Token::chooseToken(XString &preferred, XString &chosen, LogBase &log)
{
    LogContextExitor ctx(log, "pkcs11ChooseToken");
    chosen.clear();
    ExtPtrArraySb labels;
    labels.setOwnsObjects(true);
    if (!tokenLabels(labels, log))
        return false;
    if (labels.getSize() == 0) {
        log.LogError("No PKCS#11 token is present.");
        return false;
    }
    int pick = 0;
    for (int i = 0; i < labels.getSize(); ++i) {
        log.LogData("token", labels.strAt(i));
        if (!preferred.isEmpty() && labels.sbAt(i)->equalsIgnoreCase(preferred.getUtf8())) {
            pick = i;
            break;
        }
    }
    chosen.setFromUtf8(labels.strAt(pick));
    log.LogDataX("chosenToken", chosen);
    return true;
}

bool Pkcs11Token::firstCertDer(const char *label, DataBuffer &der, LogBase &log)
{
    LogContextExitor ctx(log, "pkcs11FirstCert");
    der.clear();
    CK_FUNCTION_LIST *fl = module(log);
    std::vector<Token> ts;
    if (!fl || !tokens(fl, ts, log))
        return false;
    for (const Token &t : ts) {
        if (t.label != (label ? label : ""))
            continue;
        Session s(fl, t.slot, log);
        if (!s.open)
            return false;
        std::vector<std::vector<unsigned char>> ders;
        certDers(s, ders, 1);
        if (ders.empty()) {
            log.LogError("The token holds no X.509 certificate.");
            return false;
        }
        return der.append(ders[0].data(), static_cast<unsigned>(ders[0].size()));
    }
    log.LogError("No PKCS#11 token has this label.");
    log.LogData("label", label ? label : "");
    return false;
}

int Pkcs11Token::checkPin(const DataBuffer &certDer, XString &pin, LogBase &log)
{
    LogContextExitor ctx(log, "pkcs11CheckPin");
    if (pin.isEmpty()) {
        log.LogError("No smart card PIN is set.");
        return -1;
    }
    CK_FUNCTION_LIST *fl = module(log);
    std::vector<Token> ts;
    if (!fl || !tokens(fl, ts, log))
        return -1;
    for (const Token &t : ts) {
        Session s(fl, t.slot, log);
        if (!s.open)
            continue;
        std::vector<std::vector<unsigned char>> ders;
        certDers(s, ders, 64);
        bool holds = false;
        for (const auto &d : ders)
            holds = holds || (d.size() == certDer.getSize() && memcmp(d.data(), certDer.getData2(), d.size()) == 0);
        if (!holds)
            continue;
        log.LogData("token", t.label.c_str());
        const char *p = pin.getUtf8();
        CK_RV rv = fl->C_Login(s.h, CKU_USER, reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(p)),
                               static_cast<CK_ULONG>(strlen(p)));
        if (rv == CKR_OK) {
            fl->C_Logout(s.h);
            return 1;
        }
        if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LEN_RANGE) {
            log.LogError("Incorrect PIN.");
            return 0;
        }
        logRv("C_Login", rv, log);
        return -1;
    }
    log.LogError("No PKCS#11 token holds this certificate.");
    return -1;
}

} // namespace velmora
