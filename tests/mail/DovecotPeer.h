// The dovecot POP3 server of the mail tests, started once per test process on first use: plain
// POP3 and POP3S listeners on 127.0.0.1 and ::1 at free ports, a passwd file of fixed users,
// maildirs under a temp dir owned by the mail user (pxtest, made here when missing, under the
// user-database lock the SSH tests take for it too). seed() writes messages into a
// user's maildir "new/" directory as CRLF files; countMessages() asks doveadm.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SmtpTestUtil.h"
#include "common/TestTools.h"
#include "net/NetTestUtil.h"
#include "net/TlsPeers.h"

namespace pop3test {

struct DovecotPeer {
    std::string dir, conf, why;
    int port = 0, sslPort = 0;
    std::unique_ptr<nettest::Peer> proc;
    int seq = 0;

    // users: "name:password" lines of the passwd file.
    DovecotPeer(const char *name, const char *greeting, const std::vector<std::string> &users)
    {
        if (access("/usr/sbin/dovecot", X_OK) != 0) {
            why = "dovecot is not installed";
            return;
        }
        if (nettest::testPkiDir().empty()) {
            why = "no test PKI";
            return;
        }
        std::string out;
        if (testcommon::runTool(testcommon::underUserDbLock("id pxtest >/dev/null 2>&1 || useradd -m -s /bin/bash "
                                                            "pxtest >/dev/null 2>&1; id pxtest >/dev/null 2>&1"),
                                nullptr, out) != 0) {
            why = "the mail user pxtest could not be made";
            return;
        }
        dir = smtptest::makeTempDir(name);
        port = nettest::freePort();
        sslPort = nettest::freePort();
        std::string pki = nettest::testPkiDir();
        conf = dir + "/dovecot.conf";
        std::ofstream c(conf);
        c << "base_dir = " << dir << "/run\nstate_dir = " << dir << "/state\ninstance_name = " << name
          << "\nprotocols = pop3\nlisten = 127.0.0.1, ::1\nlog_path = " << dir << "/log\n"
          << "auth_mechanisms = plain login cram-md5 apop xoauth2\ndisable_plaintext_auth = no\nauth_failure_delay = "
             "0\n"
          << "ssl = yes\nssl_cert = <" << pki << "/server.crt\nssl_key = <" << pki << "/server.key\n"
          << "default_internal_user = dovecot\ndefault_login_user = dovenull\n"
          << "mail_location = maildir:~/Maildir\n"
          << (greeting ? std::string("login_greeting = ") + greeting + "\n" : std::string())
          << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << dir << "/passwd\n}\n"
          << "userdb {\n  driver = static\n  args = uid=pxtest gid=pxtest home=" << dir << "/home/%u\n}\n"
          << "service pop3-login {\n  inet_listener pop3 {\n    port = " << port
          << "\n  }\n  inet_listener pop3s {\n    port = " << sslPort << "\n    ssl = yes\n  }\n}\n";
        c.close();
        std::ofstream pw(dir + "/passwd");
        for (const std::string &u : users) {
            size_t colon = u.find(':');
            pw << u.substr(0, colon) << ":{PLAIN}" << u.substr(colon + 1) << "::::::\n";
        }
        pw.close();
        std::string cmd = "mkdir -p " + dir + "/state " + dir + "/home";
        if (system(cmd.c_str()) != 0) {
            why = "mkdir failed";
            return;
        }
        proc.reset(new nettest::Peer({"/usr/sbin/dovecot", "-F", "-c", conf}));
        if (!nettest::waitForTcp(port) || !nettest::waitForTcp(sslPort)) {
            why = "dovecot did not start";
            proc.reset();
        }
    }
    ~DovecotPeer()
    {
        proc.reset();
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", dir.c_str());
        }
    }
    std::string maildir(const std::string &user) const { return dir + "/home/" + user + "/Maildir"; }
    // Writes each message as a new maildir file of the user (owned by the mail user); false
    // when a file or the ownership cannot be set.
    bool seed(const std::string &user, const std::vector<std::string> &messages)
    {
        std::string md = maildir(user);
        std::string cmd = "mkdir -p " + md + "/new " + md + "/cur " + md + "/tmp";
        if (system(cmd.c_str()) != 0)
            return false;
        for (const std::string &m : messages) {
            ++seq;
            std::string path = md + "/new/" + std::to_string(1700000000 + seq) + ".M" + std::to_string(seq) + "P1.test";
            std::ofstream f(path, std::ios::binary);
            f << m;
            if (!f)
                return false;
        }
        cmd = "chown -R pxtest:pxtest " + dir + "/home";
        return system(cmd.c_str()) == 0;
    }
    int countMessages(const char *user)
    {
        std::string cmd = "/usr/bin/doveadm -c " + conf + " search -u " + user + " ALL 2>/dev/null | wc -l";
        FILE *f = popen(cmd.c_str(), "r");
        if (!f)
            return -1;
        int n = -1;
        if (fscanf(f, "%d", &n) != 1)
            n = -1;
        pclose(f);
        return n;
    }
};

} // namespace pop3test
