// Loopback throughput of the layered connection against iperf3, alternating in one process:
// each round sends 1 GiB with s2_SendBytes2 and receives it with receiveBytes2a on a second
// thread, between a Socket2 that connected and one that its listener accepted, and runs
// `iperf3 -c 127.0.0.1 -n 1G` against an `iperf3 -s -B 127.0.0.1` the benchmark started, the
// order swapped every round (see BenchRounds.h for the counters).
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "BenchRounds.h"
#include "Iperf3Peer.h"
#include "foundation/LogBase.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"

using namespace velmora;

namespace {

const long long kTotal = 1LL << 30;

struct Pair {
    Pair() : tcp(*new _clsTcp())
    {
        LogNull log;
        SocketParams p(nullptr);
        listener = Socket2::createNewSocket2(0);
        client = Socket2::createNewSocket2(0);
        listener->incRefCount();
        client->incRefCount();
        int port = 0;
        StringBuffer host;
        host.append("127.0.0.1");
        if (listener->bindAndListen(tcp, port, 1, p, log) &&
            client->socket2Connect(host, port, false, tcp, 10000, p, log))
            server = listener->acceptNextConnectionHB(false, tcp, false, 3000, p, log);
    }
    ~Pair()
    {
        if (server)
            server->decRefCount();
        client->decRefCount();
        listener->decRefCount();
        tcp.decRefCount();
    }
    _clsTcp &tcp;
    Socket2 *listener = nullptr;
    Socket2 *client = nullptr;
    Socket2 *server = nullptr;
};

// One timed 1 GiB transfer over a fresh connection pair (connecting is not timed): the client
// sends with s2_SendBytes2 in chunks of `chunk`, a second thread receives with receiveBytes2a.
double oursOnce(unsigned int chunk)
{
    const long long total = kTotal;
    Pair pair;
    if (!pair.server)
        return -1;
    return timedRun([&] {
        long long got = 0;
        std::thread rx([&] {
            LogNull log;
            SocketParams p(nullptr);
            DataBuffer buf;
            while (got < total) {
                buf.clear();
                if (!pair.server->receiveBytes2a(buf, 1 << 20, 10000, p, log))
                    break;
                got += buf.getSize();
            }
        });
        LogNull log;
        SocketParams p(nullptr);
        std::vector<unsigned char> data(4 << 20, 'v');
        long long sent = 0;
        while (sent < total) {
            unsigned int n = (unsigned int)std::min<long long>((long long)data.size(), total - sent);
            unsigned int s = 0;
            if (!pair.client->s2_SendBytes2(data.data(), n, chunk, false, 10000, s, log, p))
                break;
            sent += s;
        }
        rx.join();
        return got == total;
    });
}

void BM_Socket2Loopback1GiB_vsIperf3(benchmark::State &state)
{
    unsigned int chunk = (unsigned int)state.range(0);
    alternateWithIperf3(state, kTotal, [&] { return oursOnce(chunk); });
}
BENCHMARK(BM_Socket2Loopback1GiB_vsIperf3)
    ->ArgName("chunk")
    ->Apply(iperf3ChunkArgs);

} // namespace
