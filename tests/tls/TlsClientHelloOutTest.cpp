// The client's ClientHello: its layout and extensions in their fixed order (first, second after
// a HelloRetryRequest, renegotiation), the 512-byte padding, server_name without IP literals,
// the signature_algorithms offer without MD5, and real openssl s_server processes answering it
// with a ServerHello that the engine then reads through to ServerHelloDone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "HandshakeTestUtil.h"
#include "common/PeerAbilities.h"
#include "TlsProtocolTestUtil.h"
#include "tls/TlsSettings.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

// The body excludes the four bytes of type and length that precede it on the wire.
struct Ext {
    unsigned type;
    Bytes body;
};

// The extensions of a built ClientHello, in order.
std::vector<Ext> extensionsOf(const DataBuffer &msg)
{
    std::vector<Ext> out;
    LogNull log;
    // The first four bytes are the handshake header, one of type and three of length, which the
    // parser does not expect. A failed parse yields an empty list, which then fails the callers'
    // comparisons.
    TlsClientHello *ch = TlsClientHello::parseClientHello(msg.getData2() + 4, msg.getSize() - 4, log);
    if (!ch)
        return out;
    const DataBuffer &b = ch->m_extensions;
    const unsigned char *p = b.getData2();
    // Each entry is a two-byte type, a two-byte length and the body. For 00 0a 00 08, t is 10 and
    // n is 8, so i moves on by 12 to the next entry.
    for (unsigned i = 0; i + 4 <= b.getSize();) {
        unsigned t = (p[i] << 8) | p[i + 1], n = (p[i + 2] << 8) | p[i + 3];
        out.push_back({t, Bytes(p + i + 4, p + i + 4 + n)});
        i += 4 + n;
    }
    // The pointer p reads from the parsed hello, so it is released only after every body has been
    // copied into out.
    ch->decRefCount();
    return out;
}

std::vector<unsigned> types(const std::vector<Ext> &e)
{
    std::vector<unsigned> t;
    for (const Ext &x : e)
        t.push_back(x.type);
    return t;
}

// The result points into the given vector and is null if the type is absent. Tests that pass a
// temporary list must use the result within the same expression.
const Ext *find(const std::vector<Ext> &e, unsigned type)
{
    for (const Ext &x : e)
        if (x.type == type)
            return &x;
    return nullptr;
}

// Bundles an engine with its settings so that a test can build a hello without any connection.
struct Hello {
    explicit Hello(bool tls13 = false, const char *sni = "example")
    {
        p.m_tls13Allowed = tls13;
        // A null name leaves the engine's own name field untouched, while an empty string is still
        // passed on.
        if (sni)
            p.m_sniName.append(sni);
    }
    bool build(DataBuffer &out, LogBase &log, bool second = false, bool reneg = false)
    {
        SocketParams sp(nullptr);
        // Initialisation must come first and stops the build if it fails. The second-hello test
        // below calls buildClientHelloMessage directly, so that the random made here is kept.
        return p.initClientHello(second, *settings.p, sp, log) && p.buildClientHelloMessage(second, reneg, out, log);
    }
    TlsProtocol p;
    Owned<_clsTls> settings;
};

TEST(TlsClientHelloOut, DefaultLayoutIs512BytesWithExtensionsInOrder)
{
    Hello h;
    DataBuffer msg;
    LogKeep log;
    ASSERT_TRUE(h.build(msg, log)) << log.text();
    // The 512 bytes include the four-byte handshake header, as msg holds the whole message.
    EXPECT_EQ(512u, msg.getSize());
    EXPECT_EQ(1, msg.getData2()[0]);
    // These two bytes are the version 3.3, which stands for TLS 1.2.
    EXPECT_EQ(3, msg.getData2()[4]);
    EXPECT_EQ(3, msg.getData2()[5]);
    const std::vector<Ext> e = extensionsOf(msg);
    // The whole list is compared, so a missing, extra or moved extension fails. Padding (21) comes
    // last, because its size depends on everything before it.
    const std::vector<unsigned> want = {13, 10, 0, 23, 65281, 11, 5, 28, 21};
    EXPECT_EQ(want, types(e));
    // Read as a list length of 10, name type 0, a name length of 7, and then the seven letters of
    // "example".
    EXPECT_EQ(vectors::fromHex("000a0000076578616d706c65"), find(e, 0)->body);
    EXPECT_EQ(Bytes{0}, find(e, 65281)->body);
    // The list length of 8 covers four groups of two bytes each: x25519, P-256, P-384 and P-521.
    EXPECT_EQ(vectors::fromHex("0008001d001700180019"), find(e, 10)->body);
    EXPECT_EQ(vectors::fromHex("0100"), find(e, 11)->body);
    EXPECT_EQ(vectors::fromHex("0100000000"), find(e, 5)->body);
    EXPECT_EQ(vectors::fromHex("4001"), find(e, 28)->body);
    // SHA-256 first, SHA-1 last, no MD5 (hash 1).
    const Bytes &sig = find(e, 13)->body;
    ASSERT_GE(sig.size(), 4u);
    EXPECT_EQ(sig.size() - 2, (size_t)((sig[0] << 8) | sig[1]));
    EXPECT_EQ(4, sig[2]);
    EXPECT_EQ(1, sig[3]);
    // The pairs start at index 2, after the list length, with the hash first and the signature
    // second, so stepping by two looks at the hashes only.
    for (size_t i = 2; i + 1 < sig.size(); i += 2)
        EXPECT_NE(1, sig[i]) << "MD5 offered";
    EXPECT_EQ(2, sig[sig.size() - 2]);
    // The random starts with the time.
    const unsigned t = ((unsigned)msg.getData2()[6] << 24) | ((unsigned)msg.getData2()[7] << 16) |
                       ((unsigned)msg.getData2()[8] << 8) | msg.getData2()[9];
    // The time sits at offset 6, after the four-byte header and the two version bytes. The
    // difference is taken in signed arithmetic and may be up to five seconds.
    EXPECT_LE((long)time(nullptr) - (long)t, 5L);
}

TEST(TlsClientHelloOut, Tls13FirstAndSecondHello)
{
    Hello h(true);
    DataBuffer msg;
    LogKeep log;
    ASSERT_TRUE(h.build(msg, log)) << log.text();
    EXPECT_EQ(512u, msg.getSize());
    std::vector<Ext> e = extensionsOf(msg);
    // Compared with the default list, 43 (supported_versions), 51 (key_share) and 45
    // (psk_key_exchange_modes) are added, and 5 (status_request) is absent.
    const std::vector<unsigned> first = {43, 13, 51, 10, 0, 23, 65281, 11, 45, 28, 21};
    EXPECT_EQ(first, types(e));
    // The length of 8 is followed by TLS 1.3, 1.2, 1.1 and 1.0, newest first.
    EXPECT_EQ(vectors::fromHex("080304030303020301"), find(e, 43)->body);
    const Bytes &ks = find(e, 51)->body;
    // Two bytes of list length, four for group and key length, and a 32-byte x25519 key make 38.
    // The list length 0x24 is 36, as it does not count itself.
    ASSERT_EQ(2u + 4 + 32, ks.size());
    EXPECT_EQ(vectors::fromHex("0024001d0020"), Bytes(ks.begin(), ks.begin() + 6));
    EXPECT_EQ(Bytes(ks.begin() + 6, ks.end()), Bytes(h.p.m_x25519Public.getData2(), h.p.m_x25519Public.getData2() + 32));
    EXPECT_EQ(vectors::fromHex("0101"), find(e, 45)->body);

    // The second ClientHello after a HelloRetryRequest (RFC 8446 section 4.1.2): the same
    // random, suites and extensions, a share of the requested group only, and the cookie.
    LogNull quiet;
    TlsClientHello *ch1 = TlsClientHello::parseClientHello(msg.getData2() + 4, msg.getSize() - 4, quiet);
    ASSERT_NE(nullptr, ch1);
    // An uncompressed point is one byte plus two coordinates: 1 + 2*32 = 65 for P-256, 1 + 2*48 =
    // 97 for P-384 and 1 + 2*66 = 133 for P-521.
    const struct {
        unsigned group;
        unsigned shareLen;
        bool cookie;
    } cases[] = {{23, 65, false}, {24, 97, true}, {25, 133, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.group);
        TlsServerHello *hrr = TlsServerHello::createNewObject();
        const unsigned char group[2] = {0, (unsigned char)c.group};
        // In a HelloRetryRequest the key_share extension holds just the two-byte group, without a
        // key.
        hrr->addExtension(51, group, 2);
        // The builder takes the requested group from the held server message, so this has to be in
        // place before the second hello is built.
        TlsHandshakeState::hold(h.p.m_serverHello, hrr);
        // The engine is reused for all cases; without this, the cookie of group 24 would turn up
        // again in the hello for group 25.
        h.p.m_hrrCookie.clear();
        if (c.cookie)
            h.p.m_hrrCookie.append(vectors::fromHex("0003c00c1e").data(), 5);
        DataBuffer second;
        ASSERT_TRUE(h.p.buildClientHelloMessage(true, false, second, log)) << log.text();
        e = extensionsOf(second);
        std::vector<unsigned> want2 = first;
        // Position 3 is directly after key_share, which gives 43, 13, 51, 44, 10 and so on.
        if (c.cookie)
            want2.insert(want2.begin() + 3, 44);
        EXPECT_EQ(want2, types(e));
        EXPECT_EQ(find(extensionsOf(msg), 13)->body, find(e, 13)->body);
        EXPECT_EQ(find(extensionsOf(msg), 10)->body, find(e, 10)->body);
        EXPECT_EQ(find(extensionsOf(msg), 43)->body, find(e, 43)->body);
        const Bytes &ks2 = find(e, 51)->body;
        ASSERT_EQ(2u + 4 + c.shareLen, ks2.size());
        EXPECT_EQ(0, ks2[2]);
        EXPECT_EQ(c.group, ks2[3]);
        // After two bytes of list length, two of group and two of key length, the key starts at
        // index 6, and 4 marks an uncompressed point.
        EXPECT_EQ(4, ks2[6]);
        if (c.cookie) {
            EXPECT_EQ(vectors::fromHex("0003c00c1e"), find(e, 44)->body);
        }
        TlsClientHello *ch2 = TlsClientHello::parseClientHello(second.getData2() + 4, second.getSize() - 4, quiet);
        ASSERT_NE(nullptr, ch2);
        EXPECT_TRUE(ch2->m_random.equals(ch1->m_random));
        EXPECT_TRUE(ch2->m_cipherSuites.equals(ch1->m_cipherSuites));
        // The engine must remember which group its latest share belongs to, as the server's answer
        // will be for that one and not for the first share.
        EXPECT_EQ(c.group, h.p.m_tls13ShareGroup);
        ch2->decRefCount();
    }
    ch1->decRefCount();

    // A group we do not offer fails the build.
    TlsServerHello *bad = TlsServerHello::createNewObject();
    // The group number 0x63 is 99, which is not among the four offered. The log line checked below
    // prints it in hex.
    const unsigned char g2[2] = {0, 0x63};
    bad->addExtension(51, g2, 2);
    TlsHandshakeState::hold(h.p.m_serverHello, bad);
    DataBuffer third;
    LogKeep log3;
    EXPECT_FALSE(h.p.buildClientHelloMessage(true, false, third, log3));
    EXPECT_TRUE(log3.has("serverRequestedKeyShareGroup=0063"));
}

TEST(TlsClientHelloOut, Secp256r1KeyShareByOption)
{
    Hello h(true);
    DataBuffer msg;
    LogKeep log;
    // The option travels on the log object given to the build, not in the settings.
    log.m_uncommonOptions.append("Tls13KeyShareSecp256r1");
    ASSERT_TRUE(h.build(msg, log)) << log.text();
    const std::vector<Ext> e = extensionsOf(msg);
    const Bytes &ks = find(e, 51)->body;
    ASSERT_EQ(2u + 4 + 65, ks.size());
    EXPECT_EQ(23, ks[3]);
    // The server's share can only be turned into a secret with the private half, so the engine has
    // to hold on to the key after the hello is built.
    EXPECT_NE(nullptr, h.p.m_ownEcKey);
}

TEST(TlsClientHelloOut, ServerNameNeverCarriesAnAddress)
{
    const struct {
        const char *name;
        bool sent;
    } cases[] = {{"example.com", true}, {"localhost", true}, {"::1", false}, {"[::1]", false},
                 {"fe80::1%eth0", false}, {"2001:db8::7", false}, {"127.0.0.1", false}, {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rule is checked by itself and then again in a built hello, so a builder that
        // bypassed it would be caught.
        EXPECT_EQ(c.sent, TlsProtocol::sniNameAllowed(c.name));
        Hello h(false, c.name);
        DataBuffer msg;
        LogNull log;
        ASSERT_TRUE(h.build(msg, log));
        EXPECT_EQ(c.sent, find(extensionsOf(msg), 0) != nullptr);
        // The size is the same with and without the name, because the padding makes up the
        // difference.
        EXPECT_EQ(512u, msg.getSize());
    }
}

TEST(TlsClientHelloOut, LongHelloHasNoPaddingAndRenegotiationCarriesVerifyData)
{
    // A name of 500 characters already brings the hello past 512 bytes with the other fields, so
    // there is nothing left to pad.
    Hello h(false, std::string(500, 'a').c_str());
    h.p.m_savedClientVerifyData.append("0123456789ab", 12);
    DataBuffer msg;
    LogKeep log;
    ASSERT_TRUE(h.build(msg, log, false, true));
    EXPECT_GT(msg.getSize(), 512u);
    const std::vector<Ext> e = extensionsOf(msg);
    EXPECT_EQ(nullptr, find(e, 21));
    // The length byte 0c is 12 and the saved verify data follows. In a first handshake the same
    // extension is a single zero byte.
    EXPECT_EQ(vectors::fromHex("0c303132333435363738396162"), find(e, 65281)->body);
}

TEST(TlsClientHelloOut, ExtensionNames)
{
    LogKeep log;
    TlsProtocol::logHelloExtension(65281, 1, log);
    // A type without a known name is logged by its number, so it still shows up.
    TlsProtocol::logHelloExtension(99, 3, log);
    EXPECT_TRUE(log.has("HelloExtension=renegotiation_info"));
    EXPECT_TRUE(log.has("HelloExtension=99"));
    EXPECT_TRUE(log.has("HelloExtensionLen=3"));
    EXPECT_STREQ("elliptic_curves", TlsProtocol::helloExtensionName(10));
}

// ---- Against openssl s_server ----

struct OpensslServer {
    explicit OpensslServer(const std::string &args)
    {
        port = freeLoopbackPort();
        const std::string pki = dataDir() + "pki/";
        // The exec makes pid the process id of openssl instead of the shell's, which the
        // destructor relies on when it sends the signal.
        const std::string cmd = "exec openssl s_server -quiet -naccept 1 -accept 127.0.0.1:" + std::to_string(port) +
                                " -cert " + pki + "rsa.pem -key " + pki + "rsa.key " + args + " > /dev/null 2>&1";
        pid = fork();
        if (pid == 0) {
            // The child drops inherited descriptors, so it does not hold open sockets or files
            // that belong to the test.
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    ~OpensslServer()
    {
        // The check matters when fork has failed: pid is then -1, and kill with -1 would signal
        // every process this user may signal.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    int port = 0;
    pid_t pid = -1;
};

bool hasOpenssl() { return system("openssl version > /dev/null 2>&1") == 0; }

TEST(TlsClientHelloOut, OpensslServersAnswerOurHello)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    const struct {
        const char *args;
        bool tls13;
        // The minor version expected from the server: 1 to 3 are TLS 1.0 to 1.2, and 4 is TLS 1.3.
        int minor;
        const char *alpn;
    } cases[] = {
        {"-tls1_2 -alpn http/1.1", false, 3, "http/1.1"},
        {"-tls1_2 -cipher ECDHE-RSA-AES256-SHA384", false, 3, ""},
        {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", false, 2, ""},
        {"-tls1 -cipher DEFAULT@SECLEVEL=0", false, 1, ""},
        {"-tls1_2 -dhparam " VELMORA_TEST_DATA_DIR "/handshakes/pki/dh2048.pem -cipher DHE-RSA-AES128-GCM-SHA256", false,
         3, ""},
        {"", true, 4, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        if (testcommon::leftOutForOpenssl(c.args, c.args))
            continue;
        OpensslServer server(c.args);
        const int fd = connectWithRetry(server.port);
        ASSERT_GE(fd, 0);
        VelmoraSocket *sock = new VelmoraSocket(fd, AF_INET);
        sock->setNonBlocking();
        TlsEndpoint ep(sock);
        TlsProtocol p;
        p.m_tls13Allowed = c.tls13;
        p.m_sniName.append("rsa.test");
        Owned<_clsTls> settings;
        // TLS 1.0 and 1.1 are accepted only under a setting that names them.
        if (c.minor < 3)
            settings.p->m_sslProtocol = 331;
        settings.p->m_alpnProtocol.setFromUtf8(c.alpn);
        SocketParams sp(nullptr);
        LogKeep log;
        ASSERT_TRUE(p.initClientHello(false, *settings.p, sp, log));
        ASSERT_TRUE(p.sendClientHello(false, false, ep, 5000, sp, log)) << log.text();
        // The transcript holds the handshake message without its record header, and at this point
        // nothing but the padded hello.
        EXPECT_EQ(512u, p.m_transcript.getSize());
        TlsIncomingSummary sum;
        ASSERT_TRUE(p.readHandshakeMessages(sum, false, ep, 5000, sp, log)) << log.text();
        // The message is taken out of the engine, so each branch below has to place it somewhere:
        // the older versions hand it back, and TLS 1.3 releases it.
        TlsServerHello *sh = p.dqServerHello();
        ASSERT_NE(nullptr, sh) << log.text();
        EXPECT_EQ(c.minor, sh->m_minorVersion);
        EXPECT_EQ(c.minor, p.m_minorVersion);
        if (c.minor < 4) {
            EXPECT_TRUE(sh->m_extendedMasterSecret);
            EXPECT_TRUE(sh->m_renegotiationInfo);
            EXPECT_TRUE(p.m_secureRenegotiation);
            const unsigned char *d = sh->m_extensions.getData2();
            bool alpn = false;
            // Walks the extensions as extensionsOf does, type and length first, looking for 16,
            // the type of ALPN.
            for (unsigned i = 0; i + 4 <= sh->m_extensions.getSize(); i += 4 + ((d[i + 2] << 8) | d[i + 3]))
                alpn = alpn || (((d[i] << 8) | d[i + 1]) == 16);
            // A server may answer ALPN only if the client offered it, so the extension has to be
            // absent in the rows with an empty name.
            EXPECT_EQ(*c.alpn != 0, alpn);
            // The rest of the flight, to ServerHelloDone, reads and parses.
            TlsHandshakeState::hold(p.m_serverHello, sh);
            bool done = false;
            // The flight may be spread over several records, so reading is repeated, at most ten
            // times, until ServerHelloDone turns up.
            for (int i = 0; i < 10 && !done; ++i) {
                ASSERT_TRUE(p.readHandshakeMessages(sum, false, ep, 5000, sp, log)) << log.text();
                // One read can queue several messages, so the queue is emptied before reading
                // again. Each message taken out must be released by the caller.
                while (TlsHandshakeMessage *m = p.dqHandshakeMessage(log)) {
                    done = done || m->m_msgType == kTlsServerHelloDone;
                    m->decRefCount();
                }
            }
            EXPECT_TRUE(done);
        } else {
            // The check ends here for TLS 1.3, because everything after its ServerHello is
            // encrypted and needs the key exchange to be finished first.
            EXPECT_TRUE(p.m_suite.isTls13());
            sh->decRefCount();
        }
    }
}

} // namespace

namespace {

TEST(TlsClientHelloOut, AlpnProtocolNameLimit)
{
    Hello ok;
    ok.settings.p->m_alpnProtocol.setFromUtf8("h2");
    DataBuffer msg;
    LogKeep log;
    ASSERT_TRUE(ok.build(msg, log));
    const std::vector<Ext> e = extensionsOf(msg);
    ASSERT_NE(nullptr, find(e, 16));
    // A list length of 3, a name length of 2 and the letters "h2".
    EXPECT_EQ(vectors::fromHex("00030268" "32"), find(e, 16)->body);
    Hello tooLong;
    // The name length is a single byte on the wire, so 255 is the longest possible name and 256 is
    // the first that must be refused.
    tooLong.settings.p->m_alpnProtocol.setFromUtf8(std::string(256, 'p').c_str());
    DataBuffer msg2;
    LogKeep log2;
    // The build has to fail as a whole rather than send a shortened name or leave the extension
    // out silently.
    EXPECT_FALSE(tooLong.build(msg2, log2));
    EXPECT_TRUE(log2.has("E:The ALPN protocol name is longer than 255 bytes."));
}

} // namespace
