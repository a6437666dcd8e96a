// Published vectors for every digest family: NIST CAVP short, long and Monte Carlo messages
// for SHA-1, SHA-2, SHA-3 and SHAKE (plus SHAKE's variable-output set), RFC 1321 for MD5,
// the RIPEMD designers' lists, the Keccak submission's answers, and libmhash-computed sets
// for MD2, MD4 and the RIPEMD family. Every short message is fed whole, byte by byte and at
// random split points; the portable block functions are run beside the accelerated ones.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "DigestAdapters.h"
#include "common/VectorFile.h"
#include "crypto/DigestCommon.h"
#include "common/TestSkip.h"

using adapters::Bytes;
using adapters::Feed;

namespace {

struct VectorSet {
    const char *file;     // relative to tests/crypto/data, or absolute
    const char *algo;     // adapter name
    bool allFeeds;        // also byte by byte and random splits
};

std::string longMsgDir()
{
    return "/usr/lib/python3/dist-packages/cryptography_vectors/hashes";
}

bool fileExists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

void runVectorFile(const std::string &path, const std::string &algo, bool allFeeds)
{
    const auto records = vectors::load(path);
    ASSERT_FALSE(records.empty()) << "no vectors in " << path;
    std::mt19937 rng(12345);
    int checked = 0;
    for (const auto &r : records) {
        if (!r.has("MD") && !r.has("Output")) continue;
        const Bytes msg = vectors::message(r);
        const std::string expect = r.has("MD") ? r.get("MD") : r.get("Output");
        size_t outLen = expect.size() / 2;
        auto h = adapters::make(algo, outLen);
        ASSERT_TRUE(h) << algo;
        const Feed feeds[] = {Feed::Whole, Feed::ByteByByte, Feed::RandomSplits};
        for (Feed f : feeds) {
            if (f != Feed::Whole && (!allFeeds || msg.size() > 20000)) continue;
            EXPECT_EQ(vectors::toHex(adapters::digest(*h, msg, f, rng)), expect)
                << algo << " len " << msg.size() << " feed " << (int)f << " in " << path;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

class DigestVectors : public ::testing::TestWithParam<VectorSet> {};

TEST_P(DigestVectors, MatchPublishedDigests)
{
    const VectorSet &v = GetParam();
    runVectorFile(vectors::dataPath(v.file), v.algo, v.allFeeds);
}

const VectorSet kShortSets[] = {
    {"cavp/SHA1ShortMsg.rsp", "sha1", true},
    {"cavp/SHA1ShortMsg.rsp", "sha160", true},
    {"cavp/SHA224ShortMsg.rsp", "sha224", true},
    {"cavp/SHA256ShortMsg.rsp", "sha256", true},
    {"cavp/SHA384ShortMsg.rsp", "sha384", true},
    {"cavp/SHA512ShortMsg.rsp", "sha512", true},
    {"cavp/SHA512_224ShortMsg.rsp", "sha512_224", true},
    {"cavp/SHA512_256ShortMsg.rsp", "sha512_256", true},
    {"cavp/SHA3_224ShortMsg.rsp", "sha3_224", true},
    {"cavp/SHA3_256ShortMsg.rsp", "sha3_256", true},
    {"cavp/SHA3_384ShortMsg.rsp", "sha3_384", true},
    {"cavp/SHA3_512ShortMsg.rsp", "sha3_512", true},
    {"cavp/SHAKE128ShortMsg.rsp", "shake128", true},
    {"cavp/SHAKE256ShortMsg.rsp", "shake256", true},
    {"cavp/SHAKE128VariableOut.rsp", "shake128", false},
    {"cavp/SHAKE256VariableOut.rsp", "shake256", false},
    {"rfc/rfc-1321.txt", "md5", true},
    {"rfc/rfc-1320-md4.txt", "md4", true},
    {"rfc/rfc-1319-md2.txt", "md2", true},
    {"rfc/ripevectors.txt", "ripemd160", true},
    {"generated/md2.txt", "md2", true},
    {"generated/md4.txt", "md4", true},
    {"generated/ripemd128.txt", "ripemd128", true},
    {"generated/ripemd160.txt", "ripemd160", true},
    {"generated/ripemd256.txt", "ripemd256", true},
    {"generated/ripemd320.txt", "ripemd320", true},
    {"generated/keccak224.txt", "keccak224", true},
    {"generated/keccak256.txt", "keccak256", true},
    {"generated/keccak384.txt", "keccak384", true},
    {"generated/keccak512.txt", "keccak512", true},
};

std::string setName(const ::testing::TestParamInfo<VectorSet> &info)
{
    std::string s = std::string(info.param.algo) + "_" + info.param.file;
    for (char &c : s)
        if (!isalnum((unsigned char)c)) c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Files, DigestVectors, ::testing::ValuesIn(kShortSets), setName);

// Makes the block functions run at `level` alone; false when this CPU does not offer it.
// The ceiling goes back up first: simdAllowed answers below the current ceiling only, so
// after a portable pass every other level would be passed over.
bool useLevel(velmora::digest::SimdLevel level)
{
    velmora::digest::setSimdCeiling(velmora::digest::SimdLevel::ShaNi);
    if (!velmora::digest::simdAllowed(level))
        return false;
    velmora::digest::setSimdCeiling(level);
    return true;
}

// The levels this CPU offers, the portable one included (the ceiling back at the top).
int levelsOffered()
{
    using velmora::digest::SimdLevel;
    velmora::digest::setSimdCeiling(SimdLevel::ShaNi);
    return 1 + (int)velmora::digest::simdAllowed(SimdLevel::Avx2) +
           (int)velmora::digest::simdAllowed(SimdLevel::Avx512) + (int)velmora::digest::simdAllowed(SimdLevel::ShaNi);
}

// Every implementation level of the block functions that this CPU offers (portable, AVX2,
// AVX-512, SHA extensions) must reproduce the vectors and agree with the others on random
// messages of every length up to a few blocks past the two-block pairs the SIMD code uses.
TEST(DigestLevels, EveryLevelMatchesVectorsAndPortable)
{
    using velmora::digest::SimdLevel;
    const SimdLevel levels[] = {SimdLevel::Portable, SimdLevel::Avx2, SimdLevel::Avx512, SimdLevel::ShaNi};
    const char *algos[] = {"sha1", "sha160", "sha224", "sha256", "sha384", "sha512", "sha512_256", "sha3_256", "keccak512"};
    std::mt19937 rng(4242);
    Bytes msg(40 * 128);
    for (auto &b : msg) b = (unsigned char)rng();
    std::map<std::string, std::vector<std::string>> portable;
    int levelsRun = 0;
    for (SimdLevel level : levels) {
        if (!useLevel(level)) continue;
        ++levelsRun;
        for (const auto &v : kShortSets) {
            const std::string a = v.algo;
            if (a.rfind("sha", 0) != 0 && a.rfind("keccak", 0) != 0 && a.rfind("shake", 0) != 0) continue;
            runVectorFile(vectors::dataPath(v.file), v.algo, false);
        }
        for (const char *a : algos) {
            auto h = adapters::make(a);
            std::vector<std::string> got;
            for (size_t len = 0; len <= msg.size(); len += (len < 1100 ? 1 : 97)) {
                Bytes m(msg.begin(), msg.begin() + (long)len);
                got.push_back(vectors::toHex(adapters::digestWhole(*h, m)));
            }
            if (level == SimdLevel::Portable)
                portable[a] = got;
            else
                EXPECT_EQ(got, portable[a]) << a << " at level " << (int)level;
        }
    }
    velmora::digest::setSimdCeiling(SimdLevel::ShaNi);
    EXPECT_EQ(levelsRun, levelsOffered());
}

// Long calls take other paths in the SIMD block functions (SHA-512 from 64 blocks on computes
// each pair's schedule beside the rounds of the pair before it): every level must agree with
// the portable code around that threshold and on 1 MiB + 77 bytes, fed whole and in pieces of
// 20,000 bytes (the read size of the data-source digests) and of uneven sizes.
TEST(DigestLevels, LongMessagesAgreeWithPortable)
{
    using velmora::digest::SimdLevel;
    const SimdLevel levels[] = {SimdLevel::Portable, SimdLevel::Avx2, SimdLevel::Avx512, SimdLevel::ShaNi};
    const char *algos[] = {"sha1", "sha256", "sha384", "sha512"};
    const size_t lengths[] = {63 * 128, 64 * 128 - 1, 64 * 128, 64 * 128 + 1, 65 * 128 + 17, 66 * 128,
                              129 * 128 + 5, (1u << 20) + 77};
    const unsigned pieces[] = {20000, 8321, 1, 12345, 255};
    std::mt19937 rng(777);
    Bytes msg((1u << 20) + 77);
    for (auto &b : msg) b = (unsigned char)rng();
    std::map<std::string, std::vector<std::string>> portable;
    int levelsRun = 0;
    for (SimdLevel level : levels) {
        if (!useLevel(level)) continue;
        ++levelsRun;
        for (const char *a : algos) {
            auto h = adapters::make(a);
            std::vector<std::string> got;
            for (size_t len : lengths) {
                Bytes m(msg.begin(), msg.begin() + (long)len);
                got.push_back(vectors::toHex(adapters::digestWhole(*h, m)));
                h->reset();
                size_t off = 0;
                for (int k = 0; off < len; ++k) {
                    const size_t take = std::min<size_t>(pieces[k % 5], len - off);
                    h->update(m.data() + off, (unsigned int)take);
                    off += take;
                }
                Bytes out(h->length());
                h->final(out.data());
                got.push_back(vectors::toHex(out));
            }
            if (level == SimdLevel::Portable)
                portable[a] = got;
            else
                EXPECT_EQ(got, portable[a]) << a << " at level " << (int)level;
        }
    }
    velmora::digest::setSimdCeiling(SimdLevel::ShaNi);
    EXPECT_EQ(portable.size(), 4u);
    EXPECT_EQ(levelsRun, levelsOffered());
}

// The CAVP long-message files are large; they are read from the Debian package of the
// cryptography test vectors (python3-cryptography-vectors) when it is installed.
struct LongSet {
    const char *file;
    const char *algo;
};

class DigestLongVectors : public ::testing::TestWithParam<LongSet> {};

TEST_P(DigestLongVectors, MatchPublishedDigests)
{
    const std::string path = longMsgDir() + "/" + GetParam().file;
    if (!fileExists(path)) VM_SKIP(package) << "long-message vectors not installed: " << path;
    runVectorFile(path, GetParam().algo, false);
}

const LongSet kLongSets[] = {
    {"SHA1/SHA1LongMsg.rsp", "sha1"},         {"SHA2/SHA224LongMsg.rsp", "sha224"},
    {"SHA2/SHA256LongMsg.rsp", "sha256"},     {"SHA2/SHA384LongMsg.rsp", "sha384"},
    {"SHA2/SHA512LongMsg.rsp", "sha512"},     {"SHA2/SHA512_224LongMsg.rsp", "sha512_224"},
    {"SHA2/SHA512_256LongMsg.rsp", "sha512_256"}, {"SHA3/SHA3_224LongMsg.rsp", "sha3_224"},
    {"SHA3/SHA3_256LongMsg.rsp", "sha3_256"}, {"SHA3/SHA3_384LongMsg.rsp", "sha3_384"},
    {"SHA3/SHA3_512LongMsg.rsp", "sha3_512"}, {"SHAKE/SHAKE128LongMsg.rsp", "shake128"},
    {"SHAKE/SHAKE256LongMsg.rsp", "shake256"},
};

std::string longName(const ::testing::TestParamInfo<LongSet> &info) { return info.param.algo; }

INSTANTIATE_TEST_SUITE_P(Files, DigestLongVectors, ::testing::ValuesIn(kLongSets), longName);

// ---------------------------------------------------------------------------------------------
// Monte Carlo tests

struct MonteSet {
    const char *file;
    const char *algo;
};

class DigestMonte : public ::testing::TestWithParam<MonteSet> {};

// SHA-1 and SHA-2 (SHAVS section 6.4): each checkpoint digests the three previous digests.
TEST_P(DigestMonte, Sha2StyleChain)
{
    const auto records = vectors::load(vectors::dataPath(GetParam().file));
    ASSERT_FALSE(records.empty());
    Bytes seed;
    for (const auto &r : records)
        if (r.has("Seed")) seed = vectors::fromHex(r.get("Seed"));
    ASSERT_FALSE(seed.empty());
    auto h = adapters::make(GetParam().algo);
    ASSERT_TRUE(h);
    int checkpoints = 0;
    for (const auto &r : records) {
        if (!r.has("MD")) continue;
        Bytes md0 = seed, md1 = seed, md2 = seed;
        for (int i = 3; i < 1003; ++i) {
            Bytes m;
            m.insert(m.end(), md0.begin(), md0.end());
            m.insert(m.end(), md1.begin(), md1.end());
            m.insert(m.end(), md2.begin(), md2.end());
            md0 = md1;
            md1 = md2;
            md2 = adapters::digestWhole(*h, m);
        }
        ASSERT_EQ(vectors::toHex(md2), r.get("MD")) << "checkpoint " << r.get("COUNT");
        seed = md2;
        ++checkpoints;
    }
    EXPECT_EQ(checkpoints, 100);
}

const MonteSet kSha2Monte[] = {
    {"cavp/SHA1Monte.rsp", "sha1"},         {"cavp/SHA224Monte.rsp", "sha224"},
    {"cavp/SHA256Monte.rsp", "sha256"},     {"cavp/SHA384Monte.rsp", "sha384"},
    {"cavp/SHA512Monte.rsp", "sha512"},     {"cavp/SHA512_224Monte.rsp", "sha512_224"},
    {"cavp/SHA512_256Monte.rsp", "sha512_256"},
};

std::string monteName(const ::testing::TestParamInfo<MonteSet> &info) { return info.param.algo; }

INSTANTIATE_TEST_SUITE_P(Sha2, DigestMonte, ::testing::ValuesIn(kSha2Monte), monteName);

class Sha3Monte : public ::testing::TestWithParam<MonteSet> {};

// SHA-3 (SHA3VS section 6.2.3): each checkpoint is 1000 chained digests.
TEST_P(Sha3Monte, Chain)
{
    const auto records = vectors::load(vectors::dataPath(GetParam().file));
    Bytes md;
    for (const auto &r : records)
        if (r.has("Seed")) md = vectors::fromHex(r.get("Seed"));
    ASSERT_FALSE(md.empty());
    auto h = adapters::make(GetParam().algo);
    int checkpoints = 0;
    for (const auto &r : records) {
        if (!r.has("MD")) continue;
        for (int i = 0; i < 1000; ++i) md = adapters::digestWhole(*h, md);
        ASSERT_EQ(vectors::toHex(md), r.get("MD")) << "checkpoint " << r.get("COUNT");
        ++checkpoints;
    }
    EXPECT_EQ(checkpoints, 100);
}

const MonteSet kSha3Monte[] = {
    {"cavp/SHA3_224Monte.rsp", "sha3_224"},
    {"cavp/SHA3_256Monte.rsp", "sha3_256"},
    {"cavp/SHA3_384Monte.rsp", "sha3_384"},
    {"cavp/SHA3_512Monte.rsp", "sha3_512"},
};

INSTANTIATE_TEST_SUITE_P(Sha3, Sha3Monte, ::testing::ValuesIn(kSha3Monte), monteName);

class ShakeMonte : public ::testing::TestWithParam<MonteSet> {};

// SHAKE (SHA3VS section 6.3.3): the next message is the leftmost 128 bits of the previous
// output, and the next output length comes from the previous output's rightmost 16 bits.
TEST_P(ShakeMonte, Chain)
{
    const auto records = vectors::load(vectors::dataPath(GetParam().file));
    Bytes msg;
    long minBits = -1, maxBits = -1;
    for (const auto &r : records) {
        if (r.has("Msg")) msg = vectors::fromHex(r.get("Msg"));
        if (minBits < 0) minBits = r.header("Minimum Output Length (bits)");
        if (maxBits < 0) maxBits = r.header("Maximum Output Length (bits)");
    }
    ASSERT_EQ(msg.size(), 16u);
    ASSERT_GT(minBits, 0);
    ASSERT_GT(maxBits, minBits);
    const size_t minLen = (size_t)minBits / 8, maxLen = (size_t)maxBits / 8;
    const size_t range = maxLen - minLen + 1;
    size_t outLen = maxLen;
    Bytes output = msg;
    int checkpoints = 0;
    for (const auto &r : records) {
        if (!r.has("Output")) continue;
        for (int i = 0; i < 1000; ++i) {
            Bytes m(16, 0);
            memcpy(m.data(), output.data(), output.size() < 16 ? output.size() : 16);
            auto h = adapters::make(GetParam().algo, outLen);
            output = adapters::digestWhole(*h, m);
            const unsigned rightmost = ((unsigned)output[output.size() - 2] << 8) | output[output.size() - 1];
            outLen = minLen + (rightmost % range);
        }
        ASSERT_EQ(vectors::toHex(output), r.get("Output")) << "checkpoint " << r.get("COUNT");
        ++checkpoints;
    }
    EXPECT_EQ(checkpoints, 100);
}

const MonteSet kShakeMonte[] = {
    {"cavp/SHAKE128Monte.rsp", "shake128"},
    {"cavp/SHAKE256Monte.rsp", "shake256"},
};

INSTANTIATE_TEST_SUITE_P(Shake, ShakeMonte, ::testing::ValuesIn(kShakeMonte), monteName);

} // namespace
