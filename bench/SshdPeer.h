// OpenSSH's sshd for the SSH benchmarks: started once per benchmark program on a free
// loopback port with the given configuration lines (Port, ListenAddress and PidFile are
// added), its log in the directory, stopped and the directory removed at exit.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "BenchRounds.h"

struct SshdPeer {
    std::string dir;
    int port = 0;
    pid_t pid = -1;
    bool ready = false;

    explicit SshdPeer(const std::string &directory) : dir(directory)
    {
        benchShell("rm -rf " + dir + " && mkdir -p " + dir + " /run/sshd && chmod 755 " + dir);
    }
    // Starts sshd with conf; true once it accepts connections.
    bool start(const std::string &conf)
    {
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
            return false;
        fprintf(f, "Port %d\nListenAddress 127.0.0.1\nPidFile %s/pid\n%s", port, dir.c_str(), conf.c_str());
        fclose(f);
        // PerSourcePenalties is newer than some sshd: drop it when the config test refuses it.
        if (!benchShell("/usr/sbin/sshd -t -f " + dir + "/conf 2>/dev/null"))
            benchShell("sed -i '/PerSourcePenalties/d' " + dir + "/conf");
        pid = fork();
        if (pid == 0) {
            FILE *log = freopen((dir + "/sshd.log").c_str(), "w", stderr);
            (void)log;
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
        return ready;
    }
    ~SshdPeer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        benchShell("rm -rf " + dir);
    }
};
