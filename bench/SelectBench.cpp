// The socket object's SelectForReading over a set of 500 connected loopback sockets against a
// plain poll(2) loop over the same descriptors, alternating in one process (see BenchRounds.h
// for the counters): ten members have a byte waiting, so every wait returns at once with ten
// ready; the unit is waits per second.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "../tests/common/LoopbackPort.h"
#include "BenchRounds.h"
#include "foundation/LogBase.h"
#include "net/ClsSocket.h"
#include "net/Socket2.h"
#include "net/VelmoraSocket.h"

using vmtest::connectLoopback;
using namespace velmora;

namespace {

const int kMembers = 500;
const int kReady = 10;

} // namespace

static void BM_SelectForReading_vs_poll(benchmark::State &state)
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 4096) {
        rl.rlim_cur = rl.rlim_max < 4096 ? rl.rlim_max : 4096;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    LogNull log;
    ClsSocket *listener = ClsSocket::createNewCls();
    ClsSocket *set = ClsSocket::createNewCls();
    std::vector<int> clients;
    std::vector<struct pollfd> fds;
    bool ok = listener->BindAndListen(0, 512, nullptr);
    for (int i = 0; ok && i < kMembers; ++i) {
        int fd = connectLoopback(listener->get_ListenPort());
        ClsSocket *c = fd >= 0 ? listener->AcceptNextConnection(5000, nullptr) : nullptr;
        if (!c) {
            ok = false;
            break;
        }
        clients.push_back(fd);
        Socket2 *s2 = c->getSocket2(log);
        struct pollfd p;
        p.fd = s2->getUnderlyingVelmoraSocket2()->getSocketHandle();
        p.events = POLLIN;
        p.revents = 0;
        fds.push_back(p);
        s2->decRefCount();
        ok = set->TakeSocket(*c);
        c->decRefCount();
    }
    for (int i = 0; ok && i < kReady; ++i)
        ok = write(clients[(size_t)i * (kMembers / kReady)], "x", 1) == 1;
    usleep(50000);
    if (!ok || set->SelectForReading(1000, nullptr) != kReady) {
        state.SkipWithError("could not set up the connected sockets");
    } else {
        BenchRounds r;
        int bad = 0;
        r.runBatches(
            state, 0.2, [&] { bad += set->SelectForReading(1000, nullptr) != kReady; },
            [&] { bad += poll(fds.data(), (nfds_t)fds.size(), 1000) != kReady; });
        if (bad)
            state.SkipWithError("a wait did not find the ready sockets");
        r.report(state, "poll", "waits_per_s");
    }
    for (int fd : clients)
        close(fd);
    set->decRefCount();
    listener->decRefCount();
}
BENCHMARK(BM_SelectForReading_vs_poll)->Iterations(15)->Unit(benchmark::kMillisecond);
