// The cipher-suite table, the client's offer and the server's choice.
#include "tls/TlsCipherSuite.h"

#include <cstring>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {

// These are the codes of the PRF hash column, and they agree with the MAC hash column, where 7 is
// SHA-256 and 2 is SHA-384 too. Suites with a SHA-1 or MD5 MAC still carry 7, because TLS 1.2 uses
// SHA-256 as the PRF hash for them.
const int SHA256 = 7;
const int SHA384 = 2;

// id, name, kx, cipher, mode, MAC hash, PRF hash, MAC key, key, fixed IV, record IV, tag, verify.
const TlsCipherSuite kSuites[] = {
    {0x1301, "TLS_AES_128_GCM_SHA256", 20, 2, 6, 0, SHA256, 0, 16, 4, 8, 16, 12},
    {0x1303, "TLS_CHACHA20_POLY1305_SHA256", 20, 12, 7, 0, SHA256, 0, 32, 12, 0, 16, 12},
    {0x1302, "TLS_AES_256_GCM_SHA384", 20, 2, 6, 0, SHA384, 0, 32, 4, 8, 16, 12},
    {0xC02B, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 10, 2, 6, 0, SHA256, 0, 16, 4, 8, 16, 12},
    {0xCCA8, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 8, 12, 7, 0, SHA256, 0, 32, 12, 0, 16, 12},
    {0xCCA9, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", 10, 12, 7, 0, SHA256, 0, 32, 12, 0, 16, 12},
    {0xCCAA, "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 3, 12, 7, 0, SHA256, 0, 32, 12, 0, 16, 12},
    {0xC013, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", 8, 2, 0, 1, SHA256, 20, 16, 16, 16, 0, 12},
    {0x0033, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", 3, 2, 0, 1, SHA256, 20, 16, 16, 16, 0, 12},
    {0x002F, "TLS_RSA_WITH_AES_128_CBC_SHA", 1, 2, 0, 1, SHA256, 20, 16, 16, 16, 0, 12},
    {0xC014, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", 8, 2, 0, 1, SHA256, 20, 32, 16, 16, 0, 12},
    {0x0039, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA", 3, 2, 0, 1, SHA256, 20, 32, 16, 16, 0, 12},
    {0x0035, "TLS_RSA_WITH_AES_256_CBC_SHA", 1, 2, 0, 1, SHA256, 20, 32, 16, 16, 0, 12},
    {0xC027, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", 8, 2, 0, 7, SHA256, 32, 16, 16, 16, 0, 12},
    {0x0067, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256", 3, 2, 0, 7, SHA256, 32, 16, 16, 16, 0, 12},
    {0x003C, "TLS_RSA_WITH_AES_128_CBC_SHA256", 1, 2, 0, 7, SHA256, 32, 16, 16, 16, 0, 12},
    {0x006B, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256", 3, 2, 0, 7, SHA256, 32, 32, 16, 16, 0, 12},
    {0x003D, "TLS_RSA_WITH_AES_256_CBC_SHA256", 1, 2, 0, 7, SHA256, 32, 32, 16, 16, 0, 12},
    {0xC028, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", 8, 2, 0, 2, SHA384, 48, 32, 16, 16, 0, 12},
    {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 8, 2, 6, 0, SHA256, 0, 16, 4, 8, 16, 12},
    {0x009E, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", 3, 2, 6, 0, SHA256, 0, 16, 4, 8, 16, 12},
    {0x009C, "TLS_RSA_WITH_AES_128_GCM_SHA256", 1, 2, 6, 0, SHA256, 0, 16, 4, 8, 16, 12},
    {0xC030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", 8, 2, 6, 0, SHA384, 0, 32, 4, 8, 16, 12},
    {0x009F, "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384", 3, 2, 6, 0, SHA384, 0, 32, 4, 8, 16, 12},
    {0x009D, "TLS_RSA_WITH_AES_256_GCM_SHA384", 1, 2, 6, 0, SHA384, 0, 32, 4, 8, 16, 12},
    {0xC009, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", 10, 2, 0, 1, SHA256, 20, 16, 16, 16, 0, 12},
    {0xC023, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", 10, 2, 0, 7, SHA256, 32, 16, 16, 16, 0, 12},
    {0xC00A, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", 10, 2, 0, 1, SHA256, 20, 32, 16, 16, 0, 12},
    {0xC024, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384", 10, 2, 0, 2, SHA384, 48, 32, 16, 16, 0, 12},
    {0xC02C, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", 10, 2, 6, 0, SHA384, 0, 32, 4, 8, 16, 12},
    {0xC012, "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", 8, 777, 0, 1, SHA256, 20, 24, 8, 8, 0, 12},
    {0x0016, "TLS_DHE_RSA_WITH_3DES_EDE_CBC_SHA", 3, 777, 0, 1, SHA256, 20, 24, 8, 8, 0, 12},
    {0x000A, "TLS_RSA_WITH_3DES_EDE_CBC_SHA", 1, 777, 0, 1, SHA256, 20, 24, 8, 8, 0, 12},
    {0xC011, "TLS_ECDHE_RSA_WITH_RC4_128_SHA", 8, 9, 99, 1, SHA256, 20, 16, 0, 0, 0, 12},
    {0x0005, "TLS_RSA_WITH_RC4_128_SHA", 1, 9, 99, 1, SHA256, 20, 16, 0, 0, 0, 12},
    {0x0004, "TLS_RSA_WITH_RC4_128_MD5", 1, 9, 99, 5, SHA256, 16, 16, 0, 0, 0, 12},
    {0x0015, "TLS_DHE_RSA_WITH_DES_CBC_SHA", 3, 7, 0, 1, SHA256, 20, 8, 8, 8, 0, 12},
    {0x0009, "TLS_RSA_WITH_DES_CBC_SHA", 1, 7, 0, 1, SHA256, 20, 8, 8, 8, 0, 12},
    {0x0000, "TLS_NULL_WITH_NULL_NULL", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// The subtraction leaves the closing empty row out of searches: the array has 39 rows, so this is
// 38, and kSuites[38] is the row that initCipherSuite copies. A new suite must go before it, at
// the place its preference calls for, because offers follow table order.
const int kNumSuites = (int)(sizeof(kSuites) / sizeof(kSuites[0])) - 1;

// The three forms of a default list.
enum DefaultForm {
    kFormPlain,         // empty text: no RC4, single DES or 3DES (Sweet32); each still by name
    kFormAll,           // "all": every row
    kFormBestPractices, // "best-practices": no RC4, DES, RC2 or 3DES
};

bool isLegacyCipher(int cipher)
{
    return cipher == 7 || cipher == 8 || cipher == 9 || cipher == 777;
}

// The version and switch tests shared by the default list and the word list; logs the reason
// of a skip under detailed TLS logging.
bool passesOfferTests(const TlsCipherSuite &row, const TlsVersionBounds &bounds, const TlsSuiteSwitches &sw,
                      LogBase &log)
{
    // The tests form one else-if chain, so a row that fails several is logged with the first
    // reason. The TLS 1.3 rows have key exchange 20, which is neither DHE nor ECDHE, so those two
    // switches leave them alone, while the GCM switch still drops 0x1301 and 0x1302.
    const char *skip = nullptr;
    if (row.isGcm() && bounds.maxMinor <= 2)
        skip = "skip_requiresTls12";
    else if (row.isDhe() && !sw.m_dheAllowed)
        skip = "skip_requiresDHE";
    else if (row.isEcdhe() && !sw.m_ecdheAllowed)
        skip = "skip_requiresECDHE";
    else if (row.isGcm() && !sw.m_gcmAllowed)
        skip = "skip_requiresGCM";
    if (skip && log.m_verboseSsl)
        log.LogData(skip, row.m_name);
    return skip == nullptr;
}

// Writes the identifier high byte first, as the ClientHello carries it: 0xC02F becomes the bytes
// C0 2F. listContains reads the list back in the same order.
void appendId(DataBuffer &out, unsigned int id)
{
    const unsigned char b[2] = {(unsigned char)(id >> 8), (unsigned char)id};
    out.append(b, 2);
}

void addRow(const TlsCipherSuite &row, DataBuffer &out, LogBase &log)
{
    appendId(out, row.m_id);
    if (log.m_verboseSsl)
        log.LogData("cipherSuite", row.m_name);
}

// One pass over the table in preference order; a row is added when no filter rejects it. kFormAll
// has no filter of its own. There is no test for duplicates, as an identifier occurs once in the
// table.
void buildDefaultOffer(DefaultForm form, const TlsVersionBounds &bounds, const TlsSuiteSwitches &sw,
                       bool afterHelloRetry, DataBuffer &out, LogBase &log)
{
    for (int i = 0; i < kNumSuites; ++i) {
        const TlsCipherSuite &row = kSuites[i];
        if (!passesOfferTests(row, bounds, sw, log))
            continue;
        if (afterHelloRetry && (row.m_mode == TlsCodes::kModeCbc || isLegacyCipher(row.m_cipher)))
            continue;
        if (form == kFormBestPractices && isLegacyCipher(row.m_cipher))
            continue;
        if (form == kFormPlain && (row.m_cipher == TlsCodes::kCipherArc4 || row.m_cipher == TlsCodes::kCipherDes ||
                                   row.m_cipher == TlsCodes::kCipher3Des))
            continue;
        addRow(row, out, log);
    }
}

// Rows matching by exact name (name non-null) or by cipher and key length, appended when they
// pass the offer tests and are not in the list yet.
void addClientHelloCiphers(int cipher, int keyLen, const char *name, const TlsVersionBounds &bounds,
                           TlsSuiteSwitches &sw, DataBuffer &out, LogBase &log)
{
    // The change is made in the caller's switches object, so it stays in force for later words and
    // after the offer is built. It must precede the loop, since passesOfferTests reads the
    // switches.
    if (log.m_uncommonOptions.containsSubstringNoCase("TLS_NO_"))
        sw.applyUncommonOptions(log.m_uncommonOptions);
    for (int i = 0; i < kNumSuites; ++i) {
        const TlsCipherSuite &row = kSuites[i];
        // With a name the two codes are ignored, so the caller passes 0 for them. Without one, the
        // mode is not looked at: cipher 2 with key length 16 takes CBC, GCM and TLS 1.3 rows
        // alike, for example 0x002F, 0x009C and 0x1301.
        const bool match = name ? strcmp(name, row.m_name) == 0 : (row.m_cipher == cipher && row.m_keyLen == keyLen);
        // Words may overlap: in "AES128,AES" the second word meets the 128-bit rows again, and
        // this test keeps an identifier from being listed twice. The first mention fixes its place
        // in the offer.
        if (!match || TlsCipherSuites::listContains(out, row.m_id))
            continue;
        if (passesOfferTests(row, bounds, sw, log))
            addRow(row, out, log);
    }
}

void addClientHelloCiphersByMode(int mode, const TlsVersionBounds &bounds, const TlsSuiteSwitches &sw,
                                 DataBuffer &out, LogBase &log)
{
    for (int i = 0; i < kNumSuites; ++i) {
        const TlsCipherSuite &row = kSuites[i];
        if (row.m_mode != mode || TlsCipherSuites::listContains(out, row.m_id))
            continue;
        if (passesOfferTests(row, bounds, sw, log))
            addRow(row, out, log);
    }
}

bool wordIs(const StringBuffer &w, const char *a, const char *b = nullptr, const char *c = nullptr)
{
    // The null tests come first so that equals is not called for spellings left at their default.
    // The comparison is exact, so the word has to be in upper case already.
    return w.equals(a) || (b && w.equals(b)) || (c && w.equals(c));
}

// A cipher word shared by the client's and the server's lists: the cipher and the key lengths
// it names (up to two, in order). False for a word that names no cipher.
bool cipherWord(const StringBuffer &w, int &cipher, int &keyLen1, int &keyLen2)
{
    // Zero means there is no second key length. It is set before the word is recognised, while
    // cipher and keyLen1 stay untouched when the result is false.
    keyLen2 = 0;
    if (wordIs(w, "RC4", "ARC4", "ARCFOUR")) {
        cipher = TlsCodes::kCipherArc4;
        keyLen1 = 16;
    } else if (wordIs(w, "3DES-CBC", "3DES")) {
        cipher = TlsCodes::kCipher3Des;
        keyLen1 = 24;
    } else if (wordIs(w, "AES128-CBC", "AES128")) {
        cipher = TlsCodes::kCipherAes;
        keyLen1 = 16;
    } else if (wordIs(w, "AES256-CBC", "AES256")) {
        cipher = TlsCodes::kCipherAes;
        keyLen1 = 32;
    } else if (w.equals("AES")) {
        cipher = TlsCodes::kCipherAes;
        // The bare word stands for both key sizes, the longer first: buildClientOffer adds the
        // 32-byte rows and then the 16-byte rows, so AES-256 suites come ahead of AES-128 suites.
        keyLen1 = 32;
        keyLen2 = 16;
    } else {
        return false;
    }
    return true;
}

// The stored text upper-cased in place and split at commas into trimmed words.
void upperCaseWords(StringBuffer &text, ExtPtrArraySb &words)
{
    // Upper-casing has to precede the split because the later comparisons are exact and the table
    // names are in upper case. The settings' own text changes: "aes256, rsa2048" stays behind as
    // "AES256, RSA2048" and yields the words "AES256" and "RSA2048".
    text.toUpperCase();
    words.m_ownsObjects = true;
    text.splitAndTrim(words, ',', false, false);
}

} // namespace

void TlsSuiteSwitches::applyUncommonOptions(const StringBuffer &options)
{
    // A switch is turned off here and not turned back on when its word is absent. The words do not
    // overlap: "TLS_NO_ECDHE" does not contain "TLS_NO_DHE", so ECDHE can be disabled with DHE
    // left on.
    if (options.containsSubstringNoCase("TLS_NO_GCM"))
        m_gcmAllowed = false;
    if (options.containsSubstringNoCase("TLS_NO_DHE"))
        m_dheAllowed = false;
    if (options.containsSubstringNoCase("TLS_NO_ECDHE"))
        m_ecdheAllowed = false;
}

const TlsCipherSuite *TlsCipherSuites::table()
{
    return kSuites;
}

int TlsCipherSuites::tableSize()
{
    return kNumSuites;
}

void TlsCipherSuites::initCipherSuite(TlsCipherSuite &row)
{
    // The closing row supplies the zeros. Its name and cipher differ from those of the empty
    // suite, so both are replaced: cipher 5 marks no cipher, where the table row has 0.
    row = kSuites[kNumSuites];
    row.m_name = "NULL";
    row.m_cipher = TlsCodes::kCipherNone;
}

const TlsCipherSuite *TlsCipherSuites::findById(unsigned int id)
{
    // The search stops short of the closing row, so id 0 gives null and not the empty suite.
    for (int i = 0; i < kNumSuites; ++i)
        if (kSuites[i].m_id == id)
            return &kSuites[i];
    return nullptr;
}

const TlsCipherSuite *TlsCipherSuites::findCipherSuite(const unsigned char *id2)
{
    if (!id2)
        return nullptr;
    return findById(((unsigned int)id2[0] << 8) | id2[1]);
}

const TlsCipherSuite *TlsCipherSuites::findByName(const char *name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < kNumSuites; ++i)
        if (strcmp(kSuites[i].m_name, name) == 0)
            return &kSuites[i];
    return nullptr;
}

const char *TlsCipherSuites::suiteName(unsigned int id)
{
    if (id == 0x00FF)
        return "TLS_EMPTY_RENEGOTIATION_INFO_SCSV";
    const TlsCipherSuite *row = findById(id);
    return row ? row->m_name : nullptr;
}

bool TlsCipherSuites::curveIdToName(int id, StringBuffer &out)
{
    static const char *const kCurves[] = {
        "sect163k1", "sect163r1", "sect163r2", "sect193r1", "sect193r2", "sect233k1", "sect233r1",
        "sect239k1", "sect283k1", "sect283r1", "sect409k1", "sect409r1", "sect571k1", "sect571r1",
        "secp160k1", "secp160r1", "secp160r2", "secp192k1", "secp192r1", "secp224k1", "secp224r1",
        "secp256k1", "secp256r1", "secp384r1", "secp521r1",
    };
    out.clear();
    // Identifier 1 is the first entry, hence the shift by one below: 23 reads kCurves[22],
    // "secp256r1". The bound 25 is the length of the array and must change with it. x25519,
    // identifier 29, is refused here; buildClientKeyExchangeEcdhe handles it before it asks for a
    // name.
    if (id < 1 || id > 25)
        return false;
    out.append(kCurves[id - 1]);
    return true;
}

bool TlsCipherSuites::parseCipherWord(const StringBuffer &word, int &cipher, int &keyLen1, int &keyLen2)
{
    return cipherWord(word, cipher, keyLen1, keyLen2);
}

bool TlsCipherSuites::listContains(const DataBuffer &ids, unsigned int id)
{
    const unsigned char *p = ids.getData2();
    // Halving drops an odd trailing byte, so the loop does not read past the end of the list.
    const unsigned int n = ids.getSize() / 2;
    for (unsigned int i = 0; i < n; ++i)
        if ((((unsigned int)p[2 * i] << 8) | p[2 * i + 1]) == id)
            return true;
    return false;
}

void TlsCipherSuites::logCipherSuites(const DataBuffer &ids, LogBase &log)
{
    LogContextExitor ctx(log, "clientHelloCipherSuites");
    const unsigned char *p = ids.getData2();
    const unsigned int n = ids.getSize() / 2;
    for (unsigned int i = 0; i < n; ++i) {
        const char *name = suiteName(((unsigned int)p[2 * i] << 8) | p[2 * i + 1]);
        if (name)
            log.LogData("cipherSuite", name);
    }
}

void TlsCipherSuites::buildClientOffer(_clsTls &settings, const TlsVersionBounds &bounds, TlsSuiteSwitches &switches,
                                       bool afterHelloRetry, DataBuffer &out, LogBase &log)
{
    StringBuffer &text = settings.allowedCiphersSb();
    text.trim2();
    if (text.equalsIgnoreCase("best-practices")) {
        settings.m_minRsaKeyBits = 1024;
        if (log.m_verboseSsl)
            log.LogInfo("Using best-practices for TLS cipher suites.");
        buildDefaultOffer(kFormBestPractices, bounds, switches, afterHelloRetry, out, log);
        return;
    }
    if (text.getSize() == 0 || text.equalsIgnoreCase("all")) {
        if (log.m_verboseSsl)
            log.LogInfo("Allowing all default SSL/TLS cipher suites.");
        buildDefaultOffer(text.getSize() ? kFormAll : kFormPlain, bounds, switches, afterHelloRetry, out, log);
        return;
    }

    ExtPtrArraySb words;
    upperCaseWords(text, words);
    // This reads the upper-cased text as a whole, which is why it follows upperCaseWords. Zero
    // means no RSA size was named, and the minimum already in the settings stays.
    const int rsaBits = smallestRsaSizeWord(text);
    if (rsaBits)
        settings.m_minRsaKeyBits = rsaBits;
    for (int i = 0; i < words.getSize(); ++i) {
        StringBuffer *w = words.sbAt(i);
        if (!w || w->getSize() == 0)
            continue;
        int cipher = 0, keyLen1 = 0, keyLen2 = 0;
        if (w->beginsWith("TLS_")) {
            addClientHelloCiphers(0, 0, w->getString(), bounds, switches, out, log);
        } else if (cipherWord(*w, cipher, keyLen1, keyLen2)) {
            const bool legacy = cipher == TlsCodes::kCipherArc4 || cipher == TlsCodes::kCipher3Des;
            if (legacy && afterHelloRetry)
                continue;
            // The order of the words decides the order of the offer, and the table decides it
            // within one word. Nothing falls back to a default list: a text whose words match no
            // suite adds nothing to out.
            addClientHelloCiphers(cipher, keyLen1, nullptr, bounds, switches, out, log);
            if (keyLen2)
                addClientHelloCiphers(cipher, keyLen2, nullptr, bounds, switches, out, log);
        } else if (w->equals("GCM")) {
            addClientHelloCiphersByMode(TlsCodes::kModeGcm, bounds, switches, out, log);
        } else if (!wordIs(*w, "RSA512", "RSA1024", "RSA2048") && !w->equals("SECURE-RENEGOTIATION")) {
            // The RSA sizes were read above and "SECURE-RENEGOTIATION" selects no suite, so those
            // words pass quietly. Another unknown word is logged and skipped without failing the
            // offer.
            log.LogData("unrecognizedAllowedCipher", w->getString());
        }
    }
}

} // namespace velmora
