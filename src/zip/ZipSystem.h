// ZipSystem: the shared entry list of an archive object and the entry objects it hands out
// (reference counted; the last release deletes it). It holds the entries in archive order,
// the archive images they read from (tagged with the zip id of the archive object that
// opened them), and the archive-wide settings entries consult while they are read.
//
// Name lookups go through an index built on first use from the normalised names ("\" as
// "/", no trailing "/", lower case unless the lookup is case-sensitive) and dropped whenever
// the list changes, so looking up every name of a large archive is not quadratic.
//
// Every operation takes the list's own lock; the archive object takes its lock first.
// Passwords are wiped when the list is destroyed.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

class ClsZipEntry;
class LogBase;
class MemoryData;
class ZipEntryBase;
class _vmHashMap;
class ZipNameIndex;

// An archive image with the zip id of the archive object that opened it.
class ZipImage : public VelmoraObject {
public:
    explicit ZipImage(uint32_t zipId);
    ~ZipImage() override;
    MemoryData *m_md;
    uint32_t m_zipId;
};

class ZipSystem : public RefCountedObject {
public:
    ZipSystem();
    ~ZipSystem() override;
    // A new list holding one reference (the caller's); null when memory runs out.
    static ZipSystem *createNewZipSystem();

    int numZipEntries();
    ZipEntryBase *zipEntryAt(unsigned index);
    ZipEntryBase *getZipEntry2(uint32_t entryId, unsigned &position);
    bool getNextEntry(uint32_t entryId, unsigned position, uint32_t &nextId, unsigned &nextPosition);
    bool getNextEntry2(unsigned position, uint32_t &nextId, unsigned &nextPosition);
    bool insertZipEntry2(ZipEntryBase *entry);
    bool replaceEntry(ZipEntryBase *oldEntry, ZipEntryBase *newEntry);
    bool removeZipEntry2(uint32_t entryId, unsigned position);
    void clearEntries();
    void clearZipSystem(LogBase &log);

    MemoryData *newMemoryData(uint32_t zipId);
    // A new further image tagged with the zip id (null when memory runs out).
    MemoryData *appendMemData(uint32_t zipId);
    MemoryData *getMappedZipMemory(uint32_t zipId);

    // The position of the first entry whose normalised name equals the normalised name; -1
    // when none. caseSensitive compares bytes, otherwise letter case is ignored. With
    // entryId, the entry's id is stored there when one is found.
    int findEntryByName(const StringBuffer &name, bool caseSensitive, LogBase &log, uint32_t *entryId = nullptr);
    // The same for a name already normalised (normalizeLookupName), which it may change
    // (lower-case it) instead of working on a copy.
    int findNormalizedName(StringBuffer &want, bool caseSensitive, LogBase &log, uint32_t *entryId = nullptr);
    // An entry was renamed: the name index is rebuilt on the next lookup.
    void invalidateNameIndex();
    void initializeEncryptionProp(LogBase &log);
    // Extensions stored without compression ("zip", "png", ...), compared trimmed, without
    // dots and in lower case.
    void addNoCompressExtension(const char *ext);
    void removeNoCompressExtension(const char *ext);
    bool isNoCompressExtension(const char *ext);

    // One spare entry object: an entry object that a handle released untouched (nothing
    // logged or set, no other reference) is kept here, bound to nothing and holding no
    // reference on the list, and the next entry object made for the list is that one, so a
    // loop of lookups does not build and destroy a whole API object each time. The slot is
    // an atomic pointer: handles on any thread park and take without the list's lock.
    // takeSpareEntry answers null when the slot is empty; parkSpareEntry answers false when
    // it is taken (the caller then destroys the object). The list destroys a parked object
    // with itself.
    ClsZipEntry *takeSpareEntry()
    {
        if (!m_spareEntry.load(std::memory_order_relaxed))
            return nullptr;
        return m_spareEntry.exchange(nullptr, std::memory_order_acq_rel);
    }
    bool parkSpareEntry(ClsZipEntry *e)
    {
        ClsZipEntry *none = nullptr;
        return m_spareEntry.compare_exchange_strong(none, e, std::memory_order_acq_rel, std::memory_order_relaxed);
    }

    // The default of m_maxExtractSize: 256 GiB, far above what real archives expand to, and
    // low enough that a crafted archive cannot fill a disk unnoticed.
    static constexpr long long kDefaultMaxExtractSize = 256LL << 30;

    // Settings (see the archive object for their meaning).
    bool m_ignoreAccessDenied;
    bool m_caseSensitive;
    bool m_overwriteExisting;
    bool m_clearArchiveAttribute;
    bool m_discardPaths;
    bool m_zipx;
    bool m_textFlag;
    bool m_clearReadOnlyAttr;
    int m_encryption;
    int m_encryptKeyLength;
    int m_oemCodePage;
    int m_compressionLevel;
    // The most bytes one extraction writes in all (0: no limit); see ClsZip::put_MaxExtractSize.
    long long m_maxExtractSize;
    XString m_pwdProtCharset;
    XString m_decryptPassword;
    XString m_encryptPassword;
    StringBuffer m_tempDir;
    StringBuffer m_pathPrefix;
    StringBuffer m_zipxDefaultAlg;
    unsigned m_zipxMethod;

private:
    void dropNameIndex();
    bool buildNameIndex(bool caseSensitive);

    ExtPtrArray m_images;
    ExtPtrArray m_entries;
    ZipImage *m_mainImage;
    ZipNameIndex *m_nameIndex;
    _vmHashMap *m_noCompressExtensions;
    bool m_nameIndexCaseSensitive;
    std::atomic<ClsZipEntry *> m_spareEntry;
};

} // namespace velmora
