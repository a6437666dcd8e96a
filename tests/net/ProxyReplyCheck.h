// The check of the proxy reply fuzz target, shared with the test that replays its seeds. The
// first byte picks the reader (SOCKS4, SOCKS5 without and with a user, the HTTP CONNECT reply
// with its chunked or counted body); the rest is what a fake proxy sends, written into one end
// of a socket pair whose other end the reader uses. Any bytes end in a result without a fault,
// and what the readers accept stays within the protocol's bounds.
#pragma once

#include <stddef.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/HttpProxyClient.h"
#include "net/SocketParams.h"
#include "net/SocksClient.h"
#include "net/VelmoraSocket.h"

namespace vmfuzz {

inline bool checkProxyReply(const unsigned char *data, size_t size)
{
    using namespace velmora;
    if (size == 0)
        return true;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return true;
    // What fits the pair's buffer is the proxy's whole answer; then the proxy stops sending.
    size_t done = 1;
    while (done < size) {
        ssize_t n = send(fds[1], data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    shutdown(fds[1], SHUT_WR);
    bool good = true;
    {
        VelmoraSocket sock(fds[0], AF_UNIX);
        SocketParams params(nullptr);
        LogNull log;
        StringBuffer empty, user, password, bound;
        user.append("user");
        password.append("secret");
        int boundPort = -1;
        switch (data[0] % 4) {
        case 0: {
            StringBuffer ip;
            ip.append("127.0.0.1");
            SocksClient::socks4Exchange(sock, ip, 80, user, 200, params, log);
            break;
        }
        case 1:
        case 2: {
            StringBuffer dest;
            dest.append(data[0] % 4 == 1 ? "10.1.2.3" : "host.example");
            bool ok = SocksClient::socks5Exchange(sock, dest, 443, data[0] % 4 == 1 ? empty : user,
                                                  data[0] % 4 == 1 ? empty : password, 200, bound, boundPort,
                                                  params, log);
            if (ok && (boundPort < 0 || boundPort > 65535 || bound.getSize() > 255))
                good = false;
            break;
        }
        default: {
            StringBuffer reply;
            bool ok = HttpProxyClient::readConnectReply(sock, 200, reply, params, log);
            if (ok && reply.getSize() > HttpProxyClient::kMaxHeaderSize + HttpProxyClient::kMaxBodySize)
                good = false;
            HttpProxyClient::replyStatus(reply);
            break;
        }
        }
    }
    close(fds[1]);
    return good;
}

} // namespace vmfuzz
