#include "system/OsError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "system/Psdk.h"

namespace velmora {

void OsError::errnoText(int err, char *buf, unsigned n)
{
    if (!buf || n == 0)
        return;
    PsdkWin32::formatMessage(err, buf, n);
}

void OsError::logErrno(LogBase *log, int err)
{
    if (!log)
        return;
    char text[200];
    errnoText(err, text, sizeof(text));
    char line[260];
    snprintf(line, sizeof(line), "errno %d: %s", err, text);
    log->LogData("osErrorInfo", line);
}

int OsError::errorClass(int err, const char *path)
{
    switch (err) {
    case 0:
        return kNoError;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:  // a directory opened as a file: the Windows call denies access
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EAGAIN:
        return kLockedOrDenied;
    case ENOTDIR:
        return kPathNotFound;
    case ENOENT: {
        if (!path || !*path)
            return kOther;
        // The parent directory: everything before the last '/' ("/" for "/x", "." for "x").
        StringBuffer parent;
        parent.append(path);
        while (parent.getSize() > 1 && parent.lastChar() == '/')
            parent.shorten(1);
        const char *last = parent.findLastChar('/');
        if (!last)
            return kOther;  // the current directory exists
        unsigned cut = (unsigned)(last - parent.getString());
        if (cut == 0)
            return kOther;  // parent is "/"
        parent.chopAt(cut);
        struct stat st;
        if (stat(parent.getString(), &st) == 0 && S_ISDIR(st.st_mode))
            return kOther;
        return kPathNotFound;
    }
    default:
        return kOther;
    }
}

} // namespace velmora
