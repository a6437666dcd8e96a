/*
 * Keeps a tree of named keys and typed values, stored either in a text file that several processes
 * share or in process memory. A transaction takes the process lock, then the file lock, and parses
 * the file into its own copy; it holds both locks until it is destroyed. Committing turns that
 * copy back into text and replaces the file. In memory mode the transaction works directly on one
 * shared copy instead. Callers construct a transaction, check ok(), read or change data(), and
 * call commit() to keep changes to a file store.
 */
#include "system/RegistryStore.h"

#include <errno.h>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/OsError.h"

namespace velmora {

namespace {

const unsigned kMaxStoreFile = 16u * 1024 * 1024;
// save writes this line and load compares it byte for byte, so changing it makes existing files
// load as an empty store.
const char *const kHeader = "VelmoraRegistry 1";

// The settings and the memory store shared by all threads. Every access holds lock, which a
// transaction keeps for its whole lifetime, so the settings cannot change under it from another
// thread.
struct RegistryProcessState {
    VelmoraCritSec lock;
    bool memory = false;
    bool pathSet = false;
    StringBuffer path;
    // Created on first need and then reused: useMemory(true) empties it, and going back to the
    // file leaves it allocated.
    _vmRegistryData *mem = nullptr;
};

RegistryProcessState &procState()
{
    static RegistryProcessState s;
    return s;
}

// Works on bytes and ignores the locale, so the bytes of non-ASCII UTF-8 characters compare
// exactly.
unsigned char foldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

bool equalsNoCaseAscii(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (foldAscii((unsigned char)*a) != foldAscii((unsigned char)*b))
            return false;
        // The bytes are equal here, so a NUL in a means that b ends too; a mere prefix has already
        // failed the comparison above.
        if (!*a)
            return true;
    }
}

// The leading ':' keeps the field non-empty even for "", which is how a root's path and an unnamed
// value survive the blank-separated form. For example, "a b%" becomes ":a%20b%25". Escaping line
// breaks also keeps a record on one line.
void escapeName(const char *s, StringBuffer &out)
{
    static const char hex[] = "0123456789ABCDEF";
    out.appendChar(':');
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p) {
        if (*p <= 0x20 || *p == 0x7F || *p == '%') {
            out.appendChar('%');
            out.appendChar(hex[*p >> 4]);
            out.appendChar(hex[*p & 0xF]);
        } else {
            out.appendChar((char)*p);
        }
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads ":escaped" from [p, end); false for a malformed field or an escaped NUL.
bool unescapeName(const char *p, const char *end, StringBuffer &out)
{
    out.clear();
    if (p >= end || *p != ':')
        return false;
    for (++p; p < end; ++p) {
        if (*p != '%') {
            out.appendChar(*p);
            continue;
        }
        // A '%' needs two more characters before end; checking first keeps p[1] and p[2] inside
        // the field.
        if (end - p < 3)
            return false;
        int hi = hexDigit(p[1]), lo = hexDigit(p[2]);
        // Names are handled as C strings, so a decoded NUL would cut the name short and could make
        // it match another one.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        out.appendChar((char)(hi * 16 + lo));
        p += 2;
    }
    return true;
}

// The next blank-separated field of [p, end), advancing p.
bool nextField(const char *&p, const char *end, const char *&fs, const char *&fe)
{
    while (p < end && *p == ' ')
        ++p;
    if (p >= end)
        return false;
    // The field is the range [fs, fe) inside the caller's text and is not NUL-terminated. Only ' '
    // separates fields; when none is left, fs and fe stay untouched.
    fs = p;
    while (p < end && *p != ' ')
        ++p;
    fe = p;
    return true;
}

void defaultPath(StringBuffer &out)
{
    out.clear();
    const char *xdg = getenv("XDG_CONFIG_HOME");
    // Only an absolute directory is accepted, since a relative one would make the store depend on
    // the current directory. With XDG_CONFIG_HOME unset and HOME=/home/u the result is
    // /home/u/.config/velmora/registry. An empty result means no location is known, which a
    // transaction reports as an error.
    if (xdg && xdg[0] == '/') {
        out.append(xdg);
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/') {
            struct passwd pw, *res = nullptr;
            char buf[4096];
            if (getpwuid_r(getuid(), &pw, buf, sizeof(buf), &res) == 0 && res && res->pw_dir)
                home = res->pw_dir;
            else
                home = nullptr;
        }
        if (!home || home[0] != '/')
            return;
        out.append(home);
        if (out.lastChar() != '/')
            out.appendChar('/');
        out.append(".config");
    }
    if (out.lastChar() != '/')
        out.appendChar('/');
    out.append("velmora/registry");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Keys and values

_vmRegValue *_vmRegKeyRecord::findValue(const char *name) const
{
    for (int i = 0; i < m_values.getSize(); ++i) {
        _vmRegValue *v = static_cast<_vmRegValue *>(m_values.elementAt(i));
        // A null name stands for "", the unnamed value, here and in setValue.
        if (v && equalsNoCaseAscii(v->m_name.getString(), name ? name : ""))
            return v;
    }
    return nullptr;
}

bool _vmRegKeyRecord::setValue(const char *name, unsigned type, const unsigned char *data, unsigned n)
{
    _vmRegValue *v = findValue(name);
    if (!v) {
        v = new (std::nothrow) _vmRegValue();
        if (!v || !v->m_name.append(name ? name : "") || !m_values.appendObject(v)) {
            VelmoraObject::deleteObject(v);
            return false;
        }
    }
    // An existing value keeps the spelling of its stored name; only its type and bytes are
    // replaced.
    v->m_type = type;
    v->m_data.clear();
    return n == 0 || v->m_data.append(data, n);
}

// ---------------------------------------------------------------------------------------------
// The store in memory

_vmRegistryData::_vmRegistryData()
{
    // Ownership has to be set before clear() adds the first records, so that the array frees them.
    m_keys.setOwnsObjects(true);
    clear();
}

const char *_vmRegistryData::rootName(int root)
{
    switch (root) {
    case kClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case kCurrentUser:
        return "HKEY_CURRENT_USER";
    case kLocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case kUsers:
        return "HKEY_USERS";
    default:
        return "";
    }
}

// Leaves the minimal store: the four roots and two Software keys. Record pointers obtained earlier
// must not be used afterwards.
void _vmRegistryData::clear()
{
    m_keys.removeAllObjects();
    for (int r = 0; r < kNumRoots; ++r)
        ensureKey(r, "");
    ensureKey(kCurrentUser, "Software");
    ensureKey(kLocalMachine, "Software");
}

_vmRegKeyRecord *_vmRegistryData::findKey(int root, const char *path) const
{
    for (int i = 0; i < m_keys.getSize(); ++i) {
        _vmRegKeyRecord *k = static_cast<_vmRegKeyRecord *>(m_keys.elementAt(i));
        if (k && k->m_root == root && equalsNoCaseAscii(k->m_path.getString(), path ? path : ""))
            return k;
    }
    return nullptr;
}

_vmRegKeyRecord *_vmRegistryData::ensureKey(int root, const char *path)
{
    if (root < 0 || root >= kNumRoots || !path)
        return nullptr;
    // A key that differs only in ASCII case counts as the same key, and the spelling stored first
    // stays.
    if (_vmRegKeyRecord *k = findKey(root, path))
        return k;
    size_t n = strlen(path);
    // A leading, trailing or doubled separator would mean a part with an empty name.
    if (n > 0 && (path[0] == '\\' || path[n - 1] == '\\' || strstr(path, "\\\\")))
        return nullptr;
    // Parents first, so that every key's parent exists.
    if (n > 0) {
        const char *last = strrchr(path, '\\');
        StringBuffer parent;
        if (last)
            parent.appendN(path, (unsigned)(last - path));
        // Recurses towards the root: "Software\Acme\App" asks for "Software\Acme", then
        // "Software", then "", where the recursion stops. Parents therefore enter m_keys before
        // their children, and parents already created remain if a later step fails.
        if (!ensureKey(root, parent.getString()))
            return nullptr;
    }
    _vmRegKeyRecord *k = new (std::nothrow) _vmRegKeyRecord();
    if (!k)
        return nullptr;
    k->m_root = root;
    if (!k->m_path.append(path) || !m_keys.appendObject(k)) {
        // The array did not take the record, so it is still owned here.
        VelmoraObject::deleteObject(k);
        return nullptr;
    }
    return k;
}

void _vmRegistryData::load(const DataBuffer &text)
{
    // Loading replaces the old contents; a text that is empty or has the wrong first line leaves
    // just the predefined keys.
    clear();
    const char *p = (const char *)text.getData2();
    const char *end = p + text.getSize();
    if (!p)
        return;
    _vmRegKeyRecord *current = nullptr;
    bool first = true;
    while (p < end) {
        const char *le = (const char *)memchr(p, '\n', (size_t)(end - p));
        const char *lineEnd = le ? le : end;
        const char *q = p;
        // p moves to the next line before parsing starts, so each continue below skips exactly one
        // bad line.
        p = le ? le + 1 : end;
        if (lineEnd > q && lineEnd[-1] == '\r')
            --lineEnd;
        if (first) {
            first = false;
            if ((size_t)(lineEnd - q) != strlen(kHeader) || memcmp(q, kHeader, strlen(kHeader)) != 0)
                return;  // not a store file of ours
            continue;
        }
        const char *fs, *fe;
        if (!nextField(q, lineEnd, fs, fe) || fe - fs != 1)
            continue;
        char kind = *fs;
        if (kind == 'K') {
            // Reset before the line is checked: the V lines under an unreadable K line are then
            // dropped instead of landing in the previous key.
            current = nullptr;
            const char *rs, *re, *ps, *pe;
            if (!nextField(q, lineEnd, rs, re) || !nextField(q, lineEnd, ps, pe))
                continue;
            int root = -1;
            for (int r = 0; r < kNumRoots; ++r) {
                const char *name = rootName(r);
                if ((size_t)(re - rs) == strlen(name) && memcmp(rs, name, (size_t)(re - rs)) == 0)
                    root = r;
            }
            StringBuffer path;
            if (root < 0 || !unescapeName(ps, pe, path))
                continue;
            // A repeated K line finds the existing record, so its values are merged into that key.
            current = ensureKey(root, path.getString());
        } else if (kind == 'V' && current) {
            const char *ts, *te, *ns, *ne, *ds, *de;
            if (!nextField(q, lineEnd, ts, te) || !nextField(q, lineEnd, ns, ne))
                continue;
            unsigned type = 0;
            // Ten digits are enough for 4294967295, the largest 32-bit type number save can write.
            bool okType = te - ts <= 10;
            for (const char *c = ts; okType && c < te; ++c) {
                if (*c < '0' || *c > '9')
                    okType = false;
                else
                    type = type * 10 + (unsigned)(*c - '0');
            }
            StringBuffer name;
            if (!okType || !unescapeName(ns, ne, name))
                continue;
            DataBuffer data;
            // A missing data field is valid and means a value without bytes; a field that is not
            // proper hexadecimal drops the value.
            if (nextField(q, lineEnd, ds, de) &&
                !StringBuffer::hexStringToBinary2(ds, (unsigned)(de - ds), data))
                continue;
            // If a name occurs twice under one key, the later line wins.
            current->setValue(name.getString(), type, data.getData2(), data.getSize());
        }
    }
}

bool _vmRegistryData::save(StringBuffer &out) const
{
    out.clear();
    bool ok = out.append(kHeader) && out.appendChar('\n');
    for (int i = 0; ok && i < m_keys.getSize(); ++i) {
        _vmRegKeyRecord *k = static_cast<_vmRegKeyRecord *>(m_keys.elementAt(i));
        if (!k)
            continue;
        ok = out.append("K ") && out.append(rootName(k->m_root)) && out.appendChar(' ');
        escapeName(k->m_path.getString(), out);
        ok = ok && out.appendChar('\n');
        for (int j = 0; ok && j < k->m_values.getSize(); ++j) {
            _vmRegValue *v = static_cast<_vmRegValue *>(k->m_values.elementAt(j));
            if (!v)
                continue;
            out.append("V ");
            out.append(v->m_type);
            out.appendChar(' ');
            escapeName(v->m_name.getString(), out);
            // Empty data leaves the field out, matching load. A type 4 value named ProxyEnable
            // with bytes 01 00 00 00 gives "V 4 :ProxyEnable 01000000".
            if (v->m_data.getSize()) {
                out.appendChar(' ');
                out.appendHexDataNoWS(v->m_data.getData2(), v->m_data.getSize(), false);
            }
            ok = out.appendChar('\n');
        }
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Process-wide settings

void _vmRegistryStore::setFilePath(const char *path)
{
    RegistryProcessState &s = procState();
    CritSecExitor cs(s.lock);
    s.memory = false;
    s.pathSet = path && *path;
    s.path.setString(s.pathSet ? path : "");
}

void _vmRegistryStore::useMemory(bool b)
{
    RegistryProcessState &s = procState();
    CritSecExitor cs(s.lock);
    // The file path setting is left alone, so useMemory(false) returns to the same file. A thread
    // with an open memory transaction must not switch memory mode on, as that empties the data it
    // is using.
    s.memory = b;
    if (b) {
        if (!s.mem)
            s.mem = new (std::nothrow) _vmRegistryData();
        if (s.mem)
            s.mem->clear();
    }
}

bool _vmRegistryStore::isMemory()
{
    RegistryProcessState &s = procState();
    CritSecExitor cs(s.lock);
    return s.memory;
}

void _vmRegistryStore::getFilePath(StringBuffer &out)
{
    RegistryProcessState &s = procState();
    CritSecExitor cs(s.lock);
    out.clear();
    if (s.memory)
        return;
    if (s.pathSet)
        out.setString(s.path);
    else
        defaultPath(out);
}

// ---------------------------------------------------------------------------------------------
// Transactions

_vmRegistryTxn::_vmRegistryTxn(bool write, LogBase &log)
    : m_write(write), m_ok(false), m_lockFd(-1), m_data(&m_fileData)
{
    RegistryProcessState &s = procState();
    // Entered by hand, not through CritSecExitor, because the lock must outlive the constructor.
    // Every return below leaves it held, and the destructor releases it.
    s.lock.enterCriticalSection();
    if (s.memory) {
        if (!s.mem)
            s.mem = new (std::nothrow) _vmRegistryData();
        if (!s.mem) {
            log.LogError("Out of memory for the registry store.");
            return;
        }
        // Changes go straight into the shared store and are visible to later transactions even
        // without a commit.
        m_data = s.mem;
        m_ok = true;
        return;
    }
    // getFilePath enters the same lock again on this thread, so the lock must be recursive.
    _vmRegistryStore::getFilePath(m_path);
    if (m_path.getSize() == 0) {
        log.LogError("No location for the registry store (no home directory).");
        return;
    }
    StringBuffer dir(m_path);
    dir.chopAtLastChar('/');
    // Only a write creates the directory; a read leaves the disk as it was.
    if (write && dir.getSize() && !DirAutoCreate::ensureDirUtf8(dir.getString(), log)) {
        log.LogError("Cannot create the registry store's directory.");
        return;
    }
    // The lock sits on a separate file because each write renames a new file over the store, and a
    // lock on the store itself would stay with the replaced file.
    StringBuffer lockPath(m_path);
    lockPath.append(".lock");
    // O_CLOEXEC matters for the lock too: a program started meanwhile would inherit the descriptor
    // and keep the flock alive after the close here. O_NOFOLLOW refuses a symbolic link as the
    // lock file.
    m_lockFd = ::open(lockPath.getString(), (write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        int err = errno;
        if (!write && err == ENOENT) {
            m_ok = true;  // nothing was ever written: an empty store
            return;
        }
        log.LogError("Cannot open the registry store's lock file.");
        log.LogDataSb("lockFile", lockPath);
        OsError::logErrno(log, err);
        return;
    }
    int rc;
    // A signal can interrupt the wait for another process, in which case the wait starts again.
    do {
        rc = flock(m_lockFd, write ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        log.LogError("Cannot lock the registry store.");
        OsError::logErrno(log, errno);
        return;
    }
    // Every write of the store happens under the exclusive lock: while any lock is held, a
    // temporary file of a write is one whose writer died before its rename.
    FileSys::removeStaleReplacementTemps(m_path.getString(), nullptr);
    struct stat st;
    if (::stat(m_path.getString(), &st) != 0) {
        m_ok = errno == ENOENT;  // not written yet
        if (!m_ok)
            OsError::logErrno(log, errno);
        return;
    }
    // Checked before reading, so an oversized file is never loaded; exactly 16777216 bytes still
    // passes.
    if (!S_ISREG(st.st_mode) || (unsigned long long)st.st_size > kMaxStoreFile) {
        log.LogError("The registry store file is not a regular file of a sane size.");
        log.LogDataSb("registryFile", m_path);
        return;
    }
    DataBuffer text;
    if (st.st_size > 0 && !text.loadFileUtf8(m_path.getString(), &log)) {
        log.LogError("Cannot read the registry store file.");
        log.LogDataSb("registryFile", m_path);
        return;
    }
    m_fileData.load(text);
    m_ok = true;
}

_vmRegistryTxn::~_vmRegistryTxn()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);  // releases the flock
    // Balances the enter in the constructor, whether or not ok() is true, so a transaction must be
    // destroyed on the thread that created it.
    procState().lock.leaveCriticalSection();
}

bool _vmRegistryTxn::commit(LogBase &log)
{
    // Refusing when loading failed keeps a store that could not be read from being overwritten
    // with the nearly empty initial data.
    if (!m_ok || !m_write)
        return false;
    if (m_data != &m_fileData)
        return true;  // the memory store is already up to date
    StringBuffer text;
    if (!m_data->save(text)) {
        log.LogError("Out of memory writing the registry store.");
        return false;
    }
    XString path;
    path.setFromUtf8(m_path.getString());
    // Runs while the exclusive flock is still held, so no other transaction reads or writes
    // between the load and the replacement.
    if (!FileSys::writeFileModeX(path, text.getString(), text.getSize(), 0600, &log)) {
        log.LogError("Cannot write the registry store file.");
        return false;
    }
    return true;
}

} // namespace velmora
