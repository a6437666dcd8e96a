// The entry object: properties and the reading members.
#include "zip/ClsZipEntry.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsStream.h"
#include "api/ClsStringBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/Int32Size.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"
#include "system/OutputDataBuffer.h"
#include "system/VelmoraSysTime.h"
#include "zip/ZipEntry.h"
#include "zip/ZipExtractDir.h"
#include "zip/ZipSystem.h"

namespace velmora {

ClsZipEntry::ClsZipEntry() : m_zipSystem(nullptr), m_entryId(0), m_positionHint(0) { m_clsObjType = kClsZipEntry; }

ClsZipEntry::~ClsZipEntry()
{
    if (m_zipSystem)
        m_zipSystem->decRefCount();
    m_zipSystem = nullptr;
}

ClsZipEntry *ClsZipEntry::createNewCls() { return new (std::nothrow) ClsZipEntry(); }

ClsZipEntry *ClsZipEntry::createNewZipEntry(ZipSystem *zs, uint32_t entryId, unsigned position)
{
    if (!zs)
        return nullptr;
    ClsZipEntry *ze = zs->takeSpareEntry();
    if (ze)
        ze->m_log.refreshProcessSwitches();  // as a construction now would copy them
    else if (!(ze = new (std::nothrow) ClsZipEntry()))
        return nullptr;
    zs->incRefCount();
    ze->m_zipSystem = zs;
    ze->m_entryId = entryId;
    ze->m_positionHint = position;
    return ze;
}

bool ClsZipEntry::isAsHandedOut() const
{
    return checkObjectValidity() && getRefCount() == 1 && m_heartbeatMs.load(std::memory_order_relaxed) == 0 &&
           m_percentDoneScale.load(std::memory_order_relaxed) == 100 &&
           m_lastMethodSuccess.load(std::memory_order_relaxed) && m_log.isAsConstructed();
}

void ClsZipEntry::releaseFromHandle()
{
    if (!checkObjectValidity())
        return;
    ZipSystem *zs = m_zipSystem;
    // With one reference, the handle's, no other thread can reach the object: its state is
    // read and changed without its lock. A list with no other holder is about to go, and
    // keeps nothing.
    if (zs && isAsHandedOut() && zs->getRefCount() > 1) {
        m_zipSystem = nullptr;
        m_entryId = 0;
        m_positionHint = 0;
        if (zs->parkSpareEntry(this)) {
            // The object's reference now belongs to the slot; the list's goes (when that was
            // its last one after all, the list destroys the parked object with itself).
            zs->decRefCount();
            return;
        }
        m_zipSystem = zs;
    }
    deleteSelf();
}

ZipEntryBase *ClsZipEntry::lookupEntry()
{
    if (!m_zipSystem)
        return nullptr;
    return m_zipSystem->getZipEntry2(m_entryId, m_positionHint);
}

// ---------------- properties ----------------

bool ClsZipEntry::get_FileName(XString &out)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    StringBuffer sb;
    e->_get_FileNameUtf8(sb);
    out.setFromUtf8(sb.getString());
    return true;
}

void ClsZipEntry::put_FileName(XString &name)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (e) {
        e->put_FileName(name);
        m_zipSystem->invalidateNameIndex();
    }
}

bool ClsZipEntry::get_FileNameHex(XString &out)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    StringBuffer sb;
    e->_get_FileNameHex(sb);
    out.setFromUtf8(sb.getString());
    return true;
}

bool ClsZipEntry::get_Comment(XString &out)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    StringBuffer sb;
    e->_get_Comment(sb);
    out.setFromUtf8(sb.getString());
    return true;
}

void ClsZipEntry::put_Comment(XString &text)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (e)
        e->_put_Comment(text.getUtf8());
}

long long ClsZipEntry::get_CompressedLength64()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    return e ? e->_get_CompressedLength64() : 0;
}


int ClsZipEntry::get_CompressedLength() { return int32OrMinusOne(get_CompressedLength64()); }

void ClsZipEntry::get_CompressedLengthStr(XString &out)
{
    StringBuffer sb;
    sb.appendInt64(get_CompressedLength64());
    out.setFromUtf8(sb.getString());
}

long long ClsZipEntry::get_UncompressedLength64()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    return e ? e->_get_UncompressedLength64() : 0;
}

int ClsZipEntry::get_UncompressedLength() { return int32OrMinusOne(get_UncompressedLength64()); }

void ClsZipEntry::get_UncompressedLengthStr(XString &out)
{
    StringBuffer sb;
    sb.appendInt64(get_UncompressedLength64());
    out.setFromUtf8(sb.getString());
}

int ClsZipEntry::get_CompressionLevel()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    return e ? e->_get_CompressionLevel() : 0;
}

void ClsZipEntry::put_CompressionLevel(int level)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (e)
        e->_put_CompressionLevel(level);
}

int ClsZipEntry::get_CompressionMethod()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    return e ? e->_get_CompressionMethod() : 0;
}

void ClsZipEntry::put_CompressionMethod(int m)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (e)
        e->_put_CompressionMethod(m);
}

int ClsZipEntry::get_Crc()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    return e ? (int)e->_get_Crc() : 0;
}

int ClsZipEntry::get_EncryptionKeyLen()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    return e ? e->_get_EncryptionKeyLen() : 0;
}

bool ClsZipEntry::get_IsAesEncrypted()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    return e ? e->_get_IsAesEncrypted() : false;
}

bool ClsZipEntry::get_IsDirectory()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    return e ? e->_get_IsDirectory() : false;
}

int ClsZipEntry::get_EntryID()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    return e ? (int)e->getEntryId() : 0;
}

int ClsZipEntry::get_EntryType()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    return e ? e->m_entryType : 0;
}

bool ClsZipEntry::get_TextFlag()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    return e ? e->m_textFlag : false;
}

void ClsZipEntry::put_TextFlag(bool b)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (e) {
        e->m_textFlag = b;
        e->m_textFlagSet = true;
    }
}

bool ClsZipEntry::get_FileDateTime(VelmoraSysTime &out)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (!e) {
        out.clear();
        return false;
    }
    e->_get_LocalFileDateTime(out);
    return true;
}

void ClsZipEntry::put_FileDateTime(VelmoraSysTime &t)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (e)
        e->_put_LocalFileDateTime(t);
}

bool ClsZipEntry::get_FileDateTimeStr(XString &out)
{
    VelmoraSysTime t;
    if (!get_FileDateTime(t))
        return false;
    t.toGmtSysTime();
    t.getRfc822StringX(out);
    return true;
}

// ---------------- reading ----------------

bool ClsZipEntry::inflateToOutput(_vmOutput &out, ProgressMonitor *pm, LogBase &log)
{
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(log, "inflateToOutput");
    return e->_inflateToOutput(out, pm, log, log.m_verboseLogging);
}

// Whether the entry's content fits a memory buffer that already holds `held` bytes.
static bool fitsInMemory(ZipEntryBase &e, unsigned held, LogBase &log)
{
    long long size = e._get_UncompressedLength64();
    if (size >= 0 && (unsigned long long)size + held <= 0xFFFFFFFFull)
        return true;
    log.LogError("The entry is too large to inflate into memory.");
    log.LogDataInt64("uncompressedSize", size);
    return false;
}

bool ClsZipEntry::Inflate(DataBuffer &out, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    out.clearWithDeallocate();
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(*this, "Inflate");
    ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, e->_get_UncompressedLength64());
    OutputDataBuffer odb(&out);
    bool ok = fitsInMemory(*e, 0, m_log) && inflateToOutput(odb, pmp.getPm(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::UnzipToBd(DataBuffer &out, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnzipToBd");
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, e->_get_UncompressedLength64());
    unsigned before = out.getSize();
    OutputDataBuffer odb(&out);
    bool ok = fitsInMemory(*e, before, m_log) && inflateToOutput(odb, pmp.getPm(), m_log);
    if (!ok)
        out.shorten(out.getSize() - before);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::unzipText(const char *ctxName, int lineEndingMode, XString &charset, XString &out, bool replace,
                            ProgressEvent *pev)
{
    CritSecExitor cs(this);
    if (replace)
        out.clear();
    LogContextExitor ctx(*this, ctxName);
    ZipEntryBase *e = lookupEntry();
    if (!e) {
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, e->_get_UncompressedLength64());
    DataBuffer bytes;
    OutputDataBuffer odb(&bytes);
    bool ok = fitsInMemory(*e, 0, m_log) && inflateToOutput(odb, pmp.getPm(), m_log);
    if (ok) {
        if (m_log.m_verboseLogging)
            m_log.LogDataUint32("numBytesUnzipped", bytes.getSize());
        XString text;
        int cp = XString::charsetToCodePage(charset);
        if (cp == 65001 || charset.isEmpty())
            text.appendUtf8N((const char *)bytes.getData2(), bytes.getSize());
        else
            text.appendFromEncodingDb(bytes, charset.getUtf8());
        out.appendUtf8(text.getUtf8());
        if (lineEndingMode == 1 || lineEndingMode == 2) {
            StringBuffer &sb = out.getUtf8Sb_rw();
            if (lineEndingMode == 1)
                sb.toLF();
            else
                sb.toCRLF();
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::UnzipToString(int lineEndingMode, XString &charset, XString &out, ProgressEvent *pev)
{
    return unzipText("UnzipToString", lineEndingMode, charset, out, true, pev);
}

bool ClsZipEntry::UnzipToSb(int lineEndingMode, XString &charset, XString &sbText, ProgressEvent *pev)
{
    return unzipText("UnzipToSb", lineEndingMode, charset, sbText, false, pev);
}

bool ClsZipEntry::UnzipToBinData(ClsBinData &bd, ProgressEvent *pev)
{
    CritSecExitor csBd(&bd);
    return UnzipToBd(bd.bytes(), pev);
}

bool ClsZipEntry::UnzipToStringBuilder(int lineEndingMode, XString &charset, ClsStringBuilder &sb, ProgressEvent *pev)
{
    CritSecExitor csSb(&sb);
    return unzipText("UnzipToSb", lineEndingMode, charset, sb.text(), false, pev);
}

bool ClsZipEntry::UnzipToStream(ClsStream &stream, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnzipToStream");
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    if (!stream.setupForOutputDriven(false, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, e->_get_UncompressedLength64());
    bool ok;
    {
        OutputStream out(&stream);
        ok = inflateToOutput(out, pmp.getPm(), m_log);
    }
    stream.finalizeOutputDriven(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::extract(bool into, XString &dirPath, ProgressMonitor *pm, LogBase &log)
{
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    // Only entries of an archive still held open can be read.
    if (e->m_entryType == 0 && (!m_zipSystem || !m_zipSystem->getMappedZipMemory(e->m_zipId))) {
        log.LogError("The archive of this entry is no longer open.");
        return false;
    }
    if (e->m_entryType != 0 && e->m_entryType != 2) {
        log.LogError("Must be an entry within an opened zip archive.");
        return false;
    }
    LogContextExitor ctx(log, "inflateToBaseDir");
    ZipExtractDir dir;
    if (!dir.openBaseDir(dirPath, log))
        return false;
    dir.setByteLimit((uint64_t)m_zipSystem->m_maxExtractSize);
    int count = 0;
    bool ok = e->_inflateToBaseDir(dir, into, m_zipSystem->m_clearReadOnlyAttr, count, pm, log,
                                   log.m_verboseLogging);
    dir.finish(log);
    return ok;
}

bool ClsZipEntry::Extract(XString &dir, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(*this, "Extract");
    ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, e->_get_UncompressedLength64());
    bool ok = extract(false, dir, pmp.getPm(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::ExtractInto(XString &dir, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(*this, "ExtractInto");
    ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, e->_get_UncompressedLength64());
    bool ok = extract(true, dir, pmp.getPm(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::copyStored(const char *ctxName, DataBuffer &out)
{
    LogContextExitor ctx(*this, ctxName);
    ZipEntryBase *e = lookupEntry();
    bool ok = false;
    if (e && e->m_entryType != 0)
        m_log.LogError("Must be an entry within an opened zip archive.");
    else if (e)
        ok = static_cast<ZipEntryMapped *>(e)->copyCompressed(out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::Copy(DataBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    return copyStored("Copy", out);
}

bool ClsZipEntry::CopyToBase64(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    DataBuffer db;
    if (!copyStored("CopyToBase64", db))
        return false;
    StringBuffer sb;
    db.encodeDB("base64", sb);
    out.setFromUtf8(sb.getString());
    return true;
}

bool ClsZipEntry::CopyToHex(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    DataBuffer db;
    if (!copyStored("CopyToHex", db))
        return false;
    StringBuffer sb;
    db.encodeDB("hex", sb);
    out.setFromUtf8(sb.getString());
    return true;
}

bool ClsZipEntry::replaceWith(ZipEntryBase &e, DataBuffer &bytes)
{
    StringBuffer name;
    e._get_FileNameUtf8(name);
    m_log.LogDataSb("filePath", name);
    ZipEntryData *d = ZipEntryData::createDataZipEntryTake(m_zipSystem, e.m_zipId, name.getString(), bytes, m_log);
    if (!d)
        return false;
    if (!m_zipSystem->replaceEntry(&e, d)) {
        delete d;
        return false;
    }
    delete &e;
    return true;
}

bool ClsZipEntry::appendBytes(ZipEntryBase &e, const unsigned char *p, unsigned n)
{
    if (e.m_entryType == 2) {
        DataBuffer *db = e.getEntryDataBuffer();
        return db && (n == 0 || db->append(p, n));
    }
    DataBuffer content;
    OutputDataBuffer odb(&content);
    if (!inflateToOutput(odb, nullptr, m_log))
        return false;
    if (n && !content.append(p, n))
        return false;
    return replaceWith(e, content);
}

bool ClsZipEntry::textToBytes(XString &text, XString &charset, DataBuffer &out, LogBase &log)
{
    log.LogDataX("charset", charset);
    log.LogDataLong("codePage", XString::charsetToCodePage(charset));
    return text.getConverted(charset.isEmpty() ? "utf-8" : charset.getUtf8(), out);
}

bool ClsZipEntry::ReplaceData(DataBuffer &data)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReplaceData");
    ZipEntryBase *e = lookupEntry();
    bool ok = false;
    if (e) {
        DataBuffer copy;
        ok = copy.append(data) && replaceWith(*e, copy);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::ReplaceString(XString &text, XString &charset)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReplaceString");
    ZipEntryBase *e = lookupEntry();
    DataBuffer bytes;
    bool ok = e && textToBytes(text, charset, bytes, m_log) && replaceWith(*e, bytes);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::AppendData(DataBuffer &data)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(*this, "AppendData");
    bool ok = appendBytes(*e, data.getData2(), data.getSize());
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::AppendString(XString &text, XString &charset)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(*this, "AppendString");
    DataBuffer bytes;
    bool ok = false;
    if (textToBytes(text, charset, bytes, m_log)) {
        // Always through the current content, so a data entry is rebuilt the same way.
        DataBuffer content;
        OutputDataBuffer odb(&content);
        ok = inflateToOutput(odb, nullptr, m_log) && content.append(bytes) && replaceWith(*e, content);
    }
    logSuccessFailure(ok);
    return ok;
}

ClsDateTime *ClsZipEntry::GetDt()
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return nullptr;
    ClsDateTime *dt = ClsDateTime::createNewCls();
    if (!dt)
        return nullptr;
    VelmoraSysTime t;
    e->_get_LocalFileDateTime(t);
    dt->setFromVelmoraSysTime(t);
    return dt;
}

void ClsZipEntry::SetDt(ClsDateTime &dt)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = lookupEntry();
    if (!e)
        return;
    CritSecExitor csDt(&dt);
    VelmoraSysTime t;
    t.copyFrom(dt.getVelmoraSysTime());
    e->_put_LocalFileDateTime(t);
}

ClsZipEntry *ClsZipEntry::NextEntry()
{
    CritSecExitor cs(this);
    if (!m_zipSystem || !lookupEntry())
        return nullptr;
    uint32_t nextId = 0;
    unsigned nextPos = 0;
    if (!m_zipSystem->getNextEntry(m_entryId, m_positionHint, nextId, nextPos))
        return nullptr;
    return createNewZipEntry(m_zipSystem, nextId, nextPos);
}

ClsZipEntry *ClsZipEntry::NextMatchingEntry(XString &pattern)
{
    CritSecExitor cs(this);
    if (!m_zipSystem || !lookupEntry())
        return nullptr;
    StringBuffer pat(pattern.getUtf8());
    for (unsigned i = 0; i < pat.getSize(); ++i)
        if (pat.charAt(i) == '\\') {
            StringBuffer fixed;
            for (unsigned j = 0; j < pat.getSize(); ++j)
                fixed.appendChar(pat.charAt(j) == '\\' ? '/' : pat.charAt(j));
            pat.setString(fixed);
            break;
        }
    unsigned pos = m_positionHint;
    uint32_t id = 0;
    StringBuffer name;
    while (m_zipSystem->getNextEntry2(pos, id, pos)) {
        ZipEntryBase *e = m_zipSystem->zipEntryAt(pos);
        if (!e)
            continue;
        name.clear();
        e->_get_FileNameUtf8(name);
        if (wildcardMatch(name.getString(), pat.getString(), false))
            return createNewZipEntry(m_zipSystem, id, pos);
    }
    return nullptr;
}

} // namespace velmora
