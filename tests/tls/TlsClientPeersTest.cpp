// The client against other TLS stacks and tools: the ClientHello as Wireshark's dissector reads
// it off the loopback interface; every suite of the table negotiated with a server that has
// it (openssl s_server, GnuTLS's gnutls-serv for RC4, NSS's selfserv for single DES and SSL
// 3.0); stapled OCSP, ALPN and SNI through a full handshake with s_server.
//
// gnutls-serv and selfserv bind every interface, so they run in a private network namespace
// that holds only a loopback interface: a forked child enters it, starts them and runs the
// client there, and reports each row back through a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TlsClientRun.h"
#include "common/PeerAbilities.h"
#include "common/TestTools.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

bool haveTool(const char *name)
{
    return system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

std::string pkiDir() { return dataDir() + "pki/"; }

// A scratch directory removed at scope end.
struct ScratchDir {
    ScratchDir()
    {
        char tmpl[] = "/tmp/vmtlspeersXXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~ScratchDir()
    {
        if (!path.empty() && system(("rm -rf " + testcommon::shellQuote(path)).c_str()) != 0)
            path.clear();
    }
    std::string path;
};

// Output of a shell command (stdout only).
std::string capture(const std::string &cmd)
{
    std::string out;
    testcommon::runTool(cmd, nullptr, out);
    return out;
}

std::string readText(const std::string &path) { return testcommon::readFile(path); }

pid_t spawnShell(const std::string &cmd)
{
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
        _exit(127);
    }
    return pid;
}

void stopChild(pid_t pid, int sig = SIGTERM)
{
    if (pid <= 0)
        return;
    kill(pid, sig);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

TEST(TlsClientPeers, TsharkReadsThePaddedClientHelloOffTheLoopback)
{
    if (!hasOpenssl() || !haveTool("tshark"))
        VM_SKIP(package) << "openssl or tshark is not installed";
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    ReverseServer server("rsa", "-tls1_2", 3);
    const std::string pcap = dir.path + "/hello.pcapng", err = dir.path + "/tshark.err";
    // tshark reports "Capturing on" a moment before its filter sees packets: an attempt that
    // caught no ClientHello is repeated (three at most).
    std::vector<std::string> rows;
    for (int attempt = 0; attempt < 3 && rows.empty(); ++attempt) {
        pid_t tshark = spawnShell("exec tshark -q -i lo -f 'tcp port " + std::to_string(server.port) + "' -w " +
                                  pcap + " -a duration:20 2> " + err);
        bool capturing = false;
        for (int i = 0; i < 500 && !capturing; ++i) {
            capturing = readText(err).find("Capturing on") != std::string::npos;
            if (!capturing)
                usleep(10000);
        }
        if (!capturing) {
            stopChild(tshark);
            VM_SKIP(machine) << "tshark cannot capture on lo here: " << readText(err);
        }
        usleep(500000);
        Outcome r = runClient(server.port, "rsa.test", "", 0);
        ASSERT_TRUE(r.ok) << r.log;
        usleep(300000);   // let the capture write the last packets out
        stopChild(tshark, SIGINT);

        // The ClientHello: a 508-byte body (512 with the handshake header), every extension
        // decoded, nothing malformed.
        const std::string fields =
            capture("tshark -r " + pcap +
                    " -Y 'tls.handshake.type == 1' -T fields -E occurrence=a -E aggregator=, -E separator=';' "
                    "-e tls.handshake.length -e tls.handshake.extensions_server_name -e tls.handshake.extension.type "
                    "2>/dev/null");
        std::stringstream ss(fields);
        for (std::string line; std::getline(ss, line);)
            if (!line.empty())
                rows.push_back(line);
    }
    ASSERT_EQ(1u, rows.size());
    std::vector<std::string> cols;
    std::stringstream cs(rows[0]);
    for (std::string c; std::getline(cs, c, ';');)
        cols.push_back(c);
    ASSERT_GE(cols.size(), 3u) << rows[0];
    EXPECT_EQ("508", cols[0]);
    EXPECT_EQ("rsa.test", cols[1]);
    // server_name, supported_groups, ec_point_formats, signature_algorithms,
    // extended_master_secret, renegotiation_info, padding.
    const std::string types = "," + cols[2] + ",";
    for (const char *t : {",0,", ",10,", ",11,", ",13,", ",23,", ",65281,", ",21,"})
        EXPECT_NE(std::string::npos, types.find(t)) << "extension " << t << " in " << cols[2];
    // Padding comes last, as RFC 7685 asks.
    EXPECT_EQ(cols[2].size() - 2, cols[2].rfind("21")) << cols[2];
    EXPECT_EQ("", capture("tshark -r " + pcap + " -Y '_ws.malformed || _ws.expert.severity >= error' 2>/dev/null"));
}

TEST(TlsClientPeers, StapledStatusAlpnAndServerNameThroughAFullHandshake)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string pki = pkiDir();
    // An OCSP response for the RSA leaf, signed by its issuer, for s_server to staple.
    const std::string index = dir.path + "/index.txt", resp = dir.path + "/resp.der";
    {
        std::ofstream(index) << "";
    }
    ASSERT_EQ(0, system(("openssl ocsp -index " + index + " -rsigner " + pki + "inter.pem -rkey " + pki +
                         "inter.key -CA " + pki + "inter.pem -issuer " + pki + "inter.pem -cert " + pki +
                         "rsa.pem -ndays 1 -respout " + resp + " > /dev/null 2>&1")
                            .c_str()));
    {
        // A TLS 1.2 client asks for the status; the response arrives before the key exchange.
        ReverseServer server("rsa", "-tls1_2 -status_file " + resp);
        Outcome r = runClient(server.port, "rsa.test", "", 0, true, nullptr, nullptr, nullptr, "ca", false,
                              "hello velmora\n", [](_clsTls &s) { s.m_sslProtocol = 33; });
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_NE(std::string::npos, r.log.find("C:handleCertificateStatus")) << r.log;
        EXPECT_EQ("aromlev olleh\n", r.reply);
    }
    {
        // ALPN: the server takes our protocol from its own list.
        const std::string log = dir.path + "/alpn.log";
        ReverseServer server("-cert " + pki + "rsa.pem -key " + pki + "rsa.key -cert_chain " + pki + "inter.pem",
                             "-tls1_2 -alpn h2,http/1.1", log);
        Outcome r = runClient(server.port, "rsa.test", "", 0, true, nullptr, nullptr, nullptr, "ca", false,
                              "hello velmora\n", [](_clsTls &s) {
                                  XString p;
                                  p.appendUtf8("http/1.1");
                                  s.put_AlpnProtocol(p);
                              });
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_EQ("aromlev olleh\n", r.reply);
        server.awaitExit();
        EXPECT_NE(std::string::npos, readText(log).find("ALPN protocols advertised by the client: http/1.1"))
            << readText(log);
    }
    // SNI: the server answers rsa.test with its second (RSA) certificate and every other
    // name with its first (ECDSA) one, so the suite's key type shows which it chose. s_server
    // sends its second certificate without the intermediate, so the chain is not checked here.
    const struct {
        const char *host;
        const char *suite;
    } names[] = {{"rsa.test", "TLS_ECDHE_RSA"}, {"ecdsa.test", "TLS_ECDHE_ECDSA"}};
    for (const auto &n : names) {
        SCOPED_TRACE(n.host);
        ReverseServer server("ecdsa", "-tls1_2 -servername rsa.test -cert2 " + pki + "rsa.pem -key2 " + pki +
                                          "rsa.key");
        Outcome r = runClient(server.port, n.host, "", 0, true, nullptr, nullptr, nullptr, "ca", false,
                              "hello velmora\n", [](_clsTls &s) { s.m_requireSslCertVerify = false; });
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_EQ(0u, r.suite.find(n.suite)) << r.suite;
        EXPECT_EQ("aromlev olleh\n", r.reply);
    }
}

namespace {

// One row of the suite table: the suite we offer alone, the server that negotiates it, the
// version we allow (our SslProtocol setting, 0 the default) and the version expected.
struct SuiteRow {
    const char *suite;
    const char *peer;   // "openssl", "openssl-ecdsa", "gnutls", "nss"
    int protocol;
    const char *version;
};

const SuiteRow kSuiteRows[] = {
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "openssl-ecdsa", 0, "TLS 1.2"},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "openssl", 0, "TLS 1.2"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "openssl-ecdsa", 0, "TLS 1.2"},
    {"TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "openssl", 0, "TLS 1.2"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "openssl", 0, "TLS 1.2"},
    {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "openssl", 0, "TLS 1.2"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", "openssl", 0, "TLS 1.2"},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "openssl", 0, "TLS 1.2"},
    {"TLS_DHE_RSA_WITH_AES_256_CBC_SHA", "openssl", 0, "TLS 1.2"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", "openssl", 0, "TLS 1.2"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", "openssl", 0, "TLS 1.2"},
    {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA256", "openssl", 0, "TLS 1.2"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA256", "openssl", 0, "TLS 1.2"},
    {"TLS_DHE_RSA_WITH_AES_256_CBC_SHA256", "openssl", 0, "TLS 1.2"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA256", "openssl", 0, "TLS 1.2"},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", "openssl", 0, "TLS 1.2"},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "openssl", 0, "TLS 1.2"},
    {"TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", "openssl", 0, "TLS 1.2"},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", "openssl", 0, "TLS 1.2"},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "openssl", 0, "TLS 1.2"},
    {"TLS_DHE_RSA_WITH_AES_256_GCM_SHA384", "openssl", 0, "TLS 1.2"},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", "openssl", 0, "TLS 1.2"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "openssl-ecdsa", 0, "TLS 1.2"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", "openssl-ecdsa", 0, "TLS 1.2"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "openssl-ecdsa", 0, "TLS 1.2"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384", "openssl-ecdsa", 0, "TLS 1.2"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "openssl-ecdsa", 0, "TLS 1.2"},
    {"TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", "gnutls", 0, "TLS 1.2"},
    {"TLS_DHE_RSA_WITH_3DES_EDE_CBC_SHA", "gnutls", 0, "TLS 1.2"},
    {"TLS_RSA_WITH_3DES_EDE_CBC_SHA", "gnutls", 0, "TLS 1.2"},
    {"TLS_ECDHE_RSA_WITH_RC4_128_SHA", "gnutls", 0, "TLS 1.2"},
    {"TLS_RSA_WITH_RC4_128_SHA", "gnutls", 0, "TLS 1.2"},
    {"TLS_RSA_WITH_RC4_128_MD5", "gnutls", 0, "TLS 1.2"},
    // Single DES has no place in TLS 1.2 (RFC 5246): offered under TLS 1.1.
    {"TLS_DHE_RSA_WITH_DES_CBC_SHA", "nss", 32, "TLS 1.1"},
    {"TLS_RSA_WITH_DES_CBC_SHA", "nss", 32, "TLS 1.1"},
    // NSS sends ServerHello to ServerHelloDone in one record: the key exchange is parsed
    // while the ServerHello still waits in the queue.
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "nss", 0, "TLS 1.2"},
    {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "nss", 0, "TLS 1.2"},
    // SSL 3.0 only from NSS.
    {"TLS_RSA_WITH_AES_128_CBC_SHA", "nss", 30, "SSL 3.0"},
    {"TLS_RSA_WITH_3DES_EDE_CBC_SHA", "nss", 30, "SSL 3.0"},
    {"TLS_RSA_WITH_RC4_128_SHA", "nss", 30, "SSL 3.0"},
};

// The servers of the namespace, with the port of each peer name.
struct NamespacePeers {
    explicit NamespacePeers(const std::string &dir) : dir(dir) {}
    ~NamespacePeers()
    {
        for (pid_t p : pids)
            stopChild(p);
    }
    bool start(std::string &why)
    {
        const std::string pki = pkiDir();
        const std::string rsaChain = dir + "/rsa_chain.pem", ecdsaChain = dir + "/ecdsa_chain.pem";
        if (system(("cat " + pki + "rsa.pem " + pki + "inter.pem > " + rsaChain + " && cat " + pki + "ecdsa.pem " +
                    pki + "inter.pem > " + ecdsaChain)
                       .c_str()) != 0) {
            why = "cannot write the chains";
            return false;
        }
        const std::string dh = " -dhparam " + pki + "dh2048.pem";
        const std::string legacy = " -cipher ALL:@SECLEVEL=0 -provider legacy -provider default";
        openssl = spawnPeer("exec openssl s_server -rev -accept 127.0.0.1:4431 -naccept 100 -cert " + pki +
                            "rsa.pem -key " + pki + "rsa.key -cert_chain " + pki + "inter.pem" + dh + legacy +
                            " < /dev/null > " + dir + "/openssl.log 2>&1");
        opensslEcdsa = spawnPeer("exec openssl s_server -rev -accept 127.0.0.1:4432 -naccept 100 -cert " + pki +
                                 "ecdsa.pem -key " + pki + "ecdsa.key -cert_chain " + pki + "inter.pem" + legacy +
                                 " < /dev/null > " + dir + "/openssl_ecdsa.log 2>&1");
        if (haveTool("gnutls-serv"))
            gnutls = spawnPeer("exec gnutls-serv --echo -p 4433 --x509certfile " + rsaChain + " --x509keyfile " + pki +
                               "rsa.key --dhparams " + pki +
                               "dh2048.pem --priority 'NORMAL:+ARCFOUR-128:+3DES-CBC:+DHE-RSA:+RSA:+SHA1:+MD5:"
                               "-VERS-TLS1.3' > " +
                               dir + "/gnutls.log 2>&1");
        if (haveTool("selfserv") && haveTool("certutil") && haveTool("pk12util")) {
            // An NSS database with the RSA key and chain under the nickname "server".
            const std::string db = dir + "/nssdb", p12 = dir + "/rsa.p12";
            const std::string make =
                "mkdir -p " + db + " && certutil -N -d sql:" + db + " --empty-password && openssl pkcs12 -export -in " +
                pki + "rsa.pem -inkey " + pki + "rsa.key -certfile " + pki + "inter.pem -name server -passout pass:p -out " +
                p12 + " && pk12util -i " + p12 + " -d sql:" + db + " -W p > /dev/null && certutil -A -d sql:" + db +
                " -n inter -t ,, -i " + pki + "inter.pem";
            if (system((make + " > " + dir + "/nssdb.log 2>&1").c_str()) == 0)
                nss = spawnPeer("exec selfserv -p 4434 -d sql:" + db +
                                " -n server -V ssl3:tls1.2 -c :0009:0015:002F:000A:0005:C013:0033 -H 1 > " + dir +
                                "/nss.log 2>&1");
        }
        return true;
    }
    pid_t spawnPeer(const std::string &cmd)
    {
        pid_t p = spawnShell(cmd);
        pids.push_back(p);
        return p;
    }
    // The port of a peer that was started, else 0.
    int port(const std::string &peer) const
    {
        if (peer == "openssl")
            return openssl > 0 ? 4431 : 0;
        if (peer == "openssl-ecdsa")
            return opensslEcdsa > 0 ? 4432 : 0;
        if (peer == "gnutls")
            return gnutls > 0 ? 4433 : 0;
        if (peer == "nss")
            return nss > 0 ? 4434 : 0;
        return 0;
    }
    std::string dir;
    std::vector<pid_t> pids;
    pid_t openssl = -1, opensslEcdsa = -1, gnutls = -1, nss = -1;
};

// Why the row's peer cannot negotiate its suite on this machine although it runs (its
// library or the system's policy has no finite-field DHE); empty when it can.
std::string rowPeerCannot(const SuiteRow &row)
{
    const std::string peer = row.peer;
    if (std::string(row.suite).find("_DHE_") == std::string::npos)
        return "";
    if (peer.rfind("openssl", 0) == 0 && !testcommon::opensslHasDhe())
        return testcommon::kNoDheOpenssl;
    if (peer == "gnutls" && !testcommon::gnutlsHasDhe())
        return testcommon::kNoDheGnutls;
    return "";
}

// Runs in the forked child inside the namespace: one line per row, "peer-missing",
// "peer-cannot" or "ok|version|suite|reply" or "fail|reason|log".
void runRowsInNamespace(const std::string &dir, int out)
{
    auto put = [out](const std::string &s) {
        const std::string line = s + "\n";
        if (write(out, line.data(), line.size()) < 0)
            _exit(3);
    };
    if (unshare(CLONE_NEWNET) != 0 || system("ip link set lo up > /dev/null 2>&1") != 0) {
        put("no-namespace");
        return;
    }
    NamespacePeers peers(dir);
    std::string why;
    if (!peers.start(why)) {
        put("no-namespace " + why);
        return;
    }
    for (const SuiteRow &row : kSuiteRows) {
        const int port = peers.port(row.peer);
        if (!port) {
            put("peer-missing");
            continue;
        }
        if (!rowPeerCannot(row).empty()) {
            put("peer-cannot");
            continue;
        }
        const bool nss = std::string(row.peer) == "nss";
        const char *host = std::string(row.peer) == "openssl-ecdsa" ? "ecdsa.test" : "rsa.test";
        static int protocol;
        protocol = row.protocol;
        Outcome r = runClient(port, host, row.suite, 0, true, nullptr, nullptr, nullptr, "ca", false,
                              nss ? "GET / HTTP/1.0\r\n\r\n" : "hello velmora\n",
                              [](_clsTls &s) {
                                  if (protocol)
                                      s.m_sslProtocol = protocol;
                              });
        if (r.ok && !r.reply.empty())
            put("ok|" + r.version + "|" + r.suite + "|" + r.reply.substr(0, r.reply.find('\n')));
        else {
            std::string log = r.log;
            for (char &c : log)
                if (c == '\n')
                    c = ' ';
            put("fail|" + std::to_string(r.reason) + "|" + log);
        }
    }
}

} // namespace

TEST(TlsClientPeers, EverySuiteNegotiatedWithAServerThatHasIt)
{
#if defined(__SANITIZE_THREAD__)
    VM_SKIP(build) << "forks a child into a network namespace: not run under ThreadSanitizer";
#endif
    if (!hasOpenssl() || !haveTool("ip"))
        VM_SKIP(package) << "openssl or ip is not installed";
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        runRowsInNamespace(dir.path, fds[1]);
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);)
        lines.push_back(l);
    if (!lines.empty() && lines[0].rfind("no-namespace", 0) == 0)
        VM_SKIP(machine) << "no private network namespace here (needs root): " << lines[0];
    ASSERT_EQ(sizeof(kSuiteRows) / sizeof(kSuiteRows[0]), lines.size()) << text;
    for (size_t i = 0; i < lines.size(); ++i) {
        const SuiteRow &row = kSuiteRows[i];
        SCOPED_TRACE(std::string(row.suite) + " from " + row.peer);
        if (lines[i] == "peer-missing") {
            vmtest::leaveOut(vmtest::SkipKind::package, std::string(row.suite) + " from " + row.peer,
                             "gnutls-serv or NSS selfserv is not installed");
            continue;
        }
        if (lines[i] == "peer-cannot") {
            testcommon::notePeerCannot(std::string(row.suite) + " from " + row.peer, rowPeerCannot(row));
            continue;
        }
        ASSERT_EQ(0u, lines[i].rfind("ok|", 0)) << lines[i];
        std::vector<std::string> cols;
        std::stringstream cs(lines[i]);
        for (std::string c; std::getline(cs, c, '|');)
            cols.push_back(c);
        ASSERT_EQ(4u, cols.size()) << lines[i];
        EXPECT_EQ(row.version, cols[1]);
        EXPECT_EQ(row.suite, cols[2]);
        const std::string peer = row.peer;
        if (peer == "nss")
            EXPECT_EQ(0u, cols[3].find("HTTP/1.0 200")) << cols[3];
        else if (peer == "gnutls")
            EXPECT_EQ("hello velmora", cols[3]);
        else
            EXPECT_EQ("aromlev olleh", cols[3]);
    }
}
