// A scripted HTTP/1.1 server for the full exchange, started once per test process: keep-alive
// connections, one thread each, two listeners on 127.0.0.1 (the second one's port is the
// body of GET /port2). Every request is recorded as one line "METHOD path auth=SCHEME
// len=N" (N the body bytes read); GET /events/TAG answers the lines whose path holds TAG.
//
// Paths (TAG keeps the tests apart):
//   /ok                  200 "ok"
//   /cont/TAG            100 when asked for, reads the body, 200 "len=N"
//   /e417/TAG            417 without reading the body; records "after=N", the bytes the client
//                        sent afterwards before it closed
//   /early/TAG           a final 200 "early" instead of 100; records "after=N" likewise
//   /nointerim/TAG       no interim answer; reads the body, 200 "len=N"
//   /u100/TAG            an unasked 100 Continue, then reads the body, 200 "len=N"
//   /big413/TAG          413 "too big" right after the header, drains 2 MiB, closes
//   /ntlm/TAG            NTLM: 401 NTLM, 401 with a type-2 message, 200 "len=N" for type 3
//   /drop/TAG            reads the whole body; the first such request of TAG gets no answer
//                        (the connection closes), later ones 200 "again"
//   /r/N/TAG             302 to /r/N-1/TAG; /r/0/TAG 200 "end"
//   /trunc               Content-Length 100 with 10 bytes, then close
//   /badgzip             Content-Encoding gzip over a gzip stream cut short
//   /host                200 with the Host value as body
//   /xo/TAG              307 to the second listener's /host/TAG
#pragma once

#include "net/TlsPeers.h"
#include "http/PyPeerPrelude.h"

namespace httptest {

inline const std::string kFullExchangeScript = peerScript(R"PY(
import base64, struct, gzip
events = []
lock = threading.Lock()
dropped = set()

def rec(line):
    with lock:
        events.append(line)

# The bytes read until the client closes, waits more than timeout seconds, or limit is reached.
def drain(c, timeout=2, limit=None):
    n = 0
    c.settimeout(timeout)
    try:
        while limit is None or n < limit:
            d = c.recv(65536)
            if not d:
                break
            n += len(d)
    except Exception:
        pass
    return n

def resp(c, status, body=b"", extra=""):
    if isinstance(body, str):
        body = body.encode()
    c.sendall(("HTTP/1.1 %s\r\nContent-Length: %d\r\n%s\r\n" % (status, len(body), extra)).encode() + body)

def type2():
    name = "T".encode("utf-16-le")
    info = b"\0\0\0\0"
    off = 48
    flags = 0x00000001 | 0x00000004 | 0x00000200 | 0x00800000 | 0x00080000
    m = b"NTLMSSP\0" + struct.pack("<I", 2) + struct.pack("<HHI", len(name), len(name), off)
    m += struct.pack("<I", flags) + b"\x01\x23\x45\x67\x89\xab\xcd\xef" + b"\0" * 8
    m += struct.pack("<HHI", len(info), len(info), off + len(name)) + name + info
    return base64.b64encode(m).decode()

def serve(c):
    buf = b""
    c.settimeout(15)
    while True:
        method, path, h, _, buf = peer_head(c, buf)
        n = int(h.get("content-length", "0"))
        expect = h.get("expect", "").lower() == "100-continue"
        auth = h.get("authorization", "")
        scheme = auth.split(" ")[0] if auth else "-"
        if scheme == "NTLM":
            t = base64.b64decode(auth.split(" ")[1])[8]
            scheme = "NTLM%d" % t
        p = path.split("/")
        kind = p[1] if len(p) > 1 else ""
        if path.startswith("/events/"):
            tag = path[8:]
            with lock:
                body = "\n".join(e for e in events if tag in e.split(" ")[1])
            resp(c, "200 OK", body)
            continue
        if path == "/port2":
            resp(c, "200 OK", str(port2))
            continue
        if kind in ("e417", "early"):
            rec("%s %s auth=%s len=0" % (method, path, scheme))
            if kind == "e417":
                resp(c, "417 Expectation Failed", "")
            else:
                resp(c, "200 OK", "early")
            after = len(buf) + drain(c)
            rec("%s %s after=%d" % (method, path, after))
            return
        if kind == "big413":
            rec("%s %s auth=%s len=0" % (method, path, scheme))
            resp(c, "413 Payload Too Large", "too big", "Connection: close\r\n")
            drain(c, 5, 2097152 - len(buf))
            return
        if kind == "u100":
            c.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        elif expect and kind != "nointerim":
            c.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        body, buf = peer_body(c, buf, n, whole=False)
        rec("%s %s auth=%s len=%d" % (method, path, scheme, len(body)))
        if kind == "ntlm":
            if scheme == "-":
                resp(c, "401 Unauthorized", "need", "WWW-Authenticate: NTLM\r\n")
            elif scheme == "NTLM1":
                resp(c, "401 Unauthorized", "", "WWW-Authenticate: NTLM " + type2() + "\r\n")
            else:
                resp(c, "200 OK", "len=%d" % len(body))
        elif kind == "drop":
            if path not in dropped:
                dropped.add(path)
                c.close()
                return
            resp(c, "200 OK", "again")
        elif kind == "r":
            k = int(p[2])
            if k > 0:
                resp(c, "302 Found", "", "Location: /r/%d/%s\r\n" % (k - 1, p[3]))
            else:
                resp(c, "200 OK", "end")
        elif kind == "trunc":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
            c.close()
            return
        elif kind == "badgzip":
            resp(c, "200 OK", gzip.compress(b"0123456789" * 1000)[:40], "Content-Encoding: gzip\r\n")
        elif kind == "host":
            resp(c, "200 OK", h.get("host", ""))
        elif kind == "xo":
            resp(c, "307 Temporary Redirect", "", "Location: http://127.0.0.1:%d/host/%s\r\n" % (port2, p[2]))
        elif kind == "ok":
            resp(c, "200 OK", "ok")
        else:
            resp(c, "200 OK", "len=%d" % len(body))

s2 = peer_listen(0)
port2 = s2.getsockname()[1]
threading.Thread(target=peer_accept_loop, args=(s2, serve), daemon=True).start()
peer_serve(serve)
)PY");

// The peer, started on first use and stopped at exit; null when python3 cannot run it.
inline nettest::PythonPeer *fullExchangePeer()
{
    static nettest::PythonPeer *peer = [] {
        if (access("/usr/bin/python3", X_OK) != 0)
            return (nettest::PythonPeer *)nullptr;
        nettest::PythonPeer *p = new nettest::PythonPeer(kFullExchangeScript);
        if (!p->ready) {
            delete p;
            return (nettest::PythonPeer *)nullptr;
        }
        atexit([] { delete fullExchangePeer(); });
        return p;
    }();
    return peer;
}

} // namespace httptest
