// Archives as tar-style tools make them: bsdtar packing "." names its first entry "./" and its
// files "./a/b.txt" (plain, and encrypted with AES or the traditional cipher); Info-ZIP zip and
// 7-Zip packing "." or a directory name. Every extraction call of the archive object and of its
// entries must pass over the entry that names the target directory itself, write every file
// with its bytes, and count exactly the files. Names that leave the target stay refused, as
// directory entries as much as file entries.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "ZipTestUtil.h"
#include "api/VmTask.h"
#include "zip/VmZip.h"
#include "zip/VmZipEntry.h"
#include "common/TestSkip.h"

using namespace ziptest;

namespace {

// The tree every tool packs: four files (distinct leaf names, so that the Into forms can put
// them side by side), one of them empty, one large enough to be deflated, and an empty directory.
struct TreeFile {
    const char *rel;
    Bytes bytes;
};

std::vector<TreeFile> treeFiles()
{
    std::string hello = "hello\n";
    std::string top = "top of the tree\n";
    return {
        {"top.txt", Bytes(top.begin(), top.end())},
        {"a/b.txt", Bytes(hello.begin(), hello.end())},
        {"a/empty.txt", Bytes()},
        {"a/sub/c.bin", randomBytes(70000, 7)},
    };
}

const int kNumFiles = 4;

std::string leafOf(const std::string &rel)
{
    size_t slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// Every path below dir (files and directories, relative, "/" after a directory).
void listTree(const std::string &dir, const std::string &rel, std::set<std::string> &out)
{
    DIR *d = opendir((dir + "/" + rel).c_str());
    if (!d)
        return;
    while (struct dirent *de = readdir(d)) {
        std::string n = de->d_name;
        if (n == "." || n == "..")
            continue;
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (lstat((dir + "/" + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            out.insert(r + "/");
            listTree(dir, r, out);
        } else {
            out.insert(r);
        }
    }
    closedir(d);
}

std::set<std::string> filesBelow(const std::string &dir)
{
    std::set<std::string> all, files;
    listTree(dir, "", all);
    for (const std::string &p : all)
        if (p.back() != '/')
            files.insert(p);
    return files;
}

// Checks that exactly the tree's files are below dir: under prefix with their directories, or
// (flat) all directly in dir.
void expectTree(const std::string &dir, const std::string &prefix, bool flat)
{
    std::set<std::string> want;
    for (const TreeFile &f : treeFiles()) {
        std::string rel = flat ? leafOf(f.rel) : prefix + f.rel;
        want.insert(rel);
        Bytes got;
        if (!readFile(dir + "/" + rel, got)) {
            ADD_FAILURE() << "missing " << rel;
            continue;
        }
        EXPECT_TRUE(got == f.bytes) << rel << ": " << got.size() << " bytes, expected " << f.bytes.size();
    }
    EXPECT_EQ(want, filesBelow(dir));
}

// The 7-Zip command of the 7zip package (7zz), or an older 7z; empty when neither is there.
std::string sevenZip()
{
    if (haveTool("7zz"))
        return "7zz";
    if (haveTool("7z"))
        return "7z";
    return std::string();
}

// A Python string literal of arbitrary bytes.
std::string pyBytes(const std::string &s)
{
    static const char *hex = "0123456789abcdef";
    std::string lit = "b'";
    for (unsigned char c : s) {
        lit += "\\x";
        lit += hex[c >> 4];
        lit += hex[c & 15];
    }
    return lit + "'";
}

// A Python statement adding an entry of the given raw name: a directory (Unix directory mode
// and the DOS directory bit) or a file holding data.
std::string pyEntry(const std::string &name, bool isDir, const std::string &data)
{
    std::string s = "zi = zipfile.ZipInfo(" + pyBytes(name) + ".decode('latin-1'))\n";
    if (isDir)
        s += "zi.external_attr = (0o40755 << 16) | 0x10\n";
    else
        s += "zi.external_attr = 0o100644 << 16\n";
    return s + "z.writestr(zi, " + pyBytes(data) + ")\n";
}

// Writes archives with one Python run: archive k (path "<base>.k") holds the entries of
// entries[k], each a name and whether it is a directory, beside one file "ok.txt".
bool pyArchives(const std::string &base, const std::vector<std::pair<std::string, bool>> &entries)
{
    std::string body;
    for (size_t k = 0; k < entries.size(); ++k) {
        body += "z = zipfile.ZipFile(out + '." + std::to_string(k) + "', 'w')\n";
        body += pyEntry(entries[k].first, entries[k].second, entries[k].second ? "" : "bad");
        body += pyEntry("ok.txt", false, "fine") + "z.close()\n";
    }
    body += "open(out, 'wb').close()\n";
    return pyZip(base, body);
}

class ZipDotEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = makeTempDir("dotentry");
        ASSERT_FALSE(m_root.empty());
        m_src = m_root + "/d";
        ASSERT_EQ(0, run("mkdir -p " + m_src + "/a/sub " + m_src + "/e"));
        for (const TreeFile &f : treeFiles())
            ASSERT_TRUE(writeFile(m_src + "/" + f.rel, f.bytes));
    }
    void TearDown() override
    {
        if (!m_root.empty())
            run("rm -rf " + m_root);
    }
    // Runs cmd in m_root with $OUT naming the archive and $Z7 the 7-Zip command.
    bool makeArchive(const std::string &cmd, const std::string &out)
    {
        std::string full = "cd " + m_root + " && OUT=" + out + " && Z7=" + sevenZip() + " && " + cmd;
        int rc = run(full);
        EXPECT_EQ(0, rc) << full;
        return rc == 0 && exists(out);
    }
    std::string freshDir(const std::string &name)
    {
        std::string d = m_root + "/" + name;
        run("rm -rf " + d);
        return d;
    }
    // The archive bsdtar makes of "." (first entry "./"); skipped without bsdtar.
    bool bsdtarDotArchive(std::string &path)
    {
        path = m_root + "/dot.zip";
        return makeArchive("cd d && bsdtar --format zip -cf \"$OUT\" .", path);
    }
    std::string m_root, m_src;
};

TEST_F(ZipDotEntryTest, ToolArchivesUnpackWithEveryFileAndTheFileCount)
{
    struct Maker {
        const char *label;
        const char *tool;      // the program the command needs
        const char *cmd;       // run in the directory holding d
        const char *prefix;    // where the tree lands below the target
        const char *password;  // DecryptPassword, or ""
        bool dotEntry;         // the archive has the entry "./"
    } makers[] = {
        {"bsdtar-dot", "bsdtar", "cd d && bsdtar --format zip -cf \"$OUT\" .", "", "", true},
        {"bsdtar-auto-dot", "bsdtar", "cd d && bsdtar -a -cf \"$OUT\" .", "", "", true},
        {"bsdtar-store-dot", "bsdtar", "cd d && bsdtar --format zip --options zip:compression=store -cf \"$OUT\" .", "",
         "", true},
        {"bsdtar-aes256-dot", "bsdtar",
         "cd d && bsdtar --format zip --options zip:encryption=aes256 --passphrase 'pa ss' -cf \"$OUT\" .", "", "pa ss",
         true},
        {"bsdtar-aes128-dot", "bsdtar",
         "cd d && bsdtar --format zip --options zip:encryption=aes128 --passphrase pw128 -cf \"$OUT\" .", "", "pw128",
         true},
        {"bsdtar-zipcrypt-dot", "bsdtar",
         "cd d && bsdtar --format zip --options zip:encryption=zipcrypt --passphrase old -cf \"$OUT\" .", "", "old",
         true},
        {"bsdtar-dotslash-dir", "bsdtar", "bsdtar --format zip -cf \"$OUT\" ./d", "d/", "", false},
        {"bsdtar-dir", "bsdtar", "bsdtar --format zip -cf \"$OUT\" d", "d/", "", false},
        {"zip-dot", "zip", "cd d && zip -qr \"$OUT\" .", "", "", false},
        {"zip-dot-encrypted", "zip", "cd d && zip -qr -P zc \"$OUT\" .", "", "zc", false},
        {"zip-dir", "zip", "zip -qr \"$OUT\" d", "d/", "", false},
        {"7z-dot", "7z", "cd d && $Z7 a -tzip -bd -bso0 \"$OUT\" .", "", "", false},
        {"7z-dot-aes256", "7z", "cd d && $Z7 a -tzip -bd -bso0 -mem=AES256 -psev \"$OUT\" .", "", "sev", false},
        {"7z-dir", "7z", "$Z7 a -tzip -bd -bso0 \"$OUT\" d", "d/", "", false},
    };
    int ran = 0;
    for (const Maker &m : makers) {
        SCOPED_TRACE(m.label);
        bool have = strcmp(m.tool, "7z") == 0 ? !sevenZip().empty() : haveTool(m.tool);
        if (!have) {
            vmtest::leaveOut(vmtest::SkipKind::package, m.label, std::string(m.tool) + " not installed");
            continue;
        }
        ++ran;
        std::string path = m_root + "/" + m.label + ".zip";
        ASSERT_TRUE(makeArchive(m.cmd, path));

        VmZip zip;
        zip.put_DecryptPassword(m.password);
        ASSERT_TRUE(zip.OpenZip(path.c_str())) << zip.lastErrorText();
        VmZipEntry *first = zip.FirstEntry();
        ASSERT_TRUE(first);
        EXPECT_EQ(m.dotEntry, strcmp(first->fileName(), "./") == 0) << first->fileName();
        delete first;

        std::string t1 = freshDir(std::string("u-") + m.label);
        EXPECT_EQ(kNumFiles, zip.Unzip(t1.c_str())) << zip.lastErrorText();
        expectTree(t1, m.prefix, false);

        std::string t2 = freshDir(std::string("x-") + m.label);
        EXPECT_TRUE(zip.Extract(t2.c_str())) << zip.lastErrorText();
        EXPECT_TRUE(zip.get_LastMethodSuccess());
        expectTree(t2, m.prefix, false);
    }
    if (ran == 0)
        VM_SKIP(package) << "none of bsdtar, zip, 7zz installed";
}

// Every extraction call, on bsdtar's archive of "." and on its AES form: the "./" entry is
// passed over, the files land where the tree puts them (or side by side for Into), and the
// count is the files'.
TEST_F(ZipDotEntryTest, EveryExtractionCallPassesOverTheDotEntry)
{
    if (!haveTool("bsdtar"))
        VM_SKIP(package) << "bsdtar (libarchive-tools) not installed";
    std::string plain;
    ASSERT_TRUE(bsdtarDotArchive(plain));
    std::string aes = m_root + "/dot-aes.zip";
    ASSERT_TRUE(makeArchive("cd d && bsdtar --format zip --options zip:encryption=aes256 --passphrase k -cf \"$OUT\" .",
                            aes));

    // A task's int or bool result after running it to the end.
    auto runTask = [](VmTask *t, bool isInt) -> int {
        if (!t)
            return -100;
        int r = -101;
        if (t->Run() && t->Wait(30000))
            r = isInt ? t->GetResultInt() : (t->GetResultBool() ? 1 : 0);
        delete t;
        return r;
    };
    struct Call {
        const char *name;
        bool counts;  // answers the count (else a bool, 1 for true)
        bool flat;    // Into: the files directly in the directory
        std::function<int(VmZip &, const char *)> fn;
    };
    const Call calls[] = {
        {"Unzip", true, false, [](VmZip &z, const char *d) { return z.Unzip(d); }},
        {"UnzipInto", true, true, [](VmZip &z, const char *d) { return z.UnzipInto(d); }},
        {"UnzipNewer", true, false, [](VmZip &z, const char *d) { return z.UnzipNewer(d); }},
        {"UnzipMatching", true, false, [](VmZip &z, const char *d) { return z.UnzipMatching(d, "*", false); }},
        {"UnzipMatchingInto", true, true, [](VmZip &z, const char *d) { return z.UnzipMatchingInto(d, "*", false); }},
        {"Extract", false, false, [](VmZip &z, const char *d) { return z.Extract(d) ? 1 : 0; }},
        {"ExtractInto", false, true, [](VmZip &z, const char *d) { return z.ExtractInto(d) ? 1 : 0; }},
        {"ExtractNewer", false, false, [](VmZip &z, const char *d) { return z.ExtractNewer(d) ? 1 : 0; }},
        {"ExtractMatching", false, false, [](VmZip &z, const char *d) { return z.ExtractMatching(d, "*") ? 1 : 0; }},
        {"ExtractMatchingInto", false, true,
         [](VmZip &z, const char *d) { return z.ExtractMatchingInto(d, "*") ? 1 : 0; }},
        {"UnzipAsync", true, false, [&](VmZip &z, const char *d) { return runTask(z.UnzipAsync(d), true); }},
        {"UnzipIntoAsync", true, true, [&](VmZip &z, const char *d) { return runTask(z.UnzipIntoAsync(d), true); }},
        {"UnzipNewerAsync", true, false, [&](VmZip &z, const char *d) { return runTask(z.UnzipNewerAsync(d), true); }},
        {"UnzipMatchingAsync", true, false,
         [&](VmZip &z, const char *d) { return runTask(z.UnzipMatchingAsync(d, "*", false), true); }},
        {"UnzipMatchingIntoAsync", true, true,
         [&](VmZip &z, const char *d) { return runTask(z.UnzipMatchingIntoAsync(d, "*", false), true); }},
        {"ExtractAsync", false, false, [&](VmZip &z, const char *d) { return runTask(z.ExtractAsync(d), false); }},
    };
    struct Archive {
        const char *label;
        std::string path;
        const char *password;
    } archives[] = {{"plain", plain, ""}, {"aes256", aes, "k"}};
    for (const Archive &a : archives) {
        for (const Call &c : calls) {
            SCOPED_TRACE(std::string(a.label) + " " + c.name);
            VmZip zip;
            zip.put_DecryptPassword(a.password);
            ASSERT_TRUE(zip.OpenZip(a.path.c_str())) << zip.lastErrorText();
            std::string dir = freshDir(std::string(a.label) + "-" + c.name);
            int got = c.fn(zip, dir.c_str());
            EXPECT_EQ(c.counts ? kNumFiles : 1, got) << zip.lastErrorText();
            if (!c.counts && strstr(c.name, "Async") == nullptr) {
                EXPECT_TRUE(zip.get_LastMethodSuccess());
            }
            expectTree(dir, "", c.flat);
        }
    }
}

// The "./" entry's own object extracts as the directory it is (nothing written, true); a file
// entry below it lands where its name without "./" says.
TEST_F(ZipDotEntryTest, EntryObjectsOfTheDotArchive)
{
    if (!haveTool("bsdtar"))
        VM_SKIP(package) << "bsdtar (libarchive-tools) not installed";
    std::string path;
    ASSERT_TRUE(bsdtarDotArchive(path));
    VmZip zip;
    ASSERT_TRUE(zip.OpenZip(path.c_str()));
    VmZipEntry *dot = zip.FirstEntry();
    ASSERT_TRUE(dot);
    ASSERT_STREQ("./", dot->fileName());
    EXPECT_TRUE(dot->get_IsDirectory());

    struct Way {
        const char *name;
        std::function<bool(const char *)> fn;
    };
    auto taskOk = [](VmTask *t) {
        bool ok = t && t->Run() && t->Wait(30000) && t->GetResultBool();
        delete t;
        return ok;
    };
    const Way ways[] = {
        {"Extract", [&](const char *d) { return dot->Extract(d); }},
        {"ExtractInto", [&](const char *d) { return dot->ExtractInto(d); }},
        {"ExtractAsync", [&](const char *d) { return taskOk(dot->ExtractAsync(d)); }},
        {"ExtractIntoAsync", [&](const char *d) { return taskOk(dot->ExtractIntoAsync(d)); }},
        {"VmZip::ExtractOne", [&](const char *d) { return zip.ExtractOne(*dot, d); }},
    };
    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        std::string dir = freshDir(std::string("dot-") + w.name);
        EXPECT_TRUE(w.fn(dir.c_str())) << dot->lastErrorText() << zip.lastErrorText();
        std::set<std::string> all;
        listTree(dir, "", all);
        EXPECT_TRUE(all.empty()) << *all.begin();
    }
    delete dot;

    VmZipEntry *b = zip.GetEntryByName("./a/b.txt");
    ASSERT_TRUE(b) << zip.lastErrorText();
    std::string dir = freshDir("entry-b");
    EXPECT_TRUE(b->Extract(dir.c_str())) << b->lastErrorText();
    std::set<std::string> want = {"a/b.txt"};
    EXPECT_EQ(want, filesBelow(dir));
    std::string flat = freshDir("entry-b-into");
    EXPECT_TRUE(b->ExtractInto(flat.c_str())) << b->lastErrorText();
    want = {"b.txt"};
    EXPECT_EQ(want, filesBelow(flat));
    delete b;
}

// Directory entries in every spelling that resolves to the target itself are passed over; the
// file beside them is extracted and counted alone, and nothing else is created.
TEST_F(ZipDotEntryTest, DirectoryEntriesNamingTheTargetArePassedOver)
{
    if (!havePython())
        VM_SKIP(package) << "Debian's python3 not installed";
    const char *names[] = {"./", ".", "./.", "././", ".\\", "a/../", "a/..", "./a/../", "a/./../", "a\\..\\",
                           "a/b/../../", "a//..//"};
    std::vector<std::pair<std::string, bool>> entries;
    for (const char *name : names)
        entries.push_back({name, true});
    std::string base = m_root + "/same.zip";
    ASSERT_TRUE(pyArchives(base, entries));
    for (size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(entries[k].first);
        std::string path = base + "." + std::to_string(k);
        for (int into = 0; into < 2; ++into) {
            VmZip zip;
            ASSERT_TRUE(zip.OpenZip(path.c_str()));
            std::string dir = freshDir("same");
            EXPECT_EQ(1, into ? zip.UnzipInto(dir.c_str()) : zip.Unzip(dir.c_str())) << zip.lastErrorText();
            std::set<std::string> all, want = {"ok.txt"};
            listTree(dir, "", all);
            EXPECT_EQ(want, all);
        }
    }
}

// Names that leave the target (or would be one for another file layer) stay refused, whether
// stored as a directory or as a file; a file entry whose name resolves to the target itself has
// no place to be written and is refused too. The good file beside them is still extracted.
TEST_F(ZipDotEntryTest, HostileNamesStayRefused)
{
    if (!havePython())
        VM_SKIP(package) << "Debian's python3 not installed";
    struct Case {
        const char *name;
        bool asDir;
        bool asFile;
    } cases[] = {
        {"..", true, true},          {"../", true, false},        {"../x/", true, false},
        {"../x", true, true},        {"./../", true, false},      {"./..", true, true},
        {"a/../../", true, false},   {"a/../..", true, true},     {"a/../../x", true, true},
        {"..\\", true, false},       {"a\\..\\..\\x", true, true}, {"/", true, false},
        {"/abs/", true, false},      {"/abs", true, true},        {"\\", true, false},
        {"\\abs", true, true},       {"C:\\", true, false},       {"C:/", true, false},
        {"C:", true, true},          {"c:x", true, true},         {" ./", true, false},
        {". /", true, false},        {".\r/", true, false},       {" ../x", true, true},
        {"", true, true},            {".", false, true},          {"a/..", false, true},
        {"./", false, true},
    };
    std::vector<std::pair<std::string, bool>> entries;
    for (const Case &c : cases) {
        if (c.asDir)
            entries.push_back({c.name, true});
        if (c.asFile)
            entries.push_back({c.name, false});
    }
    std::string base = m_root + "/hostile.zip";
    ASSERT_TRUE(pyArchives(base, entries));
    std::string box = m_root + "/box";
    std::string target = box + "/target";
    for (size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(std::string(entries[k].second ? "dir '" : "file '") + entries[k].first + "'");
        std::string path = base + "." + std::to_string(k);
        run("rm -rf " + box + " && mkdir -p " + target);
        VmZip zip;
        ASSERT_TRUE(zip.OpenZip(path.c_str()));
        EXPECT_EQ(-1, zip.Unzip(target.c_str()));
        std::string log = zip.lastErrorText();
        EXPECT_NE(std::string::npos, log.find("Refusing to extract an entry with an unsafe path.")) << log;
        EXPECT_FALSE(zip.Extract(target.c_str()));
        EXPECT_FALSE(zip.get_LastMethodSuccess());
        std::set<std::string> inBox, want = {"target/", "target/ok.txt"};
        listTree(box, "", inBox);
        EXPECT_EQ(want, inBox);
    }
    EXPECT_FALSE(exists("/abs"));
    EXPECT_FALSE(exists(m_root + "/x"));
}

} // namespace
