// The library's own rule for turning a pass phrase into a 32-byte key:
//   key = MD5(pass-phrase bytes) || MD5(base64 of the pass-phrase bytes),
// base64 in the standard alphabet with '=' padding and no line breaks. Users that need a
// 128-bit key take the first 16 bytes (the MD5 of the pass phrase alone).
//
// This is not a password-hardening function (no salt, no iterations); it exists for the
// formats that use it. Keys from passwords for new data come from Pkcs5::Pbkdf2 (Pbkdf.h).
// Static operations only; no state.
#pragma once

namespace velmora {

class DataBuffer;
class XString;
class _vmCharset;

class PassPhrase {
public:
    virtual ~PassPhrase() {}

    // key is replaced by the 32 bytes (wiped first). False only when memory runs out (key is
    // then empty).
    static bool db2Key(const DataBuffer &passphrase, DataBuffer &key);
    // The same over the bytes of a NUL-terminated string as they are (the caller chooses the
    // encoding); null is the empty pass phrase.
    static bool str2Key(const char *passphrase, DataBuffer &key);
    // The same over the text converted to the charset. False when the conversion fails.
    static bool x2Key(XString &passphrase, _vmCharset &charset, DataBuffer &key);

private:
    PassPhrase() {}
};

} // namespace velmora
