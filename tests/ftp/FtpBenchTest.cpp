// Throughput against vsftpd over loopback, the files in tmpfs (/dev/shm), ours and the peers
// alternating (7 rounds; VELMORA_FTPBENCH_ROUNDS sets another count): 1 GiB RETR and STOR
// against curl and lftp, plain and PROT P (RETR also through the public VmFtp2 GetFile, as an
// application calls it; VELMORA_FTPBENCH_RETR_ONLY=1 leaves out the uploads; for PROT P,
// VELMORA_FTPBENCH_CIPHER=aes256gcm or chacha20 makes all three contenders use that one suite,
// without it each offers its own default list; PROT P also against proftpd's mod_tls and
// against Pure-FTPd); LIST of a 100,000-file directory (fetch and parse) against curl's raw
// listing fetch and lftp's "cls -l"; and the parse of a 100,000-line Unix listing with all
// its name lookups. Disabled by default (timings, not verdicts): run with
// --gtest_also_run_disabled_tests --gtest_filter='FtpBench.*'.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <sys/resource.h>
#include <time.h>

#include "FtpTestUtil.h"
#include "ProftpdPeer.h"
#include "PureFtpdPeer.h"
#include "common/TestTools.h"
#include "common/TestSkip.h"
#include "ftp/VmFtp2.h"
#include "pkcs/VmTrustedRoots.h"

using namespace velmora;
using namespace ftptest;

namespace {

// The one TLS 1.2 suite every contender is held to (VELMORA_FTPBENCH_CIPHER), in the names
// of ours, curl (OpenSSL) and lftp (GnuTLS priority); empty names leave each its defaults.
struct BenchCipher {
    const char *ours = "", *curl = "", *lftp = "";
};
BenchCipher benchCipher()
{
    const char *e = getenv("VELMORA_FTPBENCH_CIPHER");
    std::string c = e ? e : "";
    if (c == "aes256gcm")
        return {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA-AES256-GCM-SHA384",
                ":-CIPHER-ALL:+AES-256-GCM:-MAC-ALL:+AEAD"};
    if (c == "chacha20")
        return {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA-CHACHA20-POLY1305",
                ":-CIPHER-ALL:+CHACHA20-POLY1305:-MAC-ALL:+AEAD"};
    return {};
}

// The server of a transfer benchmark: its name in the report, whether it requires AUTH TLS
// and protected data, its port and root, and the listener that reaps its sessions.
struct BenchServer {
    const char *name = "";
    bool tls = false;
    int port = 0;
    std::string root;
    pid_t pid = -1;
};

BenchServer benchServer(Vsftpd &v, int kind)
{
    return {"vsftpd", kind == 1, v.port, v.root, v.proc ? v.proc->pid : -1};
}

BenchServer benchServer(Proftpd &p) { return {"proftpd", p.tls, p.port, p.root, p.proc ? p.proc->pid : -1}; }

BenchServer benchServer(PureFtpd &p) { return {"pure-ftpd", true, p.port, p.root, p.proc ? p.proc->pid : -1}; }

// Logged in to the server, trusting the test root, TLS 1.2 (both servers require the data
// connections to resume the control connection's session).
bool benchLogin(Client &c, const BenchServer &s, nettest::TestRootTrust &root)
{
    c.ftp.m_trustSource = &root.trust;
    XString p;
    p.setFromUtf8("TLS 1.2");
    c.tls.put_SslProtocol(p);
    if (*benchCipher().ours) {
        XString suite;
        suite.setFromUtf8(benchCipher().ours);
        c.tls.put_SslAllowedCiphers(suite);
    }
    targetAsTestUser(c, "localhost", s.port);
    c.ftp.m_useAuthTls = s.tls;
    return c.connect() && c.ftp.Login(c.sp, c.log);
}

int benchRounds(int fallback)
{
    const char *e = getenv("VELMORA_FTPBENCH_ROUNDS");
    int n = e ? atoi(e) : 0;
    return n > 0 ? n : fallback;
}

// A tmpfs directory reached from the server's root as "shm" (neither server chroots here, so
// the link is followed), owned by the FTP user; removed with the object.
struct ShmArea {
    explicit ShmArea(const std::string &serverRoot)
    {
        char t[] = "/dev/shm/vmftpbenchXXXXXX";
        if (!mkdtemp(t))
            return;
        dir = t;
        local = dir + "/local";
        std::string cmd = "mkdir " + dir + "/remote " + local + " && chown " + kFtpUser + " " + dir +
                          "/remote && chmod 0755 " + dir + " && ln -sfn " + dir + "/remote " + serverRoot + "/shm";
        ok = system(cmd.c_str()) == 0;
        remote = dir + "/remote";
        link = serverRoot + "/shm";
    }
    ~ShmArea()
    {
        if (!dir.empty()) {
            std::string cmd = "rm -rf " + dir + " " + link;
            if (system(cmd.c_str()) != 0) {
            }
        }
    }
    std::string dir, remote, local, link;
    bool ok = false;
};

// The lftp command line for the server: plain, or TLS 1.2 with protected data and the test
// root trusted (the certificate names localhost).
std::string lftpCommand(const BenchServer &s, const std::string &commands)
{
    std::string set = "set net:max-retries 1; set net:timeout 60; ";
    if (s.tls)
        set += "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file " + nettest::testPkiDir() +
               "/ca.crt; set ssl:priority NORMAL:-VERS-ALL:+VERS-TLS1.2" + benchCipher().lftp + "; ";
    else
        set += "set ftp:ssl-allow no; ";
    return "lftp -u " + std::string(kFtpUser) + "," + kFtpPassword + " -p " + std::to_string(s.port) + " -e '" +
           set + commands + "; quit' localhost";
}

// A download as an application makes it: a fresh VmFtp2, Connect (AUTH TLS for a server that
// requires it, the test root trusted process-wide), GetFile, Disconnect.
bool vmFtp2GetFile(const BenchServer &s, const char *remote, const std::string &local)
{
    static bool rootsActive = false;
    if (s.tls && !rootsActive) {
        static VmTrustedRoots roots;
        roots.put_TrustSystemCaRoots(false);
        rootsActive = roots.LoadCaCertsPem((nettest::testPkiDir() + "/ca.crt").c_str()) && roots.Activate();
        if (!rootsActive)
            return false;
    }
    VmFtp2 ftp;
    ftp.put_Hostname("localhost");
    ftp.put_Port(s.port);
    ftp.put_Username(kFtpUser);
    ftp.put_Password(kFtpPassword);
    if (s.tls) {
        ftp.put_AuthTls(true);
        // The servers' session reuse: the data connections resume the control session (TLS 1.2).
        ftp.put_SslProtocol("TLS 1.2");
        if (*benchCipher().ours)
            ftp.put_SslAllowedCiphers(benchCipher().ours);
    }
    bool ok = ftp.Connect() && ftp.GetFile(remote, local.c_str());
    if (!ok)
        printf("%s\n", ftp.lastErrorText());
    ftp.Disconnect();
    return ok;
}

// One run of each contender per round, the order rotated round by round so that each one
// sees every position (and so the same machine load).
// VELMORA_FTPBENCH_ONLY=i (0 the engine, 1 curl, 2 lftp, 3 VmFtp2) runs one contender alone,
// for a profile of that one; the others are then reported with no times.
bool contenderRuns(size_t which)
{
    const char *e = getenv("VELMORA_FTPBENCH_ONLY");
    return !e || !*e || (size_t)atoi(e) == which;
}

// CPU seconds (user and system) of this process and of the children it has waited for: a
// contender in this process is counted by the first, a tool run by system() by the second.
double cpuSeconds()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage u;
        if (getrusage(who, &u) == 0)
            total += u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// The median CPU seconds of each contender that ran.
void reportCpu(const char *what, const std::vector<const char *> &names, std::vector<std::vector<double>> cpu)
{
    printf("%s, CPU seconds (median):", what);
    for (size_t i = 0; i < cpu.size() && i < names.size(); ++i) {
        if (cpu[i].empty())
            continue;
        std::sort(cpu[i].begin(), cpu[i].end());
        printf(" %s %.2f", names[i], cpu[i][cpu[i].size() / 2]);
    }
    printf("\n");
}

// The CPU seconds of the server's sessions during one contender's run: every process under
// the listener, however deep (vsftpd's session does its TLS in a process of its own, whose
// time the listener's reaped-children count never saw), read every 10 ms through the kernel's
// list of each process's children. A process counts with the last time seen, less what it had
// used before the run began.
class ServerCpu {
public:
    explicit ServerCpu(pid_t listener) : m_listener(listener)
    {
        if (listener <= 0)
            return;
        sample(listener, 0, true);
        m_thread = std::thread([this] {
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                sample(m_listener, 0, false);
            }
            struct timespec ts;
            if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
                m_ownSeconds = (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
        });
    }
    ~ServerCpu() { stop(); }
    // The sampling thread's own CPU seconds (counted in this process's), once stopped.
    double ownSeconds() const { return m_ownSeconds; }
    double stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            sample(m_listener, 0, false);
        }
        unsigned long long ticks = 0;
        for (const auto &e : m_last) {
            // A pid seen before the run and again, less than it had then, is a new process
            // that got the number of one that ended: all of its time counts.
            const auto was = m_before.find(e.first);
            ticks += was != m_before.end() && was->second <= e.second ? e.second - was->second : e.second;
        }
        return (double)ticks / (double)sysconf(_SC_CLK_TCK);
    }

private:
    void sample(pid_t pid, int depth, bool before)
    {
        std::istringstream children(readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                                             "/children"));
        long child = 0;
        while (depth < 4 && children >> child) {
            unsigned long long t = 0;
            if (ticksOf((pid_t)child, t)) {
                m_last[(pid_t)child] = t;
                if (before)
                    m_before[(pid_t)child] = t;
            }
            sample((pid_t)child, depth + 1, before);
        }
    }
    // utime + stime, the 14th and 15th fields of /proc/pid/stat (the 12th and 13th after the
    // command in parentheses).
    static bool ticksOf(pid_t pid, unsigned long long &t)
    {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        unsigned long long u = 0, k = 0;
        if (close == std::string::npos ||
            sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &u, &k) != 2)
            return false;
        t = u + k;
        return true;
    }
    pid_t m_listener;
    std::map<pid_t, unsigned long long> m_before, m_last;
    std::atomic<bool> m_stop{false};
    double m_ownSeconds = 0;
    std::thread m_thread;
};

void alternate(int rounds, std::vector<std::function<bool()>> &runs, std::vector<std::vector<double>> &times,
               std::vector<std::vector<double>> &cpu, std::vector<std::vector<double>> *serverCpu = nullptr,
               pid_t server = -1)
{
    if (serverCpu)
        serverCpu->assign(runs.size(), std::vector<double>());
    times.assign(runs.size(), std::vector<double>());
    cpu.assign(runs.size(), std::vector<double>());
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < runs.size(); ++k) {
            size_t which = (k + (size_t)round) % runs.size();
            if (!contenderRuns(which))
                continue;
            bool ok = false;
            ServerCpu sessions(serverCpu ? server : -1);
            const double cpu0 = cpuSeconds();
            double t = seconds(runs[which], ok);
            const double serverSeconds = sessions.stop();
            const double cpu1 = cpuSeconds() - sessions.ownSeconds();
            ASSERT_TRUE(ok) << "run " << which << " of round " << round << " failed";
            times[which].push_back(t);
            cpu[which].push_back(cpu1 - cpu0);
            if (serverCpu)
                (*serverCpu)[which].push_back(serverSeconds);
        }
    }
}

void transferRounds(const BenchServer &s)
{
    ShmArea shm(s.root);
    ASSERT_TRUE(shm.ok);
    std::string big = shm.remote + "/big.bin";
    std::string cmd = "head -c 1073741824 /dev/urandom > " + big + " && chown " + kFtpUser + " " + big +
                      " && cp " + big + " " + shm.local + "/src.bin";
    ASSERT_EQ(0, system(cmd.c_str()));
    std::string pki = nettest::testPkiDir();
    std::string curlTls = s.tls ? " --ssl-reqd --cacert " + pki + "/ca.crt --tlsv1.2 --tls-max 1.2" : "";
    if (s.tls && *benchCipher().curl)
        curlTls += std::string(" --ciphers ") + benchCipher().curl;
    std::string url = "ftp://" + std::string(kFtpUser) + ":" + kFtpPassword + "@localhost:" + std::to_string(s.port);
    std::string got = shm.local + "/got.bin", src = shm.local + "/src.bin";
    // Each download is removed once timed, so tmpfs holds at most three copies.
    auto drop = [&](bool ok) {
        unlink(got.c_str());
        return ok;
    };
    std::vector<std::function<bool()>> retr = {
        [&]() {
            Client c;
            nettest::TestRootTrust root;
            return drop(benchLogin(c, s, root) &&
                        c.ftp.downloadToFile("shm/big.bin", got.c_str(), c.tls, c.sp, c.log));
        },
        [&]() {
            std::string out;
            return drop(testcommon::runTool("curl -s" + curlTls + " -o " + got + " " + url + "/shm/big.bin",
                                            nullptr, out, 300) == 0);
        },
        [&]() {
            std::string out;
            return drop(testcommon::runTool(lftpCommand(s, "get shm/big.bin -o " + got), nullptr, out, 300) ==
                        0);
        },
        [&]() { return drop(vmFtp2GetFile(s, "shm/big.bin", got)); }};
    std::vector<std::function<bool()>> stor = {
        [&]() {
            Client c;
            nettest::TestRootTrust root;
            return benchLogin(c, s, root) &&
                   c.ftp.uploadFromLocalFile("shm/up-ours.bin", src.c_str(), c.tls, c.sp, c.log);
        },
        [&]() {
            std::string out;
            return testcommon::runTool("curl -s" + curlTls + " -T " + src + " " + url + "/shm/up-curl.bin", nullptr,
                                       out, 300) == 0;
        },
        [&]() {
            std::string out;
            return testcommon::runTool(lftpCommand(s, "put " + src + " -o shm/up-lftp.bin"), nullptr, out,
                                       300) == 0;
        }};
    int rounds = benchRounds(7);
    std::vector<std::vector<double>> r, w, rc, wc, rs, ws;
    ASSERT_NO_FATAL_FAILURE(alternate(rounds, retr, r, rc, &rs, s.pid));
    const char *mode = s.tls ? "PROT P" : "plain";
    const std::string sessions = std::string(", ") + s.name + "'s sessions";
    printf("1 GiB RETR %s from %s, %d rounds:\n", mode, s.name, rounds);
    report("  engine against curl", r[0], r[1], "curl");
    report("  engine against lftp", r[0], r[2], "lftp");
    report("  VmFtp2 GetFile against curl", r[3], r[1], "curl");
    report("  VmFtp2 GetFile against lftp", r[3], r[2], "lftp");
    reportCpu("  RETR", {"engine", "curl", "lftp", "VmFtp2"}, rc);
    reportCpu(("  RETR" + sessions).c_str(), {"engine", "curl", "lftp", "VmFtp2"}, rs);
    const char *retrOnly = getenv("VELMORA_FTPBENCH_RETR_ONLY");
    if (retrOnly && atoi(retrOnly) == 1)
        return;
    ASSERT_NO_FATAL_FAILURE(alternate(rounds, stor, w, wc, &ws, s.pid));
    printf("1 GiB STOR %s to %s, %d rounds:\n", mode, s.name, rounds);
    report("  against curl", w[0], w[1], "curl");
    report("  against lftp", w[0], w[2], "lftp");
    reportCpu("  STOR", {"engine", "curl", "lftp"}, wc);
    reportCpu(("  STOR" + sessions).c_str(), {"engine", "curl", "lftp"}, ws);
    // The uploads arrived whole.
    struct stat st;
    for (const char *name : {"up-ours.bin", "up-curl.bin", "up-lftp.bin"})
        EXPECT_TRUE(stat((shm.remote + "/" + name).c_str(), &st) == 0 && st.st_size == 1073741824LL) << name;
}

// The tools both contenders beside ours need.
#define NEED_CURL_AND_LFTP()                                                                                           \
    if (!nettest::haveTool("curl") || !nettest::haveTool("lftp"))                                                     \
    VM_SKIP(package) << "curl and lftp are needed"

void vsftpdRounds(int kind)
{
    Vsftpd &v = Vsftpd::get(kind);
    if (!v.ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here";
    NEED_CURL_AND_LFTP();
    transferRounds(benchServer(v, kind));
}

TEST(FtpBench, DISABLED_RetrStorPlain) { vsftpdRounds(0); }

TEST(FtpBench, DISABLED_RetrStorProtP) { vsftpdRounds(1); }

// The rounds against a server run from a tree unpacked beside the build trees.
template <class Server>
void unpackedServerRounds(Server &p)
{
    if (p.tree.empty())
        VM_SKIP(package) << p.why;
    if (!p.ready)
        VM_SKIP_FOR(p.why);
    NEED_CURL_AND_LFTP();
    transferRounds(benchServer(p));
}

// The same rounds with AUTH TLS against proftpd's mod_tls, which encrypts in the session
// process itself; vsftpd hands each 64 KiB of the file to a separate SSL process and waits
// for its answer before it reads the next.
TEST(FtpBench, DISABLED_RetrStorProtPProftpd) { unpackedServerRounds(Proftpd::get(true)); }

// Pure-FTPd encrypts in its session process too, without proftpd's system calls around
// each record.
TEST(FtpBench, DISABLED_RetrStorProtPPureftpd) { unpackedServerRounds(PureFtpd::get()); }

// LIST of a directory of 100,000 files: ours fetches and parses it (login and CWD included),
// curl fetches the raw listing, lftp shows it with "cls -l" (which parses it).
TEST(FtpBench, DISABLED_List100k)
{
    Vsftpd &v = Vsftpd::get(0);
    if (!v.ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here";
    NEED_CURL_AND_LFTP();
    ShmArea shm(v.root);
    ASSERT_TRUE(shm.ok);
    std::string many = shm.remote + "/list100k";
    std::string cmd = "/usr/bin/python3 -c \"import os,sys\nd=sys.argv[1]\nos.mkdir(d)\n"
                      "for i in range(100000):\n open('%s/file number %06d.dat' % (d, i), 'w').close()\" " +
                      many + " && chown -R " + kFtpUser + " " + many;
    ASSERT_EQ(0, system(cmd.c_str()));
    std::string url = "ftp://" + std::string(kFtpUser) + ":" + kFtpPassword + "@127.0.0.1:" + std::to_string(v.port);
    std::vector<std::function<bool()>> runs = {
        [&]() {
            Client c;
            std::string why;
            if (!vsftpdLogin(c, 0, why) || !c.ftp.changeWorkingDirUtf8("shm/list100k", true, c.sp, c.log))
                return false;
            bool allowMlsd = true;
            StringBuffer text;
            return c.ftp.fetchDirListing("*", allowMlsd, c.tls, true, text, false, c.sp, c.log) &&
                   c.ftp.m_dir.size() == 100000 && c.ftp.m_dir.dirHashLookup("file number 099999.dat") >= 0;
        },
        [&]() {
            std::string out;
            return testcommon::runTool("curl -s -o " + shm.local + "/curl.txt " + url + "/shm/list100k/", nullptr, out,
                                       120) == 0;
        },
        [&]() {
            std::string out;
            return testcommon::runTool(lftpCommand(benchServer(v, 0), "set ftp:use-mlsd no; cls -l shm/list100k/") + " > " +
                                           shm.local + "/lftp.txt",
                                       nullptr, out, 300) == 0;
        }};
    std::vector<std::vector<double>> t, cpu;
    int rounds = benchRounds(7);
    ASSERT_NO_FATAL_FAILURE(alternate(rounds, runs, t, cpu));
    printf("LIST of 100,000 files, %d rounds:\n", rounds);
    report("  against curl's raw fetch", t[0], t[1], "curl");
    report("  against lftp cls -l", t[0], t[2], "lftp");
    // The peers saw the whole directory too.
    std::string curlText = readFile(shm.local + "/curl.txt"), lftpText = readFile(shm.local + "/lftp.txt");
    EXPECT_EQ(100000, std::count(curlText.begin(), curlText.end(), '\n'));
    EXPECT_EQ(100000, std::count(lftpText.begin(), lftpText.end(), '\n'));
}

TEST(FtpBench, DISABLED_ParseAndLookup100k)
{
    StringBuffer text;
    for (int i = 0; i < 100000; ++i) {
        char line[160];
        snprintf(line, sizeof line, "-rw-r--r--    1 owner    group    %10d Jan %2d 09:%02d file number %d.txt\r\n",
                 i * 7, 1 + i % 28, i % 60, i);
        text.append(line);
    }
    // The names looked up, formatted before the clock starts.
    std::vector<std::string> names;
    for (int i = 0; i < 100000; ++i)
        names.push_back("file number " + std::to_string(i) + ".txt");
    std::vector<double> parse, lookup, fileLookup;
    for (int round = 0; round < 7; ++round) {
        FtpDirListing dir;
        LogNull log;
        auto t0 = std::chrono::steady_clock::now();
        dir.testParse(text, "*", false, log);
        auto t1 = std::chrono::steady_clock::now();
        int found = 0;
        for (int i = 0; i < 100000; ++i)
            found += dir.dirHashLookup(names[(size_t)i].c_str()) >= 0;
        auto t2 = std::chrono::steady_clock::now();
        ASSERT_EQ(100000, found);
        // The file lookup of the tree synchronisations (findFilenameUtf8) goes through the
        // same hash: no scan of the listing per name.
        int files = 0;
        for (int i = 0; i < 100000; ++i)
            files += dir.findFilename(names[(size_t)i].c_str(), true) >= 0;
        auto t3 = std::chrono::steady_clock::now();
        ASSERT_EQ(100000, files);
        fileLookup.push_back(std::chrono::duration<double>(t3 - t2).count() * 1000);
        parse.push_back(std::chrono::duration<double>(t1 - t0).count() * 1000);
        lookup.push_back(std::chrono::duration<double>(t2 - t1).count() * 1000);
    }
    std::sort(parse.begin(), parse.end());
    std::sort(lookup.begin(), lookup.end());
    std::sort(fileLookup.begin(), fileLookup.end());
    printf("parse 100000 Unix lines: best %.1f ms, median %.1f ms; 100000 lookups: best %.1f ms (%.1f%% of the "
           "parse); 100000 findFilename: best %.1f ms\n",
           parse[0], parse[3], lookup[0], 100.0 * lookup[0] / parse[0], fileLookup[0]);
}

} // namespace
