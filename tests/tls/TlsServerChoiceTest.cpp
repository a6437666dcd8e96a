// The server's decisions without a connection: the version for a client's version and the
// configured range, the suite for a table of offers, keys and versions, the ECDHE curve and
// signature hash, and the RSA pre-master secret of RFC 5246 section 7.4.7.1 for well-formed and
// malformed decryptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HandshakeTestUtil.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsServer.h"
#include "tls/TlsSettings.h"

using namespace velmora;
using namespace tlstest;

namespace {

// A ClientHello offering the given suites and curves (no supported_groups when curves is
// empty), and signature_algorithms when sigAlgs is not empty.
TlsClientHello *hello(const std::vector<unsigned> &suites, const std::vector<unsigned> &curves = {23},
                          const std::vector<unsigned> &sigAlgs = {})
{
    TlsClientHello *ch = TlsClientHello::createNewObject();
    for (unsigned id : suites) {
        const unsigned char b[2] = {(unsigned char)(id >> 8), (unsigned char)id};
        ch->m_cipherSuites.append(b, 2);
    }
    ch->m_compressionMethods.appendChar(0);
    if (!curves.empty()) {
        DataBuffer ext;
        TlsHandshakeMessage::appendU16(ext, (unsigned)curves.size() * 2);
        for (unsigned c : curves) {
            TlsHandshakeMessage::appendU16(ext, c);
            ch->m_clientSentSecp256r1 |= c == 23;
            ch->m_clientSentSecp384r1 |= c == 24;
            ch->m_clientSentSecp521r1 |= c == 25;
            ch->m_clientSentSecp256k1 |= c == 22;
        }
        ch->addExtension(10, ext.getData2(), ext.getSize());
    }
    if (!sigAlgs.empty()) {
        DataBuffer ext;
        TlsHandshakeMessage::appendU16(ext, (unsigned)sigAlgs.size() * 2);
        for (unsigned s : sigAlgs)
            TlsHandshakeMessage::appendU16(ext, s);
        ch->addExtension(13, ext.getData2(), ext.getSize());
    }
    return ch;
}

std::string choose(const char *allowed, const TlsClientHello &ch, int minor, int keyType,
                   TlsSuiteSwitches sw = TlsSuiteSwitches())
{
    StringBuffer text;
    text.append(allowed);
    LogKeep log;
    const TlsCipherSuite *row = TlsServerChoice::chooseSuite(text, ch, minor, sw, keyType, log);
    return row ? row->m_name : "";
}

} // namespace

TEST(TlsServerChoice, VersionForClientAndRange)
{
    struct Case {
        int code;        // SslProtocol code
        int clientMinor;
        int chosen;      // -1: refused
    };
    const Case cases[] = {
        {0, 3, 3},  {0, 4, 3},  {0, 2, -1}, {0, 1, -1}, {0, 0, -1}, // default: TLS 1.2 only (1.3 not served)
        {331, 2, 2}, {331, 1, 1}, {331, 0, -1},                     // TLS 1.0 or higher: named
        {33, 3, 3}, {33, 4, 3}, {33, 2, -1},                        // exactly TLS 1.2
        {332, 3, 3}, {332, 1, -1},                                  // TLS 1.1 or higher
        {111, 3, 2}, {111, 0, 0},                                   // TLS 1.1 or lower: capped, SSL 3.0 named
        {30, 3, 0},  {100, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.clientMinor));
        const TlsVersionBounds b = TlsVersionBounds::fromProtocolCode(c.code);
        int minor = -1;
        const bool ok = TlsServerChoice::chooseMinor(3, c.clientMinor, b.minMinor, b.maxMinor, b.exactVersion, minor);
        EXPECT_EQ(c.chosen >= 0, ok);
        if (ok) {
            EXPECT_EQ(c.chosen, minor);
        }
    }
    int minor = 0;
    EXPECT_FALSE(TlsServerChoice::chooseMinor(2, 0, 0, 3, false, minor));
    // A later major version is newer than all the server speaks: its highest (RFC 5246 E.1).
    for (int major : {4, 255}) {
        EXPECT_TRUE(TlsServerChoice::chooseMinor(major, 0, 3, 3, false, minor));
        EXPECT_EQ(3, minor);
        EXPECT_TRUE(TlsServerChoice::chooseMinor(major, 0, 1, 2, false, minor));
        EXPECT_EQ(2, minor);
        EXPECT_TRUE(TlsServerChoice::chooseMinor(major, 0, 3, 3, true, minor));
        EXPECT_EQ(3, minor);
    }
}

// supported_versions (a 1-byte length, then 2-byte versions) decides in place of the legacy
// version: the highest listed within the range; entries other than 3.x are skipped.
TEST(TlsServerChoice, VersionFromSupportedVersions)
{
    struct Case {
        std::vector<unsigned char> list;
        int minMinor, maxMinor;
        bool exact;
        int chosen;   // -1: refused
        int clientTop;
    };
    const Case cases[] = {
        {{2, 3, 4}, 3, 3, false, -1, 4},                         // TLS 1.3 alone
        {{4, 3, 4, 3, 3}, 3, 3, false, 3, 4},
        {{6, 0x0A, 0x0A, 3, 4, 3, 3}, 3, 3, false, 3, 4},        // GREASE first
        {{4, 3, 3, 3, 1}, 1, 2, false, 1, 3},                     // the highest within the range
        {{4, 3, 4, 3, 2}, 3, 3, true, -1, 4},                     // exactly TLS 1.2, not listed
        {{4, 3, 3, 3, 2}, 2, 2, true, 2, 3},
        {{2, 0x7F, 0x1C}, 3, 3, false, -1, -1},                  // a draft only
        {{3, 3, 3, 3}, 3, 3, false, -1, -1},                      // odd list length
        {{4, 3, 3}, 3, 3, false, -1, -1},                         // length past the body
        {{0}, 3, 3, false, -1, -1},
        {{}, 3, 3, false, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.list));
        int minor = 7, top = 7;
        const bool ok = TlsServerChoice::chooseListedMinor(c.list.data(), (unsigned)c.list.size(), c.minMinor,
                                                           c.maxMinor, c.exact, minor, top);
        EXPECT_EQ(c.chosen >= 0, ok);
        if (ok) {
            EXPECT_EQ(c.chosen, minor);
        }
        EXPECT_EQ(c.clientTop, top);
    }
}

TEST(TlsServerChoice, SuiteFitsKeyVersionAndCurves)
{
    const int RSA = TlsCodes::kCertRsa, EC = TlsCodes::kCertEcdsa, DSA = TlsCodes::kCertDsa;
    struct Case {
        const char *allowed;
        std::vector<unsigned> offer;
        int minor;
        int key;
        std::vector<unsigned> curves;
        const char *suite;
    };
    const Case cases[] = {
        // Plain RSA rows need an RSA key; ECDSA rows an EC key.
        {"", {0x002F, 0xC009}, 3, EC, {23}, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA"},
        {"", {0x002F, 0x0035}, 3, EC, {23}, ""},
        {"", {0xC02B, 0xC02F}, 3, RSA, {23}, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
        {"", {0x1301, 0x1302, 0x1303}, 3, RSA, {23}, ""},
        {"", {0x0033, 0xC013}, 3, DSA, {23}, ""},
        // AEAD and SHA-256 MAC rows need TLS 1.2.
        {"", {0xC02F, 0xCCA8, 0xC027, 0x002F}, 2, RSA, {23}, "TLS_RSA_WITH_AES_128_CBC_SHA"},
        {"", {0xC02F, 0xCCA8, 0xC027, 0x002F}, 3, RSA, {23}, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
        // ECDHE needs a shared curve; no supported_groups at all means secp256r1.
        {"", {0xC013, 0x0033}, 3, RSA, {29}, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA"},
        {"", {0xC013, 0x0033}, 3, RSA, {}, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
        // No ECDHE in SSL 3.0.
        {"", {0xC013, 0x002F}, 0, RSA, {23}, "TLS_RSA_WITH_AES_128_CBC_SHA"},
        // RC4 and single DES only when the list names them.
        {"", {0x0005, 0x0004, 0x0009}, 3, RSA, {23}, ""},
        // 3DES (Sweet32) only when named as well.
        {"", {0x0005, 0x000A}, 3, RSA, {23}, ""},
        {"3des", {0x0005, 0x000A}, 3, RSA, {23}, "TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
        {"all", {0x0009, 0x0005}, 3, RSA, {23}, "TLS_RSA_WITH_RC4_128_SHA"},
        {"best-practices", {0x0005, 0x000A}, 3, RSA, {23}, ""},
        {"rc4", {0x000A, 0x0005}, 3, RSA, {23}, "TLS_RSA_WITH_RC4_128_SHA"},
        {"TLS_RSA_WITH_DES_CBC_SHA", {0x0009}, 1, RSA, {23}, "TLS_RSA_WITH_DES_CBC_SHA"},
        // Words never take a row that does not fit.
        {"aes128", {0x1301, 0xC02B, 0x009C}, 3, RSA, {23}, "TLS_RSA_WITH_AES_128_GCM_SHA256"},
        {"aes128", {0x1301, 0xC02B, 0x009C}, 3, EC, {23}, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
        {"aes256,aes128", {0x002F, 0x0035}, 3, RSA, {23}, "TLS_RSA_WITH_AES_256_CBC_SHA"},
        {"3des,aes", {0x002F, 0x000A}, 3, RSA, {23}, "TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
        {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", {0xC02B}, 3, RSA, {23}, ""},
        {"bogus,aes", {0x002F}, 3, RSA, {23}, "TLS_RSA_WITH_AES_128_CBC_SHA"},
        // The server's preference, not the client's order: forward-secret AEAD, then
        // forward-secret CBC, static RSA last (AEAD before CBC there too).
        {"", {0xC013, 0x002F, 0xC02F}, 3, RSA, {23}, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
        {"", {0x002F, 0xC02F, 0xC013}, 3, RSA, {23}, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
        {"", {0x002F, 0x009C, 0xC013}, 3, RSA, {23}, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
        {"", {0x009C, 0x0033}, 3, RSA, {23}, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA"},
        {"", {0x002F, 0x009D}, 3, RSA, {23}, "TLS_RSA_WITH_AES_256_GCM_SHA384"},
        {"", {0xC009, 0xC02C}, 3, EC, {23}, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
        {"aes128", {0x002F, 0xC013, 0xC02F}, 3, RSA, {23}, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
        {"aes128", {0xC013, 0xC02F}, 2, RSA, {23}, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
    };
    for (const Case &c : cases) {
        Ref<TlsClientHello> ch(hello(c.offer, c.curves));
        SCOPED_TRACE(std::string(c.allowed) + " minor " + std::to_string(c.minor) + " key " + std::to_string(c.key));
        EXPECT_EQ(c.suite, choose(c.allowed, *ch.get(), c.minor, c.key));
    }
    // The switches still apply.
    TlsSuiteSwitches sw;
    sw.m_ecdheAllowed = false;
    Ref<TlsClientHello> ch(hello({0xC02F, 0x009E, 0x009C}));
    EXPECT_EQ("TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", choose("", *ch.get(), 3, RSA, sw));
    sw.m_dheAllowed = false;
    EXPECT_EQ("TLS_RSA_WITH_AES_128_GCM_SHA256", choose("", *ch.get(), 3, RSA, sw));
}

unsigned curveOf(const std::vector<unsigned> &curves)
{
    Ref<TlsClientHello> ch(hello({}, curves));
    return TlsServerChoice::chooseCurve(*ch.get());
}

int hashFor(const std::vector<unsigned> &sigAlgs, unsigned char sigByte)
{
    Ref<TlsClientHello> ch(hello({}, {23}, sigAlgs));
    return TlsServerChoice::chooseSignatureHash(*ch.get(), sigByte);
}

TEST(TlsServerChoice, CurveAndSignatureHash)
{
    EXPECT_EQ(23u, curveOf({29, 24, 23}));
    EXPECT_EQ(24u, curveOf({29, 24}));
    EXPECT_EQ(0u, curveOf({29, 30}));
    EXPECT_EQ(23u, curveOf({}));
    // SHA-256 first, never MD5; SHA-1 without the extension.
    EXPECT_EQ(4, hashFor({0x0201, 0x0401}, 1));
    EXPECT_EQ(5, hashFor({0x0101, 0x0503, 0x0501}, 3));
    EXPECT_EQ(0, hashFor({0x0101, 0x0403}, 1));
    EXPECT_EQ(2, hashFor({}, 1));
}

TEST(TlsServerChoice, RsaPremasterSecretAlwaysGoesOn)
{
    const unsigned k = 256;
    unsigned char random[48];
    for (unsigned i = 0; i < 48; ++i)
        random[i] = (unsigned char)(0xA0 + i);
    auto wellFormed = [&]() {
        std::vector<unsigned char> b(k);
        b[0] = 0;
        b[1] = 2;
        for (unsigned i = 2; i < k - 49; ++i)
            b[i] = (unsigned char)(1 + i % 250);
        b[k - 49] = 0;
        b[k - 48] = 3;
        b[k - 47] = 3;
        for (unsigned i = 2; i < 48; ++i)
            b[k - 48 + i] = (unsigned char)i;
        return b;
    };
    struct Case {
        const char *what;
        int index;          // byte changed (-1: none)
        unsigned char value;
        bool blockOk;
        bool keepsSecret;
    };
    const Case cases[] = {
        {"well formed", -1, 0, true, true},
        {"first byte", 0, 1, true, false},
        {"block type 1", 1, 1, true, false},
        {"zero in the padding", 5, 0, true, false},
        {"zero ending the padding early (secret of 49 bytes)", (int)k - 50, 0, true, false},
        {"no zero separator", (int)k - 49, 7, true, false},
        {"wrong major version", (int)k - 48, 2, true, false},
        {"wrong minor version", (int)k - 47, 1, true, false},
        {"decryption failed", -1, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> b = wellFormed();
        if (c.index >= 0)
            b[(unsigned)c.index] = c.value;
        unsigned char out[48];
        TlsServerChoice::rsaPremasterSecret(b.data(), k, c.blockOk, 3, 3, random, out);
        // Whatever happened, the secret starts with the ClientHello's version.
        EXPECT_EQ(3, out[0]);
        EXPECT_EQ(3, out[1]);
        const unsigned char *expect = c.keepsSecret ? b.data() + k - 48 : random;
        EXPECT_EQ(0, memcmp(out + 2, expect + 2, 46));
    }
    unsigned char out[48];
    TlsServerChoice::rsaPremasterSecret(nullptr, 0, true, 3, 1, random, out);
    EXPECT_EQ(0, memcmp(out + 2, random + 2, 46));
    EXPECT_EQ(1, out[1]);
}
