// Replays the store-source fuzz seeds, and mutations of them, through the fuzz property.
#include <gtest/gtest.h>

#include "StoreFuzzChecks.h"
#include "common/FuzzReplay.h"

TEST(StoreSourceFuzzReplay, StoreAndKeyFiles) { vmtest::replayFuzzSeeds("storesource", vmfuzz::checkStoreSource, 3000, 4343); }
