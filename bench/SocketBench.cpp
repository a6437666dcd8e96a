// Loopback throughput of the raw socket against iperf3, alternating in one process: each round
// sends 1 GiB with sockSend (a given send chunk; 16800 is the default) and receives it with
// sockRecv_nb on a second thread, and runs `iperf3 -c 127.0.0.1 -n 1G` against an
// `iperf3 -s -B 127.0.0.1` the benchmark started, the order swapped every round (see
// BenchRounds.h for the counters). Also the real-clock rate a send throttle holds.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "BenchRounds.h"
#include "Iperf3Peer.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "net/VelmoraSocket.h"

using namespace velmora;

namespace {

const long long kTotal = 1LL << 30;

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

// Sends total bytes from client to server in chunks of `chunk`; true when all arrived.
bool transfer(Link &link, long long total, unsigned int chunk)
{
    long long got = 0;
    std::thread rx([&] {
        LogNull log;
        SocketParams p(nullptr);
        std::vector<unsigned char> buf(1 << 20);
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
        if (!link.client.sockSend(data.data(), n, chunk, false, false, 10000, s, log, p))
            break;
        sent += s;
    }
    rx.join();
    return got == total;
}

// One timed 1 GiB transfer over a fresh connection (connecting is not timed).
double oursOnce(unsigned int chunk)
{
    Link link;
    if (!link.ok)
        return -1;
    return timedRun([&] { return transfer(link, kTotal, chunk); });
}

void BM_Loopback1GiB_vsIperf3(benchmark::State &state)
{
    unsigned int chunk = (unsigned int)state.range(0);
    alternateWithIperf3(state, kTotal, [&] { return oursOnce(chunk); });
}
BENCHMARK(BM_Loopback1GiB_vsIperf3)
    ->ArgName("chunk")
    ->Apply(iperf3ChunkArgs);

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
        if (!transfer(link, total, 16800))
            state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_ThrottledSend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
