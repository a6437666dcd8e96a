// Replays the seeds of the mbox fuzz target, then deterministic mutations.
#include <gtest/gtest.h>

#include "MbxFuzzCheck.h"
#include "common/FuzzReplay.h"

TEST(FuzzCorpus, Mbx) { vmtest::replayFuzzSeeds("mbx", vmfuzz::checkMbx, 600, 9601); }
