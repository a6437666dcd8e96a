// SMTP sending against postfix's smtp-sink on loopback, one connection per run, messages in
// memory, ours (SmtpConnImpl: connect, 1,000 transactions pipelined, QUIT) and the peer
// alternating (see BenchRounds.h): Python smtplib (sendmail in a loop; the loop's own time,
// without the interpreter's start) and curl -K with one "next" entry per message (curl keeps
// the connection). Counters in messages per second (MBps for the 50 MB message).
//
// smtp-sink comes with postfix, which is not in the package lists (it is an MTA): install it
// by hand with `echo "postfix postfix/main_mailer_type select No configuration" |
// debconf-set-selections; apt-get install -y postfix`; smtp-sink -u needs root.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "BenchRounds.h"
#include "foundation/LogBase.h"
#include "mail/SmtpConnImpl.h"
#include "mail/SmtpSend.h"
#include "net/SocketParams.h"
#include "tls/TlsSettings.h"

using namespace velmora;

namespace {

int freeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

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

Sink &sink()
{
    static Sink s;
    return s;
}

std::string message(size_t size)
{
    std::string m = "From: a@x.test\r\nTo: b@y.test\r\nSubject: bench\r\n\r\n";
    while (m.size() + 78 < size)
        m += std::string(76, 'x') + "\r\n";
    m += std::string(size > m.size() + 2 ? size - m.size() - 2 : 0, 'y') + "\r\n";
    return m;
}

bool oursRun(int port, const std::string &msg, int count)
{
    SmtpConnImpl smtp;
    _clsTls &tls = *new _clsTls();
    LogNull log;
    smtp.m_host.setFromUtf8("127.0.0.1");
    smtp.m_port = port;
    smtp.m_heloHostname.setFromUtf8("bench");
    SocketParams sp(nullptr);
    bool ok = smtp.smtpConnect(tls, sp, log);
    SmtpSend job;
    job.m_reversePath.append("a@x.test");
    job.addRecipient("b@y.test");
    job.m_data.borrowData((void *)msg.data(), (unsigned)msg.size());
    for (int i = 0; ok && i < count; ++i)
        ok = smtp.sendSmtpEmail(job, sp, log);
    if (ok)
        smtp.smtpQuit(sp, log);
    smtp.closeSmtpConnection(sp, log);
    tls.decRefCount();
    return ok;
}

// smtplib's loop time in seconds (printed by the script), negative on failure.
double smtplibRun(const std::string &dir, int port, size_t size, int count)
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

double curlRun(const std::string &dir, int port, int count)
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

void runSmtp(benchmark::State &state, size_t size, int count, bool curl)
{
    Sink &s = sink();
    if (s.pid < 0) {
        state.SkipWithError("smtp-sink could not start (postfix, root)");
        return;
    }
    std::string msg = message(size);
    FILE *f = fopen((s.dir + "/msg.eml").c_str(), "wb");
    if (!f) {
        state.SkipWithError("cannot write the message");
        return;
    }
    fwrite(msg.data(), 1, msg.size(), f);
    fclose(f);
    BenchRounds r;
    for (auto _ : state) {
        if (!r.round(
                state, count == 1 ? (double)size / 1e6 : (double)count,
                [&] { return timedRun([&] { return oursRun(s.port, msg, count); }); },
                [&] { return curl ? curlRun(s.dir, s.port, count) : smtplibRun(s.dir, s.port, size, count); }))
            return;
    }
    r.report(state, curl ? "curl" : "smtplib", count == 1 ? "MBps" : "msgps");
}

void BM_Smtp1KVsSmtplib(benchmark::State &state) { runSmtp(state, 1024, 1000, false); }
void BM_Smtp1KVsCurl(benchmark::State &state) { runSmtp(state, 1024, 1000, true); }
void BM_Smtp10KVsSmtplib(benchmark::State &state) { runSmtp(state, 10240, 1000, false); }
void BM_Smtp10KVsCurl(benchmark::State &state) { runSmtp(state, 10240, 1000, true); }
void BM_Smtp50MVsCurl(benchmark::State &state) { runSmtp(state, 50u << 20, 1, true); }

} // namespace

BENCHMARK(BM_Smtp1KVsSmtplib)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Smtp1KVsCurl)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Smtp10KVsSmtplib)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Smtp10KVsCurl)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Smtp50MVsCurl)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
