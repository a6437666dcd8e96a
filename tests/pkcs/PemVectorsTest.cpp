// The PEM files of python3-cryptography-vectors (PEM_Serialization, PKCS8,
// Traditional_OpenSSL_Serialization) with the passwords of that package's tests: every
// private key decrypts to the key "openssl pkey -passin" reads (both normalised by
// "openssl pkey -outform DER"); broken DEK-Info headers fail with their messages.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <vector>

#include "PkcsTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace pkcstest;

namespace {

const std::string kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/";

std::vector<std::string> pemFiles(const std::string &sub)
{
    std::vector<std::string> out;
    if (DIR *d = opendir((kVectors + sub).c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".pem")
                out.push_back(sub + "/" + n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string passwordOf(const std::string &name)
{
    static const std::map<std::string, std::string> pw = {
        {"PEM_Serialization/rsa_private_key.pem", "123456"},
        {"PEM_Serialization/dsa_private_key.pem", "123456"},
        {"PEM_Serialization/ec_private_key_encrypted.pem", "123456"},
        {"PKCS8/ec_private_key_encrypted.pem", "123456"},
        {"PKCS8/enc-rsa-pkcs8.pem", "foobar"},
        {"PKCS8/enc2-rsa-pkcs8.pem", "baz"},
        {"Traditional_OpenSSL_Serialization/key1.pem", "123456"},
        {"Traditional_OpenSSL_Serialization/key2.pem", "a123456"},
        {"Traditional_OpenSSL_Serialization/testrsa-encrypted.pem", "password"},
    };
    auto it = pw.find(name);
    if (it != pw.end())
        return it->second;
    return name.find("pkcs12_s2k_pem") != std::string::npos ? "123456" : "";
}

} // namespace

TEST(PemVectors, EveryPrivateKeyDecryptsAsOpensslDoes)
{
    if (!tools::executable(kOpenssl))
        VM_SKIP(package) << "openssl not installed";
    std::vector<std::string> files;
    for (const char *sub : {"PEM_Serialization", "PKCS8", "Traditional_OpenSSL_Serialization"})
        for (const std::string &f : pemFiles(sub))
            files.push_back(f);
    if (files.empty())
        VM_SKIP(package) << "python3-cryptography-vectors not installed";
    tools::ScratchDir dir;
    const std::string o = kOpenssl, d = dir.path();
    int compared = 0, refusedByOpenssl = 0;
    for (const std::string &name : files) {
        const std::string path = kVectors + name, pw = passwordOf(name);
        const std::string text = readAll(path);
        if (text.find("PRIVATE KEY-----") == std::string::npos)
            continue;
        const bool opensslReads = shOk(o + " pkey -in " + path + " -passin " +
                                       testcommon::shellQuote("pass:" + pw) + " -outform DER -out " + d + "/want.der");
        LogKeep log;
        ClsPem *pem = loadPemText(text, pw, log);
        if (!opensslReads) {
            ++refusedByOpenssl;
            // Keys OpenSSL refuses for their encryption are refused here too; keys it refuses
            // for their content (unknown key OIDs) are still split and kept as DER.
            if (name == "PKCS8/bad-encryption-oid.pem") {
                EXPECT_EQ(pem, nullptr) << name;
            }
            if (pem)
                pem->deleteSelf();
            continue;
        }
        ASSERT_NE(pem, nullptr) << name << "\n" << log.m_text;
        ASSERT_EQ(pem->get_NumPrivateKeys(), 1) << name;
        UnshroudedKey2 *k = pem->getPrivateKey_doNotDelete(0);
        ASSERT_TRUE(tools::writeFile(d + "/ours.der", k->m_keyDer.getData2(), k->m_keyDer.getSize()));
        pem->deleteSelf();
        ASSERT_TRUE(shOk(o + " pkey -inform DER -in " + d + "/ours.der -outform DER -out " + d + "/norm.der")) << name;
        EXPECT_EQ(hexOfFile(d + "/norm.der"), hexOfFile(d + "/want.der")) << name;
        ++compared;
        if (!pw.empty()) {
            LogKeep bad;
            EXPECT_EQ(loadPemText(text, pw + "x", bad), nullptr) << name;
        }
    }
    EXPECT_GE(compared, 30);
    EXPECT_LE(refusedByOpenssl, 4);
}

TEST(PemVectors, BrokenDekInfoHeadersFailWithTheirMessages)
{
    const std::string text = readAll(kVectors + "Traditional_OpenSSL_Serialization/key1.pem");
    if (text.empty())
        VM_SKIP(package) << "python3-cryptography-vectors not installed";
    size_t at = text.find("DEK-Info: ");
    ASSERT_NE(at, std::string::npos);
    size_t eol = text.find('\n', at);
    const std::string before = text.substr(0, at), after = text.substr(eol + 1), line = text.substr(at, eol - at);
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        {before + "DEK-Info: AES-128-CBC\n" + after, "Malformed DEK-Info header."},
        {before + "DEK-Info: AES-128-CBC,00112233\n" + after, "Invalid IV in DEK-Info."},
        {before + "DEK-Info: AES-128-CBC,0011223344556677889900112233445Z\n" + after, "Invalid IV in DEK-Info."},
        {before + after, "Proc-Type ENCRYPTED without DEK-Info."},
        {before + "DEK-Info: BF-CBC,0011223344556677\n" + after, "Unsupported PEM encryption algorithm"},
    };
    for (const Case &c : cases) {
        LogKeep log;
        EXPECT_EQ(loadPemText(c.text, "123456", log), nullptr) << c.message;
        EXPECT_TRUE(log.has(c.message)) << log.m_text;
        EXPECT_TRUE(log.has("Failed to load private key...")) << log.m_text;
    }
    LogKeep ok;
    ClsPem *pem = loadPemText(text, "123456", ok);
    ASSERT_NE(pem, nullptr) << ok.m_text << line;
    pem->deleteSelf();
}

// With a wrong password the body stays ciphertext, and the reader then tries it as a key that
// was never encrypted. This ciphertext (from "openssl rsa -traditional -des") happens to
// decode as an ASN.1 sequence; it must still be refused. A real key behind an encrypted
// header still loads that way.
TEST(PemVectors, BodyThatDidNotDecryptLoadsOnlyWhenItIsAKey)
{
    const std::string head = "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                             "DEK-Info: DES-CBC,0011223344556677\n\n";
    const std::string tail = "-----END RSA PRIVATE KEY-----\n";
    const std::string ciphertext =
        "MICGEqXZhe2UmR7phWQu//BS6B30OvcdEOYhCmMpBMcWf3E3oAlU8JIDk+UegqgD\n"
        "29wSz5bn8tfHbxm318647VNB4sbqNaCOTTaDIvs/5hQmw8/QMzIElTuZKWaxeNXY\n"
        "cKUFyDCKhrQbb4/3AA5BKppsArsr4qmSSUAOXe6tqZhAWQH+eb1jrL/X2hEhqitu\n"
        "JCEv7IJavvYbNsg1F9GhNyuYH07BkQ5xywk3chacSkr5sKyUKPQZKJ/iQSDyf2o6\n"
        "OuurAPV5YNfD/1ixqy0gVyqwtiPVAgOMvSAfgQFOwwAZfXupB4v1rkjxWXlm4mI1\n"
        "vcfkOZnyLcRM1I/9MkLlv1lQy1ZaiIexn37G+0HbhjMa13hF7BVYC3BnX/HEer7m\n"
        "SuGk29hyQHqUgeW6BoJMkkCvfbzk1mNpxTSXOlOlGQ/jMcLMbQ9mOm8LNQDu0XZI\n"
        "ojUho2pSaW2Qms15rjKemmeEswC0S2bu20l5mStwS0X8JXYZVq+MSVndxWNqfoFl\n"
        "Ucn+apIkZzgIxjlxh26LPjpT5ih2iRWMwU+F/5yhomHwRwWNUENnv7FuuelxiFod\n"
        "oT6Eg2u6kOYX8LWPoYvLpuzS3D0M0WvbyGl2vUn2YUjWCtJA+lVQlaBrbmey5hgc\n"
        "xxjOIgTAuwWvv0JGdtnotk7l4wmgF8hXq7DXHHIdqc20yL1IVKZ9y0OlC+037l5r\n"
        "VnSuM8A1FYc/YysWleIUG5hlXy+XllW1u8pV3Uw6sJ6MIdDMujnafge7KPnvw80q\n"
        "O9o7EPPsSvfbTTDpFZOcXll81/wAQnie5KnUTWPJHo+cILgVxMJGiA==\n";
    LogKeep log;
    ClsPem *pem = loadPemText(head + ciphertext + tail, "wrong", log);
    EXPECT_TRUE(log.has("Failed to decrypt OPENSSH PEM.")) << log.m_text;
    EXPECT_TRUE(log.has("Failed to load private key...")) << log.m_text;
    EXPECT_TRUE(!pem || !pem->getPrivateKey_doNotDelete(0));
    if (pem)
        pem->deleteSelf();

    const std::string plain = readAll(kVectors + "Traditional_OpenSSL_Serialization/testrsa.pem");
    if (plain.empty())
        VM_SKIP(package) << "python3-cryptography-vectors not installed";
    size_t b = plain.find("-----\n") + 6, e = plain.find("-----END");
    ASSERT_LT(b, e);
    LogKeep ok;
    pem = loadPemText(head + plain.substr(b, e - b) + tail, "wrong", ok);
    ASSERT_NE(pem, nullptr) << ok.m_text;
    EXPECT_TRUE(ok.has("Assuming this is not encrypted...")) << ok.m_text;
    EXPECT_NE(pem->getPrivateKey_doNotDelete(0), nullptr) << ok.m_text;
    pem->deleteSelf();
}
