// AES in one call: CBC, PKCS#7 padding, an all-zero IV, and a key that is either derived from
// a pass phrase (PassPhrase::str2Key: MD5 of the bytes, then MD5 of their base64; the first
// 16, 24 or 32 bytes are used) or given raw (zero-extended or cut to the key length).
//
// keyBits is rounded as AES rounds it: above 192 gives 256, 129..192 gives 192, else 128.
// Ciphertext length: the plaintext length rounded up to the next multiple of 16, plus 16 when
// it already is one. The string forms carry that ciphertext as standard base64 on one line;
// this is the format stored files rely on, so it must not change.
//
// All operations are static and stateless; every call builds and wipes its own cipher state.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;
class StringBuffer;

class EasyAes {
public:
    EasyAes() {}
    virtual ~EasyAes() {}

    // out is emptied first. n 0: true with out empty; null data with n > 0: false. A null
    // pass phrase means rawKey is the key.
    static bool encryptData(int keyBits, const char *passPhrase, DataBuffer &rawKey, const unsigned char *data,
                            unsigned int n, DataBuffer &out, LogBase &log);
    // out is emptied first. False (out empty) when the length is no multiple of 16 or the
    // padding does not check out, which is what a wrong key usually gives.
    static bool decryptData(int keyBits, const char *passPhrase, DataBuffer &rawKey, const unsigned char *data,
                            unsigned int n, DataBuffer &out, LogBase &log);

    // Replaces the text by the base64 of its encryption. Empty text: true, unchanged. Null
    // pass phrase: the text is emptied and false returned.
    static bool aesEncryptString(int keyBits, const char *passPhrase, StringBuffer &text, LogBase &log);
    // Replaces base64 text by its decryption. Empty text: true. Null pass phrase, text that is
    // not base64, or a failed decryption: the text is emptied and false returned.
    static bool aesDecryptString(int keyBits, const char *passPhrase, StringBuffer &text, LogBase &log);
};

} // namespace velmora
