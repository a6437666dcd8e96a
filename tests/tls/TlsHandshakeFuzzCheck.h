// The check behind the client-handshake fuzz target and its seed replay. Byte 0 picks the
// protocol range (bits 0-1: DEFAULT, exactly TLS 1.0, 1.1 or 1.2); the rest is what a server
// sends, waiting in a socket pair while the engine runs a whole client handshake with server
// certificate validation off (so a recorded flight goes on to the key exchange). The check
// fails when a handshake over fed bytes completes (no Finished can match keys the fed bytes
// never saw), when an alert the engine sent has no name, or when a failure with an alert
// leaves the endpoint open.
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
#include "tls/TlsSettings.h"

#include "TlsFedSocket.h"

namespace vmfuzz {

inline bool checkTlsHandshake(const uint8_t *data, size_t size)
{
    using namespace velmora;
    if (size < 1)
        return true;
    int writeFd = -1;
    VelmoraSocket *s = fedSocketPair(data, size, writeFd);
    if (!s)
        return true;
    bool good = true;
    {
        TlsEndpoint ep(s);
        TlsProtocol p;
        _clsTls *settings = new _clsTls();
        static const int codes[4] = {0, 31, 32, 33};
        settings->m_sslProtocol = codes[data[0] & 3];
        settings->m_requireSslCertVerify = false;
        SocketParams sp(nullptr);
        LogNull log;
        const bool ok = p.clientHandshake(false, "server.test", ep, *settings, 50, sp, log);
        if (!handshakeEndedSoundly(ok, p, ep, log))
            good = false;
        settings->decRefCount();
    }
    close(writeFd);
    return good;
}

} // namespace vmfuzz
