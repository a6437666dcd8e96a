// Replays the server-flight fuzz seeds: every recorded flight reaches ServerHelloDone without an
// alert, every altered one fails with its alert, and deterministic mutations keep the check's
// properties.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "HandshakeCapture.h"
#include "TlsFlightFuzzCheck.h"
#include "common/FuzzReplay.h"

namespace {

// The file comes back whole, so a seed carries its own client setup in byte 0. A first byte of 4,
// for example, gives (4 >> 1) & 3 = 2, which picks code 32: exactly TLS 1.1, with TLS 1.3 not
// offered.
std::vector<unsigned char> seed(const std::string &name)
{
    return tlstest::readFile(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/tlsflight/" + name);
}

TEST(TlsFlightFuzz, RecordedFlightsReachServerHelloDone)
{
    const char *names[] = {"tls10_RSA_PMS_aes256sha",        "tls10_RSA_PMS_noetm_aes128sha",
                           "tls11_ecdhe_rsa_aes128sha",      "tls11_noetm_dhe_rsa_aes256sha",
                           "tls12_RSA_PMS_aes256gcm_sha384", "tls12_RSA_PMS_noems_aes128sha256",
                           "tls12_clientauth_ecdhe_rsa_aes256gcm", "tls12_dhe_rsa_aes256sha256",
                           "tls12_ecdhe_ecdsa_chacha",       "tls12_ecdhe_rsa_aes128gcm",
                           "tls12_noetm_ecdhe_rsa_aes256sha384", "split_serverhello",
                           "one_record",                     "alert_warning_then_flight"};
    for (const char *n : names) {
        SCOPED_TRACE(n);
        const std::vector<unsigned char> b = seed(n);
        // For an empty buffer runTlsFlight returns true and leaves the result untouched. A failed
        // assertion ends the whole test, so later names are not run.
        ASSERT_FALSE(b.empty());
        // The result must be fresh for each seed: runTlsFlight adds to queued and skips its read
        // loop if reachedServerHelloDone is already true.
        vmfuzz::TlsFlightResult r;
        ASSERT_TRUE(vmfuzz::runTlsFlight(b.data(), b.size(), r));
        EXPECT_TRUE(r.reachedServerHelloDone);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(-1, r.alertSent);
    }
}

TEST(TlsFlightFuzz, AlteredFlightsFailWithTheirAlert)
{
    // Each value is the last alert the engine itself sent. The -1 for alert_fatal means the run
    // fails on the alert it receives and sends none back.
    const std::map<std::string, int> want = {
        {"fault_scsv_suite", 47},         {"fault_compression", 47},
        {"fault_ssl30", 70},              {"fault_downgrade_tls12", 47},
        {"fault_no_renegotiation_info", 40}, {"fault_renegotiation_wrong_data", 40},
        {"fault_exact_tls11", 47},        {"appdata_injected", 10},
        {"alert_short", 50},              {"ccs_two_bytes", 10},
        {"record_type_24", 10},           {"tls13_unoffered", 47},
        {"alert_fatal", -1},
    };
    for (const auto &w : want) {
        SCOPED_TRACE(w.first);
        const std::vector<unsigned char> b = seed(w.first);
        ASSERT_FALSE(b.empty());
        vmfuzz::TlsFlightResult r;
        ASSERT_TRUE(vmfuzz::runTlsFlight(b.data(), b.size(), r));
        EXPECT_TRUE(r.failed);
        EXPECT_FALSE(r.reachedServerHelloDone);
        EXPECT_EQ(w.second, r.alertSent);
    }
    vmfuzz::TlsFlightResult r13;
    const std::vector<unsigned char> b = seed("tls13_serverhello");
    ASSERT_TRUE(vmfuzz::runTlsFlight(b.data(), b.size(), r13));
    EXPECT_EQ(-1, r13.alertSent);
    // An empty seed would show up here as 0, since nothing is queued.
    EXPECT_EQ(1, r13.queued);
}

// Mutated flights may fail or finish, because checkTlsFlight drops the result fields and returns
// only the verdict on transcript size, alert name and endpoint state.
TEST(TlsFlightFuzz, SeedsAndMutations) { vmtest::replayFuzzSeeds("tlsflight", vmfuzz::checkTlsFlight, 1500, 4321); }

} // namespace
