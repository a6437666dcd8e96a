// The PEM container and the PKCS#8 decryptor against OpenSSL: traditional encrypted keys of
// "openssl rsa", encrypted PKCS#8 of "openssl pkcs8 -topk8" in every scheme, the output of
// "openssl pkcs12 -nodes" with its bag attributes, CSR, CRL and PKCS#7 blocks; what we
// encrypt reads back with "openssl pkcs8 -passin".
#include <gtest/gtest.h>

#include "PkcsTestUtil.h"
#include "asn1/Asn1.h"
#include "pkcs/Pkcs8.h"
#include "pkcs/PemCrypt.h"
#include "pubkey/KeyBase.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace pkcstest;

namespace {

class PemOpenssl : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!tools::executable(kOpenssl))
            return;
        s_dir = new tools::ScratchDir();
        const std::string d = s_dir->path();
        const std::string o = kOpenssl;
        s_ready = shOk(o + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + d + "/k.pem") &&
                  shOk(o + " pkcs8 -topk8 -nocrypt -in " + d + "/k.pem -outform DER -out " + d + "/k.p8.der") &&
                  shOk(o + " rsa -in " + d + "/k.pem -traditional -outform DER -out " + d + "/k.p1.der");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!tools::executable(kOpenssl))
            VM_SKIP(package) << "openssl not installed";
        ASSERT_TRUE(s_ready);
    }
    static std::string dir() { return s_dir->path(); }
    static tools::ScratchDir *s_dir;
    static bool s_ready;
};

tools::ScratchDir *PemOpenssl::s_dir = nullptr;
bool PemOpenssl::s_ready = false;

const char *const kLegacy = " -provider legacy -provider default";

} // namespace

TEST_F(PemOpenssl, TraditionalEncryptedKeysDecrypt)
{
    const std::string o = kOpenssl, d = dir();
    const std::string want = hexOfFile(d + "/k.p1.der");
    struct Case {
        const char *opt;
        const char *dekName;
        bool legacy;
    } cases[] = {
        {"-aes128", "AES-128-CBC", false}, {"-aes192", "AES-192-CBC", false}, {"-aes256", "AES-256-CBC", false},
        {"-des3", "DES-EDE3-CBC", false},  {"-des-ede3-cfb", "DES-EDE3-CFB", false}, {"-des", "DES-CBC", true},
    };
    for (const Case &c : cases) {
        for (const char *pw : {"secret", "p\xc3\xa4sswort \xe2\x82\xac"}) {
            const std::string f = d + "/trad.pem";
            ASSERT_TRUE(shOk(o + " rsa -in " + d + "/k.pem -traditional " + c.opt + (c.legacy ? kLegacy : "") +
                             " -passout " + testcommon::shellQuote(std::string("pass:") + pw) + " -out " + f));
            ASSERT_NE(readAll(f).find(std::string("DEK-Info: ") + c.dekName), std::string::npos) << c.opt;
            LogKeep log;
            EXPECT_EQ(firstKeyHex(f, pw, log), want) << c.opt << "\n" << log.m_text;
            LogKeep bad;
            EXPECT_EQ(firstKeyHex(f, "wrong", bad), "") << c.opt;
            EXPECT_TRUE(bad.has("Failed to load private key...")) << bad.m_text;
        }
    }
}

TEST_F(PemOpenssl, EncryptedPkcs8InEverySchemeDecrypts)
{
    const std::string o = kOpenssl, d = dir();
    const std::string want = hexOfFile(d + "/k.p8.der");
    struct Case {
        const char *opts;
        bool legacy;
    } cases[] = {
        {"-v2 aes-256-cbc -v2prf hmacWithSHA256", false},
        {"-v2 aes-128-cbc", false},
        {"-v2 aes-192-cbc -v2prf hmacWithSHA512", false},
        {"-v2 des3", false},
        {"-v2 des-cbc", true},
        {"-v2 rc2-cbc", true},
        {"-v1 PBE-SHA1-3DES", false},
        {"-v1 PBE-SHA1-2DES", false},
        {"-v1 PBE-SHA1-RC2-40", true},
        {"-v1 PBE-SHA1-RC2-128", true},
        {"-v1 PBE-SHA1-RC4-128", true},
        {"-v1 PBE-MD5-DES", true},
        {"-v1 PBE-SHA1-DES", true},
        {"-v1 PBE-SHA1-RC2-64", true},
    };
    for (const Case &c : cases) {
        for (const char *pw : {"secret", "p\xc3\xa4sswort \xe2\x82\xac"}) {
            const std::string f = d + "/p8.pem";
            ASSERT_TRUE(shOk(o + " pkcs8 -topk8 -in " + d + "/k.pem " + c.opts + (c.legacy ? kLegacy : "") +
                             " -passout " + testcommon::shellQuote(std::string("pass:") + pw) + " -out " + f))
                << c.opts;
            ASSERT_NE(readAll(f).find("ENCRYPTED PRIVATE KEY"), std::string::npos);
            LogKeep log;
            EXPECT_EQ(firstKeyHex(f, pw, log), want) << c.opts << "\n" << log.m_text;
            LogKeep bad;
            EXPECT_EQ(firstKeyHex(f, "Secret", bad), "") << c.opts;
        }
    }
}

TEST_F(PemOpenssl, OurPkcs8ReadsBackInOpenssl)
{
    const std::string o = kOpenssl, d = dir();
    const std::string want = hexOfFile(d + "/k.p8.der");
    std::string raw = readAll(d + "/k.p8.der");
    DataBuffer pki;
    pki.append(raw.data(), (unsigned)raw.size());
    struct Case {
        int alg, bits, iv;
        bool legacy;
    } cases[] = {{2, 128, 16, false}, {2, 192, 16, false}, {2, 256, 16, false}, {7, 192, 8, false},
                 {8, 128, 8, true},   {8, 40, 8, true},    {2, 256, 8, false}};
    for (const Case &c : cases) {
        for (const char *pw : {"secret", "p\xc3\xa4sswort"}) {
            XString password;
            password.appendUtf8(pw);
            DataBuffer enc;
            LogKeep log;
            ASSERT_TRUE(Pkcs8::getPkcs8Encrypted2(pki, password, c.alg, c.bits, c.iv, enc, log)) << log.m_text;
            const std::string f = d + "/ours.der", back = d + "/back.der";
            ASSERT_TRUE(tools::writeFile(f, enc.getData2(), enc.getSize()));
            // OpenSSL 3.0 writes the decrypted key in its traditional form; a second pkcs8 turns
            // it back into the PrivateKeyInfo to compare.
            ASSERT_TRUE(shOk(o + " pkcs8 -inform DER -in " + f + (c.legacy ? kLegacy : "") + " -passin " +
                             testcommon::shellQuote(std::string("pass:") + pw) + " | " + o +
                             " pkcs8 -topk8 -nocrypt -outform DER -out " + back))
                << c.alg << "/" << c.bits;
            EXPECT_EQ(hexOfFile(back), want);
            // And through our own decryptor.
            DataBuffer plain;
            int failPoint = -1;
            EXPECT_TRUE(Pkcs8::pkcs8_decryptDer(enc, password, plain, failPoint, log));
            EXPECT_EQ(hex(plain), want);
        }
    }
}

TEST_F(PemOpenssl, Pkcs12NodesOutputKeepsBagAttributes)
{
    const std::string o = kOpenssl, d = dir();
    ASSERT_TRUE(shOk(o + " req -x509 -key " + d + "/k.pem -subj /CN=pemtest -days 30 -out " + d + "/c.pem"));
    ASSERT_TRUE(shOk(o + " pkcs12 -export -in " + d + "/c.pem -inkey " + d + "/k.pem -name " +
                     testcommon::shellQuote("my k\xc3\xa9y") + " -passout pass:pfx -out " + d + "/x.p12"));
    const std::string text = sh(o + " pkcs12 -in " + d + "/x.p12 -nodes -passin pass:pfx");
    ASSERT_NE(text.find("Bag Attributes"), std::string::npos) << text;
    ASSERT_NE(text.find("Key Attributes"), std::string::npos);
    LogKeep log;
    ClsPem *pem = loadPemText(text, "", log);
    ASSERT_NE(pem, nullptr) << log.m_text;
    ASSERT_EQ(pem->get_NumPrivateKeys(), 1);
    ASSERT_EQ(pem->get_NumCerts(), 1);
    UnshroudedKey2 *k = pem->getPrivateKey_doNotDelete(0);
    PemItem *c = pem->getItem_doNotDelete(ClsPem::kCert, 0);
    EXPECT_EQ(hex(k->m_keyDer), hexOfFile(d + "/k.p8.der"));
    EXPECT_STREQ(k->m_bagAttributes.m_friendlyName.getString(), "my k\xc3\xa9y");
    EXPECT_STREQ(c->m_bagAttributes.m_friendlyName.getString(), "my k\xc3\xa9y");
    // OpenSSL's local key id is the SHA-1 of the certificate, on both bags.
    std::string fp = sh(o + " x509 -in " + d + "/c.pem -noout -fingerprint -sha1");
    std::string want;
    for (char ch : fp.substr(fp.find('=') + 1))
        if (isxdigit((unsigned char)ch))
            want += (char)tolower((unsigned char)ch);
    EXPECT_EQ(hex(k->m_bagAttributes.m_localKeyId), want);
    EXPECT_EQ(hex(c->m_bagAttributes.m_localKeyId), want);
    EXPECT_NE(std::string(k->m_keyAttributes.getString()).find("Key Attributes"), std::string::npos);
    StringBuffer none;
    EXPECT_FALSE(k->keyAttributesPemText(none));  // "Key Attributes: <No Attributes>"
    ASSERT_TRUE(shOk(o + " x509 -in " + d + "/c.pem -outform DER -out " + d + "/c.der"));
    EXPECT_EQ(hex(c->m_der), hexOfFile(d + "/c.der"));
    pem->deleteSelf();

    // With -keysig the key bag carries a key usage attribute, which the key's attribute
    // reader takes from the kept "Key Attributes" lines.
    ASSERT_TRUE(shOk(o + " pkcs12 -export -keysig -in " + d + "/c.pem -inkey " + d +
                     "/k.pem -passout pass:pfx -out " + d + "/ks.p12"));
    const std::string ks = sh(o + " pkcs12 -in " + d + "/ks.p12 -nodes -passin pass:pfx");
    pem = loadPemText(ks, "", log);
    ASSERT_NE(pem, nullptr) << log.m_text;
    UnshroudedKey2 *sk = pem->getPrivateKey_doNotDelete(0);
    ASSERT_NE(sk, nullptr);
    EXPECT_NE(std::string(sk->m_keyAttributes.getString()).find("X509v3 Key Usage: 80"), std::string::npos)
        << sk->m_keyAttributes.getString();
    _vmKeyBase kb;
    StringBuffer attrText;
    ASSERT_TRUE(sk->keyAttributesPemText(attrText));
    EXPECT_TRUE(kb.setKeyAttributes(attrText.getString(), log)) << log.m_text;
    StringBuffer lines;
    EXPECT_TRUE(kb.exportPemKeyAttributes(lines, log));
    EXPECT_NE(std::string(lines.getString()).find("X509v3 Key Usage"), std::string::npos) << lines.getString();
    pem->deleteSelf();
}

TEST_F(PemOpenssl, CsrCrlAndPkcs7AreToldApartByLabel)
{
    const std::string o = kOpenssl, d = dir();
    ASSERT_TRUE(shOk(o + " req -x509 -key " + d + "/k.pem -subj /CN=ca -days 30 -out " + d + "/ca.pem"));
    ASSERT_TRUE(shOk(o + " req -new -key " + d + "/k.pem -subj /CN=req -out " + d + "/r.pem"));
    tools::writeText(d + "/index.txt", "");
    tools::writeText(d + "/ca.cnf", "[ca]\ndefault_ca = d\n[d]\ndatabase = " + d +
                                        "/index.txt\ndefault_md = sha256\ndefault_crl_days = 30\n");
    ASSERT_TRUE(shOk(o + " ca -gencrl -config " + d + "/ca.cnf -keyfile " + d + "/k.pem -cert " + d +
                     "/ca.pem -out " + d + "/crl.pem"));
    ASSERT_TRUE(shOk(o + " crl2pkcs7 -in " + d + "/crl.pem -certfile " + d + "/ca.pem -out " + d + "/p7.pem"));
    ASSERT_TRUE(shOk(o + " pkey -in " + d + "/k.pem -pubout -out " + d + "/pub.pem"));
    std::string text = readAll(d + "/ca.pem") + "some comment\n" + readAll(d + "/r.pem") + readAll(d + "/crl.pem") +
                       readAll(d + "/p7.pem") + readAll(d + "/pub.pem") + readAll(d + "/k.pem");
    LogKeep log;
    ClsPem *pem = loadPemText(text, "", log);
    ASSERT_NE(pem, nullptr) << log.m_text;
    EXPECT_EQ(pem->get_NumCerts(), 1);
    EXPECT_EQ(pem->get_NumCsrs(), 1);
    EXPECT_EQ(pem->get_NumCrls(), 1);
    EXPECT_EQ(pem->numItems(ClsPem::kPkcs7), 1);
    EXPECT_EQ(pem->get_NumPublicKeys(), 1);
    EXPECT_EQ(pem->get_NumPrivateKeys(), 1);
    EXPECT_STREQ(pem->getItem_doNotDelete(ClsPem::kCsr, 0)->m_label.getString(), "CERTIFICATE REQUEST");
    EXPECT_STREQ(pem->getItem_doNotDelete(ClsPem::kCrl, 0)->m_label.getString(), "X509 CRL");
    EXPECT_STREQ(pem->getItem_doNotDelete(ClsPem::kPkcs7, 0)->m_label.getString(), "PKCS7");
    // A certificate and a SubjectPublicKeyInfo are no EncryptedPrivateKeyInfo.
    for (int kind : {(int)ClsPem::kCert, (int)ClsPem::kPublicKey, (int)ClsPem::kCsr, (int)ClsPem::kCrl}) {
        const DataBuffer &der = pem->getItem_doNotDelete(kind, 0)->m_der;
        unsigned consumed = 0;
        Asn1 *r = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log);
        Asn1Releaser hold(r);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(Pkcs8::isEncrypted(*r, log)) << kind;
    }
    // A second load adds to the first; a failing one adds nothing.
    XString t, pw;
    t.appendUtf8(readAll(d + "/ca.pem").c_str());
    EXPECT_TRUE(pem->loadPem(t, pw, nullptr, log));
    EXPECT_EQ(pem->get_NumCerts(), 2);
    XString bad;
    bad.appendUtf8((readAll(d + "/ca.pem") + readAll(d + "/r.pem").substr(0, 100)).c_str());
    EXPECT_FALSE(pem->loadPem(bad, pw, nullptr, log));
    EXPECT_EQ(pem->get_NumCerts(), 2);
    pem->deleteSelf();
}

TEST_F(PemOpenssl, OurTraditionalEncryptionReadsBackInOpenssl)
{
    const std::string o = kOpenssl, d = dir();
    std::string raw = readAll(d + "/k.p1.der");
    DataBuffer der;
    der.append(raw.data(), (unsigned)raw.size());
    for (const char *name : {"AES-128-CBC", "AES-256-CBC", "DES-EDE3-CBC", "DES-EDE3-CFB"}) {
        StringBuffer headers;
        DataBuffer enc;
        LogKeep log;
        ASSERT_TRUE(PemCrypt::encryptBody(name, "secret", der, headers, enc, log));
        StringBuffer pemText;
        ASSERT_TRUE(PemSplitter::appendPem("RSA PRIVATE KEY", headers, enc, pemText));
        const std::string f = d + "/ourtrad.pem";
        tools::writeText(f, pemText.getString());
        EXPECT_TRUE(shOk(o + " rsa -in " + f + " -passin pass:secret -traditional -outform DER -out " + d +
                         "/ourtrad.der"))
            << name;
        EXPECT_EQ(hexOfFile(d + "/ourtrad.der"), hex(der)) << name;
        LogKeep back;
        EXPECT_EQ(firstKeyHex(f, "secret", back), hex(der)) << name << back.m_text;
    }
}
