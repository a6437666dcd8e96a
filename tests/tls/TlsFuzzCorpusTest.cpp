// Replays the seeds and saved findings of the TLS handshake fuzz targets through their checks,
// then deterministic mutations of the seeds.
#include <gtest/gtest.h>

#include "TlsCertCheckFuzz.h"
#include "TlsFuzzChecks.h"
#include "TlsHandshakeFuzzCheck.h"
#include "common/FuzzReplay.h"

TEST(TlsFuzzCorpus, HandshakeMessages) { vmtest::replayFuzzSeeds("tlsmsg", vmfuzz::checkTlsMessage, 4000, 1234); }
TEST(TlsFuzzCorpus, HandshakeQueue) { vmtest::replayFuzzSeeds("tlsqueue", vmfuzz::checkTlsQueue, 2000, 1234); }
TEST(TlsFuzzCorpus, CertificateValidation)
{
    vmtest::replayFuzzSeeds("tlscertcheck", vmfuzz::checkTlsCertValidation, 1500, 1234);
}
TEST(TlsFuzzCorpus, ClientHandshake)
{
    vmtest::replayFuzzSeeds("tlshandshake", vmfuzz::checkTlsHandshake, 300, 1234);
}
