// Algorithm negotiation (RFC 4253 section 7.1): the client's KEXINIT, the server's parsed, and
// the eight choices by the client's order of preference.
//
// Default offers, strongest first: Curve25519, ECDH, group exchange with SHA-256, the larger
// fixed groups with SHA-2, then the SHA-1 methods; ed25519, ECDSA, rsa-sha2-512/256, then
// ssh-rsa and ssh-dss (m_preferRsaHostKey moves the RSA names to the front; host-key
// algorithms of keys that the known-hosts file lists for the host go before all of them);
// hmac-sha2-256/512 before hmac-sha1 and hmac-md5, and "none" is never offered as a MAC.
#include "foundation/StringHelpers.h"
#include "ssh/SshTransport.h"

#include <string.h>

#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "pubkey/SshMessage.h"

namespace velmora {

namespace {
struct NameCode {
    const char *name;
    int code;
    int hash;
};

const NameCode kKex[] = {{"curve25519-sha256", 25519, 2},
                         {"curve25519-sha256@libssh.org", 25519, 2},
                         {"ecdh-sha2-nistp256", 1256, 2},
                         {"ecdh-sha2-nistp384", 1384, 3},
                         {"ecdh-sha2-nistp521", 1521, 4},
                         {"diffie-hellman-group-exchange-sha256", 256, 2},
                         {"diffie-hellman-group16-sha512", 16512, 4},
                         {"diffie-hellman-group18-sha512", 18512, 4},
                         {"diffie-hellman-group14-sha256", 14256, 2},
                         {"diffie-hellman-group14-sha1", 14, 1},
                         {"diffie-hellman-group-exchange-sha1", 160, 1},
                         {"diffie-hellman-group1-sha1", 1, 1}};

const NameCode kHostKeys[] = {
    {"ssh-rsa", 1, 0},      {"ssh-dss", 2, 0},      {"ecdsa-sha2-nistp256", 3, 0}, {"ssh-ed25519", 4, 0},
    {"rsa-sha2-256", 5, 0}, {"rsa-sha2-512", 6, 0}, {"ecdsa-sha2-nistp384", 7, 0}, {"ecdsa-sha2-nistp521", 8, 0}};

const NameCode kCipherNames[] = {{"aes256-cbc", 1, 0},
                                 {"aes128-cbc", 2, 0},
                                 {"twofish256-cbc", 3, 0},
                                 {"twofish128-cbc", 4, 0},
                                 {"blowfish-cbc", 5, 0},
                                 {"3des-cbc", 6, 0},
                                 {"arcfour128", 7, 0},
                                 {"arcfour256", 8, 0},
                                 {"aes256-ctr", 9, 0},
                                 {"aes128-ctr", 10, 0},
                                 {"aes192-ctr", 11, 0},
                                 {"aes192-cbc", 12, 0},
                                 {"chacha20-poly1305@openssh.com", 13, 0}};

const NameCode kMacNames[] = {{"hmac-sha1", 1, 0},     {"hmac-md5", 2, 0},       {"hmac-sha2-256", 3, 0},
                              {"hmac-sha2-512", 4, 0}, {"hmac-ripemd160", 5, 0}, {"hmac-sha1-96", 6, 0},
                              {"none", 0, 0}};

const NameCode *findName(const NameCode *table, size_t n, const char *name)
{
    for (size_t i = 0; i < n; ++i)
        if (vmStrICmp(table[i].name, name) == 0)
            return &table[i];
    return nullptr;
}

const char *nameOf(const NameCode *table, size_t n, int code)
{
    for (size_t i = 0; i < n; ++i)
        if (table[i].code == code)
            return table[i].name;
    return "";
}

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

const char kStrictClient[] = "kex-strict-c-v00@openssh.com";
const char kStrictServer[] = "kex-strict-s-v00@openssh.com";
} // namespace

const char *SshTransport::cipherName(int code) { return nameOf(kCipherNames, COUNT(kCipherNames), code); }
const char *SshTransport::macName(int code) { return nameOf(kMacNames, COUNT(kMacNames), code); }
const char *SshTransport::hostKeyName(int code) { return nameOf(kHostKeys, COUNT(kHostKeys), code); }
const char *SshTransport::kexName(int code) { return nameOf(kKex, COUNT(kKex), code); }

bool SshTransport::isSupportedByServer(const char *name, ExtPtrArraySb &serverList)
{
    return serverList.containsString(name, true);
}

static void appendList(const char *list, DataBuffer &out, ExtPtrArraySb *table)
{
    SshMessage::pack_string(list, out);
    if (table) {
        table->removeAllSbs();
        StringBuffer sb;
        sb.append(list);
        sb.split(*table, ',', false, false);
    }
}

// Host-key algorithm names that a known-hosts key type stands for.
static void hostKeyAlgsForType(const char *type, StringBuffer &out)
{
    if (strcmp(type, "ssh-rsa") == 0)
        out.append("rsa-sha2-512,rsa-sha2-256,ssh-rsa");
    else
        out.append(type);
}

bool SshTransport::build_kexInit(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "build_kexInit");
    out.clear();
    out.appendChar(20);
    m_kexCookie.clear();
    if (!VelmoraRand::randomBytes(16, m_kexCookie))
        return false;
    out.append(m_kexCookie);

    const StringBuffer &v = m_serverVersion;
    StringBuffer kex;
    if (v.containsSubstring("7.7.1.0_openssh") && !v.containsSubstring("7.7.1.0_openssh TDI")) {
        kex.append("curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
                   "ecdh-sha2-nistp521,diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
                   "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,diffie-hellman-group1-sha1");
    } else {
        kex.append("curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
                   "ecdh-sha2-nistp521,diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,"
                   "diffie-hellman-group18-sha512,diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,"
                   "diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1");
    }
    if (m_forceKexAlgs.getSize()) {
        kex.clear();
        kex.append(m_forceKexAlgs);
    }
    // The strict-exchange marker goes only into the first KEXINIT of a connection.
    if (!m_isRekey && m_numKex == 0) {
        kex.append(",");
        kex.append(kStrictClient);
    }

    // Host keys: what known_hosts lists for this host first, then the default order.
    StringBuffer hk;
    if (!m_knownHostsPath.isEmpty() && m_hostKeyPreferred.getSize()) {
        SshNameList types;
        m_hostKeyPreferred.split(types, ',', false, false);
        for (int i = 0; i < types.getSize(); ++i) {
            if (hk.getSize())
                hk.append(",");
            hostKeyAlgsForType(types.strAt(i), hk);
        }
    }
    const char *defaultHk =
        m_preferRsaHostKey
            ? "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-"
              "nistp521,"
              "ssh-dss"
            : "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256,"
              "ssh-rsa,ssh-dss";
    {
        SshNameList have, def;
        hk.split(have, ',', false, false);
        StringBuffer d;
        d.append(defaultHk);
        d.split(def, ',', false, false);
        for (int i = 0; i < def.getSize(); ++i) {
            if (have.containsString(def.strAt(i)))
                continue;
            if (hk.getSize())
                hk.append(",");
            hk.append(def.strAt(i));
        }
    }
    if (m_forceHostKeyAlgs.getSize()) {
        hk.clear();
        hk.append(m_forceHostKeyAlgs);
    }
    if (log.m_verboseLogging)
        log.LogDataBool("preferRsaHostKeyAlgorithm", m_preferRsaHostKey);

    StringBuffer ciphers;
    const char *kTail = "aes128-ctr,aes256-ctr,aes192-ctr,aes128-cbc,aes256-cbc,aes192-cbc,twofish256-cbc,"
                        "twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256";
    if (m_forceCipher.getSize())
        ciphers.append(m_forceCipher);
    else if (v.containsSubstring("wodFTPD 2.1.4"))
        ciphers.append("aes128-cbc,twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256");
    else if (m_allowCtrFirst && v.containsSubstring("SSH-2.0-CoreFTP-0.3"))
        ciphers.append(kTail);
    else if (m_allowCtrFirst) {
        ciphers.append("chacha20-poly1305@openssh.com,");
        ciphers.append(kTail);
    } else {
        ciphers.append("chacha20-poly1305@openssh.com,aes128-cbc,aes256-cbc,aes192-cbc,twofish256-cbc,"
                       "twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256,aes128-ctr,aes256-ctr,aes192-ctr");
    }
    const char *macs = m_forceMacs.getSize()
                           ? m_forceMacs.getString()
                           : "hmac-sha2-256,hmac-sha2-512,hmac-sha1,hmac-ripemd160,hmac-sha1-96,hmac-md5";

    if (v.containsSubstring("S-Filer Portal Server version 4"))
        m_allowCompression = false;
    if (v.containsSubstring("SSH-2.0-Unknown"))
        m_allowCompression = true;
    if (log.m_verboseLogging)
        log.LogDataBool("allowCompression", m_allowCompression);
    const char *comp = m_allowCompression ? "zlib,zlib@openssh.com,none" : "none";

    appendList(kex.getString(), out, &m_offeredKexAlgs);
    appendList(hk.getString(), out, &m_offeredHostKeyAlgs);
    appendList(ciphers.getString(), out, &m_offeredCiphers);
    appendList(ciphers.getString(), out, nullptr);
    appendList(macs, out, &m_offeredMacs);
    appendList(macs, out, nullptr);
    appendList(comp, out, nullptr);
    appendList(comp, out, nullptr);
    appendList("", out, nullptr);
    appendList("", out, nullptr);
    SshMessage::pack_bool(false, out);
    SshMessage::pack_uint32(0, out);
    if (log.m_verboseLogging) {
        log.LogDataSb("kexPrefList", kex);
        log.LogDataSb("hostKeyPrefList", hk);
        log.LogDataSb("cipherPrefList", ciphers);
        log.LogData("macPrefList", macs);
    }
    return true;
}

bool SshTransport::sendKexInit(SocketParams &sp, LogBase &log)
{
    if (!build_kexInit(m_clientKexInit, log))
        return false;
    m_kexInProgress = true;
    if (!sendMessage("KEXINIT", nullptr, m_clientKexInit, sp, log)) {
        log.LogError("Error sending KEXINIT message to server");
        return false;
    }
    return true;
}

// The first name of the client's table that the server's list holds.
static bool chooseFirst(ExtPtrArraySb &offered, ExtPtrArraySb &server, StringBuffer &out)
{
    out.clear();
    for (int i = 0; i < offered.getSize(); ++i) {
        const char *n = offered.strAt(i);
        if (n && server.containsString(n, true))
            return out.append(n);
    }
    return false;
}

bool SshTransport::parseKexInit(DataBuffer &payload, int &reason, LogBase &log)
{
    reason = 0;
    m_serverKexInit.clear();
    m_serverKexInit.append(payload);
    if (msgType(payload) != 20) {
        char nb[16];
        log.LogError("Unexpected message received.  Expected KEXINIT.");
        log.LogData("msgType", msgTypeName((int)msgType(payload), nb, sizeof(nb)));
        log.LogDataHexDb("payload", payload);
        return false;
    }
    static const char *const kSessionNames[] = {"TRAN* Key Algorithms: ", "TRAN* Host Key Algorithms: ",
                                                "TRAN* Out Encryption: ", "TRAN* In Encryption: ",
                                                "TRAN* Out MAC: ",        "TRAN* In MAC: ",
                                                "TRAN* Out Compress: ",   "TRAN* In Compress: "};
    static const char *const kCtx[] = {"KeyExchangeAlgs", "HostKeyAlgs", "EncCS",  "EncSC",  "MacCS",
                                       "MacSC",           "CompCS",      "CompSC", "LangCS", "LangSC"};
    SshNameList lists[10];
    unsigned int pos = 17;
    bool ok = payload.getSize() >= 17;
    for (int i = 0; ok && i < 10; ++i) {
        StringBuffer text;
        ok = parseNameList3(payload, pos, lists[i], text);
        if (ok && i < 8)
            toSessionLog(kSessionNames[i], text.getString(), "\r\n");
    }
    bool guess = false;
    ok = ok && SshMessage::parseBool(payload, pos, guess);
    for (int i = 0; i < 10; ++i) {
        LogContextExitor c(log, kCtx[i]);
        for (int j = 0; j < lists[i].getSize(); ++j)
            log.LogData("algorithm", lists[i].strAt(j));
    }
    if (!ok) {
        log.LogError("Error in KEXINIT message from server");
        return false;
    }

    m_chosenCryptCS = m_chosenCryptSC = m_chosenMacCS = m_chosenMacSC = m_chosenCompCS = m_chosenCompSC = 0;
    StringBuffer chosen;
    bool all = true;
    // Ciphers, then MACs.
    struct Slot {
        int list;
        int *code;
        const char *logName;
        const char *err;
    };
    const Slot cipherSlots[] = {{3, &m_chosenCryptSC, "ChosenIncomingEncryption",
                                 "Unable to agree upon server-to-client encryption algorithm."},
                                {2, &m_chosenCryptCS, "ChosenOutgoingEncryptoin",
                                 "Unable to agree upon client-to-server encryption algorithm."}};
    for (const Slot &s : cipherSlots) {
        if (!chooseFirst(m_offeredCiphers, lists[s.list], chosen)) {
            log.LogError("No matching crypt algorithms supported.");
            log.LogError(s.err);
            reason = 4;
            all = false;
            continue;
        }
        const NameCode *nc = findName(kCipherNames, COUNT(kCipherNames), chosen.getString());
        if (!nc)
            log.LogDataSb("unrecognizedCryptAlg", chosen);
        *s.code = nc ? nc->code : 0;
        log.LogDataSb(s.logName, chosen);
    }
    const Slot macSlots[] = {
        {5, &m_chosenMacSC, "ChosenIncomingMac", "Unable to agree upon server-to-client MAC algorithm."},
        {4, &m_chosenMacCS, "ChosenOutgoingMac", "Unable to agree upon client-to-server MAC algorithm."}};
    for (const Slot &s : macSlots) {
        const int cipherCode = s.code == &m_chosenMacSC ? m_chosenCryptSC : m_chosenCryptCS;
        if (!chooseFirst(m_offeredMacs, lists[s.list], chosen)) {
            // chacha20-poly1305 carries its own MAC: the MAC list does not matter then.
            if (cipherCode == 13) {
                *s.code = 0;
                continue;
            }
            log.LogError("No matching mac algorithms supported.");
            log.LogError(s.err);
            reason = 5;
            all = false;
            continue;
        }
        const NameCode *nc = findName(kMacNames, COUNT(kMacNames), chosen.getString());
        if (!nc)
            log.LogDataSb("unrecognizedMacAlg", chosen);
        *s.code = nc ? nc->code : 0;
        log.LogDataSb(s.logName, chosen);
    }
    // Compression: a fixed preference, whatever either list's order.
    const Slot compSlots[] = {{7, &m_chosenCompSC, "ChosenIncomingCompression",
                               "Unable to agree upon server-to-client compression algorithm."},
                              {6, &m_chosenCompCS, "ChosenOutgoingCompression",
                               "Unable to agree upon client-to-server compression algorithm."}};
    for (const Slot &s : compSlots) {
        ExtPtrArraySb &l = lists[s.list];
        const char *name = nullptr;
        if (m_allowCompression && l.containsString("zlib", true)) {
            *s.code = 1;
            m_delayedCompression = false;
            name = "zlib";
        } else if (m_allowCompression && l.containsString("zlib@openssh.com", true)) {
            *s.code = 2;
            m_delayedCompression = true;
            name = "zlib@openssh.com";
        } else if (l.containsString("none", true)) {
            *s.code = 0;
            name = "none";
        }
        if (!name) {
            log.LogError(s.err);
            reason = 1;
            all = false;
            continue;
        }
        log.LogData(s.logName, name);
    }
    // Key exchange.
    if (!chooseFirst(m_offeredKexAlgs, lists[0], chosen)) {
        log.LogError("Unable to agree upon key exchange algorithm.");
        reason = 3;
        all = false;
    } else {
        const NameCode *nc = findName(kKex, COUNT(kKex), chosen.getString());
        if (!nc) {
            log.LogError("Unsupported KEX algorithm.");
            log.LogDataSb("kexAlg", chosen);
            reason = 3;
            all = false;
        } else {
            m_keyAlg = nc->code;
            m_kexHashAlg = nc->hash;
            m_keyAlgName.clear();
            m_keyAlgName.append(chosen);
            log.LogDataSb("ChosenKexAlgorithm", chosen);
        }
    }
    // Host key.
    {
        LogContextExitor c(log, "choose_hostkey_algorithm");
        if (!chooseFirst(m_offeredHostKeyAlgs, lists[1], chosen)) {
            log.LogError("Unable to agree upon host key algorithm.");
            reason = 2;
            all = false;
        } else {
            const NameCode *nc = findName(kHostKeys, COUNT(kHostKeys), chosen.getString());
            if (!nc) {
                log.LogError("Unsupported host key algorithm.");
                log.LogDataSb("hostKeyAlg", chosen);
                reason = 2;
                all = false;
            } else {
                m_hostKeyAlg = nc->code;
                log.LogDataSb("ChosenHostKeyAlgorithm", chosen);
            }
        }
    }
    // RFC 4253 section 7.1: a guessed key-exchange packet that follows a KEXINIT whose first
    // key-exchange or host-key algorithm is not the one chosen is ignored.
    m_skipGuessedPacket = false;
    if (all && guess) {
        const char *k0 = lists[0].strAt(0), *h0 = lists[1].strAt(0);
        m_skipGuessedPacket =
            !k0 || !h0 || !m_keyAlgName.equalsIgnoreCase(k0) || vmStrICmp(h0, hostKeyName(m_hostKeyAlg)) != 0;
    }
    if (!m_isRekey && m_numKex == 0)
        m_strictKex = lists[0].containsString(kStrictServer, false);
    if (m_strictKex && !m_isRekey && m_numKex == 0)
        log.LogInfo("Strict key exchange is in force.");
    return all;
}

} // namespace velmora
