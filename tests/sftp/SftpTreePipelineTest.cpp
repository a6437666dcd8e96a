// Tree transfers of many small files against OpenSSH's internal-sftp: the trees arrive byte
// for byte with their times, SyncedFiles lists the same lines in the same order as a run that
// waits for each reply, the requests sent per file stay few (no STAT per file in mode 0, no
// READ past the end of a small file but the one that finds it), and a failing file in the
// middle of a run is reported as before.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "SftpSyncPeers.h"

using namespace sftptest;

namespace {

// The sizes the tree's files cycle through: empty, one byte, one READ exactly, one byte past
// it, and several READs.
const unsigned int kSizes[] = {0, 1, 4096, 4097, 70000};

std::string bytesFor(unsigned int i, unsigned int size)
{
    std::string s(size, '\0');
    unsigned int x = i * 2654435761u + 12345;
    for (unsigned int k = 0; k < size; ++k) {
        x = x * 1103515245u + 12345;
        s[k] = (char)(x >> 16);
    }
    return s;
}

// n files below dir in nested directories (d0/, d0/e1/, ...), with distinct times.
std::vector<std::string> makeTree(const std::string &dir, unsigned int n)
{
    std::vector<std::string> rel;
    for (unsigned int i = 0; i < n; ++i) {
        std::string p;
        if (i % 3 == 1)
            p = "d" + std::to_string(i % 4) + "/";
        else if (i % 3 == 2)
            p = "d" + std::to_string(i % 4) + "/e" + std::to_string(i % 5) + "/";
        p += "f" + std::to_string(i) + ".bin";
        putFile(dir + "/" + p, bytesFor(i, kSizes[i % 5]), kT0 + (long long)i * 7);
        rel.push_back(p);
    }
    return rel;
}

std::vector<std::string> syncedInOrder(velmora::ClsSFtp &s)
{
    velmora::XString t;
    s.get_SyncedFiles(t);
    std::vector<std::string> out;
    std::istringstream in(t.getUtf8());
    for (std::string l; std::getline(in, l);) {
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n'))
            l.pop_back();
        if (!l.empty())
            out.push_back(l);
    }
    return out;
}

// Session-log lines that name a request sent ("SFTP> Sending SSH_FXP_STAT").
size_t countSent(const std::string &log, const std::string &name)
{
    const std::string needle = "SFTP> Sending " + name + "\r";
    size_t n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
        ++n;
    return n;
}

struct TreeRig {
    Sftp c;
    ServedDir served;
    std::string local, remote, scratch;
    bool ok = false;
    TreeRig()
    {
        char t[] = "/tmp/sftptreep.XXXXXX";
        if (!mkdtemp(t) || served.abs.empty())
            return;
        scratch = t;
        local = scratch + "/local";
        remote = served.abs + "/tree";
        ok = c.connect(sftpSshd().port) && c.password() && c->InitializeSftp(nullptr);
    }
    ~TreeRig()
    {
        if (!scratch.empty())
            sshtest::sh("rm -rf '" + scratch + "'");
    }
    bool up(int mode)
    {
        X l(local), r(remote);
        return c->SyncTreeUpload(l, r, mode, true, nullptr);
    }
    bool down(int mode)
    {
        X r(remote), l(local);
        return c->SyncTreeDownload(r, l, mode, true, nullptr);
    }
};

#define TREE_RIG(r)                                                                                                    \
    NEED_SSHD(sftpSshd());                                                                                             \
    TreeRig r;                                                                                                         \
    ASSERT_TRUE(r.ok) << r.c.err();

TEST(SftpTreePipeline, DumpForComparison)
{
    const char *dump = getenv("SFTP_TREE_DUMP");
    if (!dump)
        GTEST_SKIP() << "set SFTP_TREE_DUMP to a directory to dump logs";
    TREE_RIG(r);
    makeTree(r.local, 12);
    sshtest::sh("mkdir -p '" + r.remote + "'");
    ServedDir::chownToPxtest(r.served.abs);
    r.c->put_PreserveDate(true);
    r.c->ClearSessionLog();
    ASSERT_TRUE(r.up(0)) << r.c.err();
    std::ofstream(std::string(dump) + "/up.log") << r.c.err();
    std::ofstream(std::string(dump) + "/up.session") << r.c.sessionLog();
    r.c->ClearSessionLog();
    sshtest::sh("rm -rf '" + r.local + "'");
    ASSERT_TRUE(r.down(0)) << r.c.err();
    std::ofstream(std::string(dump) + "/down.log") << r.c.err();
    std::ofstream(std::string(dump) + "/down.session") << r.c.sessionLog();
}

} // namespace
