// Whole-buffer inflate (straight into the caller's memory, the output itself serving as the
// history) against the streaming path (a sink fed through the decoder's window): the same bytes
// and the same verdict (success, end of stream, error number, bytes written before an error) on
// valid and corrupt streams, stored, fixed and dynamic blocks, buffers of the exact size, one
// byte too small and larger, and distances that reach back to the first byte or one past it.
#include <gtest/gtest.h>

#include <cstring>

#include "InflateTestUtil.h"
#include "compress/Inflate.h"

using namespace vmtest;
using velmora::InflateState;
using velmora::InflateTables;

namespace {

bool sameVerdict(const Verdict &a, const Verdict &b)
{
    return a.ok == b.ok && a.finished == b.finished && a.err == b.err && a.leftover == b.leftover && a.out == b.out;
}

// Streaming: a sink behind the window, the input in one call or split at random points, at most
// `limit` bytes of output (0: none).
Verdict streamed(const Bytes &in, bool zlib, bool d64, unsigned long long limit, unsigned splitSeed)
{
    Verdict v;
    InflateState st;
    st.setWindowSize(d64 ? 65536 : 32768);
    if (!zlib)
        st.setRawDeflate();
    st.setOutputLimit(limit);
    VecSink sink;
    TestLog log;
    std::mt19937 rng(splitSeed);
    size_t pos = 0;
    v.ok = true;
    do {
        size_t n = in.size() - pos;
        if (splitSeed && n)
            n = 1 + rng() % (n < 5000 ? n : 5000);
        unsigned lo = 0;
        if (!st.inflateBlock(in.data() + pos, (unsigned)n, lo, sink, log)) {
            v.ok = false;
            break;
        }
        pos += n;
        if (st.isFinished()) {
            v.leftover = lo + (unsigned)(in.size() - pos);
            break;
        }
    } while (pos < in.size());
    v.finished = st.isFinished();
    v.err = st.getLastError();
    v.out = sink.bytes;
    return v;
}

// One stream with a stored, a fixed and a dynamic block (zlib changes its parameters between
// the parts, which ends a block each time), and a final dynamic block at level 9.
Bytes mixedBlockStream(const Bytes &a, const Bytes &b, const Bytes &c, int windowBits)
{
    z_stream s;
    memset(&s, 0, sizeof(s));
    deflateInit2(&s, 0, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&s, a.size() + b.size() + c.size()) + 4096);
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    auto feed = [&](const Bytes &part, int flush) {
        s.next_in = const_cast<unsigned char *>(part.data());
        s.avail_in = (uInt)part.size();
        deflate(&s, flush);
    };
    feed(a, Z_NO_FLUSH);
    deflateParams(&s, 6, Z_FIXED);
    feed(b, Z_NO_FLUSH);
    deflateParams(&s, 9, Z_DEFAULT_STRATEGY);
    feed(c, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Data whose first match reaches back to byte 0: a random head, then the head repeated, then
// a run of one byte (distance 1) and more mixed data.
Bytes backToStartData(size_t head, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes d(head);
    for (auto &x : d)
        x = (unsigned char)rng();
    Bytes first = d;
    for (int k = 0; k < 5; ++k)
        d.insert(d.end(), first.begin(), first.end());
    d.insert(d.end(), 3000, 'z');
    Bytes tail = mixedData(20000, seed);
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
}

// Fixed-code deflate written symbol by symbol (RFC 1951 section 3.2.6).
struct FixedWriter : DeflateBitWriter {
    void symbol(unsigned sym)
    {
        if (sym < 144)
            code(0x30 + sym, 8);
        else if (sym < 256)
            code(0x190 + sym - 144, 9);
        else if (sym < 280)
            code(sym - 256, 7);
        else
            code(0xC0 + sym - 280, 8);
    }
    void start() { bits(1 | (1 << 1), 3); } // BFINAL, BTYPE 01
    void literal(unsigned char c) { symbol(c); }
    void match(unsigned len, unsigned dist)
    {
        int i = 28;
        while (i > 0 && (InflateTables::lencodes[i].base > len || (i == 28 && len != 258)))
            --i;
        symbol(257 + i);
        bits(len - InflateTables::lencodes[i].base, InflateTables::lencodes[i].extraBits);
        int j = 29;
        while (InflateTables::distcodes[j].base > dist)
            --j;
        code((uint32_t)j, 5);
        bits(dist - InflateTables::distcodes[j].base, InflateTables::distcodes[j].extraBits);
    }
    Bytes finish()
    {
        symbol(256);
        return flush();
    }
};

// Checks both paths on one stream of known output `data`: exact, larger and one byte too small
// buffers against the streaming path with the same output limit.
void checkValidStream(const Bytes &c, const Bytes &data, bool zlib, const std::string &what)
{
    SCOPED_TRACE(what);
    Verdict s = streamed(c, zlib, false, 0, 0);
    ASSERT_TRUE(s.ok && s.finished);
    ASSERT_EQ(s.out, data);
    Verdict split = streamed(c, zlib, false, 0, 17);
    EXPECT_TRUE(sameVerdict(s, split));

    if (!data.empty()) {
        Verdict exact = intoBuffer(c, zlib, false, data.size());
        EXPECT_TRUE(sameVerdict(s, exact)) << "exact buffer";
    }
    Verdict larger = intoBuffer(c, zlib, false, data.size() + 1000);
    EXPECT_TRUE(sameVerdict(s, larger)) << "larger buffer";
    if (data.size() > 1) {
        Verdict small = intoBuffer(c, zlib, false, data.size() - 1);
        EXPECT_FALSE(small.ok);
        EXPECT_EQ(small.err, 17);
        EXPECT_TRUE(sameVerdict(streamed(c, zlib, false, data.size() - 1, 0), small)) << "one byte too small";
        EXPECT_LE(small.out.size(), data.size() - 1);
        EXPECT_TRUE(std::equal(small.out.begin(), small.out.end(), data.begin()));
    }
    // Bytes after the stream: leftover both ways, and input to spare lets the fast loop run up
    // to the end of the output, where its word-sized copies must still stay inside the buffer.
    Bytes padded = c;
    padded.insert(padded.end(), 64, 0x55);
    Verdict ps = streamed(padded, zlib, false, 0, 0);
    EXPECT_TRUE(ps.ok && ps.finished && ps.leftover == 64 && ps.out == data);
    if (!data.empty()) {
        EXPECT_TRUE(sameVerdict(ps, intoBuffer(padded, zlib, false, data.size()))) << "exact buffer, bytes after";
        if (data.size() > 1) {
            Verdict small = intoBuffer(padded, zlib, false, data.size() - 1);
            EXPECT_EQ(small.err, 17);
            EXPECT_TRUE(sameVerdict(streamed(padded, zlib, false, data.size() - 1, 0), small));
        }
    }
}

// Mixed data that ends in long matches: the last block repeated, so the output ends with
// 258-byte copies.
Bytes longMatchesAtTheEnd(unsigned seed)
{
    Bytes d = mixedData(30000, seed);
    const Bytes last(d.end() - 1000, d.end());
    for (int k = 0; k < 12; ++k)
        d.insert(d.end(), last.begin(), last.end());
    return d;
}

} // namespace

TEST(InflateBuffer, ValidStreamsMatchTheStreamingPath)
{
    struct Case {
        const char *name;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", Bytes()},
        {"one byte", Bytes(1, 'x')},
        {"short text", toBytes("inflate straight into the caller's buffer, inflate straight into it")},
        {"mixed 300 KB", mixedData(300000, 5)},
        {"back to the start", backToStartData(700, 3)},
        {"runs of one byte", Bytes(100000, 0)},
        {"long matches at the end", longMatchesAtTheEnd(8)},
    };
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
    for (const Case &k : cases) {
        for (int level : {0, 1, 6, 9}) {
            for (int strategy : strategies) {
                const std::string what = std::string(k.name) + " level " + std::to_string(level) + " strategy " +
                                         std::to_string(strategy);
                checkValidStream(zlibCompress(k.data, level, -15, strategy), k.data, false, what + " raw");
            }
        }
        checkValidStream(zlibCompress(k.data, 6, 15), k.data, true, std::string(k.name) + " zlib");
    }
    // Stored, fixed and dynamic blocks in one stream.
    const Bytes a = mixedData(70000, 21), b = backToStartData(300, 22), c = mixedData(90000, 23);
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    checkValidStream(mixedBlockStream(a, b, c, -15), all, false, "stored, fixed and dynamic blocks");
    checkValidStream(mixedBlockStream(a, b, c, 15), all, true, "stored, fixed and dynamic blocks, zlib");
}

// The fast loop's word-sized copies near the end of an exact buffer: long matches end the
// output at every offset modulo the copy width, with input to spare after the stream, and no
// byte past the buffer may be written (intoBuffer checks the guard bytes).
TEST(InflateBuffer, LongMatchesEndingAtEveryOffsetStayInsideTheBuffer)
{
    for (unsigned shift = 0; shift < 80; ++shift) {
        Bytes d = mixedData(4000 + shift, shift);
        const Bytes last(d.end() - 700, d.end());
        for (int k = 0; k < 6; ++k)
            d.insert(d.end(), last.begin(), last.end());
        for (int level : {1, 9}) {
            Bytes c = zlibCompress(d, level, -15);
            c.insert(c.end(), 64, 0);
            Verdict s = streamed(c, false, false, 0, 0);
            ASSERT_TRUE(s.ok && s.finished && s.out == d) << shift;
            ASSERT_TRUE(sameVerdict(s, intoBuffer(c, false, false, d.size()))) << shift;
        }
    }
}

// Distances checked against the first byte of the stream, by the fast loop (long streams with
// input to spare) and by the state-by-state path (short ones): reaching exactly byte 0 is
// valid, one further is error 16, in both paths alike.
TEST(InflateBuffer, DistancesReachingTheFirstByte)
{
    for (unsigned head : {1u, 40u, 300u, 5000u}) {
        for (int tooFar = 0; tooFar < 2; ++tooFar) {
            std::mt19937 rng(head);
            FixedWriter w;
            w.start();
            Bytes data;
            for (unsigned i = 0; i < head; ++i) {
                unsigned char ch = (unsigned char)('a' + rng() % 26);
                w.literal(ch);
                data.push_back(ch);
            }
            // A match whose source is byte 0 (or, for the bad stream, one byte before it).
            const unsigned len = head < 3 ? 3 : (head > 258 ? 258 : head);
            w.match(len, (unsigned)data.size() + (unsigned)tooFar);
            for (unsigned i = 0; i < len; ++i)
                data.push_back(data[data.size() - head]);
            // More output, and a second match back to byte 0 once the output has grown.
            for (int r = 0; r < 20; ++r) {
                w.match(258, 1);
                for (int i = 0; i < 258; ++i)
                    data.push_back(data.back());
            }
            w.match(10, (unsigned)data.size());
            for (int i = 0; i < 10; ++i)
                data.push_back(data[i]);
            Bytes stream = w.finish();
            stream.insert(stream.end(), 64, 0); // bytes after the end: leftover, and room for the fast loop
            SCOPED_TRACE("head " + std::to_string(head) + (tooFar ? " one too far" : ""));
            Verdict s = streamed(stream, false, false, 0, 0);
            if (tooFar) {
                EXPECT_FALSE(s.ok);
                EXPECT_EQ(s.err, 16);
            } else {
                ASSERT_TRUE(s.ok && s.finished);
                EXPECT_EQ(s.leftover, 64u);
            }
            Verdict exact = intoBuffer(stream, false, false, tooFar ? 100000 : data.size());
            EXPECT_TRUE(sameVerdict(s, exact));
            if (!tooFar) {
                EXPECT_EQ(exact.out, data);
                Verdict small = intoBuffer(stream, false, false, data.size() - 1);
                EXPECT_EQ(small.err, 17);
            }
        }
    }
}

// Corrupt streams (bits flipped, bytes cut off) decode to the same verdict and bytes both ways,
// with the streaming path limited to the whole-buffer capacity; deflate64 included.
TEST(InflateBuffer, CorruptStreamsGiveTheSameVerdictBothWays)
{
    const Bytes data = mixedData(60000, 31);
    const Bytes base[] = {zlibCompress(data, 1, -15), zlibCompress(data, 6, -15),
                          zlibCompress(data, 9, -15, Z_FIXED), zlibCompress(data, 0, -15),
                          mixedBlockStream(Bytes(data.begin(), data.begin() + 20000),
                                           Bytes(data.begin() + 20000, data.begin() + 40000),
                                           Bytes(data.begin() + 40000, data.end()), -15)};
    std::mt19937 rng(77);
    int failures = 0, successes = 0;
    for (int i = 0; i < 600; ++i) {
        Bytes bad = base[i % 5];
        const int flips = 1 + (int)(rng() % 3);
        for (int k = 0; k < flips; ++k)
            bad[rng() % bad.size()] ^= (unsigned char)(1u << (rng() % 8));
        if (rng() % 4 == 0)
            bad.resize(rng() % bad.size());
        const bool d64 = (i % 3) == 2;
        // Capacity: the true size, one byte less, or room to spare.
        const size_t caps[] = {data.size(), data.size() - 1, data.size() * 2};
        const size_t cap = caps[rng() % 3];
        Verdict buf = intoBuffer(bad, false, d64, cap);
        Verdict s = streamed(bad, false, d64, cap, 0);
        ASSERT_TRUE(sameVerdict(s, buf)) << "case " << i << ": streamed ok " << s.ok << " err " << s.err << " out "
                                         << s.out.size() << ", buffer ok " << buf.ok << " err " << buf.err
                                         << " out " << buf.out.size();
        (buf.ok ? successes : failures)++;
    }
    // Both outcomes occur, so the comparison covered failures and successes.
    EXPECT_GT(failures, 50);
    EXPECT_GT(successes, 5);
}

// Every length code with every value of its extra bits (3 to 258), at short distances (1 to
// 32, where the copies overlap) and long ones, once inside the first window of output (where
// the fast loop checks each distance against the first byte) and once past it (where it does
// not), in fixed blocks (whose lengths of 8-bit codes and 4 or 5 extra bits are the ones whose
// extra bits do not fit in the table's root) and in zlib's dynamic blocks. Decoded whole, one
// byte at a time (each length met by the state-by-state path at every split) and into a buffer,
// by the BMI2 build and by the baseline one.
TEST(InflateBuffer, EveryLengthAtShortAndLongDistancesWithEveryBuild)
{
    std::mt19937 rng(404);
    FixedWriter w;
    w.bits(1 << 1, 3); // a fixed block, not the last
    Bytes data;
    auto literal = [&](unsigned char ch) {
        w.literal(ch);
        data.push_back(ch);
    };
    auto match = [&](unsigned len, unsigned dist) {
        w.match(len, dist);
        for (unsigned i = 0; i < len; ++i)
            data.push_back(data[data.size() - dist]);
    };
    for (int i = 0; i < 40; ++i)
        literal((unsigned char)('a' + rng() % 26));
    // The first block starts at the first byte (whole-buffer decoding takes it in one run of
    // the fast loop, with the distance test); the second starts past 40 KB of output.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            while (data.size() < 40000)
                match(258, 1 + (unsigned)(rng() % 30000));
            w.symbol(256);
            w.start();
        }
        for (unsigned len = 3; len <= 258; ++len) {
            const unsigned longDist = 1 + (unsigned)(rng() % (data.size() < 32768 ? data.size() : 32768));
            match(len, len % 2 ? 1 + (len / 2) % 32 : longDist);
            literal((unsigned char)('a' + rng() % 26));
        }
    }
    Bytes fixed = w.finish();
    fixed.insert(fixed.end(), 64, 0);
    const Bytes dynamic = zlibCompress(data, 9, -15);

    for (int cpu : {2, 0}) {
        InflateState::limitCpuFeatures(cpu);
        for (const Bytes *stream : {(const Bytes *)&fixed, &dynamic}) {
            SCOPED_TRACE(std::string(stream == &fixed ? "fixed" : "dynamic") + " cpu level " + std::to_string(cpu));
            Verdict whole = streamed(*stream, false, false, 0, 0);
            ASSERT_TRUE(whole.ok && whole.finished);
            EXPECT_EQ(whole.out, data);
            // One byte at a time.
            InflateState st;
            st.setRawDeflate();
            VecSink sink;
            TestLog log;
            bool ok = true;
            for (size_t i = 0; ok && i < stream->size() && !st.isFinished(); ++i) {
                unsigned lo = 0;
                ok = st.inflateBlock(stream->data() + i, 1, lo, sink, log);
            }
            EXPECT_TRUE(ok && st.isFinished());
            EXPECT_EQ(sink.bytes, data);
            Verdict exact = intoBuffer(*stream, false, false, data.size());
            EXPECT_TRUE(exact.ok && exact.finished);
            EXPECT_EQ(exact.out, data);
        }
    }
    InflateState::limitCpuFeatures(2);
}
