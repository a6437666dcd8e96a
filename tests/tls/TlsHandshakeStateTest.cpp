// TlsHandshakeState edge cases: the reassembly of handshake records, the queue, the transcript
// marks, and the failures and limits of the key derivation and the Finished messages.
#include <gtest/gtest.h>

#include <string>

#include "HandshakeCapture.h"
#include "HandshakeTestUtil.h"
#include "tls/TlsHandshakeState.h"
#include "tls/TlsPrf.h"

using namespace velmora;
using namespace tlstest;
using vectors::Bytes;

namespace {

// Copies the content out, so that a buffer can be compared with == against expected bytes and
// stays valid when the state changes later.
Bytes toBytes(const DataBuffer &db) { return Bytes(db.getData2(), db.getData2() + db.getSize()); }
// Replaces the content; append alone would put the new bytes after the old ones.
void set(DataBuffer &db, const Bytes &b)
{
    db.clear();
    db.append(b.data(), (unsigned)b.size());
}

// The server's messages up to ServerHelloDone, joined.
Bytes serverFlight(const CapturedSession &s)
{
    Bytes out;
    // Messages are joined with their 4-byte headers, as they travel in records. The loop ends
    // after ServerHelloDone (type 14) has been added, which keeps the server's later messages,
    // such as its Finished, out of the flight.
    for (const CapturedMessage &m : s.msgs) {
        if (m.fromClient)
            continue;
        out.insert(out.end(), m.bytes.begin(), m.bytes.end());
        if (m.type() == 14)
            break;
    }
    return out;
}

// Empties the queue and returns the types in the order they were queued. Each dequeued message
// belongs to the caller, so it is released here, after its type has been read.
std::vector<int> drainTypes(TlsHandshakeState &st, LogKeep &log)
{
    std::vector<int> types;
    while (st.hasMoreHandshakeMessages()) {
        TlsHandshakeMessage *m = st.dqHandshakeMessage(log);
        types.push_back(m->m_msgType);
        m->decRefCount();
    }
    return types;
}

} // namespace

TEST(TlsHandshakeState, ReassemblyIsIndependentOfRecordBoundaries)
{
    CapturedSession s = loadSession("tls12_clientauth_ecdhe_rsa_aes256gcm");
    Bytes flight = serverFlight(s);
    std::vector<int> want = {2, 11, 12, 13, 14};
    // The sizes are chosen for where they cut: 1 and 3 split even the 4-byte message header, 7 and
    // 100 cut inside bodies, and the whole flight puts several messages into one record.
    for (size_t chunk : {flight.size(), (size_t)1, (size_t)3, (size_t)7, (size_t)100, (size_t)4096}) {
        LogKeep log(true);
        TlsHandshakeState st;
        st.m_serverHello = nullptr;
        for (size_t at = 0; at < flight.size(); at += chunk) {
            // The last piece may be shorter: 250 bytes in chunks of 100 are fed as 100, 100 and
            // 50.
            size_t n = std::min(chunk, flight.size() - at);
            // An incomplete message is no error. The call returns true and keeps the bytes until
            // the rest comes, so every chunk must succeed.
            ASSERT_TRUE(st.processHandshakeRecord(flight.data() + at, (unsigned)n, false, log)) << chunk << log.text();
        }
        // The transcript must hold each byte once, headers included, however the records were cut,
        // because the Finished hashes are computed over it.
        EXPECT_EQ(toBytes(st.m_transcript), flight) << chunk;
        // A mark is the transcript length just before its message. Nothing was added ahead of the
        // ServerHello here, so the mark is 0.
        EXPECT_EQ(st.m_markServerHello, 0);
        // The ServerKeyExchange took the ServerHello off the queue.
        ASSERT_TRUE(st.m_serverHello);
        std::vector<int> got = drainTypes(st, log);
        // Type 2 is missing from the queue because the ServerHello has moved to m_serverHello.
        EXPECT_EQ(got, std::vector<int>(want.begin() + 1, want.end())) << chunk;
        if (chunk == 1) {
            EXPECT_TRUE(log.mentions("Partial handshake message. (1)"));
            EXPECT_TRUE(log.mentions("Partial message. (2)"));
        }
    }
}

TEST(TlsHandshakeState, QueueAndDispatch)
{
    LogKeep log(true);
    TlsHandshakeState st;
    // HelloRequest is queued but stays out of the transcript; ServerHelloDone joins it.
    Bytes rec = {0, 0, 0, 0, 14, 0, 0, 0};
    // One record carries two complete messages with empty bodies; both have to be taken out of it.
    ASSERT_TRUE(st.processHandshakeRecord(rec.data(), (unsigned)rec.size(), false, log));
    EXPECT_EQ(vectors::toHex(toBytes(st.m_transcript)), "0e000000");
    EXPECT_TRUE(st.hasWaitingHelloRequest());
    EXPECT_TRUE(log.mentions("Queueing HelloRequest message."));
    EXPECT_TRUE(log.mentions("Queueing ServerHelloDone message."));
    // Dequeuing by type only takes a matching head.
    EXPECT_EQ(st.dqFinished(), nullptr);
    EXPECT_EQ(st.numQueuedMessages(), 2);
    // The peek returns the type of the head without removing it. HelloRequest is type 0, so an
    // empty queue needs another value, which is -1.
    EXPECT_EQ(st.nextHandshakeMessageType(), 0);
    drainTypes(st, log);
    EXPECT_EQ(st.nextHandshakeMessageType(), -1);

    // A Certificate at the head: dqFinished returns null and leaves the queue as it was.
    Bytes cert = {11, 0, 0, 3, 0, 0, 0, 20, 0, 0, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The record holds a Certificate with an empty list (7 bytes with its header) and a Finished
    // with 12 bytes of verify data (16 bytes). An empty certificate list is valid: it is how a
    // client answers when it has no certificate.
    ASSERT_TRUE(st.processHandshakeRecord(cert.data(), (unsigned)cert.size(), false, log)) << log.text();
    EXPECT_EQ(st.dqFinished(), nullptr);
    EXPECT_EQ(st.numQueuedMessages(), 2);
    TlsCertificates *c = st.dqCertificates();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getNumCertificates(), 0);
    c->decRefCount();
    TlsFinished *f = st.dqFinished();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->m_verifyDataLen, 12u);
    f->decRefCount();
    // The mark leaves out the Finished itself, since the peer computed its verify data before that
    // message existed.
    EXPECT_EQ(st.m_markFinished, 4 + 7);   // ServerHelloDone and the Certificate before it

    // An empty body is refused except for HelloRequest and ServerHelloDone; unknown types fail.
    Bytes empty = {11, 0, 0, 0};
    EXPECT_FALSE(st.processHandshakeRecord(empty.data(), 4, false, log));
    EXPECT_TRUE(log.mentions("Empty handshake message."));
    EXPECT_TRUE(log.mentions("EmptyMessageType=11"));
    Bytes unknown = {99, 0, 0, 1, 0};
    // The length is right and the body is not empty, so the type alone is the reason for the
    // failure.
    EXPECT_FALSE(st.processHandshakeRecord(unknown.data(), 5, false, log));

    // An SSL 2.0 ClientHello stays out of the transcript.
    TlsHandshakeState st2;
    CapturedSession s = loadSession("tls12_ecdhe_rsa_aes128gcm");
    const CapturedMessage *ch = s.find(1, true);
    // The true argument marks the SSL 2.0 form. The message is still parsed and queued as a
    // ClientHello.
    ASSERT_TRUE(st2.processHandshakeRecord(ch->bytes.data(), (unsigned)ch->bytes.size(), true, log));
    EXPECT_EQ(st2.m_transcript.getSize(), 0u);
    EXPECT_EQ(st2.nextHandshakeMessageType(), 1);

    // CertificateStatus: queued, then its body is checked.
    Bytes status = {22, 0, 0, 4, 1, 0, 0, 0};
    ASSERT_TRUE(st2.processHandshakeRecord(status.data(), 8, false, log));
    Bytes badStatus = {22, 0, 0, 4, 2, 0, 0, 0};
    EXPECT_FALSE(st2.processHandshakeRecord(badStatus.data(), 8, false, log));
    EXPECT_TRUE(log.mentions("Unrecognized CerticateStatusType"));

    // A ServerKeyExchange with no ServerHello anywhere.
    TlsHandshakeState st3;
    Bytes ske = {12, 0, 0, 4, 3, 0, 23, 0};
    // The layout of a ServerKeyExchange depends on the negotiated suite, so without a ServerHello,
    // stored or queued, it cannot be parsed.
    EXPECT_FALSE(st3.processHandshakeRecord(ske.data(), 8, false, log));
    EXPECT_TRUE(log.mentions("No server hello received yet."));
    // A ServerHello naming a suite outside the table.
    Bytes sh = {2, 0, 0, 38, 3, 3};
    // Completes a well-formed body of 38 bytes: version 2, random 32, empty session id 1, suite 2,
    // compression 1. With the framing correct, the suite 0x003B is left as the reason for the
    // refusal.
    sh.insert(sh.end(), 32, 0x22);
    sh.insert(sh.end(), {0, 0x00, 0x3B, 0});
    EXPECT_FALSE(st3.processHandshakeRecord(sh.data(), (unsigned)sh.size(), false, log));
    EXPECT_TRUE(log.mentions("Did not find cipher suite!"));
    EXPECT_EQ(st3.m_lastAlertSent, TlsHandshakeState::kAlertIllegalParameter);
}

TEST(TlsHandshakeState, FinishedLimits)
{
    LogKeep log(true);
    TlsHandshakeState st;
    // 70 bytes, so that the calls that claim 65 still point at memory the test owns.
    Bytes v(70, 9);
    EXPECT_FALSE(st.processFinished(v.data(), 65, log));
    EXPECT_TRUE(log.mentions("Finished message data is too long"));
    EXPECT_TRUE(log.mentions("msgLen=65"));
    EXPECT_FALSE(st.processFinished(v.data(), 0, log));
    EXPECT_TRUE(log.mentions("Zero-length Finished message"));
    // 64 is the largest accepted length; 65 and 0 were refused above.
    ASSERT_TRUE(st.processFinished(v.data(), 64, log));
    EXPECT_TRUE(log.mentions("Queueing Finished message."));
    TlsFinished *f = st.dqFinished();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->m_verifyDataLen, 64u);
    f->decRefCount();

    DataBuffer vd;
    EXPECT_FALSE(st.buildFinishedForResume(true, vd, log));
    EXPECT_TRUE(log.mentions("Verify data is missing."));
    // 36 bytes, the length used in SSL 3.0, is the most that can be restored. 37 is refused, and
    // shortening by one makes it pass.
    vd.append(v.data(), 37);
    EXPECT_FALSE(st.buildFinishedForResume(true, vd, log));
    EXPECT_TRUE(log.mentions("Verify data too large."));
    vd.shorten(1);
    // The first argument selects the side: false fills m_serverFinished and leaves the client's
    // Finished unset.
    ASSERT_TRUE(st.buildFinishedForResume(false, vd, log));
    ASSERT_TRUE(st.m_serverFinished);
    EXPECT_EQ(st.m_serverFinished->m_verifyDataLen, 36u);
    EXPECT_EQ(st.m_clientFinished, nullptr);

    // Verify data needs a master secret and an output.
    unsigned char out[64];
    unsigned n = 0;
    // The two failures use different alerts: 47 when the master secret is missing, 80 when the
    // caller gave no output buffer. The secret is set in between so that the second check is
    // reached.
    EXPECT_FALSE(st.calc_verify(true, true, log, out, n));
    EXPECT_TRUE(log.mentions("Master secret is not ready."));
    EXPECT_EQ(st.m_lastAlertSent, 47);
    st.m_masterSecret.appendCharN(1, 48);
    EXPECT_FALSE(st.calc_verify(true, true, log, nullptr, n));
    EXPECT_EQ(st.m_lastAlertSent, 80);
    // 12 bytes in TLS 1.0 to 1.2, 36 in SSL 3.0.
    for (int minor : {1, 2, 3}) {
        st.m_minorVersion = minor;
        ASSERT_TRUE(st.calc_verify(true, true, log, out, n));
        EXPECT_EQ(n, 12u) << minor;
    }
    st.m_minorVersion = 0;
    // SSL 3.0 gives a full MD5 and SHA-1, 16 + 20 bytes, where TLS cuts the PRF output to 12. The
    // output buffer has to have room for the longer form.
    ASSERT_TRUE(st.calc_verify(true, true, log, out, n));
    EXPECT_EQ(n, 36u);
}

TEST(TlsHandshakeState, MasterSecretRules)
{
    // This recording comes with its pre-master and master secret, so derived values can be
    // compared with what the two sides really used.
    CapturedSession s = loadSession("tls12_RSA_PMS_aes256gcm_sha384");
    LogKeep log(true);
    const CapturedMessage *chm = s.find(1, true), *shm = s.find(2, false);
    {
        TlsHandshakeState st;
        // The ServerHello is checked before the ClientHello, so the messages have to be supplied
        // in this order to see both errors.
        EXPECT_FALSE(st.computeMasterSecret(log));
        EXPECT_TRUE(log.mentions("Cannot compute master secret without ServerHello."));
        st.m_serverHello = TlsServerHello::parseServerHello(shm->body(), shm->bodyLen(), false, log);
        EXPECT_FALSE(st.computeMasterSecret(log));
        EXPECT_TRUE(log.mentions("Cannot compute master secret without ClientHello."));
        // A reused session keeps the restored master secret.
        st.m_clientHello = TlsClientHello::parseClientHello(chm->body(), chm->bodyLen(), log);
        // A pre-master secret is set as well, to show that it is ignored: the master secret must
        // still be the 48 bytes of 7 afterwards.
        st.m_sessionReused = true;
        st.m_masterSecret.appendCharN(7, 48);
        set(st.m_preMasterSecret, s.premaster);
        ASSERT_TRUE(st.computeMasterSecret(log));
        EXPECT_EQ(toBytes(st.m_masterSecret), Bytes(48, 7));
    }
    // An RSA pre-master secret whose version bytes differ from the ClientHello's is replaced
    // by random bytes after the ClientHello's version; the master secret then differs, so the
    // handshake fails at the Finished check.
    TlsHandshakeState st;
    st.m_clientHello = TlsClientHello::parseClientHello(chm->body(), chm->bodyLen(), log);
    st.m_serverHello = TlsServerHello::parseServerHello(shm->body(), shm->bodyLen(), false, log);
    // Has to come before the derivation, because the suite decides the PRF hash, SHA-384 in this
    // session.
    ASSERT_TRUE(st.setNegotiatedCipherSuite(st.m_serverHello->m_cipherSuite, log));
    // Stops at the first Finished from either side, so the transcript is the one the client's
    // Finished was computed over.
    for (const CapturedMessage &m : s.msgs) {
        if (m.type() == 20)
            break;
        st.addToTranscript(m.bytes.data(), (unsigned)m.bytes.size());
    }
    // The first two bytes of an RSA pre-master secret are the client's version. Changing 3,3 to
    // 3,1 makes it disagree with the ClientHello.
    Bytes pre = s.premaster;
    pre[1] = 1;
    set(st.m_preMasterSecret, pre);
    // The version rule applies to RSA key exchange only, and this flag turns it on.
    st.m_rsaPreMaster = true;
    // The call still succeeds, and no error tells the peer about the mismatch. It shows up only in
    // the different master secret and Finished.
    ASSERT_TRUE(st.computeMasterSecret(log));
    EXPECT_TRUE(log.mentions("PreMasterSecret version number does not match what was in the ClientHello."));
    EXPECT_TRUE(log.mentions("clientHello(3,3) != premaster(3,1)"));
    EXPECT_TRUE(log.mentions("Proceeding as described in section 7.4.7.1 of RFC 5256."));
    EXPECT_NE(toBytes(st.m_masterSecret), s.masterSecret);
    ASSERT_TRUE(st.buildFinished(true, log));
    const CapturedMessage *fin = s.find(20, true);
    EXPECT_NE(Bytes(st.m_clientFinished->m_verifyData, st.m_clientFinished->m_verifyData + 12),
              Bytes(fin->body(), fin->body() + 12));

    // The matching version is accepted as it is.
    TlsHandshakeState ok;
    ok.m_clientHello = TlsClientHello::parseClientHello(chm->body(), chm->bodyLen(), log);
    ok.m_serverHello = TlsServerHello::parseServerHello(shm->body(), shm->bodyLen(), false, log);
    ASSERT_TRUE(ok.setNegotiatedCipherSuite(ok.m_serverHello->m_cipherSuite, log));
    // Takes over the transcript collected for the first state, so the two runs differ in the
    // pre-master secret alone.
    ok.m_transcript.append(st.m_transcript);
    set(ok.m_preMasterSecret, s.premaster);
    ok.m_rsaPreMaster = true;
    ASSERT_TRUE(ok.computeMasterSecret(log));
    EXPECT_TRUE(log.mentions("PreMasterSecret version number correctly matches what was in the ClientHello."));
    EXPECT_EQ(toBytes(ok.m_masterSecret), s.masterSecret);

    // Session hashes: SHA-384 for a PRF hash of 2, SHA-256 otherwise, MD5 || SHA-1 below TLS 1.2.
    DataBuffer h;
    ASSERT_TRUE(ok.computeSessionHash(true, h, log));
    EXPECT_EQ(h.getSize(), 48u);
    // Any value other than 2 falls back to SHA-256, and 7 is simply one of them. The buffer is
    // cleared between the calls so that each size is the result of one call.
    ok.m_suite.m_prfHash = 7;
    h.clear();
    ASSERT_TRUE(ok.computeSessionHash(true, h, log));
    EXPECT_EQ(h.getSize(), 32u);
    // Below TLS 1.2 the PRF hash of the suite no longer counts, and the size is 16 + 20 = 36.
    ok.m_minorVersion = 1;
    h.clear();
    ASSERT_TRUE(ok.computeSessionHash(true, h, log));
    EXPECT_EQ(h.getSize(), 36u);
}

TEST(TlsHandshakeState, KeyMaterialFailures)
{
    LogKeep log;
    TlsHandshakeState st;
    TlsKeyMaterial km;
    // The inputs are checked in a fixed order: client random, server random, master secret. The
    // test adds them one at a time, so each call gets one step further.
    EXPECT_FALSE(st.computeKeyMaterial(km, log));
    EXPECT_TRUE(log.mentions("Failed to get client random data for deriving keys."));
    EXPECT_EQ(st.m_lastAlertSent, 80);
    st.m_clientHello = TlsClientHello::createNewObject();
    st.m_clientHello->m_random.appendCharN(1, 32);
    EXPECT_FALSE(st.computeKeyMaterial(km, log));
    EXPECT_TRUE(log.mentions("Failed to get server random data for deriving keys."));
    st.m_serverHello = TlsServerHello::createNewObject();
    st.m_serverHello->m_random.appendCharN(2, 32);
    // Reset so that the 47 expected below must have been set by the next call and cannot be left
    // over.
    st.m_lastAlertSent = -1;
    EXPECT_FALSE(st.computeKeyMaterial(km, log));
    EXPECT_TRUE(log.mentions("Master secret not set."));
    EXPECT_EQ(st.m_lastAlertSent, 47);
}

// SSL 3.0 through the state: the master secret, the key block split and the 36-byte verify
// data equal the hashlib known answers of data/ssl3_kat.txt.
TEST(TlsHandshakeState, Ssl3Derivation)
{
    std::vector<vectors::Record> recs = vectors::load(std::string(VELMORA_TEST_DATA_DIR) + "/ssl3_kat.txt");
    ASSERT_FALSE(recs.empty());
    const vectors::Record &r = recs[0];
    LogKeep log;
    TlsHandshakeState st;
    // Has to be set before any derivation: minor version 0 selects the SSL 3.0 formulas in place
    // of the TLS PRF.
    st.m_minorVersion = 0;
    const TlsCipherSuite *suite = TlsCipherSuites::findById(0x000A);   // 3DES-EDE-CBC-SHA
    ASSERT_TRUE(suite);
    // The suite is copied in directly, as no ServerHello is processed here. It supplies the key
    // sizes for the split below.
    st.m_suite = *suite;
    st.m_clientHello = TlsClientHello::createNewObject();
    st.m_serverHello = TlsServerHello::createNewObject();
    set(st.m_clientHello->m_random, vectors::fromHex(r.get("CR")));
    set(st.m_serverHello->m_random, vectors::fromHex(r.get("SR")));
    set(st.m_preMasterSecret, vectors::fromHex(r.get("PRE")));
    ASSERT_TRUE(st.computeMasterSecret(log));
    EXPECT_EQ(vectors::toHex(toBytes(st.m_masterSecret)), r.get("MASTER"));
    TlsKeyMaterial km;
    ASSERT_TRUE(st.computeKeyMaterial(km, log));
    // Offsets are in hex digits, two per byte. The block is cut into MAC keys of 20 bytes, cipher
    // keys of 24 and IVs of 8, the client's before the server's each time: 40 + 40 + 48 + 48 + 16
    // + 16 = 208 digits. Swapping two pieces would still give the right sizes, so each one is
    // compared at its own place.
    std::string kb = r.get("KEYBLOCK");
    EXPECT_EQ(vectors::toHex(toBytes(km.m_clientMacKey)), kb.substr(0, 40));
    EXPECT_EQ(vectors::toHex(toBytes(km.m_serverMacKey)), kb.substr(40, 40));
    EXPECT_EQ(vectors::toHex(toBytes(km.m_clientKey)), kb.substr(80, 48));
    EXPECT_EQ(vectors::toHex(toBytes(km.m_serverKey)), kb.substr(128, 48));
    EXPECT_EQ(vectors::toHex(toBytes(km.m_clientIv)), kb.substr(176, 16));
    EXPECT_EQ(vectors::toHex(toBytes(km.m_serverIv)), kb.substr(192, 16));
    set(st.m_transcript, vectors::fromHex(r.get("MSGS")));
    // Building a Finished does not add it to the transcript, so the client's and the server's are
    // both computed over the same MSGS bytes.
    ASSERT_TRUE(st.buildFinished(true, log));
    EXPECT_EQ(vectors::toHex(Bytes(st.m_clientFinished->m_verifyData, st.m_clientFinished->m_verifyData + 36)),
              r.get("CLNT"));
    ASSERT_TRUE(st.buildFinished(false, log));
    EXPECT_EQ(vectors::toHex(Bytes(st.m_serverFinished->m_verifyData, st.m_serverFinished->m_verifyData + 36)),
              r.get("SRVR"));
    // The SSL 3.0 session hash is the Finished hash with the sender of the computing side.
    DataBuffer h;
    ASSERT_TRUE(st.computeSessionHash(true, h, log));
    EXPECT_EQ(vectors::toHex(toBytes(h)), r.get("CLNT"));

    // A peer's Finished is checked over the transcript before it: the mark.
    Bytes later = {0x14, 0, 0, 1, 0};
    // The mark is taken before the extra message is added, so the transcript is 5 bytes longer
    // than what the mark covers.
    unsigned mark = st.m_transcript.getSize();
    st.m_markFinished = (int)mark;
    st.addToTranscript(later.data(), 5);
    unsigned char out[64];
    unsigned n = 0;
    // With false as the first argument the hash stops at the mark, and the known answer still
    // comes out. With true it runs over the whole transcript, including the 5 later bytes, and the
    // result differs.
    ASSERT_TRUE(st.calc_verify(false, true, log, out, n));
    EXPECT_EQ(vectors::toHex(Bytes(out, out + n)), r.get("CLNT"));
    ASSERT_TRUE(st.calc_verify(true, true, log, out, n));
    EXPECT_NE(vectors::toHex(Bytes(out, out + n)), r.get("CLNT"));
}

TEST(TlsHandshakeState, Tls13CertificateKeepsRequestContext)
{
    CapturedSession s = loadSession("tls13_clientauth");
    LogKeep log;
    TlsHandshakeState st;
    // Minor version 4 makes the state read the TLS 1.3 layouts, where a Certificate starts with a
    // request context and each entry has extensions.
    st.m_minorVersion = 4;
    const CapturedMessage *cert = s.find(11, false);
    ASSERT_TRUE(st.processHandshakeRecord(cert->bytes.data(), (unsigned)cert->bytes.size(), false, log)) << log.text();
    TlsCertificates *c = st.dqCertificates();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getNumCertificates(), 2);
    c->decRefCount();
    // A server's Certificate in the handshake carries an empty context, so nothing may be stored
    // for it.
    EXPECT_EQ(st.m_tls13CertRequestContext.getSize(), 0u);
    const CapturedMessage *cr = s.find(13, false);
    ASSERT_TRUE(st.processHandshakeRecord(cr->bytes.data(), (unsigned)cr->bytes.size(), false, log)) << log.text();
    TlsCertificateRequest *req = st.dqServerCertReq();
    ASSERT_TRUE(req);
    EXPECT_GT(req->m_extensions.getSize(), 4u);
    req->decRefCount();
    // EncryptedExtensions is checked and queued as it came (the TLS 1.3 flow reads it);
    // NewSessionTicket is checked and dropped.
    for (int t : {8, 4}) {
        // Type 8 is EncryptedExtensions and type 4 is NewSessionTicket. Both calls succeed, but
        // the count of 1 below shows that one message was queued.
        const CapturedMessage *m = s.find(t, false);
        ASSERT_TRUE(st.processHandshakeRecord(m->bytes.data(), (unsigned)m->bytes.size(), false, log)) << log.text();
    }
    EXPECT_EQ(1, st.numQueuedMessages());
    TlsHandshakeMessage *ee = st.dqHandshakeMessage(log);
    ASSERT_TRUE(ee);
    EXPECT_EQ(8, ee->m_msgType);
    // The stored body leaves out the 4-byte header. The cast relies on the type having just been
    // checked as 8, which is queued as a raw message.
    EXPECT_EQ(s.find(8, false)->bytes.size() - 4, static_cast<TlsRawHandshakeMessage *>(ee)->m_body.getSize());
    ee->decRefCount();
    // The body announces 9 bytes of extensions and then ends, so the inner length is wrong while
    // the message length of 2 is right.
    Bytes badEe = {8, 0, 0, 2, 0, 9};
    EXPECT_FALSE(st.processHandshakeRecord(badEe.data(), 6, false, log));
    EXPECT_TRUE(log.mentions("Incomplete EncrytpedExtensions handshake message."));
}
