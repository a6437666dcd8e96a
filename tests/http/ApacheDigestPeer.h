// apache2 with mod_auth_digest on loopback, started once per test process: /digest/ is
// protected by Digest (realm "digest realm", user "duser", password "dpass").
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "crypto/Md5.h"
#include "foundation/StringBuffer.h"
#include "net/NetTestUtil.h"

namespace httptest {

using nettest::freePort;
using nettest::Peer;
using nettest::waitForTcp;
using velmora::_vmMd5;
using velmora::StringBuffer;

struct Apache {
    std::string dir, why;
    int port = 0;
    bool up = false;
    std::unique_ptr<Peer> httpd;
    Apache()
    {
        if (access("/usr/sbin/apache2", X_OK) != 0 ||
            access("/usr/lib/apache2/modules/mod_auth_digest.so", R_OK) != 0) {
            why = "apache2 is not installed";
            return;
        }
        char tmpl[] = "/tmp/velmora-apache-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        chmod(dir.c_str(), 0755);
        mkdir((dir + "/www").c_str(), 0755);
        mkdir((dir + "/www/digest").c_str(), 0755);
        std::ofstream(dir + "/www/digest/index.html") << "digest ok\n";
        // htdigest line: user:realm:MD5(user:realm:password)
        std::string a1 = "duser:digest realm:dpass";
        unsigned char d[16];
        _vmMd5 md5;
        md5.digestBytes((const unsigned char *)a1.data(), (unsigned)a1.size(), d);
        StringBuffer hex;
        _vmMd5::toLowercaseHex(d, 16, hex);
        std::ofstream(dir + "/htdigest") << "duser:digest realm:" << hex.getString() << "\n";
        chmod((dir + "/htdigest").c_str(), 0644);
        port = freePort();
        std::string mods;
        for (const char *m :
             {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_digest", "mime", "dir"})
            mods += std::string("LoadModule ") + m + "_module modules/mod_" + m + ".so\n";
        std::ofstream(dir + "/httpd.conf")
            << "ServerRoot /usr/lib/apache2\nServerName localhost\nListen 127.0.0.1:" << port << "\nPidFile " << dir
            << "/httpd.pid\nDefaultRuntimeDir " << dir << "\nErrorLog " << dir << "/error.log\n"
            << "User www-data\nGroup www-data\nTypesConfig /etc/mime.types\nDocumentRoot " << dir << "/www\n"
            << mods << "<Directory " << dir << "/www>\nRequire all granted\n</Directory>\n"
            << "<Location /digest/>\nAuthType Digest\nAuthName \"digest realm\"\nAuthDigestProvider file\n"
            << "AuthUserFile " << dir << "/htdigest\nRequire valid-user\n</Location>\n";
        httpd.reset(new Peer({"/usr/sbin/apache2", "-f", dir + "/httpd.conf", "-DFOREGROUND"}));
        up = waitForTcp(port, AF_INET, 10000);
        if (!up)
            why = "apache2 did not start";
    }
    ~Apache()
    {
        httpd.reset();
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", dir.c_str());
        }
    }
};

inline Apache &apache()
{
    static Apache a;
    return a;
}

} // namespace httptest
