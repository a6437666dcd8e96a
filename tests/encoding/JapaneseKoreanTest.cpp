// ISO-2022-JP, Shift_JIS and EUC-JP among themselves, and ISO-2022-KR <-> the Korean
// double-byte form: the library's own rules, then every JIS X 0208 and KS X 1001 character
// against glibc's iconv (ISO-2022-JP / EUC-JP <-> CP932, ISO-2022-KR <-> CP949), and the
// half-width katakana table against Python's NFKC normalisation.
#include <gtest/gtest.h>

#include <map>

#include "EncTestUtil.h"
#include "encoding/Japanese.h"
#include "encoding/Korean.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace enctest;

namespace {

const char *kIconv = "/usr/bin/iconv";

std::string dbStr(const DataBuffer &db) { return std::string((const char *)db.getData2(), db.getSize()); }

std::string isoToSjis(const std::string &s)
{
    DataBuffer db;
    LogNull log;
    EXPECT_TRUE(Japanese::Iso2022ToShiftJis(u8(s), (int)s.size(), db, log));
    return dbStr(db);
}
std::string sjisToIso(const std::string &s, bool *ok = nullptr)
{
    DataBuffer db;
    LogNull log;
    bool r = Japanese::ShiftJisToIso2022(u8(s), (int)s.size(), db, log);
    if (ok) *ok = r;
    else EXPECT_TRUE(r) << hex(s);
    return dbStr(db);
}
std::string sjisToEuc(const std::string &s, bool full = false)
{
    DataBuffer db;
    LogNull log;
    EXPECT_TRUE(Japanese::ShiftJisToEuc(u8(s), (int)s.size(), db, full, log));
    return dbStr(db);
}
std::string eucToSjis(const std::string &s, bool full = false)
{
    DataBuffer db;
    LogNull log;
    EXPECT_TRUE(Japanese::EucToShiftJis(u8(s), (int)s.size(), db, full, log));
    return dbStr(db);
}
std::string isoKrToKsc(const std::string &s)
{
    DataBuffer db;
    EXPECT_TRUE(Korean::Iso2022ToKsc(u8(s), (int)s.size(), db));
    return dbStr(db);
}
std::string kscToIsoKr(const std::string &s, bool *ok = nullptr)
{
    DataBuffer db;
    bool r = Korean::KscToIso2022(u8(s), (int)s.size(), db);
    if (ok) *ok = r;
    else EXPECT_TRUE(r) << hex(s);
    return dbStr(db);
}

std::vector<std::string> splitLines(const std::string &s)
{
    std::vector<std::string> v;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n') {
            v.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return v;
}

const std::string E = "\x1B";

} // namespace

// ---------------------------------------------------------------- the library's rules

TEST(Japanese, Iso2022AndShiftJisEdgeCases)
{
    EXPECT_EQ(hex(isoToSjis(E + "$B0!" + E + "(B")), "889F");
    EXPECT_EQ(sjisToIso("\x88\x9F"), E + "$B0!" + E + "(B");
    // IBM extension rows.
    EXPECT_EQ(hex(isoToSjis(E + "$By!")), "FA5C");
    EXPECT_EQ(sjisToIso("\xFA\x5C"), E + "$By!" + E + "(B");
    EXPECT_EQ(sjisToIso("\xFA\x80"), E + "$By" + "\x44" + E + "(B");
    EXPECT_EQ(sjisToIso("\xFC\x40"), E + "$B|c" + E + "(B");
    // Line ends close JIS mode; plain ASCII needs no escape.
    EXPECT_EQ(sjisToIso("A\r\n"), "A\r\n");
    EXPECT_EQ(sjisToIso("\x88\x9F\r\n"), E + "$B0!" + E + "(B\r\n");
    EXPECT_EQ(isoToSjis(E + "$B0!\n0!"), "\x88\x9F\n0!");
    // Half-width katakana become full-width, voiced and semi-voiced marks combined.
    EXPECT_EQ(sjisToIso("\xB6\xDE"), E + "$B%," + E + "(B");
    EXPECT_EQ(sjisToIso("\xCA\xDF"), E + "$B%Q" + E + "(B");
    EXPECT_EQ(sjisToIso("\xB1"), E + "$B%\"" + E + "(B");
    EXPECT_EQ(sjisToIso("\xB3\xDE"), E + "$B%t" + E + "(B");   // voiced U becomes 83 94
    EXPECT_EQ(sjisToIso("\xDC\xDE"), E + "$B%o!+" + E + "(B");   // no combined form: two characters
    // A lone ESC at the end, and escapes cut off by the end, yield what came before.
    EXPECT_EQ(isoToSjis("ab" + E), "ab");
    EXPECT_EQ(isoToSjis("ab" + E + "$"), "ab");
    EXPECT_EQ(isoToSjis("ab" + E + E + E + "(B" + "c"), "abc");
    // Unknown escapes are dropped with their first two bytes (a four-byte designation leaves
    // its final byte as text).
    EXPECT_EQ(isoToSjis(E + "$(Dxy" + E + "Nz"), "Dxyz");
    // Katakana mode by escape or by SO ... SI.
    EXPECT_EQ(hex(isoToSjis(E + "(I16" + E + "(B1")), "B1B631");
    EXPECT_EQ(hex(isoToSjis("\x0E" "16\x0F" "1")), "B1B631");
    // A single last byte in JIS mode is dropped.
    EXPECT_EQ(hex(isoToSjis(E + "$B0!0")), "889F");
    // Empty input gives nothing.
    EXPECT_EQ(isoToSjis(""), "");
    EXPECT_EQ(sjisToIso(""), "");
    EXPECT_EQ(sjisToEuc(""), "");
    EXPECT_EQ(eucToSjis(""), "");
}

TEST(Japanese, NothingOutsideSevenBitIsWritten)
{
    bool ok;
    // The user-defined area, the single bytes 80, A0, FD-FF, an extension code without a JIS
    // row, and a lead without a trail byte: dropped, reported, the rest converted.
    EXPECT_EQ(sjisToIso("\x88\x9F\xF0\x40" "A", &ok), E + "$B0!" + E + "(BA");
    EXPECT_FALSE(ok);
    EXPECT_EQ(sjisToIso("\x80\xA0\xFD\xFE\xFF" "A", &ok), "A");
    EXPECT_FALSE(ok);
    EXPECT_EQ(sjisToIso("\xFA\x4A" "A\x81\x20" "B\x88", &ok), "A B");
    EXPECT_FALSE(ok);
    EXPECT_EQ(sjisToIso("\x88\x9F" "A", &ok), E + "$B0!" + E + "(BA");
    EXPECT_TRUE(ok);
}

TEST(Japanese, EucForms)
{
    EXPECT_EQ(hex(sjisToEuc("\x88\x9F" "A\xB6")), "B0A1418EB6");
    EXPECT_EQ(hex(sjisToEuc("\xB6\xDE", true)), "A5AC");
    EXPECT_EQ(hex(eucToSjis("\xB0\xA1" "A\x8E\xB6")), "889F41B6");
    EXPECT_EQ(hex(eucToSjis("\x8E\xB6\x8E\xDE", true)), "834B");
    EXPECT_EQ(hex(eucToSjis("\x8E\xB6", true)), "834A");
    EXPECT_EQ(hex(eucToSjis("\xB0\x41")), "B041");   // a lead with a foreign second byte: copied
    EXPECT_EQ(hex(eucToSjis("A\xB0")), "41");        // a lead as the last byte: dropped
    EXPECT_EQ(hex(sjisToEuc("A\x88")), "41");
}

TEST(Japanese, HanToZenAndLastBlock)
{
    int code = 0xB6, trail = 0;
    const unsigned char mark5[1] = {0xDE};
    EXPECT_EQ(Japanese::HanToZen(mark5, 1, &code, &trail, 5), 1);
    EXPECT_EQ(code, 0x83);
    EXPECT_EQ(trail, 0x4B);
    code = 0xCA;
    const unsigned char mark4[2] = {0x8E, 0xDF};
    EXPECT_EQ(Japanese::HanToZen(mark4, 2, &code, &trail, 4), 2);
    EXPECT_EQ(trail, 0x70);
    code = 0xB1;
    trail = -1;
    EXPECT_EQ(Japanese::HanToZen(mark5, 0, &code, &trail, 5), 0);
    EXPECT_EQ(code, 0xB1);   // unchanged with nothing following
    EXPECT_EQ(trail, -1);
    const unsigned char other[1] = {0x41};
    EXPECT_EQ(Japanese::HanToZen(other, 1, &code, &trail, 5), 0);
    EXPECT_EQ(code, 0x83);
    EXPECT_EQ(trail, 0x41);

    const unsigned char *t = Japanese::GetSjisFrom2022_LastBlock();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(hex(std::string((const char *)t, 4)), "FA5CFA5D");
    EXPECT_EQ(hex(std::string((const char *)t + 2 * 93, 2)), "FABA");    // row 0x79 cell 0x7E
    EXPECT_EQ(hex(std::string((const char *)t + 2 * 94, 2)), "FABB");    // row 0x7A cell 0x21
    EXPECT_EQ(hex(std::string((const char *)t + 2 * 375, 2)), "FA57");   // row 0x7C cell 0x7E
    // Every IBM extension code round-trips through its JIS row and cell.
    for (unsigned k = 0; k < 376; ++k) {
        std::string sj((const char *)t + 2 * k, 2);
        if (sj == "\x81\x45" || sj == "\x81\xCA") continue;   // stand-ins for unmapped cells
        std::string iso = sjisToIso(sj);
        ASSERT_EQ(iso.size(), 8u) << k;
        EXPECT_EQ((unsigned char)iso[3], 0x79 + k / 94) << k;
        EXPECT_EQ((unsigned char)iso[4], 0x21 + k % 94) << k;
        EXPECT_EQ(isoToSjis(iso), sj) << k;
    }
}

TEST(Japanese, KatakanaTableMatchesNfkc)
{
    if (!haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    // Each half-width katakana alone, and each followed by the voiced and the semi-voiced
    // mark where NFKC composes the pair into one character that CP932 has.
    std::string py = python(
        "import unicodedata\n"
        "for b in range(0xA1,0xE0):\n"
        "  for m in (b'', b'\\xde', b'\\xdf'):\n"
        "    s=(bytes([b])+m).decode('cp932'); n=unicodedata.normalize('NFKC',s)\n"
        "    if m and len(n)!=1: continue\n"
        "    if not m and b in (0xde,0xdf): n={0xde:'\\u309b',0xdf:'\\u309c'}[b]\n"
        "    try: print((bytes([b])+m).hex(), n.encode('cp932').hex())\n"
        "    except UnicodeEncodeError: pass\n",
        "");
    std::istringstream is(py);
    std::string in, out;
    int count = 0;
    while (is >> in >> out) {
        std::string sj = unhex(in);
        EXPECT_EQ(hex(sjisToEuc(sj, true)), hex(sjisToEuc(unhex(out)))) << in;
        ++count;
    }
    EXPECT_GE(count, 63 + 25);
}

TEST(Korean, EdgeCases)
{
    EXPECT_EQ(hex(kscToIsoKr("\xB0\xA1")), "1B2429430E30210F");   // ends shifted in (SI)
    EXPECT_EQ(hex(isoKrToKsc(E + "$)C\x0E" "0!\x0F" "A")), "B0A141");
    EXPECT_EQ(kscToIsoKr(""), "");
    EXPECT_EQ(hex(kscToIsoKr("A")), "1B24294341");
    bool ok;
    EXPECT_EQ(hex(kscToIsoKr("\xB0\xA1\r\nA\xB0", &ok)), "1B2429430E30210F0D0A41");
    EXPECT_FALSE(ok);   // the last byte, a lone lead, was dropped
    // Extended Hangul of code page 949 has no place in ISO-2022-KR: dropped, reported.
    EXPECT_EQ(hex(kscToIsoKr("\xB0\xA1\x8C\x63\xB0\xA1\x81\x20", &ok)), "1B2429430E302130210F20");
    EXPECT_FALSE(ok);
    EXPECT_EQ(isoKrToKsc(""), "");
    EXPECT_EQ(hex(isoKrToKsc(E + "x" + E)), "78");   // unknown escape: ESC dropped, byte kept
    EXPECT_EQ(hex(isoKrToKsc("\x0E" "0!0")), "B0A1");   // single last byte while shifted dropped
}

// ---------------------------------------------------------------- iconv as the peer

class IconvPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool(kIconv)) VM_SKIP(package) << "iconv missing";
    }
    static std::string iconv(const char *from, const char *to, const std::string &in)
    {
        return runWithInput(std::string(kIconv) + " -c -f " + from + " -t " + to, in);
    }
};

TEST_F(IconvPeer, Iso2022JpToCp932EveryCharacter)
{
    std::string in;
    std::vector<std::string> ours;
    for (int r = 0x21; r <= 0x7E; ++r) {
        for (int c = 0x21; c <= 0x7E; ++c) {
            std::string line = E + "$B" + (char)r + (char)c + E + "(B\n";
            in += line;
            ours.push_back(isoToSjis(line));
        }
    }
    std::vector<std::string> theirs = splitLines(iconv("ISO-2022-JP", "CP932", in));
    ASSERT_EQ(theirs.size(), ours.size());
    int compared = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (theirs[i].empty()) continue;   // a cell iconv does not map
        EXPECT_EQ(hex(ours[i]), hex(theirs[i] + "\n")) << "row " << 0x21 + i / 94 << " cell " << 0x21 + i % 94;
        ++compared;
    }
    EXPECT_GE(compared, 6800);   // JIS X 0208 has 6879 characters
}

TEST_F(IconvPeer, Cp932ToIso2022JpEveryCharacter)
{
    // Shift_JIS pairs of the JIS X 0208 rows (0x87 carries the vendor row 13, ED-EF and FA-FC
    // the vendor extensions that ISO-2022-JP has no place for).
    std::string in;
    std::vector<std::string> ours;
    for (int s1 = 0x81; s1 <= 0xEA; ++s1) {
        if (s1 == 0x87 || (s1 >= 0xA0 && s1 < 0xE0)) continue;
        for (int s2 = 0x40; s2 <= 0xFC; ++s2) {
            if (s2 == 0x7F) continue;
            std::string line = std::string(1, (char)s1) + (char)s2 + "\n";
            in += line;
            ours.push_back(sjisToIso(line));
        }
    }
    std::vector<std::string> theirs = splitLines(iconv("CP932", "ISO-2022-JP", in));
    ASSERT_EQ(theirs.size(), ours.size());
    int compared = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        // A pair iconv does not map leaves nothing, or (a skipped lead) a stray trail byte.
        if (theirs[i].empty() || theirs[i][0] != '\x1B') continue;
        EXPECT_EQ(hex(ours[i]), hex(theirs[i] + "\n")) << i;
        ++compared;
    }
    EXPECT_GE(compared, 6800);
}

TEST_F(IconvPeer, WholeTextBothWays)
{
    // A mixed text with line ends: kana, kanji, symbols, ASCII.
    std::string sjis = iconv("UTF-8", "CP932",
                             "Mail \xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF "
                             "\xE4\xB8\x96\xE7\x95\x8C (test)\r\n"
                             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x80\x82\n\nend\xE3\x80\x81");
    ASSERT_FALSE(sjis.empty());
    std::string iso = iconv("CP932", "ISO-2022-JP", sjis);
    EXPECT_EQ(hex(sjisToIso(sjis)), hex(iso));
    EXPECT_EQ(hex(isoToSjis(iso)), hex(sjis));
    std::string euc = iconv("CP932", "EUC-JP", sjis);
    EXPECT_EQ(hex(sjisToEuc(sjis)), hex(euc));
    EXPECT_EQ(hex(eucToSjis(euc)), hex(sjis));
}

TEST_F(IconvPeer, UnrepresentableInputDroppedAsIconvDoes)
{
    // Text with characters ISO-2022 has no place for, between ones it has: our output is the
    // output of iconv -c.
    std::string sjis = "\x88\x9F" "a\xF0\x40" "b\xF9\xFC\x88\x9F\n\x80" "c\x82\xA0\xFD" "d";
    bool ok;
    EXPECT_EQ(hex(sjisToIso(sjis, &ok)), hex(iconv("CP932", "ISO-2022-JP", sjis)));
    EXPECT_FALSE(ok);
    std::string ksc = "\xB0\xA1" "a\x8C\x63\xC6\x52" "b\xB0\xA1\xB0\xA2\n\x81\x41";
    EXPECT_EQ(hex(kscToIsoKr(ksc, &ok)), hex(iconv("CP949", "ISO-2022-KR", ksc)));
    EXPECT_FALSE(ok);
}

TEST_F(IconvPeer, EucJpAndCp932EveryCharacter)
{
    std::string in;
    std::vector<std::string> ours;
    for (int r = 0xA1; r <= 0xFE; ++r) {
        for (int c = 0xA1; c <= 0xFE; ++c) {
            std::string line = std::string(1, (char)r) + (char)c + "\n";
            in += line;
            ours.push_back(eucToSjis(line));
        }
    }
    for (int k = 0xA1; k <= 0xDF; ++k) {
        std::string line = std::string("\x8E") + (char)k + "\n";
        in += line;
        ours.push_back(eucToSjis(line));
    }
    std::vector<std::string> theirs = splitLines(iconv("EUC-JP", "CP932", in));
    ASSERT_EQ(theirs.size(), ours.size());
    int compared = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (theirs[i].empty()) continue;
        EXPECT_EQ(hex(ours[i]), hex(theirs[i] + "\n")) << i;
        // And back.
        EXPECT_EQ(hex(sjisToEuc(theirs[i])), hex(in.substr(i * 3, 2))) << i;
        ++compared;
    }
    EXPECT_GE(compared, 6800 + 63);
}

TEST_F(IconvPeer, Iso2022KrToCp949EveryCharacter)
{
    std::string in = E + "$)C";
    std::vector<std::string> lines;
    for (int a = 0x21; a <= 0x7E; ++a) {
        for (int b = 0x21; b <= 0x7E; ++b) {
            std::string line = std::string("\x0E") + (char)a + (char)b + "\x0F\n";
            in += line;
            lines.push_back(line);
        }
    }
    std::vector<std::string> theirs = splitLines(iconv("ISO-2022-KR", "CP949", in));
    ASSERT_EQ(theirs.size(), lines.size());
    std::vector<std::string> ours = splitLines(isoKrToKsc(in));
    ASSERT_EQ(ours.size(), lines.size());
    std::string valid;   // the characters iconv maps, as CP949 lines
    int compared = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (theirs[i].empty()) continue;
        EXPECT_EQ(hex(ours[i]), hex(theirs[i])) << i;
        valid += theirs[i] + "\n";
        ++compared;
    }
    EXPECT_GE(compared, 8200);   // KS X 1001 has 8224 characters
    // The whole valid text back to ISO-2022-KR, byte for byte as iconv writes it.
    EXPECT_EQ(hex(kscToIsoKr(valid)), hex(iconv("CP949", "ISO-2022-KR", valid)));
    std::string noFinalLf = valid.substr(0, valid.size() - 1);
    EXPECT_EQ(hex(kscToIsoKr(noFinalLf)), hex(iconv("CP949", "ISO-2022-KR", noFinalLf)));
}
