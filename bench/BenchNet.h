// Loopback helpers of the network benchmarks: a free TCP port on 127.0.0.1, whether a
// listener accepts there yet, an nginx run over a configuration in a temporary directory, and
// its self-signed certificate as the trusted root.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <string>

#include "../tests/common/LoopbackPort.h"
#include "foundation/XString.h"
#include "pkcs/ClsTrustedRoots.h"

namespace benchnet {

inline int freePort() { return vmtest::freeLoopbackPort(); }

inline bool connects(int port)
{
    int fd = vmtest::connectLoopback(port);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The nginx temporary-file paths inside dir (one line of an http block): nginx would otherwise
// use its compiled-in paths, which an unprivileged run cannot write.
inline std::string nginxTempPaths(const std::string &dir)
{
    return "  client_body_temp_path " + dir + "/tb; proxy_temp_path " + dir + "/tp; fastcgi_temp_path " + dir +
           "/tf; uwsgi_temp_path " + dir + "/tu; scgi_temp_path " + dir + "/ts;\n";
}

// Makes the PEM certificate at path the one trusted root of the process (the benchmark's
// self-signed server); false when it cannot be loaded.
inline bool trustOnly(const std::string &path)
{
    velmora::ClsTrustedRoots *roots = velmora::ClsTrustedRoots::createNewCls();
    velmora::XString p;
    p.setFromUtf8(path.c_str());
    bool trusted = roots && roots->LoadCaCertsPem(p, nullptr) && roots->Activate();
    if (roots)
        roots->decRefCount();
    return trusted;
}

// The size of the transfer benchmarks' file: 1 GiB, or 64 MiB with VELMORA_BENCH_QUICK.
inline long long transferFileSize() { return getenv("VELMORA_BENCH_QUICK") ? (64LL << 20) : (1LL << 30); }

// Writes n bytes (rounded up to whole MiB) of a fixed pattern that gzip cannot squeeze much.
inline void writePatternFile(const std::string &path, long long n)
{
    std::ofstream f(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (char)((i * 2654435761u) >> 13);
    for (long long done = 0; done < n; done += (long long)block.size())
        f.write(block.data(), (std::streamsize)block.size());
}

// A new directory /tmp/<prefix>XXXXXX with a www/ inside for an nginx run; empty when nginx is
// missing or the directory cannot be made.
inline std::string makeNginxDir(const char *prefix)
{
    std::string t = std::string("/tmp/") + prefix + "XXXXXX";
    if (access("/usr/sbin/nginx", X_OK) != 0 || !mkdtemp(&t[0]))
        return std::string();
    chmod(t.c_str(), 0755);
    mkdir((t + "/www").c_str(), 0755);
    return t;
}

// Starts nginx on dir/nginx.conf (prefix dir, errors in dir/error.log); -1 when fork fails.
inline pid_t startNginx(const std::string &dir)
{
    pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/sbin/nginx", "nginx", "-p", dir.c_str(), "-c", (dir + "/nginx.conf").c_str(), "-e",
              (dir + "/error.log").c_str(), (char *)nullptr);
        _exit(127);
    }
    return pid;
}

// Waits up to 4 s until every port given (0 = none) accepts.
inline bool waitUntilListening(int port1, int port2 = 0)
{
    for (int i = 0; i < 200; ++i) {
        if (connects(port1) && (port2 == 0 || connects(port2)))
            return true;
        usleep(20000);
    }
    return false;
}

// Stops the server started by startNginx and removes its directory.
inline void stopAndRemove(pid_t pid, const std::string &dir)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (!dir.empty() && system(("rm -rf '" + dir + "'").c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", dir.c_str());
}

} // namespace benchnet
