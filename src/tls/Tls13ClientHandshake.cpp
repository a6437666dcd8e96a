// The TLS 1.3 client handshake (RFC 8446): HelloRetryRequest, the (EC)DHE shared secret, the
// handshake keys, the server's encrypted flight (EncryptedExtensions, an optional
// CertificateRequest, Certificate, CertificateVerify, Finished), the client's Finished and the
// application traffic keys.
//
// Checks the client makes of the server beyond message order:
//   - a HelloRetryRequest must change something, name an offered group other than the one
//     already shared, and carry only supported_versions, key_share and cookie; a second one
//     is refused (unexpected_message);
//   - the ServerHello after it keeps the HelloRetryRequest's suite and answers with the
//     requested group; every ServerHello echoes our session id and answers our share's group;
//   - no handshake message may span a key change (unexpected_message);
//   - EncryptedExtensions may carry only extensions that belong there and that we sent;
//   - the CertificateVerify scheme must be one our signature_algorithms offered (then the
//     key holder restricts it to the TLS 1.3 schemes, ECDSA bound to its curve, 0x0807 Ed25519).
#include <cstring>

#include "crypto/Hash.h"
#include "foundation/ConstantTime.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "pki/VelmoraX509.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsClientReasons.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsHandshakeSignatures.h"
#include "tls/TlsProtocol.h"

namespace velmora {

namespace {

using namespace tlsclient;

// kAlertDecryptError is the fallback for a refused CertificateVerify when the signature check
// names no alert of its own; kAlertUnsupportedExtension answers extensions that don't belong in a
// HelloRetryRequest or in EncryptedExtensions.
enum { kAlertUnsupportedExtension = 110, kAlertDecryptError = 51 };

// Hashes the first mark bytes of the transcript, or the whole transcript when mark is negative.
// The marks are byte offsets of messages, so passing the mark of a message gives the hash of what
// came before it, without that message itself. With a 500-byte transcript, mark 420 hashes bytes 0
// to 419 and mark -1 hashes 500 bytes.
bool hashPrefix(int hashId, const DataBuffer &transcript, int mark, DataBuffer &out)
{
    out.clear();
    const unsigned int n = mark < 0 ? transcript.getSize() : (unsigned int)mark;
    // A mark beyond the end of the transcript fails here instead of letting the hash read past the
    // buffer; out is already empty by then.
    if (n > transcript.getSize())
        return false;
    return Tls13KeySchedule::hashOf(hashId, transcript.getData2(), n, out);
}

} // namespace

// ---- Reading ----

bool TlsProtocol::tls13ReadHandshake(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log)
{
    // Returns true once at least one complete handshake message is queued, reading from the
    // endpoint as often as that takes. Messages left from an earlier read satisfy the call without
    // touching the network, so callers can ask for the next message without knowing how the server
    // grouped its flight into records.
    for (int ccs = 0;;) {
        if (hasMoreHandshakeMessages())
            return true;
        TlsIncomingSummary summary;
        if (!readIncomingMessages(true, endpoint, idleMs, params, summary, log))
            return failHandshake(nullptr, 0, kReasonRead, false, endpoint, params, log);
        // A fatal alert or a close from the server ends the handshake without an alert in reply,
        // hence alert 0 and false in these calls, unlike the protocol errors further down.
        if (summary.m_fatalAlert)
            return failHandshake("Aborting handshake because of fatal alert.", 0, kReasonRead, false, endpoint,
                                 params, log);
        if (summary.m_closeNotify)
            return failHandshake("The server closed the connection during the handshake.", 0, kReasonRead, false,
                                 endpoint, params, log);
        // Nothing returns on the accepted path: the loop goes round again, and a handshake message
        // that arrived in the same read is found by the queue test at its top.
        if (summary.m_changeCipherSpec) {
            // RFC 8446 section 5: a compatibility ChangeCipherSpec (the single byte 1) before the
            // server's Finished is dropped.
            m_ccsReceived = false;
            // The counter lives for one call, so up to four of these records are tolerated while
            // waiting for one message, and the fifth ends the handshake. Without the bound a peer
            // could keep the loop busy with records that make no progress.
            if (m_ccsByte != 1 || ++ccs > 4)
                return failHandshake("Unexpected ChangeCipherSpec in a TLS 1.3 handshake.", kAlertUnexpectedMessage,
                                     kReasonUnexpectedMessage, true, endpoint, params, log);
            if (log.m_verboseSsl)
                log.LogInfo("Ignoring the middlebox-compatibility ChangeCipherSpec.");
        }
    }
}

// Shared ending for a message that is out of order. It looks at the front of the queue without
// removing it, logs what was there beside what was expected, and fails the handshake with
// unexpected_message. A negative type means the queue is empty. Callers return its result
// directly.
bool TlsProtocol::tls13_handshake_error(int expectedType, TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    const int received = nextHandshakeMessageType();
    if (received < 0) {
        log.LogError("No handshake messages available on the incoming queue.");
    } else {
        log.LogError("Dequeued unexpected handshake message.");
        log.LogDataLong("receivedMsgType", received);
    }
    log.LogDataLong("expectedMsgType", expectedType);
    return failHandshake(nullptr, kAlertUnexpectedMessage, kReasonUnexpectedMessage, true, endpoint, params, log);
}

// ---- HelloRetryRequest ----

bool TlsProtocol::tls13HelloRetry(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs,
                                  SocketParams &params, LogBase &log)
{
    // Runs when the first ServerHello turns out to be a HelloRetryRequest. It validates the
    // request, rewrites the transcript, sends a second ClientHello and reads the real ServerHello
    // into m_serverHello. On success the caller must fetch m_serverHello again, because the object
    // it held at the start has been replaced.
    LogContextExitor ctx(log, "ProcessHelloRetryRequest");
    (void)settings;
    TlsServerHello *hrr = m_serverHello;
    if (m_helloRetrySeen)
        return failHandshake("Received a second HelloRetryRequest.", kAlertUnexpectedMessage,
                             kReasonUnexpectedMessage, true, endpoint, params, log);
    m_helloRetrySeen = true;
    // Minor version 4 under major version 3 is TLS 1.3; the same pair is stored as the negotiated
    // version in tls13ClientHandshake2.
    if (hrr->m_minorVersion != 4)
        return failHandshake("The HelloRetryRequest does not select TLS 1.3.", kAlertIllegalParameter,
                             kReasonVersion, true, endpoint, params, log);
    // Only supported_versions, key_share and cookie belong in a HelloRetryRequest.
    {
        TlsExtensionWalker w(hrr->m_extensions);
        unsigned int type = 0, len = 0;
        const unsigned char *data = nullptr;
        bool truncated = false;
        while (w.next(type, data, len, truncated)) {
            if (type != 43 && type != 51 && type != 44) {
                log.LogDataLong("extension", (long)type);
                return failHandshake("Unexpected extension in the HelloRetryRequest.", kAlertUnsupportedExtension,
                                     kReasonUnexpectedMessage, true, endpoint, params, log);
            }
        }
    }
    const unsigned char *cookie = nullptr;
    unsigned int cookieLen = 0;
    m_hrrCookie.clear();
    // The cookie extension is a two-byte length followed by that many bytes, and an empty cookie
    // is refused, so three bytes is the minimum. An extension of 34 bytes must carry the prefix
    // 32. The prefix is kept in m_hrrCookie along with the cookie.
    if (findHelloExtension(hrr->m_extensions, 44, cookie, cookieLen)) {
        if (cookieLen < 3 || (((unsigned int)cookie[0] << 8) | cookie[1]) != cookieLen - 2)
            return failHandshake("Invalid cookie in the HelloRetryRequest.", kAlertDecodeError,
                                 kReasonUnexpectedMessage, true, endpoint, params, log);
        m_hrrCookie.append(cookie, cookieLen);
    }
    const unsigned char *ks = nullptr;
    unsigned int ksLen = 0;
    const bool hasShare = findHelloExtension(hrr->m_extensions, 51, ks, ksLen);
    // In a HelloRetryRequest the key_share holds just the two-byte group and no key, unlike the
    // one in a ServerHello. Bytes 00 17 give group 0x0017. Group stays 0 when the extension is
    // absent or has the wrong length, and the wrong length is refused right below.
    const unsigned int group = hasShare && ksLen == 2 ? (((unsigned int)ks[0] << 8) | ks[1]) : 0;
    if (hasShare && ksLen != 2)
        return failHandshake("Invalid key_share in the HelloRetryRequest.", kAlertDecodeError,
                             kReasonUnexpectedMessage, true, endpoint, params, log);
    if (log.m_verboseSsl) {
        StringBuffer hex;
        hex.appendHex(group, false, 4);
        log.LogDataSb("keyShareGroup", hex);
    }
    // A request with neither a group nor a cookie would make the second ClientHello a repeat of
    // the first, so it is refused rather than answered. A cookie alone is enough to go on.
    if (!hasShare && m_hrrCookie.getSize() == 0)
        return failHandshake("The HelloRetryRequest asks for no change.", kAlertIllegalParameter,
                             kReasonUnexpectedMessage, true, endpoint, params, log);
    // Asking for the group we already sent a share for changes nothing, and a group we can't
    // compute can't be answered. Both get illegal_parameter.
    if (hasShare && (group == m_tls13ShareGroup || !Tls13KeyShare::isSupportedGroup(group))) {
        StringBuffer hex;
        hex.appendHex(group, false, 4);
        log.LogDataSb("serverRequestedKeyShareGroup", hex);
        return failHandshake("Unexpected key_share group", kAlertIllegalParameter, kReasonUnexpectedMessage, true,
                             endpoint, params, log);
    }
    // Saved now because the HelloRetryRequest leaves m_serverHello before the next ServerHello
    // arrives to be compared with it.
    m_hrrSuite = hrr->cipherSuiteId();

    // The transcript restarts with a message_hash of the first ClientHello (RFC 8446 4.4.1).
    {
        LogContextExitor ctx2(log, "RestartHandshakeHash");
        const int hashId = m_suite.m_prfHash;
        const unsigned int hl = Tls13KeySchedule::hashLength(hashId);
        DataBuffer digest, restarted;
        // The bytes before m_markServerHello are the first ClientHello, so this digest stands in
        // for that message from here on. A negative mark is refused first, since hashPrefix would
        // take it to mean the whole transcript and include the HelloRetryRequest.
        if (m_markServerHello < 0 || hl == 0 || !hashPrefix(hashId, m_transcript, m_markServerHello, digest))
            return failHandshake("Failed to restart the handshake hash.", kAlertInternalError, kReasonInternal, true,
                                 endpoint, params, log);
        // The digest is wrapped as a handshake message of type 0xFE with a three-byte length. For
        // a 48-byte hash the header is FE 00 00 30. One byte is enough for the length because
        // hashLength returns at most 64.
        const unsigned char head[4] = {0xFE, 0, 0, (unsigned char)hl};
        restarted.append(head, 4);
        restarted.append(digest);
        // The HelloRetryRequest itself stays in the transcript word for word, after the synthetic
        // message. The new transcript is built in a separate buffer because both pieces are taken
        // from m_transcript before it is cleared.
        restarted.append(m_transcript.getData2() + m_markServerHello, m_transcript.getSize() - m_markServerHello);
        m_transcript.clear();
        m_transcript.append(restarted);
        // The mark has to follow the bytes it points at: the HelloRetryRequest now starts right
        // after the header and digest, at offset 36 for a 32-byte hash.
        m_markServerHello = 4 + (int)hl;
    }

    // The transcript must be restarted before this call, so that the second ClientHello comes
    // after the HelloRetryRequest in the hash input.
    if (!sendClientHello(true, false, endpoint, idleMs, params, log)) {
        log.LogError("Failed to send 2nd TLS 1.3 ClientHello");
        // A reason already recorded by the failed send is more precise, so the general one is set
        // only when none is there.
        if (params.m_connectFailReason == 0)
            params.m_connectFailReason = kReasonSendHello;
        return false;
    }
    // Empties the slot before waiting for the new message, so that a failed read can't leave the
    // HelloRetryRequest standing as the ServerHello. The local hrr must not be used after this
    // point.
    hold(m_serverHello, (TlsServerHello *)nullptr);
    if (!tls13ReadHandshake(endpoint, idleMs, params, log))
        return failHandshake(nullptr, 0, kReasonReadHello, false, endpoint, params, log);
    TlsServerHello *sh = dqServerHello();
    if (!sh) {
        // A queued message that isn't a ServerHello is reported as out of order.
        if (nextHandshakeMessageType() >= 0)
            return tls13_handshake_error(kTlsServerHello, endpoint, params, log);
        log.LogError("Did not receive the 2nd ServerHello.");
        return false;
    }
    hold(m_serverHello, sh);
    if (sh->m_majorVersion != 3)
        return failHandshake("Unexpected major version number received from server (2).", kAlertUnexpectedMessage,
                             kReasonMajorVersion, true, endpoint, params, log);
    // m_helloRetrySeen catches a second entry into this method; this test catches a second request
    // that arrives where the real ServerHello is due.
    if (sh->m_helloRetryRequest)
        return failHandshake("Received a second HelloRetryRequest.", kAlertUnexpectedMessage,
                             kReasonUnexpectedMessage, true, endpoint, params, log);
    // The transcript was restarted with the hash of the suite chosen in the HelloRetryRequest, so
    // a different suite now would leave the key schedule on the wrong hash.
    if (sh->m_minorVersion != 4 || sh->cipherSuiteId() != m_hrrSuite)
        return failHandshake("The ServerHello after the HelloRetryRequest changed the version or suite.",
                             kAlertIllegalParameter, kReasonVersion, true, endpoint, params, log);
    return true;
}

// ---- After the ServerHello ----

bool TlsProtocol::computeTls13SharedSecret(TlsServerHello &sh, LogBase &log)
{
    // Leaves the (EC)DHE result in m_preMasterSecret, which is wiped first, so a failure on the
    // early returns leaves it empty. It logs the cause and returns false; the caller sends the
    // alert.
    LogContextExitor ctx(log, "computeTls13SharedSecret");
    m_preMasterSecret.secureClear();
    m_preMasterSecret.setSecure(true);
    const unsigned char *ks = nullptr;
    unsigned int ksLen = 0;
    // The ServerHello's key_share is a two-byte group, a two-byte key length and the key. An
    // extension of 36 bytes has to announce a 32-byte key, and both a shorter and a longer
    // announcement are refused.
    if (!findHelloExtension(sh.m_extensions, 51, ks, ksLen) || ksLen < 4) {
        log.LogError("The ServerHello has no key_share.");
        return false;
    }
    const unsigned int group = ((unsigned int)ks[0] << 8) | ks[1];
    const unsigned int keyLen = ((unsigned int)ks[2] << 8) | ks[3];
    if (keyLen != ksLen - 4) {
        log.LogError("key_share extension remaining msgLen too small.");
        return false;
    }
    // We hold a private key only for the group we sent a share for, so another group can't be
    // completed. After a HelloRetryRequest this also makes sure the server answers with the group
    // it asked for.
    if (group != m_tls13ShareGroup) {
        log.LogError("Unexpected key_share group");
        StringBuffer hex;
        hex.appendHex(group, false, 4);
        log.LogDataSb("serverRequestedKeyShareGroup", hex);
        return false;
    }
    if (log.m_verboseSsl)
        log.LogData("keyShareGroup", Tls13KeyShare::groupName(group));
    return Tls13KeyShare::sharedSecret(group, m_x25519Private, m_ownEcKey, ks + 4, keyLen, m_preMasterSecret, log);
}

bool TlsProtocol::installTls13KeysAndIvs(bool read, bool write, LogBase &log)
{
    // Derives key and IV from the current traffic secrets and puts them in place for the chosen
    // directions. It works for handshake and application keys alike: whichever secrets
    // m_tls13ClientTraffic and m_tls13ServerTraffic hold at the time of the call decide which.
    // Callers therefore set those fields first.
    LogContextExitor ctx(log, "installTls13KeysAndIvs", log.m_verboseSsl);
    const int hashId = m_suite.m_prfHash;
    // TLS 1.3 suites are AEAD only and have no separate MAC key, which is why installKeys is given
    // a null one below.
    if (!m_suite.isTls13() || m_suite.m_macKeyLen != 0) {
        log.LogError("Unexpected non-zero MAC key length for TLS 1.3 cipher suite.");
        return false;
    }
    const unsigned int keyLen = (unsigned int)m_suite.m_keyLen;
    // Direction 0 is reading and uses the server's secret, direction 1 is writing and uses ours.
    // If writing fails after reading succeeded, the new read keys stay in place, so a caller must
    // treat false as the end of the connection.
    for (int dir = 0; dir < 2; ++dir) {
        const bool isWrite = dir == 1;
        if ((isWrite && !write) || (!isWrite && !read))
            continue;
        const DataBuffer &secret = isWrite ? m_tls13ClientTraffic : m_tls13ServerTraffic;
        DataBuffer key, iv;
        key.setSecure(true);
        iv.setSecure(true);
        // The IV is 12 bytes for the TLS 1.3 suites; the key length comes from the suite.
        if (!Tls13KeySchedule::trafficKeys(hashId, secret, keyLen, 12, key, iv)) {
            log.LogError("Failed to compute TLS13 keys.");
            return false;
        }
        TlsSecurityParams *fresh = TlsSecurityParams::createNewObject();
        // A new object is filled completely before it replaces the current one, so a failed key
        // setup leaves that direction's parameters as they were. Until installParams takes it,
        // fresh belongs to this loop and is deleted on failure.
        if (!fresh || !fresh->installKeys(m_suite, nullptr, 0, key.getData2(), keyLen, iv.getData2(), 12, isWrite,
                                          log)) {
            delete fresh;
            return false;
        }
        installParams(isWrite ? m_writeParams : m_readParams, fresh);
    }
    return true;
}

bool TlsProtocol::tls13ClientHandshake2(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs,
                                        SocketParams &params, LogBase &log)
{
    // Entered with the first server answer in m_serverHello and our ClientHello in m_clientHello.
    // It settles version, suite and resumption, derives the handshake keys, and hands over to
    // tls13_client_handshake for the encrypted part. The retry comes first because it replaces
    // m_serverHello, which is why sh is read afterwards.
    if (m_serverHello->m_helloRetryRequest && !tls13HelloRetry(endpoint, settings, idleMs, params, log))
        return false;
    TlsServerHello *sh = m_serverHello;
    if (sh->m_minorVersion != 4 || !m_suite.isTls13())
        return failHandshake("The server did not select TLS 1.3 with a TLS 1.3 suite.", kAlertIllegalParameter,
                             kReasonVersion, true, endpoint, params, log);
    // In TLS 1.3 the session id has no resumption meaning; the server must send back exactly what
    // we sent, even if it is empty.
    if (!sh->m_sessionId.equals(m_clientHello->m_sessionId))
        return failHandshake("The ServerHello does not echo our session id.", kAlertIllegalParameter,
                             kReasonVersion, true, endpoint, params, log);
    m_majorVersion = 3;
    m_minorVersion = 4;
    // Both flags start out as not resumed. Only an accepted ticket sets m_sessionReused again
    // further down.
    m_sessionReused = false;
    params.m_resumeTlsSession = false;
    {
        // pre_shared_key in the ServerHello: the server took our ticket (identity 0, a suite of
        // the ticket's hash, RFC 8446 4.2.11); an answer to no offer is illegal_parameter.
        const unsigned char *sel = nullptr;
        unsigned int selLen = 0;
        if (findHelloExtension(sh->m_extensions, 41, sel, selLen)) {
            const unsigned char *offered = nullptr;
            unsigned int offeredLen = 0;
            // The hash must match because the PSK was made with the ticket's hash and the early
            // secret below is computed with the suite's. A two-byte selection other than 00 00
            // names an identity we did not send.
            if (!m_pskOffer || !findHelloExtension(m_clientHello->m_extensions, 41, offered, offeredLen) ||
                selLen != 2 || sel[0] != 0 || sel[1] != 0 || pskOfferHash() != m_suite.m_prfHash)
                return failHandshake("The server selected a pre-shared key we did not offer.", kAlertIllegalParameter,
                                     kReasonUnexpectedMessage, true, endpoint, params, log);
            // From here on m_pskAccepted steers two things: the early secret is taken from the
            // ticket's PSK, and the certificate messages are skipped.
            m_pskAccepted = true;
            m_sessionReused = true;
            if (log.m_verboseSsl)
                log.LogInfo("The server resumes the TLS 1.3 session with our ticket.");
        } else if (m_pskOffer && log.m_verboseSsl) {
            log.LogInfo("The server did not take our TLS 1.3 ticket: full handshake.");
        }
    }
    settings.setTlsReadBack(getNegotiatedTlsVersionDescrip(), m_suite.m_name);
    log.LogData("negotiatedTlsVersion", getNegotiatedTlsVersionDescrip());
    log.LogData("cipherSuite", m_suite.m_name);
    log.updateLastJsonData(m_jsonPrefix, "negotiatedTlsVersion", getNegotiatedTlsVersionDescrip());
    noteVersionAndSuiteSettled(log);

    // Handshake messages may not span the change to the handshake keys.
    if (hasMoreHandshakeMessages() || hasPartialMessage())
        return failHandshake("Handshake data after the ServerHello in the same record.", kAlertUnexpectedMessage,
                             kReasonUnexpectedMessage, true, endpoint, params, log);
    // Has to come before the key schedule, which takes the shared secret from m_preMasterSecret.
    // The key exchange is done with a resumed session too, so the handshake keys depend on more
    // than the PSK.
    if (!computeTls13SharedSecret(*sh, log))
        return failHandshake("Failed to compute TLS 1.3 shared secret.", kAlertIllegalParameter, kReasonKeys, true,
                             endpoint, params, log);
    {
        LogContextExitor ctx(log, "compute_early_traffic_secret");
        const int hashId = m_suite.m_prfHash;
        DataBuffer early, hs, th;
        early.setSecure(true);
        hs.setSecure(true);
        // Without a ticket the early secret is computed from zeros, so the stages after it are the
        // same for full and resumed handshakes.
        if (!(m_pskAccepted ? Tls13KeySchedule::earlySecretFromPsk(hashId, m_pskOffer->m_psk, early)
                            : Tls13KeySchedule::earlySecret(hashId, early)))
            return failHandshake("Failed to derive early secret.", kAlertHandshakeFailure, kReasonKeys, true, endpoint,
                                 params, log);
        if (!Tls13KeySchedule::nextStageSecret(hashId, early, &m_preMasterSecret, hs))
            return failHandshake("Failed to handshake secret.", kAlertHandshakeFailure, kReasonKeys, true, endpoint,
                                 params, log);
        // The field changes its role here: it held the (EC)DHE result and now holds the handshake
        // secret, from which tls13UpdateTrafficKeys later derives the master secret. It is wiped
        // once the handshake is complete.
        m_preMasterSecret.secureClear();
        m_preMasterSecret.append(hs);
        LogContextExitor ctx2(log, "DeriveTls13Keys");
        // The secrets are bound to the transcript through the ServerHello. Taking the whole
        // transcript is right because the check above refused data that follows the ServerHello.
        if (!hashPrefix(hashId, m_transcript, -1, th) ||
            !Tls13KeySchedule::deriveSecret(hashId, hs, "c hs traffic", &th, m_tls13ClientTraffic) ||
            !Tls13KeySchedule::deriveSecret(hashId, hs, "s hs traffic", &th, m_tls13ServerTraffic))
            return failHandshake("Failed to compute TLS13 keys.", kAlertHandshakeFailure, kReasonKeys, true, endpoint,
                                 params, log);
        // Both directions switch together: the server's next handshake message is already
        // encrypted, and our reply goes out under the matching client key.
        if (!installTls13KeysAndIvs(true, true, log))
            return failHandshake("Failed to install TLS13 keys after ServerHello.", kAlertHandshakeFailure,
                                 kReasonKeys, true, endpoint, params, log);
    }
    return tls13_client_handshake(endpoint, settings, idleMs, params, log);
}

// Fills out with the schemes from the signature_algorithms we actually sent and returns how many.
// The list has a two-byte length and two bytes per scheme: 00 04 04 03 04 01 yields 0x0403 alone
// and returns 1, since 0x0401 is not in the table. Without the extension the result is 0, which
// leaves nothing for a signature to match.
int TlsProtocol::tls13OfferedSchemes(uint16_t *out, int max) const
{
    int n = 0;
    const unsigned char *d = nullptr;
    unsigned int len = 0;
    if (!m_clientHello || !findHelloExtension(m_clientHello->m_extensions, 13, d, len) || len < 2)
        return 0;
    // Of what we offered, only the schemes TLS 1.3 allows in a CertificateVerify count: a
    // PKCS#1 v1.5 or SHA-1 scheme offered for TLS 1.2 is refused as not offered.
    static const uint16_t kTls13Schemes[] = {0x0403, 0x0503, 0x0603, 0x0804, 0x0805, 0x0806,
                                             0x0807, 0x0809, 0x080a, 0x080b};
    // The walk starts after the length prefix. The n < max test bounds the writes, as the table
    // has no duplicates and so one offered scheme adds at most one entry.
    for (unsigned int i = 2; i + 1 < len && n < max; i += 2) {
        const uint16_t scheme = (uint16_t)(((unsigned int)d[i] << 8) | d[i + 1]);
        for (uint16_t allowed : kTls13Schemes)
            if (scheme == allowed)
                out[n++] = scheme;
    }
    return n;
}

bool TlsProtocol::tls13_client_handshake(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs,
                                         SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "tls13_client_handshake");
    // Walks through the server's encrypted flight in its required order. Each step leaves the next
    // message at the front of the queue, so the type tests below look at a message that has
    // already arrived.
    if (!tls13ReadHandshake(endpoint, idleMs, params, log))
        return false;
    if (nextHandshakeMessageType() != kTlsEncryptedExtensions)
        return tls13_handshake_error(kTlsEncryptedExtensions, endpoint, params, log);
    {
        LogContextExitor ctx2(log, "processEncryptedExtensions");
        // The cast relies on the type test just above, which found EncryptedExtensions at the
        // front of the queue.
        TlsRawHandshakeMessage *ee = static_cast<TlsRawHandshakeMessage *>(dqHandshakeMessage(log));
        if (!ee)
            return false;
        DataBuffer block;
        const unsigned int n = ee->m_body.getSize();
        // The first two body bytes are the length of the extension block, so the walker gets what
        // comes after them. It reads from this copy, which lets the message be released before the
        // walk.
        if (n > 2)
            block.append(ee->m_body.getData2() + 2, n - 2);
        ee->decRefCount();
        TlsExtensionWalker w(block);
        unsigned int type = 0, len = 0;
        const unsigned char *data = nullptr;
        bool truncated = false;
        while (w.next(type, data, len, truncated)) {
            // Only extensions that belong in EncryptedExtensions and that we sent.
            const unsigned char *mine = nullptr;
            unsigned int mineLen = 0;
            // Both conditions have to hold. A key_share (51) is refused here although our
            // ClientHello carried one, because it belongs in the ServerHello; a type from this
            // list is refused too if we did not send it.
            const bool allowed = type == 0 || type == 1 || type == 10 || type == 16 || type == 28;
            if (!allowed || !findHelloExtension(m_clientHello->m_extensions, type, mine, mineLen)) {
                log.LogDataLong("extension", (long)type);
                return failHandshake("Unexpected extension in EncryptedExtensions.", kAlertUnsupportedExtension,
                                     kReasonUnexpectedMessage, true, endpoint, params, log);
            }
        }
        // The walker also stops at a malformed entry, so the end of the loop alone does not tell
        // whether the block was read to its end.
        if (truncated)
            return failHandshake("Invalid EncrytpedExtensions handshake message.", kAlertDecodeError,
                                 kReasonUnexpectedMessage, true, endpoint, params, log);
        if (!tls13ReadHandshake(endpoint, idleMs, params, log))
            return false;
    }
    if (m_pskAccepted) {
        // A resumed session authenticates through the PSK: no certificate messages (RFC 8446
        // section 2.2); the server's certificates are those of the first handshake.
        // getServerCerts adds the reference the slot takes over.
        hold(m_serverCerts, const_cast<TlsSessionInfo *>(m_pskOffer)->getServerCerts());
    } else if (nextHandshakeMessageType() == kTlsCertificateRequest) {
        // The request is optional. Once it is taken, the next message has to be read so that the
        // server's Certificate is at the front for the step below.
        LogContextExitor ctx2(log, "handleCertificateRequest13");
        if (!takeCertificateRequest(endpoint, params, log) || !tls13ReadHandshake(endpoint, idleMs, params, log))
            return false;
    }
    // With an accepted ticket this is skipped, so Finished must follow EncryptedExtensions
    // directly and a Certificate or CertificateRequest is refused as unexpected.
    if (!m_pskAccepted && !tls13ServerAuthentication(endpoint, settings, idleMs, params, log))
        return false;
    if (nextHandshakeMessageType() != kTlsFinished)
        return tls13_handshake_error(kTlsFinished, endpoint, params, log);
    return tls13FinishClientHandshake(endpoint, idleMs, params, log);
}

bool TlsProtocol::tls13ServerAuthentication(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs,
                                            SocketParams &params, LogBase &log)
{
    // Authenticates the server in two steps: takeServerCertificates handles the Certificate
    // message, then the CertificateVerify signature shows that the server holds the leaf's private
    // key.
    const int hashId = m_suite.m_prfHash;
    if (nextHandshakeMessageType() != kTlsCertificate)
        return tls13_handshake_error(kTlsCertificate, endpoint, params, log);
    {
        LogContextExitor ctx2(log, "tls13_server_cert");
        // A request context ties a certificate to a particular CertificateRequest. The server's
        // own certificate answers none, so its context must be empty.
        if (m_tls13CertRequestContext.getSize() != 0)
            return failHandshake("The server Certificate has a request context.", kAlertIllegalParameter,
                                 kReasonUnexpectedMessage, true, endpoint, params, log);
        if (!takeServerCertificates(settings, endpoint, params, log))
            return false;
    }
    if (!tls13ReadHandshake(endpoint, idleMs, params, log))
        return false;
    if (nextHandshakeMessageType() != kTlsCertificateVerify)
        return tls13_handshake_error(kTlsCertificateVerify, endpoint, params, log);
    {
        TlsCertificateVerify *cv = dqCertificateVerify();
        DataBuffer spki, th;
        uint16_t offered[32];
        const int numOffered = tls13OfferedSchemes(offered, 32);
        int alert = 0;
        // The signature covers the transcript through the Certificate. m_markCertVerify cuts the
        // hash off before the CertificateVerify, which can't sign itself.
        bool ok = cv && serverLeafSpki(spki, log) && hashPrefix(hashId, m_transcript, m_markCertVerify, th);
        if (ok) {
            // The two bytes of the message form one TLS 1.3 scheme number: 0x08 and 0x04 give
            // 0x0804.
            const unsigned scheme = ((unsigned)cv->m_hashAlg << 8) | cv->m_sigAlg;
            ok = TlsHandshakeSignatures::verifyTls13CertificateVerify("TLS 1.3, server CertificateVerify", th, scheme,
                                                                     cv->m_signature, spki, offered, numOffered,
                                                                     alert, log);
        } else {
            // Nothing has been verified at this point; a missing message, leaf key or hash gets
            // internal_error rather than an alert about the signature.
            alert = kAlertInternalError;
        }
        // Released before the result is looked at, so success and failure both give the reference
        // back.
        if (cv)
            cv->decRefCount();
        if (!ok)
            return failHandshake("The server's CertificateVerify was refused.", alert ? alert : kAlertDecryptError,
                                 kReasonUnexpectedMessage, true, endpoint, params, log);
    }
    // Brings in the next message, which the caller then requires to be Finished.
    return tls13ReadHandshake(endpoint, idleMs, params, log);
}

bool TlsProtocol::tls13FinishClientHandshake(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                                             LogBase &log)
{
    // The order of the steps below is fixed: check the server's Finished under its handshake
    // secret, derive the application secrets, switch reading, send our flight under the old write
    // keys, derive the resumption secret, and switch writing last.
    if (!tls13ProcessFinished(endpoint, params, log))
        return false;
    // The server's flight ends with its Finished: nothing may follow under the handshake keys.
    if (hasMoreHandshakeMessages() || hasPartialMessage())
        return failHandshake("Handshake data after the server Finished in the same record.",
                             kAlertUnexpectedMessage, kReasonUnexpectedMessage, true, endpoint, params, log);

    // Application secrets from the transcript through the server Finished; our Finished goes
    // out under the handshake keys.
    DataBuffer clientHs;
    // tls13UpdateTrafficKeys overwrites both traffic secrets, but our Finished still needs the
    // client handshake secret for its MAC. This copy carries it across that call.
    clientHs.setSecure(true);
    clientHs.append(m_tls13ClientTraffic);
    if (!tls13UpdateTrafficKeys(log))
        return failHandshake("Failed to compute TLS13 traffic keys.", kAlertHandshakeFailure, kReasonKeys, true,
                             endpoint, params, log);
    // Keeps the application secret aside while the handshake secret goes back into
    // m_tls13ClientTraffic for our last flight.
    DataBuffer clientAp;
    clientAp.setSecure(true);
    clientAp.append(m_tls13ClientTraffic);
    // Only reading changes now, because the server's records after its Finished use its
    // application key. The write side keeps the handshake keys until our Finished is out.
    if (!installTls13KeysAndIvs(true, false, log))
        return failHandshake("Failed to install TLS13 keys after Finished.", kAlertHandshakeFailure, kReasonKeys,
                             true, endpoint, params, log);
    // Our flight still uses the client handshake traffic secret.
    m_tls13ClientTraffic.secureClear();
    m_tls13ClientTraffic.append(clientHs);
    clientHs.secureClear();

    if (m_certRequest) {
        if (log.m_verboseSsl)
            log.LogDataLong("numClientCerts", 0);
        log.LogInfo("Sending 0-length certificate (this is normal).");
        // TLS 1.3 stays off while a client certificate is set: the answer is always empty.
        DataBuffer msg;
        const unsigned int off = TlsHandshakeMessage::beginMessage(kTlsCertificate, msg);
        // The body is the server's request context with a one-byte length, then a three-byte
        // certificate list length of zero; an empty context gives four zero bytes. The message
        // enters the transcript before our Finished is computed, so the Finished covers it. An
        // empty certificate is followed by no CertificateVerify.
        bool ok = TlsHandshakeMessage::appendVector(msg, 1, m_certRequest->m_requestContext) &&
                  TlsHandshakeMessage::appendU24(msg, 0) && TlsHandshakeMessage::finishMessage(msg, off) &&
                  addToTranscript(msg.getData2(), msg.getSize()) &&
                  sendHandshakeMessages(msg.getData2(), msg.getSize(), endpoint, idleMs, params, log);
        if (!ok)
            return failHandshake("Failed to send 0-length certificate.", 0, kReasonSendCert, false, endpoint, params,
                                 log);
    } else if (log.m_verboseSsl) {
        log.LogInfo("No client certificate required by the server.");
    }
    if (!tls13SendFinished(endpoint, idleMs, params, log))
        return false;
    // Needs the transcript with our Finished in it, so it can't move above tls13SendFinished.
    if (!tls13DeriveResumptionMaster(log))
        return failHandshake("Failed to derive the TLS 1.3 resumption secret.", kAlertInternalError, kReasonKeys,
                             true, endpoint, params, log);
    // Our flight is out, so the application secret returns to the field and the write keys change.
    // Doing this earlier would encrypt our Finished under a key the server does not expect yet.
    m_tls13ClientTraffic.secureClear();
    m_tls13ClientTraffic.append(clientAp);
    if (!installTls13KeysAndIvs(false, true, log))
        return failHandshake("Failed to install TLS13 keys after Finished.", kAlertHandshakeFailure, kReasonKeys,
                             true, endpoint, params, log);
    m_preMasterSecret.secureClear();
    m_handshakeComplete = true;
    m_renegotiating = false;
    // Partial message data and a pending key update belong to the time after the handshake, so
    // both start out clear for this connection.
    m_tls13PostPartial.secureClear();
    m_tls13KeyUpdateDue = false;
    if (log.m_verboseSsl)
        log.LogInfo("Handshake completed successfully.");
    if (hasMoreHandshakeMessages())
        logHandshakeQueue(log);
    return true;
}

bool TlsProtocol::tls13ProcessFinished(TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "tls13ProcessFinished");
    const int hashId = m_suite.m_prfHash;
    const unsigned int hl = Tls13KeySchedule::hashLength(hashId);
    TlsFinished *fin = dqFinished();
    if (!fin)
        return failHandshake("Expected Finished, but did not receive it..", kAlertHandshakeFailure,
                             kReasonUnexpectedMessage, true, endpoint, params, log);
    hold(m_serverFinished, fin);
    // The length is checked before the comparison, which reads hl bytes from both buffers.
    if (fin->m_verifyDataLen != hl) {
        log.LogDataLong("verifyDataSz", (long)fin->m_verifyDataLen);
        log.LogDataLong("hashSz", (long)hl);
        return failHandshake("The verify data is not the expected size.", kAlertHandshakeFailure, kReasonKeys, true,
                             endpoint, params, log);
    }
    DataBuffer th, expected;
    // The MAC covers the transcript up to the server's Finished, without it. m_tls13ServerTraffic
    // must still hold the handshake secret here, so this has to run before tls13UpdateTrafficKeys.
    if (!hashPrefix(hashId, m_transcript, m_markFinished, th) ||
        !Tls13KeySchedule::finishedVerifyData(hashId, m_tls13ServerTraffic, th, expected))
        return failHandshake("Failed to derive TLS 1.3 server write MAC secret.", kAlertHandshakeFailure, kReasonKeys,
                             true, endpoint, params, log);
    // Compares in constant time, so the duration does not reveal how many leading bytes matched.
    if (!constantTimeEqual(expected.getData2(), fin->m_verifyData, hl))
        return failHandshake("Finished verify data does not match calculated verify data.", kAlertHandshakeFailure,
                             kReasonKeys, true, endpoint, params, log);
    return true;
}

bool TlsProtocol::tls13UpdateTrafficKeys(LogBase &log)
{
    LogContextExitor ctx(log, "tls13UpdateTrafficKeys");
    const int hashId = m_suite.m_prfHash;
    DataBuffer master, th;
    master.setSecure(true);
    // Reads the handshake secret that tls13ClientHandshake2 left in m_preMasterSecret. The last
    // stage has no key exchange of its own, hence the null input, which the schedule replaces with
    // zeros.
    if (!Tls13KeySchedule::nextStageSecret(hashId, m_preMasterSecret, nullptr, master)) {
        log.LogError("Failed to derive master secret.");
        return false;
    }
    // The hash takes the whole transcript, so this must be called after the server's Finished and
    // before a message of ours is added. Otherwise the two sides would derive different
    // application keys.
    const bool ok = hashPrefix(hashId, m_transcript, -1, th) &&
                    Tls13KeySchedule::deriveSecret(hashId, master, "c ap traffic", &th, m_tls13ClientTraffic) &&
                    Tls13KeySchedule::deriveSecret(hashId, master, "s ap traffic", &th, m_tls13ServerTraffic);
    // The resumption secret needs the master secret once our Finished is in the transcript.
    m_tls13Master.secureClear();
    m_tls13Master.setSecure(true);
    m_tls13Master.append(master);
    master.secureClear();
    return ok;
}

bool TlsProtocol::tls13DeriveResumptionMaster(LogBase &log)
{
    LogContextExitor ctx(log, "tls13DeriveResumptionMaster", log.m_verboseSsl);
    const int hashId = m_suite.m_prfHash;
    DataBuffer th;
    m_tls13ResumptionMaster.secureClear();
    m_tls13ResumptionMaster.setSecure(true);
    // The master secret is used up here: it is wiped whatever the outcome, and a second call
    // without a new tls13UpdateTrafficKeys returns false because the field is empty.
    const bool ok = m_tls13Master.getSize() != 0 && hashPrefix(hashId, m_transcript, -1, th) &&
                    Tls13KeySchedule::deriveSecret(hashId, m_tls13Master, "res master", &th, m_tls13ResumptionMaster);
    m_tls13Master.secureClear();
    return ok;
}

bool TlsProtocol::tls13SendFinished(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "tls13SendFinished");
    const int hashId = m_suite.m_prfHash;
    DataBuffer th, verify, msg;
    // The MAC is taken over the transcript as it stands before our Finished, with
    // m_tls13ClientTraffic holding the handshake secret. The message is added to the transcript
    // only afterwards, ready for the resumption secret.
    bool ok = hashPrefix(hashId, m_transcript, -1, th) &&
              Tls13KeySchedule::finishedVerifyData(hashId, m_tls13ClientTraffic, th, verify);
    if (ok) {
        const unsigned int off = TlsHandshakeMessage::beginMessage(kTlsFinished, msg);
        ok = msg.append(verify) && TlsHandshakeMessage::finishMessage(msg, off) &&
             addToTranscript(msg.getData2(), msg.getSize());
        // Keeps our verify data in m_clientFinished. Failing to store it does not stop the
        // handshake, as ok is left alone; an object that could not be filled is released.
        TlsFinished *f = TlsFinished::createNewObject();
        if (f && f->setVerifyData(verify.getData2(), verify.getSize()))
            hold(m_clientFinished, f);
        else if (f)
            f->decRefCount();
    }
    ok = ok && sendHandshakeMessages(msg.getData2(), msg.getSize(), endpoint, idleMs, params, log);
    msg.secureClear();
    if (!ok)
        return failHandshake("Failed to send our TLS 1.3 Finished message.", 0, kReasonKeys, true, endpoint, params,
                             log);
    return true;
}

} // namespace velmora
