// A scripted forwarding HTTP proxy on 127.0.0.1 that closes a kept client connection the way
// tinyproxy 1.11 does in effect: it answers a request as HTTP/1.1 with a Content-Length and
// no "Connection: close" (so the client keeps the connection), and then the connection is
// gone when the client sends its next request on it. The proxy answers every request itself
// (no origin behind it). Each request is recorded as "cN METHOD path len=B" (N the number of
// the client connection, B the body bytes read); GET http://.../events/TAG answers the lines
// whose path holds TAG.
//
// The first request on a connection is answered 200 "first" (or "again" when its path was
// already refused once, i.e. a retry). A later request on the same connection, by the first
// segment of its path:
//   /fin/TAG      its head and body are read, then the proxy closes: the client reads 0 bytes
//   /rst/TAG      its head and body are read, then the proxy resets the connection (RST)
//   /rstbody/TAG  only its head is read, then the proxy resets: a large body still being
//                 sent meets the reset
//   /finhead/TAG  only its head is read, then the proxy closes: a request that waits for
//                 "100 Continue" sees the close before its body goes out
//   anything else 200 "kept"
#pragma once

#include <unistd.h>

#include <memory>

#include "net/TlsPeers.h"
#include "http/PyPeerPrelude.h"

namespace httptest {

inline const std::string kClosingProxyScript = peerScript(R"PY(
import struct
events = []
lock = threading.Lock()
conns = [0]
refused = set()

def resp(c, body):
    b = body.encode()
    c.sendall(("HTTP/1.1 200 OK\r\nVia: 1.1 closing-proxy\r\nContent-Length: %d\r\n\r\n" % len(b)).encode() + b)

def reset(c):
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    c.close()

def serve(c):
    with lock:
        conns[0] += 1
        cn = conns[0]
    buf = b""
    c.settimeout(30)
    k = 0
    while True:
        method, path, h, _, buf = peer_head(c, buf)
        k += 1
        local = path.split("/", 3)[3] if path.startswith("http://") and path.count("/") >= 3 else path.lstrip("/")
        mode = local.split("/")[0]
        n = int(h.get("content-length", "0"))
        if local.startswith("events/"):
            tag = local[7:]
            with lock:
                body = "\n".join(e for e in events if tag in e.split(" ")[2])
            resp(c, body)
            continue
        if k > 1 and mode in ("rstbody", "finhead"):
            with lock:
                events.append("c%d %s /%s len=head" % (cn, method, local))
                refused.add(local)
            if mode == "rstbody":
                reset(c)
            else:
                c.close()
            return
        body, buf = peer_body(c, buf, n, whole=False)
        with lock:
            events.append("c%d %s /%s len=%d" % (cn, method, local, len(body)))
        if k > 1 and mode in ("fin", "rst"):
            with lock:
                refused.add(local)
            if mode == "rst":
                reset(c)
            else:
                c.close()
            return
        with lock:
            again = local in refused
        resp(c, "again" if again else ("first" if k == 1 else "kept"))

peer_serve(serve)
)PY");

// The peer, started on first use and stopped at exit; null when python3 cannot run it.
inline nettest::PythonPeer *closingProxyPeer()
{
    static std::unique_ptr<nettest::PythonPeer> peer(
        access("/usr/bin/python3", X_OK) == 0 ? new nettest::PythonPeer(kClosingProxyScript) : nullptr);
    return peer && peer->ready ? peer.get() : nullptr;
}

} // namespace httptest
