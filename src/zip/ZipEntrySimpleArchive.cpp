// How each kind of entry adds itself to a self-extractor's simple archive: data entries with
// their bytes, file entries from their file (directories as directory entries), and entries
// of an opened archive decoded first: into memory up to 40,000,000 bytes, through a temporary
// file in TempDir beyond that. Names use "/" between their parts.
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "system/FileDataSource.h"
#include "system/FileSys.h"
#include "system/OutputDataBuffer.h"
#include "system/OutputFile.h"
#include "system/IoParams.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"
#include "zip/SimpleArchive.h"
#include "zip/ZipEntry.h"
#include "zip/ZipEntryFile.h"
#include "zip/ZipSystem.h"

namespace velmora {

namespace {

const long long kMaxInMemory = 40000000;

// The entry's name with "/" separators; false (and the reason) without one.
bool archiveName(ZipEntryBase &e, StringBuffer &name, LogBase &log)
{
    name.clear();
    e._get_FileNameUtf8(name);
    name.replaceCharUtf8('\\', '/');
    if (name.getSize() == 0) {
        log.LogError("Zip entry has null filename.");
        return false;
    }
    return true;
}

// The fields of a wall-clock time as a FILETIME value (no zone conversion).
void wallClockFileTime(const VelmoraSysTime &st, VelmoraFileTime &ft)
{
    // Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
    long long y = st.m_year, m = st.m_month, d = st.m_day;
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = era * 146097 + doe - 719468;
    long long secs = days * 86400 + st.m_hour * 3600LL + st.m_minute * 60LL + st.m_second;
    long long ticks = (secs + VelmoraFileTime::kEpochOffsetSeconds) * 10000000LL;
    if (ticks < 0)
        ticks = 0;
    ft.setFileTime((unsigned)((unsigned long long)ticks >> 32), (unsigned)ticks);
}

} // namespace

bool ZipEntryBase::_appendToSimpleArchive(SimpleArchive &sa, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    (void)sa, (void)pm, (void)log, (void)verbose;
    return false;
}

bool ZipEntryData::_appendToSimpleArchive(SimpleArchive &sa, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    (void)pm, (void)verbose;
    StringBuffer name;
    if (!archiveName(*this, name, log))
        return false;
    return sa.AppendData(name.getString(), m_data.getData2(), m_data.getSize(), log);
}

bool ZipEntryFile::_appendToSimpleArchive(SimpleArchive &sa, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    (void)verbose;
    StringBuffer name;
    if (!archiveName(*this, name, log))
        return false;
    if (m_entryType == 4)
        return sa.AppendDir(name.getString(), log);
    return sa.AppendFile(m_localPath.getString(), name.getString(), pm, log);
}

bool ZipEntryMapped::_appendToSimpleArchive(SimpleArchive &sa, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    if (!ensureCentralDirInfo(log) || !ensureLocalFileInfo(log))
        return false;
    StringBuffer name;
    if (!archiveName(*this, name, log))
        return false;
    // The simple archive records local time: the entry's DOS fields as they stand.
    VelmoraSysTime st;
    _get_LocalFileDateTime(st);
    VelmoraFileTime ft;
    wallClockFileTime(st, ft);
    unsigned attrs = m_entryInfo->m_dirEntry.m_externalAttr & 0xFF;
    bool isDir = _get_IsDirectory();
    if (verbose) {
        log.LogDataSb("zipEntryFilename", name);
        log.LogDataLong("isDirectory", isDir ? 1 : 0);
    }
    if (isDir)
        return sa.AppendDir2(name.getString(), ft, attrs, log);
    if (_get_CompressedLength64() <= 0) {
        if (!sa.AppendData2(name.getString(), nullptr, 0, ft, attrs, pm, log)) {
            log.LogError("Failed to append an empty file.");
            return false;
        }
        return true;
    }
    if (_get_UncompressedLength64() <= kMaxInMemory) {
        DataBuffer content;
        OutputDataBuffer out(&content);
        if (!_inflateToOutput(out, nullptr, log, verbose)) {
            log.LogError("Failed to inflate to memory.");
            return false;
        }
        return sa.AppendData2(name.getString(), content.getData2(), content.getSize(), ft, attrs, pm, log);
    }
    StringBuffer tempPath;
    const char *tempDir = m_zipSystem ? m_zipSystem->m_tempDir.getString() : "";
    if (!FileSys::GetTempFilename3Utf8("vmSfxEntry.tmp", tempDir, tempPath, log)) {
        log.LogError("Failed to get temp filepath for archive");
        return false;
    }
    if (verbose)
        log.LogDataSb("tempFile", tempPath);
    bool ok = false;
    {
        OutputFile *f = OutputFile::createFileUtf8(tempPath.getString(), log);
        if (!f) {
            log.LogError("Failed to create output temp file.");
            FileSys::deleteFileUtf8(tempPath.getString(), nullptr);
            return false;
        }
        _vmIoParams io;
        ok = _inflateToOutput(*f, nullptr, log, verbose) && f->finishOutput(io, log);
        delete f;
        if (!ok)
            log.LogError("Failed to inflate to temp file.");
    }
    if (ok) {
        _vmFileDataSource src;
        if (!src.openDataSourceFileUtf8(tempPath.getString(), log)) {
            log.LogError("Failed to open temp file.");
            ok = false;
        } else if (!sa.AppendFromSource(name.getString(), src, ft, attrs, pm, log)) {
            log.LogError("Failed to append from source.");
            ok = false;
        }
    }
    FileSys::deleteFileUtf8(tempPath.getString(), nullptr);
    return ok;
}

} // namespace velmora
