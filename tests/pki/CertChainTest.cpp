// Certificate chains: chains built through the repository, the signature walk with the path
// checks, expired members, the root step against trusted roots (by DER or key, never by a
// copied subject DN), "x5c" arrays (the RFC 7517 Appendix B key, whose member must equal the
// DER openssl reads from it, and a three-certificate chain with its JSON facts), the public
// handle, and the PKITS path tests through chain building and verification.
#include <gtest/gtest.h>

#include <memory>

#include "RepoTestUtil.h"
#include "foundation/XString.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonObject.h"
#include "pki/ClsCertChain.h"
#include "pki/VmCertChain.h"
#include "common/TestSkip.h"

using namespace velmora;
using repotest::Cert;
using repotest::Repo;

namespace {

using repotest::ChainRef;
using repotest::JsonRef;

// The array keeps the order of names, so callers give the leaf first, then its issuers, with the
// root last. LoadX5C takes the members in that order without searching for issuers.
std::string x5cJson(const std::vector<std::string> &names)
{
    std::vector<std::string> ders;
    for (const std::string &n : names)
        ders.push_back(repotest::der(n));
    return repotest::x5cJsonOf(ders);
}

// Trusted roots held by a test.
struct RootSet : TrustedRootSet {
    // Raw DER of each trusted root. It is parsed again on every lookup, so a test can fill the
    // list at any time before it asks the chain.
    std::vector<std::string> ders;
    // Parses each held DER and hands back those whose subject DN, written without tags, equals the
    // one asked for. All matches are returned, not just the first, because two roots may share a
    // DN. This answers by name only: the caller still has to compare DER or key before it trusts a
    // candidate. No match leaves out as it was.
    void rootsWithSubjectDN(const char *subjectDN, ExtPtrArray &out, LogBase &) override
    {
        for (const std::string &d : ders) {
            Cert c(repotest::fromDer(d));
            LogNull log;
            XString dn;
            // The check of c comes first because bytes that do not parse give no object to ask for
            // a DN. Such an entry is passed over and the rest of the list is still searched.
            if (c && c->getSubjectDN_noTags(dn, log) && dn.getUtf8Sb().equals(subjectDN)) {
                DataBuffer *b = DataBuffer::createNewObject();
                b->append(d.data(), (unsigned)d.size());
                out.appendObject(b);
            }
        }
    }
};

} // namespace

TEST(CertChain, EmptyChain)
{
    ChainRef chain(ClsCertChain::createNewCls());
    EXPECT_EQ(chain->get_NumCerts(), 0);
    EXPECT_EQ(chain->get_NumExpiredCerts(), 0);
    EXPECT_FALSE(chain->get_ReachesRoot());
    // With no members there is no signature that could fail, so a plain walk would end in success.
    // The empty chain must answer false instead.
    EXPECT_FALSE(chain->VerifyCertSignatures());
    RootSet roots;
    // This form asks the root set passed in, while isRootTrusted(log) below uses the roots
    // installed for the process. Tests that expect both to say yes have to fill both.
    EXPECT_FALSE(chain->IsRootTrusted(roots));
    LogNull log;
    EXPECT_FALSE(chain->isRootTrusted(log));
    // Index 0 is already past the end here. The lookup answers null and GetCertBinary answers
    // false, so an index out of range is an ordinary failure for the caller to check.
    EXPECT_EQ(chain->getCert_doNotDelete(0, log), nullptr);
    DataBuffer out;
    EXPECT_FALSE(chain->GetCertBinary(0, out));
}

TEST(CertChain, BuiltThroughTheRepository)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    // A static setting, so it holds for every chain built afterwards in this process until it is
    // set again. The single-member chain further down relies on issuers coming from the repository
    // alone.
    VmSettings::m_autoSearchWinCertStores = false;
    Cert root("rsa_root"), leaf("rsa_leaf");
    Repo repo;
    // The leaf is left out on purpose: it is passed to the builder as the starting point, and only
    // its issuers have to be found in the repository.
    ASSERT_TRUE(repo.add("rsa_inter") && repo.add("rsa_root"));
    LogNull log;
    // The third argument demands that the chain reach a root, the fourth includes that root as a
    // member. Both are on here, so the result is either the complete path or null.
    ChainRef chain(ClsCertChain::constructCertChain(leaf.c, *repo.sc, true, true, log));
    ASSERT_TRUE(chain.c);
    // Leaf at index 0, intermediate at 1 and root at 2. The GetCertBinary call below reads index 2
    // and expects the root's DER.
    EXPECT_EQ(chain->get_NumCerts(), 3);
    // Reaching a root is a matter of structure and does not imply trust: it holds here although
    // rsa_root has not been installed as trusted yet.
    EXPECT_TRUE(chain->get_ReachesRoot());
    EXPECT_EQ(chain->get_NumExpiredCerts(), 0);
    // The root self-check needs the root trusted.
    EXPECT_FALSE(chain->VerifyCertSignatures());
    // Installing the root changes the answer of the chain object already built. The verdict is
    // worked out on each call, so a false result from before must not be kept by the chain.
    repotest::setRoots({root.c});
    EXPECT_TRUE(chain->VerifyCertSignatures());
    EXPECT_TRUE(chain->isRootTrusted(log));
    DataBuffer der;
    EXPECT_TRUE(chain->GetCertBinary(2, der));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(der.getData2()), der.getSize()), repotest::der("rsa_root"));
    // A chain that stops below its root, and one that must reach it.
    Repo empty;
    // With the third argument off, an issuer that cannot be found ends the chain without failing
    // the build. The empty repository has no issuer for the leaf, so the leaf is the only member.
    ChainRef partial(ClsCertChain::constructCertChain(leaf.c, *empty.sc, false, true, log));
    ASSERT_TRUE(partial.c);
    EXPECT_EQ(partial->get_NumCerts(), 1);
    EXPECT_FALSE(partial->get_ReachesRoot());
    // rsa_root is still installed as trusted at this point. The chain fails because it stops below
    // a root, not because trust is absent.
    EXPECT_FALSE(partial->VerifyCertSignatures());
    _vmLogger text;
    // Same leaf and same empty repository, but now the root is required, so the partial chain is
    // dropped and null comes back. The log is the only place that tells why, which is why this
    // call gets a logger that keeps its text.
    EXPECT_EQ(ClsCertChain::constructCertChain(leaf.c, *empty.sc, true, true, text), nullptr);
    EXPECT_NE(repotest::logText(text).find("Chain not completed to root certificate (this is not an error)."),
              std::string::npos);
    // A root alone with includeRoot off has no members.
    EXPECT_EQ(ClsCertChain::constructCertChain(root.c, *repo.sc, true, false, log), nullptr);
}

// A root that only copies the trusted root's subject DN is not trusted; the trusted root
// itself, or a root with its key, is.
TEST(CertChain, RootTrustedByDerOrKeyNotByName)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    Cert root("rsa_root"), spoof("spoof_root");
    RootSet roots;
    // The same root is made known twice, since IsRootTrusted asks this set while isRootTrusted and
    // VerifyCertSignatures depend on the installed roots. Without either one, the round with the
    // genuine root would fail.
    roots.ders = {repotest::der("rsa_root")};
    repotest::setRoots({root.c});
    // Both rounds share leaf and intermediate, and only the top member changes. A different
    // verdict can therefore come only from the root step.
    for (const char *which : {"rsa_root", "spoof_root"}) {
        JsonRef json;
        // The chain is loaded rather than built, so the copied root stands on top exactly as given
        // and no issuer search can choose the genuine one in its place.
        ASSERT_TRUE(json.load(x5cJson({"rsa_leaf", "rsa_inter", which})));
        ChainRef chain(ClsCertChain::createNewCls());
        ASSERT_TRUE(chain->LoadX5C(*json.j));
        // Doubles as the expected answer for all three questions: true for rsa_root, false for
        // spoof_root.
        bool genuine = std::string(which) == "rsa_root";
        // For spoof_root the set still finds a candidate, because the lookup is by subject DN and
        // the DN is the same. The refusal has to come from comparing that candidate's DER or key
        // with the chain's root.
        EXPECT_EQ(chain->IsRootTrusted(roots), genuine) << which;
        LogNull log;
        EXPECT_EQ(chain->isRootTrusted(log), genuine) << which;
        EXPECT_EQ(chain->VerifyCertSignatures(), genuine) << which;
    }
}

TEST(CertChain, X5cOfRfc7517AppendixB)
{
    std::string text = testcommon::readFile(std::string(VELMORA_TEST_DATA_DIR) + "/rfc7517_appendix_b.json");
    // The JSON belongs to the test data, so an empty read fails the test, unlike a missing openssl
    // below, which only skips.
    ASSERT_FALSE(text.empty());
    JsonRef json;
    ASSERT_TRUE(json.load(text));
    ChainRef chain(ClsCertChain::createNewCls());
    ASSERT_TRUE(chain->LoadX5C(*json.j));
    ASSERT_EQ(chain->get_NumCerts(), 1);
    DataBuffer der;
    ASSERT_TRUE(chain->GetCertBinary(0, der));
    std::string ours(reinterpret_cast<const char *>(der.getData2()), der.getSize());
    // Checks the decoded length without outside help, so a decoder that drops or adds bytes is
    // noticed even where openssl is not installed.
    EXPECT_EQ(ours.size(), 838u);
    LogNull log;
    Certificate *c = chain->getCert_doNotDelete(0, log);
    ASSERT_TRUE(c);
    EXPECT_EQ(repotest::subjectCn(*c), "Brian Campbell");
    // One member can be leaf and root at once, so a chain of length one may reach its root.
    EXPECT_TRUE(chain->get_ReachesRoot());
    // Expiry is only counted. The expired member was loaded, can be read by index and did not keep
    // the chain from reaching its root.
    EXPECT_EQ(chain->get_NumExpiredCerts(), 1);  // valid until August 2018
    // openssl reads the same DER out of the x5c text.
    size_t at = text.find("\"x5c\"");
    // Cuts the first array element out of the raw JSON, independently of the JSON parser under
    // test. In "x5c":["MIIB"], counted from the first quote, the bracket is at 6 and the opening
    // quote at 7, so q1 is 8. The closing quote at 12 gives a length of 4. Base64 has no quote
    // character, so the next quote ends the value.
    size_t q1 = text.find('"', text.find('[', at)) + 1;
    std::string b64text = text.substr(q1, text.find('"', q1) - q1);
    std::string out;
    // Looked up only now, so that a machine without openssl has already run the checks on count,
    // length and subject and skips just the comparison.
    if (testcommon::runTool("openssl version", nullptr, out, 30) != 0)
        VM_SKIP(package) << "openssl missing";
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    // PEM puts 64 base64 characters on a line, and substr shortens the last piece by itself. The
    // 838 bytes make 1120 characters: 17 full lines and one of 32.
    for (size_t i = 0; i < b64text.size(); i += 64)
        pem += b64text.substr(i, 64) + "\n";
    pem += "-----END CERTIFICATE-----\n";
    ASSERT_EQ(testcommon::runTool("openssl x509 -outform DER", pem, out, 30), 0);
    // Compares all bytes, not parsed fields, so the chain must hand out the certificate exactly as
    // it was encoded in the array.
    EXPECT_EQ(out, ours);
}

TEST(CertChain, X5cOfAThreeCertificateChain)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    Cert root("ec_root");
    // Installed before the chain is loaded, as VerifyCertSignatures further down needs the top
    // member to be trusted.
    repotest::setRoots({root.c});
    JsonRef json;
    ASSERT_TRUE(json.load(x5cJson({"ec_leaf", "ec_inter", "ec_root"})));
    // Set before the load and read back after it: LoadX5C walks the array in the caller's object
    // and must leave this value as the caller had it.
    json.j->put_I(7);
    ChainRef chain(ClsCertChain::createNewCls());
    ASSERT_TRUE(chain->LoadX5C(*json.j));
    EXPECT_EQ(json.j->get_I(), 7);
    EXPECT_EQ(chain->get_NumCerts(), 3);
    EXPECT_TRUE(chain->get_ReachesRoot());
    EXPECT_TRUE(chain->VerifyCertSignatures());
    _vmLogger log;
    // The facts go into the logger's JSON data and not into a return value, so they have to be
    // fetched from the same logger afterwards.
    chain->ljdCertChain("tls", log);
    StringBuffer facts;
    log.emitLastJsonData(facts);
    std::string f = facts.getString();
    // Each string is searched for on its own, so this fixes the facts and their spelling, such as
    // the leading zero of serial "03", but not the order or nesting of the members.
    for (const char *want : {"clientCertChain", "\"subject\":\"ec Test Leaf\"", "\"subject\":\"ec Test Intermediate\"",
                             "\"subject\":\"ec Test Root\"", "\"serial\":\"03\"", "\"serial\":\"01\""})
        EXPECT_NE(f.find(want), std::string::npos) << want << " in " << f;
    // Loading again appends; an element that is no certificate is still a member.
    ASSERT_TRUE(chain->LoadX5C(*json.j));
    // Three members plus the same three again. Loading neither clears the chain nor drops
    // duplicates, so a caller who wants only the new array has to start with a new object.
    EXPECT_EQ(chain->get_NumCerts(), 6);
    JsonRef odd;
    // Each array element takes one place even if no certificate comes out of it, so a member's
    // index stays equal to its index in the array.
    ASSERT_TRUE(odd.load("{\"x5c\":[\"bm90IGEgY2VydA==\",\"\"]}"));
    ChainRef oddChain(ClsCertChain::createNewCls());
    EXPECT_TRUE(oddChain->LoadX5C(*odd.j));
    EXPECT_EQ(oddChain->get_NumCerts(), 2);
    LogNull quiet;
    // An index below get_NumCerts() can still give null. Code that walks the members has to check
    // every pointer and not just the count.
    EXPECT_EQ(oddChain->getCert_doNotDelete(0, quiet), nullptr);
    EXPECT_FALSE(oddChain->get_ReachesRoot());
    // A member that cannot be read makes the chain fail. It must not be skipped, or a chain
    // without one usable certificate could pass.
    EXPECT_FALSE(oddChain->VerifyCertSignatures());
    JsonRef none;
    ASSERT_TRUE(none.load("{\"kty\":\"EC\"}"));
    ChainRef noneChain(ClsCertChain::createNewCls());
    // An object without "x5c" loads successfully and adds nothing. True therefore does not mean
    // that there are certificates, and the caller has to look at the count.
    EXPECT_TRUE(noneChain->LoadX5C(*none.j));
    EXPECT_EQ(noneChain->get_NumCerts(), 0);
}

TEST(CertChain, PublicHandle)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    Cert root("rsa_root");
    repotest::setRoots({root.c});
    VmCertChain chain;
    VmJsonObject json;
    ASSERT_TRUE(json.Load(x5cJson({"rsa_leaf", "rsa_inter", "rsa_root"}).c_str()));
    EXPECT_TRUE(chain.LoadX5C(json));
    // Each method records its result, so the value belongs to the latest call and has to be read
    // before another method is called.
    EXPECT_TRUE(chain.get_LastMethodSuccess());
    EXPECT_EQ(chain.get_NumCerts(), 3);
    EXPECT_EQ(chain.get_NumExpiredCerts(), 0);
    EXPECT_TRUE(chain.get_ReachesRoot());
    EXPECT_TRUE(chain.VerifyCertSignatures());
    // createNew returns a plain pointer that the caller must release, and unique_ptr does so also
    // when an assertion leaves the test early.
    std::unique_ptr<VmCertChain> made(VmCertChain::createNew());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_NumCerts(), 0);
    EXPECT_FALSE(made->VerifyCertSignatures());
    // A verification that answers no counts as a failed method as well: on the empty chain both
    // the return value and the recorded result are false.
    EXPECT_FALSE(made->get_LastMethodSuccess());
}

// ---------------------------------------------------------------- PKITS

namespace {

// The closing slash matters, because pkits() joins directory and file name without adding one.
const char *const kPkitsDir = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";

// One path test. The file names have neither directory nor ".crt", as pkits() adds both. The cas
// run downwards from the anchor: 4.6.9 lists three, so its full path has five certificates
// counting anchor and end entity. valid is the verdict alone; the cause of a refusal is not
// recorded.
struct PkitsCase {
    const char *test;
    std::vector<const char *> cas;  // below the trust anchor
    const char *ee;
    bool valid;
};

// The expected verdicts of the path tests. Not covered, and left out of the table: 4.1.5 (DSA
// parameters inherited from the issuer: the key holder reads no DSA key without its own
// parameters, so that valid path fails), 4.4
// (CRLs), the revocation cases 4.5.2, 4.5.5 and 4.5.7 and the CRL-signing cases 4.7.4 and
// 4.7.5 (no CRL checking) and everything after 4.7 but the name constraints of 4.13
// (policies, CRLs; 4.13 is in kPkitsNames). Self-issued intermediates (4.5.1, 4.5.3, 4.6.15 to
// 4.6.17) are found by their issuer's key and do not count towards path lengths.
const PkitsCase kPkits[] = {
    {"4.1.1", {"GoodCACert"}, "ValidCertificatePathTest1EE", true},
    {"4.1.2", {"BadSignedCACert"}, "InvalidCASignatureTest2EE", false},
    {"4.1.3", {"GoodCACert"}, "InvalidEESignatureTest3EE", false},
    {"4.1.4", {"DSACACert"}, "ValidDSASignaturesTest4EE", true},
    {"4.1.6", {"DSACACert"}, "InvalidDSASignatureTest6EE", false},
    {"4.2.1", {"BadnotBeforeDateCACert"}, "InvalidCAnotBeforeDateTest1EE", false},
    {"4.2.2", {"GoodCACert"}, "InvalidEEnotBeforeDateTest2EE", false},
    {"4.2.3", {"GoodCACert"}, "Validpre2000UTCnotBeforeDateTest3EE", true},
    {"4.2.4", {"GoodCACert"}, "ValidGeneralizedTimenotBeforeDateTest4EE", true},
    {"4.2.5", {"BadnotAfterDateCACert"}, "InvalidCAnotAfterDateTest5EE", false},
    {"4.2.6", {"GoodCACert"}, "InvalidEEnotAfterDateTest6EE", false},
    {"4.2.7", {"GoodCACert"}, "Invalidpre2000UTCEEnotAfterDateTest7EE", false},
    {"4.2.8", {"GoodCACert"}, "ValidGeneralizedTimenotAfterDateTest8EE", true},
    {"4.3.1", {"GoodCACert"}, "InvalidNameChainingTest1EE", false},
    {"4.3.2", {"NameOrderingCACert"}, "InvalidNameChainingOrderTest2EE", false},
    {"4.3.3", {"GoodCACert"}, "ValidNameChainingWhitespaceTest3EE", true},
    {"4.3.4", {"GoodCACert"}, "ValidNameChainingWhitespaceTest4EE", true},
    {"4.3.5", {"GoodCACert"}, "ValidNameChainingCapitalizationTest5EE", true},
    {"4.3.6", {"UIDCACert"}, "ValidNameUIDsTest6EE", true},
    {"4.3.7", {"RFC3280MandatoryAttributeTypesCACert"}, "ValidRFC3280MandatoryAttributeTypesTest7EE", true},
    {"4.3.8", {"RFC3280OptionalAttributeTypesCACert"}, "ValidRFC3280OptionalAttributeTypesTest8EE", true},
    {"4.3.9", {"UTF8StringEncodedNamesCACert"}, "ValidUTF8StringEncodedNamesTest9EE", true},
    {"4.3.10", {"RolloverfromPrintableStringtoUTF8StringCACert"}, "ValidRolloverfromPrintableStringtoUTF8StringTest10EE",
     true},
    {"4.3.11", {"UTF8StringCaseInsensitiveMatchCACert"}, "ValidUTF8StringCaseInsensitiveMatchTest11EE", true},
    {"4.5.6", {"BasicSelfIssuedCRLSigningKeyCACert"}, "ValidBasicSelfIssuedCRLSigningKeyTest6EE", true},
    {"4.5.8", {"BasicSelfIssuedCRLSigningKeyCACert", "BasicSelfIssuedCRLSigningKeyCRLCert"},
     "InvalidBasicSelfIssuedCRLSigningKeyTest8EE", false},
    {"4.5.1", {"BasicSelfIssuedNewKeyCACert", "BasicSelfIssuedNewKeyOldWithNewCACert"},
     "ValidBasicSelfIssuedOldWithNewTest1EE", true},
    {"4.5.3", {"BasicSelfIssuedOldKeyCACert", "BasicSelfIssuedOldKeyNewWithOldCACert"},
     "ValidBasicSelfIssuedNewWithOldTest3EE", true},
    {"4.5.4", {"BasicSelfIssuedOldKeyCACert", "BasicSelfIssuedOldKeyNewWithOldCACert"},
     "ValidBasicSelfIssuedNewWithOldTest4EE", true},
    {"4.6.1", {"MissingbasicConstraintsCACert"}, "InvalidMissingbasicConstraintsTest1EE", false},
    {"4.6.2", {"basicConstraintsCriticalcAFalseCACert"}, "InvalidcAFalseTest2EE", false},
    {"4.6.3", {"basicConstraintsNotCriticalcAFalseCACert"}, "InvalidcAFalseTest3EE", false},
    {"4.6.4", {"basicConstraintsNotCriticalCACert"}, "ValidbasicConstraintsNotCriticalTest4EE", true},
    {"4.6.5", {"pathLenConstraint0CACert", "pathLenConstraint0subCACert"}, "InvalidpathLenConstraintTest5EE", false},
    {"4.6.6", {"pathLenConstraint0CACert", "pathLenConstraint0subCACert"}, "InvalidpathLenConstraintTest6EE", false},
    {"4.6.7", {"pathLenConstraint0CACert"}, "ValidpathLenConstraintTest7EE", true},
    {"4.6.8", {"pathLenConstraint0CACert"}, "ValidpathLenConstraintTest8EE", true},
    {"4.6.9", {"pathLenConstraint6CACert", "pathLenConstraint6subCA0Cert", "pathLenConstraint6subsubCA00Cert"},
     "InvalidpathLenConstraintTest9EE", false},
    {"4.6.10", {"pathLenConstraint6CACert", "pathLenConstraint6subCA0Cert", "pathLenConstraint6subsubCA00Cert"},
     "InvalidpathLenConstraintTest10EE", false},
    {"4.6.11",
     {"pathLenConstraint6CACert", "pathLenConstraint6subCA1Cert", "pathLenConstraint6subsubCA11Cert",
      "pathLenConstraint6subsubsubCA11XCert"},
     "InvalidpathLenConstraintTest11EE", false},
    {"4.6.12",
     {"pathLenConstraint6CACert", "pathLenConstraint6subCA1Cert", "pathLenConstraint6subsubCA11Cert",
      "pathLenConstraint6subsubsubCA11XCert"},
     "InvalidpathLenConstraintTest12EE", false},
    {"4.6.13",
     {"pathLenConstraint6CACert", "pathLenConstraint6subCA4Cert", "pathLenConstraint6subsubCA41Cert",
      "pathLenConstraint6subsubsubCA41XCert"},
     "ValidpathLenConstraintTest13EE", true},
    {"4.6.14",
     {"pathLenConstraint6CACert", "pathLenConstraint6subCA4Cert", "pathLenConstraint6subsubCA41Cert",
      "pathLenConstraint6subsubsubCA41XCert"},
     "ValidpathLenConstraintTest14EE", true},
    {"4.6.15", {"pathLenConstraint0CACert", "pathLenConstraint0SelfIssuedCACert"},
     "ValidSelfIssuedpathLenConstraintTest15EE", true},
    {"4.6.16", {"pathLenConstraint0CACert", "pathLenConstraint0SelfIssuedCACert", "pathLenConstraint0subCA2Cert"},
     "InvalidSelfIssuedpathLenConstraintTest16EE", false},
    {"4.6.17",
     {"pathLenConstraint1CACert", "pathLenConstraint1SelfIssuedCACert", "pathLenConstraint1subCACert",
      "pathLenConstraint1SelfIssuedsubCACert"},
     "ValidSelfIssuedpathLenConstraintTest17EE", true},
    {"4.7.1", {"keyUsageCriticalkeyCertSignFalseCACert"}, "InvalidkeyUsageCriticalkeyCertSignFalseTest1EE", false},
    {"4.7.2", {"keyUsageNotCriticalkeyCertSignFalseCACert"}, "InvalidkeyUsageNotCriticalkeyCertSignFalseTest2EE",
     false},
    {"4.7.3", {"keyUsageNotCriticalCACert"}, "ValidkeyUsageNotCriticalTest3EE", true},
};

// Gives an empty string when the file cannot be read, and the tests use that on the trust anchor
// to tell whether the set is installed.
std::string pkits(const char *name) { return testcommon::readFile(std::string(kPkitsDir) + name + ".crt"); }

// Each case's verdict through the verifying chain builder, and through the chain object: built
// without verification (a chain that breaks a name constraint is not built at all), it reaches
// the root, verifies and has a trusted root exactly when the path is valid.
template <size_t N> void expectPkitsVerdicts(const PkitsCase (&cases)[N])
{
    repotest::Environment env;
    VmSettings::m_autoSearchWinCertStores = false;
    std::string ta = pkits("TrustAnchorRootCertificate");
    for (const PkitsCase &c : cases) {
        // The anchor goes in with the intermediates because the loop below fills the repository
        // from this list, and the chain can reach its root only if the anchor is found there.
        std::vector<std::string> cas = {ta};
        for (const char *n : c.cas)
            cas.push_back(pkits(n));
        std::string ee = pkits(c.ee);
        // Without a readable end entity the verdict would be false anyway, and the invalid cases
        // would pass for the wrong reason. The assertion ends the whole run of cases at that
        // point.
        ASSERT_FALSE(ee.empty()) << c.test;
        std::string text;
        // First way to the verdict: the verifying builder gets the anchor as its trusted root
        // directly. Its log text is printed on a mismatch, since the table says only whether a
        // path is valid and not why.
        EXPECT_EQ(repotest::chainVerdict(ee, cas, ta, &text), c.valid) << c.test << " " << c.ee << "\n" << text;
        Cert anchor(repotest::fromDer(ta)), leaf(repotest::fromDer(ee));
        repotest::setRoots({anchor.c});
        // A new repository for each case, so that a certificate left from an earlier one cannot
        // complete a path that should stay broken.
        Repo repo;
        LogNull log;
        for (const std::string &d : cas) {
            Cert x(repotest::fromDer(d));
            repo->addCertificate(x.c, log);
        }
        // The root is not required here, so a path with a missing link comes back as a shorter
        // chain and is judged below by ReachesRoot. Null is still possible and counts as invalid.
        ChainRef chain(ClsCertChain::constructCertChain(leaf.c, *repo.sc, false, true, log));
        // The pointer test must stay first, since the other three calls go through it. All four
        // have to hold: a path with good signatures but no trusted root counts as invalid, just
        // like one that stops early.
        bool verdict = chain.c && chain->get_ReachesRoot() && chain->VerifyCertSignatures() && chain->isRootTrusted(log);
        EXPECT_EQ(verdict, c.valid) << c.test;
        // The chain object finds the installed roots without being handed them, so the list is
        // emptied before the next case installs its own anchor.
        repotest::setRoots({});
    }
}

} // namespace

TEST(CertChain, PkitsPathTests)
{
    if (pkits("TrustAnchorRootCertificate").empty())
        VM_SKIP(package) << "PKITS certificates (python3-cryptography-vectors) not installed";
    expectPkitsVerdicts(kPkits);
}

namespace {

// The name-constraint path tests (PKITS section 4.13): directory names, e-mail addresses, DNS
// names and URIs, permitted and excluded, through subordinate and self-issued CAs.
const PkitsCase kPkitsNames[] = {
    {"4.13.1", {"nameConstraintsDN1CACert"}, "ValidDNnameConstraintsTest1EE", true},
    {"4.13.2", {"nameConstraintsDN1CACert"}, "InvalidDNnameConstraintsTest2EE", false},
    {"4.13.3", {"nameConstraintsDN1CACert"}, "InvalidDNnameConstraintsTest3EE", false},
    {"4.13.4", {"nameConstraintsDN1CACert"}, "ValidDNnameConstraintsTest4EE", true},
    {"4.13.5", {"nameConstraintsDN2CACert"}, "ValidDNnameConstraintsTest5EE", true},
    {"4.13.6", {"nameConstraintsDN3CACert"}, "ValidDNnameConstraintsTest6EE", true},
    {"4.13.7", {"nameConstraintsDN3CACert"}, "InvalidDNnameConstraintsTest7EE", false},
    {"4.13.8", {"nameConstraintsDN4CACert"}, "InvalidDNnameConstraintsTest8EE", false},
    {"4.13.9", {"nameConstraintsDN4CACert"}, "InvalidDNnameConstraintsTest9EE", false},
    {"4.13.10", {"nameConstraintsDN5CACert"}, "InvalidDNnameConstraintsTest10EE", false},
    {"4.13.11", {"nameConstraintsDN5CACert"}, "ValidDNnameConstraintsTest11EE", true},
    {"4.13.12", {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA1Cert"}, "InvalidDNnameConstraintsTest12EE", false},
    {"4.13.13", {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA2Cert"}, "InvalidDNnameConstraintsTest13EE", false},
    {"4.13.14", {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA2Cert"}, "ValidDNnameConstraintsTest14EE", true},
    {"4.13.15", {"nameConstraintsDN3CACert", "nameConstraintsDN3subCA1Cert"}, "InvalidDNnameConstraintsTest15EE", false},
    {"4.13.16", {"nameConstraintsDN3CACert", "nameConstraintsDN3subCA1Cert"}, "InvalidDNnameConstraintsTest16EE", false},
    {"4.13.17", {"nameConstraintsDN3CACert", "nameConstraintsDN3subCA2Cert"}, "InvalidDNnameConstraintsTest17EE", false},
    {"4.13.18", {"nameConstraintsDN3CACert", "nameConstraintsDN3subCA2Cert"}, "ValidDNnameConstraintsTest18EE", true},
    {"4.13.19", {"nameConstraintsDN1CACert", "nameConstraintsDN1SelfIssuedCACert"}, "ValidDNnameConstraintsTest19EE",
     true},
    {"4.13.20", {"nameConstraintsDN1CACert"}, "InvalidDNnameConstraintsTest20EE", false},
    {"4.13.21", {"nameConstraintsRFC822CA1Cert"}, "ValidRFC822nameConstraintsTest21EE", true},
    {"4.13.22", {"nameConstraintsRFC822CA1Cert"}, "InvalidRFC822nameConstraintsTest22EE", false},
    {"4.13.23", {"nameConstraintsRFC822CA2Cert"}, "ValidRFC822nameConstraintsTest23EE", true},
    {"4.13.24", {"nameConstraintsRFC822CA2Cert"}, "InvalidRFC822nameConstraintsTest24EE", false},
    {"4.13.25", {"nameConstraintsRFC822CA3Cert"}, "ValidRFC822nameConstraintsTest25EE", true},
    {"4.13.26", {"nameConstraintsRFC822CA3Cert"}, "InvalidRFC822nameConstraintsTest26EE", false},
    {"4.13.27", {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA3Cert"}, "ValidDNandRFC822nameConstraintsTest27EE",
     true},
    {"4.13.28", {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA3Cert"},
     "InvalidDNandRFC822nameConstraintsTest28EE", false},
    {"4.13.29", {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA3Cert"},
     "InvalidDNandRFC822nameConstraintsTest29EE", false},
    {"4.13.30", {"nameConstraintsDNS1CACert"}, "ValidDNSnameConstraintsTest30EE", true},
    {"4.13.31", {"nameConstraintsDNS1CACert"}, "InvalidDNSnameConstraintsTest31EE", false},
    {"4.13.32", {"nameConstraintsDNS2CACert"}, "ValidDNSnameConstraintsTest32EE", true},
    {"4.13.33", {"nameConstraintsDNS2CACert"}, "InvalidDNSnameConstraintsTest33EE", false},
    {"4.13.34", {"nameConstraintsURI1CACert"}, "ValidURInameConstraintsTest34EE", true},
    {"4.13.35", {"nameConstraintsURI1CACert"}, "InvalidURInameConstraintsTest35EE", false},
    {"4.13.36", {"nameConstraintsURI2CACert"}, "ValidURInameConstraintsTest36EE", true},
    {"4.13.37", {"nameConstraintsURI2CACert"}, "InvalidURInameConstraintsTest37EE", false},
    {"4.13.38", {"nameConstraintsDNS1CACert"}, "InvalidDNSnameConstraintsTest38EE", false},
};

} // namespace

// A chain loaded as it stands ("x5c") that breaks a name constraint verifies false and has no
// trusted root; the same CA's chain for a name inside its subtree passes both.
TEST(CertChain, LoadedChainKeepsNameConstraints)
{
    if (pkits("TrustAnchorRootCertificate").empty())
        VM_SKIP(package) << "PKITS certificates (python3-cryptography-vectors) not installed";
    std::string ta = pkits("TrustAnchorRootCertificate");
    RootSet roots;
    // The anchor is needed here for IsRootTrusted and again through setRoots for
    // VerifyCertSignatures.
    roots.ders.push_back(ta);
    repotest::Environment env;
    Cert anchor(repotest::fromDer(ta));
    repotest::setRoots({anchor.c});
    // Selects the end entity and is at the same time the expected answer: true for the name inside
    // the subtree, false for the one outside.
    for (bool inside : {true, false}) {
        std::string ee = pkits(inside ? "ValidDNnameConstraintsTest1EE" : "InvalidDNnameConstraintsTest2EE");
        // Leaf first, then the CA that carries the constraint, then the anchor. Nothing is built
        // or filtered here, so unlike in the builder the forbidden name does get into a chain
        // object and must be caught by the later calls.
        std::string json = repotest::x5cJsonOf({ee, pkits("nameConstraintsDN1CACert"), ta});
        JsonRef j;
        ASSERT_TRUE(j.load(json));
        ChainRef chain(ClsCertChain::createNewCls());
        LogNull log;
        ASSERT_TRUE(chain->loadX5C(*j.j, log));
        EXPECT_EQ(chain->VerifyCertSignatures(), inside);
        // The last member is the trusted anchor in both rounds, yet the second answer is false.
        // The root question therefore covers the path below the root too and not just the top
        // certificate.
        EXPECT_EQ(chain->IsRootTrusted(roots), inside);
    }
}

TEST(CertChain, PkitsNameConstraints)
{
    if (pkits("TrustAnchorRootCertificate").empty())
        VM_SKIP(package) << "PKITS certificates (python3-cryptography-vectors) not installed";
    // The same two checks as for the first table, so every name case has to give one verdict
    // through the verifying builder and through the chain object.
    expectPkitsVerdicts(kPkitsNames);
}

