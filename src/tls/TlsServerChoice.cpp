// The server's choices from a ClientHello: version, cipher suite, ECDHE curve, signature hash,
// and the constant-time recovery of an RSA-transported pre-master secret.
#include <cstring>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "pubkey/EccKey.h"
#include "pubkey/VelmoraDh.h"
#include "pki/ClsCertChain.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsServer.h"

namespace velmora {

namespace {

// The named curves the server can use, in its order of preference.
const unsigned int kServerCurves[] = {23, 24, 25, 22};

bool clientListsCurve(const TlsClientHello &ch, unsigned int id)
{
    switch (id) {
    case 23: return ch.m_clientSentSecp256r1;
    case 24: return ch.m_clientSentSecp384r1;
    case 25: return ch.m_clientSentSecp521r1;
    case 22: return ch.m_clientSentSecp256k1;
    default: return false;
    }
}

// Which default walk: the plain one and "best-practices" (no RC4, single DES or 3DES, which
// Sweet32 retired; each is still chosen when named), or "all" (every row).
enum DefaultForm { kPlain, kAll, kBestPractices };

bool legacyCipher(const TlsCipherSuite &row, DefaultForm form)
{
    if (form == kAll)
        return false;
    return row.m_cipher == TlsCodes::kCipherArc4 || row.m_cipher == TlsCodes::kCipherDes ||
           row.m_cipher == TlsCodes::kCipher3Des;
}

// The server's preference among suites it may use: 0 forward-secret AEAD, 1 forward-secret
// CBC or stream, then static RSA key transport (no forward secrecy): 2 AEAD, 3 the others.
const int kPreferenceTiers = 4;
int preferenceTier(const TlsCipherSuite &row)
{
    const int aead = row.isAead() ? 0 : 1;
    return row.m_keyExchange == TlsCodes::kKxRsa ? 2 + aead : aead;
}

// The first suite in the server's preference (by tier, then table order) that matches and
// that the client offered and fits; the client's order does not count.
const TlsCipherSuite *firstFitting(const TlsClientHello &ch, int minor, const TlsSuiteSwitches &sw, int keyType,
                                   int cipher, int keyLen, const char *name, DefaultForm form, bool walk)
{
    const TlsCipherSuite *table = TlsCipherSuites::table();
    const int n = TlsCipherSuites::tableSize();
    for (int tier = 0; tier < kPreferenceTiers; ++tier) {
        for (int i = 0; i < n; ++i) {
            const TlsCipherSuite &row = table[i];
            if (preferenceTier(row) != tier)
                continue;
            if (walk && legacyCipher(row, form))
                continue;
            if (name && strcmp(row.m_name, name) != 0)
                continue;
            if (!walk && !name && (row.m_cipher != cipher || row.m_keyLen != keyLen))
                continue;
            if (ch.offersCipherSuite(row.m_id) && TlsServerChoice::suiteFits(row, ch, minor, sw, keyType))
                return &row;
        }
    }
    return nullptr;
}

bool wordIs(const StringBuffer &w, const char *a, const char *b = nullptr, const char *c = nullptr)
{
    return w.equals(a) || (b && w.equals(b)) || (c && w.equals(c));
}

// 0xFF when a equals b, else 0, without a branch.
inline unsigned char ctEq(unsigned int a, unsigned int b)
{
    const unsigned int x = (a ^ b) & 0xFF;
    return (unsigned char)(((x - 1) >> 8) & 0xFF);
}

} // namespace

// ---- TlsServerState ----

TlsServerState::TlsServerState()
    : m_chain(nullptr), m_certKeyType(0), m_dh(nullptr), m_ecKey(nullptr), m_namedCurve(0), m_sessions(nullptr)
{
}

TlsServerState::~TlsServerState()
{
    clearEphemeral();
    setChain(nullptr);
    setSessions(nullptr);
}

void TlsServerState::setChain(SharedCertChain *chain)
{
    if (chain == m_chain)
        return;
    if (chain)
        chain->incRefCount();
    if (m_chain)
        m_chain->decRefCount();
    m_chain = chain;
    m_certId.clear();
}

void TlsServerState::clearEphemeral()
{
    delete m_dh;
    m_dh = nullptr;
    delete m_ecKey;
    m_ecKey = nullptr;
    m_namedCurve = 0;
}

void TlsServerState::clearConnection()
{
    clearEphemeral();
    m_sessionId.clear();
}

// ---- TlsServerChoice ----

bool TlsServerChoice::chooseMinor(int clientMajor, int clientMinor, int minMinor, int maxMinor, bool exactVersion,
                                  int &minor)
{
    minor = -1;
    // RFC 5246 appendix E.1: a later version (4.x and on) is answered with our highest one.
    if (clientMajor > 3)
        clientMinor = 0xFF;
    else if (clientMajor != 3)
        return false;
    if (maxMinor > 3)
        maxMinor = 3;
    if (exactVersion) {
        if (clientMinor < maxMinor)
            return false;
        minor = maxMinor;
        return true;
    }
    if (clientMinor < minMinor)
        return false;
    minor = clientMinor > maxMinor ? maxMinor : clientMinor;
    return minor >= minMinor;
}

bool TlsServerChoice::chooseListedMinor(const unsigned char *list, unsigned int len, int minMinor, int maxMinor,
                                        bool exactVersion, int &minor, int &clientTop)
{
    minor = -1;
    clientTop = -1;
    if (maxMinor > 3)
        maxMinor = 3;
    // A 1-byte length, then 2-byte versions; entries other than 3.x (GREASE, drafts) are skipped.
    if (!list || len < 1 || list[0] + 1u != len || (list[0] & 1) != 0)
        return false;
    for (unsigned int i = 1; i + 1 < len; i += 2) {
        if (list[i] != 3)
            continue;
        const int v = list[i + 1];
        if (v > clientTop)
            clientTop = v;
        const bool usable = exactVersion ? v == maxMinor : (v >= minMinor && v <= maxMinor);
        if (usable && v > minor)
            minor = v;
    }
    return minor >= 0;
}

bool TlsServerChoice::suiteFits(const TlsCipherSuite &row, const TlsClientHello &ch, int minor,
                                const TlsSuiteSwitches &sw, int keyType)
{
    if (row.isTls13())
        return false;
    // AEAD suites and the SHA-256/SHA-384 MAC suites exist from TLS 1.2 on.
    const bool tls12Only = row.isAead() || row.m_macHash == 7 || row.m_macHash == 2;
    if (tls12Only && minor < 3)
        return false;
    if (row.isGcm() && !sw.m_gcmAllowed)
        return false;
    switch (row.m_keyExchange) {
    case TlsCodes::kKxRsa:
        return keyType == TlsCodes::kCertRsa;
    case TlsCodes::kKxDheRsa:
        return sw.m_dheAllowed && keyType == TlsCodes::kCertRsa;
    case TlsCodes::kKxEcdheRsa:
    case TlsCodes::kKxEcdheEcdsa: {
        const int needKey = row.m_keyExchange == TlsCodes::kKxEcdheRsa ? TlsCodes::kCertRsa : TlsCodes::kCertEcdsa;
        // RFC 4492 defines ECC suites for TLS only.
        return sw.m_ecdheAllowed && keyType == needKey && minor >= 1 && chooseCurve(ch) != 0;
    }
    default:
        // DHE-DSS has no row, and the server signs with RSA and ECDSA keys only.
        return false;
    }
}

const TlsCipherSuite *TlsServerChoice::chooseSuite(StringBuffer &allowedCiphers, const TlsClientHello &ch, int minor,
                                                   const TlsSuiteSwitches &sw, int keyType, LogBase &log)
{
    const TlsCipherSuite *chosen = nullptr;
    allowedCiphers.trim2();
    if (allowedCiphers.getSize() == 0 || allowedCiphers.equalsIgnoreCase("all") ||
        allowedCiphers.equalsIgnoreCase("best-practices")) {
        const DefaultForm form = allowedCiphers.getSize() == 0              ? kPlain
                                 : allowedCiphers.equalsIgnoreCase("all") ? kAll
                                                                           : kBestPractices;
        chosen = firstFitting(ch, minor, sw, keyType, 0, 0, nullptr, form, true);
    } else {
        allowedCiphers.toUpperCase();
        ExtPtrArraySb words;
        words.m_ownsObjects = true;
        allowedCiphers.splitAndTrim(words, ',', false, false);
        for (int i = 0; i < words.getSize() && !chosen; ++i) {
            StringBuffer *w = words.sbAt(i);
            if (!w || w->getSize() == 0)
                continue;
            int cipher = 0, keyLen1 = 0, keyLen2 = 0;
            if (w->beginsWith("TLS_")) {
                chosen = firstFitting(ch, minor, sw, keyType, 0, 0, w->getString(), kAll, false);
            } else if (TlsCipherSuites::parseCipherWord(*w, cipher, keyLen1, keyLen2)) {
                chosen = firstFitting(ch, minor, sw, keyType, cipher, keyLen1, nullptr, kAll, false);
                if (!chosen && keyLen2)
                    chosen = firstFitting(ch, minor, sw, keyType, cipher, keyLen2, nullptr, kAll, false);
            } else if (!wordIs(*w, "RSA512", "RSA1024", "RSA2048") && !w->equals("SECURE-RENEGOTIATION")) {
                log.LogData("unrecognizedAllowedCipher", w->getString());
            }
        }
    }
    if (!chosen) {
        log.LogError("Unable to select suitable cipher suite.");
        return nullptr;
    }
    if (log.m_verboseSsl)
        log.LogData("chosenCipherSuite", chosen->m_name);
    return chosen;
}

bool TlsServerChoice::hasExtension(const TlsClientHello &ch, unsigned int type)
{
    if (!ch.m_hasExtensions)
        return false;
    TlsExtensionWalker walk(ch.m_extensions);
    unsigned int t = 0, len = 0;
    const unsigned char *data = nullptr;
    bool truncated = false;
    while (walk.next(t, data, len, truncated))
        if (t == type)
            return true;
    return false;
}

unsigned int TlsServerChoice::chooseCurve(const TlsClientHello &ch)
{
    for (unsigned int id : kServerCurves)
        if (clientListsCurve(ch, id))
            return id;
    return hasExtension(ch, 10) ? 0 : 23;
}

unsigned char TlsServerChoice::chooseSignatureHash(const TlsClientHello &ch, unsigned char sigByte)
{
    static const unsigned char kHashes[] = {4, 5, 6, 2};   // SHA-256, SHA-384, SHA-512, SHA-1
    if (!ch.m_hasExtensions)
        return 2;
    TlsExtensionWalker walk(ch.m_extensions);
    unsigned int t = 0, len = 0;
    const unsigned char *data = nullptr;
    bool truncated = false;
    while (walk.next(t, data, len, truncated)) {
        if (t != 13)
            continue;
        TlsByteReader r(data, len);
        unsigned int listLen = 0;
        if (!r.u16(listLen) || listLen > r.remaining())
            return 0;
        const unsigned char *list = r.cur();
        for (unsigned char h : kHashes)
            for (unsigned int i = 0; i + 1 < listLen; i += 2)
                if (list[i] == h && list[i + 1] == sigByte)
                    return h;
        return 0;
    }
    return 2;
}

void TlsServerChoice::rsaPremasterSecret(const unsigned char *block, unsigned int k, bool blockOk,
                                         unsigned char verMajor, unsigned char verMinor, const unsigned char *random,
                                         unsigned char *out)
{
    // EM = 0x00 || 0x02 || PS (at least 8 nonzero bytes) || 0x00 || M, with M 48 bytes whose
    // first two are the ClientHello's version. k is public; only the content is secret.
    // No branch below depends on the block's content: only on k and whether it was had.
    const bool have = blockOk && block && k >= 11 + 48;
    unsigned char good = have ? 0xFF : 0;
    if (have) {
        const unsigned int sep = k - 49;
        good &= ctEq(block[0], 0);
        good &= ctEq(block[1], 2);
        for (unsigned int i = 2; i < sep; ++i)
            good &= (unsigned char)~ctEq(block[i], 0);
        good &= ctEq(block[sep], 0);
        good &= ctEq(block[sep + 1], verMajor);
        good &= ctEq(block[sep + 2], verMinor);
    }
    const unsigned char *m = have ? block + (k - 48) : random;
    out[0] = verMajor;
    out[1] = verMinor;
    for (unsigned int i = 2; i < 48; ++i)
        out[i] = (unsigned char)((m[i] & good) | (random[i] & (unsigned char)~good));
}

} // namespace velmora
