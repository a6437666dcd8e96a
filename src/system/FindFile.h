// _vmFindFile: one directory search, the Linux layer in place of FindFirstFileW /
// FindNextFileW. _vmFileIterator: a plain iterator over one directory on top of it.
//
// A search spec is a directory path followed by a pattern ("/data/*.txt", or a bare "*.txt"
// for the current directory). The directory is listed with opendir/readdir when the search
// starts and its names are kept sorted byte-wise ("." and ".." first, as NTFS lists them), so
// that listings are the same from run to run; each entry's metadata is read with lstat when
// it becomes current (an entry removed in between is passed over).
//
// The pattern is matched the Windows way: case-insensitive (ASCII letters), '*' for any run,
// '?' for exactly one character, "*.*" matches every name and a pattern ending in ".*" also
// matches the name without the extension ("data.*" matches "data"). A pattern without
// wildcards names one entry. There are no 8.3 short names here.
//
// Entries carry the attribute words of FileSys (hidden = a leading '.', directory 0x10,
// reparse point 0x400 for a symbolic link, normal 0x80 for a plain file). A symbolic link is
// always an entry of its own and never a directory, so walks never follow links (no loops,
// never out of the tree). Creation time is the birth time where the file system records one,
// else the modification time.
//
// Windows error codes are kept in the last-error field: 2 nothing matches, 3 the directory is
// missing or not a directory, 5 access denied, 8 out of memory, 18 no more entries, 31 other.
//
// Not locked: one thread at a time per search.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "system/VelmoraFileTime.h"

namespace velmora {

class LogBase;
class XString;

class _vmFindFile : public NonRefCountedObj {
public:
    enum {
        kErrFileNotFound = 2,
        kErrPathNotFound = 3,
        kErrAccessDenied = 5,
        kErrNoMemory = 8,
        kErrNoMoreFiles = 18,
        kErrGeneral = 31
    };

    _vmFindFile();
    ~_vmFindFile() override;

    // Closes any open search and starts one for spec; true when there is a first entry
    // (which is not checked against the verification pattern). Failure logs the system error
    // and the data item "ffWin32OpenDir_longPath".
    bool ffOpenDir2(XString &spec, LogBase &log);
    // Moves to the next entry; false at the end (matches then true). matches is false when
    // a verification pattern is set and the lower-case name does not match it.
    bool ffNextDirEntry2(bool &matches, LogBase &log);
    void ffCloseDir2();

    // Fields of the current entry; without one: empty, false, 0, 0, time unchanged.
    void getFfFilename(XString &out, LogBase &log);
    const char *currentName() const { return m_hasEntry ? m_name.getString() : ""; }
    bool isDirectory() const;
    unsigned getAttributes() const;
    long long getFileSize64() const;
    void getCreateTime(VelmoraFileTime &out) const;
    void getLastWriteTime(VelmoraFileTime &out) const;

    bool hasEntry() const { return m_hasEntry; }
    bool isOpen() const { return m_open; }
    unsigned getLastError() const { return m_lastError; }
    void setNoVerification(bool b) { m_noVerification = b; }

    // The Windows name matching of the search (see the header comment); false for null.
    static bool systemNameMatch(const char *name, const char *pattern);

private:
    // Moves to the next listed name that can still be examined; false when none is left.
    bool loadNext();

    int m_dirFd;
    bool m_open;
    ExtPtrArraySb m_names;
    int m_nextIndex;
    StringBuffer m_verifyPattern;
    bool m_noVerification;
    unsigned m_lastError;
    bool m_hasEntry;
    // The current entry.
    StringBuffer m_name;
    unsigned m_attrs;
    long long m_size;
    VelmoraFileTime m_created;
    VelmoraFileTime m_lastWrite;

    _vmFindFile(const _vmFindFile &) = delete;
    _vmFindFile &operator=(const _vmFindFile &) = delete;
};

// Every entry of one directory, "." and ".." included.
class _vmFileIterator : public _vmFindFile {
public:
    _vmFileIterator() { setNoVerification(true); }
    ~_vmFileIterator() override {}
    bool openDirectory(XString &dir, LogBase &log);
    bool advanceToNext(LogBase &log);
    bool noMoreDirEntries() const { return !hasEntry(); }
    void closeDirectory() { ffCloseDir2(); }
};

} // namespace velmora
