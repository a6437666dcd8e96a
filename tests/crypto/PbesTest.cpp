// Password-based encryption schemes: PBES2 and PBES1 against `openssl pkcs8` (the encrypted
// PKCS#8 files it writes are decrypted and compared with the plain key), round trips, the AES
// key-wrap variant, the refusal of ciphers PBES1 does not define, and PBEWithMD5AndTripleDES
// against its definition computed with python3's hashlib and `openssl enc -des-ede3-cbc`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CipherTestUtil.h"
#include "ToolRunner.h"
#include "crypto/Pbkdf.h"
#include "crypto/SymCipher.h"
#include "common/TestSkip.h"

using namespace velmora;
using ct::Bytes;

namespace {

// The primitive values of a DER encoding in document order (octet strings and integers).
struct DerFields {
    // Filled across all nesting levels, so callers pick values by position: for PBES2 that is
    // salt, IV, then encrypted data.
    std::vector<Bytes> octets;
    // In the encrypted files read here the iteration count comes first, as the outer structure
    // carries no version number.
    std::vector<long> ints;
};

// Walks the elements in p[0..n) and calls itself for nested ones, appending to f as it goes. Empty
// input succeeds and adds nothing. On malformed input it returns false, but values found before
// that point stay in f.
bool walkDer(const unsigned char *p, size_t n, DerFields &f, int depth = 0)
{
    // Bounds the recursion, so deeply nested input ends in false instead of using up the stack.
    if (depth > 16) return false;
    size_t i = 0;
    while (i < n) {
        // An element needs at least a tag byte and a length byte.
        if (n - i < 2) return false;
        const unsigned char tag = p[i++];
        size_t len = p[i++];
        // With the high bit set, the low seven bits count the length bytes that follow: 82 01 2C
        // gives k = 2 and len = (1 << 8) | 0x2C = 300.
        if (len & 0x80) {
            const size_t k = len & 0x7F;
            // A count of 0 is the indefinite form, which DER does not allow. At most 3 length
            // bytes keeps len below 2^24, so the shifts cannot overflow.
            if (k == 0 || k > 3 || n - i < k) return false;
            len = 0;
            for (size_t j = 0; j < k; ++j) len = (len << 8) | p[i++];
        }
        // Comparing with the bytes left, rather than adding len to i, avoids any wraparound. It
        // also keeps the reads below inside the buffer.
        if (n - i < len) return false;
        // Bit 0x20 marks a constructed element such as a SEQUENCE, whose content is a list of
        // further elements.
        if (tag & 0x20) {
            if (!walkDer(p + i, len, f, depth + 1)) return false;
        } else if (tag == 0x04) {
            f.octets.emplace_back(p + i, p + i + len);
        } else if (tag == 0x02) {
            long v = 0;
            // Big-endian: the bytes 08 00 give (8 << 8) | 0 = 2048.
            for (size_t j = 0; j < len; ++j) v = (v << 8) | p[i + j];
            f.ints.push_back(v);
        }
        // Other primitive types, such as object identifiers and NULL, are stepped over without
        // being recorded.
        i += len;
    }
    return true;
}

const char *kOpenssl = "/usr/bin/openssl";

// Gives each test a new private key, stored in PEM for openssl to encrypt and kept in memory as
// plain PKCS#8 bytes for comparison.
class PkcsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tools::executable(kOpenssl)) VM_SKIP(package) << "openssl not installed";
        ASSERT_TRUE(dir.ok());
        key = dir.path() + "/key.pem";
        std::string out;
        ASSERT_TRUE(tools::run(std::string(kOpenssl) + " genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                                   key + " 2>/dev/null",
                               out));
        // Unencrypted PKCS#8 in DER is exactly the plaintext that the encrypted files hold, so
        // decrypted output can be compared byte for byte.
        ASSERT_TRUE(tools::run(std::string(kOpenssl) + " pkcs8 -topk8 -nocrypt -in " + key + " -outform DER -out " +
                                   dir.path() + "/plain.der 2>/dev/null",
                               out));
        // The file is read through cat, so plain takes the command's captured output as raw bytes,
        // zeros included.
        ASSERT_TRUE(tools::run("cat " + dir.path() + "/plain.der", out));
        plain.assign(out.begin(), out.end());
        ASSERT_GT(plain.size(), 50u);
    }
    // Encrypted PKCS#8 (DER) written by openssl with the given options; false when the options
    // are not supported by this openssl.
    bool encrypted(const std::string &opts, DerFields &f)
    {
        const std::string o = dir.path() + "/enc.der";
        std::string out;
        // Naming a provider on the command line stops openssl from loading its default one by
        // itself, so both are named. The key file and password are the same for every set of
        // options.
        if (!tools::run(std::string(kOpenssl) + " pkcs8 -topk8 -provider legacy -provider default -in " + key + " " +
                            opts + " -passout pass:" + password + " -outform DER -out " + o + " 2>/dev/null",
                        out))
            return false;
        if (!tools::run("cat " + o, out)) return false;
        // walkDer only appends, so results from an earlier call must be dropped first.
        f = DerFields();
        return walkDer((const unsigned char *)out.data(), out.size(), f);
    }
    tools::ScratchDir dir;
    std::string key;
    Bytes plain;
    // Pasted unquoted into a shell command, so it must not contain spaces or characters special to
    // the shell.
    const char *password = "s3cret-pw";
};

} // namespace

TEST_F(PkcsFiles, Pbes2DecryptsOpensslPkcs8)
{
    struct C {
        const char *opts;
        const char *hash;
        // Cipher 7 covers both DES forms, and keyBits tells them apart: 64 for single DES, 192 for
        // triple DES.
        int cipherId, keyBits;
        bool rc2;
    } cases[] = {
        {"-v2 aes-256-cbc -v2prf hmacWithSHA256", "sha256", 2, 256, false},
        {"-v2 aes-128-cbc -v2prf hmacWithSHA1", "sha1", 2, 128, false},
        {"-v2 aes-192-cbc -v2prf hmacWithSHA512", "sha512", 2, 192, false},
        {"-v2 des3 -v2prf hmacWithSHA384", "sha384", 7, 192, false},
        {"-v2 des-cbc -v2prf hmacWithSHA256", "sha256", 7, 64, false},
        {"-v2 rc2 -v2prf hmacWithSHA256", "sha256", 8, 128, true},
        {"-v2 aes-256-cbc -v2prf hmacWithSHA256 -iter 1", "sha256", 2, 256, false},
    };
    int ran = 0;
    for (const C &c : cases) {
        DerFields f;
        if (!encrypted(c.opts, f)) {
            // Recorded as a failure without ending the test, so the remaining option sets still
            // run.
            ADD_FAILURE() << "openssl pkcs8 " << c.opts << " failed";
            continue;
        }
        // octets: salt, IV, encrypted data; ints: iterations [, key length] [, RC2 version].
        ASSERT_EQ(f.octets.size(), 3u) << c.opts;
        // The decrypt call below reads ints[0] as the iteration count, so at least one integer
        // must be present.
        ASSERT_GE(f.ints.size(), 1u);
        DataBuffer salt, iv, in, out;
        ct::set(salt, f.octets[0]);
        ct::set(iv, f.octets[1]);
        ct::set(in, f.octets[2]);
        const int rc2Bits = c.rc2 ? 128 : 0;  // RC2 version 58 stands for 128 effective bits
        if (c.rc2) {
            // The RC2 version belongs to the cipher parameters, which follow the key derivation
            // parameters, so it is the last integer whether or not a key length was written.
            ASSERT_EQ(f.ints.back(), 58);
        }
        ct::CaptureLog log;
        ASSERT_TRUE(Pkcs5::Pbes2Decrypt(password, c.hash, c.cipherId, c.keyBits, rc2Bits, salt, (int)f.ints[0], iv, in,
                                        out, log))
            << c.opts << "\n"
            << log.all;
        EXPECT_EQ(ct::toHex(out), ct::toHex(plain)) << c.opts;
        // A wrong password is caught by the padding check (or yields garbage, never the key).
        DataBuffer bad;
        // The result is not required to be false. Random-looking plaintext ends in a valid padding
        // byte 01 about once in 256 tries, so a wrong password can pass the padding check; it must
        // then not produce the real key.
        const bool ok = Pkcs5::Pbes2Decrypt("wrong", c.hash, c.cipherId, c.keyBits, rc2Bits, salt, (int)f.ints[0], iv,
                                            in, bad, log);
        if (ok) {
            EXPECT_NE(ct::toHex(bad), ct::toHex(plain));
        }
        // Our encryption with the same parameters gives openssl's bytes.
        DataBuffer ptb, again;
        ct::set(ptb, plain);
        // Salt, IV and iteration count come from the file, which leaves nothing random and makes
        // the ciphertext reproducible.
        ASSERT_TRUE(Pkcs5::Pbes2Encrypt(password, c.hash, c.cipherId, c.keyBits, rc2Bits, salt, (int)f.ints[0], iv, ptb,
                                        again, log));
        EXPECT_EQ(ct::toHex(again), ct::toHex(f.octets[2])) << c.opts;
        ++ran;
    }
    // Equals the number of rows above and has to change with them.
    EXPECT_EQ(ran, 7);
}

TEST_F(PkcsFiles, Pbes1DecryptsOpensslPkcs8)
{
    struct C {
        const char *name;
        const char *hash;
        int cipherId;
    } cases[] = {{"PBE-MD5-DES", "md5", 7}, {"PBE-SHA1-DES", "sha1", 7}, {"PBE-MD5-RC2-64", "md5", 8},
                 {"PBE-SHA1-RC2-64", "sha1", 8}, {"PBE-MD2-DES", "md2", 7}};
    int ran = 0;
    for (const C &c : cases) {
        DerFields f;
        if (!encrypted(std::string("-v1 ") + c.name, f)) {
            // Only this scheme must work everywhere; the others may be missing from the installed
            // openssl and are then left out.
            if (std::string(c.name) == "PBE-MD5-DES") ADD_FAILURE() << "openssl pkcs8 -v1 PBE-MD5-DES failed";
            continue;  // MD2 and RC2 need the legacy provider
        }
        // PBES1 derives the IV from the password together with the key, so the file holds only the
        // salt and the encrypted data, with the iteration count as its single integer.
        ASSERT_EQ(f.octets.size(), 2u) << c.name;
        ASSERT_EQ(f.ints.size(), 1u);
        DataBuffer salt, in, out;
        ct::set(salt, f.octets[0]);
        ct::set(in, f.octets[1]);
        ct::CaptureLog log;
        ASSERT_TRUE(Pkcs5::Pbes1Decrypt(password, c.hash, c.cipherId, 64, salt, (int)f.ints[0], in, out, log))
            << c.name << "\n"
            << log.all;
        EXPECT_EQ(ct::toHex(out), ct::toHex(plain)) << c.name;
        DataBuffer ptb, again;
        ct::set(ptb, plain);
        // Encryption takes no key size argument, while decryption above is given 64.
        ASSERT_TRUE(Pkcs5::Pbes1Encrypt(password, c.hash, c.cipherId, salt, (int)f.ints[0], ptb, again, log));
        EXPECT_EQ(ct::toHex(again), ct::toHex(f.octets[1])) << c.name;
        ++ran;
    }
    // PBE-MD5-DES alone is not enough: at least one of the optional schemes has to have run too.
    EXPECT_GE(ran, 2);
}

TEST(Pbes, Pbes1RefusesOtherCiphers)
{
    DataBuffer salt, in, out;
    salt.append("12345678", 8);
    in.append("some private data", 17);
    // Old content, to show that a refused call empties the output buffer instead of leaving bytes
    // that could pass for a result.
    out.append("old", 3);
    // PBES1 is used here with DES (7) and RC2 (8) only; the list mixes other real ciphers, such as
    // AES (2), with numbers that name none.
    for (int id : {2, 3, 4, 6, 9, 12, 0, 777}) {
        ct::CaptureLog log;
        EXPECT_FALSE(Pkcs5::Pbes1Encrypt("pw", "md5", id, salt, 100, in, out, log)) << id;
        EXPECT_TRUE(log.hasError("Encryption algorithm ID is invalid for PBES1 encrypt")) << id;
        EXPECT_EQ(out.getSize(), 0u);
        // A separate log, so the decrypt message cannot be confused with what the encrypt call
        // logged.
        ct::CaptureLog dlog;
        EXPECT_FALSE(Pkcs5::Pbes1Decrypt("pw", "md5", id, 64, salt, 100, in, out, dlog)) << id;
        EXPECT_TRUE(dlog.hasError("Encryption algorithm ID is invalid for PBES1 decrypt")) << id;
    }
}

TEST(Pbes, Pbes2RoundTripsKeyWrapAndErrors)
{
    DataBuffer salt, iv, in, enc, dec;
    salt.append("saltsaltsalt", 12);
    // The IV has 16 bytes although Blowfish, DES and RC2 work on 8-byte blocks, so the calls must
    // accept one longer than the cipher needs.
    const Bytes ivb = ct::randomBytes(16, 1), pt = ct::randomBytes(100, 2);
    ct::set(iv, ivb);
    ct::set(in, pt);
    ct::CaptureLog log;
    for (int id : {2, 4, 6, 7, 8}) {
        // Triple DES takes 192 bits; 128 suits the other four.
        const int bits = id == 7 ? 192 : 128;
        ASSERT_TRUE(Pkcs5::Pbes2Encrypt("pw", "sha256", id, bits, 128, salt, 10, iv, in, enc, log)) << id;
        ASSERT_TRUE(Pkcs5::Pbes2Decrypt("pw", "sha256", id, bits, 128, salt, 10, iv, enc, dec, log)) << id;
        // enc and dec are reused for every cipher without being cleared, so this holds only if
        // each call replaces its output.
        EXPECT_EQ(ct::bytes(dec), pt) << id;
    }
    // 333: AES key wrap under the PBKDF2 key; the IV is not used.
    DataBuffer keyData, wrapped, unwrapped, kek, direct;
    ct::set(keyData, ct::randomBytes(32, 3));
    ASSERT_TRUE(Pkcs5::Pbes2Encrypt("pw", "sha1", 333, 256, 0, salt, 1000, iv, keyData, wrapped, log));
    // Key wrap adds one 8-byte block: 32 + 8 = 40.
    EXPECT_EQ(wrapped.getSize(), 40u);
    // Repeats the derivation by hand. Pbkdf2 takes the key length in bytes, so 32 here matches the
    // 256 bits given to Pbes2Encrypt.
    ASSERT_TRUE(Pkcs5::Pbkdf2("pw", "sha1", salt, 1000, 32, kek, log));
    ASSERT_TRUE(_vmCrypt::aesKeyWrap(kek, keyData, direct, log));
    EXPECT_EQ(ct::toHex(wrapped), ct::toHex(direct));
    ASSERT_TRUE(Pkcs5::Pbes2Decrypt("pw", "sha1", 333, 256, 0, salt, 1000, iv, wrapped, unwrapped, log));
    EXPECT_EQ(ct::toHex(unwrapped), ct::toHex(keyData));
    // Unlike the padded ciphers, key wrap has a built-in integrity check, so a wrong password is
    // expected to fail outright.
    EXPECT_FALSE(Pkcs5::Pbes2Decrypt("wrong", "sha1", 333, 256, 0, salt, 1000, iv, wrapped, unwrapped, log));
    // The buffer held the correct key from the call before; a failure must not leave it there.
    EXPECT_EQ(unwrapped.getSize(), 0u);
    // Identifiers without a cipher, and the pass-through cipher, are refused.
    for (int id : {0, 1, 5, 13}) {
        ct::CaptureLog l;
        // Makes sure the buffer is not empty before the refusal that has to clear it.
        enc.append("x", 1);
        EXPECT_FALSE(Pkcs5::Pbes2Encrypt("pw", "sha256", id, 128, 0, salt, 10, iv, in, enc, l)) << id;
        EXPECT_TRUE(l.hasError("Encryption algorithm ID is invalid for PBES2 encrypt")) << id;
        EXPECT_EQ(enc.getSize(), 0u);
        EXPECT_FALSE(Pkcs5::Pbes2Decrypt("pw", "sha256", id, 128, 0, salt, 10, iv, in, dec, l));
        EXPECT_TRUE(l.hasError("Encryption algorithm ID is invalid for PBES2 decrypt")) << id;
    }
    ct::CaptureLog l;
    // A key size of 0 is refused even for AES, a cipher that is otherwise accepted.
    EXPECT_FALSE(Pkcs5::Pbes2Encrypt("pw", "sha256", 2, 0, 0, salt, 10, iv, in, enc, l));
}

namespace {

// The scheme's key and IV computed by python3's hashlib from its definition.
bool pythonPbeMd5TripleDes(const std::string &password, const Bytes &salt, int iterations, Bytes &keyIv)
{
    // Each 4-byte salt half is hashed with the password n times, giving 16 bytes per half. Equal
    // halves are first rearranged: with 01 02 03 04 twice, s[0] = 04, s[1] = 01, s[2] = 02 and
    // s[3] stays 04, so the first half becomes 04 01 02 04. The original bytes are copied to o
    // first, because s is overwritten step by step.
    std::string script = "import hashlib,sys\n"
                         "pw=bytes.fromhex(sys.argv[1]);s=bytearray(bytes.fromhex(sys.argv[2]));n=int(sys.argv[3])\n"
                         "if s[0:4]==s[4:8]:\n"
                         "  o=bytes(s); s[0]=o[3]; s[1]=o[0]; s[2]=o[1]\n"
                         "out=b''\n"
                         "for h in (bytes(s[0:4]),bytes(s[4:8])):\n"
                         "  d=h\n"
                         "  for i in range(n): d=hashlib.md5(d+pw).digest()\n"
                         "  out+=d\n"
                         "print(out.hex())\n";
    tools::ScratchDir dir;
    if (!dir.ok() || !tools::writeText(dir.path() + "/p.py", script)) return false;
    std::string out;
    const Bytes pw(password.begin(), password.end());
    // Password and salt travel as hex, so the space in the password cannot split the argument.
    if (!tools::run("/usr/bin/python3 " + dir.path() + "/p.py " + ct::toHex(pw) + " " + ct::toHex(salt) + " " +
                        std::to_string(iterations),
                    out))
        return false;
    keyIv = ct::hex(out);
    // Two MD5 digests of 16 bytes: the first 24 bytes are the triple DES key and the last 8 the
    // IV.
    return keyIv.size() == 32;
}

} // namespace

TEST(Pbes, PbeWithMd5AndTripleDesMatchesItsDefinition)
{
    if (!tools::executable("/usr/bin/python3") || !tools::executable("/usr/bin/openssl"))
        VM_SKIP(package) << "python3 or openssl not installed";
    const Bytes pt = ct::randomBytes(77, 5);
    struct C {
        const char *salt;
        int iterations;
    } cases[] = {{"0102030405060708", 20}, {"a1b2c3d4a1b2c3d4", 20}, {"deadbeefcafef00d", 1}, {"0000000000000000", 7}};
    // The second and fourth salts have equal halves. For the all-zero one the rearrangement
    // changes nothing; the second one shows its effect.
    for (const C &c : cases) {
        const Bytes salt = ct::hex(c.salt);
        Bytes keyIv;
        ASSERT_TRUE(pythonPbeMd5TripleDes("jceks pw", salt, c.iterations, keyIv));
        // openssl enc with the derived key and IV.
        tools::ScratchDir dir;
        ASSERT_TRUE(tools::writeFile(dir.path() + "/in", pt.data(), pt.size()));
        std::string peer, ignored;
        // Splits the 32 derived bytes into key and IV for openssl, which pads the 77-byte input to
        // 80 bytes.
        ASSERT_TRUE(tools::run("/usr/bin/openssl enc -des-ede3-cbc -K " + ct::toHex(Bytes(keyIv.begin(), keyIv.begin() + 24)) +
                                   " -iv " + ct::toHex(Bytes(keyIv.begin() + 24, keyIv.end())) + " -in " + dir.path() +
                                   "/in -out " + dir.path() + "/out 2>/dev/null",
                               ignored));
        ASSERT_TRUE(tools::run("cat " + dir.path() + "/out", peer));
        DataBuffer s, in, out, back;
        ct::set(s, salt);
        ct::set(in, pt);
        ct::CaptureLog log;
        ASSERT_TRUE(Pkcs5::PBEWithMD5AndTripleDES_crypt(true, "jceks pw", s, c.iterations, in, out, log));
        // Equality covers the padding block as well as the derived key and IV.
        EXPECT_EQ(ct::toHex(out), ct::toHex((const unsigned char *)peer.data(), peer.size())) << c.salt;
        // The first argument chooses the direction: true encrypts, false decrypts.
        ASSERT_TRUE(Pkcs5::PBEWithMD5AndTripleDES_crypt(false, "jceks pw", s, c.iterations, out, back, log));
        EXPECT_EQ(ct::bytes(back), pt);
    }
}

TEST(Pbes, PbeWithMd5AndTripleDesSaltRules)
{
    DataBuffer salt, in, out;
    in.append("data", 4);
    // One byte short of the required 8; together with the stale output it checks the refusal, its
    // message and the clearing.
    salt.append("1234567", 7);
    ct::CaptureLog log;
    out.append("stale", 5);
    EXPECT_FALSE(Pkcs5::PBEWithMD5AndTripleDES_crypt(true, "pw", salt, 20, in, out, log));
    EXPECT_TRUE(log.hasError("Salt must be 8 bytes."));
    EXPECT_EQ(out.getSize(), 0u);
    // Equal halves are rearranged: a different key from the same salt with its first half
    // reversed.
    DataBuffer eq, rev, a, b;
    eq.append("\x01\x02\x03\x04\x01\x02\x03\x04", 8);
    rev.append("\x04\x03\x02\x01\x01\x02\x03\x04", 8);
    ASSERT_TRUE(Pkcs5::PBEWithMD5AndTripleDES_crypt(true, "pw", eq, 20, in, a, log));
    ASSERT_TRUE(Pkcs5::PBEWithMD5AndTripleDES_crypt(true, "pw", rev, 20, in, b, log));
    // Rules out a plain reversal of the first half, which would turn 01 02 03 04 into 04 03 02 01.
    EXPECT_NE(ct::toHex(a), ct::toHex(b));
    // The Java form of the rearranged salt: 04 01 02 04 | 01 02 03 04.
    DataBuffer java, c;
    java.append("\x04\x01\x02\x04\x01\x02\x03\x04", 8);
    ASSERT_TRUE(Pkcs5::PBEWithMD5AndTripleDES_crypt(true, "pw", java, 20, in, c, log));
    // The halves of this salt differ, so it is used unchanged and must match what the equal-halves
    // salt was turned into.
    EXPECT_EQ(ct::toHex(a), ct::toHex(c));
    // An iteration count of 0 is refused even when the salt is valid.
    EXPECT_FALSE(Pkcs5::PBEWithMD5AndTripleDES_crypt(true, "pw", java, 0, in, c, log));
}
