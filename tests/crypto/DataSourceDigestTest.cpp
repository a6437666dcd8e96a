// Digests of a data source: every identifier over scripted sources that deliver in varied
// read sizes, the copy buffer, progress with abort, failed reads, sources that never end,
// and the identifiers without a data-source digest.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/VectorFile.h"
#include "crypto/DigestSource.h"
#include "foundation/AsyncProgressEvent.h"
#include "foundation/ProgressEvent.h"

using namespace velmora;
using Bytes = std::vector<unsigned char>;

namespace {

// Delivers data in reads of the given sizes (cycled; each read at most what is asked); the
// read numbered failAt (0-based) fails; emptyFirst empty reads come before the data.
class ScriptedSource {
public:
    // With sizes {1, 7, 333} the data reads return 1, 7, 333, 1, 7 and so on, while an empty list
    // fills whatever the caller asks for. The defaults give a source with no failing and no empty
    // read.
    ScriptedSource(const Bytes &data, std::vector<size_t> sizes, int failAt = -1, int emptyFirst = 0)
        : m_data(data), m_sizes(std::move(sizes)), m_failAt(failAt), m_empty(emptyFirst)
    {
    }
    // The stream stays open while a scripted failure or an empty read is still pending, even when
    // the data is used up. Otherwise a reader that checks for the end first would never reach
    // those reads.
    bool endOfStream() { return m_pos >= m_data.size() && !(m_failAt >= 0 && m_reads <= m_failAt) && m_empty == 0; }
    bool readSourcePM(char *buf, unsigned int max, unsigned int &n, ProgressMonitor *, LogBase &)
    {
        n = 0;
        // The failure is tested before anything else and fires once: m_failAt goes back to -1, so
        // a later read would succeed. The failed read still counts in m_reads and reports zero
        // bytes.
        if (m_failAt >= 0 && m_reads == m_failAt) {
            ++m_reads;
            m_failAt = -1;
            return false;
        }
        ++m_reads;
        // Empty reads succeed with n at 0 and count in m_reads too, so failAt numbers them along
        // with the data reads. They do not use up an entry of m_sizes.
        if (m_empty > 0) {
            --m_empty;
            return true;
        }
        // The scripted size is cut first to the caller's buffer and then to the bytes left. With
        // 150000 bytes and size 20000, given a large enough buffer, seven full reads are followed
        // by one of 10000.
        size_t want = m_sizes.empty() ? max : m_sizes[m_next++ % m_sizes.size()];
        if (want > max) want = max;
        if (want > m_data.size() - m_pos) want = m_data.size() - m_pos;
        memcpy(buf, m_data.data() + m_pos, want);
        m_pos += want;
        n = (unsigned int)want;
        return true;
    }
    int reads() const { return m_reads; }

private:
    Bytes m_data;
    std::vector<size_t> m_sizes;
    size_t m_pos = 0, m_next = 0;
    int m_failAt;
    int m_empty;
    int m_reads = 0;
};

// Never ends and never delivers.
class StuckSource {
public:
    // A loop that watches only the end flag and the read result would spin forever on this source,
    // because both look healthy while n stays 0.
    bool endOfStream() { return false; }
    bool readSourcePM(char *, unsigned int, unsigned int &n, ProgressMonitor *, LogBase &)
    {
        n = 0;
        return true;
    }
};

// Errors are joined into one string, a line each, so that tests can search it for part of a
// message. Data lines are kept apart as "name=value" and can be compared exactly.
class CaptureLog : public LogBase {
public:
    bool LogError(const char *text) override
    {
        errors += text;
        errors += "\n";
        return true;
    }
    bool LogData(const char *name, const char *value) override
    {
        data += std::string(name) + "=" + value + "\n";
        return true;
    }
    std::string errors, data;
};

// Asks to abort at the first percent-done event.
class AbortingSink : public ProgressEvent {
public:
    void pevPercentDone(int, bool &abort) override { abort = true; }
};

// The fixed seed gives the same bytes on every run, so a failing case can be repeated. Only the
// low eight bits of each generator value are used.
Bytes randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) x = (unsigned char)rng();
    return b;
}

// The identifiers that accept a data source; several tests loop over them. FamilyEntryPoints ties
// most to a class, for example 1 to SHA-1, 5 to MD5, 7 to SHA-256 and 17 to the tree hash. An
// identifier added here must also be known to doHash, hashLen and digestAbortMessage.
const int kSourceIds[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 17, 19, 20, 21, 22};

TEST(DataSourceDigest, EveryIdentifierMatchesTheOneShot)
{
    const Bytes data = randomBytes(150000, 1);
    for (int id : kSourceIds) {
        for (const auto &sizes : std::vector<std::vector<size_t>>{{}, {1, 7, 333}, {20000}, {19999, 1}}) {
            // The two leading empty reads must not be taken for the end of the data.
            ScriptedSource src(data, sizes, -1, 2);
            DataBuffer copy, out;
            // The leading byte shows that the digest is appended and does not replace what the
            // buffer holds. For SHA-256 the size becomes 1 + 32, and the digest is compared from
            // offset 1.
            out.append("z", 1);
            CaptureLog log;
            ASSERT_TRUE(_vmHash::hashDataSource(src, id, &copy, out, nullptr, log)) << id << log.errors;
            // 64 bytes hold the longest digests in the list, those of SHA-512 and SHA3-512.
            unsigned char expect[64];
            ASSERT_TRUE(_vmHash::doHash(data.data(), (unsigned)data.size(), id, expect));
            ASSERT_EQ(out.getSize(), 1 + _vmHash::hashLen(id));
            EXPECT_EQ(vectors::toHex(out.getData2() + 1, _vmHash::hashLen(id)), vectors::toHex(expect, _vmHash::hashLen(id)))
                << id;
            ASSERT_EQ(copy.getSize(), data.size());
            EXPECT_EQ(0, memcmp(copy.getData2(), data.data(), data.size()));
        }
    }
}

TEST(DataSourceDigest, Sha3_224AppendsItsLength)
{
    const Bytes data = randomBytes(1000, 2);
    ScriptedSource src(data, {});
    DataBuffer out;
    CaptureLog log;
    ASSERT_TRUE(_vmHash::hashDataSource(src, 19, nullptr, out, nullptr, log));
    // 224 bits are 28 bytes, and the buffer started empty, so its size is the digest length alone.
    EXPECT_EQ(out.getSize(), 28u);
}

TEST(DataSourceDigest, IdentifiersWithoutASourceDigest)
{
    for (int id : {18, 6, 0, 13, 16, -3, 99}) {
        ScriptedSource src(randomBytes(100, 3), {});
        DataBuffer out;
        CaptureLog log;
        EXPECT_FALSE(_vmHash::hashDataSource(src, id, nullptr, out, nullptr, log)) << id;
        // No read at all means the identifier is checked before the source is touched, so a
        // refused call leaves the stream at its start.
        EXPECT_EQ(src.reads(), 0) << id;
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_NE(log.errors.find("Invalid hash algorithm ID for hashing data source"), std::string::npos);
        EXPECT_EQ(log.data, "hashAlg=" + std::to_string(id) + "\n");
    }
}

TEST(DataSourceDigest, AFailedReadFailsEveryAlgorithm)
{
    const Bytes data = randomBytes(60000, 4);
    for (int id : kSourceIds) {
        ScriptedSource src(data, {20000}, 1); // the second read fails
        DataBuffer copy, out;
        CaptureLog log;
        EXPECT_FALSE(_vmHash::hashDataSource(src, id, &copy, out, nullptr, log)) << id;
        // The output gets nothing on failure, whereas the copy buffer is filled read by read and
        // keeps what came before.
        EXPECT_EQ(out.getSize(), 0u) << id;
        EXPECT_EQ(copy.getSize(), 20000u) << id; // the bytes read before the failure
        EXPECT_NE(log.errors.find("Failed to read"), std::string::npos);
    }
}

TEST(DataSourceDigest, AbortAfterTheFirstRead)
{
    const Bytes data = randomBytes(100000, 5);
    for (int id : kSourceIds) {
        AbortingSink sink;
        // The monitor is given the full length as its total, so the first read of 20000 out of
        // 100000 bytes is a fifth of the work and enough to raise a percent-done event.
        ProgressMonitor pm(&sink, 0, 100, (long long)data.size());
        ScriptedSource src(data, {20000});
        DataBuffer copy, out;
        CaptureLog log;
        EXPECT_FALSE(_vmHash::hashDataSource(src, id, &copy, out, &pm, log)) << id;
        EXPECT_EQ(out.getSize(), 0u);
        // Exactly one read in the copy shows that bytes are copied before the abort takes effect
        // and that no second read follows.
        EXPECT_EQ(copy.getSize(), 20000u) << id;
        EXPECT_NE(log.errors.find(digestAbortMessage(id)), std::string::npos) << id;
        EXPECT_NE(std::string(digestAbortMessage(id)).find("aborted by application"), std::string::npos);
    }
    // The wording differs by family: SHA-1 has a "Digest" prefix, and the SHA3 text carries no
    // digest size. Changing a message means changing it here.
    EXPECT_STREQ(digestAbortMessage(1), "Digest SHA1 aborted by application");
    EXPECT_STREQ(digestAbortMessage(7), "SHA-256 aborted by application");
    EXPECT_STREQ(digestAbortMessage(20), "SHA3 aborted by application");
    EXPECT_STREQ(digestAbortMessage(17), "SHA256 tree hash aborted by application");
}

TEST(DataSourceDigest, ProgressIsReported)
{
    const Bytes data = randomBytes(70000, 6);
    // Without an event sink the monitor still counts, so the consumed amount must reach the full
    // 70000 bytes.
    ProgressMonitor pm(nullptr, 0, 100, (long long)data.size());
    ScriptedSource src(data, {});
    DataBuffer out;
    CaptureLog log;
    ASSERT_TRUE(_vmHash::hashDataSource(src, 7, nullptr, out, &pm, log));
    EXPECT_EQ(pm.amountConsumed_64(), (long long)data.size());
}

TEST(DataSourceDigest, EmptySources)
{
    ScriptedSource empty(Bytes(), {});
    DataBuffer out;
    CaptureLog log;
    ASSERT_TRUE(_vmHash::hashDataSource(empty, 7, nullptr, out, nullptr, log));
    // This is the well-known SHA-256 of the empty message: an empty source is valid input for a
    // plain hash, unlike the tree hash below.
    EXPECT_EQ(vectors::toHex(out.getData2(), out.getSize()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    ScriptedSource empty2(Bytes(), {});
    DataBuffer tree;
    EXPECT_FALSE(_vmHash::hashDataSource(empty2, 17, nullptr, tree, nullptr, log)); // no leaf at all
    EXPECT_EQ(tree.getSize(), 0u);
}

TEST(DataSourceDigest, TreeHashGathersReadsIntoWholeLeaves)
{
    // 3145729 bytes make three full leaves and a fourth of a single byte, so the short tail is
    // covered as well.
    const Bytes data = randomBytes(3 * 1048576 + 1, 7);
    unsigned char expect[32];
    ASSERT_TRUE(_vmSha2::glacier_tree_hash_raw(data.data(), (unsigned)data.size(), expect));
    // Neither size, nor their sum of 423457, divides the leaf size of 1048576, so read ends cannot
    // be relied on as leaf ends.
    ScriptedSource src(data, {300000, 123457}); // short reads: leaves still come out at 1 MiB
    DataBuffer out;
    CaptureLog log;
    ASSERT_TRUE(_vmHash::hashDataSource(src, 17, nullptr, out, nullptr, log));
    EXPECT_EQ(vectors::toHex(out.getData2(), out.getSize()), vectors::toHex(expect, 32));
}

TEST(DataSourceDigest, ASourceThatNeverEndsFails)
{
    StuckSource src;
    DataBuffer out;
    CaptureLog log;
    // The digest has to give up after a finite run of empty reads.
    // EveryIdentifierMatchesTheOneShot needs two of them to be tolerated, so the limit must lie
    // above two.
    EXPECT_FALSE(_vmHash::hashDataSource(src, 5, nullptr, out, nullptr, log));
    EXPECT_NE(log.errors.find("no data"), std::string::npos);
}

TEST(DataSourceDigest, NullOutputFailsAtOnce)
{
    ScriptedSource src(randomBytes(10, 8), {});
    CaptureLog log;
    EXPECT_FALSE(digestDataSourceById(src, 1, nullptr, nullptr, log, nullptr));
    EXPECT_EQ(src.reads(), 0);
}

TEST(DataSourceDigest, FamilyEntryPoints)
{
    const Bytes data = randomBytes(45000, 9);
    CaptureLog log;
    unsigned char d[64], e[64];
    // The digest call is an argument, so it has filled d before the body runs. A failing ASSERT
    // leaves only this lambda, and the remaining families are still checked. Since d and e are
    // reused, only the first outputLen(id) bytes are compared.
    auto check = [&](int id, bool ok) {
        ASSERT_TRUE(ok) << id << log.errors;
        ASSERT_TRUE(_vmHash::doHash(data.data(), (unsigned)data.size(), id, e));
        EXPECT_EQ(vectors::toHex(d, _vmHash::outputLen(id)), vectors::toHex(e, _vmHash::outputLen(id))) << id;
    };
    { ScriptedSource s(data, {}); check(1, _vmSha1::digestDataSource(s, nullptr, log, d, nullptr)); }
    { ScriptedSource s(data, {}); check(4, _vmMd2::digestDataSource(s, nullptr, log, d, nullptr)); }
    { ScriptedSource s(data, {}); check(8, _vmMd4::digestDataSource(s, nullptr, log, d, nullptr)); }
    { ScriptedSource s(data, {}); _vmMd5 m; check(5, m.digestDataSource(s, nullptr, log, d, nullptr)); }
    { ScriptedSource s(data, {}); check(9, Ripemd128::digestDataSource(s, nullptr, log, d, nullptr)); }
    { ScriptedSource s(data, {}); check(10, Ripemd160::digestDataSource(s, nullptr, log, d, nullptr)); }
    { ScriptedSource s(data, {}); check(11, Ripemd256::digestDataSource(s, nullptr, log, d, nullptr)); }
    { ScriptedSource s(data, {}); check(12, Ripemd320::digestDataSource(s, nullptr, log, d, nullptr)); }
    { ScriptedSource s(data, {}); check(7, _vmSha2::calcSha256DataSource(s, d, nullptr, log, nullptr)); }
    { ScriptedSource s(data, {}); check(2, _vmSha2::calcSha384DataSource(s, d, nullptr, log, nullptr)); }
    { ScriptedSource s(data, {}); check(3, _vmSha2::calcSha512DataSource(s, d, nullptr, log, nullptr)); }
    { ScriptedSource s(data, {}); check(17, _vmSha2::calcGlacierTreeHashDataSource(s, d, nullptr, log, nullptr)); }
    { ScriptedSource s(data, {}); check(19, _vmSha3::calcSha3_224DataSource(s, d, nullptr, log, nullptr)); }
    { ScriptedSource s(data, {}); check(20, _vmSha3::calcSha3_256DataSource(s, d, nullptr, log, nullptr)); }
    { ScriptedSource s(data, {}); check(21, _vmSha3::calcSha3_384DataSource(s, d, nullptr, log, nullptr)); }
    { ScriptedSource s(data, {}); check(22, _vmSha3::calcSha3_512DataSource(s, d, nullptr, log, nullptr)); }
    { ScriptedSource s(data, {}); check(20, _vmSha3::calcSha3_dataSource(s, 17, 32, d, nullptr, log, nullptr)); }
    {
        // The rate counts 8-byte words of the 200-byte Keccak state. Rate 17 leaves 200 - 136 = 64
        // bytes of capacity, twice a 32-byte digest, so a length of 20 does not fit it.
        ScriptedSource s(data, {});
        EXPECT_FALSE(_vmSha3::calcSha3_dataSource(s, 17, 20, d, nullptr, log, nullptr)); // wrong length for the rate
        EXPECT_FALSE(_vmSha3::calcSha3_dataSource(s, 21, 32, d, nullptr, log, nullptr)); // a SHAKE rate
    }
    // A failed read fails MD5 as it fails RIPEMD-160.
    { ScriptedSource s(data, {20000}, 1); EXPECT_FALSE(_vmMd5::digestDataSource(s, nullptr, log, d, nullptr)); }
    { ScriptedSource s(data, {20000}, 1); EXPECT_FALSE(Ripemd160::digestDataSource(s, nullptr, log, d, nullptr)); }
}

} // namespace
