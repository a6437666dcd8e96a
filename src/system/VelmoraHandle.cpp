#include "system/VelmoraHandle.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "system/OsError.h"

namespace velmora {

namespace {
std::atomic<VelmoraHandleIoHook *> g_ioHook{nullptr};

void logPosition(LogBase *log, long long pos)
{
    if (log)
        log->LogDataInt64("position", pos);
}

void logError(LogBase *log, const char *msg)
{
    if (log)
        log->LogError(msg);
}
} // namespace

void VelmoraHandle::setIoHook(VelmoraHandleIoHook *hook)
{
    g_ioHook.store(hook);
}

VelmoraHandle::VelmoraHandle() : m_fp(nullptr), m_fd(-1) {}

VelmoraHandle::~VelmoraHandle()
{
    closeHandle();
}

VelmoraHandle *VelmoraHandle::createNewObject()
{
    return new (std::nothrow) VelmoraHandle();
}

int VelmoraHandle::anyFd() const
{
    if (m_fd >= 0)
        return m_fd;
    if (m_fp)
        return fileno(m_fp);
    return -1;
}

void VelmoraHandle::closeHandle()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fp) {
        fclose(m_fp);
        m_fp = nullptr;
    }
}

void VelmoraHandle::closeHandle2(LogBase &log)
{
    LogContextExitor ctx(log, "closeHandle");
    logHandle(log);
    closeHandle();
}

void VelmoraHandle::logHandle(LogBase &log)
{
    if (m_fd >= 0)
        log.LogDataInt64("fileDescriptor", m_fd);
    else if (!m_fp)
        log.LogInfo("fileDescriptor: none");
}

void VelmoraHandle::takeHandle(VelmoraHandle &other)
{
    if (&other == this)
        return;
    closeHandle();
    m_fd = other.m_fd;
    m_fp = other.m_fp;
    other.m_fd = -1;
    other.m_fp = nullptr;
}

void VelmoraHandle::takeFd(int fd)
{
    closeHandle();
    m_fd = fd;
}

void VelmoraHandle::takeFp(void *fp)
{
    closeHandle();
    m_fp = static_cast<FILE *>(fp);
}

bool VelmoraHandle::readBytesToBuf32_inner(unsigned char *buf, unsigned n, unsigned &nRead, bool &eof,
                                           LogBase *log)
{
    nRead = 0;
    if (!buf || n == 0) {
        logError(log, "NULL buf or bufSize");
        return false;
    }
    if (VelmoraHandleIoHook *h = g_ioHook.load())
        h->readCall(n);
    if (m_fd >= 0) {
        for (;;) {
            ssize_t r = ::read(m_fd, buf, n);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                int err = errno;
                logError(log, "Failed to read from file.");
                OsError::logErrno(log, err);
                return false;
            }
            if (r == 0)
                eof = true;
            nRead = (unsigned)r;
            return true;
        }
    }
    if (m_fp) {
        size_t r = fread(buf, 1, n, m_fp);
        nRead = (unsigned)r;
        if (r < n) {
            if (ferror(m_fp)) {
                int err = errno;
                logError(log, "Failed to read from file.");
                OsError::logErrno(log, err);
                clearerr(m_fp);
                return false;
            }
            eof = true;
        }
        return true;
    }
    logError(log, "No file is open.");
    return false;
}

bool VelmoraHandle::readBytesToBuf32(void *buf, unsigned n, unsigned &nRead, bool &eof, LogBase *log)
{
    nRead = 0;
    eof = false;
    if (!buf) {
        logError(log, "NULL buf pointer.");
        return false;
    }
    if (n == 0)
        return true;
    unsigned char *p = static_cast<unsigned char *>(buf);
    while (nRead < n) {
        unsigned want = n - nRead;
        if (want > kReadPiece)
            want = kReadPiece;
        unsigned got = 0;
        if (!readBytesToBuf32_inner(p + nRead, want, got, eof, log))
            return false;
        nRead += got;
        if (eof)
            return true;
    }
    return true;
}

bool VelmoraHandle::readBytesAt(long long pos, void *buf, unsigned n, unsigned &nRead, bool &eof, LogBase *log)
{
    nRead = 0;
    eof = false;
    if (!buf) {
        logError(log, "NULL buf pointer.");
        return false;
    }
    if (pos < 0) {
        logError(log, "Negative file offset.");
        return false;
    }
    if (m_fd < 0) {
        if (!setFilePointerAbsolute(pos, log))
            return false;
        return readBytesToBuf32(buf, n, nRead, eof, log);
    }
    unsigned char *p = static_cast<unsigned char *>(buf);
    while (nRead < n) {
        unsigned want = n - nRead;
        if (want > kReadPiece)
            want = kReadPiece;
        if (VelmoraHandleIoHook *h = g_ioHook.load())
            h->readCall(want);
        ssize_t r = ::pread(m_fd, p + nRead, want, (off_t)(pos + nRead));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            int err = errno;
            logError(log, "Failed to read from file.");
            OsError::logErrno(log, err);
            return false;
        }
        if (r == 0) {
            eof = true;
            return true;
        }
        nRead += (unsigned)r;
    }
    return true;
}

bool VelmoraHandle::writeFile64(const void *data, long long n, long long *nWritten, LogBase *log)
{
    if (!isHandleOpen()) {
        logError(log, "Failed to write because file is not open.");
        return false;
    }
    if (nWritten)
        *nWritten = 0;
    if (n <= 0)
        return n == 0;
    if (!data)
        return false;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    long long done = 0;
    while (done < n) {
        long long left = n - done;
        unsigned piece = left > (long long)kWritePiece ? kWritePiece : (unsigned)left;
        if (VelmoraHandleIoHook *h = g_ioHook.load())
            h->writeCall(piece);
        if (m_fd >= 0) {
            unsigned off = 0;
            while (off < piece) {
                ssize_t w = ::write(m_fd, p + done + off, piece - off);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    int err = w < 0 ? errno : EIO;
                    if (log) {
                        LogContextExitor ctx(*log, "WriteFileError");
                        OsError::logErrno(log, err);
                    }
                    if (nWritten)
                        *nWritten = done + off;
                    return false;
                }
                off += (unsigned)w;
            }
        } else {
            if (fwrite(p + done, piece, 1, m_fp) != 1) {
                logError(log, "fwrite failed.");
                return false;
            }
        }
        done += piece;
        if (nWritten)
            *nWritten = done;
    }
    return true;
}

bool VelmoraHandle::setFilePointerAbsolute(long long pos, LogBase *log)
{
    if (m_fd >= 0) {
        if (lseek(m_fd, (off_t)pos, SEEK_SET) == (off_t)-1) {
            int err = errno;
            OsError::logErrno(log, err);
            logError(log, "Failed to SetFilePointer to absolute file position");
            logPosition(log, pos);
            return false;
        }
        return true;
    }
    if (m_fp) {
        if (fseeko(m_fp, (off_t)pos, SEEK_SET) != 0) {
            logError(log, "Failed to fseek to absolute file position");
            logPosition(log, pos);
            return false;
        }
        return true;
    }
    return false;
}

bool VelmoraHandle::setFilePointerRelative(long long d, LogBase *log, bool fromEnd)
{
    int whence = fromEnd ? SEEK_END : SEEK_CUR;
    if (m_fd >= 0) {
        if (lseek(m_fd, (off_t)d, whence) == (off_t)-1) {
            int err = errno;
            logError(log, "Failed to SetFilePointer to relative file position");
            OsError::logErrno(log, err);
            logPosition(log, d);
            return false;
        }
        return true;
    }
    if (m_fp) {
        if (fseeko(m_fp, (off_t)d, whence) != 0) {
            logError(log, "Failed to fseek to relative file position");
            logPosition(log, d);
            return false;
        }
        return true;
    }
    return false;
}

bool VelmoraHandle::setFilePointerToEnd(LogBase *log)
{
    if (m_fd >= 0) {
        if (lseek(m_fd, 0, SEEK_END) == (off_t)-1) {
            int err = errno;
            logError(log, "Failed to SetFilePointer to end of file.");
            OsError::logErrno(log, err);
            return false;
        }
        return true;
    }
    if (m_fp) {
        if (fseeko(m_fp, 0, SEEK_END) != 0) {
            logError(log, "Failed to fseek to end of file");
            return false;
        }
        return true;
    }
    return false;
}

long long VelmoraHandle::ftell64(LogBase *log)
{
    if (m_fd >= 0) {
        off_t p = lseek(m_fd, 0, SEEK_CUR);
        if (p == (off_t)-1) {
            int err = errno;
            logError(log, "Failed to get file position (2)");
            OsError::logErrno(log, err);
            return -1;
        }
        return (long long)p;
    }
    if (m_fp) {
        off_t p = ftello(m_fp);
        if (p == (off_t)-1) {
            int err = errno;
            logError(log, "Failed to get file position (2)");
            OsError::logErrno(log, err);
            return -1;
        }
        return (long long)p;
    }
    return -1;
}

unsigned VelmoraHandle::ftell32(LogBase *log)
{
    if (!isHandleOpen())
        return 0xFFFFFFFFu;
    long long p = ftell64(log);
    if (p < 0) {
        logError(log, "Failed to get file position");
        return 0xFFFFFFFFu;
    }
    return (unsigned)((unsigned long long)p & 0xFFFFFFFFULL);
}

long long VelmoraHandle::fileSize64(LogBase *log)
{
    int fd = m_fd;
    if (fd < 0 && m_fp) {
        fflush(m_fp);
        fd = fileno(m_fp);
    }
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        OsError::logErrno(log, err);
        logError(log, "Failed to get file size (64)");
        return -1;
    }
    return (long long)st.st_size;
}

unsigned VelmoraHandle::fileSize32(LogBase *log)
{
    if (!isHandleOpen())
        return 0xFFFFFFFFu;
    long long sz = fileSize64(nullptr);
    if (sz < 0 || (sz & 0xFFFFFFFFLL) == 0xFFFFFFFFLL) {
        logError(log, "Failed to get file size (32)");
        return 0xFFFFFFFFu;
    }
    return (unsigned)((unsigned long long)sz & 0xFFFFFFFFULL);
}

bool VelmoraHandle::truncate(long long size, LogBase *log)
{
    if (size < 0) {
        logError(log, "Failed to truncate file");
        logPosition(log, size);
        return false;
    }
    if (m_fd >= 0) {
        if (lseek(m_fd, (off_t)size, SEEK_SET) == (off_t)-1) {
            int err = errno;
            logError(log, "Failed to SetFilePointer to absolute file position");
            OsError::logErrno(log, err);
            logPosition(log, size);
            return false;
        }
        if (ftruncate(m_fd, (off_t)size) != 0) {
            int err = errno;
            logError(log, "Failed to SetEndOfFile");
            OsError::logErrno(log, err);
            logPosition(log, size);
            return false;
        }
        return true;
    }
    if (m_fp) {
        fflush(m_fp);
        if (ftruncate(fileno(m_fp), (off_t)size) != 0) {
            int err = errno;
            logError(log, "Failed to truncate file");
            OsError::logErrno(log, err);
            logPosition(log, size);
            return false;
        }
        return true;
    }
    return false;
}

bool VelmoraHandle::syncToDisk(LogBase *log)
{
    int fd = m_fd;
    if (fd < 0 && m_fp) {
        if (fflush(m_fp) != 0) {
            logError(log, "Failed to flush file");
            return false;
        }
        fd = fileno(m_fp);
    }
    if (fd < 0)
        return false;
    if (fsync(fd) != 0) {
        int err = errno;
        // Special files (pipes, terminals) cannot be synced; there is nothing to lose.
        if (err == EINVAL || err == EROFS)
            return true;
        logError(log, "Failed to sync file to disk");
        OsError::logErrno(log, err);
        return false;
    }
    return true;
}

// ---------------- FileAccess ----------------

FileAccess::FileAccess() : m_pos(0) {}

FileAccess::~FileAccess()
{
    m_handle.closeHandle();
}

void FileAccess::close()
{
    m_handle.closeHandle();
    m_pos = 0;
}

long long FileAccess::getSize64()
{
    return m_handle.fileSize64(nullptr);
}

bool FileAccess::setFilePointer64(long long pos, LogBase *log)
{
    // The reads below are positioned and leave the descriptor's offset alone, so the seek is
    // always made: a caller that reads through the descriptor afterwards finds it at pos.
    if (!m_handle.setFilePointerAbsolute(pos, log))
        return false;
    m_pos = pos;
    return true;
}

bool FileAccess::prepareAccess(long long pos, unsigned n, DataBuffer &out, LogBase *log, bool amap)
{
    if (!m_handle.isHandleOpen()) {
        if (amap && log)
            log->LogError("File handle is already closed.");
        return false;
    }
    if (pos < 0) {
        if (amap && log)
            log->LogError("Failed to set file pointer.");
        return false;
    }
    out.clear();
    if (!out.ensureBuffer(n ? n : 1)) {
        if (!amap && log)
            log->MemoryAllocFailed(0, n);
        return false;
    }
    if (!out.getData2()) {
        if (log)
            log->LogError("File access error: no data available.");
        return false;
    }
    return true;
}

bool FileAccess::access64_1(long long pos, unsigned n, DataBuffer &out, LogBase &log)
{
    if (!prepareAccess(pos, n, out, &log, false))
        return false;
    unsigned got = 0;
    bool eof = false;
    bool ok = m_handle.readBytesAt(pos, out.getData2(), n, got, eof, &log);
    m_pos = pos + got;
    out.setDataSize_CAUTION(got);
    if (!ok)
        return false;
    if (got < n) {
        log.LogError("File access error: did not read full requested amount of data.");
        return false;
    }
    return true;
}

bool FileAccess::access64_2(long long pos, unsigned n, DataBuffer &out, bool &eof, LogBase &log)
{
    eof = false;
    if (!prepareAccess(pos, n, out, &log, false))
        return false;
    unsigned got = 0;
    bool ok = m_handle.readBytesAt(pos, out.getData2(), n, got, eof, &log);
    m_pos = pos + got;
    out.setDataSize_CAUTION(got);
    return ok;
}

bool FileAccess::accessAMAP_64(long long pos, unsigned n, DataBuffer &out, LogBase &log)
{
    if (!prepareAccess(pos, n, out, &log, true))
        return false;
    unsigned got = 0;
    bool eof = false;
    bool ok = m_handle.readBytesAt(pos, out.getData2(), n, got, eof, &log);
    m_pos = pos + got;
    out.setDataSize_CAUTION(got);
    if (!ok) {
        log.LogError("Failed to read file bytes to buffer.");
        return false;
    }
    return true;
}

bool FileAccess::scanForLong_64(long long &pos, unsigned sig, DataBuffer &out)
{
    return scan(pos, sig, sig, false, out);
}

bool FileAccess::scanFor2Longs_64(long long &pos, unsigned sig1, unsigned sig2, DataBuffer &out)
{
    return scan(pos, sig1, sig2, true, out);
}

bool FileAccess::scan(long long &pos, unsigned sig1, unsigned sig2, bool two, DataBuffer &out)
{
    if (!m_handle.isHandleOpen())
        return false;
    if (pos < 0)
        return false;
    m_pos = pos;
    out.clear();
    unsigned char *buf = new (std::nothrow) unsigned char[kScanBufSize];
    if (!buf)
        return false;
    ByteArrayOwner owner(buf);
    long long bufStart = pos;  // file offset of buf[0]
    unsigned have = 0;
    bool found = false;
    for (;;) {
        unsigned got = 0;
        bool eof = false;
        bool ok = m_handle.readBytesAt(m_pos, buf + have, kScanBufSize - have, got, eof, nullptr);
        m_pos += got;
        have += got;
        if (!ok || have < 4)
            break;
        unsigned i = 0;
        for (; i + 4 <= have; ++i) {
            unsigned v = (unsigned)buf[i] | ((unsigned)buf[i + 1] << 8) | ((unsigned)buf[i + 2] << 16) |
                         ((unsigned)buf[i + 3] << 24);
            if (v == sig1 || (two && v == sig2)) {
                pos = bufStart + i;
                out.append(buf + i, 4);
                found = true;
                break;
            }
        }
        if (found)
            break;
        if (got == 0 || eof)
            break;
        // Keep the last 3 unexamined bytes: a signature may straddle two fills.
        unsigned keep = have - i;
        memmove(buf, buf + i, keep);
        bufStart += i;
        have = keep;
    }
    return found;
}

} // namespace velmora
