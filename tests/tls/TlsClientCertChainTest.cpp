// Client certificate chains installed through the settings (SetSslClientCertPfx,
// SetSslClientCertPem from a file and from the text, SetSslClientCert) and presented to
// openssl s_server -Verify 2: the chain is built from the certificate's repository (leaf,
// intermediate, root; the root left out under "TlsNoClientRootCert"), the server reports the
// client's subject and every chain member, a failed call leaves no chain, a chain the server
// does not trust fails with the server's alert, and without a chain an empty Certificate goes
// out and the handshake goes on where the server allows it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "HandshakeTestUtil.h"
#include "TlsClientRun.h"
#include "TlsProtocolTestUtil.h"
#include "TlsTestUtil.h"
#include "common/TestFiles.h"
#include "foundation/XString.h"
#include "pkcs/ClsCert.h"
#include "pki/ClsCertChain.h"
#include "tls/TlsSettings.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

// A path in this process's own temporary directory.
std::string tempPath(const std::string &name)
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/vmclientcertXXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
    }();
    static int n = 0;
    return dir + "/" + name + std::to_string(++n);
}

std::string lastErrorOf(_clsTls &s)
{
    XString t;
    s.get_LastErrorText(t);
    return t.getUtf8();
}

struct Xs : XString {
    explicit Xs(const std::string &s) { setFromUtf8(s.c_str()); }
};

// The client's PFX (password "secret") with its key, the intermediate and the root, made once.
const std::string &clientPfx()
{
    static const std::string path = [] {
        const std::string pki = dataDir() + "pki/";
        const std::string out = tempPath("client_pfx");
        const std::string cmd = "cat " + pki + "inter.pem " + pki + "ca.pem > " + out + ".chain && openssl pkcs12 -export -in " +
                                pki + "client.pem -inkey " + pki + "client.key -certfile " + out +
                                ".chain -passout pass:secret -out " + out + " > /dev/null 2>&1";
        return system(cmd.c_str()) == 0 ? out : std::string();
    }();
    return path;
}

std::string clientPemText()
{
    const std::string pki = dataDir() + "pki/";
    return testcommon::readFile(pki + "client.pem") + testcommon::readFile(pki + "client.key") + testcommon::readFile(pki + "inter.pem") + testcommon::readFile(pki + "ca.pem");
}

enum Source { kPfx, kPemFile, kPemText, kCertObject };

bool install(_clsTls &s, Source src)
{
    Xs pw(src == kPfx || src == kCertObject ? "secret" : "");
    switch (src) {
    case kPfx: {
        Xs path(clientPfx());
        return s.SetSslClientCertPfx(path, pw);
    }
    case kPemFile: {
        const std::string file = tempPath("client_pem");
        std::ofstream(file) << clientPemText();
        Xs path(file);
        return s.SetSslClientCertPem(path, pw);
    }
    case kPemText: {
        Xs text(clientPemText());
        return s.SetSslClientCertPem(text, pw);
    }
    case kCertObject: {
        ClsCert *cert = ClsCert::createNewCls();
        Xs path(clientPfx());
        const bool ok = cert && cert->LoadPfxFile(path, pw) && s.SetSslClientCert(*cert);
        if (cert)
            cert->decRefCount();
        return ok;
    }
    }
    return false;
}

int chainLength(_clsTls &s)
{
    SharedCertChain *c = static_cast<SharedCertChain *>(s.getClientCertChain());
    return c ? c->get_NumCerts() : 0;
}

// s_server with the rsa server certificate, asking for a client certificate; its output
// (the -msg trace and the verification of the client's chain) goes to a file.
struct VerifyingServer {
    explicit VerifyingServer(const std::string &args)
        : logPath(tempPath("sserver")),
          server("-cert " + dataDir() + "pki/rsa.pem -key " + dataDir() + "pki/rsa.key -cert_chain " + dataDir() +
                     "pki/inter.pem",
                 args, logPath)
    {
    }
    std::string output()
    {
        server.awaitExit();
        return testcommon::readFile(logPath);
    }
    std::string logPath;
    ReverseServer server;
};

} // namespace

TEST(TlsClientCertChain, EachSourceBuildsTheChainAndTheServerVerifiesIt)
{
    if (!hasOpenssl() || clientPfx().empty())
        VM_SKIP(package) << "openssl is not installed";
    const std::string verify = "-tls1_2 -msg -Verify 2 -verify_return_error -CAfile " + dataDir() + "pki/ca.pem";
    for (Source src : {kPfx, kPemFile, kPemText, kCertObject}) {
        SCOPED_TRACE((int)src);
        Owned<_clsTls> settings;
        ASSERT_TRUE(install(*settings.p, src)) << lastErrorOf(*settings.p);
        // Leaf, intermediate and root.
        EXPECT_EQ(3, chainLength(*settings.p));
        VerifyingServer s(verify);
        Outcome r = runClient(s.server.port, "rsa.test", "", 0, true, nullptr, nullptr, settings.p->getClientCertChain());
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_EQ("TLS 1.2", r.version);
        EXPECT_EQ("aromlev olleh\n", r.reply) << r.log;
        const std::string out = s.output();
        // The server verified the whole chain and names the client.
        EXPECT_NE(std::string::npos, out.find("depth=2 C = US, O = Velmora Test, CN = Velmora Test Root")) << out;
        EXPECT_NE(std::string::npos, out.find("depth=1 O = Velmora Test, CN = Velmora Test Intermediate")) << out;
        EXPECT_NE(std::string::npos, out.find("Peer certificate: O = Velmora Test, CN = client.test")) << out;
        // -msg: our Certificate message came in (and was not the empty one).
        EXPECT_NE(std::string::npos, out.find("], Certificate")) << out;
        EXPECT_EQ(std::string::npos, out.find("<<< TLS 1.2, Handshake [length 0007], Certificate")) << out;
    }
}

TEST(TlsClientCertChain, RootLeftOutOnRequest)
{
    if (!hasOpenssl() || clientPfx().empty())
        VM_SKIP(package) << "openssl is not installed";
    Owned<_clsTls> settings;
    Xs opts("TlsNoClientRootCert");
    settings.p->put_UncommonOptions(opts);
    ASSERT_TRUE(install(*settings.p, kPfx)) << lastErrorOf(*settings.p);
    EXPECT_EQ(2, chainLength(*settings.p));
    VerifyingServer s("-tls1_2 -Verify 2 -verify_return_error -CAfile " + dataDir() + "pki/ca.pem");
    Outcome r = runClient(s.server.port, "rsa.test", "", 0, true, nullptr, nullptr, settings.p->getClientCertChain());
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ("aromlev olleh\n", r.reply) << r.log;
}

TEST(TlsClientCertChain, AFailedCallLeavesNoChain)
{
    if (!hasOpenssl() || clientPfx().empty())
        VM_SKIP(package) << "openssl is not installed";
    Owned<_clsTls> settings;
    ASSERT_TRUE(install(*settings.p, kPfx));
    ASSERT_EQ(3, chainLength(*settings.p));
    Xs path(clientPfx()), wrong("not the password");
    EXPECT_FALSE(settings.p->SetSslClientCertPfx(path, wrong));
    EXPECT_EQ(nullptr, settings.p->getClientCertChain());
    ASSERT_TRUE(install(*settings.p, kPemText));
    Xs missing(tempPath("no_such_file") + ".pem"), none("");
    EXPECT_FALSE(settings.p->SetSslClientCertPem(missing, none));
    EXPECT_EQ(nullptr, settings.p->getClientCertChain());
}

TEST(TlsClientCertChain, UntrustedChainFailsWithTheServersAlert)
{
    if (!hasOpenssl() || clientPfx().empty())
        VM_SKIP(package) << "openssl is not installed";
    Owned<_clsTls> settings;
    ASSERT_TRUE(install(*settings.p, kPfx));
    // The server trusts only its own (rsa) certificate as a CA: the client's chain is unknown.
    VerifyingServer s("-tls1_2 -Verify 2 -verify_return_error -CAfile " + dataDir() + "pki/rsa.pem");
    Outcome r = runClient(s.server.port, "rsa.test", "", 0, true, nullptr, nullptr, settings.p->getClientCertChain());
    EXPECT_FALSE(r.ok && r.reply == "aromlev olleh\n") << r.log;
    EXPECT_NE(std::string::npos, r.log.find("unknown certificate authority")) << r.log;
}

TEST(TlsClientCertChain, WithoutAChainAnEmptyCertificateGoesOut)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    // -verify asks for a certificate without requiring one.
    VerifyingServer s("-tls1_2 -msg -verify 2 -CAfile " + dataDir() + "pki/ca.pem");
    Outcome r = runClient(s.server.port, "rsa.test", "", 0);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ("aromlev olleh\n", r.reply) << r.log;
    const std::string out = s.output();
    EXPECT_NE(std::string::npos, out.find("CertificateRequest")) << out;
    // An empty certificate_list: 4 bytes of header and a 3-byte zero length.
    EXPECT_NE(std::string::npos, out.find("<<< TLS 1.2, Handshake [length 0007], Certificate")) << out;
}
