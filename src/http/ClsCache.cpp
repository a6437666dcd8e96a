// The disk cache (see ClsCache.h).
#include "http/ClsCache.h"

#include "api/ClsDateTime.h"
#include "api/ProcessCleanup.h"
#include "crypto/Md5.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "system/DateParser.h"
#include "system/FileSys.h"
#include "system/VelmoraSysTime.h"

#include <dirent.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <thread>

namespace velmora {

namespace {

const char *kNoRoots = "No cache roots have been set.  Need to call AddRoot at least once.";
const char *kFinalized = "Cannot lock cache file -- already finalized.";

// The process-wide table of cache file paths in use. The mutex itself lives for the whole
// process; the table goes at clean-up, after which no path can be locked.
std::mutex g_tableMutex;
// Null until the first lockCacheFile call creates it. Presence of a key is what marks a path as
// taken, and both this pointer and the flag below are touched under g_tableMutex.
_vmHashMap *g_openFiles = nullptr;
bool g_finalized = false;

// Stores the low 16 bits, low byte first, whatever the host byte order: 300 (0x012C) becomes 0x2C,
// 0x01. Higher bits are dropped, so callers must keep v at or below 0xFFFF.
void putLe16(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)((v >> 8) & 0xFF);
}

unsigned getLe16(const unsigned char *p) { return (unsigned)p[0] | ((unsigned)p[1] << 8); }

// Moves the double's bits into an integer and writes them lowest byte first, so the file form does
// not depend on the host. 1.0 (0x3FF0000000000000) gives six zero bytes, then 0xF0, 0x3F.
void putDoubleLe(unsigned char *p, double d)
{
    uint64_t bits = 0;
    memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i)
        p[i] = (unsigned char)(bits >> (8 * i));
}

double getDoubleLe(const unsigned char *p)
{
    uint64_t bits = 0;
    // Runs from the last byte down so that p[0] ends in the lowest eight bits, mirroring
    // putDoubleLe.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double d = 0;
    memcpy(&d, &bits, 8);
    return d;
}

// Reads only the size field and the H - 4 header bytes of an entry file (never the body, so an
// entry with a body of under four bytes still gives its header).
bool readHeaderOnly(const char *path, DataBuffer &header)
{
    header.clear();
    FILE *fp = fopen(path, "rb");
    if (!fp)
        return false;
    unsigned char sz[4];
    bool ok = fread(sz, 1, 4, fp) == 4;
    // A short read yields 0 here, and the range test below turns that into a failure.
    uint32_t h = ok ? ((uint32_t)sz[0] | ((uint32_t)sz[1] << 8) | ((uint32_t)sz[2] << 16) | ((uint32_t)sz[3] << 24)) : 0;
    // The size counts its own four bytes, so 5 is the least that leaves something to read. The
    // upper bound must hold before the read below, because it keeps h - 4 within buf: the largest
    // size, 8000, reads 7996 bytes.
    ok = ok && h >= 5 && h <= ClsCache::kMaxHeader;
    if (ok) {
        unsigned char buf[ClsCache::kMaxHeader];
        ok = fread(buf, 1, h - 4, fp) == h - 4 && header.append(buf, h - 4);
    }
    fclose(fp);
    return ok;
}

// h starts after the four-byte size field, so the magic at file offsets 6 and 7 is found at
// indexes 2 and 3.
bool magicOk(const unsigned char *h) { return (h[2] == 0x9A && h[3] == 0xFE) || (h[2] == 0xFE && h[3] == 0x9A); }

} // namespace

ClsCache::ClsCache()
    : m_fileLocking(true), m_level(0), m_compression(false), m_encryption(false), m_lastExpiration(0.0)
{
    // The array owns its strings, so removeAllObjects is all that ClearRoots, CopyFrom and the
    // destructor need to release them.
    m_roots.setOwnsObjects(true);
    m_password.setSecureBuf(true);
}

ClsCache::~ClsCache()
{
    m_password.secureClear();
    m_roots.removeAllObjects();
}

ClsCache *ClsCache::createNewCls() { return new (std::nothrow) ClsCache(); }

// Gives the time in the same form as a stored expiry, so the two can be compared directly as
// numbers.
double ClsCache::nowOle()
{
    VelmoraSysTime t;
    t.getCurrentLocal();
    return t.toOleDate(true);
}

// ---- roots and level ----

void ClsCache::addRootUtf8(StringBuffer &dir)
{
    // Most methods hold this object lock while calling others that take it again, as
    // SaveToCacheOle does through saveToCache and getFilenameUtf8. The lock must therefore let its
    // own thread re-enter.
    CritSecExitor cs(this);
    dir.replaceCharAnsi('\\', '/');
    if (dir.lastChar() != '/')
        dir.appendChar('/');
    // A root listed twice would raise the root count that getFilenameUtf8 divides by, and so move
    // entries to other paths.
    for (int i = 0; i < m_roots.getSize(); ++i) {
        StringBuffer *r = m_roots.sbAt(i);
        if (r && r->equalsIgnoreCase(dir))
            return;
    }
    m_roots.appendString(dir.getString());
}

// Normalises a UTF-8 copy and writes it back even when the root was already listed, so the caller
// sees the form used in the comparison.
void ClsCache::AddRoot(XString &dir)
{
    StringBuffer d(dir.getUtf8());
    addRootUtf8(d);
    dir.setFromSbUtf8(d);
}

void ClsCache::ClearRoots()
{
    CritSecExitor cs(this);
    m_roots.removeAllObjects();
}

int ClsCache::get_NumRoots()
{
    CritSecExitor cs(this);
    return m_roots.getSize();
}

bool ClsCache::GetRoot(int index, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer *r = m_roots.sbAt(index);
    if (index < 0 || !r) {
        m_log.LogError("Failed to get root at index");
        m_log.LogDataLong("index", index);
        return false;
    }
    return out.setFromSbUtf8(*r);
}

int ClsCache::get_Level()
{
    CritSecExitor cs(this);
    return m_level;
}

// The level is part of every path, so entries saved under one level are not found under another,
// and deleteFiles looks only at the depth of the current level.
void ClsCache::put_Level(int n)
{
    CritSecExitor cs(this);
    m_level = n < 0 ? 0 : (n > 2 ? 2 : n);
}

// ---- file names and the lock table ----

bool ClsCache::getFilenameUtf8(const char *key, StringBuffer &path, LogBase &log)
{
    CritSecExitor cs(this);
    path.clear();
    if (m_roots.getSize() == 0) {
        log.LogError(kNoRoots);
        return false;
    }
    // A null key is treated as the empty key.
    StringBuffer k(key ? key : "");
    unsigned char d[16];
    _vmMd5 md5;
    md5.digestString(k, d);
    // The root depends on the number and order of roots. With a first digest byte of 8, two roots
    // give index 0 but three give index 2, so changing the list makes some existing entries
    // unreachable under their keys.
    StringBuffer *root = m_roots.sbAt(d[0] % (unsigned)m_roots.getSize());
    if (!root)
        return false;
    path.append(*root);
    // Example with two roots, level 2 and a digest starting 07 2A FF: 7 % 2 picks the second root,
    // and the path goes on with "42/255/" and then the full hex name. Level 1 stops after "42/",
    // and level 0 puts the file straight in the root.
    if (m_level >= 1) {
        path.append((unsigned)d[1]);
        path.appendChar('/');
    }
    if (m_level >= 2) {
        path.append((unsigned)d[2]);
        path.appendChar('/');
    }
    path.appendHexDataNoWS(d, 16, false);
    path.append(".dat");
    return true;
}

// Claims a path by inserting it in the table, trying 101 times with 50 ms pauses, so a caller
// waits about five seconds before failing. The table records no owner: a thread that already holds
// a path must not ask for it again, as it would wait out every attempt and fail.
bool ClsCache::lockCacheFile(const char *path, LogBase &log)
{
    for (int attempt = 0; attempt <= 100; ++attempt) {
        {
            std::lock_guard<std::mutex> g(g_tableMutex);
            if (g_finalized) {
                log.LogError(kFinalized);
                return false;
            }
            if (!g_openFiles) {
                g_openFiles = _vmHashMap::createNewObject(100);
                if (!g_openFiles) {
                    log.LogError("Cache file locking initialization failed.");
                    return false;
                }
                // Runs once, when the table is created. g_tableMutex is held here and
                // cleanupMemory takes it too, so enrolling must only record the function, not call
                // it.
                ProcessCleanup::enroll(ProcessCleanup::kCacheFileTable, &ClsCache::cleanupMemory);
            }
            // The test for absence and the insertion happen under one hold of the mutex.
            if (!g_openFiles->hashContains(path))
                return g_openFiles->hashInsertString(path, "locked");
        }
        // The pause comes after the guard's scope has closed. Sleeping with the mutex held would
        // stop the holder of the path from ever unlocking it. No pause follows the last attempt.
        if (attempt < 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    log.LogError("Cache file locked.");
    log.LogData("cacheFilePath", path);
    return false;
}

// Releases a path without checking who claimed it, so it may be called only after a successful
// lockCacheFile. CacheFileLock sees to that.
void ClsCache::unlockCacheFile(const char *path, LogBase &log)
{
    std::lock_guard<std::mutex> g(g_tableMutex);
    if (g_finalized) {
        log.LogError(kFinalized);
        return;
    }
    if (g_openFiles)
        g_openFiles->hashDelete(path);
}

// Setting the flag and deleting the table under one hold of the mutex means a CacheFileLock that
// ends later finds the flag, logs and leaves the freed table alone.
void ClsCache::cleanupMemory()
{
    std::lock_guard<std::mutex> g(g_tableMutex);
    // Without a table the flag stays false, so a later lockCacheFile can still create one. A
    // second call after clean-up does nothing.
    if (g_finalized || !g_openFiles)
        return;
    g_finalized = true;
    delete g_openFiles;
    g_openFiles = nullptr;
}

namespace {
// Holds one path of the lock table for a scope.
class CacheFileLock {
public:
    // The lock functions come in as pointers because they are private members of ClsCache: this
    // class cannot name them, but the methods that create it can. Construction may block while
    // lockFn retries, and callers must test held() before touching the file.
    CacheFileLock(bool (*lockFn)(const char *, LogBase &), void (*unlockFn)(const char *, LogBase &),
                  const char *path, LogBase &log)
        : m_unlock(unlockFn), m_path(path), m_log(log), m_held(lockFn(path, log))
    {
    }
    ~CacheFileLock()
    {
        // Unlocking after a failed claim would release the path on behalf of whichever caller
        // really holds it.
        if (m_held)
            m_unlock(m_path.getString(), m_log);
    }
    bool held() const { return m_held; }

private:
    void (*m_unlock)(const char *, LogBase &);
    StringBuffer m_path;
    LogBase &m_log;
    // Declared last so that it is initialised last, after the members the destructor needs.
    bool m_held;
};
} // namespace

// ---- entries ----

bool ClsCache::parseEntryHeader(const DataBuffer &header, StringBuffer &etag, double &expiryOle)
{
    etag.clear();
    expiryOle = 0.0;
    const unsigned char *h = header.getData2();
    unsigned n = header.getSize();
    if (!h || n < 16 || !magicOk(h))
        return false;
    unsigned etagLen = getLe16(h + 14);
    // The stored length comes from the file, so it is checked against the bytes present before the
    // text is copied. A 3-byte ETag needs 19 bytes; saveToCache writes 20 with the closing zero,
    // which is not required here.
    if (16u + etagLen > n)
        return false;
    expiryOle = getDoubleLe(h + 6);
    etag.appendN((const char *)h + 16, etagLen);
    return true;
}

bool ClsCache::splitEntryBody(const DataBuffer &entry, StringBuffer &responseHeader, DataBuffer &responseBody)
{
    responseHeader.clear();
    responseBody.clear();
    const unsigned char *p = entry.getData2();
    unsigned n = entry.getSize();
    if (!p || n < 4)
        return false;
    uint32_t b = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    // The offset counts its own four bytes, so 4 means an empty response header, and an offset
    // equal to n means an empty body. With n = 100 and b = 40, the header gets 36 bytes and the
    // body 60.
    if (b < 4 || b > n)
        return false;
    responseHeader.appendN((const char *)p + 4, b - 4);
    return responseBody.append(p + b, n - b);
}

bool ClsCache::saveToCache(const char *key, double expiryOle, const char *etag, const DataBuffer &body,
                           LogBase &log)
{
    CritSecExitor cs(this);
    // Refused before a path is worked out or a directory made, so nothing on disk changes.
    if (m_encryption) {
        log.LogError("The cache does not encrypt entries: saving is refused while Encryption is on.");
        return false;
    }
    StringBuffer path;
    if (!getFilenameUtf8(key, path, log))
        return false;
    // Cuts the file name off to leave the directory, which is created on demand. This is how the
    // numbered level directories come to exist.
    StringBuffer dir(path);
    dir.chopAtLastChar('/');
    if (dir.getSize() && !DirAutoCreate::ensureDirUtf8(dir.getString(), log))
        return false;
    StringBuffer tag(etag ? etag : "");
    // Fetching and header reads accept at most kMaxHeader bytes, so a longer header would make an
    // entry that cannot be read back. With 8000 the longest ETag is 7979 bytes.
    if (tag.getSize() > 0xFFFF || 21u + tag.getSize() > kMaxHeader) {
        log.LogError("ETag too long for a cache entry.");
        return false;
    }
    unsigned n = tag.getSize();
    DataBuffer header;
    unsigned char fixed[20];
    // The zero fill supplies the two high bytes of the size and the reserved bytes 8 and 9, which
    // are not set below.
    memset(fixed, 0, sizeof fixed);
    // 20 fixed bytes, the ETag and one closing zero. An ETag of 3 bytes gives 24, so the first
    // byte of the file is 0x18.
    unsigned hsize = 21 + n;
    fixed[0] = (unsigned char)(hsize & 0xFF);
    fixed[1] = (unsigned char)((hsize >> 8) & 0xFF);
    putLe16(fixed + 4, 1);
    fixed[6] = 0x9A;
    fixed[7] = 0xFE;
    putDoubleLe(fixed + 10, expiryOle);
    putLe16(fixed + 18, n);
    header.append(fixed, 20);
    header.append(tag.getString(), n);
    unsigned char zero = 0;
    header.append(&zero, 1);

    // Claimed only once the header is ready, and held until the write has returned.
    CacheFileLock lock(lockCacheFile, unlockCacheFile, path.getString(), log);
    if (!lock.held())
        return false;
    XString xp;
    xp.setFromSbUtf8(path);
    // A temporary file in the same directory, renamed over the entry (FileSys whole-file write).
    return FileSys::writeFileWithHeaderX(xp, (const char *)header.getData2(), header.getSize(),
                                         (const char *)body.getData2(), body.getSize(), &log);
}

bool ClsCache::saveToCache2(const char *key, double expiryOle, const char *etag, const DataBuffer &body,
                            LogBase &log)
{
    LogContextExitor ctx(log, "saveToCache");
    return saveToCache(key, expiryOle, etag, body, log);
}

bool ClsCache::fetchFromCache(const char *key, DataBuffer &body, LogBase &log)
{
    CritSecExitor cs(this);
    body.clear();
    if (m_roots.getSize() == 0) {
        log.LogError(kNoRoots);
        return false;
    }
    // The last-fetch fields are reset before the lookup, so after a miss or a bad file they do not
    // describe an earlier hit. They are set again only once the header has parsed.
    m_lastKey.clear();
    m_lastEtag.clear();
    m_lastExpiration = 0.0;
    StringBuffer path;
    if (!getFilenameUtf8(key, path, log))
        return false;
    // A miss is an ordinary result, so it is not logged. A file that vanishes between this test
    // and the load below is reported as a load failure.
    if (!FileSys::fileExistsUtf8(path.getString(), nullptr))
        return false;
    DataBuffer header;
    bool loaded;
    {
        // The inner scope frees the path as soon as the bytes are in memory; parsing needs no
        // lock.
        CacheFileLock lock(lockCacheFile, unlockCacheFile, path.getString(), log);
        if (!lock.held())
            return false;
        loaded = body.loadFileWithHeaderUtf8(path.getString(), header, kMaxHeader, &log);
    }
    if (!loaded) {
        log.LogError("Failed to load cache file");
        body.clear();
        return false;
    }
    StringBuffer tag;
    double exp = 0.0;
    if (!parseEntryHeader(header, tag, exp)) {
        log.LogDataSb("cacheFilePath", path);
        StringBuffer hex;
        // At most 64 header bytes go to the log, however large the bad header is.
        hex.appendHexDataNoWS(header.getData2(), header.getSize() > 64 ? 64 : header.getSize(), false);
        log.LogDataSb("header", hex);
        log.LogError("Not a valid cache file. (1)");
        // The body was loaded before the header could be judged, so it is emptied to keep
        // unrecognised data from the caller.
        body.clear();
        return false;
    }
    m_lastEtag.takeSb(tag);
    m_lastKey.append(key ? key : "");
    m_lastExpiration = exp;
    return true;
}

// Tests only that the file exists: an expired or malformed entry still counts as cached. Having no
// roots gives false without a log line.
bool ClsCache::isCachedUtf8(const char *key)
{
    CritSecExitor cs(this);
    LogNull nl;
    StringBuffer path;
    return getFilenameUtf8(key, path, nl) && FileSys::fileExistsUtf8(path.getString(), nullptr);
}

// Overwrites the eight expiry bytes in place, leaving the ETag and body as they are. The write
// also renews the file's modification time, so DeleteOlder then sees the entry as recent.
bool ClsCache::updateExpiration(const char *key, double expiryOle, LogBase &log)
{
    CritSecExitor cs(this);
    StringBuffer path;
    if (!getFilenameUtf8(key, path, log))
        return false;
    CacheFileLock lock(lockCacheFile, unlockCacheFile, path.getString(), log);
    if (!lock.held())
        return false;
    // This mode needs an existing file, so an entry that is not cached fails here instead of being
    // created.
    FILE *fp = fopen(path.getString(), "r+b");
    if (!fp) {
        log.LogError("Failed to open file");
        return false;
    }
    unsigned char d[8];
    putDoubleLe(d, expiryOle);
    bool ok = true;
    // Offset 10 is where saveToCache puts the expiry, counted from the start of the file with the
    // size field included.
    if (fseek(fp, 10, SEEK_SET) != 0) {
        log.LogError("Failed to seek to position in cache file.");
        ok = false;
    } else if (fwrite(d, 1, 8, fp) != 8) {
        log.LogError("Failed to update cache file.");
        ok = false;
    }
    // Buffered bytes may reach the disk only on closing, so a failed close means a failed update.
    // The test of ok avoids a second error line after an earlier failure.
    if (fclose(fp) != 0 && ok) {
        log.LogError("Failed to update cache file.");
        ok = false;
    }
    return ok;
}

bool ClsCache::get_LastHitExpired()
{
    CritSecExitor cs(this);
    if (m_lastKey.getSize() == 0 || m_lastExpiration == 0.0)
        return false;
    // The exact moment of expiry already counts as expired, as it does in deleteFiles.
    return nowOle() >= m_lastExpiration;
}

// Unlike fetchFromCache, this logs a missing file as an error. The path is filled in even when the
// read fails.
bool ClsCache::loadHeaderOnly(const char *key, DataBuffer &header, StringBuffer &path, LogBase &log)
{
    if (!getFilenameUtf8(key, path, log))
        return false;
    if (!readHeaderOnly(path.getString(), header)) {
        log.LogError("Failed to load cache file header");
        log.LogDataSb("filename", path);
        return false;
    }
    return true;
}

// ---- public-style members ----

bool ClsCache::SaveToCacheOle(XString &key, double expiryOle, XString &etag, DataBuffer &data)
{
    // The object lock comes before the log context because m_log is shared by all calls on this
    // object. The other public-style members keep the same order.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveToCache");
    bool ok = saveToCache(key.getUtf8(), expiryOle, etag.getUtf8(), data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::SaveToCacheNoExpire(XString &key, XString &etag, DataBuffer &data)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveToCacheNoExpire");
    bool ok = saveToCache(key.getUtf8(), 0.0, etag.getUtf8(), data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::SaveText(XString &key, double expiryOle, XString &etag, XString &text)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveText");
    DataBuffer d;
    // Stores the UTF-8 bytes by length, with no terminating zero, which is what FetchText reads
    // back.
    d.append(text.getUtf8(), text.getUtf8Sb().getSize());
    bool ok = saveToCache(key.getUtf8(), expiryOle, etag.getUtf8(), d, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::SaveTextNoExpire(XString &key, XString &etag, XString &text) { return SaveText(key, 0.0, etag, text); }

bool ClsCache::FetchFromCache(XString &key, DataBuffer &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchFromCache");
    // The key text itself is held in the process-wide table for the whole call, so two
    // callers fetching one key through different objects take turns.
    CacheFileLock keyLock(lockCacheFile, unlockCacheFile, key.getUtf8(), m_log);
    // The key is claimed first, then fetchFromCache claims the file path in the same table.
    // Nothing is loaded if the key claim fails.
    bool ok = keyLock.held() && fetchFromCache(key.getUtf8(), out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::FetchText(XString &key, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchText");
    out.clear();
    DataBuffer d;
    bool ok = fetchFromCache(key.getUtf8(), d, m_log);
    if (ok)
        out.appendUtf8N((const char *)d.getData2(), d.getSize());
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::IsCached(XString &key) { return isCachedUtf8(key.getUtf8()); }

// Only computes where the entry would be; it does not check that the file exists.
bool ClsCache::GetFilename(XString &key, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetFilename");
    out.clear();
    StringBuffer p;
    bool ok = getFilenameUtf8(key.getUtf8(), p, m_log) && out.setFromSbUtf8(p);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::GetEtag(XString &key, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEtag");
    out.clear();
    DataBuffer h;
    StringBuffer path, tag;
    double exp = 0;
    bool ok = loadHeaderOnly(key.getUtf8(), h, path, m_log);
    // The assignment inside the condition is intended: parsing runs only after a successful load,
    // and its result becomes the method's result.
    if (ok && !(ok = parseEntryHeader(h, tag, exp)))
        m_log.LogError("Not a valid cache file. (2)");
    if (ok)
        out.setFromSbUtf8(tag);
    logSuccessFailure(ok);
    return ok;
}

// A result of true with 0.0 means the entry has no expiry, while a failure also leaves 0.0, so
// callers must look at the return value.
bool ClsCache::GetExpirationOle(XString &key, double &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetExpiration");
    out = 0.0;
    DataBuffer h;
    StringBuffer path, tag;
    bool ok = loadHeaderOnly(key.getUtf8(), h, path, m_log);
    if (ok && !(ok = parseEntryHeader(h, tag, out)))
        m_log.LogError("Not a valid cache file. (3)");
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::UpdateExpirationOle(XString &key, double expiryOle)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdateExpiration");
    bool ok = updateExpiration(key.getUtf8(), expiryOle, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::DeleteFromCache(XString &key)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteFromCache");
    StringBuffer path;
    bool ok = getFilenameUtf8(key.getUtf8(), path, m_log);
    // An entry that is not there counts as deleted, so only an unknown path or a failed deletion
    // gives false.
    if (ok && FileSys::fileExistsUtf8(path.getString(), nullptr) &&
        !FileSys::deleteFileUtf8(path.getString(), &m_log)) {
        m_log.LogError("Failed to delete file");
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

namespace {
// Appends the full paths of either the subdirectories or the other files in dir, which must end in
// "/" since names are joined directly. A directory that cannot be opened adds nothing, and an item
// that cannot be examined is skipped.
void listDir(const StringBuffer &dir, bool dirs, ExtPtrArraySb &out)
{
    DIR *d = opendir(dir.getString());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        StringBuffer full(dir);
        full.append(e->d_name);
        struct stat st;
        if (stat(full.getString(), &st) != 0)
            continue;
        if (dirs != S_ISDIR(st.st_mode))
            continue;
        // The added "/" lets a result be passed straight back in as dir: "/c/" and "42" give
        // "/c/42/".
        if (dirs)
            full.appendChar('/');
        out.appendString(full.getString());
    }
    closedir(d);
}
} // namespace

// mode 0: every file; 1: expired entries; 2: files last modified before olderThan.
int ClsCache::deleteFiles(int mode, long long olderThan, LogBase &log)
{
    ExtPtrArraySb dirs;
    dirs.setOwnsObjects(true);
    for (int i = 0; i < m_roots.getSize(); ++i)
        dirs.appendString(m_roots.strAt(i));
    // Each pass replaces the list with the subdirectories of its members, so after m_level passes
    // only the directories that hold entries remain. At level 2, "/a/" leads to "/a/42/" and then
    // "/a/42/255/". At level 0 the roots themselves are searched.
    for (int lv = 0; lv < m_level; ++lv) {
        ExtPtrArraySb next;
        next.setOwnsObjects(true);
        for (int i = 0; i < dirs.getSize(); ++i)
            listDir(*dirs.sbAt(i), true, next);
        dirs.removeAllObjects();
        for (int i = 0; i < next.getSize(); ++i)
            dirs.appendString(next.strAt(i));
        next.removeAllObjects();
    }
    // Read once, so every entry in this run is judged against the same moment.
    double now = nowOle();
    int count = 0;
    for (int i = 0; i < dirs.getSize(); ++i) {
        ExtPtrArraySb files;
        files.setOwnsObjects(true);
        listDir(*dirs.sbAt(i), false, files);
        for (int j = 0; j < files.getSize(); ++j) {
            const char *f = files.strAt(j);
            if (mode == 2) {
                struct stat st;
                if (stat(f, &st) != 0 || (long long)st.st_mtime >= olderThan)
                    continue;
            }
            if (mode == 1) {
                DataBuffer h;
                StringBuffer tag;
                double exp = 0;
                // Expiry mode keeps whatever it cannot judge: a file with an unreadable or foreign
                // header stays, as does an entry without expiry or one not yet due.
                if (!readHeaderOnly(f, h) || !parseEntryHeader(h, tag, exp) || exp == 0.0 ||
                    now < exp)
                    continue;
            }
            // A file that cannot be deleted is left out of the count and does not stop the run.
            if (FileSys::deleteFileUtf8(f, &log))
                ++count;
        }
        files.removeAllObjects();
    }
    dirs.removeAllObjects();
    return count;
}

int ClsCache::DeleteAll()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteAll");
    int n = deleteFiles(0, 0, m_log);
    m_log.LogDataLong("numFilesDeleted", n);
    return n;
}

int ClsCache::DeleteAllExpired()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteAllExpired");
    int n = deleteFiles(1, 0, m_log);
    m_log.LogDataLong("NumFilesDeleted", n);
    return n;
}

int ClsCache::DeleteOlder(long long unixSecondsUtc)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteOlder");
    LogContextExitor ctx2(m_log, "deleteOlder");
    int n = deleteFiles(2, unixSecondsUtc, m_log);
    m_log.LogDataLong("NumFilesDeleted", n);
    return n;
}

bool ClsCache::get_LastKeyFetched(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    return m_lastKey.getSize() != 0 && out.setFromSbUtf8(m_lastKey);
}

bool ClsCache::get_LastEtagFetched(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    // The key, not the ETag, shows whether there was a hit, so an entry saved without an ETag
    // gives true and an empty text.
    return m_lastKey.getSize() != 0 && out.setFromSbUtf8(m_lastEtag);
}

void ClsCache::get_Password(XString &out)
{
    CritSecExitor cs(this);
    // Marked secure before the password is copied in, not after.
    out.setSecureX(true);
    out.setFromSbUtf8(m_password);
}

void ClsCache::put_Password(XString &pw)
{
    CritSecExitor cs(this);
    m_password.secureClear();
    m_password.append(pw.getUtf8());
}

void ClsCache::CopyFrom(ClsCache &other)
{
    // Must come first: the code below empties this object's roots and password before reading the
    // other's, so copying an object onto itself would lose them.
    if (&other == this)
        return;
    CritSecExitor cs(this);
    CritSecExitor cs2(&other);
    m_level = other.m_level;
    m_compression = other.m_compression;
    m_encryption = other.m_encryption;
    m_password.secureClear();
    m_password.append(other.m_password);
    m_roots.removeAllObjects();
    for (int i = 0; i < other.m_roots.getSize(); ++i)
        m_roots.appendString(other.m_roots.strAt(i));
}


// ---- date forms ----

double ClsCache::sysTimeToOle(VelmoraSysTime &t)
{
    // Year 0 stands for a time that is not set and becomes 0.0, the stored form of no expiry.
    if (t.m_year == 0)
        return 0.0;
    VelmoraSysTime c;
    c.copyFrom(t);
    return c.toOleDate(true);
}

// A bad date leaves ole at 0.0, which would read as no expiry, so callers must test the result
// before using the value. saveWithDateText and UpdateExpirationStr do so by chaining with &&.
bool ClsCache::rfc822ToOle(XString &text, double &ole, LogBase &log)
{
    ole = 0.0;
    VelmoraSysTime t;
    if (!_vmDateParser::parseRFC822Date(text.getUtf8(), t, log)) {
        log.LogError("Invalid RFC 822 date");
        log.LogDataX("dateText", text);
        return false;
    }
    ole = sysTimeToOle(t);
    return true;
}

// Both 0.0 and a value that cannot be converted give a cleared time.
void ClsCache::oleToSysTime(double ole, VelmoraSysTime &out)
{
    out.clear();
    if (ole != 0.0 && !out.fromOleDate(true, ole))
        out.clear();
}

void ClsCache::oleToRfc822(double ole, XString &out)
{
    out.clear();
    if (ole == 0.0)
        return;
    VelmoraSysTime t;
    if (!t.fromOleDate(true, ole))
        return;
    t.getRfc822StringX(out);
}

bool ClsCache::SaveToCache(XString &key, VelmoraSysTime &expiry, XString &etag, DataBuffer &data)
{
    return SaveToCacheOle(key, sysTimeToOle(expiry), etag, data);
}

bool ClsCache::SaveToCacheDt(XString &key, ClsDateTime &expiry, XString &etag, DataBuffer &data)
{
    return SaveToCache(key, expiry.getVelmoraSysTime(), etag, data);
}

// Shared by the members that take the expiry as RFC 822 text; member names the log context. A date
// that does not parse stops the call before the cache is touched.
bool ClsCache::saveWithDateText(const char *member, XString &key, XString &expiry, XString &etag,
                                const DataBuffer &data)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, member);
    double ole = 0.0;
    bool ok = rfc822ToOle(expiry, ole, m_log) && saveToCache(key.getUtf8(), ole, etag.getUtf8(), data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::SaveToCacheStr(XString &key, XString &expiry, XString &etag, DataBuffer &data)
{
    return saveWithDateText("SaveToCacheStr", key, expiry, etag, data);
}

bool ClsCache::SaveTextDt(XString &key, ClsDateTime &expiry, XString &etag, XString &text)
{
    return SaveText(key, sysTimeToOle(expiry.getVelmoraSysTime()), etag, text);
}

bool ClsCache::SaveTextStr(XString &key, XString &expiry, XString &etag, XString &text)
{
    DataBuffer d;
    d.append(text.getUtf8(), text.getUtf8Sb().getSize());
    return saveWithDateText("SaveTextStr", key, expiry, etag, d);
}

bool ClsCache::GetExpiration(XString &key, VelmoraSysTime &out)
{
    double ole = 0.0;
    bool ok = GetExpirationOle(key, ole);
    // On failure the output is cleared, not left with the caller's old value. GetExpirationDt, by
    // contrast, leaves its output untouched on failure.
    oleToSysTime(ok ? ole : 0.0, out);
    return ok;
}

bool ClsCache::GetExpirationDt(XString &key, ClsDateTime &out)
{
    VelmoraSysTime t;
    bool ok = GetExpiration(key, t);
    if (ok)
        out.setFromVelmoraSysTime(t);
    return ok;
}

bool ClsCache::GetExpirationStr(XString &key, XString &out)
{
    double ole = 0.0;
    bool ok = GetExpirationOle(key, ole);
    oleToRfc822(ok ? ole : 0.0, out);
    return ok;
}

bool ClsCache::UpdateExpiration(XString &key, VelmoraSysTime &expiry)
{
    return UpdateExpirationOle(key, sysTimeToOle(expiry));
}

bool ClsCache::UpdateExpirationDt(XString &key, ClsDateTime &expiry)
{
    return UpdateExpiration(key, expiry.getVelmoraSysTime());
}

bool ClsCache::UpdateExpirationStr(XString &key, XString &expiry)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdateExpirationStr");
    double ole = 0.0;
    bool ok = rfc822ToOle(expiry, ole, m_log) && updateExpiration(key.getUtf8(), ole, m_log);
    logSuccessFailure(ok);
    return ok;
}

int ClsCache::DeleteOlderDt(ClsDateTime &t)
{
    VelmoraSysTime c;
    // Converts a copy, leaving the caller's date object as it was.
    c.copyFrom(t.getVelmoraSysTime());
    return DeleteOlder(c.toUnixTime_gmt64());
}

// Returns -1 for a date that does not parse, which callers can tell from 0, meaning nothing was
// deleted. The inner scope closes this log context before DeleteOlder opens its own.
int ClsCache::DeleteOlderStr(XString &t)
{
    VelmoraSysTime parsed;
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "DeleteOlderStr");
        if (!_vmDateParser::parseRFC822Date(t.getUtf8(), parsed, m_log)) {
            m_log.LogError("Invalid RFC 822 date");
            m_log.LogDataX("dateText", t);
            return -1;
        }
    }
    return DeleteOlder(parsed.toUnixTime_gmt64());
}

// A result of true with a cleared time means the last fetched entry has no expiry; false means the
// last fetch left no key.
bool ClsCache::get_LastExpirationFetched(VelmoraSysTime &out)
{
    CritSecExitor cs(this);
    oleToSysTime(m_lastKey.getSize() ? m_lastExpiration : 0.0, out);
    return m_lastKey.getSize() != 0;
}

bool ClsCache::get_LastExpirationFetchedStr(XString &out)
{
    CritSecExitor cs(this);
    oleToRfc822(m_lastKey.getSize() ? m_lastExpiration : 0.0, out);
    return m_lastKey.getSize() != 0;
}

} // namespace velmora
