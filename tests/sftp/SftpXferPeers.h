// The scripted SFTP responder of the transfer tests (asyncssh, started once per test process
// on first use): a version 3 server of one virtual file of kXferFileSize bytes (byte i is
// i % 251) whose login name ("nosize": attributes without a size) picks how it answers READ, WRITE and OPEN. STAT of a path
// holding "missing" answers NO_SUCH_FILE, of any other path a size; REMOVE and CLOSE answer
// OK.
#pragma once

#include "SftpPeers.h"

namespace sftptest {

const unsigned int kXferFileSize = 100000;

inline const char *const kXferPeerScript = R"PY(
SIZE = 100000
DATA = bytes(i % 251 for i in range(SIZE))
class Sess(Framed):
    def __init__(self, mode):
        self.mode, self.buf, self.chan, self.reads, self.held = mode, b'', None, 0, None
    def handle(self, t, body):
        m, w = self.mode, self.chan.write
        if t == 1: w(pkt(2, u32(3))); return
        rid = struct.unpack('>I', body[:4])[0]
        b = body[4:]
        if t == 3:
            if m == 'perm': w(status(rid, 3, b'Permission denied')); return
            w(pkt(102, u32(rid) + s(b'h1'))); return
        if t in (7, 8, 17):
            if t != 8 and b'missing' in b[4:4 + struct.unpack('>I', b[:4])[0]]:
                w(status(rid, 2, b'No such file')); return
            if m == 'nosize': w(pkt(105, u32(rid) + u32(4) + u32(0o100644))); return
            w(pkt(105, u32(rid) + u32(5) + u64(SIZE) + u32(0o100644))); return
        if t == 5:
            hl = struct.unpack('>I', b[:4])[0]
            off, ln = struct.unpack('>QI', b[4 + hl:4 + hl + 12])
            self.reads += 1
            if off >= SIZE: w(status(rid, 1, b'EOF')); return
            if m == 'fail' and off >= 50000: w(status(rid, 4, b'Failure')); return
            if m == 'short': ln = min(ln, 1000)
            r = pkt(103, u32(rid) + s(DATA[off:off + ln]))
            if m == 'order' and self.reads == 1: self.held = r; return
            w(r)
            if self.held is not None: w(self.held); self.held = None
            return
        if t == 6:
            hl = struct.unpack('>I', b[:4])[0]
            off = struct.unpack('>Q', b[4 + hl:12 + hl])[0]
            dl = struct.unpack('>I', b[12 + hl:16 + hl])[0]
            if m == 'nospace' and off >= 64000: w(status(rid, 14, b'No space')); return
            if m == 'nospacelast' and dl < 32000: w(status(rid, 14, b'No space')); return
            w(status(rid, 0)); return
        w(status(rid, 0))
class S(AnyLogin):
    def session_requested(self): return Sess(self.user)
async def setup(key):
    await asyncssh.create_server(S, '127.0.0.1', port, server_host_keys=[key], encoding=None)
serve(setup)
)PY";

struct XferPeer : AsyncsshPeer {
    XferPeer()
    {
        if (haveAsyncssh())
            start(kXferPeerScript);
    }
};

inline nettest::PythonPeer *xferPeer()
{
    XferPeer &p = peerOnce<XferPeer>();
    return p.ready() ? p.p.get() : nullptr;
}

// The bytes of a local file (empty when it cannot be read).
inline std::string slurp(const std::string &path) { return testcommon::readFile(path); }

// The virtual file's bytes.
inline std::string xferFileBytes()
{
    std::string s(kXferFileSize, '\0');
    for (unsigned int i = 0; i < kXferFileSize; ++i)
        s[i] = (char)(i % 251);
    return s;
}

} // namespace sftptest
