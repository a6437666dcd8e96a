// FileSys: the file operations of the library, by path. CF: the lowest open calls.
// DirAutoCreate: creation of every missing directory of a path.
//
// Paths are XStrings or UTF-8 texts; '/' and '\' are both separators on input (see
// _vmFilePath), so any Unicode name works whatever the ANSI code page.
//
// Linux layer in place of the Windows file API:
//  - Opens use open(2) with O_CLOEXEC. Every open of a regular file takes an advisory
//    flock: shared for ordinary opens, exclusive when the caller asks for exclusive access.
//    A lock held by someone else is the sharing violation of the Windows API: it is retried
//    3 times 50 ms apart and then reported as error class 1. Opening for writing truncates
//    only after the lock is held, so a file that is in use is never emptied.
//  - Error classes (OsError): 1 = EACCES, EPERM, EROFS, ETXTBSY, EWOULDBLOCK (exists but
//    locked, in use or protected); 2 = a directory on the path is missing; 3 = anything
//    else, including a missing file in an existing directory.
//  - Attribute words keep the Windows bit values: read-only (0x1) = no owner write bit,
//    hidden (0x2) = the name starts with '.', directory (0x10), device (0x40) for devices,
//    pipes and sockets, normal (0x80) for a plain file, reparse point (0x400) for a
//    symbolic link.
//  - Whole-file writes (writeFileX, writeFileWithHeaderX) go to a new temporary file in the
//    same directory, which is written, synced to disk and renamed over the target, so that
//    readers see the old or the new contents and never a torn file. The target's permission
//    bits (and ownership, where the process may set it) carry over; the temporary file is
//    created owner-only (0600) and given them before its first byte, so a private file is
//    never readable by others while it is rewritten. Targets that cannot be
//    replaced that way (devices, pipes, files with several hard links, files in a directory
//    the process may not write, files owned by another user) are written in place.
//  - The file-name clean-up of an open (fix) removes CR and LF, which no file name should
//    hold; the characters that only Windows forbids are legal here and are kept (the
//    Windows clean-up itself is checkFixWindowsFilenameChars, for callers that want names
//    valid on Windows).
//  - A failed open never changes a file's permissions: the read-only recovery of writes
//    (adding the owner write bit to a file the process owns) is undone when the second
//    attempt fails too, and opens for reading never change anything.
//
// Returned VelmoraHandles are owned by the caller. A null LogBase* is allowed wherever one is
// taken. Stateless: any thread may call any operation; the file system is the shared state.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/VelmoraHandle.h"

namespace velmora {

class DataBuffer;
class ExtPtrArraySb;
class FileMatchingSpec;
class LogBase;
class ProgressMonitor;
class VelmoraFileTime;

class CF {
public:
    virtual ~CF() {}
    // Advisory lock to take on the opened file.
    enum { kLockNone = 0, kLockShared = 1, kLockExclusive = 2 };

    // open(osPath, flags | O_CLOEXEC, mode), then the lock (retried 3 times 50 ms apart
    // while another holder has a conflicting one). A new holder, or null with err = the
    // errno of the last attempt (EWOULDBLOCK for a lock conflict); with a log, the error
    // "Failed to open file (3)" and the data items "filePath" and "osErrorInfo".
    static VelmoraHandle *cfOpenFile(const char *osPath, int flags, unsigned mode, int lock, int &err,
                                     LogBase *log);
    // A C FILE* (close-on-exec): null for a null or empty path or mode; '\' becomes '/' and
    // Psdk::vm_fopen opens it. A failure logs "Failed to open file. (1)" and "filename".
    static FILE *cffopen(int site, const char *path, const char *mode, LogBase *log);
    static void cffclose(void *fp, LogBase *log);
    static void cfCloseHandle(VelmoraHandle &h, LogBase *log);
};

class FileSys {
public:
    virtual ~FileSys() {}

    // Attribute bits (Windows values; see the header comment).
    static constexpr unsigned kAttrReadOnly = 0x1;
    static constexpr unsigned kAttrHidden = 0x2;
    static constexpr unsigned kAttrDirectory = 0x10;
    static constexpr unsigned kAttrDevice = 0x40;
    static constexpr unsigned kAttrNormal = 0x80;
    static constexpr unsigned kAttrSparse = 0x200;
    static constexpr unsigned kAttrReparsePoint = 0x400;
    static constexpr unsigned kInvalidAttributes = 0xFFFFFFFFu;

    // ---------------- Opening (FileSysOpen.cpp) ----------------
    // The common open. Modes: read only (the file must exist); read and write (opened or
    // created); write only (created or truncated); neither fails with class 3. exclusive
    // takes an exclusive lock instead of a shared one; hidden has no effect here (a file is
    // hidden by its name); append moves to the end after opening; fix removes CR and LF from
    // the path. errClass is 0, or the class of the failure. A directory is not opened (class
    // 1, as the Windows call refuses it). On failure the data item "localWindowsFilePath"
    // names the path.
    static VelmoraHandle *openFileWin32(XString &path, bool read, bool write, bool exclusive, bool hidden,
                                        bool append, bool fix, int &errClass, LogBase &log);
    static VelmoraHandle *openForReadOnly(XString &path, bool exclusive, bool fix, int &errClass, LogBase *log);
    static VelmoraHandle *openForWriteOnly(XString &path, bool exclusive, bool fix, int &errClass, LogBase *log);
    static VelmoraHandle *openForWriteHidden(XString &path, bool exclusive, bool fix, int &errClass, LogBase *log);
    // Read and write, opened or created; after an access-denied failure it waits 25 ms,
    // logs "Retry after access was denied..." and tries once more (context
    // "openForReadWriteWin32").
    static VelmoraHandle *openForReadWrite(XString &path, bool exclusive, bool fix, int &errClass, LogBase *log);
    static VelmoraHandle *openForAppend(XString &path, bool exclusive, bool fix, int &errClass, LogBase *log);
    // The same into the caller's holder (which closes what it held first); bool results.
    static bool OpenForRead3(VelmoraHandle &h, XString &path, int &errClass, LogBase *log);
    static bool OpenForWrite3(VelmoraHandle &h, int site, XString &path, int &errClass, LogBase *log);
    static bool OpenForWriteHidden3(VelmoraHandle &h, XString &path, int &errClass, LogBase *log);
    static bool OpenForReadWrite3(VelmoraHandle &h, XString &path, bool exclusive, int &errClass, LogBase *log);
    static bool OpenForAppend3(VelmoraHandle &h, XString &path, int &errClass, LogBase *log);
    // True when the file can be opened for reading (it is closed again).
    static bool checkOpenForRead(XString &path, LogBase *log);

    // ---------------- Whole files and data (FileSysOpen.cpp) ----------------
    // Creates or replaces the file with n bytes (see the header comment). An empty path
    // fails. A failed open logs "filename" and "Failed to write complete file (7)"; a failed
    // write "filename" and "Failed to write complete file (1)". Writing nothing makes an
    // empty file.
    static bool writeFileX(XString &path, const char *data, unsigned n, LogBase *log);
    static bool writeFileUtf8(const char *path, const char *data, unsigned n, LogBase *log);
    static bool writeFileUtf8(const char *path, const DataBuffer &data, LogBase *log);
    // The same with the permission bits of the result given (mode & 07777, not subject to the
    // umask), for files that must stay private (0600): the temporary file is created owner-only
    // and has that mode before its first byte is written.
    static bool writeFileModeX(XString &path, const char *data, unsigned n, unsigned mode, LogBase *log);
    // Removes the temporary files that whole-file writes of target left behind when their
    // process died mid-write (".<name>.vmtmp-" and 8 random characters, beside target; only
    // regular files of this user). For owners of a file who hold a lock that every writer of
    // it takes, so that no live write is disturbed.
    static void removeStaleReplacementTemps(const char *target, LogBase *log);
    // Appends n bytes, creating the file when missing. Nothing to append: true, and the file
    // is neither opened nor created. A failed append (a full disk) leaves the file as it was.
    static bool appendFileX(XString &path, const char *data, unsigned n, LogBase *log);
    static bool appendStringToFile(const char *path, const char *text, LogBase *log);
    // Creates or replaces the file with header then body (either may be null or empty).
    static bool writeFileWithHeaderX(XString &path, const char *header, unsigned headerLen, const char *body,
                                     unsigned bodyLen, LogBase *log);
    // Clears out and reads up to n bytes (fewer at the end of the file).
    static bool ReadBytes(VelmoraHandle &h, unsigned n, DataBuffer &out, LogBase &log);
    static bool WriteBytes(VelmoraHandle &h, const unsigned char *data, unsigned n, LogBase &log);
    // Null data or n == 0: true. Not open: "File not open" and false.
    static bool writeToOpenFile(VelmoraHandle &h, const char *data, unsigned n, LogBase *log);
    // Copies n bytes from the current position of from to to, 60,000 bytes per step. A
    // source that ends before n bytes were copied fails ("Source file ended before the
    // requested number of bytes was copied."); with pm and checkAbort non-zero an abort
    // fails with "Copy file data aborted by application.". n <= 0 is true.
    static bool copyFileData(VelmoraHandle &from, VelmoraHandle &to, long long n, unsigned checkAbort,
                             ProgressMonitor *pm, LogBase *log);
    // Opens path for reading, seeks to offset (when not 0) and copies n bytes into to.
    static bool CopyToHandle(XString &path, long long offset, long long n, VelmoraHandle &to, unsigned checkAbort,
                             ProgressMonitor *pm, LogBase *log);
    // Sizes by path; a failed open (or, for the 32-bit form, a size of 0xFFFFFFFF; for the
    // 64-bit form a negative size) gives 0 with ok false.
    static unsigned fileSizeX_32(XString &path, LogBase *log, bool &ok);
    static unsigned fileSizeUtf8_32(const char *path, LogBase *log, bool &ok);
    static long long fileSizeX_64(XString &path, LogBase *log, bool &ok);
    static long long fileSizeUtf8_64(const char *path, LogBase *log, bool &ok);
    // Digest of a whole file with the hash identifier (crypto/HashAlgorithms.h) appended to
    // out (cleared first), read through a file data source; with pm, progress is reset to the
    // file's size and reported, and an abort fails. Defined beside the hashes
    // (crypto/FileSysHash.cpp), which stand above this layer.
    static bool hashFile(int hashAlg, const char *pathUtf8, DataBuffer &out, ProgressMonitor *pm, LogBase &log);

    // Makes the path valid as a Windows file name: a colon that is not a drive colon, '|',
    // '?' (except in a "\\?\" prefix), '*', '<', '>' and '"' become '_'; CR and LF are
    // removed; with fixDeviceNames a final name that is a reserved device name with an
    // extension (con.txt, LPT1.log, ...) gets a leading '_'. Each repair is logged when a
    // log is given.
    static void checkFixWindowsFilenameChars(XString &path, bool fixDeviceNames, LogBase *log);

    // ---------------- Attributes (FileSysOps.cpp) ----------------
    // attrs = the attribute word of the path itself (a symbolic link is not followed);
    // winError receives errno on failure. An empty path logs "GetAttributes: filename is
    // empty" and fails.
    static bool GetWin32FileAttributes(XString &path, unsigned &attrs, unsigned &winError, LogBase *log);
    // Applies the read-only bit: set removes every write bit, clear adds the owner write
    // bit. The other bits cannot be set here and are ignored. True on success.
    static bool setFileAttrWin32(XString &path, unsigned attrs);
    static unsigned win32GetFileAttributesUtf8(const char *path);
    static bool win32SetFileAttributesUtf8(const char *path, unsigned attrs);

    // ---------------- Existence and kinds (FileSysOps.cpp) ----------------
    static bool IsExistingDirectory(XString &path, bool &failed, LogBase *log);
    // True when the path exists (a dangling symbolic link exists). A path that cannot be
    // examined (for example EACCES on a directory of the way) is reported as existing with
    // unsure set.
    static bool fileExistsX(XString &path, bool &unsure, LogBase *log);
    static bool fileExistsUtf8(const char *path, LogBase *log);
    // The permission bits of the path (st_mode & 07777); 0644 with ok false when unknown.
    static unsigned getUnixPerms(XString &path, LogBase *log, bool &ok);
    // chmod(path, perms & 0777): set-id and sticky bits from outside are never applied.
    static bool setPerm(const char *path, unsigned perms, LogBase *log);
    // -1 cannot tell, 0 absent, 1 regular file, 2 directory, 3 symbolic link, 99 other.
    static int filePathType(XString &path, bool unused, LogBase &log);

    // ---------------- Directories (FileSysOps.cpp) ----------------
    static bool createDir(XString &path, LogBase *log);
    // True also when the directory is already gone.
    static bool deleteDir(XString &path, LogBase *log);
    static bool setCurrentDir(XString &path);
    // A directory opened for reading (O_DIRECTORY), or null with errClass set.
    static VelmoraHandle *openDirForReadWin32(XString &path, int &errClass, LogBase *log);
    static VelmoraHandle *openDirForRead(XString &path, bool unused, int &errClass, LogBase *log);
    static bool OpenDirForRead3(VelmoraHandle &h, XString &path, int &errClass, LogBase *log);
    // The link itself rather than its target (O_PATH | O_NOFOLLOW).
    static VelmoraHandle *openDirForReparsePoint(XString &path, int &errClass, LogBase *log);
    // A directory handle for a directory, else the file opened for reading.
    static VelmoraHandle *getReadOnlyFileOrDirHandle(XString &path, LogBase *log);

    // ---------------- Deleting, moving, copying (FileSysOps.cpp) ----------------
    // Removes a file (or a symbolic link); true also when it is already gone. A failure logs
    // the error and "failedToDeleteFilepath".
    static bool deleteFileWin32(XString &path, LogBase *log);
    static bool deleteFileX(XString &path, LogBase *log) { return deleteFileWin32(path, log); }
    static bool deleteFileUtf8(const char *path, LogBase *log);
    // Deletes a directory and everything below it. Symbolic links are never followed: a link
    // (also one given as dir itself) is removed, never what it points to. Wildcards fail
    // ("Cannot use wildcards when deleting a directory tree."); a missing directory is
    // deleted successfully; entries that cannot be removed stay and make the result false.
    // spec may be null (it is not used).
    static bool deleteTreeUtf8(const char *dir, FileMatchingSpec *spec, LogBase &log);
    // Deletes the plain files (not directories) of the directory of a pattern ending in
    // "*.*" (every file matches); listOnly only logs each as "deleteFile".
    static void deleteMatchingUtf8(const char *pattern, bool listOnly, LogBase &log);
    // Renames; fails when the target exists. A file moves across file systems by copy and
    // delete.
    static bool moveFileWin32(XString &from, XString &to, LogBase *log);
    static bool moveFileX(XString &from, XString &to, LogBase *log) { return moveFileWin32(from, to, log); }
    static bool moveFileUtf8(const char *from, const char *to, LogBase *log);
    // Renames over an existing target (across file systems by copy, sync and delete).
    static bool moveFileReplaceExisting(XString &from, XString &to, LogBase *log);
    // Copies a file's bytes, permission bits and modification time.
    static bool copyFileWin32(XString &from, XString &to, bool failIfExists, LogBase *log);
    static bool copyFileX(XString &from, XString &to, bool failIfExists, LogBase *log)
    {
        return copyFileWin32(from, to, failIfExists, log);
    }

    // ---------------- Times by path, UTC (FileSysTimes.cpp) ----------------
    // Setting sets the last-access and last-modification times (a creation time cannot be
    // set here); true when the path could be opened.
    static bool setFileTimeGmt(XString &path, VelmoraFileTime &t, LogBase *log);
    static bool setFileTimeGmt_3(XString &path, VelmoraFileTime &created, VelmoraFileTime &accessed,
                                 VelmoraFileTime &modified, LogBase *log);
    static bool GetFileCreateTimeGmt(XString &path, VelmoraFileTime &out, LogBase *log);
    static bool GetFileLastModTimeGmt(XString &path, VelmoraFileTime &out, LogBase *log);
    static bool GetFileLastAccessGmt(XString &path, VelmoraFileTime &out, LogBase *log);
    // Last modification as Unix seconds (0 when unavailable; 32-bit range).
    static unsigned fileLastModUnix32(XString &path, LogBase *log);

    // ---------------- Temporary names (FileSysTemp.cpp) ----------------
    // Appends 8 characters drawn uniformly from 'A'-'Z' and '0'-'9' from the kernel's
    // random source. False (nothing appended) when no random bytes can be had.
    static bool AppendRandomStr(StringBuffer &sb);
    // A new file in dir named stem + "_" + 8 random characters + extension (base name
    // "x.tmp" when empty, ".tmp" added to a name without '.'), created empty with
    // O_EXCL | O_NOFOLLOW so that no one else can take or redirect the name; up to 201 names
    // are tried. out = its path; false with out empty when none could be created. The
    // caller owns the new file (and deletes it when it is not used).
    static bool GetTempFilename3(XString &baseName, XString &dir, XString &out, LogBase &log);
    static bool GetTempFilename3Utf8(const char *baseName, const char *dir, StringBuffer &out, LogBase &log);
    static bool GetTempFilename2(XString &baseName, XString &out, LogBase &log);
    static bool GetTempFilename2Utf8(const char *baseName, StringBuffer &out, LogBase &log);
    static bool GetTemporaryFilename(XString &dir, XString &baseName, XString &out, LogBase &log);
    // Makes a temporary file in dir and writes the data to it; outPath = its path.
    static bool WriteTempFile(XString &dir, XString &baseName, const char *data, unsigned n, XString &outPath,
                              LogBase *log);

    // ---------------- Links (FileSysOps.cpp) ----------------
    // A symbolic link at link pointing to the full path of target (which must exist).
    static bool symlinkCreate(XString &target, XString &link, LogBase &log);
    // The final path the link resolves to (every link on the way followed).
    static bool symlinkTarget(XString &link, XString &out, LogBase &log);

    // ---------------- Process paths (FileSysOps.cpp) ----------------
    static bool getCurrentDir(XString &out);
    // $TMPDIR when set and not empty, else /tmp; always ends with '/'.
    static bool GetTemporaryPath(XString &out);
    static bool GetModuleFilename(XString &out);
    // The local root of a tree transfer names a directory: false (logged) for an empty or blank
    // text, which the joining of "root/" with relative paths would turn into the filesystem
    // root.
    static bool checkLocalTreeRoot(XString &dir, LogBase &log);
};

class DirAutoCreate {
public:
    virtual ~DirAutoCreate() {}
    // Creates every missing directory of dir (context "ensureDir"). created (may be null)
    // receives each directory actually created, in creation order, as its path followed by
    // the letter 'D'. Directories already made stay when a later step fails.
    static bool ensureDirUtf8(const char *dir, LogBase &log);
    static bool ensureDirUtf8_2(const char *dir, ExtPtrArraySb *created, LogBase &log);
    // Creates the directories of a file's path (context "ensureFile"); dir receives the
    // directory part (the whole path when it has no directory).
    static bool ensureFileUtf8(const char *filePath, StringBuffer &dir, LogBase &log);
    static bool ensureFileUtf8_2(const char *filePath, StringBuffer &dir, ExtPtrArraySb *created, LogBase &log);
    // One directory: true when dir is null, empty, "." or exists; else created.
    static bool checkCreateFinalUtf8(const char *dir, bool &created, LogBase &log);
};

} // namespace velmora
