// Script statistics and the charset suggested for a text.
#include <gtest/gtest.h>

#include <string>

#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UnicodeInfo.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using namespace velmora;

namespace {

// Examines the UTF-8 text and answers the suggested code page (0: none).
int suggest(const std::string &utf8, const char *preferred = nullptr, UnicodeInfo *keep = nullptr)
{
    EncodingConvert ec;
    DataBuffer u16, text;
    LogNull log;
    // The text is needed in two forms: UTF-16 units for the script count, and the original UTF-8
    // bytes for the suggestion.
    ec.EncConvert(65001, 1200, (const unsigned char *)utf8.data(), (unsigned)utf8.size(), u16, log);
    text.append(utf8.data(), (unsigned)utf8.size());
    UnicodeInfo local;
    // A caller that passes its own object can read the counts after the call.
    UnicodeInfo &info = keep ? *keep : local;
    // The size is in bytes and the count in 16-bit units, hence the division by two.
    info.ExamineUnicode(u16.getData2(), (int)(u16.getSize() / 2), nullptr);
    _vmCharset cs;
    // Starts from a real code page, so an expected 0 shows that the suggestion replaced it.
    cs.setByCodePage(1252);
    info.suggestCharset(cs, preferred, text, log);
    return cs.getCodePage();
}

} // namespace

TEST(UnicodeInfo, CountsByScript)
{
    // Counts are per character, not per byte: the Japanese row is six bytes but two characters,
    // U+3042 and U+2F00.
    struct Case {
        const char *text;
        int index;
        int count;
    } cases[] = {
        {"abc", UnicodeInfo::kAscii, 3},
        {"\xC3\xA9\xC5\xA1\xE2\x80\x9C", UnicodeInfo::kLatin1, 3},  // é, š and “ are Windows-1252
        {"\xC4\x87\xC5\x82", UnicodeInfo::kCentralEuro, 2},
        {"\xCE\xB1\xCE\xB2", UnicodeInfo::kGreek, 2},
        {"\xD7\x90", UnicodeInfo::kHebrew, 1},
        {"\xD8\xA7", UnicodeInfo::kArabic, 1},
        {"\xE3\x81\x82\xE2\xBC\x80", UnicodeInfo::kJapanese, 2},
        {"\xEA\xB0\x80\xE1\x84\x80", UnicodeInfo::kKorean, 2},
        {"\xE4\xB8\xAD\xE3\x90\x80", UnicodeInfo::kChinese, 2},
        {"\xE0\xB8\x81", UnicodeInfo::kThai, 1},
        {"\xD0\x96", UnicodeInfo::kCyrillic, 1},
        {"\xE1\xB8\x80", UnicodeInfo::kLatinExtAdditional, 1},
        {"\xE0\xA4\x85", UnicodeInfo::kDevanagari, 1},
        {"\xE1\x83\x90", UnicodeInfo::kGeorgian, 1},
        {"\xE2\x80\x90\xE2\x82\xAC", UnicodeInfo::kUnknown, 2},  // U+2010 and the euro sign
    };
    for (const Case &c : cases) {
        UnicodeInfo info;
        suggest(c.text, nullptr, &info);
        EXPECT_EQ(c.count, info.GetCount(c.index)) << c.text;
    }
    // Punctuation and width forms every East Asian charset has are not counted.
    UnicodeInfo info;
    // These are U+3002, U+FF21 and U+25A0: an ideographic full stop, a fullwidth A and a black
    // square.
    suggest("\xE3\x80\x82\xEF\xBC\xA1\xE2\x96\xA0", nullptr, &info);
    int total = 0;
    // Valid indexes run from 0 to 26; the checks below expect 0 for one just outside either end.
    for (int i = 0; i < 27; i++) total += info.GetCount(i);
    EXPECT_EQ(0, total);
    // Characters that fall in no script still count as examined.
    EXPECT_EQ(3, info.numExamined());
    EXPECT_EQ(0, info.GetCount(27));
    EXPECT_EQ(0, info.GetCount(-1));
    // A null text counts as empty whatever length is given, and the 3 from the previous call must
    // be gone, so results do not add up across calls.
    info.ExamineUnicode(nullptr, 5, nullptr);
    EXPECT_EQ(0, info.numExamined());
}

TEST(UnicodeInfo, SuggestsCharsets)
{
    // Plain ASCII and empty text give 0. Mixed scripts keep a national charset where one covers
    // both, as kana with Han gives 932 and Han with Hangul 949; kana with Cyrillic falls back to
    // 65001. A preferred charset wins only if it suits the text: Han text takes big5 (950), but
    // with windows-1252 or an unknown name it gets 936, as with no preference.
    struct Case {
        const char *text;
        const char *preferred;
        int cp;
    } cases[] = {
        {"plain", nullptr, 0},
        {"", nullptr, 0},
        {"caf\xC3\xA9", nullptr, 28591},
        {"caf\xC3\xA9 \xC5\xA1", nullptr, 28591},
        {"caf\xC3\xA9 \xC4\x87", nullptr, 28592},
        {"\xE3\x81\x82\xE4\xB8\xAD", nullptr, 932},
        {"\xE3\x81\x82\xD0\x96", nullptr, 65001},
        {"\xE4\xB8\xAD\xE6\x96\x87", nullptr, 936},
        {"\xED\x95\x9C", nullptr, 949},
        {"\xE4\xB8\xAD\xED\x95\x9C", nullptr, 949},
        {"\xD0\x96 \xC3\xA9", nullptr, 65001},
        {"\xD0\x96", nullptr, 28595},
        {"\xD7\x90", nullptr, 28598},
        {"\xD8\xA7", nullptr, 28596},
        {"\xCE\xB1", nullptr, 28597},
        {"\xE0\xB8\x81", nullptr, 874},
        {"\xCE\xB1\xD0\x96", nullptr, 65001},
        {"\xE0\xA4\x85", nullptr, 65001},
        {"\xC3\xA9", "windows-1252", 1252},
        {"\xE4\xB8\xAD", "windows-1252", 936},
        {"\xE4\xB8\xAD", "no-such-charset", 936},
        {"\xE4\xB8\xAD", "big5", 950},
    };
    for (const Case &c : cases) EXPECT_EQ(c.cp, suggest(c.text, c.preferred)) << c.text;
}
