// Replays the e-mail loader fuzz target's seeds (MIME structures, S/MIME messages for the
// target's test certificate), their prefixes and deterministic mutations through its checks.
#include <gtest/gtest.h>

#include "email/FuzzReplay.h"

#define LLVMFuzzerTestOneInput emailMimeFuzzEntry
#include "../../fuzz/emailmime_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(EmailFuzzReplay, EmailFromMime)
{
    vmtest::replaySeeds("emailmime", emailMimeFuzzEntry, 1500);
}
