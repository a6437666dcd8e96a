// Quoted-printable bodies, the DKIM form and RFC 2047 encoded words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "common/TestTools.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/Logger.h"
#include "foundation/XString.h"
#include "system/DataOutput.h"
#include "system/IoParams.h"
#include "system/OutputDataBuffer.h"
#include "encoding/EncTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {
// The line length counts the "=" of a soft break. The default of 76 is the limit RFC 2045 sets for
// quoted-printable lines.
std::string qp(const std::string &in, unsigned lineLen = 76)
{
    ContentCoding cc;
    cc.setLineLength(lineLen);
    StringBuffer sb;
    EXPECT_TRUE(cc.encodeQuotedPrintable(in.data(), (unsigned)in.size(), sb));
    return std::string(sb.getString(), sb.getSize());
}
std::string unqp(const std::string &in, bool entities = false)
{
    ContentCoding cc;
    cc.setQpEntityFlag(entities);
    DataBuffer db;
    // The return value is left alone on purpose of the empty case: for empty input the decoder
    // answers false, and here that simply becomes an empty string.
    cc.decodeQuotedPrintable(in.data(), (unsigned)in.size(), db);
    return std::string((const char *)db.getData2(), db.getSize());
}

// Runs /usr/bin/python3 with a script on stdin-free argv; returns stdout (bytes).
std::string python(const std::string &script, const std::string &inputFile)
{
    std::string out;
    // The script goes between single quotes on a shell command line, so it must not contain a
    // single quote itself; the scripts below use double quotes throughout. The file name reaches
    // it as sys.argv[1].
    int rc = testcommon::runTool("/usr/bin/python3 -c '" + script + "' " + inputFile, nullptr, out);
    // Trouble is returned as a marker text instead of an error, and there are two of them. A
    // caller has to compare with both before it uses the result as data.
    if (rc == -1)
        return "<no python>";
    return WEXITSTATUS(rc) == 0 ? out : "<python failed>";
}
std::string tempFileWith(const std::string &bytes)
{
    // mkstemp overwrites the six X's in this array with the name it chose, so it has to be a
    // writable array and not a pointer to a literal. The caller removes the file.
    char path[] = "/tmp/vmqpXXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
        // After a short write the path is emptied, so that no caller compares against a file
        // holding only part of the bytes.
        if (write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
            path[0] = 0;
        close(fd);
    }
    return path;
}
} // namespace

TEST(QuotedPrintable, EncodingRules)
{
    // A blank is escaped only at the end of a line or of the text, where decoders drop it. "From"
    // needs both the line start and the following blank to be escaped. 75 characters fill a line
    // of 76 together with the "=", and the break is written even when nothing follows. After 74
    // characters an escape of three no longer fits, so the break comes first.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a b", "a b"},
        {"end ", "end=20"},
        {"tab\t", "tab=09"},
        {"x \r\ny", "x=20\r\ny"},
        {"lone\rcr", "lone=0Dcr"},
        {"a=b", "a=3Db"},
        {".dot", "=2Edot"},
        {"x\r\n.y\r\nFrom me", "x\r\n=2Ey\r\n=46rom me"},
        {"From", "From"},
        {"Fromage", "Fromage"},
        {std::string(75, 'A'), std::string(75, 'A') + "=\r\n"},
        {std::string(80, 'A'), std::string(75, 'A') + "=\r\n" + std::string(5, 'A')},
        {std::string(74, 'a') + "\xE9\xE9", std::string(74, 'a') + "=\r\n=E9=E9"},
        {"caf\xC3\xA9", "caf=C3=A9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qp(c.in), c.out) << c.in;
}

TEST(QuotedPrintable, DecodingRules)
{
    // A bare line feed becomes CR LF, blanks before a line end are dropped, and an "=" without two
    // hex digits stays as it is. Eight digits that start with FFFFFF stand for the single byte of
    // the last two, so "=FFFFFFE9" gives one byte and not 0xFF followed by text.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ab=\r\ncd", "abcd"},
        {"line1\nline2", "line1\r\nline2"},
        {"trailing   \r\nnext", "trailing\r\nnext"},
        {"=ZZ and =4", "=ZZ and =4"},
        {"=FFFFFFE9", "\xE9"},
        {"=e9=E9", "\xE9\xE9"},
        {"=3D", "="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unqp(c.in), c.out) << c.in;
    // With the flag on, "=" with six hex digits and ";" is read as one character and written as a
    // decimal entity: 0xE9 is 233.
    EXPECT_EQ(unqp("=0000E9; x", true), "&#233; x");
    // With the flag off the same text is "=00" followed by plain "00E9;". The literal is split so
    // that the octal escape does not take in the zeros, and the length 6 is given because the
    // string starts with a NUL.
    EXPECT_EQ(unqp("=0000E9;", false), std::string("\0" "00E9;", 6));
    ContentCoding cc;
    DataBuffer db;
    // Empty input is reported as false, unlike the output form of the encoder, which accepts it.
    EXPECT_FALSE(cc.decodeQuotedPrintable("", 0, db));
}

TEST(QuotedPrintable, PythonDecodesOurOutputAndWeDecodeItsOutput)
{
    std::mt19937 rng(7);
    std::string data;
    for (int i = 0; i < 20000; ++i) {
        int r = rng() % 10;
        // Of ten draws, six give a printable character, two give any byte, and one each gives a
        // blank and a tab, so that blanks often meet the line ends added below.
        data.push_back(r < 6 ? (char)(' ' + rng() % 95) : r < 8 ? (char)(rng() % 256) : r == 8 ? ' ' : '\t');
        if (rng() % 60 == 0) {
            data += "\r\n";
        }
    }
    std::string ours = qp(data);
    // Counts the characters between line ends, the "=" of a soft break included. Only CR resets
    // the count, which is enough because the encoder escapes a CR that does not belong to a line
    // end.
    for (size_t i = 0, col = 0; i < ours.size(); ++i) {
        if (ours[i] == '\r') {
            col = 0;
            continue;
        }
        if (ours[i] != '\n') {
            EXPECT_LE(++col, 76u) << "line too long at " << i;
        }
    }
    std::string f = tempFileWith(ours);
    std::string py = python("import sys,quopri;sys.stdout.buffer.write(quopri.decodestring(open(sys.argv[1],\"rb\").read()))", f);
    unlink(f.c_str());
    if (py == "<no python>" || py == "<python failed>")
        VM_SKIP(package) << "python3 not usable";
    // Compared as a bool, so that a mismatch does not print 20000 bytes of binary data.
    EXPECT_TRUE(py == data) << "python's decoding of our quoted-printable differs";

    // Python writes its own line ends as a bare LF, and our decoder turns an LF into CR LF. With
    // all breaks taken out of the data beforehand, only the final one of Python's text is left to
    // remove.
    std::string noBreaks;
    for (char c : data)
        if (c != '\r' && c != '\n')
            noBreaks.push_back(c);
    std::string f2 = tempFileWith(noBreaks);
    std::string pyQp = python("import sys,quopri;sys.stdout.buffer.write(quopri.encodestring(open(sys.argv[1],\"rb\").read()))", f2);
    unlink(f2.c_str());
    std::string back = unqp(pyQp);
    // Python ends its text with a line feed, which becomes CR LF here.
    if (back.size() >= 2 && back.compare(back.size() - 2, 2, "\r\n") == 0)
        back.resize(back.size() - 2);
    EXPECT_TRUE(back == noBreaks) << "our decoding of python's quoted-printable differs";
}

TEST(QuotedPrintable, DkimForm)
{
    ContentCoding cc;
    StringBuffer sb;
    // The DKIM form escapes the blank, the semicolon, and CR and LF as well, all of which the body
    // form would leave alone here. The result can therefore stand as one value in a tag list
    // separated by semicolons.
    std::string in = "a b;c=d\r\n";
    cc.encodeDkimQuotedPrintable(in.data(), (unsigned)in.size(), sb);
    EXPECT_STREQ(sb.getString(), "a=20b=3Bc=3Dd=0D=0A");
    DataBuffer db;
    ContentCoding::decodeDkimQuotedPrintable(sb.getString(), sb.getSize(), db);
    EXPECT_EQ(std::string((const char *)db.getData2(), db.getSize()), in);
}

TEST(EncodedWords, QForm)
{
    ContentCoding cc;
    unsigned n = 0;
    // The caller owns the returned array and frees it with delete[]. A blank is written as "_", so
    // a real underscore has to become "=5F", and "?" is escaped because it would end the encoded
    // word. The comma passes unchanged in this call.
    char *q = cc.Q_Encode("a b?c,d=_", 9, &n);
    EXPECT_STREQ(q, "a_b=3Fc,d=3D=5F");
    delete[] q;
    cc.setUseCommaEscape(true);
    q = cc.Q_EncodeCommaToo("c,d", 3, &n);
    EXPECT_STREQ(q, "c=2Cd");
    delete[] q;
    // A length of 0 makes the decoder take the text up to its terminator. The "?" followed by the
    // byte 1 disappears from the result, lower-case hex digits are accepted, and the incomplete
    // "=4" at the end is kept as text.
    q = ContentCoding::Q_Decode("a_b=3f=e9?\x01z=4", 0, &n);
    EXPECT_EQ(std::string(q, n), "a b?\xE9z=4");
    delete[] q;
}

TEST(EncodedWords, DecodeWordsAndTheBlanksBetweenThem)
{
    StringBuffer h("=?utf-8?Q?caf=C3=A9?= =?ISO-8859-1?B?6Q==?=");
    DataBuffer raw;
    // The raw form joins the bytes of the words without converting them, so the result mixes UTF-8
    // (C3 A9) with ISO-8859-1 (E9). The blank between the two words is dropped.
    ContentCoding::QB_Decode(h, raw);
    EXPECT_EQ(std::string((const char *)raw.getData2(), raw.getSize()), "caf\xC3\xA9\xE9");

    LogNull log;
    // Decoding to UTF-8 replaces the content of the string it is given, so it works on a copy.
    // Here the E9 of the second word is converted from its own charset and becomes C3 A9.
    StringBuffer u(h);
    ContentCoding::QB_DecodeToUtf8(u, log);
    EXPECT_STREQ(u.getString(), "caf\xC3\xA9\xC3\xA9");

    StringBuffer mixed("x =?utf-8?Q?y?= z");
    DataBuffer raw2;
    // The two forms differ for a blank between a word and plain text that follows: the raw form
    // drops it and gives "x yz", while the UTF-8 form below keeps it.
    ContentCoding::QB_Decode(mixed, raw2);
    EXPECT_EQ(std::string((const char *)raw2.getData2(), raw2.getSize()), "x yz");
    StringBuffer mixedU("x =?utf-8?Q?y?= z");
    ContentCoding::QB_DecodeToUtf8(mixedU, log);
    EXPECT_STREQ(mixedU.getString(), "x y z");

    // A word that never ends is dropped up to the end of the text, and what stands before it is
    // kept.
    StringBuffer cut("ok =?utf-8?Q?never");
    ContentCoding::QB_DecodeToUtf8(cut, log);
    EXPECT_STREQ(cut.getString(), "ok ");
}

TEST(EncodedWords, AgreeWithPythonsHeaderDecoder)
{
    ContentCoding cc;
    std::string value = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xE2\x82\xAC 100 \xF0\x9F\x98\x80 ";
    // Doubling three times makes eight copies of the sentence.
    for (int i = 0; i < 3; ++i)
        value += value;  // well over 60 bytes: folded
    for (bool bForm : {true, false}) {
        StringBuffer words;
        LogNull log;
        if (bForm)
            cc.bEncodeForMimeField(value.data(), (unsigned)value.size(), true, 65001, "utf-8", words, log);
        else
            cc.qEncodeForMimeField(value.data(), (unsigned)value.size(), true, 65001, "utf-8", words);
        // Makes sure the value really was folded; otherwise the rest of the loop would not test
        // how words are joined.
        EXPECT_NE(std::string(words.getString()).find("\r\n "), std::string::npos);
        std::string f = tempFileWith(words.getString());
        std::string py = python("import sys;from email.header import decode_header,make_header;"
                                "sys.stdout.buffer.write(str(make_header(decode_header(open(sys.argv[1]).read()))).encode())",
                                f);
        unlink(f.c_str());
        if (py == "<no python>" || py == "<python failed>")
            VM_SKIP(package) << "python3 not usable";
        EXPECT_EQ(py, value) << (bForm ? "B" : "Q") << " words: " << words.getString();
        // A header reader unfolds the field before decoding its words.
        std::string unfolded = words.getString();
        // Only the CR LF is removed and the blank after it stays, so the decoder still has to drop
        // white space between adjacent words.
        for (size_t at; (at = unfolded.find("\r\n")) != std::string::npos;)
            unfolded.erase(at, 2);
        StringBuffer back(unfolded.c_str());
        ContentCoding::QB_DecodeToUtf8(back, log);
        EXPECT_EQ(std::string(back.getString()), value);
    }

    // Values that need no encoding are kept by the B form.
    StringBuffer plain;
    LogNull log;
    cc.bEncodeForMimeField("plain text", 10, true, 65001, "utf-8", plain, log);
    EXPECT_STREQ(plain.getString(), "plain text");
}

TEST(EncodedWords, StringAndXStringDecoders)
{
    LogNull log;
    StringBuffer sb("Re: =?iso-8859-1?q?caf=E9?= and =?UTF-8?B?w6k=?=");
    // Decodes in place: each word is converted from its own charset, and the plain text around the
    // words, including " and ", is kept.
    EXPECT_TRUE(sb.qbDecode(log));
    EXPECT_STREQ(sb.getString(), "Re: caf\xC3\xA9 and \xC3\xA9");
    StringBuffer plain("no words? here");
    // A "?" alone does not start a word, so the text must come through untouched.
    plain.qbDecode(log);
    EXPECT_STREQ(plain.getString(), "no words? here");

    XString x;
    x.setFromUtf8("=?utf-8?Q?a_b?=");
    EXPECT_TRUE(x.qbDecode());
    EXPECT_STREQ(x.getUtf8(), "a b");
    XString q;
    q.setFromUtf8("caf=C3=A9");
    EXPECT_TRUE(q.qpDecode("utf-8"));
    EXPECT_STREQ(q.getUtf8(), "caf\xC3\xA9");
}

namespace {
// Inputs built from the bytes that trouble quoted-printable: "=", hex digits (both cases),
// "F" runs, blanks, CR and LF alone and paired, NUL, ";", 0xFF, "." and "From " at line starts.
std::string adversarialQpInput(std::mt19937 &rng)
{
    // The entry at index 21 is a NUL. As a C string it is empty and += would add nothing, so the
    // loop below singles out that index; adding or moving entries before it means changing the 21
    // as well.
    static const char *const kPieces[] = {"=",  "F",    "FF",  "FFFF", "f",   "0",     "00",  "A",  "E9", "3D",
                                          " ",  "\t",   "  ",  "\r",   "\n",  "\r\n",  ";",   ".",  "From ", "x",
                                          "\xFF", "\x00", "=0", "=FF", "=\r\n", " \r\n", "\t\r\n", "0000E9;"};
    const size_t count = sizeof(kPieces) / sizeof(kPieces[0]);
    std::string s;
    size_t pieces = 1 + rng() % 60;
    if (rng() % 8 == 0)
        pieces += 200;  // long lines
    for (size_t i = 0; i < pieces; ++i) {
        // Three of the count + 3 possible values lie beyond the table and give a random byte
        // instead, so values that no piece contains turn up too.
        unsigned k = rng() % (count + 3);
        if (k >= count)
            s.push_back((char)(rng() & 0xFF));
        else if (k == 21)
            s.push_back('\0');
        else
            s += kPieces[k];
    }
    return s;
}

// Puts 8 hex digits of length before each item, so "abc" becomes "00000003abc". Items may hold any
// byte, line ends and NUL included, and thousands of them go through a single run of Python.
std::string lengthPrefixed(const std::vector<std::string> &items)
{
    std::string out;
    char head[16];
    for (const auto &s : items) {
        snprintf(head, sizeof(head), "%08x", (unsigned)s.size());
        out += head;
        out += s;
    }
    return out;
}

// The inverse of lengthPrefixed. It stops when fewer than 8 bytes remain, and an item cut off at
// the end comes back shorter, so callers compare the number of items before the contents.
std::vector<std::string> splitLengthPrefixed(const std::string &all)
{
    std::vector<std::string> items;
    size_t at = 0;
    while (at + 8 <= all.size()) {
        size_t n = strtoul(all.substr(at, 8).c_str(), nullptr, 16);
        at += 8;
        items.push_back(all.substr(at, n));
        at += n;
    }
    return items;
}
} // namespace

// Adversarial bodies at several line lengths: Python's decoder and ours must both give back
// the input exactly, and no line may pass the line length.
TEST(QuotedPrintable, AdversarialInputsDecodeBackExactly)
{
    std::mt19937 rng(2047);
    std::vector<std::string> inputs, encoded;
    // The small lengths put a soft break near almost every escape, which is where the wrapping
    // rules meet the rules for blanks and line starts.
    const unsigned kLengths[] = {10, 11, 13, 76};
    for (int i = 0; i < 3000; ++i) {
        std::string in = adversarialQpInput(rng);
        unsigned L = kLengths[i % 4];
        std::string enc = qp(in, L);
        size_t col = 0;
        for (size_t k = 0; k < enc.size(); ++k) {
            // A CR LF pair ends a line. Every other byte counts towards the length, and a CR or LF
            // found alone means that the encoder let a raw one through.
            if (enc[k] == '\r' && k + 1 < enc.size() && enc[k + 1] == '\n') {
                col = 0;
                ++k;
                continue;
            }
            ASSERT_LE(++col, (size_t)L) << "line too long in " << enctest::hex(enc);
            ASSERT_TRUE(enc[k] != '\r' && enc[k] != '\n') << "bare line break in " << enctest::hex(enc);
        }
        EXPECT_EQ(enctest::hex(unqp(enc)), enctest::hex(in)) << "ours, L=" << L << " text " << enc;
        // With entities on, a NUL followed by "00E9;" must not turn into an entity. The encoder
        // prevents this by escaping the next digit too, giving "=00=300E9;".
        EXPECT_EQ(enctest::hex(unqp(enc, true)), enctest::hex(in)) << "ours with entities, L=" << L << " text " << enc;
        inputs.push_back(in);
        encoded.push_back(enc);
    }
    if (!enctest::haveTool(enctest::kPython))
        VM_SKIP(package) << "python3 missing";
    int status = 0;
    std::string all = enctest::python(
        "import sys,quopri\n"
        "d=sys.stdin.buffer.read();o=sys.stdout.buffer;i=0\n"
        "while i+8<=len(d):\n"
        "  n=int(d[i:i+8],16);r=quopri.decodestring(d[i+8:i+8+n]);i+=8+n\n"
        "  o.write(b'%08x'%len(r)+r)\n",
        lengthPrefixed(encoded), &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> decoded = splitLengthPrefixed(all);
    // Checked before the loop, which indexes both lists with the same i.
    ASSERT_EQ(decoded.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(enctest::hex(decoded[i]), enctest::hex(inputs[i])) << "python, text " << encoded[i];
}

// The DKIM form breaks long lines with "=" CR LF; its decoder joins them again. Python's
// quoted-printable body decoder reads our DKIM text the same way.
TEST(QuotedPrintable, DkimSoftBreaksRoundTrip)
{
    std::mt19937 rng(6376);
    std::vector<std::string> inputs, encoded;
    for (int i = 0; i < 300; ++i) {
        // Odd rounds use random bytes, from none up to 299, and even rounds the troublesome
        // pieces.
        std::string in = i % 2 ? enctest::randomBytes(rng, rng() % 300) : adversarialQpInput(rng);
        ContentCoding cc;
        // Every third round takes a short line of 10 to 16 characters, the others 76.
        cc.setLineLength(i % 3 ? 76 : 10 + i % 7);
        StringBuffer sb;
        ASSERT_TRUE(cc.encodeDkimQuotedPrintable(in.data(), (unsigned)in.size(), sb));
        std::string enc(sb.getString(), sb.getSize());
        DataBuffer db;
        ASSERT_TRUE(ContentCoding::decodeDkimQuotedPrintable(enc.data(), (unsigned)enc.size(), db));
        EXPECT_EQ(enctest::hex(std::string((const char *)db.getData2(), db.getSize())), enctest::hex(in)) << enc;
        inputs.push_back(in);
        encoded.push_back(enc);
    }
    // Blanks between the "=" and the line end belong to the soft break, and a bare LF ends it as
    // well. A soft break may be the last thing in the text. An "=" that is followed by neither a
    // line end nor two hex digits is kept as text.
    struct Case {
        const char *in, *out;
    } cases[] = {{"ab=\r\ncd", "abcd"}, {"ab= \t\r\ncd", "abcd"}, {"ab=\ncd", "abcd"}, {"a=3D=\r\n", "a="},
                 {"a=\r\n=3Db", "a=b"},  {"a=", "a="},            {"a=4", "a=4"},     {"a=zz", "a=zz"}};
    for (const auto &c : cases) {
        DataBuffer db;
        ContentCoding::decodeDkimQuotedPrintable(c.in, (unsigned)strlen(c.in), db);
        EXPECT_EQ(std::string((const char *)db.getData2(), db.getSize()), c.out) << c.in;
    }
    if (!enctest::haveTool(enctest::kPython))
        VM_SKIP(package) << "python3 missing";
    int status = 0;
    // quoprimime gives back a string with one character per byte, so encoding it as latin-1
    // restores the bytes.
    std::string all = enctest::python(
        "import sys\nfrom email import quoprimime\n"
        "d=sys.stdin.buffer.read();o=sys.stdout.buffer;i=0\n"
        "while i+8<=len(d):\n"
        "  n=int(d[i:i+8],16);t=d[i+8:i+8+n].decode('ascii');i+=8+n\n"
        "  r=quoprimime.decode(t,eol='\\n').encode('latin-1')\n"
        "  o.write(b'%08x'%len(r)+r)\n",
        lengthPrefixed(encoded), &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> decoded = splitLengthPrefixed(all);
    ASSERT_EQ(decoded.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(enctest::hex(decoded[i]), enctest::hex(inputs[i])) << "python, text " << encoded[i];
}

// Folded header values: every encoded word stays within the 75 characters of RFC 2047 however
// many bytes its characters take, no character is split between words, and Python's header
// decoder reads the words back to the original text.
TEST(EncodedWords, FoldedWordsStayWithinSeventyFiveCharacters)
{
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D\xE3\x81"
                                 "\xA7\xE3\x81\x99\xE3\x80\x82";  // 日本語の件名です。
    const std::string emoji = "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x91\x8D\xF0\x9F\x8F\xB3\xEF\xB8\x8F";
    const std::string mixed = "Re: caf\xC3\xA9 " + japanese + " \xE2\x82\xAC" "5 " + emoji + ", x_y?=z ";
    struct Case {
        const char *name;
        std::string text;  // UTF-8
        int codePage;
        const char *charset;
    } cases[] = {
        {"japanese", japanese + japanese + japanese + japanese + japanese, 65001, "utf-8"},
        {"emoji", emoji + emoji + emoji + emoji + emoji + emoji, 65001, "utf-8"},
        {"mixed", mixed + mixed + mixed, 65001, "utf-8"},
        {"short but wide", japanese + japanese.substr(0, 24), 65001, "utf-8"},  // 51 bytes: an 80-character word
        {"shift_jis", japanese + japanese + japanese + japanese, 932, "shift_jis"},
        {"iso-2022-jp", japanese + " abc " + japanese + japanese + japanese, 50220, "iso-2022-jp"},
    };
    std::vector<std::string> folded, expected;
    for (const auto &c : cases) {
        std::string value = c.text;
        // The encoders are given bytes that are already in the charset named in the words, so the
        // UTF-8 text is converted first. expected keeps the UTF-8 form, since the Python script
        // writes its result as UTF-8.
        if (c.codePage != 65001) {
            EncodingConvert conv;
            DataBuffer db;
            LogNull log;
            ASSERT_TRUE(conv.EncConvert(65001, c.codePage, (const unsigned char *)value.data(), (unsigned)value.size(),
                                        db, log));
            value.assign((const char *)db.getData2(), db.getSize());
        }
        for (bool bForm : {true, false}) {
            // Escaping commas makes words longer, so both settings have to respect the limit.
            for (bool comma : {false, true}) {
                ContentCoding cc;
                cc.setUseCommaEscape(comma);
                StringBuffer words;
                LogNull log;
                if (bForm)
                    ASSERT_TRUE(cc.bEncodeForMimeField(value.data(), (unsigned)value.size(), true, c.codePage,
                                                       c.charset, words, log));
                else
                    ASSERT_TRUE(cc.qEncodeForMimeField(value.data(), (unsigned)value.size(), true, c.codePage,
                                                       c.charset, words));
                std::string all(words.getString(), words.getSize());
                size_t start = 0, count = 0;
                // Cuts the result at each fold and checks one word at a time. The last word has no
                // fold after it and ends the loop.
                for (;;) {
                    size_t end = all.find("\r\n ", start);
                    std::string word = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
                    EXPECT_LE(word.size(), 75u) << c.name << (bForm ? " B: " : " Q: ") << word;
                    // Each line has to begin with a word of its own, so a fold that cut through
                    // the middle of a word is caught here.
                    EXPECT_EQ(word.compare(0, 2, "=?"), 0) << word;
                    ++count;
                    if (end == std::string::npos)
                        break;
                    // Steps over CR, LF and the blank.
                    start = end + 3;
                }
                // Even the shortest value has to be split: its 51 bytes make 68 base64 characters,
                // and with the 12 of "=?utf-8?B?" and "?=" that is 80, more than 75.
                EXPECT_GT(count, 1u) << c.name;
                folded.push_back(all);
                expected.push_back(c.text);
            }
        }
    }
    if (!enctest::haveTool(enctest::kPython))
        VM_SKIP(package) << "python3 missing";
    int status = 0;
    std::string all = enctest::python(
        "import sys\nfrom email.header import decode_header,make_header\n"
        "d=sys.stdin.buffer.read();o=sys.stdout.buffer;i=0\n"
        "while i+8<=len(d):\n"
        "  n=int(d[i:i+8],16);t=d[i+8:i+8+n].decode('ascii');i+=8+n\n"
        "  r=str(make_header(decode_header(t))).encode('utf-8')\n"
        "  o.write(b'%08x'%len(r)+r)\n",
        lengthPrefixed(folded), &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> decoded = splitLengthPrefixed(all);
    ASSERT_EQ(decoded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(decoded[i], expected[i]) << folded[i];
}

namespace {
// An output that takes a given number of bytes and refuses the rest.
class QpLimitedOutput : public _vmOutput {
public:
    explicit QpLimitedOutput(size_t limit) : m_limit(limit) {}
    // A block is taken whole or refused whole, so m_text never grows past m_limit and after a
    // refusal holds only complete blocks.
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &, LogBase &) override
    {
        if (m_text.size() + n > m_limit)
            return false;
        m_text.append(data, n);
        return true;
    }
    std::string m_text;

private:
    size_t m_limit;
};
} // namespace

// The data-output form writes exactly the text of the string form, in as many blocks as it
// takes, and reports an output that refuses bytes.
TEST(QuotedPrintable, ToOutputWritesTheSameText)
{
    std::mt19937 rng(1521);
    for (int i = 0; i < 60; ++i) {
        std::string in = adversarialQpInput(rng);
        // Every third input is longer by 5000 to 9999 bytes, so the writer has to hand over its
        // text in several blocks and carry the line position from one to the next.
        if (i % 3 == 0)
            in += enctest::randomBytes(rng, 5000 + rng() % 5000);  // many 2000-byte blocks
        ContentCoding cc;
        cc.setLineLength(i % 2 ? 76 : 12);
        StringBuffer sb;
        ASSERT_TRUE(cc.encodeQuotedPrintable(in.data(), (unsigned)in.size(), sb));
        DataBuffer db;
        OutputDataBuffer out(&db);
        _vmIoParams io;
        LogNull log;
        ASSERT_TRUE(cc.encodeQpToOutput(in.data(), (unsigned)in.size(), out, io, log));
        EXPECT_EQ(std::string((const char *)db.getData2(), db.getSize()), std::string(sb.getString(), sb.getSize()));
        // The output's own byte count has to agree with the text as well.
        EXPECT_EQ(out.getByteCount64(), (long long)sb.getSize());
    }
    ContentCoding cc;
    // Each byte becomes "=E9", so the text is at least 60000 characters long and is sure to meet
    // the limit of 4500.
    std::string big(20000, '\xE9');
    QpLimitedOutput limited(4500);
    _vmIoParams io;
    _vmLogger log;
    EXPECT_FALSE(cc.encodeQpToOutput(big.data(), (unsigned)big.size(), limited, io, log));
    EXPECT_LE(limited.m_text.size(), 4500u);
    StringBuffer text;
    log.getText(text);
    // A refused write has to leave a message in the log that says which step failed, not only a
    // false result.
    EXPECT_NE(strstr(text.getString(), "quoted-printable"), nullptr) << text.getString();
    DataBuffer none;
    OutputDataBuffer empty(&none);
    // Encoding nothing is a success that writes nothing.
    EXPECT_TRUE(cc.encodeQpToOutput("", 0, empty, io, log));
    EXPECT_EQ(none.getSize(), 0u);
}

// Multi-line headers as Python's email.header.Header.encode() writes them (folded with CR LF
// and a blank or a tab between adjacent encoded words, B and Q forms, several charsets): the
// white space of the folding is dropped, and the text is what Python's decode_header reads.
TEST(EncodedWords, FoldedHeadersFromPythonDecodeAsPythonDoes)
{
    if (!enctest::haveTool(enctest::kPython))
        VM_SKIP(package) << "python3 missing";
    // Each case: a text and the charset Header() encodes it in; the script writes, per case,
    // the encoded header and the text decode_header gives, both length-prefixed.
    int status = 0;
    // The backslashes are doubled so that C++ passes them on and Python reads the escapes, which
    // keeps the script pure ASCII. A maxlinelen of 50 forces folding, and the last text is folded
    // with a bare LF instead of CR LF.
    std::string all = enctest::python(
        "import sys\n"
        "from email.header import Header, decode_header\n"
        "from email.charset import Charset, QP\n"
        "o = sys.stdout.buffer\n"
        "def put(b): o.write(b'%08x' % len(b) + b)\n"
        "texts = [('Gr\\u00fc\\u00dfe aus K\\u00f6ln, \\u20ac 100 \\U0001F600 ' * 6, 'utf-8', '\\r\\n', ' '),\n"
        "         ('caf\\u00e9 cr\\u00e8me br\\u00fbl\\u00e9e ' * 8, 'iso-8859-1', '\\r\\n', ' '),\n"
        "         ('\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442 \\u043c\\u0438\\u0440 ' * 9, 'koi8-r', '\\r\\n', '\\t'),\n"
        "         ('\\u65e5\\u672c\\u8a9e\\u306e\\u4ef6\\u540d ' * 10, 'utf-8', '\\r\\n', '\\t'),\n"
        "         ('x' * 10 + ' \\u00e9' * 40, 'iso-8859-15', '\\n', ' ')]\n"
        "for text, cs, sep, ws in texts:\n"
        "    for form in ('default', 'q'):\n"
        "        c = Charset(cs)\n"
        "        if form == 'q': c.header_encoding = QP\n"
        "        h = Header(text, c, maxlinelen=50, continuation_ws=ws).encode(linesep=sep)\n"
        "        got = ''.join(b.decode(e or 'ascii') if isinstance(b, bytes) else b for b, e in decode_header(h))\n"
        "        put(h.encode()); put(got.encode('utf-8'))\n",
        "", &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> parts = splitLengthPrefixed(all);
    // Five texts in two forms, with a header and its decoded text for each, make 20 items. The
    // loop below takes them in pairs.
    ASSERT_EQ(parts.size(), 20u);
    LogNull log;
    for (size_t i = 0; i < parts.size(); i += 2) {
        const std::string &encoded = parts[i];
        // Without a fold the case would prove nothing about the white space between words.
        ASSERT_NE(encoded.find('\n'), std::string::npos) << "not folded: " << encoded;
        StringBuffer h(encoded.c_str());
        ContentCoding::QB_DecodeToUtf8(h, log);
        EXPECT_EQ(enctest::hex(parts[i + 1]), enctest::hex(h.getString())) << encoded;
        EXPECT_EQ(std::string::npos, std::string(h.getString()).find('\r')) << encoded;
    }
    // The raw form drops the same white space.
    StringBuffer two("=?utf-8?Q?a?=\r\n =?utf-8?Q?b?=\r\n\t=?utf-8?Q?c?=  \t =?utf-8?B?ZA==?=");
    DataBuffer raw;
    // The words are separated by CR LF and a blank, by CR LF and a tab, and by a run of blanks and
    // tabs without a line end. All three separators vanish.
    ContentCoding::QB_Decode(two, raw);
    EXPECT_EQ("abcd", std::string((const char *)raw.getData2(), raw.getSize()));
    // White space next to plain text is text.
    StringBuffer mixed("x =?utf-8?Q?y?=\r\n z");
    ContentCoding::QB_DecodeToUtf8(mixed, log);
    EXPECT_STREQ("x y\r\n z", mixed.getString());
}

namespace {
// The body encoder written the plain way, one byte at a time: the reference the fast encoder
// (which copies whole stretches of unchanged bytes) has to match byte for byte.
std::string referenceQp(const std::string &in, unsigned L)
{
    static const char kHexDigits[] = "0123456789ABCDEF";
    const unsigned char *d = (const unsigned char *)in.data();
    const unsigned len = (unsigned)in.size();
    // The bound makes this false for the last byte and beyond, so callers may pass i + 1 without a
    // check of their own.
    auto crlfAt = [&](unsigned i) { return i + 1 < len && d[i] == '\r' && d[i + 1] == '\n'; };
    auto hexDigit = [](unsigned char c) { return isxdigit(c) && !(c >= 'g'); };
    std::string out;
    // Writes "=" and two upper-case digits: 0xE9 splits into 14 and 9 and gives "=E9".
    auto escape = [&](unsigned char c) {
        out += '=';
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 15];
    };
    // Characters on the current output line. It never passes L - 1, which leaves room for the "="
    // of a soft break.
    unsigned col = 0;
    // Set when the byte just escaped would run together with the plain text after it into one
    // longer escape. The next byte is then escaped too, whatever it is.
    bool escapeNext = false;
    for (unsigned i = 0; i < len; ++i) {
        unsigned char c = d[i];
        const bool forced = escapeNext;
        escapeNext = false;
        if (forced) {
            // An escape takes three columns and is never split. With L = 76 and col = 73 it would
            // end at 76 and leave no room for the "=", so the line is broken first.
            if (col >= L - 3) {
                out += "=\r\n";
                col = 0;
            }
            escape(c);
            col += 3;
        } else if (col == 0 && (c == '.' || (c == 'F' && i + 4 < len && memcmp(d + i + 1, "rom ", 4) == 0))) {
            // col is also 0 after a soft break, so a dot or "From " that wrapping has moved to the
            // start of a line is escaped like one at the start of the text. No length check is
            // needed, since three characters fit on an empty line.
            escape(c);
            col = 3;
        } else if (crlfAt(i)) {
            out += "\r\n";
            ++i;
            col = 0;
            continue;
        } else if ((c == ' ' || c == '\t') && i + 1 < len && !crlfAt(i + 1)) {
            // A blank stays plain only when something other than CR LF follows. One before a line
            // end, or as the last byte, falls through to the escape below, so "x " gives "x=20".
            out += (char)c;
            ++col;
        } else if ((c >= 33 && c <= 60) || (c >= 62 && c <= 126)) {
            // The two ranges are the printable characters without 61, the "=" itself.
            out += (char)c;
            ++col;
        } else {
            if (col >= L - 3) {
                out += "=\r\n";
                col = 0;
            }
            escape(c);
            col += 3;
            // "=FF" before "FFFFE9" would be read as the eight-digit form and give the single byte
            // E9. Escaping the next F gives "=FF=46FFFE9", which keeps all the bytes. The branch
            // for 0 does the same for a NUL before four hex digits and ";".
            if (c == 0xFF)
                escapeNext = i + 6 < len && memcmp(d + i + 1, "FFFF", 4) == 0 && hexDigit(d[i + 5]) &&
                             hexDigit(d[i + 6]);
            else if (c == 0)
                escapeNext = i + 5 < len && hexDigit(d[i + 1]) && hexDigit(d[i + 2]) && hexDigit(d[i + 3]) &&
                             hexDigit(d[i + 4]) && d[i + 5] == ';';
        }
        // A full line is broken at once, unless a real line end follows, which makes the soft
        // break needless. At the end of the text there is no CR LF to come, so a full last line
        // gets a break too.
        if (col >= L - 1 && !crlfAt(i + 1)) {
            out += "=\r\n";
            col = 0;
        }
    }
    return out;
}
} // namespace

// Random bodies mixing long stretches of plain text (blanks included) with the bytes that
// need care (line starts, blanks before CR LF, bare CR and LF, the merging escapes, 8-bit
// bytes) encode exactly as the byte-by-byte reference does, at several line lengths.
TEST(QuotedPrintable, FastEncoderMatchesTheByteByByteRules)
{
    std::mt19937 rng(6510);
    // Mostly bytes that pass unchanged, so the fast encoder gets long stretches to copy. The
    // blanks, tabs and dots among them still meet line starts and line ends through wrapping.
    static const char kPlain[] = "abcdefghij KLMNOPQRST uvwxyz0123 .,;:!?-_~\t";
    // Short lengths make wrapping happen constantly, while 200 and 1000 leave long stretches
    // uncut. round % 8 below relies on there being eight entries.
    const unsigned kLengths[] = {10, 11, 12, 20, 76, 77, 200, 1000};
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        int pieces = 1 + (int)(rng() % 12);
        for (int p = 0; p < pieces; ++p) {
            if (rng() % 2) {
                size_t n = rng() % 300;
                for (size_t k = 0; k < n; ++k)
                    in += kPlain[rng() % (sizeof(kPlain) - 1)];
            } else {
                in += adversarialQpInput(rng);
            }
        }
        unsigned L = kLengths[round % 8];
        // Stops at the first difference. The round number identifies the input, since the seed is
        // fixed.
        ASSERT_EQ(qp(in, L), referenceQp(in, L)) << "round " << round << " line length " << L;
    }
    // A large body crosses the writer's block size many times.
    std::string big;
    // Each copy leaves ".From here " at the start of a line. Only the dot stands in the first
    // column there, so it is escaped and the F after it is not.
    while (big.size() < 300000)
        big += "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, a line of text that goes on for a while. \r\n.From here ";
    EXPECT_EQ(qp(big, 76), referenceQp(big, 76));
}
