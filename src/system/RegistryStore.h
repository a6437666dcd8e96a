// _vmRegistryStore: the small key/value store of our own that stands in for the Windows
// registry on this platform (see VM_Registry for the operations callers use).
//
// Four roots (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS), each with
// a tree of keys; a key holds named values of a registry type (1 REG_SZ, 2 REG_EXPAND_SZ,
// 3 REG_BINARY, 4 REG_DWORD, ...) and their bytes. Key and value names compare without regard
// to ASCII case, as the registry's do. The keys Software of the current-user and
// local-machine roots always exist.
//
// Where it lives is a process-wide setting: a file (by default $XDG_CONFIG_HOME/velmora/registry,
// else ~/.config/velmora/registry), or memory only (for tests; shared by the process's
// threads, gone with the process). Every operation is one transaction: the file is read
// under a lock (a shared flock on "<file>.lock" for reads, an exclusive one for writes, so
// concurrent processes are serialised), and a write replaces the whole file atomically
// (temporary file, sync, rename) with mode 0600, the temporary file being 0600 from the start.
// The temporary files of a writer that died mid-write are removed by the next transaction
// that takes the lock. A process-wide lock serialises the threads.
//
// File form (UTF-8 text, one record per line):
//   VelmoraRegistry 1
//   K <root> :<key path, parts separated by '\'>
//   V <type> :<value name> <data in hexadecimal>
// V lines belong to the K line above them. Names are escaped: '%', blanks, control bytes
// and 0x7F as %XX. Lines that cannot be read are skipped; a file above 16 MB is refused.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;

// One value of a key.
class _vmRegValue : public NonRefCountedObj {
public:
    _vmRegValue() : m_type(0) {}
    ~_vmRegValue() override {}
    StringBuffer m_name;
    unsigned m_type;
    DataBuffer m_data;
};

// One key: its root and its path below the root ("" for the root itself).
class _vmRegKeyRecord : public NonRefCountedObj {
public:
    _vmRegKeyRecord() : m_root(0) { m_values.setOwnsObjects(true); }
    ~_vmRegKeyRecord() override {}
    _vmRegValue *findValue(const char *name) const;
    // Replaces or adds the value; false on allocation failure.
    bool setValue(const char *name, unsigned type, const unsigned char *data, unsigned n);

    int m_root;
    StringBuffer m_path;
    ExtPtrArray m_values;
};

// The whole store in memory.
class _vmRegistryData {
public:
    _vmRegistryData();
    virtual ~_vmRegistryData() {}

    // Root indexes and their names in the file.
    enum { kClassesRoot = 0, kCurrentUser = 1, kLocalMachine = 2, kUsers = 3, kNumRoots = 4 };
    static const char *rootName(int root);

    void clear();
    _vmRegKeyRecord *findKey(int root, const char *path) const;
    // The key and every missing parent; null on allocation failure or for a path with an
    // empty part.
    _vmRegKeyRecord *ensureKey(int root, const char *path);
    // Parses the file form (see the header comment); bad lines are skipped.
    void load(const DataBuffer &text);
    bool save(StringBuffer &out) const;

private:
    ExtPtrArray m_keys;
};

class _vmRegistryStore {
public:
    virtual ~_vmRegistryStore() {}

    // The store file; null or empty restores the default location. Switches memory mode off.
    static void setFilePath(const char *path);
    // Keeps the store in memory only (true), or goes back to the file (false). The memory
    // store starts empty each time it is switched on.
    static void useMemory(bool b);
    static bool isMemory();
    // The file in use (empty in memory mode or when no home directory is known).
    static void getFilePath(StringBuffer &out);
};

// One transaction over the store: locks, loads, and on commit saves (writes only). The data
// may be read and changed between construction and commit; the destructor releases the
// locks (without saving what was not committed).
class _vmRegistryTxn {
public:
    _vmRegistryTxn(bool write, LogBase &log);
    ~_vmRegistryTxn();
    // False when the store could not be read (locked out, unreadable file).
    bool ok() const { return m_ok; }
    _vmRegistryData &data() { return *m_data; }
    // Writes the data back (write transactions); false when the file cannot be replaced.
    bool commit(LogBase &log);

private:
    bool m_write;
    bool m_ok;
    int m_lockFd;
    _vmRegistryData m_fileData;
    _vmRegistryData *m_data;
    StringBuffer m_path;

    _vmRegistryTxn(const _vmRegistryTxn &) = delete;
    _vmRegistryTxn &operator=(const _vmRegistryTxn &) = delete;
};

} // namespace velmora
