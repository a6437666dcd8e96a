// The line-ending filter against the dos2unix package's converters: unix2dos (mode 1),
// dos2unix (mode 2) and unix2mac (mode 3), with writes split at every boundary and at random
// points, so that CR and LF pairs straddle writes. Each tool agrees with its mode on the texts
// it defines the same way: unix2dos and dos2unix leave a bare CR alone and unix2mac a CR LF
// pair, so those are left out of the texts for that tool (a CR is never followed by LF in the
// texts for unix2mac and mac2unix); mac2unix covers mode 2 on bare CRs.
#include <gtest/gtest.h>

#include <string>

#include "StreamTestUtil.h"
#include "foundation/LogBase.h"
#include "system/MemDataSource.h"
#include "system/OutputFile.h"
#include "system/OutputPipeCrlf.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace streamtest;

namespace {

// Feeds text through the line-ending pipe in chosen pieces and compares what reaches a recording
// sink with the output of the installed converters or with fixed results. A generator makes
// repeatable texts, the fixture runs a converter on a scratch file, and checkMode joins the two
// for one mode. The remaining tests cover what the converters do not show: a CR held between
// writes, a pipe with no next output, a refusing sink, and a copy into a real file.
std::string convert(int mode, const std::string &in, const std::vector<size_t> &cuts, bool finish = true)
{
    // Declared outside the inner block so that it outlives the pipe, which may still write when it
    // is destroyed.
    RecordingOutput sink;
    std::string result;
    {
        OutputPipeCrlf pipe;
        pipe.setNextOutput(&sink);
        pipe.setMode(mode);
        LogBase log;
        size_t at = 0;
        for (size_t c : cuts) {
            // The cuts must ascend and stay within the text, because the difference is cast to
            // unsigned. A cut at 0 gives an empty write, which must succeed too.
            EXPECT_TRUE(pipe.writeBytesPM(in.data() + at, (unsigned)(c - at), nullptr, log));
            at = c;
        }
        EXPECT_TRUE(pipe.writeBytesPM(in.data() + at, (unsigned)(in.size() - at), nullptr, log));
        if (finish) {
            EXPECT_TRUE(pipe.finishOutputPM(nullptr, log));
        }
        // The pipe counts the bytes it was given, not those it passed on: "a\nb" in mode 1 counts
        // 3 while the sink gets 4.
        EXPECT_EQ(pipe.getByteCount64(), (long long)in.size());
        pipe.setNextOutput(nullptr);
    }
    return sink.data;
}

// Text over letters, spaces and the given line-break pieces.
std::string makeText(unsigned seed, size_t n, const std::vector<std::string> &breaks)
{
    std::string s;
    // Unsigned arithmetic wraps, so a seed gives the same text on each run and a failure can be
    // repeated from the seed in its message.
    unsigned x = seed * 7919u + 13;
    // The last piece may run past n: with n 40 and a two-byte break the text can end at 41 bytes.
    // The list of breaks must not be empty, as its size is a divisor.
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        unsigned r = (x >> 16) % 10;
        // Of ten values, 0 to 2 give a break, 3 a space and 4 to 9 a letter.
        if (r < 3)
            s += breaks[(x >> 8) % breaks.size()];
        else if (r == 3)
            s += ' ';
        else
            s += (char)('a' + (x >> 4) % 26);
    }
    return s;
}

class LineEndTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/unix2dos", X_OK) != 0 || access("/usr/bin/dos2unix", X_OK) != 0 ||
            access("/usr/bin/unix2mac", X_OK) != 0 || access("/usr/bin/mac2unix", X_OK) != 0)
            VM_SKIP(package) << "dos2unix package not installed";
        dir = fstest::makeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        // Runs even when SetUp skipped or failed, and then dir is still empty.
        if (!dir.empty())
            fstest::removeTree(dir);
    }
    std::string tool(const char *name, const std::string &in)
    {
        std::string f = dir + "/t.txt";
        EXPECT_TRUE(fstest::writeRaw(f, in));
        bool ok = false;
        // The converter rewrites the file in place, so the result is read back from the same path.
        // The -f switch makes it convert even a file it takes for binary.
        runCapture(std::string("/usr/bin/") + name + " -q -f '" + f + "' 2>&1", ok);
        EXPECT_TRUE(ok) << name;
        return fstest::readRaw(f);
    }
    void checkMode(int mode, const char *toolName, const std::vector<std::string> &breaks)
    {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            const std::string in = makeText(seed, seed < 4 ? 40 : 30000, breaks);
            const std::string want = tool(toolName, in);
            EXPECT_EQ(convert(mode, in, {}), want) << toolName << " whole, seed " << seed;
            // Seeds 1 to 3 land here: the longest break in use has four bytes, so their texts end
            // at 43 bytes or less.
            if (in.size() <= 64) {
                for (size_t c = 0; c <= in.size(); ++c)
                    EXPECT_EQ(convert(mode, in, {c}), want) << toolName << " cut at " << c;
                std::vector<size_t> every;
                for (size_t c = 1; c < in.size(); ++c)
                    every.push_back(c);
                // Cuts at 1 to size - 1 give each byte a write of its own, so whatever a mode must
                // remember has to survive from one call to the next.
                EXPECT_EQ(convert(mode, in, every), want) << toolName << " byte by byte";
            } else {
                std::vector<size_t> cuts;
                unsigned x = seed;
                for (size_t c = 0;;) {
                    x = x * 1103515245u + 12345u;
                    // Steps of 1 to 3000 bytes keep the cuts ascending, as convert needs.
                    c += 1 + (x >> 16) % 3000;
                    if (c >= in.size())
                        break;
                    cuts.push_back(c);
                }
                EXPECT_EQ(convert(mode, in, cuts), want) << toolName << " random cuts, seed " << seed;
            }
        }
    }
    std::string dir;
};

} // namespace

TEST_F(LineEndTools, Mode1AgreesWithUnix2dos) { checkMode(1, "unix2dos", {"\n", "\r\n", "\n\n"}); }
TEST_F(LineEndTools, Mode2AgreesWithDos2unix) { checkMode(2, "dos2unix", {"\n", "\r\n", "\r\n\r\n"}); }
TEST_F(LineEndTools, Mode2AgreesWithMac2unix) { checkMode(2, "mac2unix", {"\r", "\r\r", "x\n"}); }
TEST_F(LineEndTools, Mode3AgreesWithUnix2mac) { checkMode(3, "unix2mac", {"\n", "\rx", "\n\n", "\n\rx"}); }

TEST(OutputPipeCrlf, DocumentedCases)
{
    // Mode 1 completes a CR that another byte follows, but a CR that ends the output stays alone;
    // mode 2 turns that last CR into LF. Mode 0 changes nothing.
    struct Case { int mode; std::string in; std::vector<size_t> cuts; std::string out; } cases[] = {
        {1, "a\nb", {}, "a\r\nb"},
        {1, "a\rb", {}, "a\r\nb"},
        {1, "a\r\nb", {2}, "a\r\nb"},
        {1, "a\r", {}, "a\r"},
        {2, "a\r\nb\rc", {}, "a\nb\nc"},
        {2, "a\r\nb", {2}, "a\nb"},
        {2, "a\r", {}, "a\n"},  // the held CR is written when the output finishes
        {3, "a\r\nb\nc", {}, "a\rb\rc"},
        {3, "ab\nc", {2}, "ab\rc"},
        {3, "a\r\nb", {2}, "a\rb"},
        {0, "a\r\n\rb\n", {3}, "a\r\n\rb\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(convert(c.mode, c.in, c.cuts), c.out) << c.mode << " " << c.in.size();
}

TEST(OutputPipeCrlf, HeldCrWrittenOnDestructionAndNoNextFails)
{
    RecordingOutput sink;
    LogBase log;
    {
        OutputPipeCrlf pipe;
        pipe.setNextOutput(&sink);
        pipe.setMode(2);
        ASSERT_TRUE(pipe.writeBytesPM("x\r", 2, nullptr, log));
        // The CR is held back because the next write could begin with its LF.
        EXPECT_EQ(sink.data, "x");
    }
    EXPECT_EQ(sink.data, "x\n");
    OutputPipeCrlf lonely;
    EXPECT_FALSE(lonely.writeBytesPM("a", 1, nullptr, log));
    EXPECT_TRUE(lonely.failed());
    // The refused byte is not counted.
    EXPECT_EQ(lonely.ftell64(), 0);
}

TEST(OutputPipeCrlf, LargeWriteReachesTheSinkInPieces)
{
    std::string in(100000, '\n');
    RecordingOutput sink;
    LogBase log;
    OutputPipeCrlf pipe;
    pipe.setNextOutput(&sink);
    ASSERT_TRUE(pipe.writeBytesPM(in.data(), (unsigned)in.size(), nullptr, log));
    EXPECT_EQ(sink.data.size(), 200000u);
    EXPECT_GT(sink.chunks.size(), 1u);
    // The bound is 112508 bytes, well below the 200000 of the whole result, so converting
    // everything into one block would fail here.
    for (unsigned c : sink.chunks)
        EXPECT_LE(c, 100000u + 100000u / 8 + 8);
    // A refusing sink ends the write with false.
    RecordingOutput refuse;
    refuse.failAfter = 1;
    OutputPipeCrlf p2;
    p2.setNextOutput(&refuse);
    EXPECT_FALSE(p2.writeBytesPM(in.data(), (unsigned)in.size(), nullptr, log));
    pipe.setNextOutput(nullptr);
}

TEST(OutputPipeCrlf, CopyThroughThePipeIntoAFile)
{
    std::string dir = fstest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    std::string file = dir + "/crlf.txt";
    const std::string in = makeText(9, 100000, {"\n", "\r\n"});
    std::string want;
    // Each CR in this text is followed by LF, so putting a CR before each LF that lacks one is the
    // whole conversion.
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r'))
            want += '\r';
        want += in[i];
    }
    LogBase log;
    OutputFile *f = OutputFile::createFileUtf8(file.c_str(), log);
    ASSERT_NE(f, nullptr);
    OutputPipeCrlf pipe;
    pipe.setNextOutput(f);
    _vmMemoryDataSource src;
    src.initializeMemSource(in.data(), (unsigned)in.size());
    long long n = 0;
    ASSERT_TRUE(src.copyToOutputPM(pipe, n, nullptr, log));
    ASSERT_TRUE(pipe.finishOutputPM(nullptr, log));
    // The pipe lives until the end of the test, so it must let go of the file output before that
    // is deleted.
    pipe.setNextOutput(nullptr);
    delete f;
    EXPECT_TRUE(fstest::readRaw(file) == want);
    fstest::removeTree(dir);
}
