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
import asyncio, sys, struct, json, os, asyncssh
port = int(sys.argv[1])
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
def u32(v): return struct.pack('>I', v)
def s(b): return u32(len(b)) + b
def pkt(t, body): return u32(len(body) + 1) + bytes([t]) + body
class Raw(asyncssh.SSHServerSession):
    def __init__(self, user): self.buf, self.chan, self.n, self.user = b'', None, 0, user
    def connection_made(self, chan): self.chan = chan
    def subsystem_requested(self, name): return name == 'sftp'
    def data_received(self, data, datatype):
        self.buf += data
        while len(self.buf) >= 4:
            n = struct.unpack('>I', self.buf[:4])[0]
            if len(self.buf) < 4 + n: return
            p, self.buf = self.buf[4:4 + n], self.buf[4 + n:]
            t, body = p[0], p[1:]
            if t == 1: self.chan.write(pkt(2, u32(3))); continue
            rid = body[:4]
            if t == 11: self.chan.write(pkt(102, rid + s(b'H1'))); continue
            if t == 12:
                self.n += 1
                if self.n == 1:
                    e = s(b'a.txt') + s(b'-rw a.txt') + u32(1) + struct.pack('>Q', 5)
                    e += s(b'b.txt') + s(b'-rw b.txt') + u32(1) + struct.pack('>Q', 7)
                    self.chan.write(pkt(104, rid + u32(2) + e))
                elif self.n <= 5: self.chan.write(pkt(104, rid + u32(0)))
                else: self.chan.write(pkt(101, rid + u32(4) + s(b'too many') + s(b'')))
                continue
            if t == 13 and self.user == 'remove':
                n = struct.unpack('>I', body[4:8])[0]
                rec(op='remove', path=body[8:8 + n].decode('latin-1'))
                self.chan.write(pkt(101, rid + u32(2) + s(b'No such file') + s(b'')))
                continue
            self.chan.write(pkt(101, rid + u32(0) + s(b'') + s(b'')))
class P(asyncssh.SSHServer):
    def begin_auth(self, username): return True
    def password_auth_supported(self): return True
    def validate_password(self, u, p): return True
class S(asyncssh.SSHServer):
    def begin_auth(self, username): self.user = username; return True
    def password_auth_supported(self): return True
    def validate_password(self, u, p): return True
    def session_requested(self): return Raw(self.user)
async def main():
    key = asyncssh.generate_private_key('ssh-ed25519')
    for v, p in vports.items():
        await asyncssh.create_server(P, '127.0.0.1', p, server_host_keys=[key], sftp_factory=R, sftp_version=v)
    await asyncssh.create_server(S, '127.0.0.1', {GSPORT}, server_host_keys=[key], encoding=None,
                                 server_version='GlobalScape_test')
    await asyncssh.create_server(S, '127.0.0.1', port, server_host_keys=[key], encoding=None)
    print('ready', flush=True)
    await asyncio.Event().wait()
asyncio.run(main())
)PY";

struct RecordingPeer {
    std::unique_ptr<nettest::PythonPeer> p;
    int vport[7] = {0, 0, 0, 0, 0, 0, 0};
    int gsPort = 0; // the raw responder under a GlobalScape identification
    std::string root, logPath;
    RecordingPeer()
    {
        if (!nettest::havePython() || sshtest::sh("/usr/bin/python3 -c 'import asyncssh' 2>/dev/null") != 0)
            return;
        char tmpl[] = "/tmp/sftprec.XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        root = std::string(tmpl) + "/root";
        logPath = std::string(tmpl) + "/requests.log";
        mkdir(root.c_str(), 0755);
        std::string ports = "{";
        for (int v = 3; v <= 6; ++v) {
            vport[v] = nettest::freePort();
            ports += std::to_string(v) + ": " + std::to_string(vport[v]) + (v < 6 ? ", " : "}");
        }
        gsPort = nettest::freePort();
        std::string script = kRecordingPeerScript;
        script.replace(script.find("{GSPORT}"), 8, std::to_string(gsPort));
        script.replace(script.find("{VPORTS}"), 8, ports);
        script.replace(script.find("{LOG}"), 5, "'" + logPath + "'");
        script.replace(script.find("{ROOT}"), 6, "'" + root + "'");
        p.reset(new nettest::PythonPeer(script));
    }
    bool ready() const { return p && p->ready; }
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

inline RecordingPeer &recordingPeer()
{
    static RecordingPeer p;
    return p;
}

#define NEED_RECORDER()                                                                                                \
    if (!sftptest::recordingPeer().ready())                                                                            \
        GTEST_SKIP() << "the recording asyncssh SFTP peer cannot run (python3-asyncssh)";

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
    ServedDir()
    {
        char tmpl[] = "/home/pxtest/sftp103.XXXXXX";
        if (mkdtemp(tmpl)) {
            abs = tmpl;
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

} // namespace sftptest
