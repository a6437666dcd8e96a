// The code-page tables against the reference mappings of this machine (Python's codecs,
// glibc iconv, ICU), read at test time through tools/codepage/reference.py, with exactly the
// differences the library makes on purpose; the lookup structures (HashConvert); first use,
// release and rebuilding of the tables.
#include <gtest/gtest.h>

#include <atomic>
#include <sys/wait.h>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/VmSettings.h"
#include "encoding/CodePageTables.h"
#include "encoding/EncTestUtil.h"
#include "encoding/EncodingConvert.h"
#include "encoding/HashConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// ---- references ----

struct RefEntry {
    unsigned code = 0;  // byte or double-byte code
    int unit = -1;      // -1: unmapped
    std::string enc;    // the reference's encoding of the unit (empty: none)
};

typedef std::map<std::string, std::vector<RefEntry>> RefDump;

// Runs the dump tool once for all peers; empty when python3 is missing.
RefDump loadReferences(const std::vector<std::string> &singles, const std::vector<std::string> &doubles)
{
    RefDump dump;
    if (!enctest::haveTool(enctest::kPython)) return dump;
    std::string cmd = std::string(enctest::kPython) + " " VELMORA_SOURCE_DIR "/tools/codepage/reference.py single";
    for (const std::string &s : singles) cmd += " " + s;
    cmd += " double";
    for (const std::string &s : doubles) cmd += " " + s;
    std::string text = enctest::runWithInput(cmd, "");
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.rfind("= ", 0) == 0) {
            std::istringstream h(line.substr(2));
            std::string kind, peer;
            h >> kind >> peer;
            section = kind == "missing" ? "" : peer;
            if (!section.empty()) dump[section];
            continue;
        }
        if (section.empty()) continue;
        std::istringstream l(line);
        std::string code, unit, enc;
        l >> code >> unit >> enc;
        RefEntry e;
        e.code = (unsigned)std::stoul(code, nullptr, 16);
        if (unit != "-") e.unit = (int)std::stoul(unit, nullptr, 16);
        if (!enc.empty() && enc != "-") e.enc = enctest::unhex(enc);
        dump[section].push_back(e);
    }
    return dump;
}

// ---- our side ----

std::string toUtf16(int cp, const std::string &bytes, bool *hadError = nullptr)
{
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    ec.convertToUnicodeHC(cp, (const unsigned char *)bytes.data(), (unsigned)bytes.size(), out, log);
    if (hadError) *hadError = ec.hadError();
    return std::string((const char *)out.getData2(), out.getSize());
}

std::string fromUnit(int cp, int unit, bool *ok = nullptr)
{
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    uint16_t u = (uint16_t)unit;
    bool r = ec.convertFromUnicodeHC(cp, (const unsigned char *)&u, 2, out, log);
    if (ok) *ok = r;
    return std::string((const char *)out.getData2(), out.getSize());
}

int unitOf(const std::string &utf16)
{
    if (utf16.size() != 2) return -1;
    uint16_t u;
    memcpy(&u, utf16.data(), 2);
    return u;
}

// What a single-byte code page is compared with and which differences are intended.
enum Diff {
    kExact,
    kAs1252,       // 28591: the Windows-1252 mapping (bytes 80-9F from the second reference
                   // where it assigns them, the C1 control of ISO-8859-1 where not)
    kEuroAt80,     // the euro sign at 80 instead of the control U+0080
    kIa5,          // ASCII with the currency sign at 24
    kLatin9,       // IBM-1047 with the ISO-8859-15 replacements of eight Latin-1 characters
    kMacHebrew,    // derived: Mac Roman letters at 80-9F (81 the yod-yod-patah), Hebrew at E0-FA
    kMacThai,      // derived: the TIS-620 part at A1-DA and DF-FB
};

struct SbCase {
    int cp;
    const char *ref;
    Diff diff;
};

const SbCase kSingle[] = {
    {37, "python:cp037", kExact},       {437, "python:cp437", kExact},       {500, "python:cp500", kExact},
    {708, "iconv:ASMO-708", kExact},    {720, "python:cp720", kExact},       {737, "python:cp737", kExact},
    {775, "python:cp775", kExact},      {850, "python:cp850", kExact},       {852, "python:cp852", kExact},
    {855, "python:cp855", kExact},      {857, "python:cp857", kExact},       {858, "python:cp858", kExact},
    {860, "python:cp860", kExact},      {861, "python:cp861", kExact},       {862, "python:cp862", kExact},
    {863, "python:cp863", kExact},      {864, "python:cp864", kExact},       {865, "python:cp865", kExact},
    {866, "python:cp866", kExact},      {869, "python:cp869", kExact},       {870, "iconv:IBM870", kExact},
    {874, "python:cp874", kExact},      {875, "python:cp875", kExact},       {1026, "python:cp1026", kExact},
    {1047, "iconv:IBM1047", kExact},    {1140, "python:cp1140", kExact},     {1141, "iconv:IBM1141", kExact},
    {1142, "iconv:IBM1142", kExact},    {1143, "iconv:IBM1143", kExact},     {1144, "iconv:IBM1144", kExact},
    {1145, "iconv:IBM1145", kExact},    {1146, "iconv:IBM1146", kExact},     {1147, "iconv:IBM1147", kExact},
    {1148, "iconv:IBM1148", kExact},    {1149, "iconv:IBM1149", kExact},     {1250, "python:cp1250", kExact},
    {1251, "python:cp1251", kExact},    {1252, "python:cp1252", kExact},     {1253, "python:cp1253", kExact},
    {1254, "python:cp1254", kExact},    {1255, "python:cp1255", kExact},     {1256, "python:cp1256", kExact},
    {1257, "python:cp1257", kExact},    {1258, "python:cp1258", kExact},     {10000, "python:mac_roman", kExact},
    {10004, "python:mac_arabic", kExact}, {10005, "python:mac_roman", kMacHebrew},
    {10006, "python:mac_greek", kExact}, {10007, "python:mac_cyrillic", kExact},
    {10010, "python:mac_romanian", kExact}, {10017, "iconv:MAC-UK", kExact},
    {10021, "python:iso8859_11", kMacThai}, {10029, "python:mac_latin2", kExact},
    {10079, "python:mac_iceland", kExact}, {10081, "python:mac_turkish", kExact},
    {10082, "python:mac_croatian", kExact}, {20105, "python:ascii", kIa5},
    {20106, "iconv:ISO646-DE", kExact}, {20107, "iconv:ISO646-SE", kExact},
    {20108, "iconv:ISO646-NO", kExact}, {20127, "python:ascii", kExact},
    {20261, "iconv:T.61-8BIT", kExact}, {20269, "iconv:ISO_6937", kExact},
    {20273, "python:cp273", kExact},    {20277, "iconv:IBM277", kExact},     {20278, "iconv:IBM278", kExact},
    {20280, "iconv:IBM280", kExact},    {20284, "iconv:IBM284", kExact},     {20285, "iconv:IBM285", kExact},
    {20290, "iconv:IBM290", kExact},    {20297, "iconv:IBM297", kExact},     {20420, "iconv:IBM420", kExact},
    {20423, "iconv:IBM423", kExact},    {20424, "python:cp424", kExact},     {20838, "icu:ibm-838", kExact},
    {20866, "python:koi8_r", kExact},   {20871, "iconv:IBM871", kExact},     {20880, "iconv:IBM880", kExact},
    {20905, "iconv:IBM905", kExact},    {20924, "iconv:IBM1047", kLatin9},   {21025, "iconv:IBM1025", kExact},
    {21866, "python:koi8_u", kExact},   {28591, "python:iso8859_1", kAs1252}, {28592, "python:iso8859_2", kEuroAt80},
    {28593, "python:iso8859_3", kEuroAt80}, {28594, "python:iso8859_4", kEuroAt80},
    {28595, "python:iso8859_5", kEuroAt80}, {28596, "python:iso8859_6", kEuroAt80},
    {28597, "python:iso8859_7", kExact}, {28598, "python:iso8859_8", kEuroAt80},
    {28599, "python:iso8859_9", kEuroAt80}, {28600, "python:iso8859_10", kExact},
    {28601, "python:iso8859_11", kExact}, {28603, "python:iso8859_13", kExact},
    {28605, "python:iso8859_15", kExact}, {38598, "python:iso8859_8", kExact},
};

// The unit the library's table must give a byte, from the reference entry and the intended
// difference; -1 for unmapped.
int expectedUnit(const SbCase &c, unsigned b, int ref, const RefDump &dump)
{
    switch (c.diff) {
    case kExact: return ref;
    case kAs1252:
        if (b >= 0x80 && b <= 0x9F) {
            // Windows-1252 where it assigns the byte, the ISO-8859-1 control where it does not.
            const std::vector<RefEntry> &w = dump.at("python:cp1252");
            return w[b - 1].unit >= 0 ? w[b - 1].unit : ref;
        }
        return ref;
    case kEuroAt80: return b == 0x80 ? 0x20AC : ref;
    case kIa5: return b == 0x24 ? 0x00A4 : ref;
    case kLatin9: {
        static const int from[8] = {0xA4, 0xA6, 0xA8, 0xB4, 0xB8, 0xBC, 0xBD, 0xBE};
        static const int to[8] = {0x20AC, 0x0160, 0x0161, 0x017D, 0x017E, 0x0152, 0x0153, 0x0178};
        for (int i = 0; i < 8; i++)
            if (ref == from[i]) return to[i];
        return ref;
    }
    case kMacHebrew:
        if (b < 0x80) return ref;
        if (b == 0x81) return 0xFB1F;
        if (b <= 0x9F) return ref;
        if (b >= 0xE0 && b <= 0xFA) return 0x05D0 + (int)(b - 0xE0);
        return -1;
    case kMacThai:
        if (b < 0x80 || (b >= 0xA1 && b <= 0xDA) || (b >= 0xDF && b <= 0xFB)) return ref;
        return -1;
    }
    return ref;
}

// Pairs of 950 whose Python mapping (the ETEN extensions of Big5) differs from the Windows
// code page, which leaves C6A1-C8FE to the user-defined area (mapped to the Private Use
// Area like the other user-defined areas).
bool big5UserArea(unsigned code) { return code >= 0xC6A1 && code <= 0xC8FE; }

// Units that two codes of 950 give: the table encodes them as Windows does (to the second
// code, F9F9, F9E9, F9EB, F9EA), Python to the first (A2A4, A2A5, A2A7, A2A6).
bool big5BoxDrawingTwin(int unit) { return unit == 0x2550 || unit == 0x255E || unit == 0x2561 || unit == 0x256A; }

struct DbCase {
    int cp;
    const char *ref;
    bool (*exception)(unsigned code);
    bool (*encodeException)(int unit) = nullptr;
};

const DbCase kDouble[] = {
    {932, "python:cp932", nullptr},  {936, "python:cp936", nullptr},      {949, "python:cp949", nullptr},
    {950, "python:cp950", big5UserArea, big5BoxDrawingTwin}, {1361, "python:johab", nullptr}, {51932, "iconv:EUC-JP-MS", nullptr},
    {51949, "python:euc_kr", nullptr},
};

std::string bytesOfLiteral(const char *s, size_t n) { return std::string(s, n); }
#define BYTES_(lit) bytesOfLiteral(lit, sizeof(lit) - 1)

class CodePageTablesRef : public ::testing::Test {
protected:
    static RefDump *s_dump;
    static void SetUpTestSuite()
    {
        std::vector<std::string> singles, doubles;
        auto add = [](std::vector<std::string> &v, const char *s) {
            for (const std::string &x : v)
                if (x == s) return;
            v.push_back(s);
        };
        for (const SbCase &c : kSingle) add(singles, c.ref);
        add(singles, "python:cp1252");
        for (const DbCase &c : kDouble) add(doubles, c.ref);
        s_dump = new RefDump(loadReferences(singles, doubles));
    }
    static void TearDownTestSuite()
    {
        delete s_dump;
        s_dump = nullptr;
    }
    void SetUp() override
    {
        if (s_dump->empty()) VM_SKIP(package) << "python3 or the reference dump is missing";
    }
    const std::vector<RefEntry> *ref(const char *peer)
    {
        auto it = s_dump->find(peer);
        return it == s_dump->end() ? nullptr : &it->second;
    }
};
RefDump *CodePageTablesRef::s_dump = nullptr;

} // namespace

// Every byte of every single-byte code page decodes as the reference does (with the intended
// differences), and every unit the reference encodes is encoded to the same byte.
TEST_F(CodePageTablesRef, SingleByteTablesMatchTheReferences)
{
    int checked = 0;
    for (const SbCase &c : kSingle) {
        const std::vector<RefEntry> *r = ref(c.ref);
        if (!r) {
            ADD_FAILURE() << c.cp << ": reference " << c.ref << " is missing on this machine";
            continue;
        }
        ASSERT_EQ(255u, r->size()) << c.ref;
        ASSERT_TRUE(CodePageTables::find(c.cp)) << c.cp;
        bool asciiBased = true;
        for (unsigned b = 1; b < 0x80; b++) asciiBased = asciiBased && expectedUnit(c, b, (*r)[b - 1].unit, *s_dump) == (int)b;
        int mismatches = 0;
        for (unsigned b = 1; b < 256; b++) {
            int want = expectedUnit(c, b, (*r)[b - 1].unit, *s_dump);
            bool err = false;
            int got = unitOf(toUtf16(c.cp, std::string(1, (char)b), &err));
            if (got != want && mismatches++ < 5)
                ADD_FAILURE() << c.cp << " byte " << std::hex << b << ": got " << got << " want " << want;
            EXPECT_EQ(want < 0, err) << c.cp << " byte " << std::hex << b;
            if (want < 0) continue;
            // The reverse direction: the reference's byte for an unchanged entry, the byte
            // itself for a changed one (and a unit that several bytes give: the reference's).
            // ASCII characters of an ASCII-based code page are always their ASCII byte (Python
            // encodes Mac Arabic's space to its right-to-left twin A0).
            std::string wantEnc = want == (*r)[b - 1].unit ? (*r)[b - 1].enc : std::string(1, (char)b);
            if (asciiBased && want < 0x80) wantEnc = std::string(1, (char)want);
            if (wantEnc.empty()) continue;
            bool ok = false;
            std::string enc = fromUnit(c.cp, want, &ok);
            EXPECT_TRUE(ok) << c.cp << " unit " << std::hex << want;
            EXPECT_EQ(enctest::hex(wantEnc), enctest::hex(enc)) << c.cp << " unit " << std::hex << want;
        }
        checked++;
    }
    EXPECT_EQ(96, checked);
}

// Every pair the reference maps decodes to the same unit, and every unit it encodes (in two
// bytes or fewer) is encoded the same way; user-defined areas go to the Private Use Area.
TEST_F(CodePageTablesRef, DoubleByteTablesMatchTheReferences)
{
    for (const DbCase &c : kDouble) {
        const std::vector<RefEntry> *r = ref(c.ref);
        if (!r) {
            ADD_FAILURE() << c.cp << ": reference " << c.ref << " is missing on this machine";
            continue;
        }
        EXPECT_GT(r->size(), 7000u) << c.ref;
        std::string all, wantUnits;
        std::vector<const RefEntry *> used;
        for (const RefEntry &e : *r) {
            if (c.exception && c.exception(e.code)) continue;
            all += (char)(e.code >> 8);
            all += (char)e.code;
            uint16_t u = (uint16_t)e.unit;
            wantUnits.append((const char *)&u, 2);
            used.push_back(&e);
        }
        bool err = false;
        std::string got = toUtf16(c.cp, all, &err);
        EXPECT_FALSE(err) << c.cp;
        if (got != wantUnits) {
            int shown = 0;
            for (const RefEntry *e : used) {
                std::string pair{(char)(e->code >> 8), (char)e->code};
                int g = unitOf(toUtf16(c.cp, pair));
                if (g != e->unit && shown++ < 10)
                    ADD_FAILURE() << c.cp << " code " << std::hex << e->code << ": got " << g << " want " << e->unit;
            }
            EXPECT_GT(shown, 0) << c.cp << ": the whole run differs but no single pair does";
        }
        int encMismatch = 0;
        for (const RefEntry *e : used) {
            if (e->enc.empty() || e->enc.size() > 2) continue;
            std::string enc = fromUnit(c.cp, e->unit);
            if (c.encodeException && c.encodeException(e->unit)) {
                EXPECT_EQ(2u, enc.size());
                EXPECT_EQ(e->unit, unitOf(toUtf16(c.cp, enc)));
                continue;
            }
            if (enc != e->enc && encMismatch++ < 10)
                ADD_FAILURE() << c.cp << " unit " << std::hex << e->unit << ": got " << enctest::hex(enc) << " want "
                              << enctest::hex(e->enc);
        }
    }
}

TEST(CodePageTables, UserDefinedAreasAndSingleBytesOfDoubleByteCodePages)
{
    struct Case {
        int cp;
        std::string bytes;
        int unit;
    } cases[] = {
        {932, "\xF0\x40", 0xE000},   {932, "\xF9\xFC", 0xE757},   {932, "\xA0", 0xF8F0},
        {932, "\xFD", 0xF8F1},       {932, "\xFF", 0xF8F3},       {932, "\x80", 0x0080},
        {936, "\xAA\xA1", 0xE000},   {936, "\x80", 0x20AC},       {936, "\xFF", 0xF8F5},
        {949, "\xC9\xA1", 0xE000},   {949, "\xFE\xA1", 0xE05E},   {950, "\xFA\x40", 0xE000},
        {950, "\xC6\xA1", 0xF6B1},   {950, "\xC8\xFE", 0xF848},   {1361, "\xD8\x31", 0xE000},
        {1361, "\xD8\xFE", 0xE0BB},  {51932, "\xF5\xA1", 0xE000}, {51932, "\x8E\xB1", 0xFF71},
        {51949, "\xC9\xA1", 0xE000}, {51936, "\x80", 0x20AC},     {52936, "\xB0\xA1", 0x554A},
        {936, "\xB0\xA1", 0x554A},   {10001, "\x82\xA0", 0x3042}, {10001, "\xFD", 0x00A9},
        {10001, "\xFE", 0x2122},     {10001, "\xA0", 0x00A0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.unit, unitOf(toUtf16(c.cp, c.bytes))) << c.cp << " " << enctest::hex(c.bytes);
        EXPECT_EQ(enctest::hex(c.bytes), enctest::hex(fromUnit(c.cp, c.unit))) << c.cp << " " << std::hex << c.unit;
    }
}

TEST(CodePageTables, OneWayEntries)
{
    // The no-break space becomes a space in US-ASCII and the double-byte code pages, the yen
    // sign a backslash in the Japanese ones; the way back gives the ASCII character.
    struct Case {
        int cp;
        int unit;
        const char *bytes;
    } cases[] = {
        {20127, 0x00A0, " "}, {932, 0x00A0, " "}, {936, 0x00A0, " "},    {949, 0x00A0, " "},
        {950, 0x00A0, " "},   {1361, 0x00A0, " "}, {51949, 0x00A0, " "}, {932, 0x00A5, "\\"},
        {51932, 0x00A5, "\\"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(std::string(c.bytes), fromUnit(c.cp, c.unit)) << c.cp;
        EXPECT_EQ((int)(unsigned char)c.bytes[0], unitOf(toUtf16(c.cp, c.bytes))) << c.cp;
    }
    // Mac Japanese has no yen sign nor the N-ary summation of Shift_JIS, and the four
    // single bytes it gives other characters.
    bool ok = true;
    EXPECT_EQ("", fromUnit(10001, 0x00A5, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ("", fromUnit(10001, 0x2211, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ("", fromUnit(10001, 0xF8F0, &ok));
    EXPECT_EQ(-1, unitOf(toUtf16(10001, "\xFF")));
    EXPECT_EQ(0x3042, unitOf(toUtf16(10001, "\x82\xA0")));
}

TEST(CodePageTables, ListIsSortedAndComplete)
{
    int singles = 0, doubles = 0;
    int prev = 0;
    for (int i = 0; i < CodePageTables::numSlots(); i++) {
        const CodePageTableInfo *t = CodePageTables::atSlot(i);
        ASSERT_TRUE(t);
        EXPECT_GT(t->codePage, prev);
        prev = t->codePage;
        EXPECT_EQ(t, CodePageTables::find(t->codePage));
        if (t->kind == CodePageTableInfo::kSingleByte)
            singles++;
        else
            doubles++;
    }
    EXPECT_EQ(96, singles);
    EXPECT_EQ(9, doubles);  // 52936 shares 936's structures
    EXPECT_EQ(CodePageTables::find(936), CodePageTables::find(52936));
    EXPECT_EQ(nullptr, CodePageTables::find(65001));
    EXPECT_EQ(nullptr, CodePageTables::find(12345));
    EXPECT_EQ(nullptr, CodePageTables::atSlot(-1));
}

TEST(CodePageTables, StoredTextsUnpack)
{
    LogNull log;
    for (int i = 0; i < CodePageTables::numSlots(); i++) {
        const CodePageTableInfo *t = CodePageTables::atSlot(i);
        DataBuffer bytes;
        if (t->kind == CodePageTableInfo::kSingleByte) {
            ASSERT_TRUE(CodePageTables::unpackTableText(*t->text, (unsigned)strlen(*t->text), bytes, log)) << t->codePage;
        } else {
            StringBuffer sb;
            ASSERT_TRUE(t->getter(sb));
            ASSERT_TRUE(CodePageTables::unpackTableText(sb.getString(), sb.getSize(), bytes, log)) << t->codePage;
        }
        ASSERT_GE(bytes.getSize(), 3u);
        EXPECT_EQ('u', bytes.getData2()[1]) << t->codePage;
    }
    DataBuffer bytes;
    EXPECT_FALSE(CodePageTables::unpackTableText("q", 1, bytes, log));
    EXPECT_FALSE(CodePageTables::unpackTableText("cAAAA", 5, bytes, log));
    EXPECT_FALSE(CodePageTables::unpackTableText(nullptr, 0, bytes, log));
    EXPECT_TRUE(CodePageTables::unpackTableText(_Enc_x_mac_japanese, (unsigned)strlen(_Enc_x_mac_japanese), bytes, log));
    EXPECT_EQ('d', bytes.getData2()[1]);
    // The difference table of Mac Japanese removes six units and maps three single bytes.
    StringBuffer a, b;
    GetEucCN(a);
    GetGb2312(b);
    EXPECT_TRUE(a.equals(b.getString()));
}

TEST(CodePageTables, BuiltOnFirstUseFreedOnRequestAndRebuilt)
{
    const std::string sjis = "\x82\xA0\x93\xFA\x96\x7B";  // あ日本
    const std::string gbk = "\xD6\xD0\xCE\xC4";           // 中文
    std::string a = toUtf16(932, sjis), g = toUtf16(936, gbk), w = toUtf16(1252, "\x80");
    EXPECT_TRUE(CodePageTables::isBuilt(932));
    EXPECT_TRUE(CodePageTables::isBuilt(1252));
    EncodingConvert::cleanupMemory();
    EXPECT_FALSE(CodePageTables::isBuilt(932));
    EXPECT_FALSE(CodePageTables::isBuilt(936));
    EXPECT_FALSE(CodePageTables::isBuilt(1252));
    EXPECT_EQ(a, toUtf16(932, sjis));
    EXPECT_EQ(g, toUtf16(936, gbk));
    EXPECT_EQ(w, toUtf16(1252, "\x80"));
    EXPECT_EQ("\x82\xA0", fromUnit(932, 0x3042));
    EXPECT_TRUE(CodePageTables::isBuilt(932));
}

// Threads racing to build the same tables all see complete structures and the same results.
TEST(CodePageTables, ConcurrentFirstUse)
{
    std::string text;
    for (int i = 0; i < 200; i++) text += "\xD6\xD0\xCE\xC4\xB0\xA1 abc ";
    std::string want = toUtf16(936, text);
    std::string wantBack;
    {
        EncodingConvert ec;
        DataBuffer out;
        LogNull log;
        ec.EncConvert(1200, 950, (const unsigned char *)want.data(), (unsigned)want.size(), out, log);
        wantBack.assign((const char *)out.getData2(), out.getSize());
    }
    for (int round = 0; round < 3; round++) {
        EncodingConvert::cleanupMemory();
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++)
            threads.emplace_back([&] {
                for (int k = 0; k < 3; k++) {
                    if (toUtf16(936, text) != want) bad++;
                    EncodingConvert ec;
                    DataBuffer out;
                    LogNull log;
                    ec.EncConvert(1200, 950, (const unsigned char *)want.data(), (unsigned)want.size(), out, log);
                    if (std::string((const char *)out.getData2(), out.getSize()) != wantBack) bad++;
                }
            });
        for (auto &th : threads) th.join();
        EXPECT_EQ(0, bad.load());
    }
}

// ---- HashConvert ----

TEST(HashConvert, InsertLookupRemoveFollowTheFirstRecord)
{
    LogNull log;
    HashConvert *h = HashConvert::createNewObject(932, HashConvert::kFromUnicode);
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->hcInitialize(7));
    EXPECT_EQ(283u, h->bucketCount());
    // Keys 1, 8 and 15 share direct entry 1; 1 + 283 shares bucket 1 too.
    EXPECT_TRUE(h->insertValue(1, 0x41, 1));
    EXPECT_TRUE(h->insertValue(8, 0x8140, 2));
    EXPECT_TRUE(h->insertValue(15, 0x42, 1));
    EXPECT_TRUE(h->insertValue(8, 0x8141, 2));  // a duplicate lands behind the first
    EXPECT_EQ(0x41, h->lookupValue(1));
    EXPECT_EQ(0x8140, h->lookupValue(8));
    EXPECT_EQ(0x42, h->lookupValue(15));
    EXPECT_EQ(0, h->lookupValue(22));
    EXPECT_EQ(2, h->getSlotCount(8));  // keys 8, 8 go to bucket 8
    EXPECT_EQ(1 + 2 * 6, h->getSlotSize(8));
    unsigned char key[2], val[2];
    uint16_t k = 8;
    memcpy(key, &k, 2);
    int len = 0;
    h->hcLookup(key, val, len);
    EXPECT_EQ(2, len);
    EXPECT_EQ(0x81, val[0]);
    EXPECT_EQ(0x40, val[1]);
    // Removing a key held in a bucket drops every record of it.
    h->removeKey(8);
    EXPECT_EQ(0, h->lookupValue(8));
    EXPECT_EQ(0, h->getSlotCount(8));
    // Removing the direct entry makes an older bucket duplicate visible.
    EXPECT_TRUE(h->insertValue(1, 0x43, 1));
    h->removeKey(1);
    EXPECT_EQ(0x43, h->lookupValue(1));
    ASSERT_TRUE(h->freeze());
    EXPECT_EQ(0x43, h->lookupValue(1));
    EXPECT_EQ(0x42, h->lookupValue(15));
    EXPECT_FALSE(h->insertValue(2, 0x44, 1));  // frozen
    unsigned char kb[2] = {0x0F, 0x00}, kv[2] = {0x45, 0};
    EXPECT_FALSE(h->hcInsert(kb, kv, HashConvert::kOneByteValue, log));
    delete h;
}

TEST(HashConvert, SizesAndReverse)
{
    LogNull log;
    HashConvert *h = HashConvert::createNewObject(10001, HashConvert::kFromUnicode);
    ASSERT_TRUE(h && h->hcInitialize(23021));
    EXPECT_EQ(23021u / 2, h->bucketCount());
    h->put_IsLowerAscii(true);
    unsigned char k1[2], v1[2] = {0x82, 0xA0};
    uint16_t u = 0x3042;
    memcpy(k1, &u, 2);
    EXPECT_TRUE(h->hcInsert(k1, v1, HashConvert::kTwoByteValue, log));
    u = 0x00A9;
    memcpy(k1, &u, 2);
    unsigned char v2[1] = {0xFD};
    EXPECT_TRUE(h->hcInsert(k1, v2, HashConvert::kOneByteValue, log));
    HashConvert *r = HashConvert::createNewObject(10001, HashConvert::kToUnicode);
    ASSERT_TRUE(r && r->hcInitialize(23021));
    EXPECT_TRUE(h->hcBuildReverse(*r, log));
    EXPECT_TRUE(r->get_IsLowerAscii());
    EXPECT_EQ(0x3042, r->lookupValue(0x82A0));
    EXPECT_EQ(0x00A9, r->singleByteUnit(0xFD));
    unsigned char key[2] = {0x82, 0xA0}, val[2];
    int len;
    r->hcLookup(key, val, len);
    EXPECT_EQ(2, len);
    uint16_t got;
    memcpy(&got, val, 2);
    EXPECT_EQ(0x3042, got);
    // An uninitialised hash takes nothing.
    HashConvert *e = HashConvert::createNewObject(1, HashConvert::kFromUnicode);
    EXPECT_FALSE(e->insertValue(1, 1, 1));
    EXPECT_EQ(0, e->lookupValue(1));
    EXPECT_FALSE(e->hcInitialize(0));
    delete e;
    delete r;
    delete h;
}

// The committed tables are what the generator makes from this machine's references.
TEST(CodePageTables, GeneratedFilesAreCurrent)
{
    if (!enctest::haveTool(enctest::kPython)) VM_SKIP(package) << "python3 missing";
    int status = 0;
    std::string out = enctest::runWithInput(std::string(enctest::kPython) + " " VELMORA_SOURCE_DIR
                                            "/tools/codepage/gen_tables.py --check", "", &status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) VM_SKIP_FOR(out);
    EXPECT_EQ(0, status) << out;
    out = enctest::runWithInput(std::string(enctest::kPython) + " " VELMORA_SOURCE_DIR
                                "/tools/unicode/gen_case_tables.py --check", "", &status);
    EXPECT_EQ(0, status) << out;
}

// The process-wide clean-up frees the tables too; they come back on the next use.
TEST(CodePageTables, SettingsCleanupFreesTables)
{
    std::string a = toUtf16(949, "\xB0\xA1");
    EXPECT_TRUE(CodePageTables::isBuilt(949));
    VmSettings::cleanupMemory();
    EXPECT_FALSE(CodePageTables::isBuilt(949));
    EXPECT_EQ(a, toUtf16(949, "\xB0\xA1"));
}

// Code page 28591: every one of the 256 bytes decodes (Windows-1252 where it assigns the byte,
// else the ISO-8859-1 control) and encodes back to itself; U+0080-U+009F, as Python's latin-1
// writes them, encode to their own byte as well as the Windows-1252 characters to theirs.
TEST_F(CodePageTablesRef, Latin1EveryByteRoundTrips)
{
    const std::vector<RefEntry> *latin1 = ref("python:iso8859_1");
    const std::vector<RefEntry> *w1252 = ref("python:cp1252");
    ASSERT_TRUE(latin1 && w1252);
    std::string all;
    for (int b = 0; b < 256; b++) all += (char)b;
    bool err = true;
    std::string units = toUtf16(28591, all, &err);
    EXPECT_FALSE(err);
    ASSERT_EQ(512u, units.size());
    for (int b = 1; b < 256; b++) {
        int want = (*latin1)[b - 1].unit;
        if (b >= 0x80 && b <= 0x9F && (*w1252)[b - 1].unit >= 0) want = (*w1252)[b - 1].unit;
        EXPECT_EQ(want, unitOf(units.substr(2 * b, 2))) << std::hex << b;
    }
    EncodingConvert ec;
    DataBuffer back;
    LogNull log;
    EXPECT_TRUE(ec.convertFromUnicodeHC(28591, (const unsigned char *)units.data(), (unsigned)units.size(), back, log));
    EXPECT_EQ(enctest::hex(all), enctest::hex(std::string((const char *)back.getData2(), back.getSize())));
    for (int c = 0x80; c <= 0x9F; c++) {
        bool ok = false;
        EXPECT_EQ(enctest::hex((*latin1)[c - 1].enc), enctest::hex(fromUnit(28591, c, &ok))) << std::hex << c;
        EXPECT_TRUE(ok) << std::hex << c;
    }
    bool ok = false;
    EXPECT_EQ("80", enctest::hex(fromUnit(28591, 0x20AC, &ok)));
    EXPECT_TRUE(ok);
}

// Code page 51949 follows Python's euc_kr in which two-byte codes it takes: only the 94 x 94
// pairs A1-FE A1-FE, no lead byte 8E and none of the extended Hangul of code page 949.
// Allowed differences: the user-defined rows C9 and FE go to the Private Use Area, as in every
// double-byte table, and A4D4 is the Hangul filler U+3164 (Python's encoder writes it so; its
// decoder keeps A4D4 for the eight-byte composed-syllable form, which the table has not).
TEST_F(CodePageTablesRef, EucKrTakesOnlyWhatPythonTakes)
{
    const std::vector<RefEntry> *r = ref("python:euc_kr");
    ASSERT_TRUE(r);
    std::map<unsigned, int> py;
    for (const RefEntry &e : *r) py[e.code] = e.unit;
    int mismatches = 0, checked = 0;
    for (unsigned lead = 0x80; lead <= 0xFF; lead++) {
        for (unsigned trail = 0x21; trail <= 0xFF; trail++) {
            unsigned code = lead << 8 | trail;
            int want = py.count(code) ? py[code] : -1;
            bool uda = (lead == 0xC9 || lead == 0xFE) && trail >= 0xA1 && trail <= 0xFE;
            if (code == 0xA4D4) want = 0x3164;
            bool err = false;
            std::string got = toUtf16(51949, std::string{(char)lead, (char)trail}, &err);
            int unit = unitOf(got);
            checked++;
            if (uda) {
                EXPECT_TRUE(unit >= 0xE000 && unit < 0xF900) << std::hex << code;
                continue;
            }
            if (want < 0) {
                // Not a character: nothing for the pair as one code (its bytes may decode
                // alone only when the trail is ASCII) and the error flag.
                if (!err && mismatches++ < 10) ADD_FAILURE() << "51949 takes " << std::hex << code << " as " << unit;
                EXPECT_TRUE(got.size() <= 2 && (got.empty() || (unsigned)unitOf(got) == trail)) << std::hex << code;
                continue;
            }
            if (unit != want && mismatches++ < 10)
                ADD_FAILURE() << "51949 " << std::hex << code << ": got " << unit << " want " << want;
        }
    }
    EXPECT_EQ(0, mismatches);
    EXPECT_GT(checked, 20000);
    // The lead byte 8E in particular (a character of code page 949).
    bool err = false;
    EXPECT_NE(unitOf(toUtf16(949, "\x8E\x41")), -1);
    toUtf16(51949, "\x8E\x41", &err);
    EXPECT_TRUE(err);
}

// Code page 10004 decodes every byte as Python's mac_arabic does, in the order stored: the
// no-break space at 81, the Arabic-Indic digits at B0-B9 and the right-to-left twins of the
// ASCII punctuation keep their own characters, and runs are not reordered.
TEST_F(CodePageTablesRef, MacArabicDecodesAsPython)
{
    const std::vector<RefEntry> *r = ref("python:mac_arabic");
    ASSERT_TRUE(r);
    std::string all, want;
    for (unsigned b = 1; b < 256; b++) {
        all += (char)b;
        uint16_t u = (uint16_t)(*r)[b - 1].unit;
        want.append((const char *)&u, 2);
    }
    // Twice, and with runs of right-to-left bytes next to each other and to ASCII.
    const std::string text = all + BYTES_("\xB1\xB2\xB3 \xA8\xC7\xA9\x81\xB0-12");
    std::string expect = want;
    for (unsigned char b : std::string(BYTES_("\xB1\xB2\xB3 \xA8\xC7\xA9\x81\xB0-12"))) {
        uint16_t u = (uint16_t)(*r)[b - 1].unit;
        expect.append((const char *)&u, 2);
    }
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    EXPECT_TRUE(ec.EncConvert(10004, 1200, (const unsigned char *)text.data(), (unsigned)text.size(), out, log));
    EXPECT_FALSE(ec.hadError());
    EXPECT_EQ(enctest::hex(expect), enctest::hex(std::string((const char *)out.getData2(), out.getSize())));
}
