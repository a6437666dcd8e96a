// 1 GiB through a direct-tcpip channel of the socket object's SSH tunnel into a sink (socat
// -u TCP-LISTEN:... OPEN:/dev/null), against OpenSSH's ssh -N -L forwarding to the same sink,
// both with chacha20-poly1305@openssh.com (the only cipher the benchmark's sshd allows).
// Each run ends when the data went through: ours when the channel's close is answered, the
// peer's when the forwarded connection reports end of file after its half-close. Rounds
// alternate; goal: ours at least 0.8 times the peer's speed.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "../tests/common/LoopbackPort.h"
#include "BenchRounds.h"
#include "SshBenchServer.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "net/ClsSocket.h"
#include "ssh/ClsSshKey.h"

namespace {

const char *const kUser = "pxbench";
const unsigned int kPiece = 1u << 20;

unsigned int totalMiB() { return getenv("VELMORA_BENCH_QUICK") ? 64u : 1024u; }

SshBenchServer &server()
{
    static const std::string dir = "/tmp/vmssh_tunnelbench";
    static SshBenchServer s(dir, {"ed25519"},
                            "AuthorizedKeysFile " + dir + "/authorized_keys\nStrictModes no\nPasswordAuthentication no\n"
                            "Ciphers chacha20-poly1305@openssh.com\nAllowTcpForwarding yes\n",
                            "ssh-keygen -q -t ed25519 -N '' -f " + dir + "/client && cp " + dir + "/client.pub " + dir +
                                "/authorized_keys && chmod 644 " + dir + "/authorized_keys && (id " + kUser +
                                " >/dev/null 2>&1 || useradd -m -s /bin/sh " + kUser + ") && usermod -p '*' " + kUser);
    return s;
}

using vmtest::freeLoopbackPort;

bool waitPort(int port)
{
    for (int i = 0; i < 500; ++i) {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        const bool ok = connect(c, (sockaddr *)&a, sizeof a) == 0;
        close(c);
        if (ok)
            return true;
        usleep(10000);
    }
    return false;
}

// A child process by argv, stopped by its id at the end.
struct Child {
    pid_t pid = -1;
    explicit Child(const std::vector<std::string> &argv)
    {
        pid = fork();
        if (pid == 0) {
            std::vector<char *> a;
            for (const std::string &s : argv)
                a.push_back(const_cast<char *>(s.c_str()));
            a.push_back(nullptr);
            execvp(a[0], a.data());
            _exit(127);
        }
    }
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct Sink {
    int port = freeLoopbackPort();
    Child proc{{"socat", "-u", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                "OPEN:/dev/null"}};
    bool ready = waitPort(port);
};

struct Forward {
    int port = freeLoopbackPort();
    Child proc;
    bool ready;
    explicit Forward(int sinkPort)
        : proc({"ssh", "-N", "-q", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
                "UserKnownHostsFile=/dev/null", "-o", "ExitOnForwardFailure=yes", "-c", "chacha20-poly1305@openssh.com",
                "-i", server().dir + "/client", "-p", std::to_string(server().port), "-L",
                "127.0.0.1:" + std::to_string(port) + ":127.0.0.1:" + std::to_string(sinkPort),
                std::string(kUser) + "@127.0.0.1"}),
          ready(waitPort(port))
    {
    }
};

// The socket object with its tunnel logged in (once for all rounds).
velmora::ClsSocket *tunnel()
{
    static velmora::ClsSocket *s = nullptr;
    static bool tried = false;
    if (tried)
        return s;
    tried = true;
    velmora::ClsSocket *t = velmora::ClsSocket::createNewCls();
    velmora::ClsSshKey *key = velmora::ClsSshKey::createNewCls();
    velmora::XString path, pem, host, user;
    path.appendUtf8((server().dir + "/client").c_str());
    host.appendUtf8("127.0.0.1");
    user.appendUtf8(kUser);
    bool ok = t && key && key->LoadText(path, pem) && key->FromOpenSshPrivateKey(pem);
    if (ok) {
        t->put_MaxReadIdleMs(30000);
        ok = t->SshOpenTunnel(host, server().port, nullptr) && t->SshAuthenticatePk(user, *key, nullptr);
    }
    if (key)
        key->decRefCount();
    if (ok)
        s = t;
    else if (t)
        t->decRefCount();
    return s;
}

double oursRun(int sinkPort)
{
    velmora::ClsSocket *t = tunnel();
    if (!t)
        return -1;
    velmora::XString host;
    host.appendUtf8("127.0.0.1");
    velmora::DataBuffer piece;
    piece.appendCharN('x', kPiece);
    const auto t0 = std::chrono::steady_clock::now();
    if (!t->Connect(host, sinkPort, false, 10000, nullptr))
        return -1;
    for (unsigned int i = 0; i < totalMiB(); ++i)
        if (!t->SendBytes(piece, nullptr))
            return -1;
    if (!t->Close(30000, nullptr))
        return -1;
    return BenchRounds::seconds(t0);
}

double peerRun(int forwardPort)
{
    std::string piece(kPiece, 'x');
    const auto t0 = std::chrono::steady_clock::now();
    int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)forwardPort);
    if (connect(c, (sockaddr *)&a, sizeof a) != 0) {
        close(c);
        return -1;
    }
    for (unsigned int i = 0; i < totalMiB(); ++i) {
        for (size_t done = 0; done < piece.size();) {
            const ssize_t w = write(c, piece.data() + done, piece.size() - done);
            if (w <= 0) {
                close(c);
                return -1;
            }
            done += (size_t)w;
        }
    }
    shutdown(c, SHUT_WR);
    char buf[256];
    while (read(c, buf, sizeof buf) > 0) {
    }
    close(c);
    return BenchRounds::seconds(t0);
}

void BM_ChannelToSink_vs_sshL(benchmark::State &state)
{
    signal(SIGPIPE, SIG_IGN);
    if (!server().ready) {
        state.SkipWithError("sshd did not start");
        return;
    }
    Sink sink;
    Forward fwd(sink.port);
    if (!sink.ready || !fwd.ready || !tunnel()) {
        state.SkipWithError("socat, ssh -L or the tunnel did not start");
        return;
    }
    BenchRounds r;
    const double mb = totalMiB() * 1.048576;
    for (auto _ : state)
        if (!r.round(state, mb, [&] { return oursRun(sink.port); }, [&] { return peerRun(fwd.port); }))
            return;
    r.report(state, "ssh -N -L");
}

} // namespace

BENCHMARK(BM_ChannelToSink_vs_sshL)->Iterations(5)->Unit(benchmark::kSecond);
