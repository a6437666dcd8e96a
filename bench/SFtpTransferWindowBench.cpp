// SFTP uploads to servers whose SSH windows are small (tests/sftp/SftpWindowServers.h):
// tinysshd started per connection as its systemd socket unit starts it (the socket as its
// standard input and output, Nagle left on) with OpenSSH's sftp-server, dropbear with OpenSSH's
// sftp-server, and proftpd's mod_sftp (unpacked beside the build tree by
// scripts/install-unpacked-peers.sh). Ours: the public VmSFtp::UploadFileByName on one session
// kept for all rounds; the peer: OpenSSH's `sftp -b` with `put`, a process per round (its time
// includes its start and login). Rounds alternate (BenchRounds.h). Files between tmpfs
// directories; VELMORA_SFTP_WINDOW_MB MiB (default 100). Needs root (the servers' user).
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/common/LoopbackPort.h"
#include "../tests/sftp/SftpWindowServers.h"
#include "BenchRounds.h"
#include "api/VmString.h"
#include "sftp/VmSFtp.h"
#include "ssh/VmSshKey.h"

namespace {

const std::string kDir = "/dev/shm/vmsftp_window";

long long fileBytes() { return envMegabytes("VELMORA_SFTP_WINDOW_MB", 100); }

// The client key, the source file and the directory the servers write into, made once.
bool prepare()
{
    static bool done = false, ok = false;
    if (done)
        return ok;
    done = true;
    ok = benchShell("rm -rf " + kDir + " && mkdir -p " + kDir + "/up && ssh-keygen -q -t ed25519 -N '' -f " + kDir +
                    "/client && head -c " + std::to_string(fileBytes()) + " /dev/urandom > " + kDir +
                    "/src && chmod 644 " + kDir + "/src") &&
         sftpwin::prepareUser(kDir + "/client.pub") &&
         benchShell(std::string("chown ") + sftpwin::kUser + " " + kDir + "/up");
    return ok;
}

struct Cleanup {
    ~Cleanup() { benchShell("rm -rf " + kDir); }
} g_cleanup;

std::string proftpdTree()
{
    // build/bench/bench/bench_X -> build/proftpd, as the tests look beside their build tree.
    for (const char *p : {"build/proftpd", "../proftpd", "../../proftpd"}) {
        const std::string t = p;
        if (access((t + "/usr/sbin/proftpd").c_str(), X_OK) == 0)
            return t;
    }
    return "build/proftpd";
}

void uploadRounds(benchmark::State &state, sftpwin::Server kind)
{
    if (!prepare()) {
        state.SkipWithError("the files or the user could not be made");
        return;
    }
    char cwd[4096];
    std::string tree = proftpdTree();
    if (tree[0] != '/' && getcwd(cwd, sizeof cwd))
        tree = std::string(cwd) + "/" + tree;
    sftpwin::WindowServer server(kind, kDir + "/" + sftpwin::serverName(kind), vmtest::freeLoopbackPort(),
                                 kDir + "/client.pub", tree);
    if (!server.ready) {
        state.SkipWithError(server.why.c_str());
        return;
    }
    VmSFtp sftp;
    VmSshKey key;
    VmString text;
    if (!key.LoadText((kDir + "/client").c_str(), text) || !key.FromOpenSshPrivateKey(text.getString()) ||
        !sftp.Connect("127.0.0.1", server.port) || !sftp.AuthenticatePk(sftpwin::kUser, key) ||
        !sftp.InitializeSftp()) {
        state.SkipWithError("our login failed");
        fprintf(stderr, "%s\n", sftp.lastErrorText());
        return;
    }
    const std::string batch = kDir + "/batch";
    FILE *f = fopen(batch.c_str(), "w");
    if (!f) {
        state.SkipWithError("no batch file");
        return;
    }
    fprintf(f, "put %s/src %s/up/peer\n", kDir.c_str(), kDir.c_str());
    fclose(f);
    const std::string cmd = "sftp -q -b " + batch + " -i " + kDir +
                            "/client -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
                            " -P " + std::to_string(server.port) + " " + sftpwin::kUser + "@127.0.0.1 >/dev/null 2>&1";
    const std::string remote = kDir + "/up/ours", local = kDir + "/src";
    const double mb = (double)fileBytes() / 1e6;
    BenchRounds r;
    for (auto _ : state) {
        if (!r.round(
                state, mb, [&] { return timedRun([&] { return sftp.UploadFileByName(remote.c_str(), local.c_str()); }); },
                [&] { return timedRun([&] { return system(cmd.c_str()) == 0; }); })) {
            fprintf(stderr, "%s\n", sftp.lastErrorText());
            return;
        }
        if (getenv("VELMORA_BENCH_ROUNDS"))
            fprintf(stderr, "%s round %zu: ours %.2f s, sftp %.2f s\n", sftpwin::serverName(kind), r.ratios.size(),
                    mb / r.ours.back(), mb / r.theirs.back());
    }
    r.report(state, "sftp");
}

void BM_UploadWindow_tinysshd_vs_sftp(benchmark::State &s) { uploadRounds(s, sftpwin::Server::tinysshd); }
void BM_UploadWindow_dropbear_vs_sftp(benchmark::State &s) { uploadRounds(s, sftpwin::Server::dropbear); }
void BM_UploadWindow_proftpd_vs_sftp(benchmark::State &s) { uploadRounds(s, sftpwin::Server::proftpd); }

} // namespace

BENCHMARK(BM_UploadWindow_tinysshd_vs_sftp)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_UploadWindow_dropbear_vs_sftp)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_UploadWindow_proftpd_vs_sftp)->Unit(benchmark::kMillisecond)->Iterations(7);
