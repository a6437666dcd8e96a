// File-system operations by path: attributes, existence and kinds, directories, deletion,
// moving, copying, links and the process paths.
#include "system/FileSys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "system/OsError.h"
#include "system/Psdk.h"
#include "system/VmFilePath.h"

namespace velmora {

namespace {

// The final name of an OS path (after its last '/').
const char *baseNameOf(const char *p)
{
    const char *last = strrchr(p, '/');
    return last ? last + 1 : p;
}

unsigned attributesOf(const char *p, const struct stat &st)
{
    unsigned a = 0;
    if (S_ISLNK(st.st_mode))
        a |= FileSys::kAttrReparsePoint;
    else if (S_ISDIR(st.st_mode))
        a |= FileSys::kAttrDirectory;
    else if (!S_ISREG(st.st_mode))
        a |= FileSys::kAttrDevice;
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
        a |= FileSys::kAttrReadOnly;
    const char *name = baseNameOf(p);
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        a |= FileSys::kAttrHidden;
    if (a == 0)
        a = FileSys::kAttrNormal;
    return a;
}

bool applyReadOnly(const char *p, bool readOnly)
{
    struct stat st;
    if (stat(p, &st) != 0)
        return false;
    mode_t m = st.st_mode & 07777;
    mode_t want = readOnly ? (m & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH)) : (m | S_IWUSR);
    if (want == m)
        return true;
    return chmod(p, want) == 0;
}

void logFailure(LogBase *log, const char *msg, int err)
{
    if (!log)
        return;
    if (msg)
        log->LogError(msg);
    OsError::logErrno(log, err);
}

} // namespace

// ---------------- attributes ----------------

bool FileSys::GetWin32FileAttributes(XString &path, unsigned &attrs, unsigned &winError, LogBase *log)
{
    attrs = kInvalidAttributes;
    winError = 0;
    if (path.isEmpty()) {
        if (log)
            log->LogError("GetAttributes: filename is empty");
        return false;
    }
    XString lp;
    _vmFilePath::buildLongPath(path, lp, log);
    const char *p = lp.getUtf8();
    struct stat st;
    if (lstat(p, &st) != 0) {
        winError = (unsigned)errno;
        return false;
    }
    attrs = attributesOf(p, st);
    return true;
}

bool FileSys::setFileAttrWin32(XString &path, unsigned attrs)
{
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    return applyReadOnly(p.getString(), (attrs & kAttrReadOnly) != 0);
}

unsigned FileSys::win32GetFileAttributesUtf8(const char *path)
{
    if (!path || !*path)
        return kInvalidAttributes;
    struct stat st;
    if (lstat(path, &st) != 0)
        return kInvalidAttributes;
    return attributesOf(path, st);
}

bool FileSys::win32SetFileAttributesUtf8(const char *path, unsigned attrs)
{
    if (!path || !*path)
        return false;
    return applyReadOnly(path, (attrs & kAttrReadOnly) != 0);
}

// ---------------- existence and kinds ----------------

bool FileSys::IsExistingDirectory(XString &path, bool &failed, LogBase *log)
{
    (void)log;
    failed = false;
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    struct stat st;
    if (p.getSize() == 0 || stat(p.getString(), &st) != 0) {
        failed = true;
        return false;
    }
    return S_ISDIR(st.st_mode);
}

bool FileSys::fileExistsX(XString &path, bool &unsure, LogBase *log)
{
    unsure = false;
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    if (p.getSize() == 0)
        return false;
    struct stat st;
    if (lstat(p.getString(), &st) == 0)
        return true;
    int err = errno;
    if (log)
        OsError::logErrno(log, err);
    if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP)
        return false;
    unsure = true;
    return true;
}

bool FileSys::fileExistsUtf8(const char *path, LogBase *log)
{
    XString p;
    p.setFromUtf8(path);
    bool unsure = false;
    return fileExistsX(p, unsure, log);
}

unsigned FileSys::getUnixPerms(XString &path, LogBase *log, bool &ok)
{
    ok = false;
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    struct stat st;
    if (p.getSize() == 0 || stat(p.getString(), &st) != 0) {
        if (log && p.getSize())
            OsError::logErrno(log, errno);
        return 0644;
    }
    ok = true;
    return (unsigned)(st.st_mode & 07777);
}

bool FileSys::setPerm(const char *path, unsigned perms, LogBase *log)
{
    if (!path || !*path)
        return false;
    StringBuffer p;
    _vmFilePath::toOsPathUtf8(path, p);
    if (chmod(p.getString(), (mode_t)(perms & 0777)) != 0) {
        logFailure(log, "Failed to set file permissions.", errno);
        return false;
    }
    return true;
}

int FileSys::filePathType(XString &path, bool, LogBase &log)
{
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    if (p.getSize() == 0)
        return 0;
    struct stat st;
    if (lstat(p.getString(), &st) != 0) {
        int err = errno;
        OsError::logErrno(log, err);
        if (err == ENOENT || err == ENOTDIR)
            return 0;
        return -1;
    }
    if (S_ISLNK(st.st_mode))
        return 3;
    if (S_ISDIR(st.st_mode))
        return 2;
    if (S_ISREG(st.st_mode))
        return 1;
    return 99;
}

// ---------------- directories ----------------

bool FileSys::createDir(XString &path, LogBase *log)
{
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    if (p.getSize() == 0)
        return false;
    if (mkdir(p.getString(), 0777) != 0) {
        int err = errno;
        if (log) {
            LogContextExitor ctx(*log, "createDirWin32");
            OsError::logErrno(log, err);
        }
        return false;
    }
    return true;
}

bool FileSys::deleteDir(XString &path, LogBase *log)
{
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    if (p.getSize() == 0)
        return false;
    if (rmdir(p.getString()) == 0 || errno == ENOENT)
        return true;
    logFailure(log, "Failed to remove directory.", errno);
    return false;
}

bool FileSys::setCurrentDir(XString &path)
{
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    return p.getSize() && chdir(p.getString()) == 0;
}

namespace {

VelmoraHandle *openDirCommon(XString &path, int flags, bool logErr, int &errClass, LogBase *log)
{
    errClass = 0;
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    if (p.getSize() == 0)
        return nullptr;
    int err = 0;
    VelmoraHandle *h = CF::cfOpenFile(p.getString(), flags, 0, CF::kLockNone, err, nullptr);
    if (!h) {
        errClass = OsError::errorClass(err, p.getString());
        if (logErr && log) {
            log->LogHex("WindowsError", (unsigned)err);
            log->LogData("filePath", p.getString());
        }
    }
    return h;
}

} // namespace

VelmoraHandle *FileSys::openDirForReadWin32(XString &path, int &errClass, LogBase *log)
{
    return openDirCommon(path, O_RDONLY | O_DIRECTORY, true, errClass, log);
}

VelmoraHandle *FileSys::openDirForRead(XString &path, bool, int &errClass, LogBase *log)
{
    return openDirForReadWin32(path, errClass, log);
}

bool FileSys::OpenDirForRead3(VelmoraHandle &h, XString &path, int &errClass, LogBase *log)
{
    VelmoraHandle *d = openDirForReadWin32(path, errClass, log);
    if (!d)
        return false;
    h.takeHandle(*d);
    delete d;
    return true;
}

VelmoraHandle *FileSys::openDirForReparsePoint(XString &path, int &errClass, LogBase *log)
{
    return openDirCommon(path, O_PATH | O_NOFOLLOW, true, errClass, log);
}

VelmoraHandle *FileSys::getReadOnlyFileOrDirHandle(XString &path, LogBase *log)
{
    int errClass = 0;
    bool failed = false;
    if (IsExistingDirectory(path, failed, log))
        return openDirForReadWin32(path, errClass, log);
    return openForReadOnly(path, false, true, errClass, log);
}

// ---------------- deleting ----------------

bool FileSys::deleteFileWin32(XString &path, LogBase *log)
{
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    if (p.getSize() == 0)
        return false;
    if (unlink(p.getString()) == 0 || errno == ENOENT)
        return true;
    int err = errno;
    if (log) {
        OsError::logErrno(log, err);
        log->LogData("failedToDeleteFilepath", p.getString());
    }
    return false;
}

bool FileSys::deleteFileUtf8(const char *path, LogBase *log)
{
    XString p;
    p.setFromUtf8(path);
    return deleteFileWin32(p, log);
}

namespace {

const int kMaxTreeDepth = 512;

// Empties the directory open as dfd (which this function closes) and everything below it.
// Nothing is followed: entries are examined with AT_SYMLINK_NOFOLLOW and subdirectories are
// opened with O_NOFOLLOW relative to their parent, so a link swapped in meanwhile is not
// entered either.
bool emptyDirAt(int dfd, const char *shownPath, int depth, LogBase &log)
{
    DIR *d = fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        struct dirent *e = readdir(d);
        if (!e)
            break;
        const char *name = e->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                ok = false;
            continue;
        }
        StringBuffer child;
        if (log.m_verboseLogging) {
            child.append(shownPath);
            if (child.lastChar() != '/')
                child.appendChar('/');
            child.append(name);
        }
        if (S_ISDIR(st.st_mode)) {
            bool subOk = false;
            if (depth < kMaxTreeDepth) {
                int sub = openat(dirfd(d), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0)
                    subOk = emptyDirAt(sub, child.getString(), depth + 1, log);
            }
            (void)subOk;
            if (unlinkat(dirfd(d), name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
                ok = false;
                if (log.m_verboseLogging)
                    log.LogData("failedToDeleteDir", child.getString());
            }
        } else {
            if (unlinkat(dirfd(d), name, 0) != 0 && errno != ENOENT) {
                ok = false;
                if (log.m_verboseLogging)
                    log.LogData("failedToDeleteFile", child.getString());
            }
        }
    }
    closedir(d);
    return ok;
}

} // namespace

bool FileSys::deleteTreeUtf8(const char *dir, FileMatchingSpec *spec, LogBase &log)
{
    (void)spec;
    if (!dir || !*dir)
        return false;
    StringBuffer p;
    _vmFilePath::toOsPathUtf8(dir, p);
    if (p.containsChar('*')) {
        log.LogError("Cannot use wildcards when deleting a directory tree.");
        return false;
    }
    while (p.getSize() > 1 && p.lastChar() == '/')
        p.shorten(1);
    struct stat st;
    if (lstat(p.getString(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        OsError::logErrno(log, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A link (or a file) in place of the directory: remove it, never what it points to.
        if (unlink(p.getString()) != 0 && errno != ENOENT) {
            OsError::logErrno(log, errno);
            log.LogData("failedToDeleteDir", p.getString());
            return false;
        }
        return true;
    }
    int dfd = ::open(p.getString(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = false;
    if (dfd >= 0)
        ok = emptyDirAt(dfd, p.getString(), 0, log);
    if (rmdir(p.getString()) != 0 && errno != ENOENT) {
        OsError::logErrno(log, errno);
        log.LogData("failedToDeleteDir", p.getString());
        return false;
    }
    return ok;
}

void FileSys::deleteMatchingUtf8(const char *pattern, bool listOnly, LogBase &log)
{
    if (!pattern)
        return;
    StringBuffer p;
    _vmFilePath::toOsPathUtf8(pattern, p);
    if (!p.endsWith("*.*")) {
        log.LogError("expected wildcarded path ending in *.*");
        log.LogData("deleteMatchingPath", pattern);
        return;
    }
    StringBuffer dir;
    const char *last = p.findLastChar('/');
    if (last)
        dir.appendN(p.getString(), (unsigned)(last - p.getString() + 1));
    DIR *d = opendir(dir.getSize() ? dir.getString() : ".");
    if (!d)
        return;
    for (;;) {
        struct dirent *e = readdir(d);
        if (!e)
            break;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        StringBuffer full;
        full.append(dir);
        full.append(e->d_name);
        log.LogData("deleteFile", full.getString());
        if (!listOnly)
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// ---------------- moving and copying ----------------

namespace {

// Copies the bytes of an open regular file into a new or truncated file; mode and times of
// the source are applied. exclusive: the target must not exist.
bool copyContents(const char *from, const char *to, bool exclusive, bool syncIt, LogBase *log)
{
    int in = ::open(from, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0) {
        logFailure(log, "Failed to open source file.", errno);
        return false;
    }
    VelmoraHandle src;
    src.takeFd(in);
    struct stat st;
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        logFailure(log, "Source is not a file.", S_ISDIR(st.st_mode) ? EISDIR : errno);
        return false;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (exclusive ? O_EXCL : O_TRUNC);
    int out = ::open(to, flags, st.st_mode & 0777);
    if (out < 0) {
        logFailure(log, "Failed to create target file.", errno);
        return false;
    }
    VelmoraHandle dst;
    dst.takeFd(out);
    // An existing target takes the source's mode before the first byte: a private source is
    // never readable through a looser target while it is copied.
    fchmod(out, st.st_mode & 07777);
    LogNull nolog;
    if (!FileSys::copyFileData(src, dst, (long long)st.st_size, 0, nullptr, log ? log : &nolog))
        return false;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    if (syncIt && !dst.syncToDisk(log))
        return false;
    return true;
}

} // namespace

bool FileSys::moveFileWin32(XString &from, XString &to, LogBase *log)
{
    StringBuffer a, b;
    _vmFilePath::toOsPath(from, a);
    _vmFilePath::toOsPath(to, b);
    if (renameat2(AT_FDCWD, a.getString(), AT_FDCWD, b.getString(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // No RENAME_NOREPLACE on this file system: a hard link fails when the target exists.
        struct stat st;
        if (lstat(a.getString(), &st) == 0 && !S_ISDIR(st.st_mode) && link(a.getString(), b.getString()) == 0) {
            unlink(a.getString());
            return true;
        }
        err = errno;
        if (err == EPERM && lstat(b.getString(), &st) != 0 && rename(a.getString(), b.getString()) == 0)
            return true;
        err = errno;
    }
    if (err == EXDEV) {
        struct stat st;
        if (lstat(a.getString(), &st) == 0 && S_ISREG(st.st_mode) &&
            copyContents(a.getString(), b.getString(), true, true, log)) {
            unlink(a.getString());
            return true;
        }
        return false;
    }
    logFailure(log, "Failed to move file.", err);
    return false;
}

bool FileSys::moveFileUtf8(const char *from, const char *to, LogBase *log)
{
    XString a, b;
    a.setFromUtf8(from);
    b.setFromUtf8(to);
    return moveFileWin32(a, b, log);
}

bool FileSys::moveFileReplaceExisting(XString &from, XString &to, LogBase *log)
{
    StringBuffer a, b;
    _vmFilePath::toOsPath(from, a);
    _vmFilePath::toOsPath(to, b);
    if (rename(a.getString(), b.getString()) == 0)
        return true;
    int err = errno;
    if (err == EXDEV) {
        struct stat st;
        if (lstat(a.getString(), &st) == 0 && S_ISREG(st.st_mode) &&
            copyContents(a.getString(), b.getString(), false, true, log)) {
            unlink(a.getString());
            return true;
        }
        return false;
    }
    logFailure(log, "Failed to move file.", err);
    return false;
}

bool FileSys::copyFileWin32(XString &from, XString &to, bool failIfExists, LogBase *log)
{
    StringBuffer a, b;
    _vmFilePath::toOsPath(from, a);
    _vmFilePath::toOsPath(to, b);
    if (a.getSize() == 0 || b.getSize() == 0)
        return false;
    return copyContents(a.getString(), b.getString(), failIfExists, false, log);
}

// ---------------- links ----------------

bool FileSys::symlinkCreate(XString &target, XString &link, LogBase &log)
{
    if (log.m_verboseLogging) {
        log.LogData("targetPath", target.getUtf8());
        log.LogData("linkPath", link.getUtf8());
    }
    XString full;
    _vmFilePath::GetFullPathname(target, full, &log);
    if (log.m_verboseLogging)
        log.LogData("targetFull", full.getUtf8());
    struct stat st;
    if (stat(full.getUtf8(), &st) != 0) {
        log.LogError("Failed to get target file attributes.");
        OsError::logErrno(log, errno);
        return false;
    }
    if (log.m_verboseLogging)
        log.LogDataBool("targetIsDirectory", S_ISDIR(st.st_mode));
    StringBuffer l;
    _vmFilePath::toOsPath(link, l);
    if (symlink(full.getUtf8(), l.getString()) != 0) {
        OsError::logErrno(log, errno);
        return false;
    }
    return true;
}

bool FileSys::symlinkTarget(XString &link, XString &out, LogBase &log)
{
    out.clear();
    StringBuffer l;
    _vmFilePath::toOsPath(link, l);
    char *rp = realpath(l.getString(), nullptr);
    if (!rp) {
        log.LogError("Failed to resolve the link.");
        OsError::logErrno(log, errno);
        return false;
    }
    bool ok = out.setFromUtf8(rp);
    free(rp);
    return ok;
}

// ---------------- process paths ----------------

bool FileSys::getCurrentDir(XString &out)
{
    char buf[4096];
    if (!getcwd(buf, sizeof(buf))) {
        out.clear();
        return false;
    }
    return out.setFromUtf8(buf);
}

bool FileSys::GetTemporaryPath(XString &out)
{
    const char *t = getenv("TMPDIR");
    StringBuffer sb;
    sb.append((t && *t) ? t : "/tmp");
    _vmFilePath::toForwardSlashes(sb);
    if (sb.lastChar() != '/')
        sb.appendChar('/');
    return out.setFromSbUtf8(sb);
}

bool FileSys::GetModuleFilename(XString &out)
{
    char buf[4096];
    if (PsdkWin32::getModuleFileName(buf, sizeof(buf)) == 0) {
        out.clear();
        return false;
    }
    return out.setFromUtf8(buf);
}

// ---------------- DirAutoCreate ----------------

bool FileSys::checkLocalTreeRoot(XString &dir, LogBase &log)
{
    StringBuffer t(dir.getUtf8());
    t.trim2();
    if (t.getSize() != 0)
        return true;
    log.LogError("The local directory is empty: refused, so that nothing is read or written under the "
                 "filesystem root.");
    return false;
}

bool DirAutoCreate::checkCreateFinalUtf8(const char *dir, bool &created, LogBase &log)
{
    created = false;
    if (!dir || !*dir || strcmp(dir, ".") == 0)
        return true;
    struct stat st;
    if (stat(dir, &st) == 0)
        return S_ISDIR(st.st_mode);
    XString d;
    d.setFromUtf8(dir);
    if (FileSys::createDir(d, &log)) {
        created = true;
        return true;
    }
    // Someone else may have made it meanwhile.
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool recordCreated(ExtPtrArraySb *created, const char *dir)
{
    if (!created)
        return true;
    StringBuffer *sb = StringBuffer::createNewSB(dir);
    if (!sb)
        return false;
    sb->appendChar('D');
    if (!created->appendSb(sb)) {
        delete sb;
        return false;
    }
    return true;
}

} // namespace

bool DirAutoCreate::ensureDirUtf8(const char *dir, LogBase &log)
{
    return ensureDirUtf8_2(dir, nullptr, log);
}

bool DirAutoCreate::ensureDirUtf8_2(const char *dir, ExtPtrArraySb *created, LogBase &log)
{
    LogContextExitor ctx(log, "ensureDir");
    StringBuffer p;
    p.append(dir);
    p.trim2();
    if (p.getSize() == 0)
        return true;
    _vmFilePath::toForwardSlashes(p);
    while (p.getSize() > 1 && p.lastChar() == '/')
        p.shorten(1);
    bool made = false;
    LogNull quiet;
    if (checkCreateFinalUtf8(p.getString(), made, quiet))
        return made ? recordCreated(created, p.getString()) : true;

    const char *s = p.getString();
    unsigned start = 0;
    while (s[start] == '/')
        start++;
    if (!strchr(s + start, '/')) {
        log.LogError("Cannot ensure directory existence (1)");
        log.LogData("path", s);
        return false;
    }
    for (unsigned i = start; i < p.getSize(); ++i) {
        if (s[i] != '/' || (i > 0 && s[i - 1] == '/'))
            continue;
        StringBuffer part;
        part.appendN(s, i);
        if (!checkCreateFinalUtf8(part.getString(), made, log)) {
            log.LogError("Cannot ensure directory existence (2)");
            log.LogData("path", s);
            return false;
        }
        if (made && !recordCreated(created, part.getString()))
            return false;
    }
    if (!checkCreateFinalUtf8(s, made, log)) {
        log.LogError("Cannot ensure directory existence (3)");
        log.LogData("path", s);
        return false;
    }
    if (made && !recordCreated(created, s))
        return false;
    return true;
}

bool DirAutoCreate::ensureFileUtf8(const char *filePath, StringBuffer &dir, LogBase &log)
{
    return ensureFileUtf8_2(filePath, dir, nullptr, log);
}

bool DirAutoCreate::ensureFileUtf8_2(const char *filePath, StringBuffer &dir, ExtPtrArraySb *created, LogBase &log)
{
    LogContextExitor ctx(log, "ensureFile");
    if (!filePath) {
        log.LogError("No filePath");
        return false;
    }
    dir.setString(filePath);
    _vmFilePath::toForwardSlashes(dir);
    dir.trim2();
    const char *s = dir.getString();
    const char *last = strrchr(s, '/');
    if (!last || last == s)
        return true;
    dir.chopAt((unsigned)(last - s));
    if (dir.getSize() == 0)
        return true;
    return ensureDirUtf8_2(dir.getString(), created, log);
}

} // namespace velmora
