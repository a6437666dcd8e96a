// The hash dispatcher (_vmHash digests, _vmDigestCtx), the tree hash, and the edge cases of
// the digest classes' own interfaces (folding, forking, resets, DataBuffer/StringBuffer forms).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "DigestAdapters.h"
#include "common/VectorFile.h"
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

using namespace velmora;
using Bytes = std::vector<unsigned char>;

namespace {

// The generator is seeded by the caller, so the same n and seed give the same bytes on each run
// and a failing case can be repeated. Each byte is the low eight bits of one generator output.
Bytes randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) x = (unsigned char)rng();
    return b;
}

std::string hexOf(const unsigned char *p, size_t n) { return vectors::toHex(p, n); }

// The adapter name of the class that serves a hash identifier.
const char *classFor(int id)
{
    switch (id) {
    // 1 and 15 share the SHA-1 class. They differ in the DataBuffer form of the dispatcher, where
    // 15 keeps 12 of the 20 bytes.
    case 1: case 15: return "sha1";
    case 2: return "sha384";
    case 3: return "sha512";
    case 4: return "md2";
    case 5: return "md5";
    case 7: return "sha256";
    case 8: return "md4";
    case 9: return "ripemd128";
    case 10: return "ripemd160";
    case 11: return "ripemd256";
    case 12: return "ripemd320";
    case 19: return "sha3_224";
    case 20: return "sha3_256";
    case 21: return "sha3_384";
    case 22: return "sha3_512";
    // 17 and 18, the tree hash forms, also end here. The result goes straight to adapters::make,
    // so an identifier needs a case above before it joins kPlainIds.
    default: return nullptr;
    }
}

// Identifiers that equal one digest class run over the whole message. 17 and 18 are accepted by
// the dispatcher too, but have their own TreeHash tests.
const int kPlainIds[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 19, 20, 21, 22};
// Gaps in the numbering, values past its end and negative ones. 17 and 18 must stay out, since the
// dispatcher serves them.
const int kUnsupportedIds[] = {0, 6, 13, 14, 16, 23, -1, -7, 1000};

TEST(HashDispatch, EveryIdentifierUsesItsClass)
{
    for (int id : kPlainIds) {
        // One adapter serves all nine lengths, so this also relies on digestWhole starting from a
        // fresh state for each message.
        auto h = adapters::make(classFor(id));
        // The lengths sit around padding limits. With 64-byte blocks and an 8-byte length field,
        // 55 bytes still fit one block (55 + 1 + 8 = 64) while 56 need a second; 127 and 128
        // straddle the 128-byte block of SHA-384 and SHA-512.
        for (size_t len : {0u, 1u, 3u, 55u, 56u, 64u, 127u, 128u, 1000u}) {
            const Bytes m = randomBytes(len, (unsigned)(id * 1000 + len));
            const Bytes expect = adapters::digestWhole(*h, m);
            unsigned char out[64];
            // A known fill makes a digest byte that was not written show up as "ee" in the
            // compared hex.
            memset(out, 0xEE, sizeof(out));
            ASSERT_TRUE(_vmHash::doHash(m.data(), (unsigned)m.size(), id, out)) << id;
            EXPECT_EQ(hexOf(out, expect.size()), vectors::toHex(expect)) << id << " len " << len;
            EXPECT_EQ(_vmHash::outputLen(id), expect.size());

            DataBuffer db;
            // The buffer starts with one byte so that the checks below prove the digest is
            // appended: the size grows by hashLen and the digest begins at offset 1.
            db.append("x", 1);
            ASSERT_TRUE(_vmHash::doHash(m.data(), (unsigned)m.size(), id, db));
            ASSERT_EQ(db.getSize(), 1 + _vmHash::hashLen(id));
            // hashLen is the DataBuffer length and outputLen the raw length. For 15 they are 12
            // and 20, so the first 24 of the 40 expected hex digits are compared.
            EXPECT_EQ(hexOf(db.getData2() + 1, _vmHash::hashLen(id)), vectors::toHex(expect).substr(0, 2 * _vmHash::hashLen(id)));
        }
    }
}

TEST(HashDispatch, UnsupportedIdentifiersFailAndWriteNothing)
{
    const unsigned char msg[] = "abc";
    for (int id : kUnsupportedIds) {
        unsigned char out[64];
        memset(out, 0xEE, sizeof(out));
        EXPECT_FALSE(_vmHash::doHash(msg, 3, id, out)) << id;
        EXPECT_EQ(out[0], 0xEE);
        DataBuffer db;
        EXPECT_FALSE(_vmHash::doHash(msg, 3, id, db)) << id;
        EXPECT_EQ(db.getSize(), 0u);
        const unsigned char *pieces[1] = {msg};
        const unsigned int lens[1] = {3};
        EXPECT_FALSE(_vmHash::doHashPieces(pieces, lens, 1, id, out));
        // A context whose init failed must refuse update and final as well, so a caller that
        // overlooks the first result still gets no digest.
        _vmDigestCtx ctx;
        EXPECT_FALSE(ctx.init(id));
        EXPECT_FALSE(ctx.update(msg, 3));
        EXPECT_FALSE(ctx.final(out));
        // The array is shared by the raw, pieces and context calls, so this second look covers the
        // two that ran after the first check.
        EXPECT_EQ(out[0], 0xEE);
    }
}

TEST(HashDispatch, EmptyAndNullData)
{
    const char *sha256Empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    unsigned char out[64];
    ASSERT_TRUE(_vmHash::doHash("", 0, 7, out));
    EXPECT_EQ(hexOf(out, 32), sha256Empty);
    // A null message counts as empty even with a length of 10: the call succeeds and the length is
    // ignored.
    ASSERT_TRUE(_vmHash::doHash(nullptr, 10, 7, out));
    EXPECT_EQ(hexOf(out, 32), sha256Empty);
    // A null output, unlike a null message, is an error. The cast selects the raw-pointer form.
    EXPECT_FALSE(_vmHash::doHash("abc", 3, 7, (unsigned char *)nullptr));
}

TEST(HashDispatch, DataBufferLengths)
{
    const Bytes m = randomBytes(100, 3);
    unsigned char sha1[20];
    _vmSha1::sha1_bytes(m.data(), 100, sha1);
    DataBuffer db;
    // The DataBuffer form of 15 stores SHA-1 cut to its first 12 bytes.
    ASSERT_TRUE(_vmHash::doHash(m.data(), 100, 15, db));
    ASSERT_EQ(db.getSize(), 12u);
    EXPECT_EQ(hexOf(db.getData2(), 12), hexOf(sha1, 12));
    // The cut belongs to 15 and is no general limit: RIPEMD-320 keeps its full 40 bytes.
    DataBuffer r320;
    ASSERT_TRUE(_vmHash::doHash(m.data(), 100, 12, r320));
    EXPECT_EQ(r320.getSize(), 40u);
    unsigned char raw[64];
    ASSERT_TRUE(_vmHash::doHash(m.data(), 100, 15, raw));
    EXPECT_EQ(hexOf(raw, 20), hexOf(sha1, 20)); // the raw form writes the whole SHA-1
}

TEST(HashDispatch, PiecesEqualJoinedMessage)
{
    // "ab" + "c" under RIPEMD-160 is RIPEMD-160("abc").
    const unsigned char *p2[2] = {(const unsigned char *)"ab", (const unsigned char *)"c"};
    const unsigned int l2[2] = {2, 1};
    unsigned char out[64];
    ASSERT_TRUE(_vmHash::doHashPieces(p2, l2, 2, 10, out));
    EXPECT_EQ(hexOf(out, 20), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    // An empty list is the empty message; null and empty pieces contribute nothing.
    ASSERT_TRUE(_vmHash::doHashPieces(nullptr, nullptr, 0, 5, out));
    EXPECT_EQ(hexOf(out, 16), "d41d8cd98f00b204e9800998ecf8427e");
    // The null piece is skipped despite its length of 5, and "zzz" has length 0, so what remains
    // is "a" + "bc", the MD5 of "abc".
    const unsigned char *p4[4] = {nullptr, (const unsigned char *)"a", (const unsigned char *)"zzz", (const unsigned char *)"bc"};
    const unsigned int l4[4] = {5, 1, 0, 2};
    ASSERT_TRUE(_vmHash::doHashPieces(p4, l4, 4, 5, out));
    EXPECT_EQ(hexOf(out, 16), "900150983cd24fb0d6963f7d28e17f72");

    // One generator runs through the whole loop, so each identifier gets a different split, and
    // reordering ids changes the splits.
    std::mt19937 rng(9);
    // 17 is included because it takes a message of any length. 18 is not: it needs whole 32-byte
    // digests, and 3000 = 93 * 32 + 24.
    const int ids[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 17, 19, 20, 21, 22};
    for (int id : ids) {
        const Bytes m = randomBytes(3000, (unsigned)id);
        std::vector<const unsigned char *> ptrs;
        std::vector<unsigned int> lens;
        size_t off = 0;
        while (off < m.size()) {
            // Zero is a possible draw, so empty pieces turn up among the others. Such a round adds
            // a piece without moving off.
            size_t n = std::uniform_int_distribution<size_t>(0, 400)(rng);
            // The last piece is cut to what is left, so the lengths sum to exactly 3000 and the
            // loop ends.
            if (n > m.size() - off) n = m.size() - off;
            ptrs.push_back(m.data() + off);
            lens.push_back((unsigned)n);
            off += n;
        }
        unsigned char a[64], b[64];
        ASSERT_TRUE(_vmHash::doHash(m.data(), (unsigned)m.size(), id, a));
        ASSERT_TRUE(_vmHash::doHashPieces(ptrs.data(), lens.data(), (unsigned)ptrs.size(), id, b));
        EXPECT_EQ(hexOf(a, _vmHash::outputLen(id)), hexOf(b, _vmHash::outputLen(id))) << id;
    }
}

TEST(HashDispatch, BlockLengths)
{
    EXPECT_EQ(_vmDigestCtx::blockLen(1), 64u);
    EXPECT_EQ(_vmDigestCtx::blockLen(7), 64u);
    EXPECT_EQ(_vmDigestCtx::blockLen(2), 128u);
    EXPECT_EQ(_vmDigestCtx::blockLen(3), 128u);
    // For SHA-3 the block is the sponge rate, 200 bytes less twice the digest length: 200 - 2 * 28
    // = 144 for SHA3-224, down to 200 - 2 * 64 = 72 for SHA3-512. A longer digest therefore has a
    // shorter block, the reverse of SHA-2.
    EXPECT_EQ(_vmDigestCtx::blockLen(19), 144u);
    EXPECT_EQ(_vmDigestCtx::blockLen(20), 136u);
    EXPECT_EQ(_vmDigestCtx::blockLen(21), 104u);
    EXPECT_EQ(_vmDigestCtx::blockLen(22), 72u);
    EXPECT_EQ(_vmDigestCtx::blockLen(10), 64u);
}

// ---------------------------------------------------------------------------------------------
// Tree hash

std::string sha256Hex(const unsigned char *p, size_t n)
{
    unsigned char d[32];
    _vmSha2::calcSha256_bytes(p, (unsigned)n, d);
    return hexOf(d, 32);
}

TEST(TreeHash, LeavesAndCombination)
{
    const size_t MiB = 1048576;
    // One byte past 3 MiB gives four leaves, the last holding a single byte. The shorter cases
    // below use prefixes of the same data.
    const Bytes data = randomBytes(3 * MiB + 1, 11);
    unsigned char out[32];

    // Up to one leaf: the plain SHA-256 (also of nothing).
    ASSERT_TRUE(_vmSha2::glacier_tree_hash_raw(data.data(), (unsigned)MiB, out));
    EXPECT_EQ(hexOf(out, 32), sha256Hex(data.data(), MiB));
    ASSERT_TRUE(_vmSha2::glacier_tree_hash_raw(nullptr, 0, out));
    EXPECT_EQ(hexOf(out, 32), sha256Hex(nullptr, 0));

    // 1 MiB + 1: SHA-256(SHA-256(first MiB) || SHA-256(last byte)).
    unsigned char two[64];
    _vmSha2::calcSha256_bytes(data.data(), (unsigned)MiB, two);
    _vmSha2::calcSha256_bytes(data.data() + MiB, 1, two + 32);
    ASSERT_TRUE(_vmSha2::glacier_tree_hash_raw(data.data(), (unsigned)MiB + 1, out));
    EXPECT_EQ(hexOf(out, 32), sha256Hex(two, 64));

    // 3 MiB + 1: four leaves, two levels.
    unsigned char leaves[4 * 32];
    for (int i = 0; i < 4; ++i) {
        // The first three leaves are full and the fourth takes the one remaining byte.
        const size_t n = i < 3 ? MiB : 1;
        _vmSha2::calcSha256_bytes(data.data() + i * MiB, (unsigned)n, leaves + 32 * i);
    }
    unsigned char level[64];
    // Leaves 0 and 1 make the first node, 2 and 3 the second; the root is the SHA-256 of the two
    // nodes side by side.
    _vmSha2::calcSha256_bytes(leaves, 64, level);
    _vmSha2::calcSha256_bytes(leaves + 64, 64, level + 32);
    ASSERT_TRUE(_vmSha2::glacier_tree_hash_raw(data.data(), (unsigned)data.size(), out));
    EXPECT_EQ(hexOf(out, 32), sha256Hex(level, 64));

    // The incremental form gathers any split of the input into the same leaves.
    _vmDigestCtx ctx;
    ASSERT_TRUE(ctx.init(17));
    std::mt19937 rng(5);
    size_t off = 0;
    while (off < data.size()) {
        // Pieces stay below the 1048576 bytes of a leaf, so a full leaf needs at least two updates
        // and a piece can run across a leaf boundary. The lower bound of 1 keeps the loop
        // advancing.
        size_t n = std::uniform_int_distribution<size_t>(1, 700000)(rng);
        if (n > data.size() - off) n = data.size() - off;
        ASSERT_TRUE(ctx.update(data.data() + off, n));
        off += n;
    }
    unsigned char inc[32];
    ASSERT_TRUE(ctx.final(inc));
    EXPECT_EQ(hexOf(inc, 32), hexOf(out, 32));
    EXPECT_FALSE(ctx.final(inc)); // finished
}

TEST(TreeHash, CombineRules)
{
    // 96 bytes stand for three 32-byte leaf digests. Combining doesn't look at where they came
    // from, so random bytes will do.
    const Bytes l = randomBytes(96, 2);
    unsigned char out[32], pair[32];
    // Three leaves: SHA-256(SHA-256(leaf1 || leaf2) || leaf3).
    ASSERT_TRUE(_vmSha2::glacier_tree_hashes_combine(l.data(), 96, out));
    unsigned char buf[64];
    _vmSha2::calcSha256_bytes(l.data(), 64, pair);
    memcpy(buf, pair, 32);
    // The odd leaf moves up a level unchanged; it is neither hashed again nor paired with itself.
    memcpy(buf + 32, l.data() + 64, 32);
    const std::string threeLeaves = sha256Hex(buf, 64);
    EXPECT_EQ(hexOf(out, 32), threeLeaves);
    // One leaf combines to itself.
    ASSERT_TRUE(_vmSha2::glacier_tree_hashes_combine(l.data(), 32, out));
    EXPECT_EQ(hexOf(out, 32), hexOf(l.data(), 32));
    // Bad lists.
    EXPECT_FALSE(_vmSha2::glacier_tree_hashes_combine(l.data(), 48, out));
    EXPECT_FALSE(_vmSha2::glacier_tree_hashes_combine(l.data(), 0, out));
    EXPECT_FALSE(_vmSha2::glacier_tree_hashes_combine(nullptr, 32, out));
    EXPECT_FALSE(_vmSha2::glacier_tree_hashes_combine(l.data(), 32, nullptr));
    // Through the dispatcher (18) whole and in pieces.
    unsigned char d[64];
    ASSERT_TRUE(_vmHash::doHash(l.data(), 96, 18, d));
    EXPECT_EQ(hexOf(d, 32), threeLeaves);
    EXPECT_FALSE(_vmHash::doHash(l.data(), 50, 18, d));
    // The cuts at 10 and 40 fall inside digests, and none of the lengths 10, 30 and 56 is a
    // multiple of 32. The length rule therefore applies to the sum, 96.
    const unsigned char *ps[3] = {l.data(), l.data() + 10, l.data() + 40};
    const unsigned int ls[3] = {10, 30, 56};
    unsigned char e[64];
    ASSERT_TRUE(_vmHash::doHashPieces(ps, ls, 3, 18, e));
    EXPECT_EQ(hexOf(d, 32), hexOf(e, 32));
}

// ---------------------------------------------------------------------------------------------
// The classes' own interfaces

TEST(DigestClasses, Sha1FoldingForOneTimePasswords)
{
    _vmSha1 s;
    s.initialize();
    s.process((const unsigned char *)"abc", 3);
    unsigned char folded[8];
    // With the flag set, finalize writes 8 bytes instead of 20: words 0, 2 and 4 are XORed into
    // one, words 1 and 3 into the other.
    s.finalize(folded, true);
    // SHA-1("abc") = a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d.
    const uint32_t f0 = 0xa9993e36u ^ 0xba3e2571u ^ 0x9cd0d89du, f1 = 0x4706816au ^ 0x7850c26cu;
    // The folded words come out low byte first, unlike a plain SHA-1 digest. Here f0 is 8f77c3da
    // and f1 is 3f564306, so the output is da c3 77 8f 06 43 56 3f.
    const unsigned char expect[8] = {(unsigned char)f0, (unsigned char)(f0 >> 8), (unsigned char)(f0 >> 16), (unsigned char)(f0 >> 24),
                                     (unsigned char)f1, (unsigned char)(f1 >> 8), (unsigned char)(f1 >> 16), (unsigned char)(f1 >> 24)};
    EXPECT_EQ(hexOf(folded, 8), hexOf(expect, 8));
    // Folding is done in the object's own state words, so m_h no longer holds the SHA-1 chaining
    // value and initialize must come before the next message.
    EXPECT_EQ(s.m_h[0], f0);
    EXPECT_EQ(s.m_h[1], f1);

    s.initialize();
    s.process((const unsigned char *)"abc", 3);
    unsigned char plain[20];
    s.finalize(plain, false);
    EXPECT_EQ(hexOf(plain, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    s.finalize(nullptr); // nothing
}

TEST(DigestClasses, ForkingARunningDigest)
{
    const Bytes prefix = randomBytes(1000, 1), a = randomBytes(77, 2), b = randomBytes(200, 3);
    _vmSha1 s1, fork1;
    // A new _vmSha1 takes data without a call to initialize.
    s1.process(prefix.data(), 1000);
    // 1000 bytes are 15 blocks of 64 and 40 bytes over, so the copy has to carry the partly filled
    // block and the length as well as the chaining words.
    fork1.copyFrom(s1);
    // Both objects go on with different data after the fork. Any state still shared between them
    // would spoil at least one of the digests.
    s1.process(a.data(), 77);
    fork1.process(b.data(), 200);
    unsigned char d1[20], d2[20], e1[20], e2[20];
    s1.finalize(d1);
    fork1.finalize(d2);
    Bytes pa = prefix, pb = prefix;
    pa.insert(pa.end(), a.begin(), a.end());
    pb.insert(pb.end(), b.begin(), b.end());
    _vmSha1::sha1_bytes(pa.data(), (unsigned)pa.size(), e1);
    _vmSha1::sha1_bytes(pb.data(), (unsigned)pb.size(), e2);
    EXPECT_EQ(hexOf(d1, 20), hexOf(e1, 20));
    EXPECT_EQ(hexOf(d2, 20), hexOf(e2, 20));

    _vmMd5 m, mf;
    m.update(prefix.data(), 1000);
    mf.copyFrom(m);
    mf.update(b.data(), 200);
    unsigned char md[16], me[16];
    mf.final(md);
    _vmMd5 one;
    one.digestBytes(pb.data(), (unsigned)pb.size(), me);
    EXPECT_EQ(hexOf(md, 16), hexOf(me, 16));

    _vmSha2 s512(_vmSha2::kSha512);
    s512.AddData(prefix.data(), 1000);
    // createCopy returns a heap object that the caller owns, hence the delete below. At this point
    // 104 bytes wait in the 128-byte block (1000 = 7 * 128 + 104).
    _vmSha2 *copy = s512.createCopy();
    ASSERT_NE(copy, nullptr);
    copy->AddData(b.data(), 200);
    unsigned char x[64], y[64];
    copy->FinalDigest(x);
    delete copy;
    _vmSha2::calcSha512_bytes(pb.data(), (unsigned)pb.size(), y);
    EXPECT_EQ(hexOf(x, 64), hexOf(y, 64));
}

TEST(DigestClasses, Sha2ResetsAfterEachDigest)
{
    _vmSha2 s(_vmSha2::kSha256);
    s.AddData("abc", 3);
    unsigned char a[32], b[32];
    s.FinalDigest(a);
    EXPECT_EQ(hexOf(a, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // FinalDigest leaves the object at the start of a new message, so a second call without data
    // gives the digest of the empty message.
    s.FinalDigest(b);
    EXPECT_EQ(hexOf(b, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    s.AddData("abc", 3);
    // Reset drops the pending "abc", which is why the empty digest comes out again.
    s.Reset();
    s.FinalDigest(b);
    EXPECT_EQ(hexOf(b, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // The one-shots agree with the objects (the platform provider is never available here).
    unsigned char o[48], p[48];
    ASSERT_TRUE(_vmSha2::calcSha384_bytes((const unsigned char *)"abc", 3, o));
    _vmSha2 s384(_vmSha2::kSha384);
    s384.AddData("abc", 3);
    s384.FinalDigest(p);
    EXPECT_EQ(hexOf(o, 48), hexOf(p, 48));
    EXPECT_FALSE(_vmSha2::calcSha256_bytes((const unsigned char *)"abc", 3, nullptr));

    // An object of an unknown variant produces nothing.
    _vmSha2 bad(77);
    EXPECT_EQ(bad.digestLength(), 0u);
    unsigned char untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Adding data and finishing must both be harmless on such an object; the first byte of the
    // array shows that nothing was written there.
    bad.AddData("x", 1);
    bad.FinalDigest(untouched);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_FALSE(_vmSha2::calcVariant_bytes(77, (const unsigned char *)"x", 1, untouched));
}

TEST(DigestClasses, BufferAndStringForms)
{
    DataBuffer db;
    db.append("message digest", 14);
    StringBuffer sb("message digest");
    // The arrays are scratch space shared by all the algorithms below. Bytes past the current
    // digest are left from earlier ones, so each comparison has to use the length of its own
    // digest.
    unsigned char a[64], b[64];

    _vmSha1::sha1_db(db, a);
    _vmSha1::sha1_sb(sb, b);
    EXPECT_EQ(hexOf(a, 20), hexOf(b, 20));
    DataBuffer out;
    ASSERT_TRUE(_vmSha1::sha1_db(db, out));
    // The hex covers the whole buffer, so this also checks that exactly 20 bytes were stored.
    EXPECT_EQ(hexOf(out.getData2(), out.getSize()), hexOf(a, 20));

    _vmMd5 md5;
    // The same object digests two messages in a row without a reset in between, so each call has
    // to stand for a complete message.
    md5.digestData(db, a);
    md5.digestString(sb, b);
    EXPECT_EQ(hexOf(a, 16), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(hexOf(b, 16), "f96b697d7cb7938d525a2f31aaf161d0");

    _vmMd2 md2;
    md2.md2_db(db, a);
    md2.md2_sb(sb, b);
    EXPECT_EQ(hexOf(a, 16), "ab4f496bfb2a530b219ff33031fe06b0");
    EXPECT_EQ(hexOf(b, 16), "ab4f496bfb2a530b219ff33031fe06b0");

    _vmMd4 md4;
    DataBuffer m4;
    ASSERT_TRUE(md4.md4_db(db, m4));
    EXPECT_EQ(hexOf(m4.getData2(), 16), "d9130a8164549fe818874806e1c7014b");
    md4.md4_db2(db, a);
    EXPECT_EQ(hexOf(a, 16), "d9130a8164549fe818874806e1c7014b");

    Ripemd160 r;
    r.ripemd160_db(db, a);
    r.ripemd160_sb(sb, b);
    EXPECT_EQ(hexOf(a, 20), "5d0689ef49d2fae572b881b123a85ffa21595f36");
    EXPECT_EQ(hexOf(b, 20), hexOf(a, 20));

    ASSERT_TRUE(_vmSha2::calcSha256(db, a));
    ASSERT_TRUE(_vmSha3::calcSha3_256(db, b));
    unsigned char c[64];
    // The dispatcher serves as the reference here: 7 must match the SHA-256 buffer form and 20 the
    // SHA3-256 one.
    _vmHash::doHash(db.getData2(), db.getSize(), 7, c);
    EXPECT_EQ(hexOf(a, 32), hexOf(c, 32));
    _vmHash::doHash(db.getData2(), db.getSize(), 20, c);
    EXPECT_EQ(hexOf(b, 32), hexOf(c, 32));

    // The empty buffer is the empty message.
    DataBuffer empty;
    _vmSha1::sha1_db(empty, a);
    EXPECT_EQ(hexOf(a, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(DigestClasses, Md4OfUtf16Text)
{
    _vmMd4 md4;
    XString empty;
    DataBuffer out;
    ASSERT_TRUE(md4.hashUtf16_le(empty, out));
    EXPECT_EQ(hexOf(out.getData2(), out.getSize()), "31d6cfe0d16ae931b73c59d7e0c089c0");

    // "Password" as UTF-16LE: the NTLM hash of the well-known example.
    XString pw;
    pw.appendUtf8("Password");
    DataBuffer nt;
    // The 8 characters become 16 bytes. The known hash covers just these, so neither a byte order
    // mark nor a terminator may be hashed.
    ASSERT_TRUE(md4.hashUtf16_le(pw, nt));
    EXPECT_EQ(hexOf(nt.getData2(), nt.getSize()), "a4f49c406510bdcab6824ee7c30fd852");

    // A character of the Basic Multilingual Plane gives two bytes, low byte first.
    XString e;
    e.appendUtf8("\xC3\xA9\xE2\x82\xAC"); // U+00E9 U+20AC
    DataBuffer he;
    ASSERT_TRUE(md4.hashUtf16_le(e, he));
    // The expected bytes are written out by hand, which keeps the check independent of the
    // conversion under test.
    const unsigned char le[4] = {0xE9, 0x00, 0xAC, 0x20};
    unsigned char expect[16];
    md4.digestBytes(le, 4, expect);
    EXPECT_EQ(hexOf(he.getData2(), he.getSize()), hexOf(expect, 16));
}

TEST(DigestClasses, Md5LowercaseHex)
{
    const unsigned char b[3] = {0x00, 0xAB, 0xFF};
    // The string starts with "x" to show that the hex is appended. The zero byte must give two
    // digits, "00".
    StringBuffer s("x");
    _vmMd5::toLowercaseHex(b, 3, s);
    EXPECT_STREQ(s.getString(), "x00abff");
    // Null data or a negative count leaves the string as it was.
    _vmMd5::toLowercaseHex(nullptr, 3, s);
    _vmMd5::toLowercaseHex(b, -1, s);
    EXPECT_STREQ(s.getString(), "x00abff");
}

TEST(DigestClasses, PaddingBoundaries)
{
    // MD2 with 16 bytes (a whole pad block), RIPEMD-160 with 55 and 56 bytes (padding inside
    // one block or needing a second) are among the vector files' every-length messages; here
    // the SHA3-256 rate boundaries (135 bytes pads with the single byte 0x86, 136 bytes pads a
    // whole extra block) fed at once and byte by byte.
    for (size_t len : {135u, 136u, 137u, 271u, 272u}) {
        const Bytes m = randomBytes(len, (unsigned)len);
        _vmSha3 s;
        // The rate is given in 8-byte lanes: 17 * 8 = 136 bytes for SHA3-256. Updates and the
        // finalize call must use the same rate.
        s.updateSha3(m.data(), (unsigned)len, 17);
        unsigned char a[32], b[32];
        s.finalizeSha3(a, 17, 32);
        // The same message fed one byte at a time.
        _vmSha3 t;
        // After each byte the object has to remember its position in the block; at 136 and 272
        // bytes the last one completes a block just before padding.
        for (size_t i = 0; i < len; ++i) t.updateSha3(m.data() + i, 1, 17);
        t.finalizeSha3(b, 17, 32);
        EXPECT_EQ(hexOf(a, 32), hexOf(b, 32)) << len;
    }
    // A bad rate does nothing and the one-shot fails.
    unsigned char out[32] = {0};
    EXPECT_FALSE(_vmSha3::calcSponge_bytes((const unsigned char *)"a", 1, 0, 0x06, out, 32));
    // The Keccak state has 25 lanes, so a rate of 26 would reach past its end; a rate of 0 would
    // absorb nothing.
    EXPECT_FALSE(_vmSha3::calcSponge_bytes((const unsigned char *)"a", 1, 26, 0x06, out, 32));
    EXPECT_EQ(out[0], 0);
}

} // namespace
