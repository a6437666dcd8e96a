/*
 * Reads and writes files through POSIX calls, in two styles: one-shot functions that open,
 * transfer and close within a single call, and a reader that keeps its descriptor open and serves
 * ranges from one cached buffer. Both use the same helpers, which restart calls interrupted by a
 * signal and loop over short transfers, so the caller gets the full count or a failure. The
 * one-shot functions save errno before close can overwrite it, because the log entry is written
 * after the descriptor is gone.
 */
#include "api/ApiFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// err is passed by value because the log calls ahead of strerror may change errno.
void logOsError(LogBase *log, const char *what, const char *path, int err)
{
    if (!log)
        return;
    log->LogError(what);
    log->LogData("filePath", path ? path : "");
    log->LogData("osError", strerror(err));
}

// O_CLOEXEC keeps the descriptor from leaking into programs started with exec. mode matters only
// when O_CREAT makes a new file.
int openRetry(const char *path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all n bytes, looping over short writes.
bool writeAll(int fd, const unsigned char *p, size_t n)
{
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // After a short write only the rest is sent: if 4 of 10 bytes went out, p moves on by 4
        // and n becomes 6.
        p += w;
        n -= (size_t)w;
    }
    return true;
}

// Reads exactly n bytes at offset (fewer only at the end of the file); the count read.
long long preadAll(int fd, unsigned char *p, size_t n, long long offset)
{
    size_t got = 0;
    while (got < n) {
        // pread takes its own offset, so the descriptor's file position is neither used nor moved.
        ssize_t r = ::pread(fd, p + got, n - got, (off_t)(offset + (long long)got));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // End of file is not an error here: asking for 100 bytes at offset 950 of a 1000-byte file
        // returns 50, and the caller compares the counts.
        if (r == 0)
            break;
        got += (size_t)r;
    }
    return (long long)got;
}

} // namespace

// The content is gathered in tmp and moved to out as the last step, so no failure path touches
// out.
bool _vmApiFiles::readWholeFile(const char *path, DataBuffer &out, LogBase *log)
{
    if (!path || !*path) {
        if (log)
            log->LogError("No file path.");
        return false;
    }
    int fd = openRetry(path, O_RDONLY, 0);
    if (fd < 0) {
        logOsError(log, "Failed to open file for reading.", path, errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = errno;
        ::close(fd);
        logOsError(log, "Not a regular file.", path, err ? err : EINVAL);
        return false;
    }
    // One buffer holds at most 4 GiB - 1 bytes; keep room for a terminator some callers add.
    if ((unsigned long long)st.st_size > 0xFFFFFF00ull) {
        ::close(fd);
        if (log) {
            log->LogError("File too large to load into memory.");
            log->LogDataInt64("fileSize", (long long)st.st_size);
        }
        return false;
    }
    DataBuffer tmp;
    // The cast loses nothing, as larger sizes were refused above.
    unsigned size = (unsigned)st.st_size;
    if (size && !tmp.ensureBuffer(size)) {
        ::close(fd);
        if (log)
            log->MemoryAllocFailed(1, size);
        return false;
    }
    long long got = size ? preadAll(fd, tmp.getBufAt(0), size, 0) : 0;
    int err = errno;
    ::close(fd);
    // A file that shrank after fstat gives a short count, logged as EIO because no call set an
    // error. Bytes added since then are not read.
    if (got < 0 || got != (long long)size) {
        logOsError(log, "Failed to read the entire file.", path, got < 0 ? err : EIO);
        return false;
    }
    tmp.setDataSize_CAUTION(size);
    // The secure flag belongs to the destination, so it is saved before the move and set again
    // after it.
    bool secure = out.getSecure();
    out.takeData(tmp);
    if (size == 0)
        out.clear();
    out.setSecure(secure);
    return true;
}

// The old content is lost as soon as the open succeeds, so a failed write leaves a partial file
// behind. With n 0 the result is an empty file.
bool _vmApiFiles::writeFile(const char *path, const void *data, unsigned n, LogBase *log)
{
    if (!path || !*path)
        return false;
    int fd = openRetry(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        logOsError(log, "Failed to create file.", path, errno);
        return false;
    }
    bool ok = n == 0 || (data && writeAll(fd, (const unsigned char *)data, n));
    int err = errno;
    // close can report a write error that the system had delayed, so it counts as a failure too.
    // An earlier error from writeAll is kept, being the first cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        logOsError(log, "Failed to write complete file.", path, err);
    return ok;
}

bool _vmApiFiles::appendFile(const char *path, const void *data, unsigned n, LogBase *log)
{
    if (n == 0)
        return true;
    if (!path || !*path || !data)
        return false;
    // With O_APPEND the system places each write at the current end, even if another process has
    // extended the file meanwhile.
    int fd = openRetry(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) {
        logOsError(log, "Failed to open file for appending.", path, errno);
        return false;
    }
    bool ok = writeAll(fd, (const unsigned char *)data, n);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        logOsError(log, "Failed to append to file.", path, err);
    return ok;
}

// ---------------------------------------------------------------------------------------------

_vmFileRangeReader::_vmFileRangeReader() : m_fd(-1), m_size(0), m_buf(nullptr), m_bufOffset(-1) {}

_vmFileRangeReader::~_vmFileRangeReader()
{
    closeFile();
}

// May be called repeatedly. The buffer has to go with the descriptor, otherwise the same offset in
// the next file would be answered with bytes of this one.
void _vmFileRangeReader::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    delete m_buf;
    m_buf = nullptr;
    m_bufOffset = -1;
}

bool _vmFileRangeReader::openFileUtf8(const char *path, LogBase &log)
{
    // The earlier file is closed before the path is checked, so a failed open leaves the reader
    // closed.
    closeFile();
    if (!path || !*path) {
        log.LogError("Failed to set MemoryData from file.");
        log.LogData("filePath", "");
        return false;
    }
    int fd = openRetry(path, O_RDONLY, 0);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        log.LogError("Failed to set MemoryData from file.");
        log.LogData("filePath", path);
        return false;
    }
    m_fd = fd;
    // The size is taken once, at opening; later growth does not show in getSize64.
    m_size = (long long)st.st_size;
    return true;
}

long long _vmFileRangeReader::getSize64() const
{
    return m_fd >= 0 ? m_size : 0;
}

const unsigned char *_vmFileRangeReader::getMemData64(long long offset, unsigned n, LogBase &log)
{
    if (m_fd < 0 || n == 0 || offset < 0)
        return nullptr;
    // After 100 bytes were read at 4096, a request for 20 at 4096 is served from the buffer, while
    // 20 at 4100 reads the file again.
    if (m_buf && m_bufOffset == offset && n <= m_buf->getSize())
        return m_buf->getData2();
    if (!m_buf) {
        m_buf = new (std::nothrow) DataBuffer();
        if (!m_buf)
            return nullptr;
    }
    // Invalidates the cache before the buffer is reused. If the allocation or read fails, -1 stays
    // and matches no request, since negative offsets are refused above.
    m_bufOffset = -1;
    m_buf->clear();
    if (!m_buf->ensureBuffer(n)) {
        log.MemoryAllocFailed(2, n);
        return nullptr;
    }
    long long got = preadAll(m_fd, m_buf->getBufAt(0), n, offset);
    if (got != (long long)n) {
        log.LogError("File access error: did not read full requested amount of data.");
        return nullptr;
    }
    m_buf->setDataSize_CAUTION(n);
    m_bufOffset = offset;
    return m_buf->getData2();
}

} // namespace velmora
