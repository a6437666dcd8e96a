// The published TLS 1.3 traces of RFC 8448 (data/rfc8448/, one file per section) through the
// engine's key schedule, key share, signature check and ticket handling:
//   - section 3, through the engine's client handshake: with the test seam fixing the hello
//     (the trace's ClientHello, random and X25519 key) the server's records are fed to it; it
//     accepts the flight, its Finished record, application data and close_notify protect to
//     the trace's records byte for byte, the server's records unprotect to the trace's
//     payloads, and its NewSessionTicket becomes the trace's resumption PSK;
//   - sections 5 (HelloRetryRequest with a cookie, then P-256) and 7 (compatibility mode, the
//     server's change_cipher_spec skipped) the same way;
//   - section 3: the X25519 secret, every stage secret, traffic secret, key, IV and both
//     Finished values from the trace's messages; the server's CertificateVerify verifies with
//     the key of its certificate (the section 2 key); the NewSessionTicket, read by the
//     engine's post-handshake path, becomes the trace's resumption PSK;
//   - section 4: that PSK's early secret and the binder over the truncated ClientHello, and the
//     ClientHello offers the section 3 ticket;
//   - section 5: after the HelloRetryRequest the transcript starts with the message_hash and
//     the handshake traffic secrets equal the trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pki/VelmoraX509.h"
#include "pubkey/EccKey.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/Tls13KeyShare.h"
#include "net/SocketParams.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsHandshakeSignatures.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSessionInfo.h"
#include "HandshakeTestUtil.h"
#include "TlsProtocolTestUtil.h"
#include "TlsTestUtil.h"

using namespace velmora;

namespace {

const int kSha256 = 7;

// One section file: steps ("{actor}  title") with their labelled hex values.
class Trace {
public:
    explicit Trace(const std::string &file)
    {
        std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/rfc8448/" + file);
        std::string line;
        while (std::getline(in, line))
            m_lines.push_back(line);
    }
    bool loaded() const { return !m_lines.empty(); }
    // The value labelled label (up to its octet count) in the nth step whose line begins with
    // step, e.g. value("{server}  derive secret \"tls13 c hs traffic\"", "expanded").
    DataBuffer value(const std::string &step, const std::string &label, int nth = 0) const
    {
        DataBuffer out;
        int seen = -1;
        bool inStep = false;
        for (const std::string &l : m_lines) {
            if (!l.empty() && l[0] == '{') {
                inStep = l.compare(0, step.size(), step) == 0 && ++seen == nth;
                continue;
            }
            if (!inStep || l.compare(0, 3 + label.size() + 2, "   " + label + " (") != 0)
                continue;
            const size_t at = l.find(":  ");
            if (at == std::string::npos)
                return out;
            for (size_t i = at + 3; i + 1 < l.size() + 1; i += 3) {
                unsigned v = 0;
                if (sscanf(l.c_str() + i, "%2x", &v) != 1)
                    break;
                out.appendChar((char)v);
            }
            return out;
        }
        return out;
    }

    // The "complete record" values of the actor's "send ... record" steps whose kind is one
    // of kinds ("handshake", "change_cipher_spec", ...), in file order.
    std::vector<DataBuffer *> records(const std::string &actor, std::initializer_list<const char *> kinds) const
    {
        std::vector<DataBuffer *> out;
        int seen[8] = {0};
        for (const std::string &l : m_lines) {
            int k = 0;
            for (const char *kind : kinds) {
                const std::string step = "{" + actor + "}  send " + kind + " record";
                if (l.compare(0, step.size(), step) == 0) {
                    DataBuffer *rec = new DataBuffer();
                    DataBuffer v = value(step, "complete record", seen[k]++);
                    rec->append(v);
                    out.push_back(rec);
                }
                ++k;
            }
        }
        return out;
    }

private:
    std::vector<std::string> m_lines;
};

std::string hex(const DataBuffer &d) { return tlstest::toHex(d); }

DataBuffer concat(std::initializer_list<const DataBuffer *> parts)
{
    DataBuffer out;
    for (const DataBuffer *p : parts)
        out.append(*p);
    return out;
}

DataBuffer hashOf(const DataBuffer &d)
{
    DataBuffer h;
    Tls13KeySchedule::hashOf(kSha256, d.getData2(), d.getSize(), h);
    return h;
}

// The trace's handshake messages of section 3, in transcript order.
struct Section3 {
    Trace t{"section3-simple-1rtt.txt"};
    DataBuffer ch = t.value("{client}  construct a ClientHello", "ClientHello");
    DataBuffer sh = t.value("{server}  construct a ServerHello", "ServerHello");
    DataBuffer ee = t.value("{server}  construct an EncryptedExtensions", "EncryptedExtensions");
    DataBuffer cert = t.value("{server}  construct a Certificate", "Certificate");
    DataBuffer cv = t.value("{server}  construct a CertificateVerify", "CertificateVerify");
    DataBuffer sfin = t.value("{server}  construct a Finished", "Finished");
    DataBuffer cfin = t.value("{client}  construct a Finished", "Finished");
};

} // namespace

TEST(Rfc8448, Section3SecretsKeysAndFinished)
{
    Section3 s;
    ASSERT_TRUE(s.t.loaded());
    ASSERT_EQ(196u, s.ch.getSize());
    LogBase log;
    // The X25519 secret from the client's private key and the server's share.
    DataBuffer shared;
    const DataBuffer clientPriv = s.t.value("{client}  create an ephemeral x25519", "private key");
    const DataBuffer serverPub = s.t.value("{server}  create an ephemeral x25519", "public key");
    ASSERT_TRUE(Tls13KeyShare::sharedSecret(29, clientPriv, nullptr, serverPub.getData2(), serverPub.getSize(), shared,
                                            log));
    EXPECT_EQ(hex(s.t.value("{server}  extract secret \"handshake\"", "IKM")), hex(shared));

    DataBuffer early, hs, master;
    ASSERT_TRUE(Tls13KeySchedule::earlySecret(kSha256, early));
    EXPECT_EQ(hex(s.t.value("{server}  extract secret \"early\"", "secret")), hex(early));
    ASSERT_TRUE(Tls13KeySchedule::nextStageSecret(kSha256, early, &shared, hs));
    EXPECT_EQ(hex(s.t.value("{server}  extract secret \"handshake\"", "secret")), hex(hs));

    const DataBuffer th1 = hashOf(concat({&s.ch, &s.sh}));
    DataBuffer chs, shs;
    ASSERT_TRUE(Tls13KeySchedule::deriveSecret(kSha256, hs, "c hs traffic", &th1, chs));
    ASSERT_TRUE(Tls13KeySchedule::deriveSecret(kSha256, hs, "s hs traffic", &th1, shs));
    EXPECT_EQ(hex(s.t.value("{server}  derive secret \"tls13 c hs traffic\"", "expanded")), hex(chs));
    EXPECT_EQ(hex(s.t.value("{server}  derive secret \"tls13 s hs traffic\"", "expanded")), hex(shs));
    DataBuffer key, iv;
    ASSERT_TRUE(Tls13KeySchedule::trafficKeys(kSha256, shs, 16, 12, key, iv));
    EXPECT_EQ(hex(s.t.value("{server}  derive write traffic keys for handshake data", "key expanded")), hex(key));
    EXPECT_EQ(hex(s.t.value("{server}  derive write traffic keys for handshake data", "iv expanded")), hex(iv));
    ASSERT_TRUE(Tls13KeySchedule::trafficKeys(kSha256, chs, 16, 12, key, iv));
    EXPECT_EQ(hex(s.t.value("{server}  derive read traffic keys for handshake data", "key expanded")), hex(key));
    EXPECT_EQ(hex(s.t.value("{server}  derive read traffic keys for handshake data", "iv expanded")), hex(iv));

    // The server's Finished over the transcript through its CertificateVerify.
    const DataBuffer th2 = hashOf(concat({&s.ch, &s.sh, &s.ee, &s.cert, &s.cv}));
    DataBuffer fin;
    ASSERT_TRUE(Tls13KeySchedule::finishedVerifyData(kSha256, shs, th2, fin));
    EXPECT_EQ(hex(s.t.value("{server}  calculate finished", "finished")), hex(fin));
    ASSERT_GE(s.sfin.getSize(), 4u);
    EXPECT_EQ(hex(fin), hex(s.t.value("{server}  calculate finished", "finished")));

    ASSERT_TRUE(Tls13KeySchedule::nextStageSecret(kSha256, hs, nullptr, master));
    EXPECT_EQ(hex(s.t.value("{server}  extract secret \"master\"", "secret")), hex(master));
    const DataBuffer th3 = hashOf(concat({&s.ch, &s.sh, &s.ee, &s.cert, &s.cv, &s.sfin}));
    DataBuffer cap, sap;
    ASSERT_TRUE(Tls13KeySchedule::deriveSecret(kSha256, master, "c ap traffic", &th3, cap));
    ASSERT_TRUE(Tls13KeySchedule::deriveSecret(kSha256, master, "s ap traffic", &th3, sap));
    EXPECT_EQ(hex(s.t.value("{server}  derive secret \"tls13 c ap traffic\"", "expanded")), hex(cap));
    EXPECT_EQ(hex(s.t.value("{server}  derive secret \"tls13 s ap traffic\"", "expanded")), hex(sap));
    ASSERT_TRUE(Tls13KeySchedule::trafficKeys(kSha256, cap, 16, 12, key, iv));
    EXPECT_EQ(hex(s.t.value("{client}  derive write traffic keys for application data", "key expanded")), hex(key));
    EXPECT_EQ(hex(s.t.value("{client}  derive write traffic keys for application data", "iv expanded")), hex(iv));

    // The client's Finished, and the resumption master secret over the transcript with it.
    ASSERT_TRUE(Tls13KeySchedule::finishedVerifyData(kSha256, chs, th3, fin));
    EXPECT_EQ(hex(s.t.value("{client}  calculate finished", "finished", 1)), hex(fin));
    const DataBuffer th4 = hashOf(concat({&s.ch, &s.sh, &s.ee, &s.cert, &s.cv, &s.sfin, &s.cfin}));
    DataBuffer res;
    ASSERT_TRUE(Tls13KeySchedule::deriveSecret(kSha256, master, "res master", &th4, res));
    EXPECT_EQ(hex(s.t.value("{client}  derive secret \"tls13 res master\"", "expanded")), hex(res));
}

TEST(Rfc8448, Section3CertificateVerifyWithTheCertificateKey)
{
    Section3 s;
    ASSERT_TRUE(s.t.loaded());
    LogBase log;
    // Certificate: type, length, empty context, list length, then the first entry's DER.
    ASSERT_GT(s.cert.getSize(), 11u);
    const unsigned char *c = s.cert.getData2();
    const unsigned derLen = ((unsigned)c[8] << 16) | ((unsigned)c[9] << 8) | c[10];
    ASSERT_LE(11 + derLen, s.cert.getSize());
    VelmoraX509Holder *holder = VelmoraX509Holder::createFromDer(c + 11, derLen, log);
    ASSERT_NE(nullptr, holder);
    DataBuffer spki;
    const bool haveSpki = holder->getX509Ptr() && holder->getX509Ptr()->getSpkiDer(spki, log);
    delete holder;
    ASSERT_TRUE(haveSpki);
    // CertificateVerify: scheme (rsa_pss_rsae_sha256), 2-byte signature length, signature.
    ASSERT_GT(s.cv.getSize(), 8u);
    const unsigned char *v = s.cv.getData2();
    const unsigned scheme = ((unsigned)v[4] << 8) | v[5];
    EXPECT_EQ(0x0804u, scheme);
    DataBuffer sig;
    sig.append(v + 8, s.cv.getSize() - 8);
    const DataBuffer th = hashOf(concat({&s.ch, &s.sh, &s.ee, &s.cert}));
    const uint16_t offered[] = {0x0804, 0x0403};
    int alert = 0;
    EXPECT_TRUE(TlsHandshakeSignatures::verifyTls13CertificateVerify("TLS 1.3, server CertificateVerify", th, scheme,
                                                                     sig, spki, offered, 2, alert, log));
    // One changed transcript byte and the signature no longer verifies.
    DataBuffer bad;
    bad.append(th);
    bad.getData2()[0] ^= 1;
    EXPECT_FALSE(TlsHandshakeSignatures::verifyTls13CertificateVerify("TLS 1.3, server CertificateVerify", bad,
                                                                      scheme, sig, spki, offered, 2, alert, log));
}

TEST(Rfc8448, Section3TicketBecomesTheResumptionPsk)
{
    Section3 s;
    ASSERT_TRUE(s.t.loaded());
    // The engine after the section 3 handshake: TLS 1.3 with TLS_AES_128_GCM_SHA256 and the
    // trace's resumption master secret; the NewSessionTicket goes through its post-handshake path.
    TlsProtocol p;
    const TlsCipherSuite *row = TlsCipherSuites::findById(0x1301);
    ASSERT_NE(nullptr, row);
    p.m_suite = *row;
    p.m_majorVersion = 3;
    p.m_minorVersion = 4;
    {
        const DataBuffer res = s.t.value("{client}  derive secret \"tls13 res master\"", "expanded");
        p.m_tls13ResumptionMaster.append(res);
    }
    const DataBuffer nst = s.t.value("{server}  construct a NewSessionTicket", "NewSessionTicket");
    ASSERT_EQ(205u, nst.getSize());
    TlsEndpoint ep;
    SocketParams sp(nullptr);
    LogBase log;
    ASSERT_TRUE(p.tls13PostHandshakeRecord(nst.getData2(), nst.getSize(), ep, sp, log));
    EXPECT_EQ(hex(s.t.value("{server}  generate resumption secret", "expanded")), hex(p.m_tls13Ticket.m_psk));
    TlsSessionInfo info;
    ASSERT_TRUE(p.getSslSessionInfo(info));
    EXPECT_TRUE(info.m_tls13);
    EXPECT_TRUE(info.tls13TicketUsable());
    EXPECT_EQ(0x1301u, info.m_ticketSuite);
    EXPECT_EQ(30u, info.m_ticketLifetime);   // 00 00 00 1e
    EXPECT_EQ(0xfad6aac5u, info.m_ticketAgeAdd);

    // Section 4 offers that ticket: the ClientHello's identity is its bytes, the early secret is
    // that of its PSK, and the binder over the truncated ClientHello is the trace's.
    Trace t4("section4-resumed-0rtt.txt");
    ASSERT_TRUE(t4.loaded());
    DataBuffer early;
    ASSERT_TRUE(Tls13KeySchedule::earlySecretFromPsk(kSha256, info.m_psk, early));
    EXPECT_EQ(hex(t4.value("{client}  extract secret \"early\"", "secret")), hex(early));
    const DataBuffer prefix = t4.value("{client}  calculate PSK binder", "ClientHello prefix");
    ASSERT_EQ(477u, prefix.getSize());
    DataBuffer binder;
    ASSERT_TRUE(Tls13KeySchedule::pskBinder(kSha256, info.m_psk, hashOf(prefix), binder));
    EXPECT_EQ(hex(t4.value("{client}  calculate PSK binder", "finished")), hex(binder));
    const DataBuffer hello = t4.value("{client}  send handshake record", "payload");
    ASSERT_EQ(512u, hello.getSize());
    DataBuffer sentBinder;
    sentBinder.append(hello.getData2() + 512 - 32, 32);
    EXPECT_EQ(hex(binder), hex(sentBinder));
    const std::string helloHex = hex(hello);
    const size_t at = helloHex.find(hex(info.m_ticket));
    ASSERT_NE(std::string::npos, at);

    // The engine's own offer: the section 4 ClientHello without its pre_shared_key gets the
    // ticket (stating the trace's ticket age) and a binder appended, and is the trace's again.
    TlsClientHello *ch = TlsClientHello::parseClientHello(hello.getData2() + 4, hello.getSize() - 4, log);
    ASSERT_NE(nullptr, ch);
    const unsigned pskExt = 4 + 2 + 2 + info.m_ticket.getSize() + 4 + 2 + 1 + 32;
    ASSERT_GT(ch->m_extensions.getSize(), pskExt);
    ch->m_extensions.resize(ch->m_extensions.getSize() - pskExt);
    const unsigned char *obf = hello.getData2() + at / 2 + info.m_ticket.getSize();
    const unsigned obfuscated = ((unsigned)obf[0] << 24) | ((unsigned)obf[1] << 16) | ((unsigned)obf[2] << 8) | obf[3];
    Tls13TestSeam seam;
    seam.m_ticketAgeMs = (long long)(unsigned)(obfuscated - info.m_ticketAgeAdd);
    TlsProtocol q;
    q.m_tls13Seam = &seam;
    q.m_pskOffer = &info;
    DataBuffer built;
    EXPECT_TRUE(q.addPskOffer(*ch, built, log));
    q.m_pskOffer = nullptr;
    EXPECT_EQ(hex(hello), hex(built));
    ch->decRefCount();
}

TEST(Rfc8448, Section5HelloRetryTranscriptStartsWithMessageHash)
{
    Trace t("section5-hello-retry-request.txt");
    ASSERT_TRUE(t.loaded());
    const DataBuffer ch1 = t.value("{client}  construct a ClientHello", "ClientHello", 0);
    const DataBuffer hrr = t.value("{server}  construct a ServerHello", "ServerHello", 0);
    const DataBuffer ch2 = t.value("{client}  construct a ClientHello", "ClientHello", 1);
    const DataBuffer sh = t.value("{server}  construct a ServerHello", "ServerHello", 1);
    ASSERT_TRUE(ch1.getSize() && hrr.getSize() && ch2.getSize() && sh.getSize());
    // message_hash: FE 00 00 20 and SHA-256 of the first ClientHello (RFC 8446 4.4.1).
    DataBuffer transcript;
    const unsigned char head[4] = {0xFE, 0, 0, 0x20};
    transcript.append(head, 4);
    transcript.append(hashOf(ch1));
    transcript.append(hrr);
    transcript.append(ch2);
    transcript.append(sh);
    // The P-256 secret of the second shares, then the handshake traffic secrets.
    LogBase log;
    DataBuffer shared;
    const DataBuffer priv = t.value("{client}  create an ephemeral P-256 key pair", "private key");
    const DataBuffer serverPub = t.value("{server}  create an ephemeral P-256 key pair", "public key");
    ASSERT_EQ(32u, priv.getSize());
    ASSERT_EQ(65u, serverPub.getSize());
    _vmEccKey *own = nullptr;
    DataBuffer none, pub;
    ASSERT_TRUE(Tls13KeyShare::makeShare(23, &priv, none, own, pub, log));
    EXPECT_EQ(hex(t.value("{client}  create an ephemeral P-256 key pair", "public key")), hex(pub));
    ASSERT_TRUE(Tls13KeyShare::sharedSecret(23, none, own, serverPub.getData2(), serverPub.getSize(), shared, log));
    delete own;
    EXPECT_EQ(hex(t.value("{server}  extract secret \"handshake\"", "IKM")), hex(shared));
    DataBuffer early, hs, chs, shs;
    ASSERT_TRUE(Tls13KeySchedule::earlySecret(kSha256, early));
    ASSERT_TRUE(Tls13KeySchedule::nextStageSecret(kSha256, early, &shared, hs));
    EXPECT_EQ(hex(t.value("{server}  extract secret \"handshake\"", "secret")), hex(hs));
    const DataBuffer th = hashOf(transcript);
    ASSERT_TRUE(Tls13KeySchedule::deriveSecret(kSha256, hs, "c hs traffic", &th, chs));
    ASSERT_TRUE(Tls13KeySchedule::deriveSecret(kSha256, hs, "s hs traffic", &th, shs));
    EXPECT_EQ(hex(t.value("{server}  derive secret \"tls13 c hs traffic\"", "expanded")), hex(chs));
    EXPECT_EQ(hex(t.value("{server}  derive secret \"tls13 s hs traffic\"", "expanded")), hex(shs));
}

namespace {

tlstest::Bytes bytesOf(const DataBuffer &d) { return tlstest::Bytes(d.getData2(), d.getData2() + d.getSize()); }

std::string hexOf(const tlstest::Bytes &b)
{
    DataBuffer d;
    d.append(b.data(), (unsigned)b.size());
    return hex(d);
}

// Joins and frees records.
DataBuffer joined(std::vector<DataBuffer *> recs)
{
    DataBuffer out;
    for (DataBuffer *r : recs) {
        out.append(*r);
        delete r;
    }
    return out;
}

// One fed client handshake of a trace file: the server's records go into the pipe, the
// engine runs with the seam, and what it sends is compared with the client's records.
void replayClient(const std::string &file)
{
    Trace t(file);
    ASSERT_TRUE(t.loaded());
    const DataBuffer ch = t.value("{client}  construct a ClientHello", "ClientHello");
    ASSERT_GT(ch.getSize(), 38u);
    Tls13TestSeam seam;
    seam.m_clientRandom.append(ch.getData2() + 6, 32);
    {
        const DataBuffer priv = t.value("{client}  create an ephemeral x25519", "private key");
        seam.m_privateKey.append(priv);
    }
    seam.m_clientHello.append(ch);
    // After a HelloRetryRequest (section 5): the second ClientHello and its P-256 key.
    {
        const DataBuffer ch2 = t.value("{client}  construct a ClientHello", "ClientHello", 1);
        const DataBuffer priv2 = t.value("{client}  create an ephemeral P-256 key pair", "private key");
        seam.m_clientHello2.append(ch2);
        seam.m_privateKey2.append(priv2);
    }

    TlsProtocol p;
    p.m_tls13Seam = &seam;
    tlstest::PipeEndpoint pipe;
    // The server's handshake flight in file order, change_cipher_spec records included (the
    // compatibility mode of section 7 sends one after the ServerHello).
    pipe.feed(bytesOf(joined(t.records("server", {"handshake", "change_cipher_spec"}))));

    tlstest::Owned<_clsTls> settings;
    settings.p->m_requireSslCertVerify = false;
    SocketParams sp(nullptr);
    tlstest::LogKeep log;
    ASSERT_TRUE(p.clientHandshake(false, "server", pipe.ep, *settings.p, 2000, sp, log)) << log.text();
    EXPECT_STREQ("TLS 1.3", p.getNegotiatedTlsVersionDescrip());
    XString v, c;
    settings.p->get_TlsVersion(v);
    settings.p->get_TlsCipherSuite(c);
    EXPECT_STREQ("TLS 1.3", v.getUtf8());
    EXPECT_STREQ("TLS_AES_128_GCM_SHA256", c.getUtf8());
    // What went out: the ClientHello record, then the Finished record, byte for byte (our
    // client sends no compatibility change_cipher_spec, which RFC 8446 leaves optional).
    const DataBuffer expected = joined(t.records("client", {"handshake"}));
    EXPECT_EQ(hex(expected), hexOf(pipe.sent()));
    EXPECT_EQ(hex(t.value("{server}  derive secret \"tls13 c ap traffic\"", "expanded")), hex(p.m_tls13ClientTraffic));
    EXPECT_EQ(hex(t.value("{server}  derive secret \"tls13 s ap traffic\"", "expanded")), hex(p.m_tls13ServerTraffic));

    const DataBuffer appOut = t.value("{client}  send application_data record", "payload");
    if (appOut.getSize()) {
        // Application data out protects to the trace's record.
        ASSERT_TRUE(p.sendApplicationData(appOut.getData2(), appOut.getSize(), pipe.ep, 2000, sp, log));
        EXPECT_EQ(hex(t.value("{client}  send application_data record", "complete record")), hexOf(pipe.sent()));
        // The server's application data comes in (its NewSessionTicket came with the flight).
        pipe.feed(bytesOf(t.value("{server}  send application_data record", "complete record")));
        DataBuffer in;
        bool reneg = false;
        for (int i = 0; i < 4 && in.getSize() == 0; ++i)
            ASSERT_TRUE(p.receiveApplicationData(pipe.ep, in, 2000, false, reneg, sp, log)) << log.text();
        EXPECT_EQ(hex(t.value("{server}  send application_data record", "payload")), hex(in));
        EXPECT_EQ(hex(t.value("{server}  generate resumption secret", "expanded")), hex(p.m_tls13Ticket.m_psk));
    }
    // close_notify both ways.
    ASSERT_TRUE(p.sendCloseNotify(pipe.ep, 2000, sp, log));
    EXPECT_EQ(hex(t.value("{client}  send alert record", "complete record")), hexOf(pipe.sent()));
    pipe.feed(bytesOf(t.value("{server}  send alert record", "complete record")));
    EXPECT_TRUE(p.readCloseNotify(pipe.ep, 2000, sp, log)) << log.text();
    EXPECT_TRUE(p.m_closeNotifyReceived);
}

} // namespace

TEST(Rfc8448, Section3ThroughTheClientHandshake) { replayClient("section3-simple-1rtt.txt"); }

TEST(Rfc8448, Section5HelloRetryThroughTheClientHandshake) { replayClient("section5-hello-retry-request.txt"); }

TEST(Rfc8448, Section7CompatibilityModeThroughTheClientHandshake) { replayClient("section7-compatibility-mode.txt"); }
