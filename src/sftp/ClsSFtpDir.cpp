// SFTP directory listings: the NAME reply parser, entries, sorting and the text forms.
#include "sftp/ClsSFtpDir.h"

#include <new>

#include "api/ClsDateTime.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/Int32Size.h"
#include "foundation/LogBase.h"
#include "foundation/StringArrays.h"
#include "foundation/StringHelpers.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "pubkey/SshMessage.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

// 0x8 access, 0x10 create, 0x20 modify.
void entryTime(SFtpFileAttr &a, int which, VelmoraSysTime &out, LogBase &log)
{
    // Any value of which other than 0x8 and 0x10 is read as the modify time. The three selections
    // must test the same values, or seconds, nanoseconds and the 32-bit fallback would come from
    // different times.
    long long t64 = which == 0x8 ? a.get_atime() : which == 0x10 ? a.get_createTime() : a.get_mtime();
    unsigned int ns = which == 0x8 ? a.get_atimeNsec() : which == 0x10 ? a.get_createTimeNsec() : a.get_mtimeNsec();
    unsigned int t32 =
        which == 0x8 ? a.m_lastAccessTime32 : which == 0x10 ? a.m_createTime32 : a.m_lastModifiedTime32;
    // Zero means "not given" in both forms, so a stored time of exactly 1970-01-01 00:00:00 cannot
    // be told from a missing one. With t64 = 0 and t32 = 86400 the result is 2 January 1970 UTC.
    if (t64 != 0) {
        SFtpFileAttr::getSysTimeUTC(t64, ns, out);
        if (log.m_verboseLogging)
            out.logSysTime("sysDateTime", log);
    } else if (t32 != 0) {
        SFtpFileAttr::getSysTimeUTC32(t32, out);
        if (log.m_verboseLogging)
            out.logSysTime("dateTime", log);
    } else {
        // The caller cannot see from the result that this fallback was used; it shows in the
        // verbose log only.
        out.getCurrentGmt();
        if (log.m_verboseLogging)
            log.LogInfo("No date/time found, using current date/time");
    }
    // Each branch above leaves a UTC value in out, so one conversion here serves all three.
    out.toLocalSysTime();
}

// Seconds since 1970 of the time the sort compares (now when the entry has none).
long long sortTime(SFtpFileAttr &a, int which)
{
    VelmoraSysTime t;
    if (which == 0x8)
        a.get_LastAccessTime(t);
    else if (which == 0x10)
        a.get_CreateTime(t);
    else
        a.get_LastModifiedTime(t);
    return t.toUnixTime_gmt64();
}

// Compares instead of subtracting: a 64-bit difference may overflow, and cut down to int it can
// lie. 4294967296 - 0 would become 0 and report two different sizes as equal.
int cmp64(long long x, long long y) { return x < y ? -1 : (x > y ? 1 : 0); }

} // namespace

// ---------------------------------------------------------------- _vmSFtpFile

_vmSFtpFile *_vmSFtpFile::createNewObject() { return new (std::nothrow) _vmSFtpFile(); }

// The copy constructor and assignment are deleted, so an entry is copied by filling an existing
// object with this method.
void _vmSFtpFile::copyFromSFtpFile(const _vmSFtpFile &other)
{
    m_filename.setString(other.m_filename);
    m_attr.copyAttrs(other.m_attr);
}

// The base64 alphabet has no comma, so a name may hold commas without upsetting the separator:
// "a,b" is written as "YSxi", then the comma, then the attribute text.
void _vmSFtpFile::serialize(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "serialize");
    // out is replaced, not extended. ClsSFtpDir::serialize relies on this, as it passes the same
    // buffer for each entry.
    out.clear();
    ContentCoding::encodeBase64_noCrLf(m_filename.getString(), m_filename.getSize(), out);
    out.appendChar(',');
    StringBuffer attrs;
    m_attr.serialize(attrs);
    out.append(attrs);
}

// The old contents are dropped before the text is checked, so after a false return the entry is
// empty and does not keep its former name.
bool _vmSFtpFile::unserialize(const StringBuffer &text, LogBase &log)
{
    m_attr.clear();
    m_filename.clear();
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    text.split(parts, ',', false, false);
    // Exactly two parts are accepted, which means the attribute text must never contain a comma
    // itself. A change to SFtpFileAttr::serialize that added one would break this and the pairing
    // in ClsSFtpDir::unserialize.
    if (parts.getSize() != 2)
        return false;
    DataBuffer name;
    name.appendEncoded(parts.sbAt(0)->getString(), "base64");
    m_filename.appendN((const char *)name.getData2(), name.getSize());
    m_attr.unserialize(*parts.sbAt(1), log);
    return true;
}

void _vmSFtpFile::getLastAccessTime(VelmoraSysTime &out, LogBase &log) { entryTime(m_attr, 0x8, out, log); }
void _vmSFtpFile::getCreateTime(VelmoraSysTime &out, LogBase &log) { entryTime(m_attr, 0x10, out, log); }
void _vmSFtpFile::getLastModifiedTime(VelmoraSysTime &out, LogBase &log) { entryTime(m_attr, 0x20, out, log); }

// ---------------------------------------------------------------- ClsSFtpFile

ClsSFtpFile::ClsSFtpFile() { setClsObjType(kClsSFtpFile); }
ClsSFtpFile::~ClsSFtpFile() {}
ClsSFtpFile *ClsSFtpFile::createNewCls() { return new (std::nothrow) ClsSFtpFile(); }

// Locks this object only. The caller must keep f alive and unchanged during the copy, as
// ClsSFtpDir::GetFileObject does by holding the listing's lock.
void ClsSFtpFile::loadSFtpFile(const _vmSFtpFile &f)
{
    CritSecExitor cs(this);
    m_file.copyFromSFtpFile(f);
}

void ClsSFtpFile::clear()
{
    CritSecExitor cs(this);
    m_file.m_filename.clear();
    m_file.m_attr.clear();
}

bool ClsSFtpFile::serialize(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "serialize");
    StringBuffer sb;
    m_file.serialize(sb, m_log);
    out.setFromSbUtf8(sb);
    return true;
}

bool ClsSFtpFile::unserialize(XString &text)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "unserialize");
    StringBuffer sb;
    sb.append(text.getUtf8());
    m_file.unserialize(sb, m_log);
    return true;
}

void ClsSFtpFile::get_Filename(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_file.m_filename);
}

long long ClsSFtpFile::get_Size64()
{
    CritSecExitor cs(this);
    return m_file.m_attr.m_size;
}

// An int holds sizes up to 2147483647; get_Size64 and get_SizeStr give the full value for larger
// files.
int ClsSFtpFile::get_Size32()
{
    CritSecExitor cs(this);
    return int32OrMinusOne(m_file.m_attr.m_size);
}

void ClsSFtpFile::get_SizeStr(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer sb;
    sb.appendInt64(m_file.m_attr.m_size);
    out.setFromSbUtf8(sb);
}

// Serves the inline get_Is... properties, which take no lock of their own. With attribute bits
// 0x5, get_IsReadOnly (0x1) and get_IsHidden (0x4) are true and get_IsSystem (0x2) is false.
bool ClsSFtpFile::bit(unsigned int mask)
{
    CritSecExitor cs(this);
    return (m_file.m_attr.get_attribBits() & mask) != 0;
}

unsigned char ClsSFtpFile::fileType()
{
    CritSecExitor cs(this);
    return m_file.m_attr.m_fileType;
}

int ClsSFtpFile::get_Permissions()
{
    CritSecExitor cs(this);
    return (int)m_file.m_attr.m_permissions;
}

// The cast keeps the low 32 bits, so an id above 2147483647 comes out negative: 4294967294 is
// returned as -2.
int ClsSFtpFile::get_Uid()
{
    CritSecExitor cs(this);
    return (int)m_file.m_attr.m_uid;
}

int ClsSFtpFile::get_Gid()
{
    CritSecExitor cs(this);
    return (int)m_file.m_attr.m_gid;
}

void ClsSFtpFile::get_Owner(XString &out)
{
    CritSecExitor cs(this);
    m_file.m_attr.getOwner(out);
}

void ClsSFtpFile::get_Group(XString &out)
{
    CritSecExitor cs(this);
    m_file.m_attr.getGroup(out);
}

// Returns string literals, which the caller must not free. Code 5 has its own text, "unknown",
// while a code outside the table, such as 0, reads "regular" even though get_IsRegular is true for
// code 1 only.
const char *ClsSFtpFile::fileTypeName(unsigned char type)
{
    switch (type) {
    case 2: return "directory";
    case 3: return "symLink";
    case 4: return "special";
    case 5: return "unknown";
    case 6: return "socket";
    case 7: return "charDevice";
    case 8: return "blockDevice";
    case 9: return "fifo";
    default: return "regular";
    }
}

void ClsSFtpFile::get_FileType(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(fileTypeName(m_file.m_attr.m_fileType));
}

// Common path of all the time getters: it holds the lock while the attributes are read and names
// the log context after the calling property. The callers then format or wrap their own local
// value with the lock already released.
void ClsSFtpFile::localTime(int which, const char *ctxName, VelmoraSysTime &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, ctxName);
    entryTime(m_file.m_attr, which, out, m_log);
}

void ClsSFtpFile::get_LastAccessTime(VelmoraSysTime &out) { localTime(0x8, "LastAccessTime", out); }
void ClsSFtpFile::get_CreateTime(VelmoraSysTime &out) { localTime(0x10, "CreateTime", out); }
void ClsSFtpFile::get_LastModifiedTime(VelmoraSysTime &out) { localTime(0x20, "LastModifiedTime", out); }

void ClsSFtpFile::get_LastAccessTimeStr(XString &out)
{
    VelmoraSysTime t;
    localTime(0x8, "LastAccessTimeStr", t);
    t.getRfc822StringX(out);
}

void ClsSFtpFile::get_CreateTimeStr(XString &out)
{
    VelmoraSysTime t;
    localTime(0x10, "CreateTimeStr", t);
    t.getRfc822StringX(out);
}

void ClsSFtpFile::get_LastModifiedTimeStr(XString &out)
{
    VelmoraSysTime t;
    localTime(0x20, "LastModifiedTimeStr", t);
    t.getRfc822StringX(out);
}

namespace {

// The new object passes to the caller, who must release it. It is null when the allocation fails,
// and so are the results of the three Get...Dt methods.
ClsDateTime *newDt(const VelmoraSysTime &t)
{
    ClsDateTime *dt = ClsDateTime::createNewCls();
    if (dt)
        dt->getVelmoraSysTime().copyFrom(t);
    return dt;
}

} // namespace

ClsDateTime *ClsSFtpFile::GetLastAccessDt()
{
    VelmoraSysTime t;
    localTime(0x8, "GetLastAccessDt", t);
    return newDt(t);
}

ClsDateTime *ClsSFtpFile::GetCreateDt()
{
    VelmoraSysTime t;
    localTime(0x10, "GetCreateDt", t);
    return newDt(t);
}

ClsDateTime *ClsSFtpFile::GetLastModifiedDt()
{
    VelmoraSysTime t;
    localTime(0x20, "GetLastModifiedDt", t);
    return newDt(t);
}

// ---------------------------------------------------------------- ClsSFtpDir

ClsSFtpDir::ClsSFtpDir()
{
    setClsObjType(kClsSFtpDir);
    // The array deletes its entries, so an entry belongs to the listing from a successful
    // appendPtr on. Until then the code that created it must delete it on every way out.
    m_files.setOwnsObjects(true);
}

ClsSFtpDir::~ClsSFtpDir()
{
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
        m_files.removeAllObjects();
    }
}

ClsSFtpDir *ClsSFtpDir::createNewCls() { return new (std::nothrow) ClsSFtpDir(); }

// Takes no lock itself; the callers in this class hold it while they use the entry. The pointer
// stays the listing's property and is valid only as long as the entry remains in m_files.
_vmSFtpFile *ClsSFtpDir::entryAt(int index)
{
    if (index < 0 || index >= m_files.getSize())
        return nullptr;
    return static_cast<_vmSFtpFile *>(m_files.elementAt(index));
}

// Walks the packet with one cursor, pos, which each parse call moves on, so every field has to be
// read in order even when its value is not wanted. Entries are added to those already held, which
// lets several replies build up one listing. After a failure the entries appended before it
// remain.
bool ClsSFtpDir::loadSshFxpName(bool quiet, bool includeDotDirs, unsigned int version, const StringBuffer &charset,
                                const DataBuffer &packet, const ExtPtrArraySb &mustMatch,
                                const ExtPtrArraySb &mustNotMatch, unsigned int &count, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadSshFxpName");
    count = 0;
    // The count follows the SFTP packet header: 4 bytes of length, 1 of type and 4 of request id,
    // 9 in all.
    unsigned int pos = 9;
    if (!SshMessage::parseUint32(packet, pos, count)) {
        log.LogError("Failed to parse count in FXP Name message.");
        return false;
    }
    // quiet silences the verbose details only; parse errors are logged regardless.
    const bool verbose = log.m_verboseLogging && !quiet;
    if (verbose)
        log.LogDataUint32("count", count);
    int codePage = 0;
    if (charset.getSize()) {
        XString cs2;
        cs2.setFromSbUtf8(charset);
        codePage = XString::charsetToCodePage(cs2);
        // 65001 is the code page number of UTF-8, the form in which names are stored, so no
        // conversion is needed. From here on 0 means "keep the bytes as received", which also
        // covers an empty charset.
        if (codePage == 65001)
            codePage = 0;
    }
    for (unsigned int i = 0; i < count; ++i) {
        LogContextExitor ectx(log, "dirEntry");
        StringBuffer name;
        if (!SshMessage::parseString(packet, pos, name)) {
            log.LogError("Failed to parse Nth filename in FXP Name message");
            log.LogDataUint32("index", i);
            log.LogDataHexDb("msgData", packet);
            return false;
        }
        if (verbose) {
            log.LogDataSb("filename", name);
            if (!name.is7bit(100))
                log.LogDataQP_sb("filenameQP", name);
        }
        // Up to protocol version 3 each name is followed by a long, human-readable form. It is
        // used for logging only, but must be read to bring pos to the attributes.
        if (version <= 3) {
            StringBuffer longName;
            if (!SshMessage::parseString(packet, pos, longName)) {
                log.LogError("Failed to parse Nth long filename in FXP Name message.");
                log.LogDataUint32("index", i);
                log.LogDataHexDb("msgData", packet);
                return false;
            }
            if (verbose)
                log.LogDataSb("longFilename", longName);
        }
        // The verdict is only noted here, because the entry's attributes still have to be
        // consumed. An empty list filters nothing, and a name that passes the first list can still
        // be dropped by the second. The patterns are matched against the name as the server sent
        // it, before the charset conversion below.
        bool skip = false;
        if (mustMatch.getSize() && !vmMatchesAny(name, mustMatch, false)) {
            skip = true;
            if (verbose)
                log.LogInfo("Skipping because of must-match pattern.");
        } else if (mustNotMatch.getSize() && vmMatchesAny(name, mustNotMatch, false)) {
            skip = true;
            if (verbose)
                log.LogInfo("Skipping because of must-not-match pattern.");
        }
        _vmSFtpFile *f = _vmSFtpFile::createNewObject();
        if (!f)
            return false;
        // Runs for skipped entries too: unpacking is what moves pos to the next name. Leaving the
        // loop body earlier would make the next round read attribute bytes as a filename.
        if (!f->m_attr.unpackFileAttr(version, pos, packet, log)) {
            log.LogError("Failed to unpack Nth ATTRS in FXP Name message.");
            log.LogDataUint32("index", i);
            delete f;
            return false;
        }
        // The "." and ".." entries went through the patterns as well, so includeDotDirs does not
        // bring back one that a pattern has excluded.
        if (skip || (!includeDotDirs && (name.equals(".") || name.equals("..")))) {
            delete f;
            continue;
        }
        if (codePage) {
            DataBuffer raw;
            raw.append(name.getString(), name.getSize());
            XString conv;
            // When the conversion fails, the name stays as received and the entry is still listed.
            if (conv.setFromDb_cp(codePage, raw, nullptr)) {
                name.clear();
                name.append(conv.getUtf8());
            }
        }
        f->m_filename.setString(name);
        if (!m_files.appendPtr(f)) {
            delete f;
            return false;
        }
    }
    return true;
}

void ClsSFtpDir::get_OriginalPath(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_originalPath);
}

void ClsSFtpDir::setOriginalPath(const StringBuffer &p)
{
    CritSecExitor cs(this);
    m_originalPath.setString(p);
}

int ClsSFtpDir::get_NumFilesAndDirs()
{
    CritSecExitor cs(this);
    return m_files.getSize();
}

bool ClsSFtpDir::GetFilename(int index, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    _vmSFtpFile *f = entryAt(index);
    if (!f)
        return false;
    out.setFromSbUtf8(f->m_filename);
    return true;
}

// The caller gets a separate object and owns it, so a later Sort or the end of the listing does
// not affect it. Null stands for both a bad index and a failed allocation.
ClsSFtpFile *ClsSFtpDir::GetFileObject(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetFileObject");
    _vmSFtpFile *f = entryAt(index);
    ClsSFtpFile *r = f ? ClsSFtpFile::createNewCls() : nullptr;
    if (r)
        r->loadSFtpFile(*f);
    logSuccessFailure(r != nullptr);
    return r;
}

// The field is matched by substring, ignoring case, and the first hit wins: a text with both
// "nocase" and "size" sorts by name. Anything unrecognised gives 20, the case-sensitive name
// order. Descending adds 10, so size is 21 upwards and 31 downwards.
void ClsSFtpDir::Sort(XString &field, bool ascending)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Sort");
    StringBuffer f;
    f.append(field.getUtf8());
    int mode = 20;
    if (f.containsSubstringNoCase("lastMod"))
        mode = 22;
    else if (f.containsSubstringNoCase("nocase"))
        mode = 29;
    else if (f.containsSubstringNoCase("size"))
        mode = 21;
    else if (f.containsSubstringNoCase("lastAcc"))
        mode = 23;
    else if (f.containsSubstringNoCase("create"))
        mode = 24;
    if (!ascending)
        mode += 10;
    // The array calls back into qsortCompare with this mode, so the numbers chosen above and the
    // cases there must be changed together.
    m_files.sortExtArray(mode, *this);
}

int ClsSFtpDir::qsortCompare(int mode, const void *a, const void *b)
{
    if (!a || !b)
        return 0;
    // a and b point at array slots, not at entries, hence the extra level of indirection.
    _vmSFtpFile *x = *(_vmSFtpFile *const *)a;
    _vmSFtpFile *y = *(_vmSFtpFile *const *)b;
    if (!x || !y)
        return 0;
    // Ascending modes lie in 20 to 29, so 30 and above means descending. Mode 32 swaps the
    // operands and continues as 22, which saves a second set of cases. A new ascending mode must
    // stay below 30.
    if (mode >= 30) {
        std::swap(x, y);
        mode -= 10;
    }
    switch (mode) {
    case 21: return cmp64(x->m_attr.m_size, y->m_attr.m_size);
    // The time is worked out anew for both entries at each comparison, so sorting by time costs
    // more than sorting by size.
    case 22: return cmp64(sortTime(x->m_attr, 0x20), sortTime(y->m_attr, 0x20));
    case 23: return cmp64(sortTime(x->m_attr, 0x8), sortTime(y->m_attr, 0x8));
    case 24: return cmp64(sortTime(x->m_attr, 0x10), sortTime(y->m_attr, 0x10));
    case 29: return vmStrICmp(x->m_filename.getString(), y->m_filename.getString());
    default: return vmStrCmp(x->m_filename.getString(), y->m_filename.getString());
    }
}

bool ClsSFtpDir::serialize(XString &out, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "SftpDirSerialize");
    out.clear();
    StringBuffer all, one;
    for (int i = 0; i < m_files.getSize(); ++i) {
        // The separator between entries is the same comma as inside them, so n entries give 2n
        // fields: "A,x" and "B,y" become "A,x,B,y". An empty listing gives an empty text.
        if (i)
            all.appendChar(',');
        entryAt(i)->serialize(one, log);
        all.append(one);
    }
    out.setFromSbUtf8(all);
    return true;
}

// Adds to the entries already present and leaves the original path as it was.
bool ClsSFtpDir::unserialize(XString &text, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "unserialize");
    StringBuffer sb;
    sb.append(text.getUtf8());
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    sb.split(parts, ',', false, false);
    // Takes the fields two at a time, name then attributes. The bound i + 1 keeps the second index
    // in range: with 5 fields the loop runs for i = 0 and 2 and leaves the last field unused.
    for (int i = 0; i + 1 < parts.getSize(); i += 2) {
        // The two fields are joined again because the entry's own unserialize expects its complete
        // text, comma included.
        StringBuffer pair;
        pair.append(*parts.sbAt(i));
        pair.appendChar(',');
        pair.append(*parts.sbAt(i + 1));
        _vmSFtpFile *f = _vmSFtpFile::createNewObject();
        if (!f)
            return false;
        f->unserialize(pair, log);
        if (!m_files.appendPtr(f)) {
            delete f;
            return false;
        }
    }
    return true;
}

} // namespace velmora
