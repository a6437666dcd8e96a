// File helpers of the codecs (see CompressFiles.h).
#include "compress/CompressFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/LogBase.h"

namespace velmora {

bool CompressFileIn::open(const char *path, LogBase &log)
{
    close();
    if (!path || !*path) {
        log.LogError("No file path.");
        return false;
    }
    m_f = fopen(path, "rb");
    if (!m_f) {
        log.LogError("Failed to open file.");
        log.LogData("filePath", path);
        return false;
    }
    return true;
}

bool CompressFileIn::read(unsigned char *buf, unsigned max, unsigned &n, LogBase &log)
{
    n = 0;
    if (!m_f)
        return false;
    size_t got = fread(buf, 1, max, m_f);
    if (got < max && ferror(m_f)) {
        log.LogError("Failed to read file.");
        return false;
    }
    n = (unsigned)got;
    return true;
}

void CompressFileIn::close()
{
    if (m_f)
        fclose(m_f);
    m_f = nullptr;
}

CompressFileOut::~CompressFileOut()
{
    if (m_f)
        fclose(m_f);
    if (!m_committed && m_temp.getSize())
        unlink(m_temp.getString());
}

namespace {

// The process's umask, read without changing it (umask(2) can only be read by setting it,
// which would leave other threads creating files under a wrong mask meanwhile).
bool currentUmask(mode_t &out)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return false;
    char line[256];
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) {
        if (strncmp(line, "Umask:", 6) == 0) {
            out = (mode_t)(strtoul(line + 6, nullptr, 8) & 0777);
            found = true;
        }
    }
    fclose(f);
    return found;
}

} // namespace

bool CompressFileOut::create(const char *destPath, LogBase &log)
{
    if (!destPath || !*destPath) {
        log.LogError("No output file path.");
        return false;
    }
    m_dest.clear();
    m_temp.clear();
    if (!m_dest.append(destPath) || !m_temp.append(destPath) || !m_temp.append(".tmpXXXXXX")) {
        log.LogError("Out of memory.");
        return false;
    }
    // mkstemp edits the template in place; work on a private copy of the bytes.
    unsigned n = m_temp.getSize();
    char *tmpl = new (std::nothrow) char[n + 1];
    if (!tmpl) {
        log.LogError("Out of memory.");
        return false;
    }
    memcpy(tmpl, m_temp.getString(), n + 1);
    int fd = mkstemp(tmpl);
    m_temp.clear();
    m_temp.append(tmpl);
    delete[] tmpl;
    if (fd < 0) {
        m_temp.clear();
        log.LogError("Failed to create output file.");
        log.LogData("filePath", destPath);
        return false;
    }
    m_f = fdopen(fd, "wb");
    if (!m_f) {
        ::close(fd);
        unlink(m_temp.getString());
        m_temp.clear();
        log.LogError("Failed to create output file.");
        return false;
    }
    // Before the first byte, the temporary file takes the mode the result will have: that of
    // the file it replaces, or for a new file the usual 0666 under the umask. mkstemp made it
    // private, which it stays when neither can be told.
    struct stat st;
    mode_t um = 0;
    if (stat(destPath, &st) == 0 && S_ISREG(st.st_mode))
        fchmod(fd, st.st_mode & 07777);
    else if (currentUmask(um))
        fchmod(fd, 0666 & ~um);
    return true;
}

void CompressFileOut::copyModeFrom(const char *path)
{
    struct stat st;
    if (m_f && path && stat(path, &st) == 0)
        fchmod(fileno(m_f), st.st_mode & 07777);
}

bool CompressFileOut::commit(LogBase &log)
{
    if (!m_f)
        return false;
    bool ok = fflush(m_f) == 0;
    ok = (fclose(m_f) == 0) && ok;
    m_f = nullptr;
    if (!ok) {
        log.LogError("Failed to write output file.");
        return false;
    }
    if (rename(m_temp.getString(), m_dest.getString()) != 0) {
        log.LogError("Failed to rename the temporary file over the output file.");
        log.LogData("tmpFile", m_temp.getString());
        log.LogData("destFile", m_dest.getString());
        return false;
    }
    m_committed = true;
    return true;
}

} // namespace velmora
