// The encoding modes: name parsing, canonical names, bytes to text and back by name and by
// number for every mode, and the foundation's entry points that dispatch to them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "EncTestUtil.h"
#include "encoding/BigIntDecimal.h"
#include "encoding/ClsEncode.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Takes the length from getSize(), so NUL bytes inside the buffer survive into the string and
// comparisons see the whole content.
std::string bytes(const DataBuffer &db) { return std::string((const char *)db.getData2(), db.getSize()); }

DataBuffer &fill(DataBuffer &db, const std::string &s)
{
    db.clear();
    db.append(s.data(), (unsigned)s.size());
    return db;
}

// Encodes with append off into a fresh XString. The outcome is reported only through ok; a caller
// that passes no pointer sees just the text.
std::string encodeIn(_clsEncode &enc, const std::string &data, bool *ok = nullptr)
{
    DataBuffer db;
    XString out;
    LogNull log;
    bool r = enc.encodeBinary(fill(db, data), out, false, log);
    if (ok)
        *ok = r;
    return out.getUtf8();
}

// The text is handed over as a C string, so it ends at its first NUL. data is overwritten even
// when decoding fails, so a caller must not expect its earlier content to survive a false return.
bool decodeIn(_clsEncode &enc, const std::string &text, std::string &data)
{
    XString in;
    in.setFromUtf8(text.c_str());
    DataBuffer db;
    LogNull log;
    bool r = enc.decodeBinary(in, db, false, log);
    data = bytes(db);
    return r;
}

// The explicit length 8 keeps the embedded NUL, which would otherwise end the literal after six
// bytes. The bytes are picked to separate similar modes: 20 FB FF splits into the six-bit values
// 8, 15, 47, 63, and 63 is "/" in base64 but "_" in the URL-safe alphabets, while "," and "~" tell
// the URL variants apart.
const std::string kData("Hi, \xFB\xFF\x00~", 8);

struct ModeCase {
    const char *name;  // a spelling that parses to id
    int id;
    const char *text;  // expected text of kData; null: only the round trip is checked
};

// Ids 6, 22 and 23 are left out because they carry text and are checked separately; ids 5 and 9
// name no mode. In the uu row the leading "(" is the line length, 8 + 32 = 40 in ASCII. In the
// decimal row the eight bytes are read as one big-endian number.
const ModeCase kModes[] = {
    {"base64", 1, "SGksIPv/AH4="},
    {"quoted-printable", 2, "Hi, =FB=FF=00~"},
    {"hex", 3, "48692C20FBFF007E"},
    {"url", 4, "Hi,%20%FB%FF%00~"},
    {"base32", 7, "JBUSYIH374AH4==="},
    {"uu", 8, "begin 644 file.dat\r\n(2&DL(/O_ 'X`\r\n`\r\nend\r\n"},
    {"modBase64", 10, "SGksIPv_AH4="},
    {"url_rfc1738", 11, "Hi,%20%FB%FF%00%7E"},
    {"url_rfc2396", 12, "Hi%2C%20%FB%FF%00~"},
    {"url_rfc3986", 13, "Hi,%20%FB%FF%00~"},
    {"url_oauth", 14, "Hi,%20%FB%FF%00~"},
    {"q", 15, "=?utf-8?Q?Hi=2C_=FB=FF=00~?="},
    {"b", 16, "=?utf-8?B?SGksIPv/AH4=?="},
    {"base58", 17, nullptr},
    {"fingerprint", 18, "48:69:2c:20:fb:ff:00:7e"},
    {"decimal", 19, "5217750163463798910"},
    {"base64url", 20, "SGksIPv_AH4"},
    {"eda", 21, nullptr},
    {"base64_mime", 24, "SGksIPv/AH4=\r\n"},
    {"hexlower", 25, "48692c20fbff007e"},
    {"ascii85", 26, nullptr},
};

} // namespace

TEST(EncodingModes, NameParsing)
{
    // The near misses matter most here. "hex-lower" and "hex_lower" are both 25, but "url-rfc1738"
    // falls back to plain url (4) while "url_rfc1738" is 11. "q" is the encoded-word mode 15,
    // whereas "q p" parses like "qp" to 2. Unknown or blank names give 0.
    struct {
        const char *name;
        int id;
    } cases[] = {
        {"Base64", 1},       {"BASE 64", 1},        {"base-64", 1},     {"base", 1},
        {"base32", 7},       {"Base58", 17},        {"base64url", 20},  {"base64_mime", 24},
        {"q", 15},           {"B", 16},             {"qp", 2},          {"quoted-printable", 2},
        {"hexlower", 25},    {"hex_lower", 25},     {"hex-lower", 25},  {"hex", 3},
        {"hexidecimal", 3},  {"url", 4},            {"url_rfc1738", 11}, {"URL_RFC2396", 12},
        {"url_rfc3986", 13}, {"url_oauth", 14},     {"url-rfc1738", 4}, {"ansi", 6},
        {"ascii", 6},        {"ascii85", 26},       {"us-ascii", 6},    {"modBase64", 10},
        {"fingerprint", 18}, {"thumbprint", 18},    {"json", 22},       {"declist", 23},
        {"uu", 8},           {"uuencode", 8},       {"decimal", 19},    {"eda", 21},
        {"  hex  ", 3},      {"utf-8", 0},          {"", 0},            {" - ", 0},
        {"nonsense", 0},     {"q p", 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_clsEncode::parseEncodingName(c.name), c.id) << c.name;
    // A null name means base64, unlike the empty name above, which gives 0.
    EXPECT_EQ(_clsEncode::parseEncodingName(nullptr), 1);
}

TEST(EncodingModes, CanonicalNames)
{
    EXPECT_STREQ(_clsEncode::encodingIdToName(26), "ascii85");
    EXPECT_STREQ(_clsEncode::encodingIdToName(10), "modBase64");
    // Ids without a mode share the name of mode 1, so the name alone cannot tell an unassigned id
    // from real base64.
    for (int id : {0, 5, 9, -1, 27, 37})
        EXPECT_STREQ(_clsEncode::encodingIdToName(id), "base64") << id;
    // Every canonical name parses back to its id.
    for (int id = 1; id <= 26; ++id) {
        // These two would be named "base64" and parse back to 1, so the round trip cannot hold for
        // them.
        if (id == 5 || id == 9)
            continue;
        EXPECT_EQ(_clsEncode::parseEncodingName(_clsEncode::encodingIdToName(id)), id) << id;
    }
}

TEST(EncodingModes, PropertiesOfTheMixIn)
{
    _clsEncode enc;
    XString name;
    enc.get_EncodingMode(name);
    EXPECT_STREQ(name.getUtf8(), "base64");
    XString v;
    v.setFromUtf8("hex-lower");
    // The setter returns the parsed id. On 0 it leaves the current mode alone, which is why 25 is
    // still in place after both "utf-8" and the cleared string.
    EXPECT_EQ(enc.put_EncodingMode(v), 25);
    EXPECT_EQ(enc.get_EncodingModeInt(), 25);
    v.setFromUtf8("utf-8");
    EXPECT_EQ(enc.put_EncodingMode(v), 0);
    EXPECT_EQ(enc.get_EncodingModeInt(), 25);
    v.clear();
    EXPECT_EQ(enc.put_EncodingMode(v), 0);
    EXPECT_EQ(enc.get_EncodingModeInt(), 25);

    // An id without a mode is stored, named "base64", and encodes nothing.
    enc.put_EncodingModeInt(5);
    enc.get_EncodingMode(name);
    EXPECT_STREQ(name.getUtf8(), "base64");
    bool ok = true;
    encodeIn(enc, "abc", &ok);
    EXPECT_FALSE(ok);
    std::string d;
    // "YWJj" is valid base64 for "abc", so the failure shows that mode 5 does not fall back to
    // base64 even though it reports that name.
    EXPECT_FALSE(decodeIn(enc, "YWJj", d));

    StringBuffer mode;
    enc.get_UuMode(mode);
    EXPECT_STREQ(mode.getString(), "644");
    enc.get_UuFilename(name);
    EXPECT_STREQ(name.getUtf8(), "file.dat");
    enc.get_QbCharset(name);
    EXPECT_STREQ(name.getUtf8(), "utf-8");

    LogBase log;
    // Only exercises the call; nothing about the logged output is checked.
    enc.logEncodingMode(log);
}

TEST(EncodingModes, EveryModeByNameAndNumber)
{
    for (const ModeCase &m : kModes) {
        // Two separate objects, one set by name and one by number, so that equal output proves
        // both routes select the same mode. The text made by byName is then decoded by byId.
        _clsEncode byName, byId;
        XString n;
        n.setFromUtf8(m.name);
        ASSERT_EQ(byName.put_EncodingMode(n), m.id) << m.name;
        byId.put_EncodingModeInt(m.id);
        bool ok = false;
        std::string text = encodeIn(byName, kData, &ok);
        EXPECT_TRUE(ok) << m.name;
        EXPECT_FALSE(text.empty()) << m.name;
        if (m.text) {
            EXPECT_EQ(text, m.text) << m.name;
        }
        EXPECT_EQ(encodeIn(byId, kData), text) << m.name;
        std::string back;
        EXPECT_TRUE(decodeIn(byId, text, back)) << m.name;
        // Encoded words are decoded as header text, which drops NUL bytes.
        std::string expect = kData;
        // Drops the one NUL from the expectation, leaving seven bytes for the two encoded-word
        // modes.
        if (m.id == 15 || m.id == 16)
            expect.erase(expect.find('\0'), 1);
        EXPECT_TRUE(back == expect) << m.name << ": " << enctest::hex(back);
    }
    // Modes 6 (the bytes as text), 22 (JSON escaping) and 23 (decimal list) carry text.
    const std::string t("Tab\t\"q\" \xC3\xA9");
    _clsEncode e;
    e.put_EncodingModeInt(6);
    EXPECT_EQ(encodeIn(e, t), t);
    e.put_EncodingModeInt(22);
    std::string json = encodeIn(e, t);
    // Tab and quotes become backslash escapes, while the two UTF-8 bytes of the accented letter
    // pass through unescaped.
    EXPECT_EQ(json, "Tab\\t\\\"q\\\" \xC3\xA9");
    std::string back;
    EXPECT_TRUE(decodeIn(e, json, back));
    EXPECT_EQ(back, t);
    e.put_EncodingModeInt(23);
    EXPECT_EQ(encodeIn(e, "\x01\x02\xFF"), "1,2,255");
    // A blank after the comma is accepted. The next list fails because 256 does not fit in a byte.
    EXPECT_TRUE(decodeIn(e, "1, 2,255", back));
    EXPECT_EQ(back, "\x01\x02\xFF");
    EXPECT_FALSE(decodeIn(e, "1,256", back));

    // "+" survives the RFC 1738 mode, which keeps it unescaped; the other URL modes escape it.
    for (int id : {4, 11, 12, 13, 14}) {
        _clsEncode u;
        u.put_EncodingModeInt(id);
        EXPECT_TRUE(decodeIn(u, encodeIn(u, "a+b c"), back)) << id;
        EXPECT_EQ(back, "a+b c") << id;
    }
    _clsEncode form;
    form.put_EncodingModeInt(4);
    // Plain url decoding turns a bare "+" into a space, so its encoder has to escape a literal "+"
    // for the round trip above to hold.
    EXPECT_TRUE(decodeIn(form, "a+b", back));
    EXPECT_EQ(back, "a b");
}

TEST(EncodingModes, DocumentedEdgeCases)
{
    _clsEncode e;
    const std::string three("\x00\x01\x02", 3);
    e.put_EncodingModeInt(1);
    EXPECT_EQ(encodeIn(e, three), "AAEC");
    e.put_EncodingModeInt(24);
    EXPECT_EQ(encodeIn(e, three), "AAEC\r\n");

    e.put_EncodingModeInt(20);
    // FB FF gives the six-bit values 62, 63 and 60, hence "-", "_" and "8". This mode writes no
    // "=" padding, and the decoder accepts the text without it.
    EXPECT_EQ(encodeIn(e, "\xFB\xFF"), "-_8");
    std::string back;
    EXPECT_TRUE(decodeIn(e, "-_8", back));
    EXPECT_EQ(back, "\xFB\xFF");

    // Lower-case hex modes lower only what they append.
    e.put_EncodingModeInt(18);
    EXPECT_EQ(encodeIn(e, "\xAB\xCD"), "ab:cd");
    XString out;
    // The upper-case prefix is the probe: lowering the whole output instead of the appended part
    // would turn it into "keep:".
    out.setFromUtf8("KEEP:");
    DataBuffer db;
    LogNull log;
    EXPECT_TRUE(e.encodeBinary(fill(db, "\xAB"), out, true, log));
    EXPECT_STREQ(out.getUtf8(), "KEEP:ab");
    e.put_EncodingModeInt(25);
    EXPECT_TRUE(e.encodeBinary(fill(db, "\xCD"), out, true, log));
    EXPECT_STREQ(out.getUtf8(), "KEEP:abcd");
    // Appending modes 22 and 23 keep the text already there.
    e.put_EncodingModeInt(23);
    EXPECT_TRUE(e.encodeBinary(fill(db, "\x07"), out, true, log));
    EXPECT_STREQ(out.getUtf8(), "KEEP:abcd7");

    // uu keeps the begin line's mode and name.
    _clsEncode uu;
    uu.put_EncodingModeInt(8);
    std::string block = encodeIn(uu, "abc");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(block.rfind("begin 644 file.dat\r\n", 0), 0u);
    _clsEncode reader;
    reader.put_EncodingModeInt(8);
    // Decoding also changes the reader: mode and file name from the begin line replace its own
    // settings, as the getters below confirm. In the data line "#" is the length, 3 + 32 = 35, and
    // "86)C" holds the bytes of "abc".
    EXPECT_TRUE(decodeIn(reader, "begin 600 report.txt\r\n#86)C\r\n`\r\nend\r\n", back));
    EXPECT_EQ(back, "abc");
    StringBuffer mode;
    reader.get_UuMode(mode);
    EXPECT_STREQ(mode.getString(), "600");
    XString fn;
    reader.get_UuFilename(fn);
    EXPECT_STREQ(fn.getUtf8(), "report.txt");
    EXPECT_FALSE(decodeIn(reader, "no begin line here", back));

    _clsEncode q;
    q.put_EncodingModeInt(15);
    // Inside a Q encoded word an underscore stands for a space.
    EXPECT_TRUE(decodeIn(q, "=?utf-8?Q?a_b?=", back));
    EXPECT_EQ(back, "a b");
    XString cs;
    cs.setFromUtf8("iso-8859-1");
    q.put_QbCharset(cs);
    // The charset set on the object becomes the label of the encoded word, and the comma is
    // escaped as =2C.
    EXPECT_EQ(encodeIn(q, "a,b"), "=?iso-8859-1?Q?a=2Cb?=");

    // Strict decoders refuse malformed text.
    _clsEncode h;
    h.put_EncodingModeInt(3);
    EXPECT_FALSE(decodeIn(h, "0g", back));
    // Surrounding whitespace and mixed-case digits are accepted; strictness concerns characters
    // such as the "g" above.
    EXPECT_TRUE(decodeIn(h, " 0a0B \r\n", back));
    EXPECT_EQ(back, "\x0A\x0B");
    h.put_EncodingModeInt(19);
    EXPECT_FALSE(decodeIn(h, "12a", back));
    EXPECT_FALSE(decodeIn(h, "-5", back));
}

TEST(EncodingModes, AppendAndReplace)
{
    LogNull log;
    DataBuffer out;
    fill(out, "xy");
    StringBuffer t("YWI=");
    EXPECT_TRUE(_clsEncode::decodeBinary(1, t, out, true, log));
    EXPECT_EQ(bytes(out), "xyab");
    EXPECT_TRUE(_clsEncode::decodeBinary(1, t, out, false, log));
    EXPECT_EQ(bytes(out), "ab");
    // Quoted-printable, EDA and Ascii85 always append.
    StringBuffer qp("c=3D");
    // Append is false, yet the "ab" from the previous step stays and "c=" is added behind it.
    EXPECT_TRUE(_clsEncode::decodeBinary(2, qp, out, false, log));
    EXPECT_EQ(bytes(out), "abc=");
    // The caller's text is never changed (JSON included).
    StringBuffer js("a\\nb");
    // Here append false does replace: the earlier "abc=" is gone. The input is four characters,
    // with a backslash and an "n" that decode to one newline.
    EXPECT_TRUE(_clsEncode::decodeBinary(22, js, out, false, log));
    EXPECT_EQ(bytes(out), "a\nb");
    EXPECT_STREQ(js.getString(), "a\\nb");
    // t is valid base64, so the unassigned id alone causes each failure.
    for (int id : {0, 5, 9, 27, 99})
        EXPECT_FALSE(_clsEncode::decodeBinary(id, t, out, true, log)) << id;
}

TEST(EncodingModes, StringsThroughCharsets)
{
    _clsEncode e;
    e.put_EncodingModeInt(3);
    XString text, cs, out;
    text.setFromUtf8("\xC3\xA9t\xC3\xA9");
    cs.setFromUtf8("iso-8859-1");
    LogNull log;
    // The text is converted to the charset before encoding. The accented letter is C3 A9 in UTF-8
    // but the single byte E9 in iso-8859-1, so the hex shows three bytes, not five.
    EXPECT_TRUE(e.encodeString(text, cs, false, out, log));
    EXPECT_STREQ(out.getUtf8(), "E974E9");
    XString back;
    back.setFromUtf8("> ");
    EXPECT_TRUE(e.decodeString(out, cs, true, back, log));
    EXPECT_STREQ(back.getUtf8(), "> \xC3\xA9t\xC3\xA9");
    XString none;
    e.put_EncodingModeInt(1);
    XString b64;
    b64.setFromUtf8("w6l0w6k=");
    // With no charset set, the decoded bytes C3 A9 74 C3 A9 are taken as UTF-8. Append is false,
    // so the "> " text is replaced.
    EXPECT_TRUE(e.decodeString(b64, none, false, back, log));
    EXPECT_STREQ(back.getUtf8(), "\xC3\xA9t\xC3\xA9");
}

TEST(EncodingModes, DecimalAgreesWithPython)
{
    // The fixed seed makes each run use the same values.
    std::mt19937 rng(17);
    std::vector<std::string> values;
    std::string input;
    for (int i = 0; i < 40; ++i) {
        // The length is at least 1. An empty value would give a blank line, which split() in the
        // script drops, and every later result would be compared with the wrong value.
        std::string v = enctest::randomBytes(rng, i == 0 ? 1 : rng() % 200 + 1);
        if (i == 1)
            v = std::string(5, '\0') + "\x01";  // leading zero bytes
        if (i == 2)
            v = std::string(3000, '\xFF');     // many chunks
        values.push_back(v);
        input += enctest::hex(v) + "\n";
    }
    int status = 0;
    // Python limits int-to-string conversion to 4300 digits by default in versions that have this
    // setting. The value of 3000 FF bytes needs over 7000 digits, so the limit is lifted first
    // where it exists.
    std::string py = enctest::python("import sys\n"
                                     "sys.set_int_max_str_digits(0) if hasattr(sys,'set_int_max_str_digits') else None\n"
                                     "for l in sys.stdin.read().split(): print(int(l,16))\n",
                                     input, &status);
    if (status != 0 || py.empty())
        VM_SKIP(package) << "python3 not usable";
    std::istringstream is(py);
    LogNull log;
    for (const std::string &v : values) {
        std::string expect;
        // One output line per value in input order, so this read must happen exactly once per
        // iteration.
        std::getline(is, expect);
        StringBuffer dec;
        ASSERT_TRUE(BigIntDecimal::bytesToDecimal(enctest::u8(v), (unsigned)v.size(), dec, log));
        EXPECT_EQ(std::string(dec.getString()), expect);
        DataBuffer back;
        ASSERT_TRUE(BigIntDecimal::decimalToBytes(dec.getString(), dec.getSize(), back, log));
        // Leading zero bytes add nothing to the number and cannot come back: 00 00 00 00 00 01
        // becomes "1" and then the single byte 01. A value of only zero bytes comes back empty.
        size_t nz = v.find_first_not_of('\0');
        EXPECT_TRUE(bytes(back) == (nz == std::string::npos ? std::string() : v.substr(nz)));
    }
    StringBuffer zero;
    BigIntDecimal::bytesToDecimal((const unsigned char *)"\0\0", 2, zero, log);
    EXPECT_STREQ(zero.getString(), "0");
    DataBuffer none;
    // Zero converts successfully to no bytes at all, although zero bytes encode as "0". Callers
    // must not take an empty result for a failure.
    EXPECT_TRUE(BigIntDecimal::decimalToBytes("000", 3, none, log));
    EXPECT_EQ(none.getSize(), 0u);
    // One byte over the limit, which must be refused.
    std::string huge(BigIntDecimal::kMaxBytes + 1, '\x01');
    StringBuffer big;
    EXPECT_FALSE(BigIntDecimal::bytesToDecimal(enctest::u8(huge), (unsigned)huge.size(), big, log));
}

TEST(EncodingModes, FoundationEntryPoints)
{
    LogNull log;
    // StringBuffer::decode by every mode name that has a decoder.
    struct {
        // The expected bytes are a C string, so no row can expect a NUL. The uu row ends its lines
        // with a bare LF, while the encoder writes CRLF; the decoder takes both.
        const char *name, *text, *bytes;
    } dec[] = {
        {"base64", "SGk=", "Hi"}, {"qp", "H=69", "Hi"},       {"hex", "4869", "Hi"},   {"url", "H%69+", "Hi "},
        {"base32", "JBUQ====", "Hi"}, {"decimal", "18537", "Hi"}, {"json", "H\\u0069", "Hi"},
        {"declist", "72,105", "Hi"}, {"q", "=?utf-8?q?H=69?=", "Hi"}, {"uu", "begin 644 a\n\"2&D`\n`\nend\n", "Hi"},
    };
    for (const auto &d : dec) {
        StringBuffer sb(d.text);
        DataBuffer out;
        EXPECT_TRUE(sb.decode(d.name, out, log)) << d.name;
        EXPECT_EQ(bytes(out), d.bytes) << d.name;
    }
    StringBuffer sb("SGk=");
    DataBuffer out;
    LogBase base;
    EXPECT_FALSE(sb.decode("nonsense", out, base));
    EXPECT_EQ(out.getSize(), 0u);

    // DataBuffer::encodeDB2 through the mode coders.
    struct {
        const char *name, *text;
    } enc[] = {
        {"url", "Hi,%20~"}, {"url_rfc1738", "Hi,%20%7E"}, {"url_rfc2396", "Hi%2C%20~"},
        {"B", "=?utf-8?B?SGksIH4=?="}, {"Q", "=?utf-8?Q?Hi,_~?="}, {"decimal", "311002144894"},
    };
    for (const auto &e : enc) {
        StringBuffer o;
        // The data goes in as pointer and length, so the 5 must match the literal. For decimal,
        // the five bytes 48 69 2C 20 7E are read as one big-endian number.
        EXPECT_TRUE(DataBuffer::encodeDB2(e.name, (const unsigned char *)"Hi, ~", 5, o)) << e.name;
        EXPECT_STREQ(o.getString(), e.text) << e.name;
    }
    StringBuffer uu;
    EXPECT_TRUE(DataBuffer::encodeDB2("uu", (const unsigned char *)"Hi", 2, uu));
    EXPECT_STREQ(uu.getString(), "begin 644 file.dat\r\n\"2&D`\r\n`\r\nend\r\n");

    DataBuffer ap;
    EXPECT_TRUE(ap.appendEncoded("H=69", "quoted-printable"));
    EXPECT_TRUE(ap.appendEncoded("%21", "url"));
    // 256 is 1 * 256 + 0, so it appends the two bytes 01 00. The expected string below needs its
    // length of 5 to keep that final NUL.
    EXPECT_TRUE(ap.appendEncoded("256", "decimal"));
    EXPECT_EQ(bytes(ap), std::string("Hi!\x01\x00", 5));

    // XString: the named mode ids among 1 to 99 are encodings, other numbers code pages.
    XString x;
    x.setFromUtf8("AAEC");
    DataBuffer conv;
    // The number 1 is the base64 mode id here, so the text is decoded rather than converted to a
    // code page.
    EXPECT_TRUE(x.getConverted_cp(1, conv));
    EXPECT_EQ(bytes(conv), std::string("\x00\x01\x02", 3));
    XString r;
    r.setFromUtf8("SGk=");
    // Replaces the object's own text: "SGk=" decodes to 48 69, which is written back as hex. An
    // unknown target name makes the call fail.
    EXPECT_TRUE(r.reencode("base64", "hex"));
    EXPECT_STREQ(r.getUtf8(), "4869");
    EXPECT_FALSE(r.reencode("base64", "nonsense"));
}
