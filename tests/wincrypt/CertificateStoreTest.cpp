// Certificate stores over directories and bundles named through the process-wide settings,
// with the test PKI made by openssl (the expired leaf under faketime): each find rule, key
// files beside store certificates, trust by DER, and re-reading a source that changed.
#include <gtest/gtest.h>

#include <memory>

#include "WincryptTestUtil.h"
#include "api/CertStoreSources.h"
#include "pki/VelmoraX509.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace wctest;

namespace {

// Builds certificate directories and one bundle from the test PKI once for the whole suite, then
// names them as store sources before each test and resets the sources after it. A test opens a
// store through the settings, searches it, and compares the DER of the certificate found with the
// DER of the PEM file it expects. The searches depend on the order of certificates in a store, so
// the file names and the twin and duplicate certificates below are part of what is tested. Stores
// and certificates come back as raw pointers that the tests take into unique_ptr.
class StoreTest : public ::testing::Test {
protected:
    // Static because SetUpTestSuite fills them once and every test's SetUp reads them. They stay
    // empty when the PKI could not be made.
    static std::string cuMy, lmMy, lmCa, cuRoot;

    static void SetUpTestSuite()
    {
        // Nothing is prepared without the PKI, and SetUp then skips each test.
        if (pkiDir().empty())
            return;
        cuMy = pki("cu_my");
        lmMy = pki("lm_my");
        lmCa = pki("lm_ca");
        // This one is a single file, not a directory, so it gets no mkdir.
        cuRoot = pki("cu_root.pem");
        mkdir(cuMy.c_str(), 0700);
        mkdir(lmMy.c_str(), 0700);
        mkdir(lmCa.c_str(), 0700);
        // Current user MY: the self-issued twin before the issued one, the expired
        // dup.example before the valid one, the leaf with its PEM key file.
        copyFile(pki("twinself.pem"), cuMy + "/a_twinself.pem");
        copyFile(pki("twinissued.pem"), cuMy + "/b_twinissued.pem");
        // The expired certificate must come ahead of the valid one with the same CN. Otherwise
        // SubjectPartsUnexpiredFirst could not tell a search that prefers valid certificates from
        // one that takes the first match.
        copyFile(pki("dupold.pem"), cuMy + "/c1_dup.pem");
        copyFile(pki("dupnew.pem"), cuMy + "/c2_dup.pem");
        copyFile(pki("oldonly.pem"), cuMy + "/d_old.pem");
        copyFile(pki("leaf.pem"), cuMy + "/leaf.pem");
        // The key shares its base name with leaf.pem. No other certificate in this directory has a
        // key file.
        copyFile(pki("leaf.key"), cuMy + "/leaf.key");
        // Makes eight files in the directory, of which six are certificates; OpenRules counts on
        // that.
        testcommon::writeFile(cuMy + "/notes.txt", std::string("not a certificate\n"));
        // Local machine MY: the leaf as a DER file with a DER key file.
        testcommon::writeFile(lmMy + "/leaf.cer", derOf(pki("leaf.pem")));
        // The name is the same as that of the PEM key in the other directory, so the extension
        // does not tell which encoding the file holds.
        copyFile(pki("leaf.der.key"), lmMy + "/leaf.key");
        // Local machine CA: the issued twin first, then the self-signed one, and the chain.
        copyFile(pki("twinissued.pem"), lmCa + "/a_twinissued.pem");
        // The twins stand in the opposite order to the MY store, so that taking the first match
        // and preferring the self-signed one give different results.
        copyFile(pki("twinself.pem"), lmCa + "/b_twinself.pem");
        copyFile(pki("inter.pem"), lmCa + "/inter.pem");
        copyFile(pki("root.pem"), lmCa + "/root.pem");
        // Current user ROOT: a PEM bundle holding the test root.
        copyFile(pki("root.pem"), cuRoot);
    }

    void SetUp() override
    {
        if (pkiDir().empty())
            VM_SKIP(package) << "openssl or faketime missing (scripts/packages/wincrypt.txt)";
        ASSERT_TRUE(VmSettings::setCertStoreSource(false, "MY", cuMy.c_str()));
        // The first argument selects the local machine location. Store names are matched without
        // regard to case: "my" and "Ca" here are opened as "MY" and "CA" in the tests.
        ASSERT_TRUE(VmSettings::setCertStoreSource(true, "my", lmMy.c_str()));
        ASSERT_TRUE(VmSettings::setCertStoreSource(true, "Ca", lmCa.c_str()));
        ASSERT_TRUE(VmSettings::setCertStoreSource(false, "ROOT", cuRoot.c_str()));
    }

    // The sources are process-wide, so without the reset they, and those that single tests add,
    // would carry over into later tests.
    void TearDown() override { VmSettings::resetCertStoreSources(); }

    // Opens read-only and hands ownership to the caller. The result is null when the store cannot
    // be opened, so tests check it before use.
    static std::unique_ptr<CertificateStore> open(bool lm, const wchar_t *name, LogBase &log)
    {
        return std::unique_ptr<CertificateStore>(CertificateStore::openCertStore(lm, name, true, log));
    }
};

std::string StoreTest::cuMy, StoreTest::lmMy, StoreTest::lmCa, StoreTest::cuRoot;

// Returns the subject key identifier as raw bytes. openssl prints a heading first and the hex
// value on the last line, which is why only that line is kept.
std::string skiOf(const std::string &pem)
{
    std::string t = toolOut("openssl x509 -in " + pem + " -noout -ext subjectKeyIdentifier | tail -1");
    return hexToBytes(t);
}

TEST_F(StoreTest, OpenRules)
{
    VelmoraLog log;
    // Unknown names, writable opens and stores without a source fail; both locations open.
    EXPECT_EQ(CertificateStore::openCertStore(false, L"NoSuchStore", true, log), nullptr);
    // The third argument asks for read-only access; with false the open fails even though MY has a
    // source.
    EXPECT_EQ(CertificateStore::openCertStore(false, L"MY", false, log), nullptr);
    EXPECT_EQ(CertificateStore::openCertStore(false, L"AddressBook", true, log), nullptr);
    EXPECT_EQ(CertificateStore::openCertStore(false, nullptr, true, log), nullptr);
    std::unique_ptr<CertificateStore> cu(CertificateStore::openCurrentUserStore(true, log));
    std::unique_ptr<CertificateStore> lm(CertificateStore::openLocalMachineStore(true, log));
    ASSERT_TRUE(cu && lm);
    EXPECT_EQ(cu->numCertificates(), 6);  // notes.txt and leaf.key are not certificates
    // The directory holds leaf.cer and leaf.key, and only the first counts.
    EXPECT_EQ(lm->numCertificates(), 1);
    EXPECT_FALSE(cu->isLocalMachine());
    EXPECT_TRUE(lm->isLocalMachine());
    EXPECT_STREQ(lm->storeName().getString(), "MY");
    EXPECT_EQ(CertificateStore::openLocalMachineStore(false, log), nullptr);
    // A source that does not exist fails like a missing store.
    VmSettings::setCertStoreSource(false, "TrustedPeople", "/nonexistent/dir");
    EXPECT_EQ(CertificateStore::openCertStore(false, L"TrustedPeople", true, log), nullptr);
    // An unknown store name is already refused when the source is set, before any open.
    EXPECT_FALSE(VmSettings::setCertStoreSource(false, "Bogus", "/tmp"));
}

TEST_F(StoreTest, SubjectPartsUnexpiredFirst)
{
    VelmoraLog log;
    auto s = open(false, L"MY", log);
    ASSERT_TRUE(s);
    XString dup, old, email;
    dup.appendUtf8("dup.example");
    old.appendUtf8("old.example");
    email.appendUtf8("leaf@example.com");
    // The exact CN search returns a valid certificate if there is one and falls back to an expired
    // one otherwise, as the next search shows.
    std::unique_ptr<MsCertificate> c(s->findCertBySubjectExactCN(dup, log));
    EXPECT_EQ(certDer(c.get()), derOf(pki("dupnew.pem")));  // the expired one is listed first
    c.reset(s->findCertBySubjectExactCN(old, log));
    EXPECT_EQ(certDer(c.get()), derOf(pki("oldonly.pem")));  // expired ones after
    // With the flags true and false, the expired certificate is not returned, although its CN
    // matches and the exact search above did find it.
    c.reset(s->findCertBySubjectPart("CN", old, true, false, log));
    EXPECT_EQ(c.get(), nullptr);
    // With the flags false and true, the expired certificate is returned although a valid one with
    // the same CN is in the store.
    c.reset(s->findCertBySubjectPart("CN", dup, false, true, log));
    EXPECT_EQ(certDer(c.get()), derOf(pki("dupold.pem")));  // store order
    c.reset(s->findCertBySubjectExactE(email, log));  // addresses without regard to case
    EXPECT_EQ(certDer(c.get()), derOf(pki("leaf.pem")));
    // The whole DN, as the certificate's own DN text gives it.
    LogNull q;
    std::unique_ptr<MsCertificate> leaf = fromDer(derOf(pki("leaf.pem")), q);
    ASSERT_TRUE(leaf);
    XString dn;
    // The search text comes from the certificate's own getDN, so the test does not depend on a DN
    // format written by hand.
    ASSERT_TRUE(leaf->getX509(q)->getDN(true, true, dn, q, 0));
    c.reset(s->findCertBySubjectPart("DN", dn, log));
    EXPECT_EQ(certDer(c.get()), derOf(pki("leaf.pem"))) << dn.getUtf8();
    XString partial;
    partial.appendUtf8("dup");
    c.reset(s->findCertBySubjectExactCN(partial, log));
    EXPECT_EQ(c.get(), nullptr);  // exact, not a part of the CN
    // An unknown part name finds nothing. It does not fall back to the CN, which would have
    // matched dup.example.
    c.reset(s->findCertBySubjectPart("XYZ", dup, log));
    EXPECT_EQ(c.get(), nullptr);
}

TEST_F(StoreTest, CnAndKeyIdPassesOverSelfIssued)
{
    VelmoraLog log;
    log.m_verboseLogging = true;
    auto s = open(false, L"MY", log);
    ASSERT_TRUE(s);
    XString cn;
    cn.appendUtf8("twin.example");
    // Both twins carry this identifier and this CN, so only the flag of the search decides which
    // of them is returned.
    DataBuffer kid = buf(skiOf(pki("twinself.pem")));
    // Stops the test if the openssl output could not be turned into a full identifier, since the
    // searches below would then prove nothing.
    ASSERT_EQ(kid.getSize(), 20u);
    // With false, self-issued certificates are passed over. The self-issued twin comes first in
    // this store, so the search has to skip it, and the log must say so.
    std::unique_ptr<MsCertificate> c(s->findCertByCnAndKeyId(cn, kid, false, log));
    EXPECT_EQ(certDer(c.get()), derOf(pki("twinissued.pem")));
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("Skipping because cert is self-issued."));
    // With true, the self-issued twin is allowed and is returned as the first match.
    c.reset(s->findCertByCnAndKeyId(cn, kid, true, log));
    EXPECT_EQ(certDer(c.get()), derOf(pki("twinself.pem")));
    XString other;
    other.appendUtf8("leaf.example");
    // CN and key identifier must both match: leaf.example is in the store, but with another
    // identifier.
    c.reset(s->findCertByCnAndKeyId(other, kid, true, log));
    EXPECT_EQ(c.get(), nullptr);
}

TEST_F(StoreTest, SubjectKeyIdPrefersSelfSigned)
{
    VelmoraLog log;
    auto s = open(true, L"CA", log);
    ASSERT_TRUE(s);
    StringBuffer b64;
    std::string kid = skiOf(pki("twinself.pem"));
    // This search takes the identifier as base64 text, unlike findCertByCnAndKeyId, which takes
    // the raw bytes.
    b64.appendBase64((const unsigned char *)kid.data(), (unsigned)kid.size());
    // With true, the self-signed twin is returned although the issued one is listed before it.
    std::unique_ptr<MsCertificate> c(s->findCertBySubjectKeyId(b64.getString(), true, log));
    EXPECT_EQ(certDer(c.get()), derOf(pki("twinself.pem")));
    c.reset(s->findCertBySubjectKeyId(b64.getString(), false, log));
    EXPECT_EQ(certDer(c.get()), derOf(pki("twinissued.pem")));  // the first match
    // The flag is only a preference among matches: an identifier that no certificate has still
    // gives null.
    c.reset(s->findCertBySubjectKeyId("AAAAAAAAAAAAAAAAAAAAAAAAAAA=", true, log));
    EXPECT_EQ(c.get(), nullptr);
}

TEST_F(StoreTest, HashLookups)
{
    VelmoraLog log;
    auto s = open(false, L"MY", log);
    ASSERT_TRUE(s);
    for (const char *alg : {"md5", "sha1"}) {
        // The search gets no algorithm name, so the length of the hash has to tell MD5 (16 bytes)
        // from SHA-1 (20 bytes).
        DataBuffer h = buf(fingerprint(pki("leaf.pem"), alg));
        std::unique_ptr<MsCertificate> c(s->findCertByHash(h, log));
        EXPECT_EQ(certDer(c.get()), derOf(pki("leaf.pem"))) << alg;
    }
    DataBuffer sha256 = buf(fingerprint(pki("leaf.pem"), "sha256"));
    ASSERT_EQ(sha256.getSize(), 32u);
    // A hash of 32 bytes is refused with a log message, even though it is the right SHA-256 value
    // for a certificate in the store.
    EXPECT_EQ(s->findCertByHash(sha256, log), nullptr);
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("MD5 (16 bytes) or SHA-1 (20 bytes)"));
    // Twenty bytes pass the length rule, so the null below means that no certificate matched.
    DataBuffer zero = buf(std::string(20, '\0'));
    EXPECT_EQ(s->findCertByHash(zero, log), nullptr);
}

TEST_F(StoreTest, SerialWithIssuerCnOrDn)
{
    VelmoraLog log;
    auto s = open(false, L"MY", log);
    ASSERT_TRUE(s);
    std::string leafDer = derOf(pki("leaf.pem"));
    struct Case {
        // Hex text in which letter case, colons and a leading zero byte do not matter:
        // "00:a1:b2:c3:d4" finds the same certificate as "A1B2C3D4".
        const char *serial;
        // Either a bare CN or a whole DN. A DN is compared without regard to case or to the space
        // after a comma, but it must be complete: "CN=Test Intermediate CA" fails because the
        // issuer also has an O part.
        const char *issuer;
        bool found;
    } cases[] = {
        {"A1B2C3D4", "Test Intermediate CA", true},
        {"00:a1:b2:c3:d4", "Test Intermediate CA", true},
        {"A1B2C3D4", "Test Root CA", false},
        {"A1B2C3D5", "Test Intermediate CA", false},
        {"A1B2C3D4", "O=Velmora Test, CN=Test Intermediate CA", true},
        {"A1B2C3D4", "O=velmora test,CN=test intermediate ca", true},
        {"A1B2C3D4", "CN=Test Intermediate CA", false},  // a whole DN, not a part
        {"A1B2C3D4", "O=Velmora Test, CN=Test Root CA", false},
    };
    for (const Case &k : cases) {
        std::unique_ptr<MsCertificate> c(s->findCertBySerialAndIssuerCN(k.serial, k.issuer, log));
        EXPECT_EQ(c != nullptr, k.found) << k.serial << " " << k.issuer;
        // Reads the DER only when a certificate was expected and found, so a wrong result is
        // reported once, by the check above.
        if (c && k.found) {
            EXPECT_EQ(certDer(c.get()), leafDer);
        }
    }
    // Both values are required: a null serial or issuer gives null instead of matching on the
    // other one alone.
    EXPECT_EQ(s->findCertBySerialAndIssuerCN("A1B2C3D4", nullptr, log), nullptr);
    EXPECT_EQ(s->findCertBySerialAndIssuerCN(nullptr, "Test Intermediate CA", log), nullptr);
}

TEST_F(StoreTest, FindIssuerByNameDerAndKeyId)
{
    VelmoraLog log;
    auto s = open(true, L"CA", log);
    ASSERT_TRUE(s);
    struct Case {
        // The leaf leads to the intermediate and the intermediate to the root, all within this one
        // store. The self-signed root is its own issuer.
        const char *child;
        const char *issuer;
    } cases[] = {{"leaf.pem", "inter.pem"}, {"inter.pem", "root.pem"}, {"twinissued.pem", "inter.pem"},
                 {"root.pem", "root.pem"}};
    for (const Case &k : cases) {
        std::string d = derOf(pki(k.child));
        std::unique_ptr<MsCertificate> child = fromDer(d, log);
        ASSERT_TRUE(child);
        // The child need not be in the store itself: leaf.pem is not among the files of the CA
        // directory.
        std::unique_ptr<MsCertificate> iss(s->findIssuer(*child, log));
        EXPECT_EQ(certDer(iss.get()), derOf(pki(k.issuer))) << k.child;
    }
    // The outside root's issuer is not here.
    std::string d = derOf(pki("outside.pem"));
    std::unique_ptr<MsCertificate> out = fromDer(d, log);
    ASSERT_TRUE(out);
    EXPECT_EQ(s->findIssuer(*out, log), nullptr);
}

TEST_F(StoreTest, KeyFilesBesideCertificates)
{
    VelmoraLog log;
    std::string keyDer;
    // One expected value serves both locations, because the PEM key file and the DER key file hold
    // the same key.
    ASSERT_TRUE(testcommon::readFile(pki("leaf.der.key"), keyDer));
    for (bool lm : {false, true}) {
        auto s = open(lm, L"MY", log);
        ASSERT_TRUE(s);
        XString cn;
        cn.appendUtf8("leaf.example");
        std::unique_ptr<MsCertificate> c(s->findCertBySubjectExactCN(cn, log));
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->msHasPrivateKey(true, log));
        DataBuffer k;
        // Starts as true so that the check below proves the call cleared it.
        bool notExportable = true;
        ASSERT_TRUE(c->getMsCertPrivateKeyAsDER(true, k, notExportable, log)) << lm;
        EXPECT_FALSE(notExportable);
        EXPECT_EQ(str(k), keyDer) << lm;  // PEM (current user) and DER (local machine) files
        DataBuffer k2;
        // False means that the key can be exported, and the call fills k2 with the key as well.
        EXPECT_FALSE(c->privateKeyNotExportable(k2, log));
        EXPECT_EQ(str(k2), keyDer);
    }
    auto s = open(false, L"MY", log);
    XString dup;
    dup.appendUtf8("dup.example");
    // This certificate lies in the same directory as leaf.key, so a null key here shows that a key
    // file is not handed to a certificate it does not belong to.
    std::unique_ptr<MsCertificate> noKey(s->findCertBySubjectExactCN(dup, log));
    ASSERT_TRUE(noKey);
    EXPECT_FALSE(noKey->msHasPrivateKey(true, log));
    DataBuffer k;
    bool ne = false;
    EXPECT_FALSE(noKey->getMsCertPrivateKeyAsDER(true, k, ne, log));
    // Encrypted and garbage key bytes are refused.
    std::string enc = toolOut("openssl pkcs8 -topk8 -in " + pki("leaf.key") + " -passout pass:pw");
    DataBuffer out;
    EXPECT_FALSE(MsCertificate::readKeyFileBytes(buf(enc), out, log));
    EXPECT_FALSE(MsCertificate::readKeyFileBytes(buf("garbage bytes"), out, log));
    std::string pemKey;
    ASSERT_TRUE(testcommon::readFile(pki("leaf.key"), pemKey));
    // The same buffer was passed to the two refused calls, and it must now hold exactly the key in
    // DER form.
    EXPECT_TRUE(MsCertificate::readKeyFileBytes(buf(pemKey), out, log));
    EXPECT_EQ(str(out), keyDer);
}

TEST_F(StoreTest, EnumerationAndLog)
{
    VelmoraLog log;
    auto s = open(true, L"CA", log);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->numCertificates(), 4);
    for (int i = 0; i < 4; ++i) {
        // Each call hands over a certificate that the test then owns.
        std::unique_ptr<MsCertificate> c(s->getNthMsCertificate(i));
        ASSERT_TRUE(c);
        EXPECT_STREQ(c->storeName().getString(), "CA");
        EXPECT_TRUE(c->isLocalMachine());
    }
    // Valid indexes run from 0 to 3 here; the count itself and a negative index give null.
    EXPECT_EQ(s->getNthMsCertificate(4), nullptr);
    EXPECT_EQ(s->getNthMsCertificate(-1), nullptr);
    s->logCertificates(log);
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("Test Intermediate CA"));
}

TEST_F(StoreTest, SourceReadAgainWhenItsFilesChange)
{
    VelmoraLog log;
    // A directory of its own, so that changing its files does not disturb the stores the other
    // tests read.
    std::string dir = pki("changing");
    mkdir(dir.c_str(), 0700);
    copyFile(pki("root.pem"), dir + "/root.pem");
    VmSettings::setCertStoreSource(false, "TrustedPublisher", dir.c_str());
    auto a = open(false, L"TrustedPublisher", log);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->numCertificates(), 1);
    copyFile(pki("inter.pem"), dir + "/inter.pem");
    // No settings call comes between the copy and this open, so opening has to notice the new file
    // by itself.
    auto b = open(false, L"TrustedPublisher", log);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->numCertificates(), 2);
    EXPECT_EQ(a->numCertificates(), 1);  // an open store keeps what it read
    unlink((dir + "/root.pem").c_str());
    auto c = open(false, L"TrustedPublisher", log);
    ASSERT_TRUE(c);
    // After the removal the count drops from 2 to 1: a new reading replaces the earlier content
    // and does not add to it.
    EXPECT_EQ(c->numCertificates(), 1);
}

TEST_F(StoreTest, TrustedByDerNeverByName)
{
    VelmoraLog log;
    struct Case {
        const char *file;
        // Only the certificate held in the ROOT bundle is trusted. The intermediate is not,
        // although that root issued it, and neither is a root from outside.
        bool trusted;
    } cases[] = {{"root.pem", true}, {"outside.pem", false}, {"inter.pem", false}};
    for (const Case &k : cases) {
        std::string d = derOf(pki(k.file));
        std::unique_ptr<MsCertificate> c = fromDer(d, log);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->isTrustedRoot(log), k.trusted) << k.file;
    }
    // A self-signed certificate with the test root's very subject (another key) is not trusted.
    std::string imp = pki("impostor.pem");
    // The assertion matters: if openssl failed there would be no impostor to test, and the final
    // check would prove nothing.
    ASSERT_EQ(system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 "
                      "-subj '/O=Velmora Test/CN=Test Root CA' -keyout " +
                      pki("impostor.key") + " -out " + imp + " 2>/dev/null")
                         .c_str()),
              0);
    std::string d = derOf(imp);
    std::unique_ptr<MsCertificate> c = fromDer(d, log);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->isTrustedRoot(log));
}

TEST_F(StoreTest, RecordAnswers)
{
    VelmoraLog log;
    std::string d = derOf(pki("leaf.pem"));
    // Made from DER bytes alone, so it belongs to no store and has no key file beside it.
    std::unique_ptr<MsCertificate> c = fromDer(d, log);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->isRevoked(log));
    // For the same certificate isRevoked says false and this gives -1, so a caller must not take a
    // nonzero result to mean revoked.
    EXPECT_EQ(c->checkRevoked(log), -1);
    EXPECT_EQ(c->getMsPkInfo(log), nullptr);
    EXPECT_FALSE(c->hasKeyContainer(log));
    StringBuffer sb;
    bool flag = false;
    // Without a key container the text and flag getters report failure through their return value.
    EXPECT_FALSE(c->getKeyContainerName(sb, log));
    EXPECT_FALSE(c->getCspName(sb, log));
    EXPECT_FALSE(c->getMachineKeyset(flag, log));
    EXPECT_FALSE(c->getSilent(flag, log));
    MsPrivateKeyInfo info;
    EXPECT_FALSE(c->linkPrivateKey_deprecated(info, log));
    EXPECT_FALSE(c->initializeCert(nullptr, false, log));
    // The leaf does have a key when it is found in the MY store, as KeyFilesBesideCertificates
    // shows; the key belongs to the store entry, not to the certificate bytes.
    EXPECT_FALSE(c->msHasPrivateKey(true, log));
    // Bytes that are not a certificate give null, and so does a null pointer with length 0.
    EXPECT_EQ(MsCertificate::createMsCertFromDer((const unsigned char *)"junk", 4, log), nullptr);
    EXPECT_EQ(MsCertificate::createMsCertFromDer(nullptr, 0, log), nullptr);
}

} // namespace
