// TLS settings: SslProtocol texts, codes, bounds and read-back; the allowed-cipher list and
// the RSA size words; copying settings and sharing the client chain.
#include <gtest/gtest.h>

#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "foundation/XString.h"
#include "tls/TlsSettings.h"
#include "tls/TlsTestUtil.h"

using namespace velmora;
using tlstest::Owned;
using tlstest::RecordingLog;

namespace {


// Checks the TLS settings object by storing values through its setters and comparing fields,
// getters and log text with expected results. Two tables carry the protocol tests: the first turns
// option text into a numeric code and back, the second turns such a code into the range of
// versions it accepts. The remaining tests cover defaults, the cipher list with its RSA minimum,
// and which options a copy takes over. Settings objects are reference counted, so most tests hold
// them in Owned, which releases them at scope end, while the chain-sharing test releases them by
// hand to watch when the chain is deleted.
struct ProtocolCase {
    const char *text;
    // Each code used in this table is also a row of kBoundsCases, which gives the versions it
    // accepts.
    int code;
    // The text is rebuilt from the code, so it can differ from the input: "TLS 1.2 or lower"
    // becomes 33 and reads back as "TLS 1.2".
    const char *readBack;
};

// Letter case and white space do not matter, and "tls12orhigher" shows that the dot may be missing
// too. Text that is not recognised gives 0, the default, instead of an error, and so do the TLS
// 1.3 texts.
const ProtocolCase kProtocolCases[] = {
    {"", 0, "DEFAULT"},
    {"default", 0, "DEFAULT"},
    {"SSL 3.0", 30, "SSL 3.0"},
    {"ssl3.0 or lower", 30, "SSL 3.0"},
    {"SSL 3.0 or higher", 0, "DEFAULT"},
    {"TLS 1.0", 31, "TLS 1.0"},
    {"TLS 1.0 or lower", 100, "TLS 1.0 or lower"},
    {"TLS 1.0 or higher", 331, "TLS 1.0 or higher"},
    {"TLS 1.1", 32, "TLS 1.1"},
    {"TLS 1.1 or lower", 111, "TLS 1.1 or lower"},
    {"Tls 1.1 Or Higher", 332, "TLS 1.1 or higher"},
    {"TLS 1.2", 33, "TLS 1.2"},
    {"TLS 1.2 or lower", 33, "TLS 1.2"},
    {"TLS 1.2 or higher", 333, "TLS 1.2 or higher"},
    {"tls12orhigher", 333, "TLS 1.2 or higher"},
    {"  Tls1.2 OR Higher\t", 333, "TLS 1.2 or higher"},
    {"TLS 1.3", 0, "DEFAULT"},
    {"TLS 1.3 or higher", 0, "DEFAULT"},
    {"nonsense", 0, "DEFAULT"},
};

TEST(TlsSettings, ProtocolTextToCodeAndBack)
{
    for (const ProtocolCase &c : kProtocolCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.code, protocolStrToInt(c.text));
        Owned<_clsTls> own;
        _clsTls &tls = *own.p;
        XString in(c.text), out;
        // The setter must store the same code that protocolStrToInt returned above, so both ways
        // of reading the text are held together.
        tls.put_SslProtocol(in);
        EXPECT_EQ(c.code, tls.m_sslProtocol);
        tls.get_SslProtocol(out);
        EXPECT_STREQ(c.readBack, out.getUtf8());
    }
    // A null text counts as the default, like an empty one.
    EXPECT_EQ(0, protocolStrToInt(nullptr));
}

// Minor versions 0 SSL 3.0 .. 4 TLS 1.3, and which each code accepts.
struct BoundsCase {
    int code;
    // This is not always the highest version accepted: the default and the "or higher" codes have
    // 3 here and still accept minor 4.
    int maxMinor;
    int minMinor;
    // Tells codes with equal bounds apart: 33 and 333 both have 3 and 3, but 33 accepts only minor
    // 3 while 333 accepts 3 and 4.
    bool exact;
    const char *logText;
    const char *accepts; // five characters, minor 0..4: 'y' accepted
};

const BoundsCase kBoundsCases[] = {
    // The default: TLS 1.2 and 1.3 (RFC 8996); TLS 1.0 and 1.1 need a code that names them.
    {0, 3, 3, false, "TLS 1.2 or higher", "---yy"},
    {30, 0, 0, true, "SSL 3.0 exact", "y----"},
    {31, 1, 1, true, "TLS 1.0 exact", "-y---"},
    {32, 2, 2, true, "TLS 1.1 exact", "--y--"},
    {33, 3, 3, true, "TLS 1.2 exact", "---y-"},
    {100, 1, 0, false, "TLS 1.0 or lower", "yy---"},
    {111, 2, 0, false, "TLS 1.1 or lower", "yyy--"},
    {331, 3, 1, false, "TLS 1.0 or higher", "-yyyy"},
    {332, 3, 2, false, "TLS 1.1 or higher", "--yyy"},
    {333, 3, 3, false, "TLS 1.2 or higher", "---yy"},
};

TEST(TlsSettings, EachCodeAcceptsExactlyTheVersionsItNames)
{
    for (const BoundsCase &c : kBoundsCases) {
        SCOPED_TRACE(c.code);
        // The bounds come from the code alone, so no settings object is needed here.
        TlsVersionBounds b = TlsVersionBounds::fromProtocolCode(c.code);
        EXPECT_EQ(c.maxMinor, b.maxMinor);
        EXPECT_EQ(c.minMinor, b.minMinor);
        EXPECT_EQ(c.exact, b.exactVersion);
        EXPECT_STREQ(c.logText, b.logText);
        for (int minor = 0; minor <= 4; ++minor)
            EXPECT_EQ(c.accepts[minor] == 'y', b.acceptsMinor(minor)) << "minor " << minor;
    }
    // An unknown code is the default range.
    EXPECT_EQ(3, TlsVersionBounds::fromProtocolCode(12345).minMinor);
}

TEST(TlsSettings, ApplyProtocolCodeLogsAndRecords)
{
    RecordingLog log;
    log.m_verboseSsl = true;
    StringBuffer prefix;
    prefix.append("tls");
    TlsVersionBounds b = TlsVersionBounds::applyProtocolCode(333, prefix, log);
    EXPECT_EQ(3, b.minMinor);
    // RecordingLog keeps data as name=value and has() compares whole lines, so both the name and
    // the text must match exactly.
    EXPECT_TRUE(log.has("tlsProtocol=TLS 1.2 or higher"));
    StringBuffer json;
    log.emitLastJsonData(json);
    EXPECT_NE(nullptr, strstr(json.getString(), "\"allowConnectionOnlyIfServerChooses\":\"TLS 1.2 or higher\""))
        << json.getString();
}

TEST(TlsSettings, Defaults)
{
    Owned<_clsTls> own;
    _clsTls &tls = *own.p;
    // Verification is on until a caller turns it off.
    EXPECT_TRUE(tls.get_RequireSslCertVerify());
    EXPECT_EQ(1024, tls.m_minRsaKeyBits);
    EXPECT_EQ(0, tls.m_sslProtocol);
    EXPECT_EQ(nullptr, tls.getClientCertChain());
    XString v;
    tls.get_TlsVersion(v);
    // No connection has been made, so there is no negotiated version to report.
    EXPECT_TRUE(v.isEmpty());
    tls.put_RequireSslCertVerify(false);
    EXPECT_FALSE(tls.get_RequireSslCertVerify());
}

TEST(TlsSettings, AllowedCiphersLowerCasedAndRsaSizeWords)
{
    struct {
        const char *list;
        // The smallest RSA size named in the list becomes the minimum, wherever it stands:
        // "rsa1024,rsa512,rsa2048" gives 512. A list that names none leaves the default of 1024.
        int minBits;
    } cases[] = {
        {"AES256, RSA2048", 2048},
        {"rsa1024,rsa512,rsa2048", 512},
        {"RSA2048 , aes128", 2048},
        {"aes128", 1024},
        {"", 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        Owned<_clsTls> own;
        _clsTls &tls = *own.p;
        XString in(c.list), out;
        tls.put_SslAllowedCiphers(in);
        EXPECT_EQ(c.minBits, tls.m_minRsaKeyBits);
        tls.get_SslAllowedCiphers(out);
        // Only the letter case may change. Spaces and commas stay, so "RSA2048 , aes128" reads
        // back as "rsa2048 , aes128".
        StringBuffer lower;
        lower.append(c.list);
        lower.toLowerCase();
        EXPECT_STREQ(lower.getString(), out.getUtf8());
    }
}

TEST(TlsSettings, VerifyRsaKeySize)
{
    Owned<_clsTls> own;
    _clsTls &tls = *own.p;
    LogBase log;
    // The minimum is inclusive: with the default of 1024, a key of 1023 bits fails and one of 1024
    // passes.
    EXPECT_FALSE(tls.verifyRsaKeySize(1023, log));
    EXPECT_TRUE(tls.verifyRsaKeySize(1024, log));
    EXPECT_TRUE(tls.verifyRsaKeySize(4096, log));
}

TEST(TlsSettings, CertRequirementTrimmed)
{
    Owned<_clsTls> own;
    _clsTls &tls = *own.p;
    // Spaces, tabs and line ends are trimmed from both ends of the name and the value, while the
    // letter case is kept.
    XString n("  SubjectCN "), v("\t*.example.com \r\n");
    tls.SetSslCertRequirement(n, v);
    EXPECT_STREQ("SubjectCN", tls.m_certReqName.getUtf8());
    EXPECT_STREQ("*.example.com", tls.m_certReqValue.getUtf8());
}

// Stands in for a certificate chain and reports its own deletion. The counter belongs to the test,
// because it must still be readable once the object is gone.
class CountedChain : public RefCountedObject {
public:
    explicit CountedChain(int *deleted) : m_deleted(deleted) {}
    ~CountedChain() override { ++*m_deleted; }
    int *m_deleted;
};

TEST(TlsSettings, CopySharesChainAndCopiesOnlyTlsOptions)
{
    int deleted = 0;
    CountedChain *chain = new CountedChain(&deleted);
    chain->incRefCount(); // ours
    _clsTls *a = new _clsTls();
    // The settings take their own reference, which is why the chain survives when the test drops
    // its reference next.
    a->setClientCertChain(chain);
    chain->decRefCount(); // a holds the only reference now
    XString proto("TLS 1.1 or higher"), ciphers("aes128,rsa2048"), pins("sha256, base64, abc"), alpn("h2"),
        sni("sni.example");
    a->put_SslProtocol(proto);
    a->put_SslAllowedCiphers(ciphers);
    a->put_TlsPinSet(pins);
    a->put_AlpnProtocol(alpn);
    a->put_SniHostname(sni);
    a->put_RequireSslCertVerify(false);
    a->m_quietTlsLog = true;

    _clsTls *b = new _clsTls();
    b->copyFromTlsOptions(*a);
    b->copyFromTlsOptions(*b); // copying from itself changes nothing
    EXPECT_EQ(332, b->m_sslProtocol);
    EXPECT_EQ(2048, b->m_minRsaKeyBits);
    EXPECT_FALSE(b->get_RequireSslCertVerify());
    EXPECT_STREQ("sha256, base64, abc", b->m_tlsPinSet.getUtf8());
    EXPECT_STREQ("aes128,rsa2048", b->m_sslAllowedCiphers.getString());
    EXPECT_STREQ("h2", b->m_alpnProtocol.getUtf8());
    // The SNI host name and the quiet flag were set on a but must not reach b, which keeps its own
    // values for them.
    EXPECT_TRUE(b->m_sniHostname.isEmpty());
    EXPECT_FALSE(b->m_quietTlsLog);
    // The pointers are equal: the chain is shared, not cloned.
    EXPECT_EQ(a->getClientCertChain(), b->getClientCertChain());

    a->decRefCount(); // releasing one keeps the chain alive for the other
    EXPECT_EQ(0, deleted);
    EXPECT_EQ(chain, b->getClientCertChain());
    b->decRefCount();
    // The chain goes with its last holder, and exactly once, so copying b from itself left no
    // extra reference behind.
    EXPECT_EQ(1, deleted);
}

TEST(TlsSettings, FailedClientCertInstallLeavesNoChain)
{
    int deleted = 0;
    CountedChain *chain = new CountedChain(&deleted);
    chain->incRefCount();
    Owned<_clsTls> own;
    _clsTls &tls = *own.p;
    tls.setClientCertChain(chain);
    chain->decRefCount();
    XString path("/nonexistent/client.pfx"), pw("secret");
    // The file does not exist, so the load fails after a chain has already been installed.
    EXPECT_FALSE(tls.SetSslClientCertPfx(path, pw));
    EXPECT_EQ(nullptr, tls.getClientCertChain());
    // The earlier chain was released although no new one replaced it. A failed install does not
    // fall back to the old certificate.
    EXPECT_EQ(1, deleted);
    StringBuffer text;
    tls.mlog().getText(text);
    EXPECT_NE(nullptr, strstr(text.getString(), "SetSslClientCertPfx"));
    EXPECT_NE(nullptr, strstr(text.getString(), "Failed."));
}

TEST(TlsSettings, CopyTcpOptions)
{
    Owned<_clsTcp> srcOwn;
    _clsTcp &src = *srcOwn.p;
    // The numbers all differ, so a value copied into the wrong field would show.
    src.m_soSndBuf = 111;
    src.m_soRcvBuf = 222;
    src.m_tcpNoDelay = true;
    src.m_connectTimeoutMs = 4321;
    src.m_preferIpv6 = true;
    src.m_httpProxyPort = 3128;
    src.m_httpProxyHostname.setFromUtf8("proxy.local");
    src.m_socksPort = 9999;
    src.m_clientPort = 5555;
    Owned<_clsTls> own;
    _clsTls &tls = *own.p;
    tls.copyTcpOptions(src);
    EXPECT_EQ(111u, tls.m_soSndBuf);
    EXPECT_EQ(222u, tls.m_soRcvBuf);
    EXPECT_TRUE(tls.m_tcpNoDelay);
    EXPECT_EQ(4321, tls.m_connectTimeoutMs);
    EXPECT_TRUE(tls.m_preferIpv6);
    EXPECT_EQ(3128, tls.m_httpProxyPort);
    EXPECT_STREQ("proxy.local", tls.m_httpProxyHostname.getUtf8());
    // The SOCKS port 9999 and the client port 5555 of the source are not copied: the target keeps
    // 1080 and 0.
    EXPECT_EQ(1080u, tls.m_socksPort);
    EXPECT_EQ(0u, tls.m_clientPort);
}

} // namespace
