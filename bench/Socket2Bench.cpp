// Loopback throughput of the layered connection: 1 GiB sent with s2_SendBytes2 and received
// with receiveBytes2a on a second thread, between a Socket2 that connected and one that its
// listener accepted (the reference figure is iperf3 -s -B 127.0.0.1 / iperf3 -c 127.0.0.1
// on the same machine).
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "foundation/LogBase.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"

using namespace velmora;

namespace {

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

void BM_Socket2Loopback1GiB(benchmark::State &state)
{
    const long long total = 1LL << 30;
    for (auto _ : state) {
        Pair pair;
        if (!pair.server) {
            state.SkipWithError("no loopback connection");
            return;
        }
        std::thread rx([&] {
            LogNull log;
            SocketParams p(nullptr);
            DataBuffer buf;
            long long got = 0;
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
            if (!pair.client->s2_SendBytes2(data.data(), n, (unsigned int)state.range(0), false, 10000, s, log, p)) {
                state.SkipWithError("send failed");
                break;
            }
            sent += s;
        }
        rx.join();
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_Socket2Loopback1GiB)->Arg(262144)->Arg(2097152)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
