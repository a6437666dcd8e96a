// Replays the e-mail loader fuzz target's seeds (MIME structures, S/MIME messages for the
// target's test certificate), their prefixes and deterministic mutations through its checks.
#include <gtest/gtest.h>

#include "email/FuzzReplay.h"

#define LLVMFuzzerTestOneInput emailMimeFuzzEntry
#include "../../fuzz/emailmime_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(EmailFuzzReplay, EmailFromMime)
{
    vmtest::replaySeeds("emailmime", emailMimeFuzzEntry, 1500);
}

// The target's test certificate opens and verifies its S/MIME seeds, so the fuzzer reaches the
// decrypted content.
TEST(EmailFuzzReplay, TestCertificateOpensTheSmimeSeeds)
{
    std::string path = std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/emailmime/smime_sign_enc.eml";
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    ASSERT_FALSE(text.empty());
    LogNull log;
    _vmEmailCommon *common = _vmEmailCommon::createNewObject();
    common->incRefCount();
    DataBuffer db;
    db.append(text.data(), (unsigned)text.size());
    Email2 *e = Email2::createFromMimeDb(*common, db, false, true, fuzzRepo(), log, false);
    ASSERT_TRUE(e);
    EXPECT_EQ(common->m_numEncrypted, 1);
    EXPECT_TRUE(common->m_allDecrypted);
    EXPECT_EQ(common->m_numSigned, 1);
    EXPECT_TRUE(common->m_allSigsValid);
    StringBuffer plain;
    EXPECT_TRUE(e->getPlainTextBodyUtf8(plain));
    EXPECT_NE(std::string(plain.getString()).find("fuzz body"), std::string::npos);
    delete e;
    common->decRefCount();
}
