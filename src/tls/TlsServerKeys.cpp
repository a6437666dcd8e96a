// The server's ServerHello and first flight, its signed DHE (group 14) and ECDHE key
// exchanges, and the client's key exchange: RSA key transport recovered in constant time
// (RFC 5246 section 7.4.7.1), DHE and ECDHE agreement, then the master secret.
#include <cstring>
#include <ctime>
#include <new>

#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "pki/ClsCertChain.h"
#include "pubkey/EccKey.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VelmoraDh.h"
#include "tls/TlsHandshakeSignatures.h"
#include "tls/TlsProtocol.h"

namespace velmora {

namespace {

const unsigned int kExtRenegotiationInfo = 0xFF01;
const unsigned int kExtEcPointFormats = 0x000B;
const unsigned int kExtExtendedMasterSecret = 23;

// The length of the transcript's leading messages up to and including the first message of
// the given type (the whole transcript when there is none).
unsigned int transcriptThrough(const DataBuffer &t, int type)
{
    const unsigned char *p = t.getData2();
    const unsigned int n = t.getSize();
    unsigned int at = 0;
    // The offset never passes n, so n - at cannot wrap. Fewer than 4 bytes left cannot hold a
    // handshake header (type byte and 3-byte length), which ends the walk.
    while (n - at >= 4) {
        const int msgType = p[at];
        // The length is 24 bits, high byte first: 00 01 02 gives 258, so that message takes 4 +
        // 258 = 262 bytes with its header.
        const unsigned int len = ((unsigned int)p[at + 1] << 16) | ((unsigned int)p[at + 2] << 8) | p[at + 3];
        // A message cut short ends the walk, and the caller then gets n, as when the type is not
        // found. Comparing with the bytes left avoids a sum that could overflow.
        if (len > n - at - 4)
            break;
        at += 4 + len;
        if (msgType == type)
            return at;
    }
    return n;
}

} // namespace

// Fills m_serverHello and m_suite but writes no bytes; compileToServerHelloDone serializes the
// result. On a false return, alert holds the alert to send: internal error unless a failed
// negotiation step has replaced it with handshake failure.
bool TlsProtocol::buildServerHello(_clsTls &settings, int &alert, LogBase &log)
{
    LogContextExitor ctx(log, "buildServerHello");
    alert = kAlertInternalError;
    if (!m_clientHello) {
        log.LogError("Cannot build ServerHello, no ClientHello is available.");
        return false;
    }
    TlsServerHello *sh = TlsServerHello::createNewObject();
    if (!sh)
        return false;
    // The member takes the object before it is filled, so the error returns below need no cleanup
    // of their own.
    hold(m_serverHello, sh);
    if (log.m_verboseSsl) {
        static const char *const kChoosing[4] = {"Choosing SSL 3.0", "Choosing TLS 1.0", "Choosing TLS 1.1",
                                                 "Choosing TLS 1.2"};
        // The mask keeps the index inside the four names; minor version 3 selects TLS 1.2.
        log.LogInfo(kChoosing[m_minorVersion & 3]);
    }
    // SSL 3.0 through TLS 1.2 share major version 3 and differ in the minor: TLS 1.2 goes out as
    // 3.3.
    sh->m_majorVersion = sh->m_legacyMajor = 3;
    sh->m_minorVersion = sh->m_legacyMinor = (unsigned char)m_minorVersion;
    if (!createRandom(sh->m_random, log) || sh->m_random.getSize() != 32) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    // A cached session the client offers keeps its suite; otherwise the suite is chosen anew
    // for the key of the certificate (read from the private key at the first full handshake).
    const TlsCipherSuite *row = svrTryResume(settings, log);
    if (!row) {
        // This has to run before chooseSuite, which takes the certificate's key type as an input.
        svrLoadCertKeyType(log);
        switch (m_server.m_certKeyType) {
        case TlsCodes::kCertRsa: log.LogInfo("Using an RSA-based server certificate..."); break;
        case TlsCodes::kCertEcdsa: log.LogInfo("Using an ECDSA-based server certificate..."); break;
        case TlsCodes::kCertDsa: log.LogInfo("Using an DSA-based server certificate..."); break;
        default: log.LogInfo("Unknown type of server certificate."); break;
        }
        row = TlsServerChoice::chooseSuite(settings.allowedCiphersSb(), *m_clientHello, m_minorVersion, m_switches,
                                           m_server.m_certKeyType, log);
    }
    if (!row) {
        alert = kAlertHandshakeFailure;
        return false;
    }
    // The later steps branch on this copy: isEcdhe and isDhe decide which key exchange is sent and
    // how the client's answer is read.
    m_suite = *row;
    // The id is sent high byte first, so 0xC02F becomes C0 2F.
    sh->m_cipherSuite[0] = (unsigned char)(row->m_id >> 8);
    sh->m_cipherSuite[1] = (unsigned char)row->m_id;
    // Null compression (method 0) is the one method this server selects, so a client that does not
    // list it cannot be served.
    bool nullCompression = false;
    for (unsigned int i = 0; i < m_clientHello->m_compressionMethods.getSize(); ++i)
        nullCompression = nullCompression || m_clientHello->m_compressionMethods.byteAt(i) == 0;
    if (!nullCompression) {
        log.LogError("Unable to select suitable compression method.");
        alert = kAlertHandshakeFailure;
        return false;
    }
    sh->m_compressionMethod = 0;
    // The resumed session's id, a new id when sessions are kept, else none.
    if (!svrSetSessionId(*sh, log))
        return false;

    bool ok = true;
    // A client may signal support by the extension or by the signalling cipher suite; either one
    // gets the extension as the answer.
    if (m_clientHello->m_clientSentRenegotiationInfo || m_clientHello->m_clientSentEmptyRenegotiationScsv) {
        DataBuffer info;
        DataBuffer inner;
        // On a renegotiation the extension carries the verify data of the previous handshake,
        // client's part first, which ties the new handshake to the old connection. On a first
        // handshake it stays empty.
        if (m_renegotiating) {
            inner.append(m_savedClientVerifyData);
            inner.append(m_savedServerVerifyData);
        }
        // The content is a vector with a one-byte length: a single 00 at first, or 18 hex followed
        // by 24 bytes when both verify values are 12 bytes long.
        ok = TlsHandshakeMessage::appendVector(info, 1, inner) &&
             sh->addExtension(kExtRenegotiationInfo, info.getData2(), info.getSize());
        sh->m_renegotiationInfo = true;
    }
    // SSL 3.0 (minor 0) is left out. svrTryResume tests the same condition, and the flag set here
    // later makes computeServerMasterSecret cut the transcript.
    if (ok && m_clientHello->m_clientSentExtendedMasterSecret && m_minorVersion >= 1) {
        ok = sh->addExtension(kExtExtendedMasterSecret, nullptr, 0);
        sh->m_extendedMasterSecret = true;
    }
    if (ok && m_suite.isEcdhe()) {
        // A list length of 1, then format 0, the uncompressed point.
        static const unsigned char kUncompressed[2] = {1, 0};
        ok = sh->addExtension(kExtEcPointFormats, kUncompressed, 2);
    }
    return ok;
}

// Appends the flight in the order the protocol fixes: ServerHello, Certificate, ServerKeyExchange
// for ephemeral suites, CertificateRequest, ServerHelloDone. A failure can leave earlier messages
// in out, so the buffer is usable only after a true return.
bool TlsProtocol::compileToServerHelloDone(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "compileToServerHelloDone");
    const unsigned int start = out.getSize();
    if (!m_serverHello || !m_serverHello->buildServerHelloMessage(out))
        return false;
    if (log.m_verboseSsl)
        log.LogDataLong("ServerHelloSize", (long)(out.getSize() - start));
    if (!buildClientCertificateMessage(m_server.m_chain, out, log))
        return false;
    // With RSA key transport neither branch runs: the client encrypts to the certificate's key and
    // no ServerKeyExchange is sent.
    if (m_suite.isEcdhe() && !addServerEcDheEx(out, log))
        return false;
    if (m_suite.isDhe() && !addServerDheEx(out, log))
        return false;
    if (!addCertificateRequest(out, log))
        return false;
    TlsHandshakeMessage done(kTlsServerHelloDone);
    return done.buildEmptyMessage(out);
}

// The private half stays in m_server.m_dh until the client's value arrives, when
// svrProcessClientKeyExchange calls find_K on it. Clearing the ephemeral state first keeps a key
// from an earlier handshake from being used again.
bool TlsProtocol::addServerDheEx(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "addServerDheEx");
    m_server.clearEphemeral();
    m_server.m_dh = new (std::nothrow) VelmoraDh();
    VelmoraDh *dh = m_server.m_dh;
    if (!dh || !dh->useOakleyGroup(14, log) || !dh->create_E(2048, log)) {
        log.LogError("Failed to create the DH key.");
        return false;
    }
    DataBuffer p, g, ys;
    if (!dh->getForTls(p, g, ys))
        return false;
    if (log.m_verboseSsl)
        log.LogDataLong("e_numBytes", (long)ys.getSize());
    TlsServerKeyExchange *ske = TlsServerKeyExchange::createNewObject();
    if (!ske)
        return false;
    hold(m_serverKeyExchange, ske);
    ske->m_isEcdhe = false;
    ske->m_dhP.append(p);
    ske->m_dhG.append(g);
    ske->m_dhYs.append(ys);
    // These bytes are what the signature covers: p, g and Ys, each behind a 2-byte length. The
    // 256-byte prime of group 14 therefore starts with 01 00.
    DataBuffer &sp = ske->m_signedParams;
    if (!TlsHandshakeMessage::appendVector(sp, 2, p) || !TlsHandshakeMessage::appendVector(sp, 2, g) ||
        !TlsHandshakeMessage::appendVector(sp, 2, ys))
        return false;
    return signServerKeyExchange(*ske, out, log);
}

bool TlsProtocol::addServerEcDheEx(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "addServerEcDheEx");
    m_server.clearEphemeral();
    // A curve id of 0 means that no curve was chosen, and a missing ClientHello is treated the
    // same way.
    const unsigned int curveId = m_clientHello ? TlsServerChoice::chooseCurve(*m_clientHello) : 0;
    StringBuffer curve;
    if (curveId == 0 || !TlsCipherSuites::curveIdToName((int)curveId, curve)) {
        log.LogError("Client does not support any ECC curves supported by this server.");
        return false;
    }
    if (log.m_verboseSsl)
        log.LogDataSb("namedCurve", curve);
    // m_server keeps this key because svrProcessClientKeyExchange needs it to derive the shared
    // secret, and takes the curve for the client's point from it.
    m_server.m_ecKey = new (std::nothrow) _vmEccKey();
    _vmPrngR250 prng;
    DataBuffer point;
    // The point is sent behind a one-byte length, so 255 bytes is the most it can have. An empty
    // point is refused too.
    if (!m_server.m_ecKey || !m_server.m_ecKey->generateNewKey(curve, prng, log) ||
        !m_server.m_ecKey->exportEccPoint(point, log) || point.getSize() == 0 || point.getSize() > 255) {
        log.LogError("Failed to generate new ECC key.");
        return false;
    }
    m_server.m_namedCurve = curveId;
    TlsServerKeyExchange *ske = TlsServerKeyExchange::createNewObject();
    if (!ske)
        return false;
    hold(m_serverKeyExchange, ske);
    ske->m_isEcdhe = true;
    ske->m_namedCurve = curveId;
    ske->m_ecPointLen = point.getSize();
    memcpy(ske->m_ecPoint, point.getData2(), point.getSize());
    // For curve 23 (P-256) the signed bytes are 03, 00 17, 41 and the 65-byte uncompressed point,
    // 69 bytes in all.
    DataBuffer &sp = ske->m_signedParams;
    sp.appendChar(3);   // named_curve
    TlsHandshakeMessage::appendU16(sp, curveId);
    if (!TlsHandshakeMessage::appendVector(sp, 1, point))
        return false;
    return signServerKeyExchange(*ske, out, log);
}

// Signs the parameters that addServerDheEx or addServerEcDheEx has put in m_signedParams, then
// appends the finished message to out. Both hellos must be in place, since their randoms go into
// the digest.
bool TlsProtocol::signServerKeyExchange(TlsServerKeyExchange &ske, DataBuffer &out, LogBase &log)
{
    _vmPublicKey key;
    if (!serverPrivateKey(key, log)) {
        log.LogError("Failed to get the server certificate private key.");
        return false;
    }
    const bool rsa = key.isRsa();
    if (!rsa && !key.isEcc()) {
        log.LogError("Non-RSA keys not supported.");
        return false;
    }
    if (rsa && m_handshakeSettings && !m_handshakeSettings->verifyRsaKeySize(key.getBitLength(), log))
        return false;
    // The signature algorithm numbers of TLS 1.2: 1 is RSA, 3 is ECDSA.
    const unsigned char sigByte = rsa ? 1 : 3;
    int hashId = 0;
    // From TLS 1.2 the hash is negotiated and named in the message. Earlier versions fix it, so
    // hashId stays 0 for them and the two algorithm fields are left alone.
    if (m_minorVersion >= 3) {
        const unsigned char hashByte = TlsServerChoice::chooseSignatureHash(*m_clientHello, sigByte);
        hashId = TlsHandshakeSignatures::hashIdOfTlsByte(hashByte);
        if (hashId == 0) {
            log.LogError("The client accepts no signature hash this server can use.");
            return false;
        }
        ske.m_hashAlg = hashByte;
        ske.m_sigAlg = sigByte;
    }
    DataBuffer digest;
    // Both randoms are covered along with the parameters, so a signature captured from one
    // handshake does not verify in another.
    if (!TlsHandshakeSignatures::composeVerifyData(m_minorVersion, hashId, m_clientHello->m_random,
                                                   m_serverHello->m_random, ske.m_signedParams, digest, log))
        return false;
    ske.m_signature.clear();
    bool signedOk;
    if (rsa) {
        rsa_key &rk = *key.getRsaKey_careful();
        // From TLS 1.2 the hash id goes into the RSA signing call; below that, the digest is
        // signed without naming a hash.
        signedOk = m_minorVersion >= 3
                       ? Rsa2::padAndSignHash(digest.getData2(), digest.getSize(), 1, hashId, 0, rk, 1, true,
                                              ske.m_signature, log)
                       : Rsa2::signSslSig(digest.getData2(), digest.getSize(), rk, ske.m_signature, log);
    } else {
        // Before TLS 1.2 an ECDSA signature covers the SHA-1 half of MD5 || SHA-1.
        const unsigned int skip = m_minorVersion >= 3 ? 0 : 16;
        _vmPrngR250 prng;
        // The size test keeps the subtraction from wrapping. The older digest is 16 + 20 = 36
        // bytes, which leaves the 20 bytes of SHA-1.
        signedOk = digest.getSize() > skip &&
                   key.getEccKey_careful()->eccSignHash(digest.getData2() + skip, digest.getSize() - skip, prng,
                                                        true, ske.m_signature, log);
    }
    if (!signedOk) {
        log.LogError("Failed to sign the server key exchange.");
        return false;
    }
    const unsigned int start = out.getSize();
    if (!ske.buildMessage(m_minorVersion, out))
        return false;
    if (log.m_verboseSsl)
        log.LogDataLong("ServerKeyExchangeSize", (long)(out.getSize() - start));
    return true;
}

// Takes the queued ClientKeyExchange, fills m_preMasterSecret by the branch of the negotiated
// suite, and derives the master secret from it. The alert starts as internal error, is narrowed
// where the client's message is at fault, and becomes 0 on success.
bool TlsProtocol::svrProcessClientKeyExchange(int &alert, LogBase &log)
{
    LogContextExitor ctx(log, "svrProcessClientKeyExchange");
    alert = kAlertInternalError;
    if (!m_clientHello || !m_serverHello) {
        log.LogError("Cannot process the ClientKeyExchange without a previous ClientHello.");
        alert = kAlertUnexpectedMessage;
        return false;
    }
    TlsClientKeyExchange *cke = dqClientKeyExchange();
    if (!cke) {
        log.LogError("Expected ClientKeyExchange, but did not receive it..");
        alert = kAlertUnexpectedMessage;
        return false;
    }
    hold(m_clientKeyExchange, cke);
    DataBuffer &value = cke->m_exchangeKeys;
    if (log.m_verboseSsl)
        log.LogDataLong("EncryptedPreMasterSecretLen", (long)value.getSize());
    // A pre-master secret from an earlier handshake must not remain, because the RSA branch
    // appends to this buffer. The secure mark is set before any secret bytes go in.
    m_preMasterSecret.secureClear();
    m_preMasterSecret.setSecure(true);
    m_rsaPreMaster = false;

    if (m_suite.isDhe()) {
        if (!m_serverKeyExchange || !m_server.m_dh) {
            log.LogError("Missing server key exchange info.");
            return false;
        }
        const unsigned char *p = value.getData2();
        unsigned int n = value.getSize();
        // SSL 3.0 bodies keep the value's own 2-byte length.
        if (m_minorVersion == 0 && n >= 2 && (((unsigned int)p[0] << 8) | p[1]) == n - 2) {
            // With a body of 258 bytes starting 01 00, the prefix says 256, which equals 258 - 2,
            // so it is skipped. If the numbers differ, the whole body is taken as the value.
            p += 2;
            n -= 2;
        }
        VelmoraBignum f;
        // An empty, unreadable or rejected value is the client's error, hence the illegal
        // parameter alert in place of internal error.
        if (n == 0 || !f.bignum_from_bytes(p, n) || !m_server.m_dh->find_K(f, log) ||
            !m_server.m_dh->m_k.bignum_to_bytes(m_preMasterSecret)) {
            log.LogError("Invalid DH public value from the client.");
            alert = kAlertIllegalParameter;
            return false;
        }
    } else if (m_suite.isEcdhe()) {
        if (!m_serverKeyExchange || !m_server.m_ecKey) {
            log.LogError("Missing server ECC key exchange info.");
            return false;
        }
        // The client sends just a point, without naming a curve, so the peer key is first set to
        // the curve of the server's own ephemeral key and the octets are read on that curve.
        _vmEccKey peer;
        StringBuffer oid;
        m_server.m_ecKey->getCurveOid(oid);
        if (!peer.loadCurveByOid(oid, log) || value.getSize() == 0 ||
            !peer.setPublicPointOctets(value.getData2(), value.getSize(), log) ||
            !m_server.m_ecKey->sharedSecret(peer, m_preMasterSecret, log)) {
            log.LogError("Failed to load clients's ECDH public key.");
            alert = kAlertIllegalParameter;
            return false;
        }
    } else {
        _vmPublicKey key;
        if (!serverPrivateKey(key, log))
            return false;
        rsa_key *rsa = key.getRsaKey_careful();
        if (!rsa) {
            log.LogError("Failed to parse RSA DER key.");
            return false;
        }
        if (m_handshakeSettings && !m_handshakeSettings->verifyRsaKeySize(key.getBitLength(), log)) {
            alert = TlsHandshakeSignatures::kAlertInsufficientSecurity;
            return false;
        }
        // RFC 5246 7.4.7.1: the random fallback is drawn first, every failure takes it
        // without an observable difference, and the Finished check ends a wrong guess.
        const unsigned int k = (unsigned int)((key.getBitLength() + 7) / 8);
        unsigned char random[48];
        unsigned char secret[48];
        if (!VelmoraRand::randomBytes(48, random)) {
            log.LogError("Failed to generate random bytes.");
            return false;
        }
        DataBuffer block;
        block.setSecure(true);
        // Ciphertext and decrypted block must each be exactly k bytes. Any failure here only
        // clears the flag; returning or sending an alert would tell the client that its ciphertext
        // was badly formed.
        const bool decrypted = value.getSize() == k &&
                               Rsa2::exptmod(value.getData2(), value.getSize(), 1, *rsa, true, block, log) &&
                               block.getSize() == k;
        // The version passed is the one the ClientHello offered, not the negotiated one, because
        // that is what the client puts in the first two bytes of the pre-master secret.
        TlsServerChoice::rsaPremasterSecret(block.getData2(), k, decrypted, m_clientHello->m_majorVersion,
                                            m_clientHello->m_minorVersion, random, secret);
        // The result is tested after the wiping, so the local copies are cleared whether or not
        // the append worked.
        const bool ok = m_preMasterSecret.append(secret, 48);
        DataBuffer::secureZero(secret, sizeof(secret));
        DataBuffer::secureZero(random, sizeof(random));
        block.secureClear();
        if (!ok)
            return false;
        // Set in this branch alone; the DHE and ECDHE paths leave the flag false.
        m_rsaPreMaster = true;
    }
    if (!computeServerMasterSecret(log))
        return false;
    alert = 0;
    return true;
}

// The extended master secret is bound to the handshake up to and including ClientKeyExchange, but
// the transcript may already hold later messages. They are cut off for the computation and put
// back afterwards.
bool TlsProtocol::computeServerMasterSecret(LogBase &log)
{
    if (!m_serverHello->m_extendedMasterSecret)
        return computeMasterSecret(log);
    const unsigned int through = transcriptThrough(m_transcript, kTlsClientKeyExchange);
    DataBuffer tail;
    tail.setSecure(true);
    // If the transcript has 900 bytes and ClientKeyExchange ends at 700, the last 200 move to tail
    // and 700 remain.
    if (through < m_transcript.getSize()) {
        tail.appendRange(m_transcript, through, m_transcript.getSize() - through);
        m_transcript.shorten(m_transcript.getSize() - through);
    }
    const bool ok = computeMasterSecret(log);
    // The tail goes back even when the computation failed, since the transcript must again hold
    // the later messages for whatever hashes it next.
    m_transcript.append(tail);
    return ok;
}

} // namespace velmora
