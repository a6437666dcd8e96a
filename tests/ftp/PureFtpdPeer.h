// Pure-FTPd 1.0.50 on loopback, run from the tree that scripts/install-unpacked-peers.sh
// unpacked beside the build trees (<build>/pure-ftpd; its package conflicts with vsftpd's):
// AUTH TLS and protected data required of every login, its TLS defaults otherwise. The test
// user is a virtual user of its own password database whose home is the instance's root,
// without a chroot (so the benchmarks' link to tmpfs is followed). Pure-FTPd encrypts in the
// session process itself, with neither vsftpd's separate TLS process nor proftpd's system
// calls around each record: the fastest of the servers here under TLS.
#pragma once

#include <string>

#include "FtpTestUtil.h"
#include "UnpackedServer.h"
#include "net/TlsPeers.h"

namespace ftptest {

struct PureFtpd : UnpackedServer {
    PureFtpd()
    {
        if (!prepare("pure-ftpd", "usr/sbin/pure-ftpd", "pure-ftpd is"))
            return;
        // The password database from a line written here: pure-pw's own hash (argon2id with
        // settings that cost seconds of CPU per login) would be timed with every login. The
        // home without a chroot.
        const std::string user = std::string("printf '%s:%s:%s:%s::%s") + std::string(12, ':') + "\\n' " + kFtpUser +
                                 " \"$(openssl passwd -6 '" + kFtpPassword + "')\" $(id -u " + kFtpUser + ") $(id -g " +
                                 kFtpUser + ") " + root + " > " + dir + "/passwd && " + tree +
                                 "/usr/bin/pure-pw mkdb " + dir + "/pdb -f " + dir + "/passwd > " + dir +
                                 "/pw.log 2>&1";
        if (system(user.c_str()) != 0)
            return;
        port = nettest::freePort();
        const int lo = nettest::freePortRange(10);
        const std::string &pki = nettest::testPkiDir();
        // -Y 3: TLS required on the control and the data connections; -H: no reverse lookups.
        proc = new nettest::PeerProcess("exec " + tree + "/usr/sbin/pure-ftpd -S 127.0.0.1," + std::to_string(port) +
                                        " -l puredb:" + dir + "/pdb -E -H -Y 3 -2 " + pki + "/server.crt," + pki +
                                        "/server.key -p " + std::to_string(lo) + ":" + std::to_string(lo + 9) + " > " +
                                        dir + "/out.log 2>&1");
        ready = nettest::waitListening(port);
        if (!ready)
            why = "pure-ftpd would not start: " + readFile(dir + "/out.log");
    }
    static PureFtpd &get()
    {
        static PureFtpd server;
        return server;
    }
};

} // namespace ftptest
