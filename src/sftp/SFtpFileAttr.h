// SFtpFileAttr: the SFTP ATTRS structure of protocol versions 3 to 6 (draft-ietf-secsh-filexfer
// -02 for version 3, -04, -05 and -13 for versions 4, 5 and 6), in memory, on the wire and in
// a version-independent text form (base64 of the version-6 layout followed by the numeric ids
// and the three 32-bit times) that directory listings are serialised with.
//
// The version-4-and-later fields live in SFtpFileAttr4, created on demand, so that a
// version-3 record stays small. Packing writes the flag word unchanged and the fields of the
// bits the version defines, in the version's order; a bit the version does not define is
// written in the word and announces no field. Unpacking fails on the first field that cannot
// be read (the record is then partly filled and the caller discards it) and on an extended
// attribute count above kMaxExtAttrs.
//
// Times: the 64-bit times are seconds since 1970-01-01 UTC. setFromSysTime honours the local
// mark of the calendar value it is given (a local value is converted to UTC first), so that
// the public setters, which pass local time, do not shift the remote time by the UTC offset.
//
// Not locked: a record belongs to one owner and is used under that owner's lock.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;
class XString;
class VelmoraSysTime;
class VelmoraFileTime;

// Valid-attribute flags (the drafts' SSH_FILEXFER_ATTR_ names).
enum SftpAttrFlag : unsigned int {
    kSftpAttrSize = 0x00000001,
    kSftpAttrUidGid = 0x00000002,
    kSftpAttrPermissions = 0x00000004,
    kSftpAttrAcModTime = 0x00000008, // version 3: atime and mtime; 4 and later: access time
    kSftpAttrAccessTime = 0x00000008,
    kSftpAttrCreateTime = 0x00000010,
    kSftpAttrModifyTime = 0x00000020,
    kSftpAttrAcl = 0x00000040,
    kSftpAttrOwnerGroup = 0x00000080,
    kSftpAttrSubsecondTimes = 0x00000100,
    kSftpAttrBits = 0x00000200,
    kSftpAttrAllocationSize = 0x00000400,
    kSftpAttrTextHint = 0x00000800,
    kSftpAttrMimeType = 0x00001000,
    kSftpAttrLinkCount = 0x00002000,
    kSftpAttrUntranslatedName = 0x00004000,
    kSftpAttrCtime = 0x00008000,
    kSftpAttrExtended = 0x80000000
};

class SFtpFileAttr4 {
public:
    SFtpFileAttr4();
    virtual ~SFtpFileAttr4() {}
    void copyAttrs4(const SFtpFileAttr4 &other);

    StringBuffer m_acl;
    StringBuffer m_owner;
    StringBuffer m_group;
    StringBuffer m_mimeType;
    StringBuffer m_untranslatedName;
    long long m_atime;
    unsigned int m_atimeNsec;
    long long m_createTime;
    unsigned int m_createTimeNsec;
    long long m_mtime;
    unsigned int m_mtimeNsec;
    long long m_attrTime;
    unsigned int m_attrTimeNsec;
    unsigned int m_attribBits;
    unsigned int m_attribBitsValid;
    unsigned char m_textHint;
    unsigned int m_linkCount;
    unsigned long long m_allocSize;
};

class SFtpFileAttr : public NonRefCountedObj {
public:
    // Most extended attribute pairs one record may carry.
    static const unsigned int kMaxExtAttrs = 400;

    SFtpFileAttr();
    ~SFtpFileAttr() override;

    // Appends the ATTRS in the form of the version (3 or lower: v3; 4; 5; 6 and higher: v6).
    void packFileAttr(unsigned int version, DataBuffer &out, LogBase &log);
    // Reads one ATTRS at pos (advanced past it). Below 4: v3; 4; 5; otherwise v6.
    bool unpackFileAttr(unsigned int version, unsigned int &pos, const DataBuffer &in, LogBase &log);
    void packFileAttr_v3(DataBuffer &out);
    void packFileAttr_v4(DataBuffer &out);
    void packFileAttr_v5(DataBuffer &out);
    void packFileAttr_v6(DataBuffer &out);
    bool unpackFileAttr_v3(unsigned int &pos, const DataBuffer &in, LogBase &log);
    bool unpackFileAttr_v4(unsigned int &pos, const DataBuffer &in, LogBase &log);
    bool unpackFileAttr_v5(unsigned int &pos, const DataBuffer &in, LogBase &log);
    bool unpackFileAttr_v6(unsigned int &pos, const DataBuffer &in, LogBase &log);

    // The text form: version-6 layout, [UIDGID] uid and gid, then the three 32-bit times
    // (access, create, modify); serialize wraps it in unbroken base64.
    void packFileAttr_all(DataBuffer &out);
    bool unpackFileAttr_all(unsigned int &pos, const DataBuffer &in, LogBase &log);
    void serialize(StringBuffer &out);
    bool unserialize(const StringBuffer &text, LogBase &log);

    // UTC calendar values; false (and the current UTC time) when the record has no such time.
    bool get_LastAccessTime(VelmoraSysTime &out);
    bool get_CreateTime(VelmoraSysTime &out);
    bool get_LastModifiedTime(VelmoraSysTime &out);
    // which: 0x8 access, 0x10 create, 0x20 modify; other values do nothing. A value marked
    // local is taken as local time.
    void setFromSysTime(int which, const VelmoraSysTime &t);

    void getOwner(XString &out);
    void getGroup(XString &out);
    void setOwner(const char *utf8);
    void setGroup(const char *utf8);

    void copyAttrs(const SFtpFileAttr &other);
    void clear();
    bool checkCreateAttr4();

    long long get_atime() const { return m_attr4 ? m_attr4->m_atime : 0; }
    unsigned int get_atimeNsec() const { return m_attr4 ? m_attr4->m_atimeNsec : 0; }
    long long get_createTime() const { return m_attr4 ? m_attr4->m_createTime : 0; }
    unsigned int get_createTimeNsec() const { return m_attr4 ? m_attr4->m_createTimeNsec : 0; }
    long long get_mtime() const { return m_attr4 ? m_attr4->m_mtime : 0; }
    unsigned int get_mtimeNsec() const { return m_attr4 ? m_attr4->m_mtimeNsec : 0; }
    long long get_attrTime() const { return m_attr4 ? m_attr4->m_attrTime : 0; }
    unsigned int get_attrTimeNsec() const { return m_attr4 ? m_attr4->m_attrTimeNsec : 0; }
    unsigned int get_attribBits() const { return m_attr4 ? m_attr4->m_attribBits : 0; }
    unsigned int get_attribBitsValid() const { return m_attr4 ? m_attr4->m_attribBitsValid : 0; }
    unsigned char get_textHint() const { return m_attr4 ? m_attr4->m_textHint : 0; }
    unsigned int get_linkCount() const { return m_attr4 ? m_attr4->m_linkCount : 0; }
    unsigned long long get_allocSize() const { return m_attr4 ? m_attr4->m_allocSize : 0; }

    static void fromFileTime(const VelmoraFileTime &ft, long long &secs, unsigned int &nsec);
    static void getSysTimeUTC(long long secs, unsigned int nsec, VelmoraSysTime &out);
    static void getSysTimeUTC32(unsigned int secs, VelmoraSysTime &out);
    // The file type of version-3 permission bits (mask 0xF000).
    static unsigned char fileTypeFromPermissions(unsigned int perms);

    SFtpFileAttr4 *m_attr4;
    bool m_isHandle;
    bool m_hasSize;
    unsigned char m_fileType;
    unsigned int m_validFlags;
    long long m_size;
    unsigned int m_uid;
    unsigned int m_gid;
    unsigned int m_permissions;
    unsigned int m_lastAccessTime32;
    unsigned int m_lastModifiedTime32;
    unsigned int m_createTime32;
    ExtPtrArraySb *m_extAttrTypes;
    ExtPtrArraySb *m_extAttrData;
    Utf8StringOwner m_pathOrHandle;

private:
    void packExtended(DataBuffer &out);
    bool parseExtendedAttrs(unsigned int &pos, const DataBuffer &in, LogBase &log);
    // Versions 4 to 6 share the reader; version picks the fields.
    bool unpackV4to6(unsigned int version, unsigned int &pos, const DataBuffer &in, LogBase &log);
    void packV4to6(unsigned int version, DataBuffer &out);
    void deleteExtLists();

    SFtpFileAttr(const SFtpFileAttr &) = delete;
    SFtpFileAttr &operator=(const SFtpFileAttr &) = delete;
};

} // namespace velmora
