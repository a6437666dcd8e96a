// HMAC: the RFC 2202, RFC 4231 and RFC 2286 test cases through every entry point, the block
// size boundaries, the truncated SHA-1-96 form, pieces, and bad input.
#include <gtest/gtest.h>

#include <random>

#include "common/VectorFile.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "foundation/DataBuffer.h"

using namespace velmora;
using Bytes = std::vector<unsigned char>;

namespace {

// Runs HMAC against published vectors and against its own definition, through the raw-pointer,
// DataBuffer and pieces entry points. Each RfcSet row names a vector file, a hash identifier and
// optionally a dedicated function; the parameterized test loads the file and demands the same tag
// from every route. The remaining tests cover what the files leave open: truncated tags, key
// lengths around the block size, empty input, appending to a filled buffer, and refused arguments.
struct RfcSet {
    const char *file;
    int id;
    bool (*fixed)(const unsigned char *, int, const unsigned char *, int, unsigned char *); // key first
};

class HmacRfc : public ::testing::TestWithParam<RfcSet> {};

TEST_P(HmacRfc, TestCases)
{
    const auto records = vectors::load(vectors::dataPath(GetParam().file));
    // An empty record list has to fail here, since the loop below would otherwise check nothing.
    ASSERT_FALSE(records.empty());
    const int id = GetParam().id;
    int n = 0;
    for (const auto &r : records) {
        // Records without an expected tag are passed over and do not count towards the minimum at
        // the end.
        if (!r.has("MD")) continue;
        const Bytes key = vectors::fromHex(r.get("Key"));
        const Bytes msg = vectors::message(r);
        const std::string expect = r.get("MD");
        unsigned char tag[64];
        memset(tag, 0, sizeof(tag));
        ASSERT_TRUE(Hmac::doHMAC(msg.data(), (int)msg.size(), key.data(), (int)key.size(), id, tag));
        // Two hex digits make one byte, so 40 digits compare 20 bytes; the rest of the 64-byte
        // array is ignored.
        EXPECT_EQ(vectors::toHex(tag, expect.size() / 2), expect) << GetParam().file << " case " << n;
        // The RIPEMD-160 row has no dedicated function and skips this step. The dedicated
        // functions take the key before the message, the reverse of doHMAC, and swapped arguments
        // would still compile.
        if (GetParam().fixed) {
            unsigned char t2[64];
            ASSERT_TRUE(GetParam().fixed(key.data(), (int)key.size(), msg.data(), (int)msg.size(), t2));
            EXPECT_EQ(vectors::toHex(t2, expect.size() / 2), expect);
        }
        DataBuffer db;
        ASSERT_TRUE(Hmac::doHMAC(msg.data(), (int)msg.size(), key.data(), (int)key.size(), id, db));
        // Compares the whole buffer, not a prefix, so MD in the file must be the full-length tag
        // and the buffer may hold nothing else.
        EXPECT_EQ(vectors::toHex(db.getData2(), db.getSize()), expect);
        // The message in two pieces where it lies.
        const size_t cut = msg.size() / 3;
        // A 50-byte message splits into 16 and 34 bytes. A message under 3 bytes gives an empty
        // first piece, which must not change the tag.
        const unsigned char *pieces[2] = {msg.data(), msg.data() + cut};
        const unsigned int lens[2] = {(unsigned)cut, (unsigned)(msg.size() - cut)};
        unsigned char t3[64];
        ASSERT_TRUE(Hmac::doHMAC_pieces(pieces, lens, 2, key.data(), (int)key.size(), id, t3));
        EXPECT_EQ(vectors::toHex(t3, expect.size() / 2), expect);
        ++n;
    }
    // Guards against a file that loads but yields hardly any usable records.
    EXPECT_GE(n, 5);
}

const RfcSet kRfcSets[] = {
    {"rfc/rfc-2202-md5.txt", 5, Hmac::md5_hmac},
    {"rfc/rfc-2202-sha1.txt", 1, Hmac::sha1_hmac},
    {"rfc/rfc-4231-sha256.txt", 7, Hmac::sha256_hmac},
    {"rfc/rfc-4231-sha384.txt", 2, Hmac::sha384_hmac},
    {"rfc/rfc-4231-sha512.txt", 3, Hmac::sha512_hmac},
    {"rfc/rfc-2286-ripemd160.txt", 10, nullptr},
};

// GoogleTest needs unique names within a suite, so two rows in kRfcSets with the same identifier
// would clash.
std::string rfcName(const ::testing::TestParamInfo<RfcSet> &info) { return "id" + std::to_string(info.param.id); }

INSTANTIATE_TEST_SUITE_P(Rfc, HmacRfc, ::testing::ValuesIn(kRfcSets), rfcName);

TEST(Hmac, Sha1TruncatedTo96Bits)
{
    // RFC 2202 test case 5: "Test With Truncation", HMAC-SHA-1-96 = 4c1a03424b55e07fe7f27be1.
    const Bytes key(20, 0x0c);
    const char *msg = "Test With Truncation";
    DataBuffer db;
    // The DataBuffer form cuts the tag to 12 bytes for this identifier.
    ASSERT_TRUE(Hmac::doHMAC((const unsigned char *)msg, 20, key.data(), 20, HashAlg::kSha1_96, db));
    EXPECT_EQ(vectors::toHex(db.getData2(), db.getSize()), "4c1a03424b55e07fe7f27be1");
    unsigned char full[64];
    // The raw form writes all 20 bytes for the same identifier, so a caller must provide room for
    // 20, not 12.
    ASSERT_TRUE(Hmac::doHMAC((const unsigned char *)msg, 20, key.data(), 20, HashAlg::kSha1_96, full));
    EXPECT_EQ(vectors::toHex(full, 20), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
}

TEST(Hmac, RfcTruncationCasesOfSha2)
{
    // RFC 4231 test case 5 (the 128-bit truncation of each tag).
    const Bytes key(20, 0x0c);
    const char *msg = "Test With Truncation";
    const struct {
        int id;
        const char *prefix;
    } cases[] = {{7, "a3b6167473100ee06e0c796c2955552b"},
                 {2, "3abf34c3503b2a23a46efc619baef897"},
                 {3, "415fad6271580a531d4179bc891d87a6"}};
    for (const auto &c : cases) {
        unsigned char tag[64];
        ASSERT_TRUE(Hmac::doHMAC((const unsigned char *)msg, 20, key.data(), 20, c.id, tag));
        // doHMAC returns the full tag for these identifiers; only the first 16 bytes are compared
        // with the truncated vector.
        EXPECT_EQ(vectors::toHex(tag, 16), c.prefix) << c.id;
    }
}

// A key of exactly B bytes is used as it is; B + 1 bytes are hashed first. Checked by the
// definition: the MAC under a key of B + 1 bytes equals the MAC under its digest.
TEST(Hmac, KeyLengthBoundaries)
{
    const struct {
        int id;
        // The block size B in bytes. For SHA-3 it is 200 minus twice the digest length: 200 - 2 *
        // 28 = 144 for identifier 19, and 200 - 2 * 64 = 72 for 22.
        int block;
    } cases[] = {{7, 64}, {1, 64}, {5, 64}, {3, 128}, {2, 128}, {19, 144}, {20, 136}, {21, 104}, {22, 72}, {10, 64}};
    // The fixed seed gives the same keys and messages on every run, so a failure can be repeated.
    std::mt19937 rng(8);
    for (const auto &c : cases) {
        // One byte more than B; the first B bytes of this same key serve the second check, and the
        // first 10 the third.
        Bytes key((size_t)c.block + 1), msg(50);
        for (auto &b : key) b = (unsigned char)rng();
        for (auto &b : msg) b = (unsigned char)rng();
        unsigned char digest[64], a[64], b[64];
        ASSERT_TRUE(_vmHash::doHash(key.data(), (unsigned)key.size(), c.id, digest));
        ASSERT_TRUE(Hmac::doHMAC(msg.data(), 50, key.data(), (int)key.size(), c.id, a));
        // The digest is shorter than B for every row, so it is used directly and not hashed a
        // second time.
        ASSERT_TRUE(Hmac::doHMAC(msg.data(), 50, digest, (int)_vmHash::outputLen(c.id), c.id, b));
        const unsigned L = _vmHash::outputLen(c.id);
        EXPECT_EQ(vectors::toHex(a, L), vectors::toHex(b, L)) << c.id;
        // Exactly B bytes: not hashed, so the MAC differs from the one under its digest.
        ASSERT_TRUE(_vmHash::doHash(key.data(), (unsigned)c.block, c.id, digest));
        ASSERT_TRUE(Hmac::doHMAC(msg.data(), 50, key.data(), c.block, c.id, a));
        ASSERT_TRUE(Hmac::doHMAC(msg.data(), 50, digest, (int)L, c.id, b));
        EXPECT_NE(vectors::toHex(a, L), vectors::toHex(b, L)) << c.id;
        // A key padded with zero bytes up to B is the same key.
        Bytes shortKey(key.begin(), key.begin() + 10), padded(shortKey);
        // Appends zero bytes after the 10 key bytes, which is what HMAC does internally with a
        // short key.
        padded.resize((size_t)c.block, 0);
        ASSERT_TRUE(Hmac::doHMAC(msg.data(), 50, shortKey.data(), 10, c.id, a));
        ASSERT_TRUE(Hmac::doHMAC(msg.data(), 50, padded.data(), c.block, c.id, b));
        EXPECT_EQ(vectors::toHex(a, L), vectors::toHex(b, L)) << c.id;
    }
}

TEST(Hmac, EmptyKeyAndMessage)
{
    // HMAC-SHA256 of the empty message under the empty key.
    unsigned char tag[64];
    // A null pointer is allowed for key or message as long as its length is 0.
    ASSERT_TRUE(Hmac::doHMAC(nullptr, 0, nullptr, 0, 7, tag));
    EXPECT_EQ(vectors::toHex(tag, 32), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    ASSERT_TRUE(Hmac::doHMAC((const unsigned char *)"", 0, (const unsigned char *)"", 0, 5, tag));
    EXPECT_EQ(vectors::toHex(tag, 16), "74e6f7298a9c2d168935f58c001bad88");
}

TEST(Hmac, DataBufferFormsAppendTheTagLength)
{
    const unsigned char m[] = "message";
    const unsigned char k[] = "key";
    const struct {
        int id;
        unsigned len;
    } cases[] = {{15, 12}, {1, 20}, {7, 32}, {2, 48}, {3, 64}, {12, 40}, {19, 28}, {22, 64}};
    for (const auto &c : cases) {
        DataBuffer db;
        // Two bytes are already in the buffer, so identifier 15 must end at 2 + 12 = 14. A caller
        // reusing a buffer has to clear it first.
        db.append("ab", 2);
        ASSERT_TRUE(Hmac::doHMAC(m, 7, k, 3, c.id, db)) << c.id;
        EXPECT_EQ(db.getSize(), 2 + c.len) << c.id;
    }
}

TEST(Hmac, BadInputFails)
{
    const unsigned char m[] = "message";
    const unsigned char k[] = "key";
    unsigned char tag[64];
    // The pattern shows whether a refused call wrote to the tag; the first byte is checked after
    // all of them.
    memset(tag, 0x5A, sizeof(tag));
    DataBuffer db;
    // These are identifiers without a supported hash, and both output forms have to refuse them.
    for (int id : {0, 6, 13, 14, 16, 23, -1}) {
        EXPECT_FALSE(Hmac::doHMAC(m, 7, k, 3, id, tag)) << id;
        EXPECT_FALSE(Hmac::doHMAC(m, 7, k, 3, id, db)) << id;
    }
    EXPECT_FALSE(Hmac::doHMAC(m, 7, k, 3, 7, (unsigned char *)nullptr));
    EXPECT_FALSE(Hmac::doHMAC(m, -1, k, 3, 7, tag));
    EXPECT_FALSE(Hmac::doHMAC(m, 7, k, -5, 7, tag));
    // Null with a length of 7 is refused, in contrast to null with length 0, which is valid input.
    EXPECT_FALSE(Hmac::doHMAC(nullptr, 7, k, 3, 7, tag));
    EXPECT_FALSE(Hmac::doHMAC(m, 7, nullptr, 3, 7, tag));
    EXPECT_EQ(tag[0], 0x5A);
    // The same buffer went through every refused identifier, so none of those calls may have
    // appended anything.
    EXPECT_EQ(db.getSize(), 0u);
}

} // namespace
