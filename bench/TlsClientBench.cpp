// The TLS client against OpenSSL's own clients, both talking to one openssl s_server on
// loopback that this program starts: a 1 GiB download from s_server -WWW (against curl) and
// the rate of full and resumed handshakes (against openssl s_time -new / -reuse), under
// TLS 1.2 and (downloads and full handshakes) TLS 1.3. Rounds
// alternate which client runs first. The certificates are made here with openssl req.
// Each of our engine-level connections ends as a bare raw socket closes: it waits (up to 10 ms)
// for the server's FIN after its own, which s_time does not; the handshakes through the socket
// layer (Socket2 and its TLS channel) close after close_notify without that wait. With
// VELMORA_BENCH_NODELAY set our sockets also turn on TCP_NODELAY.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../tests/common/LoopbackPort.h"
#include "BenchRounds.h"
#include "OpensslServer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "tls/SChannelVelmora.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSettings.h"

using namespace velmora;

namespace {

const std::string kDir = "/tmp/velmora_tlsclient_bench";
const double kGiB = 1024.0 * 1024.0 * 1024.0;

bool prepare()
{
    static bool done = false, ok = false;
    if (done)
        return ok;
    done = true;
    ok = benchShell("mkdir -p " + kDir + " && cd " + kDir +
                    " && { [ -s big.bin ] || truncate -s 1G big.bin; }"
                    " && openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.pem -days 2 -subj "
                    "/CN=bench.test -addext subjectAltName=DNS:bench.test 2>/dev/null"
                    " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key "
                    "-out ec.pem -days 2 -subj /CN=bench.test -addext subjectAltName=DNS:bench.test 2>/dev/null"
                    " && openssl x509 -in rsa.pem -outform DER -out rsa.der && openssl x509 -in ec.pem -outform "
                    "DER -out ec.der");
    return ok;
}

struct Server : OpensslServer {
    explicit Server(const std::string &args) : OpensslServer(kDir, args) {}
};

// One client of ours: the trust of the bench certificate, the settings of the suite.
struct Client {
    Client(const char *der, const char *suite)
    {
        trust.setUseSystemTrust(false);
        DataBuffer cert;
        cert.loadFileUtf8((kDir + "/" + der).c_str(), &log);
        trust.addAnchorDer(cert, log);
        settings = new _clsTls();
        settings->m_sslAllowedCiphers.setString(suite);
        settings->m_sslProtocol = 0;
    }
    ~Client() { settings->decRefCount(); }

    // Connects and completes the handshake (resuming session when it holds one).
    bool connectAndRun(int port, bool resume, bool (*work)(TlsProtocol &, TlsEndpoint &, SocketParams &, LogBase &,
                                                           void *),
                       void *arg)
    {
        const int fd = vmtest::connectWithRetry(port);
        if (fd < 0)
            return false;
        VelmoraSocket *sock = new VelmoraSocket(fd, AF_INET);
        sock->setNonBlocking();
        if (noDelay)
            sock->setNoDelay(true, log);
        TlsEndpoint ep(sock);
        TlsProtocol p;
        p.m_trust = &trust;
        SocketParams sp(nullptr);
        sp.m_resumeTlsSession = resume && !session.isEmpty();
        sp.m_tlsSession = &session;
        if (!p.clientHandshake(false, "bench.test", ep, *settings, 10000, sp, log))
            return false;
        if (resume && session.isEmpty())
            p.getSslSessionInfo(session);
        const bool ok = work ? work(p, ep, sp, log, arg) : true;
        p.sendCloseNotify(ep, 2000, sp, log);
        return ok;
    }

    // The same through the socket layer: Socket2 connects with implicit TLS (by address, so
    // the certificate's name is not required) and closes after close_notify.
    bool connectViaSocket2(int port, bool resume)
    {
        Socket2 *s = Socket2::createNewSocket2(0);
        if (!s)
            return false;
        s->incRefCount();
        s->getTlsChannel()->setTrustSource(&trust);
        settings->put_RequireSslCertVerify(false);
        SocketParams sp(nullptr);
        sp.m_resumeTlsSession = resume && !session.isEmpty();
        sp.m_tlsSession = &session;
        StringBuffer host;
        host.append("127.0.0.1");
        bool ok = s->socket2Connect(host, port, true, *settings, 10000, sp, log);
        if (ok && resume && session.isEmpty())
            s->getSslSessionInfo(session);
        s->sockClose(false, true, 2000, log, nullptr, false);
        s->decRefCount();
        return ok;
    }

    TlsDefaultTrust trust;
    LogNull log;
    _clsTls *settings = nullptr;
    TlsSessionInfo session;
    bool noDelay = getenv("VELMORA_BENCH_NODELAY") != nullptr;
};

bool download(TlsProtocol &p, TlsEndpoint &ep, SocketParams &sp, LogBase &log, void *arg)
{
    const std::string req = "GET /big.bin HTTP/1.0\r\n\r\n";
    if (!p.sendApplicationData((const unsigned char *)req.data(), (unsigned)req.size(), ep, 10000, sp, log))
        return false;
    double &got = *(double *)arg;
    DataBuffer in;
    for (;;) {
        bool reneg = false;
        in.clear();
        if (!p.receiveApplicationData(ep, in, 10000, false, reneg, sp, log))
            break;
        got += in.getSize();
    }
    return got >= kGiB;
}

void BM_Download(benchmark::State &state, const char *opensslSuite, const char *ourSuite, bool tls13 = false)
{
    if (!prepare()) {
        state.SkipWithError("openssl could not make the certificates");
        return;
    }
    const std::string suiteArgs = (tls13 ? "-tls1_3 -ciphersuites " : "-tls1_2 -cipher ") + std::string(opensslSuite);
    Server server("-WWW -cert rsa.pem -key rsa.key " + suiteArgs);
    Client client("rsa.der", ourSuite);
    const std::string curlSuite = (tls13 ? "--tlsv1.3 --tls13-ciphers " : "--tlsv1.2 --tls-max 1.2 --ciphers ") +
                                  std::string(opensslSuite);
    const std::string curl = opensslX25519Env() + "curl -sf " + curlSuite + " --cacert " + kDir + "/rsa.pem" +
                             " --resolve bench.test:" + std::to_string(server.port) +
                             ":127.0.0.1 -o /dev/null https://bench.test:" + std::to_string(server.port) +
                             "/big.bin";
    BenchRounds rounds;
    for (auto _ : state) {
        if (!rounds.round(
                state, kGiB / 1e6,
                [&] {
                    return timedRun([&] {
                        double got = 0;
                        return client.connectAndRun(server.port, false, download, &got);
                    });
                },
                [&] { return timedRun([&] { return benchShell(curl); }); }))
            return;
    }
    rounds.report(state, "curl");
}

// s_time's rate: connections over the wall time of its run.
double sTimeRate(int port, bool reuse, bool tls13)
{
    return opensslSTimeRate(port, reuse,
                            tls13 ? "-ciphersuites TLS_AES_128_GCM_SHA256" : "-cipher ECDHE-ECDSA-AES128-GCM-SHA256");
}

// tls13: full TLS 1.3 handshakes (X25519 share, P-256 ECDSA certificate); socketLayer: our
// connections through Socket2 and its TLS channel rather than the bare engine.
void BM_Handshakes(benchmark::State &state, bool reuse, bool tls13, bool socketLayer)
{
    if (!prepare()) {
        state.SkipWithError("openssl could not make the certificates");
        return;
    }
    Server server(tls13 ? "-tls1_3 -cert ec.pem -key ec.key -ciphersuites TLS_AES_128_GCM_SHA256"
                        : "-tls1_2 -cert ec.pem -key ec.key -cipher ECDHE-ECDSA-AES128-GCM-SHA256");
    Client client("ec.der", tls13 ? "TLS_AES_128_GCM_SHA256" : "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256");
    auto once = [&](bool resume) {
        return socketLayer ? client.connectViaSocket2(server.port, resume)
                           : client.connectAndRun(server.port, resume, nullptr, nullptr);
    };
    if (reuse && !once(true)) {
        state.SkipWithError("first connection failed");
        return;
    }
    BenchRounds rounds;
    for (auto _ : state) {
        double ours = -1, peer = -1;
        auto runOurs = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            long n = 0;
            while (BenchRounds::seconds(t0) < 3.0) {
                if (!once(reuse))
                    return -1.0;
                ++n;
            }
            return n / BenchRounds::seconds(t0);
        };
        if (rounds.oursFirst()) {
            ours = runOurs();
            peer = sTimeRate(server.port, reuse, tls13);
        } else {
            peer = sTimeRate(server.port, reuse, tls13);
            ours = runOurs();
        }
        if (ours <= 0 || peer <= 0) {
            state.SkipWithError(ours <= 0 ? "our handshake failed" : "s_time failed");
            return;
        }
        rounds.addSpeeds(ours, peer);
    }
    rounds.report(state, "s_time", "per_s");
}

} // namespace

BENCHMARK_CAPTURE(BM_Download, C02F, "ECDHE-RSA-AES128-GCM-SHA256", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256")
    ->Iterations(7)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Download, C013, "ECDHE-RSA-AES128-SHA", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA")
    ->Iterations(7)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Handshakes, New, false, false, false)->Iterations(7)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Handshakes, Reuse, true, false, false)->Iterations(7)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Handshakes, NewSocket2, false, false, true)->Iterations(7)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Handshakes, ReuseSocket2, true, false, true)->Iterations(7)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Download, Tls13_1301, "TLS_AES_128_GCM_SHA256", "TLS_AES_128_GCM_SHA256", true)
    ->Iterations(7)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Download, Tls13_1303, "TLS_CHACHA20_POLY1305_SHA256", "TLS_CHACHA20_POLY1305_SHA256", true)
    ->Iterations(7)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Handshakes, Tls13New, false, true, false)->Iterations(7)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Handshakes, Tls13NewSocket2, false, true, true)->Iterations(7)->Unit(benchmark::kSecond);
