// The TLS server against openssl s_server: openssl s_time -new and -reuse (-time 3) connect to
// our server (a thread of this program accepting on loopback) and to an s_server this program
// starts, with the same RSA 2048 certificate and suite (ECDHE-RSA-AES128-GCM-SHA256, TLS 1.2).
// Rounds alternate which server is measured first; the figure is s_time's connections over the
// wall time of its run. Our server's connections share one session cache (as the connections
// of one listening socket do), so -reuse resumes the session against both servers.
// The certificate is made here with openssl req.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "../tests/common/LoopbackPort.h"
#include "../tests/tls/TlsServerChain.h"
#include "BenchRounds.h"
#include "OpensslServer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerSessions.h"
#include "tls/TlsSettings.h"

using namespace velmora;

namespace {

const std::string kDir = "/tmp/velmora_tlsserver_bench";
const char *const kSuite = "ECDHE-RSA-AES128-GCM-SHA256";

bool prepare()
{
    static bool done = false, ok = false;
    if (done)
        return ok;
    done = true;
    ok = benchShell("mkdir -p " + kDir + " && cd " + kDir +
                    " && openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.pem -days 2 -subj "
                    "/CN=bench.test 2>/dev/null");
    return ok;
}

std::string fileText(const std::string &path)
{
    DataBuffer b;
    LogNull log;
    b.loadFileUtf8(path.c_str(), &log);
    return std::string((const char *)b.getData2(), b.getSize());
}

SharedCertChain *loadChain()
{
    return vmfuzz::chainFromPem(fileText(kDir + "/rsa.pem"), fileText(kDir + "/rsa.key"));
}

// Our server: one thread accepting connections one after another until stopped.
class OurServer {
public:
    explicit OurServer(SharedCertChain *chain) : m_chain(chain)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        const int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        if (bind(m_listen, (sockaddr *)&a, sizeof(a)) != 0 || listen(m_listen, 64) != 0 ||
            getsockname(m_listen, (sockaddr *)&a, &len) != 0)
            return;
        port = ntohs(a.sin_port);
        m_settings = new _clsTls();
        m_settings->m_sslAllowedCiphers.setString("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
        m_sessions = TlsServerSessions::createNewObject();
        m_sessions->incRefCount();
        m_thread = std::thread([this] { run(); });
    }
    ~OurServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        close(m_listen);
        if (m_settings)
            m_settings->decRefCount();
        if (m_sessions)
            m_sessions->decRefCount();
    }
    int port = 0;

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            VelmoraSocket *sock = new VelmoraSocket(fd, AF_INET);
            sock->setNonBlocking();
            TlsEndpoint ep(sock);
            TlsProtocol proto;
            proto.setServerSessions(m_sessions);
            SocketParams sp(nullptr);
            LogNull log;
            if (proto.serverHandshake(false, false, *m_settings, ep, 5000, sp, m_chain, log)) {
                // s_time closes after the handshake: wait for its close_notify (or the close).
                DataBuffer in;
                bool reneg = false;
                proto.receiveApplicationData(ep, in, 2000, false, reneg, sp, log);
                proto.sendCloseNotify(ep, 500, sp, log);
            }
        }
    }

    SharedCertChain *m_chain;
    _clsTls *m_settings = nullptr;
    TlsServerSessions *m_sessions = nullptr;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// s_time's rate: connections over the wall time of its run.
double sTimeRate(int port, bool reuse) { return opensslSTimeRate(port, reuse, std::string("-cipher ") + kSuite); }

void BM_ServerHandshakes(benchmark::State &state, bool reuse)
{
    if (!prepare()) {
        state.SkipWithError("openssl could not make the certificate");
        return;
    }
    SharedCertChain *chain = loadChain();
    if (!chain) {
        state.SkipWithError("the certificate could not be loaded");
        return;
    }
    {
        OurServer ours(chain);
        OpensslServer theirs(kDir, "-tls1_2 -cert rsa.pem -key rsa.key -cipher " + std::string(kSuite));
        BenchRounds rounds;
        for (auto _ : state) {
            double o = -1, t = -1;
            if (rounds.oursFirst()) {
                o = sTimeRate(ours.port, reuse);
                t = sTimeRate(theirs.port, reuse);
            } else {
                t = sTimeRate(theirs.port, reuse);
                o = sTimeRate(ours.port, reuse);
            }
            if (o <= 0 || t <= 0) {
                state.SkipWithError(o <= 0 ? "s_time against our server failed" : "s_time against s_server failed");
                break;
            }
            if (getenv("VELMORA_BENCH_ROUNDS"))
                fprintf(stderr, "round %zu: ours %.1f/s, s_server %.1f/s\n", rounds.ratios.size(), o, t);
            rounds.addSpeeds(o, t);
        }
        rounds.report(state, "s_server", "per_s");
    }
    chain->decRefCount();
}

} // namespace

BENCHMARK_CAPTURE(BM_ServerHandshakes, New, false)->Iterations(7)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ServerHandshakes, Reuse, true)->Iterations(7)->Unit(benchmark::kSecond);
