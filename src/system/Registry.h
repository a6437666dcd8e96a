// VM_Registry: the library's door to the registry. On this platform the registry is our own
// key/value store (_vmRegistryStore: a per-user file, or memory for tests); the operations
// keep the registry's shape: keys opened and created by '/'-separated paths below the roots,
// values read as text, string and DWORD values written, the values of a key enumerated, a
// per-product key below HKEY_LOCAL_MACHINE\Software\<company>, and the current user's browser
// proxy setting (Software/Microsoft/Windows/CurrentVersion/Internet Settings: ProxyServer,
// ProxyEnable).
//
// An HKEY is a handle owned by the caller of the operation that returned it (closeKey
// deletes it); the four predefined roots are never deleted. Handles name a key; every read
// or write is one locked transaction on the store (see RegistryStore.h), so values written
// by one process are seen by the next read of another. A key opened read-only refuses
// writes. Names compare without regard to ASCII case. All operations are static and may run
// on any thread; a handle is used by one thread at a time.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class ExtPtrArray;
class LogBase;

class _vmRegKey {
public:
    static const unsigned kMagic = 0x5E61C0DE;
    _vmRegKey(int root, const char *path, bool writable, bool predefined);
    ~_vmRegKey() { m_magic = 0; }
    bool isValid() const { return m_magic == kMagic; }

    unsigned m_magic;
    int m_root;
    StringBuffer m_path;  // parts separated by '\', "" for the root itself
    bool m_writable;
    bool m_predefined;
};
typedef _vmRegKey *HKEY;

extern HKEY const HKEY_CLASSES_ROOT;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;
extern HKEY const HKEY_USERS;

class VM_Registry {
public:
    virtual ~VM_Registry() {}

    // Registry value types.
    enum { kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4 };

    // The key at path below root (parts separated by '/', empty parts skipped; a path of
    // separators only gives root itself), or null when a part does not exist. Writable
    // unless readOnly.
    static HKEY openKey(HKEY root, const char *path, bool readOnly, LogBase *log);
    static HKEY openLocalMachineKey(const char *path, bool readOnly, LogBase *log);
    static HKEY openCurrentUserKey(const char *path, bool readOnly, LogBase *log);
    static HKEY openClassesRootKey(const char *path, bool readOnly, LogBase *log);
    // Opens the key, else creates every missing part; null when that fails.
    static HKEY createKey(HKEY root, const char *path, bool readOnly, LogBase *log);
    static HKEY createLocalMachineKey(const char *path, LogBase *log);
    static HKEY createCurrentUserKey(const char *path, LogBase *log);
    // Deletes the handle unless it is a predefined root.
    static void closeKey(HKEY key);
    static void releaseKey(HKEY key);

    // Appends the value's text: REG_SZ and REG_EXPAND_SZ up to the first NUL (unexpanded), a
    // 4-byte REG_DWORD as a signed decimal, anything else as hexadecimal. False when the
    // value is missing ("RegistryQueryError", "ValueName" logged) or empty.
    static bool getValueSb(HKEY key, const char *name, StringBuffer &out, LogBase &log);
    static bool getLocalMachineValue(const char *path, const char *name, StringBuffer &out, LogBase *log);
    static bool getCurrentUserValue(const char *path, const char *name, StringBuffer &out, LogBase *log);
    // REG_SZ of the text and its NUL; 0 on success, -1 on failure or for a null name or text.
    static int setValueAnsi(HKEY key, const char *name, const char *text, LogBase *log);
    // REG_DWORD of 4 bytes; 0 or -1.
    static int setValueDwordAnsi(HKEY key, const char *name, unsigned long &value, LogBase *log);
    // Any type and bytes (for tests and tools); 0 or -1.
    static int setValueRaw(HKEY key, const char *name, unsigned type, const unsigned char *data, unsigned n,
                           LogBase *log);
    static bool setLocalMachineValue(const char *path, const char *name, const char *text, LogBase *log);
    // Appends one StringPair per value (name, data as text up to the first NUL); true.
    static bool getAll(HKEY key, ExtPtrArray &out, LogBase &log);

    // HKEY_LOCAL_MACHINE\Software\company.
    static HKEY openCompanyKey(const char *company, LogBase *log);
    static HKEY createCompanyKey(const char *company, LogBase *log);
    static HKEY openCompanySubKey(HKEY parent, const char *name, LogBase *log);
    static HKEY openSubKey(HKEY parent, const char *name, LogBase *log);
    static HKEY createCompanySubKey(HKEY parent, const char *name, LogBase *log);
    static HKEY createSubKey(HKEY parent, const char *name, LogBase *log);
    // The product key below the company key, both opened or created.
    static HKEY getCreateProductKey(const char *company, const char *product, LogBase *log);
    static bool getProductInfoReadOnly(const char *company, const char *product, const char *name,
                                       StringBuffer &out, LogBase *log);
    static bool setProductInfo(const char *company, const char *product, const char *name, const char *text,
                               LogBase *log);

    // The current user's browser proxy for protocol: out = the protocol's entry of a
    // "proto=host:port;..." list (empty when not listed) or the whole single-proxy text;
    // enabled = ProxyEnable is 1. False, with the message logged, when either value is missing.
    static bool GetIEProxySetting(const char *protocol, StringBuffer &out, bool &enabled, LogBase &log);

private:
    // A sub-key handle below parent (no store access).
    static HKEY childHandle(HKEY parent, const char *relPath, bool writable);
    static bool keyExists(HKEY key, LogBase &log);
};

} // namespace velmora
