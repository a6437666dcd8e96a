// Reading archives written by Debian's tools (zip, 7zz, Python zipfile): every entry reads
// back byte-exact from a file and from memory, and Extract gives the tree unzip would
// (compared with diff -r against the source tree).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <random>

#include "ZipTestUtil.h"
#include "common/TestSkip.h"

using namespace ziptest;
using velmora::ClsZipEntry;
using velmora::DataBuffer;
using velmora::XString;

namespace {

// The source tree and the archives are built once and shared by the tests of this class, so a test
// must leave s_src unchanged. Extraction goes to a fresh directory each time, and a test that
// damages an archive uses a file name of its own.
class ZipToolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The zone is set before the tree is made because zip stores local times. The touch
        // command inherits it through the environment, and the time test later calls mktime under
        // the same zone.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        s_root = makeTempDir("tools");
        s_src = s_root + "/src";
        mkdir(s_src.c_str(), 0755);
        mkdir((s_src + "/sub").c_str(), 0755);
        mkdir((s_src + "/sub/deeper").c_str(), 0755);
        mkdir((s_src + "/emptydir").c_str(), 0755);
        // The fixed seed gives the same file contents on each run, so a failure can be repeated.
        std::mt19937 rng(7);
        Bytes bin(300000);
        // About one byte in seven is random and the rest are letters from a to d. This compresses
        // well but still gives the compressors a mix of matches and literals.
        for (auto &b : bin)
            b = (unsigned char)(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
        writeFile(s_src + "/binary.dat", bin);
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "line " + std::to_string(i) + " of some repetitive text\n";
        writeText(s_src + "/text.txt", text);
        // A file of length zero covers entries that have no data at all.
        writeText(s_src + "/empty.txt", "");
        writeText(s_src + "/sub/a.txt", "alpha\n");
        writeText(s_src + "/sub/deeper/b.txt", "beta beta beta\n");
        // Purely random bytes hardly compress, which covers the opposite case to the text file.
        Bytes rnd(70000);
        for (auto &b : rnd)
            b = (unsigned char)rng();
        writeFile(s_src + "/sub/random.bin", rnd);
        // Fixed times, so that the extracted times can be compared.
        run("find " + s_src + " -exec touch -d '2021-03-04 05:06:08' {} +");
    }

    static void TearDownTestSuite()
    {
        // An empty s_root means that no directory was made, so there is nothing to remove.
        if (!s_root.empty())
            run("rm -rf " + s_root);
    }

    // Builds an archive on first request and afterwards returns the existing file. The name alone
    // decides this, so one name must always come with the same command. A failed command is not
    // reported here; callers notice it when they look for the file or open it.
    static std::string make(const std::string &name, const std::string &cmd)
    {
        std::string path = s_root + "/" + name;
        // The command runs inside the source tree with "." as its input, so entry names are
        // relative, such as sub/a.txt. The archive path is placed between the command and the
        // input, the order that both zip and 7zz expect.
        if (!exists(path))
            run("cd " + s_src + " && " + cmd + " " + path + " . ");
        return path;
    }

    // Every file of the source tree reads back through the entry objects.
    static void checkEntries(velmora::ClsZip *z, const std::string &label)
    {
        // This list has to follow SetUpTestSuite: a file added there is not read back here until
        // it is named here as well.
        const char *files[] = {"binary.dat", "text.txt", "empty.txt", "sub/a.txt", "sub/deeper/b.txt",
                               "sub/random.bin"};
        for (const char *f : files) {
            XS name(f);
            EntryHolder e(z->GetEntryByName(name));
            // A failing ASSERT leaves only this helper, not the test that called it, so the caller
            // carries on with its next check.
            ASSERT_TRUE(e.e) << label << " " << f << "\n" << errorText(*z);
            bool ok = false;
            Bytes got = inflateEntry(e.e, ok);
            Bytes want;
            readFile(s_src + "/" + f, want);
            ASSERT_TRUE(ok) << label << " " << f << "\n" << errorText(*e.e);
            EXPECT_TRUE(got == want) << label << " " << f;
        }
    }

    static void checkExtract(velmora::ClsZip *z, const std::string &label)
    {
        std::string out = makeTempDir("out");
        XS dir(out);
        ASSERT_TRUE(z->Extract(dir, nullptr)) << label << "\n" << errorText(*z);
        // diff returns 0 only if both trees hold the same names and contents. A missing emptydir
        // or an extra file therefore fails too. Times are not compared here.
        EXPECT_EQ(0, run("diff -r " + s_src + " " + out)) << label;
        run("rm -rf " + out);
    }

    // Opens the archive with the password; Extract fails with the reason in the log and
    // leaves none of the files.
    static void expectExtractFails(velmora::ClsZip *z, const std::string &path, const char *password,
                                   const char *reason)
    {
        XS p(path), pwd(password);
        z->put_DecryptPassword(pwd);
        // The open has to succeed even with a wrong password, because the directory of entries is
        // not encrypted. The failure is expected from Extract.
        ASSERT_TRUE(z->OpenZip(p, nullptr)) << path;
        std::string out = makeTempDir("fails");
        XS dir(out);
        EXPECT_FALSE(z->Extract(dir, nullptr)) << path;
        std::string log = errorText(*z);
        EXPECT_NE(std::string::npos, log.find(reason)) << log;
        // Neither file may be left, not even in part. The archives with a flipped byte hold only
        // text.txt, so for them the second check is the one that matters.
        EXPECT_FALSE(exists(out + "/binary.dat")) << path;
        EXPECT_FALSE(exists(out + "/text.txt")) << path;
        run("rm -rf " + out);
    }

    // Whether the archive's password check takes this password.
    static bool passesPasswordCheck(const std::string &path, const char *password)
    {
        // A separate object is used so that the trial does not touch the log or settings of the
        // one under test. An archive that cannot be opened also gives false.
        ZipHolder z;
        XS p(path), pwd(password);
        z->put_DecryptPassword(pwd);
        return z->OpenZip(p, nullptr) && z->VerifyPassword();
    }

    static std::string s_root, s_src;
};

std::string ZipToolsTest::s_root, ZipToolsTest::s_src;

// One archive to build and read. The tool is the program that must be installed, cmd is the
// command up to the archive path, and an empty password marks an archive without encryption. The
// archive name must be unique to its cmd, since make() reuses files by name.
struct ToolCase {
    const char *label;
    const char *tool;
    const char *archive;
    const char *cmd;
    const char *password;
};

// The password column has to repeat what the command sets. For 7zz it follows -p directly, so
// -pp4ss means the password p4ss.
const ToolCase kToolCases[] = {
    {"zip stored", "zip", "stored.zip", "zip -q -r -0", ""},
    {"zip deflate", "zip", "deflate.zip", "zip -q -r -9", ""},
    {"zip bzip2", "zip", "bzip2.zip", "zip -q -r -Z bzip2", ""},
    {"zip ZipCrypto", "zip", "zipcrypto.zip", "zip -q -r -P s3cret", "s3cret"},
    {"7zz deflate", "7zz", "7z-deflate.zip", "7zz a -bd -tzip -mm=Deflate", ""},
    {"7zz deflate64", "7zz", "7z-deflate64.zip", "7zz a -bd -tzip -mm=Deflate64", ""},
    {"7zz bzip2", "7zz", "7z-bzip2.zip", "7zz a -bd -tzip -mm=BZip2", ""},
    {"7zz lzma", "7zz", "7z-lzma.zip", "7zz a -bd -tzip -mm=LZMA", ""},
    {"7zz ppmd", "7zz", "7z-ppmd.zip", "7zz a -bd -tzip -mm=PPMd", ""},
    {"7zz ZipCrypto", "7zz", "7z-zipcrypto.zip", "7zz a -bd -tzip -mem=ZipCrypto -pp4ss", "p4ss"},
    {"7zz AES128", "7zz", "7z-aes128.zip", "7zz a -bd -tzip -mem=AES128 -pgeheim", "geheim"},
    {"7zz AES192", "7zz", "7z-aes192.zip", "7zz a -bd -tzip -mem=AES192 -pgeheim", "geheim"},
    {"7zz AES256", "7zz", "7z-aes256.zip", "7zz a -bd -tzip -mem=AES256 -pgeheim", "geheim"},
    {"7zz AES256 lzma", "7zz", "7z-aes-lzma.zip", "7zz a -bd -tzip -mm=LZMA -mem=AES256 -pgeheim", "geheim"},
};

TEST_F(ZipToolsTest, EveryEntryReadsBackFromFileAndMemoryAndExtractsLikeTheSource)
{
    for (const ToolCase &c : kToolCases) {
        if (!haveTool(c.tool)) {
            // A missing tool leaves out this case only; the loop goes on, so the cases of the
            // other tool still run.
            vmtest::leaveOut(vmtest::SkipKind::package, c.label, std::string(c.tool) + " not installed");
            continue;
        }
        std::string path = make(c.archive, c.cmd);
        // make() does not report a failed command, so the file itself is checked before it is
        // opened.
        ASSERT_TRUE(exists(path)) << c.label;
        {
            ZipHolder z;
            XS p(path), pwd(c.password);
            z->put_DecryptPassword(pwd);
            ASSERT_TRUE(z->OpenZip(p, nullptr)) << c.label << "\n" << errorText(*z.z);
            checkEntries(z.z, std::string(c.label) + " (file)");
            checkExtract(z.z, c.label);
            // IsPasswordProtected is given the path and not the opened archive, so it has to find
            // the encryption by itself.
            if (*c.password) {
                XS isp(path);
                EXPECT_TRUE(z->IsPasswordProtected(isp)) << c.label;
                EXPECT_TRUE(z->VerifyPassword()) << c.label;
            }
        }
        {
            // The same bytes are read again from memory through a second object, so nothing cached
            // by the file run can help. Only the entries are checked this time, without another
            // extraction.
            Bytes raw;
            readFile(path, raw);
            DataBuffer db;
            db.append(raw.data(), (unsigned)raw.size());
            ZipHolder z;
            XS pwd(c.password);
            z->put_DecryptPassword(pwd);
            ASSERT_TRUE(z->OpenFromMemory(db, nullptr)) << c.label << "\n" << errorText(*z.z);
            checkEntries(z.z, std::string(c.label) + " (memory)");
        }
    }
}

TEST_F(ZipToolsTest, StreamedArchiveWithDataDescriptor)
{
    if (!haveTool("zip"))
        VM_SKIP(package) << "zip not installed";
    std::string path = s_root + "/streamed.zip";
    // The content arrives through a pipe, so zip cannot know its size when it begins the entry.
    // The test takes the entry by index because its name does not matter here.
    ASSERT_EQ(0, system(("echo hi | zip -q -fz " + path + " - ").c_str()));
    ZipHolder z;
    XS p(path);
    ASSERT_TRUE(z->OpenZip(p, nullptr)) << errorText(*z.z);
    EntryHolder e(z->GetEntryByIndex(0));
    ASSERT_TRUE(e.e);
    bool ok = false;
    Bytes got = inflateEntry(e.e, ok);
    ASSERT_TRUE(ok) << errorText(*e.e);
    // echo adds the newline, so three bytes are expected.
    EXPECT_EQ(std::string("hi\n"), std::string(got.begin(), got.end()));
}

TEST_F(ZipToolsTest, ExtractedTimesAreLocalDosTimesAndDirectoriesKeepTheirs)
{
    if (!haveTool("zip"))
        VM_SKIP(package) << "zip not installed";
    std::string path = make("deflate.zip", "zip -q -r -9");
    ZipHolder z;
    XS p(path);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    std::string out = makeTempDir("times");
    XS dir(out);
    ASSERT_TRUE(z->Extract(dir, nullptr)) << errorText(*z.z);
    // tm_year counts from 1900 and tm_mon from 0, so 121 and 2 mean March 2021, the time given to
    // touch in the setup. The value -1 for tm_isdst lets mktime work out summer time from the
    // zone. DOS times have steps of two seconds, and 8 is even, so nothing is lost by rounding.
    struct tm tmv = {};
    tmv.tm_year = 121;
    tmv.tm_mon = 2;
    tmv.tm_mday = 4;
    tmv.tm_hour = 5;
    tmv.tm_min = 6;
    tmv.tm_sec = 8;
    tmv.tm_isdst = -1;
    time_t want = mktime(&tmv);
    // Creating a file changes the time of the directory around it. The directories can only pass
    // if their times are set after their contents are written, for sub even after sub/deeper.
    for (const char *rel : {"text.txt", "sub", "sub/deeper", "sub/deeper/b.txt", "emptydir"}) {
        struct stat st;
        ASSERT_EQ(0, stat((out + "/" + rel).c_str(), &st)) << rel;
        EXPECT_EQ((long long)want, (long long)st.st_mtime) << rel;
    }
    run("rm -rf " + out);
}

TEST_F(ZipToolsTest, LookupByNameIndexAndId)
{
    if (!haveTool("zip"))
        VM_SKIP(package) << "zip not installed";
    std::string path = make("deflate.zip", "zip -q -r -9");
    ZipHolder z;
    XS p(path);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    // With CaseSensitive off, backslashes and other letter case still have to find
    // sub/deeper/b.txt.
    XS name("SUB\\Deeper\\B.TXT");
    EntryHolder byName(z->GetEntryByName(name));
    ASSERT_TRUE(byName.e);
    // A directory is found without the slash that ends its stored name.
    XS dirName("sub\\deeper");
    EntryHolder dirEntry(z->GetEntryByName(dirName));
    ASSERT_TRUE(dirEntry.e);
    EXPECT_TRUE(dirEntry->get_IsDirectory());
    // The same name that was found above must now fail. The setting stays on for the rest of the
    // test.
    z->putBoolSetting("CaseSensitive", true);
    EntryHolder none(z->GetEntryByName(name));
    EXPECT_FALSE(none.e);
    EXPECT_NE(std::string::npos, errorText(*z.z).find("File not found in zip archive"));
    int id = byName->get_EntryID();
    EntryHolder byId(z->GetEntryByID((uint32_t)id));
    ASSERT_TRUE(byId.e);
    XString fn;
    byId->get_FileName(fn);
    EXPECT_STREQ("sub/deeper/b.txt", fn.getUtf8());
    // Valid indexes run from 0 to n - 1, so n itself is the first one refused.
    int n = z->get_NumEntries();
    EntryHolder last(z->GetEntryByIndex(n - 1));
    EXPECT_TRUE(last.e);
    EntryHolder past(z->GetEntryByIndex(n));
    EXPECT_FALSE(past.e);
    EXPECT_NE(std::string::npos, errorText(*z.z).find("Index out of range"));
    // Walking with NextEntry visits every entry once.
    int count = 0;
    // Each step hands out an entry object that the caller has to delete. The next one is fetched
    // before the current one is deleted, because NextEntry is called on the current one.
    ClsZipEntry *cur = z->FirstEntry();
    while (cur) {
        ++count;
        ClsZipEntry *next = cur->NextEntry();
        cur->deleteSelf();
        cur = next;
    }
    EXPECT_EQ(n, count);
    // CaseSensitive is still on, yet "*.TXT" has to match lower-case names: the pattern search
    // does not follow that setting.
    XS pat("*.TXT"), sub("sub/deeper/*");
    EntryHolder m(z->FirstMatchingEntry(pat));
    ASSERT_TRUE(m.e);
    // NextMatchingEntry goes on after the entry, ignoring case.
    EntryHolder first(z->FirstEntry());
    EntryHolder next(first->NextMatchingEntry(sub));
    ASSERT_TRUE(next.e);
    XString nn;
    next->get_FileName(nn);
    // The pattern can match the directory entry sub/deeper/ or the file in it. Comparing the 11
    // characters of the prefix accepts both.
    EXPECT_EQ(0, strncmp("sub/deeper/", nn.getUtf8(), 11)) << nn.getUtf8();
    // After DeleteEntry the entry object finds nothing.
    EXPECT_TRUE(z->DeleteEntry(*byName.e));
    // The holder still owns a valid object whose entry is gone. It has to answer with id 0, a
    // failed Inflate and a null next entry instead of reaching for removed data.
    EXPECT_EQ(0, byName->get_EntryID());
    DataBuffer db;
    EXPECT_FALSE(byName->Inflate(db, nullptr));
    EXPECT_EQ(nullptr, byName->NextEntry());
}

// Wrong passwords: the call fails, no output file is left, and the reason is in the log.
TEST_F(ZipToolsTest, WrongPasswordsFailWithoutLeavingFiles)
{
    // The reason is a piece of text that the log must contain. An empty password counts as a wrong
    // one and has to fail in the same way.
    struct Case {
        const char *tool, *archive, *cmd, *password, *reason;
    } cases[] = {
        {"7zz", "7z-aes256.zip", "7zz a -bd -tzip -mem=AES256 -pgeheim", "falsch", "Invalid password"},
        {"7zz", "7z-aes256.zip", "7zz a -bd -tzip -mem=AES256 -pgeheim", "", "Invalid password"},
        {"zip", "zipcrypto.zip", "zip -q -r -P s3cret", "wrong", "password"},
        {"zip", "zipcrypto.zip", "zip -q -r -P s3cret", "", "password"},
    };
    for (const Case &c : cases) {
        if (!haveTool(c.tool))
            continue;
        std::string path = make(c.archive, c.cmd);
        // ZipCrypto checks a password against one byte of each entry's random encryption header,
        // so about one archive in 256 lets a given wrong password pass that check for an entry.
        // Such an archive is made again; a reader that took every password still fails below.
        for (int i = 0; i < 3 && std::string(c.tool) == "zip" && passesPasswordCheck(path, c.password); ++i) {
            // make() would return the existing file, so it has to be removed before a new one with
            // a new random header can be built. The contents and the password stay the same, so
            // other tests can go on using the archive.
            run("rm -f " + path);
            path = make(c.archive, c.cmd);
        }
        ZipHolder z;
        // The helper leaves the password set and the archive open on z, and the checks below
        // depend on both.
        expectExtractFails(z.z, path, c.password, c.reason);
        EXPECT_FALSE(z->VerifyPassword()) << c.archive << " " << c.password;
        XS name("text.txt");
        EntryHolder e(z->GetEntryByName(name));
        ASSERT_TRUE(e.e);
        // Starting with true makes sure that the false expected below really comes from
        // inflateEntry.
        bool ok = true;
        inflateEntry(e.e, ok);
        EXPECT_FALSE(ok);
    }
}

// A flipped data byte: WinZip AES fails by its MAC, the others by the CRC-32.
TEST_F(ZipToolsTest, FlippedDataByteFailsByMacOrCrc)
{
    // These archives are stored without compression, so a changed byte cannot upset a
    // decompressor. The MAC or the CRC-32 has to notice it.
    struct Case {
        const char *tool, *archive, *cmd, *password, *reason;
    } cases[] = {
        {"7zz", "flip-aes.zip", "7zz a -bd -tzip -mx=0 -mem=AES256 -pgeheim", "geheim", "authentication code mismatch"},
        {"zip", "flip-stored.zip", "zip -q -0", "", "CRC-32 mismatch"},
        {"zip", "flip-crypto.zip", "zip -q -0 -P s3cret", "s3cret", "CRC-32 mismatch"},
    };
    for (const Case &c : cases) {
        if (!haveTool(c.tool))
            continue;
        std::string path = s_root + "/" + c.archive;
        // An old file is removed first because zip and 7zz add to an archive that exists. make()
        // is not used, since the file is damaged afterwards and must not be reused.
        run("rm -f " + path);
        run("cd " + s_src + " && " + c.cmd + " " + path + " text.txt");
        Bytes raw;
        ASSERT_TRUE(readFile(path, raw)) << c.archive;
        // The local header is at 0; its data starts after the name and extra field.
        size_t data = 30 + raw[26] + (raw[27] << 8) + raw[28] + (raw[29] << 8);
        // Offset 40 lies behind the 12-byte ZipCrypto header and behind the 18 bytes of salt and
        // check value of AES-256. A flip inside those could fail as a wrong password instead of as
        // damaged data.
        raw[data + 40] ^= 0x01;
        writeFile(path, raw);
        ZipHolder z;
        expectExtractFails(z.z, path, c.password, c.reason);
    }
}

} // namespace
