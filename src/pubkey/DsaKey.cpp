// dsa_key: the DER, PEM and XML forms.
#include "pubkey/DsaKey.h"

#include <cstring>
#include <new>

#include "asn1/Asn1.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/KeyAsn1Util.h"
#include "pubkey/PublicKey.h"
#include "xml/ClsXml.h"

namespace velmora {

using keyasn1::appendOrRelease;
using keyasn1::getMpInt;
using keyasn1::encodeSubjectPublicKeyInfo;
using keyasn1::encodeVersionedIntegers;
using keyasn1::newMpInt;
using keyasn1::newPrivateKeyInfo;

namespace {

// Reads and writes a dsa_key as DER, PEM and XML. PEM is decoded to DER, and DER is parsed to a
// tree whose shape selects the PKCS1 or the PKCS8 reader. Readers store the numbers, set keyType
// and the group size, and then run checkPublic or checkPrivate; keyType must be set before the
// check because it decides whether y is tested, and a key that fails is cleared. Writers build the
// encodings straight from the stored numbers without running those checks.
const char kDsaOid[] = "1.2.840.10040.4.1";

// SEQUENCE { OID dsa, SEQUENCE { p, q, g } }
Asn1 *newDsaAlgId(const dsa_key &k, LogBase &log)
{
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return nullptr;
    Asn1 *params = Asn1::newSequence();
    // params is attached to seq while still empty, and the chain stops at the first failure. Once
    // it is attached, a failure on p, q or g needs to release seq alone.
    if (!appendOrRelease(seq, Asn1::newOid(kDsaOid)) || !appendOrRelease(seq, params) ||
        !appendOrRelease(params, newMpInt(k.p, log)) || !appendOrRelease(params, newMpInt(k.q, log)) ||
        !appendOrRelease(params, newMpInt(k.g, log))) {
        seq->decRefCount();
        return nullptr;
    }
    return seq;
}

// The INTEGER that is the whole of the bytes, or false.
bool derIntegerOf(const DataBuffer &bytes, mp_int &out, LogBase &log)
{
    // The shortest DER INTEGER has three bytes: tag, length and one content byte.
    if (bytes.getSize() < 3 || bytes.getData2()[0] != 0x02) return false;
    // Failure is an ordinary outcome here, since the PKCS8 reader goes on to try bare bytes, so
    // the decoder's messages are dropped.
    LogNull quiet;
    unsigned consumed = 0;
    Asn1 *n = Asn1::DecodeToAsn(bytes.getData2(), bytes.getSize(), consumed, quiet);
    if (!n) return false;
    Asn1Releaser rel(n);
    (void)log;
    // Trailing bytes disqualify the input: 02 01 05 is the number 5, while 02 01 05 00 consumes
    // three of four bytes and is refused.
    return consumed == bytes.getSize() && getMpInt(n, out);
}

bool xmlNumber(ClsXml &xml, const char *tag, mp_int &out, LogBase &log)
{
    if (!xml.hasChildWithTag(tag)) return false;
    return _vmKeyBase::xmlContentToMpInt(xml, tag, out, log);
}

} // namespace

// A new object starts with keyType 1 although x is not set, while clearDsaKey leaves 0; the
// readers set the type explicitly once they know it.
dsa_key::dsa_key() : keyType(1), groupSize(20) {}

dsa_key::~dsa_key() {}

// Gives null when memory runs out instead of throwing, so callers must test the result.
dsa_key *dsa_key::createNewObject() { return new (std::nothrow) dsa_key(); }

void dsa_key::clearDsaKey()
{
    keyType = 0;
    groupSize = 20;
    mp_int *all[] = {&p, &q, &g, &y, &x};
    for (mp_int *m : all) VelmoraMp::mp_zero(*m);
    clearKeyBase();
}

bool dsa_key::copyFromDsaKey(const dsa_key &src)
{
    if (&src == this) return true;
    keyType = src.keyType;
    groupSize = src.groupSize;
    p = src.p;
    q = src.q;
    g = src.g;
    y = src.y;
    x = src.x;
    copyFromKeyBase(src);
    return true;
}

int dsa_key::get_ModulusBitLen() const { return VelmoraMp::mp_count_bits(p); }

void dsa_key::setGroupSizeFromQ()
{
    const int bits = VelmoraMp::mp_count_bits(q);
    // Rounds up to whole bytes: 160 bits give 20 and 161 give 21. A zero q falls back to 20, the
    // same default as in a cleared key.
    groupSize = bits > 0 ? (bits + 7) / 8 : 20;
}

// Tests ranges only (p >= 3, q >= 2, 2 <= g < p); primality and the order of g are left to
// _vmDsa::verify_key.
bool dsa_key::checkPublic(LogBase &log)
{
    if (VelmoraMp::mp_cmp_d(p, 3) < 0 || VelmoraMp::mp_cmp_d(q, 2) < 0 || VelmoraMp::mp_cmp_d(g, 2) < 0 ||
        VelmoraMp::mp_cmp(g, p) >= 0) {
        log.LogError("The DSA parameters are out of range.");
        return false;
    }
    // y = 0 is the "not yet computed" mark of a private key; a public key needs 1 < y < p.
    if (keyType == 0 && (VelmoraMp::mp_cmp_d(y, 2) < 0 || VelmoraMp::mp_cmp(y, p) >= 0)) {
        log.LogError("The DSA public value is out of range.");
        return false;
    }
    return true;
}

// This check can also change the key: a zero y is filled in with g^x mod p, which PKCS8 private
// keys rely on because they carry no y. With p = 23, g = 4, x = 3 it stores 64 mod 23 = 18. A
// non-zero y must match the computed value.
bool dsa_key::checkPrivate(LogBase &log)
{
    if (!checkPublic(log))
        return false;
    if (VelmoraMp::mp_cmp_d(x, 0) <= 0 || VelmoraMp::mp_cmp(x, q) >= 0) {
        log.LogError("The DSA private value is not in 1 .. q-1.");
        return false;
    }
    mp_int computed;
    if (VelmoraMp::mp_exptmod(g, x, p, computed) != 0) return false;
    if (VelmoraMp::mp_iszero(y)) {
        y = computed;
    } else if (VelmoraMp::mp_cmp(computed, y) != 0) {
        log.LogError("The DSA public value does not belong to the private value.");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- readers

bool dsa_key::loadDsaDer(const DataBuffer &der, LogBase &log)
{
    clearDsaKey();
    unsigned consumed = 0;
    Asn1 *root = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log);
    if (!root) return false;
    Asn1Releaser rel(root);
    return loadAnyAsn(root, log);
}

bool dsa_key::loadDsaPem(const char *pem, LogBase &log)
{
    // Cleared before decoding, so that text which is not valid PEM does not leave the previous key
    // in place.
    clearDsaKey();
    DataBuffer der;
    der.m_secure = true;
    if (!keyasn1::pemToDer(pem, der, log)) return false;
    return loadDsaDer(der, log);
}

bool dsa_key::loadAnyAsn(Asn1 *root, LogBase &log)
{
    LogContextExitor ctx(log, "dsa_loadAnyAsn");
    if (!root || !root->isSequence() || root->isPrimitive() || root->numAsnParts() < 2) {
        log.LogError("Invalid ASN.1 for DSA key");
        return false;
    }
    Asn1 *c0 = root->getAsnPart(0);
    Asn1 *c1 = root->getAsnPart(1);
    // A nested SEQUENCE in one of the first two places marks an algorithm identifier: first in a
    // public key structure, second after the version in a PKCS8 private key. The PKCS1 form is a
    // flat list of integers and has neither.
    if ((c0 && c0->isSequence() && c0->isConstructed()) || (c1 && c1->isSequence() && c1->isConstructed()))
        return loadDsaPkcs8Asn(root, log);
    return loadDsaPkcs1Asn(root, log);
}

bool dsa_key::loadDsaPkcs1Asn(Asn1 *root, LogBase &log)
{
    LogContextExitor ctx(log, "loadDsaPkcs1Asn");
    if (!root || !root->isSequence() || root->isPrimitive() || root->numAsnParts() != 6) {
        log.LogError("Invalid ASN.1 for DSA key");
        return false;
    }
    // The file order puts y before x. Element 0, the version, is skipped without being read, hence
    // the i + 1 below.
    mp_int *nums[] = {&p, &q, &g, &y, &x};
    for (int i = 0; i < 5; ++i) {
        if (!getMpInt(root->getAsnPart(i + 1), *nums[i])) {
            log.LogError("Failed to parse DSA bignums");
            clearDsaKey();
            return false;
        }
    }
    keyType = 1;
    setGroupSizeFromQ();
    if (!checkPrivate(log)) {
        clearDsaKey();
        return false;
    }
    return true;
}

bool dsa_key::loadDsaPkcs8Asn(Asn1 *root, LogBase &log)
{
    LogContextExitor ctx(log, "loadDsaPkcs8Asn");
    clearDsaKey();
    if (!root) return false;
    Asn1 *c0 = root->getAsnPart(0);
    if (!c0) {
        log.LogError("Invalid PKCS8 ASN.1 for DSA key");
        return false;
    }
    // Public and private structures differ in their first element: the algorithm SEQUENCE itself,
    // or a version number that shifts the algorithm and the key by one place.
    const bool isPublic = c0->isSequence() && c0->isConstructed();
    Asn1 *alg = isPublic ? c0 : root->getAsnPart(1);
    Asn1 *keyElem = isPublic ? root->getAsnPart(1) : root->getAsnPart(2);
    Asn1 *oid = alg && alg->isConstructed() ? alg->getAsnPart(0) : nullptr;
    if (!keyElem || !oid || !oid->isOid()) {
        log.LogError("Invalid PKCS8 ASN.1 for DSA key");
        return false;
    }
    StringBuffer oidText;
    if (!oid->GetOid(oidText)) {
        log.LogError("Invalid PKCS8 ASN.1 for DSA key");
        return false;
    }
    if (!oidText.equals(kDsaOid)) {
        log.LogError("The OID is not for DSA.");
        log.LogDataSb("oid", oidText);
        return false;
    }
    Asn1 *params = alg->getAsnPart(1);
    // The parameters must be present in the key itself, since p, q and g have no other source
    // here. Elements after the third are ignored.
    if (!params || !params->isSequence() || params->isPrimitive() || params->numAsnParts() < 3) {
        log.LogError("Invalid PKCS8 ASN.1 for DSA key");
        return false;
    }
    if (!getMpInt(params->getAsnPart(0), p) || !getMpInt(params->getAsnPart(1), q) || !getMpInt(params->getAsnPart(2), g)) {
        log.LogError("Failed to parse DSS param bignums");
        clearDsaKey();
        return false;
    }
    setGroupSizeFromQ();
    DataBuffer inner;
    inner.m_secure = true;
    if (isPublic) {
        // A key BIT STRING holds whole octets: a non-zero unused-bits count is refused.
        DataBuffer whole;
        // The raw content starts with the count of unused bits, so a usable key needs at least two
        // bytes. The octets after it must in turn be one complete DER INTEGER, which is y.
        if (!keyElem->isBitString() || !keyElem->getAsnContent(whole) || whole.getSize() < 2 ||
            whole.firstByte() != 0 || !keyElem->getBitString(inner) || !derIntegerOf(inner, y, log)) {
            log.LogError("Failed to parse DSA public key from bitstring.");
            clearDsaKey();
            return false;
        }
        VelmoraMp::mp_zero(x);
        keyType = 0;
        if (!checkPublic(log)) {
            clearDsaKey();
            return false;
        }
        return true;
    }
    // The DER INTEGER form, else the bare bytes of older files (also when bare bytes happen to
    // read as an INTEGER whose value does not fit the key).
    if (!keyElem->isOctetString() || !keyElem->getAsnContent(inner) || inner.getSize() == 0) {
        log.LogError("Failed to parse DSA private key from octet string.");
        clearDsaKey();
        return false;
    }
    keyType = 1;
    LogNull quiet;
    // checkPrivate takes part in choosing the form: an INTEGER that parses but gives an x outside
    // 1 .. q-1 falls through to the bare-byte reading. Its messages are muted because a failure
    // here is not yet final.
    if (derIntegerOf(inner, x, log) && checkPrivate(quiet)) return true;
    // y has to be zero for checkPrivate to derive it from the x read next.
    VelmoraMp::mp_zero(y);
    if (!VelmoraMp::mpint_from_bytes(x, inner.getData2(), (int)inner.getSize())) {
        log.LogError("Failed to parse DSA private key from octet string.");
        clearDsaKey();
        return false;
    }
    inner.secureClear();
    if (!checkPrivate(log)) {
        clearDsaKey();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- writers

bool dsa_key::toDsaPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toIgnBked6MawkpapQqtIsp");
    // The output is emptied before the key type is tested, so a refused call does not leave older
    // data in it.
    out.secureClear();
    out.m_secure = true;
    if (!isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    // Must stay in the order that loadDsaPkcs1Asn reads, with y before x.
    const mp_int *nums[] = {&p, &q, &g, &y, &x};
    return encodeVersionedIntegers(nums, 5, out, log);
}

bool dsa_key::toDsaPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toTwlAelt8YzhuurhKlyAuc");
    out.secureClear();
    out.m_secure = true;
    if (!isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    // x is first encoded as a DER INTEGER of its own, and those bytes become the key content.
    // loadDsaPkcs8Asn tries this form first.
    DataBuffer inner;
    inner.m_secure = true;
    Asn1 *xi = newMpInt(x, log);
    if (!xi) return false;
    bool ok = xi->EncodeToDer(inner, false, log);
    // Released before ok is tested, so that both outcomes free it.
    xi->decRefCount();
    if (!ok) return false;
    Asn1 *seq = newPrivateKeyInfo(newDsaAlgId(*this, log), inner);
    if (!seq) return false;
    Asn1Releaser rel(seq);
    inner.secureClear();
    // Attributes become part of the sequence, so they have to be added before it is encoded.
    if (!addAttributesToPkcs8(*seq, log)) return false;
    return seq->EncodeToDer(out, false, log);
}

bool dsa_key::toDsaPkcs8PublicKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDsaPkcs8PublicKeyDer");
    out.secureClear();
    DataBuffer inner;
    // Uses y and the parameters, not x, so a private key can be exported as its public half too,
    // provided y has been set.
    Asn1 *yi = newMpInt(y, log);
    if (!yi) return false;
    bool ok = yi->EncodeToDer(inner, false, log);
    yi->decRefCount();
    if (!ok) return false;
    return encodeSubjectPublicKeyInfo(newDsaAlgId(*this, log), inner, out, log);
}

bool dsa_key::toDsaPrivateKeyPem(bool pkcs1, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDsaPrivateKeyPem");
    DataBuffer der;
    der.m_secure = true;
    if (!(pkcs1 ? toDsaPkcs1PrivateKeyDer(der, log) : toDsaPkcs8PrivateKeyDer(der, log))) return false;
    return _vmPublicKey::derToPem(pkcs1 ? "DSA PRIVATE KEY" : "PRIVATE KEY", der, out, log);
}

bool dsa_key::toDsaPublicKeyPem(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDsaPublicKeyPem");
    DataBuffer der;
    if (!toDsaPkcs8PublicKeyDer(der, log)) return false;
    return _vmPublicKey::derToPem("PUBLIC KEY", der, out, log);
}

// ---------------------------------------------------------------- XML

bool dsa_key::toDsaKeyXml(bool isPrivate, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDsaKeyXml");
    // The root name differs between the two kinds, while _vmDsa::keyToXml uses DSAKeyValue for
    // both.
    return numbersToXml(isPrivate ? "DSAKeyValue" : "DSAPublicKey", isPrivate, out, log);
}

bool dsa_key::numbersToXml(const char *root, bool withX, StringBuffer &out, LogBase &log)
{
    out.clear();
    if (withX && !isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    // X stands last so that a count of four leaves it out; both arrays must keep the same order.
    const char *tags[] = {"P", "Q", "G", "Y", "X"};
    const mp_int *nums[] = {&p, &q, &g, &y, &x};
    out.setSecureBuf(withX);
    out.append3("<", root, ">");
    for (int i = 0; i < (withX ? 5 : 4); ++i) {
        StringBuffer b64;
        b64.setSecureBuf(true);
        if (!VelmoraMp::mpint_to_base64(*nums[i], 0, b64, false, log)) {
            // A number that fails to encode empties the output, so the caller does not receive
            // half a document.
            out.clear();
            return false;
        }
        out.append3("<", tags[i], ">");
        out.append(b64);
        out.append3("</", tags[i], ">");
        b64.secureClear();
    }
    return out.append3("</", root, ">");
}

bool dsa_key::loadAnyXml(ClsXml &xml, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    clearDsaKey();
    if (!xmlNumber(xml, "*:P", p, log)) {
        log.LogError("Unable to find P");
        return false;
    }
    if (!xmlNumber(xml, "*:Q", q, log) || !xmlNumber(xml, "*:G", g, log) || !xmlNumber(xml, "*:Y", y, log)) {
        clearDsaKey();
        return false;
    }
    setGroupSizeFromQ();
    // Checked as a public key first, which makes a Y in range mandatory even when X follows; the
    // derivation of a missing y in checkPrivate is therefore not reached from XML.
    keyType = 0;
    if (!checkPublic(log)) {
        clearDsaKey();
        return false;
    }
    if (xml.hasChildWithTag("*:X")) {
        LogNull quiet;
        // An X that cannot be read is passed over and the key stays public. One that can be read
        // must fit Y, otherwise the whole key is refused.
        if (_vmKeyBase::xmlContentToMpInt(xml, "*:X", x, quiet)) {
            keyType = 1;
            if (!checkPrivate(log)) {
                clearDsaKey();
                return false;
            }
        }
    }
    return true;
}

} // namespace velmora
