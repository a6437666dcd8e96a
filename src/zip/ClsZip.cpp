// The archive object: construction, settings, passwords, entry lookup and password checks.
#include "zip/ClsZip.h"

#include <atomic>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "zip/ClsZipEntry.h"
#include "zip/SfxConfig.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

namespace velmora {

// Zip ids tag archive images; an atomic counter keeps two objects made at once apart.
static std::atomic<uint32_t> gZipId(1);

ClsZip::ClsZip()
    : m_endRecordOffset(0), m_zip64LocatorOffset(0), m_zip64EndOffset(0), m_centralDirOffset(0),
      m_numCentralRecords(0), m_centralDirSize(0), m_zipSystem(nullptr), m_borrowedList(false),
      m_failAfterBytesForTesting(-1), m_addEvents(nullptr), m_addWalk(false),
      m_addAborted(false), m_sfxConfig(new (std::nothrow) SfxConfig())
{
    m_clsObjType = kClsZip;
    m_zipId = gZipId.fetch_add(1, std::memory_order_relaxed);
    m_fileName.setFromUtf8("unnamed.zip");
    m_appendFromDir.setString(".");
}

ClsZip::~ClsZip()
{
    m_exclusions.removeAllSbs();
    m_excludedDirs.removeAllSbs();
    delete m_sfxConfig;
    m_sfxConfig = nullptr;
    if (m_zipSystem) {
        if (!m_borrowedList) {
            LogNull quiet;
            clearZip(quiet);
        }
        m_zipSystem->decRefCount();
        m_zipSystem = nullptr;
    }
}

ClsZip *ClsZip::createNewCls()
{
    ClsZip *z = new (std::nothrow) ClsZip();
    if (!z)
        return nullptr;
    z->m_zipSystem = ZipSystem::createNewZipSystem();
    if (!z->m_zipSystem) {
        z->deleteSelf();
        return nullptr;
    }
    return z;
}

bool ClsZip::useZipSystem(ZipSystem *zs)
{
    if (!zs)
        return false;
    CritSecExitor cs(this);
    if (zs == m_zipSystem)
        return true;
    zs->incRefCount();
    if (m_zipSystem)
        m_zipSystem->decRefCount();
    m_zipSystem = zs;
    m_borrowedList = true;
    return true;
}

void ClsZip::clearZip(LogBase &log)
{
    CritSecExitor cs(this);
    m_endRecordOffset = m_zip64LocatorOffset = m_zip64EndOffset = 0;
    m_centralDirOffset = m_numCentralRecords = m_centralDirSize = 0;
    m_openedPath.clear();
    if (m_zipSystem)
        m_zipSystem->clearZipSystem(log);
}

bool ClsZip::NewZip(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewZip");
    clearZip(m_log);
    m_fileName.copyFromX(path);
    return true;
}

bool ClsZip::CloseZip()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CloseZip");
    clearZip(m_log);
    return true;
}

// ---------------- settings ----------------

void ClsZip::get_FileName(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_fileName);
}

void ClsZip::put_FileName(XString &path)
{
    CritSecExitor cs(this);
    m_fileName.copyFromX(path);
}

void ClsZip::get_Comment(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_comment.getString());
}

void ClsZip::put_Comment(XString &text)
{
    CritSecExitor cs(this);
    m_comment.setString(text.getUtf8());
}

int ClsZip::get_NumEntries()
{
    CritSecExitor cs(this);
    return m_zipSystem->numZipEntries();
}

int ClsZip::get_FileCount()
{
    CritSecExitor cs(this);
    int n = m_zipSystem->numZipEntries(), count = 0;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase *e = m_zipSystem->zipEntryAt((unsigned)i);
        if (e && !e->isEmpty() && !e->_get_IsDirectory())
            ++count;
    }
    return count;
}

int ClsZip::get_OemCodePage()
{
    CritSecExitor cs(this);
    return m_zipSystem->m_oemCodePage;
}

void ClsZip::put_OemCodePage(int cp)
{
    CritSecExitor cs(this);
    m_zipSystem->m_oemCodePage = cp;
}

long long ClsZip::get_MaxExtractSize()
{
    CritSecExitor cs(this);
    return m_zipSystem->m_maxExtractSize;
}

void ClsZip::put_MaxExtractSize(long long n)
{
    CritSecExitor cs(this);
    m_zipSystem->m_maxExtractSize = n < 0 ? 0 : n;
}

int ClsZip::get_Encryption()
{
    CritSecExitor cs(this);
    return m_zipSystem->m_encryption == 5 ? 0 : m_zipSystem->m_encryption;
}

void ClsZip::removeEncryptionNotice()
{
    static const char kMarker[] = ";*.AZ-\r\n-#_#;";
    if (m_comment.beginsWith(kMarker))
        m_comment.clear();
}

void ClsZip::put_Encryption(int e)
{
    CritSecExitor cs(this);
    removeEncryptionNotice();
    m_zipSystem->m_encryption = e;
    if (m_sfxConfig)
        m_sfxConfig->put_Encryption(e != 0);
}

int ClsZip::get_EncryptKeyLength()
{
    CritSecExitor cs(this);
    return m_zipSystem->m_encryptKeyLength;
}

void ClsZip::put_EncryptKeyLength(int n)
{
    CritSecExitor cs(this);
    m_zipSystem->m_encryptKeyLength = n;
    if (m_sfxConfig)
        m_sfxConfig->put_KeyLength(n);
}

bool ClsZip::get_PasswordProtect()
{
    CritSecExitor cs(this);
    return m_zipSystem->m_encryption == 5;
}

void ClsZip::put_PasswordProtect(bool b)
{
    CritSecExitor cs(this);
    if (b)
        m_zipSystem->m_encryption = 5;
    else if (m_zipSystem->m_encryption == 5)
        m_zipSystem->m_encryption = 0;
}

void ClsZip::get_DecryptPassword(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_zipSystem->m_decryptPassword);
}

void ClsZip::put_DecryptPassword(XString &pwd)
{
    CritSecExitor cs(this);
    m_zipSystem->m_decryptPassword.copyFromX(pwd);
}

void ClsZip::get_EncryptPassword(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_zipSystem->m_encryptPassword);
}

void ClsZip::put_EncryptPassword(XString &pwd)
{
    CritSecExitor cs(this);
    m_zipSystem->m_encryptPassword.copyFromX(pwd);
}

void ClsZip::get_PwdProtCharset(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_zipSystem->m_pwdProtCharset);
}

void ClsZip::put_PwdProtCharset(XString &charset)
{
    CritSecExitor cs(this);
    m_zipSystem->m_pwdProtCharset.copyFromX(charset);
}

void ClsZip::SetPassword(XString &pwd)
{
    CritSecExitor cs(this);
    m_zipSystem->m_decryptPassword.copyFromX(pwd);
    m_zipSystem->m_encryptPassword.copyFromX(pwd);
}

static bool *boolSetting(ZipSystem &zs, const char *name)
{
    StringBuffer n(name ? name : "");
    if (n.equals("CaseSensitive"))
        return &zs.m_caseSensitive;
    if (n.equals("OverwriteExisting"))
        return &zs.m_overwriteExisting;
    if (n.equals("ClearReadOnlyAttr"))
        return &zs.m_clearReadOnlyAttr;
    if (n.equals("IgnoreAccessDenied"))
        return &zs.m_ignoreAccessDenied;
    if (n.equals("DiscardPaths"))
        return &zs.m_discardPaths;
    if (n.equals("ClearArchiveAttribute"))
        return &zs.m_clearArchiveAttribute;
    if (n.equals("Zipx"))
        return &zs.m_zipx;
    if (n.equals("TextFlag"))
        return &zs.m_textFlag;
    return nullptr;
}

bool ClsZip::getBoolSetting(const char *name)
{
    CritSecExitor cs(this);
    bool *p = boolSetting(*m_zipSystem, name);
    return p ? *p : false;
}

void ClsZip::putBoolSetting(const char *name, bool b)
{
    CritSecExitor cs(this);
    bool *p = boolSetting(*m_zipSystem, name);
    if (p)
        *p = b;
}

void ClsZip::get_TempDir(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_zipSystem->m_tempDir.getString());
}

void ClsZip::put_TempDir(XString &dir)
{
    CritSecExitor cs(this);
    m_zipSystem->m_tempDir.setString(dir.getUtf8());
}

void ClsZip::get_PathPrefix(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_zipSystem->m_pathPrefix.getString());
}

void ClsZip::put_PathPrefix(XString &prefix)
{
    CritSecExitor cs(this);
    m_zipSystem->m_pathPrefix.setString(prefix.getUtf8());
}

void ClsZip::get_AppendFromDir(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_appendFromDir.getString());
}

void ClsZip::put_AppendFromDir(XString &dir)
{
    CritSecExitor cs(this);
    m_appendFromDir.setString(dir.getUtf8());
}

void ClsZip::get_ZipxDefaultAlg(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_zipSystem->m_zipxDefaultAlg.getString());
}

void ClsZip::put_ZipxDefaultAlg(XString &alg)
{
    CritSecExitor cs(this);
    StringBuffer &a = m_zipSystem->m_zipxDefaultAlg;
    a.setString(alg.getUtf8());
    a.toLowerCase();
    a.trim2();
    if (a.equals("deflate") || a.equals("deflate64"))
        m_zipSystem->m_zipxMethod = 8;
    else if (a.equals("ppmd"))
        m_zipSystem->m_zipxMethod = 98;
    else if (a.equals("lzma"))
        m_zipSystem->m_zipxMethod = 14;
    else if (a.equals("bzip2"))
        m_zipSystem->m_zipxMethod = 12;
}

void ClsZip::SetCompressionLevel(int level)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetCompressionLevel");
    m_log.LogDataLong("level", level);
    int clamped = level < 0 ? 0 : (level > 9 ? 9 : level);
    m_zipSystem->m_compressionLevel = clamped;
    int n = m_zipSystem->numZipEntries();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase *e = m_zipSystem->zipEntryAt((unsigned)i);
        if (!e)
            continue;
        e->_put_CompressionLevel(clamped);
        if (level <= 0)
            e->_put_CompressionMethod(0);
    }
}

// ---------------- lookup ----------------

ClsZipEntry *ClsZip::entryObjectAt(unsigned position)
{
    ZipEntryBase *e = m_zipSystem->zipEntryAt(position);
    if (!e)
        return nullptr;
    return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(), position);
}

ZipEntryBase *ClsZip::getMemberByName(XString &name, LogBase &log)
{
    StringBuffer want(name.getUtf8());
    ZipEntryBase::normalizeLookupName(want);
    log.LogDataSb("entryToFind", want);
    log.LogDataBool("caseSensitive", m_zipSystem->m_caseSensitive);
    int pos = m_zipSystem->findNormalizedName(want, m_zipSystem->m_caseSensitive, log);
    return pos < 0 ? nullptr : m_zipSystem->zipEntryAt((unsigned)pos);
}

ClsZipEntry *ClsZip::GetEntryByName(XString &name) { return GetEntryByNameUtf8(name.getUtf8()); }

ClsZipEntry *ClsZip::GetEntryByNameUtf8(const char *name)
{
    if (!name)
        name = "";
    CritSecExitor cs(this);
    // The log's settings stay as they are while the object's lock is held (their setters
    // take it). A log that records a whole call in one step gets this one so at its end:
    // nothing is logged on the way there (the name index logs nothing, and the scan without
    // an index only when verbose). The log's own lock is not held across the lookup: the
    // entry list's lock is taken before the log's elsewhere (opening logs under it).
    if (!m_log.recordsWholeCalls())
        return getEntryByNameStepwise(name);
    beginWholeCall(m_log);
    const char *std[kNumStandardLines][2];
    standardLines(m_log, std);
    LogBase::CallLine lines[4];
    unsigned n = 0;
    ClsZipEntry *found = nullptr;
    StringBuffer want;
    StringBuffer key;
    if (!*name) {
        lines[n++] = {'E', nullptr, "null parameter"};
    } else {
        want.append(name);
        ZipEntryBase::normalizeLookupName(want);
        const bool caseSensitive = m_zipSystem->m_caseSensitive;
        lines[n++] = {'N', "entryToFind", want.getString()};
        lines[n++] = {'L', "caseSensitive", caseSensitive ? "True" : "False"};
        // The lookup may lower-case its key: a copy, as the line above keeps the name.
        key.append(want);
        uint32_t entryId = 0;
        int pos = m_zipSystem->findNormalizedName(key, caseSensitive, m_log, &entryId);
        if (pos >= 0) {
            lines[n++] = {'I', nullptr, "Found entry and returning ZipEntry object..."};
            // The index keeps the id: the entry itself need not be visited.
            found = ClsZipEntry::createNewZipEntry(m_zipSystem, entryId, (unsigned)pos);
        } else {
            lines[n++] = {'N', "filename", name};
            lines[n++] = {'E', nullptr, "File not found in zip archive"};
        }
    }
    m_log.logWholeCall("GetEntryByName", std, kNumStandardLines, lines, n);
    return found;
}

// GetEntryByName with its lines logged one by one as they come (verbose logging, a debug
// file, a log that records nothing).
ClsZipEntry *ClsZip::getEntryByNameStepwise(const char *name)
{
    LogContextExitor ctx(*this, "GetEntryByName");
    if (!*name) {
        m_log.LogErrorLasting("null parameter");
        return nullptr;
    }
    StringBuffer want(name);
    ZipEntryBase::normalizeLookupName(want);
    m_log.LogDataLastingName("entryToFind", want.getString());
    m_log.LogDataLasting("caseSensitive", m_zipSystem->m_caseSensitive ? "True" : "False");
    uint32_t entryId = 0;
    int pos = m_zipSystem->findNormalizedName(want, m_zipSystem->m_caseSensitive, m_log, &entryId);
    if (pos >= 0) {
        m_log.LogInfoLasting("Found entry and returning ZipEntry object...");
        return ClsZipEntry::createNewZipEntry(m_zipSystem, entryId, (unsigned)pos);
    }
    m_log.LogData("filename", name);
    m_log.LogErrorLasting("File not found in zip archive");
    return nullptr;
}

ClsZipEntry *ClsZip::GetEntryByIndex(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEntryByIndex");
    int n = m_zipSystem->numZipEntries();
    if (index < 0 || index >= n) {
        m_log.LogError("Index out of range");
        m_log.LogDataLong("index", index);
        m_log.LogDataLong("numEntries", n);
        return nullptr;
    }
    ZipEntryBase *e = m_zipSystem->zipEntryAt((unsigned)index);
    if (!e) {
        m_log.LogInfo("NULL entry returned.");
        return nullptr;
    }
    m_log.LogDataLong("entryType", e->m_entryType);
    m_log.LogDataUint32("entryId", e->getEntryId());
    return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(), (unsigned)index);
}

ClsZipEntry *ClsZip::GetEntryByID(uint32_t id)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEntryByID");
    unsigned pos = 0;
    ZipEntryBase *e = m_zipSystem->getZipEntry2(id, pos);
    if (!e)
        return nullptr;
    return ClsZipEntry::createNewZipEntry(m_zipSystem, id, pos);
}

ClsZipEntry *ClsZip::FirstEntry()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FirstEntry");
    return entryObjectAt(0);
}

ClsZipEntry *ClsZip::FirstMatchingEntry(XString &pattern)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FirstMatchingEntry");
    if (pattern.isEmpty()) {
        m_log.LogError("null parameter");
        return nullptr;
    }
    StringBuffer pat(pattern.getUtf8());
    ZipEntryBase::normalizeLookupName(pat);
    if (pattern.getUtf8Sb().lastChar() == '/' || pattern.getUtf8Sb().lastChar() == '\\')
        pat.appendChar('/');
    m_log.LogDataSb("pattern", pat);
    int n = m_zipSystem->numZipEntries();
    StringBuffer name;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase *e = m_zipSystem->zipEntryAt((unsigned)i);
        if (!e || e->isEmpty())
            continue;
        name.clear();
        e->_get_FileNameUtf8(name);
        if (wildcardMatch(name.getString(), pat.getString(), false)) {
            m_log.LogDataSb("match", name);
            return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(), (unsigned)i);
        }
    }
    m_log.LogDataSb("pattern", pat);
    m_log.LogError("Matching file not found in zip archive.");
    return nullptr;
}

bool ClsZip::DeleteEntry(ClsZipEntry &entry)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteEntry");
    uint32_t id = entry.getEntryIdHeld();
    m_log.LogDataUint32("entryId", id);
    if (m_zipSystem->removeZipEntry2(id, 0)) {
        m_log.LogInfo("Deleted entry.");
        return true;
    }
    m_log.LogInfo("Nothing deleted.");
    return false;
}

bool ClsZip::VerifyPassword()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyPassword");
    int n = m_zipSystem->numZipEntries();
    m_log.LogDataLong("NumEntries", n);
    for (int i = 0; i < n; ++i) {
        ZipEntryBase *e = m_zipSystem->zipEntryAt((unsigned)i);
        if (!e)
            continue;
        if (e->isEmpty()) {
            m_log.LogInfo("Skipping empty entry...");
            continue;
        }
        if (e->m_entryType != 0 || e->_get_IsDirectory())
            continue;
        bool notEncrypted = true;
        bool ok = static_cast<ZipEntryMapped *>(e)->verifyPassword(notEncrypted, m_log);
        if (notEncrypted)
            continue;
        m_log.LogInfo(ok ? "Password is valid" : "Password is NOT valid.");
        return ok;
    }
    return true;
}

bool ClsZip::isPasswordProtected(LogBase &log)
{
    CritSecExitor cs(this);
    int n = m_zipSystem->numZipEntries();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase *e = m_zipSystem->zipEntryAt((unsigned)i);
        if (!e || e->isEmpty() || e->_get_IsDirectory())
            continue;
        return e->_isPasswordProtected(log);
    }
    return false;
}

bool ClsZip::IsPasswordProtected(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsPasswordProtected");
    ClsZip *tmp = ClsZip::createNewCls();
    if (!tmp)
        return false;
    bool answer = false;
    if (tmp->openZip(path, false, nullptr, m_log))
        answer = tmp->isPasswordProtected(m_log);
    m_log.LogDataBool("passwordProtected", answer);
    tmp->deleteSelf();
    return answer;
}

} // namespace velmora
