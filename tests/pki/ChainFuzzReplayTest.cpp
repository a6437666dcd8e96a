// Replays the chain fuzz seeds (and saved findings under tests/pki/data/fuzz/<target>/)
// through the fuzz targets' checks, with deterministic mutations.
#include <gtest/gtest.h>

#include "ChainFuzzChecks.h"
#include "api/VmSettings.h"
#include "common/FuzzReplay.h"

TEST(ChainFuzzReplay, LoadX5C) { vmtest::replayFuzzSeeds("loadx5c", vmfuzz::checkLoadX5C, 1500, 4711); }

TEST(ChainFuzzReplay, ChainBuilding)
{
    bool search = VmSettings::m_autoSearchWinCertStores;
    VmSettings::m_autoSearchWinCertStores = false;
    vmtest::replayFuzzSeeds("certchain", vmfuzz::checkChainBuild, 400, 1234);
    VmSettings::m_autoSearchWinCertStores = search;
}
