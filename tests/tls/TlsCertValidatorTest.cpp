// Server certificate validation: every decision on a PKI made here with openssl req and
// openssl ca (data/make_validation_pki.sh) equals that of
// "openssl verify -x509_strict -purpose sslserver -verify_hostname|-verify_ip" with the same
// trust anchor and intermediates, and with RequireSslCertVerify off every one of them passes;
// pins against SPKI hashes computed by openssl; the host-name rules, the requirement match and
// the order of the tests by the settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HandshakeTestUtil.h"
#include "api/VmSettings.h"
#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "pki/SystemCerts.h"
#include "pki/TrustedRoots.h"
#include "pki/VelmoraX509.h"
#include "system/VelmoraSysTime.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsCertificates.h"
#include "tls/TlsSettings.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

std::string g_pki;  // the PKI directory, empty when it could not be made

// Judged by the exit status alone; the version printed is not looked at.
bool haveOpenssl()
{
    std::string out;
    return testcommon::runTool("openssl version", nullptr, out, 20) == 0;
}

// The PKI is made once for the whole suite and found through g_pki. Tests name certificates by
// their file's base name, and der and message turn those names into buffers and Certificate
// messages.
class CertValidation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Returning here without openssl leaves g_pki empty, which is what makes SetUp skip each
        // test.
        if (!g_pki.empty() || !haveOpenssl())
            return;
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vmtlspkiXXXXXX";
        if (!mkdtemp(tmpl))
            return;
        std::string out;
        std::string script = std::string(VELMORA_TEST_DATA_DIR) + "/make_validation_pki.sh";
        // g_pki is set only when the script reports success, so a half-made PKI is not used.
        if (testcommon::runTool("sh " + script + " " + tmpl, nullptr, out, 300) == 0)
            g_pki = tmpl;
    }
    static void TearDownTestSuite()
    {
        // Without a path there is nothing to remove, and rm -rf must not run on an empty name.
        if (!g_pki.empty()) {
            std::string out;
            testcommon::runTool("rm -rf " + g_pki, nullptr, out, 60);
            // Cleared so that a repeated run of the suite makes a new PKI instead of taking the
            // deleted directory for a usable one.
            g_pki.clear();
        }
    }
    void SetUp() override
    {
        if (g_pki.empty())
            VM_SKIP(package) << "openssl is needed to make the test PKI";
    }

    static DataBuffer der(const std::string &name)
    {
        std::string bytes;
        DataBuffer db;
        std::string out;
        // The tool's output is the file's raw content. It is appended by size, so NUL bytes in the
        // DER are kept.
        testcommon::runTool("cat " + g_pki + "/" + name + ".der", nullptr, out, 20);
        db.append(out.data(), (unsigned)out.size());
        return db;
    }

    // The server's Certificate message: the leaf and what the server sends after it.
    static TlsCertificates *message(const std::string &leaf, const std::vector<std::string> &sent)
    {
        TlsCertificates *m = TlsCertificates::createNewObject();
        LogNull log;
        // The leaf has to come first, since the validator takes the first certificate of the
        // message as the server's own.
        std::vector<std::string> all{leaf};
        all.insert(all.end(), sent.begin(), sent.end());
        for (const std::string &n : all) {
            DataBuffer d = der(n);
            VelmoraX509Holder *h = VelmoraX509Holder::createFromDer(d.getData2(), d.getSize(), log);
            // EXPECT and not ASSERT, because ASSERT returns without a value and this function has
            // to return the message.
            EXPECT_TRUE(h) << n;
            if (h)
                m->m_certs.appendObject(h);
        }
        return m;
    }
};

// One row of the comparison with openssl. The certificate names are base names in the PKI
// directory: openssl reads the .pem file and the validator the .der file.
struct Case {
    const char *name;
    const char *leaf;
    std::vector<std::string> sent;   // sent by the server after the leaf
    std::vector<std::string> repo;   // known to the client only
    const char *anchor;
    const char *host;
};

bool isIp(const std::string &h) { return h.find(':') != std::string::npos || (h[0] >= '0' && h[0] <= '9'); }

TEST_F(CertValidation, DecisionsEqualOpensslVerify)
{
    // No row states its expected result: the exit status of openssl is the expectation. A new row
    // therefore needs only its certificates and host.
    const std::vector<Case> cases = {
        {"valid", "valid", {"inter"}, {}, "root", "www.example.test"},
        {"valid bare domain", "valid", {"inter"}, {}, "root", "example.test"},
        {"valid other letter case", "valid", {"inter"}, {}, "root", "WWW.Example.TEST"},
        {"valid, root also sent", "valid", {"inter", "root"}, {}, "root", "www.example.test"},
        {"IPv4 SAN", "valid", {"inter"}, {}, "root", "127.0.0.1"},
        {"IPv6 SAN", "valid", {"inter"}, {}, "root", "::1"},
        {"IP not listed", "valid", {"inter"}, {}, "root", "127.0.0.2"},
        {"wrong host", "valid", {"inter"}, {}, "root", "other.example.test"},
        {"expired", "expired", {"inter"}, {}, "root", "www.example.test"},
        {"not yet valid", "notyet", {"inter"}, {}, "root", "www.example.test"},
        {"CN only, matching", "cnonly", {"inter"}, {}, "root", "cnonly.example.test"},
        {"CN only, other host", "cnonly", {"inter"}, {}, "root", "www.example.test"},
        {"CN is not a SAN", "wild", {"inter"}, {}, "root", "wild leaf"},
        {"wildcard, one label", "wild", {"inter"}, {}, "root", "a.wild.example.test"},
        {"wildcard, two labels", "wild", {"inter"}, {}, "root", "a.b.wild.example.test"},
        {"wildcard, bare domain", "wild", {"inter"}, {}, "root", "wild.example.test"},
        {"leaf used as CA", "leafasca", {"valid", "inter"}, {}, "root", "www.example.test"},
        {"issuer without keyCertSign", "undernokcs", {"internokcs"}, {}, "root", "www.example.test"},
        {"path length exceeded", "underpl0", {"interpl0sub", "interpl0"}, {}, "root", "www.example.test"},
        {"EKU client only", "clientonly", {"inter"}, {}, "root", "www.example.test"},
        {"key usage without TLS use", "badku", {"inter"}, {}, "root", "www.example.test"},
        {"self-signed leaf", "selfsigned", {}, {}, "root", "www.example.test"},
        {"self-signed leaf, itself trusted", "selfsigned", {}, {}, "selfsigned", "www.example.test"},
        {"intermediate only in the repository", "valid", {}, {"inter"}, "root", "www.example.test"},
        {"intermediate missing", "valid", {}, {}, "root", "www.example.test"},
        {"untrusted root", "untrusted", {"otherinter", "otherroot"}, {}, "root", "www.example.test"},
        {"untrusted root, not sent", "untrusted", {"otherinter"}, {}, "root", "www.example.test"},
        {"chain of another root", "valid", {"otherinter"}, {}, "root", "www.example.test"},
    };
    int passes = 0, failures = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string host = c.host;
        // The two -no options keep the system's own roots out, leaving the named anchor as the
        // only one. This matches setUseSystemTrust(false) on the validator's side.
        std::string cmd = "openssl verify -x509_strict -purpose sslserver -no-CApath -no-CAstore -CAfile " + g_pki +
                          "/" + c.anchor + ".pem";
        for (const std::string &u : c.sent)
            cmd += " -untrusted " + g_pki + "/" + u + ".pem";
        // openssl has a single pool of untrusted certificates, so the client's own ones join those
        // sent by the server. The validator gets the two by different ways, the message and the
        // trust object.
        for (const std::string &u : c.repo)
            cmd += " -untrusted " + g_pki + "/" + u + ".pem";
        // The quotes are needed because one host in the table, "wild leaf", contains a space.
        cmd += (isIp(host) ? " -verify_ip '" : " -verify_hostname '") + host + "' " + g_pki + "/" + c.leaf + ".pem";
        std::string out;
        bool opensslOk = testcommon::runTool(cmd, nullptr, out, 60) == 0;

        TlsDefaultTrust trust;
        trust.setUseSystemTrust(false);
        LogKeep log;
        // Added as plain certificates, not anchors: they may link the leaf to a root, but are not
        // trusted themselves.
        for (const std::string &r : c.repo)
            ASSERT_TRUE(trust.addCertificateDer(der(r), log));
        ASSERT_TRUE(trust.addAnchorDer(der(c.anchor), log));
        Ref<TlsCertificates> msg(message(c.leaf, c.sent));
        TlsCertValidator::Result res;
        bool ours = TlsCertValidator::validateServerCerts(msg.get(), c.host, trust, nullptr, res, log);
        // The two must agree on refusals as well as on passes. The command is printed so that a
        // differing row can be run by hand.
        EXPECT_EQ(opensslOk, ours) << cmd << "\n" << log.text();
        if (ours) {
            EXPECT_EQ(0, res.reason);
            ++passes;
        } else {
            // Bad chains and wrong host names share this one reason, and a refusal also names an
            // alert.
            EXPECT_EQ(TlsCertValidator::kReasonValidation, res.reason);
            EXPECT_NE(0, res.alert);
            ++failures;
        }
        // With RequireSslCertVerify off every case connects.
        _clsTls lax;
        lax.put_RequireSslCertVerify(false);
        // A result of its own, so the reason left in res by a refused row cannot be mistaken for
        // this one.
        TlsCertValidator::Result laxRes;
        EXPECT_TRUE(TlsCertValidator::checkServer(lax, msg.get(), c.host, trust, laxRes, log)) << log.text();
        EXPECT_EQ(0, laxRes.reason);
    }
    // The table holds both outcomes.
    EXPECT_GE(passes, 8);
    // Were openssl to reject every command, for example over an unknown option, a validator that
    // refused everything would still agree with it. These minimums rule that out; together they
    // ask for 23 of the 28 rows and leave some room for differences between openssl versions.
    EXPECT_GE(failures, 15);
}

// Passes a time to the validator, where the other tests pass null. The root and the intermediate
// must be valid on both dates, or the leaf's own period would not decide the outcome.
TEST_F(CertValidation, ValidityAtBothEndsByTheGivenTime)
{
    TlsDefaultTrust trust;
    trust.setUseSystemTrust(false);
    LogNull log;
    ASSERT_TRUE(trust.addAnchorDer(der("root"), log));
    Ref<TlsCertificates> expired(message("expired", {"inter"}));
    Ref<TlsCertificates> notYet(message("notyet", {"inter"}));
    VelmoraSysTime t;
    // 2020-06-01: inside the expired leaf's period, before the other one's.
    ASSERT_TRUE(t.fromUnixTime64(false, 1590969600LL));
    TlsCertValidator::Result res;
    EXPECT_TRUE(TlsCertValidator::validateServerCerts(expired.get(), "www.example.test", trust, &t, res, log));
    EXPECT_FALSE(TlsCertValidator::validateServerCerts(notYet.get(), "www.example.test", trust, &t, res, log));
    // 2044-06-01: the other way round.
    ASSERT_TRUE(t.fromUnixTime64(false, 2348352000LL));
    // Each leaf is now seen both passing and failing with the same chain, host and anchor, so only
    // the time can be the cause.
    EXPECT_FALSE(TlsCertValidator::validateServerCerts(expired.get(), "www.example.test", trust, &t, res, log));
    EXPECT_TRUE(TlsCertValidator::validateServerCerts(notYet.get(), "www.example.test", trust, &t, res, log));
}

// The default trust: the root comes from the system "ROOT" store (here the test's own CA as
// the store's source), only while TrustSystemCaRoots is on.
TEST_F(CertValidation, RootFromTheSystemStore)
{
    ASSERT_TRUE(VmSettings::setCertStoreSource(true, "ROOT", (g_pki + "/root.pem").c_str()));
    // The settings are static and shared with every other test in the process, so the old value is
    // put back at the end, as are the store sources.
    bool saved = VmSettings::m_trustSystemCaRoots;
    TlsDefaultTrust trust;
    LogKeep log;
    Ref<TlsCertificates> good(message("valid", {"inter"}));
    Ref<TlsCertificates> leafOnly(message("valid", {}));
    Ref<TlsCertificates> other(message("untrusted", {"otherinter", "otherroot"}));
    TlsCertValidator::Result res;
    VmSettings::m_trustSystemCaRoots = true;
    EXPECT_TRUE(TlsCertValidator::validateServerCerts(good.get(), "www.example.test", trust, nullptr, res, log))
        << log.text();
    // Nothing yet links the leaf to the root: the server did not send the intermediate and the
    // client does not know it.
    EXPECT_FALSE(TlsCertValidator::validateServerCerts(leafOnly.get(), "www.example.test", trust, nullptr, res, log));
    // This server sends its own root along, but being in the message does not make a root trusted.
    EXPECT_FALSE(TlsCertValidator::validateServerCerts(other.get(), "www.example.test", trust, nullptr, res, log));
    // The intermediate made known to the client completes the leaf alone.
    ASSERT_TRUE(trust.addCertificateDer(der("inter"), log));
    EXPECT_TRUE(TlsCertValidator::validateServerCerts(leafOnly.get(), "www.example.test", trust, nullptr, res, log));
    VmSettings::m_trustSystemCaRoots = false;
    // The chain and trust object are those that passed above, so the switch is consulted at
    // validation time and not fixed when the trust object is made.
    EXPECT_FALSE(TlsCertValidator::validateServerCerts(good.get(), "www.example.test", trust, nullptr, res, log));
    EXPECT_EQ(TlsCertValidator::kReasonValidation, res.reason);
    VmSettings::m_trustSystemCaRoots = saved;
    VmSettings::resetCertStoreSources();
}

// The application's trusted-root list is a trust source; RejectSelfSigned refuses a trusted
// self-signed server certificate.
TEST_F(CertValidation, TrustedRootListAndRejectSelfSigned)
{
    LogKeep log;
    TlsDefaultTrust trust;
    Ref<TlsCertificates> good(message("valid", {"inter"}));
    TlsCertValidator::Result res;
    bool savedSystem = VmSettings::m_trustSystemCaRoots;
    VmSettings::m_trustSystemCaRoots = false;
    // The starting point: with system roots off and no list set, nothing vouches for the root. The
    // pass further down is then owed to the list alone.
    EXPECT_FALSE(TlsCertValidator::validateServerCerts(good.get(), "www.example.test", trust, nullptr, res, log));

    ExtPtrArray roots;
    // The array deletes its entries, so root needs no delete here.
    roots.setOwnsObjects(true);
    UnparsedCert *root = new UnparsedCert();
    root->m_der.append(der("root"));
    LogNull quiet;
    // Parsed only to read the subject name for the list entry, then deleted; the array holds the
    // UnparsedCert, not this holder.
    VelmoraX509Holder *h = VelmoraX509Holder::createFromDer(root->m_der.getData2(), root->m_der.getSize(), quiet);
    ASSERT_TRUE(h);
    h->getX509Ptr()->getDN(true, false, root->m_subjectDN, quiet, 0);
    delete h;
    roots.appendObject(root);
    ASSERT_TRUE(TrustedRoots::setTrustedRoots(roots, log));
    EXPECT_TRUE(TlsCertValidator::validateServerCerts(good.get(), "www.example.test", trust, nullptr, res, log))
        << log.text();
    ExtPtrArray none;
    // An empty list replaces the test's root, which would otherwise stay trusted for the tests
    // that follow.
    TrustedRoots::setTrustedRoots(none, log);
    VmSettings::m_trustSystemCaRoots = savedSystem;

    TlsDefaultTrust own;
    own.setUseSystemTrust(false);
    ASSERT_TRUE(own.addAnchorDer(der("selfsigned"), log));
    Ref<TlsCertificates> self(message("selfsigned", {}));
    // The certificate passes first as its own anchor, so the refusal after the switch is turned on
    // comes from that switch alone.
    EXPECT_TRUE(TlsCertValidator::validateServerCerts(self.get(), "www.example.test", own, nullptr, res, log));
    bool savedReject = VmSettings::m_rejectSelfSignedCerts;
    VmSettings::m_rejectSelfSignedCerts = true;
    EXPECT_FALSE(TlsCertValidator::validateServerCerts(self.get(), "www.example.test", own, nullptr, res, log));
    EXPECT_TRUE(log.mentions("TrustedRoots.RejectSelfSigned"));
    VmSettings::m_rejectSelfSignedCerts = savedReject;
}

// The object's repository as the trust source: it completes a leaf sent alone with the
// intermediate it holds; the root comes from the system store, never from the repository alone.
TEST_F(CertValidation, RepositoryAsTrustSource)
{
    LogKeep log;
    SystemCerts *repo = SystemCerts::createNewRcObject();
    ASSERT_TRUE(repo);
    // The test's own reference, given back by decRefCount at the end, keeps the repository alive
    // while the trust objects below use it.
    repo->incRefCount();
    DataBuffer interDer = der("inter"), rootDer = der("root");
    repo->addCertDer(interDer, log);
    // The root goes in on purpose: the first block shows that holding a certificate is not the
    // same as trusting it.
    repo->addCertDer(rootDer, log);
    bool saved = VmSettings::m_trustSystemCaRoots;
    VmSettings::m_trustSystemCaRoots = true;
    Ref<TlsCertificates> leafOnly(message("valid", {}));
    TlsCertValidator::Result res;
    {
        // The repository holds the root, but no trust source vouches for it.
        ASSERT_TRUE(VmSettings::setCertStoreSource(true, "ROOT", (g_pki + "/otherroot.pem").c_str()));
        TlsRepositoryTrust trust(repo);
        EXPECT_FALSE(
            TlsCertValidator::validateServerCerts(leafOnly.get(), "www.example.test", trust, nullptr, res, log));
        EXPECT_EQ(TlsCertValidator::kReasonValidation, res.reason);
    }
    {
        ASSERT_TRUE(VmSettings::setCertStoreSource(true, "ROOT", (g_pki + "/root.pem").c_str()));
        TlsRepositoryTrust trust(repo);
        // The repository and message are unchanged; only the system store now holds the right
        // root. The intermediate still comes from the repository, since the server sends the leaf
        // alone.
        EXPECT_TRUE(
            TlsCertValidator::validateServerCerts(leafOnly.get(), "www.example.test", trust, nullptr, res, log))
            << log.text();
        // A trusted chain does not excuse a wrong host name.
        EXPECT_FALSE(
            TlsCertValidator::validateServerCerts(leafOnly.get(), "other.example.test", trust, nullptr, res, log));
    }
    {
        // A null repository is accepted and contributes nothing. The system store still holds the
        // right root, but the intermediate is missing, so the chain cannot be completed.
        TlsRepositoryTrust none(nullptr);
        EXPECT_FALSE(
            TlsCertValidator::validateServerCerts(leafOnly.get(), "www.example.test", none, nullptr, res, log));
    }
    VmSettings::resetCertStoreSources();
    VmSettings::m_trustSystemCaRoots = saved;
    repo->decRefCount();
}

TEST_F(CertValidation, NoCertificateIsReason104)
{
    TlsDefaultTrust trust;
    LogKeep log;
    Ref<TlsCertificates> empty(TlsCertificates::createNewObject());
    TlsCertValidator::Result res;
    EXPECT_FALSE(TlsCertValidator::validateServerCerts(empty.get(), "x.test", trust, nullptr, res, log));
    EXPECT_EQ(TlsCertValidator::kReasonNoServerCert, res.reason);
    // A null list is refused like an empty one, so a caller may pass on what it has when no
    // Certificate message arrived.
    EXPECT_FALSE(TlsCertValidator::validateServerCerts(nullptr, "x.test", trust, nullptr, res, log));
}

// The SubjectPublicKeyInfo hash of a certificate as openssl computes it.
std::string opensslPin(const std::string &pem, bool hex)
{
    std::string out;
    // Takes the public key out of the certificate, re-encodes it as DER SubjectPublicKeyInfo and
    // hashes that. The hex form needs sed to cut the label that openssl prints before the digest.
    std::string cmd = "openssl x509 -in " + pem + " -pubkey -noout | openssl pkey -pubin -outform DER | " +
                      (hex ? "openssl dgst -sha256 -hex | sed 's/.*= //'" : "openssl dgst -sha256 -binary | base64");
    testcommon::runTool(cmd, nullptr, out, 60);
    // The tools end their output with a newline, which would otherwise become part of the pin.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST_F(CertValidation, PinsAgainstOpensslSpkiHashes)
{
    std::string pin64 = opensslPin(g_pki + "/valid.pem", false);
    std::string pinHex = opensslPin(g_pki + "/valid.pem", true);
    std::string otherPin = opensslPin(g_pki + "/expired.pem", false);
    // A SHA-256 digest has 32 bytes: 44 characters in base64 with padding, 64 in hex. A failed
    // pipeline stops here instead of giving a pin that merely never matches.
    ASSERT_EQ(44u, pin64.size());
    ASSERT_EQ(64u, pinHex.size());
    // openssl prints lower-case digits, so the upper-case copy shows that hex pins match in either
    // case.
    std::string upperHex = pinHex;
    for (char &ch : upperHex)
        ch = (char)toupper((unsigned char)ch);
    Ref<TlsCertificates> msg(message("valid", {"inter"}));

    // No pin set at all means no pin test, and one matching pin among several is enough. A set
    // that names the hash and encoding but lists no pin fails; it is not treated as empty.
    struct PinCase {
        std::string pins;
        bool ok;
        int reason;
    } cases[] = {
        {"", true, 0},
        {"sha256, base64, " + pin64, true, 0},
        {"sha256, base64, " + otherPin + ", " + pin64, true, 0},
        {"sha256, hex, " + upperHex, true, 0},
        {"sha256, base64, " + otherPin, false, TlsCertValidator::kReasonPinMismatch},
        {"sha256, base64", false, TlsCertValidator::kReasonPinMismatch},
    };
    for (const PinCase &c : cases) {
        SCOPED_TRACE(c.pins);
        XString pins;
        pins.appendUtf8(c.pins.c_str());
        LogKeep log(true);
        TlsCertValidator::Result res;
        EXPECT_EQ(c.ok, TlsCertValidator::checkPinSet(msg.get(), pins, res, log)) << log.text();
        EXPECT_EQ(c.reason, res.reason);
        if (!c.ok) {
            EXPECT_EQ(TlsCertValidator::kAlertHandshakeFailure, res.alert);
        }
    }
    XString pins;
    pins.appendUtf8(("sha256, base64, " + pin64).c_str());
    LogKeep log;
    TlsCertValidator::Result res;
    Ref<TlsCertificates> empty(TlsCertificates::createNewObject());
    // The pin would fit the valid leaf, but there is no certificate to compare. That has its own
    // reason, separate from a mismatch.
    EXPECT_FALSE(TlsCertValidator::checkPinSet(empty.get(), pins, res, log));
    EXPECT_EQ(TlsCertValidator::kReasonNoCertForPins, res.reason);
}

TEST_F(CertValidation, SettingsChooseTheTests)
{
    _clsTls settings;
    TlsDefaultTrust trust;
    trust.setUseSystemTrust(false);
    LogKeep log;
    ASSERT_TRUE(trust.addAnchorDer(der("root"), log));
    Ref<TlsCertificates> self(message("selfsigned", {}));
    Ref<TlsCertificates> good(message("valid", {"inter"}));
    // Shared by all calls below, so a check of the reason has to follow directly after the call it
    // belongs to.
    TlsCertValidator::Result res;

    // Verification off: a self-signed certificate and a wrong host connect.
    settings.put_RequireSslCertVerify(false);
    EXPECT_TRUE(TlsCertValidator::checkServer(settings, self.get(), "other.test", trust, res, log));
    // On: it fails with 106, and the good chain passes for its own name only.
    settings.put_RequireSslCertVerify(true);
    // The host name is one that suits the certificate elsewhere, so what is refused is the chain:
    // only the test root is an anchor.
    EXPECT_FALSE(TlsCertValidator::checkServer(settings, self.get(), "www.example.test", trust, res, log));
    EXPECT_EQ(TlsCertValidator::kReasonValidation, res.reason);
    EXPECT_TRUE(TlsCertValidator::checkServer(settings, good.get(), "www.example.test", trust, res, log));
    EXPECT_FALSE(TlsCertValidator::checkServer(settings, good.get(), "other.example.test", trust, res, log));
    EXPECT_EQ(TlsCertValidator::kReasonValidation, res.reason);

    // A pin that does not match fails first, with 126.
    XString pins;
    // The pin of another leaf. The chain and host just passed without it, so the failure can only
    // come from the pin.
    pins.appendUtf8(("sha256, base64, " + opensslPin(g_pki + "/expired.pem", false)).c_str());
    settings.put_TlsPinSet(pins);
    EXPECT_FALSE(TlsCertValidator::checkServer(settings, good.get(), "www.example.test", trust, res, log));
    EXPECT_EQ(TlsCertValidator::kReasonPinMismatch, res.reason);
    XString none;
    // The pin set has to be emptied again, or the calls below would stop at the mismatch before
    // reaching the requirement.
    settings.put_TlsPinSet(none);

    // The requirement after the chain.
    XString name, value;
    name.appendUtf8("SubjectCN");
    value.appendUtf8("*.example.test");
    settings.SetSslCertRequirement(name, value);
    EXPECT_TRUE(TlsCertValidator::checkServer(settings, good.get(), "www.example.test", trust, res, log));
    // appendUtf8 adds to what is there; without the clear the value would be
    // "*.example.test*.other.test".
    value.clear();
    value.appendUtf8("*.other.test");
    settings.SetSslCertRequirement(name, value);
    EXPECT_FALSE(TlsCertValidator::checkServer(settings, good.get(), "www.example.test", trust, res, log));
    EXPECT_EQ(TlsCertValidator::kReasonRequirement, res.reason);
    name.clear();
    name.appendUtf8("SAN");
    value.clear();
    value.appendUtf8("example.test");
    settings.SetSslCertRequirement(name, value);
    EXPECT_TRUE(TlsCertValidator::checkServer(settings, good.get(), "www.example.test", trust, res, log))
        << log.text();
}

TEST(CertHostNames, DnsPatterns)
{
    // A wildcard stands for exactly one non-empty label and only as the whole first label:
    // "a.example.test" fits "*.example.test", but "a.b.example.test" and "example.test" do not.
    // Letter case and one trailing dot on either side make no difference, while empty names and
    // empty labels never match.
    struct {
        const char *pattern;
        const char *host;
        bool match;
    } cases[] = {
        {"www.example.test", "www.example.test", true},
        {"www.example.test", "WWW.EXAMPLE.TEST", true},
        {"www.example.test.", "www.example.test", true},
        {"www.example.test", "www.example.test.", true},
        {"www.example.test", "example.test", false},
        {"*.example.test", "a.example.test", true},
        {"*.example.test", "A.Example.Test", true},
        {"*.example.test", "example.test", false},
        {"*.example.test", ".example.test", false},
        {"*.example.test", "a.b.example.test", false},
        {"*.test", "example.test", false},       // too few labels after the wildcard
        {"*", "test", false},
        {"w*.example.test", "www.example.test", false},  // partial wildcards are refused
        {"*.*.example.test", "a.b.example.test", false},
        {"www.*.test", "www.example.test", false},
        {"", "", false},
        {"a..test", "a..test", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.match, TlsCertValidator::matchesDnsPattern(c.pattern, (unsigned)strlen(c.pattern), c.host))
            << c.pattern << " vs " << c.host;
    // A NUL inside a certificate's name never matches.
    EXPECT_FALSE(TlsCertValidator::matchesDnsPattern("www.example.test\0.evil.test", 27, "www.example.test"));
}

TEST(CertHostNames, RequirementMatch)
{
    // Looser than the host-name rules in one way and stricter in another. A star may span dots,
    // stand anywhere and occur more than once, and "*.example.test" also takes the bare
    // "example.test", but letter case counts. A null pattern matches nothing.
    struct {
        const char *value;
        const char *pattern;
        bool match;
    } cases[] = {
        {"www.example.test", "*.example.test", true},
        {"a.b.example.test", "*.example.test", true},
        {"example.test", "*.example.test", true},
        {"WWW.example.test", "*.EXAMPLE.test", false},
        {"www.example.test", "www.example.test", true},
        {"www.example.test", "*", true},
        {"www.example.test", "w*e*t", true},
        {"www.example.test", "*.other.test", false},
        {"x", nullptr, false},
    };
    // The null pattern is passed on as it is; only the failure message replaces it, because a null
    // C string must not be streamed.
    for (const auto &c : cases)
        EXPECT_EQ(c.match, TlsCertValidator::matchesWildcardDomain(c.value, c.pattern))
            << c.value << " vs " << (c.pattern ? c.pattern : "(null)");
}

} // namespace
