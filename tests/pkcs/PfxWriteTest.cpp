// The PFX writer against OpenSSL, keytool and python3 cryptography: the default form (3DES
// bags, SHA-1 MAC, key Data first), the legacy order and the PBES2 form read back by
// "openssl pkcs12 -info" with the key that "openssl pkey" gives, friendly names and local key
// ids surviving, and our own reader reading everything back.
#include <gtest/gtest.h>

#include "PfxTestUtil.h"
#include "pkcs/UnshroudedKey2.h"

using namespace pfxtest;

namespace {

// Runs PFX stores through the writer and lets openssl, keytool, Python and the project's own
// reader judge the bytes. A test gets its store from source(), which loads an openssl export, or
// builds one by hand; write() then turns the store into a file and info() returns openssl's text
// dump of it, which the test searches. The key and certificate files come from OpensslFiles, made
// once per program. The written files sit beside them under fixed names such as out.p12 and are
// overwritten, so whatever a test needs from one must be read before the next write.
class PfxWrite : public PfxFixture {
protected:

    // A store read from openssl's default export of the leaf, its CA and the name.
    static std::unique_ptr<Pkcs12> source(const char *leaf, LogBase &log)
    {
        // Calls for different leaves share this one file. That works because loadPfx reads the
        // whole file into a buffer before parsing, so an earlier store does not depend on it.
        const std::string f = p("src.p12");
        // The name given here becomes the friendly name the tests look for later, and -certfile
        // adds the CA, which is why stores from here hold two certificates.
        std::string cmd = std::string("cd ") + OpensslFiles::get().dir() + " && " + kOpenssl +
                          " pkcs12 -export -inkey " + leaf + ".key -in " + leaf +
                          ".pem -certfile ca.pem -name 'my leaf' -passout pass:x -out " + f;
        // A failed export returns null without writing to the log, so a failed assertion with an
        // empty log points at the openssl command and not at the reader.
        if (!shOk(cmd))
            return nullptr;
        return loadPfx(f, "x", log);
    }
    static bool write(Pkcs12 &pfx, const std::string &password, const std::string &path, LogBase &log)
    {
        XString pw;
        pw.appendUtf8(password.c_str());
        DataBuffer out;
        // On failure nothing is written, and a file left at this path by an earlier call stays as
        // it was. Callers therefore assert the result before reading the file.
        if (!pfx.pkcs12ToDb(pw, out, log))
            return false;
        return tools::writeFile(path, out.getData2(), out.getSize());
    }
    static std::string info(const std::string &path, const std::string &password, bool legacy)
    {
        // With -nodes openssl prints the keys without asking for a pass phrase to protect them.
        // The password is quoted because one of the tested ones contains a space and non-ASCII
        // bytes.
        return sh(std::string(kOpenssl) + " pkcs12 -info -nodes" + (legacy ? " -legacy" : "") + " -in " + path +
                  " -passin " + testcommon::shellQuote("pass:" + password));
    }
};

} // namespace

TEST_F(PfxWrite, WrittenFormsReadBackByOpenssl)
{
    // One writer setting and the text openssl must print for it. bagAlg is expected twice, on the
    // shrouded key bag and on the encrypted certificate part, and legacyOrder reverses which of
    // the two parts comes first.
    struct Case {
        const char *what;
        const char *leaf;
        const char *alg1;
        bool legacyOrder;
        bool withLegacy;  // read with -legacy (not needed: 3DES is in the default provider)
        const char *bagAlg;
        const char *mac;
    } cases[] = {
        {"default rsa", "leaf", "pbeWithSHAAnd3_KeyTripleDES_CBC", false, false, "pbeWithSHA1And3-KeyTripleDES-CBC",
         "MAC: sha1"},
        {"legacy order", "leaf", "pbeWithSHAAnd3_KeyTripleDES_CBC", true, true, "pbeWithSHA1And3-KeyTripleDES-CBC",
         "MAC: sha1"},
        {"default ec", "ec", "pbeWithSHAAnd3_KeyTripleDES_CBC", false, true, "pbeWithSHA1And3-KeyTripleDES-CBC",
         "MAC: sha1"},
        {"pbes2 rsa", "leaf", "pbes2", false, false, "PBES2, PBKDF2, AES-256-CBC, Iteration 2000, PRF hmacWithSHA256",
         "MAC: sha256"},
        {"pbes2 ec", "ec", "pbes2", true, false, "PBES2, PBKDF2, AES-256-CBC, Iteration 2000, PRF hmacWithSHA256",
         "MAC: sha256"},
    };
    for (const Case &c : cases) {
        // The second password holds a space, U+00E4 and U+20AC, which take two and three bytes in
        // UTF-8. Writer and openssl must turn it into the same key material, or the MAC check
        // fails.
        for (const std::string &pw : {std::string("w0rd"), std::string("p\xc3\xa4sswort \xe2\x82\xac")}) {
            SCOPED_TRACE(std::string(c.what) + " " + pw);
            LogKeep log;
            std::unique_ptr<Pkcs12> pfx = source(c.leaf, log);
            ASSERT_TRUE(pfx) << log.m_text;
            // The last two arguments are the same for each row, and only the pbes2 rows expect to
            // see them in the dump; the 3DES rows show no trace of AES or SHA-256.
            pfx->setAlgorithms(c.alg1, "aes256-cbc", "hmacWithSha256");
            pfx->setLegacyOrder(c.legacyOrder);
            const std::string out = p("out.p12");
            ASSERT_TRUE(write(*pfx, pw, out, log)) << log.m_text;
            std::string text = info(out, pw, c.withLegacy);
            EXPECT_NE(text.find(c.mac), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("Shrouded Keybag: ") + c.bagAlg), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("PKCS7 Encrypted data: ") + c.bagAlg), std::string::npos) << text;
            EXPECT_NE(text.find("Iteration 2000"), std::string::npos) << text;
            // "PKCS7 Data" does not occur inside "PKCS7 Encrypted data", so the two searches
            // cannot hit the same line. In the default order the key part comes first, so data <
            // enc is true and must equal !false; the legacy order reverses both sides.
            size_t data = text.find("PKCS7 Data"), enc = text.find("PKCS7 Encrypted data");
            ASSERT_NE(data, std::string::npos);
            EXPECT_EQ(data < enc, !c.legacyOrder) << text;
            EXPECT_NE(text.find("friendlyName: my leaf"), std::string::npos) << text;
            // Cert and key carry openssl's original local key id.
            Certificate *leaf = pfx->getPrimaryCert(nullptr, log);
            ASSERT_TRUE(leaf);
            std::string id;
            // Rebuilds the id the way openssl prints it: bytes 0A 1B become "0A 1B ", with the
            // trailing space. Four chars hold two digits, the space and the terminator.
            for (unsigned i = 0; i < leaf->m_bagAttributes.m_localKeyId.getSize(); ++i) {
                char b[4];
                snprintf(b, sizeof(b), "%02X ", leaf->m_bagAttributes.m_localKeyId.byteAt(i));
                id += b;
            }
            size_t first = text.find("localKeyID: " + id);
            ASSERT_NE(first, std::string::npos) << text;
            // Starting one past the first hit keeps the same line from being counted twice, so a
            // second hit has to come from the other bag.
            EXPECT_NE(text.find("localKeyID: " + id, first + 1), std::string::npos) << text;
            // openssl's key is ours.
            const std::string pass = testcommon::shellQuote("pass:" + pw);
            // The first openssl extracts just the key as PEM, and the second rewrites it as DER.
            ASSERT_TRUE(shOk(std::string(kOpenssl) + " pkcs12" + (c.withLegacy ? " -legacy" : "") + " -in " + out +
                             " -nocerts -nodes -passin " + pass + " | " + kOpenssl + " pkey -outform DER -out " +
                             p("out.key.der")));
            // Comparing bytes is fair because the .p8.der file was made by the same "pkey -outform
            // DER" step, so equal keys have equal encodings.
            EXPECT_EQ(hexOfFile(p("out.key.der")), hexOfFile(p(std::string(c.leaf) + ".p8.der")));
            // And our reader reads it back.
            LogKeep back;
            std::unique_ptr<Pkcs12> again = loadPfx(out, pw.c_str(), back);
            ASSERT_TRUE(again) << back.m_text;
            EXPECT_EQ(again->get_NumCerts(), 2);
            Certificate *primary = again->getPrimaryCert(nullptr, back);
            // The pointer is tested first, so a store without a primary certificate fails the
            // assertion instead of being dereferenced.
            ASSERT_TRUE(primary && primary->hasPrivateKey(false, back));
            EXPECT_EQ(certHex(primary), hexOfFile(p(std::string(c.leaf) + ".der")));
            EXPECT_STREQ(primary->m_bagAttributes.m_friendlyName.getString(), "my leaf");
            EXPECT_TRUE(primary->m_bagAttributes.m_localKeyId.equals(leaf->m_bagAttributes.m_localKeyId));
            bool bad = false;
            LogKeep wrong;
            Pkcs12 w;
            EXPECT_FALSE(w.pkcs12FromDb(fileBytes(out), "nope", bad, wrong));
            // A wrong password has to be reported through the flag as well as by the failure, so
            // that a caller can tell it from a damaged file.
            EXPECT_TRUE(bad);
        }
    }
}

TEST_F(PfxWrite, KeytoolAndPythonReadWhatWeWrite)
{
    LogKeep log;
    std::unique_ptr<Pkcs12> pfx = source("leaf", log);
    ASSERT_TRUE(pfx) << log.m_text;
    // The same store is written twice with different settings, so the second pass also shows that
    // writing leaves the store fit to be written again.
    for (const char *alg1 : {"pbeWithSHAAnd3_KeyTripleDES_CBC", "pbes2"}) {
        SCOPED_TRACE(alg1);
        pfx->setAlgorithms(alg1, "aes256-cbc", "hmacWithSha256");
        const std::string out = p("tools.p12");
        ASSERT_TRUE(write(*pfx, "storepw", out, log)) << log.m_text;
        if (tools::executable("/usr/bin/keytool")) {
            std::string list = sh("/usr/bin/keytool -list -v -storetype PKCS12 -keystore " + out + " -storepass storepw");
            // A PrivateKeyEntry with a chain of two means keytool paired the key with the leaf and
            // then found the CA as its issuer.
            EXPECT_NE(list.find("PrivateKeyEntry"), std::string::npos) << list;
            EXPECT_NE(list.find("Alias name: my leaf"), std::string::npos) << list;
            EXPECT_NE(list.find("Certificate chain length: 2"), std::string::npos) << list;
        }
        // The script stands between single quotes for the shell, so it may use only double quotes
        // itself. The file path follows the closing quote and arrives as sys.argv[1].
        std::string py = sh("/usr/bin/python3 -c '"
                            "import sys\n"
                            "from cryptography.hazmat.primitives.serialization import pkcs12\n"
                            "data = open(sys.argv[1], \"rb\").read()\n"
                            "k, c, extra = pkcs12.load_key_and_certificates(data, b\"storepw\")\n"
                            "p = pkcs12.load_pkcs12(data, b\"storepw\")\n"
                            "print(p.cert.friendly_name.decode(), c.subject.rfc4514_string(),"
                            " len(extra), k.key_size, k.private_numbers() == p.key.private_numbers())\n' " +
                            out);
        // The fields are the friendly name, the subject, one extra certificate (the CA), the key
        // size in bits, and whether both loading functions gave the same private numbers.
        EXPECT_NE(py.find("my leaf CN=leaf 1 2048 True"), std::string::npos) << py;
    }
}

TEST_F(PfxWrite, StoresBuiltByHandWrite)
{
    // The CA first and without key, then the leaf with its key: the leaf stays primary, and
    // the key pairs with it through the local key id the writer makes (the certificate's
    // SHA-1 digest, as openssl makes it).
    LogKeep log;
    Certificate *ca = Certificate::createFromFile2(p("ca.pem").c_str(), nullptr, log);
    Certificate *leaf = Certificate::createFromFile2(p("leaf.pem").c_str(), nullptr, log);
    ASSERT_TRUE(ca && leaf) << log.m_text;
    // The test holds its own references across the two addCertificate calls and gives them up
    // before the store is written, so the store must keep the certificates alive by itself from
    // then on.
    ca->incRefCount();
    leaf->incRefCount();
    DataBuffer keyDer = fileBytes(p("leaf.p8.der"));
    // The key has to be attached before the certificate is added: the count of one private key
    // below comes from the leaf alone.
    ASSERT_TRUE(leaf->setPrivateKeyDer2(keyDer, log)) << log.m_text;
    Pkcs12 pfx;
    EXPECT_TRUE(pfx.addCertificate(ca, log));
    EXPECT_TRUE(pfx.addCertificate(leaf, log));
    ca->decRefCount();
    leaf->decRefCount();
    EXPECT_EQ(pfx.get_NumPrivateKeys(), 1);
    const std::string out = p("hand.p12");
    ASSERT_TRUE(write(pfx, "pw", out, log)) << log.m_text;
    std::string text = info(out, "pw", true);
    std::string fp = sh(std::string(kOpenssl) + " x509 -in " + p("leaf.pem") + " -noout -fingerprint -sha1");
    // A SHA-1 digest has 20 bytes, printed as 40 digits with 19 colons between them, hence 59
    // characters after the '='. Turning colons into spaces gives the form of the localKeyID line.
    std::string id = fp.substr(fp.find('=') + 1, 59);
    for (char &ch : id)
        if (ch == ':')
            ch = ' ';
    EXPECT_NE(text.find("localKeyID: " + id), std::string::npos) << text << id;
    LogKeep back;
    std::unique_ptr<Pkcs12> again = loadPfx(out, "pw", back);
    ASSERT_TRUE(again) << back.m_text;
    ASSERT_EQ(again->get_NumCerts(), 2);
    // Index 0 is still the CA, so the order of adding survives the round trip, while the primary
    // certificate is chosen by its key and not by position.
    EXPECT_EQ(certHex(again->getPkcs12Cert(0, back)), hexOfFile(p("ca.der")));
    Certificate *primary = again->getPrimaryCert(nullptr, back);
    EXPECT_EQ(certHex(primary), hexOfFile(p("leaf.der")));
    ASSERT_TRUE(primary->hasPrivateKey(false, back));
    EXPECT_EQ(keyHex(primary->privateKey()), keyFileHex(p("leaf.p8.der")));

    // Keys only and certificates only.
    Pkcs12 keysOnly;
    _vmPublicKey k;
    ASSERT_TRUE(k.loadAnyDer(fileBytes(p("ec.p8.der")), log));
    // The name is set on the holder before it is added, and must travel through the store and the
    // file to the key read back.
    k.m_bagAttributes.m_friendlyName.append("lonely key");
    ASSERT_TRUE(keysOnly.addPrivateKey(k, log));
    ASSERT_TRUE(write(keysOnly, "pw", out, log)) << log.m_text;
    text = info(out, "pw", true);
    EXPECT_NE(text.find("friendlyName: lonely key"), std::string::npos) << text;
    EXPECT_EQ(text.find("Certificate bag"), std::string::npos) << text;
    LogKeep back2;
    std::unique_ptr<Pkcs12> k2 = loadPfx(out, "pw", back2);
    ASSERT_TRUE(k2) << back2.m_text;
    EXPECT_EQ(k2->get_NumCerts(), 0);
    ASSERT_EQ(k2->get_NumPrivateKeys(), 1);
    EXPECT_EQ(keyHex(k2->getPrivateKey_doNotDelete(0)->m_key), keyFileHex(p("ec.p8.der")));
    EXPECT_STREQ(k2->getPrivateKey_doNotDelete(0)->m_bagAttributes.m_friendlyName.getString(), "lonely key");

    // A holder with just the public half, made by exporting k and loading the result, must be
    // refused by addPrivateKey.
    _vmPublicKey pub;
    DataBuffer spki;
    ASSERT_TRUE(k.toPublicKeyDer(spki, log));
    ASSERT_TRUE(pub.loadAnyDer(spki, log));
    LogKeep refused;
    EXPECT_FALSE(keysOnly.addPrivateKey(pub, refused));

    // A store with no certificates and no keys still has to give a file that openssl can parse and
    // whose MAC it accepts.
    Pkcs12 empty;
    ASSERT_TRUE(write(empty, "pw", out, log)) << log.m_text;
    EXPECT_TRUE(shOk(std::string(kOpenssl) + " pkcs12 -info -noout -in " + out + " -passin pass:pw"));
}

TEST_F(PfxWrite, UnknownSettingsFail)
{
    LogKeep log;
    std::unique_ptr<Pkcs12> pfx = source("leaf", log);
    ASSERT_TRUE(pfx);
    XString pw;
    pw.appendUtf8("pw");
    DataBuffer out;
    pfx->setAlgorithms("pbes2", "rc4", "hmacWithSha256");
    EXPECT_FALSE(pfx->pkcs12ToDb(pw, out, log));
    EXPECT_TRUE(log.has("Unsupported PBES2 encryption algorithm for PFX output.")) << log.m_text;
    pfx->setAlgorithms("pbes2", "aes128-cbc", "hmacWithMd5");
    EXPECT_FALSE(pfx->pkcs12ToDb(pw, out, log));
    // Both refused calls shared this buffer, and neither may leave partial output in it.
    EXPECT_EQ(out.getSize(), 0u);
    // The store that refused two settings must work again once valid ones are set, so a failure
    // may not stick to it.
    pfx->setAlgorithms("pbes2", "aes128-cbc", "hmacWithSha512");
    EXPECT_TRUE(pfx->pkcs12ToDb(pw, out, log)) << log.m_text;
    const std::string f = p("aes128.p12");
    ASSERT_TRUE(tools::writeFile(f, out.getData2(), out.getSize()));
    std::string text = info(f, "pw", false);
    EXPECT_NE(text.find("AES-128-CBC, Iteration 2000, PRF hmacWithSHA512"), std::string::npos) << text;
}
