// The public hash calls (VmByteData::computeHash, VmBinData::GetHash and getHash, in the three
// text families) over one 1 KiB message: every spelling of the hash and encoding names they
// accept gives the digest of the named algorithm (vectors of Python's hashlib, stored below),
// names they refuse fail, and the log of a call is the same whichever way the call is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

// The message: byte i is (i * 131 + 7) mod 256, 1024 bytes.
std::string message()
{
    std::string m(1024, '\0');
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = (char)((i * 131 + 7) & 255);
    return m;
}

// Lower-case hex digests of the message (Python hashlib; the tree combination of its 32
// leaves computed the same way); for the algorithms hashlib lacks, the identifier's own
// digest (_vmHash::doHash) stands in, so the name parse is what those rows check.
struct Digest {
    const char *key;
    const char *hex;
    int id;
};
const Digest kDigests[] = {
    {"sha1", "788b64e9b335dd53eba616523638b98cd79c6234", 1},
    {"sha1_96", "788b64e9b335dd53eba61652", 15},
    {"sha256", "583860e60cae1aad49d6cb0f5e604ade00da2d3cb4ae9b7b022ccf45c476d426", 7},
    {"sha384",
     "a92d9fce2cbefb780a600a67f9f59c01f20ab28d9a32aaff7a52a0a46adea0b750a60e0da2eedafc57e24c3a40089a94", 2},
    {"sha512",
     "96d132078308783437a018063bbd292bd31a3425685b6926be29be5d95ef91cece6ba747f04c0f504bdce9d999b6996eb45d5e736a"
     "b410d35de5ccedb4e4d144",
     3},
    {"md5", "15ee510138a80d0470331212a023ab66", 5},
    {"sha3-224", "a654fda1ae70d2fa94313b0e1c3a94782287c9f21a34920efb37aa46", 19},
    {"sha3-256", "2f1570818a93c5ca5345fb1f22fd32f912445d05c21f5cb2eadacc96b317b1f9", 20},
    {"sha3-384",
     "df79c606b059a5bf1e3a5ee314b324ae6dac63a00b6c807545d948545b7e1178c1a8cfad0359ca44883fe9b4e7988755", 21},
    {"sha3-512",
     "10778f0db617b638860f05e4a364f15f38ef51e94b06414b4f2a1cb8a8c59e6340dbb27bd5c2b73e8e353e693ac05d0fc42b88782b"
     "cc36e38e517b014fb183eb",
     22},
    {"ripemd160", "e4ff20f804fd00bfe985dff41d8e5017193bfbbe", 10},
    {"tree", "583860e60cae1aad49d6cb0f5e604ade00da2d3cb4ae9b7b022ccf45c476d426", 17},
    {"combine", "6afa2e7f93409b6ed5e7a401a90cf32abbe991bacf6d27c92b1ceb856c860b96", 18},
    {"md2", nullptr, 4},
    {"md4", nullptr, 8},
    {"ripemd128", nullptr, 9},
    {"ripemd256", nullptr, 11},
    {"ripemd320", nullptr, 12},
};

std::string lowerHexOf(const std::string &key)
{
    for (const Digest &d : kDigests) {
        if (key != d.key)
            continue;
        if (d.hex)
            return d.hex;
        const std::string m = message();
        velmora::DataBuffer out;
        EXPECT_TRUE(velmora::_vmHash::doHash(m.data(), (unsigned)m.size(), d.id, out)) << key;
        velmora::StringBuffer hex;
        EXPECT_TRUE(velmora::DataBuffer::encodeDB2("hexlower", out.getData2(), out.getSize(), hex));
        return hex.getString();
    }
    ADD_FAILURE() << "no digest " << key;
    return "";
}

std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'f')
            c = (char)(c - 'a' + 'A');
    return s;
}

// Every spelling the lenient name parse takes, with the digest it selects; nullptr: refused.
struct Spelling {
    const char *name;
    const char *digest;
};
const Spelling kSpellings[] = {
    {"sha256", "sha256"},      {"SHA256", "sha256"},       {"Sha256", "sha256"},       {"sha-256", "sha256"},
    {"SHA-256", "sha256"},     {"sha_256", "sha256"},      {" sha256 ", "sha256"},     {"SHA 256", "sha256"},
    {"sha256digest", "sha256"}, {"rsa-sha256", "sha256"},  {"\tsha-256\t", "sha256"},  {"sha1", "sha1"},
    {"SHA1", "sha1"},          {"sha-1", "sha1"},          {"SHA-1", "sha1"},          {"Sha-1", "sha1"},
    {"sha1_96", "sha1_96"},    {"SHA1-96", "sha1_96"},     {"sha384", "sha384"},       {"SHA-384", "sha384"},
    {"rsa-sha384", "sha384"},  {"sha512", "sha512"},       {"SHA512", "sha512"},       {"SHA-512", "sha512"},
    {"sha-512", "sha512"},     {"sha512digest", "sha512"}, {"md5", "md5"},             {"MD5", "md5"},
    {"Md5", "md5"},            {"md-5", "md5"},            {"md2", "md2"},             {"MD2", "md2"},
    {"md4", "md4"},            {"MD4", "md4"},             {"sha3-224", "sha3-224"},   {"SHA3-256", "sha3-256"},
    {"sha3-256", "sha3-256"},  {"sha3_256", "sha3-256"},   {"sha3 256", "sha3-256"},   {"sha3", "sha3-256"},
    {"sha3-384", "sha3-384"},  {"SHA3-512", "sha3-512"},   {"sha3-512", "sha3-512"},   {"ripemd160", "ripemd160"},
    {"RIPEMD-160", "ripemd160"}, {"RipeMD160", "ripemd160"}, {"ripemd128", "ripemd128"}, {"ripemd256", "ripemd256"},
    {"ripemd320", "ripemd320"}, {"sha256-tree-hash", "tree"}, {"SHA256_TREE_HASH", "tree"},
    {"sha256-tree-combine", "combine"}, {"", "sha1"},      {"   ", "sha1"},             {"whirlpool", nullptr},
    {"gost", nullptr},         {"haval", nullptr},         {"nonsense", nullptr},      {"sha", nullptr},
    {"sha-2", nullptr},
};

// Every spelling of the encodings, with the text it gives for the SHA-256 of the message.
struct Encoding {
    const char *name;
    const char *text;  // nullptr: refused
};
const char kSha256Lower[] = "583860e60cae1aad49d6cb0f5e604ade00da2d3cb4ae9b7b022ccf45c476d426";
const char kSha256Upper[] = "583860E60CAE1AAD49D6CB0F5E604ADE00DA2D3CB4AE9B7B022CCF45C476D426";
const Encoding kEncodings[] = {
    {"hex", kSha256Upper},
    {"HEX", kSha256Upper},
    {"Hex", kSha256Upper},
    {" hex ", kSha256Upper},
    {"hEx", kSha256Upper},
    {"hexidecimal", kSha256Upper},
    {"hexlower", kSha256Lower},
    {"HexLower", kSha256Lower},
    {"hex_lower", kSha256Lower},
    {"hex-lower", kSha256Lower},
    {"base64", "WDhg5gyuGq1J1ssPXmBK3gDaLTy0rpt7AizPRcR21CY="},
    {"BASE64", "WDhg5gyuGq1J1ssPXmBK3gDaLTy0rpt7AizPRcR21CY="},
    {"Base64", "WDhg5gyuGq1J1ssPXmBK3gDaLTy0rpt7AizPRcR21CY="},
    {"base-64", "WDhg5gyuGq1J1ssPXmBK3gDaLTy0rpt7AizPRcR21CY="},
    {" base64", "WDhg5gyuGq1J1ssPXmBK3gDaLTy0rpt7AizPRcR21CY="},
    {"base64url", "WDhg5gyuGq1J1ssPXmBK3gDaLTy0rpt7AizPRcR21CY"},
    {"modBase64", "WDhg5gyuGq1J1ssPXmBK3gDaLTy0rpt7AizPRcR21CY="},
    {"base32", "LA4GBZQMVYNK2SOWZMHV4YCK3YANULJ4WSXJW6YCFTHULRDW2QTA===="},
    {"fingerprint", "58:38:60:e6:0c:ae:1a:ad:49:d6:cb:0f:5e:60:4a:de:00:da:2d:3c:b4:ae:9b:7b:02:2c:cf:45:c4:76:d4:26"},
    {"nonsense", nullptr},
    {"", nullptr},
    {"hexx", nullptr},
};

// What the three public calls give for one pair of names: the text, or "(null)" for a refusal.
struct Results {
    std::string byteData, binData, binDataRing, wide, utf16;
};

const std::string kNull = "(null)";

std::string orNull(const char *s) { return s ? std::string(s) : kNull; }

template <class Ch>
std::basic_string<Ch> widen(const char *s)
{
    std::basic_string<Ch> w;
    for (; *s; ++s)
        w += (Ch)(unsigned char)*s;
    return w;
}

Results callAll(const char *alg, const char *enc)
{
    const std::string m = message();
    Results r;
    VmByteData d;
    d.append2(m.data(), (unsigned)m.size());
    r.byteData = orNull(d.computeHash(alg, enc));

    VmBinData bd;
    bd.AppendBinary2(m.data(), (unsigned)m.size());
    VmString out;
    r.binData = bd.GetHash(alg, enc, out) ? std::string(out.getUtf8()) : kNull;
    r.binDataRing = orNull(bd.getHash(alg, enc));

    VmBinDataW bw;
    bw.AppendBinary2(m.data(), (unsigned)m.size());
    VmString outW;
    r.wide = bw.GetHash(widen<wchar_t>(alg).c_str(), widen<wchar_t>(enc).c_str(), outW) ? outW.getUtf8() : kNull;

    VmBinDataU bu;
    bu.AppendBinary2(m.data(), (unsigned)m.size());
    VmString outU;
    r.utf16 = bu.GetHash(widen<char16_t>(alg).c_str(), widen<char16_t>(enc).c_str(), outU) ? outU.getUtf8() : kNull;
    return r;
}

void expectAll(const Results &r, const std::string &want, const std::string &what)
{
    EXPECT_EQ(r.byteData, want) << "VmByteData::computeHash " << what;
    EXPECT_EQ(r.binData, want) << "VmBinData::GetHash " << what;
    EXPECT_EQ(r.binDataRing, want) << "VmBinData::getHash " << what;
    EXPECT_EQ(r.wide, want) << "VmBinDataW::GetHash " << what;
    EXPECT_EQ(r.utf16, want) << "VmBinDataU::GetHash " << what;
}

} // namespace

TEST(HashCall, EverySpellingOfTheHashNameSelectsItsDigest)
{
    for (const Spelling &s : kSpellings) {
        const std::string want = s.digest ? upper(lowerHexOf(s.digest)) : kNull;
        expectAll(callAll(s.name, "hex"), want, std::string("[") + s.name + "]");
        if (s.digest)
            expectAll(callAll(s.name, "hexlower"), lowerHexOf(s.digest), std::string("[") + s.name + "] hexlower");
    }
}

TEST(HashCall, EverySpellingOfTheEncodingGivesItsText)
{
    for (const Encoding &e : kEncodings)
        expectAll(callAll("sha256", e.name), e.text ? e.text : kNull, std::string("encoding [") + e.name + "]");
    // The quick encodings agree with the byte encoder's for every digest length.
    for (const Digest &d : kDigests) {
        velmora::DataBuffer raw;
        raw.appendEncoded(lowerHexOf(d.key).c_str(), "hex");
        for (const char *enc : {"base64", "Base64", "hex", "hexlower"}) {
            velmora::StringBuffer want;
            ASSERT_TRUE(velmora::DataBuffer::encodeDB2(enc, raw.getData2(), raw.getSize(), want));
            std::string alg = d.key;
            if (alg == "tree")
                alg = "sha256-tree-hash";
            else if (alg == "combine")
                alg = "sha256-tree-combine";
            expectAll(callAll(alg.c_str(), enc), want.getString(), alg + " " + enc);
        }
    }
}

TEST(HashCall, NamesNeedingConversionStillParse)
{
    const std::string m = message();
    // A name with a character outside plain ASCII takes the converting path: the lenient
    // parse still finds "sha256" in it.
    VmBinDataW bw;
    bw.AppendBinary2(m.data(), (unsigned)m.size());
    VmString out;
    ASSERT_TRUE(bw.GetHash(L"sha256\u00e9", L"hexlower", out));
    EXPECT_STREQ(out.getUtf8(), kSha256Lower);
    EXPECT_FALSE(bw.GetHash(L"sha256", L"hex\u00e9lower", out));
    // A name longer than the quick path's room.
    VmBinData bd;
    bd.AppendBinary2(m.data(), (unsigned)m.size());
    ASSERT_TRUE(bd.GetHash("sha256-with-a-very-long-suffix-digest-name", "hexlower", out));
    EXPECT_STREQ(out.getUtf8(), kSha256Lower);
    // A null name is the blank name (SHA-1); a null encoding is refused.
    ASSERT_TRUE(bd.GetHash(nullptr, "hexlower", out));
    EXPECT_EQ(std::string(out.getUtf8()), lowerHexOf("sha1"));
    EXPECT_FALSE(bd.GetHash("sha256", nullptr, out));
    VmByteData d;
    d.append2(m.data(), (unsigned)m.size());
    EXPECT_EQ(orNull(d.computeHash(nullptr, "hexlower")), lowerHexOf("sha1"));
    EXPECT_EQ(d.computeHash("sha256", nullptr), nullptr);
}

TEST(HashCall, TheLogOfACallIsTheSameOnEveryPath)
{
    const std::string m = message();
    VmBinData bd;
    bd.AppendBinary2(m.data(), (unsigned)m.size());
    VmString out;
    // GetEncoded logs the same frame stepwise (its context and the version line).
    ASSERT_TRUE(bd.GetEncoded("hex", out));
    std::string frame = bd.lastErrorText();
    ASSERT_NE(frame.find("GetEncoded"), std::string::npos) << frame;
    for (size_t at = frame.find("GetEncoded"); at != std::string::npos; at = frame.find("GetEncoded"))
        frame.replace(at, 10, "GetHash");
    for (int verbose = 0; verbose < 2; ++verbose) {
        bd.put_VerboseLogging(verbose == 1);
        ASSERT_TRUE(bd.GetHash("sha256", "hex", out));
        if (verbose == 0) {
            EXPECT_EQ(std::string(bd.lastErrorText()), frame);
        } else {
            EXPECT_NE(std::string(bd.lastErrorText()).find("GetHash"), std::string::npos);
        }
        // Also when the names take the converting path.
        ASSERT_TRUE(bd.GetHash("sha256\xc3\xa9", "hex", out));
        if (verbose == 0) {
            EXPECT_EQ(std::string(bd.lastErrorText()), frame);
        }
        // A failure says why, and the next success replaces that log.
        EXPECT_FALSE(bd.GetHash("whirlpool", "hex", out));
        EXPECT_NE(std::string(bd.lastErrorText()).find("Unknown hash algorithm."), std::string::npos);
        EXPECT_NE(std::string(bd.lastErrorText()).find("whirlpool"), std::string::npos);
        EXPECT_FALSE(bd.GetHash("sha256", "nonsense", out));
        EXPECT_NE(std::string(bd.lastErrorText()).find("Unknown encoding."), std::string::npos);
        EXPECT_FALSE(bd.GetHash("gost", "hex", out));
        EXPECT_NE(std::string(bd.lastErrorText()).find("Hashing failed."), std::string::npos);
    }
    bd.put_VerboseLogging(false);
    ASSERT_TRUE(bd.GetHash("sha256", "hex", out));
    EXPECT_EQ(std::string(bd.lastErrorText()), frame);
    // Calls in a row with no read between them (a repeat leaves the log as it is) read as one
    // call; a failure between two successes leaves the last success's log.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(bd.GetHash("sha256", "hex", out));
    EXPECT_EQ(std::string(bd.lastErrorText()), frame);
    ASSERT_TRUE(bd.GetHash("sha256", "hex", out));
    EXPECT_FALSE(bd.GetHash("whirlpool", "hex", out));
    ASSERT_TRUE(bd.GetHash("sha256", "hex", out));
    EXPECT_EQ(std::string(bd.lastErrorText()), frame);
    // A call that logs under another name in between, then the repeat.
    ASSERT_TRUE(bd.GetEncoded("hex", out));
    ASSERT_TRUE(bd.GetHash("sha256", "hex", out));
    EXPECT_EQ(std::string(bd.lastErrorText()), frame);
}
