// ClsZip: the implementation object behind VmZip, as far as reading goes: opening an archive
// from a file or from memory (ZIP64 included), the archive-wide settings and passwords, entry
// lookup by name, index and id, password checks, and extraction into a directory.
//
// The entries and the settings live in the shared entry list (ZipSystem), on which this
// object holds one reference and which the entry objects it hands out share.
//
// Opening a hostile archive is bounded: the central directory must lie inside the file, its
// record count cannot exceed what its size can hold, and it is read in one piece (one read
// for a file); every ZIP64 value is checked against the archive's real size.
//
// Zip ids come from an atomic process-wide counter, so two objects never share one.
#pragma once

#include <cstdint>

#include "api/ClsBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

class ClsZipEntry;
class DataBuffer;
class MemoryData;
class ProgressEvent;
class ProgressMonitor;
class ProgressMonitorPtr;
class ZipEntryBase;
class ZipSystem;

class ClsZip : public ClsBase {
public:
    ClsZip();
    ~ClsZip() override;
    static ClsZip *createNewCls();
    void dotNetDispose() override {}

    // ---- opening ----
    bool OpenZip(XString &path, ProgressEvent *pev);
    bool OpenFromMemory(DataBuffer &data, ProgressEvent *pev);
    // Zips stored as named RCDATA resources of a Windows executable (ClsZipEmbedded.cpp).
    bool AddEmbedded(XString &exePath, XString &resourceName, XString &zipPath);
    bool AddEmbeddedFromMemory(XString &exePath, XString &resourceName, const unsigned char *bytes, unsigned length);
    bool ReplaceEmbedded(XString &exePath, XString &resourceName, XString &zipPath);
    bool RemoveEmbedded(XString &exePath, XString &resourceName);
    bool OpenEmbedded(XString &exePath, XString &resourceName);
    bool OpenMyEmbedded(XString &resourceName);
    bool openFromResource(class ExeImage *img, XString &resourceName, const char *notFound);
    bool OpenFromByteData(DataBuffer &data, ProgressEvent *pev);
    bool AppendZip(XString &path);
    bool openZip(XString &path, bool append, ProgressMonitor *pm, LogBase &log);
    bool openFromMemory(const unsigned char *data, unsigned n, ProgressMonitor *pm, LogBase &log);
    bool NewZip(XString &path);
    bool CloseZip();
    void clearZip(LogBase &log);
    bool useZipSystem(ZipSystem *zs);
    ZipSystem *getZipSystem() const { return m_zipSystem; }
    uint32_t getZipId() const { return m_zipId; }

    // ---- settings ----
    void get_FileName(XString &out);
    void put_FileName(XString &path);
    void get_Comment(XString &out);
    void put_Comment(XString &text);
    int get_NumEntries();
    int get_FileCount();
    bool get_HasZipFormatErrors() { return false; }
    int get_OemCodePage();
    void put_OemCodePage(int cp);
    int get_Encryption();
    void put_Encryption(int e);
    int get_EncryptKeyLength();
    void put_EncryptKeyLength(int n);
    bool get_PasswordProtect();
    void put_PasswordProtect(bool b);
    void get_DecryptPassword(XString &out);
    void put_DecryptPassword(XString &pwd);
    void get_EncryptPassword(XString &out);
    void put_EncryptPassword(XString &pwd);
    void get_PwdProtCharset(XString &out);
    void put_PwdProtCharset(XString &cs);
    void SetPassword(XString &pwd);
    // Bool settings by name: "CaseSensitive", "OverwriteExisting", "ClearReadOnlyAttr",
    // "IgnoreAccessDenied", "DiscardPaths", "ClearArchiveAttribute", "Zipx", "TextFlag".
    bool getBoolSetting(const char *name);
    void putBoolSetting(const char *name, bool b);
    void get_TempDir(XString &out);
    void put_TempDir(XString &dir);
    void get_PathPrefix(XString &out);
    void put_PathPrefix(XString &prefix);
    void get_AppendFromDir(XString &out);
    void put_AppendFromDir(XString &dir);
    // Stored lower-cased and trimmed; "deflate"/"deflate64" select method 8, "ppmd" 98,
    // "lzma" 14, "bzip2" 12; another name leaves the method as it was.
    void get_ZipxDefaultAlg(XString &out);
    void put_ZipxDefaultAlg(XString &alg);
    // Clamped to 0..9 and given to every entry; 0 or less also makes every entry stored.
    void SetCompressionLevel(int level);

    // ---- entries ----
    ClsZipEntry *GetEntryByName(XString &name);
    ClsZipEntry *GetEntryByIndex(int index);
    ClsZipEntry *GetEntryByID(uint32_t id);
    ClsZipEntry *FirstEntry();
    ClsZipEntry *FirstMatchingEntry(XString &pattern);
    ZipEntryBase *getMemberByName(XString &name, LogBase &log);
    bool DeleteEntry(ClsZipEntry &entry);
    bool VerifyPassword();
    bool IsPasswordProtected(XString &path);
    bool isPasswordProtected(LogBase &log);

    // ---- extraction (count of entries extracted, -1 on failure / success) ----
    int Unzip(XString &dir, ProgressEvent *pev);
    int UnzipInto(XString &dir, ProgressEvent *pev);
    int UnzipNewer(XString &dir, ProgressEvent *pev);
    int UnzipMatching(XString &dir, XString &pattern, bool verbose, ProgressEvent *pev);
    int UnzipMatchingInto(XString &dir, XString &pattern, bool verbose, ProgressEvent *pev);
    bool Extract(XString &dir, ProgressEvent *pev);
    bool ExtractInto(XString &dir, ProgressEvent *pev);
    bool ExtractNewer(XString &dir, ProgressEvent *pev);
    bool ExtractMatching(XString &dir, XString &pattern, ProgressEvent *pev);
    bool ExtractMatchingInto(XString &dir, XString &pattern, ProgressEvent *pev);
    bool ExtractOne(ClsZipEntry &entry, XString &dir, ProgressEvent *pev);
    bool unzipFromBaseDir(XString &dir, bool into, XString *pattern, bool newerOnly, ProgressMonitorPtr &pmp,
                          int &count, LogBase &log);

    // The six end record locations of the archive opened last.
    long long m_endRecordOffset;
    long long m_zip64LocatorOffset;
    long long m_zip64EndOffset;
    long long m_centralDirOffset;
    long long m_numCentralRecords;
    long long m_centralDirSize;

private:
    bool UnzipCommon(const char *name, XString &dir, XString *pattern, bool newerOnly, bool into, ProgressEvent *pev,
                     int &count);
    bool getCentralDirLocations(LogBase &log);
    bool openFromMemData(MemoryData &md, ProgressMonitor *pm, LogBase &log);
    ClsZipEntry *entryObjectAt(unsigned position);
    void removeEncryptionNotice();

    StringBuffer m_comment;
    XString m_fileName;
    XString m_openedPath;
    StringBuffer m_appendFromDir;
    ZipSystem *m_zipSystem;
    uint32_t m_zipId;
    // The list was taken from another object (useZipSystem): destruction leaves it as it is.
    bool m_borrowedList;
};

} // namespace velmora
