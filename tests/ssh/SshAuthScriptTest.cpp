// User authentication over a scripted byte stream (no cipher): the server's replies are
// queued in advance and the client's requests are read back from what it sent. Covers the
// odd replies a real server does not give: partial success after the password, a change
// request, info requests with markup in their texts, unreadable messages. Also the parsers,
// the change form of a password, the XML rendering and the mpint cursor readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "net/SocketParams.h"
#include "pubkey/PublicKey.h"
#include "pubkey/VelmoraBignum.h"
#include "ssh/ClsSshKey.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

using namespace velmora;

namespace {

void addPacket(DataBuffer &wire, const DataBuffer &payload)
{
    const unsigned int L = payload.getSize();
    unsigned int pad = 8 - (L + 5) % 8;
    if (pad < 4)
        pad += 8;
    SshMessage::pack_uint32(1 + L + pad, wire);
    wire.appendChar((unsigned char)pad);
    wire.append(payload);
    wire.appendCharN(0, pad);
}

// The payloads of the packets in a plain byte stream.
std::vector<DataBuffer> packets(const DataBuffer &wire)
{
    std::vector<DataBuffer> out;
    unsigned int pos = 0;
    unsigned int len = 0;
    while (SshMessage::parseUint32(wire, pos, len) && pos + len <= wire.getSize() && len >= 1) {
        const unsigned char pad = wire.getData2()[pos];
        DataBuffer p;
        p.append(wire.getData2() + pos + 1, len - 1 - pad);
        out.push_back(p);
        pos += len;
    }
    return out;
}

DataBuffer failure(const char *methods, bool partial)
{
    DataBuffer d;
    d.appendChar(51);
    SshMessage::pack_string(methods, d);
    SshMessage::pack_bool(partial, d);
    return d;
}

DataBuffer single(unsigned char t)
{
    DataBuffer d;
    d.appendChar(t);
    return d;
}

DataBuffer infoRequest(const char *name, const char *instruction, std::vector<std::pair<const char *, bool>> prompts)
{
    DataBuffer d;
    d.appendChar(60);
    SshMessage::pack_string(name, d);
    SshMessage::pack_string(instruction, d);
    SshMessage::pack_string("", d);
    SshMessage::pack_uint32((unsigned)prompts.size(), d);
    for (auto &p : prompts) {
        SshMessage::pack_string(p.first, d);
        SshMessage::pack_bool(p.second, d);
    }
    return d;
}

std::string text(LogBase &log)
{
    StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

std::string json(LogBase &log)
{
    StringBuffer sb;
    log.emitLastJsonData(sb);
    return sb.getString();
}

// A transport reading the scripted replies (SERVICE_ACCEPT first).
struct Script {
    SshTransport *t = SshTransport::createNewSshTransport();
    DataBuffer in, out;
    _vmLogger log;
    SocketParams sp{nullptr};
    explicit Script(const std::vector<DataBuffer> &replies)
    {
        addPacket(in, single(6));
        for (const DataBuffer &r : replies)
            addPacket(in, r);
        t->useMemoryPipe(&in, &out);
        t->m_idleTimeoutMs = 1000;
    }
    ~Script() { t->decRefCount(); }
    std::vector<DataBuffer> sent() { return packets(out); }
};

// Reads the fields of a USERAUTH_REQUEST: user, service, method and what follows.
struct Request {
    std::string user, service, method;
    unsigned int pos = 0;
    DataBuffer p;
    explicit Request(const DataBuffer &payload) : p(payload)
    {
        unsigned char t = 0;
        StringBuffer a, b, c;
        if (SshMessage::parseByte(p, pos, t) && t == 50 && SshMessage::parseString(p, pos, a) &&
            SshMessage::parseString(p, pos, b) && SshMessage::parseString(p, pos, c)) {
            user = a.getString();
            service = b.getString();
            method = c.getString();
        }
    }
    bool flag()
    {
        bool b = false;
        SshMessage::parseBool(p, pos, b);
        return b;
    }
    std::string str()
    {
        StringBuffer s;
        SshMessage::parseString(p, pos, s);
        return s.getString();
    }
};

TEST(SshAuthScript, ChangeFormIsRecognisedExactly)
{
    struct Case {
        const char *text;
        bool change;
        const char *oldPw, *newPw;
    } cases[] = {
        {"|a|b|", true, "a", "b"},     {"|old|new|", true, "old", "new"}, {"||new|", true, "", "new"},
        {"|old||", true, "old", ""},   {"|||", false, "", ""},            {"|a|b|c|", false, "", ""},
        {"|ab|", false, "", ""},       {"a|b|c", false, "", ""},          {"plain", false, "", ""},
        {"|a|b", false, "", ""},       {"", false, "", ""},
    };
    for (const Case &c : cases) {
        StringBuffer o, n;
        EXPECT_EQ(c.change, SshTransport::parseOldNewPasswords(StringBuffer(c.text), o, n)) << c.text;
        EXPECT_STREQ(c.oldPw, o.getString()) << c.text;
        EXPECT_STREQ(c.newPw, n.getString()) << c.text;
    }
}

TEST(SshAuthScript, InfoRequestRendersAsSixLinesWithServerTextEscaped)
{
    LogNull log;
    XString xml;
    unsigned int n = 9;
    ASSERT_TRUE(SshTransport::infoRequestToXml(infoRequest("n", "", {{"Password: ", false}}), xml, n, log));
    EXPECT_EQ(1u, n);
    EXPECT_STREQ("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<infoRequest numPrompts=\"1\">\r\n"
                 "\t<name>n\t</name>\r\n\t<instruction>\t</instruction>\r\n"
                 "\t<prompt1 echo=\"0\">Password: </prompt1>\r\n</infoRequest>\r\n",
                 xml.getUtf8());

    // A server cannot add elements through the name, the instruction or a prompt.
    ASSERT_TRUE(SshTransport::infoRequestToXml(
        infoRequest("</name><success>x</success>", "a & <b>", {{"p<1>", true}, {"Token: ", true}}), xml, n, log));
    EXPECT_EQ(2u, n);
    const std::string s = xml.getUtf8();
    EXPECT_EQ(std::string::npos, s.find("<success>")) << s;
    EXPECT_NE(std::string::npos, s.find("\t<name>&lt;/name&gt;&lt;success&gt;x&lt;/success&gt;\t</name>")) << s;
    EXPECT_NE(std::string::npos, s.find("\t<instruction>a &amp; &lt;b&gt;\t</instruction>")) << s;
    EXPECT_NE(std::string::npos, s.find("\t<prompt1 echo=\"1\">p&lt;1&gt;</prompt1>\r\n")) << s;
    EXPECT_NE(std::string::npos, s.find("\t<prompt2 echo=\"1\">Token: </prompt2>\r\n")) << s;
}

TEST(SshAuthScript, TruncatedMessagesFailWithTheirField)
{
    const DataBuffer full = infoRequest("name", "instr", {{"P: ", false}});
    // Cuts inside each field: type, name, instruction, language, count, prompt, echo.
    const unsigned int cuts[] = {0, 3, 10, 19, 24, 28, 33};
    const char *letters = "abcdefg";
    for (int i = 0; i < 7; ++i) {
        DataBuffer d;
        d.append(full.getData2(), cuts[i]);
        _vmLogger log;
        XString xml;
        unsigned int n = 0;
        EXPECT_FALSE(SshTransport::infoRequestToXml(d, xml, n, log));
        EXPECT_TRUE(xml.isEmpty());
        const std::string want = std::string("Error parsing userauth info request (") + letters[i] + ")";
        EXPECT_NE(std::string::npos, text(log).find(want)) << i << text(log);
        _vmLogger log2;
        SshNameList prompts;
        bool change = false;
        EXPECT_FALSE(SshTransport::parseUserAuthInfoRequest(d, prompts, log2, change));
        EXPECT_NE(std::string::npos, text(log2).find("Error parsing userauth info request (" + std::to_string(i + 1)))
            << i;
    }
    // A prompt count far beyond the message is refused without allocating for it.
    DataBuffer huge = infoRequest("n", "i", {});
    huge.shorten(4);
    SshMessage::pack_uint32(0xFFFFFFFFu, huge);
    LogNull log;
    XString xml;
    unsigned int n = 0;
    EXPECT_FALSE(SshTransport::infoRequestToXml(huge, xml, n, log));

    const DataBuffer f = failure("publickey,password", true);
    for (unsigned int cut : {0u, 1u, 5u, f.getSize() - 1}) {
        DataBuffer d;
        d.append(f.getData2(), cut);
        SshNameList m;
        bool partial = true;
        EXPECT_FALSE(SshTransport::parseUserAuthFailMsg(d, m, partial, log)) << cut;
    }
    SshNameList m;
    bool partial = false;
    ASSERT_TRUE(SshTransport::parseUserAuthFailMsg(f, m, partial, log));
    EXPECT_TRUE(partial);
    ASSERT_EQ(2, m.getSize());
    EXPECT_STREQ("password", m.strAt(1));
}

TEST(SshAuthScript, PasswordChangeRequestIsSignalledByTheTexts)
{
    struct Case {
        const char *instruction, *prompt;
        bool change;
    } cases[] = {
        {"", "Password: ", false},
        {"Your password has EXPIRED", "Password: ", true},
        {"", "New password: ", true},
        {"", "Password change requested. Old password: ", true},
        {"Enter new password", "x", true},
    };
    for (const Case &c : cases) {
        LogNull log;
        SshNameList prompts;
        bool change = false;
        ASSERT_TRUE(
            SshTransport::parseUserAuthInfoRequest(infoRequest("", c.instruction, {{c.prompt, false}}), prompts, log, change));
        EXPECT_EQ(c.change, change) << c.prompt;
        ASSERT_EQ(1, prompts.getSize());
        EXPECT_STREQ(c.prompt, prompts.strAt(0));
    }
}

TEST(SshAuthScript, MpintCursorReaders)
{
    struct Case {
        std::vector<unsigned char> bytes;
        bool rsaOk, dssOk;
        unsigned int len;
    } cases[] = {
        {{0, 0, 0, 1, 0x7f}, true, true, 1},
        {{0, 0, 0, 1, 0x80}, true, false, 1},
        {{0, 0, 0, 2, 0x00, 0x80}, true, true, 2},
        {{0, 0, 0, 0}, true, true, 0},
        {{0, 0, 0, 3, 1, 2}, false, false, 0},
        {{0, 0, 1}, false, false, 0},
    };
    for (const Case &c : cases) {
        for (int dss = 0; dss < 2; ++dss) {
            const unsigned char *p = c.bytes.data();
            unsigned int n = (unsigned)c.bytes.size();
            VelmoraBignum v;
            unsigned int len = 99;
            const bool ok = dss ? dss_getmp(&p, &n, v, len) : rsa_getmp(&p, &n, v, len);
            EXPECT_EQ(dss ? c.dssOk : c.rsaOk, ok) << c.bytes.size() << " dss=" << dss;
            if (ok) {
                EXPECT_EQ(c.len, len);
                EXPECT_EQ(0u, n);
                EXPECT_EQ(c.bytes.data() + c.bytes.size(), p);
            }
        }
    }
}

TEST(SshAuthScript, NoneAcceptedSucceedsWithoutThePassword)
{
    Script s({single(52)});
    XString user, pw;
    user.setFromUtf8("u");
    pw.setFromUtf8("secret");
    int reason = 9;
    bool change = true;
    ASSERT_TRUE(s.t->sshAuthenticatePw(user, pw, reason, s.sp, s.log, change)) << text(s.log);
    EXPECT_EQ(0, reason);
    EXPECT_FALSE(change);
    auto sent = s.sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("none", Request(sent[1]).method);
    EXPECT_NE(std::string::npos, json(s.log).find("\"none\"")) << json(s.log);
    EXPECT_NE(std::string::npos, json(s.log).find("No password required"));
}

TEST(SshAuthScript, PasswordOutcomesByReply)
{
    struct Case {
        const char *name;
        std::vector<DataBuffer> replies;
        const char *password;
        bool ok;
        int reason;
        const char *lastMethod;
        const char *jsonText;
    } cases[] = {
        {"success", {failure("password", false), single(52)}, "pw", true, 0, "password", "Login and password are correct"},
        {"rejected", {failure("password", false), failure("password", false)}, "pw", false, 5, "password",
         "Invalid login and/or password"},
        {"partial", {failure("password", false), failure("publickey", true)}, "pw", false, 5, "password",
         "such as publickey"},
        {"changereq", {failure("password", false), infoRequest("", "", {})}, "pw", false, 7, "password",
         "Password change request"},
        {"odd", {failure("password", false), single(99)}, "pw", false, 4, "password", "Protocol error"},
        {"nomethods", {failure("publickey", false)}, "pw", false, 3, "none", "No valid authentication methods"},
        {"badfailure", {single(51)}, "pw", false, 4, "none", "Protocol error"},
        {"notread", {failure("password", false)}, "pw", false, 1, "password", nullptr},
    };
    for (Case &c : cases) {
        Script s(c.replies);
        XString user, pw;
        user.setFromUtf8("u");
        pw.setFromUtf8(c.password);
        int reason = 0;
        bool change = false;
        EXPECT_EQ(c.ok, s.t->sshAuthenticatePw(user, pw, reason, s.sp, s.log, change)) << c.name;
        EXPECT_EQ(c.reason, reason) << c.name << text(s.log);
        auto sent = s.sent();
        ASSERT_FALSE(sent.empty()) << c.name;
        EXPECT_EQ(c.lastMethod, Request(sent.back()).method) << c.name;
        if (c.jsonText) {
            EXPECT_NE(std::string::npos, json(s.log).find(c.jsonText)) << c.name << json(s.log);
        }
        // No log line holds the password.
        EXPECT_EQ(std::string::npos, text(s.log).find("\"pw\"")) << c.name;
    }
}

TEST(SshAuthScript, KeyboardInteractiveFollowupNeedsARealSuccess)
{
    // After a rejected password the follow-up reads an info request with a prompt: that is
    // not a login. A USERAUTH_SUCCESS is.
    for (int success = 0; success < 2; ++success) {
        std::vector<DataBuffer> replies = {failure("password,keyboard-interactive", false),
                                           failure("password,keyboard-interactive", false)};
        replies.push_back(success ? single(52) : infoRequest("", "", {{"Password: ", false}}));
        Script s(replies);
        s.log.m_uncommonOptions.setString("KeyboardInteractiveFollowup");
        XString user, pw;
        user.setFromUtf8("user");
        pw.setFromUtf8("pw");
        int reason = 0;
        bool change = false;
        EXPECT_EQ(success == 1, s.t->sshAuthenticatePw(user, pw, reason, s.sp, s.log, change)) << text(s.log);
        EXPECT_EQ(success ? 0 : 5, reason);
        EXPECT_EQ("keyboard-interactive", Request(s.sent().back()).method);
    }
}

TEST(SshAuthScript, ChangeFormSendsOldAndNew)
{
    Script s({failure("password", false), single(52)});
    XString user, pw;
    user.setFromUtf8("u");
    pw.setFromUtf8("|Old1|New2|");
    int reason = 0;
    bool change = false;
    ASSERT_TRUE(s.t->sshAuthenticatePw(user, pw, reason, s.sp, s.log, change)) << text(s.log);
    Request r(s.sent().back());
    EXPECT_EQ("password", r.method);
    EXPECT_TRUE(r.flag());
    EXPECT_EQ("Old1", r.str());
    EXPECT_EQ("New2", r.str());
    EXPECT_EQ(std::string::npos, text(s.log).find("Old1"));
    EXPECT_EQ(std::string::npos, text(s.log).find("New2"));
}

TEST(SshAuthScript, NonAsciiPairIsRetriedOnceAsciiIsNot)
{
    for (const char *user : {"us\xc3\xa9r", "user"}) {
        Script s({failure("password", false), failure("password", false), failure("password", false)});
        XString u, pw;
        u.setFromUtf8(user);
        pw.setFromUtf8("pw");
        int reason = 0;
        bool change = false;
        EXPECT_FALSE(s.t->sshAuthenticatePw(u, pw, reason, s.sp, s.log, change));
        EXPECT_EQ(5, reason);
        int passwords = 0;
        for (auto &p : s.sent())
            passwords += Request(p).method == "password";
        EXPECT_EQ(std::string(user) == "user" ? 1 : 2, passwords) << user;
    }
}

TEST(SshAuthScript, EmptyPasswordChoosesKeyboardInteractiveAndAnswersEachPrompt)
{
    Script s({failure("publickey,keyboard-interactive", false),
              infoRequest("", "", {{"Password: ", false}, {"Token: ", true}}), single(52)});
    XString user, pw;
    user.setFromUtf8("u");
    int reason = 0;
    bool change = false;
    ASSERT_TRUE(s.t->sshAuthenticatePw(user, pw, reason, s.sp, s.log, change)) << text(s.log);
    auto sent = s.sent();
    ASSERT_EQ(4u, sent.size());
    EXPECT_EQ("keyboard-interactive", Request(sent[2]).method);
    // INFO_RESPONSE with two empty answers.
    unsigned int pos = 0, n = 0;
    unsigned char t = 0;
    ASSERT_TRUE(SshMessage::parseByte(sent[3], pos, t));
    EXPECT_EQ(61, t);
    ASSERT_TRUE(SshMessage::parseUint32(sent[3], pos, n));
    EXPECT_EQ(2u, n);
}

TEST(SshAuthScript, KeyboardInteractiveChangeFormAnswersOldThenNew)
{
    Script s({failure("keyboard-interactive", false), infoRequest("", "", {{"Password: ", false}}),
              infoRequest("", "You are required to change your password immediately (administrator enforced).",
                          {{"Current password: ", false}}),
              infoRequest("", "", {{"New password: ", false}}), infoRequest("", "", {{"Retype new password: ", false}}),
              single(52)});
    XString user, pw;
    user.setFromUtf8("u");
    pw.setFromUtf8("|Old1|New2|");
    int reason = 0;
    bool change = false;
    ASSERT_TRUE(s.t->sshAuthenticatePw(user, pw, reason, s.sp, s.log, change)) << text(s.log);
    EXPECT_TRUE(change);
    std::vector<std::string> answers;
    for (auto &p : s.sent()) {
        unsigned int pos = 0, n = 0;
        unsigned char t = 0;
        StringBuffer a;
        if (SshMessage::parseByte(p, pos, t) && t == 61 && SshMessage::parseUint32(p, pos, n) && n == 1 &&
            SshMessage::parseString(p, pos, a))
            answers.push_back(a.getString());
    }
    EXPECT_EQ((std::vector<std::string>{"Old1", "Old1", "New2", "New2"}), answers);
}

TEST(SshAuthScript, StepByStepXml)
{
    // A request without prompts is answered at once and the next reply shows.
    Script s({infoRequest("", "Welcome", {}), infoRequest("n", "", {{"Password: ", false}}), single(52)});
    XString user, xml, resp;
    user.setFromUtf8("u");
    ASSERT_TRUE(s.t->startKeyboardAuth(user, xml, s.sp, s.log)) << text(s.log);
    EXPECT_NE(std::string::npos, std::string(xml.getUtf8()).find("<prompt1 echo=\"0\">Password: </prompt1>"));
    resp.setFromUtf8("<r><response1>  sp&amp;ce </response1></r>");
    ASSERT_TRUE(s.t->continueKeyboardAuth(resp, xml, s.sp, s.log)) << text(s.log);
    EXPECT_STREQ("<success>USERAUTH success</success>", xml.getUtf8());
    auto sent = s.sent();
    ASSERT_EQ(4u, sent.size());
    unsigned int pos = 0, n = 0;
    unsigned char t = 0;
    StringBuffer a;
    ASSERT_TRUE(SshMessage::parseByte(sent[3], pos, t) && SshMessage::parseUint32(sent[3], pos, n) &&
                SshMessage::parseString(sent[3], pos, a));
    EXPECT_EQ(1u, n);
    EXPECT_STREQ("  sp&ce ", a.getString());

    // Broken response XML: whatever the parser makes of it, the log never quotes it.
    Script s2({infoRequest("", "", {{"P: ", false}})});
    ASSERT_TRUE(s2.t->startKeyboardAuth(user, xml, s2.sp, s2.log));
    resp.setFromUtf8("<r><response1 a=\"TopSecret></r>");
    EXPECT_FALSE(s2.t->continueKeyboardAuth(resp, xml, s2.sp, s2.log));
    EXPECT_EQ(std::string::npos, text(s2.log).find("TopSecret")) << text(s2.log);
    // A missing child.
    resp.setFromUtf8("<r><response1>a</response1><other>b</other></r>");
    EXPECT_FALSE(s2.t->continueKeyboardAuth(resp, xml, s2.sp, s2.log));
    EXPECT_NE(std::string::npos, text(s2.log).find("invalidResponseXml"));
    EXPECT_LE(s2.sent().size(), 3u);

    // Failure and unreadable replies become error elements.
    Script s3({failure("keyboard-interactive", false)});
    EXPECT_FALSE(s3.t->startKeyboardAuth(user, xml, s3.sp, s3.log));
    EXPECT_STREQ("<error>USERAUTH failure</error>", xml.getUtf8());
    DataBuffer bad = infoRequest("n", "i", {{"P", false}});
    bad.shorten(1);
    Script s4({bad});
    EXPECT_FALSE(s4.t->startKeyboardAuth(user, xml, s4.sp, s4.log));
    EXPECT_STREQ("<error>Unable to parse info request</error>", xml.getUtf8());
}

// A private key of each kind, generated by the key object.
void makeKey(int kind, _vmPublicKey &out)
{
    ClsSshKey *k = ClsSshKey::createNewCls();
    XString curve;
    curve.setFromUtf8(kind == 2 ? "secp384r1" : "secp256k1");
    switch (kind) {
    case 0: k->GenerateRsaKey(2048, 65537); break;
    case 1: k->GenerateEd25519Key(); break;
    default: k->GenerateEcdsaKey(curve); break;
    }
    LogNull log;
    k->toKey(out, log);
    k->deleteSelf();
}

TEST(SshAuthScript, RsaIsOfferedAsSha2FirstAndSignedWithTheAcceptedAlgorithm)
{
    _vmPublicKey key;
    makeKey(0, key);
    ASSERT_TRUE(key.isRsa());
    // The server refuses rsa-sha2-512 and accepts rsa-sha2-256.
    Script s({failure("publickey", false), single(60), single(52)});
    XString user;
    user.setFromUtf8("u");
    int reason = 9;
    ASSERT_TRUE(s.t->sshAuthenticatePk(user, nullptr, key, reason, s.sp, s.log)) << text(s.log);
    EXPECT_EQ(0, reason);
    auto sent = s.sent();
    ASSERT_EQ(4u, sent.size());
    Request q1(sent[1]), q2(sent[2]), sig(sent[3]);
    EXPECT_FALSE(q1.flag());
    EXPECT_EQ("rsa-sha2-512", q1.str());
    EXPECT_FALSE(q2.flag());
    EXPECT_EQ("rsa-sha2-256", q2.str());
    EXPECT_TRUE(sig.flag());
    EXPECT_EQ("rsa-sha2-256", sig.str());
    sig.str();
    DataBuffer sigBlob;
    LogNull log;
    ASSERT_TRUE(SshMessage::parseBinaryString(sig.p, sig.pos, sigBlob, log));
    unsigned int pos = 0;
    StringBuffer name;
    ASSERT_TRUE(SshMessage::parseString(sigBlob, pos, name));
    EXPECT_STREQ("rsa-sha2-256", name.getString());
    EXPECT_NE(std::string::npos, json(s.log).find("Key is correct"));
}

TEST(SshAuthScript, PublicKeyOutcomesByReply)
{
    _vmPublicKey key;
    makeKey(1, key);
    ASSERT_TRUE(key.isEd25519());
    struct Case {
        const char *name;
        std::vector<DataBuffer> replies;
        const char *password;
        const char *options;
        bool ok;
        int reason;
        const char *jsonText;
    } cases[] = {
        {"notSupported", {failure("password", false)}, nullptr, "", false, 3,
         "Publickey authentication not supported by the server"},
        {"queryFailsStillSigned", {failure("publickey", false), single(52)}, nullptr, "", true, 0, "Key is correct"},
        {"wrongKey", {single(60), failure("publickey", false)}, "pw", "", false, 5, "Key or username is incorrect"},
        {"partialThenPassword", {single(60), failure("password", true), single(52)}, "pw", "", true, 0,
         "Key and password are both correct"},
        {"partialNoPassword", {single(60), failure("password", true)}, nullptr, "", false, 5,
         "Key or username is incorrect"},
        {"pubkeyOrPassword", {single(60), failure("password", false), single(52)}, "pw", "PubkeyOrPassword", true, 0,
         "publickey failed. continue"},
        // A failure with partial success after the password does not authenticate the user.
        {"partialAfterPassword", {single(60), failure("password", true), failure("keyboard-interactive", true)},
         "pw", "", false, 5, "Password is incorrect"},
        {"odd", {single(60), single(99)}, nullptr, "", false, 4, "Protocol error"},
    };
    for (Case &c : cases) {
        Script s(c.replies);
        s.log.m_uncommonOptions.setString(c.options);
        XString user;
        user.setFromUtf8("u");
        int reason = 0;
        EXPECT_EQ(c.ok, s.t->sshAuthenticatePk(user, c.password, key, reason, s.sp, s.log)) << c.name;
        EXPECT_EQ(c.reason, reason) << c.name << text(s.log);
        EXPECT_NE(std::string::npos, json(s.log).find(c.jsonText)) << c.name << json(s.log);
        EXPECT_EQ(std::string::npos, text(s.log).find("\"pw\"")) << c.name;
    }
}

TEST(SshAuthScript, KeysWithoutAnSshCurveNameAreRefused)
{
    _vmPublicKey key;
    makeKey(3, key);
    ASSERT_TRUE(key.isEcc());
    Script s({single(60), single(52)});
    XString user;
    user.setFromUtf8("u");
    int reason = 0;
    EXPECT_FALSE(s.t->sshAuthenticatePk(user, nullptr, key, reason, s.sp, s.log));
    EXPECT_EQ(2, reason);
    EXPECT_EQ(1u, s.sent().size());

    _vmPublicKey p384;
    makeKey(2, p384);
    Script s2({single(60), single(52)});
    ASSERT_TRUE(s2.t->sshAuthenticatePk(user, nullptr, p384, reason, s2.sp, s2.log)) << text(s2.log);
    Request q(s2.sent()[1]);
    q.flag();
    EXPECT_EQ("ecdsa-sha2-nistp384", q.str());
    EXPECT_NE(std::string::npos, json(s2.log).find("ecdsa-sha2-nistp384"));

    // A public key alone cannot sign.
    _vmPublicKey pub;
    LogNull log;
    DataBuffer blob;
    ASSERT_TRUE(SshMessage::keyToPuttyPublicKeyBlob(p384, blob, log));
    ASSERT_TRUE(pub.loadSshPublicKeyBlob(blob, log));
    Script s3({single(60), single(52)});
    EXPECT_FALSE(s3.t->sshAuthenticatePk(user, nullptr, pub, reason, s3.sp, s3.log));
    EXPECT_EQ(2, reason);
}

} // namespace
