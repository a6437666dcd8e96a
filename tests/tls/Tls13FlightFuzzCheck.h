// The check behind the TLS 1.3 encrypted-flight fuzz target and its seed replay.
//
// The engine is put just after a fixed ClientHello and ServerHello (X25519 shares of the
// RFC 7748 section 6.1 keys, so the key schedule is fixed by the suite), then reads what the
// input describes, protected by this check with the server's keys exactly as a server would:
//   byte 0    bits 0-1 the suite (0 and 3 TLS_AES_128_GCM_SHA256, 1 TLS_AES_256_GCM_SHA384,
//             2 TLS_CHACHA20_POLY1305_SHA256); bit 2 appends the server Finished computed over
//             the handshake bytes given, right before the switch to application keys (or at
//             the end); bit 3 resumes with a pre-shared key: the ClientHello offers a ticket
//             (psk_dhe_ke), the ServerHello takes it and the key schedule starts from its PSK,
//             so the flight is EncryptedExtensions and Finished without certificates;
//   then      chunks of [type][2-byte length][bytes]: type 20..23 is one record with that
//             inner content type, protected with the current server keys; 0x80 + type is the
//             same record in the clear; type 0xF0 (no length) switches to the server's
//             application keys, derived from the handshake bytes given so far. A KeyUpdate
//             record under application keys moves this side's keys on as well.
// After the handshake the engine reads application data until a read fails, then sends once
// (which sends a KeyUpdate the server asked for). The check fails when an alert the engine sent
// has no name, when a refused flight leaves the endpoint open, when a handshake completes
// without a server Finished that matches, when a completed one did not resume exactly when
// the PSK was taken, when its resumption master secret is not the one of its transcript, or
// when a NewSessionTicket it kept does not read back as a TLS 1.3 session of its suite.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSettings.h"

#include "TlsFedSocket.h"

namespace vmfuzz {

struct Tls13FlightResult {
    bool handshakeOk = false;
    bool failed = false;
    int alertSent = -1;
    unsigned int appBytes = 0;
    int reads = 0;
    bool ticketKept = false;
};

namespace tls13flight {

// RFC 7748 section 6.1: Alice is the client, Bob the server.
const unsigned char kClientPrivate[32] = {0x77, 0x07, 0x6d, 0x0a, 0x73, 0x18, 0xa5, 0x7d, 0x3c, 0x16, 0xc1,
                                          0x72, 0x51, 0xb2, 0x66, 0x45, 0xdf, 0x4c, 0x2f, 0x87, 0xeb, 0xc0,
                                          0x99, 0x2a, 0xb1, 0x77, 0xfb, 0xa5, 0x1d, 0xb9, 0x2c, 0x2a};
const unsigned char kClientPublic[32] = {0x85, 0x20, 0xf0, 0x09, 0x89, 0x30, 0xa7, 0x54, 0x74, 0x8b, 0x7d,
                                         0xdc, 0xb4, 0x3e, 0xf7, 0x5a, 0x0d, 0xbf, 0x3a, 0x0d, 0x26, 0x38,
                                         0x1a, 0xf4, 0xeb, 0xa4, 0xa9, 0x8e, 0xaa, 0x9b, 0x4e, 0x6a};
const unsigned char kServerPublic[32] = {0xde, 0x9e, 0xdb, 0x7d, 0x7b, 0x7d, 0xc1, 0xb4, 0xd3, 0x5b, 0x61,
                                         0xc2, 0xec, 0xe4, 0x35, 0x37, 0x3f, 0x83, 0x43, 0xc8, 0x5b, 0x78,
                                         0x67, 0x4d, 0xad, 0xfc, 0x7e, 0x14, 0x6f, 0x88, 0x2b, 0x4f};
const unsigned char kShared[32] = {0x4a, 0x5d, 0x9d, 0x5b, 0xa4, 0xce, 0x2d, 0xe1, 0x72, 0x8e, 0x3b,
                                   0xf4, 0x80, 0x35, 0x0f, 0x25, 0xe0, 0x7e, 0x21, 0xc9, 0x47, 0xd1,
                                   0x9e, 0x33, 0x76, 0xf0, 0x9b, 0x3c, 0x1e, 0x16, 0x17, 0x42};

// The ClientHello: random 00..1f, no session id, the three suites, supported_versions (3.4),
// signature_algorithms (0403 0804 0401 0807), supported_groups (x25519), key_share (x25519).
// The ticket offered in PSK mode, and the ServerHello's pre_shared_key answer (identity 0).
const unsigned char kTicket[11] = {'f', 'u', 'z', 'z', '-', 't', 'i', 'c', 'k', 'e', 't'};
const unsigned char kPskSelected[6] = {0, 0x29, 0, 2, 0, 0};

// The PSK of the offered ticket: Hash.length bytes 0xA0, 0xA1, ...
inline void pskOf(unsigned int hashLen, velmora::DataBuffer &out)
{
    for (unsigned int i = 0; i < hashLen; ++i)
        out.appendChar((char)(0xA0 + i));
}

// In PSK mode, psk_key_exchange_modes (psk_dhe_ke) and the pre_shared_key offer (the ticket,
// age 0, a zero binder of hashLen bytes) end the ClientHello.
inline void clientHello(velmora::DataBuffer &out, unsigned int pskHashLen = 0)
{
    static const unsigned char head[] = {1, 0, 0, 0, 3, 3};
    out.append(head, sizeof(head));
    for (int i = 0; i < 32; ++i)
        out.appendChar((char)i);
    static const unsigned char mid[] = {0,    0,    6,    0x13, 1,    0x13, 2,    0x13, 3,    1,    0,    0,    0,
                                        0,    0x2b, 0,    3,    2,    3,    4,    0,    0x0d, 0,    0x0a, 0,    8,
                                        4,    3,    8,    4,    4,    1,    8,    7,    0,    0x0a, 0,    4,    0,
                                        2,    0,    0x1d, 0,    0x33, 0,    0x26, 0,    0x24, 0,    0x1d, 0,    0x20};
    out.append(mid, sizeof(mid));
    out.append(kClientPublic, 32);
    if (pskHashLen) {
        static const unsigned char modes[6] = {0, 0x2d, 0, 2, 1, 1};
        out.append(modes, 6);
        const unsigned int identity = 2 + sizeof(kTicket) + 4, binders = 1 + pskHashLen;
        const unsigned int body = 2 + identity + 2 + binders;
        const unsigned char head[6] = {0, 0x29, (unsigned char)(body >> 8), (unsigned char)body, 0,
                                       (unsigned char)identity};
        out.append(head, 6);
        const unsigned char tlen[2] = {0, (unsigned char)sizeof(kTicket)};
        out.append(tlen, 2);
        out.append(kTicket, sizeof(kTicket));
        const unsigned char age[4] = {0, 0, 0, 0};
        out.append(age, 4);
        const unsigned char blen[3] = {0, (unsigned char)binders, (unsigned char)pskHashLen};
        out.append(blen, 3);
        for (unsigned int i = 0; i < pskHashLen; ++i)
            out.appendChar(0);
    }
    unsigned char *p = out.getData2();
    const unsigned int ext = out.getSize() - 4 - 2 - 32 - 1 - 8 - 2 - 2;
    p[4 + 2 + 32 + 1 + 8 + 2] = (unsigned char)(ext >> 8);
    p[4 + 2 + 32 + 1 + 8 + 3] = (unsigned char)ext;
    const unsigned int body = out.getSize() - 4;
    p[2] = (unsigned char)(body >> 8);
    p[3] = (unsigned char)body;
}

// The ServerHello: random 40..5f, the suite, supported_versions (3.4), key_share (x25519).
inline void serverHello(unsigned int suite, velmora::DataBuffer &out, bool psk = false)
{
    const unsigned char head[] = {2, 0, 0, (unsigned char)(psk ? 0x5c : 0x56), 3, 3};
    out.append(head, sizeof(head));
    for (int i = 0x40; i < 0x60; ++i)
        out.appendChar((char)i);
    const unsigned char mid[] = {0, (unsigned char)(suite >> 8), (unsigned char)suite, 0, 0, (unsigned char)(psk ? 0x34 : 0x2e),
                                 0, 0x2b, 0, 2, 3, 4, 0, 0x33, 0, 0x24, 0, 0x1d, 0, 0x20};
    out.append(mid, sizeof(mid));
    out.append(kServerPublic, 32);
    if (psk)
        out.append(kPskSelected, sizeof(kPskSelected));
}

// The server side of the fixed key schedule.
struct ServerKeys {
    int hashId = 7;
    velmora::TlsCipherSuite suite{};
    velmora::DataBuffer handshakeSecret, trafficSecret;
    velmora::TlsSecurityParams *writer = nullptr;
    ~ServerKeys() { delete writer; }
    bool install(velmora::LogBase &log)
    {
        velmora::DataBuffer key, iv;
        delete writer;
        writer = velmora::TlsSecurityParams::createNewObject();
        return writer && velmora::Tls13KeySchedule::trafficKeys(hashId, trafficSecret, (unsigned)suite.m_keyLen, 12, key, iv) &&
               writer->installKeys(suite, nullptr, 0, key.getData2(), key.getSize(), iv.getData2(), 12, true, log);
    }
};

} // namespace tls13flight

inline bool runTls13Flight(const uint8_t *data, size_t size, Tls13FlightResult &res)
{
    using namespace velmora;
    using namespace tls13flight;
    if (size < 1)
        return true;
    LogNull log;
    static const unsigned int suites[4] = {0x1301, 0x1302, 0x1303, 0x1301};
    const unsigned int suiteId = suites[data[0] & 3];
    const bool appendFinished = (data[0] & 4) != 0;
    const bool pskMode = (data[0] & 8) != 0;
    const TlsCipherSuite *row = TlsCipherSuites::findById(suiteId);
    if (!row)
        return false;
    ServerKeys sk;
    sk.suite = *row;
    sk.hashId = row->m_prfHash;
    DataBuffer ch, sh, transcript, early, shared, th, psk;
    if (pskMode)
        pskOf(Tls13KeySchedule::hashLength(sk.hashId), psk);
    clientHello(ch, psk.getSize());
    serverHello(suiteId, sh, pskMode);
    transcript.append(ch);
    transcript.append(sh);
    shared.append(kShared, 32);
    if (!Tls13KeySchedule::earlySecretFromPsk(sk.hashId, psk, early) ||
        !Tls13KeySchedule::nextStageSecret(sk.hashId, early, &shared, sk.handshakeSecret) ||
        !Tls13KeySchedule::hashOf(sk.hashId, transcript.getData2(), transcript.getSize(), th) ||
        !Tls13KeySchedule::deriveSecret(sk.hashId, sk.handshakeSecret, "s hs traffic", &th, sk.trafficSecret) ||
        !sk.install(log))
        return false;

    // What the server sends, protected record by record.
    DataBuffer wire, rec;
    bool appKeys = false, finishedSent = false;
    auto finished = [&]() {
        DataBuffer h, verify;
        if (!Tls13KeySchedule::hashOf(sk.hashId, transcript.getData2(), transcript.getSize(), h) ||
            !Tls13KeySchedule::finishedVerifyData(sk.hashId, sk.trafficSecret, h, verify))
            return;
        DataBuffer msg;
        const unsigned char head[4] = {20, 0, 0, (unsigned char)verify.getSize()};
        msg.append(head, 4);
        msg.append(verify);
        transcript.append(msg);
        if (sk.writer->protectRecord(msg.getData2(), msg.getSize(), 22, 3, 4, rec, log))
            wire.append(rec);
        finishedSent = true;
    };
    auto switchToApp = [&]() {
        if (appendFinished && !finishedSent)
            finished();
        DataBuffer master, h;
        if (Tls13KeySchedule::nextStageSecret(sk.hashId, sk.handshakeSecret, nullptr, master) &&
            Tls13KeySchedule::hashOf(sk.hashId, transcript.getData2(), transcript.getSize(), h) &&
            Tls13KeySchedule::deriveSecret(sk.hashId, master, "s ap traffic", &h, sk.trafficSecret))
            sk.install(log);
        appKeys = true;
    };
    size_t at = 1;
    while (at < size) {
        const unsigned int type = data[at++];
        if (type == 0xF0) {
            if (!appKeys)
                switchToApp();
            continue;
        }
        if (at + 2 > size)
            break;
        unsigned int len = ((unsigned int)data[at] << 8) | data[at + 1];
        at += 2;
        if (len > size - at)
            len = (unsigned int)(size - at);
        if (len > 16384)
            len = 16384;
        const unsigned char *body = data + at;
        at += len;
        const unsigned int inner = type & 0x7F;
        if (inner < 20 || inner > 23)
            continue;
        if (type & 0x80) {
            const unsigned char hdr[5] = {(unsigned char)inner, 3, 3, (unsigned char)(len >> 8), (unsigned char)len};
            wire.append(hdr, 5);
            wire.append(body, len);
            continue;
        }
        if (!appKeys && inner == 22)
            transcript.append(body, len);
        if (sk.writer->protectRecord(body, len, (int)inner, 3, 4, rec, log))
            wire.append(rec);
        // A KeyUpdate under application keys moves the server's keys on after its record.
        if (appKeys && inner == 22 && len == 5 && body[0] == 24 &&
            Tls13KeySchedule::updateTrafficSecret(sk.hashId, sk.trafficSecret))
            sk.install(log);
    }
    if (appendFinished && !finishedSent && !appKeys)
        finished();

    DataBuffer fed;
    fed.appendChar(0);
    fed.append(wire);
    int writeFd = -1;
    VelmoraSocket *s = fedSocketPair(fed.getData2(), fed.getSize(), writeFd);
    if (!s)
        return true;
    TlsEndpoint ep(s);
    TlsProtocol p;
    p.m_tls13Allowed = true;
    p.m_isServer = false;
    TlsClientHello *chMsg = TlsClientHello::parseClientHello(ch.getData2() + 4, ch.getSize() - 4, log);
    TlsServerHello *shMsg = TlsServerHello::parseServerHello(sh.getData2() + 4, sh.getSize() - 4, true, log);
    if (!chMsg || !shMsg) {
        if (chMsg)
            chMsg->decRefCount();
        if (shMsg)
            shMsg->decRefCount();
        close(writeFd);
        return false;
    }
    TlsHandshakeState::hold(p.m_clientHello, chMsg);
    TlsHandshakeState::hold(p.m_serverHello, shMsg);
    p.m_transcript.append(ch);
    p.m_markServerHello = (int)ch.getSize();
    p.m_transcript.append(sh);
    p.m_suite = *row;
    p.m_majorVersion = 3;
    p.m_minorVersion = 4;
    p.m_x25519Private.append(kClientPrivate, 32);
    p.m_tls13ShareGroup = 29;
    // The ticket the ClientHello offers (PSK mode).
    TlsSessionInfo offer;
    if (pskMode) {
        DataBuffer ticket;
        ticket.append(kTicket, sizeof(kTicket));
        offer.setTls13Ticket(ticket, psk, 7200, 0, suiteId);
        p.m_pskOffer = &offer;
    }
    _clsTls *settings = new _clsTls();
    settings->m_requireSslCertVerify = false;   // the chain is not what this check is about
    SocketParams sp(nullptr);
    res.handshakeOk = p.tls13ClientHandshake2(ep, *settings, 50, sp, log);
    bool good = true;
    if (res.handshakeOk) {
        // Only a handshake whose server Finished matched completes; it resumed exactly when
        // the ServerHello took the PSK; its resumption master secret is that of the whole
        // transcript (our Finished included).
        good = p.m_handshakeComplete && p.m_serverFinished != nullptr && p.sessionWasReused() == pskMode;
        DataBuffer master, h, resMaster;
        if (!Tls13KeySchedule::nextStageSecret(sk.hashId, sk.handshakeSecret, nullptr, master) ||
            !Tls13KeySchedule::hashOf(sk.hashId, p.m_transcript.getData2(), p.m_transcript.getSize(), h) ||
            !Tls13KeySchedule::deriveSecret(sk.hashId, master, "res master", &h, resMaster) ||
            !resMaster.equals(p.m_tls13ResumptionMaster))
            good = false;
        for (int i = 0; i < 64; ++i) {
            DataBuffer in;
            bool reneg = false;
            ++res.reads;
            if (!p.receiveApplicationData(ep, in, 50, false, reneg, sp, log) || p.m_closeNotifyReceived)
                break;
            res.appBytes += in.getSize();
        }
        const unsigned char ping[4] = {'p', 'i', 'n', 'g'};
        p.sendApplicationData(ping, 4, ep, 50, sp, log);
        // A kept ticket reads back as a TLS 1.3 session of this suite with a PSK of its hash.
        res.ticketKept = !p.m_tls13Ticket.isEmpty();
        TlsSessionInfo back;
        if (res.ticketKept && (!p.getSslSessionInfo(back) || !back.m_tls13 || back.m_ticketSuite != suiteId ||
                               back.m_psk.getSize() != Tls13KeySchedule::hashLength(sk.hashId)))
            good = false;
    }
    p.m_pskOffer = nullptr;
    res.failed = !res.handshakeOk;
    res.alertSent = p.m_lastAlertSent;
    if (res.alertSent >= 0 && !TlsProtocol::alertName(res.alertSent))
        good = false;
    if (res.failed && res.alertSent >= 0 && ep.tlsIsConnected(log))
        good = false;
    settings->decRefCount();
    close(writeFd);
    return good;
}

inline bool checkTls13Flight(const uint8_t *data, size_t size)
{
    Tls13FlightResult res;
    return runTls13Flight(data, size, res);
}

} // namespace vmfuzz
