// Secrets in memory: vmSecureData holds secret bytes and vmSecureString a secret text, both
// only as AES-256-CBC ciphertext (SecretCipher.h). The key is not stored in the holder: the
// object that owns the secrets keeps one key buffer for all of them and passes it to every
// call. The key buffer is empty until the first store, which fills it with 32 random bytes;
// every call sets its wipe flag, and every temporary that holds plain text is a wiping buffer.
//
// Copying a holder gives an empty holder and assigning one changes nothing: a secret moves
// between holders (and keys) only through setFromSecureData.
//
// No lock: the owning object serialises access to the holders and the key buffer.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;
class StringBuffer;
class XString;

class vmSecureData : public VelmoraObject {
public:
    vmSecureData() { m_cipher.setSecure(true); }
    vmSecureData(const vmSecureData &) : VelmoraObject() { m_cipher.setSecure(true); }
    vmSecureData &operator=(const vmSecureData &) { return *this; }
    ~vmSecureData() override;

    // Stores the n bytes encrypted under key (filled with 32 random bytes when empty; on
    // failure "Failed to generate 32 random bytes." and the old secret is kept). Null p or
    // n = 0 leaves an empty secret.
    bool setSecData2(DataBuffer &key, const unsigned char *p, unsigned n, LogBase &log);
    // The bytes of plain (whose wipe flag is set), with a discarding log.
    bool setSecData(DataBuffer &key, DataBuffer &plain);
    // Clears out (wipe flag set) and decrypts into it; true with out empty when no secret is
    // held; false for an empty key or a key that does not fit.
    bool getSecData(DataBuffer &key, DataBuffer &out, LogBase &log);
    // Takes other's secret, decrypted with otherKey (its owner's) and stored under key. An
    // empty other empties this holder.
    bool setFromSecureData(DataBuffer &key, DataBuffer &otherKey, vmSecureData &other);

    bool isEmpty() const { return m_cipher.getSize() == 0; }
    unsigned encryptedSize() const { return m_cipher.getSize(); }
    void secureClear() { m_cipher.secureClear(); }
    // The ciphertext itself (for tests and diagnostics).
    const DataBuffer &ciphertext() const { return m_cipher; }

private:
    DataBuffer m_cipher;
};

class vmSecureString : public VelmoraObject {
public:
    vmSecureString() {}
    vmSecureString(const vmSecureString &) : VelmoraObject() {}
    vmSecureString &operator=(const vmSecureString &) { return *this; }
    ~vmSecureString() override {}

    // The bytes of s up to its NUL (none for null).
    bool setSecString(DataBuffer &key, const char *s, LogBase &log);
    // Clears out and appends the text; as getSecData otherwise.
    bool getSecString(DataBuffer &key, StringBuffer &out, LogBase &log);
    // Puts out into its wiping mode, wipes it and appends the text as UTF-8.
    bool getSecStringX(DataBuffer &key, XString &out, LogBase &log);
    // The bytes into out (both wipe flags set); out is left alone when no secret is held.
    bool getSecBytesUtf8(DataBuffer &key, DataBuffer &out, LogBase &log);

    bool isEmpty() const { return m_data.isEmpty(); }
    unsigned encryptedSize() const { return m_data.encryptedSize(); }
    void secureClear() { m_data.secureClear(); }
    const vmSecureData &secureData() const { return m_data; }

private:
    vmSecureData m_data;
};

} // namespace velmora
