// The Unix, DOS and MLSD listing fixtures parsed by npm basic-ftp's parser (run under node)
// and by ours, compared field by field: name, kind, size and, where basic-ftp reads it (MLSD),
// the modification time. basic-ftp is looked for in $VELMORA_BASIC_FTP or in node/ beside the
// build tree (scripts/install-npm-peers.sh puts it there); without node or it the test skips.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "FtpTestUtil.h"
#include "common/NpmPeers.h"
#include "foundation/Logger.h"
#include "ftp/FtpListing.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;

namespace {

// Yields the package directory that holds dist/parseList.js, or an empty string, which the test
// turns into a skip.
std::string findBasicFtp()
{
    // When the variable is set it decides alone: if dist/parseList.js is not readable under it the
    // result is empty, and the directory beside the build tree is not tried.
    if (const char *env = getenv("VELMORA_BASIC_FTP"))
        return access((std::string(env) + "/dist/parseList.js").c_str(), R_OK) == 0 ? env : "";
    std::string mods = vmtest::npmPeerModules("basic-ftp/dist/parseList.js");
    return mods.empty() ? mods : mods + "/basic-ftp";
}

// One line of the node script's output, its fields in the order the script prints them.
struct Theirs {
    std::string name;
    int type;  // 1 file, 2 directory, 3 link
    long long size;
    long long mtime;  // -1: basic-ftp gave none
};

// basic-ftp's entries for text, or false when node could not run it.
bool parseWithBasicFtp(const std::string &module, const std::string &text, std::vector<Theirs> &out)
{
    std::string dir = makeTempDir("vmbasicftp");
    writeFile(dir + "/in.txt", text);
    // Prints one entry per line as four tab-separated fields, so names with spaces such as "old
    // dir" stay whole. getTime() counts milliseconds, hence the division to whole seconds.
    writeFile(dir + "/p.js",
              "const {parseList} = require(process.argv[2] + '/dist/parseList');\n"
              "const text = require('fs').readFileSync(process.argv[3], 'utf8');\n"
              "for (const f of parseList(text))\n"
              "  console.log([f.name, f.type, f.size, f.modifiedAt ? Math.floor(f.modifiedAt.getTime() / 1000) : -1]"
              ".join('\\t'));\n");
    // The script sees the module as argv[2] and the listing as argv[3]. Standard error goes to a
    // file of its own, so node's messages cannot mix with the entries read back below.
    std::string cmd = "node " + dir + "/p.js '" + module + "' " + dir + "/in.txt > " + dir + "/out.txt 2>" + dir +
                      "/err.txt";
    // A module that fails to load or a parser that throws makes node exit non-zero; the loop is
    // then skipped and out stays as it was.
    bool ran = system(cmd.c_str()) == 0;
    std::istringstream in(readFile(dir + "/out.txt"));
    std::string line;
    while (ran && std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream ls(line);
        std::string part;
        while (std::getline(ls, part, '\t'))
            f.push_back(part);
        // A line without exactly four fields is dropped here and shows up later as a difference in
        // the entry counts.
        if (f.size() == 4)
            out.push_back({f[0], atoi(f[1].c_str()), atoll(f[2].c_str()), atoll(f[3].c_str())});
    }
    std::string rm = "rm -rf " + dir;
    // A failed removal only leaves the directory behind; the result does not depend on it.
    if (system(rm.c_str()) != 0) {
    }
    return ran;
}

// Converts through GMT to seconds since 1970, the unit of Theirs::mtime: modify=20200101000000 has
// to give 1577836800.
long long unixOf(const VelmoraFileTime &ft)
{
    VelmoraSysTime t;
    ft.toSystemTime_gmt(t);
    return t.toUnixTime_gmt64();
}

struct Fixture {
    const char *label;
    const char *text;
    // Chooses which of our parsers runs; basic-ftp gets only the text and recognises the format
    // itself.
    bool mlsd = false;
};

// The names within a fixture are distinct, which the lookup by name relies on. The size of
// big.iso, 5368709120, does not fit in 32 bits, so a truncated size would be noticed.
const Fixture kFixtures[] = {
    {"gnu ls -l",
     "total 24\r\n"
     "drwxr-xr-x    2 1000     1000         4096 Mar 10  2019 old dir\r\n"
     "-rw-r--r--    1 owner    group        1234 Jan  2 09:07 my file.txt\r\n"
     "lrwxrwxrwx    1 root     root            7 Jun  1 12:00 link -> target\r\n"
     "-rw-r--r--    1 u        g      5368709120 Feb 29  2024 big.iso\r\n"
     "-rw-r--r--    1 u        g              1 Jan  1 08:00 caf\xc3\xa9 \xe2\x82\xac.txt\r\n"},
    {"vsftpd numeric owner",
     "drwxr-xr-x    2 1001     1001         4096 Dec 27 23:00 sub dir\r\n"
     "-rw-r--r--    1 1001     1001            7 Dec 27 23:00 with space.txt\r\n"
     "lrwxrwxrwx    1 1001     1001           14 Dec 27 23:00 link -> with space.txt\r\n"},
    {"ms-dos 12-hour clock",
     "04-27-00  09:09PM       <DIR>          licensed\r\n"
     "07-18-00  10:16AM       <DIR>          pub\r\n"
     "04-14-00  03:47PM                  589 readme.htm\r\n"},
    {"ms-dos 24-hour clock, 4-digit year",
     "11-20-2019  13:05       <DIR>          Program Files\r\n"
     "11-20-2019  13:05                 1024 data file.bin\r\n"},
    {"mlsd rfc 3659 section 7",
     "type=cdir;modify=20020207150712;perm=fle; /\r\n"
     "type=dir;modify=20020108004040;perm=flcdmpe; incoming\r\n"
     "type=file;size=4144;modify=19990929011440;perm=r; README\r\n"
     "type=file;size=1664;modify=19990929011440;perm=r; mkfs.c\r\n"
     "type=OS.unix=slink:/usr/share;modify=20200101000000; share\r\n",
     true},
};

TEST(FtpBasicFtpCompare, FixturesAgreeFieldByField)
{
    // The node child inherits TZ, so both parsers work in UTC; tzset makes this process take up
    // the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    if (system("node --version > /dev/null 2>&1") != 0)
        VM_SKIP(package) << "node is needed";
    std::string module = findBasicFtp();
    if (module.empty())
        VM_SKIP(package) << "npm basic-ftp not found (scripts/install-npm-peers.sh installs it beside the build tree)";
    for (const Fixture &fx : kFixtures) {
        SCOPED_TRACE(fx.label);
        std::vector<Theirs> theirs;
        // Node and the module were found above, so a run that fails here is a test failure, not a
        // skip.
        ASSERT_TRUE(parseWithBasicFtp(module, fx.text, theirs));
        FtpDirListing dir;
        _vmLogger log;
        StringBuffer text(fx.text);
        if (fx.mlsd) {
            std::vector<StringBuffer> lines;
            FtpDirListing::splitLines(text, lines);
            dir.parseMlsdEntries(lines, log);
        } else {
            dir.testParse(text, "*", false, log);
        }
        // basic-ftp drops the MLSD "cdir" and "pdir" entries, as we do.
        ASSERT_EQ((int)theirs.size(), dir.size());
        // Entries are matched by name, not position, so a different order passes. With equal
        // counts and distinct names, finding each of theirs means we have no extra entry.
        for (const Theirs &t : theirs) {
            SCOPED_TRACE(t.name);
            int i = dir.dirHashLookup(t.name.c_str());
            ASSERT_GE(i, 0);
            vmFileInfo *fi = dir.entry(i);
            EXPECT_EQ(t.type == 2, fi->m_isDirectory);
            EXPECT_EQ(t.type == 3, fi->m_isSymbolicLink);
            // Sizes are compared for plain files only; the MLSD directory and link lines, for
            // instance, state none.
            if (t.type == 1) {
                EXPECT_EQ(t.size, fi->m_size);
            }
            if (t.mtime >= 0) {
                EXPECT_EQ(t.mtime, unixOf(fi->m_lastModified));
            }
        }
    }
}

} // namespace
