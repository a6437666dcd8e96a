// BLAKE2b against RFC 7693 Appendix A and the empty-input digest, Argon2d, Argon2i and
// Argon2id against the test vectors of RFC 9106 section 5, and the parameter checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/VectorFile.h"
#include "crypto/Argon2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using velmora::_vmArgon2;
using velmora::_vmBlake2b;
using velmora::DataBuffer;

using vectors::toHex;

TEST(Argon2Test, Blake2bVectors)
{
    unsigned char out[64];
    // The third argument is the digest length in bytes, here 64, BLAKE2b's longest.
    ASSERT_TRUE(_vmBlake2b::hash("abc", 3, 64, out));
    EXPECT_EQ(toHex(out, 64), "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
    ASSERT_TRUE(_vmBlake2b::hash("", 0, 64, out));
    EXPECT_EQ(toHex(out, 64), "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
                            "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce");
    // Fed in pieces across the 128-byte block boundary: the same digest.
    std::string m(300, 'x');
    unsigned char one[32], pieces[32];
    ASSERT_TRUE(_vmBlake2b::hash(m.data(), m.size(), 32, one));
    _vmBlake2b b(32);
    b.update(m.data(), 128);
    // The first call fills exactly one block. BLAKE2b flags its last block while compressing it,
    // so a full block must wait until more input arrives; this single byte is that input. The
    // pieces add up to 128 + 1 + 171 = 300.
    b.update(m.data() + 128, 1);
    b.update(m.data() + 129, 171);
    b.final(pieces);
    EXPECT_EQ(toHex(one, 32), toHex(pieces, 32));
    // 65 is one byte over the longest digest.
    EXPECT_FALSE(_vmBlake2b::hash("", 0, 65, out));
}

TEST(Argon2Test, Rfc9106Vectors)
{
    unsigned char pwd[32], salt[16], secret[8], ad[12];
    memset(pwd, 1, sizeof(pwd));
    memset(salt, 2, sizeof(salt));
    memset(secret, 3, sizeof(secret));
    memset(ad, 4, sizeof(ad));
    struct {
        int type;
        const char *tag;
    } rows[] = {{_vmArgon2::kArgon2d, "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
                {_vmArgon2::kArgon2i, "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
                {_vmArgon2::kArgon2id, "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"}};
    velmora::LogNull log;
    for (auto &r : rows) {
        DataBuffer out;
        // The four numbers after the inputs are 3 passes, 32 KiB of memory, 4 lanes and a 32-byte
        // tag. 32 KiB is the least that 4 lanes allow (8 KiB a lane).
        ASSERT_TRUE(_vmArgon2::hash(r.type, pwd, 32, salt, 16, secret, 8, ad, 12, 3, 32, 4, 32, out, log));
        EXPECT_EQ(toHex(out.getData2(), out.getSize()), r.tag) << r.type;
    }
}

TEST(Argon2Test, ParameterChecks)
{
    velmora::LogNull log;
    DataBuffer out;
    const unsigned char p[1] = {'p'};
    // RFC 9106 numbers its types 0, 1 and 2, so 3 is refused.
    EXPECT_FALSE(_vmArgon2::hash(3, p, 1, p, 1, nullptr, 0, nullptr, 0, 1, 64, 1, 32, out, log));
    // Zero passes.
    EXPECT_FALSE(_vmArgon2::hash(2, p, 1, p, 1, nullptr, 0, nullptr, 0, 0, 64, 1, 32, out, log));
    // 4 lanes need at least 8 * 4 = 32 KiB, so 31 falls one short.
    EXPECT_FALSE(_vmArgon2::hash(2, p, 1, p, 1, nullptr, 0, nullptr, 0, 1, 31, 4, 32, out, log));
    // The shortest tag is 4 bytes.
    EXPECT_FALSE(_vmArgon2::hash(2, p, 1, p, 1, nullptr, 0, nullptr, 0, 1, 64, 1, 3, out, log));
    EXPECT_FALSE(_vmArgon2::hash(2, p, 1, p, 1, nullptr, 0, nullptr, 0, 1, _vmArgon2::maxMemoryKiB + 1, 1, 32, out, log));
    // Tags longer than 64 bytes use the long form of H'.
    ASSERT_TRUE(_vmArgon2::hash(2, p, 1, p, 1, nullptr, 0, nullptr, 0, 1, 64, 1, 80, out, log));
    // For 80 bytes H' emits the first 32 bytes of one 64-byte digest, then a last digest of 48: 32
    // + 48 = 80.
    EXPECT_EQ(out.getSize(), 80u);
}
