// Peers of the path, attribute and listing tests, each started once per process:
//   - a recording asyncssh SFTPServer subclass at versions 3 to 6 (one port each), chrooted
//     to a temp directory; it appends one JSON line per OPEN, SETSTAT, RENAME, REALPATH and
//     SYMLINK it receives (with the raw values) to a log file the tests read;
//   - a raw responder on the peer's own port (login name "emptynames") that answers OPENDIR
//     with a handle and READDIR with one NAME of two entries, then NAME replies of count 0;
//     with login "remove" it logs every REMOVE path and answers "No such file". The same
//     responder listens again under the identification "SSH-2.0-GlobalScape_test".
// Also: a served directory in pxtest's home on the sftp sshd, made fresh per use.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SftpPeers.h"

namespace sftptest {

inline const char *const kRecordingPeerScript = R"PY(
vports = {VPORTS}
logpath = {LOG}
root = {ROOT}
# Record every open flag the client sends, not only those asyncssh acts on.
asyncssh.sftp.SFTPServerHandler._supported_open_flags = 0xFFFF
def rec(**kw):
    with open(logpath, 'a') as f: f.write(json.dumps(kw) + '\n')
def a2d(a):
    return {'type': a.type, 'perm': a.permissions, 'uid': a.uid, 'gid': a.gid, 'owner': a.owner,
            'group': a.group, 'atime': a.atime, 'mtime': a.mtime, 'crtime': a.crtime}
class R(asyncssh.SFTPServer):
    def __init__(self, chan): super().__init__(chan, chroot=root.encode())
    def open(self, path, pflags, attrs):
        rec(op='open', path=path.decode(), pflags=pflags, attrs=a2d(attrs))
        return super().open(path, pflags, attrs)
    def open56(self, path, access, flags, attrs):
        rec(op='open56', path=path.decode(), access=access, flags=flags, attrs=a2d(attrs))
        return super().open56(path, access, flags, attrs)
    def setstat(self, path, attrs):
        rec(op='setstat', path=path.decode(), attrs=a2d(attrs))
        return super().setstat(path, attrs)
    def rename(self, o, n):
        rec(op='rename', old=o.decode(), new=n.decode())
        return super().rename(o, n)
    def realpath(self, p):
        rec(op='realpath', path=p.decode())
        return super().realpath(p)
class Raw(Framed):
    def __init__(self, user): self.buf, self.chan, self.n, self.user = b'', None, 0, user
    def handle(self, t, body):
        if t == 1: self.chan.write(pkt(2, u32(3))); return
        rid = body[:4]
        if t == 11: self.chan.write(pkt(102, rid + s(b'H1'))); return
        if t == 12:
            self.n += 1
            if self.n == 1:
                e = s(b'a.txt') + s(b'-rw a.txt') + u32(1) + struct.pack('>Q', 5)
                e += s(b'b.txt') + s(b'-rw b.txt') + u32(1) + struct.pack('>Q', 7)
                self.chan.write(pkt(104, rid + u32(2) + e))
            elif self.n <= 5: self.chan.write(pkt(104, rid + u32(0)))
            else: self.chan.write(pkt(101, rid + u32(4) + s(b'too many') + s(b'')))
            return
        if t == 13 and self.user == 'remove':
            n = struct.unpack('>I', body[4:8])[0]
            rec(op='remove', path=body[8:8 + n].decode('latin-1'))
            self.chan.write(pkt(101, rid + u32(2) + s(b'No such file') + s(b'')))
            return
        self.chan.write(pkt(101, rid + u32(0) + s(b'') + s(b'')))
class S(AnyLogin):
    def session_requested(self): return Raw(self.user)
async def setup(key):
    for v, p in vports.items():
        await asyncssh.create_server(AnyLogin, '127.0.0.1', p, server_host_keys=[key], sftp_factory=R, sftp_version=v)
    await asyncssh.create_server(S, '127.0.0.1', {GSPORT}, server_host_keys=[key], encoding=None,
                                 server_version='GlobalScape_test')
    await asyncssh.create_server(S, '127.0.0.1', port, server_host_keys=[key], encoding=None)
serve(setup)
)PY";

struct RecordingPeer : AsyncsshPeer {
    int vport[7] = {0, 0, 0, 0, 0, 0, 0};
    int gsPort = 0; // the raw responder under a GlobalScape identification
    std::string root, logPath;
    RecordingPeer()
    {
        if (!haveAsyncssh())
            return;
        const std::string top = tempDir("/tmp/sftprec.XXXXXX");
        if (top.empty())
            return;
        root = top + "/root";
        logPath = top + "/requests.log";
        mkdir(root.c_str(), 0755);
        const std::string ports = versionPorts(vport, 3);
        gsPort = nettest::freePort();
        std::string script = kRecordingPeerScript;
        fillIn(script, "{GSPORT}", std::to_string(gsPort));
        fillIn(script, "{VPORTS}", ports);
        fillIn(script, "{LOG}", "'" + logPath + "'");
        fillIn(script, "{ROOT}", "'" + root + "'");
        start(script);
    }
    // The request lines logged so far; clearLog forgets them.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> v;
        std::ifstream in(logPath);
        for (std::string l; std::getline(in, l);)
            v.push_back(l);
        return v;
    }
    std::string last() const
    {
        std::vector<std::string> v = lines();
        return v.empty() ? std::string() : v.back();
    }
    void clearLog() const { unlink(logPath.c_str()); }
};

inline RecordingPeer &recordingPeer() { return peerOnce<RecordingPeer>(); }

#define NEED_RECORDER() NEED_ASYNCSSH_PEER(sftptest::recordingPeer(), "recording asyncssh SFTP peer")

// A session on the recording peer at version v (ForceV3 off), initialised.
struct RecSession {
    Sftp c;
    bool ok = false;
    explicit RecSession(int v)
    {
        c->put_ForceV3(v == 3);
        ok = c.connect(recordingPeer().vport[v]) && c.password("rec", "x") && c->InitializeSftp(nullptr);
    }
};

// A fresh directory in pxtest's home (owned by pxtest); removed at scope end.
struct ServedDir {
    std::string abs, rel;
    ServedDir() : abs(tempDir("/home/pxtest/sftp103.XXXXXX"))
    {
        if (!abs.empty()) {
            rel = abs.substr(std::string("/home/pxtest/").size());
            chownToPxtest(abs);
        }
    }
    ~ServedDir()
    {
        if (!abs.empty())
            sshtest::sh("rm -rf '" + abs + "'");
    }
    static void chownToPxtest(const std::string &p) { sshtest::sh("chown -hR pxtest: '" + p + "'"); }
    // Runs a shell command as pxtest in the directory.
    int as(const std::string &cmd) const
    {
        return sshtest::sh("cd '" + abs + "' && su pxtest -s /bin/sh -c \"" + cmd + "\"");
    }
    std::string path(const std::string &name) const { return abs + "/" + name; }
};

inline std::string shOut(const std::string &cmd)
{
    std::string out;
    testcommon::runTool(cmd, nullptr, out, 60);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A text argument from a std::string.
struct X : velmora::XString {
    X() {}
    X(const std::string &s) { setFromUtf8(s.c_str()); }
    X(const char *s) { setFromUtf8(s); }
};

// A logged-in, initialised session on the sftp sshd with a fresh served directory;
// p(name) is the path of a name in it.
struct ServedSession {
    Sftp c;
    ServedDir d;
    bool ok = false;
    ServedSession()
    {
        ok = !d.abs.empty() && c.connect(sftpSshd().port) && c.password() && c->InitializeSftp(nullptr);
    }
    X p(const std::string &name) const { return X(d.path(name)); }
};

// Skips without the sftp sshd; s is a Session (a ServedSession of the test file) that must
// have logged in.
#define SESSION(s)                                                                                                     \
    NEED_SSHD(sftpSshd());                                                                                             \
    Session s;                                                                                                         \
    ASSERT_TRUE(s.ok) << s.c.err();

} // namespace sftptest
