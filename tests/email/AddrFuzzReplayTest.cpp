// Replays the address fuzz target's seeds, their prefixes and deterministic mutations
// through the target's own checks.
#include <gtest/gtest.h>

#include "../../fuzz/addrlist_fuzz.cpp"
#include "email/FuzzReplay.h"

// Feeds the seeds of four fuzz targets to their entry functions through replaySeeds, one test per
// target, with the target sources compiled straight into this translation unit.
TEST(AddrFuzzReplay, SeedsPassTheFuzzChecks)
{
    vmtest::replaySeeds("addrlist", LLVMFuzzerTestOneInput, 2000);
}

// The targets share one entry name, so each further one is renamed while it is included; the
// #undef frees the macro for the next.
#define LLVMFuzzerTestOneInput filterExprFuzzEntry
#include "../../fuzz/filterexpr_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(FilterExprFuzzReplay, SeedsPassTheFuzzChecks)
{
    vmtest::replaySeeds("filterexpr", filterExprFuzzEntry, 2000);
}

#define LLVMFuzzerTestOneInput emailBundleFuzzEntry
#include "../../fuzz/emailbundle_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(EmailBundleFuzzReplay, SeedsPassTheFuzzChecks)
{
    vmtest::replaySeeds("emailbundle", emailBundleFuzzEntry, 300);
}

#define LLVMFuzzerTestOneInput emailHtmlFuzzEntry
#include "../../fuzz/emailhtml_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(EmailHtmlFuzzReplay, SeedsPassTheFuzzChecks)
{
    vmtest::replaySeeds("emailhtml", emailHtmlFuzzEntry, 2000);
}
