// What the transfer tests share: a logged-in session on the sftp sshd with a served
// directory, a local temp directory, file helpers and a progress sink that records its
// events (and can answer abort).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "SftpPathPeers.h"
#include "SftpXferPeers.h"
#include "foundation/ProgressEvent.h"

namespace sftptest {

using velmora::DataBuffer;
using velmora::XString;

inline void spit(const std::string &path, const std::string &bytes) { testcommon::writeFile(path, bytes); }

inline std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = (char)(g() & 0xFF);
    return s;
}

inline std::string str(const DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }

struct Session : ServedSession {
    // A file in the served directory with the given content, owned by pxtest.
    void serve(const std::string &name, const std::string &bytes) const
    {
        spit(d.path(name), bytes);
        ServedDir::chownToPxtest(d.path(name));
    }
    std::string open(const std::string &name, const char *access, const char *disp)
    {
        X h, a(access), ds(disp), path = p(name);
        return c->OpenFile(path, a, ds, h, nullptr) ? std::string(h.getUtf8()) : std::string();
    }
};

struct LocalDir {
    std::string dir;
    LocalDir() : dir(tempDir("/tmp/sftpxfer.XXXXXX")) {}
    ~LocalDir()
    {
        if (!dir.empty())
            sshtest::sh("rm -rf '" + dir + "'");
    }
    std::string path(const std::string &n) const { return dir + "/" + n; }
};


// Records percent-done and rate events (with their times); asks to abort once the percentage
// reaches abortAt (0: never).
struct EventSink : velmora::ProgressEvent {
    int abortAt = 0;
    std::vector<int> percents;
    std::vector<long long> receiveCounts, sendCounts;
    std::vector<std::chrono::steady_clock::time_point> receiveTimes, sendTimes;
    void pevPercentDone(int percent, bool &abort) override
    {
        percents.push_back(percent);
        abort = abortAt > 0 && percent >= abortAt;
    }
    void pevReceiveRate(long long count, unsigned int) override
    {
        receiveCounts.push_back(count);
        receiveTimes.push_back(std::chrono::steady_clock::now());
    }
    void pevSendRate(long long count, unsigned int) override
    {
        sendCounts.push_back(count);
        sendTimes.push_back(std::chrono::steady_clock::now());
    }
};

} // namespace sftptest

namespace sftptest {

// A recording WRITE responder (asyncssh, version 3, started once per process): on the peer's
// port with asyncssh's default window, and on a second port whose sessions announce an
// initial window of 32768 bytes. It keeps the written bytes and, at CLOSE, stores them in
// <dir>/<login>.bin and the largest WRITE, the WRITEs and the most replies it held at once in
// <dir>/<login>.json. Login "hold" keeps each WRITE's reply back for 20 ms (the replies due
// then go out together), so WRITEs sent ahead of their replies are seen as held at once.
// READs of a virtual file of 100000 bytes (byte i is i % 251) are always answered that way:
// the record holds the largest READ, the most READs held at once and the STATs asked. Login
// "coz" announces a Co:Z extension (IBM z/OS); a third port identifies as WS_FTP.
inline const char *const kWritePeerScript = R"PY(
winport = {WINPORT}
wsport = {WSPORT}
SIZE = 100000
SRC = bytes(i % 251 for i in range(SIZE))
outdir = {DIR}
class Sess(Framed):
    def __init__(self, mode):
        self.mode, self.buf, self.chan, self.held = mode, b'', None, []
        self.file, self.maxlen, self.writes, self.maxheld = bytearray(), 0, 0, 0
        self.rheld, self.maxread, self.maxrheld, self.stats = [], 0, 0, 0
    def flush(self):
        for r in self.held: self.chan.write(r)
        self.held = []
    def rflush(self):
        for r in self.rheld: self.chan.write(r)
        self.rheld = []
    def handle(self, t, body):
        w = self.chan.write
        if t == 1:
            w(pkt(2, u32(3) + (s(b'Co:Z-sftp') + s(b'1') if self.mode == 'coz' else b''))); return
        rid = struct.unpack('>I', body[:4])[0]
        b = body[4:]
        if t == 3: w(pkt(102, u32(rid) + s(b'h1'))); return
        if t == 5:
            hl = struct.unpack('>I', b[:4])[0]
            off, ln = struct.unpack('>QI', b[4 + hl:4 + hl + 12])
            self.maxread = max(self.maxread, ln)
            r = status(rid, 1, b'EOF') if off >= SIZE else pkt(103, u32(rid) + s(SRC[off:off + ln]))
            self.rheld.append(r)
            self.maxrheld = max(self.maxrheld, len(self.rheld))
            if len(self.rheld) == 1: asyncio.get_event_loop().call_later(0.02, self.rflush)
            return
        if t == 6:
            hl = struct.unpack('>I', b[:4])[0]
            off = struct.unpack('>Q', b[4 + hl:12 + hl])[0]
            dl = struct.unpack('>I', b[12 + hl:16 + hl])[0]
            d = b[16 + hl:16 + hl + dl]
            if len(self.file) < off + dl: self.file.extend(b'\0' * (off + dl - len(self.file)))
            self.file[off:off + dl] = d
            self.writes += 1
            self.maxlen = max(self.maxlen, dl)
            if self.mode == 'hold':
                self.held.append(status(rid, 0))
                self.maxheld = max(self.maxheld, len(self.held))
                if len(self.held) == 1: asyncio.get_event_loop().call_later(0.02, self.flush)
                return
            w(status(rid, 0)); return
        if t == 4:
            with open(outdir + '/' + self.mode + '.bin', 'wb') as f: f.write(self.file)
            with open(outdir + '/' + self.mode + '.json', 'w') as f:
                json.dump({'maxlen': self.maxlen, 'writes': self.writes, 'maxheld': self.maxheld,
                           'maxread': self.maxread, 'maxrheld': self.maxrheld, 'stats': self.stats}, f)
            w(status(rid, 0)); return
        if t in (7, 8, 17):
            self.stats += 1
            w(pkt(105, u32(rid) + u32(5) + u64(SIZE) + u32(0o100644))); return
        w(status(rid, 0))
class S(AnyLogin):
    def session_requested(self): return Sess(self.user)
async def setup(key):
    await asyncssh.create_server(S, '127.0.0.1', winport, server_host_keys=[key], encoding=None, window=32768)
    await asyncssh.create_server(S, '127.0.0.1', wsport, server_host_keys=[key], encoding=None,
                                 server_version='WS_FTP-SSH_8.0.1')
    await asyncssh.create_server(S, '127.0.0.1', port, server_host_keys=[key], encoding=None)
serve(setup)
)PY";

struct WritePeer : AsyncsshPeer {
    int winPort = 0, wsPort = 0;
    std::string dir;
    WritePeer()
    {
        if (!haveAsyncssh())
            return;
        dir = tempDir("/tmp/sftpwrites.XXXXXX");
        if (dir.empty())
            return;
        winPort = nettest::freePort();
        wsPort = nettest::freePort();
        std::string script = kWritePeerScript;
        fillIn(script, "{WINPORT}", std::to_string(winPort));
        fillIn(script, "{WSPORT}", std::to_string(wsPort));
        fillIn(script, "{DIR}", "'" + dir + "'");
        start(script);
        if (p->ready && (!nettest::waitListening(winPort, 6000, AF_INET) || !nettest::waitListening(wsPort, 6000, AF_INET)))
            p.reset();
    }
    ~WritePeer()
    {
        p.reset();
        if (!dir.empty())
            sshtest::sh("rm -rf '" + dir + "'");
    }
    // A number from the record the responder wrote at CLOSE for login (-1 when absent).
    long long stat(const std::string &login, const std::string &key) const
    {
        const std::string j = slurp(dir + "/" + login + ".json");
        const size_t at = j.find("\"" + key + "\": ");
        return at == std::string::npos ? -1 : atoll(j.c_str() + at + key.size() + 4);
    }
    std::string bytes(const std::string &login) const { return slurp(dir + "/" + login + ".bin"); }
};

inline WritePeer &writePeer() { return peerOnce<WritePeer>(); }

} // namespace sftptest
