// Listings without a server: NAME replies built by hand at versions 3 and 6, patterns and dot
// entries, sorting, file types, times, the text forms, and Add64.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "sftp/ClsSFtp.h"
#include "sftp/ClsSFtpDir.h"
#include "pubkey/SshMessage.h"
#include "system/VelmoraSysTime.h"

using namespace velmora;

namespace {

// Builds directory replies in memory from a fixed table of entries and checks what ClsSFtpDir
// makes of them. namePacket turns Entry values into packet bytes, loadSshFxpName parses and
// filters those into a listing, and names() reads the listing back in its current order, so one
// comparison covers both content and order. The later tests sort such a listing, look at single
// file objects and pass it through its text form. Dir releases the object it wraps, while file
// objects taken from a listing are released by hand.
struct Entry {
    std::string name;
    unsigned perms;     // v3 permissions, 0 for none
    long long size;     // -1 for none
    unsigned mtime;     // 0 for none
};

// An SSH_FXP_NAME packet (length, type, id, count, entries) at version 3 or 6.
DataBuffer namePacket(const std::vector<Entry> &es, unsigned version)
{
    // The body is built first because the length in front of the packet depends on it.
    DataBuffer body;
    body.appendChar(104);
    SshMessage::pack_uint32(9, body);
    SshMessage::pack_uint32((unsigned)es.size(), body);
    for (const Entry &e : es) {
        SshMessage::pack_string(e.name.c_str(), body);
        // Only version 3 has a second string per entry, the long name in the style of ls.
        if (version == 3)
            SshMessage::pack_string(("-rw-r--r-- " + e.name).c_str(), body);
        // The flags say which fields follow. For a.TXT, with size, permissions and time, they are
        // 0x1 + 0x4 + 0x8 = 0xD at version 3 and 0x1 + 0x4 + 0x20 = 0x25 at version 6. The fields
        // below must be written in this fixed order, since nothing else marks them.
        unsigned flags = (e.size >= 0 ? 0x1 : 0) | (e.perms ? 0x4 : 0) | (e.mtime ? (version == 3 ? 0x8 : 0x20) : 0);
        SshMessage::pack_uint32(flags, body);
        // Later versions send a type byte even when no flag is set. 040755 is 0x41ED, whose top
        // four bits give 0x4000, so it is sent as 2, a directory; the rest are sent as 1.
        if (version > 3)
            body.appendChar(e.perms && (e.perms & 0xF000) == 0x4000 ? 2 : 1);
        if (e.size >= 0)
            SshMessage::pack_int64(e.size, body);
        if (e.perms)
            SshMessage::pack_uint32(e.perms, body);
        if (e.mtime) {
            // At version 3 one flag covers access and modification time together, so two 32-bit
            // values are sent; version 6 has a flag for each, and its time is 64 bits wide.
            if (version == 3) {
                SshMessage::pack_uint32(e.mtime, body);
                SshMessage::pack_uint32(e.mtime, body);
            } else {
                SshMessage::pack_int64(e.mtime, body);
            }
        }
    }
    DataBuffer pkt;
    // The length counts the body only, not its own four bytes.
    SshMessage::pack_uint32(body.getSize(), pkt);
    pkt.append(body);
    return pkt;
}

// Owns one listing and releases it at the end of the scope, also when an ASSERT leaves the test
// early. Do not copy it: both copies would release the same object.
struct Dir {
    ClsSFtpDir *d = ClsSFtpDir::createNewCls();
    ~Dir() { d->deleteSelf(); }
    ClsSFtpDir *operator->() { return d; }
    std::vector<std::string> names()
    {
        std::vector<std::string> v;
        for (int i = 0; i < d->get_NumFilesAndDirs(); ++i) {
            XString n;
            d->GetFilename(i, n);
            v.push_back(n.getUtf8());
        }
        return v;
    }
};

// Patterns split as the ReadDirMustMatch property is.
struct Patterns : ExtPtrArraySb {
    explicit Patterns(const char *text)
    {
        // Set before the split, so that the array owns the strings put into it.
        setOwnsObjects(true);
        StringBuffer sb;
        sb.append(text);
        sb.splitAndTrim(*this, ';', true, true);
    }
};

// Name, size and time each give a different order, so a sort by the wrong key is noticed. The two
// dot entries and B have no time, and the dot entries have no size either.
const std::vector<Entry> kEntries = {
    {".", 040755, -1, 0},       {"..", 040755, -1, 0},        {"a.TXT", 0100644, 10, 1600000000},
    {"a.doc", 0100644, 30, 1500000000}, {"tmp1.txt", 0100644, 20, 1700000000}, {"B", 0100644, 5, 0},
};

} // namespace

TEST(SftpListing, PatternsAndDotEntriesAtVersions3And6)
{
    struct Case {
        const char *must, *mustNot;
        bool dots;
        std::vector<std::string> expect;
    };
    // Matching ignores case, as *.txt keeps a.TXT, and mustNot removes from what must kept. An
    // empty must text filters nothing, but ";" keeps nothing. Dot entries pass through the
    // patterns too, as the last case shows.
    const Case cases[] = {
        {"", "", true, {".", "..", "a.TXT", "a.doc", "tmp1.txt", "B"}},
        {"", "", false, {"a.TXT", "a.doc", "tmp1.txt", "B"}},
        {"*.txt;*.csv", "", false, {"a.TXT", "tmp1.txt"}},
        {"*.txt;*.csv", "tmp*", false, {"a.TXT"}},
        {";", "", true, {}},
        {".*", "", true, {".", ".."}},
    };
    for (unsigned v : {3u, 6u}) {
        const DataBuffer pkt = namePacket(kEntries, v);
        for (const Case &c : cases) {
            Dir d;
            LogNull log;
            StringBuffer cs;
            unsigned count = 0;
            ASSERT_TRUE(d->loadSshFxpName(true, c.dots, v, cs, pkt, Patterns(c.must), Patterns(c.mustNot), count, log));
            // count is the number of entries in the reply, not of those kept, so it stays 6 even
            // when the patterns drop them all.
            EXPECT_EQ(6u, count);
            EXPECT_EQ(c.expect, d.names()) << v << " " << c.must << " / " << c.mustNot;
        }
    }
}

TEST(SftpListing, TruncatedReplyKeepsEarlierEntriesAndFails)
{
    DataBuffer pkt = namePacket(kEntries, 3);
    DataBuffer cut;
    // The last entry, B, ends with its four permission bytes, so the cut leaves one of them and
    // only that entry is incomplete.
    cut.append(pkt.getData2(), pkt.getSize() - 3);
    Dir d;
    LogNull log;
    StringBuffer cs;
    unsigned count = 0;
    ExtPtrArraySb none;
    EXPECT_FALSE(d->loadSshFxpName(true, true, 3, cs, cut, none, none, count, log));
    EXPECT_EQ(5, d->get_NumFilesAndDirs());
    // A version-3 reply read as version 6 does not parse.
    Dir d6;
    // Version 6 expects flags right after the name, so the length of the first long name, 12, is
    // taken for them.
    EXPECT_FALSE(d6->loadSshFxpName(true, true, 6, cs, pkt, none, none, count, log));
}

TEST(SftpListing, SortTypesTimesAndTextForms)
{
    Dir d;
    LogNull log;
    StringBuffer cs;
    unsigned count = 0;
    ExtPtrArraySb none;
    ASSERT_TRUE(d->loadSshFxpName(true, true, 3, cs, namePacket(kEntries, 3), none, none, count, log));
    struct Case {
        const char *field;
        bool asc;
        std::vector<std::string> expect;
    };
    // Plain name order compares bytes, so B comes before a.TXT, and a.TXT before a.doc because T
    // sorts before d. Without case, a.doc comes before a.TXT and B moves after both.
    const Case cases[] = {
        {"", true, {".", "..", "B", "a.TXT", "a.doc", "tmp1.txt"}},
        {"name", false, {"tmp1.txt", "a.doc", "a.TXT", "B", "..", "."}},
        {"xnocasex", true, {".", "..", "a.doc", "a.TXT", "B", "tmp1.txt"}},
        {"Size", true, {"B", "a.TXT", "tmp1.txt", "a.doc"}}, // "." and ".." have size 0 and come first
        {"lastModified", true, {"a.doc", "a.TXT", "tmp1.txt"}},
    };
    // All cases sort the same listing, each starting from the order the previous one left.
    for (const Case &c : cases) {
        XString f;
        f.setFromUtf8(c.field);
        d->Sort(f, c.asc);
        std::vector<std::string> got = d.names();
        // The dot entries tie at size 0, so their order relative to each other is not checked.
        if (std::string(c.field) == "Size")
            got.erase(got.begin(), got.begin() + 2);
        if (std::string(c.field) == "lastModified")
            got.resize(3); // entries without a time sort as now, after these
        EXPECT_EQ(c.expect, got) << c.field;
    }
    // File types of version-3 permission bits.
    for (int i = 0; i < d->get_NumFilesAndDirs(); ++i) {
        ClsSFtpFile *f = d->GetFileObject(i);
        ASSERT_NE(nullptr, f);
        XString n, t;
        f->get_Filename(n);
        f->get_FileType(t);
        const std::string name = n.getUtf8();
        // Version 3 sends no type byte, so the type has to come from the permission bits.
        EXPECT_STREQ(name == "." || name == ".." ? "directory" : "regular", t.getUtf8()) << name;
        if (name == "B") {
            // No modification time: the current local time.
            VelmoraSysTime now, got;
            now.getCurrentGmt();
            f->get_LastModifiedTime(got);
            EXPECT_TRUE(got.m_isLocal);
            // One time is local and the other GMT, so both are compared as Unix seconds, with some
            // slack for the time the test takes.
            EXPECT_LE(std::llabs(got.toUnixTime_gmt64() - now.toUnixTime_gmt64()), 5);
        }
        // Each file object is released here; the checks since the null test are EXPECT, so a
        // failure still gets this far.
        f->deleteSelf();
    }
    // Valid indexes are 0 to 5; one past the end gives null.
    EXPECT_EQ(nullptr, d->GetFileObject(6));
    EXPECT_EQ(std::string("symLink"), ClsSFtpFile::fileTypeName(3));
    EXPECT_EQ(std::string("fifo"), ClsSFtpFile::fileTypeName(9));
    // A type number of 0 is reported as a regular file.
    EXPECT_EQ(std::string("regular"), ClsSFtpFile::fileTypeName(0));

    XString t1, t2, empty;
    ASSERT_TRUE(d->serialize(t1, log));
    Dir c;
    ASSERT_TRUE(c->unserialize(t1, log));
    ASSERT_TRUE(c->serialize(t2, log));
    // Comparing the two texts covers every field the text form holds without naming them.
    EXPECT_STREQ(t1.getUtf8(), t2.getUtf8());
    // An empty listing gives an empty text; a trailing odd piece is ignored.
    Dir e;
    ASSERT_TRUE(e->serialize(empty, log));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(e->unserialize(empty, log));
    EXPECT_EQ(0, e->get_NumFilesAndDirs());
    XString odd;
    odd.setFromUtf8((std::string(t1.getUtf8()) + ",YQ==").c_str());
    ASSERT_TRUE(e->unserialize(odd, log));
    // e was empty before this call, so all six entries come from the text.
    EXPECT_EQ(6, e->get_NumFilesAndDirs());
}

TEST(SftpListing, Latin1NamesConverted)
{
    Dir d;
    LogNull log;
    StringBuffer cs;
    cs.append("iso-8859-1");
    unsigned count = 0;
    ExtPtrArraySb none;
    // The name goes out as the single byte E9 and must come back as the UTF-8 pair C3 A9.
    ASSERT_TRUE(d->loadSshFxpName(true, false, 6, cs, namePacket({{"caf\xe9", 0100644, 1, 0}}, 6), none, none, count,
                                  log));
    EXPECT_EQ(std::vector<std::string>{"caf\xc3\xa9"}, d.names());
}

TEST(SftpListing, Add64)
{
    ClsSFtp *s = ClsSFtp::createNewCls();
    XString a, b, out;
    // Both operands are above 2^31 - 1 and their sum is above 2^32, so 32-bit arithmetic would
    // give a wrong result.
    a.setFromUtf8("4000000000");
    b.setFromUtf8("3000000000");
    EXPECT_TRUE(s->Add64(a, b, out));
    EXPECT_STREQ("7000000000", out.getUtf8());
    out.clear();
    // Text that is not a number counts as 0 and the call still succeeds, leaving the other operand
    // as the sum.
    b.setFromUtf8("junk");
    EXPECT_TRUE(s->Add64(a, b, out));
    EXPECT_STREQ("4000000000", out.getUtf8());
    s->deleteSelf();
}
