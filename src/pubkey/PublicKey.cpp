// _vmPublicKey: the key holder, its queries, fingerprints, key ids and the DER dispatch.
#include "pubkey/PublicKey.h"

#include <new>

#include "asn1/Asn1.h"
#include "asn1/Der.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/Dsa.h"
#include "pubkey/DsaKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519Key.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

static const char kInvalidAsn[] = "Invalid ASN.1 for public/private key";

_vmPublicKey::_vmPublicKey() : m_rsaKey(nullptr), m_dsaKey(nullptr), m_eccKey(nullptr), m_ed25519Key(nullptr) {}

_vmPublicKey::~_vmPublicKey() { clearPublicKey(); }

_vmPublicKey *_vmPublicKey::createNewObject() { return new (std::nothrow) _vmPublicKey(); }

void _vmPublicKey::clearPublicKey()
{
    delete m_rsaKey;
    delete m_dsaKey;
    delete m_eccKey;
    delete m_ed25519Key;
    m_rsaKey = nullptr;
    m_dsaKey = nullptr;
    m_eccKey = nullptr;
    m_ed25519Key = nullptr;
    m_keyComment.secureClear();
}

bool _vmPublicKey::initNewKey(int type)
{
    clearPublicKey();
    switch (type) {
    case kRsa: m_rsaKey = rsa_key::createNewObject(); return m_rsaKey != nullptr;
    case kDsa: m_dsaKey = dsa_key::createNewObject(); return m_dsaKey != nullptr;
    case kEcc: m_eccKey = _vmEccKey::createNewObject(); return m_eccKey != nullptr;
    case kEd25519: m_ed25519Key = _vmEd25519::createNewObject(); return m_ed25519Key != nullptr;
    default: return false;
    }
}

bool _vmPublicKey::copyFromPubKey(const _vmPublicKey &other, LogBase &log)
{
    clearPublicKey();
    bool ok = false;
    int type = other.getKeyType();
    if (type == kNoKey) {
        log.LogError("Not a recognized key type...");
    } else {
        if (!initNewKey(type)) {
            m_bagAttributes.copyFrom(other.m_bagAttributes);
            return false;
        }
        if (other.m_rsaKey) ok = m_rsaKey->copyFromRsaKey(*other.m_rsaKey);
        else if (other.m_dsaKey) ok = m_dsaKey->copyFromDsaKey(*other.m_dsaKey);
        else if (other.m_eccKey) {
            m_eccKey->copyFromEccKey(*other.m_eccKey);
            ok = true;
        } else if (other.m_ed25519Key) ok = m_ed25519Key->copyFromEdKey(*other.m_ed25519Key);
        if (ok) m_keyComment.setString(other.m_keyComment);
        else clearPublicKey();
    }
    m_bagAttributes.copyFrom(other.m_bagAttributes);
    return ok;
}

int _vmPublicKey::getKeyType() const
{
    if (m_rsaKey) return kRsa;
    if (m_dsaKey) return kDsa;
    if (m_eccKey) return kEcc;
    if (m_ed25519Key) return kEd25519;
    return kNoKey;
}

int _vmPublicKey::getBitLength() const
{
    if (m_rsaKey) return m_rsaKey->get_ModulusBitLen();
    if (m_dsaKey) return m_dsaKey->get_ModulusBitLen();
    if (m_eccKey) {
        // The P-521 field is not a whole number of bytes.
        int bits = VelmoraMp::mp_count_bits(m_eccKey->m_curve.m_p);
        return bits > 0 ? bits : (int)m_eccKey->get_ModulusBitLen();
    }
    if (m_ed25519Key) return 256;
    return 0;
}

bool _vmPublicKey::isPrivateKey() const
{
    if (m_rsaKey) return m_rsaKey->isPrivateKey();
    if (m_dsaKey) return m_dsaKey->isPrivateKey();
    if (m_eccKey) return m_eccKey->isPrivateKey();
    if (m_ed25519Key) return m_ed25519Key->isPrivateKey();
    return false;
}

bool _vmPublicKey::toRsaKey(rsa_key &out, LogBase &) const { return m_rsaKey && out.copyFromRsaKey(*m_rsaKey); }

bool _vmPublicKey::toDsaKey(dsa_key &out, LogBase &) const { return m_dsaKey && out.copyFromDsaKey(*m_dsaKey); }

bool _vmPublicKey::toEccKey(_vmEccKey &out, LogBase &) const
{
    if (!m_eccKey) return false;
    out.copyFromEccKey(*m_eccKey);
    return true;
}

bool _vmPublicKey::loadEd25519(const unsigned char *pub, const unsigned char *priv, const char *comment)
{
    clearPublicKey();
    if (!pub || !priv) return false;
    if (!initNewKey(kEd25519)) return false;
    // The seed derives its own public key; a pair whose public half differs is refused.
    LogNull nolog;
    if (!m_ed25519Key->setPrivateSeed(priv, false, nolog) || m_ed25519Key->publicKey.getSize() != 32 ||
        !m_ed25519Key->publicKey.equals2(pub, 32)) {
        clearPublicKey();
        return false;
    }
    if (comment) m_keyComment.setString(comment);
    return true;
}

bool _vmPublicKey::loadEd25519Public(const unsigned char *pub, const char *comment)
{
    clearPublicKey();
    if (!pub) return false;
    LogNull nolog;
    if (!initNewKey(kEd25519) || !m_ed25519Key->setPublicOnly(pub, false, nolog)) {
        clearPublicKey();
        return false;
    }
    if (comment) m_keyComment.setString(comment);
    return true;
}

bool _vmPublicKey::calc_fingerprint(StringBuffer &out, LogBase &log)
{
    out.clear();
    bool ok = false;
    if (m_rsaKey) ok = Rsa2::calc_fingerprint(*m_rsaKey, out, log);
    else if (m_dsaKey) ok = _vmDsa::calc_fingerprint(*m_dsaKey, out);
    else if (m_ed25519Key) ok = m_ed25519Key->calc_fingerprint(out);
    else if (m_eccKey) ok = m_eccKey->calc_fingerprint(out, log);
    if (!ok) out.clear();
    return ok;
}

bool _vmPublicKey::getVelmoraKeyId64(StringBuffer &out, LogBase &log)
{
    out.clear();
    bool ok = false;
    if (m_rsaKey) {
        ok = VelmoraMp::mpint_to_base64(m_rsaKey->n, 0, out, true, log);
    } else if (m_dsaKey) {
        ok = _vmDsa::calc_fingerprint(*m_dsaKey, out);
    } else if (m_eccKey) {
        StringBuffer y;
        ok = VelmoraMp::mpint_to_base64(m_eccKey->m_point.m_x, 0, out, true, log) &&
             VelmoraMp::mpint_to_base64(m_eccKey->m_point.m_y, 0, y, true, log);
        if (ok) {
            out.appendChar(',');
            out.append(y);
        }
    } else if (m_ed25519Key) {
        ok = m_ed25519Key->publicKey.getSize() != 0 &&
             out.appendBase64(m_ed25519Key->publicKey.getData2(), m_ed25519Key->publicKey.getSize());
    }
    if (!ok) out.clear();
    return ok;
}

void _vmPublicKey::logKeyType(LogBase &log) const
{
    const char *name = "None";
    if (m_rsaKey) name = "RSA";
    else if (m_dsaKey) name = "DSA";
    else if (m_eccKey) name = "ECDSA";
    else if (m_ed25519Key) name = "EDDSA";
    log.LogData("keyType", name);
}

static _vmKeyBase *heldBase(rsa_key *r, dsa_key *d, _vmEccKey *e, _vmEd25519 *ed)
{
    if (r) return r;
    if (d) return d;
    if (e) return e;
    return ed;
}

bool _vmPublicKey::exportPemKeyAttributes(StringBuffer &out, LogBase &log)
{
    _vmKeyBase *k = heldBase(m_rsaKey, m_dsaKey, m_eccKey, m_ed25519Key);
    return k ? k->exportPemKeyAttributes(out, log) : true;
}

bool _vmPublicKey::setKeyAttributes(const char *text, LogBase &log)
{
    _vmKeyBase *k = heldBase(m_rsaKey, m_dsaKey, m_eccKey, m_ed25519Key);
    if (!text || !k) return true;
    return k->setKeyAttributes(text, log);
}

bool _vmPublicKey::toRawHex(StringBuffer &privHex, StringBuffer &pubHex, LogBase &log)
{
    if (m_ed25519Key) return m_ed25519Key->toRawHex(privHex, pubHex, log);
    if (m_eccKey) return m_eccKey->toRawHex(privHex, pubHex, log);
    log.LogError("Must be an Ed25519 or EC key to get as raw hex.");
    return false;
}

// ---------------------------------------------------------------- DER dispatch

bool _vmPublicKey::loadAnyDer(const DataBuffer &der, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyDer");
    clearPublicKey();
    unsigned consumed = 0;
    Asn1 *root = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log);
    if (!root) return false;
    Asn1Releaser rel(root);
    if (!loadAnyAsn(root, log)) {
        Der::logDerAsXml(der, log);
        return false;
    }
    return true;
}

bool _vmPublicKey::loadDispatchOid(Asn1 *root, Asn1 *oidNode, LogBase &log)
{
    if (!oidNode || !oidNode->isOid()) {
        log.LogError("No PKCS8 \tAlgorithmIdentifier");
        return false;
    }
    StringBuffer oid;
    if (!oidNode->GetOid(oid)) {
        log.LogError("Failed to get OID.");
        return false;
    }
    if (oid.equals("1.2.840.113549.1.1.1") || oid.equals("1.2.840.113549.1.1.11") ||
        oid.equals("1.2.840.113549.1.1.10"))
        return initNewKey(kRsa) && m_rsaKey->loadRsaPkcs8Asn(root, log);
    if (oid.equals("1.2.840.10045.2.1")) return initNewKey(kEcc) && m_eccKey->loadAnyEccAsn(root, log);
    if (oid.equals("1.2.840.10040.4.1")) return initNewKey(kDsa) && m_dsaKey->loadDsaPkcs8Asn(root, log);
    if (oid.equals("1.3.101.110") || oid.equals("1.3.101.112"))
        return initNewKey(kEd25519) && m_ed25519Key->loadEd25519Asn(root, m_keyComment, log);
    log.LogError("Unrecognized PKCS8 OID.");
    log.LogData("oid", oid.getString());
    return false;
}

bool _vmPublicKey::loadAnyAsn(Asn1 *root, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyAsn");
    clearPublicKey();
    if (!root || !root->isSequence() || root->isPrimitive() || root->numAsnParts() < 2) {
        log.LogError(kInvalidAsn);
        return false;
    }
    Asn1 *first = root->getAsnPart(0);
    Asn1 *second = root->getAsnPart(1);
    bool firstSeq = first && first->isSequence() && first->isConstructed();
    bool firstInt = first && first->isInteger() && first->isPrimitive();
    bool secondSeq = second && second->isSequence() && second->isConstructed();
    if (firstSeq || (firstInt && secondSeq)) {
        Asn1 *alg = firstSeq ? first : second;
        if (!loadDispatchOid(root, alg->getAsnPart(0), log)) {
            clearPublicKey();
            log.LogError(kInvalidAsn);
            return false;
        }
        return true;
    }
    if (!firstInt) {
        log.LogError(kInvalidAsn);
        return false;
    }
    int n = root->numAsnParts();
    if (n == 6) return initNewKey(kDsa) && m_dsaKey->loadDsaPkcs1Asn(root, log);
    if (n == 2 || n > 8) return initNewKey(kRsa) && m_rsaKey->loadRsaPkcs1Asn(root, log);
    if (first->asnIntValue() == 1) return initNewKey(kEcc) && m_eccKey->loadAnyEccAsn(root, log);
    log.LogError(kInvalidAsn);
    return false;
}

// ---------------------------------------------------------------- DER out

bool _vmPublicKey::toPublicKeyDer(DataBuffer &out, LogBase &log)
{
    out.clear();
    if (m_rsaKey) return m_rsaKey->toRsaPkcs8PublicKeyDer(out, log);
    if (m_dsaKey) return m_dsaKey->toDsaPkcs8PublicKeyDer(out, log);
    if (m_eccKey) return m_eccKey->toPublicKeyDer_shortFmt(out, log);
    if (m_ed25519Key) return m_ed25519Key->toEd25519PublicKeyDer(out, log);
    log.LogError("No key.");
    return false;
}

bool _vmPublicKey::toPrivateKeyDer(DataBuffer &out, LogBase &log)
{
    out.clear();
    out.m_secure = true;
    if (!isPrivateKey()) {
        log.LogError("The key is not a private key.");
        return false;
    }
    if (m_rsaKey) return m_rsaKey->toRsaPkcs8PrivateKeyDer(out, log);
    if (m_dsaKey) return m_dsaKey->toDsaPkcs8PrivateKeyDer(out, log);
    if (m_eccKey) return m_eccKey->toEccPkcs8PrivateKeyDer(out, log);
    return m_ed25519Key->toEd25519Pkcs8PrivateKeyDer(false, nullptr, out, log);
}

bool _vmPublicKey::spkiKeyId(const DataBuffer &spkiDer, StringBuffer &out, LogBase &log)
{
    out.clear();
    _vmPublicKey key;
    return key.loadAnyDer(spkiDer, log) && key.getVelmoraKeyId64(out, log);
}

// ---------------------------------------------------------------- PEM armour

bool _vmPublicKey::derToPem(const char *label, DataBuffer &der, StringBuffer &out, LogBase &log)
{
    (void)log;
    if (!label) label = "";
    if (out.getSize() && !out.endsWith("\r\n")) out.append("\r\n");
    out.append3("-----BEGIN ", label, "-----\r\n");
    ContentCoding cc;
    cc.setLineLength(64);
    cc.encodeBase64(der.getData2(), der.getSize(), out);
    // The encoder ends a text that fills its last line with one CR LF more.
    while (out.endsWith("\r\n\r\n")) out.shorten(2);
    if (!out.endsWith("\r\n")) out.append("\r\n");
    out.append3("-----END ", label, "-----\r\n");
    return true;
}

} // namespace velmora
