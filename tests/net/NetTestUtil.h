// Helpers of the socket tests: free loopback ports, peer processes the test starts and stops
// itself, a progress sink that asks to abort, and a child process in a private network
// namespace for the cases that need a firewall rule or a DNS server of their own.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/LoopbackPort.h"
#include "foundation/ProgressEvent.h"
#include "net/TcpSettings.h"

namespace nettest {

inline bool haveTool(const char *name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

inline unsigned long long nowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (unsigned long long)ts.tv_sec * 1000ULL + (unsigned long long)ts.tv_nsec / 1000000ULL;
}

// A loopback port for family, below the system's ephemeral ports, free when this returns and
// reserved for this process against the other test programs running beside it.
inline int freePort(int family = AF_INET, int type = SOCK_STREAM)
{
    return vmtest::freeLoopbackPort(family, type);
}

// The first of n consecutive free loopback ports, all reserved for this process (servers that
// take a port range); -1 when none was found.
inline int freePortRange(int n)
{
    return vmtest::freeLoopbackPortRange(n);
}

// True once something accepts TCP connections on the loopback port (within limitMs).
inline bool waitForTcp(int port, int family = AF_INET, int limitMs = 5000)
{
    unsigned long long end = nowMs() + (unsigned long long)limitMs;
    while (nowMs() < end) {
        int s = socket(family, SOCK_STREAM, 0);
        int rc;
        if (family == AF_INET6) {
            struct sockaddr_in6 sa;
            memset(&sa, 0, sizeof sa);
            sa.sin6_family = AF_INET6;
            sa.sin6_addr = in6addr_loopback;
            sa.sin6_port = htons((unsigned short)port);
            rc = connect(s, (struct sockaddr *)&sa, sizeof sa);
        } else {
            struct sockaddr_in sa;
            memset(&sa, 0, sizeof sa);
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sa.sin_port = htons((unsigned short)port);
            rc = connect(s, (struct sockaddr *)&sa, sizeof sa);
        }
        close(s);
        if (rc == 0)
            return true;
        usleep(20000);
    }
    return false;
}

// The whole content of a file ("" when it cannot be read).
inline std::string readWholeFile(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

// An empty file (a configuration file for peers that must read none).
inline const char *emptyFile()
{
    const char *path = "/tmp/velmora-nettest-empty.conf";
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
        close(fd);
    return path;
}

// A peer process (argv[0] looked up in PATH), its output discarded; killed and reaped when
// the object goes.
class Peer {
public:
    explicit Peer(const std::vector<std::string> &args) : m_pid(-1)
    {
        m_pid = fork();
        if (m_pid == 0) {
            // Input from an empty file and output to a scratch log (not /dev/null, which a
            // test machine may not provide as a device).
            int in = open(emptyFile(), O_RDONLY);
            int out = open("/tmp/velmora-nettest-peer.log", O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (in >= 0)
                dup2(in, 0);
            if (out >= 0) {
                dup2(out, 1);
                if (!getenv("NETTEST_PEER_STDERR"))
                    dup2(out, 2);
            }
            std::vector<char *> argv;
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Peer() { stop(); }
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int st = 0;
            waitpid(m_pid, &st, 0);
        }
        m_pid = -1;
    }
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid;
};

// A progress sink that asks to abort from its n-th heartbeat on (0: never).
class AbortingSink : public velmora::ProgressEvent {
public:
    explicit AbortingSink(int abortAt) : m_abortAt(abortAt), m_checks(0) {}
    void pevAbortCheck(bool &abort) override
    {
        ++m_checks;
        abort = m_abortAt > 0 && m_checks >= m_abortAt;
    }
    int m_abortAt;
    std::atomic<int> m_checks;
};

// Connection settings for one test (API frame objects live on the heap and end by release).
struct Tcp {
    Tcp() : t(*new velmora::_clsTcp()) {}
    ~Tcp() { t.decRefCount(); }
    velmora::_clsTcp &t;
};

// Runs fn in a forked child inside new mount and network namespaces with lo up. The child's
// exit code is fn's result (0..255); -1 when the namespaces cannot be made (not root).
int runInPrivateNet(int (*fn)(void *), void *arg);

// Inside runInPrivateNet: a resolv.conf that names 127.0.0.1 (5 s, one attempt) mounted over
// /etc/resolv.conf. 0, or 201 / 202 when the file cannot be written or mounted.
int writeResolvConf();

// A TCP listener on 127.0.0.1:port, or -1.
int loopbackListener(int port);

// A UDP socket on 127.0.0.1:53 that never answers (a resolver that keeps lookups waiting), or
// -1 when the port cannot be bound.
int silentResolver();

} // namespace nettest
