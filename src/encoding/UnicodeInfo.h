// UnicodeInfo: counts the UTF-16 code units of a text by script, and suggests the charset to
// send the text in.
//
// Counters (GetCount index):
//   0 Latin-1: U+0080-U+00FF and the Windows-1252 characters outside that block
//   1 Greek U+0370-U+03FF      2 Hebrew U+0590-U+05FF     3 Arabic U+0600-U+06FF
//   4 Japanese: kana U+3040-U+30FF, Kangxi radicals U+2F00-U+2FDF
//   5 Korean: Hangul syllables U+AC00-U+D7AF, Jamo U+1100-U+11FF
//   6 Chinese: U+4E00-U+9FAF, U+3400-U+4DBF      7 Thai U+0E00-U+0E7F
//   8 Cyrillic U+0400-U+04FF   9 Central European: U+0100-U+02FF other than those of 0
//  10 ASCII U+0000-U+007F     11 Latin Extended Additional U+1E00-U+1EFF
//  12-24 Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada, Malayalam,
//        Sinhala, Lao, Tibetan, Myanmar (their blocks)   25 Georgian U+10A0-U+10FF
//  26 everything else that is counted (U+2000-U+206F other than those of 0 included).
// Not counted at all: U+3000-U+303F, U+3200-U+32FF, U+25A0-U+26FF, U+FE20-U+FE6F and
// U+FF00-U+FFEF (punctuation, enclosed forms, shapes and width forms that every East Asian
// charset has).
//
// suggestCharset, from the counts of the last ExamineUnicode:
//  1. a preferred charset whose code page holds every character of the text wins;
//  2. nothing or only ASCII examined: no charset (cleared);
//  3. only ASCII and Latin-1: 28591; only ASCII, Latin-1 and Central European: 28592;
//  4. otherwise, with k the number of non-zero counters among Greek, Hebrew, Arabic, Cyrillic,
//     Korean and Thai: Japanese counted: 65001 when k > 0, else 932; else 65001 when k > 1;
//     else Korean 949, Chinese 936, Hebrew 28598, Arabic 28596, Cyrillic 28595, Greek 28597,
//     Thai 874, none of them 65001; a choice other than 65001 becomes 65001 when Latin-1 or
//     Central European characters were counted as well.
// All state is per object.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;
class _vmCharset;

class UnicodeInfo {
public:
    enum {
        kLatin1 = 0, kGreek, kHebrew, kArabic, kJapanese, kKorean, kChinese, kThai, kCyrillic, kCentralEuro,
        kAscii, kLatinExtAdditional, kDevanagari, kBengali, kGurmukhi, kGujarati, kOriya, kTamil, kTelugu,
        kKannada, kMalayalam, kSinhala, kLao, kTibetan, kMyanmar, kGeorgian, kUnknown, kNumCounters
    };

    UnicodeInfo();
    virtual ~UnicodeInfo() {}

    // Resets the counters and counts `count` host-order UTF-16 units; null data or a count
    // below 1 leaves everything 0. The log is not used.
    void ExamineUnicode(const unsigned char *utf16, int count, LogBase *log);
    // The counter of an index, 0 outside 0-26.
    int GetCount(int index) const;
    int numExamined() const { return m_numExamined; }

    // Sets charset from the counts, or to the preferred charset (may be null) when the UTF-8
    // text fits it; see the file comment.
    void suggestCharset(_vmCharset &charset, const char *preferredCharset, const DataBuffer &utf8Text,
                        LogBase &log);

    // The counter a unit goes to, -1 for the units not counted.
    static int classify(unsigned short unit);

private:
    int m_numExamined;
    int m_counts[kNumCounters];
};

} // namespace velmora
