// SFTP servers whose SSH channel windows are small, for the upload tests and the upload
// benchmark (standard library and POSIX only, so bench/ includes it too):
//   tinysshd  started once per accepted connection with the socket as its standard input and
//             output, as its systemd socket unit starts it (Nagle's algorithm left on), by a
//             small accept loop in Debian's python3; OpenSSH's sftp-server as subsystem.
//   dropbear  in the foreground (its default 24 KiB receive window); it runs OpenSSH's
//             sftp-server through Debian's /usr/lib/sftp-server.
//   proftpd   mod_sftp of the proftpd unpacked beside the build tree, its own SFTP server.
// Each listens on 127.0.0.1 at the given port and takes the user kUser with the public key
// given (tinysshd takes keys only; the same key everywhere keeps the rigs alike). Needs root:
// the user is made and proftpd switches to it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../common/LoopbackPort.h"

namespace sftpwin {

// The login of every server here; its home holds the remote directories.
const char *const kUser = "pxwin";

enum class Server { tinysshd, dropbear, proftpd };

inline const char *serverName(Server s)
{
    return s == Server::tinysshd ? "tinysshd" : s == Server::dropbear ? "dropbear" : "proftpd";
}

inline bool runShell(const std::string &cmd) { return system(cmd.c_str()) == 0; }

// Makes kUser (with a home) when missing and adds the OpenSSH public key in pubKeyFile to its
// authorized_keys, under the lock the test programs take around the user database (several
// programs may do this at once; keys are added, never replaced).
inline bool prepareUser(const std::string &pubKeyFile)
{
    const std::string u = kUser;
    const std::string body = "id " + u + " >/dev/null 2>&1 || useradd -m -s /bin/sh " + u + " >/dev/null 2>&1; " +
                             "usermod -p '*' " + u + " >/dev/null 2>&1; mkdir -p /home/" + u + "/.ssh && cat '" +
                             pubKeyFile + "' >> /home/" + u + "/.ssh/authorized_keys && chown -R " + u + ": /home/" +
                             u + " && chmod 755 /home/" + u + " && chmod 700 /home/" + u + "/.ssh && chmod 600 /home/" +
                             u + "/.ssh/authorized_keys";
    std::string quoted = "'";
    for (char c : body)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return runShell("flock -w 120 /tmp/velmora-test-userdb.lock /bin/sh -c " + quoted + " >/dev/null 2>&1");
}

// The accept loop of the tinysshd rig: argv[1] the port, the rest the command run per
// connection with the connection as fd 0 and 1. Children are reaped; SIGCHLD goes back to its
// default before the exec (tinysshd waits for its own children).
inline const char *const kAcceptLoop = R"PY(
import os, socket, sys, signal
port, cmd = int(sys.argv[1]), sys.argv[2:]
def reap(*_):
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0: pass
    except ChildProcessError: pass
signal.signal(signal.SIGCHLD, reap)
l = socket.socket()
l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind(('127.0.0.1', port))
l.listen(16)
while True:
    try: c, _ = l.accept()
    except InterruptedError: continue
    if os.fork() == 0:
        signal.signal(signal.SIGCHLD, signal.SIG_DFL)
        l.close()
        os.dup2(c.fileno(), 0)
        os.dup2(c.fileno(), 1)
        c.close()
        os.execv(cmd[0], cmd)
    c.close()
)PY";

// One server, started in the constructor (files in dir, which it makes and removes) and
// stopped by its process id at scope end. ready tells whether it listens; why says what is
// missing or failed otherwise (missing: a package or the unpacked tree is absent).
struct WindowServer {
    Server kind;
    std::string dir, why;
    int port;
    pid_t pid = -1;
    bool ready = false, missing = false;

    // proftpdTree: the directory proftpd is unpacked in (its usr/sbin/proftpd).
    WindowServer(Server k, const std::string &dirPath, int listenPort, const std::string &pubKeyFile,
                 const std::string &proftpdTree)
        : kind(k), dir(dirPath), port(listenPort)
    {
        std::string cmd;
        if (!command(pubKeyFile, proftpdTree, cmd))
            return;
        pid = fork();
        if (pid == 0) {
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
            _exit(127);
        }
        const int fd = pid > 0 ? vmtest::connectWithRetry(port) : -1;
        ready = fd >= 0;
        if (ready)
            close(fd);
        else
            why = std::string(serverName(kind)) + " did not start (" + dir + "/out.log)";
    }
    ~WindowServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty())
            runShell("rm -rf '" + dir + "'");
    }

private:
    bool need(const char *path, const char *package)
    {
        if (access(path, X_OK) == 0)
            return true;
        why = std::string(path) + " is not installed (" + package + ")";
        missing = true;
        return false;
    }
    static bool writeText(const std::string &path, const std::string &text)
    {
        FILE *f = fopen(path.c_str(), "w");
        if (!f)
            return false;
        const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
        return fclose(f) == 0 && ok;
    }
    // The exec line of the server after its files are made; false with why set.
    bool command(const std::string &pubKeyFile, const std::string &tree, std::string &cmd)
    {
        const std::string sftpServer = "/usr/lib/openssh/sftp-server";
        if (kind != Server::proftpd && !need(sftpServer.c_str(), "openssh-sftp-server"))
            return false;
        if (kind == Server::tinysshd && (!need("/usr/sbin/tinysshd", "tinysshd") || !need("/usr/bin/python3", "python3")))
            return false;
        if (kind == Server::dropbear && (!need("/usr/sbin/dropbear", "dropbear-bin") ||
                                         !need("/usr/lib/sftp-server", "openssh-sftp-server")))
            return false;
        if (kind == Server::proftpd && !need((tree + "/usr/sbin/proftpd").c_str(),
                                             "proftpd-core and proftpd-mod-crypto unpacked beside the build tree "
                                             "by scripts/install-unpacked-peers.sh"))
            return false;
        if (getuid() != 0) {
            why = "the servers need root here";
            return false;
        }
        why = std::string(serverName(kind)) + " could not be set up";
        if (!runShell("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && chmod 755 '" + dir + "'") ||
            !prepareUser(pubKeyFile))
            return false;
        const std::string log = " > '" + dir + "/out.log' 2>&1";
        if (kind == Server::tinysshd) {
            if (!runShell("tinysshd-makekey -q '" + dir + "/keys'") || !writeText(dir + "/accept.py", kAcceptLoop))
                return false;
            cmd = "exec /usr/bin/python3 '" + dir + "/accept.py' " + std::to_string(port) +
                  " /usr/sbin/tinysshd -x sftp=" + sftpServer + " '" + dir + "/keys'" + log;
            return true;
        }
        if (kind == Server::dropbear) {
            // Dropbear 2022.83 given only an ed25519 host key still agrees to rsa-sha2-256 when
            // the client lists it first, and then aborts: it gets an RSA key too.
            if (!runShell("dropbearkey -t ed25519 -f '" + dir + "/host_ed25519' >/dev/null 2>&1 && dropbearkey -t rsa "
                          "-s 2048 -f '" + dir + "/host_rsa' >/dev/null 2>&1"))
                return false;
            cmd = "exec /usr/sbin/dropbear -F -E -s -p 127.0.0.1:" + std::to_string(port) + " -r '" + dir +
                  "/host_ed25519' -r '" + dir + "/host_rsa' -P '" + dir + "/pid'" + log;
            return true;
        }
        // mod_sftp wants the user's key in RFC 4716 form and an RSA host key in PEM.
        if (!runShell("ssh-keygen -q -m PEM -t rsa -b 2048 -N '' -f '" + dir + "/host_rsa' && ssh-keygen -e -f '" +
                      pubKeyFile + "' > '" + dir + "/authorized'"))
            return false;
        const std::string conf =
            "ServerType standalone\nDefaultServer on\nServerName \"vmtest\"\nPort " + std::to_string(port) +
            "\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nUser nobody\nGroup nogroup\nPidFile " + dir +
            "/pid\nScoreboardFile " + dir + "/scoreboard\nDelayTable " + dir +
            "/delay\nWtmpLog off\nUseReverseDNS off\nRequireValidShell off\nModulePath " + tree +
            "/usr/lib/proftpd\nLoadModule mod_sftp.c\nSFTPEngine on\nSFTPHostKey " + dir +
            "/host_rsa\nSFTPAuthorizedUserKeys file:" + dir + "/authorized\nSFTPLog " + dir + "/sftp.log\nSystemLog " +
            dir + "/sys.log\n<Directory />\n  AllowOverwrite on\n</Directory>\n";
        if (!writeText(dir + "/proftpd.conf", conf))
            return false;
        cmd = "exec '" + tree + "/usr/sbin/proftpd' -n -c '" + dir + "/proftpd.conf'" + log;
        return true;
    }
};

} // namespace sftpwin
