// Loopback helpers of the network benchmarks: a free TCP port on 127.0.0.1, whether a
// listener accepts there yet, and an nginx run over a configuration in a temporary directory.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace benchnet {

inline int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

inline bool connects(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, (sockaddr *)&a, sizeof a) == 0;
    close(fd);
    return ok;
}

// Starts nginx on dir/nginx.conf (prefix dir, errors in dir/error.log); -1 when fork fails.
inline pid_t startNginx(const std::string &dir)
{
    pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/sbin/nginx", "nginx", "-p", dir.c_str(), "-c", (dir + "/nginx.conf").c_str(), "-e",
              (dir + "/error.log").c_str(), (char *)nullptr);
        _exit(127);
    }
    return pid;
}

// Waits up to 4 s until every port given (0 = none) accepts.
inline bool waitUntilListening(int port1, int port2 = 0)
{
    for (int i = 0; i < 200; ++i) {
        if (connects(port1) && (port2 == 0 || connects(port2)))
            return true;
        usleep(20000);
    }
    return false;
}

// Stops the server started by startNginx and removes its directory.
inline void stopAndRemove(pid_t pid, const std::string &dir)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (!dir.empty() && system(("rm -rf '" + dir + "'").c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", dir.c_str());
}

} // namespace benchnet
