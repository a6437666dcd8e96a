// _vmEccKey: the key's DER forms (SubjectPublicKeyInfo with a named curve or explicit
// parameters, SEC 1 ECPrivateKey, PKCS#8 PrivateKeyInfo) written and read, their PEM armour,
// the raw point and scalar forms, and the SSH public key blob.
//
// Every point read here goes through the on-curve check of setPublicPointOctets, and every
// private scalar must lie in [1, n-1]; a private key whose file carries a public point must
// carry the point of its scalar.
#include <string.h>

#include "asn1/Asn1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/EccKey.h"
#include "pubkey/PublicKey.h"
#include "pubkey/SshMessage.h"

namespace velmora {

namespace {

typedef VelmoraMp M;

// The algorithm identifier that loadAnyEccAsn demands of both public keys and PKCS#8 keys. The
// prime-field identifier below it plays the same part inside explicit parameters: curveOidOfParams
// refuses any other field type, so binary-field curves are turned away.
const char kEcPublicKeyOid[] = "1.2.840.10045.2.1";
const char kPrimeFieldOid[] = "1.2.840.10045.1.1";

// Passes ownership of child to parent, or drops the reference when the append fails. A null child
// counts as failure, so a constructor call can be nested directly in the argument and its result
// needs no separate test. The parent stays with the caller in either case.
bool appendOrRelease(Asn1 *parent, Asn1 *child)
{
    if (!child) return false;
    if (parent->AppendPart(child)) return true;
    child->decRefCount();
    return false;
}

} // namespace

Asn1 *eccNewUnsignedInt(const mp_int &m, LogBase &log)
{
    DataBuffer mag;
    if (!M::mpint_to_db(m, mag)) return nullptr;
    // Zero has no magnitude bytes, so it gets its own INTEGER 0 rather than a node built from an
    // empty buffer.
    if (mag.getSize() == 0) return Asn1::newInteger(0);
    return Asn1::newUnsignedInteger2(mag.getData2(), mag.getSize(), 0, log);
}

// Keeps leading zeros, as SEC 1 wants for field elements and scalars: with width 32 the number 1
// becomes 31 zero bytes and then 01. The buffer is marked secure because the private scalar passes
// through here as well as the public curve coefficients.
static Asn1 *newFixedOctets(const mp_int &m, int width)
{
    DataBuffer b;
    b.m_secure = true;
    if (!M::mpint_to_db_fixed(m, (unsigned)width, b)) return nullptr;
    return Asn1::newOctetString(b.getData2(), b.getSize());
}

bool eccIntegerOf(Asn1 *node, mp_int &out)
{
    if (!node || !node->isInteger() || !node->isPrimitive()) return false;
    DataBuffer content;
    // DER integers are signed, so a set top bit in the first byte means a negative number. The
    // content 80 is therefore refused, while 00 80 is read as 128. Empty content is refused too.
    if (!node->getAsnContent(content) || content.getSize() == 0 || (content.firstByte() & 0x80)) return false;
    return M::mpint_from_bytes(out, content.getData2(), (int)content.getSize());
}

namespace {

// Unlike an INTEGER, an octet string has no sign: the content 80 is simply 128, and leading zeros
// from fixed-width writing do not change the value. A null node fails here, so callers can pass a
// part without testing it first.
bool octetsOf(Asn1 *node, mp_int &out)
{
    if (!node || !node->isOctetString() || !node->isPrimitive()) return false;
    DataBuffer content;
    content.m_secure = true;
    if (!node->getAsnContent(content) || content.getSize() == 0) return false;
    return M::mpint_from_bytes(out, content.getData2(), (int)content.getSize());
}

// The content of a BIT STRING without its unused-bits octet (which must be 0).
bool bitStringBytes(Asn1 *node, DataBuffer &out)
{
    if (!node || !node->isBitString() || !node->isPrimitive()) return false;
    DataBuffer content;
    // At least one byte must follow the unused-bits octet. For a P-256 point the content is 66
    // bytes, 00 04 x y, and the 65 bytes from 04 onwards are appended to out. Since out is
    // appended to and not replaced, callers hand in an empty buffer.
    if (!node->getAsnContent(content) || content.getSize() < 2 || content.firstByte() != 0) return false;
    return out.append(content.getData2() + 1, content.getSize() - 1);
}

Asn1 *newPointBitString(const _vmEccKey &key, LogBase &log)
{
    DataBuffer pt;
    pt.appendChar(0);
    if (!key.exportEccPoint(pt, log)) return nullptr;
    // exportEccPoint appends after the zero byte, so the point starts at offset 1; newBitString is
    // given 04 || x || y without that byte.
    return Asn1::newBitString(pt.getData2() + 1, pt.getSize() - 1);
}

} // namespace

// ---------------------------------------------------------------- writers

static Asn1 *eccNewAlgId(const _vmEccKey &key, bool named, LogBase &log)
{
    // The flag ok runs through the whole function: after the first failure the && chains stop
    // before creating further nodes, and control still reaches the cleanup at the end. The caller
    // receives either a complete sequence with one reference to release or hand over, or null.
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return nullptr;
    bool ok = appendOrRelease(seq, Asn1::newOid(kEcPublicKeyOid));
    if (named) {
        ok = ok && appendOrRelease(seq, Asn1::newOid(key.m_curve.m_oid.getString()));
    } else {
        // ECParameters { 1, fieldID { prime-field, p }, curve { a, b }, base, order, cofactor 1 }
        const _vmEccCurve &c = key.m_curve;
        Asn1 *params = Asn1::newSequence();
        Asn1 *field = Asn1::newSequence();
        Asn1 *curve = Asn1::newSequence();
        ok = ok && params && field && curve;
        // The prime p and the order n are INTEGERs, while a and b are octet strings of the curve's
        // full width. curveOidOfParams reads them back with eccIntegerOf and octetsOf accordingly,
        // so a change of type here would make the key unreadable to this class.
        ok = ok && appendOrRelease(field, Asn1::newOid(kPrimeFieldOid)) && appendOrRelease(field, eccNewUnsignedInt(c.m_p, log));
        ok = ok && appendOrRelease(curve, newFixedOctets(c.m_a, c.m_byteLen)) &&
             appendOrRelease(curve, newFixedOctets(c.m_b, c.m_byteLen));
        DataBuffer g;
        // The base point in uncompressed form: 04, then both coordinates at full width, which is
        // 65 bytes on a 32-byte curve. Fixed width matters because a reader finds y by splitting
        // the rest in half.
        ok = ok && g.appendChar(4) && M::mpint_to_db_fixed(c.m_gx, (unsigned)c.m_byteLen, g) &&
             M::mpint_to_db_fixed(c.m_gy, (unsigned)c.m_byteLen, g);
        ok = ok && appendOrRelease(params, Asn1::newInteger(1));
        if (ok) {
            ok = params->AppendPart(field) && params->AppendPart(curve);
            field = curve = nullptr;
        }
        // The cofactor is optional in the standard but is written here because curveOidOfParams
        // refuses explicit parameters that lack it.
        ok = ok && appendOrRelease(params, Asn1::newOctetString(g.getData2(), g.getSize())) &&
             appendOrRelease(params, eccNewUnsignedInt(c.m_n, log)) && appendOrRelease(params, Asn1::newInteger(1));
        if (field) field->decRefCount();
        if (curve) curve->decRefCount();
        if (ok) {
            ok = seq->AppendPart(params);
        } else if (params) {
            params->decRefCount();
        }
    }
    if (!ok) {
        seq->decRefCount();
        return nullptr;
    }
    return seq;
}

// Builds SEQUENCE { algorithm identifier, BIT STRING point } for both public forms. It uses the
// curve and the point and never the scalar, so calling it on a private key yields the public half.
static bool toSpki(const _vmEccKey &key, bool named, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (key.m_curve.isEmpty()) {
        log.LogError("No EC key.");
        return false;
    }
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return false;
    // From here the releaser drops the tree on each return path. The children belong to seq once
    // appended, so they need no release of their own.
    Asn1Releaser rel(seq);
    if (!appendOrRelease(seq, eccNewAlgId(key, named, log)) || !appendOrRelease(seq, newPointBitString(key, log)))
        return false;
    return seq->EncodeToDer(out, false, log);
}

bool _vmEccKey::toPublicKeyDer_shortFmt(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPublicKeyDer_shortFmt");
    return toSpki(*this, true, out, log);
}

bool _vmEccKey::toPublicKeyDer_longFmt(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPublicKeyDer");
    return toSpki(*this, false, out, log);
}

bool _vmEccKey::toEccPublicKeyPem(bool namedCurve, StringBuffer &out, LogBase &log)
{
    DataBuffer der;
    if (!toSpki(*this, namedCurve, der, log)) return false;
    return _vmPublicKey::derToPem("PUBLIC KEY", der, out, log);
}

// Gives SEQUENCE { 1, scalar, [0] curve OID, [1] point }. The curve is written by name even if the
// key was read from explicit parameters, since loading reduces those to a named curve. The output
// is marked secure before any key byte reaches it.
bool _vmEccKey::toEccPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toAzwPboj8FrehkhxSfqJek");
    out.secureClear();
    out.m_secure = true;
    // A zero scalar is how a key without a private part shows itself here; the test works on m_k
    // rather than on m_keyType.
    if (M::mp_iszero(m_k) || m_curve.isEmpty()) {
        log.LogError("k is empty");
        return false;
    }
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return false;
    Asn1Releaser rel(seq);
    Asn1 *ctx0 = Asn1::newContextSpecificContructed(0);
    if (!appendOrRelease(seq, Asn1::newInteger(1)) || !appendOrRelease(seq, newFixedOctets(m_k, m_curve.m_byteLen)) ||
        !ctx0 || !appendOrRelease(ctx0, Asn1::newOid(m_curve.m_oid.getString())) || !seq->AppendPart(ctx0)) {
        // Attaching ctx0 to seq is the last test in the chain, so whichever test failed, seq does
        // not own it yet and the releaser would not reach it. The same order is kept for ctx1
        // below; attaching either one earlier would turn this release into a double one.
        if (ctx0) ctx0->decRefCount();
        return false;
    }
    // [1] the public point, so that readers need not recompute it.
    Asn1 *ctx1 = Asn1::newContextSpecificContructed(1);
    if (!ctx1 || !appendOrRelease(ctx1, newPointBitString(*this, log)) || !seq->AppendPart(ctx1)) {
        if (ctx1) ctx1->decRefCount();
        return false;
    }
    return seq->EncodeToDer(out, false, log);
}

bool _vmEccKey::toEccPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDnhJrqb6TjsmpswJzvBfz");
    out.secureClear();
    out.m_secure = true;
    if (m_keyType != 1) {
        log.LogError("Not a private key.");
        return false;
    }
    // The SEC 1 encoding becomes the content of an OCTET STRING inside PKCS#8. The curve thus
    // appears twice, in the algorithm identifier and in the inner [0], and loadEccPrivateAsn
    // refuses a file in which the two disagree.
    DataBuffer inner;
    inner.m_secure = true;
    if (!toEccPkcs1PrivateKeyDer(inner, log)) return false;
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return false;
    Asn1Releaser rel(seq);
    if (!appendOrRelease(seq, Asn1::newInteger(0)) || !appendOrRelease(seq, eccNewAlgId(*this, true, log)) ||
        !appendOrRelease(seq, Asn1::newOctetString(inner.getData2(), inner.getSize())))
        return false;
    // PKCS#8 places the optional attributes after the version, algorithm and key, so this has to
    // follow those three appends.
    if (!addAttributesToPkcs8(*seq, log)) return false;
    return seq->EncodeToDer(out, false, log);
}

bool _vmEccKey::toEccPrivateKeyPem(bool sec1, StringBuffer &out, LogBase &log)
{
    DataBuffer der;
    der.m_secure = true;
    if (sec1) {
        // SEC 1 keys carry their own label: readers take "PRIVATE KEY" for PKCS#8.
        if (!toEccPkcs1PrivateKeyDer(der, log)) return false;
        return _vmPublicKey::derToPem("EC PRIVATE KEY", der, out, log);
    }
    if (!toEccPkcs8PrivateKeyDer(der, log)) return false;
    return _vmPublicKey::derToPem("PRIVATE KEY", der, out, log);
}

// Packs three strings: the type, the identifier again, and the point. For nistp256 that is 4+19,
// 4+8 and 4+65 bytes, 104 in all. The identifier is written as given; whether the curve has an SSH
// name is settled by puttyPublicKeyBlob before it calls this.
bool _vmEccKey::sshBlobWithId(const char *id, DataBuffer &out, LogBase &log) const
{
    out.clear();
    StringBuffer type;
    type.append("ecdsa-sha2-");
    type.append(id);
    DataBuffer pt;
    if (!exportEccPoint(pt, log)) return false;
    return SshMessage::pack_string(type.getString(), out) && SshMessage::pack_string(id, out) &&
           SshMessage::pack_db(pt, out);
}

bool _vmEccKey::puttyPublicKeyBlob(DataBuffer &out, LogBase &log)
{
    out.clear();
    const char *sshName = m_curve.sshCurveName();
    if (!sshName) {
        // A blob labelled with another curve's name would be misread by every other reader.
        log.LogError("The curve has no SSH name.");
        log.LogDataSb("curveName", m_curve.m_name);
        return false;
    }
    return sshBlobWithId(sshName, out, log);
}

// Appends to both strings and leaves what they already hold. Lower-casing is done on local copies
// so that earlier text is not altered. Zero extension keeps x and y equally long, without which a
// reader could not tell where y begins.
bool _vmEccKey::toRawHex(StringBuffer &privateHex, StringBuffer &publicHex, LogBase &)
{
    const unsigned w = (unsigned)m_curve.m_byteLen;
    StringBuffer k;
    k.setSecureBuf(true);
    M::mpint_to_hex_zero_extended(m_k, w, k);
    k.toLowerCase();
    privateHex.append(k);
    // The local copy of the scalar is wiped as soon as it has been handed over; from then on the
    // caller's privateHex is the copy to protect.
    k.secureClear();
    StringBuffer x, y;
    M::mpint_to_hex_zero_extended(m_point.m_x, w, x);
    M::mpint_to_hex_zero_extended(m_point.m_y, w, y);
    x.toLowerCase();
    y.toLowerCase();
    publicHex.append("04");
    publicHex.append(x);
    publicHex.append(y);
    return true;
}

// ---------------------------------------------------------------- readers

bool _vmEccKey::loadEccDer(DataBuffer &der, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccDer");
    // The input may hold a private key, and its kind is not known until it is decoded, so the
    // caller's buffer is marked secure in advance.
    der.m_secure = true;
    clearEccKey();
    unsigned consumed = 0;
    Asn1 *root = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log);
    if (!root) {
        log.LogError("Failed to decode ECC key ASN.1");
        return false;
    }
    Asn1Releaser rel(root);
    if (!loadAnyEccAsn(root, log)) {
        // A failed load can stop halfway, for instance with the curve set but the point refused.
        // Clearing again means the caller sees an empty key and not a curve without a point.
        clearEccKey();
        return false;
    }
    return true;
}

// The curve OID of EC parameters: the namedCurve OID itself, or the named curve whose values
// explicit ECParameters carry.
static bool curveOidOfParams(Asn1 *params, StringBuffer &curveOid, LogBase &log)
{
    if (!params) return false;
    // A named curve is returned as read, without asking whether it is supported; the callers find
    // that out when they pass the OID to loadCurveByOid.
    if (params->isOid()) return params->GetOid(curveOid);
    if (!params->isSequence() || params->numAsnParts() < 5) return false;
    // Explicit parameters: accepted when every value equals those of a named curve.
    Asn1 *field = params->getAsnPart(1);
    Asn1 *curve = params->getAsnPart(2);
    Asn1 *base = params->getAsnPart(3);
    StringBuffer fieldType;
    mp_int p, a, b, n;
    // The parts are, in order, version, field, curve, base and order. eccIntegerOf and octetsOf
    // refuse null nodes themselves, which is why the inner parts are not tested separately. An
    // optional seed after a and b is not looked at.
    if (!field || !field->isSequence() || !field->getAsnPart(0) || !field->getAsnPart(0)->GetOid(fieldType) ||
        !fieldType.equals(kPrimeFieldOid) || !eccIntegerOf(field->getAsnPart(1), p) || !curve || !curve->isSequence() ||
        !octetsOf(curve->getAsnPart(0), a) || !octetsOf(curve->getAsnPart(1), b) || !base ||
        !base->isOctetString() || !eccIntegerOf(params->getAsnPart(4), n)) {
        log.LogError("Unreadable explicit EC parameters.");
        return false;
    }
    // SEC 1 C.2: version 1, and the cofactor, which every named curve here has as 1. A
    // missing, negative or other cofactor (the group order, say) names no curve of ours: a
    // point taken under it could lie outside the prime-order group.
    mp_int version, cofactor;
    if (!eccIntegerOf(params->getAsnPart(0), version) || M::mp_cmp_d(version, 1) != 0) {
        log.LogError("Explicit EC parameters are not version 1.");
        return false;
    }
    if (params->numAsnParts() < 6 || !eccIntegerOf(params->getAsnPart(5), cofactor) || M::mp_cmp_d(cofactor, 1) != 0) {
        log.LogError("The cofactor of explicit EC parameters is missing or not 1.");
        return false;
    }
    DataBuffer g;
    if (!base->getAsnContent(g)) return false;
    _vmEccCurve found;
    _vmEccPoint gp;
    // The base point is read in its uncompressed (or hybrid) form.
    if (!gp.loadEccPoint2(g.getData2(), g.getSize(), nullptr, log)) return false;
    if (!found.loadCurveByParams(p, a, b, n, gp.m_x, gp.m_y, log)) return false;
    // Just the OID leaves this function. The numbers from the file are dropped, so later
    // arithmetic uses the constants that loadCurveByOid supplies and not values taken from the
    // input.
    return curveOid.setString(found.m_oid);
}

// Reads the algorithm OID and the curve together, so it succeeds for EC parameters alone. An RSA
// identifier, whose parameter is NULL, fails in curveOidOfParams, before the callers get to
// compare algOid.
bool _vmEccKey::parseAldId(Asn1 *algId, StringBuffer &algOid, StringBuffer &curveOid, LogBase &log)
{
    LogContextExitor ctx(log, "parseAldId");
    algOid.clear();
    curveOid.clear();
    if (!algId || !algId->isSequence() || algId->numAsnParts() < 2) return false;
    Asn1 *oid = algId->getAsnPart(0);
    if (!oid || !oid->isOid() || !oid->GetOid(algOid)) return false;
    return curveOidOfParams(algId->getAsnPart(1), curveOid, log);
}

bool _vmEccKey::loadEccPublicAsn(Asn1 *bitString, StringBuffer &curveOid, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccPublicAsn");
    clearEccKey();
    if (!bitString) {
        log.LogError("No bitstring for ECC public key.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataSb("curveOid", curveOid);
    // The curve has to be in place before the point, because setPublicPointOctets checks the
    // coordinates against m_curve.
    if (!m_curve.loadCurveByOid(curveOid, log)) return false;
    DataBuffer pt;
    if (!bitStringBytes(bitString, pt)) {
        log.LogError("Failed to load ECC point.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataLong("dbPubKeySize", (long)pt.getSize());
    if (!setPublicPointOctets(pt.getData2(), pt.getSize(), log)) {
        log.LogError("Failed to load ECC point.");
        return false;
    }
    m_keyType = 0;
    return true;
}

bool _vmEccKey::loadEccPrivateAsn(Asn1 *node, StringBuffer &passedInCurveOid, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccPrivateDer");
    clearEccKey();
    bool ok = false;
    DataBuffer point;
    bool havePoint = false, haveCurve = false, scanFailed = false;
    unsigned version = 0;
    // The loop body runs once; it exists so that each break leads to the single cleanup below,
    // which clears a scalar that may already be in m_k.
    do {
        if (!node || !node->isSequence() || node->numAsnParts() < 2) break;
        Asn1 *v = node->getAsnPart(0);
        // An ECPrivateKey has version 1, whereas PKCS#8 and two-prime RSA keys start with 0, so
        // this also stops other structures that reach this function.
        if (!v || !v->isInteger() || !v->GetUnsignedLong(version) || version != 1) break;
        Asn1 *k = node->getAsnPart(1);
        if (!k || !k->isOctetString()) {
            log.LogError("Did not get octets for K");
            break;
        }
        // The scalar is stored before the curve is known. Its range depends on the order n, so it
        // cannot be judged until a curve has been chosen.
        if (!octetsOf(k, m_k)) {
            log.LogError("Failed to get K bytes");
            break;
        }
        // The optional parts are recognised by what they contain and not by their tag number: an
        // OID or SEQUENCE inside is the curve, a BIT STRING is the point. They may come in either
        // order, and the first of each kind counts.
        for (int i = 2; i < node->numAsnParts() && !(haveCurve && havePoint); ++i) {
            Asn1 *el = node->getAsnPart(i);
            Asn1 *inner = el ? el->getAsnPart(0) : nullptr;
            // A part without a child ends the scan but is not an error in itself; the curve may
            // still come from the algorithm identifier.
            if (!inner) break;
            if ((inner->isOid() || inner->isSequence()) && !haveCurve) {
                StringBuffer oid;
                if (!curveOidOfParams(inner, oid, log)) {
                    // A break here leaves just the for loop, so the flag carries the failure out
                    // to the enclosing block.
                    scanFailed = true;
                    break;
                }
                if (log.m_verboseLogging) log.LogDataSb("curveOid", oid);
                if (!m_curve.loadCurveByOid(oid, log)) {
                    log.LogError("Failed to load curve by OID.");
                    scanFailed = true;
                    break;
                }
                haveCurve = true;
            } else if (inner->isBitString() && !havePoint) {
                if (!bitStringBytes(inner, point)) {
                    log.LogError("Failed to load ECC point.");
                    scanFailed = true;
                    break;
                }
                havePoint = true;
            }
        }
        if (scanFailed) break;
        if (!haveCurve) {
            if (log.m_verboseLogging) log.LogDataSb("passedInCurveOid", passedInCurveOid);
            // PKCS#8 files often omit the inner [0], in which case the OID from the outer
            // algorithm identifier is used. A bare SEC 1 key has no outer identifier, so
            // passedInCurveOid is empty and a missing [0] is fatal.
            if (passedInCurveOid.getSize() == 0 || !m_curve.loadCurveByOid(passedInCurveOid, log)) {
                log.LogDataSb("oidNotFound", passedInCurveOid);
                log.LogError("curve OID not found.");
                break;
            }
        } else if (passedInCurveOid.getSize() && !passedInCurveOid.equals(m_curve.m_oid)) {
            log.LogError("The key's curve differs from the curve of its algorithm identifier.");
            break;
        }
        // Computes m_point from m_k, so both the scalar and the curve must be set by now. The
        // stored point is never adopted, merely compared with this result.
        if (!genPubKey(log)) break;
        if (havePoint) {
            // The stored point must be the point of the scalar.
            _vmEccPoint given;
            // Passing the curve lets a compressed point in the file be expanded before the
            // comparison. Equality with the computed point also settles that the stored one lies
            // on the curve.
            if (!given.loadEccPoint2(point.getData2(), point.getSize(), &m_curve, log) ||
                M::mp_cmp(given.m_x, m_point.m_x) != 0 || M::mp_cmp(given.m_y, m_point.m_y) != 0) {
                log.LogError("The public key does not belong to the private key.");
                break;
            }
        } else if (log.m_verboseLogging) {
            log.LogError("No public key bits found (this is not an error)");
        }
        ok = true;
    } while (false);
    if (!ok) {
        clearEccKey();
        log.LogError("Invalid ASN.1 for ECC private key.");
        return false;
    }
    if (log.m_verboseLogging) log.LogInfo("ECC parsing success.");
    m_keyType = 1;
    return true;
}

bool _vmEccKey::loadAnyEccAsn(Asn1 *root, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyEccAsn");
    Asn1 *first = root ? root->getAsnPart(0) : nullptr;
    if (!first || !root->isSequence()) {
        log.LogError("Invalid ASN.1 for ECC key.");
        return false;
    }
    Asn1 *second = root->getAsnPart(1);
    StringBuffer algOid, curveOid;
    // The first two elements decide the format. A leading SEQUENCE is a SubjectPublicKeyInfo;
    // otherwise a SEQUENCE in second place means PKCS#8, and anything else there is tried as SEC
    // 1, which has the scalar's octets in that position.
    if (first->isSequence()) {
        if (!parseAldId(first, algOid, curveOid, log)) {
            log.LogError("Failed to parse AlgorithmIdentifier");
            log.LogError("Invalid ASN.1 for ECC key.");
            return false;
        }
        if (!algOid.equals(kEcPublicKeyOid)) {
            log.LogError("Not an ECC key.");
            return false;
        }
        if (!second) {
            log.LogError("Invalid ASN.1 for ECC key.");
            return false;
        }
        if (!second->isBitString()) {
            log.LogError("Expected an ASN.1 bitstring.");
            return false;
        }
        return loadEccPublicAsn(second, curveOid, log);
    }
    if (first->isBitString()) {
        log.LogError("The ECC curve OID is unknown.");
        log.LogError("Invalid ASN.1 for ECC key.");
        return false;
    }
    if (!second) {
        log.LogError("Invalid ASN.1 for ECC key.");
        return false;
    }
    // curveOid is still empty on this path, which tells loadEccPrivateAsn that the key must name
    // its own curve.
    if (!second->isSequence()) return loadEccPrivateAsn(root, curveOid, log);
    if (!parseAldId(second, algOid, curveOid, log)) {
        log.LogError("Invalid ASN.1 for ECC key.");
        return false;
    }
    if (!algOid.equals(kEcPublicKeyOid)) {
        log.LogError("Not an ECC key.");
        return false;
    }
    Asn1 *octets = root->getAsnPart(2);
    DataBuffer inner;
    inner.m_secure = true;
    if (!octets || !octets->isOctetString() || !octets->getAsnContent(inner)) {
        log.LogError("Invalid ASN.1 for ECC key.");
        return false;
    }
    unsigned consumed = 0;
    // The octet string's content is a DER structure of its own, so it is decoded into a second
    // tree with its own releaser, separate from the root that the caller owns.
    Asn1 *ec = Asn1::DecodeToAsn(inner.getData2(), inner.getSize(), consumed, log);
    if (!ec) {
        log.LogError("Failed to decode ECC key ASN.1");
        return false;
    }
    Asn1Releaser rel(ec);
    return loadEccPrivateAsn(ec, curveOid, log);
}

bool _vmEccKey::loadEccPublicRaw(DataBuffer &point, LogBase &log)
{
    LogContextExitor ctx(log, "_loadEccPublicRaw");
    clearEccKey();
    if (point.getSize() == 0) return false;
    if (point.firstByte() != 4) {
        log.LogError("Not a raw ECC public key.");
        return false;
    }
    log.LogDataLong("szRawPublicKey", (long)point.getSize());
    // With no curve name given, the length has to choose: 1 + 2*32 = 65 is P-256, 1 + 2*48 = 97 is
    // P-384 and 1 + 2*66 = 133 is P-521, whose 521 bits need 66 bytes. A secp256k1 point is also
    // 65 bytes long but is checked against P-256 here.
    const char *oid = point.getSize() == 65 ? "1.2.840.10045.3.1.7"
                    : point.getSize() == 97 ? "1.3.132.0.34"
                    : point.getSize() == 133 ? "1.3.132.0.35" : nullptr;
    if (!oid) {
        log.LogError("Invalid ECC public key size.");
        return false;
    }
    StringBuffer o(oid);
    if (!m_curve.loadCurveByOid(o, log)) return false;
    if (!setPublicPointOctets(point.getData2(), point.getSize(), log)) {
        log.LogError("Failed to load ECC point.");
        return false;
    }
    m_keyType = 0;
    return true;
}

bool _vmEccKey::loadEccPrivateRaw(const DataBuffer &scalar, bool preferSecp256k1, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccPrivateRaw");
    clearEccKey();
    if (scalar.getSize() == 0 || !M::mpint_from_bytes(m_k, scalar.getData2(), (int)scalar.getSize())) {
        log.LogError("Failed to parse K");
        return false;
    }
    const unsigned n = scalar.getSize();
    // The length picks the curve, so leading zeros must be kept: a P-256 scalar cut to 31 bytes is
    // refused. At 32 bytes two curves fit and preferSecp256k1 decides between them.
    const char *oid = n == 32 ? (preferSecp256k1 ? "1.3.132.0.10" : "1.2.840.10045.3.1.7")
                    : n == 48 ? "1.3.132.0.34"
                    : n == 66 ? "1.3.132.0.35" : nullptr;
    if (!oid) {
        log.LogError("Invalid ECC key size.");
        // m_k was filled before the length was judged, so it has to be cleared on this path as
        // well.
        clearEccKey();
        return false;
    }
    StringBuffer o(oid);
    if (!m_curve.loadCurveByOid(o, log) || !genPubKey(log)) {
        log.LogError("Failed to generate EC public key from private.");
        clearEccKey();
        return false;
    }
    m_keyType = 1;
    return true;
}

bool _vmEccKey::loadSshPubKey(const char *curveName, DataBuffer &point, LogBase &log)
{
    LogContextExitor ctx(log, "loadSshPubKey");
    clearEccKey();
    // The curve comes from the name and not from the point's length, so curves of equal size stay
    // distinct.
    if (!m_curve.loadCurveByName(curveName, log)) return false;
    if (!setPublicPointOctets(point.getData2(), point.getSize(), log)) {
        log.LogError("Failed to load ECC point.");
        return false;
    }
    m_keyType = 0;
    return true;
}

bool _vmEccKey::loadPrivateFromPuttySsh(const char *curveName, DataBuffer &pointBlob, DataBuffer &privateBlob,
                                        LogBase &log)
{
    LogContextExitor ctx(log, "loadPrivateFromPuttySsh");
    clearEccKey();
    privateBlob.m_secure = true;
    if (!m_curve.loadCurveByName(curveName, log)) return false;
    if (!setPublicPointOctets(pointBlob.getData2(), pointBlob.getSize(), log)) {
        log.LogError("Failed to load ECC point");
        clearEccKey();
        return false;
    }
    if (privateBlob.getSize() == 0) return true;  // public only
    // An OpenSSH key section starts with the key-type string "ecdsa-sha2-..."; a PuTTY private
    // blob is one mpint. Telling them apart by that string, not by size, also reads the
    // 70-byte PuTTY blobs of P-521 keys.
    unsigned pos = 0;
    StringBuffer first;
    bool ok;
    if (SshMessage::parseString(privateBlob, pos, first) && first.beginsWith("ecdsa-sha2-")) {
        StringBuffer alt;
        // The curve name and point inside the section are parsed to move pos on to the scalar. The
        // key's own curve and point come from curveName and pointBlob.
        DataBuffer point, scalar;
        scalar.m_secure = true;
        log.LogDataSb("curveName", first);
        if (!SshMessage::parseString(privateBlob, pos, alt)) {
            log.LogError("no alt curve name");
            ok = false;
        } else if (log.LogDataSb("altCurveName", alt), !SshMessage::parseBinaryString(privateBlob, pos, point, log)) {
            log.LogError("no embedded ecc point");
            ok = false;
        } else if (!SshMessage::parseBinaryString(privateBlob, pos, scalar, log) || scalar.getSize() == 0) {
            log.LogError("no private key within ecdsa private key blob");
            ok = false;
        } else {
            ok = M::mpint_from_bytes(m_k, scalar.getData2(), (int)scalar.getSize());
            if (!ok) log.LogError("Failed to parse private key bytes");
        }
    } else {
        // The trial read above may have advanced pos, so the mpint has to be read from the start
        // again.
        pos = 0;
        ok = SshMessage::parseMpInt(privateBlob, pos, m_k, log);
        if (!ok) log.LogError("Failed to parse private key mp_int");
    }
    // The scalar must give the stored point.
    _vmEccPoint given;
    // genPubKey overwrites m_point, so the point from the file is copied first; without the copy
    // the comparison would set the computed point against itself.
    given.copyFromEccPoint(m_point);
    if (ok && (!genPubKey(log) || M::mp_cmp(given.m_x, m_point.m_x) != 0 || M::mp_cmp(given.m_y, m_point.m_y) != 0)) {
        log.LogError("The private key does not belong to the public key.");
        ok = false;
    }
    if (!ok) {
        // A mismatch discards the public point too, although it passed its own checks, so a failed
        // private load does not leave a usable public key behind.
        clearEccKey();
        return false;
    }
    m_keyType = 1;
    return true;
}

} // namespace velmora
