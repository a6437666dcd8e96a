// TLS peers of the socket tests: a test PKI made once per test program with openssl (a root
// CA and a server certificate for localhost, 127.0.0.1 and ::1), an openssl s_server process,
// a Python peer run from a script text, and the trust source that trusts the test root alone.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/TestFiles.h"
#include "NetTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "tls/TlsCertValidator.h"

namespace nettest {

// True once a socket listens on the loopback port (read from /proc/net/tcp and tcp6, so no
// connection is made that a peer accepting once would take). With a family, only a listener
// of that family on its loopback or wildcard address counts: the same port number may be held
// by another program's listener of the other family, which must not pass for the peer.
inline bool waitListening(int port, int limitMs = 6000, int family = AF_UNSPEC)
{
    char hex[8];
    snprintf(hex, sizeof hex, ":%04X", port);
    struct Source {
        const char *file;
        int family;
        const char *loopback, *any;
    };
    const Source sources[] = {
        {"/proc/net/tcp", AF_INET, "0100007F", "00000000"},
        {"/proc/net/tcp6", AF_INET6, "00000000000000000000000001000000", "00000000000000000000000000000000"},
    };
    for (int i = 0; i < limitMs / 10; ++i) {
        for (const Source &src : sources) {
            if (family != AF_UNSPEC && family != src.family)
                continue;
            FILE *f = fopen(src.file, "r");
            if (!f)
                continue;
            char line[512];
            bool found = false;
            while (fgets(line, sizeof line, f)) {
                // local_address is the second column, st the fourth ("0A" listening).
                char local[128], remote[128], st[8];
                if (sscanf(line, "%*s %127s %127s %7s", local, remote, st) != 3 || strcmp(st, "0A") != 0)
                    continue;
                const char *at = strstr(local, hex);
                if (!at || strlen(at) != 5)
                    continue;
                std::string addr(local, at - local);
                if (family == AF_UNSPEC || addr == src.loopback || addr == src.any)
                    found = true;
            }
            fclose(f);
            if (found)
                return true;
        }
        usleep(10000);
    }
    return false;
}

// The directory of the test PKI ("" when openssl is missing or failed).
inline const std::string &testPkiDir()
{
    static std::string dir = [] {
        if (!haveTool("openssl"))
            return std::string();
        char tmpl[] = "/tmp/vmtlspki.XXXXXX";
        if (!mkdtemp(tmpl))
            return std::string();
        std::string d = tmpl;
        const std::string cmd =
            "(cd " + d +
            " && openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Test CA' -keyout ca.key -out ca.crt"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
            " && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr"
            " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\\nextendedKeyUsage=serverAuth\\n' > server.ext"
            " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30"
            " -extfile server.ext -out server.crt"
            " && openssl x509 -in ca.crt -outform DER -out ca.der)";
        // Gone when the process that made it exits (its peers read the files when they start);
        // a forked child that exits leaves it alone.
        static struct Remover {
            std::string dir;
            pid_t owner = getpid();
            ~Remover()
            {
                if (dir.empty() || getpid() != owner)
                    return;
                if (DIR *h = opendir(dir.c_str())) {
                    while (struct dirent *e = readdir(h)) {
                        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                            unlink((dir + "/" + e->d_name).c_str());
                    }
                    closedir(h);
                }
                rmdir(dir.c_str());
            }
        } remover;
        remover.dir = d;
        if (system((cmd + " > /dev/null 2>&1").c_str()) != 0)
            return std::string();
        return d;
    }();
    return dir;
}

inline velmora::DataBuffer readDer(const std::string &path)
{
    velmora::DataBuffer out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    unsigned char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, (unsigned)n);
    fclose(f);
    return out;
}

// Trusts the test root only.
struct TestRootTrust {
    TestRootTrust()
    {
        trust.setUseSystemTrust(false);
        velmora::LogNull log;
        trust.addAnchorDer(readDer(testPkiDir() + "/ca.der"), log);
    }
    velmora::TlsDefaultTrust trust;
};

// A child process from a shell command, stopped by PID at scope end.
struct PeerProcess {
    explicit PeerProcess(const std::string &cmd)
    {
        pid = fork();
        if (pid == 0) {
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    ~PeerProcess() { stop(); }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    // Waits up to limitMs for the process to end on its own; its exit status, or -1.
    int wait(int limitMs = 5000)
    {
        for (int i = 0; i < limitMs / 10 && pid > 0; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }
    pid_t pid = -1;
};

// openssl s_server with the test certificate on 127.0.0.1 (or [::1]) at a free port.
struct OpensslServer {
    explicit OpensslServer(const std::string &args, bool ipv6 = false)
        : port(freePort(ipv6 ? AF_INET6 : AF_INET)),
          proc("exec openssl s_server -accept " + std::string(ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port) +
               " -cert " + testPkiDir() + "/server.crt -key " + testPkiDir() + "/server.key -CAfile " + testPkiDir() +
               "/ca.crt " + args + " < /dev/null > /dev/null 2>&1")
    {
        ready = waitListening(port, 6000, ipv6 ? AF_INET6 : AF_INET);
    }
    int port;
    PeerProcess proc;
    bool ready = false;
};

// Debian's python3 running a script (written to a file); the script's first argument is the
// port, then the PKI directory. It should print "ready" once it listens; the output goes to
// outPath.
struct PythonPeer {
    PythonPeer(const std::string &script, bool ipv6 = false)
        : port(freePort(ipv6 ? AF_INET6 : AF_INET)), path(writeScript(script)),
          outPath(path + ".out"),
          proc("exec /usr/bin/python3 " + path + " " + std::to_string(port) + " " + testPkiDir() + " > " + outPath +
               " 2>&1")
    {
        ready = waitListening(port, 6000, ipv6 ? AF_INET6 : AF_INET);
    }
    ~PythonPeer()
    {
        proc.stop();
        unlink(path.c_str());
        unlink(outPath.c_str());
    }
    static std::string writeScript(const std::string &text)
    {
        char tmpl[] = "/tmp/vmpeer.XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) {
            ssize_t w = write(fd, text.data(), text.size());
            (void)w;
            close(fd);
        }
        return tmpl;
    }
    std::string output() const { return testcommon::readFile(outPath); }
    int port;
    std::string path;
    std::string outPath;
    PeerProcess proc;
    bool ready = false;
};

// The Python peer: a plain line each way, then TLS (one line each way), then unwrap and one
// more plain line each way.
inline const char *const kStartTlsPeerScript = R"PY(
import socket, ssl, sys
port, pki = int(sys.argv[1]), sys.argv[2]
fam = socket.AF_INET6 if len(sys.argv) > 3 else socket.AF_INET
ls = socket.socket(fam, socket.SOCK_STREAM)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("::1" if fam == socket.AF_INET6 else "127.0.0.1", port))
ls.listen(1)
print("ready", flush=True)
ls.settimeout(10)
c, _ = ls.accept()
c.settimeout(10)
def line(s):
    b = b""
    while not b.endswith(b"\n"):
        d = s.recv(1)
        if not d:
            break
        b += d
    return b
print("plain1", line(c), flush=True)
c.sendall(b"OK starttls\n")
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(pki + "/server.crt", pki + "/server.key")
t = ctx.wrap_socket(c, server_side=True)
print("tls", line(t), flush=True)
t.sendall(b"secret back\n")
p = t.unwrap()
print("plain2", line(p), flush=True)
p.sendall(b"plain again\n")
p.close()
)PY";

inline bool havePython() { return access("/usr/bin/python3", X_OK) == 0; }

} // namespace nettest
