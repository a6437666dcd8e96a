// S3_UploadFile of 1 GiB under Signature Version 4 (the file hashed, then the PUT streamed)
// against `openssl dgst -sha256` of the same file followed by `curl --aws-sigv4 ... -T` with
// that hash, both to one s3rver 5 on loopback (npm @20minutes/s3rver in $VM_S3RVER_DIR or
// $HOME/s3rver5), in alternating rounds. The server runs in a private mount namespace whose
// /etc/hosts maps s3.test and bkt.s3.test to 127.0.0.1. With VELMORA_BENCH_QUICK set the
// file is 64 MiB. Skipped when node, the server, curl or the namespace is missing.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "BenchNet.h"
#include "BenchRounds.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"

using namespace velmora;

namespace {

// Server's constructor builds the whole environment in order (temporary directory, hosts mapping,
// input file, node process), and s3Upload then times both clients against it. A setup failure
// travels as text in why and becomes a skipped benchmark. Both uploads read one file and write
// separate keys in the same bucket. The size comes from one function, so the file written and the
// megabytes behind the speeds agree.
long long fileSize() { return benchnet::transferFileSize(); }

std::string serverDir()
{
    // An empty variable counts as unset. With only HOME=/home/u set, the result is
    // /home/u/s3rver5.
    const char *d = getenv("VM_S3RVER_DIR");
    if (d && *d)
        return d;
    const char *h = getenv("HOME");
    return std::string(h ? h : "/root") + "/s3rver5";
}

// The constructor reports failure through why and returns early, so check why before using port or
// file. The destructor copes with each stage: pid is -1 until the fork and dir is empty until the
// directory exists.
struct Server {
    std::string dir, file, why;
    int port = 0;
    pid_t pid = -1;
    Server()
    {
        std::string mod = serverDir() + "/node_modules/@20minutes/s3rver";
        char tmpl[] = "/tmp/vm_s3bench_XXXXXX";
        // mkdtemp stands last so that no directory is made when a check fails. It writes the final
        // name into tmpl, which therefore has to be a writable array.
        if (access(mod.c_str(), R_OK) != 0 || system("command -v node curl openssl > /dev/null") != 0 ||
            !mkdtemp(tmpl)) {
            why = "node, curl, openssl or s3rver is missing";
            return;
        }
        dir = tmpl;
        std::ifstream in("/etc/hosts");
        std::stringstream hosts;
        hosts << in.rdbuf() << "\n127.0.0.1 s3.test bkt.s3.test\n";
        std::ofstream(dir + "/hosts") << hosts.str();
        // The recursive MS_PRIVATE has to precede the bind mount, or a shared root would pass the
        // changed /etc/hosts on to the host's namespace. Processes started later, curl included,
        // inherit this namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount((dir + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
            why = "no private mount namespace";
            return;
        }
        file = dir + "/upload.bin";
        benchnet::writePatternFile(file, fileSize());
        std::ofstream(dir + "/run.js")
            << "const S3rver = require(process.argv[2]);\n"
               "new S3rver({address: '127.0.0.1', port: +process.argv[3], directory: process.argv[4],\n"
               "  serviceEndpoint: 'test', silent: true, allowMismatchedSignatures: true,\n"
               "  configureBuckets: [{name: 'bkt'}]}).run();\n";
        mkdir((dir + "/store").c_str(), 0700);
        port = benchnet::freePort();
        pid = fork();
        if (pid == 0) {
            int nul = open("/dev/null", O_RDWR);
            dup2(nul, 1);
            dup2(nul, 2);
            execlp("node", "node", (dir + "/run.js").c_str(), mod.c_str(), std::to_string(port).c_str(),
                   (dir + "/store").c_str(), (char *)nullptr);
            // Reached only if exec fails; _exit skips the exit handlers and stdio buffers copied
            // from the parent.
            _exit(127);
        }
        // At 50 ms a try, 300 tries sleep for about 15 seconds at most.
        for (int i = 0; i < 300 && !benchnet::connects(port); ++i)
            usleep(50000);
        if (!benchnet::connects(port))
            why = "s3rver did not start";
    }
    ~Server()
    {
        // The guard matters because kill with pid -1 would signal every process this one may
        // signal.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty())
            system(("rm -rf " + dir).c_str());
    }
};

void s3Upload(benchmark::State &state)
{
    Server s;
    if (!s.why.empty()) {
        state.SkipWithError(s.why.c_str());
        return;
    }
    _clsOwner own(ClsHttp::createNewCls());
    ClsHttp *h = (ClsHttp *)own.m_obj;
    XString v;
    v.setFromUtf8("S3RVER");
    h->put_AwsAccessKey(v);
    h->put_AwsSecretKey(v);
    v.setFromUtf8(("s3.test:" + std::to_string(s.port)).c_str());
    h->put_AwsEndpoint(v);
    h->put_S3Ssl(false);
    XString path, ct, bucket, key;
    path.setFromUtf8(s.file.c_str());
    ct.setFromUtf8("application/octet-stream");
    bucket.setFromUtf8("bkt");
    key.setFromUtf8("ours.bin");
    // The hash is computed inside the command, so its time counts for the peer. With -f, curl
    // exits non-zero on an HTTP error and the round fails.
    const std::string curl = "h=$(openssl dgst -sha256 -r " + s.file +
                             " | cut -d' ' -f1) && curl -s -f -o /dev/null --aws-sigv4 'aws:amz:us-east-1:s3' "
                             "--user S3RVER:S3RVER -H \"x-amz-content-sha256: $h\" -T " +
                             s.file + " http://s3.test:" + std::to_string(s.port) + "/bkt/peer.bin";
    const double mb = (double)fileSize() / 1e6;
    BenchRounds br;
    for (auto _ : state) {
        bool ok = br.round(
            state, mb,
            [&] {
                auto t0 = std::chrono::steady_clock::now();
                return h->S3_UploadFile(path, ct, bucket, key, nullptr) ? BenchRounds::seconds(t0) : -1.0;
            },
            [&] {
                auto t0 = std::chrono::steady_clock::now();
                return system(curl.c_str()) == 0 ? BenchRounds::seconds(t0) : -1.0;
            });
        if (!ok)
            return;
    }
    br.report(state, "openssl dgst + curl --aws-sigv4");
}

} // namespace

// Real time is used because the peer's work happens in child processes, which this process's CPU
// time would miss.
BENCHMARK(s3Upload)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();
