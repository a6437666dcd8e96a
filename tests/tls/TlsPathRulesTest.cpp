// The path rules of RFC 5280 on chains made at test time (data/make_path_rules.py, python3
// cryptography), one row per rule on each side of its boundary: name constraints (DNS names,
// IP addresses, e-mail addresses, directory names, a form that cannot be checked, the root's
// own constraints, the common name a TLS client falls back to, constraints on an end-entity
// certificate, DNS constraints that name no domain), a cross-signed root reached on a second
// path, rings of cross-signatures, a decoy CA of the same name, a self-issued intermediate, and
// the TLS validator's strict rules. Every row goes
// through the TLS validator, through a TLS connection to openssl s_server presenting the chain,
// and (for the rules it applies) through the certificate object's chain calls (GetCertChain,
// VerifySignature, TrustedRoot, and the chain's VerifyCertSignatures and root trust); each result is
// compared with "openssl verify -x509_strict".
//
// Where OpenSSL and RFC 5280 differ the row says so and RFC 5280 holds: a subjectAltName dNSName
// with a leading full stop and an iPAddress entry with a mask are not names of a host (RFC 5280
// section 4.2.1.6: dNSName in the preferred name syntax, iPAddress of 4 or 16 octets; both
// forms belong to constraints); OpenSSL 3.0 accepts both. A leaf with basicConstraints cA true
// under a CA is refused as a server certificate, which OpenSSL accepts. The work of the name
// constraints is bounded: an extension with more than NameConstraints::kMaxSubtrees subtrees
// fails the path (RFC 5280 sets no bound; OpenSSL accepts this one). Issuer candidates with
// the right name and key identifier but another key are passed over to the one whose key
// verifies (path building as RFC 4158 describes it); OpenSSL takes the first such candidate and
// fails on its signature. More of them than TlsCertValidator::kMaxSignatureChecks fail the
// path, as OpenSSL's does. RFC 5280 does not speak of wildcards: a wildcard dNSName that can
// stand for a name of an excluded subtree ("*.example.test" over "www.example.test") is refused
// here, as the host it would match is excluded; OpenSSL compares the pattern as a name and
// accepts it. A nameConstraints extension with neither permitted nor excluded subtrees, which
// RFC 5280 section 4.2.1.10 forbids, is refused as unreadable; OpenSSL accepts it. So is a
// nameConstraints extension in an end-entity certificate (the same section: only CA
// certificates carry it), which OpenSSL accepts. A leaf without an authority key identifier
// whose issuer's name is also held by a decoy CA is built through the CA whose key signed it;
// OpenSSL's strict mode refuses the missing identifier and then fails on the decoy's key.
// Round a ring of cross-signatures (cross_cycle rows) the path taken is the shortest one, as
// OpenSSL's: the trusted root of a name is tried before its cross certificates, and no CA
// (subject and key) comes twice in one path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HandshakeTestUtil.h"
#include "TlsClientRun.h"
#include "api/VmSettings.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "pkcs/ClsCert.h"
#include "pki/ClsCertChain.h"
#include "pki/RepoTestUtil.h"
#include "pki/VelmoraX509.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsCertificates.h"
#include "tls/TlsSettings.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

const std::string &rulesDir()
{
    static std::string dir = [] {
        std::string out;
        if (testcommon::runTool("openssl version", nullptr, out, 20) != 0 || access("/usr/bin/python3", X_OK) != 0)
            return std::string();
        char tmpl[] = "/tmp/vmpathrulesXXXXXX";
        if (!mkdtemp(tmpl))
            return std::string();
        std::string script = std::string(VELMORA_TEST_DATA_DIR) + "/make_path_rules.py";
        if (testcommon::runTool("/usr/bin/python3 " + script + " " + tmpl, nullptr, out, 300) != 0)
            return std::string();
        return std::string(tmpl);
    }();
    return dir;
}

std::string file(const std::string &row, const std::string &part) { return rulesDir() + "/" + row + "_" + part; }

DataBuffer bytes(const std::string &s)
{
    DataBuffer d;
    d.append(s.data(), (unsigned)s.size());
    return d;
}

// The DER of the certificates the server sends after the leaf.
std::vector<std::string> sentDers(const std::string &row)
{
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
        std::string d = testcommon::readFile(file(row, "chain" + std::to_string(i) + ".der"));
        if (d.empty())
            return out;
        out.push_back(d);
    }
}

struct RuleRow {
    const char *row;
    const char *host;
    bool valid;            // the RFC 5280 verdict (and the library's)
    bool opensslAgrees;    // false where OpenSSL 3.0 gives the other verdict (see the file comment)
    bool objectApplies;    // the certificate object's chain calls apply this rule
    int chainLength = 0;   // for a valid row where it is asserted: the certificates of the path taken
};

const RuleRow kRows[] = {
    {"valid", "www.example.test", true, true, true},
    {"nc_dns_inside", "www.example.test", true, true, true},
    {"nc_dns_outside", "www.other.test", false, true, true},
    {"nc_dns_excluded", "www.bad.example.test", false, true, true},
    {"nc_dns_not_a_label", "www.badexample.test", false, true, true},
    {"nc_dns_second_name_outside", "www.example.test", false, true, true},
    {"nc_wildcard_inside", "www.example.test", true, true, true},
    {"nc_wildcard_over_excluded", "www.example.test", false, false, true},
    {"nc_cn_inside", "www.example.test", true, true, true},
    {"nc_cn_outside", "www.other.test", false, true, true},
    {"nc_ip_inside", "127.0.0.1", true, true, true},
    {"nc_ip_outside", "127.0.0.1", false, true, true},
    {"nc_email_inside", "www.example.test", true, true, true},
    {"nc_email_outside", "www.example.test", false, true, true},
    {"nc_dn_inside", "www.example.test", true, true, true},
    {"nc_dn_outside", "www.example.test", false, true, true},
    {"nc_dn_excluded", "www.example.test", false, true, true},
    {"nc_unchecked_form", "www.example.test", false, true, true},
    {"nc_raw_inside", "www.example.test", true, true, true},
    {"nc_subtree_maximum", "www.example.test", false, true, true},
    {"nc_empty", "www.example.test", false, false, true},
    {"nc_root_inside", "www.example.test", true, true, true},
    {"nc_root_outside", "www.other.test", false, true, true},
    {"nc_many_names", "www.d999.example.test", true, true, true},
    {"nc_too_many_subtrees", "www.example.test", false, false, true},
    {"cross_new_root_trusted", "www.example.test", true, true, true},
    {"cross_old_root_trusted", "www.example.test", true, true, true},
    {"cross_no_root_trusted", "www.example.test", false, true, true},
    {"self_issued_intermediate", "www.example.test", true, true, true},
    {"decoy_issuers", "www.example.test", true, false, true},
    {"decoy_issuers_past_bound", "www.example.test", false, true, false},
    {"duplicate_extension", "www.example.test", false, true, false},
    {"leaf_ca_true", "www.example.test", false, false, false},
    {"leaf_key_cert_sign", "www.example.test", false, true, false},
    {"v1_intermediate", "www.example.test", false, true, true},
    {"san_leading_dot", "www.example.test", false, false, false},
    {"san_ip_with_mask", "www.example.test", false, false, false},
    {"unknown_critical", "www.example.test", false, true, true},
    {"unknown_not_critical", "www.example.test", true, true, true},
    {"explicit_curve", "www.example.test", false, true, false},
    {"nc_on_leaf", "www.example.test", false, false, true},
    {"nc_dns_wildcard_constraint", "www.example.test", false, true, true},
    {"nc_dns_empty_label", "www.example.test", false, true, true},
    {"nc_dns_suffix_inside", "www.example.test", true, true, true},
    {"cross_cycle", "www.example.test", true, true, true, 3},
    {"cross_cycle_other_root", "www.example.test", true, true, true},
    {"cross_cycle_path_length", "www.example.test", true, true, true, 3},
    {"cross_cycle_no_root", "www.example.test", false, true, true},
    {"decoy_same_name", "www.example.test", true, false, true, 3},
};

bool isIpHost(const char *h) { return h[0] >= '0' && h[0] <= '9'; }

bool opensslVerdict(const RuleRow &r, std::string &cmd)
{
    cmd = "openssl verify -x509_strict -purpose sslserver -no-CApath -no-CAstore -CAfile " + file(r.row, "anchor.pem");
    if (!sentDers(r.row).empty())
        cmd += " -untrusted " + file(r.row, "chain.pem");
    cmd += std::string(isIpHost(r.host) ? " -verify_ip " : " -verify_hostname ") + r.host + " " + file(r.row, "leaf.pem");
    std::string out;
    bool ok = testcommon::runTool(cmd, nullptr, out, 60) == 0;
    cmd += "\n" + out;
    return ok;
}

TlsCertificates *message(const RuleRow &r)
{
    TlsCertificates *m = TlsCertificates::createNewObject();
    LogNull log;
    std::vector<std::string> all{testcommon::readFile(file(r.row, "leaf.der"))};
    for (const std::string &d : sentDers(r.row))
        all.push_back(d);
    for (const std::string &d : all) {
        VelmoraX509Holder *h =
            VelmoraX509Holder::createFromDer(reinterpret_cast<const unsigned char *>(d.data()), (unsigned)d.size(), log);
        EXPECT_TRUE(h) << r.row;
        if (h)
            m->m_certs.appendObject(h);
    }
    return m;
}

void requireVerify(_clsTls &s) { s.m_requireSslCertVerify = true; }

} // namespace

TEST(PathRules, TlsValidatorAgreesWithRfc5280AndOpenssl)
{
    if (rulesDir().empty())
        VM_SKIP(package) << "openssl or python3 cryptography missing (scripts/packages/pki.txt)";
    for (const RuleRow &r : kRows) {
        SCOPED_TRACE(r.row);
        std::string cmd;
        bool openssl = opensslVerdict(r, cmd);
        EXPECT_EQ(openssl == r.valid, r.opensslAgrees) << cmd;

        TlsDefaultTrust trust;
        trust.setUseSystemTrust(false);
        LogKeep log;
        log.m_verboseLogging = true;
        ASSERT_TRUE(trust.addAnchorDer(bytes(testcommon::readFile(file(r.row, "anchor.der"))), log));
        Ref<TlsCertificates> msg(message(r));
        TlsCertValidator::Result res;
        bool ours = TlsCertValidator::validateServerCerts(msg.get(), r.host, trust, nullptr, res, log);
        EXPECT_EQ(ours, r.valid) << log.text();
        EXPECT_EQ(res.reason, ours ? 0 : (int)TlsCertValidator::kReasonValidation);
        // The shortest path is the one taken: round the cross-signatures no certificate comes
        // twice, and the trusted root of a name comes before its cross certificates.
        if (r.valid && r.chainLength) {
            EXPECT_TRUE(log.has("chainLength=" + std::to_string(r.chainLength))) << log.text();
        }
        if (std::string(r.row) == "decoy_issuers_past_bound") {
            EXPECT_NE(log.text().find("Too many candidate certificate paths to try."), std::string::npos);
        }
        // The same through an object's repository, the anchor in the trusted-root list.
        repotest::Environment env;
        repotest::Cert root(repotest::fromDer(testcommon::readFile(file(r.row, "anchor.der"))));
        ASSERT_TRUE(root);
        repotest::setRoots({root.c});
        repotest::Repo repo;
        TlsRepositoryTrust repoTrust(repo.sc);
        LogKeep repoLog;
        repoLog.m_verboseLogging = true;
        TlsCertValidator::Result repoRes;
        EXPECT_EQ(TlsCertValidator::validateServerCerts(msg.get(), r.host, repoTrust, nullptr, repoRes, repoLog), r.valid)
            << repoLog.text();
        if (r.valid && r.chainLength) {
            EXPECT_TRUE(repoLog.has("chainLength=" + std::to_string(r.chainLength))) << repoLog.text();
        }
    }
}

TEST(PathRules, TlsConnectionToOpensslServer)
{
    if (rulesDir().empty())
        VM_SKIP(package) << "openssl or python3 cryptography missing (scripts/packages/pki.txt)";
    for (const RuleRow &r : kRows) {
        SCOPED_TRACE(r.row);
        std::string certArgs = "-cert " + file(r.row, "leaf.pem") + " -key " + file(r.row, "leaf.key");
        if (!sentDers(r.row).empty())
            certArgs += " -cert_chain " + file(r.row, "chain.pem");
        ReverseServer server(certArgs, "", "/dev/null");
        Outcome o = runClient(server.port, r.host, "", 0, true, nullptr, nullptr, nullptr, file(r.row, "anchor.pem"),
                              false, "hello velmora\n", requireVerify);
        EXPECT_EQ(o.ok, r.valid) << o.log;
        // s_server cannot serve a key whose certificate names explicit curve parameters; every
        // other refusal is the certificate check's.
        if (!o.ok && std::string(r.row) != "explicit_curve") {
            EXPECT_EQ(o.reason, (unsigned)TlsCertValidator::kReasonValidation) << o.log;
        }
        if (o.ok) {
            EXPECT_EQ(o.reply, "aromlev olleh\n");
        }
    }
}

TEST(PathRules, CertificateObjectChainCalls)
{
    if (rulesDir().empty())
        VM_SKIP(package) << "openssl or python3 cryptography missing (scripts/packages/pki.txt)";
    repotest::Environment env;
    VmSettings::m_autoSearchWinCertStores = false;
    for (const RuleRow &r : kRows) {
        if (!r.objectApplies)
            continue;
        SCOPED_TRACE(r.row);
        std::string anchor = testcommon::readFile(file(r.row, "anchor.der"));
        std::string leafDer = testcommon::readFile(file(r.row, "leaf.der"));
        std::vector<std::string> sent = sentDers(r.row);
        // The verifying chain builder.
        std::string text;
        EXPECT_EQ(repotest::chainVerdict(leafDer, sent, anchor, &text), r.valid) << text;
        // GetCertChain's builder (no signatures), then the chain's own checks.
        repotest::Cert root(repotest::fromDer(anchor)), leaf(repotest::fromDer(leafDer));
        ASSERT_TRUE(root && leaf);
        repotest::setRoots({root.c});
        repotest::Repo repo;
        LogNull log;
        for (const std::string &d : sent) {
            repotest::Cert x(repotest::fromDer(d));
            repo->addCertificate(x.c, log);
        }
        ClsCertChain *chain = ClsCertChain::constructCertChain(leaf.c, *repo.sc, false, true, log);
        bool verdict = chain && chain->get_ReachesRoot() && chain->VerifyCertSignatures() && chain->isRootTrusted(log);
        EXPECT_EQ(verdict, r.valid);
        if (chain && r.valid && r.chainLength) {
            EXPECT_EQ(chain->get_NumCerts(), r.chainLength);
        }
        if (chain)
            chain->deleteSelf();
        // The certificate object's own calls, its repository holding what the server sent.
        ClsCert *obj = ClsCert::createFromCert(leaf.c, log);
        ASSERT_TRUE(obj);
        for (const std::string &d : sent) {
            repotest::Cert x(repotest::fromDer(d));
            obj->getSystemCertsPtr()->addCertificate(x.c, log);
        }
        // GetCertChain and TrustedRoot build without the signature walk, so only the name
        // constraints (and a missing root) stop them; the other path rules are VerifySignature's.
        std::string row = r.row;
        bool builds = r.valid || row == "v1_intermediate" || row == "unknown_critical";
        ClsCertChain *got = obj->GetCertChain();
        EXPECT_EQ(got != nullptr && got->get_ReachesRoot(), builds);
        if (got)
            got->deleteSelf();
        EXPECT_EQ(obj->VerifySignature(), r.valid);
        EXPECT_EQ(obj->get_TrustedRoot(), builds);
        obj->deleteSelf();
        repotest::setRoots({});
    }
}
