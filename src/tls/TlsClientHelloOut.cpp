// The client's ClientHello: the offered version, random, session id, null compression and
// suites, then the extensions in their fixed order, padded so that a short hello is exactly
// 512 bytes (some middleboxes mishandle hellos of 256 to 511 bytes).
//
// The signature_algorithms offer lists the SHA-256 schemes first, SHA-1 last, and no MD5.
// server_name never carries an IP address literal (RFC 6066 allows host names only).
#include <cstring>
#include <ctime>
#include <new>

#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "pubkey/Curve25519.h"
#include "pubkey/EccKey.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"

namespace velmora {

namespace {

// (hash, signature) pairs of signature_algorithms.
const unsigned char kSigAlgsFirst[] = {4, 1, 4, 3, 5, 1, 6, 1, 8, 4, 8, 5, 8, 6, 2, 1, 2, 3};
// With TLS 1.3 offered: also the ECDSA schemes of P-384 and P-521 and Ed25519, which TLS 1.3
// servers may sign their CertificateVerify with.
const unsigned char kSigAlgs13[] = {4, 1, 4, 3, 5, 1, 6, 1, 8, 4, 8, 5, 8, 6, 5, 3, 6, 3, 8, 7, 2, 1, 2, 3};

// The body is handed over as pointer and length. Callers build each body in one scratch buffer, b,
// and clear it for the next extension, so they rely on addExtension having taken the bytes by the
// time it returns.
bool addExt(TlsClientHello &ch, unsigned int type, const DataBuffer &body)
{
    return ch.addExtension(type, body.getData2(), body.getSize());
}

} // namespace

// Fills out with the 32-byte hello random: four bytes of the current time, most significant first,
// then 28 random bytes. A time of 0x01020304 gives 1, 2, 3, 4 at the front. What out held before
// is lost, also on failure.
bool TlsProtocol::createRandom(DataBuffer &out, LogBase &log)
{
    out.clear();
    const unsigned int t = (unsigned int)time(nullptr);
    const unsigned char b[4] = {(unsigned char)(t >> 24), (unsigned char)(t >> 16), (unsigned char)(t >> 8),
                                (unsigned char)t};
    // randomBytes2 appends to out, so a full result is 4 + 28 = 32 bytes. The size test also turns
    // a short delivery that was reported as success into a failure.
    if (!out.append(b, 4) || !VelmoraRand::randomBytes2(28, out, log) || out.getSize() != 32) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    return true;
}

// Decides whether a name may go into server_name. Null and empty names are refused, and so is
// anything with a colon, which means a "host:443" form is refused along with IPv6 literals. A
// refusal makes buildClientHelloMessage leave the extension out; the handshake goes on.
bool TlsProtocol::sniNameAllowed(const char *name)
{
    if (!name || !*name)
        return false;
    // IPv6 literals contain colons (bracketed or not); host names never do.
    if (strchr(name, ':') || name[0] == '[')
        return false;
    return !VelmoraSocket::isDottedIpAddress(name);
}

// Creates the hello object and fills its fixed part: version, random, compression and suites. It
// must succeed before sendClientHello, which refuses to run without m_clientHello. The extensions
// are not touched here; buildClientHelloMessage adds them.
bool TlsProtocol::initClientHello(bool secondHello, _clsTls &settings, SocketParams &params, LogBase &log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "initClientHello", log.m_verboseSsl);
    const bool detail = log.m_verboseSsl;
    // The version bounds are worked out for the first hello and kept in m_bounds, so a second
    // hello offers versions and suites under the same limits.
    if (!secondHello)
        m_bounds = TlsVersionBounds::applyProtocolCode(settings.m_sslProtocol, m_jsonPrefix, log);
    TlsClientHello *ch = TlsClientHello::createNewObject();
    if (!ch)
        return false;
    // From here m_clientHello holds the object, which is why the failure returns below do not
    // delete ch.
    hold(m_clientHello, ch);
    ch->m_majorVersion = (unsigned char)m_reqMajorVersion;
    // buildClientHelloMessage reads this minor version again to decide whether
    // signature_algorithms may be sent.
    ch->m_minorVersion = (unsigned char)m_bounds.maxMinor;
    if (detail) {
        StringBuffer v;
        v.append(m_reqMajorVersion);
        v.append(".");
        v.append(m_bounds.maxMinor);
        log.LogDataSb("clientVersion", v);
    }
    if (!createRandom(ch->m_random, log))
        return false;
    // A test can fix the random through m_tls13Seam. A seam value that is not exactly 32 bytes is
    // ignored and the generated random stays.
    if (m_tls13Seam && m_tls13Seam->m_clientRandom.getSize() == 32) {
        ch->m_random.clear();
        ch->m_random.append(m_tls13Seam->m_clientRandom);
    }
    (void)params;   // resuming a saved session fills the session id (the handshake flow does it)
    // The single method 0 is null compression. The list must not be empty, since the protocol
    // requires this method in each hello.
    ch->m_compressionMethods.appendChar(0);
    if (detail) {
        log.LogDataLong("m_reqMajorVersion", m_reqMajorVersion);
        log.LogDataLong("m_reqMinorVersion", m_bounds.maxMinor);
        log.LogDataSb("AllowedCiphers", settings.allowedCiphersSb());
    }
    TlsCipherSuites::buildClientOffer(settings, m_bounds, m_switches, secondHello, ch->m_cipherSuites, log);
    // A server name that is already set wins over the one in the settings. The ALPN name below is
    // different: it is overwritten on each call, so an empty setting removes an earlier name and
    // with it the extension.
    if (m_sniName.getSize() == 0 && !settings.m_sniHostname.isEmpty())
        m_sniName.setString(settings.m_sniHostname.getUtf8());
    m_alpnProtocol.setString(settings.m_alpnProtocol.getUtf8());
    if (ch->m_cipherSuites.getSize() == 0) {
        log.LogError("No cipher suites to offer.");
        return false;
    }
    return true;
}

// Makes an X25519 key pair from 32 fresh random bytes. pub and priv are bare pointers without a
// length, so the caller must provide room for 32 bytes in each.
bool TlsProtocol::newX25519Pair(unsigned char *pub, unsigned char *priv, LogBase &log)
{
    DataBuffer rnd;
    // The buffer is marked secure before the random bytes arrive because the private key is
    // derived from them.
    rnd.setSecure(true);
    if (!VelmoraRand::randomBytes2(32, rnd, log)) {
        log.LogError("Failed to generate 32 random bytes.");
        return false;
    }
    // genKeyAgreePair gets a pointer with no length, so a shorter buffer would be read past its
    // end.
    if (rnd.getSize() != 32) {
        log.LogError("Failed to generate 32 random bytes!");
        return false;
    }
    return _vmCurve25519b::genKeyAgreePair(rnd.getData2(), pub, priv, log);
}

// Produces one share even when both flags are set: X25519 (29) is preferred and secp256r1 (23) is
// used when it is the only one allowed. With neither flag it fails and out is unchanged.
bool TlsProtocol::gen_key_shares(bool x25519, bool secp256r1, DataBuffer &out, LogBase &log)
{
    if (!x25519 && !secp256r1)
        return false;
    return gen_key_share_group(x25519 ? 29 : 23, nullptr, out, log);
}

// Appends a key_share body with one entry to out: list length, group, key length, key. For a
// 32-byte X25519 key the entry is 2 + 2 + 32 = 36 bytes and the body 38. The private half stays in
// this object for the key agreement; a null privateKey means the caller supplies no fixed key.
bool TlsProtocol::gen_key_share_group(unsigned int group, const DataBuffer *privateKey, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "gen_key_shares");
    DataBuffer pub, entry;
    if (!Tls13KeyShare::makeShare(group, privateKey, m_x25519Private, m_ownEcKey, pub, log))
        return false;
    // The X25519 public key is kept because a second hello may have to repeat the same share. An
    // elliptic curve key needs no such copy, as its point can be exported again from m_ownEcKey.
    // Dropping m_ownEcKey here keeps a key of another group from lingering beside the X25519 one.
    if (group == 29) {
        m_x25519Public.clear();
        m_x25519Public.append(pub);
        delete m_ownEcKey;
        m_ownEcKey = nullptr;
    }
    // Remembered so that a HelloRetryRequest that names no group can be answered with this same
    // share.
    m_tls13ShareGroup = group;
    return TlsHandshakeMessage::appendU16(entry, group) && TlsHandshakeMessage::appendVector(entry, 2, pub) &&
           TlsHandshakeMessage::appendVector(out, 2, entry);
}

// Builds all extensions anew and writes the complete handshake message to out. Each step runs only
// while ok still holds, so the first failure skips the rest. The order of the blocks is the order
// on the wire, and padding and pre_shared_key depend on coming after the others.
bool TlsProtocol::buildClientHelloMessage(bool secondHello, bool renegotiate, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "TlsClientHello_buildMessage");
    TlsClientHello *ch = m_clientHello;
    if (!ch)
        return false;
    const bool detail = log.m_verboseSsl;
    if (detail) {
        log.LogDataLong("majorVersion", ch->m_majorVersion);
        log.LogDataLong("minorVersion", ch->m_minorVersion);
        StringBuffer hex;
        hex.appendHexData(ch->m_random.getData2(), ch->m_random.getSize());
        log.LogDataSb("clientRandom", hex);
        log.LogDataLong("szClientRandom", ch->m_random.getSize());
        log.LogDataLong("sessionIdSize", ch->m_sessionId.getSize());
        log.LogDataLong("numCipherSuites", ch->m_cipherSuites.getSize() / 2);
        log.LogDataLong("numCompressionMethods", ch->m_compressionMethods.getSize());
    }
    // The second ClientHello after a HelloRetryRequest repeats the first (RFC 8446 section
    // 4.1.2): the same random, suites and extensions, except the key share for the group the
    // server asked for, the echoed cookie and the padding.
    const bool v12 = ch->m_majorVersion == 3 && ch->m_minorVersion >= 3;
    // The same hello object can be built twice, for the first hello and after a HelloRetryRequest.
    // Without the clear, the second message would carry the first one's extensions as well.
    ch->m_extensions.clear();
    ch->m_hasExtensions = true;
    bool ok = true;
    DataBuffer b;
    if (m_tls13Allowed) {
        // The leading 8 is the byte length of the four two-byte versions behind it, so adding or
        // removing a version changes that byte, the array size and the 9 passed below.
        static const unsigned char versions[9] = {8, 3, 4, 3, 3, 3, 2, 3, 1};
        ok = ch->addExtension(43, versions, 9);
    }
    // signature_algorithms is defined from TLS 1.2 on, so a hello that offers at most 1.1 leaves
    // it out. appendVector puts the two-byte list length in front of the pairs.
    if (ok && v12) {
        b.clear();
        ok = m_tls13Allowed ? TlsHandshakeMessage::appendVector(b, 2, kSigAlgs13, sizeof(kSigAlgs13))
                            : TlsHandshakeMessage::appendVector(b, 2, kSigAlgsFirst, sizeof(kSigAlgsFirst));
        ok = ok && addExt(*ch, 13, b);
    }
    if (ok && m_tls13Allowed) {
        unsigned int group = 29;
        bool keepShare = false;
        if (!secondHello) {
            if (log.m_uncommonOptions.containsSubstring("Tls13KeyShareSecp256r1"))
                group = 23;
        } else {
            // The HelloRetryRequest is read from m_serverHello, so it must have been stored there
            // before the second hello is built.
            if (!m_serverHello) {
                log.LogError("No previous ServerHello when trying to build 2nd TLS 1.3 ClientHello");
                return false;
            }
            group = helloRetryGroup(*m_serverHello);
            // A HelloRetryRequest without key_share (a cookie alone) keeps our share as it was.
            if (group == 0 && Tls13KeyShare::isSupportedGroup(m_tls13ShareGroup)) {
                group = m_tls13ShareGroup;
                keepShare = true;
            }
            // This also catches the case where the server named no group and no usable earlier
            // share exists: group is then still 0.
            if (!Tls13KeyShare::isSupportedGroup(group)) {
                log.LogError("The TLS 1.3 server asked for a key share group we did not offer.");
                StringBuffer hex;
                hex.appendHex(group, false, 4);
                log.LogDataSb("serverRequestedKeyShareGroup", hex);
                return false;
            }
        }
        // Test keys for the first and second hello are separate, because the second share normally
        // belongs to another group. Without a seam the pointer is null.
        const DataBuffer *fixedKey =
            m_tls13Seam ? (secondHello ? &m_tls13Seam->m_privateKey2 : &m_tls13Seam->m_privateKey) : nullptr;
        b.clear();
        // Writes the same entry layout as gen_key_share_group, but from the stored public key.
        // Generating here would replace the private key and change a share that the server did not
        // ask to change.
        if (keepShare) {
            DataBuffer pub, entry;
            ok = group == 29 ? pub.append(m_x25519Public) : (m_ownEcKey && m_ownEcKey->exportEccPoint(pub, log));
            ok = ok && TlsHandshakeMessage::appendU16(entry, group) && TlsHandshakeMessage::appendVector(entry, 2, pub) &&
                 TlsHandshakeMessage::appendVector(b, 2, entry);
        } else {
            ok = gen_key_share_group(group, fixedKey, b, log);
        }
        ok = ok && addExt(*ch, 51, b);
        // The stored cookie goes out as the whole extension body with nothing added, so
        // m_hrrCookie must already include the cookie's own two-byte length.
        if (ok && secondHello && m_hrrCookie.getSize())
            ok = addExt(*ch, 44, m_hrrCookie);
    }
    // TLS 1.3 key shares need supported_groups even when ECDHE suites are switched off.
    if (ok && (m_switches.m_ecdheAllowed || m_tls13Allowed)) {
        // The first two bytes give the list length: four groups of two bytes are 8. A key share
        // went out for just one group, so a server that prefers another from this list names it in
        // a HelloRetryRequest, and the branch for the second hello above answers that.
        static const unsigned char groups[10] = {0, 8, 0, 29, 0, 23, 0, 24, 0, 25};
        ok = ch->addExtension(10, groups, 10);
    }
    if (ok && m_sniName.getSize() && sniNameAllowed(m_sniName.getString())) {
        b.clear();
        const unsigned int n = m_sniName.getSize();
        // The list length n + 3 covers the name type byte, the two-byte name length and the name.
        // For "example.com" n is 11: the list length is 14 and the body 16 bytes.
        ok = TlsHandshakeMessage::appendU16(b, n + 3) && b.appendChar(0) &&
             TlsHandshakeMessage::appendVector(b, 2, (const unsigned char *)m_sniName.getString(), n) &&
             addExt(*ch, 0, b);
        if (detail)
            log.LogDataSb("SNI_hostname", m_sniName);
    }
    // This extension has no body; its presence alone is the offer.
    if (ok)
        ok = ch->addExtension(23, nullptr, 0);
    if (ok) {
        b.clear();
        // A renegotiation must prove it continues the earlier handshake, so it carries the client
        // verify data saved from that handshake behind a one-byte length: 12 bytes give a 13-byte
        // body. A first handshake sends the single byte 0, an empty value.
        if (renegotiate) {
            if (detail)
                log.LogInfo("Adding a non-empty renegotiation_info extension for renegotiate...");
            ok = TlsHandshakeMessage::appendVector(b, 1, m_savedClientVerifyData);
        } else {
            ok = b.appendChar(0);
        }
        ok = ok && addExt(*ch, 0xFF01, b);
    }
    if (ok && m_switches.m_ecdheAllowed) {
        static const unsigned char formats[2] = {1, 0};
        ok = ch->addExtension(11, formats, 2);
    }
    if (ok && m_alpnProtocol.getSize()) {
        b.clear();
        const unsigned int n = m_alpnProtocol.getSize();
        // On the wire the name's length is one byte, so a longer name cannot be expressed and the
        // hello fails rather than being cut.
        if (n > 255) {
            log.LogError("The ALPN protocol name is longer than 255 bytes.");
            return false;
        }
        // The setting is sent as one protocol name, not split into several. For "h2" n is 2: list
        // length 3, name length 2, then the two letters, 5 bytes in all.
        ok = TlsHandshakeMessage::appendU16(b, n + 1) &&
             TlsHandshakeMessage::appendVector(b, 1, (const unsigned char *)m_alpnProtocol.getString(), n) &&
             addExt(*ch, 16, b);
        if (detail)
            log.LogDataSb("ALPN_protocol", m_alpnProtocol);
    }
    if (ok && !m_tls13Allowed) {
        static const unsigned char ocsp[5] = {1, 0, 0, 0, 0};
        ok = ch->addExtension(5, ocsp, 5);
    }
    // The one mode listed combines a ticket with a fresh key share, so resumption still performs a
    // key exchange. It goes out without a ticket too, since a server looks at it when deciding
    // whether to issue one.
    if (ok && m_tls13Allowed) {
        static const unsigned char modes[2] = {1, 1};
        ok = ch->addExtension(45, modes, 2);
    }
    if (ok) {
        static const unsigned char limit[2] = {0x40, 0x01};
        ok = ch->addExtension(28, limit, 2);
    }
    if (!ok)
        return false;
    // The pre_shared_key extension comes last, after the padding: its size counts here.
    // After a HelloRetryRequest the ticket stays on offer only when the suite the server chose
    // has the ticket's hash (RFC 8446 section 4.1.4).
    const TlsCipherSuite *hrrRow = secondHello ? TlsCipherSuites::findById(m_hrrSuite) : nullptr;
    // A pskOfferHash of 0 covers both a missing ticket and one whose suite is unknown or not a TLS
    // 1.3 suite.
    const bool offerPsk = m_tls13Allowed && m_pskOffer && pskOfferHash() != 0 &&
                          (!secondHello || (hrrRow && hrrRow->m_prfHash == pskOfferHash()));
    // Must match byte for byte what addPskOffer appends: extension header 4, identities length 2,
    // ticket length 2, ticket, age 4, binders length 2, binder length 1, binder. A 200-byte ticket
    // with a 32-byte hash gives 247. A mismatch would make the padding miss its target.
    const unsigned int pskExtLen =
        offerPsk ? 4 + 2 + 2 + m_pskOffer->m_ticket.getSize() + 4 + 2 + 1 +
                       Tls13KeySchedule::hashLength(pskOfferHash())
                 : 0;
    // The body up to here: version, random, session id, suites, compression, extensions length.
    const unsigned int bodySoFar = 2 + 32 + 1 + ch->m_sessionId.getSize() + 2 + ch->m_cipherSuites.getSize() + 1 +
                                   ch->m_compressionMethods.getSize() + 2 + ch->m_extensions.getSize() + pskExtLen;
    // The body leaves out the 4-byte handshake header, so 512 bytes on the wire mean a body of
    // 508. With 300 bytes so far, pad is 204; the extension takes 208 with its own header, and 508
    // + 4 is 512. At 504 the padding body is empty and its header alone fills the gap.
    if (bodySoFar <= 504) {
        b.clear();
        const unsigned int pad = 508 - 4 - bodySoFar;
        for (unsigned int i = 0; ok && i < pad; ++i)
            ok = b.appendChar(0);
        ok = ok && addExt(*ch, 21, b);
    }
    // With a ticket, addPskOffer writes the message itself, because the binder is computed over
    // the serialized hello.
    if (ok && offerPsk)
        return addPskOffer(*ch, out, log);
    return ok && ch->buildClientHelloMessage(out);
}

// Returns the hash that belongs to the ticket's suite, or 0 when there is nothing to offer.
// buildClientHelloMessage and addPskOffer both use this result, so the size estimate and the real
// extension agree on the binder length.
int TlsProtocol::pskOfferHash() const
{
    if (!m_pskOffer)
        return 0;
    const TlsCipherSuite *row = TlsCipherSuites::findById(m_pskOffer->m_ticketSuite);
    return row && row->isTls13() ? row->m_prfHash : 0;
}

// Works in two passes: it serializes the hello with a binder of zeros, hashes the part before the
// binders, then writes the real binder over the zeros. The extension must be the last one, because
// the binder is located by counting back from the end. A failure here fails the whole hello; it is
// not sent without the ticket.
bool TlsProtocol::addPskOffer(TlsClientHello &ch, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "addPskOffer", log.m_verboseSsl);
    const int hashId = pskOfferHash();
    const unsigned int hl = Tls13KeySchedule::hashLength(hashId);
    const DataBuffer &ticket = m_pskOffer->m_ticket;
    if (hl == 0 || ticket.getSize() == 0 || ticket.getSize() > 0xFFF0)
        return false;
    // identities: one PskIdentity (ticket, obfuscated_ticket_age); binders: one of Hash.length,
    // zero until the hello up to the binders is known.
    const unsigned int age = m_tls13Seam && m_tls13Seam->m_ticketAgeMs >= 0
                                 ? (unsigned int)m_tls13Seam->m_ticketAgeMs + m_pskOffer->m_ticketAgeAdd
                                 : m_pskOffer->tls13ObfuscatedAge();
    DataBuffer identity, identities, binderZero, binders, body;
    bool ok = TlsHandshakeMessage::appendVector(identity, 2, ticket) &&
              TlsHandshakeMessage::appendU16(identity, age >> 16) && TlsHandshakeMessage::appendU16(identity, age & 0xFFFF) &&
              TlsHandshakeMessage::appendVector(identities, 2, identity);
    for (unsigned int i = 0; ok && i < hl; ++i)
        ok = binderZero.appendChar(0);
    ok = ok && TlsHandshakeMessage::appendVector(binders, 1, binderZero) && body.append(identities) &&
         TlsHandshakeMessage::appendVector(body, 2, binders) && ch.addExtension(41, body.getData2(), body.getSize());
    out.clear();
    // The lower limit of 3 + hl equals bindersLen below, so the subtraction there cannot go under
    // zero.
    if (!ok || !ch.buildClientHelloMessage(out) || out.getSize() < 3 + hl)
        return false;
    // RFC 8446 4.2.11.2: Transcript-Hash(everything before this hello, the hello up to the
    // binders list).
    const unsigned int bindersLen = 2 + 1 + hl;
    DataBuffer partial, th, binder;
    // m_transcript must not contain this hello yet; sendClientHello adds it after the build.
    ok = partial.append(m_transcript) && partial.append(out.getData2(), out.getSize() - bindersLen) &&
         Tls13KeySchedule::hashOf(hashId, partial.getData2(), partial.getSize(), th) &&
         Tls13KeySchedule::pskBinder(hashId, m_pskOffer->m_psk, th, binder) && binder.getSize() == hl;
    if (!ok) {
        log.LogError("Failed to compute the PSK binder.");
        return false;
    }
    // The binder replaces zeros of the same length, so no length field changes. It is written into
    // the held extensions too, so that m_clientHello matches the bytes that are sent.
    memcpy(out.getData2() + out.getSize() - hl, binder.getData2(), hl);
    memcpy(ch.m_extensions.getData2() + ch.m_extensions.getSize() - hl, binder.getData2(), hl);
    if (log.m_verboseSsl)
        log.LogInfo("Offering the TLS 1.3 session ticket for resumption.");
    return true;
}

// Builds the hello, adds it to the transcript and sends it as one handshake message.
// initClientHello must have run before. If the build fails, a fatal alert goes out before the
// false return.
bool TlsProtocol::sendClientHello(bool secondHello, bool renegotiate, TlsEndpoint &endpoint, unsigned int idleMs,
                                  SocketParams &params, LogBase &log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "sendClientHello");
    if (!m_clientHello) {
        log.LogError("No client hello to send!");
        return false;
    }
    DataBuffer msg;
    if (!buildClientHelloMessage(secondHello, renegotiate, msg, log)) {
        sendFatalAlert(params, kAlertHandshakeFailure, endpoint, log);
        return false;
    }
    const DataBuffer *fixed =
        m_tls13Seam ? (secondHello ? &m_tls13Seam->m_clientHello2 : &m_tls13Seam->m_clientHello) : nullptr;
    if (fixed && fixed->getSize() > 4) {
        // A test replays a published trace: its ClientHello goes out and is what the server's
        // answer is checked against.
        TlsClientHello *parsed = TlsClientHello::parseClientHello(fixed->getData2() + 4, fixed->getSize() - 4, log);
        if (!parsed)
            return false;
        hold(m_clientHello, parsed);
        msg.clear();
        msg.append(*fixed);
    }
    // The transcript gets exactly the bytes that are sent, since both sides hash them for the
    // Finished check. This must come after the build, as the PSK binder covers the transcript up
    // to this hello.
    if (!addToTranscript(msg.getData2(), msg.getSize()))
        return false;
    // An initial hello goes out with record version 3.1, while a renegotiation takes the version
    // from recordVersion.
    int major = 3, minor = 1;
    if (renegotiate)
        recordVersion(major, minor);
    // RFC 8446 section 5.1: only the initial ClientHello may carry record version 3.1; the one
    // after a HelloRetryRequest carries 3.3.
    if (secondHello)
        minor = 3;
    if (!m_writeParams)
        return false;
    return sendRecordUnlocked(msg.getData2(), msg.getSize(), TlsRecordCodes::kHandshake, major, minor, endpoint,
                              idleMs, params, log);
}

// Names are for logging. Types not listed give null, for example 16, and logHelloExtension then
// prints the number. The strings are literals, so callers must not free them.
const char *TlsProtocol::helloExtensionName(unsigned int type)
{
    switch (type) {
    case 0: return "server_name";
    case 5: return "status_request";
    case 10: return "elliptic_curves";
    case 11: return "ec_point_formats";
    case 13: return "signature_algorithms";
    case 21: return "padding";
    case 23: return "extended_master_secret";
    case 28: return "record_size_limit";
    case 35: return "SessionTicket";
    case 43: return "supported_versions";
    case 44: return "cookie";
    case 45: return "psk_key_exchange_modes";
    case 51: return "key_share";
    case 13172: return "next_protocol_negotiation";
    case 65281: return "renegotiation_info";
    default: return nullptr;
    }
}

void TlsProtocol::logHelloExtension(unsigned int type, unsigned int len, LogBase &log)
{
    const char *name = helloExtensionName(type);
    if (name)
        log.LogData("HelloExtension", name);
    else
        log.LogDataLong("HelloExtension", (long)type);
    log.LogDataLong("HelloExtensionLen", (long)len);
}

} // namespace velmora
