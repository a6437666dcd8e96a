// Handshake message parsers and builders: every message of real openssl sessions
// (data/handshakes/) parses and rebuilds byte for byte; then the edge cases of each parser.
#include <gtest/gtest.h>

#include <string>

#include "HandshakeCapture.h"
#include "HandshakeTestUtil.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"
#include "tls/TlsCertificates.h"
#include "tls/TlsKeyExchangeMessages.h"

using namespace velmora;
using namespace tlstest;
using vectors::Bytes;

namespace {

// Copies a library buffer into a vector, so results can be compared with == and passed to toHex.
Bytes toBytes(const DataBuffer &db) { return Bytes(db.getData2(), db.getData2() + db.getSize()); }

// Parses one captured message with the parser of its type and rebuilds it.
Bytes reparse(const CapturedSession &s, const CapturedMessage &m, int kx, LogKeep &log)
{
    // minor is the second version byte: 0 is SSL 3.0, 3 is TLS 1.2 and 4 is TLS 1.3. It goes to
    // both the parser and the builder, because several messages change layout with the version.
    const int minor = s.minor();
    const bool tls13 = minor == 4;
    DataBuffer out;
    // Stays false for a type that has no case below, so an unknown message fails the expectation
    // at the end instead of passing as an empty result.
    bool built = false;
    switch (m.type()) {
    case 1: {
        Ref<TlsClientHello> ch(TlsClientHello::parseClientHello(m.body(), m.bodyLen(), log));
        // The null test comes first: a refused message then leaves built false and is reported
        // with its log, instead of being dereferenced.
        built = ch && ch->buildClientHelloMessage(out);
        break;
    }
    case 2: {
        Ref<TlsServerHello> sh(TlsServerHello::parseServerHello(m.body(), m.bodyLen(), true, log));
        built = sh && sh->buildServerHelloMessage(out);
        break;
    }
    case 4: {
        Ref<TlsNewSessionTicket> t(TlsNewSessionTicket::parseNewSessionTicket(m.body(), m.bodyLen(), minor, log));
        built = t && t->buildMessage(minor, out);
        break;
    }
    case 8: {
        // Type 8, EncryptedExtensions, is held as raw bytes, so this round trip checks the type
        // and length header rather than any field parsing.
        Ref<TlsRawHandshakeMessage> ee(TlsRawHandshakeMessage::createNewObject(8, m.body(), m.bodyLen()));
        built = ee && ee->buildMessage(out);
        break;
    }
    case 11: {
        // The same ctx goes to the parser and then to the builder, because the TLS 1.3 form starts
        // with a request context that has to reappear in the rebuilt bytes.
        DataBuffer ctx;
        Ref<TlsCertificates> c(TlsCertificates::parseCertificates(m.body(), m.bodyLen(), tls13, ctx, log));
        built = c && c->buildMessage(tls13, ctx, out);
        break;
    }
    case 12: {
        // The body does not say which key exchange it belongs to, so kx selects the layout: 8 and
        // 10 give the ECDHE form, 3 the DHE form.
        Ref<TlsServerKeyExchange> ske(
            TlsServerKeyExchange::parseServerKeyExchange(m.body(), m.bodyLen(), minor, kx, log));
        built = ske && ske->buildMessage(minor, out);
        break;
    }
    case 13: {
        Ref<TlsCertificateRequest> cr(
            TlsCertificateRequest::parseCertificateRequest(m.body(), m.bodyLen(), minor, "tls", log));
        built = cr && cr->buildMessage(minor, out);
        break;
    }
    case 14: {
        Ref<TlsHandshakeMessage> shd(TlsHandshakeMessage::createNewObject(14));
        // Nothing is parsed for type 14, ServerHelloDone, so the rule that its body is empty is
        // checked here.
        built = m.bodyLen() == 0 && shd->buildEmptyMessage(out);
        break;
    }
    case 15: {
        Ref<TlsCertificateVerify> cv(TlsCertificateVerify::parseCertificateVerify(m.body(), m.bodyLen(), minor, log));
        built = cv && cv->buildMessage(minor, out);
        break;
    }
    case 16: {
        const bool ecdhe = kx == 8 || kx == 10;
        Ref<TlsClientKeyExchange> cke(
            TlsClientKeyExchange::parseClientKeyExchange(m.body(), m.bodyLen(), minor, ecdhe, log));
        // The second argument selects how the key bytes are prefixed: 3 writes a one-byte length
        // for an ECDHE point, while 1 and 2 are for RSA and DHE. It must agree with the ecdhe flag
        // given to the parser, or the prefix comes back with the wrong width.
        built = cke && cke->buildCexMessage(minor, ecdhe ? 3 : (kx == 3 ? 2 : 1), out);
        break;
    }
    case 20: {
        Ref<TlsFinished> f(TlsFinished::createNewObject());
        // Verify data is opaque here: the body is stored and written back, and its value is not
        // checked against the handshake.
        built = f->setVerifyData(m.body(), m.bodyLen()) && f->buildFinishedMessage(out, log);
        break;
    }
    default: break;
    }
    // This has to be EXPECT and not ASSERT: the fatal macros of GoogleTest return without a value
    // and do not compile in a function that returns Bytes. After a failure the caller still
    // compares whatever was built.
    EXPECT_TRUE(built) << s.name << " type " << m.type() << "\n" << log.text();
    return toBytes(out);
}

} // namespace

TEST(TlsMessages, CapturedSessionsParseAndRebuild)
{
    // Counts messages by handshake type over all sessions. The check after the loop uses it to
    // prove that the captures really exercised each parser.
    int seen[32] = {0};
    for (const std::string &name : sessionNames()) {
        CapturedSession s = loadSession(name);
        // A capture that loaded badly or was cut short would otherwise pass, since the loop below
        // would have little or nothing to compare.
        ASSERT_GE(s.msgs.size(), 8u) << name;
        // Worked out once per session from the cipher suite and needed by the ServerKeyExchange
        // and ClientKeyExchange parsers.
        const int kx = keyExchangeOf(s.suiteId());
        for (const CapturedMessage &m : s.msgs) {
            // A new log for each message, so the text printed on a failure belongs to that message
            // alone.
            LogKeep log(true);
            // m.bytes includes the four-byte handshake header, which the builders write too.
            // Comparing hex strings makes a mismatch readable in the test output.
            EXPECT_EQ(vectors::toHex(reparse(s, m, kx, log)), vectors::toHex(m.bytes)) << name << " type " << m.type();
            if (m.type() >= 0 && m.type() < 32)
                seen[m.type()]++;
        }
    }
    // Every message kind of SSL 3.0 to TLS 1.3 that OpenSSL sends was among them.
    for (int t : {1, 2, 4, 8, 11, 12, 13, 14, 15, 16, 20})
        EXPECT_GT(seen[t], 0) << t;
}

TEST(TlsMessages, HelloFieldsFromCapturedSessions)
{
    CapturedSession s = loadSession("tls12_ecdhe_rsa_aes128gcm");
    LogKeep log;
    // The flag picks the sender: true for the client's messages, false for the server's.
    const CapturedMessage *chm = s.find(1, true);
    const CapturedMessage *shm = s.find(2, false);
    ASSERT_TRUE(chm && shm);
    Ref<TlsClientHello> ch(TlsClientHello::parseClientHello(chm->body(), chm->bodyLen(), log));
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->m_majorVersion, 3);
    EXPECT_EQ(ch->m_minorVersion, 3);
    // The random in the parsed hello must be the one recorded with the session.
    EXPECT_EQ(Bytes(ch->m_random.getData2(), ch->m_random.getData2() + 32), s.clientRandom);
    // 0xC02F is TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, the suite in the session's name; the
    // server's choice is checked against the same number below.
    EXPECT_TRUE(ch->offersCipherSuite(0xC02F));
    EXPECT_TRUE(ch->m_clientSentEmptyRenegotiationScsv);   // OpenSSL lists the SCSV
    EXPECT_TRUE(ch->m_clientSentSecp256r1 && ch->m_clientSentSecp384r1 && ch->m_clientSentSecp521r1);
    EXPECT_FALSE(ch->m_clientSentSecp256k1);
    EXPECT_TRUE(ch->m_clientSentSignatureAlgorithms);
    EXPECT_TRUE(ch->m_clientSentExtendedMasterSecret);
    // The third argument says whether TLS 1.3 is allowed. It is false for the TLS 1.2 sessions and
    // true for the TLS 1.3 session further down.
    Ref<TlsServerHello> sh(TlsServerHello::parseServerHello(shm->body(), shm->bodyLen(), false, log));
    ASSERT_TRUE(sh);
    EXPECT_EQ(sh->cipherSuiteId(), 0xC02Fu);
    EXPECT_TRUE(sh->m_extendedMasterSecret);
    EXPECT_TRUE(sh->m_renegotiationInfo);
    EXPECT_FALSE(sh->m_helloRetryRequest);

    // The server configured without extended master secret does not echo it.
    CapturedSession n = loadSession("tls12_RSA_PMS_noems_aes128sha256");
    const CapturedMessage *nsh = n.find(2, false);
    Ref<TlsServerHello> sh2(TlsServerHello::parseServerHello(nsh->body(), nsh->bodyLen(), false, log));
    ASSERT_TRUE(sh2);
    EXPECT_FALSE(sh2->m_extendedMasterSecret);

    // TLS 1.3: supported_versions gives 3.4 over the legacy 3.3.
    CapturedSession t = loadSession("tls13_clientauth");
    const CapturedMessage *tsh = t.find(2, false);
    Ref<TlsServerHello> sh3(TlsServerHello::parseServerHello(tsh->body(), tsh->bodyLen(), true, log));
    ASSERT_TRUE(sh3);
    EXPECT_EQ(sh3->m_minorVersion, 4);
    // The version field of the hello itself is kept apart from the negotiated one, so both can be
    // read after parsing.
    EXPECT_EQ(sh3->m_legacyMinor, 3);
}

TEST(TlsMessages, CertificatesAndRequestFromCapturedSessions)
{
    CapturedSession s = loadSession("tls12_clientauth_ecdhe_rsa_aes256gcm");
    LogKeep log(true);
    // With client authentication both sides send a Certificate message, so the sender flag
    // matters: false takes the server's list.
    const CapturedMessage *cm = s.find(11, false);
    DataBuffer ctx;
    Ref<TlsCertificates> certs(TlsCertificates::parseCertificates(cm->body(), cm->bodyLen(), false, ctx, log));
    ASSERT_TRUE(certs);
    ASSERT_EQ(certs->getNumCertificates(), 2);
    XString cn;
    ASSERT_TRUE(certs->getCertificate(0, log)->get_SubjectCN(cn, log));
    EXPECT_STREQ(cn.getUtf8(), "rsa.test");
    // Two certificates have indexes 0 and 1, so 2 is the first index past the end. The lookup
    // answers null and logs, and callers must test for null.
    EXPECT_EQ(certs->getCertificate(2, log), nullptr);
    EXPECT_TRUE(log.mentions("Certificate not available in TlsCertificates object."));
    // These lines were written by the parse and the lookups above, since logCerts has not run yet.
    EXPECT_TRUE(log.mentions("certDN=") && log.mentions("validTo=") && log.mentions("selfIssued="));
    // Emptied so that the lines expected next can only come from logCerts.
    log.lines.clear();
    certs->logCerts(log);
    EXPECT_TRUE(log.mentions("CN=rsa.test") && log.mentions("IssuerCN=Velmora Test Intermediate") &&
                log.mentions("SubjectKeyIdentifier=") && log.mentions("AuthorityKeyIdentifier="));

    const CapturedMessage *crm = s.find(13, false);
    ASSERT_TRUE(crm);
    // The request gets its own log, because the JSON read below must describe this parse and not
    // the certificate calls before it.
    LogKeep crLog(true);
    Ref<TlsCertificateRequest> cr(
        TlsCertificateRequest::parseCertificateRequest(crm->body(), crm->bodyLen(), 3, "tls", crLog));
    ASSERT_TRUE(cr);
    // Only a lower bound is checked here and for the signature pairs, as the full lists are
    // whatever the captured server offered.
    EXPECT_GE(cr->m_numCertTypes, 2);
    EXPECT_EQ(cr->m_certTypes[0], 1);   // rsa_sign
    EXPECT_GT(cr->m_numSigAndHash, 5);
    // s_server -CAfile ca.pem names the root as acceptable.
    ASSERT_EQ(cr->m_caNames.numStrings(), 1);
    StringBuffer dn;
    cr->m_caNames.getStringUtf8(0, dn);
    // A substring test, so further attributes in the distinguished name do not matter.
    EXPECT_NE(std::string(dn.getString()).find("Velmora Test Root"), std::string::npos) << dn.getString();
    StringBuffer json;
    // The parser also reports the request as JSON, with the numeric codes turned into names: type
    // 1 appears as "RSA Sign" and the pair 4,1 as "rsa,sha256".
    crLog.emitLastJsonData(json);
    std::string j = json.getString();
    EXPECT_NE(j.find("allowedCertTypes"), std::string::npos) << j;
    EXPECT_NE(j.find("RSA Sign"), std::string::npos) << j;
    EXPECT_NE(j.find("rsa,sha256"), std::string::npos) << j;
    EXPECT_NE(j.find("acceptableCertAuthDNs"), std::string::npos) << j;
    EXPECT_TRUE(crLog.mentions("CertificateRequest message is OK."));
}

namespace {

// Joins byte pieces into one message body. A braced piece such as {65} is a single byte of value
// 65, because vector prefers its initializer-list constructor; a run of equal bytes needs the form
// Bytes(20, 0).
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Big-endian length fields as TLS writes them: u24(1000) gives 0, 3, 232 and u16(23) gives 0, 23.
// Higher bits are dropped, so n has to fit the field.
Bytes u24(size_t n) { return {(unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n}; }
Bytes u16(size_t n) { return {(unsigned char)(n >> 8), (unsigned char)n}; }

} // namespace

TEST(TlsMessages, CertificateListEdges)
{
    Bytes root = readFile(dataDir() + "pki/expired_inter.der");
    Bytes leaf = readFile(dataDir() + "pki/expired_leaf.der");
    ASSERT_FALSE(root.empty());
    struct Case {
        // Bodies come without the four-byte header. In the older form, a total of 5 with 4 bytes
        // behind it is an incorrect length. A total of 2 matches but cannot hold a three-byte
        // certificate length, which is error (1); two stray bytes after a whole certificate end
        // the same way. A certificate length one larger than the data gives error (2).
        Bytes body;
        // The TLS 1.3 form puts a context before the list and extensions after each certificate.
        // {5, 0, 0, 0} claims a five-byte context with three bytes left. A leaf with no extension
        // length gives error (3), and an extension length of 9 with nothing behind it gives error
        // (4). {2, 7, 7} is a valid two-byte context.
        bool tls13;
        const char *error;   // null: accepted
        // Certificates kept after parsing, which can be fewer than were sent; it is not looked at
        // when an error is expected.
        int count;
    } cases[] = {
        {{0, 0}, false, "Zero-length Certificate message", 0},
        {{0, 0, 0}, false, nullptr, 0},                                   // empty list is queued
        {{0, 0, 5, 0, 0, 0, 0}, false, "Total certificate message length is incorrect.", 0},
        {{0, 0, 2, 0, 0}, false, "Certificate message too short (1)", 0},
        {cat({u24(leaf.size() + 3), u24(leaf.size() + 1), leaf}), false, "Certificate message too short (2)", 0},
        {cat({u24(leaf.size() + 5), u24(leaf.size()), leaf, {0, 0}}), false, "Certificate message too short (1)", 0},
        // An expired leaf stays; an expired certificate after it is dropped.
        {cat({u24(leaf.size() + root.size() + 6), u24(leaf.size()), leaf, u24(root.size()), root}), false, nullptr, 1},
        {{0, 0, 0}, true, "Zero-length Certificate message", 0},
        {{5, 0, 0, 0}, true, "Invalid Certificate handshake message.", 0},
        {cat({{0}, u24(leaf.size() + 3), u24(leaf.size()), leaf}), true, "Certificate message too short (3)", 0},
        {cat({{0}, u24(leaf.size() + 5), u24(leaf.size()), leaf, {0, 9}}), true, "Certificate message too short (4)", 0},
        {cat({{2, 7, 7}, u24(leaf.size() + 5), u24(leaf.size()), leaf, {0, 0}}), true, nullptr, 1},
    };
    for (const Case &c : cases) {
        LogKeep log;
        DataBuffer ctx;
        Ref<TlsCertificates> certs(
            TlsCertificates::parseCertificates(c.body.data(), (unsigned)c.body.size(), c.tls13, ctx, log));
        if (c.error) {
            EXPECT_FALSE(certs) << c.error;
            EXPECT_TRUE(log.mentions(c.error)) << c.error << "\n" << log.text();
        } else {
            ASSERT_TRUE(certs) << log.text();
            EXPECT_EQ(certs->getNumCertificates(), c.count);
        }
        // An empty list is accepted, but it must leave a warning in the log.
        if (!c.error && c.count == 0) {
            EXPECT_TRUE(log.mentions("Warning, no certificates were received!"));
        }
        // Selects the case with the dropped second certificate. The TLS 1.3 case also ends with
        // one certificate, but it sent only the leaf, so nothing was dropped there.
        if (!c.error && c.count == 1 && !c.tls13) {
            EXPECT_TRUE(log.mentions("This root or intermediate root certificate is expired..."));
        }
    }
}

TEST(TlsMessages, CertificateOrderAndBuild)
{
    CapturedSession s = loadSession("tls12_clientauth_ecdhe_rsa_aes256gcm");
    const CapturedMessage *cm = s.find(11, false);   // rsa.test, intermediate
    LogKeep log;
    DataBuffer ctx;
    Ref<TlsCertificates> certs(TlsCertificates::parseCertificates(cm->body(), cm->bodyLen(), false, ctx, log));
    ASSERT_TRUE(certs);
    // Reverse the list: intermediate first.
    certs->m_certs.swap(0, 1);
    // Sorting works in place on m_certs and follows issuer links, as the two arrangements in this
    // test show.
    certs->sortCertificates(log);
    XString cn;
    certs->getCertificate(0, log)->get_SubjectCN(cn, log);
    // The intermediate's issuer (the root) is not in the list, so it stays first; the leaf
    // follows.
    EXPECT_STREQ(cn.getUtf8(), "Velmora Test Intermediate");
    // Leaf, root, intermediate: the intermediate moves up behind the leaf it issued.
    certs->m_certs.swap(0, 1);
    Bytes root = readFile(dataDir() + "pki/ca.der");
    VelmoraX509Holder *rootHolder = VelmoraX509Holder::createFromDer(root.data(), (unsigned)root.size(), log);
    ASSERT_TRUE(rootHolder);
    // The list now holds the leaf at 0, the root at 1 and the intermediate at 2. The holder
    // belongs to the list from here until it is taken out again below.
    ASSERT_TRUE(certs->m_certs.insertAt(1, rootHolder));
    certs->sortCertificates(log);
    const char *order[3] = {"rsa.test", "Velmora Test Intermediate", "Velmora Test Root"};
    for (int i = 0; i < 3; ++i) {
        XString name;
        certs->getCertificate(i, log)->get_SubjectCN(name, log);
        EXPECT_STREQ(name.getUtf8(), order[i]) << i;
    }
    // removeAt hands the object back to the caller, who must delete it; the cast restores the type
    // that was inserted. Without the root the list is again leaf and intermediate, which the byte
    // comparison below depends on.
    delete static_cast<VelmoraX509Holder *>(certs->m_certs.removeAt(2));
    // Built from a chain: the SSL 3.0 to TLS 1.2 form equals what OpenSSL sent; the TLS 1.3
    // form needs a received request.
    DataBuffer out;
    ASSERT_TRUE(TlsCertificates::buildCertificatesMessage(&certs->m_certs, out, log));
    EXPECT_EQ(vectors::toHex(toBytes(out)), vectors::toHex(cm->bytes));
    DataBuffer out13;
    // A null context means that no CertificateRequest was received, and the builder refuses. An
    // empty buffer, as passed below, means a request with an empty context and is enough.
    EXPECT_FALSE(TlsCertificates::buildCertificatesMessage13(&certs->m_certs, nullptr, out13, log));
    EXPECT_TRUE(log.mentions("Did not previously receive a CertificateRequest handshake message."));
    DataBuffer reqCtx;
    ASSERT_TRUE(TlsCertificates::buildCertificatesMessage13(&certs->m_certs, &reqCtx, out13, log));
    LogKeep log2;
    DataBuffer ctx2;
    // The parser takes a body, so the four header bytes (type and three-byte length) are skipped.
    Ref<TlsCertificates> again(
        TlsCertificates::parseCertificates(out13.getData2() + 4, out13.getSize() - 4, true, ctx2, log2));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getNumCertificates(), 2);
    // A client without a certificate sends an empty list.
    DataBuffer none;
    ASSERT_TRUE(TlsCertificates::buildCertificatesMessage(nullptr, none, log));
    // Type 0b, body length 3, then a certificate list length of zero.
    EXPECT_EQ(vectors::toHex(toBytes(none)), "0b000003000000");
}

TEST(TlsMessages, ServerKeyExchangeEdges)
{
    // 65 is the size of an uncompressed P-256 point: the marker byte 4 and two coordinates of 32
    // bytes. The rest is filler, as these cases test the layout and not the cryptography.
    Bytes point(65, 4);
    Bytes sig(8, 0x5A);
    // Curve type 3 (named curve), curve 23 (secp256r1), the point length and the point: 69 bytes
    // in all.
    Bytes ecParams = cat({{3}, u16(23), {65}, point});
    // Prime, generator and public value, each behind a two-byte length: 5 + 3 + 4 = 12 bytes.
    Bytes dhParams = cat({u16(3), {1, 2, 3}, u16(1), {2}, u16(2), {9, 9}});
    struct Case {
        // The pair {4, 1} before the signature length is present only with minor 3. Curve 22 is
        // refused by number, while curve 29 passes that check and fails because its point claims
        // 66 bytes and 65 follow. A generator length of 5 with one byte left is too short, and so
        // is a lone {4} where the pair needs two bytes. One byte after the signature makes the
        // signature length wrong.
        Bytes body;
        int minor;
        // With kx 1 even a well-formed ECDHE body is refused, since that key exchange expects no
        // such message.
        int kx;
        const char *error;
    } cases[] = {
        {{3, 0}, 3, 8, "Invalid ServerKeyExchange message"},
        {cat({ecParams, {4, 1}, u16(8), sig}), 3, 1, "Unexpected ServerKeyExchange message."},
        {cat({ecParams, {4, 1}, u16(8), sig}), 3, 8, nullptr},
        {cat({ecParams, u16(8), sig}), 1, 10, nullptr},
        {cat({{1}, u16(23), {65}, point, {4, 1}, u16(8), sig}), 3, 8, "Unsupported curve type."},
        {cat({{3}, u16(22), {65}, point, {4, 1}, u16(8), sig}), 3, 8, "Unsupported named curve."},
        {cat({{3}, u16(29), {66}, point}), 3, 8, "ServerKeyExchange message too short"},
        {cat({ecParams, {4, 1}, u16(8), sig, {0}}), 3, 8, "Invalid ECDHE signature length."},
        {cat({dhParams, {4, 1}, u16(8), sig}), 3, 3, nullptr},
        {cat({dhParams, u16(8), sig}), 2, 3, nullptr},
        {cat({dhParams, {4, 1}, u16(8), sig, {0}}), 3, 3, "Invalid signature length."},
        {cat({u16(3), {1, 2, 3}, u16(5), {2}}), 3, 3, "ServerKeyExchange message too short"},
        {cat({dhParams, {4}}), 3, 3, "ServerKeyExchange message too short"},
    };
    for (const Case &c : cases) {
        LogKeep log;
        Ref<TlsServerKeyExchange> ske(
            TlsServerKeyExchange::parseServerKeyExchange(c.body.data(), (unsigned)c.body.size(), c.minor, c.kx, log));
        if (c.error) {
            EXPECT_FALSE(ske) << c.error;
            EXPECT_TRUE(log.mentions(c.error)) << c.error << "\n" << log.text();
            continue;
        }
        ASSERT_TRUE(ske) << log.text();
        EXPECT_EQ(toBytes(ske->m_signature), sig);
        if (c.kx >= 8) {
            EXPECT_TRUE(ske->m_isEcdhe);
            EXPECT_EQ(ske->m_ecPointLen, 65u);
            // The signed parameters must be the received bytes exactly, without the algorithm pair
            // or the signature, because the peer's signature is computed over them.
            EXPECT_EQ(toBytes(ske->m_signedParams), ecParams);
        } else {
            EXPECT_EQ(toBytes(ske->m_dhP), Bytes({1, 2, 3}));
            EXPECT_EQ(toBytes(ske->m_dhYs), Bytes({9, 9}));
            EXPECT_EQ(toBytes(ske->m_signedParams), dhParams);
        }
        // Earlier versions have no algorithm pair in the message, so there is no hash code to
        // compare.
        if (c.minor == 3) {
            EXPECT_EQ(ske->m_hashAlg, 4);
        }
        DataBuffer out;
        ASSERT_TRUE(ske->buildMessage(c.minor, out));
        // Rebuilding must give the input back once the four header bytes are skipped.
        EXPECT_EQ(Bytes(out.getData2() + 4, out.getData2() + out.getSize()), c.body);
    }
}

TEST(TlsMessages, CertificateRequestEdges)
{
    Bytes dn = {0x30, 0x0f, 0x31, 0x0d, 0x30, 0x0b, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0c, 0x04, 'T', 'e', 's', 't'};
    // Four pairs, hash code first and signature code second: 4,1 then 5,3 then 2,2 then 8,8.
    Bytes sigs = {4, 1, 5, 3, 2, 2, 8, 8};
    struct Case {
        // {9, 1, 2} claims nine types and has two. {1, 1, 0} has one byte of the two-byte
        // signature list length, and {1, 1, 0, 4, 4} claims four list bytes and has one. At minor
        // 1 the names follow the types directly: a name list of 1 cannot hold a name length, and a
        // name of 9 overruns a list of 4. {0x04, 0} fits but is not a SEQUENCE, so it fails as
        // DER.
        Bytes body;
        // Minor 4 has another layout, a context and then extensions: {4, 1, 2} claims a four-byte
        // context with two bytes left, and the last case claims three extension bytes with two
        // left.
        int minor;
        const char *error;
        // Number expected after "tooShortLoc=" in the log, which tells apart the places that share
        // one error text. It is compared only when above zero, so 0 and -1 skip the check.
        int loc;
    } cases[] = {
        {{1, 1}, 3, "Invalid CertificateRequest message", 0},
        {cat({{5, 1, 2, 64, 3, 4}, u16(sigs.size()), sigs, u16(dn.size() + 2), u16(dn.size()), dn}), 3, nullptr, 0},
        {cat({{2, 1, 64}, u16(0)}), 1, nullptr, 0},
        {{9, 1, 2}, 3, "CertificateRequest message too short", 1},
        {{1, 1, 0}, 3, "CertificateRequest message too short", 22},
        {{1, 1, 0, 4, 4}, 3, "CertificateRequest message too short", 23},
        {cat({{1, 1}, u16(2), {4, 1}, {0}}), 3, "CertificateRequest message too short", 2},
        {cat({{1, 1}, u16(5)}), 1, "CertificateRequest message too short", -1},
        {cat({{1, 1}, u16(1), {0}}), 1, "CertificateRequest message too short", 3},
        {cat({{1, 1}, u16(4), u16(9), {0x30, 0}}), 1, "CertificateRequest message too short", 4},
        {cat({{1, 1}, u16(4), u16(2), {0x04, 0}}), 1, "Invalid DistinguishedName DER", 0},
        {cat({{3, 1, 2, 3}, u16(0)}), 4, nullptr, 0},   // TLS 1.3: context 3 bytes, no extensions
        {{4, 1, 2}, 4, "CertificateRequest message too short", 111},
        {cat({{0}, u16(3), {0, 13}}), 4, "CertificateRequest message too short", 112},
    };
    for (const Case &c : cases) {
        LogKeep log;
        Ref<TlsCertificateRequest> cr(TlsCertificateRequest::parseCertificateRequest(
            c.body.data(), (unsigned)c.body.size(), c.minor, "tls", log));
        if (c.error) {
            EXPECT_FALSE(cr) << c.error;
            EXPECT_TRUE(log.mentions(c.error)) << c.error << "\n" << log.text();
            if (c.loc > 0) {
                EXPECT_TRUE(log.mentions("tooShortLoc=" + std::to_string(c.loc))) << log.text();
            }
            continue;
        }
        ASSERT_TRUE(cr) << log.text();
    }
    // Five certificate types: the first four are kept.
    LogKeep log;
    // Uses the second table entry by index, so that entry has to stay in its place when cases are
    // added.
    Bytes five = cases[1].body;
    Ref<TlsCertificateRequest> cr(TlsCertificateRequest::parseCertificateRequest(five.data(), (unsigned)five.size(), 3,
                                                                                 "tls", log));
    ASSERT_TRUE(cr);
    EXPECT_EQ(cr->m_numCertTypes, 4);
    // The types sent were 1, 2, 64, 3, 4, so index 3 holds 3 and the last type is lost.
    EXPECT_EQ(cr->m_certTypes[3], 3);
    // Also shows that the parser steps over all five types and not just the four it keeps;
    // otherwise the signature list length would be read from the wrong place.
    EXPECT_EQ(cr->m_numSigAndHash, 4);
    EXPECT_EQ(cr->m_hashAlgs[1], 5);
    EXPECT_EQ(cr->m_sigAlgs[1], 3);
    StringBuffer name;
    cr->m_caNames.getStringUtf8(0, name);
    EXPECT_STREQ(name.getString(), "CN=Test");
    // More than 32 signature pairs: the first 32 are kept.
    Bytes many;
    for (int i = 0; i < 40; ++i) {
        many.push_back((unsigned char)(i % 7));
        many.push_back(1);
    }
    // The empty name list comes after all 40 pairs. A parser that stopped reading at pair 32 would
    // take that pair, 4 and 1, for a name list length of 1025 and fail, so the surplus pairs have
    // to be skipped.
    Bytes body = cat({{1, 1}, u16(many.size()), many, u16(0)});
    Ref<TlsCertificateRequest> cr2(TlsCertificateRequest::parseCertificateRequest(body.data(), (unsigned)body.size(), 3,
                                                                                  "tls", log));
    ASSERT_TRUE(cr2);
    EXPECT_EQ(cr2->m_numSigAndHash, 32);
}

TEST(TlsMessages, HelloEdges)
{
    Bytes random(32, 0x11);
    struct Case {
        // Each body stops or lies at a later field: 22 bytes cannot hold version and random, then
        // the session id length is missing, then an id of 4 has one byte, then the compression
        // byte is missing. An extension block needs at least four bytes for a type and a length,
        // so 2 is too short. In the renegotiation case the inner length is 5 with one byte behind
        // it.
        Bytes body;
        const char *error;
    } sh[] = {
        {{}, "Zero-length ServerHello"},
        {cat({{3, 3}, Bytes(20, 0)}), "ServerHello too short (1)."},
        {cat({{3, 3}, random}), "ServerHello too short (2)."},
        {cat({{3, 3}, random, {4, 1}}), "ServerHello too short (3)."},
        {cat({{3, 3}, random, {0}, {0xC0, 0x2F}}), "ServerHello too short (4)."},
        {cat({{3, 3}, random, {0}, {0xC0, 0x2F, 0}, {0}}), "ServerHello too long."},
        {cat({{3, 3}, random, {0}, {0xC0, 0x2F, 0}, u16(9), {0, 23, 0, 0}}), "ServerHello extensions length too long."},
        {cat({{3, 3}, random, {0}, {0xC0, 0x2F, 0}, u16(2), {0, 23}}), "ServerHello extensions length too short."},
        {cat({{3, 3}, random, {0}, {0xC0, 0x2F, 0}, u16(4), {0, 23, 0, 1}}),
         "Specific ServerHello extension length too long."},
        {cat({{3, 3}, random, {0}, {0xC0, 0x2F, 0}, u16(6), {0xFF, 1, 0, 2, 5, 0}}), "Error in renegotiate extension data."},
        {cat({{3, 3}, random, {0}, {0xC0, 0x2F, 0}, u16(4), {0, 23, 0, 0}, {1}}), "ServerHello too long."},
    };
    for (const Case &c : sh) {
        LogKeep log;
        Ref<TlsServerHello> m(TlsServerHello::parseServerHello(c.body.data(), (unsigned)c.body.size(), true, log));
        // The one entry where the message is still accepted. std::string compares the text, where
        // == on two char pointers would compare addresses.
        if (std::string(c.error) == "Error in renegotiate extension data.")
            EXPECT_TRUE(m);   // logged, not fatal
        else
            EXPECT_FALSE(m) << c.error;
        EXPECT_TRUE(log.mentions(c.error)) << c.error << "\n" << log.text();
    }
    // The HelloRetryRequest random marks the message only when TLS 1.3 is allowed.
    Bytes hrr = cat({{3, 3}, Bytes(TlsServerHello::kHelloRetryRandom, TlsServerHello::kHelloRetryRandom + 32), {0},
                     {0x13, 0x01, 0}, u16(6), {0, 43, 0, 2, 3, 4}});
    LogKeep log;
    Ref<TlsServerHello> m1(TlsServerHello::parseServerHello(hrr.data(), (unsigned)hrr.size(), true, log));
    Ref<TlsServerHello> m2(TlsServerHello::parseServerHello(hrr.data(), (unsigned)hrr.size(), false, log));
    ASSERT_TRUE(m1 && m2);
    EXPECT_TRUE(m1->m_helloRetryRequest);
    EXPECT_FALSE(m2->m_helloRetryRequest);
    // Without TLS 1.3 allowed, the supported_versions extension with 3, 4 does not raise the
    // version, and the 3, 3 of the hello stands.
    EXPECT_EQ(m2->m_minorVersion, 3);

    struct ChCase {
        // The same walk for the client: a session id of 3 with one byte, half a suite list length,
        // 4 suite bytes announced with 2 present. Error (6) covers both a missing compression
        // length and one that claims 2 methods with one present.
        Bytes body;
        const char *error;
    } ch[] = {
        {{}, "Zero-length ClientHello"},
        {cat({{3, 3}, Bytes(31, 0)}), "ClientHello too short (1)."},
        {cat({{3, 3}, random}), "ClientHello too short (2)."},
        {cat({{3, 3}, random, {3, 1}}), "ClientHello too short (3)."},
        {cat({{3, 3}, random, {0}, {0}}), "ClientHello too short (4)."},
        {cat({{3, 3}, random, {0}, u16(4), {0, 0x2F}}), "ClientHello too short (5)."},
        {cat({{3, 3}, random, {0}, u16(2), {0, 0x2F}}), "ClientHello too short (6)."},
        {cat({{3, 3}, random, {0}, u16(2), {0, 0x2F}, {2, 0}}), "ClientHello too short (6)."},
        {cat({{3, 3}, random, {0}, u16(2), {0, 0x2F}, {1, 0}, u16(9), {0, 5, 0, 0}}),
         "ClientHello extensions length too long."},
        {cat({{3, 3}, random, {0}, u16(2), {0, 0x2F}, {1, 0}, u16(3), {0, 5, 0}}),
         "ClientHello extensions length too short."},
        {cat({{3, 3}, random, {0}, u16(2), {0, 0x2F}, {1, 0}, u16(4), {0, 5, 0, 3}}),
         "Specific ClientHello extension length too long."},
    };
    for (const ChCase &c : ch) {
        LogKeep l;
        Ref<TlsClientHello> m(TlsClientHello::parseClientHello(c.body.data(), (unsigned)c.body.size(), l));
        EXPECT_FALSE(m) << c.error;
        EXPECT_TRUE(l.mentions(c.error)) << c.error << "\n" << l.text();
    }
    // supported_groups: a list of secp256k1 only, renegotiation_info with its bytes.
    Bytes exts = cat({{0, 10, 0, 4, 0, 2, 0, 22}, {0xFF, 1, 0, 3, 2, 0xAB, 0xCD}, {0, 5, 0, 0}});
    // Version 3.1, an empty session id, suites 0x002F and 0x00FF (the renegotiation SCSV), null
    // compression, and extensions of 8 + 7 + 4 = 19 bytes. The object built from fields below has
    // to produce the same bytes.
    Bytes body = cat({{3, 1}, random, {0}, u16(4), {0, 0x2F, 0, 0xFF}, {1, 0}, u16(exts.size()), exts});
    LogKeep l;
    Ref<TlsClientHello> m(TlsClientHello::parseClientHello(body.data(), (unsigned)body.size(), l));
    ASSERT_TRUE(m) << l.text();
    EXPECT_TRUE(m->m_clientSentSecp256k1);
    EXPECT_FALSE(m->m_clientSentSecp256r1);
    EXPECT_TRUE(m->m_clientSentRenegotiationInfo && m->m_clientSentStatusRequest && m->m_clientSentEmptyRenegotiationScsv);
    // The leading 2 is the inner length of the extension and is not part of the stored value.
    EXPECT_EQ(toBytes(m->m_renegotiatedConnection), Bytes({0xAB, 0xCD}));
    EXPECT_TRUE(l.mentions("Client sent TLS_EMPTY_RENEGOTIATION_INFO_SCSV"));
    // Built from fields and extensions added one by one.
    Ref<TlsClientHello> built(TlsClientHello::createNewObject());
    // Major version and session id are left as created; the final comparison relies on these
    // defaults being 3 and empty.
    built->m_minorVersion = 1;
    built->m_random.append(random.data(), 32);
    built->m_cipherSuites.append(Bytes({0, 0x2F, 0, 0xFF}).data(), 4);
    built->m_compressionMethods.appendChar(0);
    ASSERT_TRUE(built->addExtension(10, Bytes({0, 2, 0, 22}).data(), 4));
    // The caller passes only the extension data, inner length included. The type and outer length
    // are written for it, and the order of the calls is the order on the wire.
    ASSERT_TRUE(built->addExtension(0xFF01, Bytes({2, 0xAB, 0xCD}).data(), 3));
    // A null pointer with length 0 adds an extension without data, written as 0, 5, 0, 0.
    ASSERT_TRUE(built->addExtension(5, nullptr, 0));
    DataBuffer out;
    ASSERT_TRUE(built->buildClientHelloMessage(out));
    EXPECT_EQ(Bytes(out.getData2() + 4, out.getData2() + out.getSize()), body);
}

TEST(TlsMessages, SmallMessages)
{
    LogKeep log;
    // ClientKeyExchange: SSL 3.0 keeps the whole body; the length prefix is skipped otherwise.
    Bytes body = {0, 4, 1, 2, 3, 4};
    Ref<TlsClientKeyExchange> ssl3(TlsClientKeyExchange::parseClientKeyExchange(body.data(), 6, 0, false, log));
    Ref<TlsClientKeyExchange> tls(TlsClientKeyExchange::parseClientKeyExchange(body.data(), 6, 1, false, log));
    // For ECDHE the prefix is one byte, so five bytes remain of the six.
    Ref<TlsClientKeyExchange> ec(TlsClientKeyExchange::parseClientKeyExchange(body.data(), 6, 3, true, log));
    ASSERT_TRUE(ssl3 && tls && ec);
    EXPECT_EQ(ssl3->m_exchangeKeys.getSize(), 6u);
    EXPECT_EQ(toBytes(tls->m_exchangeKeys), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(toBytes(ec->m_exchangeKeys), Bytes({4, 1, 2, 3, 4}));
    // One byte cannot hold the two-byte length, and this is logged with the zero-length text.
    EXPECT_FALSE(TlsClientKeyExchange::parseClientKeyExchange(body.data(), 1, 3, false, log));
    EXPECT_TRUE(log.mentions("Zero-length ClientKeyExchange message"));
    DataBuffer out;
    // Minor 0 with mode 1 writes the four key bytes bare. Further down, mode 3 puts the one-byte
    // length 04 before them and mode 2 the two-byte length 0004, so the body grows to 5 and 6
    // bytes.
    ASSERT_TRUE(tls->buildCexMessage(0, 1, out));
    EXPECT_EQ(vectors::toHex(toBytes(out)), "1000000401020304");
    out.clear();
    ASSERT_TRUE(tls->buildCexMessage(3, 3, out));
    EXPECT_EQ(vectors::toHex(toBytes(out)), "100000050401020304");
    out.clear();
    ASSERT_TRUE(tls->buildCexMessage(3, 2, out));
    EXPECT_EQ(vectors::toHex(toBytes(out)), "10000006000401020304");

    // CertificateVerify.
    Bytes cv12 = {4, 1, 0, 2, 0xAA, 0xBB};
    Ref<TlsCertificateVerify> cv(TlsCertificateVerify::parseCertificateVerify(cv12.data(), 6, 3, log));
    ASSERT_TRUE(cv);
    EXPECT_EQ(cv->m_hashAlg, 4);
    // With 5 bytes the signature is one short of its length of 2; with 3 bytes the length field
    // itself is incomplete.
    EXPECT_FALSE(TlsCertificateVerify::parseCertificateVerify(cv12.data(), 5, 3, log));
    EXPECT_TRUE(log.mentions("Invalid certificate verify signature length."));
    EXPECT_FALSE(TlsCertificateVerify::parseCertificateVerify(cv12.data(), 3, 3, log));
    EXPECT_TRUE(log.mentions("Certificate verify message too short (a)"));
    // Minor 1 has no algorithm pair, so 4, 1 is read as the length 1025, which does not match the
    // four bytes after it.
    EXPECT_FALSE(TlsCertificateVerify::parseCertificateVerify(cv12.data(), 6, 1, log));
    EXPECT_TRUE(log.mentions("Invalid signature length -- does not match message length + 2."));
    EXPECT_FALSE(TlsCertificateVerify::parseCertificateVerify(cv12.data(), 0, 1, log));
    EXPECT_TRUE(log.mentions("Zero-length CertificateVerify message"));

    // CertificateStatus.
    Bytes st = {1, 0, 0, 0};
    EXPECT_TRUE(tlsCheckCertificateStatus(st.data(), 4, log));
    EXPECT_FALSE(tlsCheckCertificateStatus(st.data(), 2, log));
    EXPECT_TRUE(log.mentions("Invalid CertificateStatus message"));
    st[0] = 2;
    EXPECT_FALSE(tlsCheckCertificateStatus(st.data(), 4, log));
    EXPECT_TRUE(log.mentions("Unrecognized CerticateStatusType"));

    // Finished and the plain messages.
    Ref<TlsFinished> f(TlsFinished::createNewObject());
    Bytes v(65, 7);
    // Both an oversized and an empty value are refused; 12 bytes, the size in TLS 1.2, are
    // accepted and appear as length 0c below.
    EXPECT_FALSE(f->setVerifyData(v.data(), 65));
    EXPECT_FALSE(f->setVerifyData(v.data(), 0));
    ASSERT_TRUE(f->setVerifyData(v.data(), 12));
    out.clear();
    ASSERT_TRUE(f->buildFinishedMessage(out, log));
    EXPECT_EQ(vectors::toHex(toBytes(out)), "1400000c070707070707070707070707");
    // Type 0 is HelloRequest, a message made of the header alone, so all four bytes are zero.
    Ref<TlsHandshakeMessage> hr(TlsHandshakeMessage::createNewObject(0));
    out.clear();
    ASSERT_TRUE(hr->buildEmptyMessage(out));
    EXPECT_EQ(vectors::toHex(toBytes(out)), "00000000");

    // NewSessionTicket, both forms.
    Bytes t12 = {0, 0, 0x1C, 0x20, 0, 3, 9, 8, 7};
    Ref<TlsNewSessionTicket> nst(TlsNewSessionTicket::parseNewSessionTicket(t12.data(), 9, 3, log));
    ASSERT_TRUE(nst);
    EXPECT_EQ(nst->m_lifetime, 7200u);
    // One byte less leaves the ticket shorter than its length.
    EXPECT_FALSE(TlsNewSessionTicket::parseNewSessionTicket(t12.data(), 8, 3, log));
    // Read as TLS 1.3, the bytes after the lifetime are a four-byte age value (0, 3, 9, 8) and a
    // nonce length of 7 with nothing behind it, so the older form is refused.
    EXPECT_FALSE(TlsNewSessionTicket::parseNewSessionTicket(t12.data(), 9, 4, log));
}
