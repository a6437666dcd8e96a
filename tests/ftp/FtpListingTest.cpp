// Listing parsers: real listing lines of each style fed to testParse, field by field; the
// detection order; year inference around New Year with TZ and "now" pinned; MLSD facts; NLST;
// the name hash; the XML escaping.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "ftp/FtpListing.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

using namespace velmora;

namespace {

// TZ pinned to UTC for the whole program's listing tests (dates are local time).
struct PinnedUtc {
    // The change is process-wide and has no destructor to undo it, so once one object exists the
    // zone stays UTC for every test that runs later in the same program.
    PinnedUtc()
    {
        // The last argument makes setenv replace a TZ already present in the environment; with 0 a
        // developer's own zone would stay in force and shift the expected hours.
        setenv("TZ", "UTC", 1);
        // tzset makes the C library take up the new TZ value; changing the variable alone does not
        // guarantee that later local-time calls see it.
        tzset();
    }
};

// 2025-01-02 10:00:00 UTC.
const long long kNow = 1735812000LL;

// One expected entry, filled by position in the tables below, so a field added or moved here
// shifts the meaning of every row. For the four strings after the link flag a null pointer means
// "do not check", while "" demands that the parsed field be empty.
struct Expect {
    const char *name;
    long long size;
    // Compared as dir == 1 against m_isDirectory, so 0 is a real expectation and there is no value
    // that skips the check; link works the same way.
    int dir;   // 1 directory, 0 not
    int link;  // 1 symbolic link
    const char *owner;
    const char *group;
    const char *perm;
    const char *permType;
    // A y of 0 skips all six numbers at once. Otherwise every one is compared, so a listing line
    // without a time of day needs explicit zeros, as in 2019, 3, 10, 0, 0, 0.
    int y, mo, d, h, mi, s;  // last-modified in UTC (y 0: not checked)
    // Tells a line that gave a time of day (1) from one that gave a date only (0). Midnight cannot
    // show this by itself: "Jan  3 00:00" expects 1, "Mar 10  2019" expects 0, and both read 0, 0,
    // 0.
    int hasTime;             // -1: not checked
};

// A listing text with what it must parse to. The entries stand in the order of the listing, and
// lines that yield no entry, such as headers and totals, are left out of the list.
struct ListingCase {
    const char *label;
    const char *text;
    int style;  // -1: unrecognized
    std::vector<Expect> entries;
};

// Breaks a file time into year, month, day, hour, minute and second in UTC. Listing dates are read
// as local time, so these numbers match the listing text only while the zone is pinned to UTC.
void utcFields(const VelmoraFileTime &ft, int f[6])
{
    VelmoraSysTime t;
    ft.toSystemTime_gmt(t);
    f[0] = t.m_year;
    f[1] = t.m_month;
    f[2] = t.m_day;
    f[3] = t.m_hour;
    f[4] = t.m_minute;
    f[5] = t.m_second;
}

// Parses one text through style detection and compares the entries one by one. It must return
// void, because the ASSERT macros leave the function with a plain return; they end this case only,
// and the calling test goes on with its next one.
void checkCase(const ListingCase &lc)
{
    SCOPED_TRACE(lc.label);
    // Being static, it is constructed on the first call only, and it has to come before testParse,
    // which turns the dates into times.
    static PinnedUtc pin;
    FtpDirListing dir;
    // Set before the parse, because lines without a year are dated relative to "now". With the
    // real clock the expected years would change as time passes.
    dir.m_nowOverride = kNow;
    _vmLogger log;
    StringBuffer text(lc.text);
    dir.testParse(text, "*", false, log);
    // A negative style skips the comparison, so such a case rests on its entry list alone.
    if (lc.style >= 0) {
        EXPECT_EQ(lc.style, dir.m_style);
    }
    // Has to stop the case on a mismatch, since the loop below indexes dir by the positions of the
    // expected list.
    ASSERT_EQ((int)lc.entries.size(), dir.size());
    for (size_t i = 0; i < lc.entries.size(); ++i) {
        const Expect &e = lc.entries[i];
        SCOPED_TRACE(e.name);
        vmFileInfo *fi = dir.entry((int)i);
        ASSERT_NE(nullptr, fi);
        EXPECT_STREQ(e.name, fi->m_path.getString());
        EXPECT_EQ(e.size, fi->m_size);
        EXPECT_EQ(e.dir == 1, fi->m_isDirectory);
        EXPECT_EQ(e.link == 1, fi->m_isSymbolicLink);
        if (e.owner) {
            EXPECT_STREQ(e.owner, fi->m_owner.getString());
        }
        if (e.group) {
            EXPECT_STREQ(e.group, fi->m_group.getString());
        }
        if (e.perm) {
            EXPECT_STREQ(e.perm, fi->m_permissions.getString());
        }
        if (e.permType) {
            EXPECT_STREQ(e.permType, fi->m_listingKind.getString());
        }
        if (e.y) {
            int f[6];
            utcFields(fi->m_lastModified, f);
            int want[6] = {e.y, e.mo, e.d, e.h, e.mi, e.s};
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(want[k], f[k]) << "field " << k;
        }
        if (e.hasTime >= 0) {
            EXPECT_EQ(e.hasTime == 1, fi->m_lastModified.m_hasTime);
        }
        // Each name must lead back to its own index, so the names within one case have to be
        // distinct. A lookup that fails gives -1, which the cast turns into a huge size_t that
        // equals no index.
        EXPECT_EQ(i, (size_t)dir.dirHashLookup(e.name));
    }
}

TEST(FtpListing, UnixStyles)
{
    // With "now" at Jan 2 2025 10:00, "Jan  2 09:07" is already past and stays in 2025, while "Jan
    // 3 00:00" would lie 14 hours ahead and so falls in 2024, like "Dec 31 23:59". The total line
    // gives no entry, the name of a link ends before " -> ", the device's "1,   3" gives size 0,
    // and 5368709120 does not fit in 32 bits.
    checkCase({"gnu ls -l",
               "total 24\r\n"
               "drwxr-xr-x    2 1000     1000         4096 Mar 10  2019 old dir\r\n"
               "-rw-r--r--    1 owner    group        1234 Jan  2 09:07 my file.txt\r\n"
               "-rw-r--r--    1 owner    group           5 Dec 31 23:59 last-year.txt\r\n"
               "-rw-r--r--    1 owner    group           7 Jan  3 00:00 future-means-last-year\r\n"
               "lrwxrwxrwx    1 root     root            7 Jun  1 12:00 link -> target\r\n"
               "-rw-r--r--    1 u        g      5368709120 Feb 29  2024 big.iso\r\n"
               "crw-rw-rw-    1 root     root       1,   3 Jan  1 08:00 null\r\n"
               "-rw-r--r--    1 u        g              1 Jan  1 08:00 caf\xc3\xa9 \xe2\x82\xac.txt\r\n",
               0,
               {{"old dir", 4096, 1, 0, "1000", "1000", "drwxr-xr-x", "unix", 2019, 3, 10, 0, 0, 0, 0},
                {"my file.txt", 1234, 0, 0, "owner", "group", "-rw-r--r--", "unix", 2025, 1, 2, 9, 7, 0, 1},
                {"last-year.txt", 5, 0, 0, "owner", "group", nullptr, nullptr, 2024, 12, 31, 23, 59, 0, 1},
                {"future-means-last-year", 7, 0, 0, nullptr, nullptr, nullptr, nullptr, 2024, 1, 3, 0, 0, 0, 1},
                {"link", 7, 0, 1, "root", "root", "", "unix", 0, 0, 0, 0, 0, 0, -1},
                {"big.iso", 5368709120LL, 0, 0, "u", "g", nullptr, nullptr, 2024, 2, 29, 0, 0, 0, 0},
                {"null", 0, 0, 0, "root", "root", "", nullptr, 2025, 1, 1, 8, 0, 0, 1},
                {"caf\xc3\xa9 \xe2\x82\xac.txt", 1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, -1}}});
    // Columns may be missing. A single word before the size is the owner; with none, the number
    // after the link count is the size (99) and both owner and group are empty. These lines also
    // end in a bare LF and have single spaces between the columns.
    checkCase({"no group, no owner",
               "-rw-r--r-- 1 owner 1234 Jan 2 09:07 only-owner.txt\n"
               "-rw-r--r-- 1 99 Jan 2 09:07 neither.txt\n",
               0,
               {{"only-owner.txt", 1234, 0, 0, "owner", nullptr, nullptr, nullptr, 2025, 1, 2, 9, 7, 0, 1},
                {"neither.txt", 99, 0, 0, "", "", nullptr, nullptr, 2025, 1, 2, 9, 7, 0, 1}}});
    // Owner and group made of digits must not be taken for the size: in "1001 1001 11" the size is
    // 11. Dec 27 has no year and would be ahead of the pinned day, so it belongs to 2024.
    checkCase({"vsftpd numeric owner",
               "-rw-r--r--    1 1001     1001           11 Dec 27 18:00 a.txt\r\n"
               "drwxr-xr-x    3 0        0            4096 Nov 30  2020 sub\r\n",
               0,
               {{"a.txt", 11, 0, 0, "1001", "1001", nullptr, nullptr, 2024, 12, 27, 18, 0, 0, 1},
                {"sub", 4096, 1, 0, "0", "0", nullptr, nullptr, 2020, 11, 30, 0, 0, 0, 0}}});
}

TEST(FtpListing, DosAndIisStyles)
{
    // The hour follows the suffix when there is one: 09:07PM is 21:07, 12:00AM is hour 0 and
    // 12:30PM stays 12, while 13:45 is taken as it stands. Two-digit years turn over between 74
    // and 75, giving 2074 and 1975. A directory has size 0, and a name keeps its spaces.
    checkCase({"iis 12-hour and 24-hour, 2- and 4-digit years",
               "01-05-24  09:07PM       <DIR>          Documents\r\n"
               "12-31-99  12:00AM                  100 file.txt\r\n"
               "02-14-2024  13:45               2048 report 2024.pdf\r\n"
               "01-01-74  01:00PM                    1 a74\r\n"
               "01-01-75  12:30PM                    2 a75\r\n",
               1,
               {{"Documents", 0, 1, 0, nullptr, nullptr, nullptr, nullptr, 2024, 1, 5, 21, 7, 0, 1},
                {"file.txt", 100, 0, 0, nullptr, nullptr, nullptr, nullptr, 1999, 12, 31, 0, 0, 0, 1},
                {"report 2024.pdf", 2048, 0, 0, nullptr, nullptr, nullptr, nullptr, 2024, 2, 14, 13, 45, 0, 1},
                {"a74", 1, 0, 0, nullptr, nullptr, nullptr, nullptr, 2074, 1, 1, 13, 0, 0, 1},
                {"a75", 2, 0, 0, nullptr, nullptr, nullptr, nullptr, 1975, 1, 1, 12, 30, 0, 1}}});
    // No text at all still yields a style, with zero entries, rather than the unrecognized result.
    checkCase({"empty listing is Type 1", "", 1, {}});
    checkCase({"short lines only", "a\r\nbb\r\n", 1, {}});
}

TEST(FtpListing, OpenVmsAndNetware)
{
    // The size is the second number of the block pair times 512: 1/3 gives 3 * 512 = 1536 and 4/6
    // gives 3072. A name too long for its line is joined with the columns on the next one, the
    // version after the semicolon stays in the name, and ".DIR" marks a directory. The "No
    // privilege." line, the heading and the total give no entries.
    checkCase({"openvms",
               "Directory USER$DISK:[GROUP.USER]\r\n\r\n"
               "DATA.DIR;1            1/3      5-JAN-2024 09:07:03  [GROUP,USER]    (RWE,RWE,RE,E)\r\n"
               "A_VERY_LONG_FILE_NAME_THAT_WRAPS_AROUND.TXT;2\r\n"
               "                      4/6     12-FEB-2023 10:11  [GROUP,USER]  (RWED,RWED,RE,)\r\n"
               "SECRET.TXT;1          No privilege.\r\n"
               "LOGIN.COM;7           2/3     28-MAR-2022 23:59:59  [GROUP,USER]  (RWED,RWED,RE,)\r\n"
               "\r\nTotal of 3 files, 7/12 blocks.\r\n",
               3,
               {{"DATA.DIR;1", 1536, 1, 0, "[GROUP,USER]", nullptr, "(RWE,RWE,RE,E)", "openvms", 2024, 1, 5, 9, 7, 3,
                 1},
                {"A_VERY_LONG_FILE_NAME_THAT_WRAPS_AROUND.TXT;2", 3072, 0, 0, nullptr, nullptr, nullptr, nullptr, 2023,
                 2, 12, 10, 11, 0, 1},
                {"LOGIN.COM;7", 1536, 0, 0, nullptr, nullptr, nullptr, nullptr, 2022, 3, 28, 23, 59, 59, 1}}});
    // The rights are stored without their brackets. As in the Unix listings, a line with a time
    // gets its year from "now" (Jan 01 becomes 2025), and a line with a year has no time of day.
    checkCase({"netware",
               "d [RWCEAFMS] admin                512 Jan 01 09:07 Public\r\n"
               "- [RWCEAFMS] admin              12345 Mar 10  2020 file.dat\r\n",
               2,
               {{"Public", 512, 1, 0, "admin", nullptr, "RWCEAFMS", "netware", 2025, 1, 1, 9, 7, 0, 1},
                {"file.dat", 12345, 0, 0, "admin", nullptr, "RWCEAFMS", "netware", 2020, 3, 10, 0, 0, 0, 0}}});
}

// Fixtures written from the descriptions of each layout (no server of these families runs
// here); the fields the entries must carry.
TEST(FtpListing, MainframeAndExchangeStyles)
{
    // The size comes from the BlkSz column (3120, 27998) and the name from the last one. A
    // Migrated row has no date of its own and takes the day of the pinned "now" with the clock at
    // midnight, whether or not its name is padded out to the column.
    checkCase({"mvs",
               "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname\r\n"
               "WYOSPT 3420   2024/03/05  1   15  FB      80  3120  PO  USER.CNTL\r\n"
               "Migrated                                                DATA.OLD\r\n"
               "Migrated DATA.MIG2\r\n"
               "WYOSPT 3420   2023/12/31  2   30  VB     256 27998  PS  USER.DATA\r\n",
               8,
               {{"USER.CNTL", 3120, 0, 0, nullptr, nullptr, nullptr, nullptr, 2024, 3, 5, 0, 0, 0, 0},
                {"DATA.OLD", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 2025, 1, 2, 0, 0, 0, 0},
                {"DATA.MIG2", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 2025, 1, 2, 0, 0, 0, 0},
                {"USER.DATA", 27998, 0, 0, nullptr, nullptr, nullptr, nullptr, 2023, 12, 31, 0, 0, 0, 0}}});
    // The same style must be found when the only data row is a Migrated one with just two fields.
    checkCase({"mvs two fields",
               "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname\r\nMigrated DATA.MIG\r\n", 8,
               {{"DATA.MIG", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 2025, 1, 2, 0, 0, 0, 0}}});
    // The name is the BID value, and its last twelve digits are read as yymmddhhmmss: 240305090703
    // is 2024-03-05 09:07:03. A name without such digits takes the full pinned "now", 10:00:00
    // included. The CT number is not used as a size, and the header line gives no entry although
    // it holds a BID.
    checkCase({"mvs z/os",
               "header CT=1 BID=x\r\n"
               "x y z BID=ABC.240305090703 CT=5\r\n"
               "x y z BID=SHORT CT=5\r\n",
               12,
               {{"ABC.240305090703", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 2024, 3, 5, 9, 7, 3, 1},
                {"SHORT", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 2025, 1, 2, 10, 0, 0, 1}}});
    // The separator decides the order of the date: 03/05/24 is month first and 05.03.49 is day
    // first, and both mean March 5. The year 49 still counts as 2049. The slash that ends a
    // directory's name is removed.
    checkCase({"as/400",
               "QSYS        524288 03/05/24 09:07:03 *DIR       QSYS.LIB/\r\n"
               "OWNER         1234 05.03.49 10:11:12 *STMF      my file.txt\r\n",
               6,
               {{"QSYS.LIB", 524288, 1, 0, "QSYS", nullptr, nullptr, nullptr, 2024, 3, 5, 9, 7, 3, 1},
                {"my file.txt", 1234, 0, 0, "OWNER", nullptr, nullptr, nullptr, 2049, 3, 5, 10, 11, 12, 1}}});
    // A name seen before is dropped and the first line wins, so size 100 and Mar-05 stay and the
    // second a.txt adds nothing.
    checkCase({"u1 duplicates",
               " size   date        time      name\r\n"
               "  100  Mar-05-2024  09:07:03  a.txt\r\n"
               "  200  Mar-06-2024  10:00:00  a.txt\r\n",
               10, {{"a.txt", 100, 0, 0, nullptr, nullptr, nullptr, nullptr, 2024, 3, 5, 9, 7, 3, 1}}});
    // The EOF column is not taken over, so the size is 0 for both files. In this style the
    // two-digit year 24 means 2024 and 51 means 1951, unlike the DOS style, where 74 is still
    // 2074.
    checkCase({"tandem",
               "File         Code             EOF  Last Modification    Owner  RWEP\r\n"
               "FILEA         101             120  05-Mar-24 09:07:03   255,255 NNNN\r\n"
               "FILEB         101             120  05-Mar-51 09:07:03   255,255 NNNN\r\n",
               14,
               {{"FILEA", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 2024, 3, 5, 9, 7, 3, 1},
                {"FILEB", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 1951, 3, 5, 9, 7, 3, 1}}});
    // The name is built from the rest of the line, spaces included, plus a dot and the user: "A B
    // C" and X give "A B C.X". The eleven flag characters are cut to ten. Mar 5 without a year
    // lies after the pinned Jan 2, so it falls in 2024.
    checkCase({"connect:enterprise",
               "-ART-------  1 user X 1234 Mar  5 09:07 A B C\r\n"
               "Total number of batches listed: 1\r\n",
               4,
               {{"A B C.X", 1234, 0, 0, "X", nullptr, "-ART------", "batchStatusFlags", 2024, 3, 5, 9, 7, 0, 1}}});
    // Sender and class land in owner and group. The size is 2048, not the 1 in front of it, and
    // the last two columns read as yymmdd and hhmmss.
    checkCase({"gxs",
               "Filename Sender Class Size Date Time\r\n"
               "doc1 SENDER1 CLS 1 2048 240305 090703\r\n",
               7,
               {{"doc1", 2048, 0, 0, "SENDER1", "CLS", nullptr, nullptr, 2024, 3, 5, 9, 7, 3, -1}}});
    // Empty lines are skipped, and a path keeps its directory part as the entry's name.
    checkCase({"one path per line", "outgoing/report-2024.txt\r\nb.txt\r\n\r\nincoming/c\r\n", 15,
               {{"outgoing/report-2024.txt", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, -1},
                {"b.txt", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, -1},
                {"incoming/c", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, -1}}});
    // The type word is matched without regard to case, so DIR marks a directory as dir does. All
    // after the type is the name, spaces included, and the heading gives no entry.
    checkCase({"type and name per line", "Type  Name\r\ndir   docs\r\nfile  a b.txt\r\nDIR   UPPER\r\n", 16,
               {{"docs", 0, 1, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, -1},
                {"a b.txt", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, -1},
                {"UPPER", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, -1}}});
}

TEST(FtpListing, EplfIsNotRecognized)
{
    checkCase({"eplf",
               "+i8388621.29609,m824255902,/,\tdev\r\n+i8388621.44468,m839956783,r,s10376,\tRFCEPLF\r\n",
               -1,
               {}});
}

// One MLSD line with the entry it must give. When entry is false the line must yield nothing, and
// the fields after it are not looked at.
struct MlsdCase {
    const char *line;
    bool entry;
    const char *name;
    long long size;
    int dir, link;
    const char *perm;
};

TEST(FtpListing, MlsdFacts)
{
    // Rules the rows pin down: cdir and pdir give no entry; a file without a size fact gives none,
    // while directories and links do, with size 0; fact names match in either case and facts may
    // come in any order. Exactly one space parts the facts from the name, so four spaces leave "
    // x" with three, and a line without a space is dropped.
    const MlsdCase cases[] = {
        // RFC 3659 section 7.7.4.
        {"Type=cdir;Modify=19981107085215;Perm=el; tmp", false, nullptr, 0, 0, 0, nullptr},
        {"Type=pdir;Modify=19990112030508;Perm=el; ..", false, nullptr, 0, 0, 0, nullptr},
        {"Type=file;Size=25730;Modify=19940728095854;Perm=; capmux.tar.z", true, "capmux.tar.z", 25730, 0, 0, ""},
        {"Type=file;Size=1830;Modify=19940916055648;Perm=r; hatch.c", true, "hatch.c", 1830, 0, 0, "r"},
        {"Type=dir;Modify=19990112033515;Perm=flcdmpe; upload", true, "upload", 0, 1, 0, "flcdmpe"},
        {"type=file;size=1024;modify=20240305090703; my file.txt", true, "my file.txt", 1024, 0, 0, ""},
        {"type=file;size=10;modify=20240305090703.250; frac", true, "frac", 10, 0, 0, ""},
        {"size=10;type=file;modify=20240305090703; sizefirst", true, "sizefirst", 10, 0, 0, ""},
        {"perm=r;type=file;size=1;modify=20240305090703; permfirst", true, "permfirst", 1, 0, 0, ""},
        {"type=file;modify=20240305090703; nosize", false, nullptr, 0, 0, 0, nullptr},
        // proftpd's symbolic links, and the bare forms.
        {"modify=20240305090703;perm=adfrw;size=6;type=OS.unix=slink:/target;unique=fd00U2;UNIX.mode=0777; link",
         true, "link", 6, 0, 1, "adfrw"},
        {"type=OS.unix=slink:;size=3;modify=20240305090703; bare", true, "bare", 3, 0, 1, ""},
        {"type=OS.unix=symlink;size=4;modify=20240305090703; sym", true, "sym", 4, 0, 1, ""},
        {"type=OS.unix=slink:/usr/share;modify=20240305090703; nosize", true, "nosize", 0, 0, 1, ""},
        // pure-ftpd gives directories a sizd fact.
        {"type=dir;sizd=4096;modify=20240305090703;UNIX.mode=0755;UNIX.uid=0;UNIX.gid=0;unique=803g2; docs", true,
         "docs", 0, 1, 0, ""},
        {"type=file;size=1;modify=20240305090703;UNIX.owner=alice;UNIX.group=staff;    x", true, "   x", 1, 0, 0,
         ""},
        {"nospace", false, nullptr, 0, 0, 0, nullptr},
    };
    for (const MlsdCase &mc : cases) {
        SCOPED_TRACE(mc.line);
        FtpDirListing dir;
        _vmLogger log;
        std::vector<StringBuffer> lines;
        StringBuffer t(mc.line);
        // The table's lines carry no line end. It matters in a listing: in the NLST test below, a
        // last line without one gives no name.
        t.append("\r\n");
        FtpDirListing::splitLines(t, lines);
        dir.parseMlsdEntries(lines, log);
        ASSERT_EQ(mc.entry ? 1 : 0, dir.size());
        if (!mc.entry)
            continue;
        vmFileInfo *fi = dir.entry(0);
        EXPECT_STREQ(mc.name, fi->m_path.getString());
        EXPECT_EQ(mc.size, fi->m_size);
        EXPECT_EQ(mc.dir == 1, fi->m_isDirectory);
        EXPECT_EQ(mc.link == 1, fi->m_isSymbolicLink);
        EXPECT_STREQ(mc.perm, fi->m_permissions.getString());
        // MLSD times are defined as UTC, so they must not carry the unknown-zone mark. That is
        // also why this test pins no zone.
        EXPECT_FALSE(fi->m_lastModified.m_fromUnknownTimezone);
    }
    // The modify time is UTC as given, fractions ignored; owner and group facts.
    FtpDirListing dir;
    _vmLogger log;
    std::vector<StringBuffer> lines;
    FtpDirListing::splitLines(
        StringBuffer("type=file;size=1;modify=20240305090703.5;create=20200101000000;UNIX.owner=alice;UNIX.group="
                     "staff; a\n"),
        lines);
    dir.parseMlsdEntries(lines, log);
    ASSERT_EQ(1, dir.size());
    int f[6];
    utcFields(dir.entry(0)->m_lastModified, f);
    EXPECT_EQ(2024, f[0]);
    EXPECT_EQ(9, f[3]);
    // The .5 is cut off, not rounded: 03.5 seconds stay 3.
    EXPECT_EQ(3, f[5]);
    utcFields(dir.entry(0)->m_created, f);
    EXPECT_EQ(2020, f[0]);
    EXPECT_STREQ("alice", dir.entry(0)->m_owner.getString());
    EXPECT_STREQ("staff", dir.entry(0)->m_group.getString());
}

TEST(FtpListing, NlstAndNameHash)
{
    struct C {
        const char *text;
        // A last line without a line end counts as incomplete: "a\r\nb" gives only "a", and "only"
        // gives nothing. Names that differ only in case are separate entries.
        std::vector<std::string> names;
    } cases[] = {{"a\r\nb\r\n", {"a", "b"}}, {"a\r\nb", {"a"}}, {"only", {}}, {"ReadMe\r\nREADME\r\n", {"ReadMe", "README"}}};
    for (const C &c : cases) {
        FtpDirListing dir;
        _vmLogger log;
        std::vector<StringBuffer> lines;
        FtpDirListing::splitLines(StringBuffer(c.text), lines);
        dir.parseNlstEntries(lines, log);
        ASSERT_EQ((int)c.names.size(), dir.size());
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_STREQ(c.names[i].c_str(), dir.entry((int)i)->m_path.getString());
    }
    FtpDirListing dir;
    _vmLogger log;
    std::vector<StringBuffer> lines;
    FtpDirListing::splitLines(StringBuffer("ReadMe\r\nREADME\r\n"), lines);
    dir.parseNlstEntries(lines, log);
    // The exact spelling wins, so README finds entry 1. A spelling that no entry has falls back to
    // the lower-case form, which here belongs to the first entry, 0.
    EXPECT_EQ(1, dir.dirHashLookup("README"));
    EXPECT_EQ(0, dir.dirHashLookup("readme"));
    EXPECT_EQ(0, dir.dirHashLookup("Readme"));
    EXPECT_EQ(-1, dir.dirHashLookup("nothere"));
}

TEST(FtpListing, XmlEscaping)
{
    // Covers the five markup characters, a tab, which becomes a numeric reference, and bytes that
    // cannot stand in the output: the control byte 07 and the invalid byte ff each become U+FFFD,
    // written as EF BF BD. Valid UTF-8 passes unchanged.
    struct C {
        const char *in, *out;
    } cases[] = {{"a<b", "a&lt;b"},
                 {"x&y", "x&amp;y"},
                 {"q\"uote'", "q&quot;uote&apos;"},
                 {"]]>", "]]&gt;"},
                 {"tab\there", "tab&#9;here"},
                 {"bell\x07", "bell\xEF\xBF\xBD"},
                 {"bad\xff", "bad\xEF\xBF\xBD"},
                 {"caf\xc3\xa9", "caf\xc3\xa9"}};
    for (const C &c : cases) {
        // A new buffer for each case, since appendXmlEscaped adds to what is already there.
        StringBuffer out;
        FtpDirListing::appendXmlEscaped(c.in, out);
        EXPECT_STREQ(c.out, out.getString());
    }
    std::vector<StringBuffer> lines;
    // The middle line holds only spaces and must leave no element, so three lines give two.
    FtpDirListing::splitLines(StringBuffer("a<b\r\n  \r\nc&d\r\n"), lines);
    StringBuffer xml;
    FtpDirListing::nlstXml(lines, xml);
    EXPECT_STREQ("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<nlst>\r\n<e>a&lt;b</e>\r\n<e>c&amp;d</e>\r\n</nlst>\r\n",
                 xml.getString());
}

TEST(FtpListing, MonthNames)
{
    const char *names[] = {"jan", "Feb", "MAR", "apr", "May", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(i + 1, FtpDirListing::monthStrToNum(names[i]));
    // Besides the English names, "mai" is accepted for May.
    EXPECT_EQ(5, FtpDirListing::monthStrToNum("mai"));
    // An unknown name gives 1, the same as January, so the result alone does not tell a caller
    // that the name was not understood.
    EXPECT_EQ(1, FtpDirListing::monthStrToNum("xyz"));
}

} // namespace

namespace {

// The lines testParse works on, made the long way: the text copied, every CR LF of its C
// string rewritten to LF, then split.
std::vector<std::string> rewrittenLines(const std::string &text)
{
    StringBuffer t;
    // Appended with its length, because the texts contain NUL bytes and a C-string append would
    // end at the first one.
    t.appendN(text.data(), (unsigned)text.size());
    t.replaceAllOccurances("\r\n", "\n");
    std::vector<StringBuffer> lines;
    FtpDirListing::splitLines(t, lines);
    std::vector<std::string> out;
    // Each line is copied with its size as well, so a NUL inside a line takes part in the
    // comparison.
    for (StringBuffer &l : lines)
        out.emplace_back(l.getString(), l.getSize());
    return out;
}

} // namespace

// The one-pass split of testParse gives the lines the rewrite-then-split gives, for texts
// built from the bytes that matter to it (CR, LF, NUL, a letter) in every order up to five
// bytes long, and for a few longer ones (a NUL before CR LF stops the folding there).
TEST(FtpListing, TestParseSplitMatchesRewriteThenSplit)
{
    const char alphabet[4] = {'\r', '\n', '\0', 'a'};
    // The second text needs its explicit length because of the NUL inside. The literal spells 14
    // bytes, so 15 takes in its terminator too and the text ends in a NUL. Its "\r\r\n" checks
    // that only one CR is folded away. The third text has lines far longer than the generated ones
    // and ends without a line end.
    std::vector<std::string> texts = {
        std::string("-rw-r--r-- 1 a b 1 Jan 1 2020 x\r\n-rw-r--r-- 1 a b 2 Jan 1 2020 y\r\n"),
        std::string("x\r\r\ny\r\n\0z\r\nw\r\n", 15),
        std::string("long line ") + std::string(200, 'q') + "\r\nshort\r\n" + std::string(90, 'z'),
    };
    // Lengths 0 to 5 give 1 + 4 + 16 + 64 + 256 + 1024 = 1365 texts; one more length would add
    // 4096.
    for (int len = 0; len <= 5; ++len) {
        int combos = 1;
        for (int i = 0; i < len; ++i)
            combos *= 4;
        for (int c = 0; c < combos; ++c) {
            std::string t;
            // Reads c as a base-4 number, lowest digit first, so every text of this length comes
            // up exactly once. For len 3 and c 6 the digits are 2, 1, 0, which gives NUL, LF, CR.
            for (int i = 0, v = c; i < len; ++i, v /= 4)
                t += alphabet[v % 4];
            texts.push_back(t);
        }
    }
    for (const std::string &t : texts) {
        size_t n = t.size();
        // The split gets the text without its trailing NULs, while rewrittenLines below gets all
        // of it, so the comparison also demands that NULs at the end change no line.
        while (n && t[n - 1] == 0)
            --n;
        std::vector<StringBuffer> lines;
        // The third argument is where folding stops: the offset of the first NUL, or n if there is
        // none. In the 15-byte text n is 14 and the offset is 7, so the CR after y is dropped and
        // those after z and w stay in their lines.
        FtpDirListing::splitLinesAt(t.data(), n, strnlen(t.data(), n), lines);
        std::vector<std::string> got;
        for (StringBuffer &l : lines)
            got.emplace_back(l.getString(), l.getSize());
        EXPECT_EQ(rewrittenLines(t), got) << "text of " << t.size() << " bytes";
    }
}
