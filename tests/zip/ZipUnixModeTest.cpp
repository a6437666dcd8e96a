// The Unix modes that Unzip gives what it writes, compared with Info-ZIP's unzip on the same
// archive under umask 000 and 077: archives made by Debian's zip and by this library's writer
// (both store each entry's st_mode), and one whose entries store no Unix mode.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "ZipTestUtil.h"
#include "common/TestSkip.h"
#include "zip/VmZip.h"

using namespace ziptest;

namespace {

// Every path below root (relative, without root itself) with its file type and its
// permission bits (set-user-ID, set-group-ID and sticky included), symbolic links not
// followed.
void collectModes(const std::string &root, const std::string &rel, std::map<std::string, unsigned> &out)
{
    DIR *d = opendir((root + rel).c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string r = rel + "/" + name;
        struct stat st;
        if (lstat((root + r).c_str(), &st) != 0)
            continue;
        out[r] = st.st_mode & (S_IFMT | 07777);
        if (S_ISDIR(st.st_mode))
            collectModes(root, r, out);
    }
    closedir(d);
}

std::string modesText(const std::map<std::string, unsigned> &m)
{
    std::string s;
    char buf[32];
    for (const auto &kv : m) {
        snprintf(buf, sizeof buf, " %06o\n", kv.second);
        s += kv.first + buf;
    }
    return s;
}

// Sets the process umask for the life of the guard.
class UmaskScope {
public:
    explicit UmaskScope(mode_t m) : m_prev(umask(m)) {}
    ~UmaskScope() { umask(m_prev); }

private:
    mode_t m_prev;
};

class ZipUnixModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("zip") || !haveTool("unzip"))
            VM_SKIP(package) << "Debian's zip and unzip not installed";
        m_root = makeTempDir("modes");
        // A tree of the modes that matter: a script, plain and private files, a set-user-ID
        // program, and directories open, private, set-group-ID and sticky.
        const std::string t = m_root + "/tree";
        struct Node {
            const char *path;
            bool dir;
            mode_t mode;
        };
        const Node nodes[] = {
            {"", true, 0755},           {"/bin", true, 0755},       {"/bin/run.sh", false, 0755},
            {"/data.txt", false, 0644}, {"/secret", false, 0600},   {"/suid", false, 04755},
            {"/private", true, 0700},   {"/private/key", false, 0400}, {"/shared", true, 02750},
            {"/sticky", true, 01777},   {"/bin/tool", false, 0711},
        };
        for (const Node &n : nodes) {
            std::string p = t + n.path;
            if (n.dir)
                ASSERT_EQ(0, mkdir(p.c_str(), 0700)) << p;
            else
                ASSERT_TRUE(writeText(p, std::string("content of ") + n.path)) << p;
        }
        // Deepest first, so that a directory without write permission still took its files.
        for (size_t i = sizeof(nodes) / sizeof(nodes[0]); i-- > 0;)
            ASSERT_EQ(0, chmod((t + nodes[i].path).c_str(), nodes[i].mode)) << nodes[i].path;
        m_infoZip = m_root + "/infozip.zip";
        ASSERT_EQ(0, run("cd " + m_root + " && zip -qr -X " + m_infoZip + " tree"));

        VmZip w;
        w.put_AppendFromDir(m_root.c_str());
        m_ours = m_root + "/ours.zip";
        ASSERT_TRUE(w.NewZip(m_ours.c_str()));
        ASSERT_TRUE(w.AppendFiles("tree/*", true)) << w.lastErrorText();
        ASSERT_TRUE(w.WriteZipAndClose()) << w.lastErrorText();

        // Entries that store no Unix mode (made on a FAT host): a plain file, a read-only one
        // and a directory keep the defaults.
        m_noModes = m_root + "/nomodes.zip";
        ASSERT_TRUE(pyZip(m_noModes, "z = zipfile.ZipFile(out, 'w')\n"
                                     "for name, attr in [('plain.txt', 0x20), ('ro.txt', 0x21), ('dir/', 0x10)]:\n"
                                     "    zi = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))\n"
                                     "    zi.create_system = 0\n"
                                     "    zi.external_attr = attr\n"
                                     "    z.writestr(zi, b'' if name.endswith('/') else b'text')\n"
                                     "z.close()"));
    }
    void TearDown() override
    {
        if (!m_root.empty())
            run("chmod -R u+rwx " + m_root + "; rm -rf " + m_root);
    }

    // Extracts archive with unzip and with Unzip under the umask; both trees' modes.
    void extractBoth(const std::string &archive, mode_t mask, const std::string &tag,
                     std::map<std::string, unsigned> &theirs, std::map<std::string, unsigned> &ours)
    {
        const std::string ref = m_root + "/unzip_" + tag, mine = m_root + "/ours_" + tag;
        {
            UmaskScope scope(mask);
            ASSERT_EQ(0, run("unzip -q " + archive + " -d " + ref)) << archive;
            VmZip z;
            ASSERT_TRUE(z.OpenZip(archive.c_str())) << z.lastErrorText();
            ASSERT_GT(z.Unzip(mine.c_str()), 0) << z.lastErrorText();
        }
        collectModes(ref, "", theirs);
        collectModes(mine, "", ours);
    }

    std::string m_root, m_infoZip, m_ours, m_noModes;
};

TEST_F(ZipUnixModeTest, StoredModesAsUnzipGivesThemUnderEveryUmask)
{
    const struct {
        const char *archive;
        const char *what;
    } archives[] = {{"infozip.zip", "Debian's zip"}, {"ours.zip", "our writer"}};
    for (const auto &a : archives) {
        for (mode_t mask : {(mode_t)000, (mode_t)077}) {
            SCOPED_TRACE(std::string(a.what) + ", umask " + (mask ? "077" : "000"));
            std::map<std::string, unsigned> theirs, ours;
            char tag[64];
            snprintf(tag, sizeof tag, "%s_%03o", a.archive, (unsigned)mask);
            extractBoth(m_root + "/" + a.archive, mask, tag, theirs, ours);
            if (HasFatalFailure())
                return;
            EXPECT_EQ(modesText(theirs), modesText(ours));
            // What unzip gives, stated: the stored bits whatever the umask, without
            // set-user-ID, set-group-ID and sticky.
            EXPECT_EQ(0100755u, ours["/tree/bin/run.sh"]);
            EXPECT_EQ(0100644u, ours["/tree/data.txt"]);
            EXPECT_EQ(0100600u, ours["/tree/secret"]);
            EXPECT_EQ(0100755u, ours["/tree/suid"]);
            EXPECT_EQ(0100400u, ours["/tree/private/key"]);
            EXPECT_EQ(040755u, ours["/tree/bin"]);
            EXPECT_EQ(040700u, ours["/tree/private"]);
            EXPECT_EQ(040750u, ours["/tree/shared"]);
            EXPECT_EQ(040777u, ours["/tree/sticky"]);
        }
    }
}

TEST_F(ZipUnixModeTest, EntriesWithoutStoredModesKeepTheDefaults)
{
    for (mode_t mask : {(mode_t)000, (mode_t)077}) {
        SCOPED_TRACE(mask ? "umask 077" : "umask 000");
        std::map<std::string, unsigned> theirs, ours;
        extractBoth(m_noModes, mask, mask ? "nomodes_077" : "nomodes_000", theirs, ours);
        if (HasFatalFailure())
            return;
        // 0666 and 0777 less the umask; read-only takes the write bits away. Info-ZIP's unzip
        // gives the same for these.
        EXPECT_EQ(0100000u | (0666u & ~(unsigned)mask), ours["/plain.txt"]);
        EXPECT_EQ(0100000u | (0444u & ~(unsigned)mask), ours["/ro.txt"]);
        EXPECT_EQ(040000u | (0777u & ~(unsigned)mask), ours["/dir"]);
        EXPECT_EQ(theirs["/plain.txt"], ours["/plain.txt"]);
        EXPECT_EQ(theirs["/ro.txt"], ours["/ro.txt"]);
    }
}

} // namespace
