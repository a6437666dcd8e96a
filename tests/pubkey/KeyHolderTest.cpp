// The key holder: queries of an empty holder, the DER dispatch over the vector package's key
// files (checked against the public key and bit length openssl reports), fingerprints against
// ssh-keygen, key ids equal to those of certificates, the Ed25519 pair check, and the PKCS
// containers handing their keys to the holder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "KeyHolderTestUtil.h"
#include "KeyTestLog.h"
#include "crypto/ToolRunner.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pkcs/ClsPem.h"
#include "pkcs/PkcsKeyHolder.h"
#include "pki/VelmoraX509.h"
#include "pubkey/Ed25519Key.h"
#include "pubkey/PublicKey.h"
#include "common/TestSkip.h"

using velmora::_vmPublicKey;
using velmora::ClsPem;
using velmora::DataBuffer;
using velmora::LogNull;
using velmora::StringBuffer;
using velmora::VelmoraX509;
using velmora::XString;

namespace {

using keyholdertest::hexOf;
using keyholdertest::readBin;
using keyholdertest::readText;

// Drives _vmPublicKey from outside: a test fills a holder from DER bytes, raw Ed25519 arrays,
// another holder, or a PEM container, then asks it for type, size, exported public key,
// fingerprint or key id. Expected values come mostly from openssl or ssh-keygen run as child
// processes, so the holder is compared with an independent implementation. Where a tool is missing
// the test skips, and a vector file that cannot be read is passed over. Holders are local to a
// test, so the tests may run in any order. The path ends in a slash because file names are
// appended directly.
const std::string kVec = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/";




bool haveTool(const char *path) { return tools::executable(path); }

// The SubjectPublicKeyInfo openssl derives from a key file, as hex ("" when it cannot).
std::string opensslSpkiHex(const std::string &path, const std::string &inform, bool pubin, const std::string &pass)
{
    tools::ScratchDir dir;
    const std::string out = dir.path() + "/spki.der";
    std::string cmd = "openssl pkey -inform " + inform + " -in '" + path + "' -pubout -outform DER -out '" + out + "'";
    // Without -pubin openssl expects a private key in the input file and fails on a public one.
    if (pubin) cmd += " -pubin";
    // The passphrase goes into the command unquoted, so it must be a plain word without blanks or
    // shell characters.
    if (!pass.empty()) cmd += " -passin pass:" + pass;
    std::string text;
    DataBuffer der;
    // The output file is read only after openssl succeeded. A failure gives "", which cannot equal
    // the hex of a real key, so a broken openssl call shows up as a failed comparison.
    if (!tools::run(cmd + " 2>/dev/null", text) || !readBin(out, der)) return "";
    return hexOf(der);
}

// The "(N bit" figure of openssl's text form.
int opensslBits(const std::string &path, const std::string &inform, bool pubin, const std::string &pass)
{
    std::string cmd = "openssl pkey -inform " + inform + " -in '" + path + "' -noout -text";
    if (pubin) cmd += " -pubin";
    if (!pass.empty()) cmd += " -passin pass:" + pass;
    std::string text;
    // No key has -1 bits, so a failed command makes the caller's comparison fail.
    if (!tools::run(cmd + " 2>/dev/null", text)) return -1;
    // The first parenthesis is taken to open the size. For "Private-Key: (2048 bit, 2 primes)"
    // atoi starts at the 2 and stops at the blank, giving 2048.
    const size_t p = text.find('(');
    return p == std::string::npos ? -1 : atoi(text.c_str() + p + 1);
}

} // namespace

// Pins down which queries on an empty holder fail and which succeed with nothing to report, and
// that failing calls do not leave old text in the caller's buffer.
TEST(KeyHolderTest, EmptyHolderAnswersAsNoKey)
{
    _vmPublicKey k;
    keytest::TextLog log;
    EXPECT_TRUE(k.isEmpty());
    EXPECT_EQ(k.getKeyType(), 0);
    EXPECT_EQ(k.getBitLength(), 0);
    EXPECT_FALSE(k.isPrivateKey());
    StringBuffer out;
    // The buffer starts with text in it, so the size of 0 afterwards shows that the failing call
    // cleared it.
    out.append("x");
    EXPECT_FALSE(k.calc_fingerprint(out, log));
    EXPECT_EQ(out.getSize(), 0u);
    out.append("x");
    EXPECT_FALSE(k.getVelmoraKeyId64(out, log));
    EXPECT_EQ(out.getSize(), 0u);
    // Unlike the fingerprint and the key id, having no attributes to write counts as success.
    EXPECT_TRUE(k.exportPemKeyAttributes(out, log));
    EXPECT_EQ(out.getSize(), 0u);
    StringBuffer a, b;
    EXPECT_FALSE(k.toRawHex(a, b, log));
    EXPECT_NE(log.text.find("Must be an Ed25519 or EC key to get as raw hex."), std::string::npos);
    // 4 is not among the type numbers the tables below use for loaded keys (1, 2, 3 and 5); the
    // refusal must leave the holder empty.
    EXPECT_FALSE(k.initNewKey(4));
    EXPECT_TRUE(k.isEmpty());

    // Copying from an empty holder fails but carries the bag attributes.
    _vmPublicKey other;
    other.m_bagAttributes.m_friendlyName.append("mine");
    EXPECT_FALSE(k.copyFromPubKey(other, log));
    EXPECT_NE(log.text.find("Not a recognized key type..."), std::string::npos);
    EXPECT_STREQ(k.m_bagAttributes.m_friendlyName.getString(), "mine");
}

// One key file, named relative to kVec. The pub flag both adds -pubin to the openssl commands and
// says that isPrivateKey must be false. The type is the number getKeyType returns: 1 for RSA, 2
// for DSA, 3 for EC, 5 for Ed25519.
struct DerCase {
    const char *file;
    const char *inform;
    bool pub;
    int type;
};

// Every unencrypted key file of the package in DER form, and the PEM private keys whose DER
// body the dispatch takes (decoded by openssl for the comparison).
TEST(KeyHolderTest, DerDispatchMatchesOpenssl)
{
    if (!haveTool("/usr/bin/openssl")) VM_SKIP(package) << "openssl missing";
    const DerCase cases[] = {
        {"DER_Serialization/dsa.1024.der", "DER", false, 2},
        {"DER_Serialization/dsa.2048.der", "DER", false, 2},
        {"DER_Serialization/dsa.3072.der", "DER", false, 2},
        {"DER_Serialization/dsa_public_key.der", "DER", true, 2},
        {"DER_Serialization/ec_private_key.der", "DER", false, 3},
        {"DER_Serialization/ec_public_key.der", "DER", true, 3},
        {"DER_Serialization/rsa_public_key.der", "DER", true, 1},
        {"DER_Serialization/testrsa.der", "DER", false, 1},
        {"DER_Serialization/unenc-dsa-pkcs8.der", "DER", false, 2},
        {"DER_Serialization/unenc-dsa-pkcs8.pub.der", "DER", true, 2},
        {"DER_Serialization/unenc-rsa-pkcs8.der", "DER", false, 1},
        {"DER_Serialization/unenc-rsa-pkcs8.pub.der", "DER", true, 1},
        {"PKCS8/rsa_pss_2048_pub.der", "DER", true, 1},
        {"Ed25519/ed25519-pkcs8.der", "DER", false, 5},
        {"Ed25519/ed25519-pub.der", "DER", true, 5},
    };
    // Counts the files that could be read, so that a machine without the vectors reports a skip
    // instead of a pass that checked nothing.
    int seen = 0;
    for (const DerCase &c : cases) {
        const std::string path = kVec + c.file;
        DataBuffer der;
        if (!readBin(path, der)) continue;
        ++seen;
        _vmPublicKey k;
        keytest::TextLog log;
        // ASSERT ends the whole test at the first file that does not load, since later queries on
        // that holder would mean nothing.
        ASSERT_TRUE(k.loadAnyDer(der, log)) << c.file << "\n" << log.text;
        EXPECT_EQ(k.getKeyType(), c.type) << c.file;
        EXPECT_EQ(k.isPrivateKey(), !c.pub) << c.file;
        // openssl's text names no size for Ed25519 keys.
        if (c.type != 5) {
            EXPECT_EQ(k.getBitLength(), opensslBits(path, c.inform, c.pub, "")) << c.file;
        }
        DataBuffer spki;
        ASSERT_TRUE(k.toPublicKeyDer(spki, log)) << c.file << "\n" << log.text;
        // For the PSS key the exported bytes are not compared with openssl's; its type, its bit
        // length and the success of the export are still checked.
        if (std::string(c.file).find("rsa_pss") == std::string::npos) {
            EXPECT_EQ(hexOf(spki), opensslSpkiHex(path, c.inform, c.pub, "")) << c.file;
        }
        StringBuffer id;
        EXPECT_TRUE(k.getVelmoraKeyId64(id, log)) << c.file;
        EXPECT_GT(id.getSize(), 0u);
    }
    if (seen == 0) VM_SKIP(package) << "cryptography vectors missing";
}

// A refused load has to name its reason in the log and leave the holder empty. The messages differ
// by stage: badOid is well enough formed to reach the OID lookup, while the other two are turned
// away for their structure.
TEST(KeyHolderTest, MalformedDerFailsWithReason)
{
    const unsigned char notSeq[] = {0x02, 0x01, 0x01};
    const unsigned char badOid[] = {0x30, 0x0b, 0x30, 0x06, 0x06, 0x04, 0x2a, 0x03, 0x04, 0x05, 0x03, 0x01, 0x00};
    const unsigned char threeInts[] = {0x30, 0x09, 0x02, 0x01, 0x07, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
    struct {
        const unsigned char *p;
        unsigned n;
        const char *msg;
    } cases[] = {
        {notSeq, sizeof notSeq, "Invalid ASN.1 for public/private key"},
        {badOid, sizeof badOid, "Unrecognized PKCS8 OID."},
        {threeInts, sizeof threeInts, "Invalid ASN.1 for public/private key"},
    };
    for (auto &c : cases) {
        DataBuffer der;
        der.append(c.p, c.n);
        _vmPublicKey k;
        keytest::TextLog log;
        EXPECT_FALSE(k.loadAnyDer(der, log));
        EXPECT_NE(log.text.find(c.msg), std::string::npos) << log.text;
        EXPECT_TRUE(k.isEmpty());
    }
    const char *bad[] = {"DER_Serialization/dsa_public_key_invalid_bit_string.der"};
    for (const char *f : bad) {
        DataBuffer der;
        // This file comes from the vector package and may be absent; the arrays above are checked
        // either way.
        if (!readBin(kVec + f, der)) continue;
        _vmPublicKey k;
        // Only the refusal matters for this file, so its message is not kept.
        LogNull log;
        EXPECT_FALSE(k.loadAnyDer(der, log)) << f;
    }
}

// The MD5 fingerprints equal ssh-keygen's for keys it generates in PEM form.
TEST(KeyHolderTest, FingerprintsMatchSshKeygen)
{
    // openssl is needed as well, because ssh-keygen writes PEM and loadAnyDer takes DER.
    if (!haveTool("/usr/bin/ssh-keygen") || !haveTool("/usr/bin/openssl")) VM_SKIP(package) << "ssh-keygen missing";
    const char *specs[] = {"-t rsa -b 2048", "-t ecdsa -b 256", "-t ecdsa -b 384", "-t ecdsa -b 521", "-t dsa"};
    for (const char *spec : specs) {
        tools::ScratchDir dir;
        const std::string key = dir.path() + "/k";
        std::string text, fp;
        // The empty -N passphrase leaves the key unencrypted, so the openssl conversion below can
        // run without a prompt.
        if (!tools::run(std::string("ssh-keygen -q ") + spec + " -m PEM -N '' -f '" + key + "' 2>/dev/null", text))
            continue;  // a key type this ssh-keygen no longer makes
        // MD5 has to be asked for, since current ssh-keygen prints SHA256 fingerprints by default.
        ASSERT_TRUE(tools::run("ssh-keygen -l -E md5 -f '" + key + ".pub'", fp)) << spec;
        ASSERT_TRUE(tools::run("openssl pkey -in '" + key + "' -outform DER -out '" + key + ".der' 2>/dev/null", text));
        DataBuffer der;
        ASSERT_TRUE(readBin(key + ".der", der));
        _vmPublicKey k;
        keytest::TextLog log;
        ASSERT_TRUE(k.loadAnyDer(der, log)) << spec << log.text;
        StringBuffer ours;
        ASSERT_TRUE(k.calc_fingerprint(ours, log)) << spec << log.text;
        // "2048 MD5:aa:bb:... comment (RSA)" against "ssh-rsa 2048 aa:bb:...".
        const std::string bits = fp.substr(0, fp.find(' '));
        const size_t m = fp.find("MD5:");
        ASSERT_NE(m, std::string::npos);
        // An MD5 digest is 16 bytes, printed as 32 hex digits with 15 colons between them: 47
        // characters. The 4 skips "MD5:".
        const std::string digest = fp.substr(m + 4, 47);
        const std::string o = ours.getString();
        // Comparing only the last 47 characters leaves out the key name and size that stand before
        // the digest in the holder's text.
        EXPECT_EQ(o.substr(o.size() - 47), digest) << spec;
        EXPECT_EQ(std::to_string(k.getBitLength()), bits) << spec;
    }
}

TEST(KeyHolderTest, Ed25519PairMustMatchAndReportsItsForm)
{
    unsigned char seed[32], pub[32];
    // A fixed seed keeps the test repeatable: 1, 8, 15 and so on up to 31 * 7 + 1 = 218, which
    // still fits a byte.
    for (int i = 0; i < 32; ++i) seed[i] = (unsigned char)(i * 7 + 1);
    velmora::_vmEd25519 ed;
    LogNull nolog;
    // The public half is derived from the seed here, so pub and seed are a true pair; it can be
    // read only after setPrivateSeed has run.
    ASSERT_TRUE(ed.setPrivateSeed(seed, false, nolog));
    memcpy(pub, ed.publicKey.getData2(), 32);

    _vmPublicKey k;
    ASSERT_TRUE(k.loadEd25519Public(pub, "c"));
    EXPECT_FALSE(k.isPrivateKey());
    EXPECT_EQ(k.getKeyType(), 5);
    EXPECT_EQ(k.getBitLength(), 256);
    // Loads over the public key already held, without clearing first; the holder must turn into a
    // private one.
    ASSERT_TRUE(k.loadEd25519(pub, seed, "comment"));
    EXPECT_TRUE(k.isPrivateKey());
    EXPECT_STREQ(k.m_keyComment.getString(), "comment");
    StringBuffer fp;
    ASSERT_TRUE(k.calc_fingerprint(fp, nolog));
    // Two blanks follow the name because no bit count stands between them, unlike "ssh-rsa 2048 ".
    // The name's 11 characters and the blanks make 13, and the 47 of the digest bring the total to
    // 60.
    EXPECT_EQ(std::string(fp.getString()).substr(0, 13), "ssh-ed25519  ");
    EXPECT_EQ(fp.getSize(), 13u + 47u);

    unsigned char other[32];
    memcpy(other, pub, 32);
    // One flipped bit is enough to make the public key no longer the one that belongs to the seed.
    other[5] ^= 1;
    EXPECT_FALSE(k.loadEd25519(other, seed, nullptr));
    // The holder had a valid key before this call, so a failed load also drops the earlier key.
    EXPECT_TRUE(k.isEmpty());
    EXPECT_FALSE(k.loadEd25519(nullptr, seed, nullptr));
}

// A copy takes the private part and the bag attributes along, while clearing removes the key alone
// and leaves the attributes in place.
TEST(KeyHolderTest, CopyAndClearKeepWhatTheyShould)
{
    DataBuffer der;
    if (!readBin(kVec + "DER_Serialization/ec_private_key.der", der)) VM_SKIP(package) << "vectors missing";
    _vmPublicKey a, b;
    LogNull log;
    ASSERT_TRUE(a.loadAnyDer(der, log));
    a.m_bagAttributes.m_friendlyName.append("bag");
    ASSERT_TRUE(b.copyFromPubKey(a, log));
    EXPECT_EQ(b.getKeyType(), 3);
    EXPECT_TRUE(b.isPrivateKey());
    StringBuffer ia, ib;
    ASSERT_TRUE(a.getVelmoraKeyId64(ia, log));
    ASSERT_TRUE(b.getVelmoraKeyId64(ib, log));
    // Equal ids show that both holders carry the same public key, not merely the same type.
    EXPECT_STREQ(ia.getString(), ib.getString());
    b.clearPublicKey();
    EXPECT_TRUE(b.isEmpty());
    EXPECT_STREQ(b.m_bagAttributes.m_friendlyName.getString(), "bag");
}

// A private key and the certificate carrying its public key give the same key id; the
// certificate reaches the holder through the hook the PKCS layer installs, so DSA works too.
TEST(KeyHolderTest, KeyIdEqualsTheCertificates)
{
    if (!haveTool("/usr/bin/openssl")) VM_SKIP(package) << "openssl missing";
    const char *algs[] = {"RSA -pkeyopt rsa_keygen_bits:2048", "EC -pkeyopt ec_paramgen_curve:P-256",
                          "ED25519", "DSA"};
    for (const char *alg : algs) {
        tools::ScratchDir dir;
        const std::string key = dir.path() + "/k.pem", cert = dir.path() + "/c.der", kder = dir.path() + "/k.der";
        std::string text;
        std::string gen = std::string("openssl genpkey -algorithm ") + alg + " -out '" + key + "'";
        // DSA keys are generated from a parameter file, so this case needs two openssl runs: first
        // the parameters, then the key made from them.
        if (std::string(alg) == "DSA")
            gen = "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out '" + dir.path() +
                  "/p.pem' && openssl genpkey -paramfile '" + dir.path() + "/p.pem' -out '" + key + "'";
        ASSERT_TRUE(tools::run(gen + " 2>/dev/null", text)) << alg;
        // The certificate is self-signed with the new key and therefore carries its public half;
        // -subj keeps openssl from asking for a name. The same command also rewrites the key as
        // DER for the holder.
        ASSERT_TRUE(tools::run("openssl req -new -x509 -key '" + key + "' -subj /CN=k -days 2 -outform DER -out '" +
                                   cert + "' 2>/dev/null && openssl pkey -in '" + key + "' -outform DER -out '" + kder +
                                   "'",
                               text))
            << alg;
        DataBuffer kd, cd;
        ASSERT_TRUE(readBin(kder, kd));
        ASSERT_TRUE(readBin(cert, cd));
        _vmPublicKey k;
        keytest::TextLog log;
        ASSERT_TRUE(velmora::pkcsLoadKeyHolder(k, kd, log)) << alg << log.text;
        EXPECT_TRUE(k.isPrivateKey());
        StringBuffer keyId, certId;
        ASSERT_TRUE(k.getVelmoraKeyId64(keyId, log));
        VelmoraX509 *x = VelmoraX509::createNewX509();
        ASSERT_NE(x, nullptr);
        // A reference is taken before the certificate is used and given back by decRefCount once
        // the id is in certId; x must not be touched after that.
        x->incRefCount();
        ASSERT_TRUE(x->loadX509Der(cd, log)) << log.text;
        // EXPECT rather than ASSERT, so that the release below still runs when no id comes back.
        EXPECT_TRUE(x->getVelmoraKeyId64(certId, log)) << alg << log.text;
        x->decRefCount();
        EXPECT_STREQ(keyId.getString(), certId.getString()) << alg;
    }
}

// The PEM container hands its first valid private key (encrypted PKCS#8 and traditional
// encrypted PEM too) and its public key to the holder.
TEST(KeyHolderTest, PemContainerFillsTheHolder)
{
    if (!haveTool("/usr/bin/openssl")) VM_SKIP(package) << "openssl missing";
    // The passphrase serves both the container and the openssl command that makes the expected
    // value. The pub flag chooses which getter is called and whether openssl gets -pubin.
    struct {
        const char *file;
        const char *pass;
        bool pub;
        int type;
    } cases[] = {
        {"PEM_Serialization/rsa_private_key.pem", "123456", false, 1},
        {"PEM_Serialization/dsa_private_key.pem", "123456", false, 2},
        {"PEM_Serialization/ec_private_key.pem", "123456", false, 3},
        {"PEM_Serialization/ec_private_key_encrypted.pem", "123456", false, 3},
        {"PEM_Serialization/rsa_public_key.pem", "", true, 1},
        {"PEM_Serialization/dsa_public_key.pem", "", true, 2},
        {"PEM_Serialization/ec_public_key.pem", "", true, 3},
        {"PKCS8/enc-rsa-pkcs8.pem", "foobar", false, 1},
        {"PKCS8/unenc-dsa-pkcs8.pem", "", false, 2},
        {"PKCS8/ec_private_key.pem", "", false, 3},
        {"Traditional_OpenSSL_Serialization/key1.pem", "123456", false, 1},
        {"Traditional_OpenSSL_Serialization/dsa.1024.pem", "", false, 2},
        {"Ed25519/ed25519-pkcs8-enc.pem", "password", false, 5},
    };
    int seen = 0;
    for (auto &c : cases) {
        const std::string path = kVec + c.file;
        std::string text;
        if (!readText(path, text)) continue;
        ++seen;
        ClsPem *pem = ClsPem::createNewCls();
        ASSERT_NE(pem, nullptr);
        XString t, pw;
        t.appendUtf8(text.c_str());
        pw.appendUtf8(c.pass);
        keytest::TextLog log;
        ASSERT_TRUE(pem->loadPem(t, pw, nullptr, log)) << c.file << "\n" << log.text;
        _vmPublicKey k;
        bool ok = c.pub ? pem->getFirstValidPublicKey(k, log) : pem->getFirstValidPrivateKey(k, log);
        // The container is released before the result is asserted, because a failing ASSERT
        // returns at once and would skip the release. The checks that follow use k alone, so the
        // holder must not depend on the container any more.
        pem->deleteSelf();
        ASSERT_TRUE(ok) << c.file << "\n" << log.text;
        EXPECT_EQ(k.getKeyType(), c.type) << c.file;
        EXPECT_EQ(k.isPrivateKey(), !c.pub) << c.file;
        DataBuffer spki;
        ASSERT_TRUE(k.toPublicKeyDer(spki, log)) << c.file;
        // openssl reads the same PEM file itself, so this confirms that the right key was taken
        // out of the container and not just one of the right type.
        EXPECT_EQ(hexOf(spki), opensslSpkiHex(path, "PEM", c.pub, c.pass)) << c.file;
    }
    if (seen == 0) VM_SKIP(package) << "cryptography vectors missing";
}
