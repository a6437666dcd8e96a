// iperf3 as the loopback throughput peer of the socket benchmarks: the benchmark process
// starts `iperf3 -s -B 127.0.0.1` once on a free port and, each round, runs
// `iperf3 -c 127.0.0.1 -n <bytes> -J`, taking the receiver's own transfer time from the JSON
// summary (like ours, it leaves out connecting and the control exchange).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchRounds.h"

class Iperf3Peer {
public:
    Iperf3Peer()
    {
        m_port = freePort();
        if (m_port <= 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            FILE *null = freopen("/dev/null", "w", stdout);
            (void)null;
            std::string port = std::to_string(m_port);
            execlp("iperf3", "iperf3", "-s", "-B", "127.0.0.1", "-p", port.c_str(), (char *)nullptr);
            _exit(127);
        }
        usleep(300000); // let the server bind and listen
    }
    ~Iperf3Peer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool ok() const { return m_pid > 0; }

    // Seconds the receiver took for `bytes` bytes, or -1 on failure.
    double run(long long bytes) const
    {
        std::string cmd = "iperf3 -c 127.0.0.1 -p " + std::to_string(m_port) + " -n " + std::to_string(bytes) +
                          " -J 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        if (!p)
            return -1;
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        if (pclose(p) != 0)
            return -1;
        size_t at = out.rfind("\"sum_received\"");
        if (at == std::string::npos || (at = out.find("\"seconds\":", at)) == std::string::npos)
            return -1;
        return atof(out.c_str() + at + 10);
    }

private:
    static int freePort()
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0)
            return -1;
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = -1;
        if (bind(s, (sockaddr *)&a, sizeof a) == 0 && getsockname(s, (sockaddr *)&a, &len) == 0)
            port = ntohs(a.sin_port);
        close(s);
        return port;
    }
    int m_port = -1;
    pid_t m_pid = -1;
};

// Alternating rounds of ours (a callable returning the seconds of one transfer of total
// bytes, or -1) and iperf3 sending the same count; the counters as in BenchRounds.h.
template <class Ours> void alternateWithIperf3(benchmark::State &state, long long total, Ours &&ours)
{
    Iperf3Peer iperf;
    if (!iperf.ok()) {
        state.SkipWithError("iperf3 did not start");
        return;
    }
    BenchRounds rounds;
    for (auto _ : state)
        if (!rounds.round(state, total / 1e6, ours, [&] { return iperf.run(total); }))
            break;
    rounds.report(state, "iperf3");
}

// The send chunks measured: the default 16800, iperf3's own 128 KiB write size, and 256 KiB;
// nine rounds each.
inline void iperf3ChunkArgs(benchmark::internal::Benchmark *b)
{
    b->Arg(16800)->Arg(131072)->Arg(262144)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
}
