// PemCrypt: the traditional OpenSSL encryption of PEM private keys, announced by the header
// lines "Proc-Type: 4,ENCRYPTED" and "DEK-Info: <cipher>,<hex IV>". The key comes from the
// password by EVP_BytesToKey (MD5, one iteration, the first 8 bytes of the IV as salt;
// Pkcs12Kdf::opensslPasswordToKey). Ciphers: "DES-EDE3-CBC", "DES-EDE3-CFB", "DES-CBC",
// "AES-128-CBC", "AES-192-CBC", "AES-256-CBC" (CBC with PKCS#7 padding; CFB 64-bit without).
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;
class StringBuffer;

class PemCrypt {
public:
    // True when the header lines of a block say "Proc-Type: 4,ENCRYPTED".
    static bool isEncryptedHeader(const StringBuffer &headers);

    // Decrypts the body of a block whose header lines (LF separated) are given. Fails with
    // "Proc-Type ENCRYPTED without DEK-Info.", "Malformed DEK-Info header.", "Invalid IV in
    // DEK-Info." or "Unsupported PEM encryption algorithm"; a wrong password mostly fails
    // the padding check. Replaces out.
    static bool decryptBody(const StringBuffer &headers, const char *password, const DataBuffer &body,
                            DataBuffer &out, LogBase &log);

    // Encrypts DER under a cipher of the list above with a random IV; headersOut receives
    // the two header lines (CR LF ended). Replaces out.
    static bool encryptBody(const char *cipherName, const char *password, const DataBuffer &der,
                            StringBuffer &headersOut, DataBuffer &out, LogBase &log);

private:
    PemCrypt() {}
};

} // namespace velmora
