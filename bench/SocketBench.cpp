// Loopback throughput of the raw socket: 1 GiB sent by sockSend and received by sockRecv_nb
// on a second thread (the reference figure is iperf3 -s -B 127.0.0.1 / iperf3 -c 127.0.0.1
// on the same machine), and the real-clock rate a send throttle holds.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "net/VelmoraSocket.h"

using namespace velmora;

namespace {

struct Link {
    Link() : tcp(*new _clsTcp())
    {
        LogNull log;
        SocketParams p(nullptr);
        int port = 0;
        ok = listener.listenOnPort(tcp, port, 1, p, log);
        StringBuffer host;
        host.append("127.0.0.1");
        ok = ok && client.connectSocket(host, port, tcp, p, log) && listener.waitReadableMsHB(3000, p, log) &&
             listener.acceptNextConnection(server, false, 0, p, log);
    }
    ~Link() { tcp.decRefCount(); }
    _clsTcp &tcp;
    VelmoraSocket listener, client, server;
    bool ok = false;
};

void transfer(Link &link, long long total, unsigned int chunk, benchmark::State &state)
{
    std::thread rx([&] {
        LogNull log;
        SocketParams p(nullptr);
        std::vector<unsigned char> buf(1 << 20);
        long long got = 0;
        while (got < total) {
            unsigned int n = (unsigned int)buf.size();
            if (!link.server.sockRecv_nb(buf.data(), n, false, 10000, p, log))
                break;
            got += n;
        }
    });
    LogNull log;
    SocketParams p(nullptr);
    std::vector<unsigned char> data(4 << 20, 'v');
    long long sent = 0;
    while (sent < total) {
        unsigned int n = (unsigned int)std::min<long long>((long long)data.size(), total - sent);
        unsigned int s = 0;
        if (!link.client.sockSend(data.data(), n, chunk, false, false, 10000, s, log, p)) {
            state.SkipWithError("send failed");
            break;
        }
        sent += s;
    }
    rx.join();
}

void BM_Loopback1GiB(benchmark::State &state)
{
    const long long total = 1LL << 30;
    for (auto _ : state) {
        Link link;
        if (!link.ok) {
            state.SkipWithError("no loopback connection");
            return;
        }
        transfer(link, total, (unsigned int)state.range(0), state);
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_Loopback1GiB)->Arg(16800)->Arg(262144)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ThrottledSend(benchmark::State &state)
{
    const long long total = 20LL << 20;  // 20 MiB at 10 MiB/s: about 2 s
    for (auto _ : state) {
        Link link;
        if (!link.ok) {
            state.SkipWithError("no loopback connection");
            return;
        }
        link.client.setMaxSendBandwidth(10 << 20);
        transfer(link, total, 16800, state);
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_ThrottledSend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
