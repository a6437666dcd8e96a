// _vmPublicKey: OpenSSH one-line public keys and the SSH public-key blob inside them.
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/DsaKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519Key.h"
#include "pubkey/PublicKey.h"
#include "pubkey/RsaKey.h"
#include "pubkey/VelmoraMp.h"
#include "ssh/SshMessage.h"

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
    if (ok && pos != blob.getSize()) ok = false;
    if (!ok) {
        log.LogError("Failed to load the SSH public key blob.");
        clearPublicKey();
    }
    return ok;
}

bool _vmPublicKey::loadOpenSshPublicKey(XString &text, XString &comment, LogBase &log)
{
    LogContextExitor ctx(log, "loadOpenSshPublicKey");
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
