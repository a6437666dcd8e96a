// SFtpFileAttr: ATTRS of SFTP versions 3 to 6 on the wire and in the text form.
#include "sftp/SFtpFileAttr.h"

#include <new>

#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pubkey/SshMessage.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

// Converts file attribute records between memory, the SFTP wire layouts of versions 3 to 6 and a
// base64 text form. m_validFlags steers both directions: writers and readers test its bits in the
// same fixed order, so a change to one side needs the same change on the other. Version 3 has its
// own pair of routines, while 4 to 6 share one writer and one reader that take the version as a
// parameter. Fields that only the later versions have sit in m_attr4, which may be null, and
// extended attributes sit in two parallel lists. The time getters prefer the 64-bit values and
// fall back to the 32-bit ones.
SFtpFileAttr4::SFtpFileAttr4()
    : m_atime(0), m_atimeNsec(0), m_createTime(0), m_createTimeNsec(0), m_mtime(0), m_mtimeNsec(0), m_attrTime(0),
      m_attrTimeNsec(0), m_attribBits(0), m_attribBitsValid(0), m_textHint(0), m_linkCount(0), m_allocSize(0)
{
}

// Copies member by member, so a field added to the class must be added here too, or copyAttrs
// silently loses it.
void SFtpFileAttr4::copyAttrs4(const SFtpFileAttr4 &o)
{
    m_acl.setString(o.m_acl);
    m_owner.setString(o.m_owner);
    m_group.setString(o.m_group);
    m_mimeType.setString(o.m_mimeType);
    m_untranslatedName.setString(o.m_untranslatedName);
    m_atime = o.m_atime;
    m_atimeNsec = o.m_atimeNsec;
    m_createTime = o.m_createTime;
    m_createTimeNsec = o.m_createTimeNsec;
    m_mtime = o.m_mtime;
    m_mtimeNsec = o.m_mtimeNsec;
    m_attrTime = o.m_attrTime;
    m_attrTimeNsec = o.m_attrTimeNsec;
    m_attribBits = o.m_attribBits;
    m_attribBitsValid = o.m_attribBitsValid;
    m_textHint = o.m_textHint;
    m_linkCount = o.m_linkCount;
    m_allocSize = o.m_allocSize;
}

// Nothing is allocated here: the later-version fields and the extended lists stay null until a
// setter, a reader or copyAttrs needs them, so code that uses these pointers must allow for null.
SFtpFileAttr::SFtpFileAttr()
    : m_attr4(nullptr), m_isHandle(false), m_hasSize(false), m_fileType(0), m_validFlags(0), m_size(0), m_uid(0),
      m_gid(0), m_permissions(0), m_lastAccessTime32(0), m_lastModifiedTime32(0), m_createTime32(0),
      m_extAttrTypes(nullptr), m_extAttrData(nullptr)
{
}

SFtpFileAttr::~SFtpFileAttr()
{
    delete m_attr4;
    m_attr4 = nullptr;
    deleteExtLists();
}

// Frees both lists together, because entry i of one belongs to entry i of the other. Setting the
// pointers to null makes a second call harmless and lets copyAttrs and parseExtendedAttrs build
// new lists afterwards.
void SFtpFileAttr::deleteExtLists()
{
    delete m_extAttrTypes;
    delete m_extAttrData;
    m_extAttrTypes = nullptr;
    m_extAttrData = nullptr;
}

// Idempotent: an existing object is kept with its values. The nothrow form turns a failed
// allocation into a false result, so callers must test it before they use m_attr4.
bool SFtpFileAttr::checkCreateAttr4()
{
    if (!m_attr4)
        m_attr4 = new (std::nothrow) SFtpFileAttr4();
    return m_attr4 != nullptr;
}

// Only the top four bits of the 16-bit mode decide. A directory with mode octal 40755 is 0x41ED,
// masked to 0x4000, which gives 2. A regular file with octal 100644 is 0x81A4, masked to 0x8000,
// which has no case of its own and gives 1, as does a mode with no type bits at all.
unsigned char SFtpFileAttr::fileTypeFromPermissions(unsigned int perms)
{
    switch (perms & 0xF000) {
    case 0x1000: return 9;
    case 0x2000: return 7;
    case 0x4000: return 2;
    case 0x6000: return 8;
    case 0x9000: return 5;
    case 0xA000: return 3;
    case 0xC000: return 6;
    default: return 1;
    }
}

// ---------------------------------------------------------------- writing

void SFtpFileAttr::packExtended(DataBuffer &out)
{
    // The flag word already announces an extended block at this point, so a count must follow even
    // without a list; zero keeps the output parseable.
    if (!m_extAttrTypes) {
        SshMessage::pack_uint32(0, out);
        return;
    }
    const int n = m_extAttrTypes->getSize();
    SshMessage::pack_uint32((unsigned int)n, out);
    StringBuffer empty;
    for (int i = 0; i < n; ++i) {
        StringBuffer *t = m_extAttrTypes->sbAt(i);
        // The types list sets the count. A missing data entry goes out as an empty string, so each
        // type is still followed by a data string and the pairs stay aligned for the reader.
        StringBuffer *d = m_extAttrData ? m_extAttrData->sbAt(i) : nullptr;
        SshMessage::pack_sb(t ? *t : empty, out);
        SshMessage::pack_sb(d ? *d : empty, out);
    }
}

// The log serves only to name the context of the chosen layout; the pack routines return nothing
// and report no failure.
void SFtpFileAttr::packFileAttr(unsigned int version, DataBuffer &out, LogBase &log)
{
    if (version <= 3) {
        LogContextExitor ctx(log, "FileAttr_v3");
        packFileAttr_v3(out);
    } else if (version == 4) {
        LogContextExitor ctx(log, "FileAttr_v4");
        packFileAttr_v4(out);
    } else if (version == 5) {
        LogContextExitor ctx(log, "FileAttr_v5");
        packFileAttr_v5(out);
    } else {
        LogContextExitor ctx(log, "FileAttr_v6");
        packFileAttr_v6(out);
    }
}

void SFtpFileAttr::packFileAttr_v3(DataBuffer &out)
{
    // The order of the tests below is the wire order. Nothing in the output marks where a field
    // starts, so a reader can locate fields only from the flag word and this sequence.
    const unsigned int f = m_validFlags;
    SshMessage::pack_uint32(f, out);
    if (f & kSftpAttrSize) {
        SshMessage::pack_int64(m_size, out);
        // Packing also updates the record: once a size has been written, m_hasSize is true. This
        // is why the pack methods and serialize are not const.
        m_hasSize = true;
    }
    if (f & kSftpAttrUidGid) {
        SshMessage::pack_uint32(m_uid, out);
        SshMessage::pack_uint32(m_gid, out);
    }
    if (f & kSftpAttrPermissions)
        SshMessage::pack_uint32(m_permissions, out);
    if (f & kSftpAttrAcModTime) {
        SshMessage::pack_uint32(m_lastAccessTime32, out);
        SshMessage::pack_uint32(m_lastModifiedTime32, out);
    }
    if (f & kSftpAttrExtended)
        packExtended(out);
}

void SFtpFileAttr::packFileAttr_v4(DataBuffer &out) { packV4to6(4, out); }
void SFtpFileAttr::packFileAttr_v5(DataBuffer &out) { packV4to6(5, out); }
void SFtpFileAttr::packFileAttr_v6(DataBuffer &out) { packV4to6(6, out); }

// The three versions differ only in the fields guarded by v. Allocation size, the attribute-change
// time and the text hint to untranslated name group need 6; the attribute bits need 5, and their
// validity mask needs 6.
void SFtpFileAttr::packV4to6(unsigned int v, DataBuffer &out)
{
    const unsigned int f = m_validFlags;
    const SFtpFileAttr4 zero;
    const SFtpFileAttr4 &a = m_attr4 ? *m_attr4 : zero;
    // One flag governs all the times: when set, each 64-bit time is followed by a 32-bit
    // nanosecond part. With it, a time takes 12 bytes, without it 8.
    const bool sub = (f & kSftpAttrSubsecondTimes) != 0;
    auto time = [&](long long s, unsigned int ns) {
        SshMessage::pack_int64(s, out);
        if (sub)
            SshMessage::pack_uint32(ns, out);
    };
    SshMessage::pack_uint32(f, out);
    out.appendChar((char)m_fileType);
    if (f & kSftpAttrSize) {
        SshMessage::pack_int64(m_size, out);
        m_hasSize = true;
    }
    // The cast only changes the type for pack_int64, and the reader casts back, so values with the
    // top bit set survive the round trip.
    if (v >= 6 && (f & kSftpAttrAllocationSize))
        SshMessage::pack_int64((long long)a.m_allocSize, out);
    if (f & kSftpAttrOwnerGroup) {
        SshMessage::pack_sb(a.m_owner, out);
        SshMessage::pack_sb(a.m_group, out);
    }
    if (f & kSftpAttrPermissions)
        SshMessage::pack_uint32(m_permissions, out);
    if (f & kSftpAttrAccessTime)
        time(a.m_atime, a.m_atimeNsec);
    if (f & kSftpAttrCreateTime)
        time(a.m_createTime, a.m_createTimeNsec);
    if (f & kSftpAttrModifyTime)
        time(a.m_mtime, a.m_mtimeNsec);
    if (v >= 6 && (f & kSftpAttrCtime))
        time(a.m_attrTime, a.m_attrTimeNsec);
    if (f & kSftpAttrAcl)
        SshMessage::pack_sb(a.m_acl, out);
    if (v >= 5 && (f & kSftpAttrBits)) {
        SshMessage::pack_uint32(a.m_attribBits, out);
        if (v >= 6)
            SshMessage::pack_uint32(a.m_attribBitsValid, out);
    }
    if (v >= 6) {
        if (f & kSftpAttrTextHint)
            out.appendChar((char)a.m_textHint);
        if (f & kSftpAttrMimeType)
            SshMessage::pack_sb(a.m_mimeType, out);
        if (f & kSftpAttrLinkCount)
            SshMessage::pack_uint32(a.m_linkCount, out);
        if (f & kSftpAttrUntranslatedName)
            SshMessage::pack_sb(a.m_untranslatedName, out);
    }
    if (f & kSftpAttrExtended)
        packExtended(out);
}

// ---------------------------------------------------------------- reading

bool SFtpFileAttr::parseExtendedAttrs(unsigned int &pos, const DataBuffer &in, LogBase &log)
{
    LogContextExitor ctx(log, "extendedAttrs");
    unsigned int count = 0;
    if (!SshMessage::parseUint32(in, pos, count)) {
        log.LogError("Failed to parse extended attr count.");
        return false;
    }
    // Checked before any list is created, so a corrupt count cannot drive the loop: 400 passes,
    // 401 is refused.
    if (count > kMaxExtAttrs) {
        log.LogError("invalid extended attribute count.");
        log.LogDataUint32("count", count);
        return false;
    }
    // Returns before the lists are created; packExtended writes a count of zero for a null list,
    // so an empty block survives a round trip.
    if (count == 0)
        return true;
    if (!m_extAttrTypes) {
        m_extAttrTypes = ExtPtrArraySb::createNewObject();
        if (!m_extAttrTypes)
            return false;
        m_extAttrTypes->setOwnsObjects(true);
    }
    if (!m_extAttrData) {
        m_extAttrData = ExtPtrArraySb::createNewObject();
        if (!m_extAttrData)
            return false;
        m_extAttrData->setOwnsObjects(true);
    }
    StringBuffer t, d;
    for (unsigned int i = 0; i < count; ++i) {
        if (!SshMessage::parseString(in, pos, t)) {
            log.LogError("Failed to parse extended attribute type.");
            return false;
        }
        if (!SshMessage::parseString(in, pos, d)) {
            log.LogError("Failed to parse extended attribute data.");
            return false;
        }
        // Each round appends to both lists, type first, which keeps the same index valid in both.
        if (!m_extAttrTypes->appendString(t.getString()) || !m_extAttrData->appendString(d.getString()))
            return false;
    }
    return true;
}

bool SFtpFileAttr::unpackFileAttr(unsigned int version, unsigned int &pos, const DataBuffer &in, LogBase &log)
{
    if (version < 4) {
        LogContextExitor ctx(log, "unpackFileAttr_v3");
        return unpackFileAttr_v3(pos, in, log);
    }
    if (version == 4) {
        LogContextExitor ctx(log, "unpackFileAttr_v4");
        return unpackFileAttr_v4(pos, in, log);
    }
    if (version == 5) {
        LogContextExitor ctx(log, "unpackFileAttr_v5");
        return unpackFileAttr_v5(pos, in, log);
    }
    LogContextExitor ctx(log, "unpackFileAttr_v6");
    return unpackFileAttr_v6(pos, in, log);
}

bool SFtpFileAttr::unpackFileAttr_v3(unsigned int &pos, const DataBuffer &in, LogBase &log)
{
    // Cleared before anything is read, so that a record without the size flag, or one whose parse
    // fails early, does not keep the size of an earlier use. m_hasSize is what tells an empty file
    // from an unknown size.
    m_hasSize = false;
    m_size = 0;
    if (!SshMessage::parseUint32(in, pos, m_validFlags)) {
        log.LogError("Failed to parse attribute flags.");
        return false;
    }
    const unsigned int f = m_validFlags;
    if (f & kSftpAttrSize) {
        if (!SshMessage::parseInt64(in, pos, m_size)) {
            log.LogError("Failed to parse file size.");
            return false;
        }
        m_hasSize = true;
    }
    if (f & kSftpAttrUidGid) {
        if (!SshMessage::parseUint32(in, pos, m_uid) || !SshMessage::parseUint32(in, pos, m_gid)) {
            log.LogError("Failed to parse uid/gid.");
            return false;
        }
    }
    if (f & kSftpAttrPermissions) {
        if (!SshMessage::parseUint32(in, pos, m_permissions)) {
            log.LogError("Failed to parse permissions.");
            return false;
        }
        // Version 3 sends no type byte, so the type is derived from the mode. The later versions
        // read it directly after the flag word.
        m_fileType = fileTypeFromPermissions(m_permissions);
    }
    if (f & kSftpAttrAcModTime) {
        if (!SshMessage::parseUint32(in, pos, m_lastAccessTime32) ||
            !SshMessage::parseUint32(in, pos, m_lastModifiedTime32)) {
            log.LogError("Failed to parse file times.");
            return false;
        }
        // Version 3 has no creation time on the wire; the modification time stands in, and
        // get_CreateTime then reports it.
        m_createTime32 = m_lastModifiedTime32;
    }
    if (f & kSftpAttrExtended)
        return parseExtendedAttrs(pos, in, log);
    return true;
}

bool SFtpFileAttr::unpackFileAttr_v4(unsigned int &pos, const DataBuffer &in, LogBase &log)
{
    return unpackV4to6(4, pos, in, log);
}

bool SFtpFileAttr::unpackFileAttr_v5(unsigned int &pos, const DataBuffer &in, LogBase &log)
{
    return unpackV4to6(5, pos, in, log);
}

bool SFtpFileAttr::unpackFileAttr_v6(unsigned int &pos, const DataBuffer &in, LogBase &log)
{
    return unpackV4to6(6, pos, in, log);
}

// Mirrors packV4to6 field by field. pos moves with each successful read, so one field skipped or
// read twice would shift all that follow.
bool SFtpFileAttr::unpackV4to6(unsigned int v, unsigned int &pos, const DataBuffer &in, LogBase &log)
{
    m_hasSize = false;
    m_size = 0;
    // The later-version fields are read straight into m_attr4, so it must exist before parsing,
    // even if the flags turn out to name none of them.
    if (!checkCreateAttr4())
        return false;
    SFtpFileAttr4 &a = *m_attr4;
    if (!SshMessage::parseUint32(in, pos, m_validFlags) || !SshMessage::parseByte(in, pos, m_fileType)) {
        log.LogError("Failed to parse attribute flags and type.");
        return false;
    }
    const unsigned int f = m_validFlags;
    const bool sub = (f & kSftpAttrSubsecondTimes) != 0;
    // Returns false in every case, so a caller can log the field name and leave in one statement.
    auto fail = [&](const char *what) {
        log.LogError("Failed to parse file attribute.");
        log.LogData("field", what);
        return false;
    };
    auto time = [&](long long &s, unsigned int &ns) {
        if (!SshMessage::parseInt64(in, pos, s))
            return false;
        // Without the subsecond flag the 64-bit read alone is enough; with it, the nanosecond part
        // must be readable too.
        return !sub || SshMessage::parseUint32(in, pos, ns);
    };
    if (f & kSftpAttrSize) {
        if (!SshMessage::parseInt64(in, pos, m_size))
            return fail("size");
        m_hasSize = true;
    }
    if (v >= 6 && (f & kSftpAttrAllocationSize)) {
        long long n = 0;
        if (!SshMessage::parseInt64(in, pos, n))
            return fail("allocation-size");
        a.m_allocSize = (unsigned long long)n;
    }
    // The short-circuit keeps the wire order: group is read only after owner succeeded. The later
    // conditions use the same pattern, where a clear flag skips the read altogether.
    if ((f & kSftpAttrOwnerGroup) &&
        (!SshMessage::parseString(in, pos, a.m_owner) || !SshMessage::parseString(in, pos, a.m_group)))
        return fail("owner-group");
    if ((f & kSftpAttrPermissions) && !SshMessage::parseUint32(in, pos, m_permissions))
        return fail("permissions");
    if ((f & kSftpAttrAccessTime) && !time(a.m_atime, a.m_atimeNsec))
        return fail("atime");
    if ((f & kSftpAttrCreateTime) && !time(a.m_createTime, a.m_createTimeNsec))
        return fail("createtime");
    if ((f & kSftpAttrModifyTime) && !time(a.m_mtime, a.m_mtimeNsec))
        return fail("mtime");
    if (v >= 6 && (f & kSftpAttrCtime) && !time(a.m_attrTime, a.m_attrTimeNsec))
        return fail("ctime");
    if ((f & kSftpAttrAcl) && !SshMessage::parseString(in, pos, a.m_acl))
        return fail("acl");
    if (v >= 5 && (f & kSftpAttrBits)) {
        if (!SshMessage::parseUint32(in, pos, a.m_attribBits))
            return fail("attrib-bits");
        // Version 5 sends the bits without a validity mask, so all 32 are marked valid. Version 6
        // reads the mask as a second word.
        if (v == 5)
            a.m_attribBitsValid = 0xFFFFFFFF;
        else if (!SshMessage::parseUint32(in, pos, a.m_attribBitsValid))
            return fail("attrib-bits-valid");
    }
    if (v >= 6) {
        if ((f & kSftpAttrTextHint) && !SshMessage::parseByte(in, pos, a.m_textHint))
            return fail("text-hint");
        if ((f & kSftpAttrMimeType) && !SshMessage::parseString(in, pos, a.m_mimeType))
            return fail("mime-type");
        if ((f & kSftpAttrLinkCount) && !SshMessage::parseUint32(in, pos, a.m_linkCount))
            return fail("link-count");
        if ((f & kSftpAttrUntranslatedName) && !SshMessage::parseString(in, pos, a.m_untranslatedName))
            return fail("untranslated-name");
    }
    if (f & kSftpAttrExtended)
        return parseExtendedAttrs(pos, in, log);
    return true;
}

// ---------------------------------------------------------------- text form

void SFtpFileAttr::packFileAttr_all(DataBuffer &out)
{
    packFileAttr_v6(out);
    if (m_validFlags & kSftpAttrUidGid) {
        SshMessage::pack_uint32(m_uid, out);
        SshMessage::pack_uint32(m_gid, out);
    }
    SshMessage::pack_uint32(m_lastAccessTime32, out);
    SshMessage::pack_uint32(m_createTime32, out);
    SshMessage::pack_uint32(m_lastModifiedTime32, out);
}

bool SFtpFileAttr::unpackFileAttr_all(unsigned int &pos, const DataBuffer &in, LogBase &log)
{
    if (!unpackFileAttr_v6(pos, in, log))
        return false;
    // m_validFlags was just filled by the version 6 reader, which must therefore run first; the
    // uid/gid bit is set in the word though that layout has no such field.
    if ((m_validFlags & kSftpAttrUidGid) &&
        (!SshMessage::parseUint32(in, pos, m_uid) || !SshMessage::parseUint32(in, pos, m_gid)))
        return false;
    return SshMessage::parseUint32(in, pos, m_lastAccessTime32) && SshMessage::parseUint32(in, pos, m_createTime32) &&
           SshMessage::parseUint32(in, pos, m_lastModifiedTime32);
}

void SFtpFileAttr::serialize(StringBuffer &out)
{
    out.clear();
    DataBuffer bytes;
    packFileAttr_all(bytes);
    ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), out);
}

bool SFtpFileAttr::unserialize(const StringBuffer &text, LogBase &log)
{
    DataBuffer bytes;
    if (!ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), bytes)) {
        log.LogError("Invalid base64 in serialized file attributes.");
        return false;
    }
    // Runs only after the base64 decoded, so invalid text leaves the record untouched. If the
    // decoded bytes cannot be parsed, the old contents are already gone.
    clear();
    unsigned int pos = 0;
    return unpackFileAttr_all(pos, bytes, log);
}

// ---------------------------------------------------------------- times

void SFtpFileAttr::fromFileTime(const VelmoraFileTime &ft, long long &secs, unsigned int &nsec)
{
    secs = (long long)(unsigned int)ft.toUnixTime32();
    nsec = 0;
}

// The nanosecond argument is ignored; the calendar value comes from whole seconds.
void SFtpFileAttr::getSysTimeUTC(long long secs, unsigned int, VelmoraSysTime &out)
{
    getSysTimeUTC32((unsigned int)secs, out);
}

void SFtpFileAttr::getSysTimeUTC32(unsigned int secs, VelmoraSysTime &out)
{
    VelmoraFileTime ft;
    ft.fromUnixTime32(secs, 0);
    ft.toSystemTime_gmt(out);
}

namespace {

// The member pointers let one routine serve access, create and modify times. Zero means absent at
// both levels. A version 3 record restored from text has an m_attr4 whose times are zero, so the
// test on the value, not just on the pointer, is what lets the 32-bit time be used.
bool pickTime(const SFtpFileAttr4 *a4, long long SFtpFileAttr4::*t64, unsigned int SFtpFileAttr4::*ns,
              unsigned int t32, VelmoraSysTime &out)
{
    if (a4 && a4->*t64 != 0) {
        SFtpFileAttr::getSysTimeUTC(a4->*t64, a4->*ns, out);
        return true;
    }
    if (t32 != 0) {
        SFtpFileAttr::getSysTimeUTC32(t32, out);
        return true;
    }
    // out receives a usable time even here, so callers must look at the result to tell a real file
    // time from the current one.
    out.getCurrentGmt();
    return false;
}

} // namespace

bool SFtpFileAttr::get_LastAccessTime(VelmoraSysTime &out)
{
    return pickTime(m_attr4, &SFtpFileAttr4::m_atime, &SFtpFileAttr4::m_atimeNsec, m_lastAccessTime32, out);
}

bool SFtpFileAttr::get_CreateTime(VelmoraSysTime &out)
{
    return pickTime(m_attr4, &SFtpFileAttr4::m_createTime, &SFtpFileAttr4::m_createTimeNsec, m_createTime32, out);
}

bool SFtpFileAttr::get_LastModifiedTime(VelmoraSysTime &out)
{
    return pickTime(m_attr4, &SFtpFileAttr4::m_mtime, &SFtpFileAttr4::m_mtimeNsec, m_lastModifiedTime32, out);
}

void SFtpFileAttr::setFromSysTime(int which, const VelmoraSysTime &t)
{
    // Checked before checkCreateAttr4, so an unknown selector allocates nothing. The accepted
    // values equal the access, create and modify flag bits.
    if (which != 0x8 && which != 0x10 && which != 0x20)
        return;
    if (!checkCreateAttr4())
        return;
    // toUnixTime_gmt reads a value marked local through the zone data, so the instant is kept.
    const long long secs = (long long)t.toUnixTime_gmt();
    // Only the 64-bit time changes. m_validFlags is left alone, so the caller must set the
    // matching bit for the time to be packed. The nanoseconds are zeroed so that a fraction from
    // an earlier time does not attach to the new one.
    if (which == 0x8) {
        m_attr4->m_atime = secs;
        m_attr4->m_atimeNsec = 0;
    } else if (which == 0x10) {
        m_attr4->m_createTime = secs;
        m_attr4->m_createTimeNsec = 0;
    } else {
        m_attr4->m_mtime = secs;
        m_attr4->m_mtimeNsec = 0;
    }
}

// ---------------------------------------------------------------- owner, copy, clear

void SFtpFileAttr::getOwner(XString &out)
{
    out.clear();
    if (m_attr4)
        out.setFromSbUtf8(m_attr4->m_owner);
}

void SFtpFileAttr::getGroup(XString &out)
{
    out.clear();
    if (m_attr4)
        out.setFromSbUtf8(m_attr4->m_group);
}

// Null is stored as an empty string. If m_attr4 cannot be allocated the call has no effect, and
// the owner/group flag stays as the caller set it.
void SFtpFileAttr::setOwner(const char *utf8)
{
    if (checkCreateAttr4())
        m_attr4->m_owner.setString(utf8 ? utf8 : "");
}

void SFtpFileAttr::setGroup(const char *utf8)
{
    if (checkCreateAttr4())
        m_attr4->m_group.setString(utf8 ? utf8 : "");
}

void SFtpFileAttr::copyAttrs(const SFtpFileAttr &o)
{
    // Without this test a self-copy would delete m_attr4 and the lists and then read from them.
    if (&o == this)
        return;
    m_isHandle = o.m_isHandle;
    m_hasSize = o.m_hasSize;
    m_fileType = o.m_fileType;
    m_validFlags = o.m_validFlags;
    m_size = o.m_size;
    m_uid = o.m_uid;
    m_gid = o.m_gid;
    m_permissions = o.m_permissions;
    m_lastAccessTime32 = o.m_lastAccessTime32;
    m_lastModifiedTime32 = o.m_lastModifiedTime32;
    m_createTime32 = o.m_createTime32;
    if (o.m_attr4) {
        delete m_attr4;
        m_attr4 = new (std::nothrow) SFtpFileAttr4();
        // If the allocation failed, m_attr4 is null and the inline getters return zero for these
        // fields.
        if (m_attr4)
            m_attr4->copyAttrs4(*o.m_attr4);
    }
    deleteExtLists();
    if (o.m_extAttrTypes && o.m_extAttrData) {
        m_extAttrTypes = ExtPtrArraySb::createNewObject();
        m_extAttrData = ExtPtrArraySb::createNewObject();
        // Both lists or neither: with only one of them the pairing by index would be lost, so a
        // half success is undone. The plain fields copied above stay.
        if (!m_extAttrTypes || !m_extAttrData) {
            deleteExtLists();
            return;
        }
        m_extAttrTypes->setOwnsObjects(true);
        m_extAttrData->setOwnsObjects(true);
        for (int i = 0; i < o.m_extAttrTypes->getSize(); ++i)
            m_extAttrTypes->appendString(o.m_extAttrTypes->strAt(i));
        for (int i = 0; i < o.m_extAttrData->getSize(); ++i)
            m_extAttrData->appendString(o.m_extAttrData->strAt(i));
    }
}

void SFtpFileAttr::clear()
{
    m_isHandle = false;
    m_hasSize = false;
    m_fileType = 0;
    m_validFlags = 0;
    m_size = 0;
    m_uid = m_gid = m_permissions = 0;
    m_lastAccessTime32 = m_lastModifiedTime32 = m_createTime32 = 0;
    // The object is zeroed in place and kept, so a record reused for many entries need not
    // allocate it again.
    if (m_attr4) {
        SFtpFileAttr4 &a = *m_attr4;
        a.m_atime = a.m_createTime = a.m_mtime = a.m_attrTime = 0;
        a.m_atimeNsec = a.m_createTimeNsec = a.m_mtimeNsec = a.m_attrTimeNsec = 0;
        a.m_attribBits = a.m_attribBitsValid = 0;
        a.m_textHint = 0;
        a.m_linkCount = 0;
        a.m_allocSize = 0;
    }
    // The lists are emptied, not deleted; parseExtendedAttrs creates lists only when the pointers
    // are null and otherwise appends to these.
    if (m_extAttrTypes)
        m_extAttrTypes->removeAllSbs();
    if (m_extAttrData)
        m_extAttrData->removeAllSbs();
}

} // namespace velmora
