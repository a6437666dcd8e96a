// Replays the TLS 1.3 encrypted-flight fuzz seeds: the complete flights of each suite finish
// the handshake and carry application data through tickets and KeyUpdates; every altered one
// fails with its alert; deterministic mutations keep the check's properties.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "HandshakeCapture.h"
#include "Tls13FlightFuzzCheck.h"
#include "common/FuzzReplay.h"

namespace {

std::vector<unsigned char> seed(const std::string &name)
{
    return tlstest::readFile(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/tls13flight/" + name);
}

TEST(Tls13FlightFuzz, CompleteFlightsFinishTheHandshake)
{
    const struct {
        const char *name;
        unsigned appBytes;
        bool ticketKept;
    } cases[] = {{"ok_1301", 22, true},
                 {"ok_1302", 22, true},
                 {"ok_1303", 22, true},
                 {"ok_split_ccs", 1, false},
                 {"ok_certificate_request", 1, false},
                 // Resumed with the offered ticket's PSK: no certificates, a newer ticket kept.
                 {"ok_psk_1301", 7, true},
                 {"ok_psk_1302", 7, true},
                 {"ok_psk_1303", 7, true},
                 // A ticket with lifetime 0 is not to be used (RFC 8446 section 4.6.1).
                 {"ticket_lifetime_zero", 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> b = seed(c.name);
        ASSERT_FALSE(b.empty());
        vmfuzz::Tls13FlightResult r;
        ASSERT_TRUE(vmfuzz::runTls13Flight(b.data(), b.size(), r));
        EXPECT_TRUE(r.handshakeOk);
        EXPECT_EQ(-1, r.alertSent);
        EXPECT_EQ(c.appBytes, r.appBytes);
        EXPECT_EQ(c.ticketKept, r.ticketKept);
    }
}

TEST(Tls13FlightFuzz, AlteredFlightsFailWithTheirAlert)
{
    // handshake completes (then the read fails), alert sent
    const std::map<std::string, std::pair<bool, int>> want = {
        {"cv_unoffered_scheme", {false, 47}},
        {"cv_pkcs1_scheme", {false, 47}},
        {"cv_bad_signature", {false, 51}},
        {"finished_wrong", {false, 40}},
        {"finished_wrong_size", {false, 40}},
        {"no_encrypted_extensions", {false, 10}},
        {"ee_key_share", {false, 110}},
        {"appdata_in_handshake", {false, 10}},
        {"ccs_protected", {false, 10}},
        {"ccs_value_2", {false, 10}},
        {"plaintext_handshake", {false, 20}},
        {"warning_alert_in_handshake", {false, -1}},
        {"keyupdate_bad_value", {true, 47}},
        {"keyupdate_not_last", {true, 10}},
        {"hello_request_after", {true, 10}},
        {"warning_alert_after", {true, -1}},
        {"user_canceled_after", {true, -1}},
        // A resumed handshake has no certificate messages.
        {"psk_with_certificate", {false, 10}},
        {"ticket_truncated", {true, 50}},
    };
    for (const auto &w : want) {
        SCOPED_TRACE(w.first);
        const std::vector<unsigned char> b = seed(w.first);
        ASSERT_FALSE(b.empty());
        vmfuzz::Tls13FlightResult r;
        ASSERT_TRUE(vmfuzz::runTls13Flight(b.data(), b.size(), r));
        EXPECT_EQ(w.second.first, r.handshakeOk);
        EXPECT_EQ(w.second.second, r.alertSent);
    }
}

TEST(Tls13FlightFuzz, SeedsAndMutations) { vmtest::replayFuzzSeeds("tls13flight", vmfuzz::checkTls13Flight, 600, 1313); }

} // namespace
