// An openssl s_server on 127.0.0.1 for the TLS benchmarks: started in a directory with its
// arguments, ready once its port accepts, stopped with SIGTERM when the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "../tests/common/LoopbackPort.h"
#include "BenchRounds.h"

struct OpensslServer {
    OpensslServer(const std::string &dir, const std::string &args)
    {
        port = vmtest::freeLoopbackPort();
        const std::string cmd = "cd " + dir + " && " + opensslX25519Env() + "exec openssl s_server -quiet -accept 127.0.0.1:" +
                                std::to_string(port) + " " + args + " < /dev/null > /dev/null 2>&1";
        pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
            _exit(127);
        }
        int fd = vmtest::connectWithRetry(port);
        if (fd >= 0)
            close(fd);
    }
    ~OpensslServer()
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    int port = 0;
    pid_t pid = -1;

    OpensslServer(const OpensslServer &) = delete;
    OpensslServer &operator=(const OpensslServer &) = delete;
};
