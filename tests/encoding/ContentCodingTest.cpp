// Base64, base32, base58, Ascii85 and EDA: published vectors (RFC 4648 section 10, the
// Bitcoin base58 vectors), Python's base64 module as a peer, and the library's own rules for
// line breaks and lenient decoding.
#include <gtest/gtest.h>

#include <cstring>

#include "EncTestUtil.h"
#include "encoding/Ascii85.h"
#include "encoding/Base32.h"
#include "encoding/Base58.h"
#include "encoding/Base64.h"
#include "encoding/ContentCoding.h"
#include "encoding/Eda.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace enctest;

namespace {

// Compares encoder and decoder results as std::string values, with expectations taken from fixed
// tables, a plain reference encoder or a Python run, and then decodes the encoded text back. The
// small helpers wrap the coding calls and check their success with EXPECT, so a failed call is
// recorded and the test goes on with whatever the buffer holds. Random data comes from mt19937
// generators with fixed seeds, so a failing case repeats on the next run. The tests build their
// own buffers and logs; what they share is the SIMD switch of the base64 code, which the test that
// changes it must set back.
std::string sbStr(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }
// Copies by size and not as a C string, because decoded data may contain NUL bytes.
std::string dbStr(const DataBuffer &db) { return std::string((const char *)db.getData2(), db.getSize()); }

std::string b64NoCrLf(const std::string &s, bool url = false)
{
    StringBuffer sb;
    bool ok = url ? ContentCoding::encodeModBase64_noCrLf(s.data(), (unsigned)s.size(), sb)
                  : ContentCoding::encodeBase64_noCrLf(s.data(), (unsigned)s.size(), sb);
    EXPECT_TRUE(ok);
    return sbStr(sb);
}

// Passes the length explicitly, so a test can hand in text with a NUL inside and see how the
// decoder treats it.
std::string b64Decode(const std::string &t)
{
    DataBuffer db;
    EXPECT_TRUE(ContentCoding::decodeBase64ToDb(t.data(), (unsigned)t.size(), db));
    return dbStr(db);
}

// A plain reference encoder, one character at a time.
std::string refBase64(const std::string &s, const char *alpha, bool pad)
{
    std::string o;
    size_t i = 0;
    for (; i + 3 <= s.size(); i += 3) {
        // Three bytes form one 24-bit number that is read as four 6-bit indexes, highest first.
        // "foo" is 0x666F6F, which splits into 25, 38, 61 and 47, giving "Zm9v".
        unsigned v = ((unsigned char)s[i] << 16) | ((unsigned char)s[i + 1] << 8) | (unsigned char)s[i + 2];
        for (int k = 3; k >= 0; --k) o += alpha[(v >> (6 * k)) & 63];
    }
    size_t r = s.size() - i;
    if (r) {
        // The one or two left-over bytes stay at the top of the 24 bits, so the missing low bits
        // read as zero. For "f", 0x660000 gives the indexes 25 and 32, so "Zg", and padding makes
        // it "Zg==". The first index needs no mask because v is below 2^24.
        unsigned v = (unsigned char)s[i] << 16;
        if (r == 2) v |= (unsigned char)s[i + 1] << 8;
        o += alpha[v >> 18];
        o += alpha[(v >> 12) & 63];
        if (r == 2) o += alpha[(v >> 6) & 63];
        if (pad) o += (r == 1) ? "==" : "=";
    }
    return o;
}

} // namespace

// ---------------------------------------------------------------- RFC 4648 section 10

struct Rfc4648Case {
    // The fields are C strings measured with strlen, so a row cannot hold data with a NUL byte.
    const char *data, *b64, *b32, *b16;
};
// The lengths 0 to 6 reach every tail of a 3-byte base64 group and of a 5-byte base32 group.
const Rfc4648Case kRfc4648[] = {
    {"", "", "", ""},
    {"f", "Zg==", "MY======", "66"},
    {"fo", "Zm8=", "MZXQ====", "666F"},
    {"foo", "Zm9v", "MZXW6===", "666F6F"},
    {"foob", "Zm9vYg==", "MZXW6YQ=", "666F6F62"},
    {"fooba", "Zm9vYmE=", "MZXW6YTB", "666F6F6261"},
    {"foobar", "Zm9vYmFy", "MZXW6YTBOI======", "666F6F626172"},
};

TEST(Rfc4648, Base64Base32AndBase16Vectors)
{
    for (const auto &c : kRfc4648) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(b64NoCrLf(c.data), c.b64);
        EXPECT_EQ(b64Decode(c.b64), c.data);
        StringBuffer sb;
        EXPECT_TRUE(ContentCoding::encodeBase32_noCrLf(c.data, (unsigned)strlen(c.data), sb));
        EXPECT_EQ(sbStr(sb), c.b32);
        DataBuffer db;
        EXPECT_TRUE(ContentCoding::decodeBase32(c.b32, (unsigned)strlen(c.b32), db));
        EXPECT_EQ(dbStr(db), c.data);
        // Base16: the byte buffer's hex form, upper case, and its reading in either case.
        DataBuffer raw;
        raw.append(c.data, (unsigned)strlen(c.data));
        StringBuffer hexSb;
        EXPECT_TRUE(raw.toHexString(hexSb));
        EXPECT_EQ(sbStr(hexSb), c.b16);
        DataBuffer back;
        EXPECT_TRUE(StringBuffer::hexStringToBinary2(c.b16, (unsigned)strlen(c.b16), back));
        EXPECT_EQ(dbStr(back), c.data);
        // Only rows with a letter digit change here: "666F" becomes "666f", while "66" stays the
        // same.
        StringBuffer lower(c.b16);
        lower.toLowerCase();
        // Emptied so that the second reading is compared on its own, not together with the bytes
        // of the first.
        back.clear();
        EXPECT_TRUE(lower.hexStringToBinary(back));
        EXPECT_EQ(dbStr(back), c.data);
    }
}

// ---------------------------------------------------------------- base64

TEST(Base64, LineBrokenForm)
{
    ContentCoding cc;
    StringBuffer sb;
    const unsigned char three[3] = {0, 1, 2};
    EXPECT_TRUE(cc.encodeBase64(three, 3, sb));
    // Even a single short line ends with CRLF, while empty input below gives no output at all, not
    // even a line break.
    EXPECT_EQ(sbStr(sb), "AAEC\r\n");
    sb.clear();
    EXPECT_TRUE(cc.encodeBase64(three, 1, sb));
    EXPECT_EQ(sbStr(sb), "AA==\r\n");
    sb.clear();
    EXPECT_TRUE(cc.encodeBase64(three, 0, sb));
    EXPECT_EQ(sb.getSize(), 0u);

    std::string d57(57, '\0'), d58;
    for (int i = 0; i < 57; ++i) d57[i] = (char)i;
    // 57 bytes fill one 76-character line exactly, since 57 / 3 * 4 = 76. The 58th byte, 0x39,
    // continues the count and falls alone on a second line as "OQ==".
    d58 = d57 + '\x39';
    std::string line = refBase64(d57, Base64::kStdAlphabet, true);
    ASSERT_EQ(line.size(), 76u);
    sb.clear();
    cc.encodeBase64(d57.data(), 57, sb);
    // When unpadded output ends exactly at a full line, the encoder writes the line's CRLF and
    // then one more. The extra break is expected behaviour here, so an encoder that drops it fails
    // this test.
    EXPECT_EQ(sbStr(sb), line + "\r\n\r\n");
    sb.clear();
    cc.encodeBase64(d58.data(), 58, sb);
    EXPECT_EQ(sbStr(sb), line + "\r\nOQ==\r\n");
}

TEST(Base64, LineLengthRoundsUpAndHasMinimum)
{
    ContentCoding cc;
    cc.setLineLength(9);
    // The setter raises 9 to 10, and the encoder then fills lines in whole 4-character groups, so
    // the real line is 12 characters. The 40 characters below therefore split into 12, 12, 12 and
    // 4.
    EXPECT_EQ(cc.getLineLength(), 10u);
    std::string data(30, 'x');
    StringBuffer sb;
    cc.encodeBase64(data.data(), 30, sb);
    std::string all = refBase64(data, Base64::kStdAlphabet, true);   // 40 characters
    EXPECT_EQ(sbStr(sb), all.substr(0, 12) + "\r\n" + all.substr(12, 12) + "\r\n" + all.substr(24, 12) +
                             "\r\n" + all.substr(36) + "\r\n");
}

TEST(Base64, LongInputsMatchLineByLineReference)
{
    std::mt19937 rng(7);
    for (unsigned lineLen : {10u, 64u, 76u, 1000u, 2052u, 6000u, 0xFFFFFFFFu}) {
        ContentCoding cc;
        cc.setLineLength(lineLen);
        for (size_t n : {1u, 2u, 3u, 56u, 57u, 58u, 1482u, 1536u, 4000u, 20000u}) {
            std::string data = randomBytes(rng, n);
            std::string all = refBase64(data, Base64::kStdAlphabet, true);
            // Rounds the line length up to whole groups: 10 becomes 12, while 76 stays 76. The
            // cast comes before the addition so that 0xFFFFFFFF + 3 does not wrap where size_t is
            // 64 bits wide.
            size_t per = ((size_t)lineLen + 3) / 4 * 4;
            std::string expect;
            for (size_t i = 0; i < all.size(); i += per) expect += all.substr(i, per) + "\r\n";
            // The second CRLF comes only when the last line is full and unpadded. At line length
            // 76, 57 bytes make 19 whole groups and get it. 56 bytes also make 76 characters, but
            // these end in "=", so they get a single CRLF.
            if (n % 3 == 0 && (n / 3) % (per / 4) == 0) expect += "\r\n";
            StringBuffer sb;
            ASSERT_TRUE(cc.encodeBase64(data.data(), (unsigned)n, sb));
            EXPECT_EQ(sbStr(sb), expect) << "lineLen " << lineLen << " n " << n;
            EXPECT_EQ(b64Decode(sbStr(sb)), data);
            // The computed size is an upper bound, not the exact length: a caller may reserve it,
            // and the output must never exceed it.
            EXPECT_LE(sb.getSize(), ContentCoding::computeBase64Size((unsigned)n, cc.getLineLength()));
        }
    }
}

TEST(Base64, FastPathsAgreeWithReferenceAtEveryLength)
{
    // Covers the 16-character SIMD blocks, the 4-character table path and every tail length,
    // with and without the SIMD paths.
    std::mt19937 rng(11);
    for (size_t n = 0; n < 600; ++n) {
        // Lengths below 300 run with SIMD allowed and the rest without. Each half is long enough
        // to meet all block and tail combinations.
        bool simd = n < 300;
        Base64::setSimdAllowed(simd);
        std::string data = randomBytes(rng, n);
        for (bool url : {false, true}) {
            // The URL-safe form is expected with its "=" padding as well; only the alphabet
            // differs.
            std::string expect = refBase64(data, url ? Base64::kUrlAlphabet : Base64::kStdAlphabet, true);
            EXPECT_EQ(b64NoCrLf(data, url), expect) << n;
        }
        EXPECT_EQ(b64Decode(b64NoCrLf(data)), data) << n;
    }
    // The switch belongs to no object and outlives the test, so it is set back for the tests that
    // follow. The loop uses EXPECT for this reason too: a fatal ASSERT would return from the test
    // before this line.
    Base64::setSimdAllowed(true);
}

TEST(Base64, DecoderSkipsForeignCharactersAndStopsAtPadding)
{
    std::mt19937 rng(3);
    std::string data = randomBytes(rng, 500);
    std::string text = b64NoCrLf(data);
    // Noise at every position class: line breaks, spaces, dots, URL-safe characters, 8-bit.
    std::string noisy;
    // The steps 7, 11 and 13 share no factor with 4, so each kind of noise lands at every position
    // within a 4-character group. The "-" and "_" must be skipped as noise and not read as the
    // values 62 and 63, since this text uses the standard alphabet.
    for (size_t i = 0; i < text.size(); ++i) {
        noisy += text[i];
        if (i % 7 == 3) noisy += "\r\n";
        if (i % 11 == 5) noisy += " .";
        if (i % 13 == 1) noisy += "\xC3\xA9-_";
    }
    EXPECT_EQ(b64Decode(noisy), data);
    // Everything after the first "=" is ignored, so two padded blocks give only the first.
    EXPECT_EQ(b64Decode("Zg==Zm8="), "f");
    // A NUL ends the text too; a single trailing character gives nothing.
    EXPECT_EQ(b64Decode(std::string("Zm9v\0Zm9v", 9)), "foo");
    EXPECT_EQ(b64Decode("Zm9vY"), "foo");
    // Padding is not required: two final characters carry 12 bits, enough for one byte, here "b".
    EXPECT_EQ(b64Decode("Zm9vYg"), "foob");
}

TEST(Base64, AgreesWithPythonOnRandomData)
{
    if (!haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    std::mt19937 rng(5);
    std::string data = randomBytes(rng, 100000);
    // The script uses write and not print, because a trailing newline would break the exact
    // comparison.
    std::string py = python("import sys,base64\nsys.stdout.write(base64.b64encode(sys.stdin.buffer.read()).decode())", data);
    EXPECT_EQ(b64NoCrLf(data), py);
    std::string pyUrl = python("import sys,base64\nsys.stdout.write(base64.urlsafe_b64encode(sys.stdin.buffer.read()).decode())", data);
    EXPECT_EQ(b64NoCrLf(data, true), pyUrl);
}

TEST(Base64, ArrayDecodersAndChecks)
{
    unsigned n = 99;
    bool ok = false;
    // Empty input gives a null pointer and still counts as success, so callers must look at the
    // flag and not at the pointer. The flag starts as false to prove that the call sets it.
    EXPECT_EQ(ContentCoding::decodeBase64_2("", 0, &n, &ok), nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ContentCoding::decodeBase64("", 0, &n), nullptr);
    unsigned char *p = ContentCoding::decodeBase64_2("Zm9vYmFy", 8, &n, &ok);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string((char *)p, n), "foobar");
    // The array has a zero byte after the n counted bytes, so text can be used as a C string. The
    // caller owns the array and frees it with delete[].
    EXPECT_EQ(p[n], 0);
    delete[] p;

    ContentCoding cc;
    char *e = cc.B_Encode("foobar", 6, &n);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, "Zm9vYmFy");
    EXPECT_EQ(n, 8u);
    delete[] e;
    // As with the array decoders, empty input yields a null pointer rather than an empty string.
    EXPECT_EQ(cc.B_Encode("", 0, &n), nullptr);

    StringBuffer sb("x");
    // The base64 text is decoded first and the resulting bytes are appended, so the "x" stays in
    // front.
    EXPECT_TRUE(cc.appendBase64(sb, "Zm9v"));
    EXPECT_EQ(sbStr(sb), "xfoo");

    LogNull log;
    EXPECT_TRUE(ContentCoding::isBase64("Zm9v Yg==\r\n", 11, log));
    EXPECT_FALSE(ContentCoding::isBase64("Zm9v.", 5, log));
    // A null pointer is refused even with length 0, while validateBase64 below accepts an empty
    // string that is not null.
    EXPECT_FALSE(ContentCoding::isBase64(nullptr, 0, log));
    EXPECT_TRUE(ContentCoding::isBase64_utf16LE("\xFF\xFEZ\0m\0=\0", 8));
    // The unit after "Z" is 0x016D: its low byte is "m", but the high byte is 1. The check must
    // look at both bytes of a unit.
    EXPECT_FALSE(ContentCoding::isBase64_utf16LE("\xFF\xFEZ\0m\1", 6));
    EXPECT_FALSE(ContentCoding::isBase64_utf16LE("ab", 2));
    EXPECT_TRUE(cc.validateBase64("Zm9v\r\nYg==!!!", 13));   // nothing after "=" is checked
    EXPECT_FALSE(cc.validateBase64("Zm9v!", 5));
    EXPECT_TRUE(cc.validateBase64("", 0));
    EXPECT_FALSE(cc.validateBase64(nullptr, 0));
    // The actual output for 57 bytes is 76 characters and two CRLFs, 80 in all, which stays within
    // these 83. The base32 size further down is exact: 6 bytes need two groups of 8 characters.
    EXPECT_EQ(ContentCoding::computeBase64Size(57, 76), 83u);   // c = 78
    EXPECT_EQ(ContentCoding::computeBase64Size(57, 0), 81u);
    EXPECT_EQ(ContentCoding::computeBase32Size(6), 16u);
}

TEST(Base64, DecodeToDbReplacesContent)
{
    DataBuffer db;
    db.append("old", 3);
    // The old bytes are dropped, unlike with appendBase64, which keeps what the buffer holds.
    EXPECT_TRUE(ContentCoding::decodeBase64ToDb("Zm9v", 4, db));
    EXPECT_EQ(dbStr(db), "foo");
}

// ---------------------------------------------------------------- base32

TEST(Base32, LenientDecoding)
{
    auto dec = [](const std::string &t) {
        DataBuffer db;
        EXPECT_TRUE(ContentCoding::decodeBase32(t.data(), (unsigned)t.size(), db));
        return dbStr(db);
    };
    EXPECT_EQ(dec("mzxw6ytboi======"), "foobar");
    EXPECT_EQ(dec("MZXW6YTBOI"), "fooba");   // the incomplete last group is ignored
    // Base32 decoding goes on after padding, whereas the base64 decoder stops at the first "=".
    EXPECT_EQ(dec("MY======MZXQ===="), "ffo");   // concatenated padded texts
    // Three characters hold 15 bits, but without padding the group is incomplete and even its one
    // whole byte is not given out.
    EXPECT_EQ(dec("MZX"), "");
    std::mt19937 rng(9);
    for (size_t n = 0; n < 64; ++n) {
        std::string data = randomBytes(rng, n);
        StringBuffer sb;
        ContentCoding::encodeBase32_noCrLf(data.data(), (unsigned)n, sb);
        EXPECT_EQ(sb.getSize(), ContentCoding::computeBase32Size((unsigned)n));
        EXPECT_EQ(dec(sbStr(sb)), data);
    }
}

TEST(Base32, AgreesWithPython)
{
    if (!haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    std::mt19937 rng(21);
    // 5003 leaves three bytes after the last full group of five, so the padded end of the text is
    // compared too.
    std::string data = randomBytes(rng, 5003);
    std::string py = python("import sys,base64\nsys.stdout.write(base64.b32encode(sys.stdin.buffer.read()).decode())", data);
    StringBuffer sb;
    ContentCoding::encodeBase32_noCrLf(data.data(), (unsigned)data.size(), sb);
    EXPECT_EQ(sbStr(sb), py);
}

// ---------------------------------------------------------------- base58

struct B58Case {
    // The data is kept as hex because it may contain zero bytes. The text can be a plain C string,
    // which is also what decodeBase58 takes.
    const char *hexData, *text;
};
// The Bitcoin base58 encode/decode vectors.
const B58Case kB58[] = {
    {"", ""},
    {"61", "2g"},
    {"626262", "a3gV"},
    {"636363", "aPEr"},
    {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
    {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
    {"516b6fcd0f", "ABnLTmg"},
    {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
    {"572e4794", "3EFU7m"},
    {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
    {"10c8511e", "Rt5zm"},
    {"00000000000000000000", "1111111111"},
    {"000111d38e5fc9071ffcd20b4a763cc9ae4f252bb4e48fd66a835e252ada93ff480d6dd43dc62a641155a5",
     "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"},
    {"48656c6c6f20576f726c6421", "2NEpo7TZRRrLZSi2U"},
    {"00", "1"},
    {"0001", "12"},
};

TEST(Base58, BitcoinVectors)
{
    LogNull log;
    for (const auto &c : kB58) {
        SCOPED_TRACE(c.text);
        std::string data = unhex(c.hexData);
        StringBuffer sb;
        EXPECT_TRUE(ContentCoding::encodeBase58(data.data(), (unsigned)data.size(), sb, log));
        EXPECT_EQ(sbStr(sb), c.text);
        DataBuffer db;
        EXPECT_TRUE(ContentCoding::decodeBase58(c.text, db, log));
        EXPECT_EQ(dbStr(db), data);
    }
}

TEST(Base58, MatchesBigIntegerReference)
{
    if (!haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    // Python's integers as the reference conversion, over lengths that cross every limb size.
    std::mt19937 rng(17);
    std::string all, lens;
    LogNull log;
    std::vector<std::string> inputs;
    // The lengths start at 1 because the Python script reads its lines with split(), which drops
    // an empty one. All later results would then be compared with the wrong input.
    for (size_t n = 1; n < 120; n += 1 + n / 8) {
        std::string d = randomBytes(rng, n);
        // Lengths divisible by 5 start with two zero bytes, since random data alone would rarely
        // test the leading "1" characters.
        if (n % 5 == 0) d[0] = 0, d[1 % n] = 0;
        inputs.push_back(d);
        all += hex(d) + "\n";
    }
    // All inputs go through a single Python run, one hex line each, and the results are read back
    // below in the same order.
    std::string py = python(
        "import sys\nA='123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'\n"
        "for line in sys.stdin.read().split():\n"
        "  b=bytes.fromhex(line); z=len(b)-len(b.lstrip(b'\\0')); v=int.from_bytes(b,'big'); s=''\n"
        "  while v: v,r=divmod(v,58); s=A[r]+s\n"
        "  print('1'*z+s)\n",
        all);
    std::istringstream is(py);
    for (const auto &d : inputs) {
        std::string expect;
        std::getline(is, expect);
        StringBuffer sb;
        ASSERT_TRUE(ContentCoding::encodeBase58(d.data(), (unsigned)d.size(), sb, log));
        EXPECT_EQ(sbStr(sb), expect);
        DataBuffer db;
        ASSERT_TRUE(ContentCoding::decodeBase58(expect.c_str(), db, log));
        EXPECT_EQ(dbStr(db), d);
    }
}

// Collects error messages line by line. Comparing the whole string then checks the wording and
// also that exactly one message was logged.
class RecordingLog : public LogNull {
public:
    std::string errors;
    bool LogError(const char *t) override
    {
        errors += t;
        errors += "\n";
        return true;
    }
};

TEST(Base58, MalformedTextFailsWithNothingAppended)
{
    // Error 2 stands for 7-bit characters outside the alphabet, such as "0", "O" and the space,
    // and error 1 for bytes above 127.
    struct Bad {
        const char *text, *error;
    } cases[] = {
        {"2NEp0", "base58 decode error 2"},
        {"2NEpO", "base58 decode error 2"},
        {"2N l", "base58 decode error 2"},
        {"2N\xC3\xA9", "base58 decode error 1"},
    };
    for (const auto &c : cases) {
        RecordingLog log;
        DataBuffer db;
        // The earlier byte shows that a failed decode leaves the buffer's content as it was, with
        // none of the good characters before the bad one added.
        db.append("k", 1);
        EXPECT_FALSE(ContentCoding::decodeBase58(c.text, db, log));
        EXPECT_EQ(log.errors, std::string(c.error) + "\n");
        EXPECT_EQ(dbStr(db), "k");
    }
    // Oversized input is refused rather than converted in quadratic time.
    std::string huge(Base58::kMaxInput + 1, '2');
    RecordingLog log;
    DataBuffer db;
    EXPECT_FALSE(ContentCoding::decodeBase58(huge.c_str(), db, log));
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_TRUE(ContentCoding::decodeBase58("", db, log));
}

// ---------------------------------------------------------------- Ascii85

TEST(Ascii85, KnownForms)
{
    LogNull log;
    auto enc = [&](const std::string &d) {
        StringBuffer sb;
        EXPECT_TRUE(ContentCoding::encodeAscii85(d.data(), (unsigned)d.size(), sb, log));
        return sbStr(sb);
    };
    // The expected result is a parameter so that both outcomes can be checked, and the decoded
    // bytes are returned in either case.
    auto dec = [&](const std::string &t, bool expectOk = true) {
        StringBuffer sb;
        sb.appendN(t.data(), (unsigned)t.size());
        DataBuffer db;
        EXPECT_EQ(ContentCoding::decodeAscii85(sb, db, log), expectOk) << t;
        return dbStr(db);
    };
    // The four bytes are one big-endian number written as five base-85 digits from "!" upwards:
    // 0x4D616E20 gives 24, 73, 80, 78 and 61.
    EXPECT_EQ(enc("Man "), "9jqo^");
    EXPECT_EQ(enc(std::string(4, '\0')), "z");
    EXPECT_EQ(enc(std::string(3, '\0')), "!!!!");   // a short final group is never "z"
    EXPECT_EQ(enc(""), "");
    EXPECT_EQ(dec("<~9jqo^~>"), "Man ");
    // White space may stand before the opening mark, and whatever follows the closing "~>" is not
    // read.
    EXPECT_EQ(dec("  \r\n<~9jqo^~>anything"), "Man ");
    EXPECT_EQ(dec("9j qo\n^z"), std::string("Man ") + std::string(4, '\0'));
    EXPECT_EQ(dec("9jqo^B"), "Man ");   // a single final character gives nothing
}

TEST(Ascii85, Errors)
{
    struct Bad {
        // kept is what the buffer holds after the failure. Overflow and a misplaced "z" leave the
        // groups decoded before them, so "Man " remains. A character outside the alphabet leaves
        // nothing, even when good groups stand in front of it.
        const char *text, *error, *kept;
    } cases[] = {
        {"uuuuu", "Invalid ascii85 input: integer overflow.", ""},
        {"s8W-\"", "Invalid ascii85 input: integer overflow..", ""},   // 2^32 exactly
        {"9jqo^uuu", "Invalid ascii85 input in final chunk: integer overflow.", "Man "},
        {"9jqo^9jqo^vv", "Invalid ascii85 input: char not in ascii85 alphabet.", ""},
        {"9jqo^~x", "Invalid ascii85 input: char not in ascii85 alphabet.", ""},
        {"9jqo^9jz", "Invalid ascii85 input: z inside a group.", "Man "},
    };
    for (const auto &c : cases) {
        RecordingLog log;
        StringBuffer sb(c.text);
        DataBuffer db;
        EXPECT_FALSE(ContentCoding::decodeAscii85(sb, db, log)) << c.text;
        EXPECT_EQ(log.errors, std::string(c.error) + "\n") << c.text;
        EXPECT_EQ(dbStr(db), c.kept) << c.text;
    }
    // The largest value and the last two-character final group that still fit.
    RecordingLog log;
    StringBuffer sb("s8W-!");
    DataBuffer db;
    EXPECT_TRUE(ContentCoding::decodeAscii85(sb, db, log));
    // The digits 82, 23, 54, 12 and 0 add up to 4294967295, one below the row above that
    // overflows.
    EXPECT_EQ(hex(dbStr(db)), "FFFFFFFF");
}

TEST(Ascii85, AgreesWithPython)
{
    if (!haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    std::mt19937 rng(23);
    LogNull log;
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 255u, 4096u, 10001u}) {
        std::string data = randomBytes(rng, n);
        // Offset 4 and length 8 cover the second and third 4-byte groups, so the text contains
        // "zz". A new length of 9 to 11 must not be added to the list: the replacement would grow
        // the data to 12 bytes while n still names the old size.
        if (n > 8) data.replace(4, 8, std::string(8, '\0'));   // "z" groups inside
        std::string py = python("import sys,base64\nsys.stdout.write(base64.a85encode(sys.stdin.buffer.read()).decode())", data);
        StringBuffer sb;
        ASSERT_TRUE(ContentCoding::encodeAscii85(data.data(), (unsigned)n, sb, log));
        EXPECT_EQ(sbStr(sb), py) << n;
        DataBuffer db;
        ASSERT_TRUE(ContentCoding::decodeAscii85(sb, db, log));
        EXPECT_EQ(dbStr(db), data);
        // Python's line-wrapped Adobe form decodes too.
        std::string adobe = python("import sys,base64\nsys.stdout.write(base64.a85encode(sys.stdin.buffer.read(),wrapcol=60,adobe=True).decode())", data);
        StringBuffer sa(adobe.c_str());
        DataBuffer da;
        ASSERT_TRUE(ContentCoding::decodeAscii85(sa, da, log));
        EXPECT_EQ(dbStr(da), data);
    }
}

// ---------------------------------------------------------------- EDA

TEST(Eda, Forms)
{
    auto enc = [](const std::string &d) {
        StringBuffer sb;
        EXPECT_TRUE(ContentCoding::encodeEda(d.data(), (unsigned)d.size(), sb));
        return sbStr(sb);
    };
    auto dec = [](const std::string &t) {
        DataBuffer db;
        EXPECT_TRUE(ContentCoding::decodeEda(t.data(), (unsigned)t.size(), db));
        return dbStr(db);
    };
    // Two bytes become three base-43 digits, highest first: 65535 = 35 * 1849 + 19 * 43 + 3, so
    // "ZJ3". A single last byte takes two digits: 255 = 5 * 43 + 40, so "5.".
    EXPECT_EQ(enc("\xFF\xFF"), "ZJ3");
    EXPECT_EQ(enc("\xFF"), "5.");
    EXPECT_EQ(dec("ZJ3"), "\xFF\xFF");
    EXPECT_EQ(dec("5."), "\xFF");
    EXPECT_EQ(hex(dec("5.X")), "2AF6");   // 5 * 1849 + 40 * 43 + 33
    EXPECT_EQ(hex(dec("a")), "");   // a single final character is ignored
    // The value is 36 * 43 + 36 = 1584, too large for one byte. It is not refused; only the low 8
    // bits, 0x30, are kept.
    EXPECT_EQ(hex(dec("aa")), hex(std::string(1, (char)((36 * 43 + 36) & 0xFF))));   // lower case counts as 36
    EXPECT_EQ(hex(dec("*0")), "00");   // a character inside "(".."Z" but outside the alphabet is 0
    std::mt19937 rng(29);
    // The step of 37 makes the lengths alternate between even and odd, so both the three-character
    // and the two-character ending are tested.
    for (size_t n = 0; n < 1200; n += 37) {
        std::string d = randomBytes(rng, n);
        std::string t = enc(d);
        EXPECT_EQ(t.size(), Eda::encodedLen(n));
        EXPECT_EQ(dec(t), d);
    }
}

// ---------------------------------------------------------------- sink failures

TEST(Cores, SinkFailureIsReported)
{
    // The codec classes are called directly here, because a sink of the test's own is needed to
    // make the write fail.
    StrSink sink;
    sink.fail = true;
    std::string data(1000, 'a');
    EXPECT_FALSE(Ascii85::encode(u8(data), data.size(), sink));
    // Base58::encode reports failure by a pointer that is not null, the reverse of the other three
    // calls, which return false.
    EXPECT_NE(Base58::encode(u8(data), 50, sink), nullptr);
    EXPECT_FALSE(Base32::decode("MZXW6YTBOI======", 16, sink));
    EXPECT_FALSE(Eda::decode("ZJ3", 3, sink));
}
