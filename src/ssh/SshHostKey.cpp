// Host-key verification: the server's signature over the exchange hash for RSA (RFC 8332 and
// ssh-rsa), DSS, ECDSA (RFC 5656) and Ed25519 (RFC 8709); the fingerprints; the known-hosts
// decision over an OpenSSH known_hosts file.
//
// Checks beyond the signature: the key blob's type must be the key type of the negotiated
// algorithm, the signature's algorithm name must be the negotiated one (no rsa-sha2 to
// ssh-rsa downgrade), and RSA moduli below 1024 or above 16384 bits are refused.
//
// known_hosts (OpenSSH sshd(8) "SSH_KNOWN_HOSTS FILE FORMAT"): "[marker] hosts keytype
// base64 [comment]"; hosts are comma-separated patterns with * and ? and ! negation, or a
// hashed "|1|salt|HMAC-SHA1(salt, host)" entry; a non-standard port is written
// "[host]:port". "@revoked" lines revoke their key, "@cert-authority" lines are skipped.
// Decision: a revoked key fails; a key equal to a listed one for the host is known; a host
// with entries none of which matches (also another key type) has changed and fails; a host
// without entries is unknown and fails only with m_refuseUnknownHost.
#include "ssh/SshTransport.h"

#include <string.h>

#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "foundation/LogBase.h"
#include "pubkey/Curve25519.h"
#include "pubkey/Dsa.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "pubkey/SshMessage.h"

namespace velmora {

static const char *keyTypeOfAlg(int alg)
{
    switch (alg) {
    case 1:
    case 5:
    case 6: return "ssh-rsa";
    case 2: return "ssh-dss";
    case 3: return "ecdsa-sha2-nistp256";
    case 4: return "ssh-ed25519";
    case 7: return "ecdsa-sha2-nistp384";
    case 8: return "ecdsa-sha2-nistp521";
    default: return "";
    }
}

void SshTransport::refuseRekeyHostKey(LogBase &log)
{
    // verifyHostKey has put the refused key's fingerprints in place: the connection's are those
    // of the key accepted first. The exchange cannot finish, so the connection ends (as OpenSSH
    // ends it) instead of staying open over a transport that can no longer be used.
    m_hostKey.clear();
    m_hostKey.append(m_firstHostKey);
    StringBuffer md5Text, shaText;
    LogNull quiet;
    if (hostKeyFingerprints(m_firstHostKey, md5Text, shaText, quiet)) {
        m_fingerprint.setString(md5Text);
        m_fingerprintSha256.setString(shaText);
    }
    m_rekeyHostKeyRefused = true;
    forcefulClose(log);
}

bool SshTransport::hostKeyFingerprints(const DataBuffer &blob, StringBuffer &md5Text, StringBuffer &sha256Text,
                                       LogBase &log)
{
    md5Text.clear();
    sha256Text.clear();
    _vmPublicKey key;
    unsigned int pos = 0;
    StringBuffer type;
    if (!SshMessage::parseString(blob, pos, type) || !key.loadSshPublicKeyBlob(blob, log))
        return false;
    return fingerprintTexts(blob, type.getString(), key.getBitLength(), md5Text, sha256Text);
}

bool SshTransport::fingerprintTexts(const DataBuffer &blob, const char *type, int bits, StringBuffer &md5Text,
                                    StringBuffer &sha256Text)
{
    md5Text.clear();
    sha256Text.clear();
    unsigned char md5[16], sha[32];
    if (!_vmHash::doHash(blob.getData2(), blob.getSize(), 5, md5) ||
        !_vmHash::doHash(blob.getData2(), blob.getSize(), 7, sha))
        return false;
    md5Text.append(type);
    md5Text.append(" ");
    md5Text.append(bits);
    md5Text.append(" ");
    DataBuffer::toHexString2(md5, 16, true, md5Text);
    md5Text.toLowerCase();
    sha256Text.append("SHA256:");
    sha256Text.appendBase64(sha, 32);
    while (sha256Text.endsWith("="))
        sha256Text.shorten(1);
    return true;
}

bool SshTransport::hostKeyTypeMatches(LogBase &log)
{
    unsigned int pos = 0;
    StringBuffer type;
    if (!SshMessage::parseString(m_hostKey, pos, type) || !type.equals(keyTypeOfAlg(m_hostKeyAlg))) {
        log.LogError("The host key's type is not the negotiated host-key algorithm.");
        log.LogDataSb("keyType", type);
        log.LogData("negotiated", hostKeyName(m_hostKeyAlg));
        return false;
    }
    return true;
}

bool SshTransport::verifyHostKey(LogBase &log)
{
    LogContextExitor ctx(log, "verifyHostKey");
    const int alg = m_hostKeyAlg;
    log.updateLastJsonData("hostKeyAlg", (alg == 1 || alg == 5 || alg == 6) ? "ssh-rsa" : hostKeyName(alg));
    if (!hostKeyTypeMatches(log))
        return false;

    // The signature blob: string algorithm name, string signature.
    unsigned int pos = 0;
    StringBuffer sigName;
    DataBuffer sig;
    if (!SshMessage::parseString(m_sigH, pos, sigName) || !SshMessage::parseBinaryString(m_sigH, pos, sig, log) ||
        sig.getSize() == 0) {
        log.LogError("Failed to parse the host key signature.");
        return false;
    }
    if (!sigName.equals(hostKeyName(alg))) {
        log.LogError("incorrect signature");
        log.LogError("The signature's algorithm is not the negotiated host-key algorithm.");
        log.LogDataSb("sigAlg", sigName);
        log.LogData("negotiated", hostKeyName(alg));
        return false;
    }
    StringBuffer md5Text, shaText;
    if (!hostKeyFingerprints(m_hostKey, md5Text, shaText, log)) {
        log.LogError("Failed to parse server host key.");
        return false;
    }
    m_fingerprint.clear();
    m_fingerprint.append(md5Text);
    m_fingerprintSha256.clear();
    m_fingerprintSha256.append(shaText);

    const unsigned char *H = m_exchangeHash.getData2();
    const unsigned int hLen = m_exchangeHash.getSize();
    bool valid = false;
    if (alg == 4) {
        pos = 0;
        StringBuffer kt;
        DataBuffer pk;
        if (!SshMessage::parseString(m_hostKey, pos, kt) || !SshMessage::parseBinaryString(m_hostKey, pos, pk, log) ||
            pk.getSize() != 32 || sig.getSize() != 64) {
            log.LogError("ED25519 host key signature verification failure");
            return false;
        }
        valid = _vmSignEd25519::verifyDetached(sig.getData2(), H, hLen, pk.getData2());
        if (!valid) {
            log.LogError("incorrect signature");
            log.LogError("ED25519 host key signature verification failure");
            return false;
        }
        toSessionLog("TRAN* ", "ED25519 host key signature verified", "\r\n");
        return true;
    }
    _vmPublicKey key;
    if (!key.loadSshPublicKeyBlob(m_hostKey, log)) {
        log.LogError("Failed to parse server host key.");
        return false;
    }
    if (alg == 1 || alg == 5 || alg == 6) {
        rsa_key *rk = key.getRsaKey_careful();
        const int bits = rk ? rk->get_ModulusBitLen() : 0;
        if (!rk || bits < 1024 || bits > 16384) {
            log.LogError("RSA host key size is outside 1024 to 16384 bits.");
            log.LogDataLong("hostKeyNumBits", bits);
            return false;
        }
        const int hid = alg == 5 ? 7 : alg == 6 ? 3 : 1;
        unsigned char digest[64];
        if (!_vmHash::doHash(H, hLen, hid, digest))
            return false;
        if (!Rsa2::verifyHashSsh(sig.getData2(), sig.getSize(), digest, _vmHash::hashLen(hid), valid, *rk, log) ||
            !valid) {
            log.LogError("incorrect signature");
            log.LogError("RSA host key signature verification failure.");
            return false;
        }
        toSessionLog("TRAN* ", "RSA host key signature verified", "\r\n");
        return true;
    }
    if (alg == 2) {
        dsa_key *dk = key.getDsaKey_careful();
        unsigned char digest[20];
        if (!dk || sig.getSize() != 40 || !_vmHash::doHash(H, hLen, 1, digest) ||
            !_vmDsa::dssVerifySig(*dk, sig.getData2(), 40, true, digest, 20, valid, log) || !valid) {
            log.LogError("incorrect signature");
            log.LogError("DSS host key signature verification failure");
            return false;
        }
        toSessionLog("TRAN* ", "DSS host key signature verified", "\r\n");
        return true;
    }
    // ECDSA: the inner blob holds mpint r and mpint s; each written at the curve's width.
    _vmEccKey *ek = key.getEccKey_careful();
    const int hid = alg == 7 ? 2 : alg == 8 ? 3 : 7;
    const unsigned int width = alg == 7 ? 48 : alg == 8 ? 66 : 32;
    DataBuffer r, s, rs;
    pos = 0;
    bool ok = ek != nullptr && SshMessage::parseBinaryString(sig, pos, r, log) &&
              SshMessage::parseBinaryString(sig, pos, s, log) && r.getSize() && s.getSize();
    for (DataBuffer *part : {&r, &s}) {
        if (!ok)
            break;
        const unsigned char *p = part->getData2();
        unsigned int n = part->getSize();
        while (n > width && *p == 0) {
            ++p;
            --n;
        }
        if (n > width)
            ok = false;
        else {
            rs.appendCharN(0, width - n);
            rs.append(p, n);
        }
    }
    unsigned char digest[64];
    ok = ok && _vmHash::doHash(H, hLen, hid, digest) &&
         ek->eccVerifyHash(rs.getData2(), rs.getSize(), digest, _vmHash::hashLen(hid), valid, log);
    if (log.m_verboseLogging)
        log.LogDataLong("ecdsaSigValid", valid ? 1 : 0);
    if (!ok || !valid) {
        log.LogError("incorrect signature");
        log.LogError("ECDSA host key signature verification failure");
        return false;
    }
    toSessionLog("TRAN* ", "ECDSA host key signature verified", "\r\n");
    return true;
}

// ---------------------------------------------------------------- known hosts

// Glob match with * and ? (OpenSSH match_pattern), letters compared without case. One
// backtrack point (the last star) keeps it linear in practice: patterns of many stars from a
// crafted file cannot make it exponential.
static bool globMatch(const char *pat, const char *s)
{
    const char *star = nullptr, *resume = nullptr;
    while (*s) {
        const char p = *pat, c = *s;
        if (p == '*') {
            star = pat++;
            resume = s;
            continue;
        }
        if (p && (p == '?' || p == c || ((p | 0x20) == (c | 0x20) && ((p | 0x20) >= 'a' && (p | 0x20) <= 'z')))) {
            ++pat;
            ++s;
            continue;
        }
        if (!star)
            return false;
        pat = star + 1;
        s = ++resume;
    }
    while (*pat == '*')
        ++pat;
    return *pat == 0;
}

static bool hashedMatch(const char *entry, const StringBuffer &hostText, LogBase &log)
{
    // |1|base64(salt)|base64(HMAC-SHA1(salt, host))
    StringBuffer e;
    e.append(entry + 3);
    const char *bar = strchr(e.getString(), '|');
    if (!bar)
        return false;
    StringBuffer saltB64, macB64;
    saltB64.appendN(e.getString(), (unsigned)(bar - e.getString()));
    macB64.append(bar + 1);
    DataBuffer salt, mac;
    if (!saltB64.decode("base64", salt, log) || !macB64.decode("base64", mac, log) || mac.getSize() != 20)
        return false;
    unsigned char out[20];
    if (!Hmac::sha1_hmac(salt.getData2(), (int)salt.getSize(), (const unsigned char *)hostText.getString(),
                         (int)hostText.getSize(), out))
        return false;
    return memcmp(out, mac.getData2(), 20) == 0;
}

// Whether the comma-separated patterns name the host (a matching negated pattern excludes it).
static bool hostMatches(const StringBuffer &patterns, const StringBuffer &hostText, LogBase &log)
{
    SshNameList pats;
    patterns.split(pats, ',', false, false);
    bool matched = false;
    for (int i = 0; i < pats.getSize(); ++i) {
        const char *p = pats.strAt(i);
        if (!p || !*p)
            continue;
        if (strncmp(p, "|1|", 3) == 0) {
            if (hashedMatch(p, hostText, log))
                matched = true;
            continue;
        }
        const bool neg = *p == '!';
        if (globMatch(neg ? p + 1 : p, hostText.getString())) {
            if (neg)
                return false;
            matched = true;
        }
    }
    return matched;
}

int SshTransport::lookupKnownHosts(const StringBuffer &fileText, const char *host, int port, const DataBuffer &keyBlob,
                                   ExtPtrArraySb &listedTypes, LogBase &log, ExtPtrArraySb *listedKeys)
{
    StringBuffer hostText;
    if (port == 22 || port <= 0)
        hostText.append(host);
    else {
        hostText.append("[");
        hostText.append(host);
        hostText.append("]:");
        hostText.append(port);
    }
    SshNameList lines;
    fileText.splitByLineEndings(lines, false, false);
    // One entry of the file for this host: its marker, key type and base64 key (false when
    // the line is no entry for the host).
    auto entryFor = [&](int i, bool &isRevoked, StringBuffer &type, StringBuffer &b64) -> bool {
        StringBuffer line;
        line.append(lines.strAt(i));
        line.trim2();
        if (line.getSize() == 0 || line.beginsWith("#"))
            return false;
        SshNameList f;
        line.split2(f, " \t", false, false);
        int idx = 0;
        isRevoked = false;
        const char *first = f.strAt(0);
        if (first && first[0] == '@') {
            if (strcmp(first, "@revoked") != 0)
                return false; // @cert-authority and unknown markers
            isRevoked = true;
            idx = 1;
        }
        if (f.getSize() < idx + 3)
            return false;
        StringBuffer pats;
        pats.append(f.strAt(idx));
        if (!hostMatches(pats, hostText, log))
            return false;
        type.clear();
        type.append(f.strAt(idx + 1));
        b64.clear();
        b64.append(f.strAt(idx + 2));
        return true;
    };
    // Revoked keys first: a revoked key counts for nothing, also where another line lists it.
    SshNameList revokedKeys;
    bool isRevoked = false;
    StringBuffer type, b64;
    for (int i = 0; i < lines.getSize(); ++i)
        if (entryFor(i, isRevoked, type, b64) && isRevoked)
            revokedKeys.appendString(b64.getString());
    bool anyForHost = false, known = false, revoked = false;
    for (int i = 0; i < lines.getSize(); ++i) {
        if (!entryFor(i, isRevoked, type, b64))
            continue;
        DataBuffer blob;
        if (!b64.decode("base64", blob, log))
            continue;
        const bool same = blob.equals(keyBlob);
        if (isRevoked || revokedKeys.containsString(b64.getString())) {
            if (same)
                revoked = true;
            continue;
        }
        anyForHost = true;
        if (!listedTypes.containsString(type.getString()))
            listedTypes.appendString(type.getString());
        if (listedKeys)
            listedKeys->appendString(b64.getString());
        if (same)
            known = true;
    }
    if (revoked)
        return 3;
    if (known)
        return 1;
    return anyForHost ? 2 : 0;
}

bool SshTransport::checkKnownHosts(LogBase &log)
{
    LogContextExitor ctx(log, "checkKnownHosts");
    m_hostKeyKnown = 0;
    log.LogDataSb("fingerprint", m_fingerprint);
    log.LogDataSb("fingerprintSha256", m_fingerprintSha256);
    int verdict = 0;
    SshNameList listed;
    if (!m_knownHostsPath.isEmpty()) {
        // The text read at the start of this set-up (sshNegotiateOnly), not the file again.
        if (!m_knownHostsRead) {
            log.LogInfo("The known-hosts file could not be read; the host is unknown.");
        } else {
            SshNameList types;
            verdict =
                lookupKnownHosts(m_knownHostsText, m_hostname.getString(), m_port, m_hostKey, types, log, &listed);
        }
    }
    switch (verdict) {
    case 1:
        m_hostKeyKnown = 1;
        log.LogInfo("The host key matches the known-hosts file.");
        return true;
    case 3: log.LogError("The host key is marked as revoked in the known-hosts file."); return false;
    case 2:
        log.LogError("REMOTE HOST IDENTIFICATION HAS CHANGED: the host key is not the one in the known-hosts file.");
        log.LogDataSb("presentedFingerprint", m_fingerprint);
        log.LogDataSb("presentedFingerprintSha256", m_fingerprintSha256);
        for (int i = 0; i < listed.getSize(); ++i) {
            StringBuffer b64, md5, sha;
            DataBuffer blob;
            b64.append(listed.strAt(i));
            if (b64.decode("base64", blob, log) && hostKeyFingerprints(blob, md5, sha, log)) {
                log.LogDataSb("knownFingerprint", md5);
                log.LogDataSb("knownFingerprintSha256", sha);
            }
        }
        return false;
    default:
        if (m_refuseUnknownHost) {
            log.LogError("The host is not in the known-hosts file and unknown hosts are refused.");
            return false;
        }
        log.LogInfo("The host is not in the known-hosts file.");
        return true;
    }
}

} // namespace velmora
