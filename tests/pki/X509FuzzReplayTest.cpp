// Replays the certificate fuzz seeds (and saved findings under tests/pki/data/fuzz/<target>/)
// through the fuzz targets' checks, with deterministic mutations.
#include <gtest/gtest.h>

#include "CertFuzzChecks.h"
#include "X509FuzzChecks.h"
#include "common/FuzzReplay.h"

TEST(X509FuzzReplay, CertificateLoader) { vmtest::replayFuzzSeeds("x509load", vmfuzz::checkX509Load, 3000, 4321); }

TEST(X509FuzzReplay, CertificateFromAnyForm)
{
    vmtest::replayFuzzSeeds("certbinary", vmfuzz::checkCertBinary, 1500, 9876);
}
