// ClsZip: the implementation object behind VmZip: opening an archive from a file or from
// memory (ZIP64 included), the archive-wide settings and passwords, entry lookup by name,
// index and id, password checks, extraction into a directory, new entries (data, text, files
// and trees), writing the archive (ClsZipWrite.cpp, ZipWriter.h), quick append and the
// directory as XML.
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
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

class ClsStringArray;
class ClsZipEntry;
class DataBuffer;
class MemoryData;
class ProgressEvent;
class ProgressMonitor;
class ProgressMonitorPtr;
class SfxConfig;
class ZipEntryBase;
class _vmOutput;
class ZipSystem;
class ZipWriteSink;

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
    // The most bytes one extraction (Unzip..., Extract..., an entry's Extract) writes into
    // files, all entries together; past it the extraction stops with a reason and the file
    // being written is removed. 0 means no limit; the default is 256 GiB.
    long long get_MaxExtractSize();
    void put_MaxExtractSize(long long n);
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
    // The same for a UTF-8 name (null taken as empty).
    ClsZipEntry *GetEntryByNameUtf8(const char *name);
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

    // ---- new entries (the entry objects returned are the caller's) ----
    ClsZipEntry *AppendData(XString &name, DataBuffer &data);
    ClsZipEntry *AppendString(XString &name, XString &text);
    ClsZipEntry *AppendNew(XString &name);
    ClsZipEntry *AppendNewDir(XString &name);
    // As AppendNew; an empty name fails; the index is accepted and not used (the entry goes
    // at the end).
    ClsZipEntry *InsertNew(XString &name, int index);
    // The text in the named charset (iso-8859-1 taken as windows-1252), no byte order mark.
    ClsZipEntry *AppendString2(XString &name, XString &text, XString &charset);
    // The data decoded with the named encoding (base64, hex, ...).
    ClsZipEntry *AppendDataEncoded(XString &name, XString &encoding, XString &data);
    // Raw deflate data (inflated at once and held uncompressed), as bytes, hex or base64.
    ClsZipEntry *AppendCompressed(XString &name, DataBuffer &data);
    ClsZipEntry *AppendHex(XString &name, XString &hex);
    ClsZipEntry *AppendBase64(XString &name, XString &base64);
    ClsZipEntry *appendCompressed(XString &name, const unsigned char *data, unsigned n, LogBase &log);
    // One file (or one directory entry without its content), path relative to AppendFromDir;
    // a relative path keeps its directories in the entry name, an absolute one only with
    // saveExtraPath.
    bool AppendOneFileOrDir(XString &path, bool saveExtraPath, ProgressEvent *pev);
    // A file, a directory (its content, named relative to it) or a wildcard in the last part
    // of the path (with recurse, matching files below too); a relative pattern's directories
    // go in front of the names.
    bool AppendFiles(XString &pattern, bool recurse, ProgressEvent *pev);
    // The general form. Hidden means a name starting with '.'; this platform keeps no archive
    // or system bits, so archiveOnly adds no files and includeSystem changes nothing.
    bool AppendFilesEx(XString &pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                       bool includeSystem, ProgressEvent *pev);
    // Each pattern as AppendFiles does; false when any of them fails (the others still run).
    bool AppendMultiple(ClsStringArray &patterns, bool recurse, ProgressEvent *pev);
    // Patterns matched against the path relative to the walk's base, ignoring case; and
    // directory names the walks do not enter.
    void SetExclusions(ClsStringArray &patterns);
    ClsStringArray *GetExclusions();
    void ExcludeDir(XString &name);
    ClsZipEntry *appendData2(XString &name, const unsigned char *data, unsigned n, LogBase &log);

    // ---- writing ----
    // To FileName through a temporary file beside it, then reopened from the new file. Files
    // that could not be read are left out and fail the call (the rest is written).
    bool WriteZip(ProgressEvent *pev);
    bool WriteZipAndClose(ProgressEvent *pev);
    // Appends the archive after the buffer's content (removed again on failure).
    bool WriteToMemory(DataBuffer &out, ProgressEvent *pev);
    bool writeToMemory(DataBuffer &out, ProgressEvent *pev, LogBase &log);
    // The file write alone (to FileName through a temporary file; no reopen).
    bool writeZip(ProgressEvent *pev, LogBase &log);
    // Adds this object's entries to the archive file at path: its entries' stored bytes are
    // copied unchanged into a temporary file, followed by the new entries and the combined
    // directory, which then replaces the file. The object keeps its entries.
    bool QuickAppend(XString &path, ProgressEvent *pev);
    bool quickAppend(XString &path, ProgressEvent *pev, LogBase &log);
    // The entries as a folder tree in XML (root "zip_contents"); always true.
    bool GetDirectoryAsXML(XString &out);

    // ---- self-extracting executables (ClsZipExe.cpp) ----
    // The built-in stub (or a housing executable) with its version texts filled in and an
    // optional icon, followed by one simple archive of the entries and the settings below.
    // File outputs go through a temporary file beside the target, renamed over it on success,
    // so a failed write leaves an existing file as it was.
    bool WriteExe(XString &exePath, ProgressEvent *pev);
    bool WriteExeToMemory(DataBuffer &out, ProgressEvent *pev);
    bool WriteExe2(XString &housingExePath, XString &exePath, bool encrypt, int keyLength, XString &password,
                   ProgressEvent *pev);
    // Unpacks a self-extractor's entries below dirPath without running it; names that leave
    // the directory are refused.
    bool ExtractExe(XString &exePath, XString &dirPath, ProgressEvent *pev);
    bool extractExe(XString &exePath, XString &dirPath, ProgressEvent *pev, LogBase &log);
    // The built-in stub alone in a new temporary ".exe" file in TempDir.
    bool extractShell(XString &outPath, LogBase &log);
    void SetExeConfigParam(XString &name, XString &value);
    bool GetExeConfigParam(XString &name, XString &value);
    void get_ExeXmlConfig(XString &out);
    void put_ExeXmlConfig(XString &xml);
    void get_AutoRun(XString &out);
    void put_AutoRun(XString &v);
    void get_AutoRunParams(XString &out);
    void put_AutoRunParams(XString &v);
    void get_ExeTitle(XString &out);
    void put_ExeTitle(XString &v);
    void get_ExeUnzipCaption(XString &out);
    void put_ExeUnzipCaption(XString &v);
    void get_ExeUnzipDir(XString &out);
    void put_ExeUnzipDir(XString &v);
    void get_ExeDefaultDir(XString &out);
    void put_ExeDefaultDir(XString &v);
    void get_ExeIconFile(XString &out);
    void put_ExeIconFile(XString &v);
    bool get_AutoTemp();
    void put_AutoTemp(bool b);
    bool get_ExeFinishNotifier();
    void put_ExeFinishNotifier(bool b);
    bool get_ExeSilentProgress();
    void put_ExeSilentProgress(bool b);
    bool get_ExeNoInterface();
    void put_ExeNoInterface(bool b);
    bool get_ExeWaitForSetup();
    void put_ExeWaitForSetup(bool b);
    bool get_ExeDeleteAfterSetup();
    void put_ExeDeleteAfterSetup(bool b);
    bool writeExeToOutput(_vmOutput &out, ProgressEvent *pev, LogBase &log);
    bool writeExeToOutput2(DataBuffer &stub, _vmOutput &out, bool encrypt, int keyLength, XString &password,
                           LogBase &log, ProgressEvent *pev);
    bool customizeExeVersion(DataBuffer &stub, LogBase &log);
    bool updateExeVersionInfo(DataBuffer &stub, const char *element, const char *placeholder,
                              const char *defaultText, LogBase &log);

    // Test seam: the next writes' output fails once this many bytes were written (-1: never).
    void setFailAfterBytesForTesting(long long n) { m_failAfterBytesForTesting = n; }

    // The six end record locations of the archive opened last.
    long long m_endRecordOffset;
    long long m_zip64LocatorOffset;
    long long m_zip64EndOffset;
    long long m_centralDirOffset;
    long long m_numCentralRecords;
    long long m_centralDirSize;

private:
    ClsZipEntry *getEntryByNameStepwise(const char *name);
    bool UnzipCommon(const char *name, XString &dir, XString *pattern, bool newerOnly, bool into, ProgressEvent *pev,
                     int &count);
    bool getCentralDirLocations(LogBase &log);
    bool openFromMemData(MemoryData &md, ProgressMonitor *pm, LogBase &log);
    ClsZipEntry *entryObjectAt(unsigned position);
    void removeEncryptionNotice();
    ClsZipEntry *addedEntryObject(ZipEntryBase *e);
    ClsZipEntry *appendCompressedEncoded(const char *ctxName, XString &name, XString &text, int encodingId);
    // A path or pattern to add, resolved against AppendFromDir: the directory to walk, the
    // name prefix inside the archive, the last part (a name or a wildcard) and the full path.
    struct AddTarget {
        StringBuffer full, baseDir, inzipBase, finalPart;
        bool isDir = false, isFile = false;
    };
    void resolveAddPattern(const char *pattern, bool saveExtraPath, AddTarget &t);
    bool addOneFile(const char *diskPath, const char *archiveName, LogBase &log);
    bool addTree(const StringBuffer &dirPath, const StringBuffer &prefix, const StringBuffer &pattern, bool recurse,
                 int depth, LogBase &log);
    void addDirEntry(const char *diskPath, const char *archiveName, LogBase &log);
    bool appendPattern(const char *pattern, bool recurse, LogBase &log, bool saveExtraPath = false,
                       bool archiveOnly = false, bool includeHidden = true);
    bool isExcludedPath(const StringBuffer &relPath, LogBase &log);
    bool forceZip64Asked();
    bool writeEntriesTo(ZipWriteSink &sink, bool forceZip64, ProgressEvent *pev, LogBase &log);
    bool writeZipFile(bool forceZip64, ProgressEvent *pev, LogBase &log);
    bool failLeftOut(LogBase &log);

    StringBuffer m_comment;
    XString m_fileName;
    XString m_openedPath;
    StringBuffer m_appendFromDir;
    ZipSystem *m_zipSystem;
    uint32_t m_zipId;
    // The list was taken from another object (useZipSystem): destruction leaves it as it is.
    bool m_borrowedList;
    long long m_failAfterBytesForTesting;
    // The add events of the running AppendFiles / AppendOneFileOrDir (walk: a skip or an
    // abort is honoured).
    class AddEventScope;
    ProgressEvent *m_addEvents;
    bool m_addWalk;
    bool m_addAborted;
    ExtPtrArraySb m_exclusions;
    ExtPtrArraySb m_excludedDirs;
    // Files left out of the last write (one per line).
    StringBuffer m_leftOut;
    // The self-extractor settings (owned).
    SfxConfig *m_sfxConfig;
    // Filters of the running walk (AppendFilesEx).
    bool m_walkArchiveOnly = false;
    bool m_walkIncludeHidden = true;
};

} // namespace velmora
