// Helpers of the tree synchronisation tests: the source and destination trees made by a
// script (one file per state: missing, older, newer, same size with other content, equal,
// size differs, nested, empty), reading trees back (files, contents, mtimes), rsync's
// decisions for the same trees (rsync -r --dry-run --itemize-changes), and an asyncssh
// SFTPServer subclass, started once per process, whose login name picks a fault:
//   "names"     the listing of a directory named "names" also holds entries named "..",
//               "../x", "a/b", "a\b" and "a<NUL>b" (each listed as a small regular file);
//   "failread"  a READ at offset 20000 or later of /big.bin answers FAILURE;
//   "failwrite" a WRITE at offset 20000 or later answers NO_SPACE (FAILURE at version 3);
//   "notimes"   every attribute record leaves out the times;
//   anything else serves the directory as it is.
// The server is chrooted to a directory of its own (root()).
#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SftpPathPeers.h"

namespace sftptest {

// Seconds of the trees' base time (2023-11-14).
const long long kT0 = 1700000000;

inline void putFile(const std::string &path, const std::string &bytes, long long mtime)
{
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        sshtest::sh("mkdir -p '" + path.substr(0, slash) + "'");
    testcommon::writeFile(path, bytes);
    struct timeval tv[2];
    tv[0].tv_sec = tv[1].tv_sec = (time_t)mtime;
    tv[0].tv_usec = tv[1].tv_usec = 0;
    utimes(path.c_str(), tv);
}

inline std::string fileBytes(const std::string &path) { return testcommon::readFile(path); }

inline long long mtimeOf(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (long long)st.st_mtime : -1;
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// One file of the trees: its path, its content and time on the source side, and on the
// destination side (absent when dst is null).
struct TreeFile {
    const char *path;
    const char *src;
    long long srcTime;
    const char *dst;
    long long dstTime;
};

// Every state once. "same size" files differ in content but not in length.
inline const std::vector<TreeFile> &treeFiles()
{
    static const std::vector<TreeFile> v = {
        {"missing.txt", "missing on the destination\n", kT0, nullptr, 0},
        {"older.txt", "older-src-AAAA", kT0 + 100, "older-dst-BBBB", kT0},
        {"newer.txt", "newer-src-AAAA", kT0, "newer-dst-BBBB", kT0 + 100},
        {"samesize.txt", "same-size-AAAA", kT0, "same-size-BBBB", kT0},
        {"equal.txt", "equal content\n", kT0, "equal content\n", kT0},
        {"bigger.txt", "bigger-src-longer-content", kT0, "bigger-dst", kT0 + 100},
        {"sizetime.txt", "sizetime-src-long", kT0, "sizetime", kT0},
        {"empty.txt", "", kT0, nullptr, 0},
        {"nest/a/b/n.txt", "nested three deep\n", kT0, nullptr, 0},
        {"both/x.txt", "in a directory both sides have\n", kT0, nullptr, 0},
        {"both/y.txt", "equal below\n", kT0, "equal below\n", kT0},
    };
    return v;
}

// The directories of the source tree, and those the destination has.
inline std::vector<std::string> srcDirs() { return {"nest", "nest/a", "nest/a/b", "both"}; }

// Makes src and dst (both created) from the table.
inline void makeTrees(const std::string &src, const std::string &dst)
{
    sshtest::sh("rm -rf '" + src + "' '" + dst + "'; mkdir -p '" + src + "' '" + dst + "/both'");
    for (const TreeFile &f : treeFiles()) {
        putFile(src + "/" + f.path, f.src, f.srcTime);
        if (f.dst)
            putFile(dst + "/" + f.path, f.dst, f.dstTime);
    }
}

// What find with the tests (e.g. "-type f") lists below dir, as relative paths.
inline std::set<std::string> foundBelow(const std::string &dir, const std::string &tests)
{
    std::set<std::string> out;
    std::string list;
    testcommon::runTool("cd '" + dir + "' && find . " + tests + " | sed 's|^\\./||'", nullptr, list, 60);
    std::istringstream in(list);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            out.insert(l);
    return out;
}

// The regular files below dir, as relative paths.
inline std::set<std::string> filesBelow(const std::string &dir) { return foundBelow(dir, "-type f"); }

// The directories below dir, as relative paths.
inline std::set<std::string> dirsBelow(const std::string &dir) { return foundBelow(dir, "-mindepth 1 -type d"); }

// The files rsync would send from src to dst with the options.
inline std::set<std::string> rsyncDecisions(const std::string &src, const std::string &dst, const std::string &opts)
{
    std::string out;
    testcommon::runTool("rsync -r --dry-run --itemize-changes " + opts + " '" + src + "/' '" + dst + "/'", nullptr,
                        out, 60);
    std::set<std::string> files;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        if (l.size() > 12 && (l[0] == '>' || l[0] == '<') && l[1] == 'f')
            files.insert(l.substr(l.find(' ') + 1));
    }
    return files;
}

inline bool haveRsync() { return nettest::haveTool("rsync"); }

// The lines of SyncedFiles, in their order.
inline std::vector<std::string> syncedInOrder(velmora::ClsSFtp &s)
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

// The lines of SyncedFiles.
inline std::set<std::string> syncedLines(velmora::ClsSFtp &s)
{
    const std::vector<std::string> v = syncedInOrder(s);
    return std::set<std::string>(v.begin(), v.end());
}

// A logged-in session and a served directory holding the remote tree; the local tree in a
// temp directory.
struct SyncRig {
    Sftp c;
    ServedDir served;
    std::string local, remote, scratch;
    bool ok = false;
    SyncRig()
    {
        char t[] = "/tmp/sftpsynct.XXXXXX";
        if (!mkdtemp(t) || served.abs.empty())
            return;
        scratch = t;
        local = scratch + "/local";
        remote = served.abs + "/tree";
        ok = c.connect(sftpSshd().port) && c.password() && c->InitializeSftp(nullptr);
    }
    ~SyncRig()
    {
        if (!scratch.empty())
            sshtest::sh("rm -rf '" + scratch + "'");
    }
    void own() const { ServedDir::chownToPxtest(served.abs); }
    bool up(int mode, bool recurse = true, const std::string &remoteBase = "")
    {
        X l(local), r(remoteBase.empty() ? remote : remoteBase);
        return c->SyncTreeUpload(l, r, mode, recurse, nullptr);
    }
    bool down(int mode, bool recurse = true, const std::string &localBase = "")
    {
        X r(remote), l(localBase.empty() ? local : localBase);
        return c->SyncTreeDownload(r, l, mode, recurse, nullptr);
    }
    void set(void (velmora::ClsSFtp::*put)(velmora::XString &), const char *v)
    {
        X x(v);
        (c.s->*put)(x);
    }
};

#define SYNC_RIG(r)                                                                                                    \
    NEED_SSHD(sftpSshd());                                                                                             \
    SyncRig r;                                                                                                         \
    ASSERT_TRUE(r.ok) << r.c.err();

inline const char *const kSyncPeerScript = R"PY(
root = {ROOT}
BAD = [b'..', b'../x', b'a/b', b'a\\b', b'a\x00b']
def small():
    return asyncssh.SFTPAttrs(type=asyncssh.FILEXFER_TYPE_REGULAR, size=5, permissions=0o100644,
                              atime=1700000000, mtime=1700000000)
class S(asyncssh.SFTPServer):
    def __init__(self, chan):
        super().__init__(chan, chroot=root.encode())
        self.user = chan.get_extra_info('username')
    def strip(self, a):
        if self.user == 'notimes':
            if isinstance(a, os.stat_result): a = asyncssh.SFTPAttrs.from_local(a)
            a.atime = a.mtime = a.crtime = a.ctime = None
            a.atime_ns = a.mtime_ns = a.crtime_ns = a.ctime_ns = None
        return a
    def listdir(self, path):
        names = super().listdir(path)
        if self.user == 'notimes':
            out = []
            for n in names:
                a = self.strip(os.lstat(os.path.join(self.map_path(path), n)))
                out.append(asyncssh.SFTPName(n, attrs=a))
            return out
        if self.user == 'names' and path.rstrip(b'/').endswith(b'names'):
            return list(names) + [asyncssh.SFTPName(n, attrs=small()) for n in BAD]
        return names
    def stat(self, path): return self.strip(super().stat(path))
    def lstat(self, path): return self.strip(super().lstat(path))
    def fstat(self, f): return self.strip(super().fstat(f))
    def read(self, f, offset, size):
        if self.user == 'failread' and offset >= 20000: raise asyncssh.SFTPFailure('read refused')
        return super().read(f, offset, size)
    def write(self, f, offset, data):
        if self.user == 'failwrite' and offset >= 20000: raise asyncssh.SFTPNoSpaceOnFilesystem('disk full')
        return super().write(f, offset, data)
async def setup(key):
    await asyncssh.create_server(AnyLogin, '127.0.0.1', port, server_host_keys=[key], sftp_factory=S)
serve(setup)
)PY";

struct SyncPeer : AsyncsshPeer {
    std::string root;
    SyncPeer()
    {
        if (!haveAsyncssh())
            return;
        const std::string top = tempDir("/tmp/sftpsync.XXXXXX");
        if (top.empty())
            return;
        root = top + "/root";
        mkdir(root.c_str(), 0755);
        std::string script = kSyncPeerScript;
        fillIn(script, "{ROOT}", "'" + root + "'");
        start(script);
    }
};

inline SyncPeer &syncPeer() { return peerOnce<SyncPeer>(); }

#define NEED_SYNC_PEER() NEED_ASYNCSSH_PEER(sftptest::syncPeer(), "asyncssh SFTP server")

} // namespace sftptest
