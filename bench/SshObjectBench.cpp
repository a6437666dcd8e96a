// The SSH object end to end against an sshd started here (curve25519-sha256 with an ed25519 host
// key, ed25519 client key):
//   - connect, public-key login, QuickCommand("true"), disconnect, in a loop, against
//     OpenSSH's ssh (one process per run: ssh -o BatchMode=yes -o ControlMaster=no -i key ...
//     true) and against libssh2 (connect, handshake, public-key login from the key file, exec
//     "true", read to EOF) when libssh2-1-dev is installed. Goals: 1.5 times ssh, 1.0 times
//     libssh2; sshd's own work for each connection is a large part of every side's time.
//     The argument picks the cipher: 0 each side's default (ours chacha20-poly1305, ssh's
//     chacha20-poly1305, libssh2 1.10 aes128-ctr), 1 aes128-ctr with hmac-sha2-256 on every
//     side (ours through ForceCipher, ssh through -c and -m, libssh2 through its method
//     preferences, which it also gets in row 0: that is its default);
//   - the same run against libssh2 with the fair cipher, timed phase by phase (connect, login,
//     channel open, exec, reading to the close, disconnect), to show where each side waits;
//   - ChannelReceiveUntilMatch over 10 MB arriving in 16 KiB pieces with a wildcard pattern
//     against the same with a literal pattern (the "peer" column). Goal: the wildcard within
//     2 times the literal's time.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#ifdef VELMORA_BENCH_LIBSSH2
#include <libssh2.h>
#endif
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchRounds.h"
#include "SshBenchServer.h"
#include "api/VmString.h"
#include "ssh/VmSsh.h"
#include "ssh/VmSshKey.h"

namespace {

const char *const kUser = "pxbench";

// The cipher of the fair rows, with its MAC; empty: each side's default.
bool g_fair = false;
const char *const kFairCipher = "aes128-ctr";
const char *const kFairMac = "hmac-sha2-256";

// The lines of a log that name a negotiated algorithm (key exchange, host key, cipher, MAC),
// to stderr with the side's name.
void benchLogLines(const char *side, const char *log)
{
    std::string text = log ? log : "";
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        for (const char *word : {"Chosen", "kex", "Kex", "cipher", "Cipher", "hostKey", "HostKey"})
            if (line.find(word) != std::string::npos) {
                fprintf(stderr, "%s: %s\n", side, line.c_str());
                break;
            }
        at = end + 1;
    }
}

SshBenchServer &server()
{
    static const std::string dir = "/tmp/vmssh_objbench";
    static SshBenchServer s(dir, {"ed25519"},
                            "AuthorizedKeysFile " + dir + "/authorized_keys\nStrictModes no\nPasswordAuthentication no\n"
                            "KexAlgorithms curve25519-sha256\n",
                            "ssh-keygen -q -t ed25519 -N '' -f " + dir + "/client && cp " + dir + "/client.pub " + dir +
                                "/authorized_keys && chmod 644 " + dir + "/authorized_keys && (id " + kUser +
                                " >/dev/null 2>&1 || useradd -m -s /bin/sh " + kUser + ") && usermod -p '*' " + kUser);
    return s;
}

VmSshKey &clientKey()
{
    static VmSshKey k;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        k.put_Utf8(true);
        const char *text = k.loadText((server().dir + "/client").c_str());
        if (text)
            k.FromOpenSshPrivateKey(text);
    }
    return k;
}

bool ours()
{
    VmSsh s;
    s.put_Utf8(true);
    // Our MAC list starts with hmac-sha2-256, which the sshd also offers: forcing the cipher
    // gives the same pair as libssh2's.
    if (g_fair)
        s.put_ForceCipher(kFairCipher);
    if (!s.Connect("127.0.0.1", server().port))
        return false;
    static bool named[2] = {false, false};
    if (!named[g_fair]) {
        // The algorithms this side negotiated, once per cipher choice, as the connect log names them.
        named[g_fair] = true;
        benchLogLines(g_fair ? "velmora (fair)" : "velmora (default)", s.lastErrorText());
    }
    if (!s.AuthenticatePk(kUser, clientKey()))
        return false;
    VmString out;
    const bool ok = s.QuickCommand("true", "utf-8", out);
    s.Disconnect();
    return ok;
}

bool opensshClient()
{
    const std::string cipher = g_fair ? std::string("-c ") + kFairCipher + " -m " + kFairMac + " " : "";
    const std::string cmd = "ssh -q -F /dev/null -o BatchMode=yes -o ControlMaster=no -o StrictHostKeyChecking=no "
                            "-o UserKnownHostsFile=/dev/null " + cipher + "-i " +
                            server().dir + "/client -p " + std::to_string(server().port) + " " + kUser +
                            "@127.0.0.1 true";
    return system(cmd.c_str()) == 0;
}

#ifdef VELMORA_BENCH_LIBSSH2
// A new session with the methods named, as its users pin them; they are 1.10's first choices
// against this sshd.
LIBSSH2_SESSION *libssh2Session()
{
    LIBSSH2_SESSION *session = libssh2_session_init();
    libssh2_session_method_pref(session, LIBSSH2_METHOD_KEX, "curve25519-sha256");
    libssh2_session_method_pref(session, LIBSSH2_METHOD_HOSTKEY, "ssh-ed25519");
    libssh2_session_method_pref(session, LIBSSH2_METHOD_CRYPT_CS, kFairCipher);
    libssh2_session_method_pref(session, LIBSSH2_METHOD_CRYPT_SC, kFairCipher);
    libssh2_session_method_pref(session, LIBSSH2_METHOD_MAC_CS, kFairMac);
    libssh2_session_method_pref(session, LIBSSH2_METHOD_MAC_SC, kFairMac);
    return session;
}

bool libssh2Client()
{
    int s = benchSshSocket(server().port);
    if (s < 0)
        return false;
    LIBSSH2_SESSION *session = libssh2Session();
    bool ok = libssh2_session_handshake(session, s) == 0;
    static bool named = false;
    if (ok && !named) {
        named = true;
        fprintf(stderr, "libssh2: kex %s, host key %s, cipher %s / %s, mac %s / %s\n",
                libssh2_session_methods(session, LIBSSH2_METHOD_KEX),
                libssh2_session_methods(session, LIBSSH2_METHOD_HOSTKEY),
                libssh2_session_methods(session, LIBSSH2_METHOD_CRYPT_CS),
                libssh2_session_methods(session, LIBSSH2_METHOD_CRYPT_SC),
                libssh2_session_methods(session, LIBSSH2_METHOD_MAC_CS),
                libssh2_session_methods(session, LIBSSH2_METHOD_MAC_SC));
    }
    const std::string key = server().dir + "/client";
    ok = ok && libssh2_userauth_publickey_fromfile(session, kUser, (key + ".pub").c_str(), key.c_str(), "") == 0;
    LIBSSH2_CHANNEL *ch = ok ? libssh2_channel_open_session(session) : nullptr;
    ok = ch && libssh2_channel_exec(ch, "true") == 0;
    if (ok) {
        char buf[4096];
        while (libssh2_channel_read(ch, buf, sizeof buf) > 0) {
        }
        libssh2_channel_close(ch);
    }
    if (ch)
        libssh2_channel_free(ch);
    libssh2_session_disconnect(session, "bye");
    libssh2_session_free(session);
    close(s);
    return ok;
}
#endif

#ifdef VELMORA_BENCH_LIBSSH2
// Where one run's time goes, phase by phase: the milliseconds of connect (TCP, versions, key
// exchange), login, channel open, exec request, reading to the close, and disconnect.
const char *const kPhaseNames[] = {"connect", "auth", "open", "exec", "close", "disconnect"};
const int kPhases = 6;
using Phases = std::vector<double>[kPhases];

struct PhaseClock {
    std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
    void lap(std::vector<double> &into)
    {
        into.push_back(BenchRounds::seconds(t) * 1000.0);
        t = std::chrono::steady_clock::now();
    }
};

bool oursPhases(Phases &ph)
{
    VmSsh s;
    s.put_Utf8(true);
    s.put_ForceCipher(kFairCipher);
    PhaseClock c;
    if (!s.Connect("127.0.0.1", server().port))
        return false;
    c.lap(ph[0]);
    if (!s.AuthenticatePk(kUser, clientKey()))
        return false;
    c.lap(ph[1]);
    const int ch = s.OpenSessionChannel();
    if (ch < 0)
        return false;
    c.lap(ph[2]);
    if (!s.SendReqExec(ch, "true"))
        return false;
    c.lap(ph[3]);
    if (!s.ChannelReceiveToClose(ch))
        return false;
    c.lap(ph[4]);
    s.Disconnect();
    c.lap(ph[5]);
    return true;
}

bool libssh2Phases(Phases &ph)
{
    PhaseClock c;
    int s = benchSshSocket(server().port);
    if (s < 0)
        return false;
    LIBSSH2_SESSION *session = libssh2Session();
    const std::string key = server().dir + "/client";
    LIBSSH2_CHANNEL *ch = nullptr;
    bool ok = libssh2_session_handshake(session, s) == 0;
    if (ok)
        c.lap(ph[0]);
    ok = ok && libssh2_userauth_publickey_fromfile(session, kUser, (key + ".pub").c_str(), key.c_str(), "") == 0;
    if (ok)
        c.lap(ph[1]);
    ch = ok ? libssh2_channel_open_session(session) : nullptr;
    ok = ch != nullptr;
    if (ok)
        c.lap(ph[2]);
    ok = ok && libssh2_channel_exec(ch, "true") == 0;
    if (ok) {
        c.lap(ph[3]);
        char buf[4096];
        while (libssh2_channel_read(ch, buf, sizeof buf) > 0) {
        }
        libssh2_channel_close(ch);
        c.lap(ph[4]);
    }
    if (ch)
        libssh2_channel_free(ch);
    libssh2_session_disconnect(session, "bye");
    libssh2_session_free(session);
    close(s);
    if (ok)
        c.lap(ph[5]);
    return ok;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
#endif

void loop(benchmark::State &state, bool (*peer)(), const char *peerName)
{
    if (!server().ready) {
        state.SkipWithError("sshd did not start");
        return;
    }
    BenchRounds r;
    const int n = 5;
    auto times = [&](bool (*fn)()) {
        return timedRun([&] {
            for (int i = 0; i < n; ++i)
                if (!fn())
                    return false;
            return true;
        });
    };
    for (auto _ : state)
        if (!r.round(state, n, [&] { return times(&ours); }, [&] { return times(peer); }))
            return;
    r.report(state, peerName, "runs_per_s");
}

void BM_ConnectLoginTrue_vs_ssh(benchmark::State &s)
{
    g_fair = s.range(0) != 0;
    loop(s, &opensshClient, "ssh");
}
#ifdef VELMORA_BENCH_LIBSSH2
void BM_ConnectLoginTrue_vs_libssh2(benchmark::State &s)
{
    libssh2_init(0);
    g_fair = s.range(0) != 0;
    loop(s, &libssh2Client, "libssh2");
}
#endif

#ifdef VELMORA_BENCH_LIBSSH2
// The fair cipher on both sides, 5 runs of each per round alternating; the counters are the
// median milliseconds of each phase over all runs (v_ ours, l_ libssh2).
void BM_ConnectLoginTruePhases_vs_libssh2(benchmark::State &state)
{
    if (!server().ready) {
        state.SkipWithError("sshd did not start");
        return;
    }
    libssh2_init(0);
    Phases ours, theirs;
    bool first = true;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            const bool ok = first ? (oursPhases(ours) && libssh2Phases(theirs))
                                  : (libssh2Phases(theirs) && oursPhases(ours));
            if (!ok) {
                state.SkipWithError("a run failed");
                return;
            }
        }
        first = !first;
    }
    for (int p = 0; p < kPhases; ++p) {
        state.counters[std::string("v_") + kPhaseNames[p] + "_ms"] = median(ours[p]);
        state.counters[std::string("l_") + kPhaseNames[p] + "_ms"] = median(theirs[p]);
    }
}
#endif

// One run: a command writes 10 MB in 16 KiB pieces and then the marker; the read waits for it.
double untilMatch(VmSsh &s, const char *pattern)
{
    const int ch = s.OpenSessionChannel();
    if (ch < 0)
        return -1;
    const auto t0 = std::chrono::steady_clock::now();
    if (!s.SendReqExec(ch, "head -c 10485760 /dev/zero | tr '\\0' x | dd bs=16384 2>/dev/null; echo END-OF-DATA"))
        return -1;
    const bool ok = s.ChannelReceiveUntilMatch(ch, pattern, "utf-8", true);
    const double secs = BenchRounds::seconds(t0);
    if (!ok)
        fprintf(stderr, "%s\n", s.lastErrorText());
    s.ChannelReceiveToClose(ch);
    s.ChannelRelease(ch);
    return ok ? secs : -1;
}

void BM_UntilMatchWildcard_vs_Literal(benchmark::State &state)
{
    if (!server().ready) {
        state.SkipWithError("sshd did not start");
        return;
    }
    VmSsh s;
    s.put_Utf8(true);
    s.put_MaxPacketSize(32768);
    if (!s.Connect("127.0.0.1", server().port) || !s.AuthenticatePk(kUser, clientKey())) {
        state.SkipWithError("login failed");
        return;
    }
    BenchRounds r;
    for (auto _ : state)
        if (!r.round(
                state, 10.0, [&] { return untilMatch(s, "*END-OF*DATA*"); },
                [&] { return untilMatch(s, "END-OF-DATA"); }))
            return;
    r.report(state, "literal");
}

} // namespace

BENCHMARK(BM_ConnectLoginTrue_vs_ssh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(7);
#ifdef VELMORA_BENCH_LIBSSH2
BENCHMARK(BM_ConnectLoginTrue_vs_libssh2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_ConnectLoginTruePhases_vs_libssh2)->Unit(benchmark::kMillisecond)->Iterations(7);
#endif
BENCHMARK(BM_UntilMatchWildcard_vs_Literal)->Unit(benchmark::kMillisecond)->Iterations(7);
