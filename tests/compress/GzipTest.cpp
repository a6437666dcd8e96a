// Gzip framing against the gzip and pigz tools and Python's gzip module: their output decoded
// (every level, several members, all header fields), ours accepted by `gzip -t`; the trailer
// checks; the file operations, including the in-place form that never loses the original.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "CompressTestUtil.h"
#include "compress/ByteSink.h"
#include "compress/Gzip.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "system/IoParams.h"
#include "system/MemDataSource.h"
#include "system/Psdk.h"
#include "common/TestSkip.h"

using namespace vmtest;
using velmora::DataBuffer;
using velmora::Gzip;
using velmora::GzipReader;

namespace {

// Exercises gzip framing in memory, in pieces and on files, with zlib, gzip, pigz and Python as
// the other side. Most decoding checks go through ungzip for the whole-buffer path and
// readerDecode for the incremental one, and the two are expected to agree on the same bytes. Later
// tests look at side effects: leftover temporary files, memory held while decoding, and file
// permissions during a replacement. Those rely on process-wide state such as the DataBuffer hook,
// the umask and the ANSI code page, which each test sets back itself.
Bytes bytesOf(const DataBuffer &d) { return Bytes(d.getData2(), d.getData2() + d.getSize()); }

// The output is copied whatever the verdict, so after a failure out holds whatever had been
// decoded by then.
bool ungzip(const Bytes &gz, Bytes &out, TestLog &log)
{
    DataBuffer in, o;
    in.append(gz.data(), (unsigned)gz.size());
    bool ok = Gzip::unGzipData(in, o, log, nullptr);
    out = bytesOf(o);
    return ok;
}

// Runs a shell pipeline that turns file `in` into file `out`.
bool tool(const std::string &cmd, const Bytes &input, Bytes &output)
{
    std::string ip = tempPath("tool.in"), op = tempPath("tool.out");
    if (!writeFile(ip, input))
        return false;
    // The shell applies these redirections to the last command in cmd, so cmd should be a single
    // program that reads stdin and writes stdout.
    std::string full = cmd + " < " + ip + " > " + op;
    bool ok = runShell(full) == 0 && readFile(op, output);
    unlink(ip.c_str());
    unlink(op.c_str());
    return ok;
}

// Decodes through a GzipReader with the given chunking.
bool readerDecode(const Bytes &gz, size_t maxChunk, unsigned seed, Bytes &out)
{
    GzipReader r;
    VecSink sink;
    TestLog log;
    std::mt19937 rng(seed);
    size_t pos = 0;
    while (pos < gz.size()) {
        size_t n = maxChunk == 1 ? 1 : 1 + rng() % maxChunk;
        if (n > gz.size() - pos)
            n = gz.size() - pos;
        // A failed feed returns at once and leaves out as the caller passed it.
        if (!r.feed(gz.data() + pos, (unsigned)n, sink, log))
            return false;
        pos += n;
    }
    // The bytes are handed over before finish gives its verdict, so they are there even when
    // finish fails.
    out = sink.bytes;
    return r.finish(log);
}

// Counts names that begin with the prefix and contain ".tmp". A directory that cannot be opened
// counts as 0.
int countTempFiles(const std::string &dir, const std::string &prefix)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return 0;
    while (dirent *e = readdir(d))
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0 && strstr(e->d_name, ".tmp"))
            ++n;
    closedir(d);
    return n;
}

} // namespace

TEST(Gzip, DefaultHeaderAndEmptyInput)
{
    DataBuffer in, out;
    TestLog log;
    ASSERT_TRUE(Gzip::gzipDb(in, 6, out, log, nullptr));
    // Ten header bytes carry the ID, method 8, no flags, a zero time, no extra flags and 0x0B as
    // the system byte. Then comes the empty deflate block 03 00, and the CRC-32 and length of no
    // data, both zero.
    Bytes expect = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0x0B, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytesOf(out), expect);
    Bytes back;
    EXPECT_TRUE(ungzip(expect, back, log));
    EXPECT_TRUE(back.empty());
}

TEST(Gzip, OurOutputPassesGzipAndPython)
{
    if (!haveTool("gzip") || !haveTool("python3"))
        VM_SKIP(package) << "gzip or python3 missing";
    Bytes data = mixedData(300000, 31);
    DataBuffer in, out;
    in.append(data.data(), (unsigned)data.size());
    TestLog log;
    for (int level : {0, 1, 6, 9}) {
        // The buffer is reused, so it is emptied to keep one level's member from standing in front
        // of the next.
        out.clear();
        ASSERT_TRUE(Gzip::gzipDb(in, level, out, log, nullptr));
        Bytes gz = bytesOf(out), back;
        std::string p = tempPath("t.gz");
        ASSERT_TRUE(writeFile(p, gz));
        EXPECT_EQ(runShell("gzip -t " + p), 0) << level;
        unlink(p.c_str());
        ASSERT_TRUE(tool("gzip -dc", gz, back));
        EXPECT_EQ(back, data);
        ASSERT_TRUE(tool("/usr/bin/python3 -c \"import gzip,sys; "
                         "sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))\"",
                         gz, back));
        EXPECT_EQ(back, data);
    }
}

TEST(Gzip, DecodesGzipPigzAndPythonOutput)
{
    if (!haveTool("gzip") || !haveTool("python3"))
        VM_SKIP(package) << "gzip or python3 missing";
    Bytes data = mixedData(400000, 41);
    TestLog log;
    std::vector<std::string> cmds;
    for (int l = 1; l <= 9; ++l)
        cmds.push_back("gzip -" + std::to_string(l) + " -c");
    if (haveTool("pigz")) {
        cmds.push_back("pigz -1 -c");
        cmds.push_back("pigz -9 -c -b 128");
        cmds.push_back("pigz -11 -c"); // zopfli
    }
    cmds.push_back("/usr/bin/python3 -c \"import gzip,sys; sys.stdout.buffer.write(gzip.compress("
                   "sys.stdin.buffer.read(), 5, mtime=123456))\"");
    // Each tool's output takes three routes: the whole buffer, single bytes, and random pieces of
    // up to 5000 bytes.
    for (const std::string &c : cmds) {
        Bytes gz, back;
        ASSERT_TRUE(tool(c, data, gz)) << c;
        ASSERT_TRUE(ungzip(gz, back, log)) << c << log.errors;
        ASSERT_EQ(back, data) << c;
        ASSERT_TRUE(readerDecode(gz, 1, 0, back) && back == data) << c;
        ASSERT_TRUE(readerDecode(gz, 5000, 3, back) && back == data) << c;
    }
}

TEST(Gzip, AllMembersAreDecodedAndPaddingOrGarbageAfterwardsIgnored)
{
    Bytes a = toBytes("first member;"), b = mixedData(70000, 2);
    // Window bits 31 are 15 plus 16, which asks zlib for a gzip header and trailer.
    Bytes ga = zlibCompress(a, 6, 31), gb = zlibCompress(b, 1, 31);
    Bytes both = ga;
    both.insert(both.end(), gb.begin(), gb.end());
    Bytes expect = a;
    expect.insert(expect.end(), b.begin(), b.end());
    TestLog log;
    Bytes back;
    ASSERT_TRUE(ungzip(both, back, log));
    EXPECT_EQ(back, expect);
    // Each seed cuts the stream differently, so the boundary between the members falls at
    // different places within a piece.
    for (unsigned seed = 1; seed < 4; ++seed) {
        ASSERT_TRUE(readerDecode(both, 777, seed, back));
        EXPECT_EQ(back, expect);
    }
    Bytes padded = both;
    padded.insert(padded.end(), 512, 0);
    ASSERT_TRUE(ungzip(padded, back, log));
    EXPECT_EQ(back, expect);
    Bytes garbage = both;
    // The three tails are text without the ID, the first ID byte alone, and the first ID byte with
    // a wrong second one. None starts a member, so decoding succeeds and the log just notes it.
    for (const char *g : {"garbage", "\x1f", "\x1f\x01zz"}) {
        Bytes t = garbage;
        t.insert(t.end(), g, g + strlen(g));
        TestLog l2;
        ASSERT_TRUE(ungzip(t, back, l2)) << g;
        EXPECT_EQ(back, expect);
        EXPECT_NE(l2.infos.find("Trailing garbage"), std::string::npos);
    }
    // A second member whose ID matches but which is cut short is an error.
    Bytes cut = ga;
    // 30 bytes are the full 10-byte header and 20 bytes of data, so this counts as a real member
    // that ends early, unlike the garbage above.
    cut.insert(cut.end(), gb.begin(), gb.begin() + 30);
    EXPECT_FALSE(ungzip(cut, back, log));
}

TEST(Gzip, EveryOptionalHeaderFieldIsSkipped)
{
    Bytes data = toBytes("payload after a full header");
    Bytes raw = zlibCompress(data, 6, -15);
    // The flag byte adds up to 0x1E: header CRC, extra field, name and comment. Their order in the
    // stream is fixed by the format as extra, name, comment, CRC.
    Bytes gz = {0x1F, 0x8B, 8, 0x02 | 0x04 | 0x08 | 0x10, 1, 2, 3, 4, 0, 3};
    gz.insert(gz.end(), {5, 0, 'A', 'B', 3, 0, 'x'}); // XLEN 5, one subfield
    for (char c : std::string("name.txt"))
        gz.push_back((unsigned char)c);
    gz.push_back(0);
    for (char c : std::string("a comment"))
        gz.push_back((unsigned char)c);
    gz.push_back(0);
    gz.insert(gz.end(), {0xAA, 0xBB}); // header CRC (not checked)
    size_t hlen = gz.size();
    gz.insert(gz.end(), raw.begin(), raw.end());
    unsigned crc = (unsigned)crc32(0, data.data(), (uInt)data.size());
    // CRC-32 and length are both written low byte first.
    for (int i = 0; i < 4; ++i)
        gz.push_back((unsigned char)(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        gz.push_back((unsigned char)(data.size() >> (8 * i)));
    TestLog log;
    // The return value is the offset of the compressed data, here 10 fixed bytes, 7 of extra
    // field, 9 of name, 10 of comment and 2 of CRC, or 38.
    EXPECT_EQ(Gzip::consumeGzipHeader(gz.data(), (unsigned)gz.size(), log), hlen);
    Bytes back;
    // Feeding single bytes makes the reader stop and resume inside each header field.
    ASSERT_TRUE(readerDecode(gz, 1, 0, back));
    EXPECT_EQ(back, data);
    ASSERT_TRUE(ungzip(gz, back, log));
    EXPECT_EQ(back, data);
    // Python agrees on the same bytes.
    if (haveTool("python3")) {
        Bytes py;
        ASSERT_TRUE(tool("/usr/bin/python3 -c \"import gzip,sys; "
                         "sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))\"",
                         gz, py));
        EXPECT_EQ(py, data);
    }
}

TEST(Gzip, HeaderWriterFields)
{
    DataBuffer out, extra;
    // The length is passed explicitly because the field contains a zero byte.
    extra.append("XY\x02\x00hi", 6);
    TestLog log;
    ASSERT_TRUE(Gzip::writeGzipHeader(out, "a.txt", true, 0x01020304, &extra, "c", log));
    // Flag byte 0x1C is extra (4), name (8) and comment (0x10). The time 0x01020304 appears as 4 3
    // 2 1, and the extra length 6 as 6 0.
    Bytes expect = {0x1F, 0x8B, 8, 0x1C, 4, 3, 2, 1, 0, 11, 6, 0, 'X', 'Y', 2, 0, 'h', 'i', 'a', '.', 't', 'x', 't', 0, 'c', 0};
    EXPECT_EQ(bytesOf(out), expect);
    EXPECT_EQ(Gzip::consumeGzipHeader(out.getData2(), out.getSize(), log), expect.size());
    // The object-model form writes the name in the ANSI code page.
    velmora::XString xn, xc;
    xn.setFromUtf8("caf\xC3\xA9.txt");
    DataBuffer o3, noExtra;
    // In code page 1252 the two UTF-8 bytes C3 A9 become the single byte E9. The setting is not
    // tied to an object, so it is switched to UTF-8 again below.
    velmora::Psdk::setAnsiCodePage(1252);
    ASSERT_TRUE(Gzip::writeGzipHeader(o3, xn, false, 0, noExtra, xc, log));
    Bytes h3 = bytesOf(o3);
    // The empty comment and empty extra field set no flag bits, which leaves just the name bit.
    EXPECT_EQ(h3[3], 0x08);
    EXPECT_EQ(Bytes(h3.begin() + 10, h3.end()), (Bytes{'c', 'a', 'f', 0xE9, '.', 't', 'x', 't', 0}));
    velmora::Psdk::setAnsiCodePage(65001);
    DataBuffer big;
    // The extra field's length is stored in 16 bits, so 70000 bytes exceed the limit of 65535 and
    // the writer must refuse.
    big.appendCharN('e', 70000);
    DataBuffer o2;
    EXPECT_FALSE(Gzip::writeGzipHeader(o2, nullptr, false, 0, &big, nullptr, log));
    DataBuffer t;
    // The trailer keeps the length modulo 2^32, so 0x100000005 is stored as 5.
    Gzip::writeGzipTrailer(t, 0xCBF43926u, 0x100000005LL);
    EXPECT_EQ(bytesOf(t), (Bytes{0x26, 0x39, 0xF4, 0xCB, 5, 0, 0, 0}));
}

TEST(Gzip, TrailerAndHeaderErrorsFail)
{
    Bytes data = mixedData(20000, 6);
    Bytes gz = zlibCompress(data, 6, 31);
    // Each case flips one bit of a valid member. The last eight bytes are the CRC-32 followed by
    // the length, so size - 8 hits the first and size - 4 the second; offsets 0 and 2 are the ID
    // and the method.
    struct Case {
        size_t pos;
        unsigned char x;
        const char *msg;
    } cases[] = {
        {gz.size() - 8, 0x01, "Gzip CRC-32 mismatch."},
        {gz.size() - 4, 0x01, "Gzip uncompressed length mismatch."},
        {0, 0x01, "Invalid GZip ID"},
        {2, 0x01, "Invalid GZip compression method"},
    };
    for (const Case &c : cases) {
        Bytes bad = gz;
        bad[c.pos] ^= c.x;
        TestLog log;
        Bytes back;
        EXPECT_FALSE(ungzip(bad, back, log)) << c.msg;
        EXPECT_TRUE(log.hasError(c.msg)) << log.errors;
    }
    // The cuts give an empty input, a partial header, two bytes of data after the header, half the
    // member, and a trailer short of one byte.
    for (size_t cut : {(size_t)0, (size_t)5, (size_t)12, gz.size() / 2, gz.size() - 1}) {
        Bytes t(gz.begin(), gz.begin() + cut);
        TestLog log;
        Bytes back;
        EXPECT_FALSE(ungzip(t, back, log)) << cut;
    }
    // The output bound.
    Bytes zeros(2000000, 0);
    Bytes bomb = zlibCompress(zeros, 9, 31);
    DataBuffer in, out;
    in.append(bomb.data(), (unsigned)bomb.size());
    TestLog log;
    EXPECT_FALSE(Gzip::unGzipDataMax(in, out, 1000000, log));
    // The bound also covers what is left in the buffer after the failure, not just the return
    // value.
    EXPECT_LE(out.getSize(), 1000000u);
}

TEST(Gzip, FileOperations)
{
    if (!haveTool("gzip"))
        VM_SKIP(package) << "gzip missing";
    Bytes data = mixedData(500000, 77);
    std::string src = tempPath("file.txt"), gz = tempPath("file.txt.gz"), back = tempPath("file.back");
    ASSERT_TRUE(writeFile(src, data));
    TestLog log;
    ASSERT_TRUE(Gzip::gzipFile(src.c_str(), gz.c_str(), nullptr, log)) << log.errors;
    EXPECT_EQ(runShell("gzip -t " + gz), 0);
    // The name recorded is the final part of the input path.
    std::string namePath = tempPath("name.out");
    // With -N, gzip lists the name stored in the header.
    ASSERT_EQ(runShell("gzip -lN " + gz + " > " + namePath), 0);
    Bytes listing;
    readFile(namePath, listing);
    EXPECT_NE(std::string(listing.begin(), listing.end()).find("file.txt"), std::string::npos);
    unlink(namePath.c_str());

    DataBuffer db;
    ASSERT_TRUE(Gzip::unGzipFile(gz.c_str(), db, log, nullptr));
    EXPECT_EQ(bytesOf(db), data);
    ASSERT_TRUE(Gzip::unGzipFile2(gz.c_str(), back.c_str(), log, nullptr));
    Bytes b;
    ASSERT_TRUE(readFile(back, b));
    EXPECT_EQ(b, data);

    // In place, with a prefix of other data in front.
    Bytes gzb;
    ASSERT_TRUE(readFile(gz, gzb));
    Bytes withPrefix = toBytes("PREFIX--");
    withPrefix.insert(withPrefix.end(), gzb.begin(), gzb.end());
    std::string inplace = tempPath("inplace.bin");
    ASSERT_TRUE(writeFile(inplace, withPrefix));
    // 8 is the length of "PREFIX--". Decoding starts there, and the bytes in front must survive
    // the replacement.
    ASSERT_TRUE(Gzip::inPlaceUnGzipFile(inplace.c_str(), 8, log, nullptr)) << log.errors;
    ASSERT_TRUE(readFile(inplace, b));
    Bytes expect = toBytes("PREFIX--");
    expect.insert(expect.end(), data.begin(), data.end());
    EXPECT_EQ(b, expect);

    // A failing in-place ungzip leaves the original as it was and no temporary file.
    Bytes corrupt = withPrefix;
    // The sixth byte from the end lies inside the CRC-32, so the mismatch can be found only after
    // the full data has been decoded, when a temporary file has had time to fill.
    corrupt[corrupt.size() - 6] ^= 0xFF; // trailer CRC
    ASSERT_TRUE(writeFile(inplace, corrupt));
    TestLog flog;
    EXPECT_FALSE(Gzip::inPlaceUnGzipFile(inplace.c_str(), 8, flog, nullptr));
    ASSERT_TRUE(readFile(inplace, b));
    EXPECT_EQ(b, corrupt);
    std::string dir = inplace.substr(0, inplace.rfind('/'));
    std::string base = inplace.substr(inplace.rfind('/') + 1);
    // The count goes by the target's own file name as prefix, so temporary files of other tests in
    // the directory do not disturb it.
    EXPECT_EQ(countTempFiles(dir, base), 0);
    // unGzipFile2 leaves no output on failure.
    std::string gone = tempPath("never.out");
    // The file still begins with "PREFIX--", and this form takes no offset, so it fails on the
    // gzip ID.
    EXPECT_FALSE(Gzip::unGzipFile2(inplace.c_str(), gone.c_str(), flog, nullptr));
    EXPECT_NE(access(gone.c_str(), F_OK), 0);

    for (const std::string &p : {src, gz, back, inplace})
        unlink(p.c_str());
}

// RFC 1952 2.3.1.2: a reader must refuse a member whose FLG has a reserved bit set. Every
// header reader agrees with zlib and `gzip -t`, for a first and for a later member.
TEST(Gzip, ReservedHeaderFlagBitsAreRefusedLikeZlibAndGzip)
{
    Bytes data = mixedData(3000, 3);
    Bytes gz = zlibCompress(data, 6, 31);
    // The loop overwrites the whole flag byte, which is harmless only if zlib set no optional
    // field there.
    ASSERT_EQ(gz[3], 0);
    const bool gzipTool = haveTool("gzip");
    // 0x01 is the text hint and adds no header field, so it stays valid. 0x21 combines it with a
    // reserved bit: 0x21 & 0xE0 is 0x20, so it must be refused.
    for (unsigned flg : {0x00u, 0x01u, 0x20u, 0x40u, 0x80u, 0xE0u, 0x21u}) {
        Bytes one = gz;
        one[3] = (unsigned char)flg;
        // A clean member goes first here, so the flagged header is met by the code that continues
        // after a trailer.
        Bytes two = gz;
        two.insert(two.end(), one.begin(), one.end());
        bool valid = (flg & 0xE0) == 0;
        Bytes viaZlib;
        EXPECT_EQ(zlibDecompress(one, 31, viaZlib), valid) << "zlib, FLG " << flg;
        for (const Bytes *b : {&one, &two}) {
            if (gzipTool) {
                std::string p = tempPath("flags.gz");
                ASSERT_TRUE(writeFile(p, *b));
                EXPECT_EQ(runShell("gzip -t " + p + " 2>/dev/null") == 0, valid) << "gzip -t, FLG " << flg;
                unlink(p.c_str());
            }
            TestLog log;
            Bytes back;
            EXPECT_EQ(ungzip(*b, back, log), valid) << "FLG " << flg;
            if (!valid) {
                EXPECT_TRUE(log.hasError("Reserved GZip flag bits are set.")) << log.errors;
            }
            EXPECT_EQ(readerDecode(*b, 1, 7, back), valid) << "FLG " << flg;
        }
        TestLog log;
        // A return of 0 means the header was refused. The data-source overload below must give the
        // same verdict.
        EXPECT_EQ(Gzip::consumeGzipHeader(one.data(), (unsigned)one.size(), log) != 0, valid) << "FLG " << flg;
        velmora::_vmMemoryDataSource src;
        src.initializeMemSource((const char *)one.data(), (unsigned)one.size());
        velmora::_vmIoParams io;
        EXPECT_EQ(Gzip::consumeGzipHeader(src, 0, io, log) != 0, valid) << "FLG " << flg;
    }
}

namespace {

// The most bytes of DataBuffer blocks alive at once while it is installed.
class PeakWatch : public velmora::DataBufferMemHook {
public:
    // There is one hook slot, and the destructor sets it to null without restoring an earlier
    // hook, so two watches must not overlap.
    PeakWatch() { DataBuffer::setMemHook(this); }
    ~PeakWatch() override { DataBuffer::setMemHook(nullptr); }
    void blockAllocated(unsigned char *p, unsigned n) override
    {
        // The lock keeps the map and the running total in step if blocks are allocated or freed on
        // several threads.
        std::lock_guard<std::mutex> g(m_mu);
        m_live[p] = n;
        m_now += n;
        if (m_now > peak)
            peak = m_now;
    }
    void blockFreeing(unsigned char *p, unsigned) override
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_live.find(p);
        // A block allocated before the watch was installed is unknown here. Skipping it keeps the
        // unsigned total from dropping below zero.
        if (it == m_live.end())
            return;
        m_now -= it->second;
        m_live.erase(it);
    }
    unsigned long long peak = 0;

private:
    std::mutex m_mu;
    std::map<unsigned char *, unsigned> m_live;
    unsigned long long m_now = 0;
};

} // namespace

// Decoding a whole buffer holds about the output and never a second copy of it: one member
// (its ISIZE is the size), several members and data after the stream (the size is counted
// first), a false ISIZE, and a bomb stopped by the bound.
TEST(Gzip, WholeBufferDecodingPeaksAtAboutTheOutputSize)
{
    // 20 MiB of zeros with one byte set in each 4096-byte step. It compresses very well, so the
    // input is small beside the output.
    Bytes part(20u << 20, 0);
    for (size_t i = 0; i < part.size(); i += 4096)
        part[i] = (unsigned char)(i >> 12);
    Bytes gz1 = zlibCompress(part, 6, 31);
    Bytes whole = part;
    whole.insert(whole.end(), part.begin(), part.end());
    Bytes gzWhole = zlibCompress(whole, 6, 31);
    Bytes gzTwo = gz1;
    // The last length field now says 20 MiB while the output is 40 MiB, so it cannot be taken as
    // the total.
    gzTwo.insert(gzTwo.end(), gz1.begin(), gz1.end());
    Bytes gzPadded = gzWhole;
    // With the padding, the last four bytes are zero, and reading them as the length would give 0.
    gzPadded.insert(gzPadded.end(), 16, 0);
    Bytes gzLying = gzWhole;
    gzLying[gzLying.size() - 4] = 1;  // ISIZE now states a few bytes
    gzLying[gzLying.size() - 3] = 0;
    gzLying[gzLying.size() - 2] = 0;
    gzLying[gzLying.size() - 1] = 0;
    struct Case {
        const char *name;
        const Bytes *gz;
        bool ok;
    } cases[] = {
        {"one member", &gzWhole, true},
        {"two members", &gzTwo, true},
        {"zero padding", &gzPadded, true},
        {"false ISIZE", &gzLying, false},
    };
    for (const Case &c : cases) {
        DataBuffer in, out;
        // The input is filled before the watch exists, so the peak leaves out the compressed
        // bytes.
        in.append(c.gz->data(), (unsigned)c.gz->size());
        unsigned long long peak = 0;
        TestLog log;
        bool ok;
        {
            PeakWatch watch;
            ok = Gzip::unGzipData(in, out, log, nullptr);
            // The peak is read while the watch is alive, and the scope then removes the hook
            // before the checks run.
            peak = watch.peak;
        }
        EXPECT_EQ(ok, c.ok) << c.name << log.errors;
        if (ok) {
            ASSERT_EQ(out.getSize(), whole.size()) << c.name;
            EXPECT_EQ(memcmp(out.getData2(), whole.data(), whole.size()), 0) << c.name;
        }
        // The allowance is one sixteenth, so 40 MiB of output may peak at 42.5 MiB. Growing a
        // buffer by copying it to a larger one would exceed that. The failing case is held to the
        // same limit.
        EXPECT_LE(peak, whole.size() + whole.size() / 16) << c.name;
    }
    // A bomb against the bound: nothing near the bound is ever held beyond it.
    DataBuffer in, out;
    in.append(gzWhole.data(), (unsigned)gzWhole.size());
    TestLog log;
    unsigned long long peak = 0;
    {
        PeakWatch watch;
        EXPECT_FALSE(Gzip::unGzipDataMax(in, out, 1u << 20, log));
        peak = watch.peak;
    }
    // The bound is 1 MiB, and 64 KiB of working space is allowed on top.
    EXPECT_LE(peak, (1u << 20) + (1u << 16));
}

namespace {

// Bytes in the temporary files (".tmp" in the name) of a directory, and their modes.
void tempFilesOf(const std::string &dir, long long &bytes, std::vector<unsigned> &modes)
{
    bytes = 0;
    modes.clear();
    DIR *d = opendir(dir.c_str());
    // A directory that failed to open yields no entries, leaving zero bytes and no modes.
    while (dirent *e = d ? readdir(d) : nullptr) {
        if (!strstr(e->d_name, ".tmp"))
            continue;
        struct stat st;
        // A temporary file can be renamed or removed between the listing and this call; it is then
        // left out.
        if (stat((dir + "/" + e->d_name).c_str(), &st) == 0) {
            bytes += st.st_size;
            modes.push_back((unsigned)(st.st_mode & 07777));
        }
    }
    if (d)
        closedir(d);
}

} // namespace

// A gzip file decoded over a private file: the temporary file that takes the decoded bytes is
// as private as the file it replaces while they are written (the input comes through a pipe,
// paused half-way, so the temporary file is seen with data in it).
TEST(Gzip, DecodedReplacementIsPrivateWhileItIsWritten)
{
    // mkdtemp writes the final name into this array, so it cannot be a string literal. The private
    // directory makes sure that a ".tmp" file found there comes from this decode.
    char tmpl[] = "/tmp/vmgzmodeXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, fifo = dir + "/in.gz", target = dir + "/secret.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(writeFile(target, toBytes("old secret")));
    chmod(target.c_str(), 0600);
    // Under mask 022 a file created with ordinary permissions would be 0644, so mode 0600 can only
    // come from the decoder asking for it. The mask belongs to the process and is put back after
    // both threads have ended.
    mode_t oldMask = umask(022);
    Bytes data = mixedData(2000000, 9);
    Bytes gz = zlibCompress(data, 6, 31);
    std::promise<void> goOn;
    std::thread feeder([&] {
        // Opening a pipe for writing blocks until the decoder opens it for reading, so the two
        // threads wait for each other here.
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        size_t half = gz.size() / 2;
        ssize_t w = write(fd, gz.data(), half);
        // Keeping the pipe open while waiting leaves the decoder blocked on its next read, with
        // its output unfinished.
        goOn.get_future().wait();
        if (w == (ssize_t)half)
            w = write(fd, gz.data() + half, gz.size() - half);
        // Closing the write end is what gives the decoder its end of file.
        close(fd);
    });
    bool ok = false;
    TestLog log;
    std::thread decoder([&] { ok = Gzip::unGzipFile2(fifo.c_str(), target.c_str(), log, nullptr); });
    long long bytes = 0;
    std::vector<unsigned> modes;
    // Polls until some decoded bytes are on disk, for at most 2000 rounds of 5 ms, about ten
    // seconds.
    for (int i = 0; i < 2000 && bytes == 0; ++i) {
        velmora::Psdk::sleepMs(5);
        tempFilesOf(dir, bytes, modes);
    }
    // Must come before the joins, because the feeder waits for it and the decoder waits for the
    // feeder. The assertions come after the joins: returning early with a running std::thread
    // would terminate the process.
    goOn.set_value();
    decoder.join();
    feeder.join();
    umask(oldMask);
    ASSERT_GT(bytes, 0) << "the decoder wrote nothing while its input was paused";
    // Exactly one temporary file was seen, so its mode is the one to check.
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0], 0600u);
    EXPECT_TRUE(ok) << log.errors;
    Bytes back;
    ASSERT_TRUE(readFile(target, back));
    EXPECT_EQ(back, data);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The finished file must keep the private mode as well, not just the temporary one.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    unlink(target.c_str());
    unlink(fifo.c_str());
    // rmdir removes only an empty directory, so the target and the pipe go first.
    rmdir(dir.c_str());
}
