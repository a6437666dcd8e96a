// Replays the seeds of the NTLM message and Digest challenge fuzz targets through their
// checks, then deterministic mutations of them.
#include <gtest/gtest.h>

#include "AuthFuzzCheck.h"
#include "common/FuzzReplay.h"

TEST(FuzzCorpus, NtlmMessages)
{
    vmtest::replayFuzzSeeds("ntlmmsg", vmfuzz::checkNtlmMessage, 1500, 8282);
}

TEST(FuzzCorpus, DigestChallenge)
{
    vmtest::replayFuzzSeeds("digestchallenge", vmfuzz::checkDigestChallenge, 1500, 8283);
}
