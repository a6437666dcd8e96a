// rsa_key: the DER forms (PKCS#1 RSAPublicKey / RSAPrivateKey, PKCS#8 PrivateKeyInfo,
// SubjectPublicKeyInfo) built and read as Asn1 trees, their PEM armour, and the PKCS#8
// attribute element of the key base.
#include "asn1/Asn1.h"
#include "asn1/Der.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/KeyAsn1Util.h"
#include "pubkey/KeyBase.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

using keyasn1::appendOrRelease;
using keyasn1::getMpInt;
using keyasn1::encodeSubjectPublicKeyInfo;
using keyasn1::encodeVersionedIntegers;
using keyasn1::newMpInt;
using keyasn1::newPrivateKeyInfo;

namespace {

const char kRsaOid[] = "1.2.840.113549.1.1.1";

// SEQUENCE { OID rsaEncryption, NULL }
Asn1 *newRsaAlgId()
{
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return nullptr;
    Asn1 *oid = Asn1::newOid(kRsaOid);
    // An RSA algorithm identifier carries an explicit NULL as its parameters; the element is not
    // simply left out.
    Asn1 *nul = Asn1::newNull();
    if (!oid || !nul || !seq->AppendPart(oid) || !seq->AppendPart(nul)) {
        if (oid) oid->decRefCount();
        if (nul) nul->decRefCount();
        seq->decRefCount();
        return nullptr;
    }
    return seq;
}

} // namespace

// ---------------------------------------------------------------- writers

bool rsa_key::toRsaPkcs1PublicKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPkcs1PublicKeyDer");
    out.clear();
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return false;
    Asn1Releaser rel(seq);
    // The order n, then e is part of the format, and loadRsaPkcs1Asn reads by position. Only these
    // two numbers are used, so a private key can be written here as well and yields its public
    // half.
    if (!appendOrRelease(seq, newMpInt(n, log)) || !appendOrRelease(seq, newMpInt(e, log))) return false;
    return seq->EncodeToDer(out, false, log);
}

bool rsa_key::toRsaPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toMcnBwoc7CchvszbDqhSbf");
    // Wiping and marking come before the key check, so a refused call leaves `out` empty and not
    // with older content.
    out.secureClear();
    out.m_secure = true;
    if (!isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    // loadRsaPkcs1Asn fills the numbers in this same order from parts 1 to 8, after the version in
    // part 0; the two lists must change together.
    const mp_int *nums[] = {&n, &e, &d, &p, &q, &dP, &dQ, &qInv};
    return encodeVersionedIntegers(nums, 8, out, log);
}

// Wraps the PKCS#1 private DER in a PrivateKeyInfo and adds the stored attributes, if there are
// any, as the last part.
bool rsa_key::toRsaPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toYwxNnmj4KanywwoSfpLsr");
    out.secureClear();
    out.m_secure = true;
    if (!isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    DataBuffer inner;
    inner.m_secure = true;
    if (!toRsaPkcs1PrivateKeyDer(inner, log)) return false;
    Asn1 *seq = newPrivateKeyInfo(newRsaAlgId(), inner);
    if (!seq) return false;
    Asn1Releaser rel(seq);
    // Attributes must go in after the version, algorithm and key, since loadRsaPkcs8Asn looks for
    // them as part 3. If they cannot be converted the export fails; the key is not written without
    // them.
    if (!addAttributesToPkcs8(*seq, log)) return false;
    return seq->EncodeToDer(out, false, log);
}

// Wraps the PKCS#1 public DER in a SubjectPublicKeyInfo. As only n and e are read, this works for
// a private key too.
bool rsa_key::toRsaPkcs8PublicKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPkcs8PublicKeyDer");
    out.clear();
    DataBuffer inner;
    if (!toRsaPkcs1PublicKeyDer(inner, log)) return false;
    return encodeSubjectPublicKeyInfo(newRsaAlgId(), inner, out, log);
}

bool rsa_key::toRsaPrivateKeyPem(bool pkcs1, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPrivateKeyPem");
    DataBuffer der;
    der.m_secure = true;
    // Marked secret before any key text is written to it.
    out.setSecureBuf(true);
    if (!(pkcs1 ? toRsaPkcs1PrivateKeyDer(der, log) : toRsaPkcs8PrivateKeyDer(der, log))) return false;
    // The label tells a reader which DER form is inside, so it has to follow the same `pkcs1`
    // choice as the encoder above.
    return _vmPublicKey::derToPem(pkcs1 ? "RSA PRIVATE KEY" : "PRIVATE KEY", der, out, log);
}

bool rsa_key::toRsaPublicKeyPem(bool pkcs1, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPublicKeyPem");
    DataBuffer der;
    if (!(pkcs1 ? toRsaPkcs1PublicKeyDer(der, log) : toRsaPkcs8PublicKeyDer(der, log))) return false;
    return _vmPublicKey::derToPem(pkcs1 ? "RSA PUBLIC KEY" : "PUBLIC KEY", der, out, log);
}

// ---------------------------------------------------------------- readers

bool rsa_key::loadRsaDer(const DataBuffer &der, LogBase &log)
{
    // Clearing before decoding means that input which is not ASN.1 leaves an empty key, not the
    // previous one.
    clearRsaKey();
    unsigned consumed = 0;
    Asn1 *root = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log);
    if (!root) return false;
    Asn1Releaser rel(root);
    return loadAnyAsn(root, log);
}

bool rsa_key::loadAnyAsn(Asn1 *root, LogBase &log)
{
    LogContextExitor ctx(log, "rsa_loadAnyAsn");
    clearRsaKey();
    if (!root || !root->isSequence() || root->isPrimitive() || root->numAsnParts() < 2) {
        log.LogError("Invalid ASN.1 for RSA key");
        return false;
    }
    Asn1 *c0 = root->getAsnPart(0);
    Asn1 *c1 = root->getAsnPart(1);
    // A constructed SEQUENCE in one of the first two parts marks a container: SubjectPublicKeyInfo
    // has its algorithm in part 0, PrivateKeyInfo has a version there and the algorithm in part 1.
    // Both PKCS#1 forms start with two INTEGERs and so match neither test.
    if ((c0 && c0->isSequence() && c0->isConstructed()) || (c1 && c1->isSequence() && c1->isConstructed()))
        return loadRsaPkcs8Asn(root, log);
    return loadRsaPkcs1Asn(root, log);
}

// Reads two parts as a public key and nine or more as a private one. The key should be cleared
// beforehand: the public form sets only n and e, so private numbers or a stored bit length from an
// earlier key would stay behind.
bool rsa_key::loadRsaPkcs1Asn(Asn1 *node, LogBase &log)
{
    LogContextExitor ctx(log, "loadRsaPkcs1Asn");
    if (!node || !node->isSequence() || node->isPrimitive() || node->numAsnParts() < 2) {
        log.LogError("Invalid ASN.1 for PKCS1 RSA key");
        return false;
    }
    const int parts = node->numAsnParts();
    bool ok;
    if (parts == 2) {
        ok = getMpInt(node->getAsnPart(0), n) && getMpInt(node->getAsnPart(1), e);
        m_isPrivate = 0;
    } else {
        // Three to eight parts fit neither form: a private key needs the version and all eight
        // numbers.
        if (parts < 9) {
            log.LogError("Invalid ASN.1 for PKCS1 RSA key");
            return false;
        }
        mp_int *nums[] = {&n, &e, &d, &p, &q, &dP, &dQ, &qInv};
        ok = true;
        // The offset of 1 skips the version: i = 0 reads part 1 into n, and i = 7 reads part 8
        // into qInv.
        for (int i = 0; i < 8 && ok; ++i) ok = getMpInt(node->getAsnPart(i + 1), *nums[i]);
        m_isPrivate = 1;
    }
    if (!ok) {
        log.LogError("Failed to parse RSA bignums");
        clearRsaKey();
        return false;
    }
    // The smallest exponent accepted is 3. With e = 1 encryption would return the message
    // unchanged, and an even e such as 2 has no private exponent.
    if (VelmoraMp::mp_cmp_d(n, 2) <= 0 || VelmoraMp::mp_cmp_d(e, 2) <= 0) {
        log.LogError("The RSA numbers are out of range.");
        clearRsaKey();
        return false;
    }
    // The private operation works from the primes and CRT numbers, so values that disagree with
    // each other would give wrong results. The check depends on m_isPrivate having been set above.
    if (m_isPrivate && !Rsa2::checkPrivateConsistency(*this, log)) {
        log.LogError("The private key numbers are inconsistent.");
        clearRsaKey();
        return false;
    }
    // This method can be called without a preceding clearRsaKey, so cached values of an earlier
    // modulus are dropped here.
    resetBlinding();
    return true;
}

bool rsa_key::loadRsaPkcs8Asn(Asn1 *root, LogBase &log)
{
    LogContextExitor ctx(log, "loadRsaPkcs8Asn");
    clearRsaKey();
    Asn1 *c0 = root ? root->getAsnPart(0) : nullptr;
    if (!c0) {
        log.LogError("Invalid PKCS8 ASN.1 for RSA key");
        log.LogError("part 0 is missing.");
        return false;
    }
    // Part 0 decides the layout. In a public container the algorithm is part 0 and the key part 1;
    // in a private one the version comes first and both move up by one, to parts 1 and 2.
    const bool isPublic = c0->isSequence() && c0->isConstructed();
    Asn1 *alg = isPublic ? c0 : root->getAsnPart(1);
    Asn1 *keyElem = isPublic ? root->getAsnPart(1) : root->getAsnPart(2);
    Asn1 *oid = alg && alg->isConstructed() ? alg->getAsnPart(0) : nullptr;
    if (!keyElem || !oid) {
        log.LogError("Invalid PKCS8 ASN.1 for RSA key");
        if (!keyElem) log.LogError(isPublic ? "BITSTRING is missing." : "OCTETSTRING is missing");
        if (!oid) log.LogError("OID is missing.");
        return false;
    }
    // Either string type passes in either layout; whether the key inside suits its container is
    // settled after it has been parsed.
    if (!oid->isOid() || !(keyElem->isBitString() || keyElem->isOctetString()) || !keyElem->isPrimitive()) {
        log.LogError("Unexpected ASN.1 types for OID or BITSTRING/OCTETSTRING.");
        log.LogError("Invalid PKCS8 ASN.1 for RSA key");
        return false;
    }
    StringBuffer oidText;
    if (!oid->GetOid(oidText)) {
        log.LogError("Failed to get the OID.");
        log.LogError("Invalid PKCS8 ASN.1 for RSA key");
        return false;
    }
    // The other two OIDs are RSASSA-PSS and sha256WithRSAEncryption, whose keys have the same
    // inner form. Which one was read is not kept, so writing the key again produces kRsaOid.
    if (!oidText.equals(kRsaOid) && !oidText.equals("1.2.840.113549.1.1.10") &&
        !oidText.equals("1.2.840.113549.1.1.11")) {
        log.LogError("The OID is not for RSA.");
        log.LogDataSb("oid", oidText);
        return false;
    }
    DataBuffer inner;
    // The content may be a private key, so the buffer is marked secret for both kinds.
    inner.m_secure = true;
    const bool got = keyElem->isBitString() ? keyElem->getBitString(inner) : keyElem->getAsnContent(inner);
    if (!got || inner.getSize() == 0) {
        log.LogError("Invalid PKCS8 ASN.1 for RSA key");
        return false;
    }
    unsigned consumed = 0;
    Asn1 *key = Asn1::DecodeToAsn(inner.getData2(), inner.getSize(), consumed, log);
    if (!key) return false;
    Asn1Releaser rel(key);
    if (!loadRsaPkcs1Asn(key, log)) return false;
    // Both sides are true for a public key in a public container and both false for a private key
    // in a private one. A nine-part private key inside a SubjectPublicKeyInfo gives true against
    // false and is refused.
    if (isPublic != !isPrivateKey()) {
        log.LogError("The key kind does not match its container.");
        clearRsaKey();
        return false;
    }
    if (!isPublic && root->numAsnParts() > 3) {
        DataBuffer attrDer;
        StringBuffer xml;
        Asn1 *attrs = root->getAsnPart(3);
        // Attributes are optional on reading: if either conversion fails, the key still loads,
        // just without them. They are kept as XML, which addAttributesToPkcs8 turns back into
        // ASN.1.
        if (attrs && attrs->EncodeToDer(attrDer, false, log) && Der::der_to_xml(attrDer, true, false, xml, nullptr, log)) {
            m_keyAttributes.setString(xml);
            if (log.m_verboseLogging) log.LogDataSb("pkcs8_attrs", xml);
        }
    }
    return true;
}

bool _vmKeyBase::addAttributesToPkcs8(Asn1 &node, LogBase &log)
{
    // No stored attributes counts as success, and the container keeps its three parts.
    if (m_keyAttributes.getSize() == 0) return true;
    Asn1 *attrs = Asn1::xmlStr_to_asn(m_keyAttributes.getString(), log);
    if (!attrs) {
        log.LogError("The key attributes cannot be converted.");
        return false;
    }
    // After a successful append the node holds the reference; after a failed one it is still ours
    // and is released below.
    if (node.AppendPart(attrs)) return true;
    attrs->decRefCount();
    return false;
}

} // namespace velmora
