// SFTP transfers end to end over loopback against an sshd started here (internal-sftp,
// ed25519 keys), between tmpfs directories, compression off: ClsSFtp's DownloadFileByName and
// UploadFileByName against OpenSSH's `sftp -b` (get / put) on the same sshd, rounds
// alternating, for chacha20-poly1305 and for aes128-ctr with hmac-sha2-256 (the ciphers and
// MACs both sides can use). The file is VELMORA_SFTP_BENCH_MB MiB (default 256; the issue's
// figure is 1024). CPU seconds per run are given beside the speeds (ours: this process; the
// peer's: the sftp and ssh children). sftp's time includes its start and login; ours and
// libssh2's do not (one session for all rounds).
//
// With libssh2-1-dev installed: the same against libssh2 (aes128-ctr + hmac-sha2-256 only;
// libssh2 1.10 has no chacha20-poly1305), libssh2_sftp_read / libssh2_sftp_write with
// 256 KiB buffers, which it pipelines.
//
// Trees: a folder of VELMORA_SFTP_TREE_FILES (default 2000) files of 4 KiB, SyncTreeUpload /
// SyncTreeDownload in mode 0 against libssh2 (one file after another on one session: open,
// write or read, close) and against `sftp put -r` / `get -r`, aes128-ctr + hmac-sha2-256.
// The sshd allows only curve25519-sha256 as key exchange, so every client uses the same.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#ifdef VELMORA_BENCH_LIBSSH2
#include <libssh2.h>
#include <libssh2_sftp.h>
#endif
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "BenchRounds.h"
#include "SshBenchServer.h"
#include "foundation/XString.h"
#include "sftp/ClsSFtp.h"
#include "ssh/ClsSshKey.h"

namespace {

// A BM_ function picks direction, cipher and peer, then calls loop, loopTree or loopLibssh2. These
// start the shared sshd and make the test files on first use, log in, and hand rounds a lambda
// that runs the peer once. rounds alternates the two sides, keeping speeds in BenchRounds and CPU
// seconds in two vectors. The server and files are function-local statics shared by the benchmarks
// of one process, while logins are made anew for each benchmark run. Everything on disk lives
// under kDir.
const char *const kUser = "pxbench";
const std::string kDir = "/dev/shm/vmsftp_bench";

// VELMORA_SFTP_BENCH_PEER_CPU=N: sshd (and its sessions) and the `sftp` client run on core N,
// this process stays where it was started (taskset -c M): one core for our client, one for
// the server side and the command-line peer.
const char *peerCpu()
{
    // An empty value counts as unset, so no pinning takes place.
    const char *v = getenv("VELMORA_SFTP_BENCH_PEER_CPU");
    return v && *v ? v : nullptr;
}

SshBenchServer &startServer();

SshBenchServer &server()
{
    static SshBenchServer &s = startServer();
    static bool pinned = false;
    // Pinning happens once, before any client connects through server(), because processes that
    // sshd forks inherit its affinity while those already running would keep their own.
    if (!pinned && s.pid > 0 && peerCpu()) {
        pinned = true;
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(atoi(peerCpu()), &set);
        sched_setaffinity(s.pid, sizeof set, &set);
    }
    return s;
}

SshBenchServer &startServer()
{
    // The closing shell command makes the client key, installs its public half and creates the
    // user if it is missing. The password field '*' matches no password, yet is not the '!' that
    // sshd takes for a locked account, so key login still works. StrictModes is off because
    // /dev/shm is writable by everyone and sshd would otherwise reject a key file below it.
    static SshBenchServer s(kDir + "/sshd", {"ed25519"},
                            "AuthorizedKeysFile " + kDir + "/sshd/authorized_keys\nStrictModes no\n"
                            "PasswordAuthentication no\nSubsystem sftp internal-sftp\nCompression no\n"
                            "Ciphers chacha20-poly1305@openssh.com,aes128-ctr\nMACs hmac-sha2-256\n"
                            "KexAlgorithms curve25519-sha256\n",
                            "ssh-keygen -q -t ed25519 -N '' -f " + kDir + "/sshd/client && cp " + kDir +
                                "/sshd/client.pub " + kDir + "/sshd/authorized_keys && chmod 644 " + kDir +
                                "/sshd/authorized_keys && (id " + kUser + " >/dev/null 2>&1 || useradd -m -s /bin/sh " +
                                kUser + ") && usermod -p '*' " + kUser);
    return s;
}

// The value is used as bytes: 256 MiB is 268435456 bytes, which enters the speeds as 268.4 MB.
long long fileBytes() { return envMegabytes("VELMORA_SFTP_BENCH_MB", 256); }

// Removes the tmpfs files at exit.
struct FilesGuard {
    ~FilesGuard() { benchShell("rm -rf " + kDir); }
};

// The source file in the served tmpfs directory, made once.
bool prepareFiles()
{
    static bool done = false, ok = false;
    // Callers evaluate server() first, so this guard is constructed after the sshd object and
    // destroyed before it: the files go first, then the server.
    static FilesGuard guard;
    if (done)
        return ok;
    // Set before the attempt, so a failure is remembered and later benchmarks skip at once instead
    // of trying again.
    done = true;
    // The open modes are needed because the sftp session runs as kUser, who has to read src and
    // create the uploaded files in this directory.
    ok = benchShell("mkdir -p " + kDir + "/files && chmod 777 " + kDir + "/files && head -c " +
                    std::to_string(fileBytes()) + " /dev/urandom > " + kDir + "/files/src && chmod 666 " + kDir +
                    "/files/src");
    return ok;
}

int treeFiles()
{
    // atoi gives 0 for text that is no number, so such values, like zero and negative ones, fall
    // back to 2000.
    const char *v = getenv("VELMORA_SFTP_TREE_FILES");
    return v && atoi(v) > 0 ? atoi(v) : 2000;
}
// In units of 10^6 bytes: 2000 files make 8.192 MB.
double treeMb() { return treeFiles() * 4096.0 / 1e6; }
// Depends on kDir being initialised first, which holds because kDir is defined earlier in this
// file.
const std::string kTreeSrc = kDir + "/tree/src";

// The tree of small files, made once.
bool prepareTree()
{
    static bool done = false, ok = false;
    if (done)
        return ok;
    done = true;
    // Called even though the tree copies do not read the large file: it also sets up the guard
    // that removes kDir at exit.
    if (!prepareFiles())
        return false;
    // One random stream is cut into 4096-byte pieces named f000000.bin, f000001.bin and so on. The
    // LL suffix keeps the product in 64 bits: 600000 files would need 2457600000 bytes, more than
    // an int holds.
    ok = benchShell("mkdir -p " + kTreeSrc + " && chmod 777 " + kDir + "/tree && cd " + kTreeSrc + " && head -c " +
                    std::to_string(treeFiles() * 4096LL) +
                    " /dev/urandom | split -b 4096 -a 6 -d --additional-suffix=.bin - f && chmod -R a+rwX " + kDir +
                    "/tree");
    return ok;
}

// An empty directory for one run's copy of the tree.
std::string freshTreeDir(const char *who)
{
    const std::string d = kDir + "/tree/" + who;
    // Clearing the directory makes every round create all its files instead of meeting the
    // previous round's copies. Mode 777 lets kUser write here during uploads.
    benchShell("rm -rf " + d + " && mkdir -p " + d + " && chmod 777 " + d);
    return d;
}

double cpuSelf()
{
    // User plus system time over all threads of this process. The libssh2 runs use it too, since
    // that library works inside this process.
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double cpuChildren()
{
    // RUSAGE_CHILDREN counts only children that have ended and been waited for. system() waits for
    // its shell, so the difference around one call covers that command, while the running sshd
    // stays out of it.
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One logged-in session that serves all rounds of a benchmark. Check ok before calling run or
// runTree, since the constructor reports failure only there.
struct Ours {
    velmora::ClsSFtp *s = velmora::ClsSFtp::createNewCls();
    bool ok = false;
    explicit Ours(const char *cipher)
    {
        velmora::XString c, host, user, keyText;
        c.setFromUtf8(cipher);
        // Has to come before Connect, because the cipher is settled during the SSH handshake.
        s->put_ForceCipher(c);
        s->put_EnableCompression(false);
        host.setFromUtf8("127.0.0.1");
        user.setFromUtf8(kUser);
        velmora::ClsSshKey *key = velmora::ClsSshKey::createNewCls();
        FILE *f = fopen((kDir + "/sshd/client").c_str(), "rb");
        std::string text;
        if (f) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                text.append(buf, n);
            fclose(f);
        }
        keyText.setFromUtf8(text.c_str());
        // The order follows the protocol: transport first, then user authentication, then the SFTP
        // channel. The chain stops at the first failure and leaves ok false.
        ok = key->FromOpenSshPrivateKey(keyText) && s->Connect(host, server().port, nullptr) &&
             s->AuthenticatePk(user, *key, nullptr) && s->InitializeSftp(nullptr);
        key->deleteSelf();
    }
    ~Ours() { s->deleteSelf(); }
    double runTree(bool download, double &cpu)
    {
        // Made before the CPU reading and the timer start, so clearing the old copy costs neither.
        const std::string to = freshTreeDir("ours");
        velmora::XString remote, local;
        remote.setFromUtf8(download ? kTreeSrc.c_str() : to.c_str());
        local.setFromUtf8(download ? to.c_str() : kTreeSrc.c_str());
        const double c0 = cpuSelf();
        const double t = timedRun([&] {
            // The two tree calls take their paths in opposite order: remote first for the
            // download, local first for the upload.
            return download ? s->SyncTreeDownload(remote, local, 0, true, nullptr)
                            : s->SyncTreeUpload(local, remote, 0, true, nullptr);
        });
        cpu = cpuSelf() - c0;
        return t;
    }
    double run(bool download, double &cpu)
    {
        velmora::XString remote, local;
        // Client and server share one machine, so files/src serves as the remote source of a
        // download and the local source of an upload. The targets are named per client so that the
        // sides do not overwrite each other.
        remote.setFromUtf8((kDir + (download ? "/files/src" : "/files/up_ours")).c_str());
        local.setFromUtf8((kDir + (download ? "/files/down_ours" : "/files/src")).c_str());
        const double c0 = cpuSelf();
        const double t = timedRun([&] {
            // Unlike the tree calls, both of these take the remote path first.
            return download ? s->DownloadFileByName(remote, local, nullptr) : s->UploadFileByName(remote, local, nullptr);
        });
        cpu = cpuSelf() - c0;
        return t;
    }
};

// Runs one sftp process and returns its time, or -1 if the batch file cannot be written; in that
// case cpu is left as the caller set it.
double peerRun(bool download, const char *cipher, const char *mac, double &cpu, bool tree = false)
{
    const std::string batch = kDir + "/batch";
    FILE *f = fopen(batch.c_str(), "w");
    if (!f)
        return -1;
    if (tree) {
        // The copy goes into a fresh directory as "src".
        const std::string to = freshTreeDir("peer");
        if (download)
            fprintf(f, "get -r %s %s/\n", kTreeSrc.c_str(), to.c_str());
        else
            fprintf(f, "put -r %s %s/\n", kTreeSrc.c_str(), to.c_str());
    } else if (download) {
        fprintf(f, "get %s/files/src %s/files/down_peer\n", kDir.c_str(), kDir.c_str());
    } else {
        fprintf(f, "put %s/files/src %s/files/up_peer\n", kDir.c_str(), kDir.c_str());
    }
    // Closing flushes the command to disk before sftp opens the batch file.
    fclose(f);
    // With -b, sftp asks nothing and exits non-zero when a transfer fails, which the check on
    // system() relies on. A null mac adds no option: chacha20-poly1305 authenticates its own
    // packets, so no separate MAC is used.
    const std::string cmd = (peerCpu() ? std::string("taskset -c ") + peerCpu() + " " : std::string()) +
                            "sftp -q -b " + batch + " -c " + cipher + (mac ? std::string(" -o MACs=") + mac : "") +
                            " -i " + kDir + "/sshd/client -o BatchMode=yes -o StrictHostKeyChecking=no"
                            " -o UserKnownHostsFile=/dev/null -o Compression=no -P " +
                            std::to_string(server().port) + " " + kUser + "@127.0.0.1 >/dev/null 2>&1";
    const double c0 = cpuChildren();
    const double t = timedRun([&] { return system(cmd.c_str()) == 0; });
    cpu = cpuChildren() - c0;
    return t;
}

// Rounds of ours against peer(cpu) (seconds of one run, its CPU seconds in cpu).
template <class PeerRun>
void rounds(benchmark::State &state, bool download, Ours &ours, const char *peerName, PeerRun &&peer,
            bool tree = false)
{
    const double mb = tree ? treeMb() : (double)fileBytes() / 1e6;
    BenchRounds r;
    // Inside this function the vector peerCpu hides the function of the same name.
    std::vector<double> ourCpu, peerCpu;
    for (auto _ : state) {
        // Reset each round, so a run that fails before measuring records 0 and not the previous
        // round's figure.
        double co = 0, cp = 0;
        // A failed round ends the benchmark without a report.
        if (!r.round(
                state, mb,
                [&] {
                    const double t = tree ? ours.runTree(download, co) : ours.run(download, co);
                    ourCpu.push_back(co);
                    return t;
                },
                [&] {
                    const double t = peer(cp);
                    peerCpu.push_back(cp);
                    return t;
                }))
            return;
        // Optional trace of single rounds on stderr. It stands after the failure check, so the
        // back() calls read the round just finished.
        if (getenv("VELMORA_BENCH_ROUNDS"))
            fprintf(stderr, "round %zu: ours %.0f MB/s %.2f CPU s, %s %.0f MB/s %.2f CPU s\n", r.ratios.size(),
                    r.ours.back(), co, peerName, r.theirs.back(), cp);
    }
    r.report(state, peerName);
    state.counters["velmora_cpu_s"] = BenchRounds::median(ourCpu);
    state.counters[std::string(peerName) + "_cpu_s"] = BenchRounds::median(peerCpu);
}

void loop(benchmark::State &state, bool download, const char *cipher, const char *mac)
{
    // The server is checked first, so no files are written when sshd is not up.
    if (!server().ready || !prepareFiles()) {
        state.SkipWithError("sshd or the files did not start");
        return;
    }
    Ours ours(cipher);
    if (!ours.ok) {
        state.SkipWithError("our login failed");
        return;
    }
    rounds(state, download, ours, "sftp", [&](double &cpu) { return peerRun(download, cipher, mac, cpu); });
}

void loopTree(benchmark::State &state, bool download)
{
    if (!server().ready || !prepareTree()) {
        state.SkipWithError("sshd or the files did not start");
        return;
    }
    Ours ours("aes128-ctr");
    if (!ours.ok) {
        state.SkipWithError("our login failed");
        return;
    }
    // The tree flag is passed twice and both have to agree: the inner one selects peerRun's
    // recursive command, the outer one selects runTree and the tree's size in megabytes.
    rounds(
        state, download, ours, "sftp",
        [&](double &cpu) { return peerRun(download, "aes128-ctr", "hmac-sha2-256", cpu, true); }, true);
}

void BM_TreeDownload_aes128ctr_vs_sftp(benchmark::State &s) { loopTree(s, true); }
void BM_TreeUpload_aes128ctr_vs_sftp(benchmark::State &s) { loopTree(s, false); }

void BM_Download_chacha20_vs_sftp(benchmark::State &s) { loop(s, true, "chacha20-poly1305@openssh.com", nullptr); }
void BM_Upload_chacha20_vs_sftp(benchmark::State &s) { loop(s, false, "chacha20-poly1305@openssh.com", nullptr); }
void BM_Download_aes128ctr_vs_sftp(benchmark::State &s) { loop(s, true, "aes128-ctr", "hmac-sha2-256"); }
void BM_Upload_aes128ctr_vs_sftp(benchmark::State &s) { loop(s, false, "aes128-ctr", "hmac-sha2-256"); }

#ifdef VELMORA_BENCH_LIBSSH2
// One libssh2 session (aes128-ctr, hmac-sha2-256) with its SFTP layer, kept for all rounds.
struct Libssh2 {
    // The empty defaults tell the destructor what was obtained when the constructor returns early.
    // A non-null sftp means that every step succeeded, and loopLibssh2 tests just that.
    int sock = -1;
    LIBSSH2_SESSION *session = nullptr;
    LIBSSH2_SFTP *sftp = nullptr;
    Libssh2()
    {
        libssh2_init(0);
        sock = benchSshSocket(server().port);
        if (sock < 0)
            return;
        session = libssh2_session_init();
        // Preferences have to be set before the handshake, which sends them to the server. Each
        // list holds one name, so another algorithm cannot be chosen silently. CS is client to
        // server and SC the reverse, so uploads and downloads each depend on their own pair.
        libssh2_session_method_pref(session, LIBSSH2_METHOD_KEX, "curve25519-sha256");
        libssh2_session_method_pref(session, LIBSSH2_METHOD_CRYPT_CS, "aes128-ctr");
        libssh2_session_method_pref(session, LIBSSH2_METHOD_CRYPT_SC, "aes128-ctr");
        libssh2_session_method_pref(session, LIBSSH2_METHOD_MAC_CS, "hmac-sha2-256");
        libssh2_session_method_pref(session, LIBSSH2_METHOD_MAC_SC, "hmac-sha2-256");
        const std::string key = kDir + "/sshd/client";
        if (libssh2_session_handshake(session, sock) != 0 ||
            libssh2_userauth_publickey_fromfile(session, kUser, (key + ".pub").c_str(), key.c_str(), "") != 0)
            return;
        sftp = libssh2_sftp_init(session);
    }
    ~Libssh2()
    {
        // Torn down in reverse order of creation: the SFTP layer needs the session, and the
        // disconnect message still needs the open socket.
        if (sftp)
            libssh2_sftp_shutdown(sftp);
        if (session) {
            libssh2_session_disconnect(session, "bye");
            libssh2_session_free(session);
        }
        if (sock >= 0)
            close(sock);
    }
    bool treeCopy(bool download, const std::string &to);
    // One file: open, read or write through buf until the end, close.
    bool copyFile(bool download, const std::string &remote, const std::string &local, std::vector<char> &buf);
    double run(bool download, double &cpu)
    {
        const std::string remote = kDir + (download ? "/files/src" : "/files/up_libssh2");
        const std::string local = kDir + (download ? "/files/down_libssh2" : "/files/src");
        const double c0 = cpuSelf();
        std::vector<char> buf(256 * 1024);
        const double t = timedRun([&] { return copyFile(download, remote, local, buf); });
        cpu = cpuSelf() - c0;
        return t;
    }
};

// Returns true only when the source was read to its end and every byte was accepted by the other
// side.
bool Libssh2::copyFile(bool download, const std::string &remote, const std::string &local, std::vector<char> &buf)
{
    LIBSSH2_SFTP_HANDLE *h =
        download ? libssh2_sftp_open(sftp, remote.c_str(), LIBSSH2_FXF_READ, 0)
                 : libssh2_sftp_open(sftp, remote.c_str(), LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC,
                                     0644);
    if (!h)
        return false;
    // If the local file cannot be opened, ok is false and the loop is skipped, but control still
    // reaches the close of the remote handle.
    const int fd = download ? open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : open(local.c_str(), O_RDONLY);
    bool ok = fd >= 0;
    while (ok) {
        const ssize_t n = download ? libssh2_sftp_read(h, buf.data(), buf.size()) : read(fd, buf.data(), buf.size());
        // For both the libssh2 and the local read, 0 means end of file and a negative value an
        // error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (download)
            ok = write(fd, buf.data(), (size_t)n) == n;
        // libssh2_sftp_write may accept less than it is given, so the rest is offered again: if
        // 30000 of 262144 bytes are taken, the next call starts at 30000 with 232144 left. An
        // error makes ok false, which ends this loop and the outer one. For downloads the body
        // never runs.
        for (ssize_t at = 0; !download && ok && at < n;) {
            const ssize_t w = libssh2_sftp_write(h, buf.data() + at, (size_t)(n - at));
            ok = w > 0;
            at += w;
        }
    }
    if (fd >= 0)
        close(fd);
    libssh2_sftp_close(h);
    return ok;
}

// The tree one file after another: open, read or write, close; the directory is listed
// first for the download, as a tree copy must.
bool Libssh2::treeCopy(bool download, const std::string &to)
{
    // One buffer serves all files. A 4096-byte file fits in a single read, and a second read then
    // reports its end.
    std::vector<char> buf(64 * 1024);
    std::vector<std::string> names;
    if (download) {
        LIBSSH2_SFTP_HANDLE *d = libssh2_sftp_opendir(sftp, kTreeSrc.c_str());
        if (!d)
            return false;
        char name[512];
        LIBSSH2_SFTP_ATTRIBUTES a;
        // The regular-file test keeps the entries "." and ".." out of the list.
        while (libssh2_sftp_readdir(d, name, sizeof name, &a) > 0)
            if (LIBSSH2_SFTP_S_ISREG(a.permissions))
                names.push_back(name);
        libssh2_sftp_closedir(d);
    } else if (DIR *d = opendir(kTreeSrc.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string &n : names) {
        const std::string src = kTreeSrc + "/" + n, dst = to + "/" + n;
        // copyFile wants the remote path first, so source and destination trade places with the
        // direction. The first failure ends the whole copy.
        if (!copyFile(download, download ? src : dst, download ? dst : src, buf))
            return false;
    }
    return true;
}


void loopLibssh2(benchmark::State &state, bool download, bool tree = false)
{
    if (!server().ready || !(tree ? prepareTree() : prepareFiles())) {
        state.SkipWithError("sshd or the files did not start");
        return;
    }
    Ours ours("aes128-ctr");
    Libssh2 peer;
    if (!ours.ok || !peer.sftp) {
        state.SkipWithError("login failed");
        return;
    }
    rounds(
        state, download, ours, "libssh2",
        [&](double &cpu) {
            // A single file is timed inside run. The tree is timed here instead, because its fresh
            // target directory has to exist before the clock starts.
            if (!tree)
                return peer.run(download, cpu);
            const std::string to = freshTreeDir("libssh2");
            const double c0 = cpuSelf();
            const double t = timedRun([&] { return peer.treeCopy(download, to); });
            cpu = cpuSelf() - c0;
            return t;
        },
        tree);
}

// The two flags are download and tree.
void BM_TreeDownload_aes128ctr_vs_libssh2(benchmark::State &s) { loopLibssh2(s, true, true); }
void BM_TreeUpload_aes128ctr_vs_libssh2(benchmark::State &s) { loopLibssh2(s, false, true); }
void BM_Download_aes128ctr_vs_libssh2(benchmark::State &s) { loopLibssh2(s, true); }
void BM_Upload_aes128ctr_vs_libssh2(benchmark::State &s) { loopLibssh2(s, false); }
#endif

} // namespace

// One iteration is one round of both sides, so seven rounds leave a true middle value for the
// median.
BENCHMARK(BM_TreeUpload_aes128ctr_vs_sftp)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_TreeDownload_aes128ctr_vs_sftp)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_Download_chacha20_vs_sftp)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_Upload_chacha20_vs_sftp)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_Download_aes128ctr_vs_sftp)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_Upload_aes128ctr_vs_sftp)->Unit(benchmark::kMillisecond)->Iterations(7);
#ifdef VELMORA_BENCH_LIBSSH2
BENCHMARK(BM_TreeUpload_aes128ctr_vs_libssh2)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_TreeDownload_aes128ctr_vs_libssh2)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_Download_aes128ctr_vs_libssh2)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_Upload_aes128ctr_vs_libssh2)->Unit(benchmark::kMillisecond)->Iterations(7);
#endif
