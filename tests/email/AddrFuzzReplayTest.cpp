// Replays the address fuzz target's seeds, their prefixes and deterministic mutations
// through the target's own checks.
#include <gtest/gtest.h>

#include "../../fuzz/addrlist_fuzz.cpp"
#include "email/FuzzReplay.h"

TEST(AddrFuzzReplay, SeedsPassTheFuzzChecks)
{
    vmtest::replaySeeds("addrlist", LLVMFuzzerTestOneInput, 2000);
}
