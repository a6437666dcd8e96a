// A scripted Debian python3 peer for the socket-object tests: it accepts one connection on
// 127.0.0.1 or [::1] and runs steps. ("send", hex) sends the bytes as one packet and pauses
// 50 ms; ("recv", n) receives n bytes and prints "got <hex>"; ("close", "") closes at once.
// Also the hexadecimal form of bytes and iconv's bytes of a UTF-8 text in a charset.
#pragma once

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "TlsPeers.h"

namespace nettest {

inline std::string hexOf(const std::string &bytes)
{
    static const char *d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The bytes iconv writes for a UTF-8 text in charset (empty when iconv fails).
inline std::string iconvBytes(const std::string &utf8, const char *charset)
{
    std::string cmd = "printf '%s' '" + utf8 + "' | iconv -f utf-8 -t " + charset;
    std::string out;
    FILE *f = popen(cmd.c_str(), "r");
    if (!f)
        return out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    pclose(f);
    return out;
}

typedef std::vector<std::pair<std::string, std::string>> PeerSteps;

struct StepPeer {
    StepPeer(const PeerSteps &steps, bool ipv6) : peer(script(steps, ipv6), ipv6) {}
    static std::string script(const PeerSteps &steps, bool ipv6)
    {
        std::string list = "[";
        for (const auto &s : steps)
            list += "(\"" + s.first + "\", \"" + s.second + "\"),";
        list += "]";
        return std::string("import socket, sys, time\nport = int(sys.argv[1])\n") +
               (ipv6 ? "ls = socket.socket(socket.AF_INET6)\nhost = '::1'\n"
                     : "ls = socket.socket(socket.AF_INET)\nhost = '127.0.0.1'\n") +
               "ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\nls.bind((host, port))\nls.listen(1)\n"
               "ls.settimeout(10)\nc, _ = ls.accept()\nc.settimeout(10)\n"
               "c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)\n"
               "for op, arg in " + list + ":\n"
               "    if op == 'send':\n        c.sendall(bytes.fromhex(arg)); time.sleep(0.05)\n"
               "    elif op == 'recv':\n        b = b''\n        while len(b) < int(arg):\n"
               "            d = c.recv(int(arg) - len(b))\n            if not d: break\n            b += d\n"
               "        print('got', b.hex(), flush=True)\n"
               "    elif op == 'close':\n        c.close(); sys.exit(0)\n"
               "try:\n    while c.recv(4096): pass\nexcept Exception: pass\n";
    }
    PythonPeer peer;
};

} // namespace nettest
