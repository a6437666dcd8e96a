// A loopback socket pair for the TLS fuzz checks: the bytes after the first (which selects the
// case) wait in the pair, the writing end shut, so the engine reads a whole server flight and
// then the end of the stream. The reading end comes back as a non-blocking socket object; the
// caller closes the writing end after the run.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "foundation/LogBase.h"
#include "net/VelmoraSocket.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"

namespace vmfuzz {

inline velmora::VelmoraSocket *fedSocketPair(const uint8_t *data, size_t size, int &writeFd)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return nullptr;
    int sz = 1 << 18;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &sz, sizeof(sz));
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &sz, sizeof(sz));
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &sz, sizeof(sz));
    for (size_t done = 1; done < size;) {
        ssize_t k = write(fds[1], data + done, size - done);
        if (k <= 0)
            break;
        done += (size_t)k;
    }
    shutdown(fds[1], SHUT_WR);
    writeFd = fds[1];
    velmora::VelmoraSocket *s = new velmora::VelmoraSocket(fds[0], AF_UNIX);
    s->setNonBlocking();
    return s;
}

// What every fuzzed handshake must end with, whichever side ran it: no success and no
// completed handshake on fed bytes, only alerts that have a name, and the endpoint closed
// after a failure that sent an alert.
inline bool handshakeEndedSoundly(bool ok, velmora::TlsProtocol &p, velmora::TlsEndpoint &ep, velmora::LogBase &log)
{
    if (ok || p.m_handshakeComplete)
        return false;
    if (p.m_lastAlertSent >= 0 && !velmora::TlsProtocol::alertName(p.m_lastAlertSent))
        return false;
    return !(p.m_lastAlertSent >= 0 && ep.tlsIsConnected(log));
}

} // namespace vmfuzz
