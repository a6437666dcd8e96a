// EnvelopedData both ways against openssl cms: openssl -encrypt for two recipients (AES-128,
// AES-256, triple DES, RC2; RSA v1.5 and OAEP with SHA-256; issuer and serial or -keyid)
// opens with each recipient's key from the repository; ours opens with openssl -decrypt.
// A bad v1.5 block and a wrong content key fail alike.
#include <gtest/gtest.h>

#include <string>

#include "CmsTestUtil.h"
#include "PkcsTestUtil.h"
#include "crypto/Random.h"
#include "pkcs/Pkcs7.h"

using namespace cmstest;
using velmora::Pkcs7;

namespace {

// Checks enveloped messages in both directions between the Pkcs7 class and openssl cms. One table
// of openssl options produces messages that openWith opens with a repository holding a single
// recipient's key; the other table drives encryptOurs, whose output is opened by openssl and then
// by openWith too. The remaining tests cover altered encrypted keys, refused parameters, a
// shortened message and a key that arrives in a PFX. Messages pass between the two sides as files,
// and the table tests put the row's name into the file name to keep their output apart.
const char *const kLegacy = " -provider legacy -provider default";

// The name ends up in a file name and in the test's own name, so it must be unique and made of
// letters, digits and underscores, as GoogleTest requires.
struct OsslCase {
    const char *name;
    const char *cipher;
    bool oaep;
    bool keyid;
    bool stream;
};

const OsslCase kOsslCases[] = {
    {"aes128_v15", "-aes128", false, false, false}, {"aes256_oaep", "-aes256", true, false, false},
    {"des3_v15_keyid", "-des3", false, true, false}, {"aes128_oaep_keyid", "-aes128", true, true, false},
    {"aes256_v15_stream", "-aes256", false, false, true}, {"rc2_v15", "-rc2", false, false, false},
    {"des3_oaep", "-des3", true, false, false},
};

// Succeeds only if the message loads, is enveloped data and decrypts with the one key in the
// repository, with capi false after both steps.
bool openWith(const DataBuffer &der, const char *keyName, DataBuffer &out, DataBuffer &certDer, pkcstest::LogKeep &log)
{
    RepoRelease repo{repoWith({keyName}, true, log)};
    Pkcs7 p7;
    // Set to true beforehand so that the check after the load also proves that loadPkcs7Der wrote
    // false to it.
    bool capi = true;
    // Loading from a copy keeps the caller's message intact for the next recipient, whatever the
    // load does to its buffer.
    DataBuffer d;
    d.append(der);
    if (!p7.loadPkcs7Der(d, Pkcs7::kEnvelopedData, capi, repo.r, log) || capi)
        return false;
    if (p7.getContentType() != Pkcs7::kEnvelopedData)
        return false;
    return p7.unEnvelopeEncrypted(*repo.r, out, certDer, capi, log) && !capi;
}

} // namespace

class CmsOpenOpenssl : public ::testing::TestWithParam<OsslCase> {};

TEST_P(CmsOpenOpenssl, EachRecipientOpens)
{
    NEED_CMS_FILES();
    const OsslCase &c = GetParam();
    std::string file = std::string("ossl_") + c.name + ".p7m";
    // Both providers are named because openssl no longer loads the default one by itself once
    // another is requested, and RC2 is found in the legacy one.
    std::string cmd = std::string("openssl cms -encrypt -binary ") + c.cipher + kLegacy +
                      " -in content.txt -outform DER -out " + file;
    if (c.keyid)
        cmd += " -keyid";
    // Streaming makes openssl write indefinite lengths and the ciphertext in pieces, so this row
    // tests the reader on BER rather than DER.
    if (c.stream)
        cmd += " -stream";
    cmd += " -recip recip1.pem";
    // openssl applies -keyopt to the recipient named just before it, so the padding options must
    // be repeated after each -recip. Given once, they would leave the other recipient with v1.5.
    if (c.oaep)
        cmd += " -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256";
    cmd += " -recip recip2.pem";
    if (c.oaep)
        cmd += " -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256";
    ASSERT_TRUE(run(cmd)) << cmd;
    DataBuffer der = readDb(file), content = readDb("content.txt");
    // Each pass has just one private key available, so the reader must pick the matching recipient
    // entry and cannot succeed through the other one.
    for (const char *who : {"recip1", "recip2"}) {
        pkcstest::LogKeep log;
        DataBuffer out, certDer;
        EXPECT_TRUE(openWith(der, who, out, certDer, log)) << who << "\n" << log.m_text;
        EXPECT_TRUE(out.equals(content)) << who;
        velmora::LogNull q;
        // The certificate handed back must be that of the recipient whose key opened the message,
        // compared here by its DER.
        CertRelease expect{cert(who, false, q)};
        DataBuffer expectDer;
        expect.c->getDEREncodedCert(expectDer);
        EXPECT_TRUE(certDer.equals(expectDer)) << who;
    }
    // A key that is no recipient's opens nothing.
    pkcstest::LogKeep log;
    DataBuffer out, certDer;
    EXPECT_FALSE(openWith(der, "signer", out, certDer, log));
    EXPECT_EQ(out.getSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Openssl, CmsOpenOpenssl, ::testing::ValuesIn(kOsslCases),
                         [](const ::testing::TestParamInfo<OsslCase> &i) { return std::string(i.param.name); });

namespace {

// Arguments for createPkcs7Enveloped. The row names tell the numbers apart: cipherId 2 goes with
// AES, 7 with DES and 8 with RC2, and the OAEP hashes are 1 for SHA-1, 7 for SHA-256 and 2 for
// SHA-384.
struct OursCase {
    const char *name;
    int cipherId;
    int keyLength;
    bool pkcs15;
    int oaepHash;
    int mgfHash;
    bool constructed;
};

// The aes256_oaep_sha256_mgf1 row uses different hashes for OAEP and its mask function, which
// shows that the two are passed on separately. It is also the one row with constructed set.
const OursCase kOursCases[] = {
    {"aes128_v15", 2, 128, true, 7, 1, false},      {"aes192_oaep_sha256", 2, 192, false, 7, 7, false},
    {"aes256_oaep_sha1", 2, 256, false, 1, 1, false}, {"aes256_oaep_sha256_mgf1", 2, 256, false, 7, 1, true},
    {"des3_v15", 7, 192, true, 7, 1, false},        {"des_40_v15", 7, 40, true, 7, 1, false},
    {"rc2_128_v15", 8, 128, true, 7, 1, false},     {"rc2_40_oaep_sha384", 8, 40, false, 2, 2, false},
};

bool encryptOurs(const OursCase &c, const DataBuffer &content, DataBuffer &out, pkcstest::LogKeep &log)
{
    RepoRelease repo{repoWith({}, false, log)};
    velmora::ExtPtrArray recips;
    // The array owns the holders appended below and frees them when it goes out of scope.
    recips.setOwnsObjects(true);
    for (const char *who : {"recip1", "recip2"}) {
        CertRelease r{cert(who, false, log)};
        // A certificate that cannot be loaded ends the function before anything is encrypted, and
        // out stays untouched.
        if (!r.c)
            return false;
        recips.appendObject(velmora::CertificateHolder::createFromCert(r.c, log));
    }
    velmora::_vmMemoryDataSource src;
    src.initializeMemSource((const char *)content.getData2(), content.getSize());
    return Pkcs7::createPkcs7Enveloped(src, content.getSize(), c.constructed, c.cipherId, c.keyLength, recips,
                                       c.oaepHash, c.mgfHash, c.pkcs15, *repo.r, out, log);
}

} // namespace

class CmsEnvelopeOurs : public ::testing::TestWithParam<OursCase> {};

TEST_P(CmsEnvelopeOurs, OpensslOpensForEachRecipient)
{
    NEED_CMS_FILES();
    const OursCase &c = GetParam();
    DataBuffer content = readDb("content.txt"), der;
    pkcstest::LogKeep log;
    ASSERT_TRUE(encryptOurs(c, content, der, log)) << log.m_text;
    std::string file = std::string("ours_") + c.name + ".p7m";
    writeDb(file, der);
    for (const char *who : {"recip1", "recip2"}) {
        std::string outFile = std::string("dec_") + c.name + "_" + who + ".txt";
        std::string cmd = std::string("openssl cms -decrypt -binary") + kLegacy + " -inform DER -in " + file +
                          " -recip " + who + ".pem -inkey " + who + ".key -out " + outFile;
        EXPECT_TRUE(run(cmd)) << cmd;
        EXPECT_TRUE(readDb(outFile).equals(content)) << who;
        // And ours opens it too.
        pkcstest::LogKeep log2;
        DataBuffer out, certDer;
        EXPECT_TRUE(openWith(der, who, out, certDer, log2)) << log2.m_text;
        EXPECT_TRUE(out.equals(content));
    }
    std::string print;
    ASSERT_TRUE(run(std::string("openssl cms -cmsout -print -inform DER") + kLegacy + " -in " + file, &print));
    // openssl's print may spell OAEP in either of two ways, so both are accepted. The rows with
    // pkcs15 set must show neither.
    EXPECT_EQ(print.find("rsaesOaep") != std::string::npos || print.find("RSAES-OAEP") != std::string::npos,
              !c.pkcs15)
        << print;
}

INSTANTIATE_TEST_SUITE_P(Ours, CmsEnvelopeOurs, ::testing::ValuesIn(kOursCases),
                         [](const ::testing::TestParamInfo<OursCase> &i) { return std::string(i.param.name); });

// An encrypted v1.5 key can be wrong in two ways: sound padding around another content key, or no
// valid padding at all. Both must fail with the same error lines.
TEST(CmsEnvelopeFaults, BadPaddingAndWrongKeyLookAlike)
{
    NEED_CMS_FILES();
    DataBuffer content = readDb("content.txt");
    const OursCase v15 = {"v15", 2, 128, true, 7, 1, false};
    // The encrypted key is the first OCTET STRING of 256 bytes (04 82 01 00).
    auto keyAt = [](const DataBuffer &d) -> unsigned {
        for (unsigned i = 0; i + 4 < d.getSize(); ++i)
            if (d.byteAt(i) == 0x04 && d.byteAt(i + 1) == 0x82 && d.byteAt(i + 2) == 0x01 && d.byteAt(i + 3) == 0x00)
                return i + 4;
        return 0;
    };
    int compared = 0;
    // Each attempt encrypts afresh, and the loop ends with the first attempt in which both altered
    // messages failed.
    for (int attempt = 0; attempt < 6 && compared == 0; ++attempt) {
        pkcstest::LogKeep l0;
        DataBuffer a, b;
        ASSERT_TRUE(encryptOurs(v15, content, a, l0));
        ASSERT_TRUE(encryptOurs(v15, content, b, l0));
        unsigned ka = keyAt(a), kb = keyAt(b);
        ASSERT_NE(ka, 0u);
        // The two messages differ only in random values, so their layouts agree and 256 bytes can
        // be moved from one to the other without touching any length.
        ASSERT_EQ(ka, kb);
        // Wrong key: a well-formed block of another content key.
        DataBuffer wrongKey;
        wrongKey.append(a);
        memcpy(wrongKey.getData2() + ka, b.getData2() + kb, 256);
        // Bad padding: random bytes below the modulus.
        DataBuffer badPad;
        badPad.append(a);
        velmora::VelmoraRand::randomBytes(256, badPad.getData2() + ka);
        // The block is a big-endian number, and a 2048-bit modulus starts with a byte of at least
        // 0x80, so a first byte of 0x01 keeps the number below it. Otherwise RSA could refuse the
        // block for its size before looking at the padding.
        badPad.getData2()[ka] = 0x01;
        pkcstest::LogKeep lw, lb;
        DataBuffer out, certDer;
        bool w = openWith(wrongKey, "recip1", out, certDer, lw);
        bool bp = openWith(badPad, "recip1", out, certDer, lb);
        if (w || bp)
            continue; // a random key that happened to give valid padding (about 1 in 256)
        // Collects the text from each "E:" to the end of its line and ignores the rest of the log.
        // If the last line has no newline, q is npos: substr takes what remains and the next find
        // ends the loop.
        auto errors = [](const std::string &t) {
            std::string e;
            size_t p = 0;
            while ((p = t.find("E:", p)) != std::string::npos) {
                size_t q = t.find('\n', p);
                e += t.substr(p, q - p) + "\n";
                p = q;
            }
            return e;
        };
        EXPECT_EQ(errors(lw.m_text), errors(lb.m_text));
        EXPECT_FALSE(lb.has("v1.5")) << lb.m_text;
        ++compared;
    }
    // Guards against a test that passes without having compared anything because each attempt was
    // skipped.
    EXPECT_EQ(compared, 1);
}

TEST(CmsEnvelopeFaults, RefusedInputs)
{
    NEED_CMS_FILES();
    DataBuffer content = readDb("content.txt"), out;
    pkcstest::LogKeep log;
    // 100 bits is no AES key length, and the next case keeps a valid length but changes the cipher
    // id, so each refusal has its own cause.
    OursCase badAes = {"x", 2, 100, true, 7, 1, false};
    EXPECT_FALSE(encryptOurs(badAes, content, out, log));
    OursCase badCipher = {"x", 9, 128, true, 7, 1, false};
    EXPECT_FALSE(encryptOurs(badCipher, content, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    RepoRelease repo{repoWith({}, false, log)};
    velmora::ExtPtrArray none;
    velmora::_vmMemoryDataSource src;
    src.initializeMemSource((const char *)content.getData2(), content.getSize());
    EXPECT_FALSE(Pkcs7::createPkcs7Enveloped(src, content.getSize(), false, 2, 128, none, 7, 1, true, *repo.r, out, log));
    // Truncated ciphertext: not a whole number of blocks.
    OursCase ok = {"x", 2, 128, true, 7, 1, false};
    ASSERT_TRUE(encryptOurs(ok, content, out, log));
    DataBuffer cut;
    // The lengths inside the message still count the missing byte, so the refusal may come from
    // the parser or from the decryption; the test accepts either.
    cut.append(out.getData2(), out.getSize() - 1);
    DataBuffer dec, cd;
    EXPECT_FALSE(openWith(cut, "recip1", dec, cd, log));
}

TEST(CmsEnvelopeKeys, KeyFromAPfxInTheRepository)
{
    NEED_CMS_FILES();
    ASSERT_TRUE(run("openssl pkcs12 -export -in recip2.pem -inkey recip2.key -passout pass:secret -out recip2.p12"));
    ASSERT_TRUE(run("openssl cms -encrypt -binary -aes256 -in content.txt -outform DER -out pfx.p7m recip2.pem"));
    DataBuffer der = readDb("pfx.p7m"), content = readDb("content.txt"), pfx = readDb("recip2.p12");
    pkcstest::LogKeep log;
    RepoRelease repo{velmora::SystemCerts::createNewRcObject()};
    repo.r->incRefCount();
    // The PFX goes into the repository before the message is loaded, and is the only source of
    // keys in this test.
    ASSERT_TRUE(repo.r->addPfxSource(pfx, "secret", nullptr, log)) << log.m_text;
    Pkcs7 p7;
    bool capi = false;
    ASSERT_TRUE(p7.loadPkcs7Der(der, Pkcs7::kEnvelopedData, capi, repo.r, log));
    DataBuffer out, certDer;
    EXPECT_TRUE(p7.unEnvelopeEncrypted(*repo.r, out, certDer, capi, log)) << log.m_text;
    EXPECT_TRUE(out.equals(content));
    EXPECT_FALSE(capi);
    EXPECT_GT(certDer.getSize(), 0u);
}
