// Password-based encryption schemes: PBES1 and PBES2 (RFC 8018, sections 6.1 and 6.2, with
// the AES key-wrap variant of PBES2) and Java's PBEWithMD5AndTripleDES, as static operations of
// Pkcs5 (declared in Pbkdf.h) over the key derivations of Pbkdf.cpp and the cipher framework.
#include <cstring>
#include <memory>

#include "crypto/Md5.h"
#include "crypto/Pbkdf.h"
#include "crypto/SymCipher.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// Runs the cipher in CBC with PKCS#7 padding over in.
bool runCbc(_vmCrypt &c, bool encrypt, _vmSymSettings &s, const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    // Set here, so each scheme that reaches this point gets the same mode and padding, whatever
    // its settings held.
    s.m_cipherMode = 0;
    s.m_paddingScheme = 0;
    return encrypt ? c.encryptAll(s, in, out, log) : c.decryptAll(s, in, out, log);
}

// Takes no IV, unlike pbes2: key and IV both come out of the one 16-byte PBKDF1 result.
bool pbes1(bool encrypt, const char *password, const char *hashName, int cipherId, DataBuffer &salt, int iterations,
           const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    // Cleared before any check, so a refused request leaves no old data in out. For the same
    // reason in must be a different object from out.
    out.clear();
    const char *invalid =
        encrypt ? "Encryption algorithm ID is invalid for PBES1 encrypt" : "Encryption algorithm ID is invalid for PBES1 decrypt";
    // PBES1 is defined for DES and RC2 only; any other cipher is refused, never replaced.
    if (cipherId != 7 && cipherId != 8) {
        log.LogError(invalid);
        log.LogError("The underlying encryption algorithm for PBES1 must be either DES or RC2.");
        log.LogDataLong("cipherId", cipherId);
        return false;
    }
    DataBuffer dk;
    dk.setSecure(true);
    // The size test guards the fixed reads below, which take bytes 0 to 7 and 8 to 15 of dk.
    if (!Pkcs5::Pbkdf1(password, hashName, salt, iterations, 16, dk, log) || dk.getSize() != 16) {
        log.LogError("PBKDF1 failed.");
        return false;
    }
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(cipherId));
    if (!c) {
        log.LogError(invalid);
        return false;
    }
    _vmSymSettings s;
    // Only DES decryption passes 56; DES encryption and RC2 pass 64. The key material is the same
    // 8 bytes in each case.
    s.m_keyLength = (cipherId == 7 && !encrypt) ? 56 : 64;
    s.m_rc2EffectiveKeyLength = 64;
    s.m_secretKey.append(dk.getData2(), 8);
    s.setIV2(dk.getData2() + 8, 8);
    return runCbc(*c, encrypt, s, in, out, log);
}

bool pbes2(bool encrypt, const char *password, const char *hashName, int cipherId, int keyBits, int rc2Bits,
           DataBuffer &salt, int iterations, DataBuffer &iv, const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    out.clear();
    const char *invalid =
        encrypt ? "Encryption algorithm ID is invalid for PBES2 encrypt" : "Encryption algorithm ID is invalid for PBES2 decrypt";
    // Checked before the division by 8 further down: the limits correspond to 1 and 512 derived
    // bytes, and a zero or negative length never reaches PBKDF2.
    if (keyBits < 8 || keyBits > 4096) {
        log.LogError("Invalid key length for PBES2.");
        log.LogDataLong("keyBits", keyBits);
        return false;
    }
    std::unique_ptr<_vmCrypt> c;
    // Id 333 selects AES key wrap, which needs no cipher object. c stays null for it, so that case
    // has to return before runCbc dereferences c.
    if (cipherId != 333) {
        // The "none" cipher would hand the plaintext out as if it were encrypted.
        if (cipherId != 5) c.reset(_vmCrypt::createNewCrypt(cipherId));
        // Catches both the refused id 5, for which c was never set, and an id for which no cipher
        // could be created.
        if (!c) {
            log.LogError(invalid);
            log.LogDataLong("cipherId", cipherId);
            return false;
        }
    }
    DataBuffer key;
    key.setSecure(true);
    if (!Pkcs5::Pbkdf2(password, hashName, salt, iterations, keyBits / 8, key, log)) {
        log.LogError("PBKDF2 failed.");
        return false;
    }
    // The derived key serves as the wrapping key here; iv and rc2Bits play no part.
    if (cipherId == 333) return encrypt ? _vmCrypt::aesKeyWrap(key, in, out, log) : _vmCrypt::aesKeyUnwrap(key, in, out, log);
    _vmSymSettings s;
    s.m_keyLength = keyBits;
    // A zero or negative value is passed on as 0, which also avoids turning a negative number into
    // a huge unsigned one.
    s.m_rc2EffectiveKeyLength = rc2Bits > 0 ? (unsigned int)rc2Bits : 0;
    s.m_secretKey.append(key);
    // The IV comes from the caller rather than from the derivation, so decryption needs the one
    // used to encrypt.
    s.setIV(iv);
    return runCbc(*c, encrypt, s, in, out, log);
}

} // namespace

bool Pkcs5::Pbes1Encrypt(const char *password, const char *hashName, int cipherId, DataBuffer &salt, int iterations,
                         const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    return pbes1(true, password, hashName, cipherId, salt, iterations, in, out, log);
}

bool Pkcs5::Pbes1Decrypt(const char *password, const char *hashName, int cipherId, int keyBits, DataBuffer &salt,
                         int iterations, const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    (void)keyBits;
    // keyBits has no influence, since pbes1 takes a fixed 8 bytes of key for either cipher.
    return pbes1(false, password, hashName, cipherId, salt, iterations, in, out, log);
}

bool Pkcs5::Pbes2Encrypt(const char *password, const char *hashName, int cipherId, int keyBits, int rc2EffectiveBits,
                         DataBuffer &salt, int iterations, DataBuffer &iv, const DataBuffer &in, DataBuffer &out,
                         LogBase &log)
{
    return pbes2(true, password, hashName, cipherId, keyBits, rc2EffectiveBits, salt, iterations, iv, in, out, log);
}

bool Pkcs5::Pbes2Decrypt(const char *password, const char *hashName, int cipherId, int keyBits, int rc2EffectiveBits,
                         DataBuffer &salt, int iterations, DataBuffer &iv, const DataBuffer &in, DataBuffer &out,
                         LogBase &log)
{
    return pbes2(false, password, hashName, cipherId, keyBits, rc2EffectiveBits, salt, iterations, iv, in, out, log);
}

// Derives 32 bytes as two independent MD5 chains, one for each 4-byte half of the salt, and uses
// them as a 24-byte triple DES key followed by an 8-byte IV. Encryption and decryption share the
// derivation and differ only in the final cipher call.
bool Pkcs5::PBEWithMD5AndTripleDES_crypt(bool encrypt, const char *password, DataBuffer &salt, int iterations,
                                         DataBuffer &in, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "PBEWithMD5AndTripleDES_decrypt");
    out.clear();
    if (salt.getSize() != 8) {
        log.LogError("Salt must be 8 bytes.");
        return false;
    }
    // With no iterations the loop below would not run, and 12 of the 16 bytes of d would be copied
    // out without ever having been set.
    if (iterations < 1) {
        log.LogError("The iteration count must be at least 1.");
        log.LogDataLong("iterations", iterations);
        return false;
    }
    // The rearrangement works on a local copy, so the caller's salt keeps its bytes.
    unsigned char s[8];
    memcpy(s, salt.getData2(), 8);
    if (memcmp(s, s + 4, 4) == 0) {
        // Java's rearrangement of a salt with equal halves (its loop meant to reverse the
        // first half, but always writes byte 2).
        const unsigned char o0 = s[0], o1 = s[1], o3 = s[3];
        // A first half of 01 02 03 04 becomes 04 01 02 04: the fourth byte stays and the old third
        // byte is lost. Data exchanged with Java depends on exactly this result.
        s[0] = o3;
        s[1] = o0;
        s[2] = o1;
    }
    // A null password counts as empty; strlen must not be given null.
    const unsigned int pwLen = password ? (unsigned int)strlen(password) : 0;
    unsigned char derived[32];
    _vmMd5 md5;
    for (int half = 0; half < 2; ++half) {
        unsigned char d[16];
        // The first pass hashes the 4 salt bytes and the password; later passes hash the previous
        // 16-byte digest and the password, hence the change of dLen to 16 at the end of the loop
        // body.
        unsigned int dLen = 4;
        memcpy(d, s + 4 * half, 4);
        for (int i = 0; i < iterations; ++i) {
            md5.initialize();
            md5.update(d, dLen);
            if (pwLen) md5.update((const unsigned char *)password, pwLen);
            md5.final(d);
            dLen = 16;
        }
        // The first chain fills bytes 0 to 15 and the second 16 to 31.
        memcpy(derived + 16 * half, d, 16);
        DataBuffer::secureZero(d, sizeof(d));
    }
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(7));
    if (!c) {
        DataBuffer::secureZero(derived, sizeof(derived));
        log.LogError("Failed to create the triple DES cipher.");
        return false;
    }
    _vmSymSettings st;
    st.m_keyLength = 192;
    // The key takes the whole first digest and the first 8 bytes of the second; the remaining 8
    // bytes are the IV.
    st.m_secretKey.append(derived, 24);
    st.setIV2(derived + 24, 8);
    // Wiped only after key and IV have been handed to the settings, and before the cipher runs, so
    // no return path leaves the bytes on the stack.
    DataBuffer::secureZero(derived, sizeof(derived));
    return runCbc(*c, encrypt, st, in, out, log);
}

} // namespace velmora
