// The message reader over a scripted byte stream (no cipher): IGNORE, DEBUG, a banner and a
// global request are consumed on the way to the awaited message (a reply that is wanted gets
// REQUEST_FAILURE); DISCONNECT ends the read with its reason kept. Also the default offer
// order and the host-key checks that need no server.
#include <gtest/gtest.h>

#include "foundation/Logger.h"
#include "net/SocketParams.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

using namespace velmora;

namespace {
// Frames a payload as an unencrypted SSH packet: length, padding length, payload, padding. The
// length field counts everything after itself, and the whole packet must be a multiple of 8 bytes
// with at least 4 of padding. For the 12-byte payload of msg(2, "ignored"), (12 + 9) % 8 is 5, so
// pad is 4 + 3 = 7, the length field is 1 + 12 + 7 = 20 and the packet takes 24 bytes.
void addPacket(DataBuffer &wire, const DataBuffer &payload)
{
    const unsigned int L = payload.getSize();
    const unsigned int pad = 4 + ((8 - (L + 9) % 8) % 8) + ((L + 9 + 4 + ((8 - (L + 9) % 8) % 8)) < 16 ? 8 : 0);
    SshMessage::pack_uint32(1 + L + pad, wire);
    wire.appendChar((unsigned char)pad);
    wire.append(payload);
    wire.appendCharN(0, pad);
}

// Builds a type byte followed by up to two length-prefixed strings. Leaving a string out gives the
// truncated messages used in the parser test; fields of other kinds are appended by the caller.
DataBuffer msg(unsigned char type, const char *s1 = nullptr, const char *s2 = nullptr)
{
    DataBuffer d;
    d.appendChar(type);
    if (s1)
        SshMessage::pack_string(s1, d);
    if (s2)
        SshMessage::pack_string(s2, d);
    return d;
}

// Gives back the transport's reference at scope end, also when an ASSERT leaves the test early.
struct Ref {
    SshTransport *t = SshTransport::createNewSshTransport();
    ~Ref() { t->decRefCount(); }
};

std::string text(LogBase &log)
{
    StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}
} // namespace

TEST(SshReader, ExtraneousMessagesAreConsumed)
{
    DataBuffer wire, out;
    addPacket(wire, msg(2, "ignored"));
    DataBuffer dbg;
    dbg.appendChar(4);
    SshMessage::pack_bool(true, dbg);
    SshMessage::pack_string("debug text", dbg);
    SshMessage::pack_string("", dbg);
    addPacket(wire, dbg);
    addPacket(wire, msg(53, "Welcome to the test", "en"));
    // The request name comes first and the want-reply flag after it; true is what obliges the
    // reader to answer.
    DataBuffer gr = msg(80, "keepalive@openssh.com");
    SshMessage::pack_bool(true, gr);
    addPacket(wire, gr);
    addPacket(wire, msg(6, "ssh-userauth"));
    Ref r;
    // The pipe gets the addresses of wire and out. Both are declared before r, so they are
    // destroyed after it.
    r.t->useMemoryPipe(&wire, &out);
    _vmLogger log;
    SocketParams sp(nullptr);
    SshReadParams rp;
    rp.m_idleTimeoutMs = 1000;
    ASSERT_TRUE(r.t->readExpectedMessage(rp, true, sp, log)) << text(log);
    EXPECT_EQ(6u, rp.m_msgType);
    // The count includes the awaited message: IGNORE, DEBUG, banner, global request and
    // SERVICE_ACCEPT make 5.
    EXPECT_EQ(5u, rp.m_numMessagesRead);
    EXPECT_STREQ("Welcome to the test", r.t->m_authBanner.getUtf8());
    // The REQUEST_FAILURE went out: one packet whose payload is the single byte 82.
    ASSERT_GE(out.getSize(), 6u);
    // Bytes 0 to 3 hold the packet length and byte 4 the padding length, so the payload starts at
    // index 5.
    EXPECT_EQ(82, out.getData2()[5]);
}

TEST(SshReader, DisconnectEndsTheRead)
{
    DataBuffer wire, out;
    DataBuffer d;
    // DISCONNECT carries a reason code, a description and a language tag, in that order. The code
    // and the description are checked separately below.
    d.appendChar(1);
    SshMessage::pack_uint32(2, d);
    SshMessage::pack_string("protocol error: bye", d);
    SshMessage::pack_string("", d);
    addPacket(wire, d);
    Ref r;
    r.t->useMemoryPipe(&wire, &out);
    _vmLogger log;
    SocketParams sp(nullptr);
    SshReadParams rp;
    rp.m_idleTimeoutMs = 1000;
    EXPECT_FALSE(r.t->sshReadMessage(rp, sp, log));
    EXPECT_TRUE(rp.m_receivedDisconnect);
    EXPECT_TRUE(sp.m_closed);
    StringBuffer reason;
    // The property name is given with spaces around it, and the lookup is still expected to find
    // it.
    r.t->getStringPropUtf8(" DisconnectReason ", reason);
    EXPECT_STREQ("protocol error: bye", reason.getString());
    EXPECT_EQ(2u, r.t->m_disconnectReasonCode);
}

TEST(SshReader, ParsersRefuseTruncatedMessages)
{
    LogNull log;
    XString a, b;
    bool want = false;
    // Starts at a value that neither case below expects, so each check shows that the parser
    // itself wrote the code.
    unsigned int code = 7;
    StringBuffer s;
    DataBuffer empty;
    EXPECT_FALSE(SshTransport::parseBannerMsg(empty, a, b, log));
    DataBuffer banner = msg(53, "x");
    // This banner has its text but no language tag.
    EXPECT_FALSE(SshTransport::parseBannerMsg(banner, a, b, log));
    DataBuffer g = msg(80, "name");
    // The name is there, but the want-reply flag is missing.
    EXPECT_FALSE(SshTransport::parseGlobalRequest(g, a, want, log));
    DataBuffer disc;
    disc.appendChar(1);
    SshMessage::pack_uint32(3, disc);
    // The message ends after the reason code. The parse fails, yet the code already read is handed
    // back.
    EXPECT_FALSE(SshTransport::parseDisconnect(disc, code, s, log));
    EXPECT_EQ(3u, code);
    DataBuffer wrong = msg(2, "x");
    EXPECT_FALSE(SshTransport::parseDisconnect(wrong, code, s, log));
    // A message of another type resets the code to 0 rather than leaving the 3 from the previous
    // call.
    EXPECT_EQ(0u, code);
}

TEST(SshReader, DefaultOfferIsStrongestFirst)
{
    Ref r;
    LogNull log;
    DataBuffer kexinit;
    ASSERT_TRUE(r.t->build_kexInit(kexinit, log));
    EXPECT_STREQ("curve25519-sha256", r.t->m_offeredKexAlgs.strAt(0));
    EXPECT_STREQ("ssh-ed25519", r.t->m_offeredHostKeyAlgs.strAt(0));
    EXPECT_STREQ("hmac-sha2-256", r.t->m_offeredMacs.strAt(0));
    EXPECT_FALSE(r.t->m_offeredMacs.containsString("none"));
    // This name is a marker by which the client announces strict key exchange, not a method that
    // can be chosen, so it travels in the same list.
    EXPECT_TRUE(r.t->m_offeredKexAlgs.containsString("kex-strict-c-v00@openssh.com"));
    // group1 after group14, SHA-1 methods after the SHA-2 ones, ssh-dss last.
    int g1 = -1, g14 = -1, gexSha256 = -1, gexSha1 = -1;
    for (int i = 0; i < r.t->m_offeredKexAlgs.getSize(); ++i) {
        std::string n = r.t->m_offeredKexAlgs.strAt(i);
        if (n == "diffie-hellman-group1-sha1")
            g1 = i;
        if (n == "diffie-hellman-group14-sha1")
            g14 = i;
        if (n == "diffie-hellman-group-exchange-sha256")
            gexSha256 = i;
        if (n == "diffie-hellman-group-exchange-sha1")
            gexSha1 = i;
    }
    EXPECT_LT(g14, g1);
    EXPECT_LT(gexSha256, g14);
    EXPECT_LT(gexSha256, gexSha1);
    const int n = r.t->m_offeredHostKeyAlgs.getSize();
    EXPECT_STREQ("ssh-dss", r.t->m_offeredHostKeyAlgs.strAt(n - 1));
    // RSA preferred: the RSA names move to the front.
    r.t->m_preferRsaHostKey = true;
    // The second call must rebuild the offered lists from the changed flag, not add to those of
    // the first.
    ASSERT_TRUE(r.t->build_kexInit(kexinit, log));
    EXPECT_STREQ("rsa-sha2-512", r.t->m_offeredHostKeyAlgs.strAt(0));
}

// The host-key checks that need no server: the key blob's type must be the negotiated one, the
// signature's name must be the negotiated algorithm, RSA moduli below 1024 bits are refused.
TEST(SshReader, HostKeyBlobChecks)
{
    // Makes an ssh-rsa key blob with exponent 65537 and a filler modulus. The leading 0xC3 has its
    // top bit set, so the modulus has exactly the requested number of bits, and the last byte is
    // made odd as an RSA modulus must be.
    auto rsaBlob = [](unsigned int bits) {
        DataBuffer b;
        SshMessage::pack_string("ssh-rsa", b);
        const unsigned char e[] = {1, 0, 1};
        SshMessage::pack_bignumBytes(e, 3, b);
        DataBuffer n;
        n.appendChar(0xC3);
        for (unsigned int i = 1; i < bits / 8; ++i)
            n.appendChar((unsigned char)(i * 37 + 11));
        n.getData2()[n.getSize() - 1] |= 1;
        SshMessage::pack_bignumBytes(n.getData2(), n.getSize(), b);
        return b;
    };
    // The body is filler of the modulus length, so the signature is well formed but cannot verify.
    auto sigBlob = [](const char *name, unsigned int len) {
        DataBuffer s, body;
        body.appendCharN(0x55, len);
        SshMessage::pack_string(name, s);
        SshMessage::pack_db(body, s);
        return s;
    };
    // Each row gets past the checks that the other rows fail. The 768-bit row has a matching
    // signature name, so that its size is what gets refused, and the last row has matching names
    // and an accepted size, so that only the signature calculation can fail.
    struct Row {
        int alg;
        unsigned int bits;
        const char *sigName;
        const char *reason;
    } rows[] = {
        {6, 2048, "rsa-sha2-256", "The signature's algorithm is not the negotiated host-key algorithm."},
        {5, 2048, "ssh-rsa", "The signature's algorithm is not the negotiated host-key algorithm."},
        {4, 2048, "ssh-ed25519", "The host key's type is not the negotiated host-key algorithm."},
        {6, 768, "rsa-sha2-512", "RSA host key size is outside 1024 to 16384 bits."},
        {6, 2048, "rsa-sha2-512", "RSA host key signature verification failure."},
    };
    for (const Row &r : rows) {
        Ref t;
        // The state that a key exchange would leave behind is set by hand, so verifyHostKey() can
        // run without a connection.
        t.t->m_hostKeyAlg = r.alg;
        t.t->m_hostKey.append(rsaBlob(r.bits));
        t.t->m_sigH.append(sigBlob(r.sigName, r.bits / 8));
        t.t->m_exchangeHash.appendCharN(7, 32);
        _vmLogger log;
        EXPECT_FALSE(t.t->verifyHostKey(log)) << r.reason;
        // The result is false in every row, so the logged reason is what shows which check refused
        // the key.
        EXPECT_NE(std::string::npos, text(log).find(r.reason)) << r.reason << "\n" << text(log);
    }
}

// known_hosts host patterns: wildcards, negation, ports, and a crafted line of many stars that
// must not take exponential time.
TEST(SshReader, KnownHostsPatterns)
{
    LogNull log;
    DataBuffer blob;
    // The explicit length keeps the terminating zero out of the blob, which has to equal the
    // decoded key field.
    blob.append("blob", 4);
    const std::string b64 = "YmxvYg=="; // "blob"
    struct Row {
        std::string line;
        std::string host;
        int port;
        int verdict;
    } rows[] = {
        {"127.0.0.1 ssh-ed25519 " + b64, "127.0.0.1", 22, 1},
        {"127.0.0.? ssh-ed25519 " + b64, "127.0.0.1", 22, 1},
        {"*.EXAMPLE.com ssh-ed25519 " + b64, "host.example.COM", 22, 1},
        {"[127.0.0.1]:2222 ssh-ed25519 " + b64, "127.0.0.1", 2222, 1},
        {"127.0.0.1 ssh-ed25519 " + b64, "127.0.0.1", 2222, 0},
        {"!127.0.0.1,* ssh-ed25519 " + b64, "127.0.0.1", 22, 0},
        {"* ssh-ed25519 AAAA", "127.0.0.1", 22, 2},
        {"@revoked * ssh-ed25519 " + b64, "127.0.0.1", 22, 3},
        {"@cert-authority * ssh-ed25519 " + b64, "127.0.0.1", 22, 0},
        {std::string(200, '*') + "x ssh-ed25519 " + b64, std::string(300, 'a'), 22, 0},
    };
    for (const Row &r : rows) {
        StringBuffer text;
        text.append(r.line.c_str());
        SshNameList types;
        EXPECT_EQ(r.verdict, SshTransport::lookupKnownHosts(text, r.host.c_str(), r.port, blob, types, log)) << r.line;
    }
}
