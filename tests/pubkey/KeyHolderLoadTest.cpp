// Key loading by sniffing: every key file of the vector package's serialization directories
// loads through loadAnyOptionalPw (with the package's passwords) to the public key openssl
// derives from the same file; the malformed ones fail; and the rules of the sniffers.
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
#include "pubkey/EccKey.h"
#include "pubkey/PublicKey.h"
#include "common/TestSkip.h"

using velmora::_vmPublicKey;
using velmora::DataBuffer;
using velmora::LogNull;
using velmora::StringBuffer;
using velmora::XString;

namespace {

using keyholdertest::hexOf;
using keyholdertest::readBin;
using keyholdertest::readText;

// Loads key files of the cryptography vector package with the key holder and compares the public
// key DER with the one the openssl command derives from the same file. The kLoads table drives
// this: each row gives a file below this directory, its password and its kind, and opensslSpki
// supplies the expected hex. A second table lists inputs that must be refused. The last test
// builds nearly all its inputs in memory and pins down how content without a declared format is
// classified.
const std::string kVec = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/";



// One row of a table of key files. The same row feeds both the key holder and the openssl command
// line, so the two see the same file and password.
struct LoadCase {
    const char *file;
    // An empty string means the file is not encrypted; the load test then also tries
    // loadAnyFormat, which takes no password.
    const char *pass;
    // True for a file that holds only a public key. The tests pass its negation as the first
    // argument of the loaders, and openssl gets -pubin for it.
    bool pub;
};

// Keys that load, with the passwords the package's own tests use.
const LoadCase kLoads[] = {
    {"Traditional_OpenSSL_Serialization/dsa.1024.pem", "", false},
    {"Traditional_OpenSSL_Serialization/dsa.2048.pem", "", false},
    {"Traditional_OpenSSL_Serialization/dsa.3072.pem", "", false},
    {"Traditional_OpenSSL_Serialization/key1.pem", "123456", false},
    {"Traditional_OpenSSL_Serialization/testrsa-encrypted.pem", "password", false},
    {"Traditional_OpenSSL_Serialization/testrsa.pem", "", false},
    {"PKCS8/ec_private_key.pem", "", false},
    {"PKCS8/ec_private_key_encrypted.pem", "123456", false},
    {"PKCS8/enc-rsa-pkcs8.pem", "foobar", false},
    {"PKCS8/pkcs12_s2k_pem-X_9607.pem", "123456", false},
    {"PKCS8/pkcs12_s2k_pem-X_9671.pem", "123456", false},
    {"PKCS8/pkcs12_s2k_pem-X_9925.pem", "123456", false},
    {"PKCS8/pkcs12_s2k_pem-X_9926.pem", "123456", false},
    {"PKCS8/pkcs12_s2k_pem-X_9927.pem", "123456", false},
    {"PKCS8/pkcs12_s2k_pem-X_9928.pem", "123456", false},
    {"PKCS8/pkcs12_s2k_pem-X_9929.pem", "123456", false},
    {"PKCS8/pkcs12_s2k_pem-X_9930.pem", "123456", false},
    {"PKCS8/pkcs12_s2k_pem-X_9931.pem", "123456", false},
    {"PKCS8/pkcs12_s2k_pem-X_9932.pem", "123456", false},
    {"PKCS8/private.pem", "", false},
    {"PKCS8/unenc-dsa-pkcs8.pem", "", false},
    {"PKCS8/unenc-dsa-pkcs8.pub.pem", "", true},
    {"PKCS8/unenc-rsa-pkcs8.pem", "", false},
    {"PKCS8/unenc-rsa-pkcs8.pub.pem", "", true},
    {"DER_Serialization/dsa.1024.der", "", false},
    {"DER_Serialization/dsa_public_key.der", "", true},
    {"DER_Serialization/ec_private_key.der", "", false},
    {"DER_Serialization/ec_private_key_encrypted.der", "123456", false},
    {"DER_Serialization/ec_public_key.der", "", true},
    {"DER_Serialization/enc-rsa-pkcs8.der", "foobar", false},
    {"DER_Serialization/rsa_public_key.der", "", true},
    {"DER_Serialization/testrsa.der", "", false},
    {"DER_Serialization/unenc-rsa-pkcs8.der", "", false},
    {"PEM_Serialization/dsa_4096.pem", "", false},
    {"PEM_Serialization/dsa_private_key.pem", "123456", false},
    {"PEM_Serialization/dsa_public_key.pem", "", true},
    {"PEM_Serialization/ec_private_key.pem", "", false},
    {"PEM_Serialization/ec_private_key_encrypted.pem", "123456", false},
    {"PEM_Serialization/ec_public_key.pem", "", true},
    {"PEM_Serialization/rsa_private_key.pem", "123456", false},
    {"PEM_Serialization/rsa_public_key.pem", "", true},
    {"Ed25519/ed25519-pkcs8-enc.pem", "password", false},
    {"Ed25519/ed25519-pkcs8-enc.der", "password", false},
    {"Ed25519/ed25519-pkcs8.pem", "", false},
    {"Ed25519/ed25519-pub.pem", "", true},
};

// Returns the hex of the SubjectPublicKeyInfo DER that openssl writes for the key at path, or an
// empty string when the command fails or its output cannot be read. The caller compares this with
// the hex of a key that did load, so an openssl failure shows up there as a mismatch.
std::string opensslSpki(const std::string &path, bool pub, const std::string &pass)
{
    tools::ScratchDir dir;
    const std::string out = dir.path() + "/spki.der";
    // The encoding is taken from the last four characters of the name: ec_public_key.der gives
    // DER, and everything else is read as PEM.
    const std::string inform = path.size() > 4 && path.substr(path.size() - 4) == ".der" ? "DER" : "PEM";
    // Path and password stand inside single quotes for the shell, so a table row must not contain
    // a single quote. The DER goes to a file because it is binary, not to the captured text.
    std::string cmd = "openssl pkey -inform " + inform + " -in '" + path + "' -pubout -outform DER -out '" + out +
                      "' -passin 'pass:" + pass + "'";
    // Without this flag openssl expects a private key in the input and fails on a public one.
    if (pub) cmd += " -pubin";
    std::string text;
    DataBuffer der;
    if (!tools::run(cmd + " 2>/dev/null", text) || !readBin(out, der)) return "";
    return hexOf(der);
}

} // namespace

// For each row of kLoads the file is loaded, its kind is checked, and its public DER is compared
// as hex with the result of opensslSpki. Rows whose file is absent are passed over, so the test
// works with a package that holds only some of them.
TEST(KeyHolderLoadTest, VectorKeysLoadToOpensslsNumbers)
{
    if (!tools::executable("/usr/bin/openssl")) VM_SKIP(package) << "openssl missing";
    int seen = 0;
    for (const LoadCase &c : kLoads) {
        const std::string path = kVec + c.file;
        DataBuffer data;
        if (!readBin(path, data)) continue;
        ++seen;
        _vmPublicKey k;
        XString pw;
        pw.appendUtf8(c.pass);
        keytest::TextLog log;
        // A load failure ends the whole test, not just this row, because the checks after it need
        // a loaded key. The log text in the message tells which step refused the file.
        ASSERT_TRUE(k.loadAnyOptionalPw(!c.pub, data, pw, log)) << c.file << "\n" << log.text;
        EXPECT_EQ(k.isPrivateKey(), !c.pub) << c.file;
        DataBuffer spki;
        ASSERT_TRUE(k.toPublicKeyDer(spki, log)) << c.file;
        const std::string ours = hexOf(spki), theirs = opensslSpki(path, c.pub, c.pass);
        if (std::string(c.file) == "PKCS8/private.pem") {
            // openssl keeps the explicit curve parameters; we name the curve. Same point.
            ASSERT_GT(ours.size(), 194u);
            // 194 hex digits are 97 bytes, the length of an uncompressed point on a 384-bit curve:
            // one prefix byte and two coordinates of 48 bytes. The point ends the structure, so
            // comparing the tails leaves out the differing curve parameters in front of it. The
            // size check above keeps the subtraction on ours from wrapping.
            EXPECT_EQ(theirs.substr(theirs.size() - 194), ours.substr(ours.size() - 194)) << c.file;
        } else {
            EXPECT_EQ(ours, theirs) << c.file;
        }
        // Without a password the unencrypted ones load through loadAnyFormat as well.
        if (!*c.pass) {
            _vmPublicKey k2;
            EXPECT_TRUE(k2.loadAnyFormat(!c.pub, data, log)) << c.file << "\n" << log.text;
        }
    }
    // Reached with zero only if no file could be read. Skipping then keeps a run that compared
    // nothing from counting as a pass.
    if (seen == 0) VM_SKIP(package) << "cryptography vectors missing";
}

TEST(KeyHolderLoadTest, MalformedAndWrongPasswordFail)
{
    // The first four rows are refused for their content. The last two are sound files that also
    // stand in kLoads, where they load with "foobar" and "123456"; here only the password differs,
    // so the refusal comes from decryption.
    const LoadCase bad[] = {
        {"PKCS8/bad-encryption-oid.pem", "password", false},
        {"PKCS8/bad-oid-dsa-key.pem", "", false},
        {"PEM_Serialization/dsaparam.pem", "", false},
        {"DER_Serialization/dsa_public_key_invalid_bit_string.der", "", true},
        {"PKCS8/enc-rsa-pkcs8.pem", "wrong", false},
        {"PEM_Serialization/rsa_private_key.pem", "wrong", false},
    };
    for (const LoadCase &c : bad) {
        DataBuffer data;
        if (!readBin(kVec + c.file, data)) continue;
        _vmPublicKey k;
        XString pw;
        pw.appendUtf8(c.pass);
        LogNull log;
        EXPECT_FALSE(k.loadAnyOptionalPw(!c.pub, data, pw, log)) << c.file;
    }
}

// Each block gives one kind of untyped input to the loader concerned and checks how it was
// classified. Most blocks share the key object k, so a loader must also cope with an object that
// was used before.
TEST(KeyHolderLoadTest, SniffingRules)
{
    LogNull log;
    // Base64 of a 65-byte uncompressed P-256 point loads as an EC public key.
    DataBuffer der;
    ASSERT_TRUE(readBin(kVec + "DER_Serialization/ec_public_key.der", der) || true);
    // The point block runs only when the vector file was read; the other rules need no package and
    // are checked regardless.
    if (der.getSize() > 65) {
        DataBuffer point;
        // The point is the last field of the public key structure. For P-256 that structure
        // usually takes 91 bytes, so the copy starts at byte 26 with the prefix byte and runs
        // through both 32-byte coordinates.
        point.append(der.getData2() + der.getSize() - 65, 65);
        StringBuffer b64;
        b64.appendBase64(point.getData2(), point.getSize());
        XString t;
        t.appendUtf8(b64.getString());
        _vmPublicKey k;
        ASSERT_TRUE(k.loadAnyString(false, t, log));
        // 3 is the type number of EC keys, as opposed to 1 for RSA, 2 for DSA and 5 for Ed25519.
        EXPECT_EQ(k.getKeyType(), 3);
    }
    // A JWK of kty oct fails; XML with a prefixed lower-case root loads by its tag.
    _vmPublicKey k;
    StringBuffer oct;
    oct.append("{\"kty\":\"oct\",\"k\":\"AAAA\"}");
    EXPECT_FALSE(k.loadAnyJwk(oct, log));
    keytest::TextLog tl;
    StringBuffer xml;
    xml.append("<x:rsakeyvalue xmlns:x=\"urn:x\"><Modulus>AQAB</Modulus><Exponent>AQAB</Exponent></x:rsakeyvalue>");
    // The result is ignored on purpose of the check below: what counts is only that the root tag
    // was recognized, which shows in the log as the absence of the message for unknown XML.
    k.loadAnyXml(xml, tl);
    EXPECT_EQ(tl.text.find("Unrecognized key XML."), std::string::npos) << tl.text;
    // An unknown root logs the size of the text, never the text.
    keytest::TextLog tl2;
    StringBuffer other;
    other.append("<Secret>private bytes</Secret>");
    EXPECT_FALSE(k.loadAnyXml(other, tl2));
    EXPECT_NE(tl2.text.find("Unrecognized key XML."), std::string::npos);
    // Text is never a file path.
    XString path;
    path.appendUtf8((kVec + "PEM_Serialization/ec_public_key.pem").c_str());
    // The path names a PEM that loads when its contents are given, so a loader that opened the
    // file would succeed here where the package is installed.
    EXPECT_FALSE(k.loadAnyString(false, path, log));
    // 32 bytes are a raw EC private key: secp256k1 for "Bitcoin", secp256r1 otherwise.
    DataBuffer raw;
    // The bytes run from 1 to 32. Read as a big-endian number this is nonzero and below the order
    // of both curves, so it is a valid private scalar for either one.
    for (int i = 0; i < 32; ++i) raw.appendChar((char)(i + 1));
    // The password argument acts as a curve selector for raw keys here, as there is nothing to
    // decrypt.
    XString btc, none;
    btc.appendUtf8("Bitcoin");
    ASSERT_TRUE(k.loadAnyDerPw(raw, btc, log));
    StringBuffer oid;
    k.getEccKey_careful()->getCurveOid(oid);
    EXPECT_STREQ(oid.getString(), "1.3.132.0.10");
    ASSERT_TRUE(k.loadAnyDerPw(raw, none, log));
    // oid still holds the secp256k1 value from above. The exact comparison passes only if
    // getCurveOid replaces the old text instead of appending to it.
    k.getEccKey_careful()->getCurveOid(oid);
    EXPECT_STREQ(oid.getString(), "1.2.840.10045.3.1.7");
    // The DEK-Info key derivation needs 8 IV bytes.
    DataBuffer key, iv;
    // Seven bytes are one short of the minimum, so this tests the boundary itself. The password
    // passed below is not empty, which leaves the IV as the reason for the refusal.
    iv.append("1234567", 7);
    keytest::TextLog tl3;
    EXPECT_FALSE(_vmPublicKey::openSshPasswordToSecretKey(btc, key, iv, tl3));
    EXPECT_NE(tl3.text.find("No IV found in DEK-Info header."), std::string::npos);
}
