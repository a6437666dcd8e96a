// _vmCryptArc4: ARC4 (the RC4 keystream) as a stream cipher of the framework (SymCipher.h),
// cipher identifier 9. Name "arc4", block size 1, chunk size 1.
//
// Keying (_initCrypt): L = m_keyLength / 8 key bytes, raised to 1 when 0 and cut to 256, and
// never more than the key buffer holds (a key shorter than L is repeated cyclically over its
// own bytes, so nothing past the key is read); the key schedule runs into the context
// (m_arc4). With m_arc4Drop1536 the first 1536 keystream bytes are discarded (the
// "arcfour128"/"arcfour256" rule of RFC 4345). The indexes persist in the context, so chunked
// calls continue the keystream. Without a context: "ARC4 needs context for initialization.".
//
// ARC4 is kept for the protocols and files that still use it; it is not a secure cipher.
#pragma once

#include "crypto/SymCipher.h"

namespace velmora {

class _vmCryptArc4 : public _vmCrypt {
public:
    _vmCryptArc4();
    ~_vmCryptArc4() override {}
    static _vmCryptArc4 *createNewObject();

    bool _initCrypt(bool encrypt, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log) override;
    // Appends n bytes of in XOR keystream. n 0: true; null input: false.
    bool streamEncrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                       LogBase &log) override;
    bool streamDecrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                       LogBase &log) override;

    // Key schedule over the first n bytes of key (n limited as in _initCrypt).
    static void arc4_PrepareKey(_vmCryptContext &ctx, DataBuffer &key, unsigned int n);
    // Key schedule over keyLen raw bytes (1 to 256; a null key or length 0 keys nothing).
    static void keySchedule(_vmCryptContext &ctx, const unsigned char *key, int keyLen);
    // Discards the next 1536 keystream bytes.
    static bool stir1536(_vmCryptContext &ctx);
    // XORs n bytes in place with the keystream.
    static void arc4_cipher(_vmCryptContext &ctx, unsigned char *buf, int n);
};

} // namespace velmora
