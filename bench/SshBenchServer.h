// An sshd for the SSH benchmarks, started on first use at a free port of 127.0.0.1 with its
// files in dir (removed at exit): one host key of each given type, the common lines (no PAM,
// enough simultaneous start-ups for a tight loop) and the caller's extra configuration lines.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchRounds.h"

// A TCP connection to 127.0.0.1:port for the libssh2 side of a benchmark, with Nagle's algorithm
// off as libssh2's users set it (curl does, and so does our own transport): left on, every
// small request waits for the delayed ACK of the one before and the peer reads 3-6 times
// slower than it is. -1 when the connection fails.
inline int benchSshSocket(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 || connect(fd, (sockaddr *)&a, sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct SshBenchServer {
    std::string dir;
    int port = 0;
    pid_t pid = -1;
    bool ready = false;
    // prepare runs after the directory exists and before sshd starts (keys, users).
    SshBenchServer(const std::string &dirPath, const std::vector<std::string> &hostKeyTypes, const std::string &extra,
                   const std::string &prepare = "")
        : dir(dirPath)
    {
        benchShell("rm -rf " + dir + " && mkdir -p " + dir + " /run/sshd && chmod 755 " + dir);
        std::string keys;
        for (const std::string &t : hostKeyTypes) {
            benchShell("ssh-keygen -q -t " + t + " -N '' -f " + dir + "/host_" + t);
            keys += "HostKey " + dir + "/host_" + t + "\n";
        }
        if (!prepare.empty())
            benchShell(prepare);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t l = sizeof a;
        bind(s, (sockaddr *)&a, sizeof a);
        getsockname(s, (sockaddr *)&a, &l);
        port = ntohs(a.sin_port);
        close(s);
        FILE *f = fopen((dir + "/conf").c_str(), "w");
        if (!f)
            return;
        fprintf(f, "Port %d\nListenAddress 127.0.0.1\n%sPidFile %s/pid\nUsePAM no\nMaxStartups 100:30:200\n%s"
                   "PerSourcePenalties no\n",
                port, keys.c_str(), dir.c_str(), extra.c_str());
        fclose(f);
        // PerSourcePenalties is newer than some sshd: drop it when the config test refuses it.
        if (!benchShell("/usr/sbin/sshd -t -f " + dir + "/conf 2>/dev/null"))
            benchShell("sed -i '/PerSourcePenalties/d' " + dir + "/conf");
        pid = fork();
        if (pid == 0) {
            execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (dir + "/conf").c_str(), (char *)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 300 && !ready; ++i) {
            int c = socket(AF_INET, SOCK_STREAM, 0);
            ready = connect(c, (sockaddr *)&a, sizeof a) == 0;
            close(c);
            if (!ready)
                usleep(10000);
        }
    }
    ~SshBenchServer()
    {
        if (pid > 0)
            kill(pid, SIGTERM);
        benchShell("rm -rf " + dir);
    }
};
