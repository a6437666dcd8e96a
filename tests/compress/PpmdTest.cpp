// PPMd variant I (zip method 98) against 7-Zip: entries that 7-Zip writes decode here, and
// streams written here, wrapped in a zip, pass `7zz t`. Long inputs drive the model through
// restart, cut-off and freeze.
#include <gtest/gtest.h>

#include <cstring>

#include "CompressTestUtil.h"
#include "LegacyZipUtil.h"
#include "compress/ByteSink.h"
#include "compress/ByteSource.h"
#include "compress/PpmdI1.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/DataBuffer.h"
#include "common/TestSkip.h"

using namespace vmtest;
using velmora::PpmdI1Platform;

namespace {

// Uses a new codec object for each call, so no model state carries over between streams. The
// output is copied out whatever the result, so on failure out may hold a partial stream, and
// callers have to test the return value first.
bool ppmdEncode(const Bytes &in, int restore, int order, int mem, Bytes &out, unsigned *restores = nullptr)
{
    velmora::DataBuffer src, dst;
    src.append(in.data(), (unsigned)in.size());
    PpmdI1Platform p;
    TestLog log;
    bool ok = p.EncodeDb(restore, order, mem, src, dst, nullptr, log);
    // The count belongs to the codec object, so it is read here, after encoding and before p goes
    // out of scope. Callers that don't need it leave the pointer null.
    if (restores)
        *restores = p.modelRestores();
    out.assign(dst.getData2(), dst.getData2() + dst.getSize());
    return ok;
}

// The counterpart of ppmdEncode: restore, order and mem are not found in the raw stream and must
// equal those used to encode it. The log comes from the caller so that tests can look for a
// particular error text, and out receives what was decoded even when the call fails.
bool ppmdDecode(const Bytes &in, int restore, int order, int mem, unsigned long long limit, Bytes &out,
                TestLog &log)
{
    velmora::DataBuffer src, dst;
    src.append(in.data(), (unsigned)in.size());
    PpmdI1Platform p;
    // Has to precede DecodeDb. A limit of 0 means none, and the decoder then runs until the end
    // mark in the stream.
    p.setOutputLimit(limit);
    bool ok = p.DecodeDb(restore, order, mem, src, dst, nullptr, log);
    out.assign(dst.getData2(), dst.getData2() + dst.getSize());
    return ok;
}

// The standard fixes the output sequence of mt19937, so a given seed gives the same bytes on each
// platform and a failing case can be repeated. The cast keeps the low 8 bits of each draw.
Bytes randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = (unsigned char)rng();
    return b;
}

// Text-like data with a large vocabulary, so that high orders keep growing the model.
Bytes wordData(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        // Word lengths run from 2 to 10, as rng() % 9 gives 0 to 8.
        unsigned len = 2 + rng() % 9;
        for (unsigned i = 0; i < len; ++i)
            b.push_back((unsigned char)('a' + rng() % 26));
        // About one separator in seven is a newline, when the remainder is 0; the others are
        // spaces.
        b.push_back(rng() % 7 ? ' ' : '\n');
    }
    // The loop adds whole words and may overshoot n, so the last word is cut to reach the exact
    // size. With n = 0 the loop never runs and the result is empty.
    b.resize(n);
    return b;
}

} // namespace

TEST(Ppmd, ZipPropertyWord)
{
    // The word packs order - 1 into the low 4 bits, the megabytes - 1 into the next 8 and the
    // restore method into the top 4. Order 8 gives 7, 16 MB gives 15 << 4 = 0xF0 and restore 0
    // adds nothing, so the sum is 0xF7. Below, 0x10F7 differs only in its top digit, which is
    // restore 1.
    EXPECT_EQ(0x00F7u, PpmdI1Platform::zipPropertyWord(8, 16, 0));
    int o, m, r;
    PpmdI1Platform::parseZipWord(0x10F7, o, m, r);
    EXPECT_EQ(8, o);
    EXPECT_EQ(16, m);
    EXPECT_EQ(1, r);
}

TEST(Ppmd, RoundTripsAndParameterChecks)
{
    struct Case {
        size_t n;
        int restore, order, mem;
        bool random;
    } cases[] = {{0, 0, 8, 16, false},     {1, 0, 2, 1, false},       {5000, 0, 16, 1, false},
                 {300000, 0, 6, 1, true},  {300000, 1, 8, 1, false},  {300000, 2, 8, 1, false},
                 {300000, 3, 8, 1, true},  {200000, 1, 16, 2, false}, {200000, 0, 2, 256, false}};
    // The long cases fill the 1 MB heap: restart, cut-off and freeze all run.
    for (const Case &c : cases) {
        // The seed follows from the size, so cases of the same size and kind get identical input.
        // The two 300000-byte word cases thus differ only in their restore method.
        Bytes in = c.random ? randomBytes(c.n, (unsigned)c.n) : wordData(c.n, (unsigned)c.n + 1);
        Bytes enc, out;
        unsigned restores = 0;
        ASSERT_TRUE(ppmdEncode(in, c.restore, c.order, c.mem, enc, &restores)) << c.n;
        // A round trip alone would also succeed if the model never ran out of memory, so the
        // counter has to show that it did. The shorter cases and restore 3 make no claim about the
        // count.
        if (c.n >= 300000 && c.restore < 3) {
            EXPECT_GT(restores, 0u) << c.n << " restore " << c.restore;
        }
        if (c.n == 0) {
            EXPECT_LE(enc.size(), 8u); // the end-of-data escape and the 4 final bytes
        }
        TestLog log;
        // Limit 0 makes the decoder find the end from the stream itself, so this also checks the
        // end mark that the encoder wrote, for the empty input too.
        ASSERT_TRUE(ppmdDecode(enc, c.restore, c.order, c.mem, 0, out, log)) << c.n << " " << log.errors;
        EXPECT_EQ(in, out) << c.n << " restore " << c.restore << " order " << c.order;
    }
    Bytes out;
    // The memory size is valid here, so only the order can be refused. The values lie just outside
    // the range, whose ends 2 and 16 both round-trip in the table above.
    for (int bad : {0, 1, 17}) {
        TestLog log;
        EXPECT_FALSE(ppmdDecode(Bytes(8, 0), 0, bad, 16, 0, out, log));
        EXPECT_TRUE(log.hasError("PPMd order must be 2 to 16."));
    }
    // The same with a valid order: 0 and 257 enclose the accepted range, and both 1 and 256 MB are
    // used in the table above.
    for (int bad : {0, 257}) {
        TestLog log;
        EXPECT_FALSE(ppmdDecode(Bytes(8, 0), 0, 8, bad, 0, out, log));
        EXPECT_TRUE(log.hasError("PPMd memory size must be 1 to 256 MB."));
    }
}

namespace {

// Writes the files, zips them with 7-Zip with the given method options and returns the entries.
bool sevenZipEntries(const std::string &opts, const std::vector<std::pair<std::string, Bytes>> &files,
                     std::vector<ZipEntryInfo> &entries)
{
    std::string dir = tempPath("ppmd7z");
    // 7-Zip's "a" command adds to an archive that already exists, so a t.zip left from an earlier
    // run would bring extra entries. Starting from an empty directory prevents that.
    runShell("rm -rf " + dir + " && mkdir -p " + dir);
    std::string names;
    for (auto &f : files) {
        if (!writeFileAny(dir + "/" + f.first, f.second))
            return false;
        // The names go into the shell command unquoted, so they must not contain spaces or shell
        // characters.
        names += " " + f.first;
    }
    // Running inside the directory stores bare file names in the zip, and the caller finds the
    // expected data by comparing those names.
    if (runShell("cd " + dir + " && 7zz a -tzip " + opts + " t.zip" + names + " >/dev/null") != 0)
        return false;
    Bytes zb;
    // The archive is read into memory before the directory is deleted. Keeping the result in ok
    // lets the cleanup run whether or not the parsing worked.
    bool ok = readFile(dir + "/t.zip", zb) && readZipEntries(zb, entries);
    runShell("rm -rf " + dir);
    return ok;
}

} // namespace

TEST(Ppmd, SevenZipEntriesDecode)
{
    if (!haveTool("7zz"))
        VM_SKIP(package) << "7zz missing";
    Bytes text = wordData(300000, 3), rnd = randomBytes(100000, 4);
    // The mixed file goes from words to random bytes and back to words, 850000 bytes in all, so
    // the model has to adapt to changing statistics within one stream.
    Bytes mixed = wordData(100000, 5);
    Bytes r2 = randomBytes(50000, 6);
    mixed.insert(mixed.end(), r2.begin(), r2.end());
    Bytes w2 = wordData(700000, 9);
    mixed.insert(mixed.end(), w2.begin(), w2.end());
    std::vector<std::pair<std::string, Bytes>> files = {
        {"text.txt", text}, {"rnd.bin", rnd}, {"mixed.bin", mixed}, {"small.txt", toBytes("hello hello hello")}};
    // Orders below 7 make 7-Zip restart a full model, higher ones cut it off; 1 MB fills up.
    for (const char *opts : {"-mm=PPMd:o=8:mem=16m", "-mm=PPMd:o=2:mem=1m", "-mm=PPMd:o=6:mem=1m",
                             "-mm=PPMd:o=16:mem=1m", "-mm=PPMd:o=8:mem=1m", "-mm=PPMd:o=4:mem=64m"}) {
        std::vector<ZipEntryInfo> entries;
        ASSERT_TRUE(sevenZipEntries(opts, files, entries)) << opts;
        ASSERT_EQ(files.size(), entries.size());
        for (const ZipEntryInfo &e : entries) {
            if (e.method != 98) // 7-Zip may store what does not shrink
                continue;
            // The entry data starts with the two-byte property word. Without this check the
            // iterator arithmetic below could pass the end of a shorter entry.
            ASSERT_GE(e.data.size(), 2u);
            int order, mem, restore;
            // The parameters come from the entry, so the test need not know which restore method
            // 7-Zip chose. The bytes F7 10, for example, read low byte first as 0x10F7, which
            // means order 8, 16 MB and restore 1.
            PpmdI1Platform::parseZipWord(zipLe(e.data, 0, 2), order, mem, restore);
            Bytes stream(e.data.begin() + 2, e.data.end());
            const Bytes *want = nullptr;
            // Entries are matched by name, so their order in the archive doesn't matter.
            for (auto &f : files)
                if (f.first == e.name)
                    want = &f.second;
            ASSERT_NE(nullptr, want);
            // With the entry's size as limit, and without (the end mark stops the decoder).
            for (unsigned long long limit : {(unsigned long long)e.size, 0ull}) {
                Bytes out;
                TestLog log;
                ASSERT_TRUE(ppmdDecode(stream, restore, order, mem, limit, out, log))
                    << opts << " " << e.name << " " << log.errors;
                ASSERT_EQ(want->size(), out.size()) << opts << " " << e.name << " limit " << limit;
                EXPECT_TRUE(*want == out) << opts << " " << e.name;
            }
        }
    }
}

TEST(Ppmd, OurStreamsPassSevenZipTest)
{
    if (!haveTool("7zz"))
        VM_SKIP(package) << "7zz missing";
    Bytes big = wordData(900000, 21);
    Bytes rnd = randomBytes(600000, 22);
    struct Case {
        const char *name;
        const Bytes *data;
        int restore, order, mem;
    } cases[] = {{"word8.txt", &big, 0, 8, 16}, {"word8cut.txt", &big, 1, 8, 1}, {"word16.txt", &big, 1, 16, 1},
                 {"word4.txt", &big, 0, 4, 1},  {"rnd.bin", &rnd, 0, 8, 1},      {"rndcut.bin", &rnd, 1, 8, 1},
                 {"word2.txt", &big, 0, 2, 1}};
    for (const Case &c : cases) {
        Bytes enc;
        unsigned restores = 0;
        ASSERT_TRUE(ppmdEncode(*c.data, c.restore, c.order, c.mem, enc, &restores));
        // Only the 1 MB cases of order 4 and up must have run out of model memory. The 16 MB case
        // and the order 2 case are checked by 7-Zip alone.
        if (c.mem == 1 && c.order >= 4) {
            EXPECT_GT(restores, 0u) << c.name;
        }
        Bytes comp;
        unsigned word = PpmdI1Platform::zipPropertyWord(c.order, c.mem, c.restore);
        // The property word goes in front of the stream, low byte first, which is how
        // SevenZipEntriesDecode reads it. For word8cut.txt it is 7 + 0 + 0x1000 = 0x1007, stored
        // as 07 10.
        comp.push_back((unsigned char)word);
        comp.push_back((unsigned char)(word >> 8));
        comp.insert(comp.end(), enc.begin(), enc.end());
        Bytes zip = writeOneEntryZip(c.name, 98, 0, 63, *c.data, comp);
        std::string p = tempPath(std::string(c.name) + ".zip");
        ASSERT_TRUE(writeFile(p, zip));
        // The test command decompresses the entry and compares its CRC, so an exit code of 0 means
        // that 7-Zip decoded our stream to the recorded data.
        EXPECT_EQ(0, runShell("7zz t " + p + " >/dev/null 2>&1")) << c.name;
        remove(p.c_str());
    }
}

namespace {

// A source that returns at most m_piece bytes per call, to show that the decoder copes with short
// reads. It keeps a reference to the buffer, which must outlive it. The end of the data is a
// successful read with got = 0, while a failure returns false.
class PpmdPieceSource : public velmora::ByteSource {
public:
    PpmdPieceSource(const Bytes &b, unsigned piece) : m_b(b), m_piece(piece) {}
    bool readBytes(unsigned char *buf, unsigned max, unsigned &got, velmora::LogBase &) override
    {
        got = 0;
        // The position is tested before the read, so a piece that begins below failAt is delivered
        // whole, even if it crosses it. With pieces of 100 and failAt 2000, the calls up to byte
        // 1999 succeed and the next one fails.
        if (failAt >= 0 && m_pos >= (size_t)failAt)
            return false;
        size_t n = m_b.size() - m_pos;
        if (n > max) n = max;
        if (n > m_piece) n = m_piece;
        // An empty buffer may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n)
            memcpy(buf, m_b.data() + m_pos, n);
        m_pos += n;
        got = (unsigned)n;
        return true;
    }
    // A negative value turns the failure off. Tests set it after construction and before the first
    // read.
    long long failAt = -1;

private:
    const Bytes &m_b;
    unsigned m_piece;
    size_t m_pos = 0;
};

} // namespace

TEST(Ppmd, StreamingCutShortWrongParamsAndFailures)
{
    Bytes in = wordData(120000, 31);
    Bytes enc;
    // The blocks below share this stream, so those that expect correct output must decode with
    // restore 0, order 8 and 16 MB.
    ASSERT_TRUE(ppmdEncode(in, 0, 8, 16, enc));
    // Byte by byte and in odd pieces through the source.
    for (unsigned piece : {1u, 3u, 4096u}) {
        PpmdPieceSource src(enc, piece);
        VecSink sink;
        TestLog log;
        PpmdI1Platform p;
        ASSERT_TRUE(p.DecodeSourceToOutput(0, 8, 16, src, sink, nullptr, log)) << piece;
        EXPECT_EQ(in, sink.bytes);
    }
    // Cut short: no failure, a prefix of the data (and at most the bounded tail beyond it).
    {
        Bytes cut(enc.begin(), enc.begin() + enc.size() / 2);
        Bytes out;
        TestLog log;
        EXPECT_TRUE(ppmdDecode(cut, 0, 8, 16, 0, out, log)) << log.errors;
        // Has to be an ASSERT: the comparison below reads 1000 bytes of out and would run past the
        // end of a shorter result.
        ASSERT_GT(out.size(), 1000u);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, in.begin()));
        EXPECT_LE(out.size(), in.size() + 70000);
    }
    // Parameters other than those used: wrong data or a data error, never a crash.
    {
        Bytes out;
        TestLog log;
        // The result is ignored because both outcomes are allowed. With the wrong order the end
        // mark may never turn up, so the limit of twice the input size keeps the output bounded.
        ppmdDecode(enc, 0, 2, 16, in.size() * 2, out, log);
        EXPECT_NE(in, out);
    }
    // A failing source, a failing sink.
    {
        PpmdPieceSource src(enc, 1000);
        src.failAt = 5000;
        VecSink sink;
        TestLog log;
        PpmdI1Platform p;
        EXPECT_FALSE(p.DecodeSourceToOutput(0, 8, 16, src, sink, nullptr, log));
    }
    {
        velmora::MemoryByteSource src(enc.data(), (unsigned)enc.size());
        VecSink sink;
        sink.failAfter = 10;
        TestLog log;
        PpmdI1Platform p;
        EXPECT_FALSE(p.DecodeSourceToOutput(0, 8, 16, src, sink, nullptr, log));
        velmora::MemoryByteSource src2(in.data(), (unsigned)in.size());
        VecSink sink2;
        sink2.failAfter = 10;
        // The same codec object is used again after its failed decode, so a failure must not keep
        // it from starting a new operation.
        EXPECT_FALSE(p.EncodeSourceToOutput(0, 8, 16, src2, sink2, nullptr, log));
        PpmdPieceSource src3(in, 100);
        src3.failAt = 2000;
        VecSink sink3;
        EXPECT_FALSE(p.EncodeSourceToOutput(0, 8, 16, src3, sink3, nullptr, log));
        EXPECT_GE(sink3.bytes.size(), 4u); // the final bytes are still written
    }
    // Garbage decodes to something or fails, bounded by the limit.
    {
        Bytes junk = randomBytes(3000, 77);
        for (int restore : {0, 1, 2, 3}) {
            Bytes out;
            TestLog log;
            // Only the size is checked, as random input may decode or fail. The small 1 MB model
            // is run with each of the four restore values.
            ppmdDecode(junk, restore, 8, 1, 200000, out, log);
            EXPECT_LE(out.size(), 200000u);
        }
    }
}

TEST(Ppmd, AbortFromTheProgressMonitor)
{
    Bytes in = wordData(300000, 41);
    Bytes enc;
    ASSERT_TRUE(ppmdEncode(in, 0, 8, 16, enc));
    // The first pass encodes the plain data and the second decodes the stream made above. Each has
    // its own monitor and log, so the abort of one cannot be taken for that of the other.
    for (int decode = 0; decode < 2; ++decode) {
        velmora::ProgressMonitor pm(nullptr, 0, 100, 0);
        TestLog log;
        // Set before the codec starts, so the abort is already pending when progress is first
        // reported.
        log.m_abortCurrent = true;
        const Bytes &src = decode ? enc : in;
        velmora::MemoryByteSource s(src.data(), (unsigned)src.size());
        VecSink sink;
        PpmdI1Platform p;
        bool ok = decode ? p.DecodeSourceToOutput(0, 8, 16, s, sink, &pm, log)
                         : p.EncodeSourceToOutput(0, 8, 16, s, sink, &pm, log);
        EXPECT_FALSE(ok) << decode;
        EXPECT_TRUE(log.hasError("Aborted by application callback.")) << decode;
    }
}
