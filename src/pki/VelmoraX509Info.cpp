// VelmoraX509: the certificate-information XML the certificate vault stores, the
// public-key pin check behind TLS pinning, and the search in the "ROOT" stores.
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"
#include "system/DateParser.h"
#include "system/VelmoraSysTime.h"
#include "wincrypt/CertificateStore.h"
#include "wincrypt/MsCertificate.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {
// Adds <tag>text</tag> under parent; false when the element cannot be made.
bool addChild(ClsXml &parent, const char *tag, XString &text)
{
    // newChild hands back an object that this function must let go of with deleteSelf; the element
    // itself stays in the parent's tree.
    ClsXml *c = parent.newChild(tag, text.getUtf8(), nullptr);
    if (!c)
        return false;
    c->deleteSelf();
    return true;
}

// An element with the name values: Serial, CN, O, OU, C, S, L.
bool addNameElement(VelmoraX509 &x, ClsXml &parent, bool subject, LogBase &log)
{
    ClsXml *e = parent.newChild(subject ? "subject" : "issuer", "", nullptr);
    if (!e)
        return false;
    // kTags and kOids are parallel arrays: index 3 pairs the tag C with 2.5.4.6. A new entry goes
    // at the same index in both, and the loop bound of 6 below must grow with them.
    static const char *const kTags[] = {"CN", "O", "OU", "C", "S", "L"};
    static const char *const kOids[] = {"2.5.4.3", "2.5.4.10", "2.5.4.11", "2.5.4.6", "2.5.4.8", "2.5.4.7"};
    XString v;
    if (subject)
        x.get_SubjectSerial(v, log);
    else
        x.get_IssuerValue("2.5.4.5", v, log);
    bool ok = addChild(*e, "Serial", v);
    for (int i = 0; i < 6; ++i) {
        // v is shared by all passes, so without this a failed lookup could write the previous
        // attribute's text under the next tag.
        v.clear();
        if (subject)
            x.get_SubjectValue(kOids[i], v, log);
        else
            x.get_IssuerValue(kOids[i], v, log);
        // addChild stands before ok in the expression so that it still runs after an earlier
        // failure; with the operands swapped, && would skip the remaining elements.
        ok = addChild(*e, kTags[i], v) && ok;
    }
    e->deleteSelf();
    return ok;
}
} // namespace

// Appends to parent step by step and does not roll back: a false result can leave parent partly
// filled. A missing subject key identifier or rfc822 name only leaves its element out, while a
// missing public key makes the result false.
bool VelmoraX509::toXmlInfo(ClsXml &parent, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "x509ToXmlInfo");
    bool ok = addNameElement(*this, parent, true, log);
    ok = addNameElement(*this, parent, false, log) && ok;

    StringBuffer ski;
    if (getSubjectKeyIdentifier(ski, log) && ski.getSize() != 0) {
        XString t;
        t.appendSbUtf8(ski);
        addChild(parent, "subjectKeyIdentifier", t);
    }

    ClsXml *pk = parent.newChild("publicKey", "", nullptr);
    if (!pk) {
        ok = false;
    } else {
        XString alg;
        get_PublicKeyAlgorithm(alg, log);
        addChild(*pk, "alg", alg);
        StringBuffer spkiXml;
        // The key XML arrives as text, so it is parsed into a scratch document before it can be
        // attached under publicKey.
        ClsXml *tree = ClsXml::createNewCls();
        if (!get_PublicKeyXml(spkiXml, log) || spkiXml.getSize() == 0) {
            log.LogError("The certificate has no SubjectPublicKeyInfo.");
            ok = false;
        } else if (tree && tree->loadXml(spkiXml, true, log)) {
            pk->addChildTree(-1, *tree, log);
        }
        if (tree)
            tree->deleteSelf();
        pk->deleteSelf();
    }

    ClsXml *sig = parent.newChild("signature", "", nullptr);
    if (!sig) {
        ok = false;
    } else {
        XString oid, b64;
        get_SignatureAlgorithm(oid, log);
        DataBuffer value;
        // When the signature value cannot be read, b64 stays empty and sigBase64 is written as an
        // empty element.
        if (get_SignatureValue(value, log)) {
            StringBuffer sb;
            sb.appendBase64(value.getData2(), value.getSize());
            b64.appendSbUtf8(sb);
        }
        addChild(*sig, "algOid", oid);
        addChild(*sig, "sigBase64", b64);
        sig->deleteSelf();
    }

    // Pass 0 handles notBefore and pass 1 notAfter. A date that cannot be parsed gives an empty
    // element, so both tags are present either way.
    for (int i = 0; i < 2; ++i) {
        VelmoraSysTime t;
        XString text;
        if (get_Valid_To_or_From_UTC(i == 0, t, log)) {
            _vmDateParser::checkFixCertTime(t);
            StringBuffer sb;
            _vmDateParser::generateDateRFC822(t, sb);
            text.appendSbUtf8(sb);
        }
        addChild(parent, i == 0 ? "validFromUTC" : "validToUTC", text);
    }

    XString version;
    get_Version(version, log);
    addChild(parent, "certVersion", version);

    XString rfc822;
    // Many certificates have no such name, so the lookup's messages are kept out of the caller's
    // log.
    LogNull quiet;
    if (getRfc822Name(rfc822, quiet) && !rfc822.isEmpty())
        addChild(parent, "rfc822Name", rfc822);

    ClsXml *der = parent.newChild("compressedDer", "", nullptr);
    if (!der) {
        ok = false;
    } else {
        // This takes m_certDer rather than m_walkDer, so for BER input the element holds the bytes
        // as loaded, not the re-encoding.
        der->setBinaryContent(m_certDer, true, false, nullptr, log);
        der->deleteSelf();
    }
    return ok;
}

// Items: hash name, encoding name, then the acceptable pins. An empty item is no pin, and a
// hash or encoding name that is not known fails the check rather than hashing with another.
bool VelmoraX509::matchesPinSet(XString &pinSet, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "matchesPinSet");
    StringBuffer text(pinSet.getUtf8());
    ExtPtrArraySb items;
    // The array frees the split pieces when it goes out of scope; the code below works on copies
    // of them.
    items.m_ownsObjects = true;
    text.split(items, ',', true, false);
    // Three is the least that can match: hash, encoding and one pin. "sha256, base64, pinA, pinB"
    // gives four items, and the loop below tries indexes 2 and 3.
    if (items.getSize() < 3) {
        log.LogError("Not enough strings in the pinset.");
        log.LogDataSb("pinset", text);
        return false;
    }
    StringBuffer hashName(*items.sbAt(0)), encoding(*items.sbAt(1));
    hashName.trim2();
    encoding.trim2();
    const bool verbose = log.m_verboseSsl;
    if (verbose) {
        log.LogDataSb("hashAlg", hashName);
        log.LogDataSb("encoding", encoding);
    }
    if (_vmHash::hashId(hashName.getString()) == 0 || hashName.getSize() == 0) {
        log.LogError("Unknown hash algorithm in the pinset.");
        log.LogDataSb("hashAlg", hashName);
        return false;
    }
    XString fp;
    if (!getSpkiFingerprint(hashName, encoding, fp, log) || fp.isEmpty()) {
        log.LogError("Cannot compute the SPKI fingerprint with this hash and encoding.");
        log.LogDataSb("encoding", encoding);
        return false;
    }
    StringBuffer fingerprint(fp.getUtf8());
    // Hex digits mean the same in either case, so both sides are lowered: a pin AB12 matches the
    // fingerprint ab12. Other encodings are compared exactly, because in base64 the case of a
    // letter is part of the value.
    const bool hex = encoding.beginsWithIgnoreCase("hex");
    if (hex)
        fingerprint.toLowerCase();
    if (verbose)
        log.LogDataSb("server_spki_fingerprint", fingerprint);
    for (int i = 2; i < items.getSize(); ++i) {
        StringBuffer pin(*items.sbAt(i));
        pin.trim2();
        if (pin.getSize() == 0)
            continue;
        if (hex)
            pin.toLowerCase();
        if (verbose)
            log.LogDataSb("acceptablePin", pin);
        if (pin.equals(fingerprint)) {
            if (verbose)
                log.LogDataSb("spki_pinning_match", pin);
            return true;
        }
    }
    log.LogError("No SPKI pinning match found.");
    return false;
}

// Looks by subject key identifier first and falls back to the subject DN when the certificate has
// no identifier or the store has no hit for it. The caller keeps ownership of the store; the
// certificates found are deleted here.
bool VelmoraX509::isFoundInTrustedCaRootsStore(CertificateStore &store, LogBase &log)
{
    CritSecExitor lock(this);
    StringBuffer ski;
    if (getSubjectKeyIdentifier(ski, log) && ski.getSize() != 0) {
        MsCertificate *found = store.findCertBySubjectKeyId(ski.getString(), true, log);
        if (found) {
            log.LogDataSb("foundRootBySubjectKeyID", ski);
            delete found;
            return true;
        }
    }
    XString dn;
    // An empty DN ends the search, as there is no name left to look up.
    if (!getDN(true, true, dn, log, 0) || dn.isEmpty())
        return false;
    MsCertificate *found = store.findCertBySubjectPart("DN", dn, false, false, log);
    if (!found)
        return false;
    log.LogDataX("foundRootBySubjectDN", dn);
    delete found;
    return true;
}

bool VelmoraX509::isFoundInAnyTrustedCaRootsStore(LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "isFoundInAnyTrustedCaRootsStore");
    // Tries "ROOT" twice, first with the machine flag false, then true, and stops at the first
    // hit. A store that does not open is skipped, and the messages of the failed open are dropped.
    for (int machine = 0; machine < 2; ++machine) {
        LogNull quiet;
        CertificateStore *store = CertificateStore::openCertStoreUtf8(machine == 1, "ROOT", true, quiet);
        if (!store)
            continue;
        // The result is held in a local so that the store is deleted on both outcomes before the
        // function returns.
        bool found = isFoundInTrustedCaRootsStore(*store, log);
        delete store;
        if (found)
            return true;
    }
    return false;
}

} // namespace velmora
