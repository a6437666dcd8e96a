// RFC 3492 Punycode: the section 7.1 samples both ways, malformed input, and labels against
// idn2 and Python's IDNA codec.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EncTestUtil.h"
#include "encoding/Punycode.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Takes raw code points, so a test can hand the encoder values such as a lone surrogate that a
// UTF-8 string is not meant to carry. ok may be left null. The text gathered in sb is returned
// even when the encoder refuses, so callers that care must look at ok.
std::string encodeCps(const std::vector<uint32_t> &cps, bool *ok = nullptr)
{
    StringBuffer sb;
    LogNull log;
    bool r = _vmPunyCode::encodeCodePoints(cps.data(), (unsigned)cps.size(), sb, log);
    if (ok)
        *ok = r;
    return sb.getString();
}

std::vector<uint32_t> decodeCps(const std::string &text, bool *ok)
{
    // Each char is widened to one 32-bit unit on its own, with no UTF-8 decoding, so text has to
    // be plain ASCII.
    std::vector<uint32_t> in(text.begin(), text.end());
    XString out;
    LogNull log;
    *ok = _vmPunyCode::decodeCodePoints(in.data(), (unsigned)in.size(), out, log);
    std::vector<uint32_t> cps;
    // The output is read back as 32-bit units. The size is used as a count of bytes, hence the
    // division by 4 below; the copy into cps has to happen before out goes out of scope.
    const uint32_t *p = (const uint32_t *)out.getUtf32_xe();
    for (unsigned i = 0; i < out.getSizeWideChar() / 4; ++i)
        cps.push_back(p[i]);
    return cps;
}

std::string pyEnc(const std::string &utf8)
{
    XString in, out;
    in.setFromUtf8(utf8.c_str());
    LogNull log;
    // A refusal is reported as a failure but does not end the test, so an empty or partial result
    // still reaches the caller's own comparison.
    EXPECT_TRUE(_vmPunyCode::punyEncode(in, out, log)) << utf8;
    return out.getUtf8();
}

// Unlike pyEnc this asserts nothing, because tests also pass text that has to be refused. utf8 is
// overwritten in both outcomes, so nothing from an earlier call survives in it.
bool pyDec(const std::string &text, std::string &utf8)
{
    XString in, out;
    in.setFromUtf8(text.c_str());
    LogNull log;
    bool ok = _vmPunyCode::punyDecode(in, out, log);
    utf8 = out.getUtf8();
    return ok;
}

// One test vector. label only names the sample in failure messages, and cps and puny are the two
// sides of the same string, each used as input for one direction and as the expected result for
// the other.
struct Sample {
    const char *label;
    std::vector<uint32_t> cps;
    const char *puny;
};

// RFC 3492 section 7.1 (the code points as listed there, case flags applied to the ASCII ones).
const std::vector<Sample> &samples()
{
    // Built on the first call and kept until the program ends, so the references handed out by the
    // loop over samples() stay valid.
    static const std::vector<Sample> s = {
        {"(A) Arabic (Egyptian)",
         {0x0644, 0x064A, 0x0647, 0x0645, 0x0627, 0x0628, 0x062A, 0x0643, 0x0644, 0x0645, 0x0648, 0x0634, 0x0639,
          0x0631, 0x0628, 0x064A, 0x061F},
         "egbpdaj6bu4bxfgehfvwxn"},
        {"(B) Chinese (simplified)",
         {0x4ED6, 0x4EEC, 0x4E3A, 0x4EC0, 0x4E48, 0x4E0D, 0x8BF4, 0x4E2D, 0x6587},
         "ihqwcrb4cv8a8dqg056pqjye"},
        {"(C) Chinese (traditional)",
         {0x4ED6, 0x5011, 0x7232, 0x4EC0, 0x9EBD, 0x4E0D, 0x8AAA, 0x4E2D, 0x6587},
         "ihqwctvzc91f659drss3x8bo0yb"},
        {"(D) Czech",
         {0x0050, 0x0072, 0x006F, 0x010D, 0x0070, 0x0072, 0x006F, 0x0073, 0x0074, 0x011B, 0x006E, 0x0065, 0x006D,
          0x006C, 0x0075, 0x0076, 0x00ED, 0x010D, 0x0065, 0x0073, 0x006B, 0x0079},
         "Proprostnemluvesky-uyb24dma41a"},
        {"(E) Hebrew",
         {0x05DC, 0x05DE, 0x05D4, 0x05D4, 0x05DD, 0x05E4, 0x05E9, 0x05D5, 0x05D8, 0x05DC, 0x05D0, 0x05DE, 0x05D3,
          0x05D1, 0x05E8, 0x05D9, 0x05DD, 0x05E2, 0x05D1, 0x05E8, 0x05D9, 0x05EA},
         "4dbcagdahymbxekheh6e0a7fei0b"},
        {"(F) Hindi (Devanagari)",
         {0x092F, 0x0939, 0x0932, 0x094B, 0x0917, 0x0939, 0x093F, 0x0928, 0x094D, 0x0926, 0x0940, 0x0915, 0x094D,
          0x092F, 0x094B, 0x0902, 0x0928, 0x0939, 0x0940, 0x0902, 0x092C, 0x094B, 0x0932, 0x0938, 0x0915, 0x0924,
          0x0947, 0x0939, 0x0948, 0x0902},
         "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"},
        {"(G) Japanese (kanji and hiragana)",
         {0x306A, 0x305C, 0x307F, 0x3093, 0x306A, 0x65E5, 0x672C, 0x8A9E, 0x3092, 0x8A71, 0x3057, 0x3066, 0x304F,
          0x308C, 0x306A, 0x3044, 0x306E, 0x304B},
         "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
        {"(H) Korean (Hangul syllables)",
         {0xC138, 0xACC4, 0xC758, 0xBAA8, 0xB4E0, 0xC0AC, 0xB78C, 0xB4E4, 0xC774, 0xD55C, 0xAD6D, 0xC5B4, 0xB97C,
          0xC774, 0xD574, 0xD55C, 0xB2E4, 0xBA74, 0xC5BC, 0xB9C8, 0xB098, 0xC88B, 0xC744, 0xAE4C},
         "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c"},
        {"(I) Russian (Cyrillic)",
         {0x043F, 0x043E, 0x0447, 0x0435, 0x043C, 0x0443, 0x0436, 0x0435, 0x043E, 0x043D, 0x0438, 0x043D, 0x0435,
          0x0433, 0x043E, 0x0432, 0x043E, 0x0440, 0x044F, 0x0442, 0x043F, 0x043E, 0x0440, 0x0443, 0x0441, 0x0441,
          0x043A, 0x0438},
         "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
        {"(J) Spanish",
         {0x0050, 0x006F, 0x0072, 0x0071, 0x0075, 0x00E9, 0x006E, 0x006F, 0x0070, 0x0075, 0x0065, 0x0064, 0x0065,
          0x006E, 0x0073, 0x0069, 0x006D, 0x0070, 0x006C, 0x0065, 0x006D, 0x0065, 0x006E, 0x0074, 0x0065, 0x0068,
          0x0061, 0x0062, 0x006C, 0x0061, 0x0072, 0x0065, 0x006E, 0x0045, 0x0073, 0x0070, 0x0061, 0x00F1, 0x006F,
          0x006C},
         "PorqunopuedensimplementehablarenEspaol-fmd56a"},
        {"(K) Vietnamese",
         {0x0054, 0x1EA1, 0x0069, 0x0073, 0x0061, 0x006F, 0x0068, 0x1ECD, 0x006B, 0x0068, 0x00F4, 0x006E, 0x0067,
          0x0074, 0x0068, 0x1EC3, 0x0063, 0x0068, 0x1EC9, 0x006E, 0x00F3, 0x0069, 0x0074, 0x0069, 0x1EBF, 0x006E,
          0x0067, 0x0056, 0x0069, 0x1EC7, 0x0074},
         "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g"},
        {"(L) 3<nen>B<gumi><kinpachi><sensei>",
         {0x0033, 0x5E74, 0x0042, 0x7D44, 0x91D1, 0x516B, 0x5148, 0x751F},
         "3B-ww4c5e180e575a65lsy2b"},
        {"(M) <amuro><namie>-with-SUPER-MONKEYS",
         {0x5B89, 0x5BA4, 0x5948, 0x7F8E, 0x6075, 0x002D, 0x0077, 0x0069, 0x0074, 0x0068, 0x002D, 0x0053, 0x0055,
          0x0050, 0x0045, 0x0052, 0x002D, 0x004D, 0x004F, 0x004E, 0x004B, 0x0045, 0x0059, 0x0053},
         "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
        {"(N) Hello-Another-Way-<sorezore><no><basho>",
         {0x0048, 0x0065, 0x006C, 0x006C, 0x006F, 0x002D, 0x0041, 0x006E, 0x006F, 0x0074, 0x0068, 0x0065, 0x0072,
          0x002D, 0x0057, 0x0061, 0x0079, 0x002D, 0x305D, 0x308C, 0x305E, 0x308C, 0x306E, 0x5834, 0x6240},
         "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
        {"(O) <hitotsu><yane><no><shita>2", {0x3072, 0x3068, 0x3064, 0x5C4B, 0x6839, 0x306E, 0x4E0B, 0x0032},
         "2-u9tlzr9756bt3uc0v"},
        {"(P) Maji<de>Koi<suru>5<byou><mae>",
         {0x004D, 0x0061, 0x006A, 0x0069, 0x3067, 0x004B, 0x006F, 0x0069, 0x3059, 0x308B, 0x0035, 0x79D2, 0x524D},
         "MajiKoi5-783gue6qz075azm5e"},
        {"(Q) <pafii>de<runba>", {0x30D1, 0x30D5, 0x30A3, 0x30FC, 0x0064, 0x0065, 0x30EB, 0x30F3, 0x30D0},
         "de-jg4avhby1noc0d"},
        {"(R) <sono><supiido><de>", {0x305D, 0x306E, 0x30B9, 0x30D4, 0x30FC, 0x30C9, 0x3067}, "d9juau41awczczp"},
        {"(S) -> $1.00 <-",
         {0x002D, 0x003E, 0x0020, 0x0024, 0x0031, 0x002E, 0x0030, 0x0030, 0x0020, 0x003C, 0x002D},
         "-> $1.00 <--"},
    };
    return s;
}

} // namespace

TEST(Punycode, Rfc3492SamplesBothWays)
{
    for (const Sample &s : samples()) {
        bool ok = false;
        std::string enc = encodeCps(s.cps, &ok);
        EXPECT_TRUE(ok) << s.label;
        // The RFC writes the digits of some samples in upper case; ours are lower case.
        std::string expect = s.puny;
        // Only the part after the last hyphen holds digits. Sample (M) has hyphens in its literal
        // text too, so searching from the front would lower the case of "SUPER-MONKEYS". With no
        // hyphen the whole string is digits, and in (S) the last hyphen ends the string, so
        // nothing is changed.
        size_t delim = expect.rfind('-');
        for (size_t i = (delim == std::string::npos ? 0 : delim + 1); i < expect.size(); ++i)
            expect[i] = (char)tolower((unsigned char)expect[i]);
        EXPECT_EQ(enc, expect) << s.label;
        // The decoder gets the listed text and not enc, so a mistake the two directions share
        // cannot cancel itself out.
        std::vector<uint32_t> back = decodeCps(s.puny, &ok);
        EXPECT_TRUE(ok) << s.label;
        EXPECT_EQ(back, s.cps) << s.label;
    }
}

TEST(Punycode, DocumentedLabels)
{
    // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
    // and the "c" of "cher" is one. The digits follow from delta = (0xFC - 128) * 6 + 1 = 745: 745
    // gives 1 + 744 % 35 = 10, "k", and leaves 21; 21 gives "v" and leaves 0, which is "a".
    EXPECT_EQ(pyEnc("b\xC3\xBC" "cher"), "bcher-kva");
    EXPECT_EQ(pyEnc("m\xC3\xBCnchen"), "mnchen-3ya");
    // With no basic characters there is no delimiter either. The delta is 0xFC - 128 = 124: 1 +
    // 123 % 35 = 19 is "t", the remaining 3 is "d", and the final 0 is "a".
    EXPECT_EQ(pyEnc("\xC3\xBC"), "tda");
    EXPECT_EQ(pyEnc("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), "wgv71a119e");
    EXPECT_EQ(pyEnc("B\xC3\xBC" "cher"), "Bcher-kva");
    // Text that is all ASCII still gets its delimiter. Without it the decoder would take "abc" for
    // digits. Empty text is the exception and stays empty.
    EXPECT_EQ(pyEnc("abc"), "abc-");
    EXPECT_EQ(pyEnc(""), "");
    // The code point goes in whole, not as two UTF-16 surrogates: 0x1F600 - 128 = 128384 gives the
    // digit values 4, 28, 34 and 7, written "e", "2", "8" and "h".
    EXPECT_EQ(pyEnc("\xF0\x9F\x98\x80"), "e28h");  // beyond the BMP

    std::string u;
    EXPECT_TRUE(pyDec("bcher-kva", u));
    EXPECT_EQ(u, "b\xC3\xBC" "cher");
    // Digits are read in either case, while the literal part keeps the case it has. The case of
    // the digits does not carry over to the decoded letter, so the u umlaut stays small.
    EXPECT_TRUE(pyDec("BCHER-KVA", u));
    EXPECT_EQ(u, "B\xC3\xBC" "CHER");
    EXPECT_TRUE(pyDec("wgv71a119e", u));
    EXPECT_EQ(u, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
    EXPECT_TRUE(pyDec("abc-", u));
    EXPECT_EQ(u, "abc");
    // Empty input is a success with empty output, not an error.
    EXPECT_TRUE(pyDec("", u));
    EXPECT_EQ(u, "");

    // The decoder appends to what the output holds.
    XString in, out;
    out.setFromUtf8("xn--");
    in.setFromUtf8("tda");
    LogNull log;
    EXPECT_TRUE(_vmPunyCode::punyDecode(in, out, log));
    EXPECT_STREQ(out.getUtf8(), "xn--\xC3\xBC");
}

TEST(Punycode, MalformedInputFailsWithNothingAppended)
{
    // In "a-b" the digit "b" is worth 1, which is not below the first threshold of 1, so the
    // number would need another digit. A "9" is worth 35, above the highest threshold of 26, so a
    // run of them never ends a number and its value only grows.
    const char *bad[] = {
        "-",            // the delimiter alone: no digits, "-" is none
        "ab!c",         // no digit
        "abc-d!e",
        "a-b",          // "b" alone runs past the end of the number
        "zzzzzzzzzzz",  // overflow
        "99999999999999999999",
        "\xC3\xA9-tda",       // a non-basic code point before the delimiter (RFC 3492 6.2)
        "ab\xE2\x82\xAC-cd-e", // one before the first of two delimiters
        "\xF0\x9F\x98\x80-",  // only a non-basic code point and the delimiter
    };
    for (const char *b : bad) {
        XString in, out;
        // The output starts with text of its own, so a decoder that copies the literal part before
        // it has checked the digits is caught: "abc-d!e" must not leave "keepabc" behind.
        out.setFromUtf8("keep");
        in.setFromUtf8(b);
        LogBase log;
        EXPECT_FALSE(_vmPunyCode::punyDecode(in, out, log)) << b;
        EXPECT_STREQ(out.getUtf8(), "keep") << b;
    }
}

TEST(Punycode, DecodedValuesMustBeUnicodeCharacters)
{
    // Encodings of a surrogate and of a value beyond U+10FFFF, made with the RFC's arithmetic
    // (the encoder refuses such input itself).
    std::vector<uint32_t> surrogate = {0xD800};
    // 0x110000 is the first value past the end of Unicode.
    std::vector<uint32_t> tooBig = {0x110000};
    bool ok = true;
    encodeCps(surrogate, &ok);
    EXPECT_FALSE(ok);
    encodeCps(tooBig, &ok);
    EXPECT_FALSE(ok);
    // "-" then the digits of delta = (0xD800 - 128): computed by the RFC's loop.
    int status = 0;
    // The script has no range check, so it writes well-formed Punycode for values that are no
    // characters, and the decoder has to refuse them by value and not by syntax. For a single code
    // point the text is just the digits of its distance from 128, 55296 - 128 = 55168 for 0xD800,
    // with no delimiter in front.
    std::string py = enctest::python(
        "import sys\n"
        "def enc(cps):\n"
        "  base,tmin,tmax,skew,damp=36,1,26,38,700\n"
        "  n,delta,bias,h=128,0,72,0\n"
        "  out=''\n"
        "  def adapt(d,num,first):\n"
        "    d=d//damp if first else d//2\n"
        "    d+=d//num; k=0\n"
        "    while d>((base-tmin)*tmax)//2: d//=base-tmin; k+=base\n"
        "    return k+(base-tmin+1)*d//(d+skew)\n"
        "  def dig(d): return chr(97+d) if d<26 else chr(22+d)\n"
        "  while h<len(cps):\n"
        "    m=min(c for c in cps if c>=n); delta+=(m-n)*(h+1); n=m\n"
        "    for c in cps:\n"
        "      if c<n: delta+=1\n"
        "      if c==n:\n"
        "        q=delta; k=base\n"
        "        while True:\n"
        "          t=tmin if k<=bias else tmax if k>=bias+tmax else k-bias\n"
        "          if q<t: break\n"
        "          out+=dig(t+(q-t)%(base-t)); q=(q-t)//(base-t); k+=base\n"
        "        out+=dig(q); bias=adapt(delta,h+1,h==0); delta=0; h+=1\n"
        "    delta+=1; n+=1\n"
        "  return out\n"
        "print(enc([0xD800])); print(enc([0xDFFF])); print(enc([0x110000])); print(enc([0x10FFFF]))\n",
        "", &status);
    // The encoder checks above have already run by now; a machine without Python gives up only the
    // decoder half.
    if (status != 0 || py.empty())
        VM_SKIP(package) << "python3 not usable";
    // The script prints one text per line, and Punycode digits contain no blanks, so >> picks up
    // exactly one text at a time in the order of the print calls.
    std::istringstream is(py);
    std::string s1, s2, s3, s4;
    is >> s1 >> s2 >> s3 >> s4;
    std::string u;
    EXPECT_FALSE(pyDec(s1, u)) << s1;
    EXPECT_FALSE(pyDec(s2, u)) << s2;
    EXPECT_FALSE(pyDec(s3, u)) << s3;
    // The last valid code point has to pass, which together with the refusal of 0x110000 pins the
    // upper limit from both sides.
    EXPECT_TRUE(pyDec(s4, u)) << s4;
    EXPECT_EQ(u, "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(encodeCps({0x10FFFF}), s4);
}

// Labels of domain names, lower case and in NFC (so that no mapping step of IDNA changes
// them), against GNU idn2 and Python's IDNA codec, both of which add the "xn--" prefix.
TEST(Punycode, LabelsAgreeWithIdn2AndPythonIdna)
{
    // Each label has at least one non-ASCII character. The comparison relies on this, since IDNA
    // leaves a pure ASCII label without the prefix while the loop below puts "xn--" in front of
    // every result.
    const char *labels[] = {
        "b\xC3\xBC" "cher", "m\xC3\xBCnchen", "k\xC3\xB6ln", "\xC3\xA9t\xC3\xA9",
        "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80", "\xE4\xBE\x8B\xE5\xAD\x90",
        "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84", "\xED\x95\x9C\xEA\xB5\xAD",
        "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", "caf\xC3\xA9-bar", "z\xC3\xBCrich2",
    };
    // One label per line in a single run of each tool. The labels must contain no white space,
    // because the Python script splits its input at blanks as well as at line ends.
    std::string input;
    for (const char *l : labels)
        input += std::string(l) + "\n";

    int status = 0;
    std::string py = enctest::python("import sys\n"
                                     "for l in sys.stdin.buffer.read().decode().split():\n"
                                     "  print(l.encode('idna').decode())\n",
                                     input, &status);
    // This has to be settled before idn2 runs, because that call writes to the same status
    // variable.
    bool havePy = status == 0 && !py.empty();
    std::string idn;
    bool haveIdn2 = enctest::haveTool("/usr/bin/idn2");
    if (haveIdn2)
        idn = enctest::runWithInput("/usr/bin/idn2 --quiet", input, &status);
    // haveIdn2 is tested first, so when the tool is missing the status still left from the Python
    // run does not count.
    haveIdn2 = haveIdn2 && status == 0 && !idn.empty();
    if (!havePy && !haveIdn2)
        VM_SKIP(package) << "neither python3 nor idn2 usable";

    // Both streams move on by one line per label and so stay in step with the loop. A label that a
    // tool left out would shift every later comparison.
    std::istringstream pyIn(py), idnIn(idn);
    for (const char *l : labels) {
        std::string ours = "xn--" + pyEnc(l);
        std::string back;
        // The decoder takes bare Punycode, so the four characters of "xn--" are cut off first.
        EXPECT_TRUE(pyDec(ours.substr(4), back));
        EXPECT_EQ(back, l);
        if (havePy) {
            std::string p;
            std::getline(pyIn, p);
            EXPECT_EQ(ours, p) << "python idna: " << l;
        }
        if (haveIdn2) {
            std::string p;
            std::getline(idnIn, p);
            EXPECT_EQ(ours, p) << "idn2: " << l;
        }
    }
}

TEST(Punycode, RandomCodePointsRoundTrip)
{
    // The fixed seed gives the same 300 strings on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint32_t> cps;
        int len = 1 + (int)(rng() % 40);
        for (int i = 0; i < len; ++i) {
            uint32_t c;
            // The four ranges call for short and long deltas in one string: 0x21 to 0x7E (the
            // hyphen included, so literal text may hold the delimiter), 0xA0 to 0x79F, 0x3000 to
            // 0x8FFF, and 0x10000 to 0x10FFEF.
            switch (rng() % 4) {
            case 0: c = 0x21 + rng() % 0x5E; break;
            case 1: c = 0xA0 + rng() % 0x700; break;
            case 2: c = 0x3000 + rng() % 0x6000; break;
            default: c = 0x10000 + rng() % 0xFFFF0; break;
            }
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0x4E00;
            cps.push_back(c);
        }
        bool ok = false;
        std::string enc = encodeCps(cps, &ok);
        ASSERT_TRUE(ok);
        std::vector<uint32_t> back = decodeCps(enc, &ok);
        ASSERT_TRUE(ok) << enc;
        EXPECT_EQ(back, cps) << enc;
    }
}

// Python's punycode codec refuses a non-ASCII code point before the last delimiter too; both
// accept the same text once it is ASCII.
TEST(Punycode, NonBasicBeforeTheDelimiterFailsAsInPython)
{
    if (!enctest::haveTool(enctest::kPython))
        VM_SKIP(package) << "python3 missing";
    // The first three have a non-ASCII character before the last hyphen and must fail. In the
    // second of them it stands before the first of two hyphens. The last two are their ASCII
    // counterparts and must decode.
    const char *texts[] = {"\xC3\xA9-tda", "caf\xC3\xA9-x-tda", "\xE2\x82\xAC-", "ab-tda", "e-tda"};
    for (const char *t : texts) {
        int status = 0;
        std::string py = enctest::python(
            "import sys\n"
            "try:\n"
            "    sys.stdout.buffer.write(b'ok:' + sys.stdin.buffer.read().decode('punycode').encode('utf-8'))\n"
            "except UnicodeError:\n"
            "    sys.stdout.buffer.write(b'fail')\n",
            t, &status);
        // The script catches the codec's refusal and still ends with status 0, so any other status
        // means that Python itself did not run properly.
        ASSERT_EQ(0, status);
        XString in, out;
        in.setFromUtf8(t);
        LogNull log;
        bool ok = _vmPunyCode::punyDecode(in, out, log);
        // The "ok:" prefix keeps a decoded text apart from the word "fail", whatever the text is.
        EXPECT_EQ(py != "fail", ok) << t;
        if (ok) {
            EXPECT_EQ(py, std::string("ok:") + out.getUtf8()) << t;
        }
    }
}
