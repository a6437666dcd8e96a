#include "system/Registry.h"

#include <new>
#include <string.h>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringPair.h"
#include "system/RegistryStore.h"

namespace velmora {

namespace {

_vmRegKey g_rootKeys[4] = {
    _vmRegKey(_vmRegistryData::kClassesRoot, "", true, true),
    _vmRegKey(_vmRegistryData::kCurrentUser, "", true, true),
    _vmRegKey(_vmRegistryData::kLocalMachine, "", true, true),
    _vmRegKey(_vmRegistryData::kUsers, "", true, true),
};

const char *const kInternetSettings = "/Software/Microsoft/Windows/CurrentVersion/Internet Settings";

// The registry's error codes and texts used in the log.
const unsigned kErrFileNotFound = 2;
const unsigned kErrMoreData = 234;

// Joins the non-empty parts of rel (separated by '/' or '\') below base; false for a part
// that cannot be a key name.
bool joinPath(const char *base, const char *rel, StringBuffer &out)
{
    out.setString(base ? base : "");
    const char *p = rel ? rel : "";
    while (*p) {
        while (*p == '/' || *p == '\\')
            ++p;
        const char *s = p;
        while (*p && *p != '/' && *p != '\\')
            ++p;
        if (p == s)
            continue;
        if (out.getSize())
            out.appendChar('\\');
        out.appendN(s, (unsigned)(p - s));
    }
    return true;
}

bool hasParts(const char *rel)
{
    for (const char *p = rel; p && *p; ++p) {
        if (*p != '/' && *p != '\\')
            return true;
    }
    return false;
}

bool validKey(HKEY k)
{
    return k && k->isValid();
}

void logQueryError(LogBase &log, const char *item, unsigned code, const char *name)
{
    const char *text = code == kErrFileNotFound ? "The system cannot find the file specified." : "The registry store cannot be read.";
    StringBuffer sb;
    sb.append(code);
    sb.append(": ");
    sb.append(text);
    log.LogDataSb(item, sb);
    log.LogData("ValueName", name);
}

} // namespace

_vmRegKey::_vmRegKey(int root, const char *path, bool writable, bool predefined)
    : m_magic(kMagic), m_root(root), m_path(path), m_writable(writable), m_predefined(predefined)
{
}

HKEY const HKEY_CLASSES_ROOT = &g_rootKeys[0];
HKEY const HKEY_CURRENT_USER = &g_rootKeys[1];
HKEY const HKEY_LOCAL_MACHINE = &g_rootKeys[2];
HKEY const HKEY_USERS = &g_rootKeys[3];

// ---------------------------------------------------------------------------------------------
// Keys

HKEY VM_Registry::childHandle(HKEY parent, const char *relPath, bool writable)
{
    StringBuffer full;
    joinPath(parent->m_path.getString(), relPath, full);
    return new (std::nothrow) _vmRegKey(parent->m_root, full.getString(), writable, false);
}

bool VM_Registry::keyExists(HKEY key, LogBase &log)
{
    _vmRegistryTxn txn(false, log);
    return txn.ok() && txn.data().findKey(key->m_root, key->m_path.getString()) != nullptr;
}

HKEY VM_Registry::openKey(HKEY root, const char *path, bool readOnly, LogBase *log)
{
    if (!validKey(root) || !path || !*path)
        return nullptr;
    if (!hasParts(path))
        return root;
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    HKEY k = childHandle(root, path, !readOnly);
    if (!k)
        return nullptr;
    if (!keyExists(k, lg)) {
        delete k;
        return nullptr;
    }
    return k;
}

HKEY VM_Registry::openLocalMachineKey(const char *path, bool readOnly, LogBase *log)
{
    return openKey(HKEY_LOCAL_MACHINE, path, readOnly, log);
}

HKEY VM_Registry::openCurrentUserKey(const char *path, bool readOnly, LogBase *log)
{
    return openKey(HKEY_CURRENT_USER, path, readOnly, log);
}

HKEY VM_Registry::openClassesRootKey(const char *path, bool readOnly, LogBase *log)
{
    return openKey(HKEY_CLASSES_ROOT, path, readOnly, log);
}

HKEY VM_Registry::createKey(HKEY root, const char *path, bool readOnly, LogBase *log)
{
    if (HKEY k = openKey(root, path, readOnly, nullptr))
        return k;
    if (!validKey(root) || !path || !*path)
        return nullptr;
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    HKEY k = childHandle(root, path, !readOnly);
    if (!k)
        return nullptr;
    _vmRegistryTxn txn(true, lg);
    if (!txn.ok() || !txn.data().ensureKey(k->m_root, k->m_path.getString()) || !txn.commit(lg)) {
        lg.LogError("Failed to create registry key.");
        lg.LogDataSb("keyPath", k->m_path);
        delete k;
        return nullptr;
    }
    return k;
}

HKEY VM_Registry::createLocalMachineKey(const char *path, LogBase *log)
{
    return createKey(HKEY_LOCAL_MACHINE, path, false, log);
}

HKEY VM_Registry::createCurrentUserKey(const char *path, LogBase *log)
{
    return createKey(HKEY_CURRENT_USER, path, false, log);
}

void VM_Registry::closeKey(HKEY key)
{
    if (validKey(key) && !key->m_predefined)
        delete key;
}

void VM_Registry::releaseKey(HKEY key)
{
    // The predefined roots are static objects here: "closing" one is a no-op.
    closeKey(key);
}

// ---------------------------------------------------------------------------------------------
// Values

bool VM_Registry::getValueSb(HKEY key, const char *name, StringBuffer &out, LogBase &log)
{
    if (!validKey(key))
        return false;
    const char *n = name ? name : "";
    _vmRegistryTxn txn(false, log);
    if (!txn.ok()) {
        logQueryError(log, "RegistryQueryError", 1, n);
        return false;
    }
    _vmRegKeyRecord *k = txn.data().findKey(key->m_root, key->m_path.getString());
    _vmRegValue *v = k ? k->findValue(n) : nullptr;
    if (!v) {
        logQueryError(log, "RegistryQueryError", kErrFileNotFound, n);
        return false;
    }
    unsigned size = v->m_data.getSize();
    if (size == 0)
        return false;
    const unsigned char *d = v->m_data.getData2();
    if (v->m_type == kRegSz || v->m_type == kRegExpandSz) {
        const void *nul = memchr(d, 0, size);
        unsigned len = nul ? (unsigned)((const unsigned char *)nul - d) : size;
        return out.appendN((const char *)d, len);
    }
    if (v->m_type == kRegDword && size == 4) {
        unsigned u = (unsigned)d[0] | ((unsigned)d[1] << 8) | ((unsigned)d[2] << 16) | ((unsigned)d[3] << 24);
        return out.append((int)u);
    }
    return out.appendHexDataNoWS(d, size, false);
}

bool VM_Registry::getLocalMachineValue(const char *path, const char *name, StringBuffer &out, LogBase *log)
{
    if (!path || !name)
        return false;
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    HKEY k = openKey(HKEY_LOCAL_MACHINE, path, true, &lg);
    if (!k)
        return false;
    bool ok = getValueSb(k, name, out, lg);
    closeKey(k);
    return ok;
}

bool VM_Registry::getCurrentUserValue(const char *path, const char *name, StringBuffer &out, LogBase *log)
{
    if (!path || !name)
        return false;
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    HKEY k = openKey(HKEY_CURRENT_USER, path, true, &lg);
    if (!k) {
        lg.LogError("Failed to open CURRENT USER key");
        lg.LogData("path", path);
        return false;
    }
    bool ok = getValueSb(k, name, out, lg);
    if (!ok) {
        lg.LogError("Failed to get key value");
        lg.LogData("valueName", name);
    }
    closeKey(k);
    return ok;
}

int VM_Registry::setValueRaw(HKEY key, const char *name, unsigned type, const unsigned char *data, unsigned n,
                             LogBase *log)
{
    if (!validKey(key) || !name || !key->m_writable)
        return -1;
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    _vmRegistryTxn txn(true, lg);
    if (!txn.ok())
        return -1;
    _vmRegKeyRecord *k = txn.data().findKey(key->m_root, key->m_path.getString());
    if (!k || !k->setValue(name, type, data, n))
        return -1;
    return txn.commit(lg) ? 0 : -1;
}

int VM_Registry::setValueAnsi(HKEY key, const char *name, const char *text, LogBase *log)
{
    if (!text)
        return -1;
    return setValueRaw(key, name, kRegSz, (const unsigned char *)text, (unsigned)strlen(text) + 1, log);
}

int VM_Registry::setValueDwordAnsi(HKEY key, const char *name, unsigned long &value, LogBase *log)
{
    unsigned v = (unsigned)value;
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
    return setValueRaw(key, name, kRegDword, b, 4, log);
}

bool VM_Registry::setLocalMachineValue(const char *path, const char *name, const char *text, LogBase *log)
{
    if (!path || !name)
        return false;
    HKEY k = openKey(HKEY_LOCAL_MACHINE, path, false, log);
    if (!k)
        k = createKey(HKEY_LOCAL_MACHINE, path, false, log);
    if (!k)
        return false;
    setValueAnsi(k, name, text, log);
    closeKey(k);
    return true;
}

bool VM_Registry::getAll(HKEY key, ExtPtrArray &out, LogBase &log)
{
    if (!validKey(key))
        return true;
    _vmRegistryTxn txn(false, log);
    if (!txn.ok())
        return true;
    _vmRegKeyRecord *k = txn.data().findKey(key->m_root, key->m_path.getString());
    if (!k)
        return true;
    for (int i = 0; i < k->m_values.getSize(); ++i) {
        _vmRegValue *v = static_cast<_vmRegValue *>(k->m_values.elementAt(i));
        if (!v)
            continue;
        // The enumeration's areas: 800 bytes of name (with its NUL), 4000 of data.
        if (v->m_name.getSize() >= 800 || v->m_data.getSize() > 4000) {
            log.LogError("RegEnumValue failed.");
            log.LogHex("retval", kErrMoreData);
            return true;
        }
        StringBuffer data;
        const unsigned char *d = v->m_data.getData2();
        unsigned n = v->m_data.getSize();
        const void *nul = n ? memchr(d, 0, n) : nullptr;
        if (n)
            data.appendN((const char *)d, nul ? (unsigned)((const unsigned char *)nul - d) : n);
        StringPair *p = StringPair::createNewObject2(v->m_name.getString(), data.getString());
        if (!p || !out.appendObject(p)) {
            VelmoraObject::deleteObject(p);
            return true;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Company and product keys

HKEY VM_Registry::openCompanyKey(const char *company, LogBase *log)
{
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    HKEY sw = openKey(HKEY_LOCAL_MACHINE, "Software", true, nullptr);
    if (!sw) {
        lg.LogError("Failed to open HKEY_LOCAL_MACHINE/Software");
        return nullptr;
    }
    HKEY k = nullptr;
    if (company && hasParts(company)) {
        k = childHandle(sw, company, false);
        if (k && !keyExists(k, lg)) {
            delete k;
            k = nullptr;
        }
    }
    closeKey(sw);
    if (!k) {
        lg.LogError("Failed to open company key");
        lg.LogData("companyName", company ? company : "");
    }
    return k;
}

HKEY VM_Registry::createCompanyKey(const char *company, LogBase *log)
{
    if (HKEY k = openCompanyKey(company, nullptr))
        return k;
    if (!company || !hasParts(company))
        return nullptr;
    HKEY sw = openKey(HKEY_LOCAL_MACHINE, "Software", true, nullptr);
    if (!sw)
        return nullptr;
    HKEY k = createSubKey(sw, company, log);
    closeKey(sw);
    return k;
}

HKEY VM_Registry::openCompanySubKey(HKEY parent, const char *name, LogBase *log)
{
    if (!validKey(parent) || !name)
        return nullptr;
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    HKEY k = childHandle(parent, name, true);
    if (k && !keyExists(k, lg)) {
        delete k;
        k = nullptr;
    }
    return k;
}

HKEY VM_Registry::openSubKey(HKEY parent, const char *name, LogBase *log)
{
    return openCompanySubKey(parent, name, log);
}

HKEY VM_Registry::createCompanySubKey(HKEY parent, const char *name, LogBase *log)
{
    if (HKEY k = openCompanySubKey(parent, name, log))
        return k;
    if (!validKey(parent) || !name)
        return nullptr;
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    HKEY k = childHandle(parent, name, true);
    if (!k)
        return nullptr;
    _vmRegistryTxn txn(true, lg);
    if (!txn.ok() || !txn.data().findKey(parent->m_root, parent->m_path.getString()) ||
        !txn.data().ensureKey(k->m_root, k->m_path.getString()) || !txn.commit(lg)) {
        delete k;
        return nullptr;
    }
    return k;
}

HKEY VM_Registry::createSubKey(HKEY parent, const char *name, LogBase *log)
{
    return createCompanySubKey(parent, name, log);
}

HKEY VM_Registry::getCreateProductKey(const char *company, const char *product, LogBase *log)
{
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    HKEY c = openCompanyKey(company, nullptr);
    if (!c)
        c = createCompanyKey(company, &lg);
    if (!c) {
        lg.LogError("Failed to open or create Velmora company registry key");
        return nullptr;
    }
    HKEY p = nullptr;
    if (product && hasParts(product)) {
        p = openCompanySubKey(c, product, &lg);
        if (!p)
            p = createCompanySubKey(c, product, &lg);
    }
    if (!p) {
        lg.LogError("Failed to open or create Velmora product registry key");
        lg.LogData("product", product ? product : "");
    }
    closeKey(c);
    return p;
}

bool VM_Registry::getProductInfoReadOnly(const char *company, const char *product, const char *name,
                                         StringBuffer &out, LogBase *log)
{
    out.clear();
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    HKEY k = getCreateProductKey(company, product, &lg);
    if (!k)
        return false;
    bool ok = getValueSb(k, name, out, lg);
    closeKey(k);
    return ok;
}

bool VM_Registry::setProductInfo(const char *company, const char *product, const char *name, const char *text,
                                 LogBase *log)
{
    HKEY k = getCreateProductKey(company, product, log);
    if (!k)
        return false;
    int rc = setValueAnsi(k, name, text, log);
    closeKey(k);
    return rc == 0;
}

// ---------------------------------------------------------------------------------------------
// Browser proxy

bool VM_Registry::GetIEProxySetting(const char *protocol, StringBuffer &out, bool &enabled, LogBase &log)
{
    out.clear();
    enabled = false;
    StringBuffer server, enable;
    if (!getCurrentUserValue(kInternetSettings, "ProxyServer", server, &log)) {
        log.LogError("Failed to read registry: "
                     "CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Internet Settings/ProxyServer");
        return false;
    }
    if (!getCurrentUserValue(kInternetSettings, "ProxyEnable", enable, &log)) {
        log.LogError("Failed to read registry: "
                     "CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Internet Settings/ProxyEnable");
        return false;
    }
    enabled = enable.equals("1");
    if (server.containsChar('='))
        server.getNamedValue(protocol ? protocol : "", out);
    else
        out.setString(server);
    return true;
}

} // namespace velmora
