// Helpers of the engine tests: an endpoint over one end of a socket pair whose other end the
// test writes records into and reads what the engine sent from, and record framing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "HandshakeCapture.h"
#include "common/LoopbackPort.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"

namespace tlstest {

struct PipeEndpoint {
    PipeEndpoint()
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            velmora::VelmoraSocket *s = new velmora::VelmoraSocket(fds[0], AF_UNIX);
            s->setNonBlocking();
            ep.setVelmoraSocket(s);
        }
    }
    ~PipeEndpoint()
    {
        if (fds[1] >= 0)
            close(fds[1]);
    }
    void feed(const Bytes &b)
    {
        for (size_t done = 0; done < b.size();) {
            ssize_t k = write(fds[1], b.data() + done, b.size() - done);
            if (k <= 0)
                return;
            done += (size_t)k;
        }
    }
    // What the engine sent, waiting up to ms for the first byte.
    Bytes sent(int ms = 200)
    {
        Bytes out;
        unsigned char buf[65536];
        pollfd p{fds[1], POLLIN, 0};
        while (poll(&p, 1, out.empty() ? ms : 20) == 1) {
            ssize_t k = recv(fds[1], buf, sizeof(buf), MSG_DONTWAIT);
            if (k <= 0)
                break;
            out.insert(out.end(), buf, buf + k);
        }
        return out;
    }
    int fds[2] = {-1, -1};
    velmora::TlsEndpoint ep;
};

inline Bytes record(int type, int minor, const Bytes &fragment)
{
    Bytes r(5 + fragment.size());
    r[0] = (unsigned char)type;
    r[1] = 3;
    r[2] = (unsigned char)minor;
    r[3] = (unsigned char)(fragment.size() >> 8);
    r[4] = (unsigned char)fragment.size();
    std::copy(fragment.begin(), fragment.end(), r.begin() + 5);
    return r;
}

// The plaintext server flight of a recorded session: its records up to the first
// ChangeCipherSpec.
inline Bytes serverFlight(const CapturedSession &s)
{
    Bytes out;
    for (const Record &r : splitRecords(s.s2c)) {
        if (r.type == 20)
            break;
        Bytes one = record(r.type, r.minor, r.fragment);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// The session's ClientHello as the engine's own (what it offered).
inline velmora::TlsClientHello *capturedClientHello(const CapturedSession &s)
{
    const CapturedMessage *ch = s.find(1, true);
    if (!ch)
        return nullptr;
    velmora::LogNull log;
    return velmora::TlsClientHello::parseClientHello(ch->body(), ch->bodyLen(), log);
}

// The DER of a PEM certificate file, converted by openssl (empty when that fails).
inline velmora::DataBuffer pemFileDer(const std::string &path)
{
    velmora::DataBuffer out;
    FILE *f = popen(("openssl x509 -in " + path + " -outform DER 2>/dev/null").c_str(), "r");
    if (!f)
        return out;
    unsigned char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, (unsigned)n);
    pclose(f);
    return out;
}

using vmtest::connectWithRetry;
using vmtest::freeLoopbackPort;

// The SslProtocol code a client needs for a server started with args: TLS 1.0 and 1.1 are
// used only when named ("TLS 1.0 or higher"), the default is TLS 1.2 and 1.3.
inline int protocolFor(const std::string &args)
{
    const std::string padded = " " + args + " ";
    return padded.find(" -tls1 ") != std::string::npos || padded.find(" -tls1_1 ") != std::string::npos ? 331 : 0;
}

} // namespace tlstest
