// The download pipeline apart from the wire: its seeds (each a scripted reply stream) give the
// outcomes the transfer rules ask for, and the seeds and their mutations keep the fuzz
// target's invariants (slot table, byte counts, the same result over any split of the
// stream into channel-data messages).
#include <gtest/gtest.h>

#include "SftpPipelineFuzzChecks.h"
#include "common/FuzzReplay.h"

namespace {

typedef std::vector<unsigned char> B;

B seed(const char *name)
{
    for (const char *dir : {"/fuzz/seeds/sftppipe/"}) {
        const std::string path = std::string(VELMORA_SOURCE_DIR) + dir + name;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            continue;
        B b;
        int c;
        while ((c = fgetc(f)) != EOF)
            b.push_back((unsigned char)c);
        fclose(f);
        return b;
    }
    return B();
}

vmfuzz::PipelineRun run(const B &b, size_t piece)
{
    const velmora::ClsSFtp::ReadMode modes[3] = {velmora::ClsSFtp::kReadExact, velmora::ClsSFtp::kReadToEof,
                                                 velmora::ClsSFtp::kReadUpTo};
    return vmfuzz::runPipeline(modes[b[0] % 3], 1 + b[1] % 12, (long long)b[2] << 8 | b[3],
                               1 + (((unsigned)b[4] << 8 | b[5]) % 20000), b.data() + 6, b.size() - 6, piece);
}

std::string blob(size_t from, size_t to)
{
    std::string s;
    for (size_t i = from; i < to; ++i)
        s += (char)(i % 251);
    return s;
}

} // namespace

TEST(SftpPipeline, ScriptedStreams)
{
    const struct {
        const char *name;
        bool failed, sawEof;
        size_t bytes;  // bytes delivered: the first n of the file
    } rows[] = {
        {"exact_ok", false, false, 1000},
        {"toeof_ok", false, true, 900},       // short DATA, READs again after it, then EOF
        {"skipped", true, false, 0},          // "Skipped an FXP response."
        {"short_exact", true, false, 100},    // an exact read takes no short DATA
        {"short_upto", false, false, 100},    // a read of at most a count ends at short DATA
        {"failure", true, false, 200},        // FAILURE in mid-file fails a read until EOF
        {"perm", true, false, 0},
        {"stale_then_more", false, false, 500},
        {"unknown_id", true, false, 0},
        {"too_long", true, false, 0},
        {"odd_type", true, false, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const B b = seed(r.name);
        ASSERT_GE(b.size(), 6u);
        for (size_t piece : {(size_t)0, (size_t)1, (size_t)7}) {
            const vmfuzz::PipelineRun got = run(b, piece);
            EXPECT_TRUE(got.consistent);
            EXPECT_EQ(r.failed, got.failed) << piece;
            EXPECT_EQ(r.sawEof, got.sawEof) << piece;
            EXPECT_TRUE(got.bytes == blob(0, r.bytes)) << piece << " got " << got.bytes.size();
        }
    }
}

TEST(SftpPipeline, FuzzSeedsAndMutations)
{
    vmtest::replayFuzzSeeds("sftppipe", vmfuzz::checkSftpPipelineInput, 20000, 104);
}
