// The value handles VmBinData and VmStringBuilder: encodings checked against Debian's tools
// (base64, base32, basenc, xxd, sha256sum, Python's urllib) and the Bitcoin base58 vectors,
// charsets against iconv, files against cmp, the editing members, the wide and UTF-16
// families, invalid handles, and a scan of process memory after a secure clear.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "common/MemoryScan.h"
#include "common/TestTools.h"
#include "common/ValueBytes.h"
#include "common/TestSkip.h"

using testcommon::bytesOf;

namespace {

// Runs cmd with input on its standard input and returns what it printed. *ok is set on every call,
// so it must not be null. It is true only for exit status 0, and output gathered before a failure
// is still returned, so callers look at *ok before they compare.
std::string tool(const std::string &cmd, const std::string &input, bool *ok)
{
    std::string out;
    *ok = testcommon::runTool(cmd, input, out) == 0;
    return out;
}

// Pseudo-random bytes of every value, reproducible.
std::string sampleBytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    // Unsigned arithmetic wraps by definition, so the sequence is the same in every run and a
    // failing length can be repeated from its seed.
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 of the state become the byte. The lowest bits of such a generator repeat
        // after very few steps (bit 0 just alternates) and would make poor test data.
        s[i] = (char)(x >> 16);
    }
    return s;
}

// Gives a handle that holds exactly these bytes. The length is passed along, so zero bytes inside
// the string survive. It is built on the heap and returned by pointer because copying a VmBinData
// yields a handle without an object, as InvalidHandles shows.
std::unique_ptr<VmBinData> binOf(const std::string &bytes)
{
    std::unique_ptr<VmBinData> b(new VmBinData());
    b->put_Utf8(true);
    EXPECT_TRUE(b->AppendBinary2(bytes.data(), (unsigned)bytes.size()));
    return b;
}

// Raises ASCII letters only, which is enough for hex digits: 'a' is 97 and 97 - 32 = 65 is 'A'.
// The handle's "hex" prints capitals where xxd prints small letters.
std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
    return s;
}

} // namespace

// Each encoding name agrees with a Debian tool over bytes of several lengths, and decodes
// back to the same bytes.
TEST(VmBinData, EncodingsAgreeWithDebianTools)
{
    // One encoding name and the shell command that must print the same text; upperCase says that
    // the command's output has to be raised first.
    struct Case {
        const char *encoding;
        const char *cmd;
        bool upperCase;
    };
    // The commands are shaped to give one unbroken line: -w0 turns off wrapping, and tr joins the
    // lines into which xxd -p splits longer input. The base64url row also drops "=", since the
    // handle's form of that encoding has no padding.
    const Case cases[] = {
        {"base64", "/usr/bin/base64 -w0", false},
        {"base32", "/usr/bin/base32 -w0", false},
        {"base64url", "/usr/bin/basenc --base64url -w0 | tr -d '='", false},
        {"hex", "/usr/bin/xxd -p | tr -d '\\n'", true},
        {"hexlower", "/usr/bin/xxd -p | tr -d '\\n'", false},
        // RFC 3986 percent-encoding, which also keeps ",".
        {"url",
         "/usr/bin/python3 -c 'import sys,urllib.parse;"
         "sys.stdout.write(urllib.parse.quote(sys.stdin.buffer.read(), safe=\"-._~,\"))'",
         false},
    };
    if (!apitest::haveTool("/usr/bin/base64") || !apitest::haveTool("/usr/bin/base32") ||
        !apitest::haveTool("/usr/bin/basenc") || !apitest::haveTool("/usr/bin/xxd") ||
        !apitest::haveTool("/usr/bin/python3"))
        VM_SKIP(package) << "coreutils base64/base32/basenc, xxd or python3 missing";
    // The lengths 0 to 5 reach every remainder modulo 3 and modulo 5, the group sizes of base64
    // and base32, so each padding form occurs. Zero checks that empty input gives empty text and
    // still counts as success.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 31u, 1000u, 4099u}) {
        std::string bytes = sampleBytes(n, (unsigned)n);
        auto b = binOf(bytes);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.encoding) + " n=" + std::to_string(n));
            bool ok = false;
            std::string want = apitest::trimNl(tool(c.cmd, bytes, &ok));
            // An ASSERT, because the output of a failed command says nothing about the encoder.
            ASSERT_TRUE(ok);
            if (c.upperCase)
                want = upper(want);
            // A fresh VmString in each round, so that no earlier result can be part of the
            // comparison.
            VmString out;
            out.put_Utf8(true);
            EXPECT_TRUE(b->GetEncoded(c.encoding, out));
            EXPECT_TRUE(b->get_LastMethodSuccess());
            EXPECT_EQ(want, std::string(out.getUtf8()));
            const char *ring = b->getEncoded(c.encoding);
            // Has to stop the test on null, because building a std::string from a null pointer is
            // undefined.
            ASSERT_NE(nullptr, ring);
            EXPECT_EQ(want, std::string(ring));
            VmBinData back;
            // Decodes the tool's text and not the handle's own, so an encoder and a decoder that
            // share one mistake cannot hide it from each other.
            EXPECT_TRUE(back.AppendEncoded(want.c_str(), c.encoding));
            EXPECT_EQ(bytes, bytesOf(back));
        }
    }
}

// The Bitcoin base58 vectors (base58_encode_decode.json of Bitcoin Core).
TEST(VmBinData, Base58BitcoinVectors)
{
    // Pairs of hex bytes and base58 text. For example 0x61 is 97 = 1 * 58 + 39, and digits 1 and
    // 39 of the alphabet are "2" and "g". Leading zero bytes carry no value in the number, so each
    // is written as a "1": ten zero bytes give ten ones.
    const char *vectors[][2] = {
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
    };
    for (auto &v : vectors) {
        SCOPED_TRACE(v[0]);
        VmBinData b;
        // The bytes come in through the hex decoder, so a failure here points at hex and not at
        // base58.
        EXPECT_TRUE(b.AppendEncoded(v[0], "hex"));
        VmString out;
        EXPECT_TRUE(b.GetEncoded("base58", out));
        EXPECT_STREQ(v[1], out.getUtf8());
        VmBinData back;
        EXPECT_TRUE(back.AppendEncoded(v[1], "base58"));
        // Raised because getEncoded("hex") answers in capitals while the table is in small
        // letters. It also shows that leading zero bytes come back in full number.
        EXPECT_STREQ(upper(v[0]).c_str(), back.getEncoded("hex"));
    }
}

// Text in a charset agrees with iconv, and reads back to the same text.
TEST(VmBinData, CharsetsAgreeWithIconv)
{
    if (!apitest::haveTool("/usr/bin/iconv"))
        VM_SKIP(package) << "iconv missing";
    // The charset as the handle names it, the same one as iconv names it, and a text in UTF-8.
    // Every character of the text must exist in the charset, or iconv fails and the test stops at
    // the ASSERT.
    struct Case {
        const char *charset;
        const char *iconvName;
        const char *text;
    };
    // Literals are split before "e" because a hex escape swallows every hex digit that follows:
    // "\x9Fe" would be one escape that does not fit a char. The utf-16be row has a character above
    // U+FFFF, which takes a surrogate pair. The euro sign is in iso-8859-15 and windows-1252 but
    // not in iso-8859-1, whose row uses an accented letter instead.
    const Case cases[] = {
        {"utf-8", "UTF-8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC"},
        {"utf-16le", "UTF-16LE", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC"},
        {"utf-16be", "UTF-16BE", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"iso-8859-1", "ISO-8859-1", "Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9"},
        {"iso-8859-15", "ISO-8859-15", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {"windows-1252", "WINDOWS-1252", "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC"},
        {"shift_jis", "SHIFT_JIS", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"euc-kr", "EUC-KR", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset);
        bool ok = false;
        std::string want = tool(std::string("/usr/bin/iconv -f UTF-8 -t ") + c.iconvName, c.text, &ok);
        ASSERT_TRUE(ok);
        VmBinData b;
        // Makes the handle read c.text as UTF-8; the charset argument names the form of the stored
        // bytes, not that of the argument.
        b.put_Utf8(true);
        EXPECT_TRUE(b.AppendString(c.text, c.charset));
        // iconv writes no byte-order mark for UTF-16LE and UTF-16BE, so this also holds
        // AppendString to adding none.
        EXPECT_EQ(want, bytesOf(b));
        VmString out;
        out.put_Utf8(true);
        EXPECT_TRUE(b.GetString(c.charset, out));
        EXPECT_STREQ(c.text, out.getUtf8());
    }
    VmBinData b;
    EXPECT_FALSE(b.AppendString("x", "no-such-charset"));
    EXPECT_FALSE(b.get_LastMethodSuccess());
    // The unique_ptr lives to the end of the full expression, so the VmString behind the reference
    // exists for the whole call.
    EXPECT_FALSE(b.GetString("no-such-charset", *std::unique_ptr<VmString>(new VmString())));
}

// Files written by WriteFile hold exactly the bytes (cmp); LoadFile and AppendFile read them.
TEST(VmBinData, WriteFileAndLoadFile)
{
    apitest::TempDir dir;
    // 70001 bytes is odd and more than 64 KiB, so a transfer in blocks of a round size would end
    // on a partial block.
    std::string bytes = sampleBytes(70001, 7);
    auto b = binOf(bytes);
    std::string path = dir.file("out.bin"), ref = dir.file("ref.bin");
    // The reference file is written by the test helper, independent of the handle's own writer.
    ASSERT_TRUE(apitest::writeFile(ref, bytes));
    EXPECT_TRUE(b->WriteFile(path.c_str()));
    if (apitest::haveTool("/usr/bin/cmp")) {
        // The paths stand in single quotes for the shell, which holds as long as they contain no
        // quote themselves. cmp -s prints nothing and answers through its exit status, 0 for equal
        // files.
        std::string cmd = "/usr/bin/cmp -s '" + path + "' '" + ref + "'";
        EXPECT_EQ(0, system(cmd.c_str()));
    }
    EXPECT_EQ(bytes, apitest::readFile(path));
    EXPECT_TRUE(b->WriteAppendFile(path.c_str()));
    EXPECT_EQ(bytes + bytes, apitest::readFile(path));
    VmBinData c;
    // Loads the helper's file, so the reader is checked without relying on WriteFile.
    EXPECT_TRUE(c.LoadFile(ref.c_str()));
    EXPECT_TRUE(c.ContentsEqual(*b));
    EXPECT_TRUE(c.AppendFile(ref.c_str()));
    EXPECT_EQ(bytes + bytes, bytesOf(c));
    EXPECT_FALSE(c.LoadFile(dir.file("missing").c_str()));
    EXPECT_FALSE(c.get_LastMethodSuccess());
    // The failed load left the earlier contents in place: 2 * 70001 = 140002 bytes.
    EXPECT_EQ((int)(2 * bytes.size()), c.get_NumBytes());
    // Missing directories are not created on the way; the write fails.
    EXPECT_FALSE(c.WriteFile((dir.path() + "/no/such/dir/x").c_str()));
}

TEST(VmBinData, ChunksSearchingEditingAndHashes)
{
    VmBinData b;
    b.put_Utf8(true);
    EXPECT_TRUE(b.AppendString("hello world, hello", "utf-8"));
    // The offsets used below: "world" starts at 6, the comma is at 11, the second "hello" starts
    // at 13 and the end is 18.
    EXPECT_EQ(18, b.get_NumBytes());
    EXPECT_STREQ("776F726C64", b.getEncodedChunk(6, 5, "hex"));
    EXPECT_STREQ("world", b.getTextChunk(6, 5, "utf-8"));
    EXPECT_STREQ("hello", b.getTextChunk(13, 100, "utf-8"));  // cut to what exists
    // A count of -1 is an error and does not mean "to the end". A null result stands for failure,
    // unlike a count that is too large, which is cut.
    EXPECT_EQ(nullptr, b.getTextChunk(1, -1, "utf-8"));
    EXPECT_EQ(nullptr, b.getEncodedChunk(19, 1, "hex"));
    EXPECT_EQ(nullptr, b.getEncodedChunk(-1, 1, "hex"));
    EXPECT_EQ(nullptr, b.getEncoded("no-such-encoding"));
    VmByteData chunk;
    EXPECT_TRUE(b.GetBinaryChunk(0, 5, chunk));
    EXPECT_EQ(5u, chunk.getSize());
    EXPECT_EQ('w', b.GetByte(6));
    // Past the end the answer is 0, the same as for a stored zero byte; only get_NumBytes can tell
    // the two apart.
    EXPECT_EQ(0, b.GetByte(100));
    EXPECT_EQ(0, b.FindString("hello", 0, "utf-8"));
    // The search begins at the given offset, but the result counts from the start of the data: 13,
    // not 12.
    EXPECT_EQ(13, b.FindString("hello", 1, "utf-8"));
    EXPECT_EQ(-1, b.FindString("hello", 14, "utf-8"));
    VmBinData pat;
    pat.AppendString("world", "utf-8");
    EXPECT_EQ(6, b.FindBytes(pat, 0));
    EXPECT_EQ(-1, b.FindBytes(pat, 7));
    // Takes out the 6 bytes " world" at offset 5 and closes the gap, leaving 12 bytes.
    EXPECT_TRUE(b.RemoveChunk(5, 6));
    EXPECT_STREQ("hello, hello", b.getString("utf-8"));
    EXPECT_TRUE(b.ReplaceByte(',', ';'));
    // The argument is the number of bytes to keep, not the number to drop: 6 keeps "hello;".
    EXPECT_TRUE(b.Truncate(6));
    EXPECT_STREQ("hello;", b.getString("utf-8"));
    // Only 6 bytes are left, so a start of 7 lies past the end and is refused.
    EXPECT_FALSE(b.RemoveChunk(7, 1));

    std::string data = "abc";
    auto h = binOf(data);
    bool ok = false;
    std::string want = tool("/usr/bin/sha256sum", data, &ok);
    if (ok) {
        // sha256sum prints the digest and then a file name; 256 bits are 64 hex digits, so the
        // first 64 characters are the digest.
        EXPECT_EQ(want.substr(0, 64), std::string(h->getHash("sha256", "hexlower")));
    }
    EXPECT_STREQ("qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", h->getHash("sha1", "base64"));
    EXPECT_EQ(nullptr, h->getHash("no-such-hash", "hex"));

    // The flag of the integer appenders means low byte first: 0x0102 gives 02 01 with true and 01
    // 02 with false. AppendByte keeps the low 8 bits, so 0x1FF is stored as FF. The sizes add up
    // to 2 + 2 + 4 + 8 + 1 + 2 + 2 = 21 bytes.
    VmBinData n;
    EXPECT_TRUE(n.AppendInt2(0x0102, true));
    EXPECT_TRUE(n.AppendInt2(0x0102, false));
    EXPECT_TRUE(n.AppendInt4(0x01020304, false));
    EXPECT_TRUE(n.AppendInt8(0x0102030405060708LL, true));
    EXPECT_TRUE(n.AppendByte(0x1FF));
    EXPECT_TRUE(n.AppendCount(2, 0xAA));
    EXPECT_TRUE(n.AppendBom("utf-16le"));
    EXPECT_STREQ("0201010201020304080706050403020" "1FFAAAAFFFE", n.getEncoded("hex"));
    // The buffer grows while it is its own source, so the length to copy must be fixed beforehand
    // and the source must outlive a move of the block.
    EXPECT_TRUE(n.AppendBd(n));  // itself: its bytes twice
    EXPECT_EQ(2 * 21, n.get_NumBytes());
    // The name decides how the text is read: as hex, "AAEC" is the two bytes AA EC. They replace
    // the 42 bytes held before.
    EXPECT_TRUE(n.LoadEncoded("AAEC", "hex"));
    EXPECT_STREQ("AAEC", n.getEncoded("hex"));
    // Offset and count refer to the decoded bytes, not to the characters: of 00 11 22 33, bytes 1
    // and 2 are appended.
    EXPECT_TRUE(n.AppendEncodedChunk("00112233", "hex", 1, 2));
    EXPECT_STREQ("AAEC1122", n.getEncoded("hex"));
    EXPECT_TRUE(n.Clear());
    EXPECT_EQ(0, n.get_NumBytes());
}

// The string builder's members, as a table of edits on one text.
TEST(VmStringBuilder, EditingMembers)
{
    VmStringBuilder sb;
    sb.put_Utf8(true);
    EXPECT_TRUE(sb.Append("  Hello"));
    EXPECT_TRUE(sb.AppendInt(42));
    // The value lies outside the 32-bit range, so a cut to int would show in the text. Numbers are
    // added without a separator.
    EXPECT_TRUE(sb.AppendInt64(-9000000000LL));
    // With true the line ends in CR LF; the empty text leaves just the line end.
    EXPECT_TRUE(sb.AppendLine("", true));
    EXPECT_STREQ("  Hello42-9000000000\r\n", sb.getAsString());
    // Takes away the leading blanks and the trailing CR LF alike.
    sb.Trim();
    EXPECT_TRUE(sb.get_LastMethodSuccess());
    EXPECT_STREQ("Hello42-9000000000", sb.getAsString());
    EXPECT_TRUE(sb.SetString("a-b-a-b"));
    // The result is the number of replacements, not a success flag.
    EXPECT_EQ(2, sb.Replace("a", "x"));
    EXPECT_STREQ("x-b-x-b", sb.getAsString());
    EXPECT_EQ(2, sb.ReplaceNoCase("B", "y"));
    EXPECT_TRUE(sb.ReplaceFirst("x", "z"));
    EXPECT_STREQ("z-y-x-y", sb.getAsString());
    // Finding nothing to replace counts as a failure here and clears LastMethodSuccess.
    EXPECT_FALSE(sb.ReplaceFirst("q", "z"));
    EXPECT_FALSE(sb.get_LastMethodSuccess());
    EXPECT_TRUE(sb.Prepend("<"));
    EXPECT_TRUE(sb.Append(">"));
    // The text is "<z-y-x-y>" at this point, so index 2 lies behind "<z".
    EXPECT_TRUE(sb.InsertAt(2, "\xC3\xA9"));
    EXPECT_STREQ("<z\xC3\xA9-y-x-y>", sb.getAsString());
    // The inserted letter takes two bytes in UTF-8 but counts as one: 9 + 1 = 10. Index 11 is
    // therefore one past the last place where text can go.
    EXPECT_EQ(10, sb.get_Length());
    EXPECT_FALSE(sb.InsertAt(11, "!"));
    EXPECT_STREQ("\xC3\xA9-y", sb.getRange(2, 3));
    EXPECT_TRUE(sb.RemoveChars(2, 1));
    EXPECT_STREQ("<z-y-x-y>", sb.getAsString());
    // The second argument asks for a case-sensitive match.
    EXPECT_TRUE(sb.Contains("Y-X", false));
    EXPECT_FALSE(sb.Contains("Y-X", true));
    EXPECT_TRUE(sb.StartsWith("<Z", false));
    EXPECT_FALSE(sb.StartsWith("<Z", true));
    EXPECT_TRUE(sb.EndsWith("y>", true));
    EXPECT_EQ(4, sb.IndexOf("-x"));
    EXPECT_EQ(-1, sb.IndexOf("q"));
    EXPECT_TRUE(sb.SetString("[a]keep[b]"));
    // With false the delimiters stay and only the text between them is replaced; with true they go
    // as well, so an empty replacement below leaves just "keep".
    EXPECT_TRUE(sb.ReplaceAllBetween("[", "]", "_", false));
    EXPECT_STREQ("[_]keep[_]", sb.getAsString());
    EXPECT_TRUE(sb.ReplaceAllBetween("[", "]", "", true));
    EXPECT_STREQ("keep", sb.getAsString());
    EXPECT_TRUE(sb.SetString("one\ntwo\r\nthree"));
    // The input mixes both line ends. The CR LF already there must stay as it is and not turn into
    // CR CR LF.
    sb.ToCRLF();
    EXPECT_STREQ("one\r\ntwo\r\nthree", sb.getAsString());
    sb.ToLF();
    EXPECT_STREQ("one\ntwo\nthree", sb.getAsString());
    sb.ToUppercase();
    EXPECT_TRUE(sb.ContentsEqual("one\ntwo\nthree", false));
    EXPECT_FALSE(sb.ContentsEqual("one\ntwo\nthree", true));
    VmStringBuilder other;
    other.put_Utf8(true);
    other.Append("ONE\nTWO\nTHREE");
    EXPECT_TRUE(sb.ContentsEqualSb(other, true));
    // Appending the builder to itself doubles its 13 characters to 26, so the text must be read
    // correctly while its own buffer grows.
    EXPECT_TRUE(sb.AppendSb(sb));
    EXPECT_EQ(26, sb.get_Length());
    sb.Clear();
    EXPECT_EQ(0, sb.get_Length());
    // Lengths count UTF-16 units: a character above U+FFFF counts two.
    EXPECT_TRUE(sb.SetString("a\xF0\x9F\x98\x80\xC3\xA9"));
    EXPECT_EQ(4, sb.get_Length());
    // Units 1 and 2 are the two halves of the surrogate pair; taken together they come back as one
    // whole character of four UTF-8 bytes.
    EXPECT_STREQ("\xF0\x9F\x98\x80", sb.getRange(1, 2));
}

// Bytes and encodings of the builder, against base64 over iconv's bytes; files with and
// without a byte-order mark, against cmp.
TEST(VmStringBuilder, EncodingsAndFiles)
{
    if (!apitest::haveTool("/usr/bin/iconv") || !apitest::haveTool("/usr/bin/base64"))
        VM_SKIP(package) << "iconv or base64 missing";
    const char *text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";
    VmStringBuilder sb;
    sb.put_Utf8(true);
    sb.Append(text);
    bool ok = false;
    // The same name goes to the builder and to iconv, so only names that both know can stand here.
    for (const char *cs : {"utf-8", "utf-16le", "iso-8859-15", "windows-1252"}) {
        SCOPED_TRACE(cs);
        std::string want = apitest::trimNl(tool(std::string("/usr/bin/iconv -f UTF-8 -t ") + cs + " | base64 -w0", text, &ok));
        ASSERT_TRUE(ok);
        EXPECT_EQ(want, std::string(sb.getEncoded("base64", cs)));
        VmStringBuilder back;
        back.put_Utf8(true);
        // The way back in both steps: base64 to bytes, then the bytes through the charset to text.
        EXPECT_TRUE(back.DecodeAndAppend(want.c_str(), "base64", cs));
        EXPECT_STREQ(text, back.getAsString());
    }
    EXPECT_EQ(nullptr, sb.getEncoded("no-such-encoding", "utf-8"));

    VmByteData raw;
    raw.appendStr("\x01\xFF");
    EXPECT_TRUE(sb.AppendEncoded(raw, "hex"));
    EXPECT_TRUE(sb.EndsWith("01FF", true));
    // Removes the hex digits just appended; the file cases below compare the builder with iconv's
    // output for text alone.
    sb.SetString(text);

    apitest::TempDir dir;
    // prefix holds the mark expected ahead of iconv's bytes. It is kept apart because the LE and
    // BE names make iconv write none.
    struct FileCase {
        const char *charset;
        bool bom;
        std::string prefix;
        const char *iconvName;
    };
    const FileCase files[] = {
        {"utf-8", false, "", "UTF-8"},
        {"utf-8", true, "\xEF\xBB\xBF", "UTF-8"},
        {"utf-16le", true, "\xFF\xFE", "UTF-16LE"},
        {"utf-16be", true, "\xFE\xFF", "UTF-16BE"},
        {"iso-8859-15", false, "", "ISO-8859-15"},
    };
    for (const FileCase &f : files) {
        SCOPED_TRACE(std::string(f.charset) + (f.bom ? " bom" : ""));
        std::string want = f.prefix + tool(std::string("/usr/bin/iconv -f UTF-8 -t ") + f.iconvName, text, &ok);
        // Every round reuses both names, so WriteFile must replace the old file completely. The 7
        // characters take 16 bytes in utf-16be with its mark but 7 in iso-8859-15; without
        // truncation 9 old bytes would remain and cmp would fail.
        std::string path = dir.file("t.txt"), ref = dir.file("ref.txt");
        ASSERT_TRUE(apitest::writeFile(ref, want));
        EXPECT_TRUE(sb.WriteFile(path.c_str(), f.charset, f.bom));
        std::string cmd = "/usr/bin/cmp -s '" + path + "' '" + ref + "'";
        EXPECT_EQ(0, system(cmd.c_str()));
        VmStringBuilder back;
        back.put_Utf8(true);
        // The mark is consumed on reading: the text must come back without a U+FEFF in front.
        EXPECT_TRUE(back.LoadFile(path.c_str(), f.charset));
        EXPECT_STREQ(text, back.getAsString());
        VmBinData bd;
        EXPECT_TRUE(sb.GetAsBd(f.charset, f.bom, bd));
        EXPECT_EQ(want, bytesOf(bd));
        VmStringBuilder fromBd;
        fromBd.put_Utf8(true);
        // Offset and count are in bytes of bd, mark included, and the mark is again kept out of
        // the text.
        EXPECT_TRUE(fromBd.AppendBd(bd, f.charset, 0, bd.get_NumBytes()));
        EXPECT_STREQ(text, fromBd.getAsString());
    }
    EXPECT_FALSE(sb.LoadFile(dir.file("missing").c_str(), "utf-8"));
    // A failed load leaves the text as it was.
    EXPECT_STREQ(text, sb.getAsString());
    EXPECT_FALSE(sb.WriteFile(dir.file("x").c_str(), "no-such-charset", false));
}

// The value handles hand text and bytes to each other.
TEST(ValueHandles, BuilderAndBinDataTogether)
{
    VmStringBuilder sb;
    sb.put_Utf8(true);
    sb.Append("aGVsbG8=");
    VmBinData bd;
    bd.put_Utf8(true);
    EXPECT_TRUE(bd.AppendEncodedSb(sb, "base64"));
    EXPECT_STREQ("hello", bd.getString("utf-8"));
    // This time the builder's text goes in as it stands, without decoding: 5 + 8 = 13 bytes, which
    // are 26 hex digits.
    EXPECT_TRUE(bd.AppendSb(sb, "utf-8"));
    EXPECT_STREQ("helloaGVsbG8=", bd.getString("utf-8"));
    VmStringBuilder out;
    out.put_Utf8(true);
    EXPECT_TRUE(bd.GetEncodedSb("hex", out));
    EXPECT_TRUE(bd.GetEncodedSb("hex", out));  // appends
    EXPECT_EQ(2 * 26, out.get_Length());
}

// A handle without an object (the copy constructor makes one), and a handle argument without
// an object: false, 0, -1 or null, and LastMethodSuccess untouched.
TEST(ValueHandles, InvalidHandles)
{
    VmBinData good;
    // Copies neither the bytes nor the object of good; bad has nothing behind it, and its members
    // must notice that before they touch anything.
    VmBinData bad(good);
    EXPECT_FALSE(bad.AppendString("x", "utf-8"));
    EXPECT_EQ(0, bad.get_NumBytes());
    EXPECT_EQ(-1, bad.FindString("x", 0, "utf-8"));
    EXPECT_EQ(nullptr, bad.getEncoded("hex"));
    EXPECT_FALSE(bad.get_LastMethodSuccess());
    // A success first, so that the flag is known to be true and the false after AppendBd(bad)
    // comes from that call.
    good.AppendByte(1);
    EXPECT_TRUE(good.get_LastMethodSuccess());
    EXPECT_FALSE(good.AppendBd(bad));
    EXPECT_FALSE(good.get_LastMethodSuccess());
    EXPECT_EQ(-1, good.FindBytes(bad, 0));

    VmStringBuilder sgood;
    VmStringBuilder sbad(sgood);
    EXPECT_FALSE(sbad.Append("x"));
    EXPECT_EQ(0, sbad.get_Length());
    // Null and not an empty string, so a caller has to check before using the result as text.
    EXPECT_EQ(nullptr, sbad.getAsString());
    EXPECT_FALSE(sgood.AppendSb(sbad));
    EXPECT_FALSE(good.AppendSb(sbad, "utf-8"));
    EXPECT_FALSE(sgood.AppendBd(bad, "utf-8", 0, 1));
    // The error text can be read even though there is no object, and it names the cause.
    EXPECT_STREQ("m_base is NULL.", sbad.lastErrorText());
}

// After SecureClear no copy of the bytes or the text is left in writable process memory.
TEST(ValueHandles, SecureClearLeavesNoCopy)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    VM_SKIP(build) << "the sanitizers keep freed blocks and their own copies";
#endif
    // The text is kept XORed with 0x5A. The scanner takes this masked form and counts plain
    // copies, so the pattern it searches for is not itself a hit.
    std::vector<unsigned char> masked = testcommon::maskedRandomText(40);
    ASSERT_EQ(0, testcommon::countInMemory(masked));
    apitest::TempDir dir;
    std::string path = dir.file("secret.txt");
    {
        // Exactly as long as the 40 masked bytes and without a terminating zero; a longer masked
        // text would overrun it in the loop.
        char plain[40];
        for (size_t i = 0; i < masked.size(); ++i)
            plain[i] = (char)(masked[i] ^ 0x5A);
        EXPECT_GE(testcommon::countInMemory(masked), 1);  // the scan sees a plain copy
        VmBinData bd;
        EXPECT_TRUE(bd.SecureClear());  // wiping mode from the start
        EXPECT_TRUE(bd.AppendBinary2(plain, sizeof(plain)));
        EXPECT_TRUE(bd.AppendBinary2(plain, sizeof(plain)));  // a growth step on the way
        // Written before the wipe, because the file is the source from which the builder loads the
        // text later.
        EXPECT_TRUE(bd.WriteFile(path.c_str()));
        // explicit_bzero, because a compiler may drop a plain memset on an array that is not read
        // again. It has to come before the next count, so that the copy found there belongs to bd.
        explicit_bzero(plain, sizeof(plain));
        EXPECT_GE(testcommon::countInMemory(masked), 1);
        EXPECT_TRUE(bd.SecureClear());
        EXPECT_EQ(0, bd.get_NumBytes());
        // Covers the block given up during growth and any buffer used by WriteFile, not just the
        // block held last.
        EXPECT_EQ(0, testcommon::countInMemory(masked));

        VmStringBuilder sb;
        // Called on the empty builder, before the secret enters it through LoadFile.
        sb.SecureClear();
        EXPECT_TRUE(sb.LoadFile(path.c_str(), "utf-8"));
        EXPECT_EQ(80, sb.get_Length());
        // Shows that the scan can find the text in the builder, without which the zero below would
        // prove nothing.
        EXPECT_GE(testcommon::countInMemory(masked), 1);
        sb.SecureClear();
        EXPECT_EQ(0, sb.get_Length());
        EXPECT_EQ(0, testcommon::countInMemory(masked));
    }
}

// The wide and UTF-16 families: the same members with wchar_t and char16_t text, handle
// arguments of the same family, results in the family's ring.
TEST(ValueHandles, WideAndUtf16Families)
{
    VmBinDataW bw;
    EXPECT_TRUE(bw.AppendString(L"caf\u00E9 \U0001F600", L"utf-16le"));
    // Five characters of one unit and one of two make 7 units, or 14 bytes.
    EXPECT_EQ(14, bw.get_NumBytes());
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits 0x3D give D83D and its lower ten bits
    // 0x200 give DE00, stored low byte first as 3D D8 00 DE.
    EXPECT_STREQ(L"630061006600E90020003DD800DE", bw.getEncoded(L"hex"));
    EXPECT_STREQ(L"caf\u00E9 \U0001F600", bw.getString(L"utf-16le"));
    EXPECT_EQ(nullptr, bw.getEncoded(L"no-such-encoding"));
    EXPECT_FALSE(bw.get_LastMethodSuccess());
    VmStringBuilderW sw;
    EXPECT_TRUE(sw.Append(L"x="));
    // 8 bytes are the first four units, so the cut falls before the blank and the surrogate pair.
    EXPECT_TRUE(sw.AppendBd(bw, L"utf-16le", 0, 8));
    EXPECT_STREQ(L"x=caf\u00E9", sw.getAsString());
    EXPECT_TRUE(bw.AppendSb(sw, L"utf-8"));
    EXPECT_EQ(14 + 7, bw.get_NumBytes());
    sw.ToUppercase();
    // Upper-casing reaches letters outside ASCII too.
    EXPECT_TRUE(sw.ContentsEqual(L"X=CAF\u00C9", true));

    VmBinDataU bu;
    EXPECT_TRUE(bu.AppendEncoded(u"aGk=", u"base64"));
    // Compared as std::u16string because EXPECT_STREQ has no form for char16_t pointers.
    EXPECT_EQ(std::u16string(u"hi"), std::u16string(bu.getString(u"utf-8")));
    VmStringBuilderU su;
    EXPECT_TRUE(su.Append(u"\u00FC"));
    EXPECT_EQ(std::u16string(u"w7w="), std::u16string(su.getEncoded(u"base64", u"utf-8")));
    // GetAsBd appends: bu still holds "hi", and the two UTF-8 bytes of the letter bring it to 4.
    EXPECT_TRUE(su.GetAsBd(u"utf-8", false, bu));
    EXPECT_EQ(4, bu.get_NumBytes());
    VmBinDataU badU(bu);
    EXPECT_FALSE(su.AppendBd(badU, u"utf-8", 0, 1));
    EXPECT_EQ(nullptr, badU.getString(u"utf-8"));
}
