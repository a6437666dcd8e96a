// OsError: how the file layer reports an operating-system error (errno) to a log, and the
// three error classes that callers of the opens check.
#pragma once

namespace velmora {

class LogBase;

class OsError {
public:
    // Error classes of a failed open.
    enum { kNoError = 0, kLockedOrDenied = 1, kPathNotFound = 2, kOther = 3 };

    // Logs the data item "osErrorInfo" with "errno N: text" (nothing for a null log).
    static void logErrno(LogBase *log, int err);
    static void logErrno(LogBase &log, int err) { logErrno(&log, err); }
    // The class of an errno value for path: EACCES, EPERM, EROFS, ETXTBSY, EWOULDBLOCK and EISDIR
    // (a directory opened as a file) give 1 (exists but locked, in use or protected); ENOENT or ENOTDIR give 2 when a
    // directory on the way is missing (the parent of path is not a directory) and 3 when
    // only the file itself is missing; everything else gives 3. path may be null (ENOENT is
    // then class 3).
    static int errorClass(int err, const char *path);
    // The system's text for err into buf (NUL-terminated, at most n bytes).
    static void errnoText(int err, char *buf, unsigned n);
};

} // namespace velmora
