// Replays the VmEmail fuzz target's seeds, their prefixes and deterministic mutations
// through the target's own checks.
#include <gtest/gtest.h>

#include "email/FuzzReplay.h"

#define LLVMFuzzerTestOneInput vmEmailFuzzEntry
#include "../../fuzz/vmemail_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(VmEmailFuzzReplay, PublicObjectReaders) { vmtest::replaySeeds("vmemail", vmEmailFuzzEntry, 600); }
