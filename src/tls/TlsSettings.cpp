// TLS settings, protocol codes and version bounds.
#include "tls/TlsSettings.h"

#include <atomic>
#include <cstring>

#include "api/VmSettings.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

// ---------------- Protocol codes ----------------

namespace {

struct ProtocolRow {
    int code;
    const char *getterText;
    TlsVersionBounds bounds;
};

// Each code accepts exactly the versions its text names. The default is TLS 1.2 and 1.3 only
// (RFC 8996 retires TLS 1.0 and 1.1): the older versions need a code that names them. The "or
// lower" and "or higher" ranges are real ranges.
const ProtocolRow kProtocolRows[] = {
    {0, "DEFAULT", {3, 3, false, true, "TLS 1.2 or higher"}},
    {30, "SSL 3.0", {0, 0, true, false, "SSL 3.0 exact"}},
    {31, "TLS 1.0", {1, 1, true, false, "TLS 1.0 exact"}},
    {32, "TLS 1.1", {2, 2, true, false, "TLS 1.1 exact"}},
    {33, "TLS 1.2", {3, 3, true, false, "TLS 1.2 exact"}},
    {100, "TLS 1.0 or lower", {1, 0, false, false, "TLS 1.0 or lower"}},
    {111, "TLS 1.1 or lower", {2, 0, false, false, "TLS 1.1 or lower"}},
    {331, "TLS 1.0 or higher", {3, 1, false, true, "TLS 1.0 or higher"}},
    {332, "TLS 1.1 or higher", {3, 2, false, true, "TLS 1.1 or higher"}},
    {333, "TLS 1.2 or higher", {3, 3, false, true, "TLS 1.2 or higher"}},
};

const ProtocolRow &protocolRow(int code)
{
    for (const ProtocolRow &r : kProtocolRows)
        if (r.code == code)
            return r;
    // An unknown code falls back to the first row, so the row of code 0 has to stay first in the
    // table.
    return kProtocolRows[0];
}

} // namespace

TlsVersionBounds TlsVersionBounds::fromProtocolCode(int code)
{
    return protocolRow(code).bounds;
}

bool TlsVersionBounds::acceptsMinor(int minor) const
{
    // Exact codes compare with maxMinor alone: code 33 accepts minor 3 and refuses 4.
    if (exactVersion)
        return minor == maxMinor;
    // TLS 1.3 needs its own flag because maxMinor stops at 3 in the table. Code 332 (bounds 3 and
    // 2) accepts 2 and 3 by the range test below and 4 by this flag.
    if (minor == 4)
        return tls13InRange;
    return minor >= minMinor && minor <= maxMinor;
}

// The log line depends on verbose TLS logging, but the JSON entry is written in either case.
TlsVersionBounds TlsVersionBounds::applyProtocolCode(int code, StringBuffer &jsonPrefix, LogBase &log)
{
    const TlsVersionBounds b = fromProtocolCode(code);
    if (log.m_verboseSsl)
        log.LogData("tlsProtocol", b.logText);
    log.updateLastJsonData(jsonPrefix, "allowConnectionOnlyIfServerChooses", b.logText);
    return b;
}

void protocolIntToStr(int code, StringBuffer &out)
{
    out.append(protocolRow(code).getterText);
}

// The text is normalised, its range ending cut off, and the remaining word looked up with the
// ending as column. "TLS 1.1 or higher" becomes "tls11orhigher", then "tls11" with range 2, which
// gives 332. "DEFAULT" matches no word and gives 0, as null does.
int protocolStrToInt(const char *text)
{
    if (!text)
        return 0;
    StringBuffer s;
    s.append(text);
    s.trim2();
    s.toLowerCase();
    // Blanks and full stops must go before the endings are tested, since "orhigher" and "orlower"
    // are matched as single words.
    s.removeCharOccurances(' ');
    s.removeCharOccurances('\t');
    s.removeCharOccurances('.');
    int range = 0; // 1 or lower, 2 or higher
    if (s.endsWith("orhigher")) {
        // 8 is the length of "orhigher", as 7 is of "orlower" below; a changed ending needs its
        // count changed too.
        s.shorten(8);
        range = 2;
    } else if (s.endsWith("orlower")) {
        s.shorten(7);
        range = 1;
    }
    static const struct {
        const char *word;
        int codes[3]; // no ending, "orlower", "orhigher"
    } kWords[] = {
        {"ssl30", {30, 30, 0}},
        {"tls10", {31, 100, 331}},
        {"tls11", {32, 111, 332}},
        {"tls12", {33, 33, 333}},
    };
    for (const auto &w : kWords)
        if (s.equals(w.word))
            return w.codes[range];
    return 0;
}

int smallestRsaSizeWord(const StringBuffer &list)
{
    ExtPtrArraySb items;
    items.m_ownsObjects = true;
    list.splitAndTrim(items, ',', false, false);
    // 0 stands for "none found yet", so the first size word is taken whatever its size. "rsa2048,
    // rsa1024" yields 2048 and then 1024; words that name no RSA size are passed over.
    int smallest = 0;
    for (int i = 0; i < items.getSize(); ++i) {
        StringBuffer *w = items.sbAt(i);
        if (!w)
            continue;
        int bits = 0;
        if (w->equalsIgnoreCase("rsa512"))
            bits = 512;
        else if (w->equalsIgnoreCase("rsa1024"))
            bits = 1024;
        else if (w->equalsIgnoreCase("rsa2048"))
            bits = 2048;
        if (bits && (smallest == 0 || bits < smallest))
            smallest = bits;
    }
    return smallest;
}

// ---------------- _clsTls ----------------

_clsTls::_clsTls()
    : SystemCertsHolder(SystemCertsHolder::MadeOnFirstUse()), m_sslProtocol(0), m_minRsaKeyBits(1024),
      m_requireSslCertVerify(true), m_quietTlsLog(false), m_clientCertChain(nullptr), m_clientCertSerial(0)
{
}

// Gives back the reference this object holds on its client chain; the chain itself lives on while
// other settings share it.
_clsTls::~_clsTls()
{
    setClientCertChain(nullptr);
}

void _clsTls::afterInstallNewClientCert(LogBase &) {}

// The code is stored, not the text, so the caller reads back the table's spelling: "tls1.0"
// returns as "TLS 1.0", and unrecognised text as "DEFAULT". An object that fails the validity
// check gives an empty text.
void _clsTls::get_SslProtocol(XString &out)
{
    out.clear();
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    StringBuffer sb;
    protocolIntToStr(m_sslProtocol, sb);
    out.setFromUtf8(sb.getString());
}

void _clsTls::put_SslProtocol(XString &text)
{
    CritSecExitor cs(this);
    m_sslProtocol = protocolStrToInt(text.getUtf8());
}

void _clsTls::get_SslAllowedCiphers(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_sslAllowedCiphers.getString());
}

// The list also sets the minimum RSA key size: "rsa2048" among its words makes verifyRsaKeySize
// refuse smaller keys.
void _clsTls::put_SslAllowedCiphers(XString &text)
{
    m_sslAllowedCiphers.clear();
    m_sslAllowedCiphers.append(text.getUtf8());
    m_sslAllowedCiphers.toLowerCase();
    scanRsaSizeWords();
}

void _clsTls::scanRsaSizeWords()
{
    const int bits = smallestRsaSizeWord(m_sslAllowedCiphers);
    // 0 means that no size word was listed, and the current minimum stays in force.
    if (bits)
        m_minRsaKeyBits = bits;
}

void _clsTls::get_TlsPinSet(XString &out)
{
    out.clear();
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    out.copyFromX(m_tlsPinSet);
}

void _clsTls::put_TlsPinSet(XString &text)
{
    CritSecExitor cs(this);
    m_tlsPinSet.copyFromX(text);
}

void _clsTls::get_AlpnProtocol(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_alpnProtocol);
}

void _clsTls::put_AlpnProtocol(XString &text)
{
    CritSecExitor cs(this);
    m_alpnProtocol.copyFromX(text);
}

void _clsTls::get_SniHostname(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_sniHostname);
}

void _clsTls::put_SniHostname(XString &text)
{
    CritSecExitor cs(this);
    m_sniHostname.copyFromX(text);
}

bool _clsTls::get_RequireSslCertVerify()
{
    CritSecExitor cs(this);
    return m_requireSslCertVerify;
}

void _clsTls::put_RequireSslCertVerify(bool b)
{
    CritSecExitor cs(this);
    m_requireSslCertVerify = b;
}

void _clsTls::get_TlsVersion(XString &out)
{
    out.clear();
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    out.copyFromX(m_tlsVersion);
}

void _clsTls::get_TlsCipherSuite(XString &out)
{
    out.clear();
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    out.copyFromX(m_tlsCipherSuite);
}

// Null stores an empty text, so passing null twice clears what the last connection reported.
void _clsTls::setTlsReadBack(const char *version, const char *suiteName)
{
    CritSecExitor cs(this);
    m_tlsVersion.setFromUtf8(version ? version : "");
    m_tlsCipherSuite.setFromUtf8(suiteName ? suiteName : "");
}

// Trimming works on local copies, so the caller's strings keep their blanks. Name and value change
// under one hold of the lock, so tlsReuseKey never sees a new name with an old value.
void _clsTls::SetSslCertRequirement(XString &name, XString &value)
{
    CritSecExitor cs(this);
    StringBuffer n, v;
    n.append(name.getUtf8());
    n.trim2();
    v.append(value.getUtf8());
    v.trim2();
    m_certReqName.setFromUtf8(n.getString());
    m_certReqValue.setFromUtf8(v.getString());
}


// Takes its own reference, so the caller still has to release the one it holds. Installing the
// same chain again changes nothing, the serial included.
void _clsTls::setClientCertChain(RefCountedObject *chain)
{
    CritSecExitor cs(this);
    if (chain == m_clientCertChain)
        return;
    // The new chain is referenced and stored before the old one is released, so the member never
    // points to an object this call has let go.
    if (chain)
        chain->incRefCount();
    RefCountedObject *old = m_clientCertChain;
    m_clientCertChain = chain;
    // The counter is shared by all objects while the lock belongs to one, hence the atomic. Chains
    // count from 1, which leaves 0 to mean "no chain".
    static std::atomic<unsigned long long> s_serial{0};
    m_clientCertSerial = chain ? ++s_serial : 0;
    if (old)
        old->decRefCount();
}

// With verification on, self-signed certificates not rejected, system roots trusted, SNI "a.com"
// and the rest at their defaults, the key is "v1s0t1|0|1024|0|5:a.com|0:|0:|0:|0:|0:". A new
// setting that affects whether a connection may be reused has to be added here, or connections
// made under its old value would still match.
void _clsTls::tlsReuseKey(StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    out.append(m_requireSslCertVerify ? "v1" : "v0");
    // These two switches are process-wide, so changing one alters the key of every object the next
    // time it is built.
    out.append(VmSettings::m_rejectSelfSignedCerts ? "s1" : "s0");
    out.append(VmSettings::m_trustSystemCaRoots ? "t1|" : "t0|");
    out.append(m_sslProtocol);
    out.appendChar('|');
    out.append(m_minRsaKeyBits);
    out.appendChar('|');
    out.appendInt64((long long)m_clientCertSerial);
    // The texts last, each with its length first, so that no two settings run together.
    XString *texts[] = {&m_sniHostname, &m_tlsPinSet, &m_certReqName, &m_certReqValue, &m_alpnProtocol};
    for (XString *x : texts) {
        const char *u = x->getUtf8();
        out.appendChar('|');
        out.append((unsigned)strlen(u));
        out.appendChar(':');
        out.append(u);
    }
    out.appendChar('|');
    out.append(m_sslAllowedCiphers.getSize());
    out.appendChar(':');
    out.append(m_sslAllowedCiphers);
}

bool _clsTls::verifyRsaKeySize(int bits, LogBase &log)
{
    // The minimum itself passes: with 1024 set, a 1024-bit key is accepted and a 1023-bit key is
    // refused.
    if (bits >= m_minRsaKeyBits)
        return true;
    log.LogError("RSA key size is too small.");
    log.LogDataLong("minAcceptableRsaSize", m_minRsaKeyBits);
    log.LogDataLong("tooSmallKeySize", bits);
    return false;
}

void _clsTls::copyFromTlsOptions(const _clsTls &src)
{
    if (&src == this)
        return;
    CritSecExitor cs(this);
    m_sslProtocol = src.m_sslProtocol;
    // Copied as a number, because the cipher list is appended directly below and its size words
    // are not scanned again.
    m_minRsaKeyBits = src.m_minRsaKeyBits;
    m_requireSslCertVerify = src.m_requireSslCertVerify;
    m_tlsPinSet.copyFromX(src.m_tlsPinSet);
    m_sslAllowedCiphers.clear();
    m_sslAllowedCiphers.append(src.m_sslAllowedCiphers);
    m_alpnProtocol.copyFromX(src.m_alpnProtocol);
    // Takes the lock a second time on the same thread, so the lock has to be re-entrant. A chain
    // new to this object gets a fresh serial, so its reuse key differs from the source's even
    // though both share the chain.
    setClientCertChain(src.m_clientCertChain);
}

// Works on the _clsTcp part only, so the source need not be a TLS object and the TLS settings here
// stay as they are.
void _clsTls::copyTcpOptions(_clsTcp &src)
{
    if (&src == this)
        return;
    CritSecExitor cs(this);
    m_soSndBuf = src.m_soSndBuf;
    m_sndBufSystemDefault = src.m_sndBufSystemDefault;
    m_soRcvBuf = src.m_soRcvBuf;
    m_rcvBufSystemDefault = src.m_rcvBufSystemDefault;
    m_tcpNoDelay = src.m_tcpNoDelay;
    m_connectTimeoutMs = src.m_connectTimeoutMs;
    m_preferIpv6 = src.m_preferIpv6;
    m_bandwidthThrottleUp = src.m_bandwidthThrottleUp;
    m_bandwidthThrottleDown = src.m_bandwidthThrottleDown;
    copyHttpProxyInfo(src);
}

} // namespace velmora
