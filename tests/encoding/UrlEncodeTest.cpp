// Percent-encoding under each safe set and percent-decoding, against Python's urllib.parse.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "EncTestUtil.h"
#include "encoding/UrlEncode.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// The shared signature lets one helper and one table drive all the encoders.
typedef bool (*UrlEncoder)(const unsigned char *, unsigned, StringBuffer &);

std::string enc(UrlEncoder f, const std::string &in)
{
    StringBuffer sb;
    // The length is passed explicitly, so input may contain NUL bytes, as the test over all byte
    // values does.
    EXPECT_TRUE(f(enctest::u8(in), (unsigned)in.size(), sb));
    return std::string(sb.getString(), sb.getSize());
}

std::string dec(const std::string &in)
{
    DataBuffer db;
    // Input goes in as a C string and ends at its first NUL. The result is built by size, because
    // "%00" decodes to a real NUL.
    EXPECT_TRUE(_vmUrlEncode::urlDecode(in.c_str(), db));
    return std::string((const char *)db.getData2(), db.getSize());
}

// One encoder together with the Python settings that must give the same output.
struct SafeSet {
    const char *name;
    UrlEncoder f;
    const char *pythonSafe;  // characters Python's quote must leave besides letters and digits
    bool plus;               // space as "+" (quote_plus)
};

// Python's quote always keeps "_.-~"; the sets are compared over every byte value, so the
// Python side is given exactly our safe characters and the unsafe ones of "_.-~" are
// escaped afterwards.
const SafeSet kSets[] = {
    {"rfc3986", _vmUrlEncode::urlEncodeRfc3986, "-._~,", false},
    {"oauth1", _vmUrlEncode::urlEncodeOAuth1, "-._~", false},
    {"rfc1738", _vmUrlEncode::urlEncodeRfc1738, "!$'()*+,-._", false},
    {"rfc2396", _vmUrlEncode::urlEncodeRfc2396, "-_.!~*'()", false},
    {"form", _vmUrlEncode::urlEncode3, "&=", true},
};

} // namespace

TEST(UrlEncode, DocumentedCases)
{
    EXPECT_EQ(enc(_vmUrlEncode::urlEncodeRfc3986, "a b,c/d"), "a%20b,c%2Fd");
    EXPECT_EQ(enc(_vmUrlEncode::urlEncodeRfc3986, "\xE9"), "%E9");
    EXPECT_EQ(enc(_vmUrlEncode::urlEncodeOAuth1, ","), "%2C");
    // The form encoder leaves "&" and "=" alone as field separators. A literal "+" must become
    // %2B, since a bare one stands for a space.
    EXPECT_EQ(enc(_vmUrlEncode::urlEncode3, "a b&c=d+e"), "a+b&c=d%2Be");
    EXPECT_EQ(enc(_vmUrlEncode::urlEncode3, "-._~"), "%2D%2E%5F%7E");
    EXPECT_EQ(enc(_vmUrlEncode::urlEncodeRfc1738, "+,~"), "+,%7E");
    EXPECT_EQ(enc(_vmUrlEncode::urlEncodeRfc2396, "~+,"), "~%2B%2C");
    EXPECT_EQ(enc(_vmUrlEncode::urlEncodeRfc3986, ""), "");
    StringBuffer sb;
    // A null pointer succeeds with empty output even though the length says 5.
    EXPECT_TRUE(_vmUrlEncode::urlEncodeRfc3986(nullptr, 5, sb));
    EXPECT_EQ(sb.getSize(), 0u);

    // Long input crosses the internal gathering buffer many times.
    std::string big(1000, '\x01');
    // Each input byte grows to three characters, so 1000 bytes must give 3000.
    std::string expect;
    for (int i = 0; i < 1000; ++i)
        expect += "%01";
    EXPECT_EQ(enc(_vmUrlEncode::urlEncodeRfc3986, big), expect);
}

TEST(UrlEncode, EverySafeSetAgreesWithPythonQuote)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back((char)b);
    // Adds ordinary text with a space, a slash and multi-byte UTF-8 after the single bytes.
    all += "Hello World/\xC3\xA9\xE2\x82\xAC";
    for (const SafeSet &set : kSets) {
        // The safe characters travel as hex because some sets contain an apostrophe, which would
        // end the Python string literal. The final loop escapes what quote kept against the set:
        // for "form", "_" becomes %5F. The inserted text holds none of the four characters, so
        // their order does not matter.
        std::string prog = std::string("import sys,urllib.parse as u\n"
                                       "d=sys.stdin.buffer.read()\n"
                                       "safe=bytes.fromhex('") + enctest::hex(set.pythonSafe) + "').decode()\n"
                                       "q=(u.quote_plus if " + (set.plus ? "True" : "False") + " else u.quote)(d, safe=safe)\n"
                                       "for c in '_.-~':\n"
                                       "  if c not in safe: q=q.replace(c,'%%%02X'%ord(c))\n"
                                       "sys.stdout.write(q)\n";
        int status = 0;
        std::string py = enctest::python(prog, all, &status);
        if (status != 0 || py.empty())
            VM_SKIP(package) << "python3 not usable";
        EXPECT_EQ(enc(set.f, all), py) << set.name;
    }
}

TEST(UrlDecode, RulesAndKeptPercents)
{
    EXPECT_EQ(dec("a%20b+c"), "a b c");
    // Hex digits are accepted in either case.
    EXPECT_EQ(dec("%4a%4A"), "JJ");
    EXPECT_EQ(dec("%e9%C3%A9"), "\xE9\xC3\xA9");
    // A "%" that does not start an escape is kept, never dropped with what follows.
    EXPECT_EQ(dec("100%"), "100%");
    EXPECT_EQ(dec("%4"), "%4");
    // Both digits must be hex: "%g1" fails on the first and "%1g" on the second.
    EXPECT_EQ(dec("%zz%g1%1g"), "%zz%g1%1g");
    // The first "%" is kept alone and scanning resumes at the very next character, so "%41" is
    // still decoded to "A".
    EXPECT_EQ(dec("%%41"), "%A");
    // The explicit length is needed because the expected text begins with a NUL.
    EXPECT_EQ(dec("%00x"), std::string("\0x", 2));
    DataBuffer db;
    EXPECT_TRUE(_vmUrlEncode::urlDecode(nullptr, db));
    EXPECT_EQ(db.getSize(), 0u);
    // The decoder appends.
    db.append("ab", 2);
    // "%43" is "C", added after the "ab" already in the buffer.
    _vmUrlEncode::urlDecode("%43", db);
    EXPECT_EQ(std::string((const char *)db.getData2(), db.getSize()), "abC");

    // percentDecode keeps "+" (RFC 2231 values, paths).
    DataBuffer p;
    // This form takes a length; 7 covers the whole literal.
    _vmUrlEncode::percentDecode("a+b%20c", 7, p);
    EXPECT_EQ(std::string((const char *)p.getData2(), p.getSize()), "a+b c");
}

TEST(UrlDecode, AgreesWithPythonUnquote)
{
    // A fixed seed and plain modulo give the same 300 inputs on every run.
    std::mt19937 rng(11);
    // The repeated "%" makes escapes, whole and broken, frequent. The index below leaves out the
    // terminating NUL, which would cut the input short in dec.
    const char alphabet[] = "%%%+abcXYZ019fF-_ \xC3\xA9/";
    std::string lines;
    std::vector<std::string> inputs;
    for (int i = 0; i < 300; ++i) {
        std::string s;
        int len = (int)(rng() % 12);
        for (int k = 0; k < len; ++k)
            s.push_back(alphabet[rng() % (sizeof(alphabet) - 1)]);
        inputs.push_back(s);
        // The leading "x" keeps a line for an empty input, which Python's split would otherwise
        // drop, shifting all later results. The script strips it again.
        lines += "x" + enctest::hex(s) + "\n";
    }
    int status = 0;
    // unquote_to_bytes does not touch "+", so it is turned into a space first. Doing that after
    // decoding would also change a plus that came from an escape.
    std::string py = enctest::python("import sys,urllib.parse as u\n"
                                     "for l in sys.stdin.read().split():\n"
                                     "  d=bytes.fromhex(l[1:]).replace(b'+',b' ')\n"
                                     "  print(u.unquote_to_bytes(d).hex().upper())\n",
                                     lines, &status);
    if (status != 0 || py.empty())
        VM_SKIP(package) << "python3 not usable";
    std::istringstream is(py);
    for (const std::string &in : inputs) {
        std::string expect;
        std::getline(is, expect);
        // Compared as hex, since decoded bytes need not be valid UTF-8.
        EXPECT_EQ(enctest::hex(dec(in)), expect) << in;
    }
}

TEST(UrlEncode, StringFormsReplaceInPlace)
{
    StringBuffer s("a b/\xE9");
    // The buffer is both input and output. The lone E9 byte must survive the round trip, so no
    // charset conversion takes place.
    EXPECT_TRUE(_vmUrlEncode::urlEncodeSb(s));
    EXPECT_STREQ(s.getString(), "a%20b%2F%E9");
    EXPECT_TRUE(_vmUrlEncode::urlDecodeSb(s));
    EXPECT_STREQ(s.getString(), "a b/\xE9");
    StringBuffer e;
    EXPECT_TRUE(_vmUrlEncode::urlDecodeSb(e));
    EXPECT_EQ(e.getSize(), 0u);

    DataBuffer db;
    // The length is given because the data starts with a NUL.
    db.append("\x00\xFF", 2);
    StringBuffer out;
    EXPECT_TRUE(_vmUrlEncode::urlEncode(db, out));
    EXPECT_STREQ(out.getString(), "%00%FF");

    XString x;
    x.setFromUtf8("caf\xC3\xA9 & co");
    // The charset names the bytes that get escaped: in UTF-8 "é" is C3 A9, so it gives two
    // escapes. Spaces become %20 here, not "+".
    EXPECT_TRUE(x.urlEncode("utf-8"));
    EXPECT_STREQ(x.getUtf8(), "caf%C3%A9%20%26%20co");
    EXPECT_TRUE(x.urlDecode("utf-8"));
    EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9 & co");
}
