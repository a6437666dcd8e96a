// A KDC on loopback for the GSS-API tests, started once per test process: realm
// VELMORA.TEST, user alice (AlicePw7) with a ticket in the process's cache, a keytab for
// HTTP/localhost (KRB5_KTNAME), the python gssapi acceptor, and the NTLMSSP account file. It
// sets KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5CCNAME, KRB5_KTNAME and NTLM_USER_FILE for the
// whole process.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/TestTools.h"
#include "net/NetTestUtil.h"

namespace httptest {

using nettest::freePort;
using nettest::haveTool;
using nettest::Peer;
using nettest::waitForTcp;

inline const char *const kRealm = "VELMORA.TEST";

// Mode "w" truncates, so the file ends up holding just the given text; an empty text still creates
// it, as for kadm5.acl.
inline void writeText(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f) {
        fputs(text.c_str(), f);
        fclose(f);
    }
}

// The constructor does the whole setup, and up turns true only as its last step. An early return
// leaves up false; why then names a missing tool, a failed setup command or a server that did not
// answer.
struct KdcEnv {
    std::string dir, why;
    // Each port is chosen before its server starts, so a nonzero value does not show that anything
    // listens there.
    int kdcPort = 0, acceptorPort = 0;
    bool up = false;
    std::unique_ptr<Peer> kdc, acceptor;

    // Needs dir to be set, since the log lives there. In a pipeline the appended redirection
    // covers just the last command, so for "echo ... | kinit alice" it is kinit's output that is
    // logged.
    bool run(const std::string &cmd)
    {
        std::string out;
        int st = testcommon::runTool(cmd + " >>" + dir + "/setup.log 2>&1", nullptr, out, 60);
        if (st != 0)
            why = "failed: " + cmd;
        return st == 0;
    }

    KdcEnv()
    {
        // Probed before anything is created: returning here leaves dir empty and the environment
        // untouched.
        if (!haveTool("krb5kdc") || !haveTool("kdb5_util") || !haveTool("kadmin.local") || !haveTool("kinit")) {
            why = "krb5-kdc, krb5-admin-server or krb5-user is not installed";
            return;
        }
        std::string out;
        if (testcommon::runTool("/usr/bin/python3 -c 'import gssapi'", nullptr, out) != 0) {
            why = "python3-gssapi is not installed";
            return;
        }
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/velmora-kdc-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        kdcPort = freePort();
        std::string p = std::to_string(kdcPort);
        // With DNS lookups off, the KDC is found through the [realms] entry. With rdns and
        // canonicalization off, the service name stays HTTP/localhost, matching the keytab.
        // udp_preference_limit = 1 makes clients try TCP first.
        writeText(dir + "/krb5.conf", std::string("[libdefaults]\n default_realm = ") + kRealm +
                                          "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n rdns = false\n"
                                          " dns_canonicalize_hostname = false\n udp_preference_limit = 1\n"
                                          "[realms]\n " +
                                          kRealm + " = {\n  kdc = 127.0.0.1:" + p +
                                          "\n }\n[domain_realm]\n localhost = " + kRealm + "\n");
        // Database, stash, ACL and log all lie under dir, so the destructor's removal takes them
        // along.
        writeText(dir + "/kdc.conf",
                  "[kdcdefaults]\n kdc_listen = 127.0.0.1:" + p + "\n kdc_tcp_listen = 127.0.0.1:" + p +
                      "\n[realms]\n " + kRealm + " = {\n  database_name = " + dir + "/principal\n  key_stash_file = " +
                      dir + "/stash\n  acl_file = " + dir + "/kadm5.acl\n  kdc_listen = 127.0.0.1:" + p +
                      "\n  kdc_tcp_listen = 127.0.0.1:" + p + "\n }\n[logging]\n kdc = FILE:" + dir + "/kdc.log\n");
        writeText(dir + "/kadm5.acl", "");
        // The whole process uses this configuration and ticket cache.
        setenv("KRB5_CONFIG", (dir + "/krb5.conf").c_str(), 1);
        setenv("KRB5_KDC_PROFILE", (dir + "/kdc.conf").c_str(), 1);
        setenv("KRB5CCNAME", ("FILE:" + dir + "/ccache").c_str(), 1);
        setenv("KRB5_KTNAME", ("FILE:" + dir + "/http.keytab").c_str(), 1);
        // The NTLMSSP package (gss-ntlmssp) of initiator and acceptor reads its accounts here.
        writeText(dir + "/ntlm_users", std::string(kRealm) + ":alice:AlicePw7\n");
        setenv("NTLM_USER_FILE", (dir + "/ntlm_users").c_str(), 1);
        // Runs after the setenv calls because the tools inherit these variables. The order
        // matters: the database must exist before principals are added, and HTTP/localhost before
        // ktadd can export its key. -s stashes the master key, so krb5kdc starts without asking
        // for it.
        if (!run(std::string("kdb5_util create -s -r ") + kRealm + " -P masterpw9") ||
            !run(std::string("kadmin.local -r ") + kRealm + " -q 'addprinc -pw AlicePw7 alice'") ||
            !run(std::string("kadmin.local -r ") + kRealm + " -q 'addprinc -randkey HTTP/localhost'") ||
            !run(std::string("kadmin.local -r ") + kRealm + " -q 'ktadd -k " + dir + "/http.keytab HTTP/localhost'"))
            return;
        // -n keeps krb5kdc in the foreground, so it does not detach from the process Peer started.
        kdc.reset(new Peer({"krb5kdc", "-n", "-P", dir + "/kdc.pid"}));
        if (!waitForTcp(kdcPort, AF_INET, 10000)) {
            why = "krb5kdc did not start";
            return;
        }
        // kinit needs an answering KDC, hence the wait above. The pipeline's status is that of
        // kinit, its last command.
        if (!run("echo AlicePw7 | kinit alice"))
            return;
        acceptorPort = freePort();
        // Started after the keytab is filled and KRB5_KTNAME is set, both of which it inherits
        // from this process's setup.
        acceptor.reset(
            new Peer({"/usr/bin/python3", VELMORA_TEST_DATA_DIR "/gss_acceptor.py", std::to_string(acceptorPort)}));
        if (!waitForTcp(acceptorPort, AF_INET, 10000)) {
            why = "the gssapi acceptor did not start";
            return;
        }
        up = true;
    }
    // Both servers are let go before their files are deleted. An empty dir means that nothing was
    // created.
    ~KdcEnv()
    {
        acceptor.reset();
        kdc.reset();
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", dir.c_str());
        }
    }
};

// The first call runs the setup; later calls return the same object, so a failed setup is not
// tried again in this process.
inline KdcEnv &kdcEnv()
{
    static KdcEnv e;
    return e;
}

} // namespace httptest
