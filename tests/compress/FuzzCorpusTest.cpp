// Replays the fuzz seeds and the saved fuzz findings (tests/compress/data/fuzz/<target>/)
// through the fuzz targets' checks, then a fixed number of deterministic mutations of the
// seeds, so every test run covers what fuzzing covered.
#include <gtest/gtest.h>

#include "CompressTestUtil.h"
#include "FuzzChecks.h"
#include "common/FuzzReplay.h"

using namespace vmtest;

namespace {

void replay(const char *target, vmtest::FuzzCheckFn fn, int mutations)
{
    vmtest::replayFuzzSeeds(target, fn, mutations, 1234);
}

} // namespace

TEST(FuzzCorpus, Inflate) { replay("inflate", vmfuzz::checkInflate, 3000); }
TEST(FuzzCorpus, Gzip) { replay("gzip", vmfuzz::checkGzip, 2000); }
TEST(FuzzCorpus, Bzip2Header) { replay("bzip2header", vmfuzz::checkBzip2Header, 500); }
