// Replays the ASN.1 fuzz seeds (and saved findings under tests/asn1/data/fuzz/<target>/)
// through the fuzz targets' checks, with deterministic mutations.
#include <gtest/gtest.h>

#include "Asn1FuzzChecks.h"
#include "common/FuzzReplay.h"

TEST(Asn1FuzzReplay, ItemDecoder) { vmtest::replayFuzzSeeds("asn1item", vmfuzz::checkAsnItem, 4000, 4321); }
TEST(Asn1FuzzReplay, NodeDecoderDifferential)
{
    vmtest::replayFuzzSeeds("asn1node", vmfuzz::checkAsnNode, 4000, 4321);
}
TEST(Asn1FuzzReplay, XmlReader) { vmtest::replayFuzzSeeds("asn1xml", vmfuzz::checkAsnXml, 3000, 4321); }
