// CMS EnvelopedData: building and opening, with RSA key transport (PKCS#1 v1.5 or OAEP) of a
// random content key and AES, DES / triple DES or RC2 in CBC mode for the content.
//
// Building reads the source in pieces and encrypts each piece straight into the output,
// whose headers are written first (the padded length is known in advance). Opening decrypts
// the encrypted content where it lies in the loaded message.
#include <cstring>
#include <new>

#include "crypto/Random.h"
#include "crypto/SymCipher.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "pkcs/Pkcs7.h"
#include "pkcs/Pkcs7Der.h"
#include "pkcs/Pkcs7Signer.h"
#include "pkcs/Pkcs8.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "system/DataSource.h"
#include "system/MemDataSource.h"

namespace velmora {

namespace {

// Turns plain content plus recipient certificates into an encrypted message, and turns such a
// message back into plain content with a private key found in a repository. For opening,
// loadEnvelopedData must run first: it checks the outer structure and records where the recipients
// and the encrypted part lie in m_der, and unEnvelopeEncrypted parses those two ranges again and
// tries the recipients in order. For building, createPkcs7Enveloped draws one content key, has
// recipientInfo encrypt it for each certificate, and then writes headers and ciphertext. Both
// directions describe the cipher with a ContentCipher and key it through keySettings, so the two
// sides agree on mode, padding and key size.
const unsigned kPiece = 65536;

// A content-encryption algorithm: our cipher id, key and block lengths, and its OID.
struct ContentCipher {
    int cipherId;
    int keyBits;       // what the cipher object is keyed with (DES: 56 or 168)
    unsigned keyBytes; // bytes of the content key
    unsigned blockSize;
    const char *oid;
    // Effective key bits for RC2, which can differ from the length of the key itself; it stays 0
    // for AES and DES.
    unsigned rc2Effective;
};

// Fills c from a cipher id and a requested key length. AES refuses a length it does not know,
// while DES and RC2 fall back to a default instead of failing. When it returns false, c is only
// partly filled and must not be used.
bool chooseCipher(int cipherId, int keyLength, ContentCipher &c, LogBase &log)
{
    c.cipherId = cipherId;
    c.rc2Effective = 0;
    if (cipherId == 2) {
        c.blockSize = 16;
        c.keyBits = keyLength;
        c.oid = keyLength == 128 ? "2.16.840.1.101.3.4.1.2"
                                 : keyLength == 192 ? "2.16.840.1.101.3.4.1.22"
                                                    : keyLength == 256 ? "2.16.840.1.101.3.4.1.42" : nullptr;
        if (!c.oid) {
            log.LogError("AES key length must be 128, 192 or 256.");
            log.LogDataLong("keyLength", keyLength);
            return false;
        }
    } else if (cipherId == 7 || cipherId == 777) {
        c.cipherId = 7;
        c.blockSize = 8;
        // 40 asks for single DES; every other length is 192-bit triple DES.
        c.keyBits = keyLength == 40 ? 56 : 168;
        c.oid = keyLength == 40 ? "1.3.14.3.2.7" : "1.2.840.113549.3.7";
    } else if (cipherId == 8) {
        c.blockSize = 8;
        // A length that is not a multiple of 8 from 40 to 1024 becomes 128: 64 is kept, but 44
        // gives a 128-bit key.
        c.keyBits = (keyLength >= 40 && keyLength <= 1024 && keyLength % 8 == 0) ? keyLength : 128;
        c.rc2Effective = (unsigned)c.keyBits;
        c.oid = "1.2.840.113549.3.2";
    } else {
        log.LogError("Unsupported content encryption algorithm (AES, DES and RC2 are supported).");
        log.LogDataLong("cipherId", cipherId);
        return false;
    }
    // DES key bits leave out the parity bits, so dividing by 8 would give too few bytes: 56 bits
    // need 8 bytes and 168 bits need 24. For AES and RC2 the division is exact, for example 256
    // bits give 32 bytes.
    c.keyBytes = c.cipherId == 7 ? (c.keyBits == 56 ? 8u : 24u) : (unsigned)c.keyBits / 8;
    return true;
}

// Reads the content-encryption AlgorithmIdentifier: the cipher and the IV.
bool readContentAlg(const DerTlv &alg, ContentCipher &c, DataBuffer &iv, LogBase &log)
{
    StringBuffer o;
    DerTlv params;
    if (!Pkcs7Der::algOid(alg, o) || !alg.child(1, params)) {
        log.LogError("Invalid content encryption algorithm.");
        return false;
    }
    log.LogDataSb("contentEncryptionOid", o);
    // The bits column is the keyLength argument of chooseCipher, not a true key size for DES: 40
    // selects single DES there, and 192 simply means a value other than 40.
    static const struct {
        const char *oid;
        int id, bits;
    } kAlgs[] = {{"2.16.840.1.101.3.4.1.2", 2, 128}, {"2.16.840.1.101.3.4.1.22", 2, 192},
                 {"2.16.840.1.101.3.4.1.42", 2, 256}, {"1.2.840.113549.3.7", 7, 192},
                 {"1.3.14.3.2.7", 7, 40}};
    for (const auto &a : kAlgs) {
        if (!o.equals(a.oid))
            continue;
        if (!chooseCipher(a.id, a.bits, c, log))
            return false;
        // For AES and DES the parameters are just the IV as an OCTET STRING, and it must be
        // exactly one block: 16 bytes for AES, 8 for DES.
        if (!params.isUniversal(4) || params.contentLen() != c.blockSize) {
            log.LogError("Invalid IV.");
            return false;
        }
        return iv.append(params.content(), params.contentLen());
    }
    if (o.equals("1.2.840.113549.3.2")) {
        DerTlv ver, ivNode;
        unsigned v = 32;
        // RC2 parameters come either as a SEQUENCE of version and IV or as a bare IV; both forms
        // leave the IV in ivNode for the shared check below.
        if (params.isSequence() && params.child(0, ver) && ver.isUniversal(2) && params.child(1, ivNode)) {
            // Big-endian read of at most four content bytes, so v cannot overflow; the content 00
            // A0 gives 160.
            v = 0;
            for (unsigned i = 0; i < ver.contentLen() && i < 4; ++i)
                v = (v << 8) | ver.content()[i];
        } else if (params.isUniversal(4)) {
            ivNode = params;
        }
        if (!ivNode.isUniversal(4) || ivNode.contentLen() != 8) {
            log.LogError("Invalid RC2 parameters.");
            return false;
        }
        unsigned bits = (unsigned)Pkcs8::rc2BitsFromVersion((long)v);
        chooseCipher(8, (int)bits, c, log);
        // Must follow chooseCipher, which sets rc2Effective to the key length it settled on; the
        // message's own value has to win.
        c.rc2Effective = bits;
        return iv.append(ivNode.content(), ivNode.contentLen());
    }
    log.LogError("Unsupported content encryption algorithm.");
    return false;
}

// Loads s for one content key and IV. The key is appended to s, so a caller can wipe its own
// buffer afterwards.
bool keySettings(const ContentCipher &c, const DataBuffer &key, const DataBuffer &iv, _vmSymSettings &s)
{
    s.m_cipherMode = 0;
    s.m_paddingScheme = 0;
    s.setKeyLength(c.keyBits, c.cipherId);
    s.m_keyLength = c.keyBits;
    // Cleared first because append would otherwise extend a key already held in s.
    s.m_secretKey.secureClear();
    s.m_secretKey.append(key);
    s.setIV2(iv.getData2(), iv.getSize());
    if (c.cipherId == 8)
        s.m_rc2EffectiveKeyLength = c.rc2Effective;
    return true;
}

// The KeyTransRecipientInfo of one certificate.
bool recipientInfo(Certificate &cert, const DataBuffer &cek, bool usePkcs15, int oaepHash, int mgfHash, DataBuffer &out,
                   LogBase &log)
{
    LogContextExitor ctx(log, "recipientInfo");
    XString dn;
    cert.getSubjectDN(dn, log);
    log.LogDataX("recipient", dn);
    // issuer and serial are views into der, so der has to stay alive and unchanged until both are
    // copied into rid.
    DataBuffer der;
    DerTlv issuer, serial;
    if (!cert.getDEREncodedCert(der) || !Pkcs7Der::certIssuerSerial(der.getData2(), der.getSize(), issuer, serial))
        return false;
    _vmPublicKey key;
    if (!cert.getCertPublicKey(key, log) || !key.isRsa()) {
        log.LogError("The recipient's certificate has no RSA key.");
        return false;
    }
    DataBuffer alg;
    if (usePkcs15) {
        Pkcs7Der::algId(Pkcs7Der::kOidRsaEncryption, true, alg);
    } else {
        // RSAES-OAEP-params with the fields that differ from SHA-1 / MGF1-SHA-1.
        DataBuffer params, c;
        if (oaepHash != 1) {
            DataBuffer h;
            if (!Pkcs7Der::hashAlgId(oaepHash, false, h)) {
                log.LogError("Unsupported OAEP hash.");
                return false;
            }
            Pkcs7Der::wrap(0xA0, h, params);
        }
        if (mgfHash != 1) {
            DataBuffer h, mgf, mgfAlg;
            if (!Pkcs7Der::hashAlgId(mgfHash, false, h)) {
                log.LogError("Unsupported OAEP MGF hash.");
                return false;
            }
            // MGF1 takes its hash as a parameter, so the hash AlgorithmIdentifier is nested inside
            // the MGF1 one before the explicit [1] tag goes around both.
            Pkcs7Der::oid(Pkcs7Der::kOidMgf1, mgf);
            mgf.append(h);
            Pkcs7Der::wrap(0x30, mgf, mgfAlg);
            Pkcs7Der::wrap(0xA1, mgfAlg, params);
        }
        Pkcs7Der::oid(Pkcs7Der::kOidRsaOaep, c);
        Pkcs7Der::wrap(0x30, params, c);
        Pkcs7Der::wrap(0x30, c, alg);
    }
    DataBuffer encKey;
    if (!Rsa2::padAndEncrypt(cek.getData2(), cek.getSize(), nullptr, 0, oaepHash, mgfHash, usePkcs15 ? 1 : 2,
                             *key.getRsaKey_careful(), 0, true, encKey, log)) {
        log.LogError("RSA encryption of the content key failed.");
        return false;
    }
    DataBuffer ri, rid;
    // CMS uses version 0 for a recipient named by issuer and serial number, which is the form
    // written here.
    Pkcs7Der::smallInt(0, ri);
    // The issuer and serial are copied with their original encoding, not rebuilt, because
    // certMatchesSid compares the issuer Name byte for byte.
    rid.append(issuer.data(), issuer.size());
    rid.append(serial.data(), serial.size());
    Pkcs7Der::wrap(0x30, rid, ri);
    ri.append(alg);
    Pkcs7Der::wrap(0x04, encKey, ri);
    return Pkcs7Der::wrap(0x30, ri, out);
}

// Constant-time selection of the content key from a decrypted PKCS#1 v1.5 block: the
// message when the block is well formed and carries exactly keyLen bytes, else the random
// key. No branch and no log line depends on the block.
void selectV15Key(const DataBuffer &block, unsigned k, const DataBuffer &randomKey, DataBuffer &key)
{
    const unsigned keyLen = randomKey.getSize();
    unsigned char full[1024];
    unsigned n = block.getSize();
    // The block must fit the stack buffer, which holds a modulus of up to 1024 bytes, and must
    // have room for the key plus 11 bytes: the leading 0 and 2, at least 8 padding bytes and the
    // separator.
    if (k > sizeof(full) || n > k || keyLen + 11 > k) {
        key.append(randomKey);
        return;
    }
    // Right-aligns the block and restores leading zeros it may lack: with k 256 and n 255, the
    // data starts at index 1 and full[0] is 0.
    std::memset(full, 0, k - n);
    std::memcpy(full + (k - n), block.getData2(), n);
    auto eqMask = [](unsigned a, unsigned b) -> unsigned {
        unsigned x = a ^ b;
        // For x = 0 the shift gives 0, and 0 - 1 wraps to all ones; for x = 2 the top bit of 2 |
        // 0xFFFFFFFE is set, so the result is 1 - 1 = 0.
        return ((x | (0u - x)) >> 31) - 1u; // all ones when equal
    };
    unsigned good = eqMask(full[0], 0) & eqMask(full[1], 2);
    unsigned found = 0, sep = 0;
    // Runs over the whole block without stopping at the separator. Once found is all ones, ~found
    // masks out later indexes, so sep keeps the position of the first zero byte.
    for (unsigned i = 2; i < k; ++i) {
        unsigned isZero = eqMask(full[i], 0);
        sep |= isZero & ~found & i;
        found |= isZero;
    }
    good &= found;
    // With sep 9 the subtraction wraps, its top bit is 1 and good becomes 0. With sep 10 the mask
    // is all ones and good is kept; padding then fills indexes 2 to 9, which is 8 bytes.
    good &= ~(((sep - 10u) >> 31) * 0xFFFFFFFFu); // at least 8 padding bytes: sep >= 10
    // The message must fill the rest of the block exactly: with k 256 and a 32-byte key, only sep
    // 223 passes, as 256 - 223 - 1 = 32.
    good &= eqMask(k - sep - 1, keyLen);
    unsigned char m = (unsigned char)good;
    unsigned char *dst = key.getAppendPtr(keyLen);
    if (!dst)
        return;
    // The candidate key is read from the last keyLen bytes, a position that does not depend on
    // sep, and each output byte mixes both sources through the mask.
    for (unsigned i = 0; i < keyLen; ++i)
        dst[i] = (unsigned char)((full[k - keyLen + i] & m) | (randomKey.byteAt(i) & (unsigned char)~m));
    key.addToSize(keyLen);
    DataBuffer::secureZero(full, sizeof(full));
}

// Joins the encrypted content: [0] primitive, or constructed of OCTET STRING pieces.
bool encryptedContent(const DerTlv &f, DataBuffer &joined, const unsigned char *&p, unsigned &n)
{
    if (!f.constructed()) {
        p = f.content();
        n = f.contentLen();
        return true;
    }
    for (unsigned i = 0; i < f.numChildren(); ++i) {
        DerTlv piece;
        if (!f.child(i, piece) || !Pkcs7Der::octets(piece, joined))
            return false;
    }
    p = joined.getData2();
    n = joined.getSize();
    return true;
}

} // namespace

// Checks the structure and remembers positions; nothing is decrypted here. ed must be a view into
// m_der, because the stored offsets are measured from its start.
bool Pkcs7::loadEnvelopedData(const DerTlv &ed, LogBase &log)
{
    LogContextExitor ctx(log, "loadEnvelopedData");
    DerTlv version, f, ris, eci;
    if (!ed.isSequence() || !ed.child(0, version) || !version.isUniversal(2)) {
        log.LogError("Invalid EnvelopedData.");
        return false;
    }
    // The optional originatorInfo shifts what follows: the recipient SET is child 1 and the
    // content info child 2 without it, or 2 and 3 with it.
    unsigned i = 1;
    if (ed.child(i, f) && f.is(DerTlv::kContext, 0))
        ++i; // originatorInfo
    if (!ed.child(i++, ris) || !ris.isSet() || !ed.child(i, eci) || !eci.isSequence()) {
        log.LogError("Invalid EnvelopedData.");
        return false;
    }
    DerTlv ct, alg;
    if (!eci.child(0, ct) || !ct.isUniversal(6) || !eci.child(1, alg) || !alg.isSequence()) {
        log.LogError("Invalid EncryptedContentInfo.");
        return false;
    }
    const unsigned char *base = m_der.getData2();
    // Offsets, unlike pointers, stay valid if m_der's storage moves, but not if its content
    // changes. The four values take 16 bytes, the size unEnvelopeEncrypted checks for before it
    // uses them.
    uint32_t offs[4] = {(uint32_t)(ris.data() - base), ris.size(), (uint32_t)(eci.data() - base), eci.size()};
    m_recipientOffsets.clear();
    m_recipientOffsets.append(offs, sizeof(offs));
    m_encContentInfoOff = offs[2];
    m_encContentInfoLen = offs[3];
    log.LogDataLong("numRecipientInfos", ris.numChildren());
    return true;
}

// Returns the plaintext for the first recipient whose key works, along with that recipient's
// certificate in certDerOut. A problem with one recipient only moves on to the next, while a
// problem with the content algorithm or the ciphertext ends the call, since all recipients share
// them.
bool Pkcs7::unEnvelopeEncrypted(SystemCerts &repo, DataBuffer &out, DataBuffer &certDerOut, bool &useCryptoApi,
                                LogBase &log)
{
    LogContextExitor ctx(log, "unEnvelopeEncrypted");
    useCryptoApi = false;
    out.clear();
    certDerOut.clear();
    if (m_contentType != kEnvelopedData || m_recipientOffsets.getSize() != 16) {
        log.LogError("Not a PKCS7 EnvelopedData object.");
        return false;
    }
    uint32_t offs[4];
    std::memcpy(offs, m_recipientOffsets.getData2(), sizeof(offs));
    DerTlv ris, eci, alg, encField;
    ris.parse(m_der.getData2() + offs[0], offs[1]);
    eci.parse(m_der.getData2() + offs[2], offs[3]);
    eci.child(1, alg);
    // CMS makes the encrypted content optional, so loading accepts a message without it and the
    // check falls here.
    if (!eci.child(2, encField) || !encField.is(DerTlv::kContext, 0)) {
        log.LogError("The EnvelopedData carries no encrypted content.");
        return false;
    }
    ContentCipher cc;
    DataBuffer iv;
    if (!readContentAlg(alg, cc, iv, log))
        return false;
    DataBuffer joined;
    const unsigned char *encPtr = nullptr;
    unsigned encLen = 0;
    if (!encryptedContent(encField, joined, encPtr, encLen)) {
        log.LogError("Invalid encrypted content.");
        return false;
    }
    // Padding always adds at least one byte, so even empty content encrypts to one full block and
    // a length of 0 cannot be valid.
    if (encLen == 0 || encLen % cc.blockSize != 0) {
        log.LogError("The encrypted content is not a whole number of cipher blocks.");
        return false;
    }

    // Set once a recipient has a usable RSA key; it only selects the final error message, telling
    // a missing key from keys that failed.
    bool triedAny = false;
    for (unsigned r = 0; r < ris.numChildren(); ++r) {
        LogContextExitor rctx(log, "recipientInfo");
        DerTlv ri, ver, rid, kea, ek;
        // Key transport is the only recipient kind encoded as a plain SEQUENCE; the other kinds
        // carry context tags and are skipped.
        if (!ris.child(r, ri) || !ri.isSequence()) {
            log.LogInfo("Skipping a recipient that does not use key transport.");
            continue;
        }
        if (!ri.child(0, ver) || !ver.isUniversal(2) || !ri.child(1, rid) || !ri.child(2, kea) || !kea.isSequence() ||
            !ri.child(3, ek) || !ek.isUniversal(4)) {
            log.LogInfo("Skipping an invalid KeyTransRecipientInfo.");
            continue;
        }
        Pkcs7Der::logSid(rid, log);
        Certificate *cert = Pkcs7Der::findInRepository(repo, rid, log);
        if (!cert) {
            log.LogInfo("No certificate for this recipient.");
            continue;
        }
        _vmPublicKey key;
        // Uses the private key already held by the certificate object; otherwise it asks for the
        // key as DER, with that lookup's log silenced because a missing key is normal here.
        if (!cert->privateKey().isEmpty() && cert->privateKey().isPrivateKey()) {
            key.copyFromPubKey(cert->privateKey(), log);
        } else {
            DataBuffer keyDer;
            keyDer.setSecure(true);
            bool notExportable = false;
            LogNull quiet;
            if (!cert->getPrivateKeyAsDER(keyDer, notExportable, quiet) || keyDer.getSize() == 0 ||
                !key.loadAnyDer(keyDer, log)) {
                log.LogInfo("No private key for this recipient.");
                continue;
            }
        }
        if (!key.isRsa()) {
            log.LogInfo("The recipient's key is not RSA.");
            continue;
        }
        rsa_key &rsa = *key.getRsaKey_careful();
        StringBuffer keaOid;
        Pkcs7Der::algOid(kea, keaOid);
        DataBuffer cek;
        cek.setSecure(true);
        bool flag = false;
        triedAny = true;
        if (keaOid.equals(Pkcs7Der::kOidRsaOaep)) {
            int h = 1, mgf = 1;
            DataBuffer label;
            if (!Pkcs7Der::oaepParams(kea, h, mgf, label)) {
                log.LogError("Invalid RSAES-OAEP parameters.");
                continue;
            }
            log.LogDataLong("oaepHash", h);
            log.LogDataLong("oaepMgfHash", mgf);
            // The key length is checked as well, so a block that unpads correctly but does not
            // suit the content cipher is also refused.
            if (!Rsa2::decryptAndUnpad(ek.content(), ek.contentLen(), label.getData2(), label.getSize(), h, mgf, 2,
                                       false, rsa, 1, true, flag, cek, log) ||
                cek.getSize() != cc.keyBytes) {
                log.LogError("Failed to decrypt the content key.");
                continue;
            }
        } else if (keaOid.equals(Pkcs7Der::kOidRsaEncryption)) {
            // RFC 3218 section 2.3.2: a bad block yields a random key, with no other sign.
            DataBuffer randomKey, block;
            randomKey.setSecure(true);
            block.setSecure(true);
            // Drawn before the RSA step, so this work happens whatever the block turns out to
            // hold.
            VelmoraRand::randomBytes(cc.keyBytes, randomKey);
            LogNull quiet;
            // The return value and flag are ignored and the log is discarded, so good and bad
            // blocks both go on to selectV15Key.
            Rsa2::decryptAndUnpad(ek.content(), ek.contentLen(), nullptr, 0, 1, 1, 1, true, rsa, 1, true, flag, block,
                                  quiet);
            selectV15Key(block, rsa.get_ModulusByteLen(), randomKey, cek);
        } else {
            log.LogError("Unsupported key encryption algorithm.");
            log.LogDataSb("keyEncryptionOid", keaOid);
            continue;
        }
        _vmCrypt *cipher = _vmCrypt::createNewCrypt(cc.cipherId);
        if (!cipher)
            return false;
        _vmSymSettings s;
        keySettings(cc, cek, iv, s);
        cek.secureClear();
        DataBuffer in;
        // Borrows the ciphertext from the message or from joined instead of copying it, for each
        // recipient tried.
        in.borrowData(const_cast<unsigned char *>(encPtr), encLen);
        bool ok = out.ensureBuffer(encLen) && cipher->decryptAll(s, in, out, log);
        delete cipher;
        if (!ok) {
            // out is reused for the next recipient, so partial output from this key is wiped
            // first.
            out.secureClear();
            log.LogError("Failed to decrypt the content with this recipient's key.");
            continue;
        }
        cert->getDEREncodedCert(certDerOut);
        log.LogDataUint32("decryptedSize", out.getSize());
        log.LogInfo("Decrypted.");
        return true;
    }
    log.LogError(triedAny ? "No recipient's key decrypts the message." : "No private key found for any recipient.");
    return false;
}

// A negative length means unknown. One failing recipient fails the whole call, so a message is
// never produced that leaves out a requested recipient. On failure out is left empty.
bool Pkcs7::createPkcs7Enveloped(_vmDataSource &src, long long length, bool constructedContent, int cipherId,
                                 int keyLength, ExtPtrArray &recipients, int oaepHash, int mgfHash, bool usePkcs15,
                                 SystemCerts &repo, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "createPkcs7Enveloped");
    (void)repo;
    out.clear();
    log.LogDataLong("cipherId", cipherId);
    log.LogDataLong("keyLength", keyLength);
    log.LogDataBool("pkcs15", usePkcs15);
    ContentCipher cc;
    if (!chooseCipher(cipherId, keyLength, cc, log))
        return false;
    if (recipients.getSize() == 0) {
        log.LogError("No recipients for encryption.");
        return false;
    }
    if (!usePkcs15 && (oaepHash <= 0 || mgfHash <= 0)) {
        log.LogError("Invalid OAEP hash.");
        return false;
    }
    DataBuffer cek, iv;
    cek.setSecure(true);
    // One key and IV serve the whole message; recipients differ only in how that key is encrypted
    // for them.
    if (!VelmoraRand::randomBytes(cc.keyBytes, cek) || !VelmoraRand::randomBytes(cc.blockSize, iv)) {
        log.LogError("No random bytes.");
        return false;
    }
    DataBuffer riSet;
    for (int i = 0; i < recipients.getSize(); ++i) {
        CertificateHolder *h = (CertificateHolder *)recipients.elementAt(i);
        Certificate *c = h ? h->getCertPtr(log) : nullptr;
        if (!c || !recipientInfo(*c, cek, usePkcs15, oaepHash, mgfHash, riSet, log))
            return false;
    }

    // The content's length decides every header before the first byte is encrypted; a
    // source of unknown length is read into memory first.
    long long total = length;
    _vmDataSource *in = &src;
    // whole and wholeBytes are declared outside the block below because in may point to whole
    // until the encryption loop ends.
    _vmMemoryDataSource whole;
    DataBuffer wholeBytes;
    if (total < 0) {
        if (!Pkcs7Signer::digestContent(nullptr, 0, &src, nullptr, 0, nullptr, &wholeBytes, log))
            return false;
        total = wholeBytes.getSize();
        whole.initializeMemSource((const char *)wholeBytes.getData2(), wholeBytes.getSize());
        in = &whole;
    }
    // Keeps the later sums within 32 bits. At the limit, constructed content adds about 16 million
    // bytes of piece headers to 4,026,531,840, still below 4,294,967,296.
    if (total > 0xF0000000LL) {
        log.LogError("The content is too large for one EnvelopedData in memory.");
        return false;
    }
    unsigned plainLen = (unsigned)total;
    // Padding always adds 1 to blockSize bytes: with AES, 0 bytes become 16, 15 become 16 and 16
    // become 32.
    unsigned encLen = (plainLen / cc.blockSize + 1) * cc.blockSize;

    DataBuffer algParams, contentAlg;
    if (cc.cipherId == 8) {
        DataBuffer p;
        Pkcs7Der::smallInt((unsigned)Pkcs8::rc2VersionFromBits((int)cc.rc2Effective), p);
        Pkcs7Der::wrap(0x04, iv, p);
        Pkcs7Der::wrap(0x30, p, algParams);
    } else {
        Pkcs7Der::wrap(0x04, iv, algParams);
    }
    {
        DataBuffer c;
        Pkcs7Der::oid(cc.oid, c);
        c.append(algParams);
        Pkcs7Der::wrap(0x30, c, contentAlg);
    }
    // [0] IMPLICIT encryptedContent: primitive, or constructed of 1000-byte OCTET STRINGs.
    const unsigned kChunk = 1000;
    unsigned encFieldContent = encLen;
    if (constructedContent) {
        unsigned full = encLen / kChunk, rest = encLen % kChunk;
        // Each piece has its own header. For 2000 plain bytes under AES, encLen is 2016: two
        // pieces of 4 + 1000 and one of 2 + 16 make 2026.
        encFieldContent = full * (Pkcs7Der::headerLen(kChunk) + kChunk) + (rest ? Pkcs7Der::headerLen(rest) + rest : 0);
    }
    DataBuffer dataOid, eciHead;
    Pkcs7Der::oid(Pkcs7Der::kOidData, dataOid);
    unsigned encField = Pkcs7Der::headerLen(encFieldContent) + encFieldContent;
    unsigned eciLen = dataOid.getSize() + contentAlg.getSize() + encField;
    // The length covers the whole encrypted field, but eciHead ends with that field's header; the
    // ciphertext appended later completes it.
    Pkcs7Der::header(0x30, eciLen, eciHead);
    eciHead.append(dataOid);
    eciHead.append(contentAlg);
    Pkcs7Der::header(constructedContent ? 0xA0 : 0x80, encFieldContent, eciHead);

    DataBuffer head, riField, ver;
    Pkcs7Der::smallInt(0, ver);
    Pkcs7Der::wrap(0x31, riSet, riField);
    // Lengths are worked out from the inside outwards, since each outer header needs the full size
    // of what it encloses. eciHead already contains the [0] header, so only the field's content is
    // added.
    unsigned edLen = ver.getSize() + riField.getSize() + eciHead.getSize() + encFieldContent;
    DataBuffer edOid;
    Pkcs7Der::oid(Pkcs7Der::kOidEnvelopedData, edOid);
    unsigned explicitLen = Pkcs7Der::headerLen(edLen) + edLen;
    Pkcs7Der::header(0x30, edOid.getSize() + Pkcs7Der::headerLen(explicitLen) + explicitLen, head);
    head.append(edOid);
    Pkcs7Der::header(0xA0, explicitLen, head);
    Pkcs7Der::header(0x30, edLen, head);
    head.append(ver);
    head.append(riField);
    head.append(eciHead);
    // Reserves room for the whole message now, so that appending ciphertext need not regrow the
    // buffer.
    if (!out.ensureBuffer(head.getSize() + encFieldContent + 64) || !out.append(head)) {
        log.LogError("Out of memory.");
        return false;
    }

    _vmCrypt *cipher = _vmCrypt::createNewCrypt(cc.cipherId);
    if (!cipher) {
        out.clear();
        return false;
    }
    _vmSymSettings s;
    keySettings(cc, cek, iv, s);
    cek.secureClear();
    _vmCryptContext cctx;
    // The context carries the chaining state from one encryptChunk call to the next, so it gets
    // the IV once, before the loop.
    cctx.loadInitialIv((int)cipher->m_blockSize, s);
    bool ok = cipher->_initCrypt(true, s, &cctx, log);
    char *buf = new (std::nothrow) char[kPiece];
    unsigned long long readTotal = 0;
    DataBuffer cipherText;
    // Primitive ciphertext goes straight behind the headers; constructed ciphertext is collected
    // first, because it has to be cut into pieces that do not line up with the read size.
    DataBuffer *sink = constructedContent ? &cipherText : &out;
    unsigned empty = 0;
    while (ok && buf) {
        unsigned want = kPiece;
        // Never reads past the announced length, which the headers already state; further data in
        // the source stays unread.
        if (readTotal + want > plainLen)
            want = (unsigned)(plainLen - readTotal);
        unsigned got = 0;
        bool endOfData = want == 0 || in->endOfStream();
        if (!endOfData) {
            if (!in->readSourcePM(buf, want, got, nullptr, log)) {
                log.LogError("Failed to read the content.");
                ok = false;
                break;
            }
            // Counts empty reads over the whole loop without a reset, so a source that keeps
            // delivering nothing cannot hold it forever.
            if (got == 0 && ++empty >= 100000) {
                ok = false;
                break;
            }
        }
        readTotal += got;
        // The last call must be marked final so the padding is written. Empty content still makes
        // one pass, with an empty piece and final true.
        bool final = readTotal >= plainLen || (got == 0 && in->endOfStream());
        DataBuffer piece;
        piece.borrowData(buf, got);
        ok = cipher->encryptChunk(cctx, s, final, piece, *sink, log);
        if (final)
            break;
    }
    delete[] buf;
    delete cipher;
    // A source that ends early would leave headers promising more than was written, so it is an
    // error even when the encryption itself succeeded.
    if (!buf || readTotal != plainLen) {
        if (ok)
            log.LogError("The source ended before the content length.");
        ok = false;
    }
    if (ok && constructedContent) {
        for (unsigned off = 0; ok && off < cipherText.getSize(); off += kChunk) {
            unsigned n = cipherText.getSize() - off < kChunk ? cipherText.getSize() - off : kChunk;
            ok = Pkcs7Der::wrap(0x04, cipherText.getData2() + off, n, out);
        }
    }
    // Compares the real size with the one the headers were computed from; a mismatch would mean
    // invalid DER, so the output is dropped.
    if (!ok || out.getSize() != head.getSize() + encFieldContent) {
        out.clear();
        log.LogError("Failed to encrypt the content.");
        return false;
    }
    log.LogDataUint32("envelopedSize", out.getSize());
    return true;
}

} // namespace velmora
