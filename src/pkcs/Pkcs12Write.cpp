// The PFX writer of Pkcs12: shrouded key bags, the certificate SafeContents in an
// EncryptedData, the authenticated safe and its MAC.
#include <memory>
#include <new>

#include "asn1/Asn1.h"
#include "crypto/Hash.h"
#include "crypto/Random.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pkcs/AlgorithmIdentifier.h"
#include "pkcs/Pkcs12.h"
#include "pkcs/Pkcs12Parts.h"
#include "pkcs/Pkcs8.h"
#include "pkcs/PkcsAsn.h"
#include "pkcs/UnshroudedKey2.h"
#include "pki/Certificate.h"

namespace velmora {

namespace {

// Used by the PKCS#12 scheme alone; encryptPbes2 is not given a salt length.
const unsigned kPbeSaltLen = 8;
// Length of the random salt drawn for the MAC on each write. It is the same for both MAC hashes.
const unsigned kMacSaltLen = 20;

// How the writer encrypts: the PKCS#12 3DES scheme, or PBES2 with a cipher and PRF.
struct WriteScheme {
    // The defaults describe the 3DES scheme. cipherAlg, keyBits and prf are read just when pbes2
    // is true.
    bool pbes2 = false;
    // 2 goes with the AES key sizes and 7 with 3DES, as chooseScheme sets them.
    int cipherAlg = 2;
    int keyBits = 256;
    const char *prf = "sha256";
    // Hash of the MAC and of its key derivation: 1 is SHA-1, 7 is SHA-256.
    int macHash = 1;
};

bool chooseScheme(const StringBuffer &first, const StringBuffer &second, const StringBuffer &third,
                  WriteScheme &ws, LogBase &log)
{
    ws = WriteScheme();
    // A first string without "pbes2" in it selects the 3DES scheme without an error, and the other
    // two strings are then not looked at.
    if (!first.containsSubstringNoCase("pbes2"))
        return true;
    ws.pbes2 = true;
    // The MAC uses SHA-256 with PBES2 whichever PRF is chosen below; hmacWithSHA512, for instance,
    // changes the encryption key derivation and not the MAC.
    ws.macHash = 7;
    StringBuffer c;
    // Case, hyphens and underscores are ignored, so "AES-256_CBC" becomes "aes256cbc" and
    // "DES-EDE3-CBC" becomes "desede3cbc". An empty name means AES-256.
    c.append(second);
    c.toLowerCase();
    c.removeCharOccurances('-');
    c.removeCharOccurances('_');
    if (c.equals("aes256cbc") || c.equals("aes256") || c.getSize() == 0)
        ws.keyBits = 256;
    else if (c.equals("aes192cbc") || c.equals("aes192"))
        ws.keyBits = 192;
    else if (c.equals("aes128cbc") || c.equals("aes128"))
        ws.keyBits = 128;
    else if (c.equals("desede3cbc") || c.equals("3des") || c.equals("des3")) {
        ws.cipherAlg = 7;
        // Three DES keys of 64 bits each, parity bits included.
        ws.keyBits = 192;
    } else {
        log.LogError("Unsupported PBES2 encryption algorithm for PFX output.");
        log.LogDataSb("algorithm", second);
        return false;
    }
    StringBuffer p;
    p.append(third);
    // PRF names are just lowercased: "hmacWithSHA256" is accepted, while "hmac-with-sha256" keeps
    // its hyphens and is refused. An empty name means SHA-256.
    p.toLowerCase();
    if (p.equals("hmacwithsha256") || p.getSize() == 0)
        ws.prf = "sha256";
    else if (p.equals("hmacwithsha1"))
        ws.prf = "sha1";
    else if (p.equals("hmacwithsha384"))
        ws.prf = "sha384";
    else if (p.equals("hmacwithsha512"))
        ws.prf = "sha512";
    else {
        log.LogError("Unsupported PBKDF2 PRF for PFX output.");
        log.LogDataSb("prf", third);
        return false;
    }
    return true;
}

// Encrypts plain with the chosen scheme. On success alg is a new node describing the algorithm and
// its parameters, and the caller has to attach or release it.
bool encryptUnder(const WriteScheme &ws, const DataBuffer &plain, XString &password, Asn1 *&alg, DataBuffer &enc,
                  LogBase &log)
{
    if (ws.pbes2)
        return Pkcs8::encryptPbes2(plain, password, ws.cipherAlg, ws.keyBits, ws.prf, Pkcs12::kIterations, alg, enc,
                                   log);
    return Pkcs8::encryptPkcs12Pbe(3, plain, password, Pkcs12::kIterations, kPbeSaltLen, alg, enc, log);
}

// SafeBag { bagId, [0] EXPLICIT value, attributes }; value (adopted) may be null only on
// failure, which then releases it.
bool addBag(Asn1 &safeContents, const char *bagId, Asn1 *value, const SafeBagAttributes &attrs)
{
    Asn1 *bag = Asn1::newSequence();
    Asn1 *ctx = Asn1::newContextSpecificContructed(0);
    // Callers pass the result of a builder such as shroudKey directly, so a failure there arrives
    // as a null value and is handled here.
    if (!bag || !ctx || !value) {
        for (Asn1 *n : {bag, ctx, value})
            if (n)
                n->decRefCount();
        return false;
    }
    bool ok = pkcsAddPart(*bag, Asn1::newOid(bagId));
    ok = pkcsAddPart(*ctx, value) && ok;
    ok = pkcsAddPart(*bag, ctx) && ok;
    // Without attributes the bag has two parts; the SET is left out instead of being written
    // empty.
    if (Asn1 *a = Pkcs12Parts::buildBagAttributes(attrs))
        ok = pkcsAddPart(*bag, a) && ok;
    // The bag is attached even when a part is missing, because that gives it an owner that frees
    // it. The false result tells the caller to drop the whole safeContents.
    return pkcsAddPart(safeContents, bag) && ok;
}

// pkcs8ShroudedKeyBag value: EncryptedPrivateKeyInfo { algorithm, OCTET STRING }.
Asn1 *shroudKey(const WriteScheme &ws, UnshroudedKey2 &key, XString &password, LogBase &log)
{
    DataBuffer der, enc;
    // Holds the private key unencrypted until it is shrouded, so it is marked before the key is
    // written into it.
    der.setSecure(true);
    Asn1 *alg = nullptr;
    // The key object is encoded afresh; the bytes the reader kept in m_keyDer are not used.
    if (!key.m_key.toPrivateKeyDer(der, log) || !encryptUnder(ws, der, password, alg, enc, log))
        return nullptr;
    Asn1 *epki = Asn1::newSequence();
    if (!epki) {
        // alg has no parent yet and must be released by hand. Once pkcsAddPart has been called for
        // it, releasing epki is enough.
        alg->decRefCount();
        return nullptr;
    }
    bool ok = pkcsAddPart(*epki, alg);
    ok = pkcsAddPart(*epki, Asn1::newOctetString(enc.getData2(), enc.getSize())) && ok;
    if (!ok) {
        epki->decRefCount();
        return nullptr;
    }
    return epki;
}

// CertBag { x509Certificate, [0] EXPLICIT OCTET STRING der }.
Asn1 *certBagValue(const DataBuffer &der)
{
    Asn1 *cb = Asn1::newSequence();
    Asn1 *ctx = Asn1::newContextSpecificContructed(0);
    if (!cb || !ctx) {
        for (Asn1 *n : {cb, ctx})
            if (n)
                n->decRefCount();
        return nullptr;
    }
    bool ok = pkcsAddPart(*cb, Asn1::newOid(p12oid::kX509Cert));
    ok = pkcsAddPart(*ctx, Asn1::newOctetString(der.getData2(), der.getSize())) && ok;
    ok = pkcsAddPart(*cb, ctx) && ok;
    // The parts now belong to cb or are already gone, so one release covers them all.
    if (!ok) {
        cb->decRefCount();
        return nullptr;
    }
    return cb;
}

// ContentInfo { encryptedData, [0] EncryptedData { 0, EncryptedContentInfo { data,
// algorithm, [0] IMPLICIT ciphertext } } }.
Asn1 *wrapEncrypted(const WriteScheme &ws, const DataBuffer &plain, XString &password, LogBase &log)
{
    Asn1 *alg = nullptr;
    DataBuffer enc;
    if (!encryptUnder(ws, plain, password, alg, enc, log))
        return nullptr;
    // Covers alg on the early returns until it is handed to eci below.
    Asn1Releaser holdAlg(alg);
    // Allocated on the heap because the node built from it keeps the buffer; it is deleted by hand
    // just while no node has it.
    DataBuffer *content = DataBuffer::createNewObject();
    if (!content || !content->append(enc)) {
        delete content;
        return nullptr;
    }
    // IMPLICIT [0] means the ciphertext sits directly under the context tag with no OCTET STRING
    // header inside, the primitive case of implicitOctets in the reader.
    Asn1 *encNode = Asn1::newContextSpecificPrimitive(0, content);
    Asn1 *ci = Asn1::newSequence();
    Asn1Releaser holdCi(ci);
    Asn1 *ctx = ci ? Asn1::newContextSpecificContructed(0) : nullptr;
    Asn1 *ed = Asn1::newSequence();
    Asn1 *eci = Asn1::newSequence();
    if (!encNode || !ci || !ctx || !ed || !eci) {
        // ci is left out of the list because holdCi releases it.
        for (Asn1 *n : {encNode, ctx, ed, eci})
            if (n)
                n->decRefCount();
        return nullptr;
    }
    // The tree is filled from the inside out: eci, then ed, then ctx, then ci. Every call runs
    // even after a failure, so each node finds an owner and holdCi can free the lot.
    bool ok = pkcsAddPart(*eci, Asn1::newOid(p12oid::kData));
    ok = pkcsAddPart(*eci, holdAlg.release()) && ok;
    ok = pkcsAddPart(*eci, encNode) && ok;
    ok = pkcsAddPart(*ed, Asn1::newInteger(0)) && ok;
    ok = pkcsAddPart(*ed, eci) && ok;
    ok = pkcsAddPart(*ctx, ed) && ok;
    ok = pkcsAddPart(*ci, Asn1::newOid(p12oid::kEncryptedData)) && ok;
    ok = pkcsAddPart(*ci, ctx) && ok;
    return ok ? holdCi.release() : nullptr;
}

bool encode(Asn1 &node, DataBuffer &out, LogBase &log)
{
    // Clears out first, so the result replaces what was there instead of following it.
    out.clear();
    return node.EncodeToDer(out, false, log);
}

} // namespace

// Writes the store as a PFX in three steps: settle the attributes that tie keys to certificates,
// build the two ContentInfos, then compute the MAC over the encoded authenticated safe and wrap
// everything. out is empty after any failure.
bool Pkcs12::pkcs12ToDb(XString &password, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "pkcs12ToDb");
    out.clear();
    WriteScheme ws;
    if (!chooseScheme(m_algorithm1, m_algorithm2, m_algorithm3, ws, log))
        return false;
    log.LogData("pfxEncryption", ws.pbes2 ? "PBES2" : "pbeWithSHAAnd3-KeyTripleDES-CBC");

    // Pair certificates and keys: a key takes the local key id and friendly name of the
    // first certificate it belongs to when it has none of its own, and gives them to every
    // certificate it belongs to.
    const int nKeys = m_keys.getSize(), nCerts = m_certs.getSize();
    // The pairing works on copies, so writing does not change the attributes in the store. The
    // size is at least 1 so that an empty store needs no special case.
    std::unique_ptr<SafeBagAttributes[]> keyAttrs(new (std::nothrow) SafeBagAttributes[nKeys ? nKeys : 1]);
    std::unique_ptr<SafeBagAttributes[]> certAttrs(new (std::nothrow) SafeBagAttributes[nCerts ? nCerts : 1]);
    // The trailing () sets all flags to false.
    std::unique_ptr<bool[]> paired(new (std::nothrow) bool[nKeys ? nKeys : 1]());
    if (!keyAttrs || !certAttrs || !paired)
        return false;
    for (int k = 0; k < nKeys; ++k)
        keyAttrs[k].copyFrom(getPrivateKey_doNotDelete(k)->m_bagAttributes);
    for (int i = 0; i < nCerts; ++i) {
        Certificate *cert = CertificateHolder::getNthCert(m_certs, i, log);
        if (!cert) {
            log.LogError("Invalid certificate in the PFX store.");
            return false;
        }
        certAttrs[i].copyFrom(cert->m_bagAttributes);
        // The pairing goes by findKeyFor, not by the ids the certificate carries. A certificate
        // without a key keeps its own attributes.
        int k = findKeyFor(cert, log);
        if (k < 0)
            continue;
        // Just the first matching certificate may lend its attributes to the key; later ones
        // receive what the key then has.
        if (!paired[k]) {
            paired[k] = true;
            if (keyAttrs[k].m_localKeyId.getSize() == 0) {
                if (certAttrs[i].m_localKeyId.getSize()) {
                    keyAttrs[k].m_localKeyId.append(certAttrs[i].m_localKeyId);
                } else {
                    DataBuffer der;
                    cert->getDEREncodedCert(der);
                    // With no id on either side, the SHA-1 of the certificate's DER, 20 bytes,
                    // becomes the id. Say a key has no id, its first certificate has none and its
                    // second has 05: the key gets the hash of the first, and both certificates are
                    // written with that hash in place of 05.
                    _vmHash::doHash(der.getData2(), der.getSize(), 1, keyAttrs[k].m_localKeyId);
                }
            }
            if (keyAttrs[k].m_friendlyName.getSize() == 0)
                keyAttrs[k].m_friendlyName.append(certAttrs[i].m_friendlyName);
        }
        // The id is overwritten even when the certificate had one, because readers pair by equal
        // ids. The friendly name below is filled in just when it is empty.
        certAttrs[i].m_localKeyId.clear();
        certAttrs[i].m_localKeyId.append(keyAttrs[k].m_localKeyId);
        if (certAttrs[i].m_friendlyName.getSize() == 0)
            certAttrs[i].m_friendlyName.append(keyAttrs[k].m_friendlyName);
    }

    Asn1 *authSafe = Asn1::newSequence();
    Asn1Releaser holdSafe(authSafe);
    if (!authSafe)
        return false;
    // Either stays null when the store has no keys or no certificates, and that ContentInfo is
    // then left out.
    Asn1 *keyInfo = nullptr, *certInfo = nullptr;
    if (nKeys) {
        Asn1 *keys = Asn1::newSequence();
        Asn1Releaser hold(keys);
        bool ok = keys != nullptr;
        for (int k = 0; ok && k < nKeys; ++k)
            ok = addBag(*keys, p12oid::kShroudedKeyBag, shroudKey(ws, *getPrivateKey_doNotDelete(k), password, log),
                        keyAttrs[k]);
        DataBuffer der;
        der.setSecure(true);
        // The key bags go into a plain Data ContentInfo because each key inside is already
        // encrypted by shroudKey.
        if (!ok || !encode(*keys, der, log) || !(keyInfo = Pkcs12Parts::wrapData(der))) {
            log.LogError("Failed to build the PFX key bags.");
            return false;
        }
    }
    // Frees the finished key part should building the certificate part fail.
    Asn1Releaser holdKeys(keyInfo);
    if (nCerts) {
        Asn1 *certs = Asn1::newSequence();
        Asn1Releaser hold(certs);
        bool ok = certs != nullptr;
        for (int i = 0; ok && i < nCerts; ++i) {
            DataBuffer der;
            Certificate *cert = CertificateHolder::getNthCert(m_certs, i, log);
            ok = cert && cert->getDEREncodedCert(der) &&
                 addBag(*certs, p12oid::kCertBag, certBagValue(der), certAttrs[i]);
        }
        DataBuffer der;
        // Certificates are not encrypted one by one: the whole SafeContents is encoded and
        // encrypted as a single block, names and ids included.
        if (!ok || !encode(*certs, der, log) || !(certInfo = wrapEncrypted(ws, der, password, log))) {
            log.LogError("Failed to build the PFX certificate bags.");
            return false;
        }
    }
    Asn1Releaser holdCerts(certInfo);
    // The key Data first, the certificates' EncryptedData after it, or the other way round.
    Asn1 *order[2] = {m_legacyOrder ? holdCerts.release() : holdKeys.release(),
                      m_legacyOrder ? holdKeys.release() : holdCerts.release()};
    bool added = true;
    // Both holders have given up their nodes, so the loop visits each one even after a failure;
    // stopping early would leak the second.
    for (Asn1 *n : order)
        if (n)
            added = pkcsAddPart(*authSafe, n) && added;
    if (!added)
        return false;

    DataBuffer safeDer, salt, mac;
    if (!encode(*authSafe, safeDer, log) || !VelmoraRand::randomBytes2(kMacSaltLen, salt, log) ||
        !Pkcs12Parts::computeMac(password.getUtf8(), false, salt, kIterations, ws.macHash, safeDer, mac, log)) {
        log.LogError("Failed to compute the PFX MAC.");
        return false;
    }
    // PFX { 3, authSafe, MacData { DigestInfo { algorithm, digest }, salt, iterations } }
    AlgorithmIdentifier digestAlg;
    // Has to name the hash that computeMac was given, since the reader picks its hash from this
    // identifier.
    digestAlg.setHashAlgorithm(ws.macHash);
    Asn1 *pfx = Asn1::newSequence();
    Asn1Releaser holdPfx(pfx);
    Asn1 *macData = Asn1::newSequence();
    Asn1 *digestInfo = Asn1::newSequence();
    if (!pfx || !macData || !digestInfo) {
        // pfx is not listed because holdPfx releases it.
        for (Asn1 *n : {macData, digestInfo})
            if (n)
                n->decRefCount();
        return false;
    }
    bool ok = pkcsAddPart(*digestInfo, digestAlg.generateDigestAsn(log, true));
    ok = pkcsAddPart(*digestInfo, Asn1::newOctetString(mac.getData2(), mac.getSize())) && ok;
    ok = pkcsAddPart(*macData, digestInfo) && ok;
    ok = pkcsAddPart(*macData, Asn1::newOctetString(salt.getData2(), salt.getSize())) && ok;
    // Must be the count passed to computeMac, or a reader would derive a different MAC key.
    ok = pkcsAddPart(*macData, Asn1::newInteger(kIterations)) && ok;
    ok = pkcsAddPart(*pfx, Asn1::newInteger(3)) && ok;
    ok = pkcsAddPart(*pfx, Pkcs12Parts::wrapData(safeDer)) && ok;
    ok = pkcsAddPart(*pfx, macData) && ok;
    if (!ok || !encode(*pfx, out, log)) {
        log.LogError("Failed to encode the PFX.");
        // The encoder may have written part of the output before failing, so it is removed.
        out.clear();
        return false;
    }
    log.LogDataLong("pfxSize", out.getSize());
    return true;
}

} // namespace velmora
