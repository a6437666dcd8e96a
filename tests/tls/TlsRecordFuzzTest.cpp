// Replays the record reader's fuzz seeds (and mutations of them) through the fuzz target's
// check, and makes sure the generated seeds are valid records that reach the MAC and tag checks.
#include <gtest/gtest.h>

#include <string>

#include "common/FuzzReplay.h"
#include "tls/TlsRecordFuzzCheck.h"

namespace {

TEST(FuzzCorpus, TlsRecord)
{
    vmtest::replayFuzzSeeds("tlsrecord", vmfuzz::checkTlsRecords, 3000, 60);
}

TEST(FuzzCorpus, TlsRecordSeedsAreValidRecords)
{
    using namespace velmora;
    auto seeds = vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/tlsrecord");
    // Generated seeds hold three records; the "bad" ones have their last record damaged (a
    // padding byte, a MAC byte, a tag byte), which must fail there and only there.
    int valid = 0, damaged = 0, roundTrips = 0;
    for (const auto &s : seeds) {
        if (s[1] & 0x80) {
            // Plaintext for the round trip through protection and opening.
            ++roundTrips;
            EXPECT_TRUE(vmfuzz::checkTlsRoundTrip(s[0], (s[1] & 0x7F) % 5, s.data() + 2, s.size() - 2));
            continue;
        }
        if (s.size() < 40)
            continue; // the hand-made header cases
        TlsSecurityParams reader;
        vmfuzz::tlsRecordFuzzInstall(reader, s[0], s[1] % 5, false);
        LogNull log;
        size_t pos = 2;
        int opened = 0, failed = 0;
        while (s.size() - pos >= 5) {
            TlsRawRecord rec;
            unsigned int len = 0;
            int alert = 0;
            ASSERT_TRUE(TlsSecurityParams::parseRecordHeader(s.data() + pos, rec, len, alert, log));
            rec.m_payload.append(s.data() + pos + 5, len);
            pos += 5 + len;
            if (reader.openRecord(rec, s[1] == 4, alert, log)) {
                EXPECT_EQ(0, failed);
                ++opened;
            } else {
                EXPECT_EQ(20, alert);
                ++failed;
            }
        }
        EXPECT_EQ(3, opened + failed);
        if (failed == 0)
            ++valid;
        else if (failed == 1 && opened == 2)
            ++damaged;
    }
    EXPECT_EQ(19, valid);
    EXPECT_EQ(5, damaged);
    EXPECT_EQ(4, roundTrips);
}

} // namespace
