// _vmFileList2: lists the files (or the directories) under a base directory that match a
// pattern, breadth first, with filters for hidden, system, archive-bit and offline entries
// and the include/exclude lists of a FileMatchingSpec. The result is a chain of WindowsFile
// entries with full, relative and bare names. Used by the zip writer (adding by wildcard),
// the FTP multiple upload, the local file lists and the tree sizes.
//
// Paths use '/' (a '\' given in a base directory becomes '/'); relative paths are relative to
// the base directory and have no leading separator. Symbolic links are listed as entries and
// never entered (see _vmFindFile), so a walk cannot loop. This platform records no archive,
// system or offline bits: archive-only therefore lists nothing, and the system and offline
// filters never drop an entry.
//
// Not locked: one thread at a time per list.
#pragma once

#include "foundation/XString.h"
#include "foundation/VelmoraObject.h"
#include "system/VelmoraFileTime.h"

namespace velmora {

class ExtPtrArraySb;
class ExtPtrArrayXs;
class FileMatchingSpec;
class LogBase;
class ProgressMonitor;
class _vmFindFile;

class WindowsFile : public NonRefCountedObj {
public:
    WindowsFile() : m_attributes(0), m_size(0), m_next(nullptr) {}
    ~WindowsFile() override {}
    // Shrinks the storage of the three names.
    void MinimizeMemory();

    XString m_fullPath;
    XString m_fileName;
    XString m_relativePath;
    unsigned m_attributes;
    VelmoraFileTime m_createTime;
    VelmoraFileTime m_lastWriteTime;
    long long m_size;
    WindowsFile *m_next;  // owned by the list
};

class _vmFileList2 {
public:
    _vmFileList2();
    virtual ~_vmFileList2();

    void put_Recurse(bool b) { m_recurse = b; }
    void put_ArchiveOnly(bool b) { m_archiveOnly = b; }
    void put_IncludeHidden(bool b) { m_includeHidden = b; }
    void put_IncludeSystem(bool b) { m_includeSystem = b; }
    void put_DirsOnly(bool b) { m_dirsOnly = b; }
    void put_IgnoreAccessDenied(bool b) { m_ignoreAccessDenied = b; }
    void setPattern(XString &pattern) { m_pattern.copyFromX(pattern); }
    void setPatternUtf8(const char *pattern) { m_pattern.setFromUtf8(pattern); }
    // Copies dir with every '\' turned into '/'.
    void setBaseDir(XString &dir);

    // addFilesMax(0, ...).
    bool addFiles(FileMatchingSpec &spec, ExtPtrArrayXs &excludedDirs, ProgressMonitor *pm, LogBase &log);
    // Appends the matching entries, breadth first: the base directory's matches, then (with
    // recurse) its subdirectories as entries, then the same for each subdirectory in queue
    // order. max > 0 stops after max entries (true). excludedDirs holds directory names
    // never to enter or list (compared without case). False when the walk fails: a
    // subdirectory that cannot be searched ("FindFirst on sub-directory failed.", unless
    // ignore-access-denied passes over access errors), an abort through pm ("Aborted by
    // application callback."), or memory; the entries found so far stay in the chain. The
    // spec's pattern lists must have been rebuilt.
    bool addFilesMax(int max, FileMatchingSpec &spec, ExtPtrArrayXs &excludedDirs, ProgressMonitor *pm,
                     LogBase &log);

    void reset() { m_cursor = m_first; }
    bool hasMoreFiles() const { return m_cursor != nullptr; }
    // Cursor to the next entry; true when there is one.
    bool advanceFileListPosition();
    void getFilenameUtf8(XString &out);
    void getFullFilenameUtf8(XString &out);
    void getRelativeFilenameUtf8(XString &out);
    bool isDirectory() const;
    long long getFileSize64() const;
    int getNumFiles() const;
    void clearFileList();

    // The full paths of the matching files (directories) directly in dir, appended to out
    // as new strings, and out (with what it held before) sorted ascending byte-wise. An
    // empty directory succeeds with nothing appended. The spec's lists must be rebuilt.
    static bool getFilesInDirectory(XString &dir, XString &pattern, FileMatchingSpec &spec, ExtPtrArraySb &out,
                                    LogBase &log);
    static bool getDirsInDirectory(XString &dir, XString &pattern, FileMatchingSpec &spec, ExtPtrArraySb &out,
                                   LogBase &log);

private:
    // One entry of a search (the entry's own filters, then appended to the chain).
    bool addFileOrDir(_vmFindFile &ff, XString &dir, FileMatchingSpec &spec, ExtPtrArrayXs &excludedDirs,
                      ProgressMonitor *pm, LogBase &log);
    static bool listOneDir(XString &dir, XString &pattern, FileMatchingSpec &spec, bool dirs, ExtPtrArraySb &out,
                           LogBase &log);
    void append(WindowsFile *f);

    bool m_baseDirSet;
    bool m_recurse;
    bool m_archiveOnly;
    bool m_includeHidden;
    bool m_includeSystem;
    XString m_pattern;
    XString m_baseDir;
    bool m_dirsOnly;
    XString m_extFilter;
    WindowsFile *m_cursor;
    WindowsFile *m_first;
    WindowsFile *m_last;
    bool m_ignoreAccessDenied;
    int m_count;
    bool m_abortedByPm;

    _vmFileList2(const _vmFileList2 &) = delete;
    _vmFileList2 &operator=(const _vmFileList2 &) = delete;
};

// Directory-listing helpers shared with the directory tree walker (ClsDirTree).
// True for the entries "." and "..".
bool isDotDirName(const char *n);
// dir joined with one bare name from a directory listing (never interpreted further: a name
// read from the system is one path component); a '/' goes between unless dir is empty or
// already ends in one.
void joinDirEntry(XString &dir, const char *name, XString &out);

} // namespace velmora
