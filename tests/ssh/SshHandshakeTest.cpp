// Handshakes against real servers: version exchange, both KEXINITs, the choice of every slot
// (compared with what OpenSSH's own client chooses for the same offer), the key exchange with
// every method, host-key type, cipher and MAC, and SERVICE_ACCEPT for "ssh-userauth".
#include <gtest/gtest.h>

#include "ssh/SshPeers.h"
#include "common/TestSkip.h"

using namespace sshtest;

#define NEED(server)                                                                                                   \
    do {                                                                                                               \
        if (!(server).ready)                                                                                           \
            VM_SKIP_FOR((server).why);                                                                              \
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

namespace {
struct Row {
    const char *kex, *hostKey, *cipher, *mac;
    bool compression;
    bool oldGex;
};

// Our offer minus what OpenSSH's client refuses to be told (Twofish, Blowfish, ARC4,
// hmac-ripemd160), for the comparison with ssh -vvv.
const char kSshCiphers[] = "chacha20-poly1305@openssh.com,aes128-ctr,aes256-ctr,aes192-ctr,aes128-cbc,aes256-cbc,"
                           "aes192-cbc,3des-cbc";
const char kSshMacs[] = "hmac-sha2-256,hmac-sha2-512,hmac-sha1,hmac-sha1-96,hmac-md5";

void runRow(Sshd &s, const Row &r, bool compareWithSsh)
{
    Offer o;
    o.allowCompression = r.compression;
    o.useOldGex = r.oldGex;
    if (*r.cipher)
        o.forceCipher = r.cipher;
    Outcome out = handshake("127.0.0.1", s.port, o, [&](velmora::SshTransport &t) {
        if (*r.kex)
            t.m_forceKexAlgs.append(r.kex);
        if (*r.hostKey)
            t.m_forceHostKeyAlgs.append(r.hostKey);
        if (*r.mac)
            t.m_forceMacs.append(r.mac);
    });
    const std::string label = std::string(r.kex) + "|" + r.hostKey + "|" + r.cipher + "|" + r.mac;
    ASSERT_TRUE(out.ok) << label << "\n" << out.log;
    if (*r.kex) {
        EXPECT_EQ(r.kex, out.kex) << label;
    }
    if (*r.hostKey) {
        EXPECT_EQ(r.hostKey, out.hostKey) << label;
    }
    if (*r.cipher) {
        EXPECT_EQ(r.cipher, out.cipherCS) << label;
    }
    if (*r.mac && std::string(r.cipher) != "chacha20-poly1305@openssh.com") {
        EXPECT_EQ(r.mac, out.macCS) << label;
    }
    if (!compareWithSsh)
        return;
    if (!nettest::haveTool("ssh")) {
        vmtest::leaveOut(vmtest::SkipKind::package, label + " with OpenSSH's client", "ssh (openssh-client) is not installed");
        return;
    }
    // OpenSSH's client, given the same lists, chooses the same algorithms.
    std::string kex = *r.kex ? r.kex
                             : "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,"
                               "ecdh-sha2-nistp384,ecdh-sha2-nistp521,diffie-hellman-group-exchange-sha256,"
                               "diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
                               "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,"
                               "diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
    std::string hk = *r.hostKey ? r.hostKey
                                : "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,"
                                  "ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-dss";
    SshChoice c =
        sshClientChoice("127.0.0.1", s.port, kex, hk, *r.cipher ? r.cipher : kSshCiphers, *r.mac ? r.mac : kSshMacs);
    ASSERT_TRUE(c.ok) << "ssh -vvv reported no choice for " << label;
    EXPECT_EQ(c.kex, out.kex) << label;
    EXPECT_EQ(c.hostKey, out.hostKey) << label;
    EXPECT_EQ(c.cipher, out.cipherCS) << label;
    EXPECT_EQ(c.mac, out.macCS) << label;
}
} // namespace

TEST(SshHandshake, DefaultSshdMatrix)
{
    Sshd &s = defaultSshd();
    NEED(s);
    const Row rows[] = {
        {"", "", "", "", false, false},
        {"", "", "", "", true, false},
        {"curve25519-sha256", "", "", "", false, false},
        {"curve25519-sha256@libssh.org", "", "", "", false, false},
        {"ecdh-sha2-nistp256", "ecdsa-sha2-nistp256", "", "", false, false},
        {"ecdh-sha2-nistp384", "", "", "", false, false},
        {"ecdh-sha2-nistp521", "", "", "", false, false},
        {"diffie-hellman-group-exchange-sha256", "", "aes128-ctr", "hmac-sha2-256", false, false},
        {"diffie-hellman-group-exchange-sha256", "", "aes256-ctr", "hmac-sha2-512", false, true},
        {"diffie-hellman-group16-sha512", "", "", "", false, false},
        {"diffie-hellman-group18-sha512", "", "", "", false, false},
        {"diffie-hellman-group14-sha256", "", "", "", false, false},
        {"", "ssh-ed25519", "", "", false, false},
        {"", "ecdsa-sha2-nistp256", "", "", false, false},
        {"", "rsa-sha2-512", "", "", false, false},
        {"", "rsa-sha2-256", "", "", false, false},
        {"", "", "chacha20-poly1305@openssh.com", "", true, false},
    };
    for (const Row &r : rows)
        runRow(s, r, true);
    // Every cipher x MAC pair sshd offers, with and without delayed zlib.
    for (const char *cipher : {"aes128-ctr", "aes192-ctr", "aes256-ctr"})
        for (const char *mac : {"hmac-sha2-256", "hmac-sha2-512", "hmac-sha1"})
            for (bool z : {false, true})
                runRow(s, Row{"", "", cipher, mac, z, false}, !z);
}

TEST(SshHandshake, LegacySshdMatrix)
{
    Sshd &s = legacySshd();
    NEED(s);
    const Row rows[] = {
        {"diffie-hellman-group14-sha1", "", "", "", false, false},
        {"diffie-hellman-group1-sha1", "", "aes128-cbc", "hmac-sha1", false, false},
        {"diffie-hellman-group-exchange-sha1", "", "aes256-cbc", "hmac-md5", false, false},
        {"diffie-hellman-group-exchange-sha1", "", "", "", false, true},
        {"", "ssh-rsa", "", "", false, false},
        {"", "ssh-dss", "", "", false, false},
        {"", "ecdsa-sha2-nistp256", "", "", false, false},
    };
    for (const Row &r : rows)
        runRow(s, r, true);
    for (const char *cipher :
         {"aes128-cbc", "aes192-cbc", "aes256-cbc", "3des-cbc", "aes128-ctr", "chacha20-poly1305@openssh.com"})
        for (const char *mac : {"hmac-sha2-256", "hmac-sha2-512", "hmac-sha1", "hmac-sha1-96", "hmac-md5"})
            runRow(s, Row{"", "", cipher, mac, false, false}, false);
}

namespace {
// asyncssh's own client with the same algorithms: "handshake ok" once the key exchange has
// completed (the login then fails, as no password is right).
std::string asyncSshClientCheck(int port, const Row &r)
{
    std::string script = "import asyncio, asyncssh\n"
                         "async def main():\n"
                         "    try:\n"
                         "        await asyncssh.connect('127.0.0.1', " +
                         std::to_string(port) + ", known_hosts=None, username='x', password='y', kex_algs=['" + r.kex +
                         "'], encryption_algs=['" + r.cipher + "'], mac_algs=['" + r.mac +
                         "'], server_host_key_algs=['" + r.hostKey + "'], compression_algs=['" +
                         (r.compression ? "zlib" : "none") +
                         "'])\n"
                         "    except asyncssh.PermissionDenied:\n"
                         "        print('handshake ok')\n"
                         "    except Exception as e:\n"
                         "        print('failed', e)\n"
                         "asyncio.run(main())\n";
    std::string out;
    testcommon::runTool("/usr/bin/python3 -", &script, out, 30);
    return out;
}
} // namespace

TEST(SshHandshake, AsyncSshLegacyAlgorithms)
{
    nettest::PythonPeer *p = asyncSshServer();
    if (!p)
        VM_SKIP(package) << "python3-asyncssh is not available";
    const Row rows[] = {
        {"diffie-hellman-group1-sha1", "ssh-dss", "arcfour128", "hmac-md5", false, false},
        {"diffie-hellman-group-exchange-sha1", "ssh-dss", "arcfour256", "hmac-sha1-96", false, false},
        {"diffie-hellman-group14-sha1", "ssh-rsa", "blowfish-cbc", "hmac-sha1", false, false},
        {"diffie-hellman-group14-sha1", "ssh-dss", "3des-cbc", "hmac-md5", false, false},
        // Compression from the first NEWKEYS on ("zlib" before authentication).
        {"diffie-hellman-group14-sha1", "ssh-rsa", "aes128-ctr", "hmac-sha2-256", true, false},
        {"diffie-hellman-group-exchange-sha1", "ssh-rsa", "arcfour128", "hmac-sha1", true, true},
    };
    for (const Row &r : rows) {
        Offer o;
        o.allowCompression = r.compression;
        o.useOldGex = r.oldGex;
        o.forceCipher = r.cipher;
        Outcome out = handshake("127.0.0.1", p->port, o, [&](velmora::SshTransport &t) {
            t.m_forceKexAlgs.append(r.kex);
            t.m_forceHostKeyAlgs.append(r.hostKey);
            t.m_forceMacs.append(r.mac);
        });
        EXPECT_TRUE(out.ok) << r.kex << " " << r.cipher << " " << r.mac << "\n" << out.log;
        EXPECT_EQ(r.cipher, out.cipherCS);
        EXPECT_NE(std::string::npos, asyncSshClientCheck(p->port, r).find("handshake ok"))
            << "asyncssh's client does not agree on " << r.kex << " " << r.cipher << " " << r.mac;
    }
}

// A server whose only compression is "zlib": the first set-up fails on compression (only
// "none" was offered) and the connection is made again with compression allowed.
TEST(SshHandshake, CompressionRetry)
{
    nettest::PythonPeer *p = asyncSshServer(true);
    if (!p)
        VM_SKIP(package) << "python3-asyncssh is not available";
    Offer o;
    Outcome out = handshake("127.0.0.1", p->port, o, [](velmora::SshTransport &t) {
        t.m_forceKexAlgs.append("diffie-hellman-group14-sha1");
        t.m_forceHostKeyAlgs.append("ssh-rsa");
        t.m_forceMacs.append("hmac-sha2-256");
        t.setStringPropUtf8("forcecipher", "aes128-ctr");
    });
    EXPECT_TRUE(out.ok) << out.log;
    EXPECT_NE(std::string::npos, out.log.find("Unable to agree upon server-to-client compression algorithm."));
    EXPECT_NE(std::string::npos, out.log.find("Outgoing compression is now zlib."));
}
