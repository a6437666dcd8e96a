// The peers of the SMTP benchmarks: postfix's smtp-sink on a free loopback port (started once
// per program), a message of a given size, Python smtplib's and curl's timed loops.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../tests/common/LoopbackPort.h"
#include "BenchRounds.h"

namespace smtpbench {

using vmtest::freeLoopbackPort;

struct Sink {
    int port = 0;
    pid_t pid = -1;
    std::string dir;
    Sink()
    {
        char tmpl[] = "/tmp/velmora-smtpbench-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        for (int attempt = 0; attempt < 5 && pid < 0; ++attempt) {
            port = freeLoopbackPort();
            pid_t p = fork();
            if (p == 0) {
                execl("/usr/sbin/smtp-sink", "smtp-sink", "-u", "nobody", ("127.0.0.1:" + std::to_string(port)).c_str(),
                      "100", (char *)nullptr);
                _exit(127);
            }
            usleep(200000);
            int st = 0;
            if (waitpid(p, &st, WNOHANG) == 0)
                pid = p;
        }
    }
    ~Sink()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty())
            benchShell("rm -rf " + dir);
    }
};

inline Sink &sink()
{
    static Sink s;
    return s;
}

inline std::string message(size_t size)
{
    std::string m = "From: a@x.test\r\nTo: b@y.test\r\nSubject: bench\r\n\r\n";
    while (m.size() + 78 < size)
        m += std::string(76, 'x') + "\r\n";
    m += std::string(size > m.size() + 2 ? size - m.size() - 2 : 0, 'y') + "\r\n";
    return m;
}

// smtplib's loop time in seconds (printed by the script), negative on failure.
inline double smtplibRun(const std::string &dir, int port, size_t size, int count)
{
    std::string py = dir + "/smtplib_peer.py";
    FILE *f = fopen(py.c_str(), "w");
    if (!f)
        return -1;
    fprintf(f,
            "import smtplib, time, sys\n"
            "m = open('%s/msg.eml','rb').read()\n"
            "s = smtplib.SMTP('127.0.0.1', %d)\n"
            "t0 = time.perf_counter()\n"
            "for i in range(%d):\n"
            "    s.sendmail('a@x.test', ['b@y.test'], m)\n"
            "print(time.perf_counter() - t0)\n"
            "s.quit()\n",
            dir.c_str(), port, count);
    fclose(f);
    (void)size;
    FILE *p = popen(("/usr/bin/python3 " + py).c_str(), "r");
    if (!p)
        return -1;
    double t = -1;
    if (fscanf(p, "%lf", &t) != 1)
        t = -1;
    return pclose(p) == 0 ? t : -1;
}

inline double curlRun(const std::string &dir, int port, int count)
{
    std::string cfg = dir + "/curl.cfg";
    FILE *f = fopen(cfg.c_str(), "w");
    if (!f)
        return -1;
    for (int i = 0; i < count; ++i) {
        if (i)
            fputs("next\n", f);
        fprintf(f, "url = \"smtp://127.0.0.1:%d\"\nmail-from = \"a@x.test\"\nmail-rcpt = \"b@y.test\"\n"
                   "upload-file = \"%s/msg.eml\"\nsilent\n",
                port, dir.c_str());
    }
    fclose(f);
    auto t0 = std::chrono::steady_clock::now();
    bool ok = benchShell("curl -K " + cfg + " > /dev/null");
    double s = BenchRounds::seconds(t0);
    return ok ? s : -1;
}

} // namespace smtpbench
