// The PFX reader against OpenSSL and the python3-cryptography vectors: what "openssl pkcs12
// -export" writes in its default (PBES2, SHA-256 MAC), legacy and unencrypted forms, with
// chains, friendly names, RSA and EC keys; keytool's PKCS12 conversion of a JKS; the
// cryptography vectors compared with "openssl pkcs12 -nodes"; wrong passwords, the iteration
// limit and the primary certificate with and without a key vault.
#include <gtest/gtest.h>

#include "PfxTestUtil.h"
#include "asn1/Asn1.h"
#include "pkcs/Pkcs12Kdf.h"
#include "pkcs/Pkcs12Parts.h"
#include "pkcs/UnshroudedKey2.h"
#include "common/TestSkip.h"

using namespace pfxtest;

namespace {

// OpenSSL 3 keeps old ciphers such as RC2 in a separate legacy provider that this flag loads. On
// export it also switches the defaults to the old password-based encryption and a SHA-1 MAC.
const char *const kLegacy = " -legacy";
const char *const kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors/pkcs12/";

// Adds to the fixture the two openssl helpers of the reader tests: one writes the input file, the
// other supplies an independent fingerprint to compare with.
class PfxRead : public PfxFixture {
protected:
    // openssl pkcs12 -export into out.p12 with the options; true when openssl succeeded.
    static bool exportPfx(const std::string &opts, const std::string &password, const std::string &out)
    {
        // Changing into the key directory first lets the options name files such as leaf.key
        // without a path. Quoting keeps an empty password, or one with spaces or non-ASCII
        // characters, a single argument, and && makes a failed cd fail the export.
        return shOk(std::string("cd ") + OpensslFiles::get().dir() + " && " + kOpenssl + " pkcs12 -export " + opts +
                    " -passout " + testcommon::shellQuote("pass:" + password) + " -out " + out);
    }
    static std::string sha1Fingerprint(const std::string &pem)
    {
        std::string s = sh(std::string(kOpenssl) + " x509 -in " + pem + " -noout -fingerprint -sha1");
        size_t eq = s.find('=');
        // The output has the form "label=AA:BB:...". A SHA-1 digest is 20 bytes, so 20 * 2 hex
        // digits and 19 colons make 59 characters, and taking just these drops the newline. Output
        // without "=" gives an empty string, which cannot match a real digest.
        return eq == std::string::npos ? "" : s.substr(eq + 1, 59);
    }
};

} // namespace

TEST_F(PfxRead, OpensslExportsLoadWithKeyNameAndChain)
{
    // Each row is one export. The leaf field selects the reference files, named says whether a
    // friendly name is expected, and certs is 2 where the options bring in the CA through
    // -certfile or -chain.
    struct Case {
        const char *what;
        const char *opts;
        const char *leaf;  // "leaf" or "ec"
        bool named;
        int certs;
    } cases[] = {
        {"default", "-inkey leaf.key -in leaf.pem -certfile ca.pem -name 'my leaf'", "leaf", true, 2},
        {"legacy", "-legacy -inkey leaf.key -in leaf.pem -certfile ca.pem -name 'my leaf'", "leaf", true, 2},
        {"3des sha1", "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 -inkey leaf.key -in leaf.pem", "leaf",
         false, 1},
        {"unencrypted", "-keypbe NONE -certpbe NONE -inkey leaf.key -in leaf.pem -certfile ca.pem -name 'my leaf'",
         "leaf", true, 2},
        {"no mac", "-nomac -keypbe NONE -certpbe NONE -inkey leaf.key -in leaf.pem", "leaf", false, 1},
        {"sha512 mac", "-macalg sha512 -inkey leaf.key -in leaf.pem -name x", "leaf", true, 1},
        {"chain", "-chain -CAfile ca.pem -inkey leaf.key -in leaf.pem -name 'my leaf'", "leaf", true, 2},
        {"ec default", "-inkey ec.key -in ec.pem -certfile ca.pem -name 'my leaf'", "ec", true, 2},
        {"ec legacy", "-legacy -inkey ec.key -in ec.pem -chain -CAfile ca.pem -name 'my leaf'", "ec", true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string f = p("case.p12");
        ASSERT_TRUE(exportPfx(c.opts, "s3cret", f));
        LogKeep log;
        std::unique_ptr<Pkcs12> pfx = loadPfx(f, "s3cret", log);
        ASSERT_TRUE(pfx) << log.m_text;
        EXPECT_EQ(pfx->get_NumCerts(), c.certs);
        ASSERT_EQ(pfx->get_NumPrivateKeys(), 1);
        // No vault is passed, so a key found on the primary certificate can come only from the PFX
        // itself.
        Certificate *primary = pfx->getPrimaryCert(nullptr, log);
        ASSERT_TRUE(primary);
        EXPECT_EQ(certHex(primary), hexOfFile(p(std::string(c.leaf) + ".der")));
        ASSERT_TRUE(primary->hasPrivateKey(false, log));
        // The key is checked in both places where it can be reached, on the certificate and in the
        // store's own key list, against the same PKCS#8 file.
        EXPECT_EQ(keyHex(primary->privateKey()), keyFileHex(p(std::string(c.leaf) + ".p8.der")));
        EXPECT_EQ(keyHex(pfx->getPrivateKey_doNotDelete(0)->m_key), keyFileHex(p(std::string(c.leaf) + ".p8.der")));
        // openssl's local key id is the SHA-1 digest of the certificate.
        EXPECT_EQ(colonHex(primary->m_bagAttributes.m_localKeyId), sha1Fingerprint(p(std::string(c.leaf) + ".pem")));
        // The local key id is the attribute that ties a key bag to its certificate bag, so both
        // must carry the same value.
        EXPECT_TRUE(pfx->getPrivateKey_doNotDelete(0)->m_bagAttributes.m_localKeyId.equals(
            primary->m_bagAttributes.m_localKeyId));
        if (c.named) {
            // One row exports with "-name x" and the other named rows with 'my leaf', so the
            // expected name is read off the options.
            std::string name = strstr(c.opts, "-name x") ? "x" : "my leaf";
            EXPECT_STREQ(primary->m_bagAttributes.m_friendlyName.getString(), name.c_str());
            EXPECT_STREQ(primary->privateKey().m_bagAttributes.m_friendlyName.getString(), name.c_str());
        }
        if (c.certs == 2) {
            // The test does not rely on the order of the certificates: of the two, the CA is
            // whichever is not the primary one.
            Certificate *ca = pfx->getPkcs12Cert(0, log) == primary ? pfx->getPkcs12Cert(1, log)
                                                                    : pfx->getPkcs12Cert(0, log);
            EXPECT_EQ(certHex(ca), hexOfFile(p("ca.der")));
            EXPECT_FALSE(ca->hasPrivateKey(false, log));
        }
        // Both ends of the index range: the first index past the last certificate and a negative
        // one give null.
        EXPECT_EQ(pfx->getPkcs12Cert(c.certs, log), nullptr);
        EXPECT_EQ(pfx->getPkcs12Cert(-1, log), nullptr);
        ExtPtrArray keys;
        // The array is made the owner before it is filled, so the key objects that
        // getAllPrivateKeys puts in are freed with it at the end of the pass.
        keys.setOwnsObjects(true);
        pfx->getAllPrivateKeys(keys);
        ASSERT_EQ(keys.getSize(), 1);
        EXPECT_EQ(keyHex(static_cast<UnshroudedKey2 *>(keys.elementAt(0))->m_key),
                  keyFileHex(p(std::string(c.leaf) + ".p8.der")));
    }
}

TEST_F(PfxRead, WrongPasswordFailsAtTheMacAndKeepsTheStore)
{
    // Both the default and the legacy export are tried, as their MACs use different digests.
    for (const char *opts : {"", kLegacy}) {
        SCOPED_TRACE(opts);
        const std::string f = p("wrong.p12");
        ASSERT_TRUE(exportPfx(std::string(opts) + " -inkey leaf.key -in leaf.pem -certfile ca.pem", "right", f));
        LogKeep okLog;
        std::unique_ptr<Pkcs12> pfx = loadPfx(f, "right", okLog);
        ASSERT_TRUE(pfx) << okLog.m_text;
        // Near misses on purpose: besides a different word there are the empty password, a change
        // of case and a trailing space, so neither trimming nor case folding would go unnoticed.
        for (const char *pw : {"wrong", "", "Right", "right "}) {
            LogKeep log;
            bool bad = false;
            // The call goes to the object that is already loaded, not to a new one. The counts of
            // 2 and 1 below therefore show that a failed read leaves the earlier contents in
            // place.
            EXPECT_FALSE(pfx->pkcs12FromDb(fileBytes(f), pw, bad, log));
            // The flag separates a wrong password from damaged input, for which
            // GarbageAndTruncationFailClearly expects it to stay false.
            EXPECT_TRUE(bad);
            EXPECT_TRUE(log.has("The PFX password is incorrect.")) << log.m_text;
            // No bag was looked at: nothing was decrypted (a good load logs each decryption).
            EXPECT_TRUE(okLog.has("encryptionAlgorithm")) << okLog.m_text;
            EXPECT_FALSE(log.has("encryptionAlgorithm")) << log.m_text;
            EXPECT_EQ(pfx->get_NumCerts(), 2);
            EXPECT_EQ(pfx->get_NumPrivateKeys(), 1);
        }
    }
}

TEST_F(PfxRead, UnicodeAndEmptyPasswords)
{
    // In UTF-8 this is "pässwort €". PKCS#12 key derivation takes the password as big-endian
    // UTF-16, while PBES2 in openssl's files takes the UTF-8 bytes: the euro sign is 20 AC in one
    // and E2 82 AC in the other. A default export needs both, for its MAC and for its encryption.
    const std::string uni = "p\xc3\xa4sswort \xe2\x82\xac";
    for (const char *opts : {"", kLegacy}) {
        // The empty password is a case of its own, since the UTF-16 form may be hashed as no bytes
        // at all or as just the two zero bytes of the terminator.
        for (const std::string &pw : {uni, std::string()}) {
            SCOPED_TRACE(std::string(opts) + " [" + pw + "]");
            const std::string f = p("pw.p12");
            ASSERT_TRUE(exportPfx(std::string(opts) + " -inkey ec.key -in ec.pem", pw, f));
            LogKeep log;
            std::unique_ptr<Pkcs12> pfx = loadPfx(f, pw.c_str(), log);
            ASSERT_TRUE(pfx) << log.m_text;
            Certificate *c = pfx->getPrimaryCert(nullptr, log);
            ASSERT_TRUE(c && c->hasPrivateKey(false, log));
            EXPECT_EQ(keyHex(c->privateKey()), keyFileHex(p("ec.p8.der")));
        }
    }
}

TEST_F(PfxRead, IterationCountsAboveTheLimitFailAtOnce)
{
    const std::string f = p("iter.p12");
    ASSERT_TRUE(exportPfx("-iter 3000 -inkey leaf.key -in leaf.pem", "pw", f));
    // The limit is static and so shared by all readers in the process. With 2500 in force, the
    // file's 3000 iterations are too many.
    Pkcs12Kdf::setMaxIterations(2500);
    LogKeep log;
    std::unique_ptr<Pkcs12> pfx = loadPfx(f, "pw", log);
    // Reset before the first check, so that the limit does not stay behind for other tests
    // whatever the outcome.
    Pkcs12Kdf::setMaxIterations(0);
    EXPECT_FALSE(pfx);
    EXPECT_TRUE(log.has("Iteration count exceeds the limit.")) << log.m_text;
    LogKeep again;
    // The same file loads once the limit is back at 0, which shows that the iteration count alone
    // caused the refusal and that 0 does not mean "no iterations allowed".
    EXPECT_TRUE(loadPfx(f, "pw", again)) << again.m_text;
}

TEST_F(PfxRead, WithoutKeysTheFirstCertificateIsPrimary)
{
    const std::string f = p("nokeys.p12");
    // With -nokeys there is no key that could point to a certificate, so getPrimaryCert has to
    // fall back on position.
    ASSERT_TRUE(exportPfx("-nokeys -in leaf.pem -certfile ca.pem", "pw", f));
    LogKeep log;
    std::unique_ptr<Pkcs12> pfx = loadPfx(f, "pw", log);
    ASSERT_TRUE(pfx) << log.m_text;
    EXPECT_EQ(pfx->get_NumPrivateKeys(), 0);
    ASSERT_EQ(pfx->get_NumCerts(), 2);
    Certificate *primary = pfx->getPrimaryCert(nullptr, log);
    // Pointers are compared, not contents: the primary certificate is the stored object itself,
    // not a copy.
    EXPECT_EQ(primary, pfx->getPkcs12Cert(0, log));
    EXPECT_FALSE(primary->hasPrivateKey(false, log));

    // With no certificate at all there is nothing to fall back on, and the result is null.
    Pkcs12 empty;
    LogKeep none;
    EXPECT_EQ(empty.getPrimaryCert(nullptr, none), nullptr);
}

namespace {

// A vault that hands out one key file for every lookup and records what it was asked.
class FileVault : public Pkcs12KeyVault {
public:
    explicit FileVault(const std::string &derPath) : m_path(derPath) {}
    // Every lookup succeeds with the same key, whether or not it fits the certificate asked about.
    // It is thus left to the reader to notice a key that does not match, and the recorded
    // arguments show how often and for what it asked.
    bool findPrivateKey(const char *serialHex, const char *issuerCn, DataBuffer &keyDer, LogBase &) override
    {
        m_serials.push_back(serialHex);
        m_issuers.push_back(issuerCn);
        keyDer.append(fileBytes(m_path));
        return true;
    }
    std::string m_path;
    std::vector<std::string> m_serials, m_issuers;
};

} // namespace

TEST_F(PfxRead, VaultKeysAreAttachedOnlyWhenTheyBelongToTheCertificate)
{
    const std::string f = p("vault.p12");
    // The file has two certificates and no key, so any key seen below was supplied by the vault.
    ASSERT_TRUE(exportPfx("-nokeys -in leaf.pem -certfile ca.pem", "pw", f));
    {
        LogKeep log;
        std::unique_ptr<Pkcs12> pfx = loadPfx(f, "pw", log);
        ASSERT_TRUE(pfx) << log.m_text;
        FileVault vault(p("leaf.p8.der"));
        Certificate *primary = pfx->getPrimaryCert(&vault, log);
        ASSERT_TRUE(primary);
        EXPECT_EQ(certHex(primary), hexOfFile(p("leaf.der")));
        ASSERT_TRUE(primary->hasPrivateKey(false, log)) << log.m_text;
        EXPECT_EQ(keyHex(primary->privateKey()), keyFileHex(p("leaf.p8.der")));
        // An assertion and not an expectation, because the next lines read element 0.
        ASSERT_FALSE(vault.m_serials.empty());
        // The first lookup is for the leaf, by its serial number in uppercase hex and the common
        // name of its issuer.
        EXPECT_EQ(vault.m_serials[0], "0A1B2C");
        EXPECT_EQ(vault.m_issuers[0], "Test CA");
    }
    {
        // A key filed under the same serial and issuer that is not the certificate's.
        LogKeep log;
        std::unique_ptr<Pkcs12> pfx = loadPfx(f, "pw", log);
        ASSERT_TRUE(pfx);
        // The EC key fits neither certificate in the file, yet the vault returns it for both.
        FileVault vault(p("ec.p8.der"));
        Certificate *primary = pfx->getPrimaryCert(&vault, log);
        EXPECT_EQ(primary, pfx->getPkcs12Cert(0, log));
        EXPECT_FALSE(primary->hasPrivateKey(false, log));
        // Two lookups mean that the search did not stop at the first mismatch: the leaf's key is
        // rejected, then the CA's, and only then does the first certificate become primary without
        // a key.
        EXPECT_EQ(vault.m_serials.size(), 2u);
        EXPECT_TRUE(log.has("does not belong to the certificate")) << log.m_text;
    }
}

TEST_F(PfxRead, KeytoolConversionOfAJksLoads)
{
    const char *keytool = "/usr/bin/keytool";
    if (!tools::executable(keytool))
        VM_SKIP(package) << "keytool not installed";
    const std::string d = OpensslFiles::get().dir(), k = keytool;
    // Old stores are removed first because keytool refuses to generate a key under an alias that
    // already exists.
    std::string cmd = "cd " + d + " && rm -f k.jks k.p12 && " + k +
                      " -genkeypair -alias mykey -keyalg RSA -keysize 2048 -dname CN=jks -storetype JKS"
                      " -keystore k.jks -storepass changeit -keypass changeit -validity 30 && " +
                      k + " -importkeystore -srckeystore k.jks -srcstoretype JKS -srcstorepass changeit"
                          " -destkeystore k.p12 -deststoretype PKCS12 -deststorepass changeit -noprompt";
    // The message is built only on failure and runs the command again to show its output. That
    // works because the command starts by deleting its own files.
    ASSERT_TRUE(shOk(cmd)) << sh(cmd);
    LogKeep log;
    std::unique_ptr<Pkcs12> pfx = loadPfx(p("k.p12"), "changeit", log);
    ASSERT_TRUE(pfx) << log.m_text;
    ASSERT_EQ(pfx->get_NumCerts(), 1);
    Certificate *c = pfx->getPrimaryCert(nullptr, log);
    ASSERT_TRUE(c && c->hasPrivateKey(false, log));
    // The alias of the keystore entry arrives in the PFX as the friendly name.
    EXPECT_STREQ(c->m_bagAttributes.m_friendlyName.getString(), "mykey");
    // The key is the certificate's: openssl extracts the same one.
    ASSERT_TRUE(shOk(std::string(kOpenssl) + " pkcs12 -in " + p("k.p12") + " -nocerts -nodes -passin pass:changeit | " +
                     kOpenssl + " pkey -outform DER -out " + p("k.key.der")));
    EXPECT_EQ(keyHex(c->privateKey()), keyFileHex(p("k.key.der")));
}

TEST_F(PfxRead, CryptographyVectorsMatchOpenssl)
{
    // The counts include files with no certificate and with no key, so the checks below must cope
    // with either being 0.
    struct Vec {
        const char *file;
        const char *password;
        int certs;
        int keys;
    } vecs[] = {
        {"cert-key-aes256cbc.p12", "cryptography", 1, 1}, {"cert-rc2-key-3des.p12", "cryptography", 1, 1},
        {"cert-none-key-none.p12", "cryptography", 1, 1}, {"no-password.p12", "", 1, 1},
        {"name-2-3-pwd.p12", "password", 3, 1},           {"name-unicode-no-pwd.p12", "", 3, 1},
        {"no-cert-key-aes256cbc.p12", "cryptography", 0, 1}, {"cert-aes256cbc-no-key.p12", "cryptography", 1, 0},
    };
    for (const Vec &v : vecs) {
        SCOPED_TRACE(v.file);
        const std::string f = std::string(kVectors) + v.file;
        // An unreadable file and an empty one look the same here; both are taken as the package
        // not being installed.
        if (readAll(f).empty())
            VM_SKIP(package) << "python3-cryptography-vectors not installed";
        LogKeep log;
        std::unique_ptr<Pkcs12> pfx = loadPfx(f, v.password, log);
        ASSERT_TRUE(pfx) << log.m_text;
        EXPECT_EQ(pfx->get_NumCerts(), v.certs);
        EXPECT_EQ(pfx->get_NumPrivateKeys(), v.keys);
        const std::string pass = testcommon::shellQuote(std::string("pass:") + v.password);
        // The certificates openssl finds, in its order.
        std::string pem = sh(std::string(kOpenssl) + " pkcs12 -legacy -in " + f + " -nokeys -passin " + pass);
        LogNull quiet;
        // Stays null for a vector without certificates, and the assertion below accepts null in
        // that case alone.
        ClsPem *certs = v.certs ? loadPemText(pem, "", quiet) : nullptr;
        ASSERT_TRUE(certs || !v.certs);
        for (int i = 0; certs && i < v.certs; ++i)
            EXPECT_EQ(certHex(pfx->getPkcs12Cert(i, log)), hex(certs->getItem_doNotDelete(ClsPem::kCert, i)->m_der));
        if (certs) {
            EXPECT_EQ(certs->get_NumCerts(), v.certs);
            // The PEM object is released by hand, as no owner was set up for it.
            certs->deleteSelf();
        }
        if (v.keys) {
            // The flag -legacy is given for all vectors alike, since among them is one with RC2
            // that openssl 3 cannot decrypt without it.
            ASSERT_TRUE(shOk(std::string(kOpenssl) + " pkcs12 -legacy -in " + f + " -nocerts -nodes -passin " + pass +
                             " | " + kOpenssl + " pkey -outform DER -out " + p("v.key.der")));
            EXPECT_EQ(keyHex(pfx->getPrivateKey_doNotDelete(0)->m_key), keyFileHex(p("v.key.der")));
        }
        Certificate *primary = pfx->getPrimaryCert(nullptr, log);
        // A file with just a key has no primary certificate, so the result must be null exactly
        // when the expected count is 0.
        EXPECT_EQ(primary != nullptr, v.certs > 0);
        if (primary && v.keys) {
            EXPECT_TRUE(primary->hasPrivateKey(false, log));
        }
    }
}

TEST_F(PfxRead, CryptographyVectorFriendlyNames)
{
    const std::string f = std::string(kVectors) + "name-2-3-pwd.p12";
    if (readAll(f).empty())
        VM_SKIP(package) << "python3-cryptography-vectors not installed";
    LogKeep log;
    std::unique_ptr<Pkcs12> pfx = loadPfx(f, "password", log);
    ASSERT_TRUE(pfx) << log.m_text;
    ASSERT_EQ(pfx->get_NumCerts(), 3);
    // A certificate without a friendly name gives an empty string, not a null pointer, which
    // EXPECT_STREQ would tell apart.
    EXPECT_STREQ(pfx->getPkcs12Cert(0, log)->m_bagAttributes.m_friendlyName.getString(), "");
    EXPECT_STREQ(pfx->getPkcs12Cert(1, log)->m_bagAttributes.m_friendlyName.getString(), "name2");
    EXPECT_STREQ(pfx->getPkcs12Cert(2, log)->m_bagAttributes.m_friendlyName.getString(), "name3");
    // The key belongs to the first certificate (the CA of the vector set), which has the
    // same local key id.
    Certificate *primary = pfx->getPrimaryCert(nullptr, log);
    ASSERT_EQ(primary, pfx->getPkcs12Cert(0, log));
    EXPECT_TRUE(primary->hasPrivateKey(false, log));
    // The key is attached to the matching certificate alone; its neighbour in the file stays
    // without one.
    EXPECT_FALSE(pfx->getPkcs12Cert(1, log)->hasPrivateKey(false, log));
}

TEST_F(PfxRead, CryptographyVectorUnicodeNames)
{
    const std::string f = std::string(kVectors) + "name-unicode-pwd.p12";
    if (readAll(f).empty())
        VM_SKIP(package) << "python3-cryptography-vectors not installed";
    LogKeep log;
    std::unique_ptr<Pkcs12> pfx = loadPfx(f, "password", log);
    ASSERT_TRUE(pfx) << log.m_text;
    // python3 cryptography: the key's certificate is named U+263A, the others U+00E4, U+00E7.
    Certificate *primary = pfx->getPrimaryCert(nullptr, log);
    ASSERT_TRUE(primary && primary->hasPrivateKey(false, log));
    // Friendly names are stored as big-endian UTF-16 and handed out as UTF-8, so the two bytes 26
    // 3A become E2 98 BA.
    EXPECT_STREQ(primary->m_bagAttributes.m_friendlyName.getString(), "\xe2\x98\xba");
    // The remaining names are joined in index order with a bar after each, so one comparison
    // checks their number, order and encoding.
    std::string others;
    for (int i = 0; i < pfx->get_NumCerts(); ++i)
        if (pfx->getPkcs12Cert(i, log) != primary)
            others += pfx->getPkcs12Cert(i, log)->m_bagAttributes.m_friendlyName.getString() + std::string("|");
    EXPECT_EQ(others, "\xc3\xa4|\xc3\xa7|");
}

namespace {

// Appends a DER length. Below 128 it is a single byte; above, a byte of 0x80 plus the number of
// length bytes comes first, then the length with its high byte first. For 700, which is 0x02BC,
// the loop puts BC and then 02 in front of it, giving 82 02 BC.
void derLen(std::string &out, size_t n)
{
    if (n < 128) {
        out += (char)n;
        return;
    }
    std::string b;
    for (; n; n >>= 8)
        b.insert(b.begin(), (char)(n & 0xFF));
    out += (char)(0x80 | b.size());
    out += b;
}

// Gives the complete encoding of a node, tag and length included, so it can be placed unchanged
// inside the hand-built BER.
std::string derOf(Asn1 *node)
{
    LogNull log;
    DataBuffer d;
    node->EncodeToDer(d, false, log);
    return std::string((const char *)d.getData2(), d.getSize());
}

} // namespace

TEST_F(PfxRead, BerIndefiniteLengthsAndSegmentedOctetsLoad)
{
    // Windows writes PFX files in BER: indefinite lengths and the authenticated safe cut
    // into OCTET STRING segments, over whose joined bytes the MAC runs.
    const std::string f = p("der.p12");
    ASSERT_TRUE(exportPfx("-inkey leaf.key -in leaf.pem -certfile ca.pem", "pw", f));
    DataBuffer der = fileBytes(f);
    LogNull quiet;
    unsigned consumed = 0;
    Asn1 *root = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, quiet);
    ASSERT_TRUE(root);
    // Frees the tree at the end of the test. The nodes reached through getAsnPart below are used
    // while it is still held.
    Asn1Releaser hold(root);
    DataBuffer safe;
    // The path leads from the PFX to its second element, the content info, then to the explicit
    // [0] tag there and to the OCTET STRING within. Only the content bytes are wanted, since they
    // are cut up anew below.
    ASSERT_TRUE(Pkcs12Parts::octetsOf(root->getAsnPart(1)->getAsnPart(1)->getAsnPart(0), safe));
    std::string s((const char *)safe.getData2(), safe.getSize());
    // Length byte 80 means "indefinite", so four levels are opened here and none has its size
    // written: the PFX sequence, the content info, the [0] tag and a constructed OCTET STRING (24
    // instead of 04). The version and the content type are copied between them as they were.
    std::string ber = "\x30\x80" + derOf(root->getAsnPart(0)) + "\x30\x80" + derOf(root->getAsnPart(1)->getAsnPart(0)) +
                      "\xa0\x80\x24\x80";
    // Each piece becomes a primitive OCTET STRING with a definite length. Pieces of 700 bytes need
    // the long length form, and substr shortens the last one, which is why its length is taken
    // from the piece and not from the constant.
    for (size_t at = 0; at < s.size(); at += 700) {
        std::string seg = s.substr(at, 700);
        ber += '\x04';
        derLen(ber, seg.size());
        ber += seg;
    }
    // An indefinite length ends with two zero bytes. Six close the OCTET STRING, the [0] tag and
    // the content info, then the MAC data follows as the third element, and the last two close the
    // PFX. The strings are built by count because a literal would end at its first zero byte.
    ber += std::string(6, '\0') + derOf(root->getAsnPart(2)) + std::string(2, '\0');
    const std::string b = p("ber.p12");
    ASSERT_TRUE(tools::writeText(b, ber));
    LogKeep log;
    std::unique_ptr<Pkcs12> pfx = loadPfx(b, "pw", log);
    ASSERT_TRUE(pfx) << log.m_text;
    EXPECT_EQ(pfx->get_NumCerts(), 2);
    Certificate *primary = pfx->getPrimaryCert(nullptr, log);
    ASSERT_TRUE(primary && primary->hasPrivateKey(false, log));
    EXPECT_EQ(keyHex(primary->privateKey()), keyFileHex(p("leaf.p8.der")));
    // openssl agrees that the file is sound.
    EXPECT_TRUE(shOk(std::string(kOpenssl) + " pkcs12 -info -noout -in " + b + " -passin pass:pw"));
    LogKeep wrong;
    bool bad = false;
    // A wrong password must be reported as such for this form too, which shows that the reader
    // gets through the segments as far as the MAC check and does not fail on the structure.
    EXPECT_FALSE(loadPfx(b, "px", wrong, &bad));
    EXPECT_TRUE(bad);
}

TEST_F(PfxRead, GarbageAndTruncationFailClearly)
{
    const std::string f = p("garbage.p12");
    ASSERT_TRUE(exportPfx("-inkey leaf.key -in leaf.pem", "pw", f));
    DataBuffer good = fileBytes(f);
    // The cuts give no input at all, a lone tag byte, an end within the first few fields, half the
    // file, and a file short of just its last byte.
    for (unsigned cut : {0u, 1u, 10u, good.getSize() / 2, good.getSize() - 1}) {
        DataBuffer part;
        part.append(good.getData2(), cut);
        Pkcs12 pfx;
        bool bad = false;
        LogKeep log;
        EXPECT_FALSE(pfx.pkcs12FromDb(part, "pw", bad, log)) << cut;
        // A truncated file is not blamed on the password, so a caller has no reason to ask for
        // another one.
        EXPECT_FALSE(bad);
        EXPECT_EQ(pfx.get_NumCerts(), 0);
    }
    DataBuffer text;
    // PEM text in place of binary data: it must end in the ASN.1 message and not pass as some
    // other format.
    text.appendStr("-----BEGIN CERTIFICATE-----\n");
    Pkcs12 pfx;
    bool bad = false;
    LogKeep log;
    EXPECT_FALSE(pfx.pkcs12FromDb(text, "pw", bad, log));
    EXPECT_TRUE(log.has("Invalid ASN.1 in the PFX.")) << log.m_text;
}
