// 1 GiB through one SSH session channel, both ways, on an sshd started here: download of
// `head -c 1073741824 /dev/zero` and upload into `cat >/dev/null`, per cipher (chacha20-poly1305,
// aes128-ctr and aes256-ctr, the aes-ctr pairs with hmac-sha2-256). Each run connects, logs in,
// execs the command and moves the data. Peers: OpenSSH's `ssh -c X -m Y` doing the same on the
// same sshd (every cipher), and libssh2 (libssh2_channel_read / write with 256 KiB buffers) for
// the aes-ctr pairs. Our channel offers 32 KiB packets and a 2 MiB window as OpenSSH does; the
// Dl8K cases offer the SSH object's default maximum packet of 8192 instead.
// Goals: at least 0.9 times ssh and 1.15 times libssh2 in both directions.
// VELMORA_BENCH_SSH_MB sets the amount in MiB (default 1024).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#ifdef VELMORA_BENCH_LIBSSH2
#include <libssh2.h>
#endif
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "BenchRounds.h"
#include "SshBenchServer.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "ssh/SshTransport.h"

using namespace velmora;

namespace {

// The login account for all three clients; server() creates it if it is missing and names it in
// AllowUsers, so changing it here changes both ends.
const char *const kUser = "pxtest";
const char *const kPassword = "Secret123";

// The result is in bytes, not MiB: it goes straight into head -c and is compared with byte counts.
// The default of 1024 gives 1073741824.
long long amount() { return envMegabytes("VELMORA_BENCH_SSH_MB", 1024); }

// Password logins for ours and libssh2, a key for ssh (BatchMode).
SshBenchServer &server()
{
    // The process id in the path keeps two benchmark processes from sharing keys and
    // configuration. It must be declared before the server object, whose arguments are built from
    // it.
    static const std::string dir = "/tmp/vmssh_chbench." + std::to_string(getpid());
    // Runs once, on the first call. The shell text makes the client key, installs it as
    // authorized_keys, then adds the user if id does not find it and sets the password each time;
    // useradd and chpasswd need root. StrictModes is off because sshd would otherwise refuse a key
    // file below the world-writable /tmp.
    static SshBenchServer s(
        dir, {"ed25519"},
        "PasswordAuthentication yes\nPubkeyAuthentication yes\nAuthorizedKeysFile " + dir +
            "/authorized_keys\nStrictModes no\nAllowUsers " + kUser +
            "\nLogLevel QUIET\n"
            "Ciphers chacha20-poly1305@openssh.com,aes128-ctr,aes256-ctr,aes128-gcm@openssh.com\n"
            "MACs hmac-sha2-256,hmac-sha2-256-etm@openssh.com\n",
        "ssh-keygen -q -t ed25519 -N '' -f " + dir + "/client && cp " + dir + "/client.pub " + dir +
            "/authorized_keys && chmod 644 " + dir + "/authorized_keys; id " + kUser +
            " >/dev/null 2>&1 || useradd -m -s /bin/bash " + kUser + " >/dev/null 2>&1; echo " + kUser + ":" +
            kPassword + " | chpasswd");
    return s;
}

std::string downloadCommand() { return "head -c " + std::to_string(amount()) + " /dev/zero"; }

// ---------------- ours ----------------

struct OurSession {
    SshTransport *t = SshTransport::createNewSshTransport();
    // Allocated with new because the destructor gives it up through decRefCount, as it does the
    // transport, and not by delete.
    _clsTcp &tcp = *new _clsTcp();
    LogNull log;
    SocketParams sp{nullptr};
    // 0xFFFFFFFF means no usable channel. It changes only when the constructor has got through
    // every step, so callers must test it before they send or read.
    unsigned int num = 0xFFFFFFFF;

    // Connects, logs in, opens the channel and sends the command. A step that fails just returns:
    // the object still counts as constructed, so the destructor cleans up and num tells the
    // caller.
    OurSession(const char *cipher, const char *mac, unsigned int maxPacket, const std::string &command)
    {
        t->setHostnameUtf8("127.0.0.1");
        t->m_port = server().port;
        // One forced cipher leaves the negotiation nothing else to settle on, so a result can't be
        // reported under the wrong name. With chacha20-poly1305 the MAC name has no effect on the
        // packets, since that cipher authenticates them itself.
        t->m_forceCipher.append(cipher);
        t->m_forceMacs.append(mac);
        t->m_idleTimeoutMs = 30000;
        if (!t->sshConnect(tcp, sp, log))
            return;
        XString u, p;
        u.setFromUtf8(kUser);
        p.setFromUtf8(kPassword);
        int reason = 0;
        bool change = false;
        if (!t->sshAuthenticatePw(u, p, reason, sp, log, change))
            return;
        SshChannel *ch = SshChannel::createNewObject();
        ch->m_channelType.setString("session");
        ch->m_channelKind = 2;
        // The bytes the server may send before it needs a window adjustment: 64 packets of 32768,
        // or 256 packets of 8192 in the Dl8K cases.
        ch->m_clientInitialWindowSize = 2097152;
        ch->m_clientMaxPacketSize = maxPacket;
        int msgType = 0;
        unsigned int code = 0, n = 0xFFFFFFFF;
        StringBuffer why;
        bool gone = false;
        SshReadParams rp = params();
        if (!t->openChannel(ch, msgType, n, code, why, rp, sp, log, gone))
            return;
        SshChannelInfo info;
        // The exec request takes the channel's info record and not its number, so the record is
        // looked up by the number that openChannel filled in.
        if (!t->m_channelPool.getOpenChannelInfo2(n, info))
            return;
        DataBuffer c;
        c.append(command.data(), (unsigned)command.size());
        // Only now does num become valid; a channel that opened but whose exec request failed
        // still counts as a failed session.
        if (t->sendReqExec(info, c, rp, sp, log, gone))
            num = n;
    }
    ~OurSession()
    {
        // Also runs after a failed connect or login. The connection is closed while both objects
        // still hold their references, and only then are they released.
        t->forcefulClose(log);
        t->decRefCount();
        tcp.decRefCount();
    }
    SshReadParams params()
    {
        // Built anew for each call, so that close and EOF flags from one read are not still set
        // when the next one is examined.
        SshReadParams rp;
        t->setDefaultSshReadParamsTimeouts(rp);
        return rp;
    }
    // Reads until the channel closes; the number of data bytes.
    long long drain()
    {
        long long got = 0;
        DataBuffer out;
        for (;;) {
            SshReadParams rp = params();
            rp.m_dataOut = &out;
            // A failed read gives -1 and drops the partial count. Neither caller can take that for
            // success: one expects amount(), the other 0.
            if (!t->readChannelData2(num, true, rp, sp, log))
                return -1;
            // Counted before the flags are tested, so data that arrives in the same read as the
            // EOF is not lost. Clearing the buffer afterwards keeps memory small and stops bytes
            // from being counted twice.
            got += out.getSize();
            out.clear();
            if (rp.m_channelGone || rp.m_receivedClose || rp.m_receivedEof)
                break;
        }
        return got;
    }
};

bool oursDownload(const char *cipher, const char *mac, unsigned int maxPacket)
{
    OurSession s(cipher, mac, maxPacket, downloadCommand());
    // The first test keeps drain() away from an invalid channel number. The count must match
    // exactly, so a transfer cut short fails instead of looking fast.
    return s.num != 0xFFFFFFFF && s.drain() == amount();
}

bool oursUpload(const char *cipher, const char *mac)
{
    OurSession s(cipher, mac, 32768, "cat >/dev/null");
    if (s.num == 0xFFFFFFFF)
        return false;
    // Static, so the 256 KiB are allocated and zeroed once and not in every timed run.
    static const std::vector<unsigned char> zeros(262144, 0);
    for (long long left = amount(); left > 0;) {
        // The last piece may be shorter: with 100000 bytes left, n is 100000 and not 262144. At
        // the default amount there are 4096 full pieces.
        const unsigned int n = left < (long long)zeros.size() ? (unsigned)left : (unsigned)zeros.size();
        SshReadParams rp = s.params();
        if (!s.t->channelSendData2(s.num, zeros.data(), n, 32768, rp, s.sp, s.log))
            return false;
        left -= n;
    }
    // cat ends only when its input does, so without this EOF the drain below would wait for a
    // close that does not come.
    if (!s.t->channelSendEof(s.num, s.sp, s.log))
        return false;
    // Waiting for the far end puts the server's reading of the data inside the timed run. cat's
    // output goes to /dev/null, so any byte received, such as a shell error, fails the run.
    return s.drain() == 0;
}

// ---------------- OpenSSH's ssh ----------------

std::string sshCommand(const char *cipher, const char *mac)
{
    const SshBenchServer &srv = server();
    // -F /dev/null keeps the user's ssh configuration from altering the run, and BatchMode makes a
    // failed key login an error instead of a prompt. The trailing space lets callers append the
    // remote command directly.
    return std::string("ssh -F /dev/null -T -c ") + cipher + " -m " + mac + " -p " + std::to_string(srv.port) +
           " -i " + srv.dir + "/client -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null" +
           " -o BatchMode=yes -o LogLevel=ERROR " + kUser + "@127.0.0.1 ";
}

bool sshDownload(const char *cipher, const char *mac)
{
    // The quotes end before the redirection, so the data crosses the connection and is thrown away
    // by the local shell.
    return benchShell(sshCommand(cipher, mac) + "'" + downloadCommand() + "' >/dev/null");
}

bool sshUpload(const char *cipher, const char *mac)
{
    // Here the redirection is inside the quotes and so happens on the server, after the data has
    // crossed.
    return benchShell("head -c " + std::to_string(amount()) + " /dev/zero | " + sshCommand(cipher, mac) +
                      "'cat >/dev/null'");
}

// ---------------- libssh2 ----------------

#ifdef VELMORA_BENCH_LIBSSH2
struct TheirSession {
    // These defaults let the destructor tell which parts were set up when the constructor returned
    // early.
    int fd = -1;
    LIBSSH2_SESSION *session = nullptr;
    LIBSSH2_CHANNEL *channel = nullptr;
    TheirSession(const char *cipher, const char *mac, const std::string &command)
    {
        fd = benchSshSocket(server().port);
        if (fd < 0)
            return;
        session = libssh2_session_init();
        // Each direction negotiates its own cipher and MAC, so both CS (client to server) and SC
        // (server to client) are set, before the handshake that uses them.
        libssh2_session_method_pref(session, LIBSSH2_METHOD_CRYPT_CS, cipher);
        libssh2_session_method_pref(session, LIBSSH2_METHOD_CRYPT_SC, cipher);
        libssh2_session_method_pref(session, LIBSSH2_METHOD_MAC_CS, mac);
        libssh2_session_method_pref(session, LIBSSH2_METHOD_MAC_SC, mac);
        libssh2_session_set_blocking(session, 1);
        if (libssh2_session_handshake(session, fd) != 0 ||
            libssh2_userauth_password(session, kUser, kPassword) != 0)
            return;
        channel = libssh2_channel_open_session(session);
        if (channel && libssh2_channel_exec(channel, command.c_str()) != 0) {
            // Freed and reset to null, so that the callers' single test of channel also covers a
            // failed exec.
            libssh2_channel_free(channel);
            channel = nullptr;
        }
    }
    ~TheirSession()
    {
        // The order matters: the channel belongs to the session, and the disconnect message still
        // needs the open socket.
        if (channel)
            libssh2_channel_free(channel);
        if (session) {
            libssh2_session_disconnect(session, "done");
            libssh2_session_free(session);
        }
        if (fd >= 0)
            close(fd);
    }
};

bool theirsDownload(const char *cipher, const char *mac)
{
    TheirSession s(cipher, mac, downloadCommand());
    if (!s.channel)
        return false;
    static std::vector<char> buf(262144);
    long long got = 0;
    for (;;) {
        const ssize_t n = libssh2_channel_read(s.channel, buf.data(), buf.size());
        if (n < 0)
            return false;
        // The session is blocking, so zero means the end of the data and not that nothing has
        // arrived yet.
        if (n == 0)
            break;
        got += n;
    }
    return got == amount();
}

bool theirsUpload(const char *cipher, const char *mac)
{
    TheirSession s(cipher, mac, "cat >/dev/null");
    if (!s.channel)
        return false;
    static const std::vector<char> zeros(262144, 0);
    for (long long left = amount(); left > 0;) {
        const size_t want = left < (long long)zeros.size() ? (size_t)left : zeros.size();
        const ssize_t n = libssh2_channel_write(s.channel, zeros.data(), want);
        if (n <= 0)
            return false;
        // A write may take less than it was offered, so only n is subtracted. The next call can
        // start at the front of the buffer again because all its bytes are the same.
        left -= n;
    }
    // Waits for cat to finish, as oursUpload does by draining, so both sides time the whole
    // transfer. Each step needs the one before it, and the first failure ends the chain.
    return libssh2_channel_send_eof(s.channel) == 0 && libssh2_channel_wait_eof(s.channel) == 0 &&
           libssh2_channel_close(s.channel) == 0 && libssh2_channel_wait_closed(s.channel) == 0;
}
#endif

// ---------------- the cases ----------------

template <class Ours, class Peer> void alternate(benchmark::State &state, const char *peerName, Ours ours, Peer peer)
{
    // This first use starts sshd before the loop, which keeps its start out of the measured
    // rounds.
    if (!server().ready) {
        state.SkipWithError("sshd did not start");
        return;
    }
    BenchRounds r;
    // Decimal megabytes: the default amount comes to 1073.74, not 1024.
    const double mb = (double)amount() / 1e6;
    // Each timed run covers connect, login and teardown as well as the data, for both sides. A
    // round that returns false ends the case without a report.
    for (auto _ : state)
        if (!r.round(state, mb, [&] { return timedRun(ours); }, [&] { return timedRun(peer); }))
            return;
    r.report(state, peerName);
}

const char *const kChacha = "chacha20-poly1305@openssh.com";
const char *const kMac = "hmac-sha2-256";

void downVsSsh(benchmark::State &s, const char *cipher, unsigned int maxPacket)
{
    alternate(s, "ssh", [=] { return oursDownload(cipher, kMac, maxPacket); }, [=] { return sshDownload(cipher, kMac); });
}

void upVsSsh(benchmark::State &s, const char *cipher)
{
    alternate(s, "ssh", [=] { return oursUpload(cipher, kMac); }, [=] { return sshUpload(cipher, kMac); });
}

void BM_Chacha20Poly1305_DownVsSsh(benchmark::State &s) { downVsSsh(s, kChacha, 32768); }
void BM_Chacha20Poly1305_UpVsSsh(benchmark::State &s) { upVsSsh(s, kChacha); }
void BM_Aes128Ctr_DownVsSsh(benchmark::State &s) { downVsSsh(s, "aes128-ctr", 32768); }
void BM_Aes128Ctr_UpVsSsh(benchmark::State &s) { upVsSsh(s, "aes128-ctr"); }
void BM_Aes256Ctr_DownVsSsh(benchmark::State &s) { downVsSsh(s, "aes256-ctr", 32768); }
void BM_Aes256Ctr_UpVsSsh(benchmark::State &s) { upVsSsh(s, "aes256-ctr"); }
// At 8192 bytes a packet, 1 GiB needs at least 131072 packets instead of 32768, so the cost of
// each packet weighs more. The ssh side runs the same command as in the 32 KiB case.
void BM_Aes128Ctr_Dl8KVsSsh(benchmark::State &s) { downVsSsh(s, "aes128-ctr", 8192); }
void BM_Chacha20Poly1305_Dl8KVsSsh(benchmark::State &s) { downVsSsh(s, kChacha, 8192); }

#ifdef VELMORA_BENCH_LIBSSH2
void downVsLibssh2(benchmark::State &s, const char *cipher)
{
    // Must come before the first session, and is done here so that it stays out of the timed runs.
    // libssh2 allows repeated calls.
    libssh2_init(0);
    alternate(s, "libssh2", [=] { return oursDownload(cipher, kMac, 32768); },
              [=] { return theirsDownload(cipher, kMac); });
}

void upVsLibssh2(benchmark::State &s, const char *cipher)
{
    libssh2_init(0);
    alternate(s, "libssh2", [=] { return oursUpload(cipher, kMac); }, [=] { return theirsUpload(cipher, kMac); });
}

void BM_Aes128Ctr_DownVsLibssh2(benchmark::State &s) { downVsLibssh2(s, "aes128-ctr"); }
void BM_Aes128Ctr_UpVsLibssh2(benchmark::State &s) { upVsLibssh2(s, "aes128-ctr"); }
void BM_Aes256Ctr_DownVsLibssh2(benchmark::State &s) { downVsLibssh2(s, "aes256-ctr"); }
void BM_Aes256Ctr_UpVsLibssh2(benchmark::State &s) { upVsLibssh2(s, "aes256-ctr"); }
#endif

} // namespace

// Wall-clock time is needed because much of the work is done in sshd and the ssh child, whose CPU
// time this process is not charged for.
#define SSH_CHANNEL_BENCH(F) BENCHMARK(F)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime()
SSH_CHANNEL_BENCH(BM_Chacha20Poly1305_DownVsSsh);
SSH_CHANNEL_BENCH(BM_Chacha20Poly1305_UpVsSsh);
SSH_CHANNEL_BENCH(BM_Aes128Ctr_DownVsSsh);
SSH_CHANNEL_BENCH(BM_Aes128Ctr_UpVsSsh);
SSH_CHANNEL_BENCH(BM_Aes256Ctr_DownVsSsh);
SSH_CHANNEL_BENCH(BM_Aes256Ctr_UpVsSsh);
SSH_CHANNEL_BENCH(BM_Aes128Ctr_Dl8KVsSsh);
SSH_CHANNEL_BENCH(BM_Chacha20Poly1305_Dl8KVsSsh);
#ifdef VELMORA_BENCH_LIBSSH2
SSH_CHANNEL_BENCH(BM_Aes128Ctr_DownVsLibssh2);
SSH_CHANNEL_BENCH(BM_Aes128Ctr_UpVsLibssh2);
SSH_CHANNEL_BENCH(BM_Aes256Ctr_DownVsLibssh2);
SSH_CHANNEL_BENCH(BM_Aes256Ctr_UpVsLibssh2);
#endif
