// The check behind the server-flight fuzz target and its seed replay. Byte 0 sets up the
// client: bit 0 offered TLS 1.3, bits 1-2 the protocol range (DEFAULT, exactly TLS 1.0, 1.1 or
// 1.2), bit 3 a completed first handshake (application data allowed), bit 4 a renegotiation
// with fixed saved verify data. The offer lists every suite of the table. The rest is what a
// server sends, fed through a socket pair into the engine's record reading until a read fails
// or ServerHelloDone is queued. The check fails when the transcript holds more than was fed,
// when an alert the engine sent has no name, or when a refused flight leaves the endpoint open.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"

#include "TlsFedSocket.h"

namespace vmfuzz {

struct TlsFlightResult {
    bool reachedServerHelloDone = false;
    bool failed = false;
    int alertSent = -1;
    int queued = 0;
};

inline bool runTlsFlight(const uint8_t *data, size_t size, TlsFlightResult &res)
{
    using namespace velmora;
    if (size < 1)
        return true;
    const uint8_t sel = data[0];
    int writeFd = -1;
    VelmoraSocket *s = fedSocketPair(data, size, writeFd);
    if (!s)
        return true;
    TlsEndpoint ep(s);
    TlsProtocol p;
    static const int codes[4] = {0, 31, 32, 33};
    p.m_tls13Allowed = (sel & 1) != 0;
    p.m_bounds = TlsVersionBounds::fromProtocolCode(codes[(sel >> 1) & 3]);
    p.m_handshakeComplete = (sel & 8) != 0;
    if (sel & 16) {
        p.m_renegotiating = true;
        p.m_savedClientVerifyData.append("client-verify", 12);
        p.m_savedServerVerifyData.append("server-verify", 12);
    }
    TlsClientHello *ch = TlsClientHello::createNewObject();
    if (!ch) {
        close(writeFd);
        return true;
    }
    const TlsCipherSuite *table = TlsCipherSuites::table();
    for (int i = 0; i < TlsCipherSuites::tableSize(); ++i) {
        const unsigned char id[2] = {(unsigned char)(table[i].m_id >> 8), (unsigned char)table[i].m_id};
        ch->m_cipherSuites.append(id, 2);
    }
    TlsHandshakeState::hold(p.m_clientHello, ch);
    SocketParams sp(nullptr);
    LogNull log;
    bool ok = true;
    for (int i = 0; i < 256 && ok && !res.reachedServerHelloDone; ++i) {
        TlsIncomingSummary sum;
        ok = p.readIncomingMessages(true, ep, 50, sp, sum, log) && !sum.m_fatalAlert;
        // The last queued message is looked at without taking the others.
        for (int n = p.numQueuedMessages(); n > 0 && !res.reachedServerHelloDone; --n) {
            TlsHandshakeMessage *m = p.dqHandshakeMessage(log);
            if (!m)
                break;
            res.reachedServerHelloDone = m->m_msgType == kTlsServerHelloDone;
            if (m->m_msgType == kTlsServerHello && !p.m_serverHello)
                TlsHandshakeState::hold(p.m_serverHello, static_cast<TlsServerHello *>(m));
            else
                m->decRefCount();
            ++res.queued;
        }
    }
    res.failed = !ok;
    res.alertSent = p.m_lastAlertSent;
    bool good = p.m_transcript.getSize() <= size;
    if (res.alertSent >= 0 && !TlsProtocol::alertName(res.alertSent))
        good = false;
    if (res.alertSent >= 0 && ep.tlsIsConnected(log))
        good = false;
    close(writeFd);
    return good;
}

inline bool checkTlsFlight(const uint8_t *data, size_t size)
{
    TlsFlightResult res;
    return runTlsFlight(data, size, res);
}

} // namespace vmfuzz
