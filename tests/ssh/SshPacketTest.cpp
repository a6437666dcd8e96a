// The binary packet protocol offline: both halves of a connection in the test, joined by a
// byte buffer. Packets made by an independent implementation (Python's cryptography and
// hmac, tests/ssh/data/packet_vectors.txt, and the chacha20-poly1305 vector below) must open
// to their payloads; every cipher and MAC pair must round-trip; malformed packets fail at once.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "crypto/Hmac.h"
#include "crypto/Random.h"
#include "crypto/SymCipher.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "net/SocketParams.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

using namespace velmora;
typedef _vmLogger LogMemory;

namespace {

DataBuffer fromHex(const std::string &hex)
{
    DataBuffer d;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        d.appendChar((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return d;
}

void fillKey(DataBuffer &d, unsigned int n, int mul, int add)
{
    d.clear();
    for (unsigned int i = 0; i < n; ++i)
        d.appendChar((unsigned char)((i * mul + add) & 255));
}

struct TransportRef {
    SshTransport *t;
    TransportRef() : t(SshTransport::createNewSshTransport()) {}
    ~TransportRef() { t->decRefCount(); }
    SshTransport *operator->() { return t; }
};

// Sets one transport's chosen algorithms and derived keys (the same keys in both directions'
// slots so that a pair agrees whichever role each half plays).
void chooseAndKey(SshTransport &t, int cipher, int mac, int comp)
{
    t.m_chosenCryptCS = t.m_chosenCryptSC = cipher;
    t.m_chosenMacCS = t.m_chosenMacSC = mac;
    t.m_chosenCompCS = t.m_chosenCompSC = comp;
    fillKey(t.m_keyEncCS, 64, 7, 1);
    fillKey(t.m_keyEncSC, 64, 7, 1);
    fillKey(t.m_keyIvCS, 16, 3, 5);
    fillKey(t.m_keyIvSC, 16, 3, 5);
    fillKey(t.m_keyMacCS, 64, 11, 2);
    fillKey(t.m_keyMacSC, 64, 11, 2);
    // The MAC keys are exactly as long as the MAC asks for.
    const int mk = SshTransport::macKeySizeInBytes(mac);
    t.m_keyMacCS.shorten(64 - mk);
    t.m_keyMacSC.shorten(64 - mk);
}

// A client (sending into wire) and the server's half (reading from it).
struct Pair {
    TransportRef a, b;
    DataBuffer wire;
    LogMemory log;
    Pair(int cipher, int mac, int comp = 0)
    {
        a->useMemoryPipe(nullptr, &wire);
        b->useMemoryPipe(&wire, nullptr);
        b->setServerRole(true);
        chooseAndKey(*a.t, cipher, mac, comp);
        chooseAndKey(*b.t, cipher, mac, comp);
        a->m_isRekey = b->m_isRekey = true; // compression starts at once
        ok = a->installNewKeys(log) && b->installNewKeys(log);
    }
    bool send(const DataBuffer &payload)
    {
        SocketParams sp(nullptr);
        DataBuffer p;
        p.append(payload);
        return a->sendMessage("TEST", nullptr, p, sp, log);
    }
    bool recv(DataBuffer &payload, SocketParams &sp) { return b->readRawPacket(payload, false, 0, sp, log); }
    bool ok = false;
};

DataBuffer samplePayload(unsigned int n, unsigned char type = 94)
{
    DataBuffer d;
    d.appendChar(type);
    for (unsigned int i = 1; i < n; ++i)
        d.appendChar((unsigned char)(i * 31 + 7));
    return d;
}

const int kCiphers[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
const int kMacs[] = {0, 1, 2, 3, 4, 5, 6};

} // namespace

TEST(SshPacket, PaddingTable)
{
    TransportRef t;
    struct Row {
        int cipher;
        unsigned int payload;
        unsigned int padding;
    } rows[] = {{0, 1, 10}, {10, 1, 10}, {0, 3, 8}, {0, 7, 4}, {13, 3, 4}, {2, 100, 7}, {6, 1, 10}, {13, 8, 7}};
    for (const Row &r : rows) {
        t->m_cryptOut = r.cipher;
        EXPECT_EQ(r.padding, t->paddingFor(r.payload)) << "cipher " << r.cipher << " payload " << r.payload;
        const unsigned int total = 5 + r.payload + t->paddingFor(r.payload);
        if (r.cipher != 13) {
            EXPECT_GE(total, 16u);
        }
    }
}

TEST(SshPacket, EveryCipherAndMacRoundTrips)
{
    for (int c : kCiphers) {
        for (int m : kMacs) {
            if (c == 13 && m != 0)
                continue; // the cipher carries its own MAC
            Pair p(c, m);
            ASSERT_TRUE(p.ok) << "cipher " << c << " mac " << m;
            SocketParams sp(nullptr);
            for (unsigned int n : {1u, 17u, 255u, 4000u, 32768u}) {
                DataBuffer pl = samplePayload(n), got;
                ASSERT_TRUE(p.send(pl));
                ASSERT_TRUE(p.recv(got, sp)) << "cipher " << c << " mac " << m << " n " << n;
                ASSERT_TRUE(got.equals(pl)) << "cipher " << c << " mac " << m << " n " << n;
            }
            EXPECT_EQ(5u, p.b->m_inSeqNum);
            EXPECT_EQ(5u, p.a->m_outSeqNum);
        }
    }
}

// Packets built by Python's cryptography and hmac modules: AES-CBC/CTR, 3DES, Blowfish,
// ARC4 with 1536 keystream bytes dropped, and each HMAC.
TEST(SshPacket, IndependentVectorsOpen)
{
    std::ifstream f(std::string(VELMORA_TEST_DATA_DIR) + "/packet_vectors.txt");
    ASSERT_TRUE(f.good());
    const char *payloadHex[] = {"020000000568656c6c6f", "050000000c7373682d75736572617574680000000000"};
    (void)payloadHex;
    int rows = 0;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream ls(line);
        int cipher = 0, mac = 0;
        std::string hex;
        ls >> cipher >> mac >> hex;
        TransportRef t;
        DataBuffer wire = fromHex(hex);
        t->useMemoryPipe(&wire, nullptr);
        chooseAndKey(*t.t, cipher, mac, 0);
        LogMemory log;
        ASSERT_TRUE(t->installNewKeys(log));
        t->m_inSeqNum = 3;
        SocketParams sp(nullptr);
        DataBuffer p1, p2, p3;
        ASSERT_TRUE(t->readRawPacket(p1, false, 0, sp, log)) << line.substr(0, 8);
        ASSERT_TRUE(t->readRawPacket(p2, false, 0, sp, log)) << line.substr(0, 8);
        ASSERT_TRUE(t->readRawPacket(p3, false, 0, sp, log)) << line.substr(0, 8);
        DataBuffer e1;
        e1.appendChar(2);
        SshMessage::pack_string("hello", e1);
        DataBuffer e2;
        e2.appendChar(5);
        SshMessage::pack_string("ssh-userauth", e2);
        EXPECT_TRUE(p1.equals(e1)) << cipher << "/" << mac;
        EXPECT_TRUE(p2.equals(e2)) << cipher << "/" << mac;
        EXPECT_EQ(209u, p3.getSize());
        ++rows;
    }
    EXPECT_EQ(15, rows);
}

// OpenSSH's chacha20-poly1305 built by Python's cryptography (ChaCha20 with a 64-bit counter
// and the sequence number as the 64-bit nonce, Poly1305 keyed from block 0): key 00..3f,
// sequence number 7, payload SERVICE_REQUEST "ssh-userauth", padding bytes 0xAA.
TEST(SshPacket, ChaChaPolyVector)
{
    DataBuffer wire =
        fromHex("a39afcb22e4315434e8f592d0440ce83b2fdb25940da9a9cd4499729fc76f2f02bd6c9ac6e4d4a1b678f5928");
    TransportRef t;
    t->useMemoryPipe(&wire, nullptr);
    t->m_chosenCryptSC = t->m_chosenCryptCS = 13;
    t->m_keyEncSC.clear();
    for (int i = 0; i < 64; ++i)
        t->m_keyEncSC.appendChar((unsigned char)i);
    t->m_keyEncCS.append(t->m_keyEncSC);
    LogMemory log;
    ASSERT_TRUE(t->installNewKeys(log));
    t->m_inSeqNum = 7;
    SocketParams sp(nullptr);
    DataBuffer payload;
    ASSERT_TRUE(t->readRawPacket(payload, false, 0, sp, log));
    DataBuffer expect;
    expect.appendChar(5);
    SshMessage::pack_string("ssh-userauth", expect);
    EXPECT_TRUE(payload.equals(expect));
    EXPECT_EQ(8u, t->m_inSeqNum);
}

// A flipped bit anywhere in a packet fails it: "Poly1305 mac is invalid." or "MAC error", the
// sequence number stays, the fatal flag is set.
TEST(SshPacket, TamperedPacketsFail)
{
    struct Row {
        int cipher, mac;
        const char *reason;
    } rows[] = {{13, 0, "Poly1305 mac is invalid."}, {10, 3, "MAC error"}, {2, 1, "MAC error"}, {0, 4, "MAC error"}};
    for (const Row &r : rows) {
        for (unsigned int flip : {5u, 20u, 40u}) {
            Pair p(r.cipher, r.mac);
            ASSERT_TRUE(p.send(samplePayload(30)));
            p.wire.getData2()[flip] ^= 0x10;
            SocketParams sp(nullptr);
            DataBuffer got;
            LogMemory log;
            EXPECT_FALSE(p.b->readRawPacket(got, false, 0, sp, log));
            StringBuffer text;
            log.getText(text);
            // A flip in the encrypted length can also break the length rules first.
            EXPECT_TRUE(text.containsSubstring(r.reason) || text.containsSubstring("Invalid packet length"))
                << r.cipher << " " << flip << text.getString();
            EXPECT_TRUE(sp.m_fatalError);
            EXPECT_EQ(0u, p.b->m_inSeqNum);
        }
    }
}

TEST(SshPacket, LengthRules)
{
    struct Row {
        unsigned int len;
        bool ok;
    } rows[] = {{0, false},     {1, false},           {4, false},  {12, true},        {36860, true},
                {36865, false}, {0xFFFFFFF0u, false}, {13, false}, {36864 + 4, false}};
    for (const Row &r : rows) {
        DataBuffer wire;
        SshMessage::pack_uint32(r.len, wire);
        // Enough bytes behind it for the acceptable lengths: padding length 4, zero bytes.
        if (r.ok) {
            wire.appendChar(4);
            wire.appendCharN(0x61, r.len - 1);
        }
        TransportRef t;
        t->useMemoryPipe(&wire, nullptr);
        SocketParams sp(nullptr);
        LogMemory log;
        DataBuffer payload;
        EXPECT_EQ(r.ok, t->readRawPacket(payload, false, 0, sp, log)) << r.len;
        if (!r.ok) {
            StringBuffer text;
            log.getText(text);
            EXPECT_TRUE(text.containsSubstring("Invalid packet length")) << r.len;
            EXPECT_TRUE(sp.m_fatalError);
        }
    }
}

TEST(SshPacket, PaddingCoveringEverythingGivesEmptyPayload)
{
    DataBuffer wire;
    SshMessage::pack_uint32(12, wire);
    wire.appendChar(11);
    wire.appendCharN(0, 11);
    TransportRef t;
    t->useMemoryPipe(&wire, nullptr);
    SocketParams sp(nullptr);
    LogNull log;
    DataBuffer payload;
    EXPECT_TRUE(t->readRawPacket(payload, false, 0, sp, log));
    EXPECT_EQ(0u, payload.getSize());
}

TEST(SshPacket, CompressionStoredBlocksAfterIncompressibleData)
{
    Pair p(10, 3, 1);
    ASSERT_TRUE(p.ok);
    DataBuffer rnd;
    rnd.appendChar(94);
    VelmoraRand::randomBytes(999, rnd);
    ASSERT_TRUE(p.send(rnd));
    EXPECT_EQ(16u, p.a->m_storedBlocksLeft);
    SocketParams sp(nullptr);
    DataBuffer got;
    ASSERT_TRUE(p.recv(got, sp));
    EXPECT_TRUE(got.equals(rnd));
    for (int i = 0; i < 16; ++i) {
        DataBuffer pl = samplePayload(500);
        ASSERT_TRUE(p.send(pl));
        ASSERT_TRUE(p.recv(got, sp));
        ASSERT_TRUE(got.equals(pl));
    }
    EXPECT_EQ(0u, p.a->m_storedBlocksLeft);
    DataBuffer text = samplePayload(2000);
    const unsigned int before = p.wire.getSize();
    ASSERT_TRUE(p.send(text));
    EXPECT_LT(p.wire.getSize() - before, 1000u); // compressed again
    ASSERT_TRUE(p.recv(got, sp));
    EXPECT_TRUE(got.equals(text));
}

TEST(SshPacket, DelayedCompressionWaitsForAuthentication)
{
    TransportRef a, b;
    DataBuffer wire;
    a->useMemoryPipe(nullptr, &wire);
    b->useMemoryPipe(&wire, nullptr);
    b->setServerRole(true);
    chooseAndKey(*a.t, 10, 3, 2);
    chooseAndKey(*b.t, 10, 3, 2);
    a->m_delayedCompression = b->m_delayedCompression = true;
    LogMemory log;
    ASSERT_TRUE(a->installNewKeys(log));
    ASSERT_TRUE(b->installNewKeys(log));
    EXPECT_EQ(0, a->m_compOut);
    SocketParams sp(nullptr);
    DataBuffer pl = samplePayload(3000), got;
    ASSERT_TRUE(a->sendMessage("T", nullptr, pl, sp, log));
    EXPECT_GT(wire.getSize(), 3000u);
    ASSERT_TRUE(b->readRawPacket(got, false, 0, sp, log));
    a->startDelayedCompression(log);
    b->startDelayedCompression(log);
    EXPECT_EQ(1, a->m_compOut);
    const unsigned int before = wire.getSize();
    ASSERT_TRUE(a->sendMessage("T", nullptr, pl, sp, log));
    EXPECT_LT(wire.getSize() - before, 1500u);
    ASSERT_TRUE(b->readRawPacket(got, false, 0, sp, log));
    EXPECT_TRUE(got.equals(pl));
}

// A payload that inflates past 256 KiB fails the connection (a decompression bomb).
TEST(SshPacket, InflateLimit)
{
    Pair p(10, 3, 1);
    ASSERT_TRUE(p.ok);
    // Build a compressed stream by hand on the sending side: one payload of 30,000 bytes
    // that the sender compresses is fine; a crafted one of 300,000 zeros is refused.
    DataBuffer ok = samplePayload(30000);
    ASSERT_TRUE(p.send(ok));
    SocketParams sp(nullptr);
    DataBuffer got;
    ASSERT_TRUE(p.recv(got, sp));
    EXPECT_TRUE(got.equals(ok));
    // The sender's packet layer accepts any payload; 300,000 zeros compress to a few hundred
    // bytes and inflate beyond the limit on the other side.
    DataBuffer bomb;
    bomb.appendChar(94);
    bomb.appendCharN(0, 299999);
    ASSERT_TRUE(p.send(bomb));
    LogMemory log;
    EXPECT_FALSE(p.b->readRawPacket(got, false, 0, sp, log));
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("exceeds 256 KiB"));
    EXPECT_TRUE(sp.m_fatalError);
}

TEST(SshPacket, SequenceNumberAdvancesOnFailedSend)
{
    TransportRef t;
    LogNull log;
    SocketParams sp(nullptr);
    // No pipe and no network connection: the send fails, the number still advances.
    DataBuffer pl = samplePayload(10, 2);
    EXPECT_FALSE(t->sendMessage("IGNORE", nullptr, pl, sp, log));
    EXPECT_EQ(1u, t->m_outSeqNum);
}

// Each MAC code's HMAC and length against the published vectors (RFC 2202, RFC 4231 test
// case 2, RFC 2286 test case 2: key "Jefe", "what do ya want for nothing?").
TEST(SshPacket, MacVectors)
{
    struct Row {
        int code;
        const char *hex;
    } rows[] = {
        {1, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {2, "750c783e6ab0b503eaa86e310a5db738"},
        {3, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {4, "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d"
            "4a6b4b636e070a38bce737"},
        {5, "dda6c0213a485a9e24f4742064a7f033b43c4069"},
        {6, "effcdf6ae5eb2fa2d27416d5"},
    };
    const char *msg = "what do ya want for nothing?";
    for (const Row &r : rows) {
        unsigned char mac[64];
        ASSERT_TRUE(Hmac::doHMAC((const unsigned char *)msg, (int)strlen(msg), (const unsigned char *)"Jefe", 4,
                                 SshTransport::macHashId(r.code), mac));
        const DataBuffer expect = fromHex(r.hex);
        EXPECT_EQ(expect.getSize(), (unsigned)SshTransport::macDigestSizeInBytes(r.code)) << r.code;
        EXPECT_EQ(0, memcmp(mac, expect.getData2(), expect.getSize())) << r.code;
    }
}

// The installed ciphers with all-zero keys and IVs encrypt a zero block to the published
// known answers (Twofish: the authors' ECB table; Blowfish: Schneier's vector set), so the
// key lengths and modes the packet layer sets are the right ones.
TEST(SshPacket, CipherKnownAnswers)
{
    struct Row {
        int code;
        unsigned int block;
        const char *hex;
    } rows[] = {
        {4, 16, "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {3, 16, "57ff739d4dc92c1bd7fc01700cc8216f"},
        {5, 8, "4ef997456198dd78"},
        {2, 16, "66e94bd4ef8a2c3b884cfa59ca342b2e"},
        {1, 16, "dc95c078a2408989ad48a21492842087"},
    };
    for (const Row &r : rows) {
        TransportRef t;
        t->m_chosenCryptCS = t->m_chosenCryptSC = r.code;
        t->m_keyEncCS.appendCharN(0, 32);
        t->m_keyEncSC.appendCharN(0, 32);
        t->m_keyIvCS.appendCharN(0, 16);
        t->m_keyIvSC.appendCharN(0, 16);
        LogNull log;
        ASSERT_TRUE(t->installNewKeys(log)) << r.code;
        ASSERT_NE(nullptr, t->m_outCrypt);
        unsigned char zero[16] = {0};
        DataBuffer out;
        ASSERT_TRUE(t->m_outCrypt->encryptSegment(&t->m_outCryptCtx, t->m_outSettings, zero, r.block, out, log));
        EXPECT_TRUE(out.equals(fromHex(r.hex))) << r.code;
    }
}
