// The PFX reader of Pkcs12: MAC check, authenticated safe, SafeContents and their bags, and
// the pairing of certificates with their keys.
#include <memory>

#include "asn1/Asn1.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pkcs/AlgorithmIdentifier.h"
#include "pkcs/Pkcs12.h"
#include "pkcs/Pkcs12Kdf.h"
#include "pkcs/Pkcs12Parts.h"
#include "pkcs/Pkcs8.h"
#include "pkcs/PkcsAsn.h"
#include "pkcs/UnshroudedKey2.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"

namespace velmora {

namespace {

// Depth counts from 0 at the outermost SafeContents and the test is "greater than", so depth 8 is
// still read and depth 9 is refused. The bound is needed because readSafeContents and readBag call
// each other as deep as the input nests.
const int kMaxBagDepth = 8;

// One certificate bag before it becomes a Certificate.
class CertBag : public NonRefCountedObj {
public:
    // The certificate stays as bytes until the whole file has been read; pkcs12FromDb parses it
    // afterwards.
    DataBuffer m_der;
    SafeBagAttributes m_attrs;
};

// The bytes of an [n] IMPLICIT OCTET STRING: primitive content, or segments below it.
bool implicitOctets(Asn1 *node, DataBuffer &out)
{
    if (!node)
        return false;
    // The IMPLICIT tag takes the place of the OCTET STRING tag, so octetsOf, which insists on tag
    // 4, would refuse this outer node. Segments below it keep their own tag 4 and can go through
    // octetsOf.
    if (node->isPrimitive())
        return node->getAsnContent(out);
    for (int i = 0; i < node->numAsnParts(); ++i)
        if (!Pkcs12Parts::octetsOf(node->getAsnPart(i), out))
            return false;
    return true;
}

// One pass over one PFX. read checks the MAC and then descends from ContentInfo to SafeContents to
// bag, collecting certificates and keys in the two public arrays. What verifyMac or decrypt learns
// about the form of an empty password is kept for the decryptions that follow. The destructor
// frees whatever the arrays still hold, so a caller that wants the keys has to move them out
// first, as pkcs12FromDb does.
class Pkcs12Reader {
public:
    Pkcs12Reader(const char *password, LogBase &log) : m_nullPassword(false), m_macChecked(false), m_log(log)
    {
        m_password.setSecureX(true);
        // A null password becomes the empty one; both then count as empty below, and both the 00
        // 00 form and the form without bytes can be tried.
        m_password.appendUtf8(password ? password : "");
    }
    ~Pkcs12Reader()
    {
        m_certBags.removeAllObjects();
        m_keys.removeAllObjects();
    }

    bool read(const DataBuffer &pfx, bool &badPassword);

    ExtPtrArray m_certBags;  // CertBag
    ExtPtrArray m_keys;      // UnshroudedKey2

private:
    bool verifyMac(Asn1 *macData, const DataBuffer &authSafe, bool &badPassword);
    bool readContentInfo(Asn1 *ci);
    bool readSafeContents(Asn1 *seq, int depth);
    bool readBag(Asn1 *bag, int depth);
    bool takeKey(const DataBuffer &keyInfoDer, Asn1 *attrs);
    bool decrypt(Asn1 &algId, const DataBuffer &enc, DataBuffer &out);

    XString m_password;
    // True when the empty password stands for no bytes at all instead of 00 00. It starts false,
    // is set by the MAC attempt that matches, and is flipped by decrypt when the other form is the
    // one that works.
    bool m_nullPassword;
    // Set once a MAC has matched. The password form is then settled, and decrypt does not try the
    // other one.
    bool m_macChecked;
    LogBase &m_log;
};

bool Pkcs12Reader::read(const DataBuffer &pfx, bool &badPassword)
{
    Asn1 *root = Pkcs12Parts::decodeWhole(pfx, "PFX", m_log);
    // content and macData below are borrowed from this tree, so the holder has to live to the end
    // of the method.
    Asn1Releaser hold(root);
    long version = 0;
    // The tags are universal ones: 2 is INTEGER, 16 is SEQUENCE. The MacData at index 2 is
    // optional and is looked at later.
    if (!root || !root->isSequence() || !pkcsSmallInt(pkcsPart(root, 0, 2), version) || !pkcsPart(root, 1, 16)) {
        m_log.LogError("Not a PKCS#12 PFX.");
        return false;
    }
    if (version != 3) {
        m_log.LogError("Unsupported PFX version.");
        m_log.LogDataLong("version", version);
        return false;
    }
    StringBuffer oid;
    Asn1 *content = Pkcs12Parts::contentInfo(root->getAsnPart(1), oid);
    // Tested before content is, since contentInfo can report the type even when it returns null.
    // Public-key integrity thus gets its own message instead of the general one below.
    if (oid.equals(p12oid::kSignedData)) {
        m_log.LogError("PFX files in public-key integrity mode are not supported.");
        return false;
    }
    DataBuffer authSafe;
    // authSafe receives the content octets without the tag and length of the OCTET STRING. The
    // same bytes are the input of the MAC and of the decoding below.
    if (!oid.equals(p12oid::kData) || !Pkcs12Parts::octetsOf(content, authSafe)) {
        m_log.LogError("The PFX authenticated safe is not a Data ContentInfo.");
        m_log.LogDataSb("contentType", oid);
        return false;
    }
    Asn1 *macData = root->getAsnPart(2);
    if (macData) {
        // The MAC has to match before anything inside authSafe is decoded or decrypted.
        if (!verifyMac(macData, authSafe, badPassword))
            return false;
    } else {
        m_log.LogInfo("The PFX has no MAC; its integrity is not checked.");
    }
    Asn1 *safe = Pkcs12Parts::decodeWhole(authSafe, "AuthenticatedSafe", m_log);
    Asn1Releaser holdSafe(safe);
    if (!safe || !safe->isSequence() || safe->getTagClass() != 0) {
        m_log.LogError("The PFX authenticated safe is not a SEQUENCE of ContentInfo.");
        return false;
    }
    // The first ContentInfo that fails ends the read. Bags collected up to then stay in the arrays
    // and are freed with the reader.
    for (int i = 0; i < safe->numAsnParts(); ++i)
        if (!readContentInfo(safe->getAsnPart(i)))
            return false;
    m_log.LogDataLong("numCertBags", m_certBags.getSize());
    m_log.LogDataLong("numKeyBags", m_keys.getSize());
    return true;
}

bool Pkcs12Reader::verifyMac(Asn1 *macData, const DataBuffer &authSafe, bool &badPassword)
{
    LogContextExitor ctx(m_log, "verifyMac");
    Asn1 *digestInfo = pkcsPart(macData, 0, 16);
    Asn1 *alg = pkcsPart(digestInfo, 0, 16);
    Asn1 *digestNode = pkcsPart(digestInfo, 1, 4);
    Asn1 *saltNode = pkcsPart(macData, 1, 4);
    StringBuffer oid;
    DataBuffer digest, salt;
    // The iteration count is optional in MacData and defaults to 1, so an absent third part leaves
    // this value in place.
    long iterations = 1;
    // The order of the tests matters: alg and its first part are proven present before
    // getAsnPart(0) is dereferenced for the OID.
    if (!macData->isSequence() || !alg || !digestNode || !saltNode || !pkcsPart(alg, 0, 6) ||
        !alg->getAsnPart(0)->GetOid(oid) || !digestNode->getAsnContent(digest) || !saltNode->getAsnContent(salt) ||
        (macData->getAsnPart(2) && !pkcsSmallInt(macData->getAsnPart(2), iterations))) {
        m_log.LogError("Malformed PFX MacData.");
        return false;
    }
    m_log.LogDataSb("macAlgorithm", oid);
    m_log.LogDataLong("macIterations", iterations);
    // This OID names a scheme that carries its own derivation parameters, so it is turned away
    // before the lookup of a plain digest.
    if (oid.equals("1.2.840.113549.1.5.14")) {
        m_log.LogError("PBMAC1 PFX integrity is not supported.");
        return false;
    }
    // The id is not checked here; computeMac refuses those other than 1, 7, 2 and 3.
    int hashId = AlgorithmIdentifier::hashIdFromOid(oid.getString());
    // Comes before the derivation, whose cost grows with the count, and before the count is
    // narrowed to int.
    if (!Pkcs12Kdf::checkIterations(iterations, m_log))
        return false;
    const char *pw = m_password.getUtf8();
    bool tryNull = m_password.isEmpty();
    // A password with text gets one attempt. The empty password gets two: attempt 0 derives from
    // 00 00, attempt 1 from no bytes.
    for (int attempt = 0; attempt < (tryNull ? 2 : 1); ++attempt) {
        DataBuffer mac;
        // A false result means the MAC could not be computed, not that it differs, so badPassword
        // stays as it was.
        if (!Pkcs12Parts::computeMac(pw, attempt == 1, salt, (int)iterations, hashId, authSafe, mac, m_log))
            return false;
        if (constantTimeEqual(mac.getData2(), mac.getSize(), digest.getData2(), digest.getSize())) {
            m_nullPassword = attempt == 1;
            m_macChecked = true;
            return true;
        }
    }
    // A wrong password and altered content look the same to the MAC, so both are reported this
    // way. Other failures leave badPassword false, so a false return without it does not prove the
    // password right.
    badPassword = true;
    m_log.LogError("The PFX password is incorrect.");
    m_log.LogError("MAC verification failed.");
    return false;
}

// Tries the password form known so far and, when that form is still open, the other one. The form
// is open when no MAC has matched and the password is empty; a password with text has just one
// form.
bool Pkcs12Reader::decrypt(Asn1 &algId, const DataBuffer &enc, DataBuffer &out)
{
    if (Pkcs8::decryptWithAlgId2(algId, enc, m_password, m_nullPassword, out, m_log))
        return true;
    // Without a MAC nothing told which form an empty password takes.
    if (m_macChecked || !m_password.isEmpty())
        return false;
    // The first attempt has already logged its failure, so the second one stays silent.
    LogNull quiet;
    if (!Pkcs8::decryptWithAlgId2(algId, enc, m_password, !m_nullPassword, out, quiet))
        return false;
    // Keeps the form that worked, so the remaining bags of the file start with it.
    m_nullPassword = !m_nullPassword;
    return true;
}

bool Pkcs12Reader::readContentInfo(Asn1 *ci)
{
    StringBuffer oid;
    Asn1 *content = Pkcs12Parts::contentInfo(ci, oid);
    DataBuffer safeDer;
    // The buffer can receive private keys in the clear, so it is marked before any bytes go in.
    safeDer.setSecure(true);
    if (oid.equals(p12oid::kData)) {
        if (!Pkcs12Parts::octetsOf(content, safeDer)) {
            m_log.LogError("Malformed Data ContentInfo in the PFX.");
            return false;
        }
    } else if (oid.equals(p12oid::kEncryptedData)) {
        LogContextExitor ctx(m_log, "encryptedData");
        // EncryptedData is { version, { contentType, algorithm, [0] ciphertext } }. The parts are
        // picked out first and tested together below, so one message covers any that is absent.
        Asn1 *eci = pkcsPart(content, 1, 16);
        Asn1 *alg = pkcsPart(eci, 1, 16);
        Asn1 *encNode = eci ? eci->getAsnPart(2) : nullptr;
        DataBuffer enc;
        if (!content || !content->isSequence() || !pkcsPart(content, 0, 2) || !alg || !encNode ||
            encNode->getTagClass() != 2 || encNode->getTag() != 0 || !implicitOctets(encNode, enc)) {
            m_log.LogError("Malformed EncryptedData in the PFX.");
            return false;
        }
        if (!decrypt(*alg, enc, safeDer)) {
            m_log.LogError("Failed to decrypt the PFX EncryptedData.");
            return false;
        }
    } else if (oid.equals(p12oid::kEnvelopedData)) {
        m_log.LogError("PFX files in public-key privacy mode (EnvelopedData) are not supported.");
        return false;
    } else {
        m_log.LogError("Unknown ContentInfo type in the PFX.");
        m_log.LogDataSb("contentType", oid);
        return false;
    }
    // Plain and decrypted content meet here: both must be exactly one element, so stray bytes
    // after the SafeContents fail the file.
    Asn1 *seq = Pkcs12Parts::decodeWhole(safeDer, "SafeContents", m_log);
    Asn1Releaser hold(seq);
    return seq && readSafeContents(seq, 0);
}

bool Pkcs12Reader::readSafeContents(Asn1 *seq, int depth)
{
    if (!seq->isSequence() || seq->getTagClass() != 0) {
        m_log.LogError("PFX SafeContents is not a SEQUENCE.");
        return false;
    }
    if (depth > kMaxBagDepth) {
        m_log.LogError("PFX SafeContents nest too deeply.");
        return false;
    }
    // One malformed bag fails the whole file. Bag types that are merely unsupported do not,
    // because readBag returns true for them.
    for (int i = 0; i < seq->numAsnParts(); ++i)
        if (!readBag(seq->getAsnPart(i), depth))
            return false;
    return true;
}

bool Pkcs12Reader::readBag(Asn1 *bag, int depth)
{
    StringBuffer oid;
    Asn1 *value = Pkcs12Parts::contentInfo(bag, oid);
    if (!value || !bag->isSequence()) {
        m_log.LogError("Malformed SafeBag in the PFX.");
        return false;
    }
    // The attributes are optional; null here means the bag has none that can be read.
    Asn1 *attrs = pkcsPart(bag, 2, 17);
    if (oid.equals(p12oid::kKeyBag)) {
        DataBuffer der;
        der.setSecure(true);
        // A key bag holds the key structure itself, not an OCTET STRING, so it is encoded back to
        // DER to share takeKey with the decrypted keys.
        if (!value->EncodeToDer(der, false, m_log))
            return false;
        return takeKey(der, attrs);
    }
    if (oid.equals(p12oid::kShroudedKeyBag)) {
        LogContextExitor ctx(m_log, "shroudedKeyBag");
        Asn1 *alg = pkcsPart(value, 0, 16);
        DataBuffer enc, der;
        der.setSecure(true);
        if (!alg || !Pkcs12Parts::octetsOf(value->getAsnPart(1), enc)) {
            m_log.LogError("Malformed shrouded key bag in the PFX.");
            return false;
        }
        if (!decrypt(*alg, enc, der)) {
            m_log.LogError("Failed to decrypt a shrouded key bag.");
            return false;
        }
        return takeKey(der, attrs);
    }
    if (oid.equals(p12oid::kCertBag)) {
        StringBuffer certType;
        Asn1 *certValue = Pkcs12Parts::contentInfo(value, certType);
        // The type is judged before the value, so a certificate of another kind is skipped
        // whatever its content looks like. Once the type is X.509, an empty or unreadable value is
        // an error.
        if (!certType.equals(p12oid::kX509Cert)) {
            m_log.LogInfo("Skipping a certificate bag that is not X.509.");
            m_log.LogDataSb("certType", certType);
            return true;
        }
        std::unique_ptr<CertBag> cb(new (std::nothrow) CertBag());
        if (!cb || !Pkcs12Parts::octetsOf(certValue, cb->m_der) || cb->m_der.getSize() == 0) {
            m_log.LogError("Malformed certificate bag in the PFX.");
            return false;
        }
        Pkcs12Parts::readBagAttributes(attrs, cb->m_attrs);
        if (!m_certBags.appendPtr(cb.get()))
            return false;
        // Given up after the array has accepted the pointer; when appendPtr fails, the unique_ptr
        // still owns the bag and frees it.
        cb.release();
        return true;
    }
    // The nested bags land in the same two arrays as the others. Attributes of the enclosing bag
    // are not passed down to them.
    if (oid.equals(p12oid::kSafeContentsBag))
        return readSafeContents(value, depth + 1);
    m_log.LogInfo(oid.equals(p12oid::kCrlBag)      ? "Skipping a CRL bag."
                  : oid.equals(p12oid::kSecretBag) ? "Skipping a secret bag."
                                                   : "Skipping an unknown bag type.");
    m_log.LogDataSb("bagType", oid);
    return true;
}

// Shared end of the plain and the shrouded key path: it loads the key, gives it its attributes and
// stores it in m_keys.
bool Pkcs12Reader::takeKey(const DataBuffer &keyInfoDer, Asn1 *attrs)
{
    std::unique_ptr<UnshroudedKey2> k(UnshroudedKey2::createNewObject());
    if (!k)
        return false;
    Pkcs12Parts::readBagAttributes(attrs, k->m_bagAttributes);
    // Bytes that came out of the decryption but hold no private key fail here too, hence the hint
    // in the message.
    if (!k->m_key.loadAnyDer(keyInfoDer, m_log) || !k->m_key.isPrivateKey()) {
        m_log.LogError("A private key of the PFX cannot be loaded (wrong password?)");
        return false;
    }
    // The attributes are held twice: pairing and pkcs12ToDb read those of k, and the copy on m_key
    // goes wherever the key object goes.
    k->m_key.m_bagAttributes.copyFrom(k->m_bagAttributes);
    k->m_keyDer.append(keyInfoDer);
    k->m_pemLabel.setString("PRIVATE KEY");
    if (!m_keys.appendPtr(k.get()))
        return false;
    k.release();
    return true;
}

// The repository's PFX reader: the certificates of the file as new holders, each with its key.
bool readPfxForRepository(const DataBuffer &pfx, const char *password, ExtPtrArray &holdersOut, LogBase &log)
{
    Pkcs12 store;
    // Required by pkcs12FromDb but not passed on: callers of the hook learn success or failure and
    // find the reason in the log.
    bool badPassword = false;
    return store.pkcs12FromDb(pfx, password, badPassword, log) && store.appendCertHolders(holdersOut, log);
}

// The certificate repository sits below this reader and parses PFX data through it. Set once,
// during static initialisation, when this file's object is linked.
bool installPfxReaderHook()
{
    SystemCerts::pfxReaderHook = readPfxForRepository;
    return true;
}
// Exists for its initialiser, which installs the hook at startup. pkcs12FromDb names the variable
// so that it counts as used.
const bool s_pfxReaderHookInstalled = installPfxReaderHook();

} // namespace

// Stores the same pointer as the static initialiser, so it may run before or after that one, and
// more than once.
void Pkcs12::installRepositoryReader() { SystemCerts::pfxReaderHook = readPfxForRepository; }

// Replaces the content of the store with that of the PFX. The new certificates are built in a
// local array first; the old content is dropped after everything that depends on the input has
// succeeded. Then each certificate is paired with a key.
bool Pkcs12::pkcs12FromDb(const DataBuffer &pfx, const char *password, bool &badPassword, LogBase &log)
{
    (void)s_pfxReaderHookInstalled;
    LogContextExitor ctx(log, "pkcs12FromDb");
    badPassword = false;
    Pkcs12Reader reader(password, log);
    if (!reader.read(pfx, badPassword))
        return false;
    // Certificates first, so that a failure leaves the store as it was.
    ExtPtrArray certs;
    bool ok = true;
    for (int i = 0; ok && i < reader.m_certBags.getSize(); ++i) {
        CertBag *cb = static_cast<CertBag *>(reader.m_certBags.elementAt(i));
        Certificate *cert = Certificate::createFromDer2(cb->m_der.getData2(), cb->m_der.getSize(), nullptr, nullptr, log);
        if (!cert) {
            log.LogError("A certificate of the PFX cannot be parsed.");
            ok = false;
            break;
        }
        cert->m_bagAttributes.copyFrom(cb->m_attrs);
        // The holder takes its own reference; without a holder the certificate goes.
        cert->incRefCount();
        ok = CertificateHolder::appendNewCertHolder(cert, certs, log);
        cert->decRefCount();
    }
    if (!ok) {
        certs.removeAllObjects();
        return false;
    }
    // Up to here a failure leaves the store untouched. From here on it ends up empty instead, so
    // it does not keep a half-moved set.
    clearPkcs12();
    // The keys must leave the reader's array, because the reader's destructor frees what remains
    // in it.
    if (!m_certs.transferPtrs(certs) || !m_keys.transferPtrs(reader.m_keys)) {
        certs.removeAllObjects();
        clearPkcs12();
        return false;
    }

    // Each certificate gets its key: same local key id and a matching public part, else the
    // key whose public part matches.
    for (int i = 0; i < m_certs.getSize(); ++i) {
        Certificate *cert = CertificateHolder::getNthCert(m_certs, i, log);
        if (!cert)
            continue;
        int found = -1;
        const DataBuffer &certId = cert->m_bagAttributes.m_localKeyId;
        // An empty id is not searched for, since it would match the first key that has none
        // either. The loop stops at the first equal id: with keys 02, 01, 01 and a certificate 01,
        // found becomes 1.
        for (int k = 0; found < 0 && certId.getSize() && k < m_keys.getSize(); ++k) {
            UnshroudedKey2 *key = getPrivateKey_doNotDelete(k);
            if (key->m_bagAttributes.m_localKeyId.equals(certId))
                found = k;
        }
        // The id is a label set by whoever wrote the file, so the public parts decide. Just the
        // result 0 rejects the pair; found then goes back to -1 and findKeyFor searches by public
        // key.
        if (found >= 0 && keyMatches(cert, getPrivateKey_doNotDelete(found)->m_key, log) == 0) {
            log.LogInfo("A local key id pairs a certificate with a key of another public key.");
            found = -1;
        }
        if (found < 0)
            found = findKeyFor(cert, log);
        if (found >= 0) {
            UnshroudedKey2 *key = getPrivateKey_doNotDelete(found);
            // A key that cannot be attached is logged and the load still succeeds. A certificate
            // without any key, such as that of an issuer, also stays in the store.
            if (!cert->setPrivateKeyFromObj(key->m_key, log))
                log.LogError("Failed to attach a private key to its certificate.");
        }
    }
    log.LogDataLong("numCerts", m_certs.getSize());
    log.LogDataLong("numPrivateKeys", m_keys.getSize());
    return true;
}

} // namespace velmora
