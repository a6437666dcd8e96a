// A scripted peer that misbehaves in one way per case: each fails at once with its reason.
#include <gtest/gtest.h>

#include "ssh/SshPeers.h"
#include "common/TestSkip.h"

using namespace sshtest;

namespace {
// {MODE} is replaced by the case. The peer reads the client's identification first.
const char kScript[] = R"PY(
import socket, sys, struct
port = int(sys.argv[1])
mode = "{MODE}"
ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", port))
ls.listen(4)
print("ready", flush=True)
while True:
    c, _ = ls.accept()
    c.settimeout(10)
    try:
        if mode == "ftp":
            c.sendall(b"220 Welcome to the FTP server\r\n")
        elif mode == "ssh1":
            c.sendall(b"SSH-1.5-OldServer\r\n")
        elif mode == "junk":
            c.sendall(b"".join(b"junk line %d\r\n" % i for i in range(2000)) + b"SSH-2.0-Late\r\n")
        elif mode == "longline":
            c.sendall(b"x" * (1 << 20) + b"\r\n")
        elif mode == "longversion":
            c.sendall(b"SSH-2.0-" + b"v" * 300 + b"\r\n")
        elif mode == "biglen":
            c.sendall(b"SSH-2.0-Scripted\r\n" + struct.pack(">I", 36865) + b"\x04" + b"\x00" * 64)
        elif mode == "shortlen":
            c.sendall(b"SSH-2.0-Scripted\r\n" + struct.pack(">I", 2) + b"\x00" * 64)
        elif mode == "twolines":
            c.sendall(b"hello\r\nworld\r\nSSH-2.0-Scripted_1.0\r\n" + struct.pack(">I", 12) + b"\x0a\x14" + b"\x00" * 10)
        c.recv(65536)
    except Exception:
        pass
    c.close()
)PY";

std::string scriptFor(const char *mode)
{
    std::string s = kScript;
    s.replace(s.find("{MODE}"), 6, mode);
    return s;
}
} // namespace

TEST(SshScriptedPeer, EachFaultFailsWithItsReason)
{
    if (!nettest::havePython())
        VM_SKIP(package) << "no /usr/bin/python3";
    struct Row {
        const char *mode;
        const char *reason;
    } rows[] = {
        {"ftp", "You are trying to connect to an FTP server."},
        {"ssh1", "The older SSH v1.* protocol is not supported."},
        {"junk", "Too many lines before the SSH identification line."},
        {"longline", "Line from SSH server exceeds 8192 bytes."},
        {"longversion", "SSH identification line is longer than 255 bytes."},
        {"biglen", "Invalid packet length"},
        {"shortlen", "Invalid packet length"},
        // Two text lines before the identification are accepted; the packet that follows is
        // a KEXINIT too short to parse.
        {"twolines", "Error in KEXINIT message from server"},
    };
    for (const Row &r : rows) {
        nettest::PythonPeer peer(scriptFor(r.mode));
        ASSERT_TRUE(peer.ready) << r.mode;
        const unsigned long long start = nettest::nowMs();
        Outcome o = handshake("127.0.0.1", peer.port, Offer());
        EXPECT_FALSE(o.ok) << r.mode;
        EXPECT_NE(std::string::npos, o.log.find(r.reason)) << r.mode << "\n" << o.log;
        EXPECT_LT(nettest::nowMs() - start, 12000u) << r.mode << " did not fail at once";
        if (std::string(r.mode) == "twolines") {
            EXPECT_NE(std::string::npos, o.log.find("hello")) << o.log;
            EXPECT_NE(std::string::npos, o.log.find("SSH-2.0-Scripted_1.0")) << o.log;
        }
    }
}
