// SSH handshakes per second (TCP connect to the server's NEWKEYS, then close) by the
// transport against libssh2_session_handshake, on the same sshd started here: curve25519 with
// ed25519, ecdh-sha2-nistp256 with ecdsa-sha2-nistp256, and diffie-hellman-group-exchange-sha256
// with ed25519. Goals: at least 1.0 times libssh2 for the curve methods, 0.8 times for group
// exchange. sshd's start of each connection is a large part of both sides' time.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#ifdef VELMORA_BENCH_LIBSSH2
#include <libssh2.h>
#endif
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "BenchRounds.h"
#include "SshBenchServer.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "ssh/SshTransport.h"

using namespace velmora;

namespace {

SshBenchServer &server()
{
    // Both host key types are needed: the cases below ask for ssh-ed25519 and for
    // ecdsa-sha2-nistp256. The server starts on the first call and is shared by all of them.
    static SshBenchServer s("/tmp/vmssh_bench", {"ed25519", "ecdsa"}, "");
    return s;
}

bool ours(const char *kex, const char *hostKey)
{
    SshTransport *t = SshTransport::createNewSshTransport();
    _clsTcp &tcp = *new _clsTcp();
    t->setHostnameUtf8("127.0.0.1");
    t->m_port = server().port;
    // With a single key exchange and a single host key algorithm on offer, a mismatch fails the
    // connect instead of quietly timing another method.
    t->m_forceKexAlgs.append(kex);
    t->m_forceHostKeyAlgs.append(hostKey);
    LogNull log;
    SocketParams sp(nullptr);
    // The result is kept and not returned at once, so that a failed handshake also reaches the
    // close and both releases below.
    const bool ok = t->sshConnect(tcp, sp, log);
    t->forcefulClose(log);
    t->decRefCount();
    tcp.decRefCount();
    return ok;
}

#ifdef VELMORA_BENCH_LIBSSH2
bool theirs(const char *kex, const char *hostKey)
{
    int s = benchSshSocket(server().port);
    // No session exists yet at this point, so there is nothing to free.
    if (s < 0)
        return false;
    LIBSSH2_SESSION *session = libssh2_session_init();
    // Preferences count only if they are set before the handshake, which sends them to the server.
    libssh2_session_method_pref(session, LIBSSH2_METHOD_KEX, kex);
    libssh2_session_method_pref(session, LIBSSH2_METHOD_HOSTKEY, hostKey);
    const bool ok = libssh2_session_handshake(session, s) == 0;
    libssh2_session_free(session);
    close(s);
    return ok;
}
#endif

void run(benchmark::State &state, const char *kex, const char *hostKey)
{
    if (!server().ready) {
        state.SkipWithError("sshd did not start");
        return;
    }
#ifndef VELMORA_BENCH_LIBSSH2
    for (auto _ : state)
        if (!ours(kex, hostKey))
            state.SkipWithError("handshake failed");
    // In this build one iteration is one handshake, so the iteration count is the amount of work
    // that kIsRate divides by time.
    state.counters["handshakes_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    return;
#else
    libssh2_init(0);
    BenchRounds r;
    // Handshakes in one timed run. The same n bounds both loops and is passed to round() as the
    // amount of work, so the two uses must stay equal.
    const int n = 10;
    for (auto _ : state) {
        if (!r.round(
                state, n,
                [&] {
                    return timedRun([&] {
                        // The first failure ends the batch as failed; a batch of, say, 7 good
                        // handshakes is never timed as if it were 10.
                        for (int i = 0; i < n; ++i)
                            if (!ours(kex, hostKey))
                                return false;
                        return true;
                    });
                },
                [&] {
                    return timedRun([&] {
                        for (int i = 0; i < n; ++i)
                            if (!theirs(kex, hostKey))
                                return false;
                        return true;
                    });
                }))
            return;
    }
    // The counter has the same name as in the build without libssh2, so results from either can be
    // read alike.
    r.report(state, "libssh2", "handshakes_per_s");
#endif
}

void BM_Curve25519_Ed25519(benchmark::State &s) { run(s, "curve25519-sha256", "ssh-ed25519"); }
void BM_EcdhP256_EcdsaP256(benchmark::State &s) { run(s, "ecdh-sha2-nistp256", "ecdsa-sha2-nistp256"); }
// Group exchange costs an extra round trip, in which the server supplies the group, and its
// arithmetic uses large integers instead of a curve.
void BM_GexSha256_Ed25519(benchmark::State &s) { run(s, "diffie-hellman-group-exchange-sha256", "ssh-ed25519"); }
} // namespace

BENCHMARK(BM_Curve25519_Ed25519)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_EcdhP256_EcdsaP256)->Unit(benchmark::kMillisecond)->Iterations(7);
// An iteration here is a round of batches with libssh2 but a single handshake without it.
BENCHMARK(BM_GexSha256_Ed25519)->Unit(benchmark::kMillisecond)->Iterations(5);
