// Replays the zip fuzz seeds through the fuzz target's check, then deterministic mutations of
// them (flipped bytes, truncations, 0xFF runs over size fields), so every test run covers
// what fuzzing covers: open from memory and inflate every entry, cleanly or not at all.
#include <gtest/gtest.h>

#include "FuzzSeedReplay.h"
#include "ZipFuzzCheck.h"
#include "ZipTestUtil.h"

using namespace ziptest;

TEST(ZipFuzzReplay, SeedsAndMutationsOpenAndInflateCleanly)
{
    replayFuzzSeeds("zip", 8, 150, vmfuzz::checkZipOpenInflate);
}
