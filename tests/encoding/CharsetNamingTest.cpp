// Charset names <-> code pages, the name normalisation, the charset descriptor, and the
// encoding-mode names.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

#include "encoding/CharsetNaming.h"
#include "encoding/CharsetNamingTable.h"
#include "encoding/EncodingModeNames.h"
#include "system/Psdk.h"

using namespace velmora;

namespace {

// Returns the canonical name for cp, or an empty string when there is none. Each call also checks
// that the bool result and a non-empty buffer go together, so callers need to compare only the
// string.
std::string nameOf(int cp)
{
    // The buffer starts with text so that a failed lookup that left it alone would be noticed: the
    // size would be 4 while ok is false.
    StringBuffer sb("junk");
    bool ok = CharsetNaming::GetCharsetName(cp, sb);
    EXPECT_EQ(ok, sb.getSize() > 0) << cp;
    return sb.getString();
}

// Code pages whose canonical name the lookup maps elsewhere, and where it maps them.
const std::map<int, int> kOutputOnly = {
    {20932, 51932}, {50221, 50220}, {50222, 50220}, {54936, 936}, {65005, 12000}, {65006, 12001},
};
// Code pages the lookup gives that have no canonical name.
const std::set<int> kNoName = {709, 21027, 50000, 50930, 50931, 50933, 50935, 50937, 50939, 51950};

} // namespace

TEST(CharsetNaming, EveryNameResolvesAndComesBack)
{
    // Holds the names met so far; insert().second is false for a name that is already in the set.
    std::set<std::string> seen;
    for (unsigned i = 0; i < kCharsetAliasCount; ++i) {
        const CharsetAlias &a = kCharsetAliases[i];
        SCOPED_TRACE(a.name);
        EXPECT_TRUE(seen.insert(a.name).second) << "duplicate name";
        EXPECT_EQ(CharsetNaming::GetCodePage_p(a.name), a.codePage);
        // In upper case, with "_" for "-", inside quotes and white space.
        std::string v = a.name;
        // "utf-8" becomes "UTF_8" here. The cast to unsigned char matters because toupper is
        // undefined for negative char values.
        for (auto &c : v) {
            c = (char)toupper((unsigned char)c);
            if (c == '-') c = '_';
        }
        EXPECT_EQ(CharsetNaming::GetCodePage_p((" \t\"" + v + "\"\r\n").c_str()), a.codePage);
        std::string canon = nameOf(a.codePage);
        // These code pages have no way back to a name, so the check ends at the empty string.
        if (kNoName.count(a.codePage)) {
            EXPECT_EQ(canon, "");
            continue;
        }
        // ASSERT and not EXPECT: an empty name resolves to the ANSI code page, so the lookup below
        // would compare something unrelated.
        ASSERT_NE(canon, "");
        auto o = kOutputOnly.find(a.codePage);
        // For an alias of 50222 the canonical name is "iso-2022-jp", which resolves to 50220, so
        // the expected value comes from kOutputOnly and not from the alias.
        EXPECT_EQ(CharsetNaming::GetCodePage_p(canon.c_str()), o == kOutputOnly.end() ? a.codePage : o->second)
            << canon;
    }
    // Every canonical name resolves to its own code page, or, for the output-only names, to
    // the code page the table names.
    for (unsigned i = 0; i < kCharsetCanonicalCount; ++i) {
        const CharsetCanonical &c = kCharsetCanonical[i];
        SCOPED_TRACE(c.name);
        // The first row has no predecessor. Strictly less also rules out two rows for one code
        // page.
        if (i > 0) {
            EXPECT_LT(kCharsetCanonical[i - 1].codePage, c.codePage);   // sorted for the search
        }
        auto o = kOutputOnly.find(c.codePage);
        EXPECT_EQ(CharsetNaming::GetCodePage_p(c.name), o == kOutputOnly.end() ? c.codePage : o->second);
        EXPECT_EQ(nameOf(c.codePage), c.name);
    }
    // The loops above would pass on an empty table, so the size needs a lower bound of its own.
    EXPECT_GT(kCharsetAliasCount, 440u);
}

TEST(CharsetNaming, SampleOfTheTable)
{
    // The two directions are checked apart, and the canonical name need not be the name that was
    // looked up: "gb18030" gives 936, and 936 gives "gb2312".
    struct Row {
        const char *name;
        // Encoding ids such as 1 for base64 share this number space with real code pages. The
        // "quoted" and "hex" names match by prefix, and the longer prefix has to win: "hexlowerx"
        // is 25, while "hexadecimal" is 3.
        int cp;
        const char *canonical;
    } rows[] = {
        {"Shift_JIS", 932, "shift_jis"},   {"ks_c_5601-1987", 949, "ks_c_5601-1987"},
        {"KS-C5601", 949, "ks_c_5601-1987"}, {"windows-31j", 932, "shift_jis"},
        {"gb18030", 936, "gb2312"},        {"big5-hkscs", 950, "big5"},
        {"UTF-16", 1200, "unicode"},       {"utf-16be", 1201, "unicodefffe"},
        {"x-ansi", 1252, "windows-1252"},  {"cp1258", 1258, "windows-1258"},
        {"ebcdic-no-277+euro", 1142, "ibm01142"}, {"ccsid01149", 1149, "ibm01149"},
        {"ansi_x3.4-1968", 20127, "us-ascii"}, {"iso-8859-8 visual", 28598, "iso-8859-8"},
        {"ebcdic-latin9--euro", 20924, "ibm00924"}, {"koi8-ru", 21866, "koi8-u"},
        {"iso-2022-jp-2", 50222, "iso-2022-jp"}, {"iso-2022-jp-1", 50221, "csiso2022jp"},
        {"csISO2022JP", 50220, "iso-2022-jp"}, {"iso-2022-kr-8bit", 51949, "euc-kr"},
        {"x-euc-jp", 51932, "euc-jp"},     {"utf-7", 65000, "utf-7"},
        {"x-unicode-2-0-utf-8", 65001, "utf-8"}, {"utf-32", 12000, "utf-32"},
        {"gsm", 55000, "gsm"},              {"x-iscii-pa", 57011, "x-iscii-pa"},
        {"ebcdic-cp-us", 37, "ibm037"},
        {"Base64", 1, "base64"},           {"base64_mime", 24, "base64_mime"},
        {"url_oauth", 14, "url_oauth"},    {"url-oauth", 14, "url_oauth"},
        {"modBase64", 10, "modBase64"},    {"ascii85", 26, "ascii85"},
        {"quoted-printable", 2, "qp"},     {"quotedanything", 2, "qp"},
        {"hex", 3, "hex"},                 {"hexadecimal", 3, "hex"},
        {"Hex-Lower", 25, "hexlower"},     {"hexlowerx", 25, "hexlower"},
        {"thumbprint", 18, "fingerprint"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CharsetNaming::GetCodePage_p(r.name), r.cp);
        EXPECT_EQ(nameOf(r.cp), r.canonical);
    }
}

TEST(CharsetNaming, NormalisationRules)
{
    // Read at run time, because the expected number is whatever Psdk reports and not a fixed code
    // page.
    const int ansi = (int)Psdk::getAnsiCodePage();
    // The byte-order-mark markers are removed wherever they stand, not just in front: "utf-bom-8"
    // loses "bom-" and becomes "utf-8", and "no-bom-bom-utf-8" loses both markers.
    for (const char *n : {"UTF-8", "utf_8", " \tutf-8\r\n", "\"utf-8\"", "'utf-8'", "bom-utf-8", "no-bom-utf-8",
                          "no-bom-bom-utf-8", "BOM_UTF_8", "utf-bom-8"})
        EXPECT_EQ(CharsetNaming::GetCodePage_p(n), 65001) << n;
    // Null and names under three characters give the ANSI code page and not 0, so a non-zero
    // result does not prove that the name is known.
    EXPECT_EQ(CharsetNaming::GetCodePage_p(""), ansi);
    EXPECT_EQ(CharsetNaming::GetCodePage_p("x"), ansi);
    EXPECT_EQ(CharsetNaming::GetCodePage_p("qp"), ansi);   // two characters: the ANSI code page
    EXPECT_EQ(CharsetNaming::GetCodePage_p("ANSI"), ansi);
    EXPECT_EQ(CharsetNaming::GetCodePage_p(nullptr), ansi);
    // 0 means no match. Digits are not read as a code page number, and "utf-88" shows that "utf-8"
    // does not match as a prefix.
    EXPECT_EQ(CharsetNaming::GetCodePage_p("1252"), 0);
    EXPECT_EQ(CharsetNaming::GetCodePage_p("oem"), 0);
    EXPECT_EQ(CharsetNaming::GetCodePage_p("utf-88"), 0);
    EXPECT_EQ(CharsetNaming::GetCodePage_p("x-user-defined"), 50000);

    // This overload normalises the caller's buffer in place, so a caller that still needs the
    // original spelling must keep a copy. The buffer is rewritten even when the name is unknown,
    // as "Nope" shows.
    StringBuffer sb(" UTF_8 ");
    EXPECT_EQ(CharsetNaming::GetCodePage(sb), 65001);
    EXPECT_STREQ(sb.getString(), "utf-8");
    StringBuffer bad("Nope");
    EXPECT_FALSE(CharsetNaming::CharsetValid(bad));
    EXPECT_STREQ(bad.getString(), "nope");
    EXPECT_TRUE(CharsetNaming::CharsetValid_p("latin1"));

    StringBuffer out("x");
    // A failed lookup empties the buffer instead of keeping the old text.
    EXPECT_FALSE(CharsetNaming::GetCharsetName(0, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(CharsetNaming::GetCharsetName(51950, out));
    // Id 5 has no name of its own and gets "base64", the same fallback that encodingIdToName uses.
    EXPECT_TRUE(CharsetNaming::GetCharsetName(5, out));
    EXPECT_STREQ(out.getString(), "base64");
    EXPECT_TRUE(CharsetNaming::GetCharsetName(54936, out));
    EXPECT_STREQ(out.getString(), "gb18030");
    EXPECT_TRUE(CharsetNaming::GetAnsiCharset(out));
    EXPECT_STREQ(out.getString(), CharsetNaming::canonicalName(ansi));
}

TEST(Charset, Descriptor)
{
    // One object is reused through most of the test, so each step also shows what the setters
    // replace and what they leave.
    _vmCharset cs;
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_STREQ(cs.getName(), "");
    EXPECT_EQ(cs.getBomChoice(), 0);
    EXPECT_FALSE(cs.isBinary());

    EXPECT_TRUE(cs.setByName("bom:utf-16be"));
    EXPECT_EQ(cs.getCodePage(), 1201);
    EXPECT_STREQ(cs.getName(), "unicodefffe");
    EXPECT_EQ(cs.getBomChoice(), 1);
    EXPECT_TRUE(cs.setByName("no-bom-utf-8"));
    EXPECT_EQ(cs.getBomChoice(), 2);
    _vmCharset other;
    EXPECT_TRUE(other.setByName("BOM-utf-8"));   // the prefix test is exact: choice unchanged
    EXPECT_EQ(other.getCodePage(), 65001);
    EXPECT_STREQ(other.getName(), "utf-8");
    EXPECT_EQ(other.getBomChoice(), 0);
    EXPECT_TRUE(other.equals("utf-8"));
    EXPECT_FALSE(other.equals("UTF-8"));

    // setByName keeps 51950 although it has no canonical name, while setByCodePage turns the same
    // number into 0. The two setters are not interchangeable.
    EXPECT_TRUE(cs.setByName("euc-tw"));
    EXPECT_EQ(cs.getCodePage(), 51950);
    EXPECT_STREQ(cs.getName(), "");
    cs.setByCodePage(51950);
    EXPECT_EQ(cs.getCodePage(), 0);
    // A true result can still leave code page 0, so callers have to look at both.
    EXPECT_TRUE(cs.setByName("x-user-defined"));
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_TRUE(cs.setByName("default"));
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_FALSE(cs.setByName("Default"));
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_FALSE(cs.setByName("no-such-charset"));
    EXPECT_STREQ(cs.getName(), "");

    // The OEM code page is shared state outside this object, so it is saved and put back for the
    // tests that follow. The checks in between are EXPECTs, which do not leave the function before
    // the restore.
    unsigned oldOem = Psdk::getOemCodePage();
    Psdk::setOemCodePage(850);
    EXPECT_TRUE(cs.setByName("OEM"));
    EXPECT_EQ(cs.getCodePage(), 850);
    EXPECT_STREQ(cs.getName(), "ibm850");
    Psdk::setOemCodePage(oldOem);
    EXPECT_TRUE(cs.setByName(""));
    EXPECT_EQ(cs.getCodePage(), (int)Psdk::getAnsiCodePage());

    cs.setByCodePage(932);
    other.copy(cs);
    EXPECT_EQ(other.getCodePage(), 932);
    EXPECT_STREQ(other.getName(), "shift_jis");
    EXPECT_EQ(other.getBomChoice(), cs.getBomChoice());
    // Set to a non-zero value first, so that the last check can show that clear() resets the code
    // page and name but leaves the choice.
    other.setBomChoice(1);
    other.clear();
    EXPECT_EQ(other.getCodePage(), 0);
    EXPECT_STREQ(other.getName(), "");
    EXPECT_EQ(other.getBomChoice(), 1);
}

TEST(EncodingModeNames, Table)
{
    EXPECT_STREQ(EncodingModeNames::encodingIdToName(1), "base64");
    EXPECT_STREQ(EncodingModeNames::encodingIdToName(10), "modBase64");
    EXPECT_STREQ(EncodingModeNames::encodingIdToName(26), "ascii85");
    EXPECT_STREQ(EncodingModeNames::encodingIdToName(24), "base64_mime");
    // Ids without a name fall back to "base64", so that answer alone does not show that an id is
    // known.
    for (int id : {0, 5, 9, -1, 27, 1000}) EXPECT_STREQ(EncodingModeNames::encodingIdToName(id), "base64") << id;
    // Every named id resolves back through the charset lookup.
    for (int id = 1; id <= 26; ++id) {
        // Without this, id 5 would give "base64", which resolves to 1 and not to 5.
        if (!EncodingModeNames::isNamedId(id)) continue;
        const char *name = EncodingModeNames::encodingIdToName(id);
        if (strlen(name) < 3) continue;   // "qp", "uu", "q", "b": the ANSI rule comes first
        if (id == 6) continue;            // "ansi" is the ANSI code page
        if (id == 8) continue;            // "uu" is not a charset name
        EXPECT_EQ(CharsetNaming::GetCodePage_p(name), id) << name;
    }
}

// Names given with a length may hold NUL bytes: such a name matches no table entry (the
// lookup compares exactly the given bytes and never reads a table name past its end), while
// the same name without the NUL still resolves.
TEST(CharsetNaming, NamesWithNulBytesMatchNothing)
{
    for (unsigned i = 0; i < kCharsetAliasCount; ++i) {
        const std::string name = kCharsetAliases[i].name;
        // "hex" plus a NUL still starts with "hex", so it would not give the 0 expected below.
        if (name.compare(0, 3, "hex") == 0 || name.compare(0, 6, "quoted") == 0 || name.size() < 3)
            continue;  // prefix rules and the ANSI default come before the table
        EXPECT_EQ(CharsetNaming::codePageOfNormalized(name.data(), (unsigned)name.size()), kCharsetAliases[i].codePage)
            << name;
        // The tails carry explicit lengths, because a plain literal would end at its first NUL and
        // add nothing.
        for (const std::string &tail : {std::string("\0", 1), std::string("\0\0\0\0\0\0\0\0", 8), std::string("\0x", 2)}) {
            std::string withNul = name + tail;
            EXPECT_EQ(CharsetNaming::codePageOfNormalized(withNul.data(), (unsigned)withNul.size()), 0) << name;
        }
        // "utf-8" becomes "ut", NUL, "-8": the length is unchanged, and a comparison that stopped
        // at the NUL would see only "ut".
        std::string inner = name;
        inner[inner.size() / 2] = '\0';
        EXPECT_EQ(CharsetNaming::codePageOfNormalized(inner.data(), (unsigned)inner.size()), 0) << name;
    }
    StringBuffer sb;
    // 5 characters, 9 NULs and the "x" make 15 bytes. This takes the same rule through the
    // normalising entry point, which must not cut the name at the first NUL.
    sb.appendN("utf-8\0\0\0\0\0\0\0\0\0x", 15);
    EXPECT_EQ(CharsetNaming::GetCodePage(sb), 0);
}
