// Replays the seeds of the POP3 reply and transfer fuzz targets, then deterministic mutations.
#include <gtest/gtest.h>

#include "Pop3FuzzCheck.h"
#include "common/FuzzReplay.h"

TEST(FuzzCorpus, Pop3Reply)
{
    vmtest::replayFuzzSeeds("pop3reply", vmfuzz::checkPop3Reply, 1500, 9597);
}

TEST(FuzzCorpus, Pop3Mime)
{
    vmtest::replayFuzzSeeds("pop3mime", vmfuzz::checkPop3Mime, 600, 9598);
}
