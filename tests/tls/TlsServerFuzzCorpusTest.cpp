// Replays the seeds and saved findings of the server-side fuzz targets (the ClientHello parser
// with the server's choices, and whole server handshakes over fed client flights), then
// deterministic mutations of the seeds.
#include <gtest/gtest.h>

#include "TlsServerFuzzChecks.h"
#include "common/FuzzReplay.h"

TEST(TlsServerFuzzCorpus, ClientHello)
{
    vmtest::replayFuzzSeeds("tlsclienthello", vmfuzz::checkTlsClientHello, 3000, 1234);
}
TEST(TlsServerFuzzCorpus, ClientFlight)
{
    vmtest::replayFuzzSeeds("tlsclientflight", vmfuzz::checkTlsClientFlight, 300, 1234);
}
