// How VmByteData, VmBinData and VmString read the names of encodings, hashes and charsets, as
// their pages say: the encoders take exact names only, the decoder reads names loosely and
// refuses every charset but UTF-8, hash names are searched for the name of a digest inside
// them, and charsets are the converter's (with "iso-8859-1" read and written as windows-1252).
// References: openssl for the digests, python3 for the percent-encodings, iconv for the
// charsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ApiTestUtil.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "common/TestSkip.h"

namespace {

std::string bytesOf(VmByteData &d) { return std::string((const char *)d.getData(), d.getSize()); }

VmByteData from(const std::string &s)
{
    VmByteData d;
    d.append2(s.data(), (unsigned)s.size());
    return d;
}

std::string orNull(const char *p) { return p ? std::string(p) : std::string("<null>"); }

std::string hexOf(const std::string &s)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

const std::string kSample = std::string("\xFB\xFF\xFE a,~/\xC3\xA9", 10);

} // namespace

// The encoders compare the trimmed name whole, in any case but for "finger"/"thumb"; every
// other name, near misses and charset names included, is refused by each of them.
TEST(NameReading, EncoderNamesAreExact)
{
    const struct {
        const char *name;
        const char *sameAs;  // a name giving the same text; null: refused
    } cases[] = {
        {"Base64", "base64"},         {" base64 ", "base64"},      {"base-64", "base64"},
        {"BASE32", "base32"},         {"hexidecimal", "hex"},      {"HEX", "hex"},
        {"Hex_Lower", "hexlower"},    {"hex-lower", "hexlower"},   {"thumbprint", "fingerprint"},
        {"fingerXYZ", "fingerprint"}, {"QP", "qp"},                {"quoted-printable", "qp"},
        {"URL", "url"},               {"url_rfc3986", "url"},      {"url_oauth", "url"},
        {"asc", "ascii"},             {"ANSI", "ascii"},           {"b", "B"},
        {"q", "Q"},                   {"JSON", "json"},            {"Base58", "base58"},
        {"Fingerprint", nullptr},     {"THUMB", nullptr},          {"hexadecimal", nullptr},
        {"ascii85", nullptr},         {"base 64", nullptr},        {"base65", nullptr},
        {"basement", nullptr},        {"modbase", nullptr},        {"utf-8", nullptr},
        {"windows-1252", nullptr},    {"us-ascii", nullptr},       {"dec", nullptr},
        {"uuencode", nullptr},        {"url-rfc1738", nullptr},    {"urlx", nullptr},
        {"quoted", nullptr},          {"", nullptr},               {"no-such", nullptr},
    };
    VmByteData d = from(kSample);
    VmBinData bd;
    ASSERT_TRUE(bd.AppendBinary2(kSample.data(), (unsigned)kSample.size()));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("[") + c.name + "]");
        std::string want = c.sameAs ? orNull(d.getEncoded(c.sameAs)) : "<null>";
        ASSERT_TRUE(!c.sameAs || want != "<null>");
        EXPECT_EQ(orNull(d.getEncoded(c.name)), want);
        EXPECT_EQ(orNull(d.getEncodedRange(c.name, 0, 100)), want);
        VmString out;
        EXPECT_EQ(d.encode(c.name, out), c.sameAs != nullptr);
        EXPECT_EQ(std::string(out.getUtf8()), c.sameAs ? want : std::string());
        VmString b;
        EXPECT_EQ(bd.GetEncoded(c.name, b), c.sameAs != nullptr);
        if (c.sameAs) {
            EXPECT_EQ(std::string(b.getUtf8()), want);
        }
        // The encoding of a digest is read the same way.
        EXPECT_EQ(d.computeHash("sha256", c.name) != nullptr, c.sameAs != nullptr);
        VmString h;
        EXPECT_EQ(bd.GetHash("sha256", c.name, h), c.sameAs != nullptr);
    }
    // What some of the exact names give.
    VmByteData three = from("\xFB\xFF\xFE");
    EXPECT_STREQ(three.getEncoded("base64"), "+//+");
    EXPECT_STREQ(three.getEncoded("base64url"), "-__-");
    VmByteData one = from("\xFB");
    EXPECT_STREQ(one.getEncoded("base64url"), "-w");
    EXPECT_STREQ(one.getEncoded("modBase64"), "-w==");
    EXPECT_STREQ(three.getEncoded("fingerprint"), "fb:ff:fe");
    EXPECT_STREQ(three.getEncoded("declist"), "251,255,254");
    EXPECT_STREQ(three.getEncoded("decimal"), "16515070");
    EXPECT_STREQ(three.getEncoded("ascii"), "\xFB\xFF\xFE");
    VmByteData j = from("a\"b\\c\n\x01/\xC3\xA9");
    EXPECT_STREQ(j.getEncoded("json"), "a\\\"b\\\\c\\n\\u0001/\xC3\xA9");
    // 60 bytes are 80 base64 characters: a line of 76 and one of 4, each ending in CRLF.
    VmByteData sixty = from(std::string(60, 'x'));
    std::string mime = sixty.getEncoded("base64_mime");
    std::string flat = sixty.getEncoded("base64");
    EXPECT_EQ(mime, flat.substr(0, 76) + "\r\n" + flat.substr(76) + "\r\n");
    VmByteData qp = from("aaaaaaaaaaaaaaaaaaaa");
    std::string q10 = qp.getEncoded("qp-10");
    for (size_t at = 0, end; at < q10.size(); at = end + 2) {
        end = q10.find("\r\n", at);
        if (end == std::string::npos)
            end = q10.size();
        EXPECT_LE(end - at, 10u) << q10;
    }
}

// "url" (and "url_rfc3986", "url_oauth") keeps the ASCII letters, the digits and - . _ ~ , and
// writes every other byte as %XX; "url_rfc1738" and "url_rfc2396" keep the characters their
// pages list. The reference is python3 writing that rule from the same lists.
TEST(NameReading, UrlEncodingsKeepTheListedCharacters)
{
    if (!apitest::haveTool("/usr/bin/python3"))
        VM_SKIP(package) << "python3 missing";
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += (char)i;
    VmByteData d = from(all);
    const struct {
        const char *name;
        const char *keep;
    } cases[] = {
        {"url", "-._~,"},
        {"url_rfc3986", "-._~,"},
        {"url_oauth", "-._~,"},
        {"url_rfc1738", "!$'()*+,-._"},
        {"url_rfc2396", "-_.!~*'()"},
    };
    apitest::TempDir dir;
    const std::string script = dir.file("pct.py");
    ASSERT_TRUE(apitest::writeFile(script, "import sys, string\n"
                                           "keep = set((string.ascii_letters + string.digits + sys.argv[1]).encode())\n"
                                           "sys.stdout.write(''.join(chr(b) if b in keep else '%%%02X' % b"
                                           " for b in sys.stdin.buffer.read()))\n"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string expect = apitest::runTool("python3 " + script + " " + testcommon::shellQuote(c.keep), all);
        ASSERT_EQ(expect.size(), 256u * 3 - 2 * (62 + strlen(c.keep)));
        EXPECT_EQ(orNull(d.getEncoded(c.name)), expect);
    }
    VmByteData space = from("a b");
    EXPECT_STREQ(space.getEncoded("url"), "a%20b");
}

// The decoder drops "-" and spaces, ignores case and goes by the first rule that fits; the
// named URL variants, RFC 2047 words, uuencoding and every charset but UTF-8 are refused.
// Empty text is no error whatever the name.
TEST(NameReading, DecoderNamesAreLoose)
{
    const struct {
        const char *name;
        const char *text;
        const char *hex;  // the bytes appended, in hexadecimal; null: refused
    } cases[] = {
        {"base64", "YWJj", "616263"},
        {"base65", "YWJj", "616263"},
        {"basement", "YWJj", "616263"},
        {"Base-6-4", "YWJj", "616263"},
        {"base 64", "YWJj", "616263"},
        {"base64_mime", "YWJj", "616263"},
        {"base32", "MFRGG===", "616263"},
        {"BASE-32", "MFRGG===", "616263"},
        {"base58", "ZiCa", "616263"},
        {"base64url", "-w", "fb"},
        {"modbase64", "-w==", "fb"},
        {"modBaseXYZ", "-w==", "fb"},
        {"hex", "616263", "616263"},
        {"hexadecimal", "616263", "616263"},
        {"hexfoo", "616263", "616263"},
        {"hex_lower", "616263", "616263"},
        {"fingerprint", "61:62:63", "616263"},
        {"Thumb", "61:62:63", "616263"},
        {"qp", "a=20b", "612062"},
        {"quoted-xyz", "a=20b", "612062"},
        {"url", "a%20b", "612062"},
        {"urlx", "a%20b", "612062"},
        {"url_rfc1738", "a%20b", nullptr},
        {"url_rfc2396", "a%20b", nullptr},
        {"url_rfc3986", "a%20b", nullptr},
        {"url_oauth", "a%20b", nullptr},
        {"ascii", "abc", "616263"},
        {"ansi", "abc", "616263"},
        {"us-ascii", "abc", "616263"},
        {"ascii85", "@:E_W", "61626364"},
        {"json", "\"a\\u00e9\"", "2261c3a922"},
        {"xjsonx", "a\\n", "610a"},
        {"declist", "97,98,99", "616263"},
        {"decimal", "6382179", "616263"},
        {"dec", "6382179", "616263"},
        {"q", "abc", nullptr},
        {"B", "abc", nullptr},
        {"uu", "abc", nullptr},
        {"utf-8", "caf\xC3\xA9", "636166c3a9"},
        {"UTF8", "caf\xC3\xA9", "636166c3a9"},
        {"windows-1252", "caf\xC3\xA9", nullptr},
        {"iso-8859-1", "caf\xC3\xA9", nullptr},
        {"shift_jis", "abc", nullptr},
        {"no-such", "abc", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("[") + c.name + "]");
        VmByteData d;
        EXPECT_EQ(d.appendEncoded(c.text, c.name), c.hex != nullptr);
        EXPECT_EQ(hexOf(bytesOf(d)), c.hex ? c.hex : "");
        VmBinData bd;
        EXPECT_EQ(bd.AppendEncoded(c.text, c.name), c.hex != nullptr);
        VmString h;
        bd.GetEncoded("hexlower", h);
        EXPECT_EQ(std::string(h.getUtf8()), c.hex ? c.hex : "");
        // Empty text appends nothing and is no error, whatever the name.
        EXPECT_TRUE(d.appendEncoded("", c.name));
        EXPECT_TRUE(d.appendEncoded(nullptr, c.name));
        EXPECT_TRUE(bd.AppendEncoded("", c.name));
    }
    VmByteData d;
    EXPECT_FALSE(d.appendEncoded("", nullptr));  // but for a null name
    // The other decoding members of VmBinData read names the same way.
    VmBinData bd;
    EXPECT_TRUE(bd.AppendEncodedChunk("YWJj", "base65", 1, 2));
    EXPECT_FALSE(bd.AppendEncodedChunk("a%20b", "url_rfc3986", 0, 1));
    EXPECT_TRUE(bd.LoadEncoded("616263", "hexfoo"));
    EXPECT_FALSE(bd.LoadEncoded("abc", "windows-1252"));
    VmString h;
    bd.GetEncoded("hex", h);
    EXPECT_STREQ(h.getUtf8(), "616263");
}

// Hash names: the pieces are searched for in the documented order inside the name with "-",
// "_", spaces and "digest" dropped; a name without one fails. The digests come from openssl.
TEST(NameReading, HashNamesAreSearchedForADigestName)
{
    if (!apitest::haveTool("/usr/bin/openssl"))
        VM_SKIP(package) << "openssl missing";
    const struct {
        const char *name;
        const char *openssl;  // the digest the name gives; null: refused
    } cases[] = {
        {"sha256", "sha256"},          {"SHA-256", "sha256"},       {"Sha 256", "sha256"},
        {"sha256digest", "sha256"},    {"hmac-sha256", "sha256"},   {"xsha256x", "sha256"},
        {"sha256md5", "sha256"},       {"md5sha1", "sha1"},         {"sha384sha256", "sha384"},
        {"rsa-sha384", "sha384"},      {"sha512/256", "sha512"},    {"sha3", "sha3-256"},
        {"sha-3 512", "sha3-512"},     {"SHA3_384", "sha3-384"},    {"sha3-224", "sha3-224"},
        {"md5digest", "md5"},          {"ripemd-160", "ripemd160"}, {"hmac-md5", "md5"},
        {"", "sha1"},                  {" 	", "sha1"},             {"sha1", "sha1"},
        {"whirlpool", nullptr},        {"sha224", nullptr},         {"SHA-224", nullptr},
        {"ripemd", nullptr},           {"gost", nullptr},           {"haval", nullptr},
        {"no-such", nullptr},
    };
    const std::string data = "The quick brown fox jumps over the lazy dog";
    VmByteData d = from(data);
    VmBinData bd;
    ASSERT_TRUE(bd.AppendBinary2(data.data(), (unsigned)data.size()));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("[") + c.name + "]");
        std::string want = "<null>";
        if (c.openssl) {
            int st = 0;
            std::string line = apitest::runTool(std::string("openssl dgst -r -") + c.openssl, data, &st);
            if (st != 0) {
                vmtest::leaveOut(vmtest::SkipKind::package, c.name, "openssl lacks the digest");
                continue;
            }
            want = line.substr(0, line.find(' '));
        }
        EXPECT_EQ(orNull(d.computeHash(c.name, "hexlower")), want);
        VmString out;
        EXPECT_EQ(bd.GetHash(c.name, "hexlower", out), c.openssl != nullptr);
        if (c.openssl) {
            EXPECT_EQ(std::string(out.getUtf8()), want);
        }
    }
    // A null name is SHA-1 as well, and "sha1_96" is SHA-1 cut to 12 bytes.
    EXPECT_EQ(orNull(d.computeHash(nullptr, "hexlower")), orNull(d.computeHash("sha1", "hexlower")));
    EXPECT_EQ(orNull(d.computeHash("sha1_96", "hexlower")), std::string(d.computeHash("sha1", "hexlower"), 24));
}

// Charset names of the byte handles: the converter's names in any case; appendStrW,
// AppendString and AppendBom refuse an unknown one, to_ws reads in the ANSI code page instead;
// a character the charset cannot hold fails the append, after the others were appended.
TEST(NameReading, CharsetNamesOfTheByteHandles)
{
    const struct {
        const wchar_t *wname;
        const char *name;
        const char *hex;  // "\u00e9\u20acA" in the charset; null: refused
        bool ok;
    } cases[] = {
        {L"utf-8", "utf-8", "c3a9e282ac41", true},
        {L"UTF8", "UTF8", "c3a9e282ac41", true},
        {L"latin1", "latin1", "e98041", true},
        {L"ISO-8859-1", "ISO-8859-1", "e98041", true},
        {L"windows-1252", "windows-1252", "e98041", true},
        {L"utf-16be", "utf-16be", "00e920ac0041", true},
        {L"bom-utf-8", "bom-utf-8", "c3a9e282ac41", true},
        {L"us-ascii", "us-ascii", "41", false},
        {L"shift_jis", "shift_jis", "41", false},
        {L"no-such", "no-such", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VmByteData d;
        EXPECT_EQ(d.appendStrW(L"\u00e9\u20acA", c.wname), c.ok);
        EXPECT_EQ(hexOf(bytesOf(d)), c.hex);
        VmBinData bd;
        EXPECT_EQ(bd.AppendString("\xC3\xA9\xE2\x82\xAC" "A", c.name), c.ok);
        VmString h;
        bd.GetEncoded("hexlower", h);
        EXPECT_EQ(std::string(h.getUtf8()), c.hex);
    }
    // Null and empty text append nothing and are no error.
    VmByteData none;
    EXPECT_TRUE(none.appendStrW(L"", L"no-such"));
    EXPECT_TRUE(none.appendStrW(nullptr, L"utf-8"));
    EXPECT_EQ(none.getSize(), 0u);
    // An empty charset and a null one are UTF-8 for VmBinData and VmByteData respectively.
    VmBinData empty;
    EXPECT_TRUE(empty.AppendString("\xC3\xA9", ""));
    EXPECT_EQ(empty.get_NumBytes(), 2);
    VmByteData nul;
    EXPECT_TRUE(nul.appendStrW(L"\u00e9", nullptr));
    EXPECT_EQ(bytesOf(nul), "\xC3\xA9");

    // Byte-order marks.
    const struct {
        const char *name;
        const char *hex;
        bool ok;
    } boms[] = {{"utf-8", "efbbbf", true},   {"utf-16", "fffe", true},      {"utf-16le", "fffe", true},
                {"utf-16be", "feff", true},  {"windows-1252", "", true},    {"utf-32", "", true},
                {"no-such", "", false}};
    for (const auto &b : boms) {
        SCOPED_TRACE(b.name);
        VmBinData bd;
        EXPECT_EQ(bd.AppendBom(b.name), b.ok);
        VmString h;
        bd.GetEncoded("hexlower", h);
        EXPECT_EQ(std::string(h.getUtf8()), b.hex);
    }

    // Reading: an unknown charset fails GetString; to_ws reads it in the ANSI code page.
    VmBinData e9;
    e9.put_Utf8(true);
    ASSERT_TRUE(e9.AppendBinary2("\xE9", 1));
    VmString s;
    EXPECT_FALSE(e9.GetString("no-such", s));
    EXPECT_TRUE(e9.GetString(" Latin1 ", s));
    EXPECT_STREQ(s.getUtf8(), "\xC3\xA9");
    EXPECT_EQ(e9.FindString("\xC3\xA9", 0, "no-such"), -1);
    EXPECT_EQ(e9.FindString("\xC3\xA9", 0, "latin1"), 0);
    for (unsigned cp : {65001u, 1252u}) {
        SCOPED_TRACE(cp);
        apitest::SettingsGuard restore;
        velmora::Psdk::setAnsiCodePage(cp);
        VmByteData b = from("\xC3\xA9");
        std::wstring ansi = b.to_ws("ansi");
        EXPECT_EQ(std::wstring(b.to_ws("no-such")), ansi);
        EXPECT_EQ(std::wstring(b.to_ws(nullptr)), ansi);
        EXPECT_EQ(ansi, cp == 65001 ? std::wstring(L"\u00e9") : std::wstring(L"\u00c3\u00a9"));
    }

    // UTF-8 reading: a UTF-16 byte-order mark, or zero bytes among the bytes, mean UTF-16; a
    // UTF-8 mark is dropped; invalid sequences are dropped by to_ws.
    const struct {
        std::string bytes;
        const wchar_t *text;
    } reads[] = {
        {std::string("\xFF\xFE" "A\0B\0", 6), L"AB"},
        {std::string("\xFE\xFF\0A\0B", 6), L"AB"},
        {std::string("A\0B\0C\0D\0", 8), L"ABCD"},
        {"\xEF\xBB\xBF" "A", L"A"},
        {"\xE9" "A", L"A"},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(hexOf(r.bytes));
        VmByteData b = from(r.bytes);
        EXPECT_EQ(std::wstring(b.to_ws("utf-8")), r.text);
        if (r.bytes[0] == '\xE9')
            continue;
        VmBinData bd;
        bd.put_Utf8(true);
        ASSERT_TRUE(bd.AppendBinary2(r.bytes.data(), (unsigned)r.bytes.size()));
        VmString t;
        ASSERT_TRUE(bd.GetString("utf-8", t));
        VmString w;
        w.setStringUtf8(t.getUtf8());
        EXPECT_EQ(std::wstring(w.getUnicode()), r.text);
    }
}

// VmString::getEnc: an unknown charset gives UTF-8, characters the charset cannot hold are
// dropped, and "iso-8859-1" is written (and, by appendEnc, read) as windows-1252 with the
// C1 controls kept. The windows-1252 bytes come from iconv.
TEST(NameReading, StringGetEncAndIso88591)
{
    if (!apitest::haveTool("/usr/bin/iconv"))
        VM_SKIP(package) << "iconv missing";
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xC5\x93 \xE4\xB8\x80 \xC2\x81\xC2\x9F";  // ... one, U+0081, U+009F
    VmString s;
    s.setStringUtf8(text.c_str());
    const std::string utf8 = s.getEnc("utf-8");
    EXPECT_EQ(utf8, text);
    EXPECT_EQ(std::string(s.getEnc("no-such")), text);
    EXPECT_EQ(std::string(s.getEnc("us-ascii")), "caf    ");
    EXPECT_EQ(std::string(s.getEnc("bom-utf-8")), text);  // never a byte-order mark
    {
        apitest::SettingsGuard restore;
        velmora::Psdk::setAnsiCodePage(1252);
        const std::string ansi = s.getEnc("windows-1252");
        EXPECT_EQ(std::string(s.getEnc(nullptr)), ansi);
        EXPECT_EQ(std::string(s.getEnc("ANSI")), ansi);
        EXPECT_EQ(std::string(s.getEnc("no-such")), text);  // UTF-8 still
    }
    // windows-1252 drops what it cannot hold (the CJK character, the C1 controls).
    const std::string w1252 = apitest::runTool("iconv -c -f UTF-8 -t WINDOWS-1252", text);
    ASSERT_FALSE(w1252.empty());
    EXPECT_EQ(std::string(s.getEnc("windows-1252")), w1252);
    // iso-8859-1 and its other names: windows-1252, and the C1 controls as their own bytes.
    for (const char *name : {"iso-8859-1", "ISO-8859-1", "latin1"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::string(s.getEnc(name)), w1252 + "\x81\x9F");
    }
    // True ISO-8859-1 has no euro sign or U+0153: iconv drops them, getEnc does not.
    const std::string latin1 = apitest::runTool("iconv -c -f UTF-8 -t ISO-8859-1", text);
    EXPECT_NE(std::string(s.getEnc("iso-8859-1")), latin1);

    // Reading iso-8859-1: windows-1252, and its five unassigned bytes as U+0081 and so on.
    const std::string bytes = "\x80\x9C\x9F\x81\x8D\x8F\x90\x9D\xE9";
    VmString r;
    r.put_Utf8(true);
    ASSERT_TRUE(r.appendEnc(bytes.c_str(), "iso-8859-1"));
    const std::string defined = apitest::runTool("iconv -f WINDOWS-1252 -t UTF-8", "\x80\x9C\x9F");
    EXPECT_EQ(std::string(r.getUtf8()),
              defined + "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC3\xA9");
    VmByteData b = from(bytes);
    EXPECT_EQ(std::wstring(b.to_ws("latin1")), L"\u20ac\u0153\u0178\u0081\u008d\u008f\u0090\u009d\u00e9");
}
