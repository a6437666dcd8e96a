// A key re-exchange in which the server presents another host key than at connect, against a
// python3-paramiko server that swaps its RSA host key once the client has logged in: ReKey
// fails, the fingerprints stay those of the key accepted at connect, and the connection is
// ended (IsConnected false), as OpenSSH ends it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/TestSkip.h"
#include "common/TestTools.h"
#include "net/NetTestUtil.h"
#include "net/TlsPeers.h"
#include "ssh/VmSsh.h"

namespace {

const char *const kSwappingServer = R"PY(
import socket, sys, threading, time
import paramiko
port = int(sys.argv[1])
first = paramiko.RSAKey.generate(2048)
second = paramiko.RSAKey.generate(2048)

class Server(paramiko.ServerInterface):
    def get_allowed_auths(self, username):
        return "password"
    def check_auth_password(self, username, password):
        ok = (username, password) == ("rk", "rekey-pw")
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED
    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED

def serve(c):
    t = paramiko.Transport(c)
    t.add_server_key(first)
    t.start_server(server=Server())
    while t.is_active() and not t.is_authenticated():
        time.sleep(0.02)
    # The next key exchange signs with another RSA key.
    t.add_server_key(second)
    print("swapped", flush=True)
    while t.is_active():
        time.sleep(0.1)

ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", port))
ls.listen(4)
print("ready", flush=True)
while True:
    c, _ = ls.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

} // namespace

TEST(SshRekeyHostKey, RefusedKeyKeepsTheAcceptedFingerprintsAndEndsTheConnection)
{
    std::string out;
    if (testcommon::runTool("/usr/bin/python3 -c 'import paramiko'", nullptr, out) != 0)
        VM_SKIP(package) << "python3-paramiko is not installed";
    nettest::PythonPeer peer(kSwappingServer);
    if (!peer.ready)
        VM_SKIP(peer) << "the paramiko server did not start: " << peer.output();
    VmSsh ssh;
    ssh.put_IdleTimeoutMs(20000);
    ssh.put_ConnectTimeoutMs(10000);
    ASSERT_TRUE(ssh.Connect("127.0.0.1", peer.port)) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.AuthenticatePw("rk", "rekey-pw")) << ssh.lastErrorText();
    const std::string md5 = ssh.hostKeyFingerprint(), sha = ssh.hostKeyFingerprintSha256();
    ASSERT_FALSE(md5.empty());
    ASSERT_FALSE(sha.empty());
    // The server has its second key in place once it has seen the login.
    const unsigned long long end = nettest::nowMs() + 20000;
    while (peer.output().find("swapped") == std::string::npos && nettest::nowMs() < end)
        usleep(20000);
    ASSERT_NE(peer.output().find("swapped"), std::string::npos) << peer.output();
    EXPECT_TRUE(ssh.get_IsConnected());

    EXPECT_FALSE(ssh.ReKey());
    EXPECT_NE(std::string(ssh.lastErrorText()).find("different host key in a key re-exchange"), std::string::npos)
        << ssh.lastErrorText();
    EXPECT_EQ(md5, ssh.hostKeyFingerprint());
    EXPECT_EQ(sha, ssh.hostKeyFingerprintSha256());
    EXPECT_FALSE(ssh.get_IsConnected());
    // Nothing more goes over the ended connection.
    EXPECT_FALSE(ssh.SendIgnore());
    EXPECT_EQ(md5, ssh.hostKeyFingerprint());
}
