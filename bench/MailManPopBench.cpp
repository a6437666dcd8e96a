// The mail manager's POP3 downloads against dovecot on loopback (1,000 messages of 50 KB in a
// maildir, started once per program), one session per run, ours and the peer alternating (see
// BenchRounds.h):
//   - VmMailMan::FetchMimeByMsgnum for 1 ... 1,000 against curl -K with one "next" entry per
//     message (curl keeps the connection and the login) and against Python poplib's retr loop
//     (the loop's own time, without the interpreter's start);
//   - VmMailMan::CopyMail (1,000 e-mail objects) against the same poplib loop.
// Counters in messages per second. Needs dovecot-core, dovecot-pop3d, curl and python3, and
// root (the maildir belongs to the mail user pxtest).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "BenchRounds.h"
#include "SmtpBenchPeers.h"
#include "api/VmByteData.h"
#include "email/VmEmailBundle.h"
#include "mail/VmMailMan.h"

using smtpbench::freeLoopbackPort;

namespace {

const int kCount = 1000;

bool listening(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = fd >= 0 && connect(fd, (sockaddr *)&a, sizeof a) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

struct Server {
    std::string dir;
    int port = 0;
    pid_t pid = -1;
    Server()
    {
        char tmpl[] = "/tmp/velmora-popbench-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        benchShell("chmod 755 " + dir);
        port = freeLoopbackPort();
        std::ofstream c(dir + "/dovecot.conf");
        c << "base_dir = " << dir << "/run\nstate_dir = " << dir << "/state\ninstance_name = vmpopbench\n"
          << "protocols = pop3\nlisten = 127.0.0.1\nlog_path = " << dir << "/log\nssl = no\n"
          << "auth_mechanisms = plain\ndisable_plaintext_auth = no\n"
          << "default_internal_user = dovecot\ndefault_login_user = dovenull\nmail_location = maildir:~/Maildir\n"
          << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << dir << "/passwd\n}\n"
          << "userdb {\n  driver = static\n  args = uid=pxtest gid=pxtest home=" << dir << "/home/%u\n}\n"
          << "service pop3-login {\n  inet_listener pop3 {\n    port = " << port << "\n  }\n}\n";
        c.close();
        std::ofstream(dir + "/passwd") << "buser:{PLAIN}bpass::::::\n";
        std::string md = dir + "/home/buser/Maildir";
        if (!benchShell("mkdir -p " + md + "/new " + md + "/cur " + md + "/tmp " + dir + "/state"))
            return;
        std::string body;
        for (int k = 0; body.size() < 50 * 1024; ++k)
            body += std::string(76, (char)('a' + k % 26)) + "\r\n";
        for (int k = 1; k <= kCount; ++k)
            std::ofstream(md + "/new/" + std::to_string(1700000000 + k) + ".M" + std::to_string(k) + "P1.bench",
                          std::ios::binary)
                << "From: a@x.test\r\nSubject: bulk" << k << "\r\n\r\n"
                << body;
        if (!benchShell("chown -R pxtest:pxtest " + dir + "/home"))
            return;
        pid_t p = fork();
        if (p == 0) {
            execl("/usr/sbin/dovecot", "dovecot", "-F", "-c", (dir + "/dovecot.conf").c_str(), (char *)nullptr);
            _exit(127);
        }
        pid = p;
        for (int i = 0; i < 100 && !listening(port); ++i)
            usleep(50000);
        if (!listening(port)) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        std::ofstream k(dir + "/curl.conf");
        for (int n = 1; n <= kCount; ++n)
            k << (n > 1 ? "next\n" : "") << "user = \"buser:bpass\"\nurl = \"pop3://127.0.0.1:" << port << "/" << n
              << "\"\noutput = \"/dev/null\"\nsilent\n";
        std::ofstream(dir + "/poplib_peer.py")
            << "import poplib, time\np = poplib.POP3('127.0.0.1', " << port
            << ")\np.user('buser')\np.pass_('bpass')\nt0 = time.perf_counter()\nfor i in range(1, " << kCount + 1
            << "):\n    p.retr(i)\nprint(time.perf_counter() - t0)\np.quit()\n";
    }
    ~Server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty())
            benchShell("rm -rf " + dir);
    }
};

Server &server()
{
    static Server s;
    return s;
}

void setUp(VmMailMan &mm, int port)
{
    mm.put_MailHost("127.0.0.1");
    mm.put_MailPort(port);
    mm.put_PopUsername("buser");
    mm.put_PopPassword("bpass");
}

double oursMime(int port)
{
    VmMailMan mm;
    setUp(mm, port);
    auto t0 = std::chrono::steady_clock::now();
    if (!mm.Pop3BeginSession())
        return -1;
    VmByteData mime;
    for (int n = 1; n <= kCount; ++n)
        if (!mm.FetchMimeByMsgnum(n, mime) || mime.getSize() < 50000)
            return -1;
    mm.Pop3EndSession();
    return BenchRounds::seconds(t0);
}

double oursCopyMail(int port)
{
    VmMailMan mm;
    setUp(mm, port);
    auto t0 = std::chrono::steady_clock::now();
    VmEmailBundle *b = mm.CopyMail();
    bool ok = b && b->get_MessageCount() == kCount;
    delete b;
    mm.Pop3EndSession();
    return ok ? BenchRounds::seconds(t0) : -1;
}

double curlRun(const Server &s)
{
    auto t0 = std::chrono::steady_clock::now();
    bool ok = benchShell("curl -K " + s.dir + "/curl.conf > /dev/null");
    return ok ? BenchRounds::seconds(t0) : -1;
}

double poplibRun(const Server &s)
{
    FILE *p = popen(("/usr/bin/python3 " + s.dir + "/poplib_peer.py").c_str(), "r");
    if (!p)
        return -1;
    double t = -1;
    if (fscanf(p, "%lf", &t) != 1)
        t = -1;
    return pclose(p) == 0 ? t : -1;
}

enum Peer { kCurl, kPoplib };

template <class Ours>
void run(benchmark::State &state, Ours ours, Peer peer)
{
    Server &s = server();
    if (s.pid < 0) {
        state.SkipWithError("dovecot could not start (dovecot-core, dovecot-pop3d, root)");
        return;
    }
    BenchRounds r;
    for (auto _ : state) {
        if (!r.round(
                state, (double)kCount, [&] { return ours(s.port); },
                [&] { return peer == kCurl ? curlRun(s) : poplibRun(s); }))
            return;
    }
    r.report(state, peer == kCurl ? "curl" : "poplib", "msgps");
}

void BM_FetchMimeByMsgnumVsCurl(benchmark::State &state) { run(state, oursMime, kCurl); }
void BM_FetchMimeByMsgnumVsPoplib(benchmark::State &state) { run(state, oursMime, kPoplib); }
void BM_CopyMailVsPoplib(benchmark::State &state) { run(state, oursCopyMail, kPoplib); }

} // namespace

BENCHMARK(BM_FetchMimeByMsgnumVsCurl)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FetchMimeByMsgnumVsPoplib)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyMailVsPoplib)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
