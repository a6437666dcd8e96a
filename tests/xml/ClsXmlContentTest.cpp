// Encoded content of an XML node: RFC 2047 words, password-encrypted content (checked with
// `openssl enc`), binary content with deflate and AES layers, zipped content and subtrees
// (checked with Python's zlib), and the failures of every read path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/TestTools.h"
#include "ClsXmlTestUtil.h"
#include "foundation/DataBuffer.h"

using namespace xmlobjtest;
using velmora::DataBuffer;

namespace {

DataBuffer bytes(const std::string &s)
{
    DataBuffer d;
    d.append(s.data(), (unsigned)s.size());
    return d;
}

std::string asString(const DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }

std::string stored(ClsXml &x) { return x.getContentPtr_careful(); }

// An XString from UTF-8 text in one expression (XString itself is not copyable).
struct Xs : public XString {
    explicit Xs(const char *s = "") { setFromUtf8(s); }
};

bool run(const std::string &cmd, std::string &out) { return testcommon::runTool(cmd, nullptr, out) == 0; }

std::string scratchFile(const std::string &name, const std::string &data)
{
    std::string path = "/tmp/velmora-xmlcontent-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

} // namespace

TEST(XmlContentWords, QAndBWords)
{
    XmlPtr x = loaded("<r/>");
    Xs latin("iso-8859-1"), empty, utf8("utf-8");
    ASSERT_TRUE(x->QEncodeContent(latin, bytes("abc")));
    EXPECT_EQ(stored(*x), "=?iso-8859-1?Q?abc?=");
    ASSERT_TRUE(x->QEncodeContent(empty, bytes("abc")));
    EXPECT_EQ(stored(*x).rfind("=?utf-8?Q?", 0), 0u);
    ASSERT_TRUE(x->BEncodeContent(utf8, bytes("abc")));
    EXPECT_EQ(stored(*x), "=?utf-8?B?YWJj?=");
    DataBuffer out;
    ASSERT_TRUE(x->DecodeContent(out));
    ASSERT_TRUE(x->DecodeContent(out));
    EXPECT_EQ(asString(out), "abcabc");
    EXPECT_FALSE(x->QEncodeContent(latin, DataBuffer()));
    EXPECT_FALSE(x->BEncodeContent(utf8, DataBuffer()));

    XmlPtr plain = loaded("<r>a &amp; b</r>");
    DataBuffer p;
    ASSERT_TRUE(plain->DecodeContent(p));
    EXPECT_EQ(asString(p), "a & b");
}

// The encrypted content is base64 of AES-128-CBC under MD5(password) with a zero IV: exactly
// what `openssl enc -d -aes-128-cbc -a -K <md5> -iv 0` reads.
TEST(XmlContentCrypt, EncryptedContentDecryptsWithOpenssl)
{
    XmlPtr x = loaded("<r>caf\xC3\xA9 &lt;secret&gt; text that spans more than one block</r>");
    Xs pw("p\xC3\xA4ss");
    ASSERT_TRUE(x->EncryptContent(pw));
    std::string b64 = stored(*x);
    ASSERT_GE(b64.size(), 2u);
    EXPECT_EQ(b64.substr(b64.size() - 2), "\r\n");

    if (access("/usr/bin/openssl", X_OK) == 0) {
        std::string key;
        ASSERT_TRUE(run("printf 'p\\303\\244ss' | openssl dgst -md5 -r | cut -c1-32", key));
        key.resize(32);
        std::string path = scratchFile("enc.b64", b64);
        std::string plain;
        ASSERT_TRUE(run("openssl enc -d -aes-128-cbc -a -K " + key + " -iv 00000000000000000000000000000000 -in " + path,
                        plain));
        unlink(path.c_str());
        EXPECT_EQ(plain, "caf\xC3\xA9 <secret> text that spans more than one block");
    }

    Xs wrong("wrong");
    EXPECT_FALSE(x->DecryptContent(wrong));
    EXPECT_EQ(stored(*x), b64);
    ASSERT_TRUE(x->DecryptContent(pw));
    EXPECT_EQ(contentOf(*x), "caf\xC3\xA9 <secret> text that spans more than one block");
    EXPECT_FALSE(x->get_Cdata());

    XmlPtr empty = loaded("<r/>");
    EXPECT_TRUE(empty->EncryptContent(pw));
    EXPECT_TRUE(empty->DecryptContent(pw));
    EXPECT_EQ(stored(*empty), "");
}

TEST(XmlContentBinary, LayersAndLineBreaks)
{
    XmlPtr x = loaded("<r/>");
    Xs pw("secret"), none;
    std::string data(57, '\x01');
    ASSERT_TRUE(x->SetBinaryContent(bytes(data), false, false, none));
    std::string s = stored(*x);
    EXPECT_EQ(s.size(), 76u + 4u);
    EXPECT_EQ(s.substr(76), "\r\n\r\n");
    DataBuffer out;
    ASSERT_TRUE(x->GetBinaryContent(false, false, none, out));
    EXPECT_EQ(asString(out), data);

    std::string big;
    for (int i = 0; i < 5000; ++i) big += "record " + std::to_string(i) + "\n";
    ASSERT_TRUE(x->SetBinaryContent(bytes(big), true, true, pw));
    ASSERT_TRUE(x->GetBinaryContent(true, true, pw, out));
    EXPECT_EQ(asString(out), big);
    // Decrypted but not inflated: the raw deflate stream, smaller than the text.
    ASSERT_TRUE(x->GetBinaryContent(false, true, pw, out));
    EXPECT_LT(out.getSize(), big.size() / 4);
    // A wrong password fails instead of returning garbage; the output stays empty.
    Xs wrong("other");
    EXPECT_FALSE(x->GetBinaryContent(true, true, wrong, out));
    EXPECT_EQ(out.getSize(), 0u);

    XmlPtr e = loaded("<r/>");
    out.append("stale", 5);
    EXPECT_TRUE(e->GetBinaryContent(true, true, pw, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(XmlContentBinary, FilesInAndOut)
{
    std::string data = "binary \x00\x01\x02 data";
    data.resize(15);
    std::string in = scratchFile("in.bin", data);
    std::string outPath = in + ".out";
    XmlPtr x = loaded("<r/>");
    Xs p(in.c_str()), o(outPath.c_str()), pw("k");
    ASSERT_TRUE(x->SetBinaryContentFromFile(p, true, true, pw));
    ASSERT_TRUE(x->SaveBinaryContent(o, true, true, pw));
    std::ifstream f(outPath, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, data);
    unlink(in.c_str());
    unlink(outPath.c_str());
    Xs missing("/nonexistent/velmora/file");
    EXPECT_FALSE(x->SetBinaryContentFromFile(missing, false, false, pw));
}

// Zipped content is base64 of a raw deflate stream: Python's zlib.decompress(data, -15).
TEST(XmlContentZip, ZipContentInflatesWithPython)
{
    XmlPtr x = loaded("<r>Fish &amp; chips, fish &amp; chips, fish &amp; chips</r>");
    XmlPtr empty = loaded("<r/>");
    EXPECT_TRUE(empty->ZipContent());
    EXPECT_EQ(stored(*empty), "");
    ASSERT_TRUE(x->ZipContent());
    EXPECT_TRUE(x->get_Cdata());
    if (access("/usr/bin/python3", X_OK) == 0) {
        std::string path = scratchFile("zip.b64", stored(*x));
        std::string out;
        ASSERT_TRUE(run("/usr/bin/python3 -c 'import zlib,base64,sys; "
                        "sys.stdout.write(zlib.decompress(base64.b64decode(open(sys.argv[1]).read()), -15).decode())' " +
                            path,
                        out));
        unlink(path.c_str());
        EXPECT_EQ(out, "Fish & chips, fish & chips, fish & chips");
    }
    ASSERT_TRUE(x->UnzipContent());
    EXPECT_EQ(contentOf(*x), "Fish & chips, fish & chips, fish & chips");
    EXPECT_TRUE(x->get_Cdata());
}

TEST(XmlContentZip, ZipTreeAndBack)
{
    XmlPtr x = loaded("<r><rec id=\"1\"><a>x</a><b>y &amp; z</b></rec><other/></r>");
    XmlPtr rec(x->searchForTag(nullptr, "rec"));
    ASSERT_TRUE(rec);
    ASSERT_TRUE(rec->ZipTree());
    EXPECT_EQ(rec->get_NumChildren(), 0);
    EXPECT_TRUE(rec->get_Cdata());
    EXPECT_EQ(rec->get_NumAttributes(), 1);
    ASSERT_TRUE(rec->UnzipTree());
    EXPECT_EQ(rec->get_NumChildren(), 2);
    EXPECT_EQ(bodyOf(*x), "<r><rec id=\"1\"><a>x</a><b>y &amp; z</b></rec><other/></r>");

    // On the root the declaration goes into the compressed text and is dropped again.
    XmlPtr root = loaded("<?xml version=\"1.0\"?><top><c>1</c><c>2</c></top>");
    ASSERT_TRUE(root->ZipTree());
    Xs none;
    DataBuffer raw;
    ASSERT_TRUE(root->GetBinaryContent(true, false, none, raw));
    EXPECT_EQ(asString(raw).rfind("<?xml", 0), 0u) << asString(raw);
    ASSERT_TRUE(root->UnzipTree());
    EXPECT_EQ(root->get_NumChildren(), 2);
}

// Every read path fails on bad content and leaves the node as it was.
TEST(XmlContentZip, BadContentFailsAndLeavesTheNode)
{
    struct Case {
        const char *content;
    } cases[] = {
        {"!!!!"},                 // no base64 at all
        {"AAAA"},                 // base64, but no deflate stream
        {"/////////////w=="},     // invalid block type
    };
    Xs none;
    for (const Case &c : cases) {
        XmlPtr x = loaded(std::string("<r>") + c.content + "</r>");
        EXPECT_FALSE(x->UnzipContent()) << c.content;
        EXPECT_EQ(stored(*x), c.content);
        EXPECT_FALSE(x->UnzipTree()) << c.content;
        EXPECT_EQ(stored(*x), c.content);
        DataBuffer out;
        EXPECT_FALSE(x->GetBinaryContent(true, false, none, out)) << c.content;
        EXPECT_EQ(out.getSize(), 0u);
    }
    // A stream that inflates to nothing is no XML.
    XmlPtr x = loaded("<r/>");
    ASSERT_TRUE(x->SetBinaryContent(DataBuffer(), true, false, none));
    XmlPtr y = loaded("<r>AwA=</r>");
    EXPECT_FALSE(y->UnzipTree());
    EXPECT_EQ(stored(*y), "AwA=");
}

// Inflation of content is capped: a small bomb fails instead of expanding without bound.
TEST(XmlContentZip, InflationIsBounded)
{
    XmlPtr x = loaded("<r/>");
    Xs none;
    std::string zeros(4 << 20, '\0');
    ASSERT_TRUE(x->SetBinaryContent(bytes(zeros), true, false, none));
    unsigned long long old = ClsXml::getMaxInflatedContentSize();
    ClsXml::setMaxInflatedContentSize(1 << 20);
    DataBuffer out;
    EXPECT_FALSE(x->GetBinaryContent(true, false, none, out));
    ClsXml::setMaxInflatedContentSize(old);
    ASSERT_TRUE(x->GetBinaryContent(true, false, none, out));
    EXPECT_EQ(out.getSize(), zeros.size());
}
