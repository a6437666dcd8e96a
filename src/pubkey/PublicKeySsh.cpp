// _vmPublicKey: OpenSSH one-line public keys, RFC 4716 public keys and the SSH public-key blob
// inside them.
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "pubkey/DsaKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519Key.h"
#include "pubkey/PublicKey.h"
#include "pubkey/RsaKey.h"
#include "pubkey/SshMessage.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

bool _vmPublicKey::loadSshPublicKeyBlob(const DataBuffer &blob, LogBase &log)
{
    LogContextExitor ctx(log, "loadSshPublicKeyBlob");
    clearPublicKey();
    unsigned pos = 0;
    StringBuffer type;
    if (!SshMessage::parseString(blob, pos, type)) {
        log.LogError("Invalid SSH public key blob.");
        return false;
    }
    // An OpenSSH certificate ("<type>-cert-v01@openssh.com") carries a nonce and then the key's
    // fields; the certificate data after them (serial, principals, validity, the CA's
    // signature) is not read: only the public key is taken.
    static const char kCertSuffix[] = "-cert-v01@openssh.com";
    const unsigned suffixLen = (unsigned)sizeof(kCertSuffix) - 1;
    const bool isCert = type.getSize() > suffixLen && type.endsWith(kCertSuffix);
    if (isCert) {
        type.shorten(suffixLen);
        DataBuffer nonce;
        if (!SshMessage::parseBinaryString(blob, pos, nonce, log)) {
            log.LogError("Invalid SSH certificate blob.");
            return false;
        }
    }
    bool ok = false;
    if (type.equals("ssh-rsa")) {
        ok = initNewKey(kRsa) && SshMessage::parseMpInt(blob, pos, m_rsaKey->e, log) &&
             SshMessage::parseMpInt(blob, pos, m_rsaKey->n, log) && VelmoraMp::mp_count_bits(m_rsaKey->n) >= 512 &&
             VelmoraMp::mp_count_bits(m_rsaKey->e) >= 2;
        if (ok) {
            m_rsaKey->m_isPrivate = 0;
            m_rsaKey->set_ModulusBitLen(VelmoraMp::mp_count_bits(m_rsaKey->n));
        }
    } else if (type.equals("ssh-dss")) {
        ok = initNewKey(kDsa) && SshMessage::parseMpInt(blob, pos, m_dsaKey->p, log) &&
             SshMessage::parseMpInt(blob, pos, m_dsaKey->q, log) && SshMessage::parseMpInt(blob, pos, m_dsaKey->g, log) &&
             SshMessage::parseMpInt(blob, pos, m_dsaKey->y, log) && VelmoraMp::mp_count_bits(m_dsaKey->q) >= 160;
        if (ok) {
            m_dsaKey->keyType = 0;
            m_dsaKey->setGroupSizeFromQ();
        }
    } else if (type.beginsWith("ecdsa-sha2-")) {
        StringBuffer curve;
        DataBuffer point;
        ok = SshMessage::parseString(blob, pos, curve) && SshMessage::parseBinaryString(blob, pos, point, log) &&
             curve.equals(type.getString() + 11) && initNewKey(kEcc) &&
             m_eccKey->loadSshPubKey(curve.getString(), point, log);
    } else if (type.equals("ssh-ed25519")) {
        DataBuffer pub;
        ok = SshMessage::parseBinaryString(blob, pos, pub, log) && pub.getSize() == 32 && initNewKey(kEd25519) &&
             m_ed25519Key->setPublicOnly(pub.getData2(), false, log);
    } else {
        log.LogError("Unsupported SSH key type.");
        log.LogData("keyType", type.getString());
    }
    if (ok && !isCert && pos != blob.getSize()) ok = false;
    if (!ok) {
        log.LogError("Failed to load the SSH public key blob.");
        clearPublicKey();
    }
    return ok;
}

static bool containsNoCase(const std::string &line, const char *what)
{
    const size_t n = std::strlen(what);
    if (line.size() < n) return false;
    for (size_t i = 0; i + n <= line.size(); ++i) {
        size_t j = 0;
        while (j < n && vmAsciiToUpper((unsigned char)line[i + j]) == vmAsciiToUpper((unsigned char)what[j])) ++j;
        if (j == n) return true;
    }
    return false;
}

static std::string trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

bool _vmPublicKey::loadRfc4716PublicKey(XString &text, XString &comment, LogBase &log)
{
    LogContextExitor ctx(log, "loadRfc4716PublicKey");
    clearPublicKey();
    comment.clear();
    // Lines split at LF, CRLF or CR.
    std::vector<std::string> lines;
    {
        const char *p = text.getUtf8();
        std::string cur;
        for (; *p; ++p) {
            if (*p == '\r' || *p == '\n') {
                if (*p == '\r' && p[1] == '\n') ++p;
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += *p;
            }
        }
        lines.push_back(cur);
    }
    enum { kBefore, kHeaders, kBody, kDone } state = kBefore;
    std::string body;
    for (size_t i = 0; i < lines.size() && state != kDone; ++i) {
        const std::string &line = lines[i];
        if (state == kBefore) {
            if (containsNoCase(line, "---- BEGIN")) state = kHeaders;
            continue;
        }
        if (state == kHeaders) {
            if (line.find(':') == std::string::npos) {
                if (containsNoCase(line, "---- END")) {
                    state = kDone;
                    continue;
                }
                state = kBody;
                // falls through to the body handling of this line
            } else {
                // A header, continued on the next lines while it ends with a backslash.
                std::string header = trimmed(line);
                while (!header.empty() && header.back() == '\\' && i + 1 < lines.size()) {
                    header.pop_back();
                    header += trimmed(lines[++i]);
                }
                std::string upper = header;
                for (char &ch : upper) ch = (char)vmAsciiToUpper((unsigned char)ch);
                if (upper.compare(0, 8, "COMMENT:") == 0) {
                    std::string v = header.substr(header.find(':') + 1);
                    size_t b = 0;
                    while (b < v.size() && (v[b] == ' ' || v[b] == '\t')) ++b;
                    v = v.substr(b);
                    if (!v.empty() && (v[0] == '"' || v[0] == '\'')) {
                        v = trimmed(v.substr(1));
                        if (!v.empty()) v.pop_back();
                    } else {
                        v = trimmed(v);
                    }
                    comment.appendUtf8(v.c_str());
                }
                continue;
            }
        }
        if (containsNoCase(line, "---- END")) {
            state = kDone;
            continue;
        }
        body += trimmed(line);
    }
    if (body.empty()) {
        log.LogError("No Base64 key content found.");
        return false;
    }
    DataBuffer blob;
    if (!ContentCoding::decodeBase64ToDb(body.c_str(), (unsigned)body.size(), blob) || blob.getSize() == 0) {
        log.LogError("Invalid base64 in the RFC 4716 public key.");
        return false;
    }
    if (!loadSshPublicKeyBlob(blob, log)) {
        comment.clear();
        return false;
    }
    return true;
}

bool _vmPublicKey::loadOpenSshPublicKey(XString &text, XString &comment, LogBase &log)
{
    LogContextExitor ctx(log, "loadOpenSshPublicKey");
    if (text.containsSubstringUtf8("BEGIN SSH")) {
        log.LogInfo("This is really an Rfc4716 PEM public key.");
        return loadRfc4716PublicKey(text, comment, log);
    }
    clearPublicKey();
    comment.clear();
    StringBuffer line;
    line.append(text.getUtf8());
    line.trim2();
    // Fields split by blanks or tabs: type, base64 blob, optional comment.
    const char *p = line.getString();
    const char *f[3] = {nullptr, nullptr, nullptr};
    unsigned len[3] = {0, 0, 0};
    for (int i = 0; i < 3 && *p; ++i) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        f[i] = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
        len[i] = (unsigned)(p - f[i]);
    }
    if (!f[1]) {
        log.LogError("Not an OpenSSH public key line.");
        return false;
    }
    DataBuffer blob;
    if (!ContentCoding::decodeBase64ToDb(f[1], len[1], blob) || blob.getSize() == 0) {
        log.LogError("Invalid base64 in the OpenSSH public key.");
        return false;
    }
    if (!loadSshPublicKeyBlob(blob, log)) return false;
    if (f[2]) {
        StringBuffer c;
        c.appendN(f[2], len[2]);
        comment.appendUtf8(c.getString());
    }
    return true;
}

} // namespace velmora
