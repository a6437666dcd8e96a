// File and directory entries.
#include "zip/ZipEntryFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "system/DataOutput.h"
#include "zip/ZipSystem.h"

namespace velmora {

// Builds archive entries from paths on disk or from a bare name, and hands over their bytes when
// asked. createFileZipEntry settles type, size, mode, DOS time and compression method at once, but
// keeps just the path of the data. readFileData opens that path again later, so the bytes it
// returns may differ from the size recorded earlier. _inflateToOutput gathers the whole content in
// memory through readFileData before it writes anything.
ZipEntryFile::ZipEntryFile() : m_fileSize(0), m_unixMode(0100644), m_compressionMethod(8) {}

ZipEntryFile::~ZipEntryFile() {}

// Packs local time into the two DOS words, with seconds halved to fit five bits. 2024-03-15
// 13:45:31 gives date (44 << 9) | (3 << 5) | 15 = 0x586F and time (13 << 11) | (45 << 5) | 15 =
// 0x6DAF.
static void dosTimeFromUnix(time_t t, uint16_t &dosDate, uint16_t &dosTime)
{
    struct tm tmv;
    // DOS years count from 1980, so an earlier or unconvertible time becomes 1 January 1980,
    // midnight.
    if (!localtime_r(&t, &tmv) || tmv.tm_year < 80) {
        dosDate = (uint16_t)((0 << 9) | (1 << 5) | 1);
        dosTime = 0;
        return;
    }
    dosDate = (uint16_t)(((tmv.tm_year - 80) << 9) | ((tmv.tm_mon + 1) << 5) | tmv.tm_mday);
    dosTime = (uint16_t)((tmv.tm_hour << 11) | (tmv.tm_min << 5) | (tmv.tm_sec / 2));
}

ZipEntryFile *ZipEntryFile::createFileZipEntry(ZipSystem *zs, uint32_t zipId, const char *nameUtf8,
                                               const char *localPath, bool isDir, LogBase &log)
{
    if (!zs || !nameUtf8)
        return nullptr;
    struct stat st;
    bool haveStat = false;
    if (localPath) {
        if (stat(localPath, &st) != 0) {
            log.LogError("Cannot examine the file to add.");
            log.LogData("path", localPath);
            return nullptr;
        }
        haveStat = true;
        // What is on disk overrides the caller's isDir.
        isDir = S_ISDIR(st.st_mode);
        if (!isDir && !S_ISREG(st.st_mode)) {
            log.LogError("Not a regular file or directory.");
            log.LogData("path", localPath);
            return nullptr;
        }
    }
    ZipEntryFile *e = new (std::nothrow) ZipEntryFile();
    if (!e)
        return nullptr;
    e->bindZipSystem(zs, zipId);
    e->m_entryType = isDir ? 4 : 1;
    XString name;
    name.setFromUtf8(nameUtf8);
    e->put_FileName(name);
    if (localPath)
        e->m_localPath.setString(localPath);
    if (haveStat) {
        e->m_fileSize = isDir ? 0 : (long long)st.st_size;
        e->m_unixMode = st.st_mode & 07777;
        e->m_unixMode |= isDir ? 040000 : 0100000;
        dosTimeFromUnix(st.st_mtime, e->m_dosDate, e->m_dosTime);
    } else {
        e->m_unixMode = isDir ? 040755 : 0100644;
        dosTimeFromUnix(time(nullptr), e->m_dosDate, e->m_dosTime);
    }
    e->m_hasDosDateTime = true;
    e->m_compressionLevel = (uint8_t)(zs->m_compressionLevel < 0 ? 0 : (zs->m_compressionLevel > 9 ? 9 : zs->m_compressionLevel));
    // Level 0 wins over the zipx method, so nothing is compressed at that level.
    if (e->m_compressionLevel == 0)
        e->m_compressionMethod = 0;
    else if (zs->m_zipx && zs->m_zipxMethod)
        e->m_compressionMethod = (uint8_t)zs->m_zipxMethod;
    if (!isDir) {
        const char *dot = strrchr(nameUtf8, '.');
        const char *slash = strrchr(nameUtf8, '/');
        // The dot must follow the last slash: "a.b/readme" has no extension. This test comes last
        // so that it overrides the method chosen above.
        if (dot && (!slash || dot > slash) && zs->isNoCompressExtension(dot + 1))
            e->m_compressionMethod = 0;
    }
    return e;
}

bool ZipEntryFile::readFileData(DataBuffer &out, bool &notFound, LogBase &log)
{
    notFound = false;
    if (m_entryType == 4 || m_localPath.getSize() == 0)
        return true;
    FILE *f = fopen(m_localPath.getString(), "rb");
    if (!f) {
        // errno is read before the log calls, which could change it.
        notFound = (errno == ENOENT);
        log.LogError(notFound ? "File not found." : "File cannot be read.");
        log.LogDataSb("path", m_localPath);
        return false;
    }
    unsigned char buf[65536];
    size_t n;
    bool ok = true;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        if (out.getSize() + n > 0xFFFFFFF0u || !out.append(buf, (unsigned)n)) {
            log.LogError("File too large to add.");
            ok = false;
            break;
        }
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    if (ok && ferror(f)) {
        log.LogError("Error reading the file.");
        ok = false;
    }
    fclose(f);
    return ok;
}

bool ZipEntryFile::_inflateToOutput(_vmOutput &out, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    (void)verbose;
    DataBuffer db;
    bool notFound = false;
    if (!readFileData(db, notFound, log))
        return false;
    return out.writeDbPM(db, pm, log);
}

} // namespace velmora
