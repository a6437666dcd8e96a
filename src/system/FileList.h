// _vmFileList: a list of local files to be sent or archived; each entry pairs the path of a
// file on disk with the path it is to have in the archive or on the server. Relative patterns
// are taken from the append-from directory ("." at construction). Also the static treeSize,
// which counts the files and subdirectories of a tree and sums the file sizes.
//
// Paths use '/'. Symbolic links are never followed (see _vmFindFile): a link is counted and
// sized as a file when it points at one, and never entered.
//
// Not locked: one thread at a time per list. treeSize keeps nothing between calls and calls
// the progress event and the callback on the calling thread.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/VelmoraObject.h"
#include "foundation/XString.h"
#include "system/FileMatchingSpec.h"

namespace velmora {

class LogBase;
class ProgressEvent;

class _vmFileObject : public VelmoraObject {
public:
    _vmFileObject() : m_notOnDisk(false), m_isDirectory(false) {}
    ~_vmFileObject() override {}
    static _vmFileObject *createNewObject();

    bool m_notOnDisk;
    bool m_isDirectory;
    XString m_diskPath;
    DataBuffer m_data;
    XString m_archivePath;
};

// Called once per directory by treeSize; returning false stops the walk.
class _vmTreeSizeCb {
public:
    virtual ~_vmTreeSizeCb() {}
    virtual bool _treeSize_cb(LogBase &log)
    {
        (void)log;
        return true;
    }
};

class _vmFileList : public VelmoraObject {
public:
    _vmFileList();
    ~_vmFileList() override {}

    int get_Count() const { return m_entries.getSize(); }
    void get_AppendFromDir(XString &out) { out.copyFromX(m_appendFromDir); }
    void put_AppendFromDir(XString &dir) { m_appendFromDir.copyFromX(dir); }
    void put_AppendFromDirUtf8(const char *dir) { m_appendFromDir.setFromUtf8(dir); }

    // An entry's fields; false for an index out of range (get_Data appends the bytes).
    bool get_DiskPath(unsigned i, XString &out);
    bool get_ArchivePath(unsigned i, XString &out);
    bool put_ArchivePath(unsigned i, XString &path);
    bool get_Data(unsigned i, DataBuffer &out);
    bool get_IsDirectory(unsigned i);
    bool get_IsOnDisk(unsigned i);
    // Replaces every occurrence of find in every archive path (case-sensitive); true.
    bool stringReplace(XString &find, XString &replacement);

    // Sorted full paths of the matching files (subdirectories) directly in the append-from
    // directory. The files form rebuilds the matcher's lists first; the directories form
    // expects them rebuilt.
    bool getFilesInDirectory_3(XString &pattern, ExtPtrArraySb &out, LogBase &log);
    bool getDirsInDirectory_3(XString &pattern, ExtPtrArraySb &out, LogBase &log);

    // Splits a path or wildcard pattern into its directory (dir, and relDir relative to the
    // pattern as given), its final part and its full path; isDir when the pattern names an
    // existing directory (filePart is then "*"), fileExists when it names an existing file.
    bool parseFilePattern(XString &pattern, bool relative, XString &dir, XString &relDir, XString &filePart,
                          XString &fullPath, bool &isDir, bool &fileExists, LogBase &log);
    // One existing file (archive path relDir/filePart) or directory (empty archive path,
    // is-directory); "File or directory not found" otherwise.
    bool appendFile(XString &path, LogBase &log);
    // A directory entry that exists only in the archive; true.
    bool appendDirEntry(XString &path, LogBase &log);
    // Every match of a pattern (a single file or directory adds one entry); the number added,
    // 0 when the listing fails ("Failed to add files, source directory may not exist.").
    int appendFilesEx_2(XString &pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                        bool includeSystem, LogBase &log);
    int appendFiles_2(XString &pattern, bool recurse, LogBase &log)
    {
        return appendFilesEx_2(pattern, recurse, false, false, true, true, log);
    }

    // Sizes a tree, depth first: totalBytes, numFiles and numDirs (spec filters applied;
    // hidden files count). With ev and heartbeatMs > 0 the event's abort check is asked when
    // more than heartbeatMs ms passed since the last one; an abort sets aborted and fails.
    // cb (may be null) is called once per directory; false from it fails with aborted false.
    // Directories and sizes that cannot be read are left out without an error.
    static bool treeSize(XString &dir, bool recurse, FileMatchingSpec &spec, long long &totalBytes,
                         unsigned &numFiles, unsigned &numDirs, _vmTreeSizeCb *cb, ProgressEvent *ev,
                         unsigned heartbeatMs, bool &aborted, LogBase &log);

    FileMatchingSpec m_spec;

private:
    _vmFileObject *entryAt(unsigned i) const;
    bool addEntry(XString &diskPath, XString &archivePath, bool isDir, bool notOnDisk);

    XString m_appendFromDir;
    ExtPtrArray m_entries;
};

} // namespace velmora
