// Replays the seeds of the MIME fuzz targets, their prefixes and deterministic mutations
// through the targets' own checks. Each target's entry point is renamed so that several
// targets share this test program.
#include <gtest/gtest.h>

#include "email/FuzzReplay.h"

#define LLVMFuzzerTestOneInput contentTypeFuzzEntry
#include "../../fuzz/contenttype_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(MimeFuzzReplay, ContentType)
{
    vmtest::replaySeeds("contenttype", contentTypeFuzzEntry, 2000);
}

#define LLVMFuzzerTestOneInput mimeHeaderFuzzEntry
#include "../../fuzz/mimeheader_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(MimeFuzzReplay, MimeHeader)
{
    vmtest::replaySeeds("mimeheader", mimeHeaderFuzzEntry, 1500);
}

#define LLVMFuzzerTestOneInput mimeMessageFuzzEntry
#include "../../fuzz/mimemessage_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(MimeFuzzReplay, MimeMessage)
{
    vmtest::replaySeeds("mimemessage", mimeMessageFuzzEntry, 1000);
}

#define LLVMFuzzerTestOneInput mimeXmlFuzzEntry
#include "../../fuzz/mimexml_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(MimeFuzzReplay, MimeXml)
{
    vmtest::replaySeeds("mimexml", mimeXmlFuzzEntry, 1000);
}

#define LLVMFuzzerTestOneInput dkimCanonFuzzEntry
#include "../../fuzz/dkimcanon_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(MimeFuzzReplay, DkimCanon)
{
    vmtest::replaySeeds("dkimcanon", dkimCanonFuzzEntry, 2000);
}
