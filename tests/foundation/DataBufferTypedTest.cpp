// DataBuffer typed values, encodings by name and text forms.
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using velmora::DataBuffer;
using velmora::StringBuffer;

namespace {

// Builds the copy from pointer and size, not as a C string, so zero bytes inside a buffer take
// part in the comparisons.
std::string str(const DataBuffer &db)
{
    return std::string(reinterpret_cast<const char *>(db.getData2()), db.getSize());
}

// Replaces the contents instead of adding to them. It returns void because ASSERT_TRUE needs that,
// and a failed append leaves only this helper while the calling test goes on. A literal passed
// without a length ends at its first zero byte, so rows with embedded zeros build the string with
// an explicit size.
void setBytes(DataBuffer &db, const std::string &s)
{
    db.clear();
    ASSERT_TRUE(db.append(s.data(), (unsigned)s.size()));
}

} // namespace

TEST(DataBufferTyped, IntegersInBothByteOrders)
{
    DataBuffer db;
    ASSERT_TRUE(db.appendUint32_be(0x01020304u));
    ASSERT_TRUE(db.appendUint32_le(0x01020304u));
    ASSERT_TRUE(db.appendUint16_be(0xA1B2));
    ASSERT_TRUE(db.appendUint16_le(0xA1B2));
    ASSERT_TRUE(db.appendInt64_be(0x0102030405060708LL));
    ASSERT_TRUE(db.appendInt64_le(-2));
    // The sizes add up to 4+4+2+2+8+8 = 28 bytes, and -2 in little-endian order is FE followed by
    // seven FF.
    EXPECT_EQ(str(db), std::string("\x01\x02\x03\x04\x04\x03\x02\x01\xA1\xB2\xB2\xA1"
                                   "\x01\x02\x03\x04\x05\x06\x07\x08"
                                   "\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                                   28));

    // One cursor runs through all six values and stops at 4, 8, 10, 12, 20 and 28. The flag must
    // match the order each value was written in: false reads big-endian, true little-endian.
    unsigned i = 0;
    unsigned v32 = 0;
    ASSERT_TRUE(db.parseUint32(i, false, v32));
    EXPECT_EQ(v32, 0x01020304u);
    ASSERT_TRUE(db.parseUint32(i, true, v32));
    EXPECT_EQ(v32, 0x01020304u);
    unsigned short v16 = 0;
    ASSERT_TRUE(db.parseUint16(i, false, v16));
    EXPECT_EQ(v16, 0xA1B2);
    ASSERT_TRUE(db.parseUint16(i, true, v16));
    EXPECT_EQ(v16, 0xA1B2);
    long long v64 = 0;
    ASSERT_TRUE(db.parseInt64(i, false, v64));
    EXPECT_EQ(v64, 0x0102030405060708LL);
    ASSERT_TRUE(db.parseInt64(i, true, v64));
    EXPECT_EQ(v64, -2);
    EXPECT_EQ(i, 28u);
    // The cursor now equals the size, so nothing is left to read. Starting b at 7 shows that a
    // failed parse sets the output to zero instead of leaving it alone.
    unsigned char b = 7;
    EXPECT_FALSE(db.parseByte(i, b));
    EXPECT_EQ(b, 0);

    DataBuffer d;
    ASSERT_TRUE(d.appendDouble_le(1.5)); // 0x3FF8000000000000
    // The low byte comes first, which puts 3F last. The explicit length 8 is needed because the
    // literal starts with a zero byte.
    EXPECT_EQ(str(d), std::string("\0\0\0\0\0\0\xF8\x3F", 8));
}

TEST(DataBufferTyped, CursorFailuresLeaveTheCursor)
{
    DataBuffer db;
    setBytes(db, "abc");
    // One byte is left at offset 2, too few for a 16-bit value. The parse must not consume it, so
    // the cursor stays at 2.
    unsigned i = 2;
    unsigned short v16 = 99;
    EXPECT_FALSE(db.parseUint16(i, true, v16));
    EXPECT_EQ(i, 2u);
    EXPECT_EQ(v16, 0);
    unsigned v32 = 5;
    i = 0;
    EXPECT_FALSE(db.parseUint32(i, true, v32));
    EXPECT_EQ(v32, 0u);
    // The cursor starts beyond the three bytes. A remaining count taken as 3 - 7 in unsigned
    // arithmetic would wrap to a huge number, so this case guards the bounds check.
    i = 7;
    unsigned char b = 1;
    EXPECT_FALSE(db.parseByte(i, b));
    EXPECT_EQ(i, 7u);

    i = 0;
    // A mismatch keeps the cursor on the byte, which lets a caller try another value at the same
    // place; a match moves it by one.
    EXPECT_FALSE(db.expectByte(i, 'x'));
    EXPECT_EQ(i, 0u);
    EXPECT_TRUE(db.expectByte(i, 'a'));
    EXPECT_EQ(i, 1u);

    StringBuffer s;
    // With the cursor at 1, two bytes remain: a length of 0 succeeds without moving, 3 is refused
    // without moving, and 2 takes exactly the rest.
    EXPECT_TRUE(db.parseString(i, 0, s));
    EXPECT_FALSE(db.parseString(i, 3, s));
    EXPECT_TRUE(db.parseString(i, 2, s));
    EXPECT_STREQ(s.getString(), "bc");
    EXPECT_EQ(i, 3u);
    i = 0;
    DataBuffer out;
    EXPECT_TRUE(db.parseData(i, 3, out));
    EXPECT_EQ(str(out), "abc");
    i = 1;
    StringBuffer enc;
    // Offset 1 and length 2 select 'b' and 'c', 0x62 and 0x63, so the hex text is "6263".
    EXPECT_TRUE(db.parseDataEnc(i, 2, "hex", enc));
    EXPECT_STREQ(enc.getString(), "6263");
    EXPECT_EQ(i, 3u);
    i = 0;
    // An unknown encoding name still returns true here. The output loses its earlier "6263" and
    // the cursor passes the byte, so a caller can't tell from the result that the name was
    // rejected.
    EXPECT_TRUE(db.parseDataEnc(i, 1, "no-such-encoding", enc));
    EXPECT_EQ(enc.getSize(), 0u);
    EXPECT_EQ(i, 1u);

    unsigned char le[40];
    setBytes(db, std::string("\x01\x02\x03", 3));
    // The first argument selects the order: true copies the range as it stands, false reverses it.
    // Offset 1 with length 2 covers 02 03 and therefore arrives as 03 02.
    ASSERT_TRUE(db.getLittleEndian40(true, 0, 3, le));
    EXPECT_EQ(le[0], 1);
    ASSERT_TRUE(db.getLittleEndian40(false, 1, 2, le));
    EXPECT_EQ(le[0], 3);
    EXPECT_EQ(le[1], 2);
    // The range must end within the data: 2 + 2 = 4 is past the three bytes. A length of 41
    // exceeds both the data and the 40-byte output array, and a null output is refused too.
    EXPECT_FALSE(db.getLittleEndian40(true, 2, 2, le));
    EXPECT_FALSE(db.getLittleEndian40(true, 0, 41, le));
    EXPECT_FALSE(db.getLittleEndian40(true, 0, 1, nullptr));
}

TEST(DataBufferTyped, HexAndSimpleEncodings)
{
    DataBuffer db;
    setBytes(db, "\x0A\xFF");
    struct Row { const char *name; const char *out; };
    // The hex rows show that outer blanks and letter case don't matter for those names, and that
    // '-' and '_' are accepted in the lowercase form. Both print names give lowercase digits with
    // colons.
    const Row rows[] = {
        {"hex", "0AFF"},       {" HEX ", "0AFF"},     {"hexidecimal", "0AFF"},
        {"hexlower", "0aff"},  {"hex_lower", "0aff"}, {"Hex-Lower", "0aff"},
        {"fingerprint", "0a:ff"}, {"thumbprint", "0a:ff"},
        {"declist", "10,255"},
    };
    for (const Row &r : rows) {
        StringBuffer out;
        EXPECT_TRUE(db.encodeDB(r.name, out)) << r.name;
        EXPECT_STREQ(out.getString(), r.out) << r.name;
    }
    // The old text makes the failure visible: a refused name must leave an empty output, not the
    // previous contents. It is appended again below because the first failure has already cleared
    // it.
    StringBuffer out("old");
    EXPECT_FALSE(db.encodeDB("Fingerprint", out)); // the prefixes are case-sensitive
    EXPECT_EQ(out.getSize(), 0u);
    out.append("old");
    EXPECT_FALSE(db.encodeDB("nonsense", out));
    EXPECT_EQ(out.getSize(), 0u);

    DataBuffer text;
    setBytes(text, "plain text");
    StringBuffer asc;
    ASSERT_TRUE(text.encodeDB("ascii", asc));
    EXPECT_STREQ(asc.getString(), "plain text");
    StringBuffer range;
    // A length beyond the end is cut to what is there: from offset 6 four bytes remain, "text",
    // giving 74 65 78 74. A start equal to the size, as with 10 below, fails instead.
    ASSERT_TRUE(text.getEncodedRange("hex", 6, 100, range));
    EXPECT_STREQ(range.getString(), "74657874");
    EXPECT_FALSE(text.getEncodedRange("hex", 10, 1, range));

    // Long input: output in chunks, compared with snprintf.
    DataBuffer big;
    std::string expect;
    for (int i = 0; i < 1000; ++i) {
        // Because 7 is odd, i * 7 modulo 256 takes each byte value once in every 256 steps, so
        // 1000 steps cover all digit pairs.
        unsigned char c = (unsigned char)(i * 7);
        ASSERT_TRUE(big.appendChar(c));
        // Two digits and the terminating NUL that snprintf writes.
        char two[3];
        snprintf(two, sizeof two, "%02X", c);
        expect += two;
    }
    StringBuffer hex;
    ASSERT_TRUE(big.toHexString(hex));
    EXPECT_EQ(std::string(hex.getString()), expect);
    StringBuffer colons;
    ASSERT_TRUE(DataBuffer::toHexString2(big.getData2(), 300, true, colons));
    // Each byte gives two digits and a colon, except that the last has no colon: 300 * 3 - 1 =
    // 899. The first values are 0, 7 and 14, hence 00:07:0E.
    EXPECT_EQ(colons.getSize(), 300u * 3 - 1);
    EXPECT_EQ(std::string(colons.getString()).substr(0, 8), "00:07:0E");
}

TEST(DataBufferTyped, DecimalLists)
{
    DataBuffer db;
    ASSERT_TRUE(db.appendDecList("1, 2,3"));
    EXPECT_EQ(str(db), "\x01\x02\x03");
    db.clear();
    // Blanks, tabs, line breaks and commas separate values, and a run of them counts as one
    // separator: the double comma adds no zero. A leading plus sign is accepted.
    ASSERT_TRUE(db.appendDecList("  +10\r\n,,255\t0 "));
    EXPECT_EQ(str(db), std::string("\x0A\xFF\x00", 3));
    db.clear();
    // A value over 255 is refused before anything is stored, not cut down to a byte.
    EXPECT_FALSE(db.appendDecList("256"));
    EXPECT_EQ(db.getSize(), 0u);
    // Values are appended as they are read, so the 1 stays in the buffer although the call fails.
    // A caller that needs all or nothing must undo that itself.
    EXPECT_FALSE(db.appendDecList("1,x"));
    EXPECT_EQ(str(db), "\x01");
    db.clear();
    // Digits must end at a separator or at the end of the text. The next two cases are a number
    // too long for 64 bits and a sign with no digit after it.
    EXPECT_FALSE(db.appendDecList("12a"));
    EXPECT_FALSE(db.appendDecList("99999999999999999999"));
    EXPECT_FALSE(db.appendDecList("+"));
    // Null and empty lists count as success, since there is nothing to refuse.
    EXPECT_TRUE(db.appendDecList(nullptr));
    EXPECT_TRUE(db.appendDecList(""));
}

TEST(DataBufferText, DetectObviousCodePage)
{
    struct Row { std::string bytes; int cp; };
    // The results are Windows code page numbers: 1200 and 1201 for UTF-16 little- and big-endian,
    // 12001 for UTF-32 big-endian, 65001 for UTF-8, and -1 for no decision. Without a mark the
    // position of the zero bytes decides: for Latin text they fall at odd indexes in little-endian
    // order and at even ones in big-endian.
    const Row rows[] = {
        {std::string("\xFF\xFEx", 3), 1200},
        {std::string("\xFE\xFFx", 3), 1201},
        {std::string("\xEF\xBB\xBFx", 4), 65001},
        {std::string("\0\0\xFE\xFF", 4), 12001},
        {std::string("a\0", 2), 1200},
        {std::string("\0a", 2), 1201},
        {std::string(40, 'q'), -1},
        {"", -1},
        // One zero at an odd index among 40 bytes: fewer than size/8.
        {std::string(9, 'q') + std::string(1, '\0') + std::string(30, 'q'), -1},
        // Five zeros among 40 bytes: size/8.
        {std::string("a\0b\0c\0d\0e\0", 10) + std::string(30, 'q'), 1200},
    };
    for (const Row &r : rows) {
        DataBuffer db;
        // The empty row leaves the buffer as constructed, so it also covers one that never
        // received data.
        if (!r.bytes.empty())
            setBytes(db, r.bytes);
        EXPECT_EQ(db.detectObviousCodePage(), r.cp) << r.bytes.size();
    }
    // Forty pairs make 80 bytes with 40 zeros, each at an even index, well above the 80 / 8 = 10
    // needed, so the long form of the big-endian case is recognised too.
    std::string wide;
    for (int i = 0; i < 40; ++i)
        wide += std::string("\0", 1) + "x";
    DataBuffer be;
    setBytes(be, wide);
    EXPECT_EQ(be.detectObviousCodePage(), 1201);
}

TEST(DataBufferText, Predicates)
{
    DataBuffer db;
    // A length of 0 means the whole buffer, as the later false for "abc\x80" shows, and an empty
    // buffer counts as 7-bit. A length beyond the end, such as 100, still finds the high byte.
    EXPECT_TRUE(db.is7bit(0));
    EXPECT_FALSE(db.altBytesNull());
    setBytes(db, "abc\x80");
    EXPECT_FALSE(db.is7bit(0));
    EXPECT_TRUE(db.is7bit(3));
    EXPECT_FALSE(db.is7bit(4));
    EXPECT_FALSE(db.is7bit(100));
    // The zeros are expected at indexes 1, 3 and so on, and an odd total size is allowed. In the
    // next buffer index 3 holds 'b', which is enough for a false result.
    setBytes(db, std::string("a\0b\0c", 5));
    EXPECT_TRUE(db.altBytesNull());
    setBytes(db, std::string("a\0bb", 4));
    EXPECT_FALSE(db.altBytesNull());

    struct Row { const char *text; bool bare; };
    // A CR needs an LF right after it and an LF needs a CR right before it. The rows with CR as
    // last byte and LF as first byte test the ends, where there is no neighbour to look at.
    const Row rows[] = {
        {"a\r\nb\r\n", false}, {"a\nb", true}, {"a\rb", true},
        {"end\r", true},       {"\nstart", true}, {"none", false},
    };
    for (const Row &r : rows) {
        setBytes(db, r.text);
        EXPECT_EQ(db.containsBareCRLF(), r.bare) << r.text;
    }
}

TEST(DataBufferText, XmlCharset)
{
    struct Row { const char *text; bool ok; const char *name; };
    // The attribute name matches in any letter case, either quote sign works, and white space may
    // surround the equals sign. An empty value, a missing equals sign and a missing closing quote
    // all count as no charset.
    const Row rows[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", true, "ISO-8859-1"},
        {"<?xml version='1.0' ENCODING = 'utf-16'?>", true, "utf-16"},
        {"<?xml encoding=\r\n\t\"windows-1252\"?>", true, "windows-1252"},
        {"<?xml version=\"1.0\"?>", false, ""},
        {"<?xml encoding=\"\"?>", false, ""},
        {"<?xml encoding \"x\"?>", false, ""},
        {"<?xml encoding=\"unterminated", false, ""},
    };
    for (const Row &r : rows) {
        // The earlier text must be gone even when the call returns false, so the failing rows
        // expect an empty name.
        StringBuffer out("junk");
        EXPECT_EQ(DataBuffer::getXmlCharset2(r.text, out), r.ok) << r.text;
        EXPECT_STREQ(out.getString(), r.name) << r.text;
        DataBuffer db;
        setBytes(db, r.text);
        StringBuffer out2;
        EXPECT_EQ(db.getXmlCharset(out2), r.ok) << r.text;
        EXPECT_EQ(db.getSize(), strlen(r.text)); // the temporary NUL is gone
    }
    StringBuffer out;
    DataBuffer empty;
    EXPECT_FALSE(empty.getXmlCharset(out));
    EXPECT_FALSE(DataBuffer::getXmlCharset2(nullptr, out));
}

TEST(DataBufferText, SixteenBitUnits)
{
    // Copies the units as they lie in memory, so the test data has the byte order of the machine.
    auto units = [](std::initializer_list<uint16_t> u) {
        std::string s;
        for (uint16_t v : u)
            s.append(reinterpret_cast<const char *>(&v), 2);
        return s;
    };
    DataBuffer db;
    // The "!" makes the size odd: four units and one byte, 9 in total. Replacing and removing must
    // work on whole units and keep that last byte.
    setBytes(db, units({'a', 'b', 'a', 0x263A}) + "!");
    db.replaceCharW('a', 'x');
    EXPECT_EQ(str(db), units({'x', 'b', 'x', 0x263A}) + "!");
    db.replaceCharW('x', 0); // nothing
    EXPECT_EQ(str(db), units({'x', 'b', 'x', 0x263A}) + "!");
    // Two units disappear, 9 - 4 = 5 bytes, and the trailing byte moves down behind the remaining
    // units.
    db.removeCharOccurancesW('x');
    EXPECT_EQ(str(db), units({'b', 0x263A}) + "!");

    setBytes(db, units({'p', '/', 'q', '/', 'r'}) + "z");
    // The found separator itself becomes a zero unit and everything after it goes, including the
    // odd byte. The size counts that terminator: four units here, two after the next call.
    EXPECT_TRUE(db.chopAtLastCharW('/'));
    EXPECT_EQ(str(db), units({'p', '/', 'q', 0}));
    EXPECT_TRUE(db.chopAtFirstCharW('/'));
    EXPECT_EQ(str(db), units({'p', 0}));
    setBytes(db, units({'p', 'q'}) + "z");
    // Even without a match the buffer changes: the odd byte is dropped, so the size goes from 5 to
    // 4.
    EXPECT_FALSE(db.chopAtFirstCharW('/'));
    EXPECT_EQ(db.getSize(), 4u);
    EXPECT_FALSE(db.chopAtLastCharW('/'));

    setBytes(db, std::string("h\0i\0!", 5));
    db.dropNullBytes();
    EXPECT_EQ(str(db), "hi!");
}

TEST(DataBufferText, CleanUps)
{
    DataBuffer db;
    setBytes(db, std::string("a\0b\x80\xFFz\x7F", 7));
    // Zero bytes go as well as those from 0x80 up, while 0x7F, the last 7-bit value, stays.
    db.drop_non_usascii();
    EXPECT_EQ(str(db), "abz\x7F");

    struct Row { std::string in; std::string out; };
    // This sequence is removed as a unit. With its last byte missing, the other 20 stay as they
    // are and no part of them is stripped.
    const std::string probe("\x1B\x37\x1B\x5B\x72\x1B\x5B\x39\x39\x39\x3B\x39\x39\x39\x48\x1B\x5B\x36\x6E\x1B\x38",
                            21);
    // A colour code runs from ESC and '[' to the next 'm' within reach. What lies between isn't
    // checked for digits, as the row with letters shows, and an ESC that starts no match is kept.
    const Row rows[] = {
        {"\x1B[1;32mOK\x1B[0m", "OK"},
        {"\x1B[mA", "A"},
        {"x" + probe + "y", "xy"},
        {"x" + probe.substr(0, 20), "x" + probe.substr(0, 20)}, // incomplete probe: kept
        {"lone\x1B", "lone\x1B"},
        {"\x1BXY", "\x1BXY"},
        {"\x1B[0123456789abcm!", "!"},        // 16 bytes from ESC to m
        {"\x1B[0123456789abcdm!", "\x1B[0123456789abcdm!"}, // 17: out of reach
    };
    for (const Row &r : rows) {
        setBytes(db, r.in);
        db.stripTerminalColorCodes();
        EXPECT_EQ(str(db), r.out) << r.in.size();
    }
}

TEST(DataBufferText, CombiningMarksFold)
{
    struct Row { std::string in; std::string out; };
    // A letter and its two-byte mark, three bytes, become one two-byte character, so each fold
    // shortens the buffer by one. The fold is looser than Unicode composition: CC A6 is the comma
    // below, yet it turns c into C3 A7, the c with cedilla.
    const Row rows[] = {
        {"\x78\x65\xCC\x81", "\x78\xC3\xA9"},
        {"\x78\x41\xCC\x8A", "\x78\xC3\x85"},
        {"xY\xCC\x88", "x\xC5\xB8"},
        {"xn\xCC\x83o", "x\xC3\xB1o"},
        {"xc\xCC\xA6", "x\xC3\xA7"},
        {"e\xCC\x81x", "e\xCC\x81x"},       // the first byte is never folded
        {"xq\xCC\x81", "xq\xCC\x81"},       // not one of the mark's letters
        {"xe\xCC\x99", "xe\xCC\x99"},       // not a mark of the table
        {"e\xCC", "e\xCC"},                 // too short
        {"ab\xCC", "ab\xCC"},
    };
    for (const Row &r : rows) {
        DataBuffer db;
        setBytes(db, r.in);
        db.consumeUtf8CombiningMarks();
        EXPECT_EQ(str(db), r.out) << r.in;
    }
}

// ---------------------------------------------------------------------------------------------
// Encodings with coders (vectors from RFC 4648 section 10)

TEST(DataBufferEncode, Rfc4648Vectors)
{
    struct Row { const char *in; const char *b64; const char *b32; };
    // Base64 turns 3 bytes into 4 characters and Base32 turns 5 into 8, with '=' filling the last
    // group. For "f", 0x66, the first six bits are 25, 'Z', and the other two with four zero bits
    // are 32, 'g', giving "Zg==".
    const Row rows[] = {
        {"", "", ""},
        {"f", "Zg==", "MY======"},
        {"fo", "Zm8=", "MZXQ===="},
        {"foo", "Zm9v", "MZXW6==="},
        {"foob", "Zm9vYg==", "MZXW6YQ="},
        {"fooba", "Zm9vYmE=", "MZXW6YTB"},
        {"foobar", "Zm9vYmFy", "MZXW6YTBOI======"},
    };
    for (const Row &r : rows) {
        DataBuffer db;
        setBytes(db, r.in);
        StringBuffer b64, b32;
        EXPECT_TRUE(db.encodeDB("base64", b64)) << r.in;
        EXPECT_STREQ(b64.getString(), r.b64);
        EXPECT_TRUE(db.encodeDB("Base32", b32)) << r.in;
        EXPECT_STREQ(b32.getString(), r.b32);

        DataBuffer back;
        EXPECT_TRUE(back.appendEncoded(r.b64, "base64"));
        EXPECT_EQ(str(back), r.in);
        // Decoding appends, so the buffer must be emptied before the second form is checked.
        back.clear();
        EXPECT_TRUE(back.appendEncoded(r.b32, "base32"));
        EXPECT_EQ(str(back), r.in);
    }
}

TEST(DataBufferEncode, UrlSafeAndOtherForms)
{
    DataBuffer db;
    setBytes(db, "abc");
    StringBuffer out;
    ASSERT_TRUE(db.encodeDB("base64url", out));
    EXPECT_STREQ(out.getString(), "YWJj");
    setBytes(db, "ab");
    out.clear();
    ASSERT_TRUE(db.encodeDB("base64url", out));
    // The URL form leaves out the padding, while modBase64 keeps its '='.
    EXPECT_STREQ(out.getString(), "YWI");
    out.clear();
    ASSERT_TRUE(db.encodeDB("modBase64", out));
    EXPECT_STREQ(out.getString(), "YWI=");

    // These bytes split into the six-bit values 62, 63, 62, 63, the two places where the alphabets
    // differ: '+' and '/' against '-' and '_'.
    setBytes(db, std::string("\xFB\xFF\xBF", 3));
    out.clear();
    ASSERT_TRUE(db.encodeDB("base64url", out));
    EXPECT_STREQ(out.getString(), "-_-_");
    out.clear();
    ASSERT_TRUE(db.encodeDB("base64", out));
    EXPECT_STREQ(out.getString(), "+/+/");

    DataBuffer back;
    // The decoder must accept the missing padding that the encoder produces, and in the next case
    // blanks around the text.
    ASSERT_TRUE(back.appendEncoded("YWI", "base64url"));
    EXPECT_EQ(str(back), "ab");
    back.clear();
    ASSERT_TRUE(back.appendEncoded(" -_-_ ", "base64url"));
    EXPECT_EQ(str(back), "\xFB\xFF\xBF");
    back.clear();
    ASSERT_TRUE(back.appendEncoded("0a:FF", "fingerprint"));
    EXPECT_EQ(str(back), "\x0A\xFF");
    back.clear();
    ASSERT_TRUE(back.appendEncoded(" 0AFF\r\n", "hex"));
    EXPECT_EQ(str(back), "\x0A\xFF");
    back.clear();
    ASSERT_TRUE(back.appendEncoded("1, 2,3", "declist"));
    EXPECT_EQ(str(back), "\x01\x02\x03");
    EXPECT_FALSE(back.appendEncoded("256", "declist"));
    back.clear();
    // Character set names work here as encodings too. There is no clear between the two calls, so
    // the result also proves that the second one appends.
    ASSERT_TRUE(back.appendEncoded("plain", "utf-8"));
    ASSERT_TRUE(back.appendEncoded("!", "ascii"));
    EXPECT_EQ(str(back), "plain!");
    // Empty or null text succeeds, but a null or unknown encoding name is an error, unlike the
    // unknown name given to parseDataEnc.
    EXPECT_TRUE(back.appendEncoded(nullptr, "hex"));
    EXPECT_TRUE(back.appendEncoded("", "hex"));
    EXPECT_FALSE(back.appendEncoded("00", nullptr));
    EXPECT_FALSE(back.appendEncoded("00", "no-such-charset-or-encoding"));

    // JSON escapes both ways.
    setBytes(db, "a\"b\\\n");
    out.clear();
    // The quote, the backslash and the line feed each become two characters, and no surrounding
    // quotes are added.
    ASSERT_TRUE(db.encodeDB("json", out));
    EXPECT_STREQ(out.getString(), "a\\\"b\\\\\\n");
    back.clear();
    ASSERT_TRUE(back.appendEncoded(out.getString(), "json"));
    EXPECT_EQ(str(back), "a\"b\\\n");

    // Random bytes survive every binary form.
    DataBuffer rnd;
    unsigned x = 12345;
    for (int i = 0; i < 777; ++i) {
        // The fixed seed and unsigned wrap-around give the same bytes on each run. The shift takes
        // higher bits because the low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        ASSERT_TRUE(rnd.appendChar((unsigned char)(x >> 16)));
    }
    // The same name must work in both directions, so an encoding added here needs a decoder as
    // well.
    for (const char *name : {"base64", "base64_mime", "modBase64", "base64url", "Base32", "hex",
                             "hexlower", "base58", "declist", "eda", "fingerprint"}) {
        StringBuffer enc;
        ASSERT_TRUE(rnd.encodeDB(name, enc)) << name;
        DataBuffer dec;
        ASSERT_TRUE(dec.appendEncoded(enc.getString(), name)) << name;
        EXPECT_TRUE(dec.equals(rnd)) << name;
    }
}

TEST(DataBufferText, Utf16LeToUtf8)
{
    // "h", e-acute, the euro sign, U+1F600 as a surrogate pair; then a trailing odd byte.
    const std::string le("h\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE!", 11);
    DataBuffer db;
    setBytes(db, le);
    StringBuffer out("junk");
    // Of the 11 bytes, five units are converted and the odd one is dropped. D83D and DE00 combine
    // to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four bytes in UTF-8, and "junk" is replaced
    // rather than extended.
    ASSERT_TRUE(db.cvUnicodeToUtf8(out));
    EXPECT_STREQ(out.getString(), "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    DataBuffer out2;
    ASSERT_TRUE(db.cvUnicodeToUtf8_db(out2));
    EXPECT_EQ(str(out2), "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    DataBuffer empty;
    // An empty source is a success and must empty the output, which still holds the text converted
    // above.
    ASSERT_TRUE(empty.cvUnicodeToUtf8(out));
    EXPECT_EQ(out.getSize(), 0u);
}
