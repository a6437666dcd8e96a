// PBKDF1 and PBKDF2: RFC 6070 (HMAC-SHA-1) and published PBKDF2-HMAC-SHA-256 vectors, the fast
// pad-state path against the one-shot-HMAC reference, `openssl kdf` and python's hashlib as
// peers, and the length rules.
#include <gtest/gtest.h>

#include <cstring>

#include "CipherTestUtil.h"
#include "ToolRunner.h"
#include "crypto/DigestCommon.h"
#include "crypto/Hash.h"
#include "crypto/Pbkdf.h"
#include "common/TestSkip.h"

using namespace velmora;
using ct::Bytes;

namespace {

// Copies the byte vectors into DataBuffers and derives the key through the entry point that takes
// a hash name. The log is thrown away, so a caller that cares about failure passes ok; otherwise a
// failed call shows only in the bytes returned.
Bytes pbkdf2(const Bytes &pw, const Bytes &salt, int iter, int keyLen, const char *hash, bool *ok = nullptr)
{
    DataBuffer p, s, out;
    ct::set(p, pw);
    ct::set(s, salt);
    LogNull log;
    const bool r = Pkcs5::Pbkdf2_bin(p, hash, s, iter, keyLen, out, log);
    if (ok) *ok = r;
    return ct::bytes(out);
}

// strlen stops at the first NUL, so inputs with an embedded NUL, such as the "pass\0word" case
// below, are written out as Bytes instead.
Bytes str(const char *s) { return Bytes(s, s + strlen(s)); }

} // namespace

// The lengths cover cut and whole blocks: 25 bytes of SHA-1 take one 20-byte block and 5 bytes of
// a second, and 64 bytes of SHA-256 take exactly two 32-byte blocks.
TEST(Pbkdf2, Rfc6070AndSha256Vectors)
{
    struct Case {
        Bytes pw, salt;
        // len counts bytes, so dk holds twice as many hex digits: 40 digits for a length of 20.
        int iter, len;
        const char *hash, *dk;
    } cases[] = {
        {str("password"), str("salt"), 1, 20, "sha1", "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {str("password"), str("salt"), 2, 20, "sha1", "ea600e44311f192490414fa62d3027f05da0c066"},
        {str("password"), str("salt"), 4096, 20, "sha1", "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {str("passwordPASSWORDpassword"), str("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 4096, 25, "sha1",
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {Bytes{'p', 'a', 's', 's', 0, 'w', 'o', 'r', 'd'}, Bytes{'s', 'a', 0, 'l', 't'}, 4096, 16, "SHA-1",
         "56fa6aa75548099dcc37d7f03425e0c3"},
        {str("password"), str("salt"), 1, 32, "sha256",
         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {str("password"), str("salt"), 2, 32, "SHA-256",
         "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {str("password"), str("salt"), 4096, 32, "sha256",
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {str("passwd"), str("salt"), 1, 64, "sha256",
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {str("Password"), str("NaCl"), 80000, 64, "sha256",
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the expected
    // key in the message tells which case it was.
    for (const Case &c : cases) EXPECT_EQ(ct::toHex(pbkdf2(c.pw, c.salt, c.iter, c.len, c.hash)), c.dk) << c.dk;
}

TEST(Pbkdf2, Rfc6070File)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    int n = 0;
    for (const ct::Record &r : ct::load(ct::vec("KDF/rfc-6070-PBKDF2-SHA1.txt"))) {
        // at() throws when a record lacks the field, so a misread record fails the test instead of
        // running with a default.
        const long iter = strtol(r.f.at("ITERATIONS").c_str(), nullptr, 10);
        if (iter > 100000) continue;  // the 16777216-iteration case takes too long for a unit test
        // The file writes a NUL byte as the two characters \0.
        auto unescape = [](std::string v) {
            // Each pass turns two characters into one NUL byte and searches again from the start,
            // so the ten characters pass\0word become nine bytes. The loop ends because the
            // inserted byte is no backslash. The count-and-character constructor is needed since a
            // plain C string would end at the NUL.
            for (size_t i; (i = v.find("\\0")) != std::string::npos;) v.replace(i, 2, std::string(1, '\0'));
            return v;
        };
        const std::string pw = unescape(r.f.at("PASSWORD")), salt = unescape(r.f.at("SALT"));
        const long len = strtol(r.f.at("LENGTH").c_str(), nullptr, 10);
        // The iterator pairs carry the NUL bytes over; going through c_str() and strlen would cut
        // the input at the first one.
        EXPECT_EQ(ct::toHex(pbkdf2(Bytes(pw.begin(), pw.end()), Bytes(salt.begin(), salt.end()), (int)iter, (int)len,
                                   "sha1")),
                  r.f.at("DERIVED_KEY"));
        ++n;
    }
    // Without this count, a file that yields no records would pass with nothing compared.
    EXPECT_GE(n, 3);
}

// The pad-state path gives the bytes of the one-shot HMAC path for every hash it serves,
// long passwords (hashed first) and multi-block outputs included.
TEST(Pbkdf2, FastPathMatchesReference)
{
    // In the id numbering used by PeerCompareTest.cpp these are SHA-1, SHA-256, SHA-384, SHA-512,
    // MD5 and SHA3-256.
    for (int id : {1, 7, 2, 3, 5, 20}) {
        // HMAC uses a key of up to one block as it is and hashes a longer one first. 64/65 and
        // 128/129 straddle that limit for the hashes with 64-byte and 128-byte blocks; 300 is past
        // the 136-byte block of SHA3-256 as well.
        for (unsigned pwLen : {0u, 1u, 64u, 65u, 128u, 129u, 300u}) {
            // The salt length follows from the password length: 0, 1, 64 and 300 give 0, 1, 27 and
            // 4 bytes, so the empty password is also tried with an empty salt.
            const Bytes pw = ct::randomBytes(pwLen, pwLen + (unsigned)id), salt = ct::randomBytes(pwLen % 37, 5);
            // For SHA-1 these are a cut block, exactly one block, two blocks with 13 bytes used of
            // the second, and five whole blocks.
            for (unsigned keyLen : {1u, 20u, 33u, 100u}) {
                // Both buffers start as zeros, so two calls that wrote nothing would compare
                // equal; that is why the return values are asserted too.
                Bytes a(keyLen), b(keyLen);
                ASSERT_TRUE(Pkcs5::pbkdf2Raw(pw.data(), pwLen, salt.data(), (unsigned)salt.size(), 7, id, keyLen,
                                             a.data()));
                ASSERT_TRUE(Pkcs5::pbkdf2Reference(pw.data(), pwLen, salt.data(), (unsigned)salt.size(), 7, id,
                                                   keyLen, b.data()));
                ASSERT_EQ(a, b) << "hash " << id << " pw " << pwLen << " key " << keyLen;
            }
        }
    }
}

// SHA-1 derives all output blocks of a key together (as lanes of the SHA-extension kernel,
// two at a time): every key length from 1 to 101 bytes (one to six blocks, partial last
// blocks) and 1, 2 and 1000 iterations, with the extensions and without, against the
// reference.
TEST(Pbkdf2, Sha1BlocksTogetherMatchReference)
{
    for (bool portable : {false, true}) {
        digest::setPortableOnly(portable);
        for (unsigned iter : {1u, 2u, 1000u}) {
            const Bytes pw = ct::randomBytes(7 + iter % 5, iter), salt = ct::randomBytes(16, iter + 1);
            // At 1000 iterations the length moves in steps of 13 (1, 14, 27 and so on up to 92),
            // which keeps the slow case short and reaches five blocks. The six-block length 101 is
            // reached with 1 and 2 iterations.
            for (unsigned keyLen = 1; keyLen <= 101; keyLen += (iter == 1000 ? 13 : 1)) {
                Bytes a(keyLen), b(keyLen);
                ASSERT_TRUE(Pkcs5::pbkdf2Raw(pw.data(), (unsigned)pw.size(), salt.data(), 16, iter, 1, keyLen,
                                             a.data()));
                ASSERT_TRUE(Pkcs5::pbkdf2Reference(pw.data(), (unsigned)pw.size(), salt.data(), 16, iter, 1, keyLen,
                                                   b.data()));
                ASSERT_EQ(a, b) << "iter " << iter << " key " << keyLen << " portable " << portable;
            }
        }
    }
    // Put back so that tests running later in this process are not held to the portable code.
    digest::setPortableOnly(false);
}

TEST(Pbkdf2, MatchesOpensslKdfAndHashlib)
{
    const bool haveOpenssl = tools::executable("/usr/bin/openssl");
    const bool havePython = tools::executable("/usr/bin/python3");
    // The peers are used independently, so one of them is enough to run the test.
    if (!haveOpenssl && !havePython) VM_SKIP(package) << "no peer tools";
    struct H {
        // One hash name per program, since each has its own spelling.
        const char *ours, *openssl, *python;
    } hashes[] = {{"sha1", "SHA1", "sha1"}, {"sha256", "SHA256", "sha256"}, {"sha384", "SHA384", "sha384"},
                  {"sha512", "SHA512", "sha512"}, {"md5", "MD5", "md5"}};
    for (const H &h : hashes) {
        for (int iter : {1, 3, 1000}) {
            // For SHA-1 these lengths take one, three and seven blocks, for SHA-512 one, one and
            // three.
            for (int len : {16, 45, 130}) {
                // The password length runs from 2 (1000 % 50 + 16 % 7) to 7 (3 + 130 % 7), so the
                // hexpass option never gets an empty value.
                const Bytes pw = ct::randomBytes((size_t)(iter % 50 + len % 7), (uint32_t)(iter + len));
                const Bytes salt = ct::randomBytes(16, (uint32_t)len);
                const std::string ours = ct::toHex(pbkdf2(pw, salt, iter, len, h.ours));
                if (haveOpenssl) {
                    std::string out;
                    // Password and salt travel as hex because random bytes would not survive the
                    // shell command line.
                    const std::string cmd = "/usr/bin/openssl kdf -keylen " + std::to_string(len) +
                                            " -kdfopt digest:" + h.openssl + " -kdfopt hexpass:" + ct::toHex(pw) +
                                            " -kdfopt hexsalt:" + ct::toHex(salt) + " -kdfopt iter:" +
                                            std::to_string(iter) + " PBKDF2 2>/dev/null";
                    ASSERT_TRUE(tools::run(cmd, out)) << cmd;
                    std::string peer;
                    // openssl prints upper-case hex pairs split by colons; keeping just the hex
                    // digits in lower case turns 0C:60 into 0c60, the form of ours. The cast
                    // matters because isxdigit is undefined for negative char values.
                    for (char c : out)
                        if (isxdigit((unsigned char)c)) peer += (char)tolower(c);
                    EXPECT_EQ(ours, peer) << cmd;
                }
                if (havePython) {
                    std::string out;
                    // The Python code uses only single quotes inside, so the shell's double quotes
                    // around it stay intact.
                    const std::string cmd = "/usr/bin/python3 -c \"import hashlib;print(hashlib.pbkdf2_hmac('" +
                                            std::string(h.python) + "',bytes.fromhex('" + ct::toHex(pw) +
                                            "'),bytes.fromhex('" + ct::toHex(salt) + "')," + std::to_string(iter) +
                                            "," + std::to_string(len) + ").hex())\"";
                    ASSERT_TRUE(tools::run(cmd, out)) << cmd;
                    EXPECT_EQ(ours, ct::trim(out)) << cmd;
                }
            }
        }
    }
}

TEST(Pbkdf2, LengthsNamesAndCounts)
{
    // Starts false so that the check below proves the call reported success.
    bool ok = false;
    EXPECT_EQ(pbkdf2(str("pw"), str("salt"), 10, 25, "sha1", &ok).size(), 25u);
    EXPECT_TRUE(ok);
    // Iterations 0 and -5 act as 1.
    EXPECT_EQ(pbkdf2(str("password"), str("salt"), 0, 20, "sha1"), pbkdf2(str("password"), str("salt"), 1, 20, "sha1"));
    EXPECT_EQ(pbkdf2(str("password"), str("salt"), -5, 20, "sha1"), pbkdf2(str("password"), str("salt"), 1, 20, "sha1"));
    // Names are lenient; a blank name is SHA-1.
    EXPECT_EQ(pbkdf2(str("p"), str("s"), 2, 32, "SHA-256"), pbkdf2(str("p"), str("s"), 2, 32, "sha256"));
    EXPECT_EQ(pbkdf2(str("p"), str("s"), 2, 20, ""), pbkdf2(str("p"), str("s"), 2, 20, "sha1"));
    // Key length 0: empty; negative: error.
    EXPECT_TRUE(pbkdf2(str("p"), str("s"), 2, 0, "sha1", &ok).empty());
    // An empty result would also fit a failed call, so the flag is what tells length 0 from an
    // error.
    EXPECT_TRUE(ok);
    pbkdf2(str("p"), str("s"), 2, -1, "sha1", &ok);
    EXPECT_FALSE(ok);
    // A name without a hash algorithm is an error, not SHA-1.
    DataBuffer p, s, out;
    p.appendStr("p");
    s.appendStr("s");
    // The old content makes the size check below meaningful: a failed call has to clear the
    // output, not leave a stale key in it.
    out.appendStr("old");
    ct::CaptureLog log;
    EXPECT_FALSE(Pkcs5::Pbkdf2_bin(p, "whirlpool", s, 2, 20, out, log));
    EXPECT_TRUE(log.hasError("Unsupported hash algorithm for key derivation."));
    EXPECT_EQ(out.getSize(), 0u);
    // The string form equals the byte form.
    DataBuffer o2;
    LogNull nl;
    ASSERT_TRUE(Pkcs5::Pbkdf2("password", "sha1", s, 3, 20, o2, nl));
    EXPECT_EQ(ct::bytes(o2), pbkdf2(str("password"), str("s"), 3, 20, "sha1"));
    // the_F appends one block.
    DataBuffer f;
    // Block 1 of a 20-byte SHA-1 key is the whole key, so the result must equal the two-iteration
    // vector from the table above.
    ASSERT_TRUE(Pkcs5::the_F((const unsigned char *)"password", 8, (const unsigned char *)"salt", 4, 2, 1, 1, 20, f));
    EXPECT_EQ(ct::toHex(f), "ea600e44311f192490414fa62d3027f05da0c066");
}

TEST(Pbkdf1, DigestChainAndLengthLimit)
{
    DataBuffer salt, out;
    ct::set(salt, ct::hex("0102030405060708"));
    LogNull nl;
    // MD5, 3 iterations: MD5(MD5(MD5(pw || salt))).
    ASSERT_TRUE(Pkcs5::Pbkdf1("secret", "md5", salt, 3, 16, out, nl));
    // m becomes password followed by salt, the input of the first digest; the SHA-1 check further
    // down uses it again.
    Bytes m = str("secret");
    m.insert(m.end(), salt.getData2(), salt.getData2() + 8);
    unsigned char d[16];
    _vmHash::doHash(m.data(), (unsigned)m.size(), 5, d);
    // The first hash is already done, so two more rounds make three iterations. d is input and
    // output at once, so this relies on doHash accepting the same buffer for both.
    for (int i = 0; i < 2; ++i) _vmHash::doHash(d, 16, 5, d);
    EXPECT_EQ(ct::toHex(out), ct::toHex(d, 16));
    // Shorter keys are prefixes; iteration counts below 2 hash once.
    DataBuffer k8, once;
    ASSERT_TRUE(Pkcs5::Pbkdf1("secret", "md5", salt, 3, 8, k8, nl));
    EXPECT_EQ(ct::toHex(k8), ct::toHex(d, 8));
    ASSERT_TRUE(Pkcs5::Pbkdf1("secret", "sha1", salt, 0, 20, once, nl));
    unsigned char s1[20];
    // With the count of 0 raised to one hash, the key is the plain SHA-1 of m, and 20 bytes is the
    // longest key SHA-1 allows here.
    _vmHash::doHash(m.data(), (unsigned)m.size(), 1, s1);
    EXPECT_EQ(ct::toHex(once), ct::toHex(s1, 20));
    // A key longer than the digest fails instead of returning a short key.
    DataBuffer k40;
    ct::CaptureLog log;
    // MD5 yields 16 bytes and PBKDF1 has no further blocks to draw on, so 40 bytes cannot be met.
    EXPECT_FALSE(Pkcs5::Pbkdf1("secret", "md5", salt, 3, 40, k40, log));
    EXPECT_TRUE(log.hasError("PBKDF1 key length exceeds the hash output length."));
    EXPECT_EQ(k40.getSize(), 0u);
}
