// File times through statx (birth time where the file system records it) and
// futimens/utimensat, for open holders and by path. Times are whole seconds in UTC.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/LogBase.h"
#include "system/FileSys.h"
#include "system/OsError.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraHandle.h"
#include "system/VelmoraSysTime.h"
#include "system/VmFilePath.h"

namespace velmora {

namespace {

// Seconds since 1970 in UTC; negative values are earlier times.
struct Times {
    long long created, accessed, modified;
};

void setFt(VelmoraFileTime &ft, long long secs)
{
    ft.clear();
    ft.m_unixTime = secs;
}

// dirfd/path as for statx; err receives errno on failure.
bool readTimes(int dirfd, const char *path, int flags, Times &t, int &err)
{
    struct statx stx;
    if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
        err = errno;
        return false;
    }
    t.accessed = (long long)stx.stx_atime.tv_sec;
    t.modified = (long long)stx.stx_mtime.tv_sec;
    // The mask tells whether the file system supplied a birth time. Without one, a file modified
    // at second 1000 also reports 1000 as created.
    t.created = (stx.stx_mask & STATX_BTIME) ? (long long)stx.stx_btime.tv_sec : t.modified;
    return true;
}

bool readFdTimes(const VelmoraHandle &h, Times &t, int &err)
{
    // A handle without a descriptor is reported as EBADF, so callers handle it like a failed
    // system call.
    int fd = h.anyFd();
    if (fd < 0) {
        err = EBADF;
        return false;
    }
    // With AT_EMPTY_PATH the empty path makes statx examine the descriptor itself, so the result
    // holds even if the file was renamed since it was opened.
    return readTimes(fd, "", AT_EMPTY_PATH, t, err);
}

// The fraction is always zero. A time read as 1000.9 is kept as 1000 and written back as 1000.0,
// so a copied time can be up to a second older than its source.
struct timespec toTimespec(const VelmoraFileTime &ft)
{
    struct timespec ts;
    ts.tv_sec = (time_t)ft.m_unixTime;
    ts.tv_nsec = 0;
    return ts;
}

// which is 0 for created, 1 for modified and anything else for accessed. This is not the field
// order of Times.
bool handleTime(VelmoraHandle &h, int which, VelmoraFileTime &out, const char *msg, LogBase *log)
{
    Times t;
    int err = 0;
    if (!readFdTimes(h, t, err)) {
        // A handle that is not open fails without a log entry; only a failure on an open one is
        // logged.
        if (log && h.isHandleOpen()) {
            log->LogError(msg);
            OsError::logErrno(log, err);
        }
        return false;
    }
    setFt(out, which == 0 ? t.created : which == 1 ? t.modified : t.accessed);
    return true;
}

} // namespace

bool VelmoraHandle::getFileCreateTime(VelmoraFileTime &out, LogBase *log)
{
    return handleTime(*this, 0, out, "Failed to get file create time.", log);
}

bool VelmoraHandle::getFileLastModTime(VelmoraFileTime &out, LogBase *log)
{
    return handleTime(*this, 1, out, "Failed to get file last modification time.", log);
}

bool VelmoraHandle::getFileLastAccess(VelmoraFileTime &out, LogBase *log)
{
    return handleTime(*this, 2, out, "Failed to get file last access time.", log);
}

bool VelmoraHandle::getFileLastModSysTime(VelmoraSysTime &out, LogBase *log)
{
    VelmoraFileTime ft;
    if (!getFileLastModTime(ft, log))
        return false;
    ft.toSystemTime_gmt(out);
    return true;
}

// One statx call supplies all three values, so they belong to the same moment. On failure the
// outputs stay unchanged and nothing is logged.
bool VelmoraHandle::getFileTime(VelmoraFileTime &created, VelmoraFileTime &accessed, VelmoraFileTime &modified)
{
    Times t;
    int err = 0;
    if (!readFdTimes(*this, t, err))
        return false;
    setFt(created, t.created);
    setFt(accessed, t.accessed);
    setFt(modified, t.modified);
    return true;
}

bool VelmoraHandle::setFileTimeByHandle(VelmoraFileTime &t, LogBase *log)
{
    return setFileTimeByHandle3(t, t, t, log);
}

// Only access and modification times are written, since futimens has no slot for a birth time;
// created has no effect.
bool VelmoraHandle::setFileTimeByHandle3(VelmoraFileTime &created, VelmoraFileTime &accessed,
                                         VelmoraFileTime &modified, LogBase *log)
{
    (void)created;
    int fd = anyFd();
    if (fd < 0) {
        if (log)
            log->LogError("Cannot set file time because file is not open.");
        return false;
    }
    // Buffered data must go out first: a later flush would write to the file and replace the
    // modification time set below.
    if (m_fp)
        fflush(m_fp);
    // futimens expects access time first, then modification time; swapping them would compile and
    // set the wrong ones.
    struct timespec ts[2] = {toTimespec(accessed), toTimespec(modified)};
    if (futimens(fd, ts) != 0) {
        int err = errno;
        if (log) {
            log->LogError("Failed to set file time.");
            OsError::logErrno(log, err);
        }
        return false;
    }
    return true;
}

// ---------------- by path ----------------

namespace {

// An empty converted path fails silently, while a failed statx is logged with the path.
bool pathTimes(XString &path, Times &t, LogBase *log)
{
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    if (p.getSize() == 0)
        return false;
    int err = 0;
    // Flags of 0 follow symbolic links, so the times are those of the target. Relative paths start
    // from the current directory.
    if (!readTimes(AT_FDCWD, p.getString(), 0, t, err)) {
        if (log) {
            log->LogError("Failed to get file times.");
            log->LogData("filePath", p.getString());
            OsError::logErrno(log, err);
        }
        return false;
    }
    return true;
}

} // namespace

// One object serves as all three times, which works because setFileTimeGmt_3 only reads them.
bool FileSys::setFileTimeGmt(XString &path, VelmoraFileTime &t, LogBase *log)
{
    return setFileTimeGmt_3(path, t, t, t, log);
}

bool FileSys::setFileTimeGmt_3(XString &path, VelmoraFileTime &created, VelmoraFileTime &accessed,
                               VelmoraFileTime &modified, LogBase *log)
{
    (void)created;
    StringBuffer p;
    _vmFilePath::toOsPath(path, p);
    if (p.getSize() == 0)
        return false;
    struct timespec ts[2] = {toTimespec(accessed), toTimespec(modified)};
    // Follows symbolic links as pathTimes does, so setting and then reading a path concern the
    // same file.
    if (utimensat(AT_FDCWD, p.getString(), ts, 0) != 0) {
        int err = errno;
        if (log) {
            log->LogError("Failed to set file time.");
            log->LogData("filePath", p.getString());
            OsError::logErrno(log, err);
        }
        return false;
    }
    return true;
}

// On failure out keeps its previous value, as in the two getters that follow, so callers must
// check the result.
bool FileSys::GetFileCreateTimeGmt(XString &path, VelmoraFileTime &out, LogBase *log)
{
    Times t;
    if (!pathTimes(path, t, log))
        return false;
    setFt(out, t.created);
    return true;
}

bool FileSys::GetFileLastModTimeGmt(XString &path, VelmoraFileTime &out, LogBase *log)
{
    Times t;
    if (!pathTimes(path, t, log))
        return false;
    setFt(out, t.modified);
    return true;
}

bool FileSys::GetFileLastAccessGmt(XString &path, VelmoraFileTime &out, LogBase *log)
{
    Times t;
    if (!pathTimes(path, t, log))
        return false;
    setFt(out, t.accessed);
    return true;
}

// Returns 0 for a failure as well as for a time at or before 1970, so 0 cannot be told apart from
// an error without the log.
unsigned FileSys::fileLastModUnix32(XString &path, LogBase *log)
{
    Times t;
    if (!pathTimes(path, t, log))
        return 0;
    if (t.modified < 0)
        return 0;
    // Clamped because the cast would wrap: 4294967296 would come out as 0, which reads as a
    // failure.
    if (t.modified > 0xFFFFFFFFLL)
        return 0xFFFFFFFFu;
    return (unsigned)t.modified;
}

} // namespace velmora
