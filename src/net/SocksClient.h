// SOCKS client: makes a raw socket into a tunnel to a destination through a SOCKS4 or a
// SOCKS5 proxy (RFC 1928, user name and password per RFC 1929). The exchange halves run on a
// socket that is already connected to the proxy, so a test or fuzz target can drive the reply
// readers with bytes of its own. Names, passwords and destinations longer than the protocol's
// one-byte length fields (255 bytes) are refused before anything is sent.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;
class SocketParams;
class VelmoraSocket;
class _clsTcp;

class SocksClient {
public:
    static const unsigned int kMaxFieldLen = 255;

    SocksClient() {}
    virtual ~SocksClient() {}

    static bool socks4Connect(VelmoraSocket &sock, StringBuffer const &host, int port, unsigned int maxWaitMs,
                              _clsTcp &settings, StringBuffer &address, SocketParams &params, LogBase &log);
    static bool socks5Connect(VelmoraSocket &sock, StringBuffer const &host, int port, unsigned int maxWaitMs,
                              _clsTcp &settings, StringBuffer &boundAddress, int &boundPort, SocketParams &params,
                              LogBase &log);

    // The request and reply of SOCKS4 on a socket connected to the proxy.
    static bool socks4Exchange(VelmoraSocket &sock, StringBuffer const &ipv4, int port, StringBuffer const &user,
                               unsigned int maxWaitMs, SocketParams &params, LogBase &log);
    // Method selection, sub-negotiation, CONNECT and reply of SOCKS5 on a socket connected to
    // the proxy. dest is a dotted IPv4 text (sent as type 1) or a name (sent as type 3).
    static bool socks5Exchange(VelmoraSocket &sock, StringBuffer const &dest, int port, StringBuffer const &user,
                               StringBuffer const &password, unsigned int maxWaitMs, StringBuffer &boundAddress,
                               int &boundPort, SocketParams &params, LogBase &log);
};

} // namespace velmora
