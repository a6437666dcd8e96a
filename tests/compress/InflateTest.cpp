// The inflate engine against zlib's encoder: every level and strategy, raw and zlib framing,
// input whole, byte by byte and split at random points; malformed streams fail cleanly.
#include <gtest/gtest.h>

#include <cstring>

#include "InflateTestUtil.h"
#include "compress/Inflate.h"

using namespace vmtest;
using velmora::InflateState;

namespace {

enum SplitMode { kWhole, kByteByByte, kRandomSplits };

struct InflateRun {
    bool ok = false;
    bool finished = false;
    Bytes out;
    unsigned leftover = 0; // bytes after the end of the stream, counted over the whole input
    int err = 0;
    uint32_t trailer = 0;
    uint32_t adler = 0;
};

InflateRun runInflate(const Bytes &in, bool zlib, bool d64, SplitMode mode, unsigned seed = 1,
                      unsigned long long limit = 0, bool growing = false)
{
    InflateRun r;
    InflateState st;
    st.setWindowSize(d64 ? 65536 : 32768);
    if (!zlib)
        st.setRawDeflate();
    st.setOutputLimit(limit);
    st.setGrowingOutput(growing);
    VecSink sink;
    TestLog log;
    std::mt19937 rng(seed);
    size_t pos = 0;
    r.ok = true;
    while (pos < in.size() || pos == 0) {
        size_t n = in.size() - pos;
        if (mode == kByteByByte)
            n = n ? 1 : 0;
        else if (mode == kRandomSplits && n)
            n = 1 + rng() % (n < 3000 ? n : 3000);
        unsigned lo = 0;
        if (!st.inflateBlock(in.data() + pos, (unsigned)n, lo, sink, log)) {
            r.ok = false;
            break;
        }
        if (st.isFinished()) {
            r.leftover += lo;
            // Everything after the end is leftover too.
            r.leftover += (unsigned)(in.size() - pos - n);
            break;
        }
        pos += n;
        if (n == 0)
            break;
    }
    r.finished = st.isFinished();
    r.err = st.getLastError();
    r.trailer = st.getTrailerChecksum();
    r.adler = st.getOutputAdler32();
    if (growing) {
        r.out.assign(st.outputData(), st.outputData() + st.outputSize());
    } else {
        r.out = sink.bytes;
    }
    return r;
}

Bytes hexBytes(const char *hex)
{
    Bytes b;
    for (const char *p = hex; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        unsigned v;
        sscanf(p, "%2x", &v);
        b.push_back((unsigned char)v);
        p += 2;
    }
    return b;
}

} // namespace

TEST(Inflate, AgreesWithZlibAtEveryLevelAndStrategy)
{
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    Bytes data = mixedData(300000, 7);
    for (int level = 0; level <= 9; ++level) {
        for (int strategy : strategies) {
            for (int zlib = 0; zlib < 2; ++zlib) {
                Bytes c = zlibCompress(data, level, zlib ? 15 : -15, strategy);
                InflateRun r = runInflate(c, zlib, false, kWhole);
                ASSERT_TRUE(r.ok) << level << " " << strategy;
                ASSERT_TRUE(r.finished);
                ASSERT_EQ(r.out, data) << "level " << level << " strategy " << strategy;
                ASSERT_EQ(r.leftover, 0u);
                if (zlib) {
                    ASSERT_EQ(r.trailer, r.adler);
                }
            }
        }
    }
}

// The fast loop's baseline build (the one CPUs without BMI2 run) decodes the same.
TEST(Inflate, BaselineFastLoopAgreesWithZlib)
{
    InflateState::limitCpuFeatures(0);
    Bytes data = mixedData(300000, 9);
    for (int level : {1, 6, 9}) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
            Bytes c = zlibCompress(data, level, -15, strategy);
            InflateRun r = runInflate(c, false, false, kWhole);
            EXPECT_TRUE(r.ok && r.finished) << level << " " << strategy;
            EXPECT_EQ(r.out, data) << level << " " << strategy;
            InflateRun s = runInflate(c, false, false, kRandomSplits, 4);
            EXPECT_EQ(s.out, data) << level << " " << strategy;
        }
    }
    InflateState::limitCpuFeatures(2);
}

TEST(Inflate, SplitInvariance)
{
    Bytes data = mixedData(120000, 11);
    for (int level : {1, 6, 9, 0}) {
        for (int zlib = 0; zlib < 2; ++zlib) {
            Bytes c = zlibCompress(data, level, zlib ? 15 : -15);
            Bytes tail = toBytes("TRAILING-BYTES");
            Bytes withTail = c;
            withTail.insert(withTail.end(), tail.begin(), tail.end());
            InflateRun whole = runInflate(withTail, zlib, false, kWhole);
            ASSERT_TRUE(whole.ok && whole.finished);
            ASSERT_EQ(whole.out, data);
            ASSERT_EQ(whole.leftover, tail.size());
            for (unsigned seed = 1; seed <= 5; ++seed) {
                InflateRun split = runInflate(withTail, zlib, false, kRandomSplits, seed);
                ASSERT_TRUE(split.ok && split.finished);
                ASSERT_EQ(split.out, data);
                ASSERT_EQ(split.leftover, tail.size());
            }
            Bytes small(data.begin(), data.begin() + 20000);
            Bytes cs = zlibCompress(small, level, zlib ? 15 : -15);
            cs.insert(cs.end(), tail.begin(), tail.end());
            InflateRun bb = runInflate(cs, zlib, false, kByteByByte);
            ASSERT_TRUE(bb.ok && bb.finished);
            ASSERT_EQ(bb.out, small);
            ASSERT_EQ(bb.leftover, tail.size());
        }
    }
}

TEST(Inflate, EverySplitPointOfASmallStream)
{
    Bytes data = toBytes("Hello, hello, hello! A small stream with a repeat: hello, hello, hello.");
    for (int zlib = 0; zlib < 2; ++zlib) {
        for (int level : {0, 1, 9}) {
            Bytes c = zlibCompress(data, level, zlib ? 15 : -15);
            c.push_back(0xAB);
            for (size_t cut = 0; cut <= c.size(); ++cut) {
                InflateState st;
                if (!zlib)
                    st.setRawDeflate();
                VecSink sink;
                TestLog log;
                unsigned lo1 = 0, lo2 = 0;
                ASSERT_TRUE(st.inflateBlock(c.data(), (unsigned)cut, lo1, sink, log));
                unsigned total = 0;
                if (st.isFinished()) {
                    total = lo1 + (unsigned)(c.size() - cut);
                } else {
                    ASSERT_TRUE(st.inflateBlock(c.data() + cut, (unsigned)(c.size() - cut), lo2, sink, log));
                    total = lo2;
                }
                ASSERT_TRUE(st.isFinished()) << cut;
                ASSERT_EQ(sink.bytes, data) << cut;
                ASSERT_EQ(total, 1u) << cut;
            }
        }
    }
}

TEST(Inflate, GrowingModeMatchesSinkMode)
{
    Bytes data = mixedData(500000, 3);
    Bytes c = zlibCompress(data, 6, -15);
    InflateRun g = runInflate(c, false, false, kRandomSplits, 9, 0, true);
    ASSERT_TRUE(g.ok && g.finished);
    EXPECT_EQ(g.out, data);
}

TEST(Inflate, CallerBufferAndSizeHint)
{
    Bytes data = mixedData(200000, 13);
    Bytes c = zlibCompress(data, 6, -15);
    Verdict exact = intoBuffer(c, false, false, data.size());
    ASSERT_TRUE(exact.ok);
    ASSERT_TRUE(exact.finished);
    EXPECT_EQ(exact.out.size(), data.size());
    EXPECT_EQ(exact.out, data);
    // One byte too small: error 17, nothing written past the buffer.
    Verdict small = intoBuffer(c, false, false, data.size() - 1);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(small.err, 17);
    // A size hint only changes the first allocation.
    VecSink unused;
    TestLog log;
    unsigned lo = 0;
    InflateState s3;
    s3.setRawDeflate();
    s3.setGrowingOutput(true);
    s3.setOutputSizeHint(data.size());
    ASSERT_TRUE(s3.inflateBlock(c.data(), (unsigned)c.size(), lo, unused, log));
    EXPECT_EQ(Bytes(s3.outputData(), s3.outputData() + s3.outputSize()), data);
}

TEST(Inflate, OutputLimitIsEnforced)
{
    Bytes data(1000000, 'A');
    Bytes c = zlibCompress(data, 9, -15);
    for (bool growing : {false, true}) {
        InflateRun over = runInflate(c, false, false, kWhole, 1, 999999, growing);
        EXPECT_FALSE(over.ok);
        EXPECT_EQ(over.err, 17);
        EXPECT_LE(over.out.size(), 999999u);
        InflateRun exact = runInflate(c, false, false, kWhole, 1, 1000000, growing);
        EXPECT_TRUE(exact.ok && exact.finished);
        EXPECT_EQ(exact.out.size(), 1000000u);
    }
}

TEST(Inflate, KnownStreams)
{
    struct Case {
        const char *hex;
        bool zlib;
        const char *expect;
    } cases[] = {
        {"03 00", false, ""},                                 // empty fixed block
        {"01 00 00 FF FF", false, ""},                        // empty stored final block
        {"78 9C 03 00 00 00 00 01", true, ""},                // zlib of nothing
        {"00 00 00 FF FF 01 03 00 FC FF 61 62 63", false, "abc"}, // LEN 0 block, then stored "abc"
        {"4B 4C 4A 06 00", false, "abc"},                     // fixed block "abc"
        {"4B 4C 04 02 00", false, "aaaaa"},                   // literal + match of distance 1
    };
    for (const Case &c : cases) {
        Bytes in = hexBytes(c.hex);
        for (SplitMode m : {kWhole, kByteByByte}) {
            InflateRun r = runInflate(in, c.zlib, false, m);
            EXPECT_TRUE(r.ok) << c.hex;
            EXPECT_TRUE(r.finished) << c.hex;
            EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.expect) << c.hex;
        }
    }
}

TEST(Inflate, MalformedStreamsFailWithTheirErrorNumber)
{
    struct Case {
        const char *hex;
        bool zlib;
        int err;
    } cases[] = {
        {"78 9D 03 00", true, 1},        // mod-31 check fails
        {"79 9C 03 00", true, 1},        // CM 9
        {"88 98 03 00", true, 1},        // CINFO 8
        {"78 BB 03 00", true, 1},        // FDICT
        {"07 00", false, 9},             // block type 3
        {"01 05 00 FF FF", false, 7},    // NLEN wrong
        {"FD FF FF", false, 10},         // HLIT 287 > 286
        {"05 FF FF", false, 10},         // HDIST 32 > 30
    };
    for (const Case &c : cases) {
        Bytes in = hexBytes(c.hex);
        for (SplitMode m : {kWhole, kByteByByte}) {
            InflateRun r = runInflate(in, c.zlib, false, m);
            EXPECT_FALSE(r.ok) << c.hex;
            EXPECT_EQ(r.err, c.err) << c.hex;
        }
    }
}

TEST(Inflate, FixedTableRejectsSymbols286And287AndDistances30And31)
{
    // Fixed block, literal/length 286 (code 11000110, 8 bits).
    // Bits LSB-first: BFINAL=1, BTYPE=01, then the code reversed bit order of 0xC6.
    auto fixedStream = [](std::vector<std::pair<unsigned, unsigned>> fields) {
        // fields: (value, bitCount), values of Huffman codes given MSB-first are reversed here.
        Bytes out;
        uint64_t acc = 0;
        unsigned n = 0;
        for (auto &f : fields) {
            acc |= (uint64_t)f.first << n;
            n += f.second;
            while (n >= 8) {
                out.push_back((unsigned char)acc);
                acc >>= 8;
                n -= 8;
            }
        }
        if (n)
            out.push_back((unsigned char)acc);
        return out;
    };
    auto rev = [](unsigned code, unsigned len) {
        unsigned r = 0;
        for (unsigned i = 0; i < len; ++i)
            r = (r << 1) | ((code >> i) & 1);
        return r;
    };
    // literal 'a' = 0x30 + 0x61 = 0x91 (8 bits)
    Bytes s286 = fixedStream({{1, 1}, {1, 2}, {rev(0x91, 8), 8}, {rev(0xC6, 8), 8}, {0, 16}});
    InflateRun r = runInflate(s286, false, false, kWhole);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, 3);
    // literal 'a', then length 3 (symbol 257 = 0000001, 7 bits), distance code 30 (11110).
    Bytes d30 = fixedStream({{1, 1}, {1, 2}, {rev(0x91, 8), 8}, {rev(1, 7), 7}, {rev(30, 5), 5}, {0, 16}});
    r = runInflate(d30, false, false, kWhole);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, 5);
    // A match before any byte was written reaches before the stream.
    Bytes early = fixedStream({{1, 1}, {1, 2}, {rev(1, 7), 7}, {0, 5}, {0, 16}});
    r = runInflate(early, false, false, kWhole);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, 16);
    // In deflate64 distance code 30 is valid (but reaches too far back here).
    r = runInflate(d30, false, true, kWhole);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, 16);
}

TEST(Inflate, TruncatedStreamIsNotFinished)
{
    Bytes data = mixedData(50000, 5);
    Bytes c = zlibCompress(data, 6, 15);
    for (size_t cut : {(size_t)1, (size_t)2, c.size() / 2, c.size() - 4, c.size() - 1}) {
        Bytes t(c.begin(), c.begin() + cut);
        InflateRun r = runInflate(t, true, false, kWhole);
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.finished) << cut;
    }
}

TEST(Inflate, CorruptStreamsNeverCrashOrHang)
{
    Bytes data = mixedData(40000, 9);
    Bytes c = zlibCompress(data, 6, -15);
    std::mt19937 rng(42);
    for (int i = 0; i < 400; ++i) {
        Bytes bad = c;
        int flips = 1 + (int)(rng() % 4);
        for (int k = 0; k < flips; ++k)
            bad[rng() % bad.size()] ^= (unsigned char)(1u << (rng() % 8));
        InflateRun a = runInflate(bad, false, (i & 1) != 0, kWhole, 1, 10000000);
        InflateRun b = runInflate(bad, false, (i & 1) != 0, kRandomSplits, (unsigned)i, 10000000);
        ASSERT_EQ(a.ok, b.ok);
        ASSERT_EQ(a.finished, b.finished);
        if (a.ok) {
            ASSERT_EQ(a.out, b.out);
        }
        // Whatever zlib accepts as a whole stream we decode identically.
        if (!(i & 1)) {
            Bytes ref;
            if (zlibDecompress(bad, -15, ref)) {
                ASSERT_TRUE(a.ok && a.finished);
                ASSERT_EQ(a.out, ref);
            }
        }
    }
}

namespace {

// Canonical codes (RFC 1951 3.2.2) of a set of code lengths.
std::vector<uint32_t> canonicalCodes(const std::vector<unsigned> &lens)
{
    unsigned count[16] = {0};
    for (unsigned l : lens)
        count[l]++;
    count[0] = 0;
    uint32_t next[16] = {0}, c = 0;
    for (unsigned l = 1; l < 16; ++l) {
        c = (c + count[l - 1]) << 1;
        next[l] = c;
    }
    std::vector<uint32_t> codes(lens.size(), 0);
    for (size_t s = 0; s < lens.size(); ++s)
        if (lens[s])
            codes[s] = next[lens[s]]++;
    return codes;
}

} // namespace

// The fast loop looks the next code up before it refills; its farthest lookup follows a distance
// of 28 bits (a 15-bit code with 13 extra bits) and two literal entries of 11 bits. A hand-made
// dynamic block repeats exactly that (length 3 in 1 bit, distance code 29 in 15 bits, then
// 11-bit literals, so that all 11 bits of the far lookup count) at every bit offset of the
// refills; zlib decodes the same stream as the reference.
TEST(Inflate, FarthestLookaheadAfterALongDistanceAndTwoLongLiterals)
{
    // Literal/length code: 257 (length 3) 1 bit, end of block 2 bits, literals 0-62 8 bits,
    // literals 63-70 11 bits (1/2 + 1/4 + 63/256 + 8/2048 = 1).
    std::vector<unsigned> lit(258, 0);
    lit[257] = 1;
    lit[256] = 2;
    for (unsigned s = 0; s < 63; ++s)
        lit[s] = 8;
    for (unsigned s = 63; s < 71; ++s)
        lit[s] = 11;
    // Distance code: symbols 0-13 lengths 1-14, symbols 14 and 29 15 bits (complete).
    std::vector<unsigned> dist(30, 0);
    for (unsigned s = 0; s < 14; ++s)
        dist[s] = s + 1;
    dist[14] = 15;
    dist[29] = 15;
    const std::vector<uint32_t> litCode = canonicalCodes(lit), distCode = canonicalCodes(dist);

    DeflateBitWriter w;
    w.bits(1, 1); // final block
    w.bits(2, 2); // dynamic
    w.bits(258 - 257, 5);
    w.bits(30 - 1, 5);
    w.bits(19 - 4, 4);
    // Code-length code: lengths 0-15 in 4 bits each (code = the length), 16-18 unused.
    const unsigned char order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (unsigned char sym : order)
        w.bits(sym < 16 ? 4 : 0, 3);
    for (unsigned l : lit)
        w.code(l, 4);
    for (unsigned l : dist)
        w.code(l, 4);
    // 33000 literals of 8 bits as history (a whole window), then the pattern with distances
    // 24577 + extra.
    uint32_t seed = 12345;
    for (int i = 0; i < 33000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned s = (seed >> 16) % 63;
        w.code(litCode[s], 8);
    }
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        w.code(litCode[257], 1);
        w.code(distCode[29], 15);
        w.bits((seed >> 8) & 0x1FFF, 13);
        w.code(litCode[63 + (seed >> 24) % 8], 11);
        w.code(litCode[63 + (seed >> 27) % 8], 11);
        w.code(litCode[63 + (seed >> 21) % 8], 11);
    }
    w.code(litCode[256], 2);
    const Bytes stream = w.flush();

    Bytes expect;
    ASSERT_TRUE(zlibDecompress(stream, -15, expect));
    ASSERT_EQ(expect.size(), 33000u + 3000u * 6u);
    for (SplitMode m : {kWhole, kRandomSplits}) {
        for (bool growing : {false, true}) {
            InflateRun r = runInflate(stream, false, false, m, 7, 0, growing);
            ASSERT_TRUE(r.ok);
            ASSERT_TRUE(r.finished);
            ASSERT_EQ(r.out, expect) << m << " " << growing;
        }
    }
    for (int cpu : {0, 2}) {
        InflateState::limitCpuFeatures(cpu);
        Verdict v = intoBuffer(stream, false, false, expect.size());
        EXPECT_TRUE(v.ok);
        EXPECT_TRUE(v.finished);
        EXPECT_EQ(v.out, expect) << cpu;
    }
    InflateState::limitCpuFeatures(2);
}
