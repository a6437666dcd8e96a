// VmByteData: typed readers and appenders, comparisons, editing and padding, texts built in
// the result buffer, hashes against sha256sum and openssl, encodings against base64 and xxd,
// ownership hand-overs and files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ApiTestUtil.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "foundation/DataBuffer.h"
#include "common/TestSkip.h"

namespace {

// Takes the length from getSize, so zero bytes stay in the result. It also works on an empty
// object, whose getData is not null.
std::string bytesOf(VmByteData &d)
{
    return std::string((const char *)d.getData(), d.getSize());
}

// Returns by value, which is fine for this class: a copied VmByteData has bytes of its own, as
// OwnershipHandOvers checks. The explicit size lets samples contain zero bytes.
VmByteData from(const std::string &s)
{
    VmByteData d;
    d.append2(s.data(), (unsigned)s.size());
    return d;
}

} // namespace

TEST(VmByteData, TypedReadersAndAppenders)
{
    VmByteData d;
    // The flag asks for the low byte first; false stores the high byte first, as written in the
    // number.
    ASSERT_TRUE(d.appendInt(0x01020304, false));
    EXPECT_EQ(bytesOf(d), std::string("\x01\x02\x03\x04", 4));
    d.clear();
    ASSERT_TRUE(d.appendInt(0x01020304, true));
    EXPECT_EQ(bytesOf(d), std::string("\x04\x03\x02\x01", 4));
    // The readers take the low byte first, so they undo appendInt with true.
    EXPECT_EQ(d.getUInt(0), 0x01020304u);
    EXPECT_EQ(d.getInt(0), 0x01020304);
    EXPECT_EQ(d.getInt(1), 0);  // fewer than 4 bytes left
    // Bytes 2 and 3 are 02 01, read as 0x0102. At index 3 a single byte is left, too few for a
    // short, and the answer is 0.
    EXPECT_EQ(d.getUShort(2), 0x0102);
    EXPECT_EQ(d.getUShort(3), 0);
    EXPECT_EQ(d.getByte(3), 0x01);
    EXPECT_EQ(d.getByte(4), 0);
    ASSERT_TRUE(d.appendShort((short)0xFEDC, false));
    EXPECT_EQ(d.getByte(4), 0xFE);
    // Stored high byte first as FE DC but read low byte first, so the two halves change places.
    EXPECT_EQ(d.getShort(4), (short)0xDCFE);
    EXPECT_EQ(d.getChar(5), (char)0xDC);
    d.clear();
    ASSERT_TRUE(d.appendInt(-2, true));
    EXPECT_EQ(d.getInt(0), -2);
    // In 32 bits this index plus 4 wraps around to 3, which would pass a simple test against the
    // size of 4.
    EXPECT_EQ(d.getUInt(0xFFFFFFFFu), 0u);  // no overflow in the bounds check

    VmByteData e;
    e.appendChar('a');
    e.appendCharN('b', 3);
    e.appendStr("cd");
    // Null adds nothing and is not an error.
    e.appendStr(nullptr);
    EXPECT_EQ(bytesOf(e), "abbbcd");
    VmByteData f;
    f.appendRange(e, 1, 3);
    EXPECT_EQ(bytesOf(f), "bbb");
    // The count is cut to the two bytes that exist from index 4. A start equal to the size, as in
    // the next call, adds nothing.
    f.appendRange(e, 4, 100);
    EXPECT_EQ(bytesOf(f), "bbbcd");
    f.appendRange(e, 6, 1);
    EXPECT_EQ(bytesOf(f), "bbbcd");
    // The source lies in the buffer that is about to grow, so it must stay readable if the block
    // moves.
    f.appendRange(f, 0, 2);  // from itself
    EXPECT_EQ(bytesOf(f), "bbbcdbb");
    f.append(e);
    EXPECT_EQ(bytesOf(f), "bbbcdbbabbbcd");
    VmByteData r;
    ASSERT_TRUE(r.appendRandom(33));
    EXPECT_EQ(r.getSize(), 33u);
    EXPECT_FALSE(r.appendRandom(-1));
}

TEST(VmByteData, ComparisonsAndSearch)
{
    VmByteData d = from("hello world");
    VmByteData w = from("world"), empty, other = from("hello world");
    EXPECT_TRUE(d.equals(other));
    EXPECT_FALSE(d.equals(w));
    EXPECT_TRUE(d.equals2("hello world", 11));
    EXPECT_TRUE(empty.equals2(nullptr, 0));
    EXPECT_TRUE(d.beginsWith2("hell", 4));
    EXPECT_FALSE(d.beginsWith(w));
    EXPECT_TRUE(d.beginsWith(empty));
    // An exception to know: a non-empty object begins with an empty one, but an empty object
    // begins with nothing, not even another empty one.
    EXPECT_FALSE(empty.beginsWith(empty));
    EXPECT_EQ(d.findBytes(w), 6);
    EXPECT_EQ(d.findBytes2("o", 1), 4);
    EXPECT_EQ(d.findBytes2("xyz", 3), -1);
    // An empty pattern is found at the start and is not reported as missing.
    EXPECT_EQ(d.findBytes(empty), 0);
    EXPECT_EQ(empty.findBytes(w), -1);
    EXPECT_TRUE(d.is7bit());
    EXPECT_TRUE(empty.is7bit());
    // 0x80 is the lowest value with the top bit set.
    d.appendChar('\x80');
    EXPECT_FALSE(d.is7bit());
    EXPECT_EQ(d.getDataAt(0)[0], 'h');
    // The data now has 12 bytes, so index 12 is one past the last.
    EXPECT_EQ(d.getDataAt(12), nullptr);
    EXPECT_NE(empty.getData(), nullptr);  // never null
}

TEST(VmByteData, EditingAndPadding)
{
    VmByteData d = from(std::string("\x01\x02\x03\x04\x05\x06", 6));
    // Turns each group of four bytes around. A shorter group at the end is reversed within itself:
    // 05 06 becomes 06 05, and in the next sample 05 06 07 becomes 07 06 05.
    d.byteSwap4321();
    EXPECT_EQ(bytesOf(d), std::string("\x04\x03\x02\x01\x06\x05", 6));
    VmByteData t = from(std::string("\x01\x02\x03\x04\x05\x06\x07", 7));
    t.byteSwap4321();
    EXPECT_EQ(bytesOf(t), std::string("\x04\x03\x02\x01\x07\x06\x05", 7));
    t.replaceChar(0x07, 0xAA);
    EXPECT_EQ(t.getByte(4), 0xAA);
    t.removeChunk(1, 2);
    EXPECT_EQ(bytesOf(t), std::string("\x04\x01\xAA\x06\x05", 5));
    // A count beyond the end removes what is left from index 3 on.
    t.removeChunk(3, 100);
    EXPECT_EQ(bytesOf(t), std::string("\x04\x01\xAA", 3));
    t.shorten(1);
    EXPECT_EQ(t.getSize(), 2u);
    // More than the 2 bytes present: the size stops at 0 and does not wrap around as an unsigned
    // difference would.
    t.shorten(10);
    EXPECT_EQ(t.getSize(), 0u);

    // Scheme 0 adds at least one byte, so 16 bytes at block size 16 grow by a full block; scheme 2
    // does the same, while 3 and 4 add nothing to full blocks. A block size of 99 acts as 16: 5 +
    // 11 = 16. The unknown scheme 7 changes nothing.
    struct Case {
        unsigned size;
        int block, scheme, added;
    } cases[] = {{16, 16, 0, 16}, {16, 16, 3, 0}, {15, 16, 0, 1}, {5, 8, 0, 3}, {5, 99, 0, 11}, {3, 16, 1, 13},
                 {3, 16, 2, 13},  {16, 16, 2, 16}, {10, 8, 4, 6},  {8, 8, 4, 0},  {3, 16, 7, 0}};
    for (const Case &k : cases) {
        VmByteData p = from(std::string(k.size, 'x'));
        EXPECT_EQ(p.pad(k.block, k.scheme), k.added) << k.size << "/" << k.block << "/" << k.scheme;
        EXPECT_EQ(p.getSize(), k.size + (unsigned)k.added);
        if (k.scheme == 0 && k.added) {
            // In scheme 0 every added byte holds the number of bytes added, so 5 bytes at block
            // size 8 are followed by 03 03 03.
            for (unsigned i = k.size; i < p.getSize(); ++i)
                EXPECT_EQ(p.getByte(i), (unsigned char)k.added);
        }
        if (k.scheme == 3 && k.added) {
            EXPECT_EQ(p.getByte(p.getSize() - 1), 0);
        }
        if (k.scheme == 4 && k.added) {
            EXPECT_EQ(p.getByte(p.getSize() - 1), ' ');
        }
        // Limited to schemes 0 and 1, which are undone by the count in the last byte.
        if (k.scheme <= 1 && k.added) {
            EXPECT_EQ(p.unpad(k.block, k.scheme), k.added);
            EXPECT_EQ(p.getSize(), k.size);
        }
    }
    // Padding that is not there is left alone.
    VmByteData bad = from(std::string("abc\x03\x02\x03", 6));
    // The last byte says 3, but the one before it is 2, so scheme 0 sees no valid padding. It must
    // leave all six bytes in place, since the next call works on the same object.
    EXPECT_EQ(bad.unpad(16, 0), 0);
    EXPECT_EQ(bad.unpad(16, 1), 3);  // FIPS 81 trusts the count
    VmByteData big = from(std::string("abc\x11", 4));
    // 0x11 is 17, more than a block of 16 can hold as padding.
    EXPECT_EQ(big.unpad(16, 0), 0);
    VmByteData shortOne = from(std::string("\x05", 1));
    EXPECT_EQ(shortOne.unpad(16, 1), 0);  // count past the data
    VmByteData zero = from(std::string("ab\0", 3));
    // A last byte of 0 cannot be a count, as at least one byte would have been added.
    EXPECT_EQ(zero.unpad(16, 0), 0);
    EXPECT_EQ(zero.unpad(16, 2), 0);
}

TEST(VmByteData, ResultTexts)
{
    VmByteData d = from("abcd");
    EXPECT_STREQ(d.to_s(), "abcd");
    // A start past the end gives an empty string, not null; a count that is too large is cut.
    EXPECT_STREQ(d.getRange(10, 5), "");
    EXPECT_STREQ(d.getRange(1, 100), "bcd");
    EXPECT_STREQ(d.getRangeStr(1, 2), "bc");
    const char *a = d.getEncoded("hex");
    EXPECT_STREQ(a, "61626364");
    const char *b = d.getEncoded("base64");
    EXPECT_STREQ(b, "YWJjZA==");
    // Two calls in a row: the first pointer now shows the second result.
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "YWJjZA==");
    // Null marks an unknown or missing encoding name, so it can be told from the empty text of
    // empty data.
    EXPECT_EQ(d.getEncoded("no-such-encoding"), nullptr);
    EXPECT_EQ(d.getEncoded(nullptr), nullptr);
    EXPECT_STREQ(d.getEncodedRange("hex", 2, 5), "6364");
    EXPECT_STREQ(d.getEncodedRange("hex", 4, 1), "");
    // The name is judged even when the range is empty: null here, against the empty string for
    // "hex" above.
    EXPECT_EQ(d.getEncodedRange("bogus", 4, 1), nullptr);
    EXPECT_EQ(std::wstring(d.getEncodedW(L"base64")), L"YWJjZA==");

    VmByteData u = from("\xE9t\xE9");
    EXPECT_EQ(std::wstring(u.to_ws("iso-8859-1")), L"\u00E9t\u00E9");

    VmByteData x = from("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>");
    // The name is returned in small letters. The next sample has single quotes and blanks around
    // the equals sign, which are accepted as well.
    EXPECT_STREQ(x.getXmlCharset(), "iso-8859-1");
    VmByteData y = from("<?xml version='1.0' encoding = 'UTF-8'?><r/>");
    EXPECT_STREQ(y.getXmlCharset(), "utf-8");
    VmByteData none = from("<r>no declaration</r>");
    EXPECT_STREQ(none.getXmlCharset(), "ansi");
    VmByteData open = from("<?xml encoding=\"utf-8");
    // Without a closing quote the value is not used, and the answer is the same as with no
    // declaration.
    EXPECT_STREQ(open.getXmlCharset(), "ansi");

    VmString out;
    out.setStringUtf8("hex:");
    // Appends to the target. The failed call after it must add nothing, which the last comparison
    // confirms.
    EXPECT_TRUE(d.encode("hex", out));
    EXPECT_STREQ(out.getUtf8(), "hex:61626364");
    EXPECT_FALSE(d.encode("nonsense", out));
    EXPECT_TRUE(d.encodeW(L"base64", out));
    EXPECT_STREQ(out.getUtf8(), "hex:61626364YWJjZA==");
}

TEST(VmByteData, EncodingsAgreeWithCoreutils)
{
    if (!apitest::haveTool("/usr/bin/base64") || !apitest::haveTool("/usr/bin/xxd"))
        VM_SKIP(package) << "base64 or xxd missing";
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += (char)i;
    // Lengths 0 to 4 cover every base64 padding case, and the longer samples contain every byte
    // value.
    const std::string samples[] = {"", "f", "fo", "foo", "foob", all, all + all + all};
    for (const std::string &s : samples) {
        VmByteData d = from(s);
        EXPECT_EQ(std::string(d.getEncoded("base64")), apitest::trimNl(apitest::runTool("base64 -w0", s)));
        // The column count keeps xxd on one line; the longest sample has 768 bytes, or 1536
        // digits. The handle's "hex" is in capitals and is lowered to match.
        EXPECT_EQ(apitest::lower(d.getEncoded("hex")), apitest::trimNl(apitest::runTool("xxd -p -c 1000000", s)));
        EXPECT_EQ(std::string(d.getEncoded("hexlower")), apitest::trimNl(apitest::runTool("xxd -p -c 1000000", s)));
        // And back.
        VmByteData back;
        // Decodes the tool's text, so the decoder is tested apart from the encoder.
        ASSERT_TRUE(back.appendEncoded(apitest::trimNl(apitest::runTool("base64 -w0", s)).c_str(), "base64"));
        EXPECT_EQ(bytesOf(back), s);
        back.clear();
        ASSERT_TRUE(back.appendEncoded(apitest::trimNl(apitest::runTool("xxd -p -c 1000000", s)).c_str(), "hex"));
        EXPECT_EQ(bytesOf(back), s);
    }
    VmByteData d;
    EXPECT_FALSE(d.appendEncoded("abc", "no-such-encoding"));
    // Missing or empty text adds nothing and succeeds, whereas a missing or unknown encoding name
    // is a failure.
    EXPECT_TRUE(d.appendEncoded(nullptr, "base64"));
    EXPECT_TRUE(d.appendEncoded("", "base64"));
    EXPECT_FALSE(d.appendEncoded("abc", nullptr));
    EXPECT_EQ(d.getSize(), 0u);
    EXPECT_TRUE(d.appendEncodedW(L"AQID", L"base64"));
    EXPECT_EQ(bytesOf(d), std::string("\x01\x02\x03", 3));
}

TEST(VmByteData, HashesAgreeWithSha256sumAndOpenssl)
{
    if (!apitest::haveTool("/usr/bin/sha256sum") || !apitest::haveTool("/usr/bin/openssl"))
        VM_SKIP(package) << "sha256sum or openssl missing";
    std::string big;
    // The term i >> 8 shifts the pattern every 256 bytes, so a block hashed twice or out of order
    // changes the digest.
    for (int i = 0; i < 100000; ++i)
        big += (char)(i * 7 + (i >> 8));
    const std::string samples[] = {"", "abc", "The quick brown fox jumps over the lazy dog", big};
    // The names for the class differ in case, hyphens and underscores on purpose: "SHA-1",
    // "SHA512" and "sha3_512" must all be recognised.
    struct Alg {
        const char *ours;
        const char *openssl;
    } algs[] = {{"sha256", "sha256"},       {"SHA-1", "sha1"},           {"sha384", "sha384"},
                {"SHA512", "sha512"},       {"md5", "md5"},              {"sha3-256", "sha3-256"},
                {"sha3_512", "sha3-512"},   {"sha3-224", "sha3-224"},    {"ripemd160", "ripemd160"},
                {"SHA3-384", "sha3-384"}};
    for (const std::string &s : samples) {
        VmByteData d = from(s);
        std::string sum = apitest::runTool("sha256sum", s).substr(0, 64);
        // Stops on null before the result is turned into a std::string.
        ASSERT_NE(d.computeHash("sha256", "hexlower"), nullptr);
        EXPECT_EQ(std::string(d.computeHash("sha256", "hexlower")), sum);
        for (const Alg &a : algs) {
            int st = 0;
            std::string line = apitest::runTool(std::string("openssl dgst -r -") + a.openssl, s, &st);
            if (st != 0 || line.size() < 8)
                continue;  // algorithm not offered by this openssl build
            // With -r the digest comes first on the line, so everything up to the first blank is
            // the digest.
            std::string expect = line.substr(0, line.find(' '));
            const char *got = d.computeHash(a.ours, "hex");
            ASSERT_NE(got, nullptr) << a.ours;
            EXPECT_EQ(apitest::lower(got), expect) << a.ours << " over " << s.size() << " bytes";
        }
        // The digest in base64 is the base64 of the raw digest.
        VmByteData raw;
        // The digest from sha256sum is turned back into its 32 bytes, so base64 is applied to the
        // bytes and not to their hex text.
        raw.appendEncoded(sum.c_str(), "hex");
        EXPECT_STREQ(d.computeHash("sha-256", "base64"), raw.getEncoded("base64"));
    }
    // An unknown algorithm or encoding is an error, not SHA-1 or base64.
    VmByteData d = from("abc");
    EXPECT_EQ(d.computeHash("whirlpool", "hex"), nullptr);
    EXPECT_EQ(d.computeHash("sha256", "nonsense"), nullptr);
    EXPECT_EQ(d.computeHash("gost", "hex"), nullptr);
    // A blank name is the default algorithm, SHA-1.
    EXPECT_STREQ(d.computeHash("", "hex"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(VmByteData, OwnershipHandOvers)
{
    VmByteData a = from("payload");
    VmByteData b = from("old");
    // Replaces what b held and leaves the source empty.
    b.takeByteData(a);
    EXPECT_EQ(bytesOf(b), "payload");
    EXPECT_EQ(a.getSize(), 0u);
    // Taking from itself must be noticed, or clearing the source would lose the bytes.
    b.takeByteData(b);
    EXPECT_EQ(bytesOf(b), "payload");
    VmByteData secret = from("key");
    secret.put_SecureClear(true);
    VmByteData c;
    // The secure setting travels with the bytes, both on the object and on the buffer inside, so a
    // secret is still wiped after the move.
    c.takeByteData(secret);
    EXPECT_TRUE(c.get_SecureClear());
    EXPECT_TRUE(c.getImpl()->getSecure());

    // Hands the block over to the caller, who frees it with delete[] as unsigned char. The object
    // is empty afterwards, and a second call gives null.
    void *block = b.removeData();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memcmp(block, "payload", 7), 0);
    delete[] static_cast<unsigned char *>(block);
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_EQ(b.removeData(), nullptr);

    velmora::DataBuffer *fresh = velmora::DataBuffer::createNewObject();
    fresh->append("adopted", 7);
    // b uses the given buffer from here on, and the test does not delete it. Passing null changes
    // nothing.
    b.setImpl(fresh);
    EXPECT_EQ(bytesOf(b), "adopted");
    b.setImpl(nullptr);
    EXPECT_EQ(bytesOf(b), "adopted");

    VmByteData copy(b);
    EXPECT_EQ(bytesOf(copy), "adopted");
    // Changes the copy only, which shows that the two do not share a buffer.
    copy.appendChar('!');
    EXPECT_EQ(bytesOf(b), "adopted");
    VmByteData assigned;
    // Set before the assignment, to show that the flag is still on after the bytes were replaced.
    assigned.put_Utf8(true);
    assigned = copy;
    EXPECT_EQ(bytesOf(assigned), "adopted!");
    EXPECT_TRUE(assigned.get_Utf8());
    assigned = assigned;
    EXPECT_EQ(bytesOf(assigned), "adopted!");
}

TEST(VmByteData, BorrowedBytesAreNeverWrittenThrough)
{
    const char original[] = "ABCDEFGH";
    // The ninth byte is the terminating zero, outside the borrowed 8 bytes, so that mem can be
    // compared as a string.
    char mem[9];
    memcpy(mem, original, 9);
    VmByteData d;
    d.borrowData(mem, 8);
    EXPECT_EQ(d.getData(), (const unsigned char *)mem);  // no copy for reading
    EXPECT_EQ(d.findBytes2("DE", 2), 3);
    // The first change has to move the bytes to a block of the object's own. From there: zBCDEFGH,
    // swapped DCBzHGFE, shortened DCBzHG, with the appended mark DCBzHG!, without the first byte
    // CBzHG!, then 10 bytes of padding up to 16.
    d.replaceChar('A', 'z');
    d.byteSwap4321();
    d.shorten(2);
    d.appendChar('!');  // would land inside the borrowed block after the shorten
    d.removeChunk(0, 1);
    d.pad(16, 0);
    EXPECT_EQ(std::string(mem), original);
    EXPECT_EQ(std::string((const char *)d.getData(), 6), "CBzHG!");

    VmByteData e;
    e.borrowData(mem, 8);
    void *block = e.removeData();  // always the caller's own memory
    ASSERT_NE(block, nullptr);
    // mem is on the stack and must not reach delete[], so removeData has to return a separate heap
    // copy.
    EXPECT_NE(block, (void *)mem);
    delete[] static_cast<unsigned char *>(block);
    EXPECT_EQ(std::string(mem), original);
}

TEST(VmByteData, FilesReadWriteAndAppend)
{
    apitest::TempDir dir;
    std::string path = dir.file("data.bin");
    VmByteData d = from(std::string("\x00\x01\xFFzz", 5));
    ASSERT_TRUE(d.saveFile(path.c_str()));
    EXPECT_EQ(apitest::readFile(path), std::string("\x00\x01\xFFzz", 5));
    ASSERT_TRUE(d.appendFile(path.c_str()));
    EXPECT_EQ(apitest::readFile(path).size(), 10u);
    VmByteData empty;
    // With nothing to append the call succeeds without creating the file; with data, as two lines
    // below, it does create it.
    EXPECT_TRUE(empty.appendFile(dir.file("untouched.bin").c_str()));
    EXPECT_FALSE(apitest::fileExists(dir.file("untouched.bin")));
    EXPECT_TRUE(d.appendFile(dir.file("created.bin").c_str()));
    EXPECT_EQ(apitest::readFile(dir.file("created.bin")).size(), 5u);

    VmByteData r = from("previous");
    // Replaces "previous"; 10 bytes and not 18.
    ASSERT_TRUE(r.loadFile(path.c_str()));
    EXPECT_EQ(r.getSize(), 10u);
    EXPECT_FALSE(r.loadFile(dir.file("missing.bin").c_str()));
    EXPECT_EQ(r.getSize(), 10u);  // unchanged
    EXPECT_FALSE(r.saveFile(""));
    EXPECT_FALSE(r.saveFile(dir.file("no/dir/x").c_str()));
    EXPECT_FALSE(r.loadFile(dir.path().c_str()));  // a directory is no file

    // Widens char by char, which gives the right name only while the path is plain ASCII.
    std::wstring wpath(path.begin(), path.end());
    VmByteData w;
    ASSERT_TRUE(w.loadFileW(wpath.c_str()));
    EXPECT_EQ(w.getSize(), 10u);
    ASSERT_TRUE(w.saveFileW((wpath + L"2").c_str()));
    ASSERT_TRUE(w.appendFileW((wpath + L"2").c_str()));
    EXPECT_EQ(apitest::readFile(path + "2").size(), 20u);

    // Non-ASCII names: UTF-8 by the flag, or the ANSI code page.
    apitest::SettingsGuard guard;
    // In code page 1252 the byte E9 is an accented e. With the UTF-8 flag off, that name must
    // reach the disk as the UTF-8 bytes C3 A9.
    velmora::Psdk::setAnsiCodePage(1252);
    VmByteData n = from("x");
    n.put_Utf8(false);
    std::string ansiName = dir.file("caf\xE9.bin");
    ASSERT_TRUE(n.saveFile(ansiName.c_str()));
    EXPECT_TRUE(apitest::fileExists(dir.file("caf\xC3\xA9.bin")));
    n.put_Utf8(true);
    // With the flag on, the UTF-8 spelling leads to the same file.
    ASSERT_TRUE(n.loadFile(dir.file("caf\xC3\xA9.bin").c_str()));
}

TEST(VmByteData, TextAppendersByCharset)
{
    VmByteData d;
    // The wide text is converted to the named charset and the resulting bytes are appended: the
    // accented letter takes two bytes in utf-8 and one in iso-8859-1 below.
    ASSERT_TRUE(d.appendStrW(L"\u00E9t\u00E9", L"utf-8"));
    EXPECT_EQ(bytesOf(d), "\xC3\xA9t\xC3\xA9");
    d.clear();
    ASSERT_TRUE(d.appendStrW(L"\u00E9t\u00E9", L"iso-8859-1"));
    EXPECT_EQ(bytesOf(d), "\xE9t\xE9");
    d.clear();
    ASSERT_TRUE(d.appendStrW(L"A", L"utf-16be"));
    EXPECT_EQ(bytesOf(d), std::string("\0A", 2));
    d.clear();
    ASSERT_TRUE(d.appendStrW(L"A", L"bom-utf-8"));  // never a byte-order mark
    EXPECT_EQ(bytesOf(d), "A");
    // Leaves the "A" in place, so the final comparison finds "Ab".
    EXPECT_FALSE(d.appendStrW(L"A", L"not-a-charset"));
    ASSERT_TRUE(d.appendStrW(L"b", L"ansi"));
    EXPECT_EQ(bytesOf(d), "Ab");
}
