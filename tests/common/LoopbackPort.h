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

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace vmtest {

// A port the system hands out for family on loopback, free when this returns and reserved for
// this process: test programs run side by side, and a port one of them was handed and has not
// bound yet must not be handed to another, whose server would then fail to bind while its
// readiness wait saw the other program's server. The reservation is an exclusive lock on a file
// named after the port, held until the process ends (the kernel drops it then, however the
// process ended); a port this process was handed before is not handed out again either.
inline int freeLoopbackPort(int family = AF_INET, int type = SOCK_STREAM)
{
    static std::mutex mu;
    static std::set<int> mine;
    std::lock_guard<std::mutex> lock(mu);
    const char *dir = "/tmp/velmora-test-ports";
    mkdir(dir, 0777);
    for (int attempt = 0; attempt < 200; ++attempt) {
        int s = socket(family, type, 0);
        if (s < 0)
            return -1;
        int port = -1;
        if (family == AF_INET6) {
            struct sockaddr_in6 sa;
            memset(&sa, 0, sizeof sa);
            sa.sin6_family = AF_INET6;
            sa.sin6_addr = in6addr_loopback;
            socklen_t len = sizeof sa;
            if (bind(s, (struct sockaddr *)&sa, sizeof sa) == 0 && getsockname(s, (struct sockaddr *)&sa, &len) == 0)
                port = ntohs(sa.sin6_port);
        } else {
            struct sockaddr_in sa;
            memset(&sa, 0, sizeof sa);
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof sa;
            if (bind(s, (struct sockaddr *)&sa, sizeof sa) == 0 && getsockname(s, (struct sockaddr *)&sa, &len) == 0)
                port = ntohs(sa.sin_port);
        }
        close(s);
        if (port <= 0)
            return -1;
        if (mine.count(port))
            continue;
        std::string path = std::string(dir) + "/" + std::to_string(port);
        int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) {
            // No place for reservations: the port as the system gave it.
            mine.insert(port);
            return port;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue; // another test program holds it
        }
        mine.insert(port); // fd stays open: the lock lasts as long as this process
        return port;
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
