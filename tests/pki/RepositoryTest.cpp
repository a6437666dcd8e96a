// The certificate repository and the shared repository: filing and lookups, the private key
// joining a stored certificate, a certificate with a taken serial-issuer key filed beside the
// stored one, chain building (RSA and ECDSA chains made by python3 cryptography, verdicts
// compared with openssl verify), issuer loops and over-long chains, PKCS#12 contents, a vault
// source, and the p7b additions.
#include <gtest/gtest.h>

#include "RepoTestUtil.h"
#include "foundation/XString.h"
#include "pki/CertRepository.h"

using namespace velmora;
using repotest::Cert;
using repotest::Repo;

namespace {

// Builds the key in a throwaway, empty repository, so the result depends on the certificate alone
// and not on what a test has filed. The key is the serial, a colon and the issuer's CN; a
// self-signed root therefore carries its own name. The text is copied into the returned string
// before the local XString goes away.
std::string keyOf(Certificate &c)
{
    LogNull log;
    XString dn, key;
    c.getSubjectDN_noTags(dn, log);
    CertRepository r;
    r.constructSerialIssuerHashKey(&c, dn, key, log);
    return key.getUtf8();
}

} // namespace

TEST(Repository, FilingAndLookups)
{
    NEED_REPO_CERTS();
    Repo repo;
    Cert leaf("rsa_leaf"), inter("rsa_inter"), root("rsa_root");
    ASSERT_TRUE(leaf && inter && root);
    LogNull log;
    ASSERT_TRUE(repo->addCertificate(leaf.c, log));
    ASSERT_TRUE(repo->addCertificate(inter.c, log));
    CertRepository &r = repo->repository();
    EXPECT_EQ(keyOf(*leaf), "03:rsa Test Intermediate");
    EXPECT_EQ(keyOf(*root), "01:rsa Test Root");
    // Serial and issuer CN, with and without a leading 00.
    EXPECT_EQ(r.crpFindCert("03", "rsa Test Intermediate", nullptr, log), leaf.c);
    EXPECT_EQ(r.crpFindCert("0003", "rsa Test Intermediate", nullptr, log), leaf.c);
    // With no issuer CN given, the lookup goes by the tagged issuer DN instead, and must arrive at
    // the same object.
    EXPECT_EQ(r.crpFindCert("03", nullptr, "O=Velmora Test, CN=rsa Test Intermediate", log), leaf.c);
    // The right issuer with a serial that was not filed finds nothing: both halves of the key have
    // to match.
    EXPECT_EQ(r.crpFindCert("04", "rsa Test Intermediate", nullptr, log), nullptr);
    // The subject lookup takes the DN without tags, that is the bare values joined by a comma and
    // a space.
    EXPECT_EQ(r.crpFindBySubjectDN("Velmora Test, rsa Test Intermediate", log), inter.c);
    StringBuffer ski;
    inter->getSubjectKeyIdentifier(ski, log);
    EXPECT_EQ(r.crpFindBySubjectKeyId(ski.getString(), log), inter.c);
    // E-mail addresses in any letter case.
    XString mail;
    // The lookup lower-cases the caller's own XString in place, which is why mail reads
    // differently after the call.
    mail.setFromUtf8("RSA.Leaf@Example.COM");
    EXPECT_EQ(r.crpFindByEmailAddr(mail, log), leaf.c);
    EXPECT_STREQ(mail.getUtf8(), "rsa.leaf@example.com");
    // The issuer of a certificate that was added; none for one that was not.
    EXPECT_EQ(r.crpFindIssuer0(*leaf, log), inter.c);
    // The root was loaded above only to compute its key. It was never added, so the intermediate's
    // issuer is unknown here and the count below is 2, not 3.
    EXPECT_EQ(r.crpFindIssuer0(*inter, log), nullptr);
    EXPECT_EQ(r.getNumCerts(), 2);
    _vmLogger listing;
    r.logCertRepository(listing);
    EXPECT_NE(repotest::logText(listing).find("03:rsa Test Intermediate"), std::string::npos);
}

// a and b are two objects made from the same certificate, and only b is given the key. Adding b
// must hand its key over to a, the object already stored, instead of putting b in its place.
TEST(Repository, PrivateKeyJoinsTheStoredCertificate)
{
    NEED_REPO_CERTS();
    Repo repo;
    Cert a("rsa_leaf"), b("rsa_leaf");
    LogNull log;
    XString pem;
    pem.setFromUtf8(testcommon::readFile(repotest::path("rsa_leaf.key")).c_str());
    ASSERT_TRUE(b->setPrivateKeyPem(pem, log));
    ASSERT_TRUE(repo->addCertificate(a.c, log));
    _vmLogger text;
    ASSERT_TRUE(repo->addCertificate(b.c, text));
    EXPECT_NE(repotest::logText(text).find("Adding the private key to the cached cert."), std::string::npos);
    // Both additions count although they are the same certificate, so this number is not a count
    // of distinct certificates. The lookup that follows shows that a is still the object answered.
    EXPECT_EQ(repo->repository().getNumCerts(), 2);
    Certificate *stored = repo->repository().crpFindCert("03", "rsa Test Intermediate", nullptr, log);
    EXPECT_EQ(stored, a.c);
    // Only b was given a key by the test, so a key on a can only have come from the second
    // addition.
    EXPECT_TRUE(a->hasPrivateKey(false, log));
    DataBuffer key, certDer;
    bool notExportable = true;
    EXPECT_TRUE(repo->findPrivateKey("03", "rsa Test Intermediate", nullptr, key, &certDer, notExportable, log));
    // The bound just tells a real RSA private key from an empty or token result; the key's
    // contents are not compared. The certificate, in contrast, must come back byte for byte as in
    // its file.
    EXPECT_GT(key.getSize(), 1000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(certDer.getData2()), certDer.getSize()), repotest::der("rsa_leaf"));
}

// A certificate with a taken serial and issuer CN but another key never replaces the stored
// one: it is filed beside it and found by its whole issuer DN.
TEST(Repository, SameSerialAndIssuerCnWithAnotherKeyIsFiledBeside)
{
    NEED_REPO_CERTS();
    Repo repo;
    Cert mine("rsa_leaf"), forged("forged_leaf");
    ASSERT_TRUE(mine && forged);
    LogNull log;
    ASSERT_TRUE(repo->addCertificate(mine.c, log));
    _vmLogger text;
    // The clash is not reported as a failure: the call still returns true, and only the log tells
    // the caller about it.
    EXPECT_TRUE(repo->addCertificate(forged.c, text));
    std::string t = repotest::logText(text);
    EXPECT_NE(t.find("Warning: Certificates found having the same issuer:serialNum but with a different public keys!"),
              std::string::npos);
    EXPECT_NE(t.find("03:rsa Test Intermediate"), std::string::npos);
    CertRepository &r = repo->repository();
    // Serial and issuer CN now fit both certificates, and the one stored first keeps the answer.
    // Only the O part of the issuer DN tells them apart, as the next two lookups show.
    EXPECT_EQ(r.crpFindCert("03", "rsa Test Intermediate", nullptr, log), mine.c);
    EXPECT_EQ(r.crpFindCert("03", nullptr, "O=Velmora Test, CN=rsa Test Intermediate", log), mine.c);
    EXPECT_EQ(r.crpFindCert("03", nullptr, "O=Someone Else, CN=rsa Test Intermediate", log), forged.c);
    EXPECT_EQ(r.crpFindBySubjectDN("Velmora Test, rsa Test Leaf, rsa.leaf@example.com", log), mine.c);
    // Adding the newcomer again changes nothing.
    EXPECT_TRUE(repo->addCertificate(forged.c, log));
    EXPECT_EQ(r.crpFindCert("03", "rsa Test Intermediate", nullptr, log), mine.c);
}

// A certificate added again as a new object (a trusted root read again from its DER) leaves
// the key-identifier lookup on the stored object, which lookups answered before, and the new
// object is not kept.
TEST(Repository, AddedAgainKeepsTheStoredObjectUnderItsKeyId)
{
    NEED_REPO_CERTS();
    Repo repo;
    Cert first("rsa_inter");
    ASSERT_TRUE(first);
    LogNull log;
    ASSERT_TRUE(repo->addCertificate(first.c, log));
    StringBuffer ski;
    ASSERT_TRUE(first->getSubjectKeyIdentifier(ski, log));
    CertRepository &r = repo->repository();
    ASSERT_EQ(r.crpFindBySubjectKeyId(ski.getString(), log), first.c);
    // Each round makes a fresh object that dies at the end of the round. An index entry moved to
    // it would be left pointing at a freed certificate, so the lookup must keep answering the
    // first object.
    for (int i = 0; i < 3; ++i) {
        Cert again("rsa_inter");
        ASSERT_TRUE(again);
        ASSERT_TRUE(repo->addCertificate(again.c, log));
        EXPECT_EQ(r.crpFindBySubjectKeyId(ski.getString(), log), first.c);
        // A count of 1 is the reference held by the local Cert, so the repository has kept none.
        EXPECT_EQ(again->getRefCount(), 1);
    }
}

TEST(ChainBuilding, RsaAndEcdsaChainsFromMemory)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    for (const char *kind : {"rsa", "ec"}) {
        std::string k = kind;
        Repo repo;
        Cert root(k + "_root"), leaf(k + "_leaf");
        // Trust and lookup are separate: this names the root as trusted, while the repository
        // below is what supplies the intermediate and the root as issuers.
        repotest::setRoots({root.c});
        ASSERT_TRUE(repo.add(k + "_inter") && repo.add(k + "_root"));
        for (bool includeRoot : {true, false}) {
            _vmLogger log;
            ExtPtrArray chain;
            chain.setOwnsObjects(true);
            bool reached = false;
            // The third argument is false, so signatures are checked along the way, and the log
            // must show it.
            ASSERT_TRUE(repo->buildCertChain(*leaf, includeRoot, false, chain, reached, log)) << repotest::logText(log);
            EXPECT_TRUE(reached);
            std::vector<std::string> want = {k + " Test Leaf", k + " Test Intermediate"};
            if (includeRoot)
                want.push_back(k + " Test Root");
            // The order is leaf first, then each issuer in turn. Leaving out the root shortens the
            // chain but does not change reached.
            EXPECT_EQ(repotest::cns(chain), want);
            std::string t = repotest::logText(log);
            EXPECT_NE(t.find("Certificate chain completed to root."), std::string::npos);
            EXPECT_NE(t.find("Certificate signature verified."), std::string::npos);
        }
        // The root itself: complete, appended only with includeRoot.
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        bool reached = false;
        LogNull log;
        // Success with an empty chain is a valid outcome: the start is itself the root and the
        // root was not asked for. The same array is still empty for the next call, so its single
        // entry there is the root.
        EXPECT_TRUE(repo->buildCertChain(*root, false, false, chain, reached, log));
        EXPECT_TRUE(reached);
        EXPECT_EQ(chain.getSize(), 0);
        EXPECT_TRUE(repo->buildCertChain(*root, true, false, chain, reached, log));
        EXPECT_EQ(chain.getSize(), 1);
    }
}

TEST(ChainBuilding, LeafWithoutIssuerStopsBelowTheRoot)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    // Otherwise the search could go on to the certificate stores, and the result would depend on
    // the machine running the test.
    VmSettings::m_autoSearchWinCertStores = false;
    Repo repo;
    Cert leaf("ec_leaf");
    _vmLogger log;
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    // Starts as true so that the false expected below proves that the call writes it.
    bool reached = true;
    // A missing issuer is not an error: the call returns true with as much of the chain as it
    // found. Callers have to look at reached to learn whether the chain is complete.
    EXPECT_TRUE(repo->buildCertChain(*leaf, true, true, chain, reached, log));
    EXPECT_FALSE(reached);
    EXPECT_EQ(repotest::cns(chain), std::vector<std::string>{"ec Test Leaf"});
    EXPECT_NE(repotest::logText(log).find("Unable to build certificate chain to root."), std::string::npos);
}

TEST(ChainBuilding, IssuerLoopAndOverlongChain)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    VmSettings::m_autoSearchWinCertStores = false;
    {
        Repo repo;
        ASSERT_TRUE(repo.add("loop_a") && repo.add("loop_b"));
        Cert leaf("loop_leaf");
        _vmLogger log;
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        bool reached = false;
        // Signature checks are switched off here, so the refusal comes from the loop and not from
        // a bad signature.
        EXPECT_FALSE(repo->buildCertChain(*leaf, true, true, chain, reached, log));
        EXPECT_NE(repotest::logText(log).find("Detected an infinite certificate issuer loop."), std::string::npos);
    }
    {
        Repo repo;
        char name[16];
        // Files long_00 to long_39, each name 7 characters and a terminator, so 16 bytes are
        // ample. Forty certificates are more than the builder's limit of 32 entries.
        for (int i = 0; i < 40; ++i) {
            snprintf(name, sizeof name, "long_%02d", i);
            ASSERT_TRUE(repo.add(name));
        }
        Cert start("long_00");
        _vmLogger log;
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        bool reached = false;
        EXPECT_FALSE(repo->buildCertChain(*start, true, true, chain, reached, log));
        EXPECT_NE(repotest::logText(log).find("Aborting because cert chain is too long."), std::string::npos);
        // The entries gathered before the abort stay in the array, so after a false return it
        // holds a partial chain.
        EXPECT_EQ(chain.getSize(), 32);
    }
}

TEST(ChainBuilding, CorruptedIntermediateSignature)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    std::string bad = repotest::der("rsa_inter");
    // The signature is the last field of an X.509 certificate, so changing one bit five bytes from
    // the end leaves every length and the public key intact. The certificate still parses, and the
    // leaf's own signature still verifies against it; only the intermediate's signature is wrong.
    bad[bad.size() - 5] ^= 0x40;  // inside the signature value
    Cert root("rsa_root"), leaf("rsa_leaf"), inter(repotest::fromDer(bad));
    ASSERT_TRUE(inter);
    repotest::setRoots({root.c});
    Repo repo;
    LogNull quiet;
    repo->addCertificate(inter.c, quiet);
    repo->addCertificate(root.c, quiet);
    _vmLogger log;
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    bool reached = false;
    EXPECT_FALSE(repo->buildCertChain(*leaf, true, false, chain, reached, log));
    EXPECT_NE(repotest::logText(log).find("Certificate signature verification failed."), std::string::npos);
    // The chain keeps the leaf from the failed run but not the damaged intermediate.
    EXPECT_EQ(repotest::cns(chain), std::vector<std::string>{"rsa Test Leaf"});
    // Without this the leaf left by the failed run would be counted again in the size checked
    // below.
    chain.removeAllObjects();
    // With the third argument true the signatures are not checked, so the same damaged
    // intermediate passes and all three certificates are chained.
    EXPECT_TRUE(repo->buildCertChain(*leaf, true, true, chain, reached, quiet));
    EXPECT_TRUE(reached);
    EXPECT_EQ(chain.getSize(), 3);
}

// Our verdicts against openssl verify -CAfile root -untrusted intermediates leaf.
TEST(ChainBuilding, VerdictsAgreeWithOpensslVerify)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    VmSettings::m_autoSearchWinCertStores = false;
    // One row of the comparison: cas lists the intermediates to offer, and reason is text the log
    // must contain, or null where only the verdict is compared.
    struct Case {
        const char *name, *leaf, *root;
        std::vector<std::string> cas;
        bool valid;
        const char *reason;
    } cases[] = {
        {"rsa", "rsa_leaf", "rsa_root", {"rsa_inter"}, true, nullptr},
        {"ecdsa", "ec_leaf", "ec_root", {"ec_inter"}, true, nullptr},
        {"CA:FALSE intermediate", "fault_cafalse_leaf", "rsa_root", {"fault_cafalse_inter"}, false,
         "The issuer is not a CA certificate"},
        {"path length exceeded", "fault_pathlen_leaf", "rsa_root", {"fault_pathlen_inter", "fault_pathlen_sub"}, false,
         "path length constraint is exceeded"},
        {"expired intermediate", "fault_expired_leaf", "rsa_root", {"fault_expired_inter"}, false,
         "expired or not yet valid"},
        {"unknown critical extension", "fault_unknowncrit_leaf", "rsa_root", {"fault_unknowncrit_inter"}, false,
         "unrecognised critical extension"},
        {"wrong root", "rsa_leaf", "ec_root", {"rsa_inter"}, false, nullptr},
    };
    std::string version;
    // Without the tool the rows are still checked against their expected verdicts; only the
    // comparison with openssl is skipped.
    bool haveOpenssl = testcommon::runTool("openssl version", nullptr, version, 30) == 0;
    for (const Case &c : cases) {
        std::vector<std::string> ders;
        std::string untrusted = repotest::path("untrusted.pem");
        // PEM blocks can simply be joined, so one file serves rows with several intermediates,
        // such as the two of the path length row. The file is rewritten for each row.
        std::string bundle;
        for (const std::string &n : c.cas) {
            ders.push_back(repotest::der(n));
            bundle += testcommon::readFile(repotest::path(n + ".pem"));
        }
        testcommon::writeFile(untrusted, bundle);
        std::string text;
        bool ours = repotest::chainVerdict(repotest::der(c.leaf), ders, repotest::der(c.root), &text);
        EXPECT_EQ(ours, c.valid) << c.name << "\n" << text;
        if (c.reason) {
            EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << "\n" << text;
        }
        if (haveOpenssl) {
            std::string out;
            int rc = testcommon::runTool("openssl verify -CAfile " + repotest::path(std::string(c.root) + ".pem") +
                                             " -untrusted " + untrusted + " " + repotest::path(std::string(c.leaf) + ".pem"),
                                         nullptr, out, 60);
            // Exit code 0 means openssl accepted the chain. It is compared with our verdict, not
            // with the table, so a wrong expectation in the table shows up separately.
            EXPECT_EQ(rc == 0, ours) << c.name << ": openssl says " << out;
        }
    }
}

TEST(SharedRepository, Pkcs12ContentsVaultAndP7b)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    VmSettings::m_autoSearchWinCertStores = false;
    LogNull log;
    // PKCS#12 contents: a CA certificate first, the key-bearing certificate second.
    {
        Repo repo;
        ExtPtrArray holders;
        holders.setOwnsObjects(true);
        Cert inter("rsa_inter"), leaf("rsa_leaf");
        XString pem;
        pem.setFromUtf8(testcommon::readFile(repotest::path("rsa_leaf.key")).c_str());
        ASSERT_TRUE(leaf->setPrivateKeyPem(pem, log));
        // The key-bearing certificate goes in second on purpose: code that just picked the first
        // holder would answer the intermediate and fail the check on picked.
        CertificateHolder::appendNewCertHolder(inter.c, holders, log);
        CertificateHolder::appendNewCertHolder(leaf.c, holders, log);
        CertificateHolder *picked = nullptr;
        ASSERT_TRUE(repo->addPkcs12Certs(holders, &picked, log));
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->getCertPtr(log), leaf.c);
        // picked is a holder of its own that the caller must delete; it is not one of those owned
        // by the holders array.
        delete picked;
        EXPECT_EQ(repo->repository().getNumCerts(), 2);
        // Without a PKCS#12 reader linked the data cannot be parsed.
        DataBuffer junk;
        junk.append("not a pfx", 9);
        _vmLogger text;
        // The hook is set only where a PKCS#12 reader is linked into the test program, and then
        // this failure message need not appear.
        if (!SystemCerts::pfxReaderHook) {
            EXPECT_FALSE(repo->addPfxSource(junk, "pw", nullptr, text));
            EXPECT_NE(repotest::logText(text).find("Failed to load and parse PCKS12."), std::string::npos);
        }
    }
    // A vault source: every certificate joins, and the chain builds from them.
    {
        // The source hands out plain pointers and owns nothing; the Cert variables declared after
        // it hold the certificates while the vault is read.
        struct Vault : CertVaultSource {
            std::vector<Certificate *> certs;
            int getNumCerts() override { return (int)certs.size(); }
            Certificate *getNthCert(int i, LogBase &) override { return certs[(size_t)i]; }
        } vault;
        Cert root("ec_root"), inter("ec_inter"), leaf("ec_leaf");
        // The null in the middle must be skipped without ending the walk: the count is 2, and the
        // root behind it is still found when the chain is built. The leaf is left out, as it is
        // passed to the builder directly.
        vault.certs = {inter.c, nullptr, root.c};
        repotest::setRoots({root.c});
        Repo repo;
        EXPECT_TRUE(repo->addCertVault(vault, log));
        EXPECT_EQ(repo->repository().getNumCerts(), 2);
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        bool reached = false;
        EXPECT_TRUE(repo->buildCertChain(*leaf, true, false, chain, reached, log));
        EXPECT_TRUE(reached);
        EXPECT_EQ(chain.getSize(), 3);
    }
    // A p7b: the first certificate loads, the others join the repository it was loaded for.
    {
        std::string out;
        std::string p7b = repotest::path("chain.p7b");
        // The tool is required here, unlike in the verdict comparison, because it makes the p7b
        // that the rest of the block reads.
        ASSERT_EQ(testcommon::runTool("openssl crl2pkcs7 -nocrl -outform DER -certfile " + repotest::path("rsa_leaf.pem") +
                                          " -certfile " + repotest::path("rsa_inter.pem") + " -certfile " +
                                          repotest::path("rsa_root.pem") + " -out " + p7b,
                                      nullptr, out, 60),
                  0);
        std::string bytes = testcommon::readFile(p7b);
        Repo repo;
        // Passing the repository is what lets the load deposit the bundle's certificates, since
        // the call itself returns only one of the three.
        Cert first(Certificate::createFromDer2(reinterpret_cast<const unsigned char *>(bytes.data()),
                                               (unsigned)bytes.size(), nullptr, repo.sc, log));
        ASSERT_TRUE(first);
        EXPECT_EQ(repo->repository().getNumCerts(), 3);
        EXPECT_NE(repo->repository().crpFindBySubjectDN("Velmora Test, rsa Test Root", log), nullptr);
    }
    // A holder of a deposit keeps its repository alive.
    {
        SystemCerts *sc = SystemCerts::createNewRcObject();
        // This is the test's own reference. It makes the count 1, so every figure below is 1 plus
        // the number of live holders.
        sc->incRefCount();
        // Four base64 characters give three bytes, far too few for a certificate. The holder is
        // made all the same, which is enough for counting references.
        std::string b64 = "MIIB";
        CertificateHolder *h = CertificateHolder::createFromBase64(b64.data(), (unsigned)b64.size(), sc, log);
        ASSERT_TRUE(h);
        EXPECT_EQ(sc->getRefCount(), 2);
        // The clone takes a reference of its own, so deleting the original first leaves the
        // clone's hold on the repository in place.
        CertificateHolder *copy = h->cloneCertHolder();
        EXPECT_EQ(sc->getRefCount(), 3);
        delete h;
        delete copy;
        EXPECT_EQ(sc->getRefCount(), 1);
        // Gives back the last reference, the one taken at the start of the block.
        sc->decRefCount();
    }
}
