// Extraction of the archive object's entries into a directory: the selection pass (newer
// only, overwrite rule, name or wildcard, the caller's veto) and the extraction pass.
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringHelpers.h"
#include "system/VelmoraSysTime.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"
#include "zip/ZipEntry.h"
#include "zip/ZipExtractDir.h"
#include "zip/ZipSystem.h"

namespace velmora {

namespace {

bool nameMatches(const StringBuffer &name, XString *pattern, bool wildcard, bool caseSensitive)
{
    if (!pattern)
        return true;
    const char *pat = pattern->getUtf8();
    if (wildcard)
        return wildcardMatch(name.getString(), pat, caseSensitive);
    return caseSensitive ? name.equals(pat) : name.equalsIgnoreCase(pat);
}

// Whether the entry is newer than the file at its output path (no file: newer).
bool entryIsNewer(ZipEntryBase &e, ZipExtractDir &dir, const StringBuffer &name, bool into)
{
    StringBuffer rel;
    LogNull quiet;
    if (!dir.checkEntryPath(name.getString(), name.getSize(), rel, quiet))
        return true;
    if (into) {
        const char *slash = rel.findLastChar('/');
        if (slash) {
            StringBuffer leaf(slash + 1);
            rel.setString(leaf);
        }
    }
    long long fileSecs = 0;
    if (!dir.modTimeBelow(rel, fileSecs))
        return true;
    VelmoraSysTime t;
    e._get_LocalFileDateTime(t);
    return t.toUnixTime_gmt64() > fileSecs;
}

bool existsOnDisk(ZipExtractDir &dir, const StringBuffer &name, bool into)
{
    StringBuffer rel;
    LogNull quiet;
    if (!dir.checkEntryPath(name.getString(), name.getSize(), rel, quiet))
        return false;
    if (into) {
        const char *slash = rel.findLastChar('/');
        if (slash) {
            StringBuffer leaf(slash + 1);
            rel.setString(leaf);
        }
    }
    return dir.existsBelow(rel);
}

} // namespace

bool ClsZip::unzipFromBaseDir(XString &dirPath, bool into, XString *pattern, bool newerOnly, ProgressMonitorPtr &pmp,
                              int &count, LogBase &log)
{
    LogContextExitor ctx(log, "unzipFromBaseDir");
    ProgressMonitor *pm = pmp.getPm();
    ProgressEvent *pev = pm ? pm->getProgEvent_CAREFUL() : nullptr;
    bool wildcard = pattern && pattern->getUtf8Sb().containsChar('*');
    bool verbose = log.m_verboseLogging;
    if (pm && pm->abortCheck(log)) {
        log.LogError("Unzip aborted by application");
        return false;
    }
    ZipExtractDir dir;
    if (!dir.openBaseDir(dirPath, log))
        return false;
    ZipSystem &zs = *m_zipSystem;
    dir.setByteLimit((uint64_t)zs.m_maxExtractSize);
    int n = zs.numZipEntries();
    if (verbose)
        log.LogDataLong("numEntries", n);
    long long total = 0;
    StringBuffer name;
    for (int i = 0; i < n; ++i) {
        if (i % 50 == 0 && pm && pm->abortCheck(log)) {
            log.LogError("Unzip aborted by application");
            return false;
        }
        ZipEntryBase *e = zs.zipEntryAt((unsigned)i);
        if (!e || e->isEmpty())
            continue;
        name.clear();
        e->_get_FileNameUtf8(name);
        long long comp = e->_get_CompressedLength64(), size = e->_get_UncompressedLength64();
        bool isDir = e->_get_IsDirectory();
        e->setExcludedFlag(false);
        bool leaveOut = false;
        if (newerOnly && !isDir && !entryIsNewer(*e, dir, name, into)) {
            if (verbose)
                log.LogDataSb("excludeNotNewer", name);
            leaveOut = true;
        }
        if (!leaveOut && !zs.m_overwriteExisting && !isDir && existsOnDisk(dir, name, into)) {
            if (verbose)
                log.LogDataSb("excludeNoOverwrite", name);
            leaveOut = true;
        }
        if (leaveOut) {
            e->setExcludedFlag(true);
            if (pev) {
                pev->pevSkippedForUnzip(name.getString(), comp, size, isDir);
                pm->progressInfo("skippedForUnzip", name.getString());
            }
            continue;
        }
        if (!nameMatches(name, pattern, wildcard, zs.m_caseSensitive))
            continue;
        if (pev) {
            bool skip = false;
            pev->pevToBeUnzipped(name.getString(), comp, size, isDir, skip);
            if (skip) {
                e->setExcludedFlag(true);
                if (verbose)
                    log.LogDataSb("excludeByCallback", name);
                continue;
            }
        }
        if (!isDir)
            total += size;
    }
    log.LogDataInt64("totalSizeToUnzip", total);
    if (pm)
        pm->progressReset(total, log);

    bool allOk = true, aborted = false;
    for (int i = 0; i < n && !aborted; ++i) {
        ZipEntryBase *e = zs.zipEntryAt((unsigned)i);
        if (!e || e->isEmpty() || e->getExcludedFlag())
            continue;
        name.clear();
        e->_get_FileNameUtf8(name);
        if (!nameMatches(name, pattern, wildcard, zs.m_caseSensitive))
            continue;
        if (!e->_inflateToBaseDir(dir, into, zs.m_clearReadOnlyAttr, count, pm, log, verbose)) {
            allOk = false;
        } else if (pev) {
            bool abort = false;
            pev->pevFileUnzipped(name.getString(), e->_get_CompressedLength64(), e->_get_UncompressedLength64(),
                                 e->_get_IsDirectory(), abort);
            pm->progressInfo("fileUnzipped", name.getString());
            if (abort)
                aborted = true;
        }
        if (pm && pm->get_Aborted(log))
            aborted = true;
    }
    dir.finish(log);
    if (!aborted && pm)
        pm->consumeRemaining(log);
    return allOk;
}

bool ClsZip::UnzipCommon(const char *ctxName, XString &dirIn, XString *pattern, bool newerOnly, bool into,
                         ProgressEvent *pev, int &count)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, ctxName);
    if (pev)
        pev->pevUnzipBegin();
    XString dir;
    dir.copyFromX(dirIn);
    dir.trim2();
    if (dir.isEmpty())
        dir.setFromUtf8(".");
    count = 0;
    m_log.LogDataLong("oemCodePage", m_zipSystem->m_oemCodePage);
    m_log.LogDataX("unzipDir", dir);
    if (pattern)
        m_log.LogDataX("matchPattern", *pattern);
    m_log.LogDataBool("onlyNewer", newerOnly);
    m_log.LogDataBool("ignoreZipDirs", into);
    ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, 0);
    bool ok = unzipFromBaseDir(dir, into, pattern, newerOnly, pmp, count, m_log);
    m_log.LogDataLong("numUnzipped", count);
    if (!ok)
        m_log.LogError("Not all files extracted successfully.");
    logSuccessFailure(ok);
    if (pev)
        pev->pevUnzipEnd();
    return ok;
}

int ClsZip::Unzip(XString &dir, ProgressEvent *pev)
{
    int n = 0;
    return UnzipCommon("Unzip", dir, nullptr, false, false, pev, n) ? n : -1;
}

int ClsZip::UnzipInto(XString &dir, ProgressEvent *pev)
{
    int n = 0;
    return UnzipCommon("UnzipInto", dir, nullptr, false, true, pev, n) ? n : -1;
}

int ClsZip::UnzipNewer(XString &dir, ProgressEvent *pev)
{
    int n = 0;
    return UnzipCommon("UnzipNewer", dir, nullptr, true, false, pev, n) ? n : -1;
}

int ClsZip::UnzipMatching(XString &dir, XString &pattern, bool verbose, ProgressEvent *pev)
{
    (void)verbose;
    int n = 0;
    return UnzipCommon("UnzipMatching", dir, &pattern, false, false, pev, n) ? n : -1;
}

int ClsZip::UnzipMatchingInto(XString &dir, XString &pattern, bool verbose, ProgressEvent *pev)
{
    (void)verbose;
    int n = 0;
    return UnzipCommon("UnzipMatchingInto", dir, &pattern, false, true, pev, n) ? n : -1;
}

bool ClsZip::Extract(XString &dir, ProgressEvent *pev)
{
    int n = 0;
    return UnzipCommon("Extract", dir, nullptr, false, false, pev, n);
}

bool ClsZip::ExtractInto(XString &dir, ProgressEvent *pev)
{
    int n = 0;
    return UnzipCommon("ExtractInto", dir, nullptr, false, true, pev, n);
}

bool ClsZip::ExtractNewer(XString &dir, ProgressEvent *pev)
{
    int n = 0;
    return UnzipCommon("ExtractNewer", dir, nullptr, true, false, pev, n);
}

bool ClsZip::ExtractMatching(XString &dir, XString &pattern, ProgressEvent *pev)
{
    int n = 0;
    return UnzipCommon("ExtractMatching", dir, &pattern, false, false, pev, n);
}

bool ClsZip::ExtractMatchingInto(XString &dir, XString &pattern, ProgressEvent *pev)
{
    int n = 0;
    return UnzipCommon("ExtractMatchingInto", dir, &pattern, false, true, pev, n);
}

bool ClsZip::ExtractOne(ClsZipEntry &entry, XString &dir, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExtractOne");
    ZipEntryBase *e = entry.lookupEntry();
    ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, e ? e->_get_UncompressedLength64() : 0);
    bool ok = entry.extract(false, dir, pmp.getPm(), m_log);
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
