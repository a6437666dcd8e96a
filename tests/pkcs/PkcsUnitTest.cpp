// Digest AlgorithmIdentifiers (against the DigestInfo inside openssl signatures), the
// EncryptedPrivateKeyInfo test, the iteration limit, and hostile PEM text.
#include <gtest/gtest.h>

#include "PkcsTestUtil.h"
#include "asn1/Asn1.h"
#include "foundation/ExtPtrArray.h"
#include "pkcs/AlgorithmIdentifier.h"
#include "pkcs/Pkcs12Kdf.h"
#include "pkcs/Pkcs8.h"
#include "pubkey/PublicKey.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace pkcstest;

namespace {

DataBuffer fromHex(const std::string &h)
{
    DataBuffer db;
    StringBuffer::hexStringToBinary2(h.c_str(), (unsigned)h.size(), db);
    return db;
}

Asn1 *decode(const DataBuffer &der)
{
    LogNull log;
    unsigned consumed = 0;
    return Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log);
}

// A PBES2 EncryptedPrivateKeyInfo of ours with its iteration count replaced.
DataBuffer withIterations(const DataBuffer &enc, int iterations)
{
    LogNull log;
    Asn1 *r = decode(enc);
    Asn1Releaser hold(r);
    Asn1 *count = r->digForAsn("12122");
    DataBuffer out;
    if (!count)
        return out;
    unsigned char b[4] = {(unsigned char)(iterations >> 24), (unsigned char)(iterations >> 16),
                          (unsigned char)(iterations >> 8), (unsigned char)iterations};
    count->replaceAsnContent(b, 4);
    r->EncodeToDer(out, false, log);
    return out;
}

} // namespace

TEST(AlgorithmIdentifierTest, HashOidsAndRefusals)
{
    StringBuffer oid;
    const std::pair<int, const char *> known[] = {
        {1, "1.3.14.3.2.26"},      {2, "2.16.840.1.101.3.4.2.2"}, {3, "2.16.840.1.101.3.4.2.3"},
        {4, "1.2.840.113549.2.2"}, {5, "1.2.840.113549.2.5"},     {7, "2.16.840.1.101.3.4.2.1"},
        {13, "1.2.643.2.2.9"},     {19, "2.16.840.1.101.3.4.2.7"}, {22, "2.16.840.1.101.3.4.2.10"}};
    for (const auto &k : known) {
        EXPECT_TRUE(AlgorithmIdentifier::getHashAlgorithmOid(k.first, oid));
        EXPECT_STREQ(oid.getString(), k.second);
        EXPECT_EQ(AlgorithmIdentifier::hashIdFromOid(k.second), k.first);
    }
    for (int id : {0, 6, 8, 9, 14, 15, 16, 17, 18, 23, -1}) {
        oid.append("x");
        EXPECT_FALSE(AlgorithmIdentifier::getHashAlgorithmOid(id, oid)) << id;
        EXPECT_EQ(oid.getSize(), 0u);
    }
    AlgorithmIdentifier a;
    LogKeep log;
    EXPECT_FALSE(a.setHashAlgorithm(6));
    EXPECT_EQ(a.generateDigestAsn(log, true), nullptr);
}

TEST(AlgorithmIdentifierTest, EqualsTheDigestInfoOfOpensslSignatures)
{
    if (!tools::executable(kOpenssl))
        VM_SKIP(package) << "openssl not installed";
    tools::ScratchDir dir;
    const std::string o = kOpenssl, d = dir.path();
    ASSERT_TRUE(shOk(o + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + d + "/k.pem"));
    tools::writeText(d + "/msg", "message");
    for (const auto &c : {std::make_pair(1, "sha1"), std::make_pair(7, "sha256"), std::make_pair(2, "sha384"),
                          std::make_pair(3, "sha512")}) {
        ASSERT_TRUE(shOk(o + " dgst -" + c.second + " -sign " + d + "/k.pem -out " + d + "/sig " + d + "/msg"));
        ASSERT_TRUE(shOk(o + " pkeyutl -verifyrecover -inkey " + d + "/k.pem -in " + d + "/sig -out " + d +
                         "/di.der"));
        DataBuffer di = fromHex(hexOfFile(d + "/di.der"));
        Asn1 *r = decode(di);
        Asn1Releaser hold(r);
        ASSERT_NE(r, nullptr);
        DataBuffer want;
        LogKeep log;
        ASSERT_TRUE(r->getAsnPart(0)->EncodeToDer(want, false, log));
        AlgorithmIdentifier a;
        ASSERT_TRUE(a.setHashAlgorithm(c.first));
        Asn1 *n = a.generateDigestAsn(log, true);
        Asn1Releaser hold2(n);
        ASSERT_NE(n, nullptr);
        DataBuffer got;
        ASSERT_TRUE(n->EncodeToDer(got, false, log));
        EXPECT_EQ(hex(got), hex(want)) << c.second;
        AlgorithmIdentifier back;
        ASSERT_TRUE(back.loadAlgIdAsn(*r->getAsnPart(0), log));
        EXPECT_EQ(AlgorithmIdentifier::hashIdFromOid(back.m_oid.getString()), c.first);
    }
}

TEST(Pkcs8Test, IsEncryptedRefusesKeysAndCertificates)
{
    struct Case {
        const char *hex;
        bool encrypted;
    } cases[] = {
        // SEQUENCE { SEQUENCE { OID }, OCTET STRING }
        {"300f300b06092a864886f70d01050d040000", true},
        // data OID, SEQUENCE, OCTET STRING
        {"301a06092a864886f70d0107013009300706032a0304050004020102", true},
        // SubjectPublicKeyInfo shape: SEQUENCE { SEQUENCE, BIT STRING }
        {"300e300906072a8648ce3d0201030100", false},
        // certificate shape: SEQUENCE { SEQUENCE, SEQUENCE, BIT STRING }
        {"300b3002050030020500030100", false},
        // PrivateKeyInfo: INTEGER first
        {"3010020100300906072a8648ce3d02010400", false},
        // data OID followed by an OCTET STRING only
        {"300f06092a864886f70d0107010402aabb", false},
    };
    for (const Case &c : cases) {
        Asn1 *r = decode(fromHex(c.hex));
        Asn1Releaser hold(r);
        ASSERT_NE(r, nullptr) << c.hex;
        LogKeep log;
        EXPECT_EQ(Pkcs8::isEncrypted(*r, log), c.encrypted) << c.hex;
        if (!c.encrypted) {
            XString pw;
            DataBuffer out;
            int failPoint = 0;
            EXPECT_FALSE(Pkcs8::pkcs8_decrypt(*r, pw, out, nullptr, failPoint, log));
            EXPECT_EQ(failPoint, (int)Pkcs8::kFailNotEncrypted);
        }
    }
}

TEST(Pkcs8Test, IterationCountsAboveTheLimitFailAtOnce)
{
    DataBuffer pki = fromHex("3010020100300906072a8648ce3d02010400");
    XString pw;
    pw.appendUtf8("secret");
    DataBuffer enc, plain;
    LogKeep log;
    ASSERT_TRUE(Pkcs8::getPkcs8Encrypted2(pki, pw, 2, 256, 16, enc, log));
    int failPoint = 0;
    ASSERT_TRUE(Pkcs8::pkcs8_decryptDer(enc, pw, plain, failPoint, log)) << log.m_text;
    EXPECT_EQ(hex(plain), hex(pki));
    // 2^31 - 1 iterations would take minutes: refused before any derivation.
    DataBuffer huge = withIterations(enc, 0x7FFFFFFF);
    ASSERT_GT(huge.getSize(), 0u);
    LogKeep limitLog;
    EXPECT_FALSE(Pkcs8::pkcs8_decryptDer(huge, pw, plain, failPoint, limitLog));
    EXPECT_TRUE(limitLog.has("Iteration count exceeds the limit.")) << limitLog.m_text;
    EXPECT_EQ(plain.getSize(), 0u);
    // A count at the limit of a lowered setting passes; one above fails.
    Pkcs12Kdf::setMaxIterations(2048);
    EXPECT_TRUE(Pkcs8::pkcs8_decryptDer(enc, pw, plain, failPoint, log));
    Pkcs12Kdf::setMaxIterations(2047);
    EXPECT_FALSE(Pkcs8::pkcs8_decryptDer(enc, pw, plain, failPoint, log));
    Pkcs12Kdf::setMaxIterations(0);
    EXPECT_EQ(Pkcs12Kdf::getMaxIterations(), 10000000u);
    LogKeep zeroLog;
    EXPECT_FALSE(Pkcs8::pkcs8_decryptDer(withIterations(enc, 0), pw, plain, failPoint, zeroLog));
    EXPECT_TRUE(zeroLog.has("Invalid iteration count.")) << zeroLog.m_text;
    // A wrong password fails at decryption, and the password never reaches the log.
    XString wrong;
    wrong.appendUtf8("s3cr3t-wrong");
    LogKeep wrongLog;
    EXPECT_FALSE(Pkcs8::pkcs8_decryptDer(enc, wrong, plain, failPoint, wrongLog));
    EXPECT_FALSE(wrongLog.has("s3cr3t-wrong"));
    EXPECT_FALSE(log.has("secret"));
    // Unknown cipher choices of the writer are refused.
    EXPECT_FALSE(Pkcs8::getPkcs8Encrypted2(pki, pw, 2, 100, 16, enc, log));
    EXPECT_FALSE(Pkcs8::getPkcs8Encrypted2(pki, pw, 8, 12, 8, enc, log));
}

TEST(Pkcs8Test, Pkcs12KeyDerivationKnownAnswer)
{
    // The BMPString of a password, with its terminator; characters beyond the BMP as
    // surrogate pairs.
    DataBuffer bmp;
    ASSERT_TRUE(Pkcs12Kdf::passwordToBmp("a\xc3\xa4\xf0\x9f\x98\x80", bmp));
    EXPECT_EQ(hex(bmp), "006100e4d83dde000000");
    ASSERT_TRUE(Pkcs12Kdf::passwordToBmp("", bmp));
    EXPECT_EQ(hex(bmp), "0000");
    // EVP_BytesToKey(MD5): key of "password" with salt 0102030405060708 (checked with
    // "openssl enc -aes-256-cbc -P -md md5 -S 0102030405060708 -pass pass:password").
    if (!tools::executable(kOpenssl))
        VM_SKIP(package) << "openssl not installed";
    std::string p = sh(std::string(kOpenssl) +
                       " enc -aes-256-cbc -P -md md5 -S 0102030405060708 -pass pass:password");
    size_t k = p.find("key=");
    ASSERT_NE(k, std::string::npos) << p;
    std::string want = p.substr(k + 4, 64);
    for (char &c : want)
        c = (char)tolower((unsigned char)c);
    DataBuffer key;
    LogKeep log;
    ASSERT_TRUE(Pkcs12Kdf::opensslPasswordToKey("password", fromHex("0102030405060708"), 32, key, log));
    EXPECT_EQ(hex(key), want);
    XString pw;
    pw.appendUtf8("password");
    DataBuffer key32;
    ASSERT_TRUE(Pkcs12Kdf::pemPasswordToSecretKey(pw, key32, fromHex("0102030405060708aabbccdd"), log));
    EXPECT_EQ(hex(key32), want);
    EXPECT_FALSE(Pkcs12Kdf::pemPasswordToSecretKey(pw, key32, fromHex("01020304050607"), log));
    EXPECT_TRUE(log.has("No IV found in DEK-Info header."));
}

TEST(PemSplitterTest, HostileAndTruncatedTextFailsCleanly)
{
    const std::string good = "-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n";
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        {"", "No PEM blocks found."},
        {"just text\n", "No PEM blocks found."},
        {"-----BEGIN CERTIFICATE-----\nMAMCAQE=\n", "PEM block has no END line."},
        {"-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END X509 CRL-----\n", "PEM END line does not match"},
        {"-----BEGIN CERTIFICATE-----\nMAMC*QE=\n-----END CERTIFICATE-----\n", "Invalid base64 in PEM body."},
        {"-----BEGIN CERTIFICATE-----\nMAMCA\n-----END CERTIFICATE-----\n", "Invalid base64 in PEM body."},
        {"-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", "Invalid base64 in PEM body."},
        {"-----BEGIN CERTIFICATE-----\nMAMC\n-----BEGIN CERTIFICATE-----\n", "PEM BEGIN line without END line."},
        {"-----BEGIN " + std::string(80, 'A') + "-----\nMAMCAQE=\n-----END " + std::string(80, 'A') + "-----\n",
         "Invalid PEM label."},
        {"Bag Attributes\n    localKeyID: 0G\n" + good, "Invalid localKeyID in bag attributes."},
    };
    for (const Case &c : cases) {
        ExtPtrArray out;
        LogKeep log;
        EXPECT_FALSE(PemSplitter::splitPem(c.text.data(), (unsigned)c.text.size(), out, log)) << c.text;
        EXPECT_EQ(out.getSize(), 0);
        EXPECT_TRUE(log.has(c.message)) << log.m_text;
    }
    // A good block, CR LF lines, headers, attributes; bodies that are not DER fail the load.
    std::string text = "Bag Attributes\r\n    friendlyName: a b\r\n    localKeyID: 01 02 FF\r\nsubject=CN = x\r\n" +
                       good + "-----BEGIN FOO-----\r\nX-Header: 1\r\n\r\nAAEC\r\n-----END FOO-----\r\n";
    ExtPtrArray out;
    LogKeep log;
    ASSERT_TRUE(PemSplitter::splitPem(text.data(), (unsigned)text.size(), out, log)) << log.m_text;
    ASSERT_EQ(out.getSize(), 2);
    PemItem *a = static_cast<PemItem *>(out.elementAt(0));
    PemItem *b = static_cast<PemItem *>(out.elementAt(1));
    EXPECT_STREQ(a->m_bagAttributes.m_friendlyName.getString(), "a b");
    EXPECT_EQ(hex(a->m_bagAttributes.m_localKeyId), "0102ff");
    EXPECT_EQ(hex(a->m_der), "3003020101");
    EXPECT_TRUE(b->m_bagAttributes.isEmpty());
    EXPECT_STREQ(b->m_headers.getString(), "X-Header: 1\n");
    EXPECT_EQ(hex(b->m_der), "000102");
    while (out.getSize())
        delete out.removeAt(0);
    LogKeep loadLog;
    EXPECT_EQ(loadPemText(text, "", loadLog), nullptr);
    EXPECT_TRUE(loadLog.has("PEM body is not DER.")) << loadLog.m_text;
    ClsPem *pem = loadPemText(good, "", loadLog);
    ASSERT_NE(pem, nullptr);
    EXPECT_EQ(pem->get_NumCerts(), 1);
    pem->deleteSelf();
}

TEST(PemSplitterTest, OpenSshKeysAreKeptForTheKeyHolder)
{
    const std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAAAA==\n"
                             "-----END OPENSSH PRIVATE KEY-----\n";
    LogKeep log;
    ClsPem *pem = loadPemText(text, "", log);
    ASSERT_NE(pem, nullptr) << log.m_text;
    EXPECT_EQ(pem->get_NumPrivateKeys(), 0);
    ASSERT_EQ(pem->numItems(ClsPem::kOpenSsh), 1);
    EXPECT_EQ(pem->getItem_doNotDelete(ClsPem::kOpenSsh, 0)->m_der.getSize(), 19u);
    EXPECT_EQ(pem->getItem_doNotDelete(ClsPem::kOpenSsh, 1), nullptr);
    EXPECT_EQ(pem->getPrivateKey_doNotDelete(0), nullptr);
    _vmPublicKey holder;
    EXPECT_FALSE(pem->getFirstValidPrivateKey(holder, log));
    EXPECT_TRUE(log.has("No private key in the PEM."));
    EXPECT_FALSE(pem->getFirstValidPublicKey(holder, log));
    EXPECT_TRUE(log.has("No public key in the PEM."));
    pem->deleteSelf();
}
