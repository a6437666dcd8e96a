/*
 * Decrypts and creates password-protected private keys and the AlgorithmIdentifiers that describe
 * their encryption. On the way in, the DER is parsed, its shape is checked, and the algorithm OID
 * selects PBES2, PBES1 or a PKCS#12 scheme; a key is derived from the password, and the plaintext
 * must then look like a PrivateKeyInfo. On the way out, a random salt is drawn, the key is derived
 * and the data encrypted, and the parameters are returned as an ASN.1 tree beside the ciphertext.
 * No state is kept between calls, and the buffers with keys and passwords are marked to be wiped.
 */
#include "pkcs/Pkcs8.h"

#include <cstring>
#include <memory>

#include "asn1/Asn1.h"
#include "crypto/Pbkdf.h"
#include "crypto/Random.h"
#include "crypto/SymCipher.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pkcs/Pkcs12Kdf.h"
#include "pkcs/PkcsAsn.h"
#include "pkcs/PkcsKeyHolder.h"

namespace velmora {

namespace {

const char *const kOidPbes2 = "1.2.840.113549.1.5.13";
const char *const kOidPbkdf2 = "1.2.840.113549.1.5.12";
// Marks the three-part form that isEncrypted also accepts, where this OID stands before the
// algorithm and the ciphertext.
const char *const kOidData = "1.2.840.113549.1.7.1";

bool oidOf(Asn1 *seq, StringBuffer &oid)
{
    Asn1 *o = pkcsPart(seq, 0, 6);
    return o && o->GetOid(oid);
}

// Runs cipherId (7 DES/3DES, 8 RC2, 9 RC4, 2 AES) over in: CBC with PKCS#7 padding for the
// block ciphers.
bool runCipher(bool encrypt, int cipherId, int keyBits, int rc2Bits, const DataBuffer &key, const DataBuffer &iv,
               const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    out.secureClear();
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(cipherId));
    if (!c) {
        log.LogError("Cipher not available.");
        return false;
    }
    _vmSymSettings s;
    s.m_cipherMode = 0;
    s.m_paddingScheme = 0;
    s.m_keyLength = keyBits;
    // RC2 takes two sizes: the length of the key itself and the effective length that limits its
    // key schedule. Zero stands for none given.
    s.m_rc2EffectiveKeyLength = rc2Bits > 0 ? (unsigned)rc2Bits : 0;
    s.m_secretKey.setSecure(true);
    s.m_secretKey.append(key);
    // RC4 is a stream cipher without an IV; its callers pass an empty buffer.
    if (iv.getSize())
        s.setIV(iv);
    if (!(encrypt ? c->encryptAll(s, in, out, log) : c->decryptAll(s, in, out, log))) {
        // A wrong password can surface here as bad padding after part of the data has been
        // decrypted, so what was written to out is wiped.
        out.secureClear();
        return false;
    }
    return true;
}

// Returns null for an unknown OID; decryptPbes2 relies on that when it assigns and tests the name
// in one condition.
const char *prfHashName(const StringBuffer &oid)
{
    if (oid.equals("1.2.840.113549.2.7"))
        return "sha1";
    if (oid.equals("1.2.840.113549.2.8"))
        return "sha224";
    if (oid.equals("1.2.840.113549.2.9"))
        return "sha256";
    if (oid.equals("1.2.840.113549.2.10"))
        return "sha384";
    if (oid.equals("1.2.840.113549.2.11"))
        return "sha512";
    return nullptr;
}

// Reads the two halves of the PBES2 parameters, the key derivation and the cipher, checks them
// against each other and only then derives a key. The cipher decides how many bytes PBKDF2 has to
// produce, so it is settled first.
bool decryptPbes2(Asn1 *params, const DataBuffer &enc, const char *password, DataBuffer &out, LogBase &log)
{
    Asn1 *kdf = pkcsPart(params, 0, 16);
    Asn1 *scheme = pkcsPart(params, 1, 16);
    StringBuffer kdfOid, encOid;
    if (!kdf || !scheme || !oidOf(kdf, kdfOid) || !oidOf(scheme, encOid)) {
        log.LogError("Malformed PBES2 parameters.");
        return false;
    }
    if (!kdfOid.equals(kOidPbkdf2)) {
        log.LogError("Unsupported PBES2 key derivation function.");
        log.LogDataSb("kdfOid", kdfOid);
        return false;
    }
    Asn1 *kp = pkcsPart(kdf, 1, 16);
    Asn1 *saltNode = pkcsPart(kp, 0, 4);
    long iterations = 0;
    if (!saltNode || !pkcsSmallInt(kp->getAsnPart(1), iterations)) {
        log.LogError("Malformed PBKDF2 parameters.");
        return false;
    }
    DataBuffer salt;
    saltNode->getAsnContent(salt);
    // -1 means that the optional key length is absent. The hash starts as SHA-1 because PBKDF2
    // parameters leave out the pseudo-random function when it is HMAC-SHA-1.
    long keyLen = -1;
    const char *hashName = "sha1";
    // Salt and count are parts 0 and 1; the optional rest is told apart by type, an INTEGER being
    // the key length and a SEQUENCE the pseudo-random function. { salt, 2048, { hmacWithSHA256,
    // NULL } } leaves keyLen at -1 and sets hashName to "sha256".
    for (int i = 2; i < kp->numAsnParts(); ++i) {
        Asn1 *p = kp->getAsnPart(i);
        if (p && p->isInteger() && keyLen < 0) {
            if (!pkcsSmallInt(p, keyLen) || keyLen < 1 || keyLen > 128) {
                log.LogError("Invalid PBKDF2 key length.");
                return false;
            }
        } else if (p && p->isSequence()) {
            StringBuffer prf;
            if (!oidOf(p, prf) || !(hashName = prfHashName(prf))) {
                log.LogError("Unsupported PBKDF2 pseudo-random function.");
                log.LogDataSb("prfOid", prf);
                return false;
            }
        }
    }
    // The count comes from the message, so it is checked before any derivation work is spent on
    // it.
    if (!Pkcs12Kdf::checkIterations(iterations, log))
        return false;

    int cipherId = 0, keyBits = 0, rc2Bits = 0;
    Asn1 *ivNode = nullptr;
    if (encOid.equals("2.16.840.1.101.3.4.1.2") || encOid.equals("2.16.840.1.101.3.4.1.22") ||
        encOid.equals("2.16.840.1.101.3.4.1.42")) {
        cipherId = 2;
        keyBits = encOid.equals("2.16.840.1.101.3.4.1.2") ? 128 : encOid.equals("2.16.840.1.101.3.4.1.22") ? 192 : 256;
        ivNode = pkcsPart(scheme, 1, 4);
    } else if (encOid.equals("1.2.840.113549.3.7")) {
        cipherId = 7;
        // Triple DES takes 24 key bytes with their parity bits, so 192 bits are derived here
        // although the cipher is later run as 168.
        keyBits = 192;
        ivNode = pkcsPart(scheme, 1, 4);
    } else if (encOid.equals("1.3.14.3.2.7")) {
        cipherId = 7;
        keyBits = 64;
        ivNode = pkcsPart(scheme, 1, 4);
    } else if (encOid.equals("1.2.840.113549.3.2")) {
        cipherId = 8;
        Asn1 *rp = pkcsPart(scheme, 1, 16);
        // RC2 parameters are either { version, IV } or the IV alone. Without a version the value
        // 32 stands, which rc2BitsFromVersion turns into 32 effective bits.
        long version = 32;
        if (rp && rp->numAsnParts() == 2) {
            if (!pkcsSmallInt(rp->getAsnPart(0), version)) {
                log.LogError("Malformed RC2 parameters.");
                return false;
            }
            ivNode = pkcsPart(rp, 1, 4);
        } else {
            ivNode = pkcsPart(rp, 0, 4);
        }
        // The effective bits come from the version and the key's length from PBKDF2's key length.
        // Version 58 with a key length of 16 gives 128 for both; a missing key length is taken as
        // 16 bytes.
        rc2Bits = Pkcs8::rc2BitsFromVersion(version);
        keyBits = keyLen > 0 ? (int)keyLen * 8 : 128;
    } else {
        log.LogError("Unsupported PBES2 encryption algorithm.");
        log.LogDataSb("encryptionOid", encOid);
        return false;
    }
    DataBuffer iv;
    // In CBC mode the IV is exactly one block: 16 bytes for AES, 8 for the other ciphers here.
    if (!ivNode || !ivNode->getAsnContent(iv) || iv.getSize() != (cipherId == 2 ? 16u : 8u)) {
        log.LogError("Invalid PBES2 IV.");
        return false;
    }
    // A stated key length must agree with a cipher whose OID fixes it: 16 bytes beside AES-256 is
    // 128 against 256 bits and is refused. RC2 is exempt because its keyBits was computed from
    // keyLen.
    if (keyLen > 0 && cipherId != 8 && keyLen * 8 != keyBits) {
        log.LogError("PBKDF2 key length does not match the cipher.");
        return false;
    }
    DataBuffer key;
    key.setSecure(true);
    if (!Pkcs5::Pbkdf2(password, hashName, salt, (int)iterations, keyBits / 8, key, log))
        return false;
    // DES keys are derived with their parity bits but the cipher is told the size without them: 64
    // becomes 56 and 192 becomes 168. The key buffer keeps all 8 or 24 bytes.
    int runBits = (cipherId == 7) ? (keyBits == 64 ? 56 : 168) : keyBits;
    return runCipher(false, cipherId, runBits, rc2Bits, key, iv, enc, out, log);
}

// The OID fixes both hash and cipher: 1.5.1 is MD2 with DES, 1.5.3 MD5 with DES, 1.5.4 MD2 with
// RC2, 1.5.6 MD5 with RC2, 1.5.10 SHA-1 with DES and 1.5.11 SHA-1 with RC2. SHA-1 is the final
// else, so the caller must let only these six through.
bool decryptPbes1(const StringBuffer &oid, Asn1 *params, const DataBuffer &enc, const char *password,
                  DataBuffer &out, LogBase &log)
{
    const char *hash = nullptr;
    int cipherId = 7;
    if (oid.equals("1.2.840.113549.1.5.1") || oid.equals("1.2.840.113549.1.5.4"))
        hash = "md2";
    else if (oid.equals("1.2.840.113549.1.5.3") || oid.equals("1.2.840.113549.1.5.6"))
        hash = "md5";
    else
        hash = "sha1";
    if (oid.equals("1.2.840.113549.1.5.4") || oid.equals("1.2.840.113549.1.5.6") ||
        oid.equals("1.2.840.113549.1.5.11"))
        cipherId = 8;
    Asn1 *saltNode = pkcsPart(params, 0, 4);
    long iterations = 0;
    DataBuffer salt;
    // PBES1 defines the salt as exactly eight bytes, so another length means malformed parameters.
    if (!saltNode || !pkcsSmallInt(params->getAsnPart(1), iterations) || !saltNode->getAsnContent(salt) ||
        salt.getSize() != 8) {
        log.LogError("Malformed PBES1 parameters.");
        return false;
    }
    if (!Pkcs12Kdf::checkIterations(iterations, log))
        return false;
    // No IV is passed because PBES1 does not store one: it is derived from the password together
    // with the key.
    return Pkcs5::Pbes1Decrypt(password, hash, cipherId, 64, salt, (int)iterations, enc, out, log);
}

// The PKCS#12 PBE schemes by the last arc of their OID (1..6): key bytes, cipher, key bits
// (RC2: also the effective bits). False for another arc.
bool pkcs12PbeScheme(int scheme, unsigned &keyBytes, int &cipherId, int &bits)
{
    switch (scheme) {
    case 1: keyBytes = 16; cipherId = 9; bits = 128; return true;
    case 2: keyBytes = 5; cipherId = 9; bits = 40; return true;
    case 3: keyBytes = 24; cipherId = 7; bits = 168; return true;
    // Two-key triple DES: 16 bytes are derived, but the cipher runs with 168 bits, so
    // pkcs12PbeKeyIv has to extend the key to 24 bytes.
    case 4: keyBytes = 16; cipherId = 7; bits = 168; return true;
    case 5: keyBytes = 16; cipherId = 8; bits = 128; return true;
    case 6: keyBytes = 5; cipherId = 8; bits = 40; return true;
    default: return false;
    }
}

// Key and IV of a PKCS#12 PBE scheme from the BMP password, salt and count.
bool pkcs12PbeKeyIv(int scheme, const DataBuffer &bmp, const DataBuffer &salt, int iterations, DataBuffer &key,
                    DataBuffer &iv, LogBase &log)
{
    unsigned keyBytes = 0;
    int cipherId = 0, bits = 0;
    if (!pkcs12PbeScheme(scheme, keyBytes, cipherId, bits)) {
        log.LogError("Unsupported PKCS#12 PBE algorithm.");
        return false;
    }
    // The fourth argument is the purpose of the PKCS#12 derivation: 1 for the key here, 2 for the
    // IV below. It keeps the two outputs different although password, salt and count are the same.
    if (!Pkcs12Kdf::deriveKey(bmp, salt, iterations, 1, 1, keyBytes, key, log))
        return false;
    if (scheme == 4)
        key.appendRange(key, 0, 8);  // two-key triple DES: K1 K2 K1
    iv.clear();
    return cipherId == 9 || Pkcs12Kdf::deriveKey(bmp, salt, iterations, 2, 1, 8, iv, log);
}

// nullPassword: the absent password of RFC 7292 (no BMP bytes at all), which some writers
// use for an empty one, instead of the BMPString of "" (a lone 00 00).
bool decryptPkcs12Pbe(const StringBuffer &oid, Asn1 *params, const DataBuffer &enc, const char *password,
                      bool nullPassword, DataBuffer &out, LogBase &log)
{
    // The fixed prefix is 22 characters long, so with a total of 23 the last arc is one digit at
    // index 22: ...12.1.3 gives 3. Any other length gives 0, which pkcs12PbeScheme refuses.
    int scheme = oid.getSize() == 23 ? oid.getString()[22] - '0' : 0;  // the last arc, 1..6
    Asn1 *saltNode = pkcsPart(params, 0, 4);
    long iterations = 0;
    DataBuffer salt;
    if (!saltNode || !pkcsSmallInt(params->getAsnPart(1), iterations) || !saltNode->getAsnContent(salt) ||
        salt.getSize() == 0) {
        log.LogError("Malformed PKCS#12 PBE parameters.");
        return false;
    }
    if (!Pkcs12Kdf::checkIterations(iterations, log))
        return false;
    DataBuffer bmp;
    if (!Pkcs12Kdf::passwordToBmp(password, bmp))
        return false;
    // Emptied after the conversion, so that key and IV are derived from no password bytes at all,
    // not even the terminating 00 00.
    if (nullPassword)
        bmp.secureClear();
    unsigned keyBytes = 0;
    int cipherId = 0, bits = 0;
    DataBuffer key, iv;
    if (!pkcs12PbeKeyIv(scheme, bmp, salt, (int)iterations, key, iv, log))
        return false;
    // Asked again for cipherId and bits, which pkcs12PbeKeyIv keeps to itself. The scheme was
    // accepted there a moment ago, so the result needs no test.
    pkcs12PbeScheme(scheme, keyBytes, cipherId, bits);
    return runCipher(false, cipherId, bits, bits, key, iv, enc, out, log);
}

// The plaintext must be one PrivateKeyInfo (or OneAsymmetricKey): a SEQUENCE whose first
// element is the INTEGER version; what follows its DER is padding garbage and is refused.
bool isPrivateKeyInfo(const DataBuffer &der, LogBase &log)
{
    // Garbage from a wrong password is expected here, so the decoder's own messages go to a null
    // log and one clear error is written instead.
    LogNull quiet;
    unsigned consumed = 0;
    Asn1 *r = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, quiet);
    Asn1Releaser hold(r);
    // A good decryption is not proof of the right password: random data ends in valid padding
    // about once in 256 times, and RC4 has no padding at all. The structure and the exact length
    // are therefore checked too.
    bool ok = r && r->isSequence() && consumed == der.getSize() && pkcsPart(r, 0, 2) && pkcsPart(r, 1, 16) &&
              pkcsPart(r, 2, 4);
    if (!ok)
        log.LogError("Decrypted data is not a PrivateKeyInfo (wrong password?)");
    return ok;
}

} // namespace

// Looks at the shape only and decrypts nothing. A plain PrivateKeyInfo starts with an INTEGER, so
// it matches neither of the two forms.
bool Pkcs8::isEncrypted(Asn1 &root, LogBase &log)
{
    (void)log;
    if (!root.isSequence() || root.getTagClass() != 0)
        return false;
    int n = root.numAsnParts();
    // The usual form: the AlgorithmIdentifier SEQUENCE, then the ciphertext as an OCTET STRING.
    if (n == 2 || n == 3) {
        if (pkcsPart(&root, 0, 16) && pkcsPart(&root, 1, 4))
            return true;
    }
    if (n == 3) {
        StringBuffer oid;
        Asn1 *o = pkcsPart(&root, 0, 6);
        if (o && o->GetOid(oid) && oid.equals(kOidData) && pkcsPart(&root, 1, 16) && pkcsPart(&root, 2, 4))
            return true;
    }
    return false;
}

bool Pkcs8::decryptWithAlgId(Asn1 &algId, const DataBuffer &encrypted, XString &password, DataBuffer &out,
                             LogBase &log)
{
    return decryptWithAlgId2(algId, encrypted, password, false, out, log);
}

// Picks the scheme by the OID. nullPassword matters only to the PKCS#12 schemes, whose BMP form
// can tell an absent password from an empty one. On failure out is left empty.
bool Pkcs8::decryptWithAlgId2(Asn1 &algId, const DataBuffer &encrypted, XString &password, bool nullPassword,
                              DataBuffer &out, LogBase &log)
{
    out.secureClear();
    out.setSecure(true);
    StringBuffer oid;
    if (!oidOf(&algId, oid)) {
        log.LogError("Missing encryption algorithm OID.");
        return false;
    }
    log.LogDataSb("encryptionAlgorithm", oid);
    // May be null. Each branch below tests it before use, and the missing parameters are reported
    // once after the dispatch.
    Asn1 *params = pkcsPart(&algId, 1, 16);
    // The password's bytes in the ANSI code page, in a buffer wiped when freed.
    StringBuffer pw;
    pw.setSecureBuf(true);
    pw.append(password.getAnsi());
    bool ok = false;
    if (oid.equals(kOidPbes2))
        ok = params && decryptPbes2(params, encrypted, pw.getString(), out, log);
    else if (oid.beginsWith("1.2.840.113549.1.5.") &&
             (oid.equals("1.2.840.113549.1.5.1") || oid.equals("1.2.840.113549.1.5.3") ||
              oid.equals("1.2.840.113549.1.5.4") || oid.equals("1.2.840.113549.1.5.6") ||
              oid.equals("1.2.840.113549.1.5.10") || oid.equals("1.2.840.113549.1.5.11")))
        ok = params && decryptPbes1(oid, params, encrypted, pw.getString(), out, log);
    else if (oid.beginsWith("1.2.840.113549.1.12.1.") && oid.getSize() == 23)
        ok = params && decryptPkcs12Pbe(oid, params, encrypted, pw.getString(), nullPassword, out, log);
    else
        log.LogError("Unsupported PKCS#8 encryption algorithm.");
    if (!ok && !params)
        log.LogError("Missing encryption algorithm parameters.");
    pw.secureClear();
    if (!ok)
        out.secureClear();
    return ok;
}

// failPoint names the stage that failed, so a caller can tell a file that is not encrypted from
// one that did not decrypt. A key holder passed in is cleared first and thus never keeps an older
// key after a failure.
bool Pkcs8::pkcs8_decrypt(Asn1 &root, XString &password, DataBuffer &out, _vmPublicKey *key, int &failPoint,
                          LogBase &log)
{
    LogContextExitor ctx(log, "pkcs8_decrypt");
    failPoint = kFailNone;
    out.secureClear();
    out.setSecure(true);
    if (key)
        pkcsClearKeyHolder(*key);
    if (!isEncrypted(root, log)) {
        log.LogError("Not an EncryptedPrivateKeyInfo.");
        failPoint = kFailNotEncrypted;
        return false;
    }
    // In the three-part form the OID pushes algorithm and ciphertext back by one. isEncrypted has
    // already confirmed both parts, so the child used on the next lines exists.
    int first = pkcsPart(&root, 0, 6) ? 1 : 0;
    Asn1 *alg = root.getAsnPart(first);
    DataBuffer enc;
    root.getAsnPart(first + 1)->getAsnContent(enc);
    StringBuffer oid;
    if (!oidOf(alg, oid)) {
        log.LogError("Missing encryption algorithm OID.");
        failPoint = kFailAlgorithm;
        return false;
    }
    if (!decryptWithAlgId(*alg, enc, password, out, log)) {
        failPoint = kFailDecrypt;
        return false;
    }
    if (!isPrivateKeyInfo(out, log)) {
        // The bytes did decrypt but are no key, so they are not handed to the caller.
        out.secureClear();
        failPoint = kFailNotKeyInfo;
        return false;
    }
    // At this stage out keeps the decrypted PrivateKeyInfo even if the key object cannot be loaded
    // from it; the earlier failures leave it empty.
    if (key && !pkcsLoadKeyHolder(*key, out, log)) {
        failPoint = kFailKeyHolder;
        return false;
    }
    return true;
}

bool Pkcs8::pkcs8_decryptDer(const DataBuffer &der, XString &password, DataBuffer &out, int &failPoint,
                             LogBase &log)
{
    out.secureClear();
    unsigned consumed = 0;
    Asn1 *r = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log);
    // hold keeps the tree until the return, which is needed because pkcs8_decrypt works on its
    // nodes.
    Asn1Releaser hold(r);
    if (!r) {
        failPoint = kFailNotEncrypted;
        log.LogError("Not an EncryptedPrivateKeyInfo.");
        return false;
    }
    return pkcs8_decrypt(*r, password, out, nullptr, failPoint, log);
}

// Encrypts first and builds the AlgorithmIdentifier afterwards from the same salt, IV and count.
// On success the caller owns algIdOut; on failure it is null and out is empty.
bool Pkcs8::encryptPbes2(const DataBuffer &plain, XString &password, int cipherAlg, int keyBits, const char *prfHash,
                         int iterations, Asn1 *&algIdOut, DataBuffer &out, LogBase &log)
{
    algIdOut = nullptr;
    out.clear();
    const char *encOid = "1.2.840.113549.3.7";
    // The starting values are triple DES, used for each cipherAlg other than 2 and 8: 192 bits
    // derived with parity, 168 told to the cipher.
    int cipherId = 7, runBits = 168, blockLen = 8, derivedBits = 192;
    if (cipherAlg == 2) {
        cipherId = 2;
        blockLen = 16;
        if (keyBits != 128 && keyBits != 192 && keyBits != 256) {
            log.LogError("AES key length must be 128, 192 or 256 bits.");
            log.LogDataLong("keyBits", keyBits);
            return false;
        }
        runBits = derivedBits = keyBits;
        encOid = keyBits == 128 ? "2.16.840.1.101.3.4.1.2" : keyBits == 192 ? "2.16.840.1.101.3.4.1.22"
                                                                            : "2.16.840.1.101.3.4.1.42";
    } else if (cipherAlg == 8) {
        cipherId = 8;
        if (keyBits < 40 || keyBits > 1024 || keyBits % 8) {
            log.LogError("RC2 key length must be a multiple of 8 from 40 to 1024 bits.");
            return false;
        }
        runBits = derivedBits = keyBits;
        encOid = "1.2.840.113549.3.2";
    }
    const char *prf = prfHash ? prfHash : "sha1";
    const char *prfOid = nullptr;  // none for the default HMAC-SHA-1
    if (strcmp(prf, "sha256") == 0)
        prfOid = "1.2.840.113549.2.9";
    else if (strcmp(prf, "sha384") == 0)
        prfOid = "1.2.840.113549.2.10";
    else if (strcmp(prf, "sha512") == 0)
        prfOid = "1.2.840.113549.2.11";
    else if (strcmp(prf, "sha224") == 0)
        prfOid = "1.2.840.113549.2.8";
    else if (strcmp(prf, "sha1") != 0) {
        log.LogError("Unsupported PBKDF2 pseudo-random function.");
        log.LogData("prf", prf);
        return false;
    }
    if (!Pkcs12Kdf::checkIterations(iterations, log))
        return false;
    DataBuffer salt, iv, key;
    key.setSecure(true);
    // Salt and IV are drawn anew on each call, so the same key and password encrypt differently
    // each time. The IV is one block long: 16 bytes for AES, otherwise 8.
    if (!VelmoraRand::randomBytes2(8, salt, log) || !VelmoraRand::randomBytes2((unsigned)blockLen, iv, log))
        return false;
    StringBuffer pw;
    pw.setSecureBuf(true);
    pw.append(password.getAnsi());
    bool ok = Pkcs5::Pbkdf2(pw.getString(), prf, salt, iterations, derivedBits / 8, key, log) &&
              runCipher(true, cipherId, runBits, keyBits, key, iv, plain, out, log);
    pw.secureClear();
    if (!ok) {
        log.LogError("Encryption failed.");
        out.clear();
        return false;
    }
    // AlgorithmIdentifier { pbes2, PBES2-params { keyDerivationFunc, encryptionScheme } }
    Asn1 *alg = Asn1::newSequence();
    if (!alg)
        return false;
    Asn1Releaser hold(alg);
    // Each pointer is null if the step before it failed, so the chain needs one test at the end.
    // hold drops the tree on each return before release().
    Asn1 *p2 = pkcsAddPart(*alg, Asn1::newOid(kOidPbes2)) ? pkcsAddSeq(*alg) : nullptr;
    Asn1 *kdf = p2 ? pkcsAddSeq(*p2) : nullptr;
    Asn1 *kp = kdf && pkcsAddPart(*kdf, Asn1::newOid(kOidPbkdf2)) ? pkcsAddSeq(*kdf) : nullptr;
    // The key length is written for RC2 only, whose OID does not fix it; decryptPbes2 reads it
    // back as keyLen. A 128-bit key is stored as 16.
    bool built = kp && pkcsAddPart(*kp, Asn1::newOctetString(salt.getData2(), salt.getSize())) &&
                 pkcsAddPart(*kp, Asn1::newInteger(iterations)) &&
                 (cipherId != 8 || pkcsAddPart(*kp, Asn1::newInteger(keyBits / 8)));
    // HMAC-SHA-1 is the default, and DER leaves default values out, so prfOid is null for it and
    // nothing is written.
    if (built && prfOid) {
        Asn1 *prfSeq = pkcsAddSeq(*kp);
        built = prfSeq && pkcsAddPart(*prfSeq, Asn1::newOid(prfOid)) && pkcsAddPart(*prfSeq, Asn1::newNull());
    }
    Asn1 *scheme = built ? pkcsAddSeq(*p2) : nullptr;
    built = scheme && pkcsAddPart(*scheme, Asn1::newOid(encOid));
    // RC2 needs a SEQUENCE of version and IV, while AES and triple DES take the IV alone.
    // decryptPbes2 expects the same two layouts.
    if (built && cipherId == 8) {
        Asn1 *rp = pkcsAddSeq(*scheme);
        built = rp && pkcsAddPart(*rp, Asn1::newInteger((int)Pkcs8::rc2VersionFromBits(keyBits))) &&
                pkcsAddPart(*rp, Asn1::newOctetString(iv.getData2(), iv.getSize()));
    } else if (built) {
        built = pkcsAddPart(*scheme, Asn1::newOctetString(iv.getData2(), iv.getSize()));
    }
    if (!built) {
        log.LogError("Failed to build the PBES2 parameters.");
        out.clear();
        return false;
    }
    algIdOut = hold.release();
    return true;
}

bool Pkcs8::encryptPkcs12Pbe(int scheme, const DataBuffer &plain, XString &password, int iterations,
                             unsigned saltLen, Asn1 *&algIdOut, DataBuffer &out, LogBase &log)
{
    algIdOut = nullptr;
    out.clear();
    unsigned keyBytes = 0;
    int cipherId = 0, bits = 0;
    // Of the six schemes only the block ciphers, 3 to 6, are written; the RC4 ones, 1 and 2, can
    // be decrypted but not produced.
    if (!pkcs12PbeScheme(scheme, keyBytes, cipherId, bits) || cipherId == 9) {
        log.LogError("Unsupported PKCS#12 PBE algorithm.");
        return false;
    }
    if (saltLen < 1 || saltLen > 64) {
        log.LogError("Invalid salt length.");
        return false;
    }
    DataBuffer salt, bmp, key, iv;
    StringBuffer pw;
    pw.setSecureBuf(true);
    pw.append(password.getAnsi());
    // The password takes the same route as in decryptPkcs12Pbe, ANSI bytes and then BMP, so both
    // sides derive the same key and IV. The IV is not stored, since it can be derived again.
    bool ok = VelmoraRand::randomBytes2(saltLen, salt, log) && Pkcs12Kdf::passwordToBmp(pw.getString(), bmp) &&
              pkcs12PbeKeyIv(scheme, bmp, salt, iterations, key, iv, log) &&
              runCipher(true, cipherId, bits, bits, key, iv, plain, out, log);
    pw.secureClear();
    if (!ok) {
        log.LogError("Encryption failed.");
        out.clear();
        return false;
    }
    char oid[32] = "1.2.840.113549.1.12.1.0";
    // Index 22 is the last arc, the position decryptPkcs12Pbe reads. pkcs12PbeScheme has limited
    // scheme to one digit, so scheme 3 gives ...12.1.3.
    oid[22] = (char)('0' + scheme);
    // AlgorithmIdentifier { pbeWith..., pkcs-12PbeParams { salt, iterations } }
    Asn1 *alg = Asn1::newSequence();
    if (!alg)
        return false;
    Asn1Releaser hold(alg);
    Asn1 *params = pkcsAddPart(*alg, Asn1::newOid(oid)) ? pkcsAddSeq(*alg) : nullptr;
    if (!params || !pkcsAddPart(*params, Asn1::newOctetString(salt.getData2(), salt.getSize())) ||
        !pkcsAddPart(*params, Asn1::newInteger(iterations))) {
        log.LogError("Failed to build the PBE parameters.");
        out.clear();
        return false;
    }
    algIdOut = hold.release();
    return true;
}

// Always uses HMAC-SHA-1 and 2048 iterations. ivLen has no influence on the result: another length
// than the block's is only logged, and encryptPbes2 chooses its own.
bool Pkcs8::getPkcs8Encrypted2(DataBuffer &pkcs8Der, XString &password, int cipherAlg, int keyBits, int ivLen,
                               DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "getPkcs8Encrypted2");
    out.clear();
    int blockLen = cipherAlg == 2 ? 16 : 8;
    if (ivLen != blockLen) {
        log.LogInfo("IV length replaced by the cipher's block length.");
        log.LogDataLong("ivLen", ivLen);
    }
    Asn1 *alg = nullptr;
    DataBuffer enc;
    if (!encryptPbes2(pkcs8Der, password, cipherAlg, keyBits, "sha1", 2048, alg, enc, log))
        return false;
    // EncryptedPrivateKeyInfo { AlgorithmIdentifier, OCTET STRING }
    Asn1 *top = Asn1::newSequence();
    Asn1Releaser hold(top);
    if (!top || !pkcsAddPart(*top, alg) || !pkcsAddPart(*top, Asn1::newOctetString(enc.getData2(), enc.getSize())) ||
        !top->EncodeToDer(out, false, log)) {
        // Without top nothing took over alg, so its reference is dropped here.
        if (!top && alg)
            alg->decRefCount();
        log.LogError("Failed to build the EncryptedPrivateKeyInfo.");
        out.clear();
        return false;
    }
    return true;
}

// RC2 parameters store small effective key sizes as code numbers: 160 is 40 bits, 120 is 64 and 58
// is 128. From 256 on the version is the bit count itself, and 32, assumed when the version is
// absent, gives 32.
int Pkcs8::rc2BitsFromVersion(long version)
{
    if (version == 160)
        return 40;
    if (version == 120)
        return 64;
    if (version == 58)
        return 128;
    return version >= 256 ? (int)version : 32;
}

// The reverse mapping for writing: 40 bits become 160, which rc2BitsFromVersion turns back into
// 40, and 256 stays 256 in both directions.
long Pkcs8::rc2VersionFromBits(int bits)
{
    if (bits == 40)
        return 160;
    if (bits == 64)
        return 120;
    if (bits == 128)
        return 58;
    return bits;
}

} // namespace velmora
