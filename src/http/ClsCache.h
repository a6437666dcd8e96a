// ClsCache: a disk cache of keyed entries. Each entry is one file holding an ETag text, an
// expiry date and a body:
//
//   offset  size  content (integers little-endian)
//   0       4     header size H, counting these four bytes: H = 21 + n
//   4       2     format number 1
//   6       2     magic 0x9A 0xFE (either order is accepted on reading)
//   8       2     zero
//   10      8     expiry, IEEE 754 double: an OLE automation date in local time, 0.0 = none
//   18      2     n, the ETag length in bytes
//   20      n     the ETag text (UTF-8), then one 0x00
//   H       rest  the body as given
//
// Entries are spread over the roots (the first digest byte modulo the number of roots) and,
// below each root, over 0, 1 or 2 levels of numbered subdirectories (digest bytes 1 and 2 in
// decimal); the file name is the upper-case hex MD5 of the key's UTF-8 bytes with ".dat".
// Roots are kept with "/" separators and a final "/" ("\" in AddRoot is read as "/").
//
// A save writes a temporary file in the entry's directory and renames it over the entry, so
// a reader sees the old or the new entry, never a torn one. A process-wide table of the paths
// in use keeps two callers of this process off one file; after cleanupMemory the table is
// gone and every locked operation fails with "Cannot lock cache file -- already finalized.".
// The cache does not encrypt: while Encryption is on, saves fail (existing entries still
// read), so an application never gets plain-text entries it believes encrypted.
#pragma once

#include "api/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;
class XString;

class ClsCache : public ClsBase {
public:
    static const unsigned kMaxHeader = 8000;

    ClsCache();
    ~ClsCache() override;
    static ClsCache *createNewCls();

    // ---- used by the HTTP engine and the web-page archiver ----
    // Normalises dir (separators to "/", a final "/"), writes that form back and adds it
    // unless an equal root (case ignored) is there.
    void AddRoot(XString &dir);
    void addRootUtf8(StringBuffer &dir);
    void ClearRoots();
    int get_NumRoots();
    bool GetRoot(int index, XString &out);
    int get_Level();
    void put_Level(int n);  // clamped to 0..2

    // The entry's file path; false with "No cache roots have been set.  Need to call AddRoot
    // at least once." without roots.
    bool getFilenameUtf8(const char *key, StringBuffer &path, LogBase &log);
    // expiryOle 0.0 = no expiry.
    bool saveToCache(const char *key, double expiryOle, const char *etag, const DataBuffer &body, LogBase &log);
    bool saveToCache2(const char *key, double expiryOle, const char *etag, const DataBuffer &body, LogBase &log);
    // Fills body and the last-fetch fields; a missing file fails without a log line.
    bool fetchFromCache(const char *key, DataBuffer &body, LogBase &log);
    bool isCachedUtf8(const char *key);
    bool updateExpiration(const char *key, double expiryOle, LogBase &log);
    bool get_LastHitExpired();
    double get_LastExpirationFetchedOle() const { return m_lastExpiration; }
    void get_LastEtagFetchedSb(StringBuffer &out) const { out.append(m_lastEtag); }

    // Reads the ETag and the expiry from a cache file's header bytes (the H - 4 bytes after
    // the size field); false for a header too short or without the magic bytes.
    static bool parseEntryHeader(const DataBuffer &header, StringBuffer &etag, double &expiryOle);
    // Splits an entry body written by the HTTP engine (a 32-bit offset B, the response header
    // text, the body from B); false when B does not fit the data.
    static bool splitEntryBody(const DataBuffer &entry, StringBuffer &responseHeader, DataBuffer &responseBody);

    // Process clean-up (VmSettings::cleanupMemory): the lock table goes for good.
    static void cleanupMemory();

    // ---- public-style members ----
    bool SaveToCacheOle(XString &key, double expiryOle, XString &etag, DataBuffer &data);
    bool SaveToCacheNoExpire(XString &key, XString &etag, DataBuffer &data);
    bool SaveText(XString &key, double expiryOle, XString &etag, XString &text);
    bool SaveTextNoExpire(XString &key, XString &etag, XString &text);
    bool FetchFromCache(XString &key, DataBuffer &out);
    bool FetchText(XString &key, XString &out);
    bool IsCached(XString &key);
    bool GetFilename(XString &key, XString &out);
    bool GetEtag(XString &key, XString &out);
    bool GetExpirationOle(XString &key, double &out);
    bool UpdateExpirationOle(XString &key, double expiryOle);
    bool DeleteFromCache(XString &key);
    int DeleteAll();
    int DeleteAllExpired();
    // Deletes the entry files last modified before the time (UTC seconds since 1970).
    int DeleteOlder(long long unixSecondsUtc);
    bool get_LastKeyFetched(XString &out);
    bool get_LastEtagFetched(XString &out);

    bool get_Compression() const { return m_compression; }
    void put_Compression(bool b) { m_compression = b; }
    bool get_Encryption() const { return m_encryption; }
    void put_Encryption(bool b) { m_encryption = b; }
    void get_Password(XString &out);
    void put_Password(XString &pw);
    void CopyFrom(ClsCache &other);

    // The current local time as an OLE automation date.
    static double nowOle();

private:
    static bool lockCacheFile(const char *path, LogBase &log);
    static void unlockCacheFile(const char *path, LogBase &log);
    bool loadHeaderOnly(const char *key, DataBuffer &header, StringBuffer &path, LogBase &log);
    int deleteFiles(int mode, long long olderThan, LogBase &log);

    bool m_fileLocking;
    ExtPtrArraySb m_roots;
    int m_level;
    bool m_compression;
    bool m_encryption;
    StringBuffer m_password;
    StringBuffer m_lastKey;
    double m_lastExpiration;
    StringBuffer m_lastEtag;
};

} // namespace velmora
