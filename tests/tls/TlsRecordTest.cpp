// Record layer: failures and limits (one bad_record_mac for padding and MAC faults, the
// record_overflow limits, short AEAD fragments, TLS 1.3 inner plaintexts, SSL 2.0 hellos), the
// TLS 1.3 record header, and records sent and read through an endpoint.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "crypto/SymCipher.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsTestUtil.h"

using namespace velmora;
using tlstest::fromHex;
using tlstest::RecordingLog;
using tlstest::toHex;

namespace {

// Test keys shared by both ends. A suite with a shorter key uses the first bytes, for example 16
// for AES-128.
const unsigned char kKey32[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// Long enough for the MAC key of a SHA-384 suite; shorter ones take a prefix.
const unsigned char kMac48[48] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6,
                                  5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2};
const unsigned char kIv16[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

// Writer and reader get the same key, MAC key and IV, so a pair made with enc true and enc false
// understands each other. An ivLen of 0 takes the length from the suite table; the TLS 1.3 tests
// pass 12, as there the whole nonce base comes from the IV.
void installSuite(TlsSecurityParams &p, unsigned int suiteId, bool enc, unsigned int ivLen = 0)
{
    const TlsCipherSuite *s = TlsCipherSuites::findById(suiteId);
    ASSERT_NE(nullptr, s);
    LogBase log;
    ASSERT_TRUE(p.installKeys(*s, kMac48, (unsigned)s->m_macKeyLen, kKey32, (unsigned)s->m_keyLen, kIv16,
                              ivLen ? ivLen : (unsigned)s->m_fixedIvLen, enc, log));
}

// Splits a whole record into a raw record with its fragment.
bool toRaw(const DataBuffer &rec, TlsRawRecord &raw)
{
    unsigned int len = 0;
    int alert = 0;
    LogBase log;
    if (!TlsSecurityParams::parseRecordHeader(rec.getData2(), raw, len, alert, log))
        return false;
    // Callers use one raw record several times, so the previous payload has to go before the new
    // fragment is appended.
    raw.m_payload.clear();
    raw.m_payload.append(rec.getData2() + 5, rec.getSize() - 5);
    return true;
}

// A TLS 1.2 AES-128-CBC-SHA record whose decrypted block (after the first block) is
// data || MAC || padding as given, MAC over data computed like the writer does.
DataBuffer craftCbc(const std::string &data, const std::vector<unsigned char> &padding, bool breakMac)
{
    // A new object has sequence number 0, which goes into the MAC. The crafted record is therefore
    // valid just as the first record that a reader opens.
    TlsSecurityParams macer;
    installSuite(macer, 0x002F, true);
    unsigned char mac[20];
    macer.calculateMac(true, 23, 3, 3, (const unsigned char *)data.data(), (unsigned)data.size(), mac);
    // One changed bit is enough, while the record keeps its length and its padding.
    if (breakMac)
        mac[7] ^= 1;
    DataBuffer plain;
    plain.append(kIv16, 16); // the random first block
    plain.append(data.data(), (unsigned)data.size());
    plain.append(mac, 20);
    // padding includes the final length byte, and data, MAC and padding must fill whole blocks: 11
    // + 20 + 1 = 32, or 12 + 20 + 16 = 48.
    plain.append(padding.data(), (unsigned)padding.size());
    _vmCrypt *aes = _vmCrypt::createNewCrypt(2);
    _vmSymSettings st;
    st.m_cipherMode = 0;
    st.m_paddingScheme = 3; // aligned input: nothing added
    st.setKeyLength(128, 2);
    st.m_secretKey.append(kKey32, 16);
    // In CBC the IV affects the first decrypted block alone. That is the random block in front of
    // the data, so the data and MAC come out right whatever the reader uses as IV.
    st.setIV2(kIv16, 16);
    DataBuffer ct;
    LogBase log;
    aes->encryptAll(st, plain, ct, log);
    delete aes;
    DataBuffer rec;
    // With the first block the fragment is 48 bytes for the 11-byte data and 64 for the 12-byte
    // data, written big-endian into the last two header bytes.
    const unsigned char hdr[5] = {23, 3, 3, (unsigned char)(ct.getSize() >> 8), (unsigned char)ct.getSize()};
    rec.append(hdr, 5);
    rec.append(ct);
    return rec;
}

// The last padding byte counts the others without itself, and all have its value, so padding is
// valid when v is n - 1: one byte of 0 or sixteen of 15.
std::vector<unsigned char> pad(unsigned int n, unsigned char v) { return std::vector<unsigned char>(n, v); }

// A peer must not learn whether the padding or the MAC was wrong, so each fault has to end in the
// same alert, the same log lines and no plaintext.
TEST(TlsRecord, CbcPaddingAndMacFaultsAreOneFailure)
{
    struct Case {
        const char *name;
        std::string data;
        std::vector<unsigned char> padding;
        bool breakMac;
        bool ok;
    };
    const std::string d11(11, 'x'), d12(12, 'y');
    // 16 (first block) + 11 + 20 = 47: one padding byte of value 0; 12 + 20 = 32: 16 bytes of 15.
    std::vector<unsigned char> badInner = pad(16, 15);
    // The length byte still says 15, but one byte inside the run differs. TLS requires each
    // padding byte to hold the length, so this must fail although the MAC is intact.
    badInner[4] = 14;
    std::vector<unsigned char> lyingLength = pad(16, 15);
    lyingLength.back() = 200; // beyond the record
    std::vector<unsigned char> intoMac = pad(16, 15);
    // 47 + 1 = 48 bytes would be all that follows the first block (12 + 20 + 16), which leaves no
    // room for a MAC.
    intoMac.back() = 47;      // claims data and MAC bytes as padding
    const Case cases[] = {
        {"valid one pad byte", d11, pad(1, 0), false, true},
        {"valid full pad block", d12, pad(16, 15), false, true},
        {"mac flipped", d11, pad(1, 0), true, false},
        {"mac flipped, long pad", d12, pad(16, 15), true, false},
        {"inconsistent pad byte", d12, badInner, false, false},
        {"pad length beyond record", d12, lyingLength, false, false},
        {"pad length into mac", d12, intoMac, false, false},
    };
    // Log of the first failing 12-byte case, against which the later ones are compared.
    std::vector<std::string> failureLines;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer rec = craftCbc(c.data, c.padding, c.breakMac);
        TlsSecurityParams reader;
        // A new reader per case starts at sequence number 0, which is the number craftCbc put into
        // the MAC.
        installSuite(reader, 0x002F, false);
        TlsRawRecord raw;
        ASSERT_TRUE(toRaw(rec, raw));
        RecordingLog log;
        // Starts at a value openRecord must overwrite, so that the 0 after a success is proved to
        // be set.
        int alert = -1;
        EXPECT_EQ(c.ok, reader.openRecord(raw, false, alert, log));
        if (c.ok) {
            EXPECT_EQ(0, alert);
            // MAC and padding are gone, but the random first block stays in front of the data and
            // callers have to skip it: 16 + 11 = 27 bytes.
            ASSERT_EQ(16 + c.data.size(), raw.m_payload.getSize());
            EXPECT_EQ(0, memcmp(raw.m_payload.getData2() + 16, c.data.data(), c.data.size()));
        } else {
            // Alert 20 is bad_record_mac. The payload is emptied too, so that unauthenticated
            // bytes can't be used by mistake, and the sequence number stays where it was.
            EXPECT_EQ(20, alert);
            EXPECT_EQ(0u, raw.m_payload.getSize());
            EXPECT_EQ(0u, reader.getSequence());
            // Every padding or MAC fault leaves the same trace (record sizes are equal here).
            if (c.data == d12) {
                if (failureLines.empty())
                    failureLines = log.lines;
                EXPECT_EQ(failureLines, log.lines);
            }
            EXPECT_TRUE(log.has("E:Invalid MAC"));
        }
    }
}

TEST(TlsRecord, CbcShapeFailures)
{
    // One reader serves all rows, as each record is refused before its content matters.
    TlsSecurityParams reader;
    installSuite(reader, 0x002F, false);
    struct Case {
        const char *name;
        // 40 bytes are two and a half AES blocks. 32 bytes do decrypt, but just 16 remain after
        // the first block, fewer than the 20 of a SHA-1 MAC.
        unsigned int len;
        const char *text;
    } cases[] = {
        {"not a block multiple", 40, "E:Failed to decrypt SSL/TLS record."},
        {"empty", 0, "E:Failed to decrypt SSL/TLS record."},
        {"shorter than IV and MAC", 32, "E:SSL/TLS record shorter than MAC length!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TlsRawRecord raw;
        raw.m_contentType = 23;
        raw.m_majorVersion = 3;
        raw.m_minorVersion = 3;
        raw.m_payload.append(std::string(c.len, 'z').data(), c.len);
        RecordingLog log;
        int alert = 0;
        EXPECT_FALSE(reader.openRecord(raw, false, alert, log));
        EXPECT_EQ(20, alert);
        EXPECT_TRUE(log.has(c.text));
    }
}

TEST(TlsRecord, AeadFailures)
{
    struct Case {
        const char *name;
        unsigned int suite;
        bool tls13;
        // The code looks at the sign alone: a negative value flips a bit, any other value shortens
        // the fragment to a length taken from the name.
        int cut;       // bytes removed from the end of the fragment (-1: flip a tag byte)
        const char *text;
    } cases[] = {
        {"gcm tag flipped", 0xC02F, false, -1, "E:GCM decrypt finalize failed."},
        {"gcm 1.3 tag flipped", 0x1301, true, -1, "E:GCM decrypt finalize failed."},
        {"chacha tag flipped", 0xCCA8, false, -1, "E:AEAD decrypt finalize failed."},
        {"gcm fragment 23 bytes", 0xC02F, false, 0, "E:GCM fragment not large enough."},
        {"gcm 1.3 fragment 15 bytes", 0x1301, true, 0, "E:GCM fragment not large enough."},
        {"chacha fragment 15 bytes", 0xCCA8, false, 0, "E:AEAD fragment not large enough."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TlsSecurityParams writer, reader;
        // 0 lets installSuite use the length in the suite table.
        const unsigned int ivLen = c.tls13 ? 12 : 0;
        installSuite(writer, c.suite, true, ivLen);
        installSuite(reader, c.suite, false, ivLen);
        LogBase wlog;
        DataBuffer rec;
        // An empty plaintext gives the shortest valid fragment: 8 + 16 = 24 bytes for GCM in TLS
        // 1.2, 16 for ChaCha20-Poly1305, and 1 + 16 = 17 in TLS 1.3, where the content type is
        // encrypted too.
        ASSERT_TRUE(writer.protectRecord((const unsigned char *)"", 0, 23, 3, c.tls13 ? 4 : 3, rec, wlog));
        TlsRawRecord raw;
        ASSERT_TRUE(toRaw(rec, raw));
        if (c.cut < 0) {
            // The tag is the last 16 bytes in each of these suites, so the third byte from the end
            // lies inside it.
            raw.m_payload.getData2()[raw.m_payload.getSize() - 3] ^= 0x40;
        } else {
            // Both lengths are one below the minimum: 8 nonce bytes and 16 tag bytes make 24, so
            // 23 is too short, and where the tag stands alone 15 is. A new row must have the
            // wanted length in its name.
            const unsigned int keep = std::string(c.name).find("23") != std::string::npos ? 23 : 15;
            raw.m_payload.shorten(raw.m_payload.getSize() - keep);
        }
        RecordingLog log;
        int alert = 0;
        EXPECT_FALSE(reader.openRecord(raw, c.tls13, alert, log));
        EXPECT_EQ(20, alert);
        EXPECT_TRUE(log.has(c.text));
        EXPECT_EQ(0u, raw.m_payload.getSize());
    }
}

TEST(TlsRecord, Tls13Records)
{
    // One pair is used for the whole test. The nonce depends on the sequence number, so the reader
    // must open the records in the order in which the writer made them: "abc", the handshake
    // record, then the zeros.
    TlsSecurityParams writer, reader;
    installSuite(writer, 0x1301, true, 12);
    installSuite(reader, 0x1301, false, 12);
    LogBase log;
    DataBuffer rec;
    // Application data "abc": type 23, version 3.3, length 3 + 1 + 16.
    ASSERT_TRUE(writer.protectRecord((const unsigned char *)"abc", 3, 23, 3, 4, rec, log));
    EXPECT_EQ("1703030014", toHex(rec.getData2(), 5));
    EXPECT_EQ(25u, rec.getSize());
    // A handshake record looks the same from outside; its true type comes back inside.
    DataBuffer hs;
    ASSERT_TRUE(writer.protectRecord((const unsigned char *)"\x14\x00\x00\x00", 4, 22, 3, 4, hs, log));
    // The outer type is application data even for a handshake record, so an observer can't tell
    // them apart by the header.
    EXPECT_EQ(23, hs.getData2()[0]);
    TlsRawRecord raw;
    int alert = 0;
    ASSERT_TRUE(toRaw(rec, raw));
    ASSERT_TRUE(reader.openRecord(raw, true, alert, log));
    EXPECT_EQ("616263", toHex(raw.m_payload));
    EXPECT_EQ(23, raw.m_contentType);
    // The header carried 3; openRecord reports 4 once the record has been opened as TLS 1.3.
    EXPECT_EQ(4, raw.m_minorVersion);
    ASSERT_TRUE(toRaw(hs, raw));
    ASSERT_TRUE(reader.openRecord(raw, true, alert, log));
    EXPECT_EQ(22, raw.m_contentType);

    // An inner plaintext of zero bytes only (no content type) is refused with alert 20.
    DataBuffer zeros;
    // The content type 0 is appended to the five zero bytes, so the inner plaintext is zeros
    // throughout. The reader looks from the end for the last byte that is not zero, which would be
    // the type, and finds none.
    ASSERT_TRUE(writer.protectRecord((const unsigned char *)"\0\0\0\0\0", 5, 0, 3, 4, zeros, log));
    ASSERT_TRUE(toRaw(zeros, raw));
    RecordingLog rlog;
    EXPECT_FALSE(reader.openRecord(raw, true, alert, rlog));
    EXPECT_EQ(20, alert);
    EXPECT_TRUE(rlog.has("E:Invalid TLS 1.3 actual content type.."));

    // A ChangeCipherSpec under TLS 1.3 is taken as it is, without using a sequence number.
    const uint64_t seq = reader.getSequence();
    TlsRawRecord ccs;
    ccs.m_contentType = 20;
    ccs.m_majorVersion = 3;
    ccs.m_minorVersion = 3;
    ccs.m_payload.append("\x01", 1);
    ASSERT_TRUE(reader.openRecord(ccs, true, alert, log));
    EXPECT_EQ("01", toHex(ccs.m_payload));
    EXPECT_EQ(seq, reader.getSequence());
}

TEST(TlsRecord, HeaderChecks)
{
    // Alert 22 is record_overflow and 71 is insufficient_security. The len of refused rows is not
    // compared.
    struct Case {
        const char *hex;
        bool ok;
        int alert;
        unsigned int len;
    } cases[] = {
        {"1603030010", true, 0, 16},
        {"1703034800", true, 0, 18432},  // 2^14 + 2048: the longest fragment
        {"1703034801", false, 22, 0},
        {"1603038010", false, 22, 0},    // the top bit is part of the length
        {"17030fffff", false, 22, 0},
        {"802e010301", false, 71, 0},    // SSL 2.0 ClientHello
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        DataBuffer h = fromHex(c.hex);
        TlsRawRecord raw;
        unsigned int len = 0;
        // The accepted rows expect 0, so parseRecordHeader has to write alert on success as well.
        int alert = -1;
        RecordingLog log;
        EXPECT_EQ(c.ok, TlsSecurityParams::parseRecordHeader(h.getData2(), raw, len, alert, log));
        EXPECT_EQ(c.alert, alert);
        if (c.ok) {
            EXPECT_EQ(c.len, len);
        }
        if (c.alert == 71) {
            EXPECT_TRUE(raw.m_ssl2ClientHello);
            EXPECT_TRUE(log.has("E:Cannot accept SSL 2.0 connections."));
        }
    }
}

TEST(TlsRecord, PlaintextLimits)
{
    LogBase log;
    // One byte more than 2^14 = 16384, the most plaintext a record may hold.
    std::string big(16385, 'q');
    // The sender refuses more than 2^14 bytes.
    TlsSecurityParams writer;
    DataBuffer rec;
    EXPECT_FALSE(writer.protectRecord((const unsigned char *)big.data(), 16385, 23, 3, 3, rec, log));
    EXPECT_TRUE(writer.protectRecord((const unsigned char *)big.data(), 16384, 23, 3, 3, rec, log));
    // 5 header bytes and 16384 data bytes, as nothing is added without a cipher. The refused call
    // before it left nothing in rec that shows up here.
    EXPECT_EQ(16389u, rec.getSize());

    // Reading: an unprotected plaintext over 2^14, and an encrypted one.
    TlsSecurityParams nullReader;
    TlsRawRecord raw;
    raw.m_contentType = 23;
    raw.m_majorVersion = 3;
    raw.m_minorVersion = 3;
    raw.m_payload.append(big.data(), 16385);
    int alert = 0;
    // Without keys the fragment is the plaintext, so the limit for plaintext applies, not the
    // larger one of the header check.
    EXPECT_FALSE(nullReader.openRecord(raw, false, alert, log));
    EXPECT_EQ(22, alert);

    TlsSecurityParams gw, gr;
    installSuite(gw, 0xC02F, true);
    installSuite(gr, 0xC02F, false);
    DataBuffer frag;
    unsigned int n = 16385;
    // protectRecord would refuse this size, so the fragment is encrypted directly. It is 16385 +
    // 24 = 16409 bytes long, within the 18432 a header may announce, and its tag is correct: the
    // limit on the decrypted size is what must catch it.
    ASSERT_TRUE(gw.encryptFragment(23, 3, 3, (const unsigned char *)big.data(), n, frag, log));
    TlsRawRecord raw2;
    raw2.m_contentType = 23;
    raw2.m_majorVersion = 3;
    raw2.m_minorVersion = 3;
    raw2.m_payload.append(frag);
    EXPECT_FALSE(gr.openRecord(raw2, false, alert, log));
    EXPECT_EQ(22, alert);
}

TEST(TlsRecord, NullCipherPassesThrough)
{
    // Parameters without installed keys already form a valid state, the NULL suite, which a
    // connection uses for its first handshake records.
    TlsSecurityParams w, r;
    EXPECT_TRUE(w.checkObjectValidity());
    EXPECT_FALSE(w.isEncrypting());
    EXPECT_STREQ("NULL", w.suite().m_name);
    LogBase log;
    DataBuffer rec;
    ASSERT_TRUE(w.protectRecord((const unsigned char *)"hello", 5, 22, 3, 1, rec, log));
    // Type 16 (22), version 03 01, length 00 05, then the five letters unchanged.
    EXPECT_EQ("160301000568656c6c6f", toHex(rec));
    TlsRawRecord raw;
    ASSERT_TRUE(toRaw(rec, raw));
    int alert = 0;
    ASSERT_TRUE(r.openRecord(raw, false, alert, log));
    EXPECT_FALSE(raw.m_decrypted);
    EXPECT_EQ("68656c6c6f", toHex(raw.m_payload));
    // Records are counted even without a cipher.
    EXPECT_EQ(1u, r.getSequence());
    RecordingLog rlog;
    unsigned int len = 1;
    // A null data pointer must be refused before it is read, although the length says 1.
    EXPECT_FALSE(w.encryptFragment(22, 3, 3, nullptr, len, rec, rlog));
    EXPECT_TRUE(rlog.has("E:Nothing to TLS encrypt."));
}

TEST(TlsRecord, SequenceCarries)
{
    TlsSecurityParams p;
    // The low 32 bits are full, so the next record must carry into the high half. A counter kept
    // in 32 bits would return to 0 and repeat sequence numbers.
    p.setSequence(0x00000000FFFFFFFFull);
    LogBase log;
    DataBuffer rec;
    ASSERT_TRUE(p.protectRecord((const unsigned char *)"x", 1, 23, 3, 3, rec, log));
    EXPECT_EQ(0x0000000100000000ull, p.getSequence());
    p.resetSequence();
    EXPECT_EQ(0u, p.getSequence());
}

// ---- Through an endpoint ----

class TestHost : public TlsRecordHost {
public:
    // readTlsRecord delivers into this record, so a test finds the payload in m_rec after the
    // call.
    TlsRawRecord &tlsCurrentRecord() override { return m_rec; }
    bool tlsNegotiatedTls13() override { return m_tls13; }
    // Notes the alert instead of sending it. Nothing travels back over the socket pair, and the
    // tests can compare the descriptions.
    void tlsSendFatalAlert(int description, TlsEndpoint &, unsigned int, SocketParams &, LogBase &) override
    {
        m_alerts.push_back(description);
    }
    TlsRawRecord m_rec;
    bool m_tls13 = false;
    std::vector<int> m_alerts;
};

// Two endpoints joined by a local socket pair, so that what one sends the other reads. Both
// pointers stay null if the pair can't be made, which is why the tests check a first.
struct EndpointPair {
    EndpointPair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            VelmoraSocket *sa = new VelmoraSocket(fds[0], AF_UNIX);
            VelmoraSocket *sb = new VelmoraSocket(fds[1], AF_UNIX);
            sa->setNonBlocking();
            sb->setNonBlocking();
            a = new TlsEndpoint(sa);
            b = new TlsEndpoint(sb);
        }
    }
    ~EndpointPair()
    {
        delete a;
        delete b;
    }
    TlsEndpoint *a = nullptr;
    TlsEndpoint *b = nullptr;
};

TEST(TlsRecord, SendAndReadThroughEndpoint)
{
    EndpointPair pair;
    ASSERT_NE(nullptr, pair.a);
    // One suite for each kind of record protection: GCM, CBC with a SHA-256 MAC, ChaCha20-Poly1305
    // and the RC4 stream cipher.
    for (unsigned int suite : {0xC02Fu, 0x003Cu, 0xCCA8u, 0x0005u}) {
        SCOPED_TRACE(suite);
        // New parameters start at sequence number 0 for each suite, while the socket pair stays.
        // That works because each round reads exactly the one record it sent.
        TlsSecurityParams w, r;
        installSuite(w, suite, true);
        installSuite(r, suite, false);
        SocketParams sp(nullptr);
        LogBase log;
        TestHost host;
        // Well below 2^14 bytes, so the message is one record and a single read returns all of it.
        const std::string msg(3000, 'm');
        ASSERT_TRUE(w.sendRecord((const unsigned char *)msg.data(), (unsigned)msg.size(), 23, 3, 3, *pair.a, 5000, sp,
                                 log));
        ASSERT_TRUE(r.readTlsRecord(host, *pair.b, 5000, sp, log));
        // Mode 0 is CBC, where the 16-byte random first block comes before the message.
        const unsigned int skip = TlsCipherSuites::findById(suite)->m_mode == 0 ? 16 : 0;
        ASSERT_EQ(msg.size() + skip, host.m_rec.m_payload.getSize());
        EXPECT_EQ(0, memcmp(msg.data(), host.m_rec.m_payload.getData2() + skip, msg.size()));
        EXPECT_TRUE(host.m_alerts.empty());
    }
}

TEST(TlsRecord, ReadFailuresSendAlerts)
{
    EndpointPair pair;
    ASSERT_NE(nullptr, pair.a);
    SocketParams sp(nullptr);
    LogBase log;
    unsigned int sent = 0;

    // A tampered GCM record: alert 20.
    TlsSecurityParams w, r;
    installSuite(w, 0xC02F, true);
    installSuite(r, 0xC02F, false);
    DataBuffer rec;
    ASSERT_TRUE(w.protectRecord((const unsigned char *)"data", 4, 23, 3, 3, rec, log));
    // The last byte belongs to the tag, so the header and length stay correct and the record is
    // read completely before it is refused. The next record on the same pair then starts at a
    // clean boundary.
    rec.getData2()[rec.getSize() - 1] ^= 1;
    ASSERT_TRUE(pair.a->tlsSendBytes(rec, 0, false, 5000, sent, log, sp));
    TestHost host;
    EXPECT_FALSE(r.readTlsRecord(host, *pair.b, 5000, sp, log));
    EXPECT_EQ(std::vector<int>{20}, host.m_alerts);

    // An SSL 2.0 ClientHello: alert 71 and fail reason 125.
    DataBuffer hello = fromHex("802e0103010015");
    // Seven bytes are enough, because the refusal comes from the first five, before any body is
    // needed.
    ASSERT_TRUE(pair.a->tlsSendBytes(hello, 0, false, 5000, sent, log, sp));
    // A new host, so that the alert of the first part is not in the list.
    TestHost host2;
    TlsSecurityParams plain;
    EXPECT_FALSE(plain.readTlsRecord(host2, *pair.b, 5000, sp, log));
    EXPECT_EQ(std::vector<int>{71}, host2.m_alerts);
    EXPECT_EQ(125u, sp.m_connectFailReason);
}

} // namespace

namespace {

// One thread sends while another reads on the same endpoint, in both directions at once,
// each direction with its own parameters.
TEST(TlsRecord, SendAndReadConcurrently)
{
    EndpointPair pair;
    ASSERT_NE(nullptr, pair.a);
    const int kRecords = 40;
    // The first letter is the role and the second the endpoint: wa pairs with rb under
    // ChaCha20-Poly1305, and wb with ra under AES-CBC. Each object is used by a single thread.
    TlsSecurityParams wa, ra, wb, rb;
    installSuite(wa, 0xCCA8, true);
    installSuite(rb, 0xCCA8, false);
    installSuite(wb, 0x003C, true);
    installSuite(ra, 0x003C, false);
    std::atomic<int> readA(0), readB(0);
    // Socket parameters and log are local to the thread, so the endpoint is what sender and reader
    // share.
    auto sender = [&](TlsSecurityParams &w, TlsEndpoint &ep) {
        SocketParams sp(nullptr);
        LogBase log;
        // 40 records of 9000 bytes are 360000 bytes each way, so a sender may have to wait until
        // the other end's reader makes room. Running the four loops one after another could stall.
        std::string msg(9000, 's');
        for (int i = 0; i < kRecords; ++i) {
            // The first byte numbers the record, so a lost, repeated or reordered one shows up in
            // the reader's comparison.
            msg[0] = (char)i;
            EXPECT_TRUE(w.sendRecord((const unsigned char *)msg.data(), (unsigned)msg.size(), 23, 3, 3, ep, 10000, sp,
                                     log));
        }
    };
    auto reader = [&](TlsSecurityParams &r, TlsEndpoint &ep, unsigned int skip, std::atomic<int> &count) {
        SocketParams sp(nullptr);
        LogBase log;
        TestHost host;
        for (int i = 0; i < kRecords; ++i) {
            // A failed read ends the loop, which leaves the count below kRecords and fails the
            // check at the end.
            if (!r.readTlsRecord(host, ep, 10000, sp, log))
                break;
            // skip is 16 for the CBC direction, where the random first block precedes the data,
            // and 0 for ChaCha20-Poly1305.
            if (host.m_rec.m_payload.getSize() == 9000 + skip && host.m_rec.m_payload.getData2()[skip] == (char)i)
                ++count;
        }
    };
    std::thread t1(sender, std::ref(wa), std::ref(*pair.a));
    std::thread t2(reader, std::ref(ra), std::ref(*pair.a), 16u, std::ref(readA));
    std::thread t3(sender, std::ref(wb), std::ref(*pair.b));
    std::thread t4(reader, std::ref(rb), std::ref(*pair.b), 0u, std::ref(readB));
    // The threads hold references to objects of this function, so all four must have ended before
    // the counts are checked and the objects go away.
    t1.join();
    t2.join();
    t3.join();
    t4.join();
    EXPECT_EQ(kRecords, readA.load());
    EXPECT_EQ(kRecords, readB.load());
}

} // namespace
