// Incoming records and the ServerHello: recorded openssl server flights read record by record
// through an endpoint, and hand-altered ServerHellos that the client must refuse at once with
// the right alert (unoffered suite, version out of range, compression, downgrade marks,
// renegotiation_info), misplaced ChangeCipherSpec and record types, and application data
// injected before the handshake completed.
#include <gtest/gtest.h>

#include <cstring>

#include "HandshakeTestUtil.h"
#include "TlsProtocolTestUtil.h"

using namespace velmora;
using namespace tlstest;

namespace {

// Protocol code that offers what the recorded client offered.
int protocolCodeOf(const CapturedSession &s)
{
    // Minor 1 on the wire is TLS 1.0 and minor 2 is TLS 1.1. The default code 0 refuses TLS 1.1,
    // as the fault table below shows, so the older sessions need a code that names their version,
    // while TLS 1.2 passes with 0.
    const int m = s.minor();
    return m == 1 ? 31 : m == 2 ? 32 : 0;
}

// The types of the messages in the queue, dequeuing them.
std::vector<int> drainQueue(TlsProtocol &p)
{
    std::vector<int> out;
    LogNull log;
    // The dequeued message is the caller's to release, so its type is read before decRefCount().
    while (TlsHandshakeMessage *m = p.dqHandshakeMessage(log)) {
        out.push_back(m->m_msgType);
        m->decRefCount();
    }
    return out;
}

// Sessions are picked by the first five characters of their name alone, so a TLS 1.3 capture has
// to keep the "tls13" prefix to stay out of these tests.
std::vector<CapturedSession> tls12AndOlder()
{
    std::vector<CapturedSession> out;
    for (const std::string &n : sessionNames())
        if (n.compare(0, 5, "tls13") != 0)
            out.push_back(loadSession(n));
    return out;
}

// The server messages of a session before its first ChangeCipherSpec.
std::vector<int> serverFlightTypes(const CapturedSession &s)
{
    std::vector<int> out;
    bool seenClient = false;
    for (const CapturedMessage &m : s.msgs) {
        if (m.fromClient) {
            // The first client message, the ClientHello, is skipped; the next one, or one that
            // follows a server message, ends the flight. ClientHello, ServerHello, Certificate,
            // ServerHelloDone, ClientKeyExchange therefore gives {2, 11, 14}.
            if (seenClient || !out.empty())
                break;
            seenClient = true;
            continue;
        }
        out.push_back(m.type());
    }
    return out;
}

TEST(TlsIncoming, RecordedServerFlightsQueueEveryMessageInOrder)
{
    for (const CapturedSession &s : tls12AndOlder()) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.s2c.empty());
        TlsProtocol p;
        p.m_bounds = TlsVersionBounds::fromProtocolCode(protocolCodeOf(s));
        // The recorded ClientHello stands for the one this endpoint sent, because the server's
        // choice of suite is checked against the offer in it. It is only held, not added to the
        // transcript, which matters for the checks at the end.
        TlsHandshakeState::hold(p.m_clientHello, capturedClientHello(s));
        ASSERT_NE(nullptr, p.m_clientHello);
        PipeEndpoint pipe;
        SocketParams sp(nullptr);
        pipe.feed(serverFlight(s));
        const std::vector<int> want = serverFlightTypes(s);
        LogKeep log;
        // The ServerHello can leave the queue for m_serverHello while later messages are read, so
        // it is counted in either place. The limit of 20 reads ends the loop if messages go
        // missing.
        for (int i = 0; i < 20 && p.numQueuedMessages() + (p.m_serverHello ? 1 : 0) < (int)want.size(); ++i) {
            TlsIncomingSummary sum;
            ASSERT_TRUE(p.readIncomingMessages(true, pipe.ep, 2000, sp, sum, log)) << log.text();
            EXPECT_FALSE(sum.m_fatalAlert);
        }
        std::vector<int> got;
        // A ServerHello already taken off the queue was the first message of the flight, so its
        // type goes in front of those still queued.
        if (p.m_serverHello)
            got.push_back(2);
        for (int t : drainQueue(p))
            got.push_back(t);
        EXPECT_EQ(want, got);
        EXPECT_EQ(s.suiteId(), (unsigned)p.m_suite.m_id);
        EXPECT_EQ(s.minor(), p.m_minorVersion);
        EXPECT_TRUE(p.m_secureRenegotiation);
        // The transcript holds exactly the server's messages, as sent.
        Bytes transcript;
        for (const CapturedMessage &m : s.msgs) {
            // The ClientHello was never put into this transcript, so it is left out of the
            // expected bytes too. The next client message marks the end of the server's flight.
            if (m.type() == 1)
                continue;
            if (m.fromClient)
                break;
            transcript.insert(transcript.end(), m.bytes.begin(), m.bytes.end());
        }
        EXPECT_EQ(transcript.size(), p.m_transcript.getSize());
        EXPECT_EQ(0, memcmp(transcript.data(), p.m_transcript.getData2(), transcript.size()));
        // The mark is the transcript offset at which the ServerHello starts. It is 0 here because
        // no ClientHello precedes it.
        EXPECT_EQ(0, p.m_markServerHello);
        EXPECT_TRUE(pipe.sent(20).empty());   // nothing was refused
    }
}

// A handshake message cut over three records is parsed once, after the third.
TEST(TlsIncoming, MessageSplitAcrossThreeRecords)
{
    const CapturedSession s = loadSession("tls12_ecdhe_rsa_aes128gcm");
    TlsProtocol p;
    TlsHandshakeState::hold(p.m_clientHello, capturedClientHello(s));
    const CapturedMessage *sh = s.find(2, false);
    ASSERT_NE(nullptr, sh);
    // The cut at 3 falls inside the 4-byte message header, so after the first record even the
    // message length is incomplete. The cut at 40 falls in the body, at body offset 36. The
    // fragments are 3 bytes, 37 bytes and the rest.
    const size_t a = 3, b = 40;
    PipeEndpoint pipe;
    pipe.feed(record(22, 3, Bytes(sh->bytes.begin(), sh->bytes.begin() + a)));
    pipe.feed(record(22, 3, Bytes(sh->bytes.begin() + a, sh->bytes.begin() + b)));
    pipe.feed(record(22, 3, Bytes(sh->bytes.begin() + b, sh->bytes.end())));
    SocketParams sp(nullptr);
    LogKeep log;
    for (int i = 0; i < 3; ++i) {
        TlsIncomingSummary sum;
        ASSERT_TRUE(p.readIncomingMessages(true, pipe.ep, 2000, sp, sum, log)) << log.text();
        // An incomplete message is no error: the read succeeds and the queue stays empty until the
        // third record supplies the last byte.
        EXPECT_EQ(i == 2 ? 1 : 0, p.numQueuedMessages());
    }
    // The transcript takes the message's own bytes once, without record headers, however it was
    // cut.
    EXPECT_EQ(sh->bytes.size(), p.m_transcript.getSize());
}

// ---- Hand-altered ServerHellos ----

// Offsets in a ServerHello body.
const size_t kRandom = 2;
// The body starts with a 2-byte version, a 32-byte random and the session id's length at offset
// 34. The suite follows the id: offset 35 with an empty id, 67 with a 32-byte one. The compression
// byte is two further on.
size_t suiteAt(const Bytes &body) { return 35 + body[34]; }

// Drops the 4-byte message header. The result is empty when the session has no ServerHello, and
// the edits below index into the body, so they need a session that has one.
Bytes shBody(const CapturedSession &s)
{
    const CapturedMessage *m = s.find(2, false);
    return m ? Bytes(m->bytes.begin() + 4, m->bytes.end()) : Bytes();
}

// Puts the header back with a length computed from the edited body, since removing or replacing an
// extension changes its size. The length is three bytes, high byte first: a body of 81 bytes gets
// the header 02 00 00 51.
Bytes shMessage(const Bytes &body)
{
    Bytes m(4 + body.size());
    m[0] = 2;
    m[1] = (unsigned char)(body.size() >> 16);
    m[2] = (unsigned char)(body.size() >> 8);
    m[3] = (unsigned char)body.size();
    std::copy(body.begin(), body.end(), m.begin() + 4);
    return m;
}

// Removes (or, with replace, rewrites the body of) extension type from a ServerHello body.
Bytes editExtension(const Bytes &body, unsigned type, const Bytes *replace)
{
    // Skips the suite (2 bytes), the compression method (1) and the length of the extension block
    // (2). With a 32-byte session id the first extension is at 67 + 5 = 72.
    const size_t extStart = suiteAt(body) + 3 + 2;
    Bytes exts;
    size_t i = extStart;
    // Each extension is a 2-byte type, a 2-byte length and n bytes of data, so the step is 4 + n.
    // The lengths are taken as they stand, which requires a well-formed recorded body.
    while (i + 4 <= body.size()) {
        unsigned t = (body[i] << 8) | body[i + 1], n = (body[i + 2] << 8) | body[i + 3];
        // Other extensions are copied whole and in their order. A type that the body does not
        // contain is not added, even when a replacement is given.
        if (t != type) {
            exts.insert(exts.end(), body.begin() + (long)i, body.begin() + (long)(i + 4 + n));
        } else if (replace) {
            exts.push_back((unsigned char)(t >> 8));
            exts.push_back((unsigned char)t);
            exts.push_back((unsigned char)(replace->size() >> 8));
            exts.push_back((unsigned char)replace->size());
            exts.insert(exts.end(), replace->begin(), replace->end());
        }
        i += 4 + n;
    }
    // The copy stops before the old 2-byte block length, which no longer fits; the new one is
    // written from the rebuilt extensions.
    Bytes out(body.begin(), body.begin() + (long)extStart - 2);
    out.push_back((unsigned char)(exts.size() >> 8));
    out.push_back((unsigned char)exts.size());
    out.insert(out.end(), exts.begin(), exts.end());
    return out;
}

// One row of the table: a recorded ServerHello, the edit applied to its body, the client's version
// settings, and the alert code and log text that the refusal must produce.
struct FaultCase {
    const char *name;
    const char *session;
    int protocolCode;
    bool tls13Offered;
    int alert;
    const char *reason;
    Bytes (*edit)(const Bytes &);
};

Bytes unofferedSuite(const Bytes &b)
{
    Bytes o = b;
    o[suiteAt(o)] = 0x00;
    o[suiteAt(o) + 1] = 0x9D;   // TLS_RSA_WITH_AES_256_GCM_SHA384, not in the recorded offer
    return o;
}
// 0x00FF is the signalling value a client may list among its suites to announce secure
// renegotiation. It names no real cipher suite, so a server choosing it must be refused.
Bytes scsvSuite(const Bytes &b)
{
    Bytes o = b;
    o[suiteAt(o)] = 0x00;
    o[suiteAt(o) + 1] = 0xFF;
    return o;
}
// The compression method follows the two suite bytes; 1 is DEFLATE and 0 is no compression.
Bytes deflate(const Bytes &b)
{
    Bytes o = b;
    o[suiteAt(o) + 2] = 1;
    return o;
}
Bytes ssl30(const Bytes &b)
{
    Bytes o = b;
    o[1] = 0;
    return o;
}
Bytes tls13Legacy(const Bytes &b)
{
    Bytes o = b;
    o[1] = 4;
    return o;
}
Bytes major2(const Bytes &b)
{
    Bytes o = b;
    o[0] = 2;
    return o;
}
// For rows in which the client's settings, not altered bytes, make the recorded ServerHello
// unacceptable.
Bytes unchanged(const Bytes &b) { return b; }
Bytes markTls11(const Bytes &b)
{
    Bytes o = b;
    static const unsigned char m[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x00};
    // The mark takes the last 8 of the random's 32 bytes: body offsets 26 to 33, right before the
    // session id length at 34.
    memcpy(o.data() + kRandom + 24, m, 8);
    return o;
}
Bytes noRenegInfo(const Bytes &b) { return editExtension(b, 0xFF01, nullptr); }
Bytes renegInfoNotEmpty(const Bytes &b)
{
    // Well formed, a length byte of 4 followed by four bytes, but in a first handshake there is no
    // earlier verify data to send, so the field must be empty.
    const Bytes r = {4, 1, 2, 3, 4};
    return editExtension(b, 0xFF01, &r);
}
Bytes renegInfoTwoBytes(const Bytes &b)
{
    // The length byte says 0 yet another byte follows, so the inner length does not match the
    // extension's size.
    const Bytes r = {0, 0};
    return editExtension(b, 0xFF01, &r);
}
Bytes gcmUnderTls11(const Bytes &b)
{
    // The recorded TLS 1.2 flight's AES-GCM suite with the version lowered to TLS 1.1.
    Bytes o = b;
    o[1] = 2;
    return o;
}

// Each fault fails at once: the ServerHello is not queued, the alert goes to the peer and the
// endpoint is closed.
TEST(TlsIncoming, ServerChoiceFaultsFailAtOnce)
{
    // Alert 47 is illegal_parameter, 70 protocol_version and 40 handshake_failure. Rows with code
    // 331 admit versions below TLS 1.2, so that the ServerHello gets past the range check and
    // fails on the mark or the suite instead.
    const FaultCase cases[] = {
        {"unoffered suite", "tls12_ecdhe_rsa_aes128gcm", 0, false, 47, "did not offer", unofferedSuite},
        {"renegotiation SCSV as suite", "tls12_ecdhe_rsa_aes128gcm", 0, false, 47, "did not offer", scsvSuite},
        {"deflate", "tls12_ecdhe_rsa_aes128gcm", 0, false, 47, "compression", deflate},
        // Below the range (TLS 1.0 and 1.1 need a setting naming them): protocol_version.
        {"TLS 1.1 below the default range", "tls11_ecdhe_rsa_aes128sha", 0, false, 70, "TLS 1.1", unchanged},
        {"SSL 3.0 below the range", "tls12_ecdhe_rsa_aes128gcm", 0, false, 70, "version", ssl30},
        {"TLS 1.1 below an exact TLS 1.2", "tls11_ecdhe_rsa_aes128sha", 33, false, 70, "version", unchanged},
        {"legacy 3.4", "tls12_ecdhe_rsa_aes128gcm", 0, true, 47, "version", tls13Legacy},
        {"major 2", "tls12_ecdhe_rsa_aes128gcm", 0, false, 47, "major", major2},
        // openssl (a TLS 1.3 server) put the TLS 1.2 mark in its random; a client offering 1.3 refuses.
        {"TLS 1.2 downgrade mark", "tls12_ecdhe_rsa_aes128gcm", 0, true, 47, "downgrade", unchanged},
        // The recorded TLS 1.1 flight carries the TLS 1.1 mark: refused by a client that offered 1.2.
        {"TLS 1.1 downgrade mark", "tls11_ecdhe_rsa_aes128sha", 331, false, 47, "downgrade", unchanged},
        {"TLS 1.0 downgrade mark", "tls10_RSA_PMS_aes256sha", 331, false, 47, "downgrade", markTls11},
        {"TLS 1.2 suite under TLS 1.1", "tls12_ecdhe_rsa_aes128gcm", 331, false, 47, "does not belong", gcmUnderTls11},
        {"no renegotiation_info", "tls12_ecdhe_rsa_aes128gcm", 0, false, 40, "renegotiation", noRenegInfo},
        {"renegotiation_info not empty", "tls12_ecdhe_rsa_aes128gcm", 0, false, 40, "renegotiation",
         renegInfoNotEmpty},
        {"renegotiation_info malformed", "tls12_ecdhe_rsa_aes128gcm", 0, false, 40, "renegotiation",
         renegInfoTwoBytes},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        const CapturedSession s = loadSession(c.session);
        TlsProtocol p;
        p.m_bounds = TlsVersionBounds::fromProtocolCode(c.protocolCode);
        p.m_tls13Allowed = c.tls13Offered;
        TlsHandshakeState::hold(p.m_clientHello, capturedClientHello(s));
        ASSERT_NE(nullptr, p.m_clientHello);
        PipeEndpoint pipe;
        pipe.feed(record(22, 3, shMessage(c.edit(shBody(s)))));
        SocketParams sp(nullptr);
        LogKeep log;
        TlsIncomingSummary sum;
        EXPECT_FALSE(p.readIncomingMessages(true, pipe.ep, 2000, sp, sum, log));
        EXPECT_EQ(0, p.numQueuedMessages());
        EXPECT_EQ(c.alert, p.m_lastAlertSent);
        EXPECT_TRUE(log.mentions(c.reason)) << log.text();
        const Bytes sent = pipe.sent();
        // An alert record in the clear is a 5-byte header, the level and the description. Exactly
        // 7 bytes shows that one alert was sent and nothing else; level 2 is fatal.
        ASSERT_EQ(7u, sent.size());
        EXPECT_EQ(21, sent[0]);
        EXPECT_EQ(2, sent[5]);
        EXPECT_EQ(c.alert, sent[6]);
        EXPECT_NE(0u, sp.m_connectFailReason);
    }
}

// The same recorded flights pass when the client offered what the server chose.
TEST(TlsIncoming, DowngradeMarksOnlyCountAgainstWhatWasOffered)
{
    for (const char *name : {"tls12_ecdhe_rsa_aes128gcm", "tls11_ecdhe_rsa_aes128sha"}) {
        SCOPED_TRACE(name);
        const CapturedSession s = loadSession(name);
        TlsProtocol p;
        // The code is 0 for the TLS 1.2 session and 32 for the TLS 1.1 one, and m_tls13Allowed
        // keeps its default. The same TLS 1.1 flight fails in the table above under code 331.
        p.m_bounds = TlsVersionBounds::fromProtocolCode(protocolCodeOf(s));
        TlsHandshakeState::hold(p.m_clientHello, capturedClientHello(s));
        PipeEndpoint pipe;
        pipe.feed(record(22, 3, shMessage(shBody(s))));
        SocketParams sp(nullptr);
        LogKeep log;
        TlsIncomingSummary sum;
        EXPECT_TRUE(p.readIncomingMessages(true, pipe.ep, 2000, sp, sum, log)) << log.text();
        EXPECT_EQ(1, p.numQueuedMessages());
    }
}

// RFC 5746 in a renegotiation: the server's renegotiation_info must carry both saved verify
// data, and the version must stay.
TEST(TlsIncoming, RenegotiationChecksVerifyData)
{
    const CapturedSession s = loadSession("tls12_ecdhe_rsa_aes128gcm");
    const Bytes cvd = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Bytes svd = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    // The extension body is a length byte, then the client's verify data, then the server's: 0x18
    // is 24, twice 12 bytes.
    const Bytes good = vectors::fromHex("18" + toHex(cvd.data(), cvd.size()) + toHex(svd.data(), svd.size()));
    // Length and bytes are right and only the order is wrong, so a check of the size alone would
    // let this through.
    const Bytes swapped = vectors::fromHex("18" + toHex(svd.data(), svd.size()) + toHex(cvd.data(), cvd.size()));
    // This is the correct value in a first handshake, but not in a renegotiation.
    const Bytes empty = {0};
    struct Case {
        const Bytes *ext;
        int minor;
        bool ok;
    } cases[] = {{&good, 3, true}, {&swapped, 3, false}, {&empty, 3, false}, {nullptr, 3, false}, {&good, 2, false}};
    for (const Case &c : cases) {
        TlsProtocol p;
        TlsHandshakeState::hold(p.m_clientHello, capturedClientHello(s));
        p.m_renegotiating = true;
        // In a renegotiation this is the version already in use, which the new ServerHello has to
        // repeat.
        p.m_minorVersion = c.minor;
        p.m_savedClientVerifyData.append(cvd.data(), (unsigned)cvd.size());
        p.m_savedServerVerifyData.append(svd.data(), (unsigned)svd.size());
        PipeEndpoint pipe;
        pipe.feed(record(22, 3, shMessage(editExtension(shBody(s), 0xFF01, c.ext))));
        SocketParams sp(nullptr);
        LogKeep log;
        TlsIncomingSummary sum;
        EXPECT_EQ(c.ok, p.readIncomingMessages(true, pipe.ep, 2000, sp, sum, log)) << log.text();
        if (!c.ok) {
            // Missing or wrong verify data gives handshake_failure (40), a changed version
            // illegal_parameter (47).
            EXPECT_EQ(c.minor == 3 ? 40 : 47, p.m_lastAlertSent);
        }
    }
}

// ---- Records out of place ----

TEST(TlsIncoming, MisplacedRecordsAreUnexpectedMessage)
{
    const CapturedSession s = loadSession("tls12_ecdhe_rsa_aes128gcm");
    // Each row is one record that cannot be accepted at this point: type 23 is application data,
    // and a ChangeCipherSpec (20) must be the single byte 1.
    struct Case {
        const char *name;
        Bytes records;
        const char *text;
    } cases[] = {
        {"application data before Finished", record(23, 3, Bytes{'G', 'E', 'T'}), "before the handshake"},
        {"two-byte ChangeCipherSpec", record(20, 3, Bytes{1, 1}), "ChangeCipherSpec"},
        {"record type 24", record(24, 3, Bytes{1}), "Invalid TLS record type."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TlsProtocol p;
        TlsHandshakeState::hold(p.m_clientHello, capturedClientHello(s));
        PipeEndpoint pipe;
        pipe.feed(c.records);
        SocketParams sp(nullptr);
        LogKeep log;
        TlsIncomingSummary sum;
        EXPECT_FALSE(p.readIncomingMessages(true, pipe.ep, 2000, sp, sum, log));
        // Alert 10 is unexpected_message.
        EXPECT_EQ(10, p.m_lastAlertSent);
        EXPECT_TRUE(log.mentions(c.text)) << log.text();
        const Bytes sent = pipe.sent();
        ASSERT_EQ(7u, sent.size());
        EXPECT_EQ(10, sent[6]);
    }
}

// Injected application data inside a real flight: after the ServerHello, before the rest.
TEST(TlsIncoming, ApplicationDataInjectedIntoFlight)
{
    const CapturedSession s = loadSession("tls12_dhe_rsa_aes256sha256");
    TlsProtocol p;
    TlsHandshakeState::hold(p.m_clientHello, capturedClientHello(s));
    const std::vector<Record> recs = splitRecords(s.s2c);
    ASSERT_FALSE(recs.empty());
    PipeEndpoint pipe;
    // Only the first record of the flight is fed, followed by the injected one, so the later
    // failure comes from the type 23 record and not from a genuine message.
    pipe.feed(record(recs[0].type, recs[0].minor, recs[0].fragment));
    pipe.feed(record(23, 3, Bytes(20, 'x')));
    SocketParams sp(nullptr);
    LogKeep log;
    bool failed = false;
    // The ServerHello may be read successfully before the injected record is reached, so the loop
    // reads on until a call fails, five times at most.
    for (int i = 0; i < 5 && !failed; ++i) {
        TlsIncomingSummary sum;
        failed = !p.readIncomingMessages(true, pipe.ep, 2000, sp, sum, log);
    }
    EXPECT_TRUE(failed);
    // The alert code tells this refusal apart from a read that merely ran out of data.
    EXPECT_EQ(10, p.m_lastAlertSent);
}

TEST(TlsIncoming, ReadHandshakeMessagesAndChangeCipherSpec)
{
    const CapturedSession s = loadSession("tls12_ecdhe_rsa_aes128gcm");
    {
        // A ChangeCipherSpec where messages are expected.
        TlsProtocol p;
        PipeEndpoint pipe;
        pipe.feed(record(20, 3, Bytes{1}));
        SocketParams sp(nullptr);
        LogKeep log;
        TlsIncomingSummary sum;
        // The second argument says whether a ChangeCipherSpec is acceptable now. With false the
        // record is refused; the next block passes true with the same record and gets
        // m_ccsReceived set.
        EXPECT_FALSE(p.readHandshakeMessages(sum, false, pipe.ep, 2000, sp, log));
        EXPECT_TRUE(log.mentions("ChangeCipherSpec before more handshake messages"));
        EXPECT_EQ(10, p.m_lastAlertSent);
    }
    {
        TlsProtocol p;
        PipeEndpoint pipe;
        pipe.feed(record(20, 3, Bytes{1}));
        SocketParams sp(nullptr);
        LogKeep log(true);
        TlsIncomingSummary sum;
        EXPECT_TRUE(p.readHandshakeMessages(sum, true, pipe.ep, 2000, sp, log));
        EXPECT_TRUE(p.m_ccsReceived);
        EXPECT_TRUE(log.has("ccsProtocolType=1"));
    }
    {
        // A fatal alert ends the wait.
        TlsProtocol p;
        PipeEndpoint pipe;
        // Level 2 is fatal and description 40 is handshake_failure, the name expected in the log
        // below.
        pipe.feed(record(21, 3, Bytes{2, 40}));
        SocketParams sp(nullptr);
        LogKeep log;
        TlsIncomingSummary sum;
        EXPECT_FALSE(p.readHandshakeMessages(sum, false, pipe.ep, 2000, sp, log));
        EXPECT_TRUE(sum.m_fatalAlert);
        EXPECT_TRUE(log.mentions("Aborting handshake because of fatal alert."));
        EXPECT_TRUE(log.has("descrip=handshake failure"));
    }
}

TEST(TlsIncoming, HandshakeMessageTypeNames)
{
    LogKeep log;
    TlsProtocol::logHandshakeMessageType("t", 14, log);
    TlsProtocol::logHandshakeMessageType("t", 99, log);
    EXPECT_TRUE(log.has("t=ServerHelloDone"));
    EXPECT_TRUE(log.has("E:Invalid code for handshake message."));
    // Unknown codes are logged in hexadecimal: 99 is 0x63.
    EXPECT_TRUE(log.has("code=63"));
}

} // namespace

namespace {

// TLS 1.3: handshake messages are reassembled across records as in TLS 1.2 (a message longer
// than its record continues in the next one); application data during the handshake is
// refused.
TEST(TlsIncoming, Tls13HandshakeMessagesAcrossRecords)
{
    TlsProtocol p;
    p.m_tls13Allowed = true;
    // No ServerHello is read in this test, so the negotiated version is set by hand; minor 4 is
    // TLS 1.3.
    p.m_minorVersion = 4;
    PipeEndpoint pipe;
    // EncryptedExtensions (type 8) with a 2-byte body that holds an empty extension list.
    const Bytes ee = {8, 0, 0, 2, 0, 0};
    // A Finished (type 20) with four made-up bytes. It is only reassembled and queued here, so its
    // verify data need not be right.
    const Bytes fin = {20, 0, 0, 4, 1, 2, 3, 4};
    Bytes both = ee;
    // The first record carries all of ee and five bytes of fin, its header and one body byte, 11
    // bytes in all. The second brings the remaining three.
    both.insert(both.end(), fin.begin(), fin.begin() + 5);
    pipe.feed(record(22, 3, both));
    pipe.feed(record(22, 3, Bytes(fin.begin() + 5, fin.end())));
    pipe.feed(record(23, 3, Bytes{'x'}));
    SocketParams sp(nullptr);
    LogKeep log;
    TlsIncomingSummary sum;
    ASSERT_TRUE(p.readIncomingMessages(true, pipe.ep, 2000, sp, sum, log)) << log.text();
    EXPECT_EQ(kTlsEncryptedExtensions, p.nextHandshakeMessageType());
    // One record can complete one message and begin another: ee is queued while the start of fin
    // waits for the next read.
    EXPECT_TRUE(p.hasPartialMessage());
    ASSERT_TRUE(p.readIncomingMessages(true, pipe.ep, 2000, sp, sum, log)) << log.text();
    EXPECT_FALSE(p.hasPartialMessage());
    EXPECT_EQ(2, p.numQueuedMessages());
    EXPECT_EQ(ee.size() + fin.size(), p.m_transcript.getSize());
    // The mark is the offset where the Finished starts, 6 of 14 bytes. Its verify data covers only
    // what comes before it, so the mark must not count the Finished itself.
    EXPECT_EQ((int)ee.size(), p.m_markFinished);
    EXPECT_FALSE(p.readIncomingMessages(true, pipe.ep, 2000, sp, sum, log));
    EXPECT_TRUE(log.has("E:Received application data before the handshake completed."));
    EXPECT_EQ(10, p.m_lastAlertSent);
}

} // namespace
