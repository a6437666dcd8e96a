// A relay in front of sshd that changes the server's unencrypted key-exchange packets (they
// carry no MAC before NEWKEYS), or slips a packet in before them. Each change fails the
// handshake at once with its reason; OpenSSH's ssh through the same relay fails too.
#include <gtest/gtest.h>

#include "ssh/SshPeers.h"
#include "common/TestSkip.h"

using namespace sshtest;

namespace {
const char kRelay[] = R"PY(
import socket, sys, struct, threading
port = int(sys.argv[1]); up = {UP}; mode = "{MODE}"
P1024 = int("FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF", 16)
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", port)); ls.listen(8); print("ready", flush=True)
def s(b): return struct.pack(">I", len(b)) + b
def mp(n):
    b = n.to_bytes((n.bit_length() + 8) // 8, "big") if n else b""
    return s(b)
def rd(buf, i):
    n = struct.unpack(">I", buf[i:i+4])[0]; return buf[i+4:i+4+n], i+4+n
def packet(payload):
    L = len(payload); pad = 4 + ((8 - (L + 9) % 8) % 8)
    return struct.pack(">I", 1 + L + pad) + bytes([pad]) + payload + b"\0" * pad
def change(p):
    t = p[0]
    if mode == "sig" and t == 31:
        return p[:-1] + bytes([p[-1] ^ 1])
    if mode in ("zero25519", "offcurve", "f1") and t == 31:
        ks, i = rd(p, 1); q, j = rd(p, i); rest = p[j:]
        if mode == "zero25519": q = b"\0" * 32
        elif mode == "offcurve": q = q[:-1] + bytes([q[-1] ^ 1])
        else: q = b"\x01"
        return p[:1] + s(ks) + s(q) + rest
    if mode == "gex1024" and t == 31:
        return b"\x1f" + mp(P1024) + mp(2)
    return p
def pump_client(c, u):
    try:
        while True:
            b = c.recv(65536)
            if not b: break
            u.sendall(b)
    except Exception: pass
    try: u.shutdown(socket.SHUT_WR)
    except Exception: pass
def serve(c):
    u = socket.create_connection(("127.0.0.1", up))
    threading.Thread(target=pump_client, args=(c, u), daemon=True).start()
    buf = b""
    while b"\n" not in buf:
        b = u.recv(4096)
        if not b: return
        buf += b
    line, buf = buf.split(b"\n", 1)
    c.sendall(line + b"\n")
    if mode == "ignore":
        c.sendall(packet(b"\x02" + s(b"")))
    plain = True
    try:
        while True:
            if plain:
                while len(buf) < 4:
                    b = u.recv(65536)
                    if not b: return
                    buf += b
                n = struct.unpack(">I", buf[:4])[0]
                while len(buf) < 4 + n:
                    b = u.recv(65536)
                    if not b: return
                    buf += b
                pkt, buf = buf[:4+n], buf[4+n:]
                pad = pkt[4]; payload = pkt[5:4+n-pad]
                if payload[:1] == b"\x15":
                    plain = False
                    c.sendall(pkt + buf); buf = b""
                    continue
                c.sendall(packet(change(payload)))
            else:
                b = u.recv(65536)
                if not b: break
                c.sendall(b)
    except Exception: pass
    c.close()
while True:
    c, _ = ls.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

std::string relayFor(const char *mode, int up)
{
    std::string s = kRelay;
    s.replace(s.find("{UP}"), 4, std::to_string(up));
    s.replace(s.find("{MODE}"), 6, mode);
    return s;
}

std::string sshThrough(int port, const char *kex)
{
    std::string out;
    testcommon::runTool("timeout 20 ssh -F /dev/null -o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no "
                        "-o BatchMode=yes -o PreferredAuthentications=none -o KexAlgorithms=" +
                            std::string(kex) + " -p " + std::to_string(port) + " nobody@127.0.0.1 true 2>&1",
                        nullptr, out, 30);
    return out;
}
} // namespace

TEST(SshRelay, TamperedKeyExchangeFails)
{
    Sshd &s = defaultSshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    if (!nettest::havePython())
        VM_SKIP(package) << "no /usr/bin/python3";
    struct Row {
        const char *mode, *kex, *ours, *openssh;
    } rows[] = {
        {"sig", "curve25519-sha256", "incorrect signature", "incorrect signature"},
        {"zero25519", "curve25519-sha256", "invalid elliptic curve value", "invalid elliptic curve value"},
        {"offcurve", "ecdh-sha2-nistp256", "invalid format", "invalid format"},
        {"f1", "diffie-hellman-group14-sha256", "invalid public DH value: <= 1", "invalid public DH value: <= 1"},
        {"gex1024", "diffie-hellman-group-exchange-sha256", "DH GEX group out of range", "DH GEX group out of range"},
        {"ignore", "curve25519-sha256", "strict KEX violation",
         "strict KEX violation: KEXINIT was not the first packet"},
        {"none", "curve25519-sha256", nullptr, nullptr},
    };
    for (const Row &r : rows) {
        nettest::PythonPeer relay(relayFor(r.mode, s.port));
        ASSERT_TRUE(relay.ready) << r.mode;
        const unsigned long long start = nettest::nowMs();
        Outcome o = handshake("127.0.0.1", relay.port, Offer(),
                              [&](velmora::SshTransport &t) { t.m_forceKexAlgs.append(r.kex); });
        if (!r.ours) {
            EXPECT_TRUE(o.ok) << o.log;
            continue;
        }
        EXPECT_FALSE(o.ok) << r.mode;
        EXPECT_NE(std::string::npos, o.log.find(r.ours)) << r.mode << "\n" << o.log;
        EXPECT_LT(nettest::nowMs() - start, 12000u) << r.mode;
        const std::string ssh = sshThrough(relay.port, r.kex);
        EXPECT_NE(std::string::npos, ssh.find(r.openssh)) << r.mode << ": " << ssh;
    }
}
