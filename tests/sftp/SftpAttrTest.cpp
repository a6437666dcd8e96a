// SFTP ATTRS of versions 3 to 6: the edge cases as one table, truncation at every byte, the
// text form's round trip, the time getters and setters (with TZ pinned away from UTC).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/XString.h"
#include "sftp/SFtpFileAttr.h"
#include "pubkey/SshMessage.h"
#include "system/VelmoraSysTime.h"

using namespace velmora;

namespace {

// Builds the wire bytes a test expects. Each call appends to d and returns the object, so a chain
// lists the fields in wire order; strings go out behind a 32-bit length.
struct Bytes {
    DataBuffer d;
    Bytes &u32(unsigned v) { SshMessage::pack_uint32(v, d); return *this; }
    Bytes &u64(long long v) { SshMessage::pack_int64(v, d); return *this; }
    Bytes &b(unsigned char v) { d.appendChar(v); return *this; }
    Bytes &s(const char *v) { SshMessage::pack_string(v, d); return *this; }
};

// Buffers are compared as hex text so that a mismatch prints readable bytes.
std::string hex(const DataBuffer &d)
{
    static const char *x = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < d.getSize(); ++i) {
        s += x[d.byteAt(i) >> 4];
        s += x[d.byteAt(i) & 15];
    }
    return s;
}

} // namespace

TEST(SftpAttr, Version3TimesSizeAndType)
{
    Bytes in;
    // 0xD is size (1), permissions (4) and times (8). The top hex digit of 0x41ED is 4, which
    // makes the type 2, a directory.
    in.u32(0xD).u64(10).u32(0x41ED).u32(1111).u32(2222);
    SFtpFileAttr a;
    _vmLogger log;
    unsigned int pos = 0;
    ASSERT_TRUE(a.unpackFileAttr(3, pos, in.d, log));
    EXPECT_EQ(in.d.getSize(), pos);
    EXPECT_EQ(2, a.m_fileType);
    EXPECT_TRUE(a.m_hasSize);
    EXPECT_EQ(10, a.m_size);
    EXPECT_EQ(1111u, a.m_lastAccessTime32);
    EXPECT_EQ(2222u, a.m_lastModifiedTime32);
    // Version 3 carries no creation time, so the modification time is used for it.
    EXPECT_EQ(2222u, a.m_createTime32);
    // Packing the same flags gives the same bytes.
    DataBuffer out;
    a.packFileAttr(3, out, log);
    EXPECT_EQ(hex(in.d), hex(out));
}

TEST(SftpAttr, Version3TypeFromPermissionBits)
{
    const struct {
        unsigned perms;
        unsigned char type;
    } cases[] = {{0xA1FF, 3}, {0x81A4, 1}, {0x1000, 9}, {0, 1},    {0x2000, 7},
                 {0x4000, 2}, {0x6000, 8}, {0x9000, 5}, {0xC000, 6}, {0x3000, 1}};
    // The top hex digit of the permissions picks the type: 0xA1FF has 0xA and gives 3. The digits
    // 0 and 3 stand for no particular type and give 1, the same as 8.
    for (const auto &c : cases) {
        Bytes in;
        in.u32(0x4).u32(c.perms);
        SFtpFileAttr a;
        _vmLogger log;
        unsigned pos = 0;
        ASSERT_TRUE(a.unpackFileAttr(3, pos, in.d, log));
        EXPECT_EQ(c.type, a.m_fileType) << std::hex << c.perms;
    }
    // Without the permissions flag the type stays 0. That differs from permissions sent as 0,
    // which give 1 in the table above.
    Bytes noPerms;
    noPerms.u32(0x1).u64(5);
    SFtpFileAttr a;
    _vmLogger log;
    unsigned pos = 0;
    ASSERT_TRUE(a.unpackFileAttr(3, pos, noPerms.d, log));
    EXPECT_EQ(0, a.m_fileType);
}

// One table of byte layouts: each is read with its version, must use every byte, and must be
// written back byte for byte.
TEST(SftpAttr, WireFormsTable)
{
    struct Case {
        const char *name;
        unsigned version;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"v6 subsecond and ctime", 6, Bytes()});
    // 0x100 adds a 32-bit nanosecond count after each time. The order is access (0x8),
    // modification (0x20), then attribute change (0x8000). The next case drops 0x100 and the
    // counts with it.
    cases.back().bytes.u32(0x8000 | 0x100 | 0x8 | 0x20).b(1).u64(100).u32(7).u64(300).u32(9).u64(400).u32(11);
    cases.push_back({"v6 without subsecond", 6, Bytes()});
    cases.back().bytes.u32(0x8000 | 0x8 | 0x20).b(2).u64(100).u64(300).u64(400);
    cases.push_back({"v5 bits", 5, Bytes()});
    // Version 5 sends one word of attribute bits; version 6 adds a second that says which of them
    // are valid.
    cases.back().bytes.u32(0x200).b(1).u32(0x5);
    cases.push_back({"v6 bits", 6, Bytes()});
    cases.back().bytes.u32(0x200).b(1).u32(0x5).u32(0x7ff);
    cases.push_back({"v4 owner group acl", 4, Bytes()});
    // 0xC4 is owner and group (0x80), ACL (0x40) and permissions (0x4). From version 4 on a type
    // byte follows the flag word, whatever the flags.
    cases.back().bytes.u32(0xC4).b(1).s("alice").s("staff").u32(0x1ED).s("acl-bytes");
    cases.push_back({"v6 everything", 6, Bytes()});
    // Sets every flag of the low 16 bits except 0x2, the numeric uid and gid, and adds 0x80000000
    // for the extended pairs. The fields follow the order of the format and not that of the bits:
    // the allocation size (0x400) comes right after the size (0x1).
    cases.back()
        .bytes.u32(0x8000FFFDu & ~0x2u)
        .b(1)
        .u64(1234)   // size
        .u64(4096)   // allocation
        .s("o")
        .s("g")      // owner group
        .u32(0x81A4) // perms
        .u64(1).u32(2)   // atime
        .u64(3).u32(4)   // create
        .u64(5).u32(6)   // mtime
        .u64(7).u32(8)   // ctime
        .s("acl")
        .u32(1).u32(3) // bits
        .b(2)          // text hint
        .s("text/plain")
        .u32(3)
        .s("untranslated")
        .u32(1)
        .s("type")
        .s("data");
    cases.push_back({"v3 extended", 3, Bytes()});
    // Version 3 has no type byte, so the pair count follows the flag word at once.
    cases.back().bytes.u32(0x80000000u).u32(2).s("a@x").s("1").s("b@x").s("2");
    for (auto &c : cases) {
        SFtpFileAttr a;
        _vmLogger log;
        unsigned pos = 0;
        ASSERT_TRUE(a.unpackFileAttr(c.version, pos, c.bytes.d, log)) << c.name;
        EXPECT_EQ(c.bytes.d.getSize(), pos) << c.name;
        DataBuffer out;
        a.packFileAttr(c.version, out, log);
        EXPECT_EQ(hex(c.bytes.d), hex(out)) << c.name;
        // Any cut inside the record fails it, whichever field it falls in.
        for (unsigned n = 0; n < c.bytes.d.getSize(); ++n) {
            // The cut runs from no bytes at all to one byte short. A new object and position each
            // time keep an earlier attempt from influencing the result.
            DataBuffer cut;
            cut.append(c.bytes.d.getData2(), n);
            SFtpFileAttr b;
            unsigned p2 = 0;
            EXPECT_FALSE(b.unpackFileAttr(c.version, p2, cut, log)) << c.name << " cut at " << n;
        }
    }
    SFtpFileAttr v6;
    _vmLogger log;
    unsigned pos = 0;
    // cases[0] and cases[2] are picked by position, so new layouts belong at the end of the table.
    ASSERT_TRUE(v6.unpackFileAttr(6, pos, cases[0].bytes.d, log));
    EXPECT_EQ(100, v6.get_atime());
    EXPECT_EQ(7u, v6.get_atimeNsec());
    EXPECT_EQ(400, v6.get_attrTime());
    EXPECT_EQ(11u, v6.get_attrTimeNsec());
    SFtpFileAttr v5;
    pos = 0;
    ASSERT_TRUE(v5.unpackFileAttr(5, pos, cases[2].bytes.d, log));
    // Version 5 sends no valid mask, so all bits are reported as valid.
    EXPECT_EQ(0xFFFFFFFFu, v5.get_attribBitsValid());
    EXPECT_EQ(5u, v5.get_attribBits());
}

TEST(SftpAttr, ExtendedCountLimit)
{
    // The limit is inclusive. The pairs are really present for both counts, so 401 can fail only
    // because of the count, which the logged message confirms.
    for (unsigned count : {400u, 401u}) {
        Bytes in;
        in.u32(0x80000000u).u32(count);
        for (unsigned i = 0; i < count; ++i)
            in.s("t").s("d");
        SFtpFileAttr a;
        _vmLogger log;
        unsigned pos = 0;
        const bool ok = a.unpackFileAttr(3, pos, in.d, log);
        EXPECT_EQ(count == 400, ok) << count;
        if (ok) {
            EXPECT_EQ(400, a.m_extAttrTypes->getSize());
        } else {
            StringBuffer t;
            log.getText(t);
            EXPECT_TRUE(t.containsSubstring("invalid extended attribute count.")) << t.getString();
        }
    }
}

TEST(SftpAttr, PackingEdges)
{
    _vmLogger log;
    SFtpFileAttr a;
    // The flag is set but no names are, so two empty strings are written: after the type byte come
    // two lengths of four zero bytes each.
    a.m_validFlags = kSftpAttrOwnerGroup;
    DataBuffer out;
    a.packFileAttr(4, out, log);
    EXPECT_EQ("00000080" "00" "0000000000000000", hex(out));
    // A bit the version does not define is written in the flag word and announces nothing.
    SFtpFileAttr c;
    c.m_validFlags = kSftpAttrCreateTime;
    out.clear();
    c.packFileAttr(3, out, log);
    EXPECT_EQ("00000010", hex(out));
    // Version 7 writes the version-6 form; version 2 reads the version-3 form.
    SFtpFileAttr d;
    d.m_validFlags = kSftpAttrAllocationSize;
    out.clear();
    d.packFileAttr(7, out, log);
    EXPECT_EQ("00000400" "00" "0000000000000000", hex(out));
    Bytes v3;
    v3.u32(0x1).u64(77);
    SFtpFileAttr e;
    unsigned pos = 0;
    ASSERT_TRUE(e.unpackFileAttr(2, pos, v3.d, log));
    EXPECT_EQ(77, e.m_size);
    // Four bytes of flags and eight of size; no type byte is consumed.
    EXPECT_EQ(12u, pos);
}

TEST(SftpAttr, TextFormRoundTrip)
{
    _vmLogger log;
    SFtpFileAttr a;
    a.m_validFlags = kSftpAttrSize | kSftpAttrUidGid | kSftpAttrPermissions | kSftpAttrAcModTime;
    a.m_size = 123456789012LL;
    a.m_uid = 1000;
    a.m_gid = 100;
    a.m_permissions = 0x81A4;
    a.m_lastAccessTime32 = 1600000000;
    a.m_lastModifiedTime32 = 1700000000;
    // The flags above do not announce a creation time, yet the text form must carry this field as
    // well.
    a.m_createTime32 = 1650000000;
    StringBuffer text;
    a.serialize(text);
    EXPECT_FALSE(text.containsSubstring("\n"));
    SFtpFileAttr b;
    ASSERT_TRUE(b.unserialize(text, log));
    EXPECT_EQ(a.m_validFlags, b.m_validFlags);
    EXPECT_EQ(a.m_size, b.m_size);
    EXPECT_EQ(a.m_permissions, b.m_permissions);
    EXPECT_EQ(1000u, b.m_uid);
    EXPECT_EQ(100u, b.m_gid);
    EXPECT_EQ(1600000000u, b.m_lastAccessTime32);
    EXPECT_EQ(1700000000u, b.m_lastModifiedTime32);
    EXPECT_EQ(1650000000u, b.m_createTime32);
    VelmoraSysTime st;
    ASSERT_TRUE(b.get_LastModifiedTime(st));
    EXPECT_EQ(1700000000u, st.toUnixTime_gmt());
    // Writing the copy out again must give the same text, which also covers fields not compared
    // one by one above.
    StringBuffer again;
    b.serialize(again);
    EXPECT_STREQ(text.getString(), again.getString());
    StringBuffer bad;
    bad.append("AAAA");
    EXPECT_FALSE(b.unserialize(bad, log));
}

TEST(SftpAttr, TimeGettersAndSetters)
{
    SFtpFileAttr a;
    VelmoraSysTime st;
    // With no time stored the getter returns false but still fills st with the current time in
    // UTC, so the result has to be checked before st is used.
    EXPECT_FALSE(a.get_LastModifiedTime(st));
    EXPECT_FALSE(st.m_isLocal);
    EXPECT_NEAR((double)time(nullptr), (double)st.toUnixTime_gmt64(), 5.0);

    VelmoraSysTime t;
    t.fromUnixTime(false, 1700000000);
    // 0x40 is the ACL flag and no time, so the call is ignored and does not even create m_attr4.
    // 0x20 is the modification time.
    a.setFromSysTime(0x40, t);
    EXPECT_EQ(nullptr, a.m_attr4);
    a.setFromSysTime(0x20, t);
    EXPECT_EQ(1700000000, a.get_mtime());

    // A value marked local is local wall-clock time: with TZ pinned to UTC+5:30 the stored
    // instant is 5:30 hours before the same fields read as UTC.
    const char *old = getenv("TZ");
    // The text is copied before setenv, which may overwrite the storage old points to. Afterwards
    // old only tells whether TZ was set.
    std::string saved = old ? old : "";
    // In a POSIX TZ string a negative offset lies east of UTC, so this is UTC+5:30, or 19800
    // seconds. tzset makes the C library take up the change.
    setenv("TZ", "IST-5:30", 1);
    tzset();
    VelmoraSysTime local;
    local.fromUnixTime(false, 1700000000);
    // Only the mark changes; the date and time fields keep their UTC reading. That is why the
    // stored instant moves by the offset.
    local.m_isLocal = true;
    SFtpFileAttr b;
    b.setFromSysTime(0x8, local);
    b.setFromSysTime(0x10, local);
    EXPECT_EQ(1700000000 - 19800, b.get_atime());
    EXPECT_EQ(1700000000 - 19800, b.get_createTime());
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The zone belongs to the whole process, so it is put back and reloaded for the tests that
    // follow.
    tzset();
}

TEST(SftpAttr, CopyAndClear)
{
    _vmLogger log;
    Bytes in;
    // 0x800000C1 is extended pairs, owner and group (0x80), ACL (0x40) and size (0x1), so the copy
    // has strings, lists and plain numbers to carry over.
    in.u32(0x800000C1u).b(1).u64(9).s("own").s("grp").s("acl").u32(1).s("k").s("v");
    SFtpFileAttr a;
    unsigned pos = 0;
    ASSERT_TRUE(a.unpackFileAttr(4, pos, in.d, log));
    SFtpFileAttr b;
    b.copyAttrs(a);
    XString o;
    b.getOwner(o);
    EXPECT_STREQ("own", o.getUtf8());
    EXPECT_EQ(1, b.m_extAttrData->getSize());
    DataBuffer out;
    b.packFileAttr(4, out, log);
    EXPECT_EQ(hex(in.d), hex(out));
    b.clear();
    EXPECT_EQ(0u, b.m_validFlags);
    EXPECT_EQ(0, b.m_extAttrTypes->getSize());
    SFtpFileAttr v3;
    // o still holds "own" from above, so the getter must empty it when there is no group.
    v3.getGroup(o);
    EXPECT_TRUE(o.isEmpty());
}
