// The aiosmtpd peer of the mail tests (tests/mail/data/aiosmtpd_peer.py), started once per
// test process on first use: plain, STARTTLS-required, opportunistic STARTTLS, SMTPS, another
// name's certificate and client-certificate listeners; each message it receives is recorded
// as OUTDIR/msg-N.json.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "SmtpTestUtil.h"
#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "net/NetTestUtil.h"
#include "net/TlsPeers.h"
#include "common/TestSkip.h"

namespace smtptest {

using nettest::testPkiDir;

// Starts one Python SMTP server per test process and hands tests its ports and recorded messages.
// The aiosmtpd() singleton makes certificates in a temporary directory, launches the server on it
// and reads back the ports; NEED_AIOSMTPD turns an incomplete start into a skip with the reason. A
// test takes count() before a send and asks message() for the next number after it, then reads the
// record with jsonField and b64decode.
const char *const kUser = "suser";
const char *const kPassword = "Spass#1";

struct Aiosmtpd {
    std::string dir, why;
    std::map<std::string, int> ports;
    std::unique_ptr<nettest::Peer> peer;
    Aiosmtpd()
    {
        std::string out;
        // Failure is reported only through why and an incomplete ports map: each early return
        // leaves ports empty, so the tests skip.
        if (testcommon::runTool("/usr/bin/python3 -c 'import aiosmtpd, impacket'", nullptr, out) != 0) {
            why = "python3-aiosmtpd or python3-impacket is not installed";
            return;
        }
        if (testPkiDir().empty()) {
            why = "openssl is not installed";
            return;
        }
        dir = makeTempDir("velmora-aiosmtpd");
        // The steps are joined by &&, so one failure fails the whole command. They make a
        // self-signed certificate for other.test and a client certificate signed by the test CA,
        // which is stored both as PEM with its key and as PFX.
        std::string cmd = "cd " + dir +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other.test -keyout o.key"
                          " -out o.crt >/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -subj /CN=testclient"
                          " -keyout c.key -out c.csr >/dev/null 2>&1 && printf 'extendedKeyUsage=clientAuth\\n' > c.ext"
                          " && openssl x509 -req -in c.csr -CA " + testPkiDir() + "/ca.crt -CAkey " + testPkiDir() +
                          "/ca.key -CAcreateserial -CAserial c.srl -days 2 -extfile c.ext -out c.crt >/dev/null 2>&1"
                          " && cat c.crt c.key > c.pem && openssl pkcs12 -export -in c.crt -inkey c.key -out c.pfx"
                          " -passout pass:pfxPw9 >/dev/null 2>&1";
        if (system(cmd.c_str()) != 0) {
            why = "openssl failed";
            return;
        }
        peer.reset(new nettest::Peer({"/usr/bin/python3", VELMORA_TEST_DATA_DIR "/aiosmtpd_peer.py", dir,
                                      testPkiDir() + "/server.crt", testPkiDir() + "/server.key", dir + "/o.crt",
                                      dir + "/o.key", testPkiDir() + "/ca.crt"}));
        std::istringstream in(waitForFile(dir + "/ports.txt", 20000));
        std::string name;
        int port;
        while (in >> name >> port)
            ports[name] = port;
        if (ports.size() != 6)
            why = "aiosmtpd did not start";
    }
    ~Aiosmtpd()
    {
        // The server records messages in dir, so it is stopped before the directory is removed.
        peer.reset();
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", dir.c_str());
        }
    }
    // The newest recorded message (by number) after `after`; "" when none arrives.
    std::string message(int n) { return waitForFile(dir + "/msg-" + std::to_string(n) + ".json", 5000); }
    int count()
    {
        int n = 0;
        // Counts the unbroken run from msg-1: with msg-1 and msg-2 present, the probe for msg-3
        // fails and the result is 2.
        while (access((dir + "/msg-" + std::to_string(n + 1) + ".json").c_str(), F_OK) == 0)
            ++n;
        return n;
    }
};

inline Aiosmtpd &aiosmtpd()
{
    static Aiosmtpd a;
    return a;
}

// Declares srv in the calling test, so it can stand only once per scope. The tests look up six
// listener names, hence the 6.
#define NEED_AIOSMTPD()                                                                                             \
    Aiosmtpd &srv = aiosmtpd();                                                                                     \
    if (srv.ports.size() != 6)                                                                                      \
    VM_SKIP_FOR(srv.why)

// A JSON string value of the peer's record (no nested escapes beyond \" and \\).
inline std::string jsonField(const std::string &j, const std::string &name)
{
    size_t p = j.find("\"" + name + "\": ");
    if (p == std::string::npos)
        return "";
    // Steps over two quotes, the colon and the space: for tls in {"tls": true}, p goes from 1 to
    // 8, and the bare value ends at the brace.
    p += name.size() + 4;
    if (j[p] != '"') {
        size_t e = j.find_first_of(",}", p);
        return j.substr(p, e - p);
    }
    std::string v;
    for (++p; p < j.size() && j[p] != '"'; ++p) {
        if (j[p] == '\\')
            ++p;
        v += j[p];
    }
    return v;
}

inline std::string b64decode(const std::string &s)
{
    velmora::DataBuffer d;
    d.appendEncoded(s.c_str(), "base64");
    // The explicit size keeps zero bytes in the decoded data.
    return std::string((const char *)d.getData2(), d.getSize());
}

} // namespace smtptest
