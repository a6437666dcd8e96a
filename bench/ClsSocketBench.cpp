// Loopback throughput of the socket object against iperf3, alternating in one process: each
// round sends 1 GiB with ClsSocket::SendBytes from an object that connected, and receives it
// with ReceiveBytesN on a second thread in an object that adopted the connection its
// listener accepted; and runs `iperf3 -c 127.0.0.1 -n 1G` against an `iperf3 -s` the
// benchmark started, the order swapped every round (see BenchRounds.h for the counters). The
// argument is the objects' SendPacketSize and ReceivePacketSize; 0 leaves both at their
// defaults (65535 and 4096), the headline row.
#include <benchmark/benchmark.h>

#include <thread>

#include "BenchRounds.h"
#include "Iperf3Peer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/ClsSocket.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"

using namespace velmora;

namespace {

const long long kTotal = 1LL << 30;
const unsigned int kPiece = 4u << 20;

double oursOnce(int packet)
{
    _clsTcp &tcp = *new _clsTcp();
    LogNull log;
    SocketParams p(nullptr);
    Socket2 *listener = Socket2::createNewSocket2(0);
    listener->incRefCount();
    int port = 0;
    ClsSocket *sender = ClsSocket::createNewCls();
    ClsSocket *receiver = nullptr;
    double result = -1;
    XString host;
    host.setFromUtf8("127.0.0.1");
    if (listener->bindAndListen(tcp, port, 1, p, log) && sender->Connect(host, port, false, 10000, nullptr)) {
        if (Socket2 *accepted = listener->acceptNextConnectionHB(false, tcp, false, 3000, p, log))
            receiver = new ClsSocket(accepted);
    }
    if (receiver) {
        if (packet > 0) {
            sender->put_SendPacketSize(packet);
            receiver->put_ReceivePacketSize(packet);
        }
        sender->put_MaxSendIdleMs(10000);
        receiver->put_MaxReadIdleMs(10000);
        result = timedRun([&] {
            long long got = 0;
            std::thread rx([&] {
                DataBuffer buf;
                while (got < kTotal) {
                    buf.clear();
                    if (!receiver->ReceiveBytesN(kPiece, buf, nullptr))
                        break;
                    got += buf.getSize();
                }
            });
            DataBuffer data;
            data.appendCharN('v', kPiece);
            long long sent = 0;
            while (sent < kTotal && sender->SendBytes(data, nullptr))
                sent += data.getSize();
            rx.join();
            return got == kTotal;
        });
        receiver->decRefCount();
    }
    sender->decRefCount();
    listener->decRefCount();
    tcp.decRefCount();
    return result;
}

void BM_ClsSocketLoopback1GiB_vsIperf3(benchmark::State &state)
{
    const int packet = (int)state.range(0);
    alternateWithIperf3(state, kTotal, [&] { return oursOnce(packet); });
}
BENCHMARK(BM_ClsSocketLoopback1GiB_vsIperf3)
    ->ArgName("packet")
    ->Arg(0)
    ->Arg(4096)
    ->Arg(65536)
    ->Arg(262144)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(9);

} // namespace
