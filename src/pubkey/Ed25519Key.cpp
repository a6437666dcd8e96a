// _vmEd25519: the Ed25519 / X25519 key pair and its DER, PEM, XML and JWK forms.
#include "pubkey/Ed25519Key.h"

#include <cstring>
#include <new>

#include "asn1/Asn1.h"
#include "crypto/Md5.h"
#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "pubkey/Curve25519.h"
#include "pubkey/KeyAsn1Util.h"
#include "pubkey/PublicKey.h"
#include "xml/ClsXml.h"

namespace velmora {

using keyasn1::appendLowerHex;
using keyasn1::appendOrRelease;

namespace {

// Holds a 32-byte private seed and its 32-byte public key, with m_x25519 choosing between the two
// curves, and converts them to and from their encoded forms. The loaders unwrap their format and
// end in setPrivateSeed or setPublicOnly, which clear the old key first. The private route derives
// the public half itself; a public key stored beside the seed is only compared with it, and a
// mismatch clears the key. The DER, XML and JWK writers check sizes before encoding, and an empty
// privateKey is what marks a public-only key.
const char kEd25519Oid[] = "1.3.101.112";
const char kX25519Oid[] = "1.3.101.110";
const char kPkcs9FriendlyOid[] = "1.2.840.113549.1.9.9.20";

// SEQUENCE { OID }
Asn1 *newAlgId(const char *oid)
{
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return nullptr;
    if (!appendOrRelease(seq, Asn1::newOid(oid))) {
        seq->decRefCount();
        return nullptr;
    }
    return seq;
}

// returnPoint tells the failed checks apart in the log: 1 to 5 for the public form, 6 to 8 for the
// private form's algorithm, 9 to 14 for its seed and 15 for a stored public key of the wrong
// length.
void invalidAsn(LogBase &log, int returnPoint)
{
    log.LogError("Invalid ed25519 ASN.1");
    log.LogDataLong("returnPoint", returnPoint);
}

// Class 2 is context-specific, the [n] tags of ASN.1. A null node gives false, so a missing part
// needs no test of its own.
bool isContext(Asn1 *n, unsigned tag) { return n && n->getTagClass() == 2 && n->getTag() == tag; }

} // namespace

_vmEd25519::_vmEd25519() : m_x25519(false) { privateKey.m_secure = true; }

_vmEd25519::~_vmEd25519() { privateKey.secureClear(); }

_vmEd25519 *_vmEd25519::createNewObject() { return new (std::nothrow) _vmEd25519(); }

// Also puts m_x25519 back to false, so a caller that wants X25519 must set the flag after this
// call, as both setters do.
void _vmEd25519::clearEdKey()
{
    privateKey.secureClear();
    publicKey.clear();
    m_x25519 = false;
}

bool _vmEd25519::copyFromEdKey(_vmEd25519 &other)
{
    if (&other == this) return true;
    clearEdKey();
    privateKey.append(other.privateKey);
    publicKey.append(other.publicKey);
    m_x25519 = other.m_x25519;
    copyFromKeyBase(other);
    return true;
}

// Needs a 32-byte private key; for any other size it returns false with out empty. setPrivateSeed
// passes publicKey itself as out, so the result lands in the key.
bool _vmEd25519::derivePublic(DataBuffer &out) const
{
    out.clear();
    if (privateKey.getSize() != 32) return false;
    unsigned char pub[32];
    if (m_x25519) {
        // The X25519 base point is u = 9, stored little-endian: 09 followed by 31 zero bytes.
        static const unsigned char nine[32] = {9};
        _vmCurve25519b::x25519(pub, privateKey.getData2(), nine);
    } else {
        _vmCurve25519b::ed25519PublicKey(privateKey.getData2(), pub);
    }
    return out.append(pub, 32);
}

// seed32 must point to 32 readable bytes outside this object's own privateKey, because that buffer
// is cleared before the copy.
bool _vmEd25519::setPrivateSeed(const unsigned char *seed32, bool x25519, LogBase &log)
{
    clearEdKey();
    if (!seed32) return false;
    // Must come before derivePublic, which picks the curve by this flag, and after clearEdKey,
    // which resets it.
    m_x25519 = x25519;
    privateKey.append(seed32, 32);
    if (!derivePublic(publicKey)) {
        log.LogError("Failed to derive the public key.");
        clearEdKey();
        return false;
    }
    return true;
}

// Leaves privateKey empty, which is why the private-key writers refuse such a key by its size. As
// with the seed, pub32 must not point into the publicKey being replaced.
bool _vmEd25519::setPublicOnly(const unsigned char *pub32, bool x25519, LogBase &)
{
    clearEdKey();
    if (!pub32) return false;
    m_x25519 = x25519;
    return publicKey.append(pub32, 32);
}

bool _vmEd25519::toRawHex(StringBuffer &privHex, StringBuffer &pubHex, LogBase &)
{
    privHex.clear();
    pubHex.clear();
    appendLowerHex(privateKey.getData2(), privateKey.getSize(), nullptr, privHex);
    appendLowerHex(publicKey.getData2(), publicKey.getSize(), nullptr, pubHex);
    return true;
}

bool _vmEd25519::calc_fingerprint(StringBuffer &out)
{
    out.clear();
    unsigned char digest[16];
    _vmMd5 md5;
    md5.digestBytes(publicKey.getData2(), publicKey.getSize(), digest);
    out.append("ssh-ed25519  ");
    appendLowerHex(digest, 16, ":", out);
    return true;
}

// ---------------------------------------------------------------- DER writers

bool _vmEd25519::toEd25519PublicKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toEd25519PublicKeyDer");
    out.clear();
    if (publicKey.getSize() != 32) {
        log.LogError("ed25519 is missing the public key.");
        return false;
    }
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return false;
    // Takes charge of the tree from here, so the early returns below need no release of their own.
    Asn1Releaser rel(seq);
    if (!appendOrRelease(seq, newAlgId(oid())) ||
        !appendOrRelease(seq, Asn1::newBitString(publicKey.getData2(), publicKey.getSize())))
        return false;
    return seq->EncodeToDer(out, false, log);
}

bool _vmEd25519::toEd25519PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toZu62210LbvgovyOehCqm");
    out.secureClear();
    out.m_secure = true;
    if (privateKey.getSize() != 32) {
        log.LogError("ed25519 private key should be 32 bytes in size.");
        return false;
    }
    return toEd25519Pkcs8PrivateKeyDer(false, nullptr, out, log);
}

// v2 adds a comment attribute and the public key to the plain seed and raises the version integer
// from 0 to 1. Version, algorithm and seed must go in in that order, since the reader finds them
// by index.
bool _vmEd25519::toEd25519Pkcs8PrivateKeyDer(bool v2, const char *comment, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toLt84222Isrr1UtydxpnGbqCfw");
    out.secureClear();
    out.m_secure = true;
    // The fixed prefix 04 20 announces 32 bytes: any other seed (an empty one of a public key
    // among them) is refused rather than written into a malformed key.
    if (privateKey.getSize() != 32) {
        log.LogError("ed25519 private key should be 32 bytes in size.");
        return false;
    }
    if (v2 && publicKey.getSize() != 32) {
        log.LogError("ed25519 is missing the public key.");
        return false;
    }
    // The seed is wrapped twice: inner is itself an OCTET STRING, 2 header bytes plus 32 of seed,
    // and its 34 bytes become the content of the outer one.
    DataBuffer inner;
    inner.m_secure = true;
    const unsigned char prefix[2] = {0x04, 0x20};
    inner.append(prefix, 2);
    inner.append(privateKey);
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return false;
    Asn1Releaser rel(seq);
    if (!appendOrRelease(seq, Asn1::newInteger(v2 ? 1 : 0)) || !appendOrRelease(seq, newAlgId(oid())) ||
        !appendOrRelease(seq, Asn1::newOctetString(inner.getData2(), inner.getSize())))
        return false;
    // Wiping here, before EncodeToDer, relies on the octet node having its own copy of the bytes.
    inner.secureClear();
    if (v2) {
        // Nodes are attached to their parent before they are filled. The nesting is [0] { SEQUENCE
        // { OID, SET { text } } }, which the reader walks by position.
        Asn1 *attrs = Asn1::newContextSpecificContructed(0);
        if (!appendOrRelease(seq, attrs)) return false;
        Asn1 *attr = Asn1::newSequence();
        if (!appendOrRelease(attrs, attr)) return false;
        if (!appendOrRelease(attr, Asn1::newOid(kPkcs9FriendlyOid))) return false;
        Asn1 *set = Asn1::newSet();
        if (!appendOrRelease(attr, set)) return false;
        if (!appendOrRelease(set, Asn1::newAsnString(12, comment ? comment : "ed25519 key"))) return false;
        // The node adopts its content buffer.
        DataBuffer *pub = new (std::nothrow) DataBuffer();
        if (!pub) return false;
        // The [1] node stands for a BIT STRING, whose content opens with the count of unused bits;
        // whole bytes leave none, so 00 and the 32 key bytes make 33.
        const unsigned char zero = 0;
        pub->append(&zero, 1);
        pub->append(publicKey);
        if (!appendOrRelease(seq, Asn1::newContextSpecificPrimitive(1, pub))) return false;
    }
    return seq->EncodeToDer(out, false, log);
}

bool _vmEd25519::toEd25519PrivateKeyPem(bool pkcs1, const char *comment, StringBuffer &out, LogBase &log)
{
    DataBuffer der;
    der.m_secure = true;
    // Either way the result is PKCS#8, hence the one PEM label. With pkcs1 false, a non-null
    // comment selects the version 1 form, which also needs the public key; pkcs1 true ignores the
    // comment, and a null one gives the same version 0 form.
    bool ok = pkcs1 ? toEd25519PrivateKeyDer(der, log) : toEd25519Pkcs8PrivateKeyDer(comment != nullptr, comment, der, log);
    if (!ok) return false;
    return _vmPublicKey::derToPem("PRIVATE KEY", der, out, log);
}

bool _vmEd25519::toEd25519PublicKeyPem(StringBuffer &out, LogBase &log)
{
    DataBuffer der;
    if (!toEd25519PublicKeyDer(der, log)) return false;
    return _vmPublicKey::derToPem("PUBLIC KEY", der, out, log);
}

// ---------------------------------------------------------------- DER readers

bool _vmEd25519::loadEd25519Der(const DataBuffer &der, StringBuffer &comment, LogBase &log)
{
    comment.clear();
    clearEdKey();
    unsigned consumed = 0;
    Asn1 *root = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log);
    if (!root) {
        log.LogError("Invalid ed25519 ASN.1");
        return false;
    }
    Asn1Releaser rel(root);
    return loadEd25519Asn(root, comment, log);
}

bool _vmEd25519::loadEd25519Pem(const char *pem, StringBuffer &comment, LogBase &log)
{
    comment.clear();
    clearEdKey();
    DataBuffer der;
    der.m_secure = true;
    if (!keyasn1::pemToDer(pem, der, log)) return false;
    return loadEd25519Der(der, comment, log);
}

bool _vmEd25519::loadEd25519Asn(Asn1 *root, StringBuffer &comment, LogBase &log)
{
    LogContextExitor ctx(log, "loadEd25519Asn");
    comment.clear();
    clearEdKey();
    Asn1 *first = root ? root->getAsnPart(0) : nullptr;
    if (!first) {
        log.LogError("Invalid ed25519 ASN.1");
        return false;
    }
    StringBuffer oidText;
    // The first part decides the form: a public key opens with its algorithm SEQUENCE, a private
    // key with the version integer. The version's value is not read; optional parts are told by
    // their tags further down.
    if (first->isSequence() && first->isConstructed()) {
        // SubjectPublicKeyInfo
        Asn1 *oidNode = first->getAsnPart(0);
        if (!oidNode || !oidNode->isOid()) return invalidAsn(log, 1), false;
        if (!oidNode->GetOid(oidText)) return invalidAsn(log, 2), false;
        bool x = oidText.equals(kX25519Oid);
        if (!x && !oidText.equals(kEd25519Oid)) {
            invalidAsn(log, 3);
            log.LogDataSb("invalid_oid", oidText);
            return false;
        }
        Asn1 *bits = root->getAsnPart(1);
        if (!bits) return invalidAsn(log, 4), false;
        if (!bits->isBitString() || !bits->isPrimitive()) return invalidAsn(log, 5), false;
        DataBuffer pub;
        if (!bits->getBitString(pub) || pub.getSize() != 32) {
            log.LogError("ed25519 public key is not 32 bytes.");
            return false;
        }
        return setPublicOnly(pub.getData2(), x, log);
    }

    // PKCS#8 PrivateKeyInfo / OneAsymmetricKey
    Asn1 *alg = root->getAsnPart(1);
    if (!alg) return invalidAsn(log, 6), false;
    Asn1 *oidNode = alg->isConstructed() ? alg->getAsnPart(0) : nullptr;
    if (!oidNode || !oidNode->isOid()) return invalidAsn(log, 7), false;
    if (!oidNode->GetOid(oidText)) return invalidAsn(log, 8), false;
    const bool x = oidText.equals(kX25519Oid);
    if (!x && !oidText.equals(kEd25519Oid)) {
        log.LogError("Invalid ed25519 ASN.1");
        log.LogDataSb("invalid_oid", oidText);
        return false;
    }
    // Seed errors are numbered by curve: a seed of the wrong length reports 9 + 2 = 11 for X25519
    // and 12 + 2 = 14 for Ed25519.
    const int base = x ? 9 : 12;
    Asn1 *octets = root->getAsnPart(2);
    if (!octets || !octets->isOctetString() || !octets->isPrimitive()) return invalidAsn(log, base), false;
    DataBuffer seed;
    seed.m_secure = true;
    if (!octets->getAsnContent(seed)) return invalidAsn(log, base + 1), false;
    // Removes the inner OCTET STRING header when present; a bare 32-byte seed is taken too.
    // Testing for 34 bytes first keeps a bare seed that happens to start with 04 20 whole.
    if (seed.getSize() == 34 && seed.getData2()[0] == 0x04 && seed.getData2()[1] == 0x20) seed.removeChunk(0, 2);
    if (seed.getSize() != 32) {
        invalidAsn(log, base + 2);
        log.LogDataUint32("privKeyNumBytes", seed.getSize());
        return false;
    }
    // Must run before the loop below, which compares the stored public key with the one derived
    // here.
    if (!setPrivateSeed(seed.getData2(), x, log)) return false;
    seed.secureClear();

    // Version 2: [0] attributes, [1] public key, each optional.
    const int n = root->numAsnParts();
    for (int i = 3; i < n; ++i) {
        Asn1 *el = root->getAsnPart(i);
        if (isContext(el, 0) && el->isConstructed()) {
            // The text is found by position, as the first entry of the first attribute's SET; the
            // attribute's OID is not compared. A part missing on the way just leaves comment as it
            // was.
            Asn1 *attr = el->getAsnPart(0);
            Asn1 *set = attr ? attr->getAsnPart(1) : nullptr;
            Asn1 *val = set ? set->getAsnPart(0) : nullptr;
            DataBuffer text;
            if (val && val->isPrimitive() && val->getAsnContent(text) && text.getSize() != 0) {
                comment.appendN((const char *)text.getData2(), text.getSize());
                log.LogDataSb("ed25519_key_comment", comment);
            }
        } else if (isContext(el, 1) && el->isPrimitive()) {
            DataBuffer stored;
            el->getAsnContent(stored);
            // Drops the unused-bits byte that the writer puts in front, so 33 bytes become 32.
            // Exactly 32 bytes are accepted as they are; other lengths are rejected, an empty
            // value too.
            if (stored.getSize() == 33 && stored.getData2()[0] == 0) stored.removeChunk(0, 1);
            if (stored.getSize() != 32) {
                invalidAsn(log, 15);
                clearEdKey();
                return false;
            }
            if (!stored.equals(publicKey)) {
                log.LogError("Computed ed25519 public key does not equal the PKCS8 stored public key");
                log.LogDataHexDb("storedPubKey", stored);
                log.LogDataHexDb("computedPubKey", publicKey);
                clearEdKey();
                comment.clear();
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- XML

bool _vmEd25519::toEd25519PublicKeyXml(StringBuffer &out, LogBase &log)
{
    out.clear();
    if (publicKey.getSize() != 32) {
        log.LogError("ed25519 is missing the public key.");
        return false;
    }
    out.append("<Ed25519PublicKey>");
    ContentCoding::encodeBase64_noCrLf(publicKey.getData2(), publicKey.getSize(), out);
    return out.append("</Ed25519PublicKey>");
}

bool _vmEd25519::toEd25519PrivateKeyXml(StringBuffer &out, LogBase &log)
{
    out.clear();
    if (privateKey.getSize() != 32 || publicKey.getSize() != 32) {
        log.LogError("Not an ed25519 private key.");
        return false;
    }
    DataBuffer both;
    both.m_secure = true;
    both.append(privateKey);
    both.append(publicKey);
    out.append("<Ed25519KeyValue>");
    ContentCoding::encodeBase64_noCrLf(both.getData2(), both.getSize(), out);
    return out.append("</Ed25519KeyValue>");
}

bool _vmEd25519::loadEd25519Xml(ClsXml &xml, LogBase &log)
{
    LogContextExitor ctx(log, "ed25519_loadAnyXml");
    clearEdKey();
    StringBuffer content;
    content.setSecureBuf(true);
    xml.get_Content(content);
    content.trim2();
    DataBuffer bytes;
    bytes.m_secure = true;
    if (!ContentCoding::decodeBase64ToDb(content.getString(), content.getSize(), bytes)) {
        log.LogError("Content was not properly base64 encoded.");
        content.secureClear();
        return false;
    }
    content.secureClear();
    // 32 bytes are a public key, 64 a seed followed by its public key. No curve name is read from
    // the XML, so both cases pass false, meaning Ed25519.
    if (bytes.getSize() == 32) return setPublicOnly(bytes.getData2(), false, log);
    if (bytes.getSize() != 64) {
        log.LogError("Unexpected number of key bytes");
        log.LogDataUint32("numBytes", bytes.getSize());
        return false;
    }
    if (!setPrivateSeed(bytes.getData2(), false, log)) return false;
    // The second half of the 64 bytes must equal the public key just derived from the first half;
    // a pair that disagrees is dropped.
    if (memcmp(publicKey.getData2(), bytes.getData2() + 32, 32) != 0) {
        log.LogError("The stored ed25519 public key does not belong to the private key.");
        clearEdKey();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- JWK

bool _vmEd25519::toEd25519PublicKeyJwk(StringBuffer &out, bool thumbprintForm, LogBase &log)
{
    LogContextExitor ctx(log, "toEd25519PublicKeyJwk");
    out.clear();
    if (publicKey.getSize() != 32) {
        log.LogError("ed25519 is missing the public key.");
        return false;
    }
    StringBuffer x;
    publicKey.encodeDB("base64url", x);
    // Thumbprints are hashed over members in alphabetical order, so crv goes before kty in that
    // form.
    if (thumbprintForm)
        out.append3("{\"crv\":\"", curveName(), "\",\"kty\":\"OKP\",\"x\":\"");
    else
        out.append3("{\"kty\":\"OKP\",\"crv\":\"", curveName(), "\",\"x\":\"");
    out.append(x);
    return out.append("\"}");
}

bool _vmEd25519::toEd25519PrivateKeyJwk(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toNb41903OkhdjfqWubMcu");
    out.clear();
    if (privateKey.getSize() != 32 || publicKey.getSize() != 32) {
        log.LogError("Not an ed25519 private key.");
        return false;
    }
    StringBuffer x, d;
    d.setSecureBuf(true);
    publicKey.encodeDB("base64url", x);
    privateKey.encodeDB("base64url", d);
    out.setSecureBuf(true);
    out.append3("{\"kty\":\"OKP\",\"crv\":\"", curveName(), "\",\"x\":\"");
    out.append(x);
    out.append("\",\"d\":\"");
    out.append(d);
    d.secureClear();
    // X25519 serves key agreement and Ed25519 signatures, which gives the two use values.
    // loadAnyJwk does not read this member; it goes by crv.
    return out.append(m_x25519 ? "\",\"use\":\"enc\"}" : "\",\"use\":\"sig\"}");
}

bool _vmEd25519::loadAnyJwk(ClsJsonObject &jwk, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyJwk");
    clearEdKey();
    LogNull quiet;
    StringBuffer crv;
    if (!jwk.sbOfPathUtf8("crv", crv, quiet)) {
        log.LogError("JWK crv member in OKP key is missing");
        return false;
    }
    bool x25519 = crv.equalsIgnoreCase("X25519");
    if (!x25519 && !crv.equalsIgnoreCase("Ed25519")) {
        log.LogError("Unsupported OKP curve name");
        log.LogDataSb("crv", crv);
        return false;
    }
    StringBuffer xs, ds;
    ds.setSecureBuf(true);
    DataBuffer x, d;
    d.m_secure = true;
    bool hasX = jwk.sbOfPathUtf8("x", xs, quiet);
    bool hasD = jwk.sbOfPathUtf8("d", ds, quiet);
    if (hasX) x.appendEncoded(xs.getString(), "base64url");
    if (hasD) d.appendEncoded(ds.getString(), "base64url");
    ds.secureClear();
    // One member may be missing, but not both. With d alone the public key is derived, with x
    // alone the key is public-only, and with both they must agree.
    if ((hasX && x.getSize() != 32) || (hasD && d.getSize() != 32) || (!hasX && !hasD)) {
        log.LogError("The OKP key members are not 32 bytes.");
        return false;
    }
    if (!hasD) return setPublicOnly(x.getData2(), x25519, log);
    if (!setPrivateSeed(d.getData2(), x25519, log)) return false;
    if (hasX && !x.equals(publicKey)) {
        log.LogError("The JWK public key does not belong to the private key.");
        clearEdKey();
        return false;
    }
    return true;
}

} // namespace velmora
