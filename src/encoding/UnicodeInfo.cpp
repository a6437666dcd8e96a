// UnicodeInfo: see UnicodeInfo.h.
#include "encoding/UnicodeInfo.h"

#include <cstring>

#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// The Windows-1252 characters outside U+0080-U+00FF.
bool isCp1252Extra(unsigned short u)
{
    switch (u) {
    case 0x0152: case 0x0153: case 0x0160: case 0x0161: case 0x0178: case 0x0192: case 0x02C6: case 0x02DC:
    case 0x2013: case 0x2014: case 0x2018: case 0x2019: case 0x201A: case 0x201C: case 0x201D: case 0x201E:
    case 0x2020: case 0x2021: case 0x2022: case 0x2026: case 0x2030: case 0x2039: case 0x203A: case 0x2122:
        return true;
    default: return false;
    }
}

struct Block {
    unsigned short lo, hi;
    int index;
};

const Block kLaterBlocks[] = {
    {0x1E00, 0x1EFF, UnicodeInfo::kLatinExtAdditional}, {0x0900, 0x097F, UnicodeInfo::kDevanagari},
    {0x0980, 0x09FF, UnicodeInfo::kBengali}, {0x0A00, 0x0A7F, UnicodeInfo::kGurmukhi},
    {0x0A80, 0x0AFF, UnicodeInfo::kGujarati}, {0x0B00, 0x0B7F, UnicodeInfo::kOriya},
    {0x0B80, 0x0BFF, UnicodeInfo::kTamil}, {0x0C00, 0x0C7F, UnicodeInfo::kTelugu},
    {0x0C80, 0x0CFF, UnicodeInfo::kKannada}, {0x0D00, 0x0D7F, UnicodeInfo::kMalayalam},
    {0x0D80, 0x0DFF, UnicodeInfo::kSinhala}, {0x0E80, 0x0EFF, UnicodeInfo::kLao},
    {0x0F00, 0x0FFF, UnicodeInfo::kTibetan}, {0x1000, 0x109F, UnicodeInfo::kMyanmar},
    {0x10A0, 0x10FF, UnicodeInfo::kGeorgian},
};

} // namespace

UnicodeInfo::UnicodeInfo() : m_numExamined(0) { memset(m_counts, 0, sizeof(m_counts)); }

int UnicodeInfo::classify(unsigned short u)
{
    if (u < 0x80) return kAscii;
    if (u <= 0xFF || isCp1252Extra(u)) return kLatin1;
    if (u >= 0x0100 && u <= 0x02FF) return kCentralEuro;
    if (u >= 0x0370 && u <= 0x03FF) return kGreek;
    if (u >= 0x0590 && u <= 0x05FF) return kHebrew;
    if (u >= 0x0600 && u <= 0x06FF) return kArabic;
    if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x2F00 && u <= 0x2FDF)) return kJapanese;
    if ((u >= 0xAC00 && u <= 0xD7AF) || (u >= 0x1100 && u <= 0x11FF)) return kKorean;
    if ((u >= 0x4E00 && u <= 0x9FAF) || (u >= 0x3400 && u <= 0x4DBF)) return kChinese;
    if (u >= 0x0E00 && u <= 0x0E7F) return kThai;
    if (u >= 0x0400 && u <= 0x04FF) return kCyrillic;
    if ((u >= 0x3000 && u <= 0x303F) || (u >= 0x3200 && u <= 0x32FF) || (u >= 0x25A0 && u <= 0x26FF) ||
        (u >= 0xFE20 && u <= 0xFE6F) || (u >= 0xFF00 && u <= 0xFFEF))
        return -1;
    for (const Block &b : kLaterBlocks)
        if (u >= b.lo && u <= b.hi) return b.index;
    return kUnknown;
}

void UnicodeInfo::ExamineUnicode(const unsigned char *utf16, int count, LogBase *)
{
    m_numExamined = 0;
    memset(m_counts, 0, sizeof(m_counts));
    if (!utf16 || count < 1) return;
    m_numExamined = count;
    for (int i = 0; i < count; i++) {
        unsigned short u;
        memcpy(&u, utf16 + 2 * (size_t)i, 2);
        int k = classify(u);
        if (k >= 0) m_counts[k]++;
    }
}

int UnicodeInfo::GetCount(int index) const
{
    return (index >= 0 && index < kNumCounters) ? m_counts[index] : 0;
}

void UnicodeInfo::suggestCharset(_vmCharset &charset, const char *preferred, const DataBuffer &text, LogBase &log)
{
    if (preferred && *preferred) {
        log.DbgLogData("preferredCharset", preferred);
        _vmCharset pref;
        pref.setByName(preferred);
        int cp = pref.getCodePage();
        log.DbgLogInt("preferredCodePage", cp);
        if (cp != 0) {
            EncodingConvert ec;
            DataBuffer out;
            LogNull quiet;
            if (ec.EncConvert(65001, cp, text.getData2(), text.getSize(), out, quiet)) {
                charset.copy(pref);
                return;
            }
        }
    }
    const int *c = m_counts;
    int others = 0;
    for (int i = 0; i < kNumCounters; i++)
        if (i != kAscii && i != kLatin1 && i != kCentralEuro && c[i]) others++;
    if (m_numExamined == 0 || (others == 0 && c[kLatin1] == 0 && c[kCentralEuro] == 0)) {
        charset.clear();
        return;
    }
    if (others == 0) {
        charset.setByCodePage(c[kCentralEuro] ? 28592 : 28591);
        return;
    }
    {
        LogContextExitor ctx(log, "SuggestCharset");
        const struct {
            const char *name;
            int index;
        } items[] = {{"NumChinese", kChinese},   {"NumJapanese", kJapanese}, {"NumLatin1", kLatin1},
                     {"NumGreek", kGreek},       {"NumHebrew", kHebrew},     {"NumArabic", kArabic},
                     {"NumThai", kThai},         {"NumCyrillic", kCyrillic}, {"NumCentralEuropean", kCentralEuro},
                     {"NumAscii", kAscii},       {"NumUnknown", kUnknown}};
        for (const auto &it : items)
            if (c[it.index]) log.DbgLogInt(it.name, c[it.index]);
    }
    int k = (c[kGreek] != 0) + (c[kHebrew] != 0) + (c[kArabic] != 0) + (c[kCyrillic] != 0) + (c[kKorean] != 0) +
            (c[kThai] != 0);
    int cp;
    if (c[kJapanese])
        cp = k > 0 ? 65001 : 932;
    else if (k > 1)
        cp = 65001;
    else if (c[kKorean])
        cp = 949;
    else if (c[kChinese])
        cp = 936;
    else if (c[kHebrew])
        cp = 28598;
    else if (c[kArabic])
        cp = 28596;
    else if (c[kCyrillic])
        cp = 28595;
    else if (c[kGreek])
        cp = 28597;
    else if (c[kThai])
        cp = 874;
    else
        cp = 65001;
    if (cp != 65001 && (c[kLatin1] || c[kCentralEuro])) cp = 65001;
    charset.setByCodePage(cp);
}

} // namespace velmora
