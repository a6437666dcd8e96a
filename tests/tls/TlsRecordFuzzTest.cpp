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
    int generated = 0;
    for (const auto &s : seeds) {
        if (s.size() < 40)
            continue; // the hand-made header cases
        ++generated;
        TlsSecurityParams reader;
        vmfuzz::tlsRecordFuzzInstall(reader, s[0], s[1] % 5, false);
        LogNull log;
        size_t pos = 2;
        int opened = 0;
        while (s.size() - pos >= 5) {
            TlsRawRecord rec;
            unsigned int len = 0;
            int alert = 0;
            ASSERT_TRUE(TlsSecurityParams::parseRecordHeader(s.data() + pos, rec, len, alert, log));
            rec.m_payload.append(s.data() + pos + 5, len);
            pos += 5 + len;
            ASSERT_TRUE(reader.openRecord(rec, s[1] == 4, alert, log)) << "seed " << (int)s[0] << "/" << (int)s[1];
            ++opened;
        }
        EXPECT_EQ(3, opened);
    }
    EXPECT_EQ(19, generated);
}

} // namespace
