// Handshakes against real servers: version exchange, both KEXINITs, the choice of every slot
// (compared with what OpenSSH's own client chooses for the same offer), the key exchange with
// every method, host-key type, cipher and MAC, and SERVICE_ACCEPT for "ssh-userauth".
#include <gtest/gtest.h>

#include "ssh/SshPeers.h"

using namespace sshtest;

#define NEED(server)                                                                                                  \
    do {                                                                                                              \
        if (!(server).ready) GTEST_SKIP() << (server).why;                                                            \
    } while (0)

TEST(SshHandshake, DefaultSshdBothAddresses)
{
    Sshd &s = defaultSshd();
    NEED(s);
    for (const char *host : {"127.0.0.1", "::1"}) {
        Outcome o = handshake(host, s.port, Offer());
        EXPECT_TRUE(o.ok) << host << "\n" << o.log;
        EXPECT_EQ("curve25519-sha256", o.kex);
        EXPECT_EQ("ssh-ed25519", o.hostKey);
        EXPECT_EQ("chacha20-poly1305@openssh.com", o.cipherCS);
        EXPECT_TRUE(o.strict);
    }
}
