// Full client handshakes against openssl s_server on loopback (its -rev mode sends every line
// back reversed, so application data goes both ways), for each key exchange, cipher family and
// version; the server certificate chain ends at the test root, trusted alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "HandshakeTestUtil.h"
#include "common/PeerAbilities.h"
#include "common/TestFiles.h"
#include "RewritingRelay.h"
#include "TlsClientRun.h"
#include "TlsProtocolTestUtil.h"
#include "TlsTestUtil.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSettings.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

// Each row gets its own server and its own client run, and the checks are EXPECTs, so a failing
// row is reported with its arguments and the rows after it still run.
TEST(TlsClientHandshake, OpensslServersForEachKeyExchangeCipherAndVersion)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    // The leading space matters because this text is appended directly to a row's other arguments.
    const std::string dh = " -dhparam " + dataDir() + "pki/dh2048.pem";
    const struct {
        const char *key;
        const char *host;
        // A std::string rather than a plain pointer, because the DHE row builds its arguments at
        // run time by appending dh.
        std::string args;
        const char *ciphers;   // our offer ("" the default)
        int protocol;          // our SslProtocol setting (0 the default)
        const char *version;
        // A bare "TLS_" accepts whichever suite the two sides agree on; a full name pins it where
        // the row's -cipher leaves one choice.
        const char *suite;     // the suite expected (prefix of the name)
    } cases[] = {
        {"rsa", "rsa.test", "-tls1_2", "", 0, "TLS 1.2", "TLS_ECDHE_RSA"},
        {"ecdsa", "ecdsa.test", "-tls1_2", "", 0, "TLS 1.2", "TLS_ECDHE_ECDSA"},
        {"rsa", "rsa.test", "-tls1_2 -groups P-256", "", 0, "TLS 1.2", "TLS_ECDHE_RSA"},
        {"rsa", "rsa.test", "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", "", 0, "TLS 1.2",
         "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
        {"ecdsa", "ecdsa.test", "-tls1_2 -groups X25519 -cipher ECDHE-ECDSA-AES256-GCM-SHA384", "", 0, "TLS 1.2",
         "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
        {"ecdsa", "ecdsa.test", "-tls1_2 -groups P-384", "", 0, "TLS 1.2", "TLS_ECDHE_ECDSA"},
        {"rsa", "rsa.test", "-tls1_2 -cipher AES128-GCM-SHA256", "", 0, "TLS 1.2", "TLS_RSA_WITH_AES_128_GCM_SHA256"},
        {"rsa", "rsa.test", "-tls1_2 -cipher AES256-SHA256", "", 0, "TLS 1.2", "TLS_RSA_WITH_AES_256_CBC_SHA256"},
        {"rsa", "rsa.test", "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256" + dh, "", 0, "TLS 1.2",
         "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"},
        {"rsa", "rsa.test", "-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", "", 0, "TLS 1.2",
         "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305"},
        {"ecdsa", "ecdsa.test", "-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA", "", 0, "TLS 1.2",
         "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA"},
        {"rsa", "rsa.test", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", "", 331, "TLS 1.1", "TLS_"},
        {"rsa", "rsa.test", "-tls1 -cipher DEFAULT@SECLEVEL=0", "", 331, "TLS 1.0", "TLS_"},
        {"rsa", "rsa.test", "-tls1 -cipher AES128-SHA@SECLEVEL=0", "", 331, "TLS 1.0", "TLS_RSA_WITH_AES_128_CBC_SHA"},
        // Below TLS 1.2 the ECDSA signature of the key exchange covers the SHA-1 hash alone.
        {"ecdsa", "ecdsa.test", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", "", 331, "TLS 1.1", "TLS_ECDHE_ECDSA"},
        {"ecdsa", "ecdsa.test", "-tls1 -cipher DEFAULT@SECLEVEL=0", "", 331, "TLS 1.0", "TLS_ECDHE_ECDSA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        // This leaves out one row only; the skip above ends the whole test.
        if (testcommon::leftOutForOpenssl(c.args, c.args))
            continue;
        ReverseServer server(c.key, c.args);
        Outcome r = runClient(server.port, c.host, c.ciphers, c.protocol);
        EXPECT_TRUE(r.ok) << "reason " << r.reason << "\n" << r.log;
        EXPECT_EQ(c.version, r.version);
        // A position of 0 means the name starts with the expected text: "TLS_ECDHE_RSA" accepts
        // "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", while an absent text gives npos and fails.
        EXPECT_EQ(0u, r.suite.find(c.suite)) << r.suite;
        // This is "hello velmora" reversed with the newline kept at the end, so a match shows that
        // data was decrypted correctly in both directions.
        EXPECT_EQ("aromlev olleh\n", r.reply) << r.log;
        // Every client handshake sets the read-back texts.
        EXPECT_EQ(c.version, r.readVersion);
        // Compared with the suite of this run, not with the table, which may hold only a prefix.
        EXPECT_EQ(r.suite, r.readSuite);
    }
}

// TLS 1.0 and 1.1 only when the SslProtocol setting names them: by default a server that
// speaks nothing newer is refused with protocol_version and a text naming its version.
TEST(TlsClientHandshake, OldVersionsOnlyWhenNamed)
{
    // The same server arguments succeed under setting 331 in the test above, so the refusal here
    // comes from the default setting and not from a server that cannot complete a handshake.
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    const struct {
        const char *args;
        const char *named;
    } cases[] = {
        {"-tls1 -cipher DEFAULT@SECLEVEL=0", "TLS 1.0"},
        {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", "TLS 1.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        ReverseServer server("rsa", c.args);
        // Protocol 0 leaves the setting at its default, which is the condition under test.
        Outcome r = runClient(server.port, "rsa.test", "", 0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(107u, r.reason);
        // The text must name the version the server picked, for example "The server chose TLS
        // 1.0", so the reason code alone is not enough to pass.
        EXPECT_NE(std::string::npos, r.log.find(std::string("The server chose ") + c.named)) << r.log;
        // The read-back texts were cleared when the handshake started and never set.
        EXPECT_EQ("", r.readVersion);
        EXPECT_EQ("", r.readSuite);
    }
}

// One session object passes through three runs: the first fills it, the second offers it and
// resumes, and the third offers it with a changed id and must fall back to a full handshake.
TEST(TlsClientHandshake, SecondConnectResumesTheSession)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    // Tickets are off so that resumption depends on the session id and the server's cache. With a
    // ticket, replacing the id in the third run would not reliably make the session unknown.
    for (const char *args : {"-tls1_2 -no_ticket", "-tls1 -no_ticket -cipher AES128-SHA@SECLEVEL=0"}) {
        SCOPED_TRACE(args);
        // All three runs must reach the same server process, because the session cache lives in
        // its memory; the 3 matches the runs below.
        ReverseServer server("rsa", args, 3);
        TlsSessionInfo session;
        // It starts as true so that the first EXPECT_FALSE passes only if the run really wrote the
        // flag. The third run is covered the same way, since the second leaves it true.
        bool reused = true;
        Outcome first = runClient(server.port, "rsa.test", "", protocolFor(args), true, &session, &reused);
        ASSERT_TRUE(first.ok) << first.log;
        EXPECT_FALSE(reused);
        // An ASSERT, because with an empty session the second run would have nothing to offer and
        // its failure would mislead.
        ASSERT_FALSE(session.isEmpty());
        Outcome second = runClient(server.port, "rsa.test", "", protocolFor(args), true, &session, &reused);
        ASSERT_TRUE(second.ok) << second.log;
        EXPECT_TRUE(reused) << second.log;
        EXPECT_EQ("aromlev olleh\n", second.reply);
        // A session the server does not know runs the full handshake.
        session.m_sessionId.clear();
        // Exactly 32 bytes, the longest session id TLS allows, so the id is well formed and merely
        // unknown. The clear before it is needed because append adds to what is there.
        session.m_sessionId.append("01234567890123456789012345678901", 32);
        Outcome third = runClient(server.port, "rsa.test", "", protocolFor(args), true, &session, &reused);
        ASSERT_TRUE(third.ok) << third.log;
        // The client has to notice that the server did not accept the offered id and derive fresh
        // keys; the reply check below shows that those keys work.
        EXPECT_FALSE(reused);
        EXPECT_EQ("aromlev olleh\n", third.reply);
    }
}

// The test client certificate with its RSA key, then the intermediate.
SharedCertChain *clientChain()
{
    LogKeep log;
    const std::string pki = dataDir() + "pki/";
    ExtPtrArray holders;
    // The order counts: the client certificate goes in first and so has index 0, where the test
    // below asks the chain for its private key.
    for (const char *name : {"client", "inter"}) {
        Certificate *cert = Certificate::createFromFile2((pki + name + ".pem").c_str(), nullptr, log);
        // A null result means the test data could not be loaded; both callers assert on it before
        // they start a server.
        if (!cert)
            return nullptr;
        // Only the client certificate signs, so only it needs a key; the intermediate is just sent
        // along to complete the path to the root.
        if (std::string(name) == "client") {
            Bytes key = readFile(pki + "client.key");
            XString pem;
            // The length is passed explicitly because the bytes read from the file carry no
            // terminating zero.
            pem.appendUtf8N((const char *)key.data(), (unsigned)key.size());
            if (!cert->setPrivateKeyPem(pem, log)) {
                cert->incRefCount();   // a new certificate has no reference yet
                // The count goes from 0 to 1 and back to 0, and reaching 0 through decRefCount is
                // what frees the object on this early exit.
                cert->decRefCount();
                return nullptr;
            }
        }
        // The holder takes the first reference.
        holders.appendObject(CertificateHolder::createFromCert(cert, log));
    }
    ClsCertChain *chain = ClsCertChain::createNewCls();
    chain->injectChain(holders, log);
    // The caller receives the single reference and must give it back with decRefCount, as both
    // tests using this chain do after their last run.
    return SharedCertChain::createWithRefcount1(chain, log);
}

TEST(TlsClientHandshake, ClientCertificateForAServerThatRequiresOne)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    SharedCertChain *chain = clientChain();
    // This has to stop the test, since the lines below call methods on the chain.
    ASSERT_NE(nullptr, chain);
    {
        LogKeep log;
        DataBuffer der;
        // Two certificates, the client's and the intermediate. Checking the chain and its key
        // first separates a loading problem from a handshake problem.
        EXPECT_EQ(2, chain->get_NumCerts());
        EXPECT_TRUE(chain->getPrivateKey(0, der, log)) << log.text();
    }
    // The capital -Verify makes a client certificate mandatory, and -verify_return_error turns a
    // failed check into a failed handshake. Without the latter, s_server would carry on and an
    // unverifiable chain would pass unnoticed.
    const std::string verify = " -Verify 1 -verify_return_error -CAfile " + dataDir() + "pki/ca.pem";
    // Both versions are run because the client's proof of its key differs: TLS 1.2 signs with a
    // negotiated hash, while TLS 1.1 with an RSA key signs MD5 and SHA-1 joined together.
    for (const std::string &args : {"-tls1_2" + verify, "-tls1_1 -cipher DEFAULT@SECLEVEL=0" + verify}) {
        SCOPED_TRACE(args);
        {
            // The inner blocks end one server before the next one starts with the same arguments.
            ReverseServer server("rsa", args);
            Outcome r = runClient(server.port, "rsa.test", "", protocolFor(args), true, nullptr, nullptr, chain);
            EXPECT_TRUE(r.ok) << r.log;
            EXPECT_EQ("aromlev olleh\n", r.reply) << r.log;
        }
        {
            // Without a certificate the server refuses the empty Certificate message.
            ReverseServer server("rsa", args);
            Outcome r = runClient(server.port, "rsa.test", "", protocolFor(args));
            // Either a failed run or a run without a reply counts as refused; what must not happen
            // is application data coming back.
            EXPECT_TRUE(!r.ok || r.reply.empty()) << r.log;
        }
    }
    // Released only after the last run that was given the chain.
    chain->decRefCount();
}

// TLS 1.3 stays off while a client certificate is set: a server that speaks 1.2 and 1.3 gets
// a TLS 1.2 handshake with the certificate.
TEST(TlsClientHandshake, ClientCertificateKeepsTls12WithATls13Server)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    SharedCertChain *chain = clientChain();
    ASSERT_NE(nullptr, chain);
    {
        // No version option is passed, so the server itself would be willing to speak TLS 1.3.
        ReverseServer server("rsa", " -Verify 1 -verify_return_error -CAfile " + dataDir() + "pki/ca.pem");
        Outcome r = runClient(server.port, "rsa.test", "", 0, true, nullptr, nullptr, chain);
        EXPECT_TRUE(r.ok) << r.log;
        // The client's setting is the default 0, so nothing but the presence of the chain holds
        // the version at 1.2.
        EXPECT_EQ("TLS 1.2", r.version);
        EXPECT_EQ("aromlev olleh\n", r.reply) << r.log;
    }
    chain->decRefCount();
}

TEST(TlsClientHandshake, ClientRenegotiatesOverTheCurrentKeys)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    // The option -client_renegotiation lets s_server accept a renegotiation started by the client.
    // The last server in this test runs without it and therefore declines.
    for (const char *args : {"-tls1_2 -client_renegotiation", "-tls1 -client_renegotiation -cipher DEFAULT@SECLEVEL=0"}) {
        SCOPED_TRACE(args);
        ReverseServer server("rsa", args);
        // The final true asks for the renegotiation. The reply is checked afterwards, so the
        // replaced keys must work for data too.
        Outcome r = runClient(server.port, "rsa.test", "", protocolFor(args), true, nullptr, nullptr, nullptr, "ca", true);
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_EQ("aromlev olleh\n", r.reply) << r.log;
    }
    // A server that refuses answers with the warning no_renegotiation, which ends the attempt at once.
    ReverseServer server("rsa", "-tls1_2");
    Outcome r = runClient(server.port, "rsa.test", "", 0, true, nullptr, nullptr, nullptr, "ca", true);
    EXPECT_FALSE(r.ok);
    // The alert is only a warning and does not close the connection by itself, so the client has
    // to end the attempt; the text shows that it recognised the refusal rather than ran into a
    // timeout.
    EXPECT_NE(std::string::npos, r.log.find("The server declined the renegotiation.")) << r.log;
}

TEST(TlsClientHandshake, ServerAsksForRenegotiation)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    // s_server without -rev: lines on its standard input go to the client, and "R" sends a
    // HelloRequest.
    int in[2];
    // The child reads its commands from in[0] and the test writes them to in[1].
    ASSERT_EQ(0, pipe(in));
    const int port = freeLoopbackPort();
    const std::string pki = dataDir() + "pki/";
    // The exec replaces the shell with openssl, so pid is openssl's own and the SIGTERM at the end
    // reaches it.
    const std::string cmd = "exec openssl s_server -naccept 1 -tls1_2 -accept 127.0.0.1:" +
                            std::to_string(port) + " -cert " + pki + "rsa.pem -key " + pki + "rsa.key -cert_chain " +
                            pki + "inter.pem > /dev/null 2>&1";
    pid_t pid = fork();
    if (pid == 0) {
        // The dup2 must come before the loop, which closes both pipe ends in the child. Keeping a
        // copy of the write end open there would stop the server from ever seeing end of input.
        dup2(in[0], 0);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
        // Reached only if execl fails. _exit leaves without running the parent's exit handlers or
        // flushing its copied output buffers a second time.
        _exit(127);
    }
    // The parent only writes; the child keeps its own copy of the read end as standard input.
    close(in[0]);
    // The fork returns before openssl is listening, so the first attempts may be refused.
    const int fd = connectWithRetry(port);
    ASSERT_GE(fd, 0);
    VelmoraSocket *sock = new VelmoraSocket(fd, AF_INET);
    sock->setNonBlocking();
    TlsEndpoint ep(sock);
    TlsProtocol p;
    TlsDefaultTrust trust;
    // With the system store off, the test root added below is the only anchor, so the result does
    // not depend on the machine.
    trust.setUseSystemTrust(false);
    LogKeep log;
    trust.addAnchorDer(pemDer("ca"), log);
    p.m_trust = &trust;
    Owned<_clsTls> settings;
    SocketParams sp(nullptr);
    ASSERT_TRUE(p.clientHandshake(false, "rsa.test", ep, *settings.p, 5000, sp, log)) << log.text();
    // The null key sets the handshake replaced are freed, not kept.
    EXPECT_EQ(0, p.numRetiredParams());
    // Each renegotiation replaces both key sets again; none of the old ones is kept.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const char req[] = "R\n";
        ASSERT_EQ(2, (int)write(in[1], req, 2));
        // The pause keeps s_server from reading both writes at once. It looks for a command at the
        // start of each read, so text arriving together with "R" would not be sent on as a line of
        // its own.
        usleep(200000);
        const std::string line = "after renegotiation " + std::to_string(round) + "\n";
        ASSERT_EQ((int)line.size(), (int)write(in[1], line.data(), line.size()));
        DataBuffer got;
        bool renegotiated = false;
        // One call may deliver only handshake progress or part of the line, so reads are repeated
        // until the whole line is there: "after renegotiation 0" with its newline is 22 bytes. The
        // limit of 10 keeps a fault from looping forever.
        for (int i = 0; i < 10 && got.getSize() < line.size(); ++i) {
            bool reneg = false;
            if (!p.receiveApplicationData(ep, got, 5000, false, reneg, sp, log))
                break;
            // The flag is fresh for each call, so it is accumulated; the renegotiation and the
            // data may be reported by different calls.
            renegotiated = renegotiated || reneg;
        }
        EXPECT_TRUE(renegotiated) << log.text();
        // The line was written after the HelloRequest was triggered, so reading it intact shows
        // that the connection stays usable across the change of keys.
        EXPECT_EQ(line, std::string((const char *)got.getData2(), got.getSize())) << log.text();
        EXPECT_EQ(0, p.numRetiredParams());
    }
    close(in[1]);
    kill(pid, SIGTERM);
    // Waiting after the signal collects the child, which would otherwise stay behind as a zombie.
    waitpid(pid, nullptr, 0);
}

TEST(TlsClientHandshake, ServerCertificateFailuresStopTheHandshake)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    {
        // The certificate names another host.
        ReverseServer server("rsa", "-tls1_2");
        // The root is trusted here, as in the runs that succeed, so only the host name can make
        // validation fail.
        Outcome r = runClient(server.port, "other.test", "", 0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ((unsigned)TlsCertValidator::kReasonValidation, r.reason) << r.log;
    }
    {
        // The root is not trusted.
        ReverseServer server("ecdsa", "-tls1_2");
        // The false leaves the test root out of the trusted anchors while the host name is the
        // right one, so only trust can make validation fail.
        Outcome r = runClient(server.port, "ecdsa.test", "", 0, false);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ((unsigned)TlsCertValidator::kReasonValidation, r.reason) << r.log;
    }
}

// A PKI made here: a root and a leaf for localhost and 127.0.0.1, signed by the root.
struct FreshPki {
    FreshPki()
    {
        // A writable array is required, because mkdtemp replaces the six X characters in place
        // with a unique suffix.
        char tmpl[] = "/tmp/vmtlsXXXXXX";
        if (!mkdtemp(tmpl))
            return;
        // Set only once the directory exists, so a non-empty dir tells the destructor that there
        // is something to remove.
        dir = tmpl;
        const std::string d = dir + "/";
        // The steps are joined with && so that the first failure ends the script with a nonzero
        // status. The leaf has an EC key under an RSA root, and leaf.ext stays in the directory
        // for the DHE test to reuse.
        const std::string script =
            "cd " + dir +
            " && openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=Fresh\\ CA -keyout ca.key -out ca.pem"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
            " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost"
            " -keyout leaf.key -out leaf.csr"
            " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > leaf.ext"
            " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile leaf.ext"
            " -out leaf.pem";
        // The parentheses make the redirection cover every command of the script, not just the
        // last one.
        ok = system(("(" + script + ") > /dev/null 2>&1").c_str()) == 0;
    }
    ~FreshPki()
    {
        // Nothing was created when dir is empty, so nothing is removed.
        if (!dir.empty())
            system(("rm -rf " + dir).c_str());
    }
    // The paths are absolute, so they work from whatever directory the server is started in.
    std::string certArgs() const { return "-cert " + dir + "/leaf.pem -key " + dir + "/leaf.key"; }
    std::string dir;
    // It stays false if the directory or any openssl step failed, so tests must assert it before
    // they use the files.
    bool ok = false;
};

TEST(TlsClientHandshake, FreshPkiByNameAndAddress)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    FreshPki pki;
    ASSERT_TRUE(pki.ok);
    // The name is matched against the DNS entry of the certificate and the address against its IP
    // entry, which are separate comparisons.
    for (const char *host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        ReverseServer server(pki.certArgs(), "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", "/dev/null");
        // The anchor is given as a file path, because this root is created by the test and is not
        // part of the test data.
        Outcome r = runClient(server.port, host, "", 0, true, nullptr, nullptr, nullptr, pki.dir + "/ca.pem");
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_EQ("TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", r.suite);
        EXPECT_EQ("aromlev olleh\n", r.reply) << r.log;
    }
    {
        // The address the certificate does not name.
        ReverseServer server(pki.certArgs(), "-tls1_2", "/dev/null");
        Outcome r = runClient(server.port, "127.0.0.2", "", 0, true, nullptr, nullptr, nullptr, pki.dir + "/ca.pem");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ((unsigned)TlsCertValidator::kReasonValidation, r.reason);
    }
}

TEST(TlsClientHandshake, WeakDhePrimeIsRefusedWithInsufficientSecurity)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    if (!testcommon::opensslHasDhe())
        VM_SKIP_FOR(testcommon::kNoDheOpenssl);
    FreshPki pki;
    ASSERT_TRUE(pki.ok);
    // The server's output is kept in a file this time, since only the server can confirm which
    // alert reached it.
    const std::string dh = pki.dir + "/dh1024.pem", log = pki.dir + "/server.log";
    ASSERT_EQ(0, system(("openssl dhparam -out " + dh + " 1024 > /dev/null 2>&1").c_str()));
    // An RSA leaf for the DHE_RSA suite.
    ASSERT_EQ(0, system(("(cd " + pki.dir +
                         " && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout r.key -out r.csr"
                         " && openssl x509 -req -in r.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30"
                         " -extfile leaf.ext -out r.pem) > /dev/null 2>&1")
                            .c_str()));
    {
        // Security level 0 is needed on the server's side: at a higher level openssl may refuse
        // the 1024-bit parameters itself, and the client would never get to judge them.
        ReverseServer server("-cert " + pki.dir + "/r.pem -key " + pki.dir + "/r.key",
                             "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256@SECLEVEL=0 -dhparam " + dh, log);
        Outcome r = runClient(server.port, "localhost", "", 0, true, nullptr, nullptr, nullptr, pki.dir + "/ca.pem");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(100u, r.reason) << r.log;
        // The log is read only after the server has ended, so that its last lines, including the
        // received alert, have been written out.
        server.awaitExit();
    }
    std::string serverLog;
    testcommon::readFile(log, serverLog);
    // The reason code shows what the client recorded; this text shows that the matching alert was
    // also sent and arrived.
    EXPECT_NE(std::string::npos, serverLog.find("insufficient security")) << serverLog;
}

} // namespace

// A relay in front of s_server rewrites the server's first flight; each change fails the
// handshake at once, with the alert the client sends and the reason it records.
TEST(TlsClientHandshake, RewrittenServerFlightFailsAtOnce)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    // The alert and the reason are checked separately because they are different numbers. Four
    // rows share reason 103, so the log text is what tells them apart.
    const struct {
        RewritingRelay::Change change;
        const char *args;
        int alert;
        unsigned reason;
        const char *text;
    } cases[] = {
        {RewritingRelay::kSuite, "-tls1_2", 47, 103, "The server chose a cipher suite we did not offer."},
        {RewritingRelay::kVersion, "-tls1_2", 70, 107, "The server chose SSL 3.0"},
        {RewritingRelay::kCompression, "-tls1_2", 47, 103, "The server chose a compression method we did not offer."},
        {RewritingRelay::kDowngradeMark, "-tls1_1 -cipher DEFAULT@SECLEVEL=0", 47, 103,
         "The server's random carries a downgrade mark"},
        {RewritingRelay::kDropRenegotiationInfo, "-tls1_2", 40, 103,
         "The server does not support secure renegotiation (no renegotiation_info)."},
        {RewritingRelay::kInjectAppData, "-tls1_2", 10, 109, "Received application data before the handshake completed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ReverseServer server("rsa", c.args);
        // The client connects to the relay's port and the relay to the server's, so the server
        // must be running first; destruction goes in the reverse order.
        RewritingRelay relay(server.port, c.change);
        // The clock starts after both helpers are set up, so only the client's run is measured,
        // and a steady clock is not disturbed by changes of the system time.
        const auto t0 = std::chrono::steady_clock::now();
        Outcome r = runClient(relay.port, "rsa.test", "", protocolFor(c.args));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_FALSE(r.ok);
        // Guards against a false pass: a handshake that failed before the relay changed anything
        // would prove nothing about this row.
        EXPECT_TRUE(relay.rewrote);
        EXPECT_NE(r.log.find(c.text), std::string::npos) << r.log;
        EXPECT_EQ(r.reason, c.reason) << r.log;
        // Within the 5 s idle timeout: the client does not wait for more from the server.
        EXPECT_LT(seconds, 3.0);
        // The alert may reach the relay shortly after the client has returned. The loop waits at
        // most 100 times 10 ms, about one second, while a negative value still means that none was
        // seen.
        for (int i = 0; i < 100 && relay.clientAlert < 0; ++i)
            usleep(10000);
        EXPECT_EQ(relay.clientAlert, c.alert);
    }
}
