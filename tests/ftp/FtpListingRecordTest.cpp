// The listing's compact entries: every accessor answers what the entry's object holds, for
// each parser; the Unix text parsed as it stands gives the entries that the parse over the
// array of its lines gives (long and short texts, CR LF, NUL bytes, a Unix line only after the
// first lines); a probe's verdict reaches both the record and an object built before it; the
// name hash over names that differ only in case, repeated names and names of every length.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "ftp/FtpListing.h"
#include "system/FileMatchingSpec.h"
#include "system/VelmoraFileTime.h"

using namespace velmora;

namespace {

// 2025-01-02 10:00:00 UTC.
const long long kNow = 1735812000LL;

struct PinnedZone {
    PinnedZone()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

void expectSameTime(const VelmoraFileTime &a, const VelmoraFileTime &b)
{
    EXPECT_EQ(a.m_unixTime, b.m_unixTime);
    EXPECT_EQ(a.m_hasTime, b.m_hasTime);
    EXPECT_EQ(a.m_hasSeconds, b.m_hasSeconds);
    EXPECT_EQ(a.m_fromUnknownTimezone, b.m_fromUnknownTimezone);
}

// Every accessor of entry i against the object built for it.
void expectAccessorsMatchObject(const FtpDirListing &dir, int i)
{
    SCOPED_TRACE(i);
    vmFileInfo *fi = dir.entry(i);
    ASSERT_NE(nullptr, fi);
    EXPECT_EQ(fi, dir.entry(i)) << "one object per entry";
    EXPECT_STREQ(fi->m_path.getString(), dir.name(i));
    EXPECT_EQ(fi->m_size, dir.fileSize(i));
    EXPECT_EQ(fi->m_isDirectory, dir.isDirectory(i));
    EXPECT_EQ(fi->m_isFile, dir.isFile(i));
    EXPECT_EQ(fi->m_isSymbolicLink, dir.isSymbolicLink(i));
    EXPECT_STREQ(fi->m_listingKind.getString(), dir.text(i, FtpDirListing::kTextPermType));
    EXPECT_STREQ(fi->m_permissions.getString(), dir.text(i, FtpDirListing::kTextPermissions));
    EXPECT_STREQ(fi->m_owner.getString(), dir.text(i, FtpDirListing::kTextOwner));
    EXPECT_STREQ(fi->m_group.getString(), dir.text(i, FtpDirListing::kTextGroup));
    VelmoraFileTime t;
    ASSERT_TRUE(dir.getTime(i, FtpDirListing::kTimeModified, t));
    expectSameTime(fi->m_lastModified, t);
    ASSERT_TRUE(dir.getTime(i, FtpDirListing::kTimeCreated, t));
    expectSameTime(fi->m_created, t);
    ASSERT_TRUE(dir.getTime(i, FtpDirListing::kTimeLastAccess, t));
    expectSameTime(fi->m_lastAccess, t);
}

struct RecordCase {
    const char *label;
    const char *text;
    int style;
    int entries;
};

TEST(FtpListingRecord, AccessorsMatchTheEntryObjects)
{
    static PinnedZone zone;
    const RecordCase cases[] = {
        {"unix", "total 3\r\n-rw-r--r--   1 alice staff   1234 Mar  4 05:06 a b.txt\r\n"
                 "drwxr-xr-x   2 alice staff   4096 Jan  1  2020 dir\r\n"
                 "lrwxrwxrwx   1 bob   wheel     12 Dec 31 23:59 link -> target\r\n"
                 "crw-rw----   1 root  tty    4,  64 Jun  1 12:00 ttyS0\r\n",
         kFtpStyleUnix, 4},
        {"unix without group", "-rw-r--r--   1 ftp  99 Feb  2 10:11 nogroup\r\n", kFtpStyleUnix, 1},
        {"dos", "01-02-25  03:04PM       <DIR>          Folder\r\n"
                "12-31-2024  11:59AM            123456 file.bin\r\n",
         kFtpStyleType1, 2},
        {"openvms", "Directory DISK$USER:[ALICE]\r\n\r\nLOGIN.COM;3        1/3   2-JAN-2025 09:08:07  [ALICE]  "
                    "(RWED,RWED,RE,)\r\nSUB.DIR;1          2/3  14-FEB-2024 10:11  [ALICE]  (RWE,RWE,RE,E)\r\n",
         kFtpStyleOpenVms, 2},
        {"netware", "d [RWCEAFMS] alice              512 Jan 02 09:30 Docs\r\n"
                    "- [RWCEAFMS] alice            12345 Mar 04  2023 report.doc\r\n",
         kFtpStyleNetware, 2},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.label);
        FtpDirListing dir;
        dir.m_nowOverride = kNow;
        LogNull log;
        dir.testParse(StringBuffer(c.text), "*", false, log);
        EXPECT_EQ(c.style, dir.m_style);
        ASSERT_EQ(c.entries, dir.size());
        for (int i = 0; i < dir.size(); ++i)
            expectAccessorsMatchObject(dir, i);
        EXPECT_EQ(nullptr, dir.name(dir.size()));
        EXPECT_EQ(nullptr, dir.name(-1));
        EXPECT_EQ(nullptr, dir.entry(dir.size()));
        EXPECT_EQ(nullptr, dir.text(-1, FtpDirListing::kTextOwner));
        VelmoraFileTime t;
        EXPECT_FALSE(dir.getTime(dir.size(), FtpDirListing::kTimeModified, t));
    }
}

TEST(FtpListingRecord, MlsdAndNlstEntries)
{
    LogNull log;
    FtpDirListing dir;
    std::vector<StringBuffer> lines;
    FtpDirListing::splitLines(
        StringBuffer("type=file;size=5;modify=20240102030405;create=20200101000000;perm=r;UNIX.owner=u1;"
                     "UNIX.group=g1; one.txt\r\n"
                     "type=dir;modify=20240102030405;perm=el; sub dir\r\n"
                     "type=OS.unix=slink:/etc;modify=20240102030405; etc link\r\n"),
        lines);
    dir.parseMlsdEntries(lines, log);
    ASSERT_EQ(3, dir.size());
    for (int i = 0; i < dir.size(); ++i)
        expectAccessorsMatchObject(dir, i);
    VelmoraFileTime modified, created;
    ASSERT_TRUE(dir.getTime(0, FtpDirListing::kTimeModified, modified));
    ASSERT_TRUE(dir.getTime(0, FtpDirListing::kTimeCreated, created));
    EXPECT_NE(modified.m_unixTime, created.m_unixTime) << "each time keeps its own value";
    EXPECT_STREQ("u1", dir.text(0, FtpDirListing::kTextOwner));
    EXPECT_TRUE(dir.isSymbolicLink(2));

    FtpDirListing names;
    FtpDirListing::splitLines(StringBuffer("alpha\r\nbeta gamma\r\n"), lines);
    names.parseNlstEntries(lines, log);
    ASSERT_EQ(2, names.size());
    for (int i = 0; i < names.size(); ++i)
        expectAccessorsMatchObject(names, i);
    EXPECT_STREQ("beta gamma", names.name(1));
    EXPECT_FALSE(names.isDirectory(1));
}

// A probe's verdict lands in the record and in an object already built, and in an object
// built afterwards.
TEST(FtpListingRecord, ProbeVerdictReachesRecordAndObject)
{
    LogNull log;
    FtpDirListing dir;
    std::vector<StringBuffer> lines;
    FtpDirListing::splitLines(StringBuffer("first\r\nsecond\r\n"), lines);
    dir.parseNlstEntries(lines, log);
    ASSERT_EQ(2, dir.size());
    vmFileInfo *before = dir.entry(0);
    ASSERT_NE(nullptr, before);
    EXPECT_FALSE(before->m_isDirectory);
    dir.setIsDirectory(0);
    EXPECT_TRUE(dir.isDirectory(0));
    EXPECT_TRUE(before->m_isDirectory);
    dir.setIsFile(1);
    EXPECT_TRUE(dir.isFile(1));
    ASSERT_NE(nullptr, dir.entry(1));
    EXPECT_TRUE(dir.entry(1)->m_isFile);
    // Out of range: nothing happens.
    dir.setIsDirectory(2);
    dir.setIsFile(-1);
    // After a clear the listing is empty and fills again.
    dir.clear();
    EXPECT_EQ(0, dir.size());
    EXPECT_EQ(nullptr, dir.entry(0));
    dir.parseNlstEntries(lines, log);
    EXPECT_EQ(2, dir.size());
    EXPECT_FALSE(dir.isDirectory(0));
    EXPECT_EQ(1, dir.dirHashLookup("second"));
}

// The entries of the text parsed as it stands against the parse of its split lines.
void expectSameAsLineParse(const std::string &text, const char *label)
{
    SCOPED_TRACE(label);
    static PinnedZone zone;
    LogNull log;
    FtpDirListing direct;
    direct.m_nowOverride = kNow;
    StringBuffer sb;
    sb.appendN(text.data(), (unsigned)text.size());
    direct.testParse(sb, "*", false, log);

    FtpDirListing split;
    split.m_nowOverride = kNow;
    std::vector<StringBuffer> lines;
    size_t n = text.size();
    while (n && text[n - 1] == 0)
        --n;
    FtpDirListing::splitLinesAt(text.data(), n, strnlen(text.data(), n), lines);
    int style = split.populateDirEntries(false, lines, "*", false, log, true);

    EXPECT_EQ(style, direct.m_style);
    ASSERT_EQ(split.size(), direct.size());
    for (int i = 0; i < split.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(split.name(i), direct.name(i));
        EXPECT_EQ(split.fileSize(i), direct.fileSize(i));
        EXPECT_EQ(split.isDirectory(i), direct.isDirectory(i));
        EXPECT_EQ(split.isSymbolicLink(i), direct.isSymbolicLink(i));
        for (int k = 0; k < 4; ++k)
            EXPECT_STREQ(split.text(i, (FtpDirListing::TextField)k), direct.text(i, (FtpDirListing::TextField)k));
        VelmoraFileTime a, b;
        split.getTime(i, FtpDirListing::kTimeModified, a);
        direct.getTime(i, FtpDirListing::kTimeModified, b);
        expectSameTime(a, b);
    }
}

std::string unixLine(int i, const char *eol)
{
    char line[200];
    snprintf(line, sizeof line, "%crw-r--r--   %d own%d grp%d %8d %s %2d %s name %d%s%s", i % 7 == 0 ? 'd' : '-',
             1 + i % 3, i % 4, i % 5, i * 13, (i % 2) ? "Mar" : "Nov", 1 + i % 28, (i % 3) ? "12:34" : " 2019",
             i, (i % 11 == 0) ? " -> t" : "", eol);
    return line;
}

TEST(FtpListingRecord, UnixTextParsedAsItStandsMatchesLineParse)
{
    std::string many, crlfMany, lateUnix, withNul, unterminated;
    for (int i = 0; i < 300; ++i) {
        many += unixLine(i, "\n");
        crlfMany += unixLine(i, "\r\n");
    }
    // Not a Unix line among the first hundred: the text goes the way of the array.
    for (int i = 0; i < 100; ++i)
        lateUnix += "garbage line number " + std::to_string(i) + "\r\n";
    for (int i = 0; i < 100; ++i)
        lateUnix += unixLine(i, "\r\n");
    // A NUL byte in the middle: CR LF folds before it only, and the NUL reads as a space.
    withNul = crlfMany;
    withNul[withNul.size() / 2] = '\0';
    unterminated = crlfMany + unixLine(999, "");
    expectSameAsLineParse(many, "LF");
    expectSameAsLineParse(crlfMany, "CR LF");
    expectSameAsLineParse(lateUnix, "Unix lines after the first ones");
    expectSameAsLineParse(withNul, "NUL byte");
    expectSameAsLineParse(unterminated, "no LF at the end");
    expectSameAsLineParse(crlfMany.substr(0, 3000), "short");
    expectSameAsLineParse(std::string("\r\n\r\n\r\n") + crlfMany, "empty lines first");
}

TEST(FtpListingRecord, NameHashOverCaseRepeatsAndLengths)
{
    LogNull log;
    FtpDirListing dir;
    std::string text;
    std::vector<std::string> names;
    // Names of every length from 1 to 40 (the hash reads words of eight bytes), with bytes the
    // folding touches (ASCII capitals, 0xC0 to 0xDF) and bytes it leaves (0xE0 and up).
    for (int len = 1; len <= 40; ++len) {
        std::string n;
        for (int k = 0; k < len; ++k)
            n += (char)("aZ9._\xC3\xA9\xE4"[(k + len) % 8]);
        names.push_back(n);
        text += n + "\r\n";
    }
    text += "Same\r\nsame\r\nSAME\r\nSame\r\n";
    std::vector<StringBuffer> lines;
    FtpDirListing::splitLines(StringBuffer(text.c_str()), lines);
    dir.parseNlstEntries(lines, log);
    ASSERT_EQ(44, dir.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((int)i, dir.dirHashLookup(names[i].c_str()));
        EXPECT_EQ((int)i, dir.findFilename(names[i].c_str(), true));
        EXPECT_EQ((int)i, dir.findFilename(names[i].c_str(), false));
        // A name one byte longer, or one of its prefixes that is no name, is not found.
        EXPECT_EQ(-1, dir.dirHashLookup((names[i] + "#").c_str()));
        EXPECT_EQ(-1, dir.findFilename((names[i] + "#").c_str(), true));
        EXPECT_EQ(-1, dir.dirHashLookup(("#" + names[i].substr(1)).c_str()));
    }
    // The exact name: the last entry of that name; another case: the entry of its lower-case
    // form; findFilename: the first.
    EXPECT_EQ(43, dir.dirHashLookup("Same"));
    EXPECT_EQ(41, dir.dirHashLookup("same"));
    EXPECT_EQ(42, dir.dirHashLookup("SAME"));
    EXPECT_EQ(41, dir.dirHashLookup("sAmE"));
    EXPECT_EQ(40, dir.findFilename("Same", true));
    EXPECT_EQ(40, dir.findFilename("sAME", false));
    EXPECT_EQ(-1, dir.findFilename("sAME", true));
    EXPECT_EQ(-1, dir.dirHashLookup("absent"));
    EXPECT_EQ(-1, dir.dirHashLookup(nullptr));
}

} // namespace
