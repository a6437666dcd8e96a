// _vmPublicKey: OpenSSH's private key file (openssh-key-v1), unencrypted or encrypted under a
// key and IV from bcrypt_pbkdf, with the ciphers ssh-keygen writes; and the DigestInfo of a
// PKCS#1 v1.5 signature.
//
// File layout: "openssh-key-v1\0", string ciphername, string kdfname, string kdfoptions
// (string salt, uint32 rounds), uint32 number of keys, the public-key blobs, then string
// private section and, for the AEAD ciphers, their 16-byte tag after it. The private section
// holds two equal 32-bit check values, the private-key entry, its comment, and the padding
// 1, 2, 3, ... up to the cipher's block size.
#include <memory>
#include <string.h>

#include "asn1/Asn1.h"
#include "crypto/Bcrypt.h"
#include "crypto/ChaCha20.h"
#include "crypto/ChaChaCore.h"
#include "crypto/CryptSettings.h"
#include "crypto/Poly1305.h"
#include "crypto/Random.h"
#include "crypto/SymCipher.h"
#include "encoding/ContentCoding.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/PublicKey.h"
#include "pubkey/SshMessage.h"

namespace velmora {

namespace {

enum CipherKind { kPlain, kAesCbc, kAesCtr, kAesGcm, kChaChaPoly, kDes3Cbc };

struct OpenSshCipher {
    const char *name;
    unsigned keyLen;
    unsigned ivLen;
    unsigned blockSize;
    unsigned tagLen;
    CipherKind kind;
    bool writable;
};

// The lengths are OpenSSH's: bcrypt_pbkdf output depends on its total length, so they must
// match exactly for files to be exchanged.
const OpenSshCipher kCiphers[] = {
    {"none", 0, 0, 8, 0, kPlain, true},
    {"3des-cbc", 24, 8, 8, 0, kDes3Cbc, true},
    {"aes128-cbc", 16, 16, 16, 0, kAesCbc, true},
    {"aes192-cbc", 24, 16, 16, 0, kAesCbc, true},
    {"aes256-cbc", 32, 16, 16, 0, kAesCbc, true},
    {"aes128-ctr", 16, 16, 16, 0, kAesCtr, true},
    {"aes192-ctr", 24, 16, 16, 0, kAesCtr, true},
    {"aes256-ctr", 32, 16, 16, 0, kAesCtr, true},
    {"aes128-gcm@openssh.com", 16, 12, 16, 16, kAesGcm, false},
    {"aes256-gcm@openssh.com", 32, 12, 16, 16, kAesGcm, false},
    {"chacha20-poly1305@openssh.com", 64, 0, 8, 16, kChaChaPoly, true},
};

const char kKeyFileMagic[] = "openssh-key-v1";  // 14 bytes and the NUL
const unsigned kWriteRounds = 16;
// Far above what ssh-keygen uses (16; -a raises it); each round costs about a millisecond.
const unsigned kMaxRounds = 10000;

const OpenSshCipher *findCipher(const char *name)
{
    for (const OpenSshCipher &c : kCiphers)
        if (strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// chacha20-poly1305@openssh.com with sequence number 0 and no length header: the second 32
// key bytes would key the length, which a key file does not have; the first key the Poly1305
// key (block 0) and the text (from block 1). The tag covers the ciphertext.
bool chachaPolyCrypt(bool encrypt, const unsigned char *key, const DataBuffer &in, DataBuffer &out,
                     DataBuffer &tag)
{
    uint32_t state[16];
    _vmCryptChaCha::chacha_keysetup(state, key, 32);
    state[12] = state[13] = state[14] = state[15] = 0;
    unsigned char block0[64];
    chachacore::keystreamBlock(state, block0);
    _vmPoly1305 poly;
    unsigned char mac[16];
    const unsigned n = in.getSize();
    bool ok = true;
    {
        DataBuffer work;
        work.m_secure = true;
        ok = work.append(in.getData2(), n) && work.appendCharN(0, 64 - n % 64);
        if (ok && !encrypt) {
            poly.poly1305_init(block0);
            poly.poly1305_update(in.getData2(), n);
            poly.poly1305_final(mac);
            ok = tag.getSize() == 16 && constantTimeEqual(mac, tag.getData2(), 16);
        }
        if (ok) {
            unsigned char *w = work.getData2();
            chachacore::xorBlocks(state, w, w, work.getSize() / 64);
            ok = out.append(w, n);
        }
        if (ok && encrypt) {
            poly.poly1305_init(block0);
            poly.poly1305_update(out.getData2(), out.getSize());
            poly.poly1305_final(mac);
            tag.clear();
            ok = tag.append(mac, 16);
        }
    }
    memset(block0, 0, sizeof(block0));
    memset(state, 0, sizeof(state));
    return ok;
}

// Encrypts or decrypts the private section with keyIv (key bytes, then IV bytes). For the AEAD
// ciphers, tag receives (encryption) or holds (decryption) the 16-byte tag.
bool sectionCrypt(bool encrypt, const OpenSshCipher &c, const DataBuffer &keyIv, const DataBuffer &in, DataBuffer &out,
                  DataBuffer &tag, LogBase &log)
{
    out.clear();
    out.m_secure = true;
    if (in.getSize() % c.blockSize != 0) {
        log.LogError("The private section is not a whole number of cipher blocks.");
        return false;
    }
    if (c.kind == kChaChaPoly) {
        if (chachaPolyCrypt(encrypt, keyIv.getData2(), in, out, tag)) return true;
        log.LogError(encrypt ? "ChaCha20-Poly1305 encryption failed." : "The ChaCha20-Poly1305 tag does not match.");
        out.secureClear();
        return false;
    }
    DataBuffer key, iv;
    key.m_secure = true;
    key.append(keyIv.getData2(), c.keyLen);
    iv.append(keyIv.getData2() + c.keyLen, c.ivLen);
    if (c.kind == kAesGcm) {
        DataBuffer aad;
        return encrypt ? _vmCrypt::aesGcmEncrypt(key, iv, aad, const_cast<DataBuffer &>(in), out, tag, log)
                       : _vmCrypt::aesGcmDecrypt(key, iv, aad, const_cast<DataBuffer &>(in), tag, out, log);
    }
    std::unique_ptr<_vmCrypt> crypt(_vmCrypt::createNewCrypt(c.kind == kDes3Cbc ? 7 : 2));
    if (!crypt) return false;
    _vmSymSettings s;
    s.m_cipherMode = c.kind == kAesCtr ? 3 : 0;
    s.m_paddingScheme = 3;  // whole blocks: nothing is added or removed
    s.m_keyLength = c.kind == kDes3Cbc ? 168 : (int)(8 * c.keyLen);
    s.m_secretKey.setSecure(true);
    s.m_secretKey.append(key);
    s.setIV(iv);
    return encrypt ? crypt->encryptAll(s, in, out, log) : crypt->decryptAll(s, in, out, log);
}

bool deriveKeyIv(XString &password, const DataBuffer &salt, unsigned rounds, const OpenSshCipher &c,
                 DataBuffer &keyIv, LogBase &log)
{
    keyIv.m_secure = true;
    _vmBcrypt bc;
    const char *pw = password.getUtf8();
    if (!bc.bcryptPbkdf(pw, (unsigned)strlen(pw), salt.getData2(), salt.getSize(), rounds, c.keyLen + c.ivLen, keyIv,
                        log)) {
        log.LogError("bcryptPbkdf failed.");
        return false;
    }
    log.LogDataLong("symKeyIvSize", (long)keyIv.getSize());
    if (keyIv.getSize() != c.keyLen + c.ivLen) {
        log.LogError("Bcrypt produced wrong number of bytes.");
        return false;
    }
    return true;
}

} // namespace

bool _vmPublicKey::getKeyIvLens(const StringBuffer &name, unsigned &keyLen, unsigned &ivLen, LogBase &log)
{
    const OpenSshCipher *c = findCipher(name.getString());
    if (!c || c->kind == kPlain) {
        log.LogError("Unrecognized openssh cipher name");
        log.LogDataSb("cipherName", name);
        return false;
    }
    keyLen = c->keyLen;
    ivLen = c->ivLen;
    return true;
}

bool _vmPublicKey::toOpenSshKeyV1(DataBuffer &out, StringBuffer &cipherName, XString &password, LogBase &log)
{
    LogContextExitor ctx(log, "toOpenSshKeyV1");
    if (!isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    out.append((const unsigned char *)kKeyFileMagic, 15u);
    cipherName.toLowerCase();
    cipherName.trim2();
    const OpenSshCipher *c = findCipher(cipherName.getString());
    if (!c || !c->writable) {
        cipherName.setString("aes256-ctr");
        c = findCipher("aes256-ctr");
    }
    SshMessage::pack_string(c->name, out);
    log.LogDataSb("cipherName", cipherName);
    DataBuffer salt;
    if (c->kind == kPlain) {
        SshMessage::pack_string("none", out);
        SshMessage::pack_string("", out);
    } else {
        if (password.getSizeUtf8() == 0) {
            log.LogError("An encrypted key needs a non-empty password.");
            return false;
        }
        if (!VelmoraRand::randomBytes2(16, salt, log)) {
            log.LogError("Failed to generate random bytes");
            return false;
        }
        DataBuffer opts;
        SshMessage::pack_db(salt, opts);
        SshMessage::pack_uint32(kWriteRounds, opts);
        SshMessage::pack_string("bcrypt", out);
        log.LogData("kdfName", "bcrypt");
        SshMessage::pack_db(opts, out);
    }
    SshMessage::pack_uint32(1, out);
    DataBuffer pubBlob;
    if (!SshMessage::keyToPuttyPublicKeyBlob(*this, pubBlob, log)) {
        log.LogError("Failed to write public key blob.");
        return false;
    }
    SshMessage::pack_db(pubBlob, out);

    DataBuffer section;
    section.m_secure = true;
    unsigned check = 0;
    if (!VelmoraRand::randomUnsignedLong2(check)) {
        log.LogError("Failed to generate random bytes");
        return false;
    }
    SshMessage::pack_uint32(check, section);
    SshMessage::pack_uint32(check, section);
    if (!SshMessage::openSshKeyToPrivateKeyBlob(*this, section, log)) {
        log.LogError("Failed to write private key blob.");
        return false;
    }
    // The comment, then 1, 2, 3, ... up to the block size, as OpenSSH requires.
    SshMessage::pack_string(m_keyComment.getString(), section);
    for (unsigned char pad = 1; section.getSize() % c->blockSize != 0; ++pad) section.appendChar(pad);
    if (c->kind == kPlain) return SshMessage::pack_db(section, out);

    DataBuffer keyIv, enc, tag;
    if (!deriveKeyIv(password, salt, kWriteRounds, *c, keyIv, log)) return false;
    if (!sectionCrypt(true, *c, keyIv, section, enc, tag, log)) {
        log.LogError("Failed to encrypt the private key.");
        return false;
    }
    return SshMessage::pack_db(enc, out) && out.append(tag);
}

bool _vmPublicKey::toOpenSshPrivateKeyPem(StringBuffer &out, StringBuffer &cipherName, XString &password,
                                          LogBase &log)
{
    DataBuffer bytes;
    if (!toOpenSshKeyV1(bytes, cipherName, password, log)) return false;
    StringBuffer b64;
    b64.setSecureBuf(true);
    if (!ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), b64)) return false;
    out.append("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    for (unsigned i = 0; i < b64.getSize(); i += 70) {
        out.appendN(b64.getString() + i, b64.getSize() - i < 70 ? b64.getSize() - i : 70);
        out.appendChar('\n');
    }
    out.append("-----END OPENSSH PRIVATE KEY-----\n");
    b64.secureClear();
    return true;
}

bool _vmPublicKey::loadOpenSshKeyV1(DataBuffer &data, XString &password, LogBase &log)
{
    LogContextExitor ctx(log, "loadOpenSshKeyV1");
    clearPublicKey();
    if (data.getSize() <= 15 || memcmp(data.getData2(), kKeyFileMagic, 14) != 0) {
        log.LogError("Key must begin with 'openssh-key-v1'");
        return false;
    }
    unsigned pos = 15;
    StringBuffer cipherName, kdfName;
    DataBuffer kdfOptions;
    unsigned numKeys = 0;
    if (!SshMessage::parseString(data, pos, cipherName)) {
        log.LogError("no cipher name");
        return false;
    }
    log.LogDataSb("cipherName", cipherName);
    if (!SshMessage::parseString(data, pos, kdfName)) {
        log.LogError("no kdf name");
        return false;
    }
    log.LogDataSb("kdfName", kdfName);
    if (!SshMessage::parseBinaryString(data, pos, kdfOptions, log)) {
        log.LogError("no kdf options");
        return false;
    }
    if (!SshMessage::parseUint32(data, pos, numKeys)) {
        log.LogError("no num keys");
        return false;
    }
    log.LogDataLong("numKeys", (long)numKeys);
    if (numKeys == 0) {
        log.LogError("The file holds no key.");
        return false;
    }
    DataBuffer firstPub, scratch;
    for (unsigned i = 0; i < numKeys; ++i) {
        if (!SshMessage::parseBinaryString(data, pos, i == 0 ? firstPub : scratch, log)) {
            log.LogError("error parsing public key");
            return false;
        }
    }
    log.LogDataLong("szPubKey", (long)firstPub.getSize());
    DataBuffer encrypted;
    encrypted.m_secure = true;
    if (!SshMessage::parseBinaryString(data, pos, encrypted, log)) {
        log.LogError("error parsing encrypted private keys");
        return false;
    }
    log.LogDataLong("szEncryptedPrivKeys", (long)encrypted.getSize());

    const OpenSshCipher *c = findCipher(cipherName.getString());
    if (!c) {
        log.LogError("Unrecognized openssh cipher name");
        return false;
    }
    DataBuffer salt;
    unsigned rounds = 0;
    if (kdfName.equals("bcrypt")) {
        unsigned op = 0;
        if (!SshMessage::parseBinaryString(kdfOptions, op, salt, log)) {
            log.LogError("error parsing bcrypt salt");
            return false;
        }
        log.LogDataLong("bcryptSaltLen", (long)salt.getSize());
        if (!SshMessage::parseUint32(kdfOptions, op, rounds)) {
            log.LogError("error parsing bcrypt rounds");
            return false;
        }
        log.LogDataLong("bcryptRounds", (long)rounds);
        if (rounds == 0 || rounds > kMaxRounds) {
            log.LogError("bcrypt rounds out of range.");
            return false;
        }
    } else if (!kdfName.equals("none")) {
        log.LogError("Unknown kdf name.");
        return false;
    }
    if ((c->kind == kPlain) != kdfName.equals("none")) {
        log.LogError("The cipher and the kdf do not agree.");
        return false;
    }
    {
        unsigned pp = 0;
        StringBuffer pubType;
        DataBuffer pubBytes;
        if (!SshMessage::parseString(firstPub, pp, pubType)) {
            log.LogError("no public key type");
            return false;
        }
        log.LogDataSb("publicKeyType", pubType);
        if (!SshMessage::parseBinaryString(firstPub, pp, pubBytes, log)) {
            log.LogError("error parsing public key bytes");
            return false;
        }
        log.LogDataLong("publicKeyByteLen", (long)pubBytes.getSize());
    }

    DataBuffer plain;
    plain.m_secure = true;
    if (c->kind == kPlain) {
        plain.append(encrypted);
    } else {
        DataBuffer tag;
        if (data.getSize() - pos < c->tagLen) {
            log.LogError("The authentication tag is missing.");
            return false;
        }
        tag.append(data.getData2() + pos, c->tagLen);
        DataBuffer keyIv;
        if (!deriveKeyIv(password, salt, rounds, *c, keyIv, log)) return false;
        if (!sectionCrypt(false, *c, keyIv, encrypted, plain, tag, log)) {
            log.LogError("Failed to decrypt private keys.");
            return false;
        }
    }
    if (plain.getSize() < 8) {
        log.LogError("checkints not present.");
        log.LogDataLong("privKeysSize", (long)plain.getSize());
        return false;
    }
    const unsigned char *pk = plain.getData2();
    if (memcmp(pk, pk + 4, 4) != 0) {
        log.LogError("checkint's are not equal.");
        log.LogDataHex("checkint_1", pk, 4);
        log.LogDataHex("checkint_2", pk + 4, 4);
        log.LogDataLong("privKeysSize", (long)plain.getSize());
        return false;
    }
    unsigned kp = 8;
    if (!SshMessage::openSShPrivKeyBlobToKey(plain, kp, *this, log)) {
        log.LogError("Failed to load private key blob...");
        return false;
    }
    // The public key in the clear must be the one the private section holds.
    DataBuffer ourPub;
    if (!SshMessage::keyToPuttyPublicKeyBlob(*this, ourPub, log) || !ourPub.equals(firstPub)) {
        log.LogError("The public key does not match the private key.");
        clearPublicKey();
        return false;
    }
    // The comment and the padding 1, 2, 3, ... (files without them are accepted too).
    if (kp < plain.getSize()) {
        StringBuffer comment;
        bool ok = SshMessage::parseString(plain, kp, comment);
        for (unsigned i = 1; ok && kp < plain.getSize(); ++i, ++kp)
            ok = plain.getData2()[kp] == (unsigned char)i && i < 256;
        if (!ok) {
            log.LogError("Invalid padding in the private section.");
            clearPublicKey();
            return false;
        }
        m_keyComment.setString(comment);
    }
    return true;
}

bool _vmPublicKey::unpackCertVerifyAsn(DataBuffer &der, DataBuffer &digest, LogBase &log)
{
    LogContextExitor ctx(log, "unpackCertVerifyAsn");
    digest.clear();
    unsigned consumed = 0;
    Asn1 *root = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log);
    if (!root) {
        log.LogError("Failed to decode digest ASN.1.");
        return false;
    }
    Asn1Releaser rel(root);
    if (consumed != der.getSize()) {
        log.LogError("ASN.1 has additional data.");
        return false;
    }
    if (root->numAsnParts() != 2) return false;
    Asn1 *d = root->getAsnPart(1);
    if (!d || !d->getAsnContent(digest)) return false;
    return digest.getSize() != 0;
}

} // namespace velmora
