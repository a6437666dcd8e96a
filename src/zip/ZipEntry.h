// Zip entries: the common base ZipEntryBase, the mapped entry of an opened archive
// (ZipEntryMapped, with its record view ZipEntryInfo) and the in-memory data entry
// (ZipEntryData).
//
// Entry types: 0 mapped, 1 file on disk, 2 data in memory, 3 empty (constructed or cleared;
// skipped by every walk), 4 directory made by name.
//
// A mapped entry's central record is parsed when the archive is opened, from the central
// directory read in one piece (ZipEntryInfo::loadCentralDirInfo); its local header is read
// on the first read of its data, and checked against the image: the data must lie inside the
// archive, whatever sizes the records (ZIP64 included) declare.
//
// Names: the entry's own name when one was set, else the Info-ZIP Unicode path (only when its
// CRC matches the header name), else the header name as UTF-8 (flag bit 11) or converted from
// the code page that checkFixPathCodePage finds: for an archive code page of 437 or 850, a
// name that is valid UTF-8 with bytes of 128 or more is UTF-8 (as Info-ZIP's zip on Unix
// writes it, unflagged), else the OEM/ANSI scan picks 858, 1252 or the archive's code page;
// other code pages are taken as set. The name getter drops "<>?*|" and turns "\" into "/";
// the extraction path checks the stored name itself (ZipExtractDir.h). A rewrite writes the
// name read here as UTF-8 with flag bit 11, so a UTF-8 name keeps its bytes.
//
// Entries have no lock: they are used under the archive object's or the entry object's lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"
#include "zip/ZipRecords.h"

namespace velmora {

class LogBase;
class MemoryData;
class ProgressMonitor;
class SimpleArchive;
class VelmoraSysTime;
class XString;
class ZipSystem;
class _vmHashMap;
class _vmOutput;
class ZipExtractDir;

class ZipEntryInfo {
public:
    ZipEntryInfo();
    virtual ~ZipEntryInfo();
    static ZipEntryInfo *createNewObject();
    void clearEntryInfo();
    void getPathUtf8(StringBuffer &out) const;

    // Parses one central record at rec (avail bytes readable there): fixed part, name, extra
    // fields and comment. pos is where the record lies in the image.
    bool loadCentralDirInfo(const unsigned char *rec, unsigned avail, uint64_t pos, int codePage, LogBase &log);
    // Reads the central record from the image (when it was not parsed at open).
    bool loadCentralDirInfoImage(MemoryData &md, uint64_t pos, int codePage, LogBase &log);
    bool loadLocalFileHeader(MemoryData &md, LogBase &log);
    void parseExtraCentralDirFields(const unsigned char *extra, unsigned len, LogBase &log);
    static int checkFixPathCodePage(int codePage, const StringBuffer &name, LogBase &log);

    // Set once the record is read. The records of an entry are shared by every entry object
    // on it and read on first need, under the entry list's lock; the flags are atomic so that
    // a reader that sees one set also sees what was read.
    std::atomic<bool> m_centralLoaded;
    std::atomic<bool> m_localLoaded;
    uint64_t m_localHeaderOffset;
    uint64_t m_centralRecordPos;
    VMZ_DirectoryEntry2 m_dirEntry;
    StringBuffer m_rawName;
    StringBuffer *m_utf8Path;
    StringBuffer *m_comment;
    uint32_t m_encryption;
    uint32_t m_keyLength;
    uint16_t m_actualMethod;
    // WinZip AES vendor version (1: AE-1 keeps the CRC, 2: AE-2 stores 0).
    uint16_t m_aesVendorVersion;
    VMZ_FileHeader2 m_localHeader;
    uint64_t m_dataOffset;
    uint64_t m_newLocalHeaderOffset;
    // The raw name holds a NUL byte (such an entry is never extracted).
    bool m_nameHasNul;
};

class ZipEntryBase : public VelmoraObject {
public:
    static const uint32_t kEntryMagic = 0xAABBCCDD;

    ZipEntryBase();
    ~ZipEntryBase() override;

    virtual uint32_t _get_Crc() { return 0; }
    virtual void _get_FileNameUtf8(StringBuffer &out);
    virtual void _get_FileNameHex(StringBuffer &out);
    virtual long long _get_CompressedLength64() { return 0; }
    virtual long long _get_UncompressedLength64() { return 0; }
    virtual int _get_CompressionLevel() { return m_compressionLevel; }
    virtual void _put_CompressionLevel(int level) { m_compressionLevel = (uint8_t)(level < 0 ? 0 : (level > 9 ? 9 : level)); }
    virtual int _get_CompressionMethod() { return 8; }
    virtual void _put_CompressionMethod(int m) { (void)m; }
    virtual bool _get_IsDirectory() { return m_entryType == 4; }
    virtual bool _get_IsAesEncrypted() { return false; }
    virtual int _get_EncryptionKeyLen() { return 0; }
    virtual void _get_LocalFileDateTime2(VelmoraSysTime &out);
    virtual void _get_LocalFileDateTime(VelmoraSysTime &out);
    virtual void _put_LocalFileDateTime(VelmoraSysTime &t);
    virtual void _get_Comment(StringBuffer &out);
    virtual void _put_Comment(const char *utf8);
    virtual int _get_FileAttr() { return 128; }
    virtual DataBuffer *getEntryDataBuffer() { return nullptr; }
    virtual bool _isPasswordProtected(LogBase &log) { (void)log; return false; }
    virtual bool _isWzAesEncrypted(LogBase &log) { (void)log; return false; }
    // Extracts below the directory (see ZipExtractDir); count grows by one per file written.
    virtual bool _inflateToBaseDir(ZipExtractDir &dir, bool discardPaths, bool clearReadOnly, int &count,
                                   ProgressMonitor *pm, LogBase &log, bool verbose);
    virtual bool _inflateToOutput(_vmOutput &out, ProgressMonitor *pm, LogBase &log, bool verbose);
    // Adds the entry to a self-extractor's simple archive (ZipEntrySimpleArchive.cpp).
    virtual bool _appendToSimpleArchive(SimpleArchive &sa, ProgressMonitor *pm, LogBase &log, bool verbose);

    uint32_t getEntryId() const { return m_entryId; }
    bool isEmpty() const { return m_entryType == 3; }
    bool isValidEntry() const { return m_entryMagic == kEntryMagic; }
    ZipSystem *getZipSys() const { return m_zipSystem; }
    void setExcludedFlag(bool b) { m_entryFlags = (uint8_t)(b ? (m_entryFlags | 1) : (m_entryFlags & ~1)); }
    bool getExcludedFlag() const { return (m_entryFlags & 1) != 0; }
    void setAccessibleFlag(bool b) { m_entryFlags = (uint8_t)(b ? (m_entryFlags | 2) : (m_entryFlags & ~2)); }
    bool getAccessibleFlag() const { return (m_entryFlags & 2) != 0; }
    void put_FileName(XString &name);
    bool isFilenameNonNull(LogBase &log);
    void copyFrom(ZipEntryBase &src);
    void clearZipEntryBase();
    // Binds the entry to a list (one reference taken) and an archive object's zip id.
    void bindZipSystem(ZipSystem *zs, uint32_t zipId);

    // The name as the entry holds it, cleaned for display (see the file comment).
    static void cleanEntryName(StringBuffer &name);
    // The name normalised for lookup: "\" to "/", trailing "/" removed.
    static void normalizeLookupName(StringBuffer &name);

    ZipSystem *m_zipSystem;
    uint32_t m_entryMagic;
    uint8_t m_entryType;
    uint32_t m_entryId;
    uint32_t m_zipId;
    bool m_textFlagSet;
    bool m_textFlag;
    bool m_hasDosDateTime;
    uint16_t m_dosTime;
    uint16_t m_dosDate;
    StringBuffer *m_comment;
    StringBuffer *m_fileName;
    uint8_t m_entryFlags;
    uint8_t m_compressionLevel;

private:
    ZipEntryBase(const ZipEntryBase &) = delete;
    ZipEntryBase &operator=(const ZipEntryBase &) = delete;
};

class ZipEntryMapped : public ZipEntryBase {
public:
    ZipEntryMapped();
    ~ZipEntryMapped() override;
    static ZipEntryMapped *createNewMappedEntry(ZipSystem *zs, uint32_t zipId, LogBase &log);

    uint32_t _get_Crc() override;
    void _get_FileNameUtf8(StringBuffer &out) override;
    void _get_FileNameHex(StringBuffer &out) override;
    long long _get_CompressedLength64() override;
    long long _get_UncompressedLength64() override;
    int _get_CompressionLevel() override;
    // A method or level set after the open is kept; when it differs from how the entry is
    // stored, the next write recompresses the entry instead of copying its bytes.
    void _put_CompressionLevel(int level) override { m_newLevel = level < 0 ? 0 : (level > 9 ? 9 : level); }
    int _get_CompressionMethod() override;
    void _put_CompressionMethod(int m) override { m_newMethod = m; }
    bool needsRecompress();
    bool _get_IsDirectory() override;
    bool _get_IsAesEncrypted() override;
    int _get_EncryptionKeyLen() override;
    void _get_LocalFileDateTime2(VelmoraSysTime &out) override;
    void _get_Comment(StringBuffer &out) override;
    bool _isPasswordProtected(LogBase &log) override;
    bool _isWzAesEncrypted(LogBase &log) override;
    bool _inflateToBaseDir(ZipExtractDir &dir, bool discardPaths, bool clearReadOnly, int &count,
                           ProgressMonitor *pm, LogBase &log, bool verbose) override;
    bool _inflateToOutput(_vmOutput &out, ProgressMonitor *pm, LogBase &log, bool verbose) override;
    bool _appendToSimpleArchive(SimpleArchive &sa, ProgressMonitor *pm, LogBase &log, bool verbose) override;

    // Takes the record at rec (parsed at open, from the central directory in memory).
    bool takeCentralRecord(const unsigned char *rec, unsigned avail, uint64_t pos, int codePage, LogBase &log);
    bool ensureCentralDirInfo(LogBase &log);
    bool ensureCentralDirInfo2();
    bool ensureLocalFileInfo(LogBase &log);
    bool isDataDescriptor() const;
    // Unix mode bits of the external attributes say this is a symbolic link.
    bool isSymlinkEntry();
    // The stored bytes (compressed size, from the data offset) appended to out.
    bool copyCompressed(DataBuffer &out, LogBase &log);
    bool verifyPassword(bool &notEncrypted, LogBase &log);
    bool verifyWinZipAes(bool &badPassword, LogBase &log);
    ZipEntryInfo *entryInfo() const { return m_entryInfo; }

    uint64_t m_centralDirOffset;

private:
    MemoryData *image();
    // Holds the entry list's lock for the life of the object while the archive image is read
    // through a window (ZipEntry.cpp says why).
    class ImageTurn {
    public:
        explicit ImageTurn(ZipEntryMapped &e);

    private:
        static VelmoraCritSec *lockFor(ZipEntryMapped &e);
        CritSecExitor m_cs;
    };
    // Decrypts and decodes the data into out, which bounds and checks it.
    bool decodeToOutput(_vmOutput &out, ProgressMonitor *pm, LogBase &log, bool verbose);

    ZipEntryInfo *m_entryInfo;
    int m_newMethod = -1;
    int m_newLevel = -1;
};

class ZipEntryData : public ZipEntryBase {
public:
    ZipEntryData();
    ~ZipEntryData() override;
    // A data entry holding a copy of the bytes (or taking over the buffer's bytes).
    static ZipEntryData *createDataZipEntryUtf8(ZipSystem *zs, uint32_t zipId, const char *name,
                                                const unsigned char *data, unsigned n, LogBase &log);
    static ZipEntryData *createDataZipEntryTake(ZipSystem *zs, uint32_t zipId, const char *name, DataBuffer &data,
                                                LogBase &log);

    uint32_t _get_Crc() override;
    void _get_FileNameUtf8(StringBuffer &out) override;
    void _get_FileNameHex(StringBuffer &out) override;
    long long _get_CompressedLength64() override { return m_data.getSize(); }
    long long _get_UncompressedLength64() override { return m_data.getSize(); }
    int _get_CompressionMethod() override { return m_compressionMethod; }
    void _put_CompressionMethod(int m) override { m_compressionMethod = (uint8_t)m; }
    bool _get_IsDirectory() override { return false; }
    DataBuffer *getEntryDataBuffer() override { return &m_data; }
    bool _inflateToBaseDir(ZipExtractDir &dir, bool discardPaths, bool clearReadOnly, int &count,
                           ProgressMonitor *pm, LogBase &log, bool verbose) override;
    bool _inflateToOutput(_vmOutput &out, ProgressMonitor *pm, LogBase &log, bool verbose) override;
    bool _appendToSimpleArchive(SimpleArchive &sa, ProgressMonitor *pm, LogBase &log, bool verbose) override;

    DataBuffer m_data;
    uint8_t m_compressionMethod;
};

} // namespace velmora
