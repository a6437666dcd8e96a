// Opening an archive: the end record search (with the ZIP64 records) and the walk of the
// central directory, read in one piece and parsed in place.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "system/MemDataSource.h"
#include "system/Psdk.h"
#include "zip/ClsZip.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

namespace velmora {

static const unsigned kEndSearchWindow = 65536 + 1024;

bool ClsZip::getCentralDirLocations(LogBase &log)
{
    MemoryData *md = m_zipSystem ? m_zipSystem->getMappedZipMemory(m_zipId) : nullptr;
    if (!md) {
        log.LogError("No mapped zip (2)");
        return false;
    }
    m_endRecordOffset = m_zip64LocatorOffset = m_zip64EndOffset = 0;
    m_centralDirOffset = m_numCentralRecords = m_centralDirSize = 0;
    long long size = md->getSize64();
    if (size < 16) {
        log.LogError("Zip to small to be an actual .zip archive.");
        return false;
    }
    unsigned win = size < (long long)kEndSearchWindow ? (unsigned)size : kEndSearchWindow;
    long long winStart = size - win;
    const unsigned char *w = md->getMemData64(winStart, win, log);
    if (!w) {
        log.LogError("Failed to read end chunk.");
        return false;
    }
    // The signature nearest the end is the end record, unless it is an occurrence inside the
    // archive comment: then the first one further back whose comment reaches the end of the
    // archive, or whose central directory lies before it, is taken. With no such record the
    // nearest one stands.
    long long found = -1;
    if (win >= VMZ_EndOfDir2::kSize) {
        for (long long i = (long long)win - VMZ_EndOfDir2::kSize; i >= 0; --i) {
            if (w[i] != 'P' || w[i + 1] != 'K' || w[i + 2] != 5 || w[i + 3] != 6)
                continue;
            if (found < 0)
                found = i;
            long long pos = winStart + i;
            uint64_t cdEnd = (uint64_t)zipLe32(w + i + 16) + zipLe32(w + i + 12);
            bool commentFits = pos + 22 + zipLe16(w + i + 20) == size;
            bool dirBefore = cdEnd <= (uint64_t)pos || zipLe32(w + i + 16) == kZipAllOnes32;
            if (commentFits || dirBefore) {
                found = i;
                break;
            }
        }
    }
    if (found < 0) {
        log.LogError("Failed to find end-of-central-directory-record.");
        return false;
    }
    // Keep the end record: later reads reuse the image's window.
    unsigned char eocd[VMZ_EndOfDir2::kSize];
    memcpy(eocd, w + found, sizeof(eocd));
    m_endRecordOffset = winStart + found;

    unsigned char z64[56] = {};  // read only when haveZip64 (zeroed: the optimiser cannot see that)
    bool haveZip64 = false;
    if (m_endRecordOffset > 40) {
        const unsigned char *loc = md->getMemData64(m_endRecordOffset - 20, 20, log);
        if (!loc) {
            log.LogError("Failed to check for Zip64 end-of-central-dir-locator.");
            return false;
        }
        if (zipLe32(loc) == kZipSigZip64Locator) {
            log.LogInfo("Found Zip64 end-of-central-dir-locator.");
            m_zip64LocatorOffset = m_endRecordOffset - 20;
            uint64_t z64Off = zipLe64(loc + 8);
            const unsigned char *rec = nullptr;
            if (m_zip64LocatorOffset >= 56 && z64Off <= (uint64_t)m_zip64LocatorOffset - 56)
                rec = md->getMemData64((long long)z64Off, 56, log);
            if (!rec) {
                log.LogError("Failed to read the Zip64 end-of-central-dir-record.");
                return false;
            }
            if (zipLe32(rec) == kZipSigZip64End) {
                log.LogInfo("Found Zip64 end-of-central-dir-record.");
                m_zip64EndOffset = (long long)z64Off;
                memcpy(z64, rec, 56);
                haveZip64 = true;
            }
        }
    }
    unsigned onDisk = zipLe16(eocd + 8), total = zipLe16(eocd + 10);
    if (haveZip64 && onDisk == 0xFFFF) {
        m_numCentralRecords = (long long)zipLe64(z64 + 32);
        log.LogDataInt64("numCentralDirEntries64", m_numCentralRecords);
    } else {
        m_numCentralRecords = onDisk;
        log.LogDataLong("numCentralDirEntries", (long)onDisk);
        if (onDisk == 0 && total != 0) {
            m_numCentralRecords = total;
            log.LogDataLong("numTotal", (long)total);
        }
    }
    uint32_t dirSize32 = zipLe32(eocd + 12), dirOff32 = zipLe32(eocd + 16);
    if (haveZip64 && dirSize32 == kZipAllOnes32) {
        m_centralDirSize = (long long)zipLe64(z64 + 40);
        log.LogDataInt64("szCentralDir64", m_centralDirSize);
    } else {
        m_centralDirSize = dirSize32;
        log.LogDataInt64("szCentralDir", m_centralDirSize);
    }
    if (haveZip64 && dirOff32 == kZipAllOnes32) {
        m_centralDirOffset = (long long)zipLe64(z64 + 48);
        log.LogDataInt64("posCentralDir64", m_centralDirOffset);
    } else {
        m_centralDirOffset = dirOff32;
        log.LogDataInt64("posCentralDir", m_centralDirOffset);
    }
    if (m_numCentralRecords < 0 || m_centralDirSize < 0 || m_centralDirOffset < 0) {
        log.LogError("Invalid ZIP64 end-of-central-dir values.");
        return false;
    }
    unsigned commentLen = zipLe16(eocd + 20);
    if (commentLen) {
        log.LogDataLong("commentLen", (long)commentLen);
        const unsigned char *c = nullptr;
        if (m_endRecordOffset + 22 + commentLen <= size)
            c = md->getMemData64(m_endRecordOffset + 22, commentLen, log);
        if (!c) {
            log.LogError("Failed to read the zip file comment.");
            return false;
        }
        m_comment.clear();
        m_comment.appendN((const char *)c, commentLen);
        log.LogDataSb("comment", m_comment);
    }
    return true;
}

namespace {

// Where an entry's local header and data lie, from its central record: at least the 30-byte
// fixed header and the compressed data (the name and extra field lengths of the local header
// are not known without reading it, so the span is never larger than the real one).
struct EntrySpan {
    uint64_t start;
    uint64_t compressedSize;
    long long index;
    uint64_t end() const
    {
        const uint64_t len = (uint64_t)VMZ_FileHeader2::kSize + compressedSize;
        return len < compressedSize || start + len < start ? UINT64_MAX : start + len;
    }
};

// False, with the reason, when the local data of two entries overlap: several central
// records pointing at one local file, or one entry's data holding another's (the
// overlapping-entries zip bomb, where a few kilobytes extract to gigabytes). No archive a
// zip tool writes has overlapping entries; Info-ZIP and 7-Zip refuse such archives too.
bool entrySpansDisjoint(std::vector<EntrySpan> &spans, LogBase &log)
{
    std::sort(spans.begin(), spans.end(),
              [](const EntrySpan &a, const EntrySpan &b) { return a.start < b.start || (a.start == b.start && a.index < b.index); });
    for (size_t i = 1; i < spans.size(); ++i) {
        const EntrySpan &prev = spans[i - 1];
        if (spans[i].start < prev.end()) {
            log.LogError("Zip entries overlap: the local data of two entries share bytes of the archive.");
            log.LogDataInt64("index", prev.index);
            log.LogDataInt64("overlappingIndex", spans[i].index);
            log.LogDataInt64("localHeaderOffset", (long long)spans[i].start);
            return false;
        }
    }
    return true;
}

} // namespace

bool ClsZip::openFromMemData(MemoryData &md, ProgressMonitor *pm, LogBase &log)
{
    (void)pm;
    LogContextExitor ctx(log, "openFromMemData");
    CritSecExitor csList(m_zipSystem);
    if (!getCentralDirLocations(log)) {
        log.LogError("Failed to get central dir locations.");
        return false;
    }
    if (m_numCentralRecords <= 0) {
        m_zipSystem->initializeEncryptionProp(log);
        return true;
    }
    // The central directory lies between its offset and the ZIP64 end record (or the end
    // record); it is read in one piece, and every record must lie inside that piece, so a
    // hostile count or size can take no more memory than the archive itself holds.
    long long limit = m_zip64EndOffset ? m_zip64EndOffset : m_endRecordOffset;
    long long len = limit - m_centralDirOffset;
    if (m_centralDirOffset >= limit || len <= 0) {
        log.LogError("The central directory does not lie inside the archive.");
        log.LogDataInt64("posCentralDir", m_centralDirOffset);
        log.LogDataInt64("archiveSize", md.getSize64());
        return false;
    }
    if (len > 0x7FFFFFFFLL) {
        log.LogError("Central directory too large.");
        return false;
    }
    DataBuffer copy;
    const unsigned char *cd = md.getMemData64(m_centralDirOffset, (unsigned)len, log);
    if (!cd) {
        log.LogError("Failed to read the central directory.");
        return false;
    }
    if (md.isFileMode()) {
        // The file's window is reused by later reads.
        if (!copy.append(cd, (unsigned)len)) {
            log.LogError("Failed to read the central directory.");
            return false;
        }
        cd = copy.getData2();
    }
    bool verbose = log.m_verboseLogging;
    int codePage = m_zipSystem->m_oemCodePage;
    const int firstNew = m_zipSystem->numZipEntries();
    std::vector<EntrySpan> spans;
    uint64_t off = 0, total = (uint64_t)len;
    for (long long index = 0; index < m_numCentralRecords; ++index) {
        if (total - off < VMZ_DirectoryEntry2::kSize || zipLe32(cd + off) != kZipSigCentral) {
            // Past the records present (a count larger than the directory holds) or at a
            // record without its signature.
            log.LogError("Did not find central file header signature.");
            log.LogDataInt64("index", index);
            log.LogDataInt64("filePos", m_centralDirOffset + (long long)off);
            return false;
        }
        const unsigned char *rec = cd + off;
        unsigned recLen = VMZ_DirectoryEntry2::kSize + zipLe16(rec + 28) + zipLe16(rec + 30) + zipLe16(rec + 32);
        ZipEntryMapped *e = ZipEntryMapped::createNewMappedEntry(m_zipSystem, m_zipId, log);
        if (!e)
            return false;
        unsigned avail = total - off > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)(total - off);
        if (!e->takeCentralRecord(rec, avail, (uint64_t)m_centralDirOffset + off, codePage, log)) {
            delete e;
            log.LogDataInt64("index", index);
            return false;
        }
        if (ZipEntryInfo *info = e->entryInfo())
            spans.push_back(EntrySpan{info->m_localHeaderOffset, info->m_dirEntry.m_compressedSize, index});
        if (!m_zipSystem->insertZipEntry2(e))
            return false;
        if (verbose) {
            LogContextExitor pre(log, "preLoadEntryInfo");
            log.LogDataInt64("index", index);
            e->ensureLocalFileInfo(log);
        }
        off += recLen;
    }
    if (!entrySpansDisjoint(spans, log)) {
        // None of this archive's entries stays: extracting them would write the shared data
        // again for every entry that points into it.
        while (m_zipSystem->numZipEntries() > firstNew) {
            unsigned pos = (unsigned)m_zipSystem->numZipEntries() - 1;
            ZipEntryBase *last = m_zipSystem->zipEntryAt(pos);
            if (!last || !m_zipSystem->removeZipEntry2(last->getEntryId(), pos))
                break;
        }
        return false;
    }
    m_zipSystem->initializeEncryptionProp(log);
    return true;
}

bool ClsZip::openZip(XString &path, bool append, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "openZip");
    log.LogDataX("zipPath", path);
    log.LogDataLong("oemCodePage", m_zipSystem->m_oemCodePage);
    unsigned startTick = Psdk::getTickCount();
    m_endRecordOffset = m_zip64LocatorOffset = m_zip64EndOffset = 0;
    m_centralDirOffset = m_numCentralRecords = m_centralDirSize = 0;
    m_openedPath.clear();
    if (!append)
        m_zipSystem->clearZipSystem(log);
    m_fileName.copyFromX(path);
    MemoryData *md;
    {
        CritSecExitor csList(m_zipSystem);
        md = append ? m_zipSystem->appendMemData(m_zipId) : m_zipSystem->newMemoryData(m_zipId);
    }
    if (!md) {
        log.LogError("No mapped zip (4)");
        return false;
    }
    if (!md->setDataFromFileUtf8(path.getUtf8(), log))
        return false;
    if (!openFromMemData(*md, pm, log))
        return false;
    log.LogElapsedMs("timeToOpenMillisec", startTick);
    if (m_zipSystem->m_encryption != 0) {
        log.LogDataLong("encryption", m_zipSystem->m_encryption);
        log.LogDataLong("keyLength", m_zipSystem->m_encryptKeyLength);
    }
    return true;
}

bool ClsZip::openFromMemory(const unsigned char *data, unsigned n, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(this);
    if (n == 0 || !data) {
        log.LogError("Data length must be > 0");
        return false;
    }
    log.LogDataLong("oemCodePage", m_zipSystem->m_oemCodePage);
    unsigned char *copy = new (std::nothrow) unsigned char[(size_t)n + 32];
    if (!copy) {
        log.LogError("Failed to copy zip in-memory zip image.");
        log.LogDataUint32("numBytes", n);
        return false;
    }
    memcpy(copy, data, n);
    memset(copy + n, 0, 32);
    clearZip(log);
    MemoryData *md = m_zipSystem->newMemoryData(m_zipId);
    if (!md) {
        delete[] copy;
        return false;
    }
    md->setOwnership2(true);
    md->setDataFromMemory2(copy, n);
    if (!openFromMemData(*md, pm, log))
        return false;
    if (m_zipSystem->m_encryption != 0) {
        log.LogDataLong("encryption", m_zipSystem->m_encryption);
        log.LogDataLong("keyLength", m_zipSystem->m_encryptKeyLength);
    }
    return true;
}

bool ClsZip::OpenZip(XString &path, ProgressEvent *pev)
{
    (void)pev;
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenZip");
    if (path.getUtf8Sb().endsWith(".gz"))
        m_log.LogError("Warning: The .gz file extension indicates a GZip file format.  This is not the same format "
                       "as a .zip archive.  Gzip compressed files should be decompressed using Velmora.Gzip (or "
                       "VmGzip)");
    bool ok = openZip(path, false, nullptr, m_log);
    if (ok)
        m_openedPath.copyFromX(path);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::OpenFromMemory(DataBuffer &data, ProgressEvent *pev)
{
    (void)pev;
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenFromMemory");
    bool ok = openFromMemory(data.getData2(), data.getSize(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::OpenFromByteData(DataBuffer &data, ProgressEvent *pev)
{
    (void)pev;
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenFromByteData");
    bool ok = openFromMemory(data.getData2(), data.getSize(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::AppendZip(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendZip");
    m_log.LogDataX("zipPath", path);
    ClsZip *tmp = ClsZip::createNewCls();
    if (!tmp)
        return false;
    tmp->useZipSystem(m_zipSystem);
    bool ok = tmp->openZip(path, true, nullptr, m_log);
    tmp->deleteSelf();
    if (!ok)
        m_log.LogError("Failed to open zip.");
    return ok;
}

} // namespace velmora
