// ClsSecureString: the secure string object behind VmSecureString. It holds one text,
// typically a password, only as AES-256 ciphertext under a 32-byte random key of its own
// (vmSecureString, SecureData.h); every plain copy made while working on it lives in wiping
// buffers, so the text does not rest in memory in plain form once a call returns.
//
// Options:
//   ReadOnly      the append operations refuse to change the text (LoadFile still replaces it);
//   MaintainHash  the name of a hash algorithm ("sha256", ...): while set, the object keeps
//                 the digest of the text's UTF-8 bytes current through every change
//                 (appending, loading, setting the name). A name that names no known
//                 algorithm means SHA-1; an empty name stops maintaining a digest.
//
// VerifyHash compares in constant time and no digest is ever written to the log. Access and
// the internal getters fail (false) when the text cannot be revealed. Other objects that take
// a VmSecureString read the text with getSecStringX / getSecBytesUtf8 for the moment they
// need it.
//
// Every method but get_ReadOnly / put_ReadOnly takes the object's lock; the capitalised ones
// clear the log and open a context of their name. AppendSecure and SecStrEquals read the
// other object under its own lock, taken after this object's.
#pragma once

#include <atomic>

#include "api/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/SecureData.h"
#include "foundation/XString.h"

namespace velmora {

class ClsStringBuilder;

class ClsSecureString : public ClsBase {
public:
    ClsSecureString();
    ~ClsSecureString() override;
    // A new empty object with one reference; null when memory runs out.
    static ClsSecureString *createNewCls();

    bool get_ReadOnly() const { return m_readOnly.load(std::memory_order_relaxed); }
    void put_ReadOnly(bool b) { m_readOnly.store(b, std::memory_order_relaxed); }
    void get_MaintainHash(XString &out);
    void put_MaintainHash(XString &name);

    // Each appends the argument to the text and wipes the argument (str, or the builder's
    // text, is left empty). An empty argument succeeds without change, also when ReadOnly.
    bool Append(XString &str);
    bool AppendSb(ClsStringBuilder &sb);
    bool AppendSecure(ClsSecureString &other);
    // Reveals the text into out (marked secure first); false when it cannot be revealed.
    bool Access(XString &out);
    // Both texts are equal (compared in plain form inside wiping buffers, in constant time).
    bool SecStrEquals(ClsSecureString &other);
    // hashVal, decoded by the encoding name ("hex", "base64", ...), equals the maintained
    // digest. hashVal is wiped afterwards.
    bool VerifyHash(XString &hashVal, XString &encoding);
    // out cleared, then the maintained digest encoded by the name (the encoding of no bytes
    // when no digest is maintained); false for an unknown encoding name.
    bool HashVal(XString &encoding, XString &out);
    // Replaces the text with a text file read in the named charset.
    bool LoadFile(XString &path, XString &charset);

    // Internal: reveal the text for another object's call.
    bool getSecStringX(XString &out, LogBase &log);
    bool getSecBytesUtf8(DataBuffer &out, LogBase &log);
    // The size of the ciphertext (0 for an empty text).
    unsigned encryptedSize() const { return m_content.encryptedSize(); }

private:
    bool appendX(XString &str, LogBase &log);
    // Encrypts the text as the new content and refreshes the digest.
    bool storeText(XString &text, LogBase &log);
    bool refreshDigest(const DataBuffer &utf8, LogBase &log);

    DataBuffer m_key;
    vmSecureString m_content;
    XString m_maintainHash;
    int m_hashId;
    DataBuffer m_hash;
    std::atomic<bool> m_readOnly;
};

} // namespace velmora
