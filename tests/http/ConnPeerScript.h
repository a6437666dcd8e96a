// The scripted HTTP peer of the connection tests: python3 answering each request path with
// exact bytes, sent in the pieces listed (with a short pause between pieces so they arrive as
// separate reads), then closing the connection or keeping it for the next request. A path
// "/rs<seed>/<path>" sends the bytes of <path> cut at random points chosen by the seed.
#pragma once

#include <string>

#include "http/PyPeerPrelude.h"

namespace httptest {

// Each entry of R pairs the pieces with a close flag. False keeps the connection for another
// request, True shuts down the sending side after the last piece, and "later" leaves it open and
// listed until a "/close-idle" request on another connection shuts it down. Chunk sizes are
// hexadecimal: "320" in /big-chunks announces 800 bytes. For "/rs7/cl" the seed 7 draws 2 to 6 cut
// points in the bytes of /cl; duplicates merge, so 2 to 7 non-empty pieces go out, the same on
// every run. Unlisted paths get a 404, except /echo and /close-idle, which are handled before the
// lookup.
inline const std::string kConnPeerScript = peerScript(R"PY(
import time, gzip, random
C26 = b"abcdefghijklmnopqrstuvwxyz"
CT = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
BOMB = gzip.compress(b"\0" * 1048576)
GZ = gzip.compress(b"hello gzip world " * 10)
R = {
  "/cl": ([b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"], False),
  "/split": ([b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r", b"\nhel", b"lo"], False),
  "/lf": ([b"HTTP/1.1 200 OK\nContent-Length: 5\n\nhello"], False),
  "/ext": ([CT + b"1a;ext=v\r\n" + C26 + b"\r\n0\r\n\r\n"], False),
  "/ext-blank": ([CT + b"1a ; a=b;c\r\n" + C26 + b"\r\n0\r\n\r\n"], False),
  "/zeropad": ([CT + b"0005\r\nhello\r\n0000\r\n\r\n"], False),
  "/trailer": ([CT + b"5\r\nhello\r\n0\r\nX-Check: 1\r\nX-More: 2\r\n\r\n"], False),
  "/chunk-split": ([CT + b"5\r", b"\nhel", b"lo\r", b"\n0\r", b"\n\r", b"\n"], False),
  "/302-keep": ([b"HTTP/1.1 302 Found\r\nLocation: /cl\r\n\r\nmoved"], True),
  "/302-close": ([b"HTTP/1.1 302 Found\r\nLocation: /cl\r\nConnection: close\r\n\r\nmoved"], True),
  "/304-cl": ([b"HTTP/1.1 304 Not Modified\r\nContent-Length: 100\r\n\r\n"], False),
  "/204-cl": ([b"HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n"], False),
  "/1xx-cl": ([b"HTTP/1.1 103 Early Hints\r\nContent-Length: 9\r\n\r\n"], False),
  "/both": ([b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"], False),
  "/unframed": ([b"HTTP/1.1 200 OK\r\n\r\nuntil close"], True),
  "/bigheader": ([b"HTTP/1.1 200 OK\r\n" + (b"X-Pad: " + b"p" * 1000 + b"\r\n") * 2100 + b"Content-Length: 2\r\n\r\nok"], False),
  "/endless-size": ([CT + b"5" + b" " * 70000], False),
  "/nodigits": ([CT + b";x\r\nhello\r\n0\r\n\r\n"], True),
  "/sign": ([CT + b"-5\r\nhello\r\n0\r\n\r\n"], True),
  "/0x": ([CT + b"0x5\r\nhello\r\n0\r\n\r\n"], True),
  "/16digits": ([CT + b"0000000000000005\r\nhello\r\n0\r\n\r\n"], True),
  "/junk-after": ([CT + b"5x\r\nhello\r\n0\r\n\r\n"], True),
  "/bad-crlf": ([CT + b"5\r\nhelloXY0\r\n\r\n"], True),
  "/short-chunk": ([CT + b"a\r\nhello"], True),
  "/short-cl": ([b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"], True),
  "/h2": ([b"Unexpected HTTP/1.x request\r\n\r\n"], True),
  "/h2close": ([b"Unexpected HTTP/1.x request\n"], True),
  "/big-chunks": ([CT + b"320\r\n" + b"a" * 800 + b"\r\n320\r\n" + b"b" * 800 + b"\r\n0\r\n\r\n"], False),
  "/big-unframed": ([b"HTTP/1.1 200 OK\r\n\r\n" + b"c" * 1500], True),
  "/big-cl": ([b"HTTP/1.1 200 OK\r\nContent-Length: 1500\r\n\r\n" + b"d" * 1500], False),
  "/gz-ce": ([b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(GZ) + GZ], False),
  "/gz-xce": ([b"HTTP/1.1 200 OK\r\nContent-Encoding: x-gzip\r\nContent-Length: %d\r\n\r\n" % len(GZ) + GZ], False),
  "/gz-ct": ([b"HTTP/1.1 200 OK\r\nContent-Type: application/x-gzip\r\nContent-Length: %d\r\n\r\n" % len(GZ) + GZ], False),
  "/bomb": ([b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(BOMB) + BOMB], False),
  "/json": ([b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"], False),
  "/html": ([b"HTTP/1.1 200 OK\r\nContent-Type: TEXT/HTML; charset=utf-8\r\nContent-Length: 2\r\n\r\nhi"], False),
  "/keep-then-close": ([b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nkept"], "later"),
  "/conn-list": ([b"HTTP/1.1 200 OK\r\nConnection: keep-alive, close\r\nContent-Length: 2\r\n\r\nok"], True),
  "/http10": ([b"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"], False),
  "/http10-keep": ([b"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok"], False),
}
idle = []
lock = threading.Lock()

def handle(c):
    buf = b""
    while True:
        _, path, fields, _, buf = peer_head(c, buf)
        clen = int(fields.get("content-length", "0"))
        reqbody, buf = peer_body(c, buf, clen)
        if path == "/echo":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(reqbody) + reqbody)
            continue
        if path == "/close-idle":
            with lock:
                for s in idle:
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
                idle.clear()
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
            continue
        seed = None
        if path.startswith("/rs") and "/" in path[3:]:
            # "/rs<seed>/<path>": the same bytes as <path>, cut at seeded random points.
            seed, path = path[3:].split("/", 1)
            path = "/" + path
        pieces, close = R.get(path, ([b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"], False))
        if seed is not None:
            whole = b"".join(pieces)
            rnd = random.Random(int(seed))
            cuts = sorted(set(rnd.randrange(1, len(whole)) for _ in range(rnd.randint(2, 6)))) if len(whole) > 1 else []
            pieces = [whole[a:b] for a, b in zip([0] + cuts, cuts + [len(whole)])]
        if close == "later":
            # Listed before the answer goes out: a client that has read it may ask for
            # "/close-idle" at once, and must find this connection listed.
            with lock:
                idle.append(c)
        for i, p in enumerate(pieces):
            if i:
                time.sleep(0.02 if seed is None else 0.005)
            c.sendall(p)
        if close and close != "later":
            c.shutdown(socket.SHUT_WR)
            time.sleep(0.05)
            return

peer_serve(handle, nodelay=True)
)PY");

} // namespace httptest
