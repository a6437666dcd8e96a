// Safe extraction below one directory: descriptor-relative creation without following links.
#include "zip/ZipExtractDir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/LogBase.h"
#include "system/FileSys.h"
#include "system/VmFilePath.h"

namespace velmora {

static const unsigned kFdOutBuf = ZipFdOutput::kBufSize;

// ---------------- ZipFdOutput ----------------

ZipFdOutput::ZipFdOutput(int fd) : m_fd(fd), m_buf(nullptr), m_used(0), m_ownsBuf(true)
{
    m_buf = new (std::nothrow) unsigned char[kFdOutBuf];
}

ZipFdOutput::ZipFdOutput(int fd, unsigned char *borrowed) : m_fd(fd), m_buf(borrowed), m_used(0), m_ownsBuf(false)
{
    if (!m_buf) {
        m_buf = new (std::nothrow) unsigned char[kFdOutBuf];
        m_ownsBuf = true;
    }
}

ZipFdOutput::~ZipFdOutput()
{
    if (m_ownsBuf)
        delete[] m_buf;
}

static bool writeAll(int fd, const unsigned char *p, size_t n)
{
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}

bool ZipFdOutput::flushBuffer(LogBase &log)
{
    if (m_used == 0)
        return true;
    bool ok = writeAll(m_fd, m_buf, m_used);
    m_used = 0;
    if (!ok) {
        log.LogError("Failed to write to the output file.");
        log.LogData("osError", strerror(errno));
    }
    return ok;
}

bool ZipFdOutput::_writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    (void)io;
    if (!m_buf)
        return writeAll(m_fd, (const unsigned char *)data, n);
    if (m_used + n > kFdOutBuf && !flushBuffer(log))
        return false;
    if (n >= kFdOutBuf) {
        if (!writeAll(m_fd, (const unsigned char *)data, n)) {
            log.LogError("Failed to write to the output file.");
            return false;
        }
        return true;
    }
    memcpy(m_buf + m_used, data, n);
    m_used += n;
    return true;
}

bool ZipFdOutput::_finishOutput(_vmIoParams &io, LogBase &log)
{
    (void)io;
    return flushBuffer(log);
}

// ---------------- ZipExtractDir ----------------

ZipExtractDir::ZipExtractDir() : m_baseFd(-1), m_byteLimit(0), m_bytesWritten(0), m_limitLogged(false)
{
    m_dirPaths.setOwnsObjects(true);
}

ZipExtractDir::~ZipExtractDir()
{
    if (m_baseFd >= 0)
        ::close(m_baseFd);
}

unsigned char *ZipExtractDir::writeBuffer()
{
    if (m_writeBuf.getSize() < kFdOutBuf && !m_writeBuf.ensureBuffer(kFdOutBuf))
        return nullptr;
    m_writeBuf.setDataSize_CAUTION(kFdOutBuf);
    return m_writeBuf.getData2();
}

bool ZipExtractDir::chargeBytes(uint64_t n, LogBase &log)
{
    if (m_byteLimit && n > m_byteLimit - m_bytesWritten) {
        if (!m_limitLogged) {
            log.LogError("Extraction stopped: the bytes written would pass MaxExtractSize.");
            log.LogDataInt64("MaxExtractSize", (long long)m_byteLimit);
            log.LogDataInt64("bytesWritten", (long long)m_bytesWritten);
            m_limitLogged = true;
        }
        return false;
    }
    m_bytesWritten += n;
    return true;
}

bool ZipExtractDir::openBaseDir(XString &dir, LogBase &log)
{
    StringBuffer os;
    _vmFilePath::toOsPath(dir, os);
    if (os.getSize() == 0)
        os.setString(".");
    m_base.setString(os);
    struct stat st;
    if (::stat(os.getString(), &st) != 0 && !DirAutoCreate::ensureDirUtf8(os.getString(), log)) {
        log.LogError("Failed to create the target directory.");
        log.LogDataSb("dir", os);
        return false;
    }
    m_baseFd = ::open(os.getString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_baseFd < 0) {
        log.LogError("Failed to open the target directory.");
        log.LogDataSb("dir", os);
        log.LogData("osError", strerror(errno));
        return false;
    }
    return true;
}

// Resolves a stored name into its elements (no empty, "." or ".." element left). Returns null,
// or the reason the name is unsafe: it is absolute, has a drive prefix, climbs above the
// target, holds a NUL byte, or hides a "." or ".." element behind blanks or line breaks. A name
// that resolves to no element at all ("./", "a/..") names the target directory itself.
static const char *resolveEntryPath(const char *name, unsigned n, ExtPtrArraySb &parts)
{
    if (!name || n == 0)
        return "empty name";
    if (memchr(name, 0, n))
        return "the name holds a NUL byte";
    if (name[0] == '/' || name[0] == '\\')
        return "absolute path";
    if (n >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))
        return "drive prefix";
    unsigned i = 0;
    while (i < n) {
        unsigned j = i;
        while (j < n && name[j] != '/' && name[j] != '\\')
            ++j;
        unsigned len = j - i;
        // An element that is "." or ".." once blanks, CR and LF are trimmed would be one for
        // other file layers: refused unless it is exactly that.
        unsigned a = i, b = j;
        while (a < b && (name[a] == ' ' || name[a] == '\t' || name[a] == '\r' || name[a] == '\n'))
            ++a;
        while (b > a && (name[b - 1] == ' ' || name[b - 1] == '\t' || name[b - 1] == '\r' || name[b - 1] == '\n'))
            --b;
        bool dotLike = (b - a == 1 && name[a] == '.') || (b - a == 2 && name[a] == '.' && name[a + 1] == '.');
        if (dotLike && b - a != len)
            return "a path element hides a \".\" or \"..\" behind blanks or line breaks";
        if (len == 0 || (len == 1 && name[i] == '.')) {
            // nothing
        } else if (len == 2 && name[i] == '.' && name[i + 1] == '.') {
            if (parts.getSize() == 0)
                return "the path leaves the target directory";
            delete parts.pop();
        } else {
            StringBuffer *sb = StringBuffer::createNewSB();
            if (!sb || !sb->appendN(name + i, len) || !parts.appendSb(sb)) {
                delete sb;
                return "out of memory";
            }
        }
        i = j + 1;
    }
    return nullptr;
}

bool ZipExtractDir::namesTargetItself(const char *name, unsigned n)
{
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    return resolveEntryPath(name, n, parts) == nullptr && parts.getSize() == 0;
}

bool ZipExtractDir::checkEntryPath(const char *name, unsigned n, StringBuffer &rel, LogBase &log)
{
    rel.clear();
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    const char *reason = resolveEntryPath(name, n, parts);
    // Only a directory entry may name the target itself (its callers pass over it first); a
    // file cannot be written there.
    if (!reason && parts.getSize() == 0)
        reason = "the path names the target directory itself";
    if (!reason) {
        for (int k = 0; k < parts.getSize(); ++k) {
            if (k)
                rel.appendChar('/');
            rel.append(*parts.sbAt(k));
        }
        // Second opinion: the library's join refuses a climb out of the directory.
        XString xdir, xpath, joined;
        xdir.setFromUtf8(m_base.getString());
        xpath.setFromUtf8N(name, (int)n);
        if (!_vmFilePath::CombineDirAndFilepath(xdir, xpath, joined))
            reason = "the path leaves the target directory";
    }
    if (reason) {
        rel.clear();
        log.LogError("Refusing to extract an entry with an unsafe path.");
        log.LogData("reason", reason);
        log.LogDataQP2("entryName", (const unsigned char *)name, n);
        return false;
    }
    return true;
}

int ZipExtractDir::openDirPath(const StringBuffer &rel, bool create, LogBase &log)
{
    if (m_baseFd < 0)
        return -1;
    int fd = ::dup(m_baseFd);
    if (fd < 0)
        return -1;
    const char *s = rel.getString();
    unsigned n = rel.getSize(), i = 0;
    StringBuffer elem;
    while (i < n) {
        unsigned j = i;
        while (j < n && s[j] != '/')
            ++j;
        elem.clear();
        elem.appendN(s + i, j - i);
        i = j + 1;
        if (elem.getSize() == 0)
            continue;
        int next = ::openat(fd, elem.getString(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, elem.getString(), 0777) != 0 && errno != EEXIST) {
                log.LogError("Failed to create directory.");
                log.LogDataSb("dirName", elem);
                log.LogData("osError", strerror(errno));
                ::close(fd);
                return -1;
            }
            next = ::openat(fd, elem.getString(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            int e = errno;
            if (e == ELOOP || e == ENOTDIR)
                log.LogError("A path element is a symbolic link or not a directory; not followed.");
            else
                log.LogError("Failed to open directory.");
            log.LogDataSb("dirName", elem);
            log.LogData("osError", strerror(e));
            ::close(fd);
            return -1;
        }
        ::close(fd);
        fd = next;
    }
    return fd;
}

int ZipExtractDir::openParentDir(const StringBuffer &rel, StringBuffer &leaf, LogBase &log)
{
    StringBuffer parent;
    parent.append(rel);
    const char *slash = rel.findLastChar('/');
    leaf.clear();
    if (slash) {
        unsigned pos = (unsigned)(slash - rel.getString());
        leaf.append(slash + 1);
        parent.shorten(rel.getSize() - pos);
    } else {
        leaf.append(rel);
        parent.clear();
    }
    return openDirPath(parent, true, log);
}

int ZipExtractDir::createFileAt(int dirFd, const char *leaf, LogBase &log)
{
    struct stat st;
    if (::fstatat(dirFd, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            log.LogError("A directory exists where the file is to be written.");
            return -1;
        }
        // Remove the old file or link: a link is never written through.
        if (::unlinkat(dirFd, leaf, 0) != 0) {
            log.LogError("Failed to delete the existing file.");
            log.LogData("osError", strerror(errno));
            return -1;
        }
    }
    int fd = ::openat(dirFd, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        log.LogError("Failed to create the output file.");
        log.LogData("osError", strerror(errno));
    }
    return fd;
}

bool ZipExtractDir::existsBelow(const StringBuffer &rel)
{
    long long t;
    return modTimeBelow(rel, t);
}

bool ZipExtractDir::modTimeBelow(const StringBuffer &rel, long long &secs)
{
    LogNull quiet;
    StringBuffer leaf;
    StringBuffer parent;
    parent.append(rel);
    const char *slash = rel.findLastChar('/');
    if (slash) {
        leaf.append(slash + 1);
        parent.shorten(rel.getSize() - (unsigned)(slash - rel.getString()));
    } else {
        leaf.append(rel);
        parent.clear();
    }
    int fd = openDirPath(parent, false, quiet);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstatat(fd, leaf.getString(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(fd);
    if (ok)
        secs = (long long)st.st_mtime;
    return ok;
}

void ZipExtractDir::noteDirTime(const StringBuffer &rel, long long unixSecs, int perms)
{
    if (!m_dirPaths.appendString(rel.getString()))
        return;
    const DirAttrs a = {unixSecs, perms};
    m_dirAttrs.append(&a, sizeof(a));
}

static int depthOf(const char *s)
{
    int d = 0;
    for (; s && *s; ++s)
        d += *s == '/';
    return d;
}

void ZipExtractDir::finish(LogBase &log)
{
    int n = m_dirPaths.getSize();
    if (n == 0)
        return;
    int maxDepth = 0;
    for (int i = 0; i < n; ++i) {
        int d = depthOf(m_dirPaths.strAt(i));
        if (d > maxDepth)
            maxDepth = d;
    }
    for (int depth = maxDepth; depth >= 0; --depth) {
        for (int i = 0; i < n; ++i) {
            StringBuffer *rel = m_dirPaths.sbAt(i);
            if (!rel || depthOf(rel->getString()) != depth)
                continue;
            int fd = openDirPath(*rel, false, log);
            if (fd < 0)
                continue;
            DirAttrs a;
            memcpy(&a, m_dirAttrs.getData2() + sizeof(DirAttrs) * (unsigned)i, sizeof(DirAttrs));
            struct timespec ts[2];
            ts[0].tv_sec = ts[1].tv_sec = (time_t)a.unixSecs;
            ts[0].tv_nsec = ts[1].tv_nsec = 0;
            ::futimens(fd, ts);
            if (a.perms >= 0 && ::fchmod(fd, (mode_t)a.perms) != 0) {
                log.LogError("Failed to set directory permissions");
                log.LogDataSb("dirName", *rel);
            }
            ::close(fd);
        }
    }
    m_dirPaths.removeAllObjects();
    m_dirAttrs.clear();
}

void ZipExtractDir::fullPath(const StringBuffer &rel, StringBuffer &out) const
{
    out.clear();
    out.append(m_base);
    if (out.getSize() && out.lastChar() != '/')
        out.appendChar('/');
    out.append(rel);
}

} // namespace velmora
