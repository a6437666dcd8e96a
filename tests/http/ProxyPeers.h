// The proxies of the connection and object tests, started once per test process in front of
// loopback origins: squid (Basic login "quser"/"qpass" checked by basic_ncsa_auth, its only
// auth_param), tinyproxy (Basic "puser"/"ppass"), microsocks (SOCKS5 "suser"/"spass") and
// danted (SOCKS5 with a throwaway system user as its login, root only).
// A port stays 0 when that proxy cannot run.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/TestTools.h"
#include "http/NginxPeer.h"
#include "net/NetTestUtil.h"

namespace httptest {

using nettest::freePort;
using nettest::haveTool;
using nettest::Peer;
using nettest::waitForTcp;

struct Proxies {
    std::string dir;
    int squidPort = 0, tinyPort = 0, socksPort = 0, dantePort = 0;
    std::unique_ptr<Peer> squid, tiny, socks, dante;
    // The system user danted checks the SOCKS login against; empty when none was made.
    std::string danteUser;
    std::string danteWhyNot;

    // danted's username method checks the system's password database, so the login is a
    // system user made for this process (root only) and removed at exit.
    void startDante()
    {
        if (!haveTool("danted") || !haveTool("useradd") || !haveTool("userdel") || !haveTool("chpasswd") ||
            geteuid() != 0) {
            danteWhyNot = "danted, useradd/chpasswd or root rights missing";
            return;
        }
        std::string user = "vmsocks" + std::to_string((long)getpid());
        std::string out;
        if (testcommon::runTool(testcommon::underUserDbLock("useradd -M -N -s /usr/sbin/nologin " + user), nullptr, out, 150) != 0) {
            danteWhyNot = "useradd refused a throwaway user";
            return;
        }
        danteUser = user;
        if (testcommon::runTool(testcommon::underUserDbLock("chpasswd"), user + ":dpass-9\n", out, 150) != 0) {
            danteWhyNot = "chpasswd failed";
            return;
        }
        std::string dd = dir + "/dante";
        mkdir(dd.c_str(), 0755);
        dantePort = freePort();
        writeFile(dd + "/conf", "logoutput: " + dd + "/log\ninternal: 127.0.0.1 port = " + std::to_string(dantePort) +
                                    "\nexternal: 127.0.0.1\nsocksmethod: username\nclientmethod: none\n"
                                    "user.privileged: root\nuser.unprivileged: nobody\n"
                                    "client pass { from: 127.0.0.1/32 to: 0.0.0.0/0 }\n"
                                    "socks pass { from: 127.0.0.1/32 to: 127.0.0.1/32 socksmethod: username }\n");
        dante.reset(new Peer({"danted", "-f", dd + "/conf", "-p", dd + "/pid"}));
        if (!waitForTcp(dantePort)) {
            dantePort = 0;
            danteWhyNot = "danted did not start";
        }
    }

    void start(Nginx &ng)
    {
        dir = tempDir("vm_proxies");
        if (dir.empty())
            return;
        chmod(dir.c_str(), 0755);
        std::string P = std::to_string(ng.port), T = std::to_string(ng.tlsPort);
        if (haveTool("squid") && haveTool("htpasswd") && access("/usr/lib/squid/basic_ncsa_auth", X_OK) == 0) {
            std::string sq = dir + "/sq";
            mkdir(sq.c_str(), 0777);
            chmod(sq.c_str(), 0777);
            std::string out;
            if (testcommon::runTool("htpasswd -b -c " + sq + "/passwd quser qpass", nullptr, out) == 0) {
                chmod((sq + "/passwd").c_str(), 0644);
                squidPort = freePort();
                writeFile(sq + "/conf", "http_port 127.0.0.1:" + std::to_string(squidPort) + "\npid_filename " + sq +
                                            "/pid\ncache_log " + sq + "/cache.log\naccess_log stdio:" + sq +
                                            "/access.log\ncache deny all\ncache_mem 8 MB\ncoredump_dir " + sq +
                                            "\ndns_nameservers 127.0.0.1\nvisible_hostname localhost\n"
                                            "shutdown_lifetime 0 seconds\ncache_effective_user proxy\n"
                                            "auth_param basic program /usr/lib/squid/basic_ncsa_auth " +
                                            sq +
                                            "/passwd\n"
                                            "auth_param basic realm q\nauth_param basic children 2 startup=1\n"
                                            "acl to_lo dst 127.0.0.0/8\nacl SSL_ports port " +
                                            T +
                                            "\n"
                                            "acl CONNECT method CONNECT\nacl authed proxy_auth REQUIRED\n"
                                            "http_access deny !to_lo\nhttp_access deny CONNECT !SSL_ports\n"
                                            "http_access allow authed\nhttp_access deny all\n");
                squid.reset(new Peer({"squid", "-N", "-f", sq + "/conf"}));
                if (!waitForTcp(squidPort, AF_INET, 10000))
                    squidPort = 0;
            }
        }
        if (haveTool("tinyproxy")) {
            std::string tp = dir + "/tp";
            mkdir(tp.c_str(), 0777);
            chmod(tp.c_str(), 0777);
            tinyPort = freePort();
            writeFile(tp + "/filter", "^127\\.0\\.0\\.1$\n^localhost$\n");
            writeFile(tp + "/conf", "User nobody\nGroup nogroup\nPort " + std::to_string(tinyPort) +
                                        "\nListen 127.0.0.1\nLogFile \"" + tp + "/log\"\nPidFile \"" + tp +
                                        "/pid\"\nAllow 127.0.0.1\nBasicAuth puser ppass\nFilter \"" + tp +
                                        "/filter\"\nFilterDefaultDeny Yes\nFilterExtended Yes\nConnectPort " + T +
                                        "\n");
            tiny.reset(new Peer({"tinyproxy", "-d", "-c", tp + "/conf"}));
            if (!waitForTcp(tinyPort))
                tinyPort = 0;
        }
        if (haveTool("microsocks")) {
            socksPort = freePort();
            socks.reset(new Peer({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(socksPort), "-b", "127.0.0.1",
                                  "-u", "suser", "-P", "spass"}));
            if (!waitForTcp(socksPort))
                socksPort = 0;
        }
        startDante();
    }
    ~Proxies()
    {
        squid.reset();
        tiny.reset();
        socks.reset();
        dante.reset();
        if (!danteUser.empty()) {
            std::string out;
            testcommon::runTool(testcommon::underUserDbLock("userdel " + danteUser), nullptr, out, 150);
        }
        rmTree(dir);
    }
};

inline Proxies *proxies(Nginx &ng)
{
    static Proxies *p = [&ng] {
        Proxies *x = new Proxies();
        x->start(ng);
        atexit([] { delete proxies(*nginx()); });
        return x;
    }();
    return p;
}

} // namespace httptest
