// Loopback TCP helpers for tests and benchmarks that start their own server: a free port and
// a connect that waits for the server to listen.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace vmtest {

// Ports reserved by this process against the other test programs running beside it. Test
// programs run side by side, and a port one of them was handed and has not bound yet must not
// be handed to another, whose server would then fail to bind while its readiness wait saw the
// other program's server. A reservation is an exclusive lock on a file named after the port,
// held until the process ends (the kernel drops it then, however the process ended); a port
// this process was handed before is not handed out again either.
struct PortReservations {
    std::mutex mu;
    std::set<int> mine;
    static PortReservations &get()
    {
        static PortReservations r;
        return r;
    }
    // The lock's descriptor (kept open while the reservation lasts), -1 when another program
    // holds the port, -2 when there is no place for reservations. Called under mu.
    static int lock(int port)
    {
        const char *dir = "/tmp/velmora-test-ports";
        mkdir(dir, 0777);
        std::string path = std::string(dir) + "/" + std::to_string(port);
        int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0)
            return -2;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
};

// Binds s to the loopback address of family at port (0: one the system picks); the port bound,
// or -1.
inline int bindLoopback(int s, int family, int port)
{
    if (family == AF_INET6) {
        struct sockaddr_in6 sa;
        memset(&sa, 0, sizeof sa);
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_loopback;
        sa.sin6_port = htons((unsigned short)port);
        socklen_t len = sizeof sa;
        if (bind(s, (struct sockaddr *)&sa, sizeof sa) != 0 || getsockname(s, (struct sockaddr *)&sa, &len) != 0)
            return -1;
        return ntohs(sa.sin6_port);
    }
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((unsigned short)port);
    socklen_t len = sizeof sa;
    if (bind(s, (struct sockaddr *)&sa, sizeof sa) != 0 || getsockname(s, (struct sockaddr *)&sa, &len) != 0)
        return -1;
    return ntohs(sa.sin_port);
}

// A listener whose accept queue (backlog 0: one connection) is held full by a connection of
// its own: the kernel drops the SYN of the next connect, which then waits its whole limit.
struct FullBacklog {
    // port 0: no such listener could be made.
    int listener = -1, filler = -1, port = 0;
    FullBacklog()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        port = listener < 0 ? 0 : bindLoopback(listener, AF_INET, 0);
        if (port <= 0 || listen(listener, 0) != 0) {
            port = 0;
            return;
        }
        filler = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((unsigned short)port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (filler < 0 || connect(filler, (struct sockaddr *)&sa, sizeof sa) != 0)
            port = 0;
    }
    ~FullBacklog()
    {
        if (filler >= 0)
            close(filler);
        if (listener >= 0)
            close(listener);
    }
};

// True when a socket of family and type can bind the loopback address at port now (without
// SO_REUSEADDR, so a port in use by any socket, a connection's local end included, is not free).
inline bool loopbackPortBindable(int port, int family = AF_INET, int type = SOCK_STREAM)
{
    int s = socket(family, type, 0);
    if (s < 0)
        return false;
    bool ok = bindLoopback(s, family, port) == port;
    close(s);
    return ok;
}

// The window of ports that test servers take, [lo, hi): below the system's ephemeral ports
// (net.ipv4.ip_local_port_range, 32768 and up by default), which the system hands to outgoing
// connections at any moment. False when the ephemeral range leaves no such window.
inline bool testPortWindow(int &lo, int &hi)
{
    int first = 32768;
    if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (fscanf(f, "%d", &first) != 1)
            first = 32768;
        fclose(f);
    }
    hi = first < 32000 ? first : 32000;
    lo = 20000;
    if (hi - lo < 2000)
        lo = hi - 8000;
    return lo >= 1024 && hi - lo >= 2000;
}

// A loopback port free when this returns and reserved for this process (above), taken from
// the window below the ephemeral ports. A port that the system picks for a bind to port 0 is
// an ephemeral one: between that probe and the server's own bind, or while a server binds it
// anew (a passive data port, say), any program's outgoing connection may take it as its local
// end, and the server then fails to bind.
inline int freeLoopbackPort(int family = AF_INET, int type = SOCK_STREAM)
{
    PortReservations &r = PortReservations::get();
    std::lock_guard<std::mutex> lock(r.mu);
    int lo, hi;
    if (testPortWindow(lo, hi)) {
        unsigned seed = (unsigned)getpid() * 2246822519u ^ (unsigned)time(nullptr) ^ (unsigned)r.mine.size();
        for (int attempt = 0; attempt < 2000; ++attempt) {
            seed = seed * 1103515245u + 12345u;
            const int port = lo + (int)((seed >> 8) % (unsigned)(hi - lo));
            if (r.mine.count(port))
                continue;
            int fd = PortReservations::lock(port);
            if (fd == -1)
                continue; // another test program holds it
            if (!loopbackPortBindable(port, family, type)) {
                if (fd >= 0)
                    close(fd);
                continue;
            }
            r.mine.insert(port); // a lock's fd stays open: it lasts as long as this process
            return port;
        }
    }
    // No window (or none free in it): a port the system hands out.
    for (int attempt = 0; attempt < 200; ++attempt) {
        int s = socket(family, type, 0);
        if (s < 0)
            return -1;
        int port = bindLoopback(s, family, 0);
        close(s);
        if (port <= 0)
            return -1;
        if (r.mine.count(port))
            continue;
        int fd = PortReservations::lock(port);
        if (fd == -1)
            continue; // another test program holds it
        r.mine.insert(port);
        return port;
    }
    return -1;
}

// The first of n consecutive loopback TCP ports, all free now and all reserved for this process
// (for servers that take a range, such as passive data ports); -1 when none was found. The
// range lies in the window below the system's ephemeral ports (testPortWindow).
inline int freeLoopbackPortRange(int n)
{
    PortReservations &r = PortReservations::get();
    std::lock_guard<std::mutex> lock(r.mu);
    int lo, hi;
    if (!testPortWindow(lo, hi))
        return -1;
    unsigned seed = (unsigned)getpid() * 2654435761u ^ (unsigned)time(nullptr);
    for (int attempt = 0; attempt < 500; ++attempt) {
        seed = seed * 1103515245u + 12345u;
        const int base = lo + (int)((seed >> 8) % (unsigned)(hi - lo - n));
        std::vector<int> fds;
        bool ok = true;
        for (int i = 0; i < n && ok; ++i) {
            const int port = base + i;
            int fd = r.mine.count(port) ? -1 : PortReservations::lock(port);
            if (fd == -1 || !loopbackPortBindable(port))
                ok = false;
            if (fd >= 0)
                fds.push_back(fd);
        }
        if (!ok) {
            for (int fd : fds)
                close(fd); // releases those locks
            continue;
        }
        for (int i = 0; i < n; ++i)
            r.mine.insert(base + i);
        return base;
    }
    return -1;
}

// Connects to 127.0.0.1:port once; the connected descriptor, or -1.
inline int connectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)port);
    if (connect(fd, (sockaddr *)&a, sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connects to 127.0.0.1:port, retrying for up to 6 s while the server starts; -1 on failure.
inline int connectWithRetry(int port)
{
    for (int i = 0; i < 300; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((unsigned short)port);
        if (connect(fd, (sockaddr *)&a, sizeof(a)) == 0)
            return fd;
        close(fd);
        usleep(20000);
    }
    return -1;
}

} // namespace vmtest
