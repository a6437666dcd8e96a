// The servers of the SFTP tests, each started once per test process on first use and stopped
// at exit: an sshd with "Subsystem sftp internal-sftp" that takes passwords and the client
// keys of SshAuthPeers.h, a second one that wants both ("AuthenticationMethods
// publickey,password"), and one asyncssh process that serves asyncssh's own SFTP server at
// versions 4, 5 and 6 and a scripted responder whose login name picks the scenario (raw
// packets written as the filexfer drafts lay them out). Also: the extension names that
// OpenSSH's sftp -vvv reports for a server, and a ClsSFtp owner for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/XString.h"
#include "sftp/ClsSFtp.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshAuthPeers.h"
#include "ssh/SshLoginRig.h"
#include "common/TestSkip.h"

namespace sftptest {

using sshtest::keys;
using sshtest::Sshd;

inline Sshd &sftpSshd()
{
    static Sshd s("sftp", "", {"ed25519", "rsa", "ecdsa"}, keys().common());
    return s;
}

inline Sshd &pwPkSshd()
{
    static Sshd s("sftppwpk", "", {"ed25519"}, keys().common() + "AuthenticationMethods publickey,password\n");
    return s;
}

// What sftp -vvv reports of the server's extensions, in the server's order: the names it
// knows ("Server supports extension") and, in all, the names with those it does not know
// ("Unrecognised server extension"; OpenSSH 9.2's client does not know "home-directory",
// which its server announces).
struct OpensshExts {
    std::vector<std::string> known, all;
};

inline OpensshExts opensshExtensions(int port)
{
    std::string out;
    const std::string cmd = "sftp -vvv -b /dev/null -i " + keys().dir +
                            "/ed25519 -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                            "-o IdentitiesOnly=yes -P " +
                            std::to_string(port) + " pxtest@127.0.0.1 2>&1";
    testcommon::runTool(cmd, nullptr, out, 60);
    OpensshExts r;
    const std::string known = "Server supports extension \"", unknown = "Unrecognised server extension \"";
    size_t at = 0;
    for (;;) {
        const size_t k = out.find(known, at), u = out.find(unknown, at);
        if (k == std::string::npos && u == std::string::npos)
            break;
        const bool isKnown = k < u;
        const size_t b = (isKnown ? k + known.size() : u + unknown.size());
        const size_t e = out.find('"', b);
        if (e == std::string::npos)
            break;
        const std::string name = out.substr(b, e - b);
        if (isKnown)
            r.known.push_back(name);
        r.all.push_back(name);
        at = e;
    }
    return r;
}

inline std::string text(velmora::LogBase &log)
{
    velmora::StringBuffer t;
    log.getText(t);
    return t.getString();
}

// A ClsSFtp with a short idle timeout and a session log.
struct Sftp {
    velmora::ClsSFtp *s = velmora::ClsSFtp::createNewCls();
    Sftp()
    {
        s->put_IdleTimeoutMs(15000);
        s->put_KeepSessionLog(true);
    }
    ~Sftp() { s->deleteSelf(); }
    velmora::ClsSFtp *operator->() { return s; }
    std::string err() { return text(*s->getLogBase()); }
    bool connect(int port, const char *host = "127.0.0.1")
    {
        velmora::XString h;
        h.setFromUtf8(host);
        return s->Connect(h, port, nullptr);
    }
    bool password(const char *user = "pxtest", const char *pw = sshtest::kPw)
    {
        velmora::XString u, p;
        u.setFromUtf8(user);
        p.setFromUtf8(pw);
        return s->AuthenticatePw(u, p, nullptr);
    }
    // Connected to 127.0.0.1:port, logged in with the password and initialised.
    bool loginInit(int port) { return connect(port) && password() && s->InitializeSftp(nullptr); }
    std::string sessionLog()
    {
        velmora::XString t;
        s->get_SessionLog(t);
        return t.getUtf8();
    }
    std::vector<std::string> extensions()
    {
        std::vector<std::string> v;
        for (int i = 0; i < s->get_NumExtensions(); ++i) {
            velmora::XString n;
            s->getExtensionName(i, n);
            v.push_back(n.getUtf8());
        }
        return v;
    }
};

// A key object loaded from a file of the client keys (private, or the .pub when pub is set).
struct Key {
    velmora::ClsSshKey *k = velmora::ClsSshKey::createNewCls();
    bool ok = false;
    Key(const std::string &name, bool pub = false)
    {
        velmora::XString t;
        t.setFromUtf8(testcommon::readFile(keys().dir + "/" + name + (pub ? ".pub" : "")).c_str());
        ok = pub ? k->FromOpenSshPublicKey(t) : k->FromOpenSshPrivateKey(t);
    }
    ~Key() { k->deleteSelf(); }
};

// What every scripted asyncssh peer starts with: the packet helpers, a raw SFTP subsystem
// session that hands each whole packet to handle(type, body), a server that takes any login
// (kept in self.user) and serve(), which starts the servers setup(key) makes with one fresh
// host key, prints "ready" and serves until killed. The peer's own port is argv[1].
inline const char *const kAsyncsshPrelude = R"PY(
import asyncio, sys, struct, json, os, asyncssh
port = int(sys.argv[1])
def u32(v): return struct.pack('>I', v)
def u64(v): return struct.pack('>Q', v)
def s(b): return u32(len(b)) + b
def pkt(t, body): return u32(len(body) + 1) + bytes([t]) + body
def status(rid, code, msg=b''): return pkt(101, u32(rid) + u32(code) + s(msg) + s(b''))
class Framed(asyncssh.SSHServerSession):
    buf, chan = b'', None
    def connection_made(self, chan): self.chan = chan
    def subsystem_requested(self, name): return name == 'sftp'
    def data_received(self, data, datatype):
        self.buf += data
        while len(self.buf) >= 4:
            n = struct.unpack('>I', self.buf[:4])[0]
            if len(self.buf) < 4 + n: return
            p, self.buf = self.buf[4:4 + n], self.buf[4 + n:]
            self.handle(p[0], p[1:])
class AnyLogin(asyncssh.SSHServer):
    def begin_auth(self, username): self.user = username; return True
    def password_auth_supported(self): return True
    def validate_password(self, u, p): return True
def serve(setup):
    async def main():
        key = asyncssh.generate_private_key('ssh-ed25519')
        await setup(key)
        print('ready', flush=True)
        await asyncio.Event().wait()
    asyncio.run(main())
)PY";

// True when /usr/bin/python3 can import asyncssh (asked once).
inline bool haveAsyncssh()
{
    static const bool ok =
        nettest::havePython() && sshtest::sh("/usr/bin/python3 -c 'import asyncssh' 2>/dev/null") == 0;
    return ok;
}

// Puts value in place of the one placeholder (e.g. "{ROOT}") of a script.
inline void fillIn(std::string &script, const std::string &placeholder, const std::string &value)
{
    script.replace(script.find(placeholder), placeholder.size(), value);
}

// A Python dict "{v: port, ...}" of a fresh free port per version from..6, kept in vport[v].
inline std::string versionPorts(int *vport, int from)
{
    std::string ports = "{";
    for (int v = from; v <= 6; ++v) {
        vport[v] = nettest::freePort();
        ports += std::to_string(v) + ": " + std::to_string(vport[v]) + (v < 6 ? ", " : "}");
    }
    return ports;
}

// A mkdtemp directory from the template ("" when it cannot be made).
inline std::string tempDir(const char *tmpl)
{
    std::string t = tmpl;
    return mkdtemp(&t[0]) ? t : std::string();
}

// An asyncssh peer process: start() runs kAsyncsshPrelude followed by the script's body.
struct AsyncsshPeer {
    std::unique_ptr<nettest::PythonPeer> p;
    void start(const std::string &body) { p.reset(new nettest::PythonPeer(kAsyncsshPrelude + body)); }
    bool ready() const { return p && p->ready; }
    int port() const { return p ? p->port : 0; }
};

// The one peer of its kind in the process, started on first use and stopped at exit.
template <class Peer> Peer &peerOnce()
{
    static Peer p;
    return p;
}

#define NEED_ASYNCSSH_PEER(server, what)                                                                               \
    if (!(server).ready())                                                                                             \
        VM_SKIP(peer) << "the " what " cannot run (python3-asyncssh)";

// asyncssh: its SFTP server at versions 4, 5, 6 (ports given), and the scripted responder on
// the peer's own port. The responder's scenario is the login name.
inline const char *const kSftpPeerScript = R"PY(
vports = {VPORTS}
def version(v, exts=()): return pkt(2, u32(v) + b''.join(s(n) + s(d) for n, d in exts))
class Sess(Framed):
    def __init__(self, mode, conn):
        self.mode, self.conn, self.buf, self.chan, self.requests = mode, conn, b'', None, 0
    def handle(self, t, body):
        m, w = self.mode, self.chan.write
        if t == 1:
            if m == 'statusforversion': w(status(0, 4, b'no version')); return
            if m == 'above': w(version(6, [(b'x@y', b'1')])); return
            if m == 'charset': w(version(3, [(b'filename-charset', b'ISO-8859-1')])); return
            w(version(3, [(b'a@x', b'1')])); return
        rid = struct.unpack('>I', body[:4])[0]
        self.requests += 1
        if m == 'twoinone':
            if self.requests == 1: w(status(rid, 0) + status(rid + 1, 2, b'gone'))
        elif m == 'split3':
            p = status(rid, 0, b'split over three messages')
            w(p[:3]); w(p[3:11]); w(p[11:])
        elif m == 'eight': w(u32(4) + b'\x65\0\0\0')
        elif m == 'type20': w(pkt(20, u32(rid) + b'zz'))
        elif m == 'status99': w(status(rid, 99, b'odd'))
        elif m == 'huge': w(u32(0x80000000) + b'\x65' + u32(rid))
        elif m == 'stale': w(status(rid - 1, 0) + status(rid, 2, b'No such file'))
        elif m == 'disconnect': self.conn.disconnect(2, 'going away now')
        else: w(status(rid, 0))
class S(AnyLogin):
    def connection_made(self, conn): self.conn = conn
    def session_requested(self): return Sess(self.user, self.conn)
async def setup(key):
    for v, p in vports.items():
        await asyncssh.create_server(AnyLogin, '127.0.0.1', p, server_host_keys=[key], sftp_factory=True, sftp_version=v)
    await asyncssh.create_server(S, '127.0.0.1', port, server_host_keys=[key], encoding=None)
serve(setup)
)PY";

struct SftpPeer : AsyncsshPeer {
    int vport[7] = {0, 0, 0, 0, 0, 0, 0};
    SftpPeer()
    {
        if (!haveAsyncssh())
            return;
        std::string script = kSftpPeerScript;
        fillIn(script, "{VPORTS}", versionPorts(vport, 4));
        start(script);
    }
};

inline SftpPeer &sftpPeer() { return peerOnce<SftpPeer>(); }

#define NEED_PEER() NEED_ASYNCSSH_PEER(sftptest::sftpPeer(), "asyncssh SFTP peer")

#define NEED_SSHD(s)                                                                                                   \
    if (!sftptest::keys().ok)                                                                                          \
        VM_SKIP(peer) << "ssh-keygen failed";                                                                           \
    if (!(s).ready)                                                                                                    \
        VM_SKIP_FOR((s).why);

} // namespace sftptest
