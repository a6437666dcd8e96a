// NTLM: the MS-NLMP section 4.2 vectors (one-way functions, NTLMv1 with and without extended
// session security, NTLMv2 through a whole Type 2 / Type 3 exchange with a preset client
// challenge and a fixed time), the wire layout of our messages, the inspection documents, and
// python3-impacket reading our Type 1 and 3 and our decoders reading its Type 1, 2 and 3.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "common/TestTools.h"
#include "foundation/Logger.h"
#include "http/ClsNtlm.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

std::string hexOf(const DataBuffer &b)
{
    StringBuffer s;
    b.toHexString(s);
    std::string r = s.getString();
    for (auto &c : r)
        c = (char)tolower((unsigned char)c);
    return r;
}

DataBuffer &fromHex(const char *hex, DataBuffer &out)
{
    out.clear();
    StringBuffer s(hex);
    s.hexStringToBinary(out);
    return out;
}

struct NtlmObj {
    ClsNtlm *p;
    NtlmObj() : p(ClsNtlm::createNewCls()) {}
    ~NtlmObj() { p->deleteSelf(); }
    ClsNtlm *operator->() { return p; }
};

void setX(ClsNtlm *n, void (ClsNtlm::*put)(XString &), const char *v)
{
    XString x;
    x.setFromUtf8(v);
    (n->*put)(x);
}

std::map<std::string, std::string> keyValues(const std::string &text)
{
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

bool haveImpacket()
{
    std::string out;
    return testcommon::runTool("/usr/bin/python3 -c 'import impacket.ntlm'", nullptr, out) == 0;
}

std::string impacket(const std::string &args)
{
    std::string out;
    testcommon::runTool("/usr/bin/python3 " VELMORA_TEST_DATA_DIR "/ntlm_impacket.py " + args, nullptr, out);
    return out;
}

const char *kServerChallenge = "0123456789abcdef";
const char *kClientChallenge = "aaaaaaaaaaaaaaaa";

} // namespace

// ---------------------------------------------------------------------------------------------
// MS-NLMP 4.2 vectors

TEST(NtlmVectors, OneWayFunctions)
{
    NtlmObj n;
    _vmLogger log;
    XString pw("Password"), user("User"), dom("Domain");
    DataBuffer out;
    ASSERT_TRUE(ClsNtlm::NTOWFv1(pw, out, log));
    EXPECT_EQ(hexOf(out), "a4f49c406510bdcab6824ee7c30fd852");
    ASSERT_TRUE(n->LMOWFv1(pw, out, log));
    EXPECT_EQ(hexOf(out), "e52cac67419a9a224a3b108f3fa6cb6d");
    ASSERT_TRUE(ClsNtlm::NTOWFv2(pw, user, dom, out, log));
    EXPECT_EQ(hexOf(out), "0c868a403bfd7a93a3001ef22ef02e3f");
    // The user name's case does not matter, the domain's does.
    XString userLower("user"), domLower("domain");
    DataBuffer out2;
    ASSERT_TRUE(ClsNtlm::NTOWFv2(pw, userLower, dom, out2, log));
    EXPECT_TRUE(out.equals(out2));
    ASSERT_TRUE(ClsNtlm::NTOWFv2(pw, user, domLower, out2, log));
    EXPECT_FALSE(out.equals(out2));
}

TEST(NtlmVectors, LmHashOfLongAndEmptyPasswords)
{
    NtlmObj n;
    _vmLogger log;
    XString longPw("abcdefghijklmnopq"), cut("abcdefghijklmn"), empty;
    DataBuffer a, b, c, d;
    ASSERT_TRUE(n->LMOWFv1(longPw, a, log));
    ASSERT_TRUE(n->LMOWFv1(cut, b, log));
    EXPECT_TRUE(a.equals(b));
    ASSERT_TRUE(n->LMOWFv1(empty, c, log));
    // The LM hash of 14 zero bytes.
    EXPECT_EQ(hexOf(c), "aad3b435b51404eeaad3b435b51404ee");
}

TEST(NtlmVectors, NtlmV1)
{
    NtlmObj n;
    _vmLogger log;
    XString pw("Password");
    DataBuffer sc, cc, nt, lm;
    fromHex(kServerChallenge, sc);
    fromHex(kClientChallenge, cc);
    ASSERT_TRUE(n->computeNtlmV1Response(0xe2028233 & ~ClsNtlm::kFlagEss, pw, sc, cc, nt, lm, log));
    EXPECT_EQ(hexOf(nt), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
    EXPECT_EQ(hexOf(lm), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
    // Flag I: the LM response repeats the NT response.
    ASSERT_TRUE(n->computeNtlmV1Response(ClsNtlm::kFlagLmCopy, pw, sc, cc, nt, lm, log));
    EXPECT_TRUE(nt.equals(lm));
    // Extended session security.
    ASSERT_TRUE(n->computeNtlmV1Response(ClsNtlm::kFlagEss, pw, sc, cc, nt, lm, log));
    EXPECT_EQ(hexOf(nt), "7537f803ae367128ca458204bde7caf81e97ed2683267232");
    EXPECT_EQ(hexOf(lm), "aaaaaaaaaaaaaaaa00000000000000000000000000000000");
}

TEST(NtlmVectors, NtlmV2ThroughMessages)
{
    // Server side: target information NetBIOS domain "Domain", computer "Server".
    NtlmObj srv;
    setX(srv.p, &ClsNtlm::put_NetBiosDomainName, "Domain");
    setX(srv.p, &ClsNtlm::put_NetBiosComputerName, "Server");
    setX(srv.p, &ClsNtlm::put_TargetName, "Domain");
    XString enc("hex");
    srv->put_EncodingMode(enc);
    setX(srv.p, &ClsNtlm::put_ServerChallenge, kServerChallenge);
    enc.setFromUtf8("base64");
    srv->put_EncodingMode(enc);

    NtlmObj cli;
    setX(cli.p, &ClsNtlm::put_UserName, "User");
    setX(cli.p, &ClsNtlm::put_Domain, "Domain");
    setX(cli.p, &ClsNtlm::put_Password, "Password");
    cli->put_NtlmVersion(2);
    cli->setFixedTime(0);
    XString hexMode("hex");
    cli->put_EncodingMode(hexMode);
    setX(cli.p, &ClsNtlm::put_ClientChallenge, kClientChallenge);
    cli->put_EncodingMode(enc);

    XString t1, t2, t3;
    ASSERT_TRUE(cli->GenType1(t1));
    ASSERT_TRUE(srv->GenType2(t1, t2));
    ASSERT_TRUE(cli->GenType3(t2, t3));
    ClsNtlm::Type3Info info;
    _vmLogger log;
    ASSERT_TRUE(cli->decodeType3(t3, info, log));
    EXPECT_EQ(hexOf(info.lmResponse), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    ASSERT_GE(info.ntResponse.getSize(), 16u);
    DataBuffer proof;
    proof.append(info.ntResponse.getData2(), 16);
    EXPECT_EQ(hexOf(proof), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_STREQ(info.username.getUtf8(), "User");
    EXPECT_STREQ(info.domain.getUtf8(), "Domain");

    DataBuffer np, ts, cc, ti;
    ASSERT_TRUE(ClsNtlm::decodeNtlmV2Response(info.ntResponse, np, ts, cc, ti, log));
    EXPECT_EQ(hexOf(ts), "0000000000000000");
    EXPECT_EQ(hexOf(cc), kClientChallenge);
    // Target information exactly as the Type 2 carried it.
    EXPECT_EQ(hexOf(ti), "02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");

    // No secret in the log: not the password, the responses nor the client challenge.
    XString text;
    cli->get_LastErrorText(text);
    std::string t = text.getUtf8();
    EXPECT_EQ(t.find("Password"), std::string::npos);
    EXPECT_EQ(t.find("AAAAAAAAAAAAAAAA"), std::string::npos);
    EXPECT_EQ(t.find("aaaaaaaaaaaaaaaa"), std::string::npos);
    EXPECT_EQ(t.find("86C35097"), std::string::npos);
    EXPECT_EQ(t.find("86c35097"), std::string::npos);
    EXPECT_EQ(t.find("68CD0AB8"), std::string::npos);
}

TEST(NtlmVectors, NtlmV2WithoutTargetInfo)
{
    _vmLogger log;
    DataBuffer key, sc, cc, ts, ti, nt, lm;
    fromHex("0c868a403bfd7a93a3001ef22ef02e3f", key);
    fromHex(kServerChallenge, sc);
    fromHex(kClientChallenge, cc);
    ts.appendCharN(0, 8);
    ASSERT_TRUE(ClsNtlm::computeNtlmV2Response(key, sc, cc, ts, ti, nt, lm, log));
    EXPECT_EQ(nt.getSize(), 48u);
    EXPECT_EQ(lm.getSize(), 24u);
}

// ---------------------------------------------------------------------------------------------
// Messages and properties

TEST(NtlmMessages, Type1Layout)
{
    NtlmObj n;
    setX(n.p, &ClsNtlm::put_UserName, "u");
    setX(n.p, &ClsNtlm::put_Password, "p");
    XString t1;
    ASSERT_TRUE(n->GenType1(t1));
    DataBuffer raw;
    raw.appendEncoded(t1.getUtf8(), "base64");
    ASSERT_EQ(raw.getSize(), 32u);
    EXPECT_EQ(hexOf(raw).substr(24, 8), "07820800");

    setX(n.p, &ClsNtlm::put_Domain, "D");
    setX(n.p, &ClsNtlm::put_Workstation, "W");
    ASSERT_TRUE(n->GenType1(t1));
    raw.clear();
    raw.appendEncoded(t1.getUtf8(), "base64");
    ASSERT_EQ(raw.getSize(), 34u);
    EXPECT_EQ(raw.byteAt(32), 'D');
    EXPECT_EQ(raw.byteAt(33), 'W');
    XString flags;
    n->get_Flags(flags);
    EXPECT_STREQ(flags.getUtf8(), "ABCHKLMQ");
}

TEST(NtlmMessages, Properties)
{
    NtlmObj n;
    n->put_NtlmVersion(3);
    EXPECT_EQ(n->get_NtlmVersion(), 1);
    n->put_NtlmVersion(2);
    EXPECT_EQ(n->get_NtlmVersion(), 2);
    setX(n.p, &ClsNtlm::put_Flags, "abchmq");
    XString f;
    n->get_Flags(f);
    EXPECT_STREQ(f.getUtf8(), "");
    setX(n.p, &ClsNtlm::put_Flags, "QMHCBA");
    n->get_Flags(f);
    EXPECT_STREQ(f.getUtf8(), "ABCHMQ");
    XString hex("hex");
    n->put_EncodingMode(hex);
    setX(n.p, &ClsNtlm::put_ClientChallenge, "00112233445566778899");
    XString cc;
    n->get_ClientChallenge(cc);
    EXPECT_STREQ(cc.getUtf8(), "0011223344556677");
    setX(n.p, &ClsNtlm::put_ClientChallenge, "0011");
    n->get_ClientChallenge(cc);
    EXPECT_STREQ(cc.getUtf8(), "0011000000000000");
}

TEST(NtlmMessages, Type3NamesFollowUnicodeFlagAndVersion)
{
    for (int unicode = 0; unicode < 2; ++unicode) {
        for (int version = 0; version < 2; ++version) {
            NtlmObj srv;
            setX(srv.p, &ClsNtlm::put_Flags, unicode ? (version ? "ABCHMQU" : "ABCHMQ") : (version ? "BCHMQU" : "BCHMQ"));
            setX(srv.p, &ClsNtlm::put_TargetName, "T");
            NtlmObj cli;
            setX(cli.p, &ClsNtlm::put_UserName, "us\xc3\xa9r");
            setX(cli.p, &ClsNtlm::put_Password, "pw");
            setX(cli.p, &ClsNtlm::put_Flags, "ABCHMQU");
            XString t1, t2, t3;
            ASSERT_TRUE(cli->GenType1(t1));
            ASSERT_TRUE(srv->GenType2(t1, t2));
            ASSERT_TRUE(cli->GenType3(t2, t3));
            DataBuffer raw;
            raw.appendEncoded(t3.getUtf8(), "base64");
            // Domain buffer offset: 64, or 72 after the version structure.
            unsigned domOff = raw.byteAt(32) | (raw.byteAt(33) << 8);
            EXPECT_EQ(domOff, version ? 72u : 64u);
            unsigned userLen = raw.byteAt(36);
            EXPECT_EQ(userLen, unicode ? 8u : 4u); // "usér": 4 characters, é is 0x82 in code page 437
            if (!unicode) {
                unsigned userOff = raw.byteAt(40);
                EXPECT_EQ(raw.byteAt(userOff + 2), 0x82);
            }
            ClsNtlm::Type3Info info;
            _vmLogger log;
            ASSERT_TRUE(cli->decodeType3(t3, info, log));
            EXPECT_STREQ(info.username.getUtf8(), "us\xc3\xa9r");
        }
    }
}

TEST(NtlmMessages, BadMessages)
{
    NtlmObj n;
    setX(n.p, &ClsNtlm::put_Password, "pw");
    struct Case {
        const char *bytesHex;
        int type;
        const char *error;
    } cases[] = {
        {"4e544c4d535350000100000007820800", 1, "TYPE1 message is not long enough."},
        {"4e544c4d5353500003000000", 2, "TYPE2 message type not equal to 2"},
        {"58544c4d5353500002000000", 2, "Expected TYPE2 message to begin with NTLMSSP."},
        // Target information beyond the end; a 4 GiB offset does not wrap.
        {"4e544c4d53535000020000000000000000000000010080000000000000000000000000000000000008000800"
         "00010000", 2, "Failed to get target info data from TYPE2 message."},
        {"4e544c4d53535000020000000000000000000000010080000000000000000000000000000000000008000800"
         "0000ffff", 2, "Failed to get target info data from TYPE2 message."},
        {"4e544c4d53535000030000001800180000100000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000",
         3, "Failed to get LM Challenge Reponse from TYPE3 message."},
    };
    for (const Case &c : cases) {
        DataBuffer raw;
        fromHex(c.bytesHex, raw);
        StringBuffer b64;
        raw.encodeDB("base64", b64);
        XString text, out;
        text.setFromSbUtf8(b64);
        bool ok = c.type == 1 ? n->ParseType1(text, out) : c.type == 2 ? n->GenType3(text, out) : n->ParseType3(text, out);
        EXPECT_FALSE(ok) << c.bytesHex;
        EXPECT_TRUE(out.isEmpty());
        XString err;
        n->get_LastErrorText(err);
        EXPECT_NE(std::string(err.getUtf8()).find(c.error), std::string::npos) << err.getUtf8();
    }
}

TEST(NtlmMessages, TargetNameOutsideMessageReadsEmpty)
{
    // squid's ntlm_fake_auth Type 2: the target name's offset is 0xAAAAAAAE.
    XString t2("TlRMTVNTUAACAAAACQAJAK6qqqoHsggAYQBlAWCv6yAAAAAAAAA6AFdPUktHUk9VUA==");
    NtlmObj n;
    ClsNtlm::Type2Info info;
    _vmLogger log;
    ASSERT_TRUE(n->decodeType2(t2, info, log));
    EXPECT_TRUE(info.targetName.isEmpty());
    setX(n.p, &ClsNtlm::put_UserName, "u");
    setX(n.p, &ClsNtlm::put_Password, "p");
    XString t3;
    EXPECT_TRUE(n->GenType3(t2, t3));
}

TEST(NtlmMessages, TargetInfoOverrunEndsReading)
{
    // A Type 2 whose second pair claims more bytes than remain.
    DataBuffer ti;
    ti.appendUint16_le(2);
    ti.appendUint16_le(4);
    ti.append("D\0o\0", 4);
    ti.appendUint16_le(1);
    ti.appendUint16_le(100);
    ti.append("S\0", 2);
    DataBuffer msg;
    msg.append("NTLMSSP\0", 8);
    msg.appendUint32_le(2);
    msg.appendUint16_le(0);
    msg.appendUint16_le(0);
    msg.appendUint32_le(48);
    msg.appendUint32_le(0x00000001);
    msg.appendCharN(0x11, 8);
    msg.appendCharN(0, 8);
    msg.appendUint16_le((unsigned short)ti.getSize());
    msg.appendUint16_le((unsigned short)ti.getSize());
    msg.appendUint32_le(48);
    msg.append(ti);
    NtlmObj n;
    ClsNtlm::Type2Info info;
    _vmLogger log;
    ASSERT_TRUE(n->decodeType2Bytes(msg, info, log));
    EXPECT_STREQ(info.nbDomain.getUtf8(), "Do");
    EXPECT_TRUE(info.nbComputer.isEmpty());
}

TEST(NtlmMessages, InspectionEscapesXml)
{
    NtlmObj srv;
    setX(srv.p, &ClsNtlm::put_TargetName, "a<b&c>\"d");
    setX(srv.p, &ClsNtlm::put_NetBiosDomainName, "D<1>");
    setX(srv.p, &ClsNtlm::put_NetBiosComputerName, "S&2");
    NtlmObj cli;
    setX(cli.p, &ClsNtlm::put_UserName, "u<x>");
    setX(cli.p, &ClsNtlm::put_Domain, "d&y");
    setX(cli.p, &ClsNtlm::put_Password, "pw");
    XString t1, t2, t3, x1, x2, x3;
    ASSERT_TRUE(cli->GenType1(t1));
    ASSERT_TRUE(srv->GenType2(t1, t2));
    ASSERT_TRUE(cli->GenType3(t2, t3));
    ASSERT_TRUE(cli->ParseType1(t1, x1));
    ASSERT_TRUE(cli->ParseType2(t2, x2));
    ASSERT_TRUE(cli->ParseType3(t3, x3));
    std::string s1 = x1.getUtf8(), s2 = x2.getUtf8(), s3 = x3.getUtf8();
    EXPECT_EQ(s1.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<ntmlType1>\r\n\t<flags>", 0), 0u) << s1;
    EXPECT_NE(s1.find("\t<domain>d&amp;y</domain>\r\n"), std::string::npos) << s1;
    EXPECT_NE(s2.find("<targetName>a&lt;b&amp;c&gt;\"d</targetName>"), std::string::npos) << s2;
    EXPECT_NE(s2.find("<netBiosDomainName>D&lt;1&gt;</netBiosDomainName>"), std::string::npos) << s2;
    EXPECT_NE(s2.find("<netBiosComputerName>S&amp;2</netBiosComputerName>"), std::string::npos) << s2;
    EXPECT_NE(s3.find("<username>u&lt;x&gt;</username>"), std::string::npos) << s3;
    EXPECT_NE(s3.find("</ntmlType3>\r\n"), std::string::npos);
}

TEST(NtlmMessages, LoadAndCompareVerifiesV1Answer)
{
    NtlmObj srv;
    setX(srv.p, &ClsNtlm::put_TargetName, "T");
    NtlmObj cli;
    setX(cli.p, &ClsNtlm::put_UserName, "alice");
    setX(cli.p, &ClsNtlm::put_Password, "right");
    cli->put_NtlmVersion(1);
    XString t1, t2, t3;
    ASSERT_TRUE(cli->GenType1(t1));
    ASSERT_TRUE(srv->GenType2(t1, t2));
    ASSERT_TRUE(cli->GenType3(t2, t3));
    for (int right = 0; right < 2; ++right) {
        NtlmObj ver;
        ver->put_NtlmVersion(1);
        ASSERT_TRUE(ver->LoadType3(t3));
        setX(ver.p, &ClsNtlm::put_Password, right ? "right" : "wrong");
        XString mine;
        ASSERT_TRUE(ver->GenType3(t2, mine));
        EXPECT_EQ(ver->CompareType3(t3, mine), right == 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Interoperation with python3-impacket

struct FlagSet {
    const char *letters; // our flags
    const char *domain;
    const char *workstation;
};

const FlagSet kFlagSets[] = {
    {"ABCHMQ", "", ""},          {"ABCHMQ", "CORP", "WS1"}, {"ABCHMQU", "CORP", ""},
    {"BCHMQ", "CORP", "WS1"},    {"ABCHM", "", "WS1"},      {"ABCHMQUV", "", ""},
};

class NtlmImpacket : public ::testing::TestWithParam<FlagSet> {};

TEST_P(NtlmImpacket, ReadsOurType1AndVerifiesOurType3)
{
    if (!haveImpacket())
        VM_SKIP(package) << "python3-impacket is not installed";
    const FlagSet &fs = GetParam();
    for (int version = 1; version <= 2; ++version) {
        NtlmObj cli;
        setX(cli.p, &ClsNtlm::put_Flags, fs.letters);
        setX(cli.p, &ClsNtlm::put_UserName, "Alice");
        setX(cli.p, &ClsNtlm::put_Password, "S3cret!");
        setX(cli.p, &ClsNtlm::put_Domain, fs.domain);
        setX(cli.p, &ClsNtlm::put_Workstation, fs.workstation);
        cli->put_NtlmVersion(version);
        XString t1;
        ASSERT_TRUE(cli->GenType1(t1));
        auto m1 = keyValues(impacket(std::string("parse1 ") + t1.getUtf8()));
        EXPECT_EQ(m1["domain"], fs.domain);
        EXPECT_EQ(m1["host"], fs.workstation);
        EXPECT_EQ(strtoul(m1["flags"].c_str(), nullptr, 16), cli->getFlagWord());

        NtlmObj srv;
        setX(srv.p, &ClsNtlm::put_Flags, fs.letters);
        setX(srv.p, &ClsNtlm::put_TargetName, "SRV");
        setX(srv.p, &ClsNtlm::put_NetBiosDomainName, "CORP");
        setX(srv.p, &ClsNtlm::put_NetBiosComputerName, "SRV");
        XString hex("hex");
        srv->put_EncodingMode(hex);
        setX(srv.p, &ClsNtlm::put_ServerChallenge, "0123456789abcdef");
        XString b64("base64");
        srv->put_EncodingMode(b64);
        XString t2, t3;
        ASSERT_TRUE(srv->GenType2(t1, t2));
        ASSERT_TRUE(cli->GenType3(t2, t3));
        std::string raw3 = impacket(std::string("parse3 ") + t3.getUtf8() + " 'S3cret!' 0123456789abcdef");
        auto m3 = keyValues(raw3);
        EXPECT_EQ(m3["user"], "Alice") << fs.letters << raw3;
        EXPECT_EQ(m3["domain"], fs.domain);
        EXPECT_EQ(m3["host"], fs.workstation);
        EXPECT_EQ(m3["verified"], "1") << fs.letters << " v" << version;
        if (version == 2) {
            EXPECT_EQ(m3["lmverified"], "1");
        }
    }
}

TEST_P(NtlmImpacket, OurDecodersReadItsMessages)
{
    if (!haveImpacket())
        VM_SKIP(package) << "python3-impacket is not installed";
    const FlagSet &fs = GetParam();
    uint32_t flags = ClsNtlm::lettersToFlags(fs.letters);
    char hexFlags[16];
    snprintf(hexFlags, sizeof(hexFlags), "%08x", flags);
    for (int v2 = 0; v2 < 2; ++v2) {
        std::string args = std::string("gen ") + hexFlags + " Alice 'S3cret!' '" + fs.domain + "' '" +
                           fs.workstation + "' " + (v2 ? "1" : "0");
        auto m = keyValues(impacket(args));
        ASSERT_FALSE(m["type3"].empty()) << args;
        NtlmObj n;
        _vmLogger log;
        XString t1(m["type1"].c_str()), t2(m["type2"].c_str()), t3(m["type3"].c_str());
        ClsNtlm::Type1Info i1;
        ASSERT_TRUE(n->decodeType1(t1, i1, log));
        EXPECT_EQ(i1.flags, strtoul(m["type1flags"].c_str(), nullptr, 16));
        ClsNtlm::Type2Info i2;
        ASSERT_TRUE(n->decodeType2(t2, i2, log));
        EXPECT_STREQ(i2.targetName.getUtf8(), "SRV<&>");
        EXPECT_STREQ(i2.nbDomain.getUtf8(), "Domain");
        EXPECT_STREQ(i2.nbComputer.getUtf8(), "Server");
        // impacket's Type 3 with flag U points its buffers past a version and MIC it does not
        // write, and it writes UTF-16LE names without flag A: those are not checked.
        if (!(flags & ClsNtlm::kFlagVersion)) {
            ClsNtlm::Type3Info i3;
            ASSERT_TRUE(n->decodeType3(t3, i3, log));
            EXPECT_EQ(i3.flags, strtoul(m["type3flags"].c_str(), nullptr, 16));
            if (flags & ClsNtlm::kFlagUnicode) {
                EXPECT_STREQ(i3.username.getUtf8(), "Alice");
                EXPECT_STREQ(i3.domain.getUtf8(), fs.domain);
            }
            StringBuffer nt, lm;
            i3.ntResponse.toHexString(nt);
            i3.lmResponse.toHexString(lm);
            EXPECT_EQ(std::string(nt.getString()), m["type3nt"]);
            EXPECT_EQ(std::string(lm.getString()), m["type3lm"]);
        }
        XString xml;
        ASSERT_TRUE(n->ParseType2(t2, xml));
        EXPECT_NE(std::string(xml.getUtf8()).find("<targetName>SRV&lt;&amp;&gt;</targetName>"), std::string::npos);

        // Our answer to its challenge verifies with its functions.
        NtlmObj cli;
        setX(cli.p, &ClsNtlm::put_Flags, fs.letters);
        setX(cli.p, &ClsNtlm::put_UserName, "Alice");
        setX(cli.p, &ClsNtlm::put_Password, "S3cret!");
        setX(cli.p, &ClsNtlm::put_Domain, fs.domain);
        cli->put_NtlmVersion(v2 ? 2 : 1);
        XString ours;
        ASSERT_TRUE(cli->GenType3(t2, ours));
        auto mv = keyValues(impacket(std::string("parse3 ") + ours.getUtf8() + " 'S3cret!' 0123456789abcdef"));
        EXPECT_EQ(mv["verified"], "1") << args;
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, NtlmImpacket, ::testing::ValuesIn(kFlagSets));
