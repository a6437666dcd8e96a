// proftpd 1.3.8 on loopback, run from the tree that scripts/install-unpacked-peers.sh unpacked
// beside the build trees before the tests (<build>/proftpd; its package conflicts with
// vsftpd's), with ModulePath pointing into it and its libraries installed: one plain
// instance with mod_deflate and mod_digest, and one with mod_tls that requires AUTH TLS
// with protected data. The tests themselves never reach a package archive.
#pragma once

#include <string>

#include "FtpTestUtil.h"
#include "UnpackedServer.h"
#include "net/TlsPeers.h"

namespace ftptest {

struct Proftpd : UnpackedServer {
    explicit Proftpd(bool tls = false) : tls(tls)
    {
        if (!prepare("proftpd", "usr/sbin/proftpd", "proftpd-core and proftpd-mod-crypto are"))
            return;
        port = nettest::freePort();
        int lo = nettest::freePortRange(10);
        std::string c = "ServerType standalone\nDefaultServer on\nServerName \"vmtest\"\nPort " + std::to_string(port) +
                        "\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nUser nobody\nGroup nogroup\n"
                        "PidFile " + dir + "/pid\nScoreboardFile " + dir + "/scoreboard\nDelayTable " + dir +
                        "/delay\nWtmpLog off\nUseReverseDNS off\nRequireValidShell off\nModulePath " + tree +
                        "/usr/lib/proftpd\n" + moduleLines() + "DefaultChdir " + root + "\nPassivePorts " +
                        std::to_string(lo) + " " + std::to_string(lo + 9) + "\nSystemLog " + dir +
                        "/sys.log\n<Directory />\n  AllowOverwrite on\n</Directory>\n";
        writeFile(dir + "/proftpd.conf", c);
        proc = new nettest::PeerProcess("exec " + tree + "/usr/sbin/proftpd -n -c " + dir + "/proftpd.conf > " +
                                        dir + "/out.log 2>&1");
        ready = nettest::waitListening(port);
        if (!ready)
            why = "proftpd would not start: " + readFile(dir + "/out.log");
    }
    static Proftpd &get(bool tls = false)
    {
        static Proftpd plain(false);
        if (!tls)
            return plain;
        static Proftpd protectedData(true);
        return protectedData;
    }
    // The plain instance: MODE Z and the digest commands. The TLS one: mod_tls alone (no
    // MODE Z, which a client such as lftp would take up), with its defaults otherwise (session
    // reuse on the data connections required, its cipher list): AUTH TLS and protected data
    // required of every login, TLS 1.2.
    std::string moduleLines() const
    {
        if (!tls)
            return "LoadModule mod_deflate.c\nLoadModule mod_digest.c\nDeflateEngine on\nDeflateLog " + dir +
                   "/deflate.log\nDigestEngine on\n";
        const std::string &pki = nettest::testPkiDir();
        return "LoadModule mod_tls.c\nTLSEngine on\nTLSLog " + dir + "/tls.log\nTLSProtocol TLSv1.2\nTLSRequired on\n"
               "TLSRSACertificateFile " + pki + "/server.crt\nTLSRSACertificateKeyFile " + pki + "/server.key\n"
               "TLSVerifyClient off\n";
    }
    void put(const std::string &name, const std::string &content) const
    {
        writeFile(root + "/" + name, content);
        std::string cmd = std::string("chown ") + kFtpUser + " '" + root + "/" + name + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
    bool tls = false;
};

} // namespace ftptest
