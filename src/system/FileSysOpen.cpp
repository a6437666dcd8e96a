// Opening files, whole-file writes, copying between open files and sizes by path.
#include "system/FileSys.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringHelpers.h"
#include "system/OsError.h"
#include "system/OsRandom.h"
#include "system/Psdk.h"
#include "system/VmFilePath.h"

namespace velmora {

// ---------------- CF ----------------

VelmoraHandle *CF::cfOpenFile(const char *osPath, int flags, unsigned mode, int lock, int &err, LogBase *log)
{
    err = 0;
    VelmoraHandle *h = VelmoraHandle::createNewObject();
    // The holder is allocated before the file is opened, so running out of memory cannot leave a
    // descriptor open with nobody to close it.
    if (!h) {
        err = ENOMEM;
        return nullptr;
    }
    // At most four attempts with three pauses of 50 ms, so a lasting conflict costs about 150 ms.
    // Each attempt opens the path anew instead of locking the old descriptor again; if another
    // file was renamed over the path during the pause, the new one gets locked. Only a lock
    // conflict loops: a failed open leaves at once.
    for (int attempt = 1;; ++attempt) {
        // O_NONBLOCK keeps the open of a FIFO without a peer from hanging; blocking I/O is
        // restored at once, so reads and writes behave as usual.
        int fd = ::open(osPath, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, (mode_t)mode);
        if (fd < 0) {
            err = errno;
            break;
        }
        // The flags are read first and written back minus O_NONBLOCK, so the other status flags
        // survive. A caller that passed O_NONBLOCK itself keeps it.
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0 && (flags & O_NONBLOCK) == 0)
            fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        if (lock == kLockNone) {
            h->takeFd(fd);
            return h;
        }
        int op = (lock == kLockExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        int r;
        do {
            r = flock(fd, op);
        } while (r != 0 && errno == EINTR);
        if (r == 0) {
            h->takeFd(fd);
            return h;
        }
        // Callers cannot conclude from a non-null result that a lock is held, because each flock
        // error except EWOULDBLOCK still hands out the descriptor.
        int lerr = errno;
        if (lerr != EWOULDBLOCK) {
            // The file system keeps no locks (some network file systems): the file is used
            // unlocked, as it would be by programs that do not lock.
            h->takeFd(fd);
            return h;
        }
        ::close(fd);
        err = EWOULDBLOCK;
        if (attempt >= 4)
            break;
        Psdk::sleepMs(50);
    }
    if (log) {
        log->LogError("Failed to open file (3)");
        log->LogData("filePath", osPath);
        OsError::logErrno(log, err);
    }
    // Both ways out of the loop leave the holder without a descriptor, since takeFd is called just
    // before a successful return.
    delete h;
    return nullptr;
}

FILE *CF::cffopen(int, const char *path, const char *mode, LogBase *log)
{
    // These arguments return null without a log entry, unlike a failed open.
    if (!path || !*path || !mode || !*mode)
        return nullptr;
    StringBuffer p;
    _vmFilePath::toOsPathUtf8(path, p);
    FILE *fp = Psdk::vm_fopen(p.getString(), mode);
    if (!fp && log) {
        // errno is saved first because the log calls below may overwrite it.
        int err = errno;
        log->LogError("Failed to open file. (1)");
        log->LogData("filename", p.getString());
        OsError::logErrno(log, err);
    }
    return fp;
}

void CF::cffclose(void *fp, LogBase *)
{
    // The test is needed because fclose on a null pointer is undefined.
    if (fp)
        fclose(static_cast<FILE *>(fp));
}

void CF::cfCloseHandle(VelmoraHandle &h, LogBase *log)
{
    if (log)
        h.closeHandle2(*log);
    else
        h.closeHandle();
}

// ---------------- opening ----------------

namespace {

// Works on the whole path, directory parts included: "/tmp/a\r\nb" becomes "/tmp/ab". writeWhole
// applies it unconditionally, openCore only when fix is set.
void removeCrLf(StringBuffer &p)
{
    p.removeCharOccurances('\r');
    p.removeCharOccurances('\n');
}

// One open with the mode table; err receives errno on failure.
VelmoraHandle *openOnce(const char *p, bool read, bool write, bool exclusive, int &err, LogBase *log)
{
    // With both read and write false the last branch would open for writing, so openCore rejects
    // that pair before it calls here. O_TRUNC is left out of the write-only flags because open(2)
    // would then empty the file before flock is asked.
    int flags;
    if (read && !write)
        flags = O_RDONLY;
    else if (read && write)
        flags = O_RDWR | O_CREAT;
    else
        flags = O_WRONLY | O_CREAT;
    VelmoraHandle *h = CF::cfOpenFile(p, flags, 0666, exclusive ? CF::kLockExclusive : CF::kLockShared, err, log);
    if (!h)
        return nullptr;
    // The check uses the opened descriptor, so it describes the very object that was opened and
    // not whatever the path names by now. It matters for read-only opens: Linux lets open(2)
    // succeed on a directory with O_RDONLY, while a write open already fails with EISDIR.
    struct stat st;
    if (fstat(h->getFd(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Directories are opened only through the directory opens.
        delete h;
        err = EISDIR;
        if (log) {
            log->LogError("Failed to open file (3)");
            log->LogData("filePath", p);
            OsError::logErrno(log, err);
        }
        return nullptr;
    }
    // Pipes and devices are skipped because they have no length to cut and ftruncate would refuse
    // them. Read-and-write mode is excluded too, so such opens keep the existing contents.
    if (write && !read && S_ISREG(st.st_mode)) {
        // Created or truncated: truncation waits until the lock is held.
        if (ftruncate(h->getFd(), 0) != 0) {
            err = errno;
            delete h;
            if (log) {
                log->LogError("Failed to truncate file");
                OsError::logErrno(log, err);
            }
            return nullptr;
        }
    }
    return h;
}

// The open of openFileWin32, with the errno of the last attempt.
VelmoraHandle *openCore(XString &path, bool read, bool write, bool exclusive, bool append, bool fix, int &errClass,
                        int &lastErr, LogBase &log)
{
    errClass = 0;
    lastErr = 0;
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    if (fix)
        removeCrLf(p);
    // The test follows the CR and LF removal, so with fix set a path made up of line breaks alone
    // also counts as empty.
    if (p.getSize() == 0) {
        log.LogError("openFileWin32: file path is empty.");
        errClass = OsError::kOther;
        lastErr = ENOENT;
        return nullptr;
    }
    if (!read && !write) {
        errClass = OsError::kOther;
        lastErr = EINVAL;
        log.LogData("localWindowsFilePath", p.getString());
        return nullptr;
    }
    int err = 0;
    VelmoraHandle *h = openOnce(p.getString(), read, write, exclusive, err, &log);
    // Only a refusal of permission leads to the recovery. A lock conflict (EWOULDBLOCK) has
    // already been waited out in cfOpenFile, and a read-only file system (EROFS) cannot be helped
    // by chmod.
    if (!h && write && (err == EACCES || err == EPERM)) {
        // A file of our own that only lacks the owner write bit (the read-only attribute):
        // add the bit and try once more; when that fails too, the old mode comes back.
        struct stat st;
        // If the owner write bit is already present, the refusal has another cause, such as a
        // directory on the path, and changing the file's mode would not help.
        if (stat(p.getString(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            !(st.st_mode & S_IWUSR)) {
            // The mask 07777 keeps the set-id and sticky bits for the way back. When the second
            // attempt succeeds the added bit stays: a file with mode 0444 is left with 0644 (0444
            // | 0200).
            mode_t oldMode = st.st_mode & 07777;
            if (chmod(p.getString(), oldMode | S_IWUSR) == 0) {
                int err2 = 0;
                h = openOnce(p.getString(), read, write, exclusive, err2, &log);
                if (!h) {
                    chmod(p.getString(), oldMode);
                    // The reported error describes the second attempt. If the chmod itself failed,
                    // the error of the first attempt stands.
                    err = err2;
                }
            }
        }
    }
    if (!h) {
        lastErr = err;
        // The path goes along with errno because ENOENT by itself does not tell a missing
        // directory (class 2) from a missing file in an existing one (class 3).
        errClass = OsError::errorClass(err, p.getString());
        log.LogData("localWindowsFilePath", p.getString());
        return nullptr;
    }
    // The end is looked up once, here. O_APPEND is not set, so later writes simply continue from
    // this holder's own position.
    if (append && !h->setFilePointerToEnd(&log)) {
        lastErr = errno;
        errClass = OsError::kOther;
        delete h;
        return nullptr;
    }
    return h;
}

// Moves the descriptor out of the temporary holder and frees that holder, which ends the ownership
// the open handed over. When h is null, dst is not touched, so a failed open leaves the caller's
// holder with whatever it had.
bool intoHolder(VelmoraHandle &dst, VelmoraHandle *h)
{
    if (!h)
        return false;
    dst.takeHandle(*h);
    delete h;
    return true;
}

} // namespace

VelmoraHandle *FileSys::openFileWin32(XString &path, bool read, bool write, bool exclusive, bool hidden, bool append,
                                      bool fix, int &errClass, LogBase &log)
{
    (void)hidden;
    int lastErr = 0;
    return openCore(path, read, write, exclusive, append, fix, errClass, lastErr, log);
}

VelmoraHandle *FileSys::openForReadOnly(XString &path, bool exclusive, bool fix, int &errClass, LogBase *log)
{
    // openFileWin32 takes its log by reference, so a null log is replaced by a local LogNull that
    // lives for the length of the call. The other wrappers do the same.
    LogNull nolog;
    return openFileWin32(path, true, false, exclusive, false, false, fix, errClass, log ? *log : nolog);
}

VelmoraHandle *FileSys::openForWriteOnly(XString &path, bool exclusive, bool fix, int &errClass, LogBase *log)
{
    LogNull nolog;
    return openFileWin32(path, false, true, exclusive, false, false, fix, errClass, log ? *log : nolog);
}

VelmoraHandle *FileSys::openForWriteHidden(XString &path, bool exclusive, bool fix, int &errClass, LogBase *log)
{
    LogNull nolog;
    return openFileWin32(path, false, true, exclusive, true, false, fix, errClass, log ? *log : nolog);
}

VelmoraHandle *FileSys::openForReadWrite(XString &path, bool exclusive, bool fix, int &errClass, LogBase *log)
{
    LogNull nolog;
    LogBase &lg = log ? *log : nolog;
    LogContextExitor ctx(lg, "openForReadWriteWin32");
    int lastErr = 0;
    VelmoraHandle *h = openCore(path, true, true, exclusive, false, fix, errClass, lastErr, lg);
    // Tests errno and not errClass, because class 1 also covers a lock conflict, which should not
    // start another round of waiting. Each openCore call may include its own chmod recovery, so up
    // to four opens can happen here.
    if (!h && (lastErr == EACCES || lastErr == EPERM)) {
        Psdk::sleepMs(25);
        lg.LogInfo("Retry after access was denied...");
        h = openCore(path, true, true, exclusive, false, fix, errClass, lastErr, lg);
    }
    return h;
}

VelmoraHandle *FileSys::openForAppend(XString &path, bool exclusive, bool fix, int &errClass, LogBase *log)
{
    LogNull nolog;
    // Read is requested although the caller only appends: read plus write selects O_RDWR |
    // O_CREAT, which keeps the contents. Write alone would empty the file before the move to its
    // end.
    return openFileWin32(path, true, true, exclusive, false, true, fix, errClass, log ? *log : nolog);
}

bool FileSys::OpenForRead3(VelmoraHandle &h, XString &path, int &errClass, LogBase *log)
{
    return intoHolder(h, openForReadOnly(path, false, true, errClass, log));
}

bool FileSys::OpenForWrite3(VelmoraHandle &h, int, XString &path, int &errClass, LogBase *log)
{
    return intoHolder(h, openForWriteOnly(path, false, true, errClass, log));
}

bool FileSys::OpenForWriteHidden3(VelmoraHandle &h, XString &path, int &errClass, LogBase *log)
{
    // Unlike OpenForWrite3, this form asks for an exclusive lock.
    return intoHolder(h, openForWriteHidden(path, true, true, errClass, log));
}

bool FileSys::OpenForReadWrite3(VelmoraHandle &h, XString &path, bool exclusive, int &errClass, LogBase *log)
{
    return intoHolder(h, openForReadWrite(path, exclusive, true, errClass, log));
}

bool FileSys::OpenForAppend3(VelmoraHandle &h, XString &path, int &errClass, LogBase *log)
{
    return intoHolder(h, openForAppend(path, false, true, errClass, log));
}

bool FileSys::checkOpenForRead(XString &path, LogBase *log)
{
    // The local holder gives up the file when it goes out of scope. The test takes a shared lock
    // like any read, so a file that another process keeps locked exclusively is reported as not
    // readable, after the usual retries; so is a directory.
    VelmoraHandle h;
    int errClass = 0;
    return OpenForRead3(h, path, errClass, log);
}

// ---------------- whole-file writes ----------------

namespace {

// One run of bytes to write. The pointer is borrowed from the caller and must stay valid until
// writeWhole returns.
struct Piece {
    const char *p;
    unsigned n;
};

bool writePieces(VelmoraHandle &h, const Piece *pieces, int count, int &failedPiece, LogBase *log)
{
    // Null or empty pieces are skipped and count as written, so all pieces empty gives an empty
    // file. On failure failedPiece holds the index, from which writeWhole picks its message; on
    // success it keeps its old value.
    for (int i = 0; i < count; ++i) {
        if (!pieces[i].p || pieces[i].n == 0)
            continue;
        if (!h.writeFile64(pieces[i].p, pieces[i].n, nullptr, log)) {
            failedPiece = i;
            return false;
        }
    }
    return true;
}

// Waits (3 times 50 ms) while another holder keeps the existing target locked exclusively;
// false when the lock stays (a sharing violation).
bool targetFreeOfLocks(const char *p)
{
    // A target that cannot be opened for reading cannot be tested, and counts as free.
    int fd = ::open(p, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return true;
    bool free = false;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        // A shared request conflicts with an exclusive holder but not with ordinary readers; those
        // keep the old file open and are not disturbed by a rename. Errors other than EWOULDBLOCK
        // count as free, as in cfOpenFile. The lock is a probe: closing the descriptor drops it
        // before anything is written.
        if (flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
            free = true;
            break;
        }
        if (attempt < 4)
            Psdk::sleepMs(50);
    }
    ::close(fd);
    return free;
}

// Syncs the directory that holds p, so that the rename itself, and not just the file's data,
// reaches the disk. "a.txt" gives ".", "/a.txt" gives "/", "/d/a.txt" gives "/d". Errors are
// ignored because the target has already been replaced by then.
void syncDirectoryOf(const char *p)
{
    StringBuffer dir;
    dir.append(p);
    const char *last = dir.findLastChar('/');
    if (!last)
        dir.setString(".");
    else if (last == dir.getString())
        dir.setString("/");
    else
        dir.chopAt((unsigned)(last - dir.getString()));
    int fd = ::open(dir.getString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

// The directory part (with its '/') and the name prefix of the replacement temporaries of
// target: "<dir>.<name>.vmtmp-" followed by 8 random characters (the name cut at 150 bytes).
void replacementTempPrefix(const char *target, StringBuffer &dir, StringBuffer &prefix)
{
    // createSibling and removeStaleReplacementTemps both build names from here, so a change of the
    // pattern reaches both; otherwise leftovers would no longer be found. "/d/a.txt" gives dir
    // "/d/" and prefix ".a.txt.vmtmp-"; a name without '/' gives an empty dir.
    dir.clear();
    prefix.clear();
    StringBuffer name;
    const char *last = strrchr(target, '/');
    if (last) {
        dir.appendN(target, (unsigned)(last - target + 1));
        name.append(last + 1);
    } else {
        name.append(target);
    }
    // The cut keeps the temporary name below the 255 bytes Linux file systems commonly allow: 1 +
    // 150 + 7 + 8 = 166 bytes at most.
    if (name.getSize() > 150)
        name.chopAt(150);
    prefix.appendChar('.');
    prefix.append(name);
    prefix.append(".vmtmp-");
}

// Creates a fresh temporary file beside target with the permission bits mode (under the
// umask, as any new file); fd < 0 with err on failure.
int createSibling(const char *target, unsigned mode, StringBuffer &tmpPath, int &err)
{
    StringBuffer dir, prefix;
    replacementTempPrefix(target, dir, prefix);
    // Preset so that 100 taken names in a row are reported as EEXIST. Only that error leads to
    // another name; a full disk or a refused directory would fail the same way each time.
    err = EEXIST;
    for (int i = 0; i < 100; ++i) {
        tmpPath.clear();
        tmpPath.append(dir);
        tmpPath.append(prefix);
        if (!FileSys::AppendRandomStr(tmpPath)) {
            err = EAGAIN;
            return -1;
        }
        // O_EXCL makes the open fail if the name exists in any form, a symbolic link included, so
        // the bytes never go into a file someone else placed there.
        int fd = ::open(tmpPath.getString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode_t)mode);
        if (fd >= 0)
            return fd;
        err = errno;
        if (err != EEXIST)
            return -1;
    }
    return -1;
}

// The outcome decides what writeWhole does next. kOpenFailed: nothing was written and the target
// is as before. kWriteFailed: a write, sync or rename failed. kInPlace: a rename would not suit
// this target and nothing has been written yet, so the caller must write into the file itself.
enum ReplaceResult { kReplaced, kOpenFailed, kWriteFailed, kInPlace };

// Writes the pieces to a new sibling and renames it over the target. finalMode: the
// permission bits of the result, or -1 for the target's own (a new file: 0666 under the
// umask). The sibling has its final mode, or the owner-only 0600, before its first byte.
ReplaceResult replaceByRename(const char *target, const Piece *pieces, int count, int finalMode, int &failedPiece,
                              int &err, LogBase *log)
{
    StringBuffer resolved;
    const char *p = target;
    struct stat st;
    bool exists = false;
    if (lstat(p, &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Writing through a link writes its target, as an open would.
            char *rp = realpath(p, nullptr);
            // A dangling link ends here. The in-place open follows the link and creates the file
            // it names.
            if (!rp)
                return kInPlace;
            resolved.append(rp);
            free(rp);
            // From here on p is the real file, so the temporary file lands in that file's
            // directory and the rename replaces the file, while the link stays a link.
            p = resolved.getString();
            if (stat(p, &st) != 0)
                return kInPlace;
        }
        exists = true;
        if (S_ISDIR(st.st_mode)) {
            err = EISDIR;
            return kOpenFailed;
        }
        // A rename would put a plain file where a device or pipe was. With several hard links it
        // would detach this one name, and the other names would keep the old contents.
        if (!S_ISREG(st.st_mode) || st.st_nlink > 1)
            return kInPlace;
        if (st.st_uid != geteuid() && geteuid() != 0)
            return kInPlace;  // the replacement would change the file's owner
        // After the test above, a foreign owner can occur here only when the process runs as root.
        // A file of our own passes even without a write bit, since rename needs write permission
        // on the directory, not on the file; a 0444 file is replaced and stays 0444.
        if (access(p, W_OK) != 0 && st.st_uid != geteuid()) {
            err = errno;
            return kOpenFailed;
        }
        if (!targetFreeOfLocks(p)) {
            err = EWOULDBLOCK;
            return kOpenFailed;
        }
    } else if (errno != ENOENT) {
        // Any other lstat error is left to the in-place open, which meets the cause itself and
        // logs it.
        return kInPlace;
    }

    // Without a mode of its own a new file is created as any other (0666 under the umask);
    // otherwise the sibling starts owner-only and takes its final mode before any byte.
    bool setMode = exists || finalMode >= 0;
    // A requested mode wins over the target's: 0600 over an existing 0644 gives 0600. With
    // finalMode -1 an existing 0640 stays 0640, and a new file gets 0666 less the umask, so 0644
    // under umask 022.
    unsigned mode = finalMode >= 0 ? (unsigned)finalMode & 07777 : (exists ? (unsigned)(st.st_mode & 07777) : 0666);
    StringBuffer tmp;
    int cerr = 0;
    int fd = createSibling(p, setMode ? 0600 : 0666, tmp, cerr);
    if (fd < 0) {
        // This needs an existing target: for a new file, a directory that refuses the temporary
        // file would refuse the file as well.
        if (exists && (cerr == EACCES || cerr == EPERM || cerr == EROFS))
            return kInPlace;  // a writable file in a directory we may not add to
        err = cerr;
        return kOpenFailed;
    }
    VelmoraHandle h;
    h.takeFd(fd);
    // Owner first (a change of owner clears the set-id bits), then the mode.
    if (exists && geteuid() == 0)
        (void)!fchown(fd, st.st_uid, st.st_gid);
    // fchmod is not subject to the umask, so the exact bits arrive. A failure gives up before any
    // data is written, rather than leave a result with the wrong permissions.
    if (setMode && fchmod(fd, (mode_t)mode) != 0) {
        err = errno;
        h.closeHandle();
        unlink(tmp.getString());
        return kOpenFailed;
    }
    bool ok = writePieces(h, pieces, count, failedPiece, log);
    // The data must be on disk before the rename; otherwise a crash could leave the new name
    // pointing at a file without its contents. failedPiece = count marks an error that lies past
    // all the pieces.
    if (ok && !h.syncToDisk(log)) {
        ok = false;
        failedPiece = count;
    }
    h.closeHandle();
    // The temporary file is in the target's own directory, which keeps both on one file system, as
    // rename requires. Readers that have the old file open go on reading the old contents.
    if (ok && rename(tmp.getString(), p) != 0) {
        err = errno;
        ok = false;
        failedPiece = count;
        OsError::logErrno(log, err);
    }
    if (!ok) {
        // The target still has its old contents at this point; only the temporary file has to go.
        unlink(tmp.getString());
        return kWriteFailed;
    }
    syncDirectoryOf(p);
    return kReplaced;
}

// The common whole-file writer. openMsg / writeMsgs: the numbered messages of the caller.
bool writeWhole(XString &path, const Piece *pieces, int count, bool withHeader, int finalMode, LogBase *log)
{
    LogNull nolog;
    LogBase &lg = log ? *log : nolog;
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    removeCrLf(p);
    // An empty path fails here without a message of its own.
    if (p.getSize() == 0)
        return false;
    int failedPiece = -1;
    int err = 0;
    ReplaceResult r = replaceByRename(p.getString(), pieces, count, finalMode, failedPiece, err, &lg);
    if (r == kInPlace) {
        // Opening for writing empties the target as soon as the lock is held, so on this route a
        // failed write does not leave the old contents behind, as the rename route does.
        VelmoraHandle h;
        int errClass = 0;
        XString px;
        px.setFromSbUtf8(p);
        if (!FileSys::OpenForWrite3(h, 0, px, errClass, &lg)) {
            r = kOpenFailed;
        } else {
            r = writePieces(h, pieces, count, failedPiece, &lg) ? kReplaced : kWriteFailed;
            if (r == kReplaced && finalMode >= 0)
                fchmod(h.getFd(), (mode_t)((unsigned)finalMode & 07777));
        }
    } else if (r == kOpenFailed) {
        // Reached only for failures of the rename route, which sets err. A failed in-place open
        // has already logged its own errno, and err would still be 0.
        OsError::logErrno(lg, err);
    }
    if (r == kReplaced)
        return true;
    if (withHeader) {
        // Piece 0 is the header. Index 1 is the body, and 2 (equal to count) a failed sync or
        // rename, so both of these give the second message.
        if (r == kWriteFailed)
            lg.LogError(failedPiece == 0 ? "Failed to write header" : "Failed to write file data after header.");
        else
            lg.LogData("filename", p.getString());
        return false;
    }
    lg.LogData("filename", p.getString());
    lg.LogError(r == kOpenFailed ? "Failed to write complete file (7)" : "Failed to write complete file (1)");
    return false;
}

} // namespace

bool FileSys::writeFileX(XString &path, const char *data, unsigned n, LogBase *log)
{
    Piece pc = {data, n};
    return writeWhole(path, &pc, 1, false, -1, log);
}

bool FileSys::writeFileModeX(XString &path, const char *data, unsigned n, unsigned mode, LogBase *log)
{
    Piece pc = {data, n};
    // The mask keeps the value between 0 and 07777, so it cannot be mistaken for -1, which stands
    // for "keep the target's mode".
    return writeWhole(path, &pc, 1, false, (int)(mode & 07777), log);
}

void FileSys::removeStaleReplacementTemps(const char *target, LogBase *log)
{
    if (!target || !*target)
        return;
    StringBuffer p;
    _vmFilePath::toOsPathUtf8(target, p);
    StringBuffer dir, prefix;
    replacementTempPrefix(p.getString(), dir, prefix);
    // An empty directory part means the target was named relative to the current directory.
    DIR *d = opendir(dir.getSize() ? dir.getString() : ".");
    if (!d)
        return;
    uid_t me = geteuid();
    while (struct dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (strncmp(name, prefix.getString(), prefix.getSize()) != 0)
            continue;
        // Exactly the 8 random characters of AppendRandomStr after the prefix.
        const char *r = name + prefix.getSize();
        // The length test comes first, so the loop never reads past the end of the name. For
        // target "a", ".a.vmtmp-AB12CD34" passes, while ".a.vmtmp-notes" is left alone.
        bool ours = strlen(r) == 8;
        for (int i = 0; ours && i < 8; ++i)
            ours = (r[i] >= 'A' && r[i] <= 'Z') || (r[i] >= '0' && r[i] <= '9');
        if (!ours)
            continue;
        StringBuffer full(dir);
        full.append(name);
        struct stat st;
        // lstat does not follow links, so a symbolic link with a matching name is not a regular
        // file here and stays.
        if (lstat(full.getString(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
            continue;
        if (unlink(full.getString()) == 0 && log)
            log->LogDataSb("removedStaleTempFile", full);
    }
    closedir(d);
}

bool FileSys::writeFileUtf8(const char *path, const char *data, unsigned n, LogBase *log)
{
    XString p;
    p.setFromUtf8(path);
    return writeFileX(p, data, n, log);
}

bool FileSys::writeFileUtf8(const char *path, const DataBuffer &data, LogBase *log)
{
    return writeFileUtf8(path, (const char *)data.getData2(), data.getSize(), log);
}

bool FileSys::writeFileWithHeaderX(XString &path, const char *header, unsigned headerLen, const char *body,
                                   unsigned bodyLen, LogBase *log)
{
    // The order matters: writeWhole takes index 0 to be the header when it chooses the error
    // message.
    Piece pcs[2] = {{header, headerLen}, {body, bodyLen}};
    return writeWhole(path, pcs, 2, true, -1, log);
}

bool FileSys::appendFileX(XString &path, const char *data, unsigned n, LogBase *log)
{
    if (!data || n == 0)
        return true;
    LogNull nolog;
    LogBase &lg = log ? *log : nolog;
    VelmoraHandle h;
    int errClass = 0;
    // The read-and-write open creates a missing file, does not truncate, and tries again after a
    // refused access, which OpenForAppend3 does not. It starts at offset 0, hence the explicit
    // move to the end.
    if (!OpenForReadWrite3(h, path, false, errClass, &lg))
        return false;
    if (!h.setFilePointerToEnd(&lg))
        return false;
    struct stat st;
    // The size before the write is what a failed append is cut back to; -1 means unknown and rules
    // the cut out. If 300 of 500 bytes reach a file of 1000, the size is 1300 = 1000 + 300 and it
    // is cut to 1000. A size of 1350 means someone else added data, so nothing is cut.
    long long before = fstat(h.getFd(), &st) == 0 ? (long long)st.st_size : -1;
    long long written = 0;
    if (!h.writeFile64(data, n, &written, &lg)) {
        // All or nothing: the bytes of a failed append (a full disk, a size limit) are cut off
        // again, unless someone else has appended meanwhile.
        if (before >= 0 && written > 0 && fstat(h.getFd(), &st) == 0 && (long long)st.st_size == before + written)
            (void)!ftruncate(h.getFd(), (off_t)before);
        lg.LogData("filename", path.getUtf8());
        lg.LogError("Failed to write complete file (2)");
        return false;
    }
    return true;
}

bool FileSys::appendStringToFile(const char *path, const char *text, LogBase *log)
{
    // A null text is nothing to append and succeeds, even with a null path. A null path with a
    // text fails.
    if (!path || !text)
        return text == nullptr;
    XString p;
    p.setFromUtf8(path);
    return appendFileX(p, text, (unsigned)strlen(text), log);
}

// ---------------- data between holders ----------------

bool FileSys::ReadBytes(VelmoraHandle &h, unsigned n, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (n == 0)
        return true;
    if (!out.ensureBuffer(n)) {
        log.MemoryAllocFailed(0, n);
        return false;
    }
    unsigned got = 0;
    bool eof = false;
    bool ok = h.readBytesToBuf32(out.getData2(), n, got, eof, &log);
    // The size is set even when the read failed, so the bytes that did arrive are kept in out.
    // Reaching the end of the file is not an error: the caller sees it as fewer than n bytes, or
    // none.
    out.setDataSize_CAUTION(got);
    return ok;
}

bool FileSys::WriteBytes(VelmoraHandle &h, const unsigned char *data, unsigned n, LogBase &log)
{
    if (n == 0)
        return true;
    // Null data with a non-zero length is an error here, whereas writeToOpenFile treats it as
    // nothing to write and returns true.
    if (!data)
        return false;
    return h.writeFile64(data, n, nullptr, &log);
}

bool FileSys::writeToOpenFile(VelmoraHandle &h, const char *data, unsigned n, LogBase *log)
{
    // This test precedes the open check, so an empty write succeeds even on a closed holder.
    if (!data || n == 0)
        return true;
    if (!h.isHandleOpen()) {
        if (log)
            log->LogError("File not open");
        return false;
    }
    return h.writeFile64(data, n, nullptr, log);
}

bool FileSys::copyFileData(VelmoraHandle &from, VelmoraHandle &to, long long n, unsigned checkAbort,
                           ProgressMonitor *pm, LogBase *log)
{
    LogNull nolog;
    LogBase &lg = log ? *log : nolog;
    if (!from.isHandleOpen() || !to.isHandleOpen())
        return false;
    // Checked after the holders, so a copy of zero bytes still fails when either one is closed.
    if (n <= 0)
        return true;
    const unsigned kStep = 60000;
    DataBuffer buf;
    long long remaining = n;
    while (remaining > 0) {
        // The comparison is done in 64 bits, so the cast only sees values up to 60,000. A copy of
        // 150,000 bytes asks for 60,000, 60,000 and 30,000.
        unsigned want = remaining > (long long)kStep ? kStep : (unsigned)remaining;
        if (!ReadBytes(from, want, buf, lg))
            return false;
        unsigned got = buf.getSize();
        // A short read is no failure, because the loop asks again for what remains. Only an empty
        // read means the source has ended.
        if (got == 0) {
            lg.LogError("Source file ended before the requested number of bytes was copied.");
            lg.LogDataInt64("bytesRequested", n);
            lg.LogDataInt64("bytesCopied", n - remaining);
            return false;
        }
        if (!to.writeFile64(buf.getData2(), got, nullptr, &lg))
            return false;
        // The check follows the write, so an abort leaves the bytes copied so far in the
        // destination. An abort noticed after the last step fails the call even though all n bytes
        // were written.
        if (pm && checkAbort && pm->abortCheck(lg)) {
            lg.LogError("Copy file data aborted by application.");
            return false;
        }
        remaining -= got;
    }
    return true;
}

bool FileSys::CopyToHandle(XString &path, long long offset, long long n, VelmoraHandle &to, unsigned checkAbort,
                           ProgressMonitor *pm, LogBase *log)
{
    if (!to.isHandleOpen())
        return false;
    int errClass = 0;
    VelmoraHandle *h = openForReadOnly(path, false, true, errClass, log);
    if (!h)
        return false;
    bool ok = true;
    // Offset 0 needs no seek, so a source that cannot seek, such as a pipe, can still be copied
    // from its start.
    if (offset != 0 && !h->setFilePointerAbsolute(offset, log))
        ok = false;
    if (ok)
        ok = copyFileData(*h, to, n, checkAbort, pm, log);
    delete h;
    return ok;
}

// ---------------- sizes ----------------

unsigned FileSys::fileSizeX_32(XString &path, LogBase *log, bool &ok)
{
    ok = false;
    int errClass = 0;
    // The size comes from an opened file and not from the path alone, so a file that may not be
    // read or is locked exclusively by another holder gives ok false, and so does a directory. The
    // 64-bit form works the same way.
    VelmoraHandle *h = openForReadOnly(path, false, true, errClass, log);
    if (!h)
        return 0;
    unsigned sz = h->fileSize32(log);
    delete h;
    // This value marks a failure. A result of 0 is therefore ambiguous by itself: with ok true the
    // file is empty, with ok false the size is unknown.
    if (sz == 0xFFFFFFFFu)
        return 0;
    ok = true;
    return sz;
}

unsigned FileSys::fileSizeUtf8_32(const char *path, LogBase *log, bool &ok)
{
    XString p;
    p.setFromUtf8(path);
    return fileSizeX_32(p, log, ok);
}

long long FileSys::fileSizeX_64(XString &path, LogBase *log, bool &ok)
{
    ok = false;
    int errClass = 0;
    VelmoraHandle *h = openForReadOnly(path, false, true, errClass, log);
    if (!h)
        return 0;
    long long sz = h->fileSize64(log);
    delete h;
    if (sz < 0)
        return 0;
    ok = true;
    return sz;
}

long long FileSys::fileSizeUtf8_64(const char *path, LogBase *log, bool &ok)
{
    XString p;
    p.setFromUtf8(path);
    return fileSizeX_64(p, log, ok);
}

// ---------------- Windows file-name clean-up ----------------

namespace {

// Counts the UTF-16 units that n bytes of UTF-8 would take. Continuation bytes (binary 10xxxxxx)
// add nothing; a lead byte from 0xF0 up starts a character beyond U+FFFF, which needs a surrogate
// pair. The bytes C3 A9 give 1, and F0 9F 98 80 give 2.
unsigned utf16UnitsOf(const char *s, size_t n)
{
    unsigned units = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        if ((c & 0xC0) == 0x80)
            continue;
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

void logRepair(LogBase *log, const char *msg, const StringBuffer &before)
{
    if (!log)
        return;
    log->LogInfo(msg);
    log->LogDataSb("filename", before);
}

bool replaceAll(StringBuffer &p, char c, LogBase *log, const char *msg)
{
    if (!p.containsChar(c))
        return false;
    // Copied before the change so that the log shows the name as the caller gave it.
    StringBuffer before(p);
    p.replaceCharAnsi(c, '_');
    logRepair(log, msg, before);
    return true;
}

bool isDeviceName(const char *name)
{
    // The dot is part of each entry, so a match needs an extension directly after the device name:
    // "con.txt" matches, "con" and "console.txt" do not.
    static const char *fixed[] = {"aux.", "con.", "clock$.", "nul.", "prn."};
    for (const char *f : fixed) {
        if (vmStrNICmp(name, f, strlen(f)) == 0)
            return true;
    }
    if (vmStrNICmp(name, "com", 3) == 0 || vmStrNICmp(name, "lpt", 3) == 0)
        return name[3] >= '0' && name[3] <= '9' && name[4] == '.';
    return false;
}

} // namespace

void FileSys::checkFixWindowsFilenameChars(XString &path, bool fixDeviceNames, LogBase *log)
{
    StringBuffer p;
    p.append(path.getUtf8Sb());
    bool changed = false;

    // 1. Colons: one drive colon at UTF-16 position 1..7 is kept.
    const char *s = p.getString();
    const char *first = strchr(s, ':');
    if (first) {
        unsigned i = utf16UnitsOf(s, (size_t)(first - s));
        if (i >= 1) {
            StringBuffer before(p);
            // The limit is tested in UTF-16 units, but keepAt is a byte offset, as the loop walks
            // bytes. In "C:\a:b" the first colon is at 1 and stays, giving "C:\a_b"; in "\\?\C:\x"
            // it is at 5 and stays. In "filename:x" it is at 8, so keepAt matches no index and
            // each colon is replaced.
            unsigned keepAt = (i <= 7) ? (unsigned)(first - s) : 0xFFFFFFFFu;
            bool any = false;
            // Writing into the buffer is possible because one ASCII byte replaces another and the
            // length stays the same. In UTF-8 the byte ':' cannot be part of a longer character.
            char *w = const_cast<char *>(p.getString());
            for (unsigned k = 0; k < p.getSize(); ++k) {
                if (w[k] == ':' && k != keepAt) {
                    w[k] = '_';
                    any = true;
                }
            }
            if (any) {
                changed = true;
                if (log) {
                    log->LogInfo(i <= 7 ? "The : character is not allowed in Windows filenames.."
                                        : "The : character is not allowed in Windows filenames.");
                    log->LogDataSb("filename", before);
                    log->LogDataSb("modifiedFilename", p);
                }
            }
        }
    }
    // 2. '|'
    changed |= replaceAll(p, '|', log, "The | character is not allowed in Windows filenames.");
    // 3. '?' except the one of a long-path prefix.
    {
        const char *q = p.getString();
        const char *prefix = strstr(q, "\\\\?");
        if (!prefix)
            prefix = strstr(q, "//?");
        // The question mark sits two characters into the prefix. In "\\?\C:\a?b" the one at index
        // 2 stays and the one at 8 is replaced, giving "\\?\C:\a_b". Without a prefix keepAt
        // matches no index.
        unsigned keepAt = prefix ? (unsigned)(prefix - q) + 2 : 0xFFFFFFFFu;
        bool any = false;
        StringBuffer before(p);
        char *w = const_cast<char *>(p.getString());
        for (unsigned k = 0; k < p.getSize(); ++k) {
            if (w[k] == '?' && k != keepAt) {
                w[k] = '_';
                any = true;
            }
        }
        if (any) {
            changed = true;
            logRepair(log, "The ? character is not allowed in Windows filenames.", before);
        }
    }
    // 4.
    changed |= replaceAll(p, '*', log, "The asterisk character is not allowed in Windows filenames.");
    changed |= replaceAll(p, '<', log, "The open-angle-bracket character is not allowed in Windows filenames.");
    changed |= replaceAll(p, '>', log, "The close-angle-bracket character is not allowed in Windows filenames.");
    changed |= replaceAll(p, '"', log, "The double-quote character is not allowed in Windows filenames.");
    // 5.
    if (p.containsChar('\r') || p.containsChar('\n')) {
        removeCrLf(p);
        changed = true;
    }
    // 6. Reserved device names.
    if (fixDeviceNames) {
        // Comes last because the earlier steps can produce a reserved name: "co\nn.txt" turns into
        // "con.txt" once the line break is gone. With "C:\tmp\con.txt" the name starts at 7 and
        // the result is "C:\tmp\_con.txt"; without a separator it starts at 0.
        const char *q = p.getString();
        const char *sep = strchr(q, '/') ? strrchr(q, '/') : strrchr(q, '\\');
        unsigned at = sep ? (unsigned)(sep - q) + 1 : 0;
        if (isDeviceName(q + at)) {
            StringBuffer fixedPath;
            fixedPath.appendN(q, at);
            fixedPath.appendChar('_');
            fixedPath.append(q + at);
            p.takeSb(fixedPath);
            changed = true;
        }
    }
    // The caller's string is assigned only if something was repaired.
    if (changed)
        path.setFromSbUtf8(p);
}

} // namespace velmora

namespace velmora {

bool FileAccess::openFileUtf8(const char *path, LogBase *log)
{
    // A null or empty path returns before close, so a file that is already open stays open. With
    // any other path the old file is closed first, and a failed open leaves none open. The error
    // class is dropped; the caller learns only success or failure.
    if (!path || !*path)
        return false;
    close();
    XString p;
    p.setFromUtf8(path);
    int errClass = 0;
    return FileSys::OpenForRead3(m_handle, p, errClass, log);
}

} // namespace velmora
