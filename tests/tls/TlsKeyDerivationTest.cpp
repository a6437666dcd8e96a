// Master secret, key block and Finished verify data of TlsHandshakeState against recorded
// openssl sessions (data/handshakes/): the keylog gives the master secret, the RSA sessions
// give the pre-master secret (so the master secret itself, extended or not, is checked), the
// Finished messages give the verify data, and the first encrypted record of the client is
// decrypted and authenticated with our key block. Both the client and the server side are
// replayed through the handshake-record reassembly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "HandshakeCapture.h"
#include "HandshakeTestUtil.h"
#include "common/TestTools.h"
#include "crypto/Hmac.h"
#include "crypto/SymCipher.h"
#include "tls/TlsHandshakeState.h"
#include "tls/TlsPrf.h"
#include "tls/TlsSecurityParams.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;
using vectors::Bytes;

namespace {

Bytes toBytes(const DataBuffer &db) { return Bytes(db.getData2(), db.getData2() + db.getSize()); }
Bytes verifyData(const TlsFinished *f) { return f ? Bytes(f->m_verifyData, f->m_verifyData + f->m_verifyDataLen) : Bytes(); }
void set(DataBuffer &db, const Bytes &b)
{
    db.clear();
    db.append(b.data(), (unsigned)b.size());
}

// The first encrypted record a side sends: the record after its ChangeCipherSpec.
Bytes firstEncryptedRecord(const Bytes &raw, int &minor)
{
    std::vector<Record> recs = splitRecords(raw);
    for (size_t i = 0; i + 1 < recs.size(); ++i)
        if (recs[i].type == 20) {
            minor = recs[i + 1].minor;
            return recs[i + 1].fragment;
        }
    return Bytes();
}

// Decrypts and authenticates the first encrypted handshake record (sequence number 0) with one
// side's keys; the plaintext is the Finished message.
Bytes recordMac(const DataBuffer &macKey, int minor, const Bytes &data)
{
    Bytes in(8, 0);   // sequence number 0
    in.insert(in.end(), {22, 3, (unsigned char)minor, (unsigned char)(data.size() >> 8), (unsigned char)data.size()});
    in.insert(in.end(), data.begin(), data.end());
    size_t macLen = macKey.getSize();
    Bytes mac(64);
    int hashId = macLen == 20 ? 1 : macLen == 32 ? 7 : 2;
    EXPECT_TRUE(Hmac::doHMAC(in.data(), (int)in.size(), macKey.getData2(), (int)macLen, hashId, mac.data()));
    mac.resize(macLen);
    return mac;
}

// etm: the record uses encrypt-then-MAC (RFC 7366), which OpenSSL negotiates for CBC suites:
// the MAC follows the ciphertext and covers it.
Bytes decryptFirstRecord(const TlsCipherSuite &suite, const DataBuffer &key, const DataBuffer &iv,
                         const DataBuffer &macKey, Bytes frag, int minor, bool etm)
{
    LogKeep log;
    if (suite.m_mode == 6) {
        if (frag.size() < 24)
            return Bytes();
        DataBuffer k, nonce, aad, in, tag, out;
        k.append(key);
        nonce.append(iv);
        nonce.append(frag.data(), 8);
        size_t n = frag.size() - 24;
        aad.appendCharN(0, 8);   // sequence number 0
        unsigned char hdr[5] = {22, 3, (unsigned char)minor, (unsigned char)(n >> 8), (unsigned char)n};
        aad.append(hdr, 5);
        in.append(frag.data() + 8, (unsigned)n);
        tag.append(frag.data() + 8 + n, 16);
        EXPECT_TRUE(_vmCrypt::aesGcmDecrypt(k, nonce, aad, in, tag, out, log)) << log.text();
        return toBytes(out);
    }
    const size_t macLen = macKey.getSize();
    if (etm) {
        if (frag.size() < macLen)
            return Bytes();
        Bytes mac(frag.end() - (long)macLen, frag.end());
        frag.resize(frag.size() - macLen);
        EXPECT_EQ(vectors::toHex(mac), vectors::toHex(recordMac(macKey, minor, frag))) << "encrypt-then-MAC";
    }
    // CBC: TLS 1.1 and later carry an explicit IV in front; TLS 1.0 chains from the key block's IV.
    _vmCrypt *aes = _vmCrypt::createNewCrypt(2);
    _vmSymSettings s;
    s.m_cipherMode = 0;
    s.m_paddingScheme = 3;   // nothing removed: the TLS padding is checked here
    s.m_keyLength = (int)key.getSize() * 8;
    s.m_secretKey.append(key);
    size_t start = 0;
    if (minor >= 2) {
        s.setIV2(frag.data(), 16);
        start = 16;
    } else {
        s.setIV2(iv.getData2(), iv.getSize());
    }
    DataBuffer in, out;
    in.append(frag.data() + start, (unsigned)(frag.size() - start));
    bool ok = aes->decryptAll(s, in, out, log);
    delete aes;
    EXPECT_TRUE(ok) << log.text();
    Bytes pt = toBytes(out);
    if (pt.empty())
        return Bytes();
    size_t pad = pt.back() + 1u;
    size_t innerMac = etm ? 0 : macLen;
    if (pad + innerMac > pt.size())
        return Bytes();
    for (size_t i = pt.size() - pad; i < pt.size(); ++i)
        EXPECT_EQ(pt[i], pt.back()) << "padding";
    Bytes msg(pt.begin(), pt.end() - (long)(pad + innerMac));
    if (!etm) {
        Bytes mac(pt.end() - (long)(pad + macLen), pt.end() - (long)pad);
        EXPECT_EQ(vectors::toHex(mac), vectors::toHex(recordMac(macKey, minor, msg))) << "record MAC";
    }
    return msg;
}

// Feeds one side's plaintext handshake records (those before its ChangeCipherSpec) into st
// until the transcript ends with the message of type stopType; returns how many were used.
size_t feedRecords(TlsHandshakeState &st, const std::vector<Record> &recs, size_t from, int stopType, LogKeep &log)
{
    size_t i = from;
    for (; i < recs.size() && recs[i].type != 20; ++i) {
        if (recs[i].type != 22)
            continue;
        EXPECT_TRUE(st.processHandshakeRecord(recs[i].fragment.data(), (unsigned)recs[i].fragment.size(), false, log))
            << log.text();
        // The last complete message of the transcript.
        const DataBuffer &t = st.m_transcript;
        if (stopType >= 0 && t.getSize() >= 4) {
            // Walk the transcript to its last message.
            unsigned at = 0, last = 0;
            while (at + 4 <= t.getSize()) {
                last = at;
                at += 4 + (((unsigned)t.byteAt(at + 1) << 16) | ((unsigned)t.byteAt(at + 2) << 8) | t.byteAt(at + 3));
            }
            if (t.byteAt(last) == stopType)
                return i + 1;
        }
    }
    return i;
}

// Opens one captured encrypted record with the record layer; the payload without a CBC
// record's explicit IV.
Bytes openWith(TlsSecurityParams &reader, const Bytes &frag, int minor)
{
    LogKeep log;
    TlsRawRecord rec;
    rec.m_contentType = 22;
    rec.m_majorVersion = 3;
    rec.m_minorVersion = minor;
    rec.m_payload.append(frag.data(), (unsigned)frag.size());
    int alert = 0;
    EXPECT_TRUE(reader.openRecord(rec, false, alert, log)) << log.text();
    const TlsCipherSuite &s = reader.suite();
    unsigned skip = (s.m_mode == 0 && minor >= 2) ? (unsigned)s.m_recordIvLen : 0;
    if (rec.m_payload.getSize() < skip)
        return Bytes();
    return Bytes(rec.m_payload.getData2() + skip, rec.m_payload.getData2() + rec.m_payload.getSize());
}

class CapturedSessions : public ::testing::TestWithParam<std::string> {};


// The client side: server records through the reassembly and the queue, our client Finished
// equal to OpenSSL's, the server's Finished checked, the key block decrypting our first record.
void checkClientSide(const CapturedSession &s)
{
    LogKeep log;
    TlsHandshakeState st;
    const CapturedMessage *chm = s.find(1, true);
    ASSERT_TRUE(chm);
    st.m_clientHello = TlsClientHello::parseClientHello(chm->body(), chm->bodyLen(), log);
    ASSERT_TRUE(st.m_clientHello);
    st.addToTranscript(chm->bytes.data(), (unsigned)chm->bytes.size());

    std::vector<Record> srv = splitRecords(s.s2c);
    size_t next = feedRecords(st, srv, 0, 14, log);
    // A ServerKeyExchange takes the ServerHello off the queue when the engine has none yet.
    if (!st.m_serverHello)
        st.m_serverHello = st.dqServerHello();
    ASSERT_TRUE(st.m_serverHello) << log.text();
    EXPECT_EQ(st.m_markServerHello, (int)chm->bytes.size());
    EXPECT_EQ(st.m_suite.m_id, s.suiteId());
    EXPECT_EQ(st.m_minorVersion, s.minor());
    st.m_serverCerts = st.dqCertificates();
    ASSERT_TRUE(st.m_serverCerts);
    EXPECT_EQ(st.m_serverCerts->getNumCertificates(), 2);
    if (st.m_suite.isDhe() || st.m_suite.isEcdhe()) {
        st.m_serverKeyExchange = st.dqServerKeyExchange();
        ASSERT_TRUE(st.m_serverKeyExchange) << log.text();
    }
    if (st.nextHandshakeMessageType() == kTlsCertificateRequest)
        st.m_certRequest = st.dqServerCertReq();
    TlsHandshakeMessage *shd = st.dqHandshakeMessage(log);
    ASSERT_TRUE(shd);
    EXPECT_EQ(shd->m_msgType, kTlsServerHelloDone);
    shd->decRefCount();
    EXPECT_FALSE(st.hasMoreHandshakeMessages());

    // The client's flight up to its Finished.
    const CapturedMessage *clientFin = nullptr;
    for (const CapturedMessage &m : s.msgs) {
        if (!m.fromClient || m.type() == 1)
            continue;
        if (m.type() == 20) {
            clientFin = &m;
            break;
        }
        st.addToTranscript(m.bytes.data(), (unsigned)m.bytes.size());
    }
    ASSERT_TRUE(clientFin);
    if (!s.premaster.empty()) {
        set(st.m_preMasterSecret, s.premaster);
        st.m_rsaPreMaster = true;
        ASSERT_TRUE(st.computeMasterSecret(log)) << log.text();
        EXPECT_EQ(vectors::toHex(toBytes(st.m_masterSecret)), vectors::toHex(s.masterSecret));
        EXPECT_EQ(st.m_preMasterSecret.getSize(), 0u);   // wiped
    } else {
        set(st.m_masterSecret, s.masterSecret);
    }
    ASSERT_TRUE(st.buildFinished(true, log)) << log.text();
    EXPECT_EQ(vectors::toHex(verifyData(st.m_clientFinished)), vectors::toHex(Bytes(clientFin->body(), clientFin->body() + clientFin->bodyLen())));
    DataBuffer finMsg;
    ASSERT_TRUE(st.m_clientFinished->buildFinishedMessage(finMsg, log));
    EXPECT_EQ(toBytes(finMsg), clientFin->bytes);
    st.addToTranscript(finMsg.getData2(), finMsg.getSize());

    // Server records before its ChangeCipherSpec (a NewSessionTicket), then its Finished as
    // the record layer hands it over decrypted.
    feedRecords(st, srv, next, -1, log);
    const CapturedMessage *serverFin = s.find(20, false);
    ASSERT_TRUE(serverFin);
    unsigned before = st.m_transcript.getSize();
    ASSERT_TRUE(st.processHandshakeRecord(serverFin->bytes.data(), (unsigned)serverFin->bytes.size(), false, log));
    EXPECT_EQ(st.m_markFinished, (int)before);
    TlsFinished *f = st.dqFinished();
    ASSERT_TRUE(f);
    EXPECT_TRUE(st.checkPeerFinished(*f, false, log)) << log.text();
    f->m_verifyData[0] ^= 1;
    EXPECT_FALSE(st.checkPeerFinished(*f, false, log));
    f->decRefCount();

    // Key block: our client write keys decrypt and authenticate the client's first record.
    TlsKeyMaterial km;
    ASSERT_TRUE(st.computeKeyMaterial(km, log)) << log.text();
    EXPECT_EQ(km.m_clientKey.getSize(), (unsigned)st.m_suite.m_keyLen);
    EXPECT_EQ(km.m_serverIv.getSize(), (unsigned)st.m_suite.m_fixedIvLen);
    // derive_keys: the client's pending read parameters open the server's first encrypted
    // record, and a server's those of the client (both are the Finished messages).
    // OpenSSL answers the encrypt_then_mac extension (22) for CBC suites.
    bool etm = false;
    {
        TlsExtensionWalker w(st.m_serverHello->m_extensions);
        unsigned type = 0, len = 0;
        const unsigned char *data = nullptr;
        bool truncated = false;
        while (w.next(type, data, len, truncated))
            etm = etm || type == 22;
    }
    int recMinor = 0;
    Bytes frag = firstEncryptedRecord(s.c2s, recMinor);
    ASSERT_FALSE(frag.empty());
    Bytes sfrag = firstEncryptedRecord(s.s2c, recMinor);
    if (!etm) {
        TlsSecurityParams *out = TlsSecurityParams::createNewObject(), *in = TlsSecurityParams::createNewObject();
        ASSERT_TRUE(st.derive_keys(out, in, true, log)) << log.text();
        EXPECT_TRUE(out->isEncrypting() && in->isEncrypting());
        EXPECT_EQ(vectors::toHex(openWith(*in, sfrag, recMinor)), vectors::toHex(serverFin->bytes));
        // The server's pending read set opens the client's record.
        TlsSecurityParams *sOut = TlsSecurityParams::createNewObject(), *sIn = TlsSecurityParams::createNewObject();
        ASSERT_TRUE(st.derive_keys(sOut, sIn, false, log));
        EXPECT_EQ(vectors::toHex(openWith(*sIn, frag, recMinor)), vectors::toHex(clientFin->bytes));
        // A GCM record rebuilt with OpenSSL's explicit nonce is the same record.
        if (st.m_suite.m_mode == 6) {
            out->setNextExplicitIv(frag.data(), 8);
            DataBuffer rec;
            ASSERT_TRUE(out->protectRecord(clientFin->bytes.data(), (unsigned)clientFin->bytes.size(), 22, 3, recMinor,
                                           rec, log));
            EXPECT_EQ(vectors::toHex(Bytes(rec.getData2() + 5, rec.getData2() + rec.getSize())), vectors::toHex(frag));
        }
        EXPECT_FALSE(st.derive_keys(nullptr, in, true, log));
        delete out;
        delete in;
        delete sOut;
        delete sIn;
    }
    if (st.m_suite.m_mode == 7)
        return;   // the hand-made check below knows GCM and CBC
    EXPECT_EQ(vectors::toHex(decryptFirstRecord(st.m_suite, km.m_clientKey, km.m_clientIv, km.m_clientMacKey, frag,
                                                recMinor, etm)),
              vectors::toHex(clientFin->bytes));
    EXPECT_EQ(vectors::toHex(decryptFirstRecord(st.m_suite, km.m_serverKey, km.m_serverIv, km.m_serverMacKey, sfrag,
                                                recMinor, etm)),
              vectors::toHex(serverFin->bytes));
}

} // namespace

TEST_P(CapturedSessions, ClientSide) { checkClientSide(loadSession(GetParam())); }

// Fresh sessions of the openssl tools on this machine, recorded by the test through the same
// relay (data/capture_handshakes.py), pass the same client-side checks.
TEST(LiveOpensslSessions, ClientSide)
{
    std::string out;
    if (testcommon::runTool("openssl version && /usr/bin/python3 -c 'import cryptography'", nullptr, out) != 0)
        VM_SKIP(package) << "openssl or python3-cryptography not available";
    char dir[] = "/tmp/vmtlscaptureXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::vector<std::string> names = {"tls12_ecdhe_rsa_aes128gcm", "tls12_RSA_PMS_aes256gcm_sha384",
                                      "tls10_RSA_PMS_noetm_aes128sha"};
    std::string cmd = std::string("VM_CAPTURE_DIR=") + dir + " /usr/bin/python3 " + VELMORA_TEST_DATA_DIR +
                      "/capture_handshakes.py";
    for (const std::string &n : names)
        cmd += " " + n;
    int rc = testcommon::runTool(cmd, nullptr, out, 90);
    if (rc == 0) {
        for (const std::string &n : names) {
            SCOPED_TRACE(n);
            CapturedSession s = loadSession(n, std::string(dir) + "/");
            ASSERT_GE(s.msgs.size(), 8u);
            checkClientSide(s);
        }
    }
    std::string ignored;
    testcommon::runTool(std::string("rm -rf ") + dir, nullptr, ignored);
    ASSERT_EQ(rc, 0) << out;
}

// The server side: the client's records through the reassembly, the server's Finished equal
// to OpenSSL's and the client's checked.
TEST_P(CapturedSessions, ServerSide)
{
    CapturedSession s = loadSession(GetParam());
    LogKeep log;
    TlsHandshakeState st;
    st.m_isServer = true;
    std::vector<Record> cli = splitRecords(s.c2s);
    size_t next = feedRecords(st, cli, 0, 1, log);
    st.m_clientHello = st.dqClientHello();
    ASSERT_TRUE(st.m_clientHello) << log.text();
    // The server's flight, as this side would send it.
    const CapturedMessage *sh = s.find(2, false);
    st.m_serverHello = TlsServerHello::parseServerHello(sh->body(), sh->bodyLen(), false, log);
    ASSERT_TRUE(st.m_serverHello);
    st.m_minorVersion = st.m_serverHello->m_minorVersion;
    ASSERT_TRUE(st.setNegotiatedCipherSuite(st.m_serverHello->m_cipherSuite, log));
    for (const CapturedMessage &m : s.msgs)
        if (!m.fromClient && m.type() != 4 && m.type() != 20)
            st.addToTranscript(m.bytes.data(), (unsigned)m.bytes.size());
    // Client Certificate, ClientKeyExchange, CertificateVerify.
    next = feedRecords(st, cli, next, 16, log);
    if (st.nextHandshakeMessageType() == kTlsCertificate)
        st.m_clientCerts = st.dqCertificates();
    st.m_clientKeyExchange = st.dqClientKeyExchange();
    ASSERT_TRUE(st.m_clientKeyExchange) << log.text();
    if (!s.premaster.empty()) {
        set(st.m_preMasterSecret, s.premaster);
        st.m_rsaPreMaster = true;
        ASSERT_TRUE(st.computeMasterSecret(log)) << log.text();
        EXPECT_EQ(vectors::toHex(toBytes(st.m_masterSecret)), vectors::toHex(s.masterSecret));
    } else {
        set(st.m_masterSecret, s.masterSecret);
    }
    feedRecords(st, cli, next, -1, log);
    if (st.m_clientCerts) {
        TlsCertificateVerify *cv = st.dqCertificateVerify();
        ASSERT_TRUE(cv);
        EXPECT_GT(st.m_markCertVerify, 0);
        cv->decRefCount();
    }
    const CapturedMessage *clientFin = s.find(20, true);
    ASSERT_TRUE(st.processHandshakeRecord(clientFin->bytes.data(), (unsigned)clientFin->bytes.size(), false, log));
    TlsFinished *f = st.dqFinished();
    ASSERT_TRUE(f);
    EXPECT_TRUE(st.checkPeerFinished(*f, true, log)) << log.text();
    f->decRefCount();
    // OpenSSL's server sends its ticket before the Finished: both join the transcript in order.
    const CapturedMessage *nst = s.find(4, false);
    if (nst)
        st.addToTranscript(nst->bytes.data(), (unsigned)nst->bytes.size());
    ASSERT_TRUE(st.buildFinished(false, log));
    const CapturedMessage *serverFin = s.find(20, false);
    EXPECT_EQ(vectors::toHex(verifyData(st.m_serverFinished)),
              vectors::toHex(Bytes(serverFin->body(), serverFin->body() + serverFin->bodyLen())));
}

INSTANTIATE_TEST_SUITE_P(Recorded, CapturedSessions,
                         ::testing::Values("tls12_ecdhe_rsa_aes128gcm", "tls12_RSA_PMS_aes256gcm_sha384",
                                           "tls12_RSA_PMS_noems_aes128sha256", "tls12_dhe_rsa_aes256sha256",
                                           "tls12_ecdhe_ecdsa_chacha", "tls12_clientauth_ecdhe_rsa_aes256gcm",
                                           "tls11_ecdhe_rsa_aes128sha", "tls10_RSA_PMS_aes256sha",
                                           "tls10_RSA_PMS_noetm_aes128sha", "tls11_noetm_dhe_rsa_aes256sha",
                                           "tls12_noetm_ecdhe_rsa_aes256sha384"));
