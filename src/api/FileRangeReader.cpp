/*
 * Serves byte ranges of a regular file from one reused buffer. openFileUtf8 closes what was open
 * before and stores the descriptor and size, then getMemData64 reads ranges and returns pointers
 * into the buffer. Such a pointer holds until a later call refills the buffer, or the file is
 * closed or the object destroyed.
 */
#include "api/FileRangeReader.h"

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

int openRetry(const char *path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads exactly n bytes at offset (fewer only at the end of the file); the count read.
long long preadAll(int fd, unsigned char *p, size_t n, long long offset)
{
    size_t got = 0;
    while (got < n) {
        // pread may return fewer bytes than asked, so each pass continues at offset plus got.
        ssize_t r = ::pread(fd, p + got, n - got, (off_t)(offset + (long long)got));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        got += (size_t)r;
    }
    return (long long)got;
}

} // namespace

_vmFileRangeReader::_vmFileRangeReader() : m_fd(-1), m_size(0), m_buf(nullptr), m_bufOffset(-1) {}

_vmFileRangeReader::~_vmFileRangeReader()
{
    closeFile();
}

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
    closeFile();
    if (!path || !*path) {
        log.LogError("Failed to set MemoryData from file.");
        log.LogData("filePath", "");
        return false;
    }
    int fd = openRetry(path, O_RDONLY, 0);
    struct stat st;
    // A directory can also be opened for reading, so the file type is tested on the open
    // descriptor.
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
    // With 4096 bytes held from offset 0, a request for 100 at 0 is served from memory, but 100 at
    // 50 is read again.
    if (m_buf && m_bufOffset == offset && n <= m_buf->getSize())
        return m_buf->getData2();
    if (!m_buf) {
        m_buf = new (std::nothrow) DataBuffer();
        if (!m_buf)
            return nullptr;
    }
    // Marked as holding nothing before the refill, so a failed read cannot later pass for a cached
    // range.
    m_bufOffset = -1;
    m_buf->clear();
    if (!m_buf->ensureBuffer(n)) {
        log.MemoryAllocFailed(2, n);
        return nullptr;
    }
    long long got = preadAll(m_fd, m_buf->getBufAt(0), n, offset);
    // A range past the end fails as a whole: 20 bytes at offset 90 of a 100-byte file yield 10,
    // hence null.
    if (got != (long long)n) {
        log.LogError("File access error: did not read full requested amount of data.");
        return nullptr;
    }
    m_buf->setDataSize_CAUTION(n);
    m_bufOffset = offset;
    return m_buf->getData2();
}

} // namespace velmora
