// What every Python peer of the HTTP tests (a nettest::PythonPeer script) shares, put before
// the peer's own handler by peerScript(): `port` (the first argument PythonPeer passes),
// peer_head(c, buf) and peer_body(c, buf, n) reading a request's head and body (the client's
// close before a whole one ends the handler),
// peer_listen(p) for a listener on 127.0.0.1 (p 0: any free port), peer_accept_loop(s,
// handle) running handle(c) on a thread of its own for each accepted connection and closing
// the connection however the handler ends (an exception only drops that connection), and
// peer_serve(handle) that listens on `port`, prints "ready" for the test to see and accepts
// for ever. nodelay=True sends each piece a handler writes at once (TCP_NODELAY), so that
// pieces meant to arrive apart do.
#pragma once

#include <string>

namespace httptest {

inline const char *const kPyPeerPrelude = R"PY(
import socket, sys, threading

port = int(sys.argv[1])

def peer_listen(p, backlog=64):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", p))
    s.listen(backlog)
    return s

class PeerClosed(Exception):
    # The client closed the connection before a whole head or body came: the handler ends
    # there (peer_run closes its side).
    pass

def peer_head(c, buf):
    # Reads to the end of a request head: (method, path, {lower-case field name: value}, the
    # head's lines with the request line first, the bytes after the head).
    while b"\r\n\r\n" not in buf:
        d = c.recv(65536)
        if not d:
            raise PeerClosed()
        buf += d
    head, buf = buf.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    fields = {}
    for l in lines[1:]:
        k, sep, v = l.partition(":")
        if sep:
            fields[k.strip().lower()] = v.strip()
    words = lines[0].split(" ")
    return words[0], words[1] if len(words) > 1 else "", fields, lines, buf

def peer_body(c, buf, n, whole=True):
    # n bytes of body after what buf holds: (body, the bytes after it). When the connection
    # ends first: PeerClosed, or with whole=False the shorter body.
    while len(buf) < n:
        d = c.recv(262144)
        if not d:
            if whole:
                raise PeerClosed()
            break
        buf += d
    return buf[:n], buf[n:]

def peer_run(handle, c):
    try:
        handle(c)
    except Exception:
        pass
    finally:
        try:
            c.close()
        except OSError:
            pass

def peer_accept_loop(s, handle, nodelay=False):
    while True:
        c, _ = s.accept()
        if nodelay:
            c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=peer_run, args=(handle, c), daemon=True).start()

def peer_serve(handle, backlog=64, nodelay=False):
    s = peer_listen(port, backlog)
    print("ready", flush=True)
    peer_accept_loop(s, handle, nodelay)
)PY";

// A peer's script: the prelude, then its handler text (which ends by calling peer_serve).
inline std::string peerScript(const char *handler) { return std::string(kPyPeerPrelude) + handler; }

} // namespace httptest
