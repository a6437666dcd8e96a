/*
 * Takes apart and builds the ASN.1 pieces that the PFX reader and writer have in common, and
 * computes the password MAC. On the way in, decodeWhole turns bytes into a tree, contentInfo finds
 * the typed content inside it without taking a reference, and octetsOf gathers the bytes that the
 * caller decodes next. On the way out, buildBagAttributes and wrapData return new trees whose one
 * reference passes to the caller. The methods are static and share no state, so the order of calls
 * and the release of decoded trees rest with the callers.
 */
#include "pkcs/Pkcs12Parts.h"

#include "asn1/Asn1.h"
#include "asn1/DerTlv.h"
#include "asn1/DistinguishedName.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pkcs/Pkcs12Kdf.h"
#include "pkcs/PkcsAsn.h"
#include "pubkey/SafeBagAttributes.h"

namespace velmora {

namespace p12oid {
const char *const kData = "1.2.840.113549.1.7.1";
const char *const kSignedData = "1.2.840.113549.1.7.2";
const char *const kEnvelopedData = "1.2.840.113549.1.7.3";
const char *const kEncryptedData = "1.2.840.113549.1.7.6";
const char *const kKeyBag = "1.2.840.113549.1.12.10.1.1";
const char *const kShroudedKeyBag = "1.2.840.113549.1.12.10.1.2";
const char *const kCertBag = "1.2.840.113549.1.12.10.1.3";
const char *const kCrlBag = "1.2.840.113549.1.12.10.1.4";
const char *const kSecretBag = "1.2.840.113549.1.12.10.1.5";
const char *const kSafeContentsBag = "1.2.840.113549.1.12.10.1.6";
const char *const kX509Cert = "1.2.840.113549.1.9.22.1";
const char *const kFriendlyName = "1.2.840.113549.1.9.20";
const char *const kLocalKeyId = "1.2.840.113549.1.9.21";
const char *const kMsCspName = "1.3.6.1.4.1.311.17.1";
} // namespace p12oid

namespace {

// BER allows an OCTET STRING to be cut into nested segments; 32 levels is far beyond what
// any writer does.
bool octetsAt(Asn1 *node, DataBuffer &out, int depth)
{
    // Class 0 with tag 4 is the universal OCTET STRING. The recursion follows the nesting of the
    // input, so it is bounded: the outer node has depth 0, a segment at depth 32 is still read,
    // and one at 33 fails the whole string.
    if (!node || node->getTagClass() != 0 || node->getTag() != 4 || depth > 32)
        return false;
    if (node->isPrimitive()) {
        DataBuffer c;
        return node->getAsnContent(c) && out.append(c);
    }
    // Segments are joined in their order: 01 02 followed by 03 gives 01 02 03. A failure part way
    // leaves the earlier segments in out, so out is not to be used after false.
    for (int i = 0; i < node->numAsnParts(); ++i)
        if (!octetsAt(node->getAsnPart(i), out, depth + 1))
            return false;
    return true;
}

// The text of a string attribute value (BMPString, UTF8String and the other DN string types).
bool stringValue(Asn1 *node, StringBuffer &out)
{
    DataBuffer der;
    // The caller skips an attribute whose text cannot be read, so the encoder's messages are
    // dropped instead of looking like a failed load.
    LogNull quiet;
    DerTlv t;
    if (!node || !node->EncodeToDer(der, false, quiet) || !t.parse(der.getData2(), der.getSize()))
        return false;
    return DistinguishedName::valueToUtf8(t, out);
}

// Attribute { OID, SET { value } }, adopted by set; every node is adopted or released, so
// nothing leaks when one is refused.
bool addAttribute(Asn1 &set, const char *oid, Asn1 *value)
{
    Asn1 *attr = Asn1::newSequence();
    Asn1 *values = Asn1::newSet();
    if (!attr || !values || !value) {
        // Nothing has a parent yet, so whichever of the three exist are released singly. value is
        // passed straight from a constructor call and may be null.
        for (Asn1 *n : {attr, values, value})
            if (n)
                n->decRefCount();
        return false;
    }
    // ok stands to the right of && so that each pkcsAddPart runs even after a failure. The call is
    // what adopts or releases its node; skipping one would leak it.
    bool ok = pkcsAddPart(*values, value);
    ok = pkcsAddPart(*attr, Asn1::newOid(oid)) && ok;
    ok = pkcsAddPart(*attr, values) && ok;
    return pkcsAddPart(set, attr) && ok;
}

} // namespace

bool Pkcs12Parts::octetsOf(Asn1 *node, DataBuffer &out) { return octetsAt(node, out, 0); }

Asn1 *Pkcs12Parts::contentInfo(Asn1 *ci, StringBuffer &oid)
{
    oid.clear();
    // SafeBag and CertBag also start with an OID and a [0] element, so the reader uses this method
    // for them too. oid is filled before the [0] element is checked: it can hold a type while the
    // result is null, and a caller must test both.
    Asn1 *o = pkcsPart(ci, 0, 6);
    if (!o || !o->GetOid(oid))
        return nullptr;
    Asn1 *ctx = ci->getAsnPart(1);
    if (!ctx || ctx->getTagClass() != 2 || ctx->getTag() != 0 || ctx->isPrimitive())
        return nullptr;
    return ctx->getAsnPart(0);
}

Asn1 *Pkcs12Parts::decodeWhole(const DataBuffer &der, const char *what, LogBase &log)
{
    unsigned consumed = 0;
    LogNull quiet;
    Asn1 *r = der.getSize() ? Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, quiet) : nullptr;
    // An element of 10 bytes followed by 2 stray ones gives consumed 10 against a size of 12 and
    // is refused. Empty input does not reach the decoder and fails here as well.
    if (!r || consumed != der.getSize()) {
        if (r)
            r->decRefCount();
        log.LogError("Invalid ASN.1 in the PFX.");
        log.LogData("structure", what);
        return nullptr;
    }
    return r;
}

void Pkcs12Parts::readBagAttributes(Asn1 *set, SafeBagAttributes &attrs)
{
    // Bag attributes are optional, so a null set is normal and leaves attrs as it was.
    if (!set || !set->isSet() || set->getTagClass() != 0)
        return;
    for (int i = 0; i < set->numAsnParts(); ++i) {
        Asn1 *attr = pkcsPart(set, i, 16);
        StringBuffer oid;
        Asn1 *o = pkcsPart(attr, 0, 6);
        Asn1 *values = pkcsPart(attr, 1, 17);
        if (!o || !o->GetOid(oid) || !values)
            continue;
        // Just the first value of the SET is used; an attribute with an empty SET is skipped.
        Asn1 *v = values->getAsnPart(0);
        if (!v)
            continue;
        if (oid.equals(p12oid::kFriendlyName)) {
            StringBuffer s;
            if (stringValue(v, s)) {
                // The old text is cleared after the new one has been read, so an unreadable
                // attribute leaves an earlier value in place, and of several readable ones the
                // last wins.
                attrs.m_friendlyName.clear();
                attrs.m_friendlyName.append(s);
            }
        } else if (oid.equals(p12oid::kLocalKeyId)) {
            DataBuffer id;
            if (v->getTagClass() == 0 && v->getTag() == 4 && octetsOf(v, id)) {
                attrs.m_localKeyId.clear();
                attrs.m_localKeyId.append(id);
            }
        } else if (oid.equals(p12oid::kMsCspName)) {
            StringBuffer s;
            if (stringValue(v, s)) {
                attrs.m_providerName.clear();
                attrs.m_providerName.append(s);
            }
        } else {
            DataBuffer der;
            LogNull quiet;
            StringBuffer hex;
            // The limit counts the whole DER element with its tag and length: 4096 bytes are kept,
            // 4097 are dropped.
            if (!v->EncodeToDer(der, false, quiet) || der.getSize() > 4096)
                continue;
            der.toHexString(hex);
            // The newline goes in front of each entry but the first, so m_other does not end in
            // one.
            if (attrs.m_other.getSize())
                attrs.m_other.appendChar('\n');
            attrs.m_other.append(oid);
            attrs.m_other.append(": ");
            attrs.m_other.append(hex);
        }
    }
}

Asn1 *Pkcs12Parts::buildBagAttributes(const SafeBagAttributes &attrs)
{
    // m_other is not consulted: attributes kept there are not written, and attrs holding nothing
    // else gives null.
    if (attrs.m_friendlyName.getSize() == 0 && attrs.m_localKeyId.getSize() == 0 &&
        attrs.m_providerName.getSize() == 0)
        return nullptr;
    Asn1 *set = Asn1::newSet();
    if (!set)
        return nullptr;
    // Frees the half-built set on the early returns below; release() at the end hands its
    // reference to the caller.
    Asn1Releaser hold(set);
    if (attrs.m_friendlyName.getSize() &&
        !addAttribute(*set, p12oid::kFriendlyName, Asn1::newBmpString(attrs.m_friendlyName.getString())))
        return nullptr;
    if (attrs.m_localKeyId.getSize() &&
        !addAttribute(*set, p12oid::kLocalKeyId,
                      Asn1::newOctetString(attrs.m_localKeyId.getData2(), attrs.m_localKeyId.getSize())))
        return nullptr;
    if (attrs.m_providerName.getSize() &&
        !addAttribute(*set, p12oid::kMsCspName, Asn1::newBmpString(attrs.m_providerName.getString())))
        return nullptr;
    return hold.release();
}

Asn1 *Pkcs12Parts::wrapData(const DataBuffer &content)
{
    Asn1 *ci = Asn1::newSequence();
    if (!ci)
        return nullptr;
    Asn1Releaser hold(ci);
    Asn1 *ctx = Asn1::newContextSpecificContructed(0);
    if (!ctx)
        return nullptr;
    // ctx has no holder of its own, so all three calls run whatever ok says; the last one passes
    // ctx to ci.
    bool ok = pkcsAddPart(*ci, Asn1::newOid(p12oid::kData));
    ok = pkcsAddPart(*ctx, Asn1::newOctetString(content.getData2(), content.getSize())) && ok;
    ok = pkcsAddPart(*ci, ctx) && ok;
    if (!ok)
        return nullptr;
    return hold.release();
}

bool Pkcs12Parts::computeMac(const char *password, bool nullPassword, const DataBuffer &salt, int iterations,
                             int hashId, const DataBuffer &data, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (hashId != 1 && hashId != 7 && hashId != 2 && hashId != 3) {
        log.LogError("Unsupported PFX MAC algorithm.");
        return false;
    }
    DataBuffer bmp, key;
    if (!Pkcs12Kdf::passwordToBmp(password, bmp))
        return false;
    // password is converted even when nullPassword is set and then discarded, so its text has no
    // effect on the key in that case, but a failed conversion still fails the call.
    if (nullPassword)
        bmp.secureClear();
    // The derived key is as long as the digest: 20 bytes for SHA-1, 32 for SHA-256. The 3 passed
    // below is the purpose that sets MAC keys apart from encryption keys and IVs derived from the
    // same password and salt.
    unsigned len = _vmHash::hashLen(hashId);
    if (!Pkcs12Kdf::deriveKey(bmp, salt, iterations, 3, hashId, len, key, log))
        return false;
    bool ok = Hmac::doHMAC(data.getData2(), (int)data.getSize(), key.getData2(), (int)key.getSize(), hashId, out);
    key.secureClear();
    return ok;
}

} // namespace velmora
