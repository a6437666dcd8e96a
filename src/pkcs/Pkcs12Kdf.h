// Key derivation of password-based PKCS containers:
//   - the PKCS#12 derivation (RFC 7292 appendix B.2) over the BMPString form of a password,
//     for the shrouded key bags and the PKCS#12 PBE schemes of PKCS#8;
//   - the OpenSSL derivation of traditional "DEK-Info" PEM keys (EVP_BytesToKey with MD5,
//     one iteration, the first 8 bytes of the IV as salt);
//   - the process-wide limit on iteration counts read from outside data: a PBKDF2 or
//     PKCS#12 count above it fails at once, so that a hostile file cannot hold a call for
//     minutes (default 10,000,000).
// Derived keys go into secure buffers; intermediate material is wiped. No state besides the
// limit, which is atomic.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;
class XString;

class Pkcs12Kdf {
public:
    static const unsigned kDefaultMaxIterations = 10000000;

    // Process-wide limit on iteration counts (0 restores the default).
    static void setMaxIterations(unsigned n);
    static unsigned getMaxIterations();
    // False, logging "Iteration count exceeds the limit." or "Invalid iteration count.",
    // for a count below 1 or above the limit.
    static bool checkIterations(long count, LogBase &log);

    // The BMPString form of a UTF-8 password: UTF-16 big-endian with a terminating 00 00
    // (the empty password gives 00 00). Replaces out, which is made secure.
    static bool passwordToBmp(const char *utf8, DataBuffer &out);

    // RFC 7292 B.2: n bytes of purpose id (1 key, 2 IV, 3 MAC key) from the BMP password and
    // salt with SHA-1 (hashId 1), SHA-256 (7), SHA-384 (2) or SHA-512 (3). Replaces out.
    static bool deriveKey(const DataBuffer &bmpPassword, const DataBuffer &salt, int iterations, int id, int hashId,
                          unsigned n, DataBuffer &out, LogBase &log);

    // EVP_BytesToKey(MD5, salt, password, 1 iteration): keyLen bytes of
    // D1 = MD5(password || salt), Di = MD5(D(i-1) || password || salt). The salt must have 8
    // bytes at least (only the first 8 are used; fewer fail with "No IV found in DEK-Info
    // header."). Replaces out.
    static bool opensslPasswordToKey(const char *password, const DataBuffer &salt, unsigned keyLen, DataBuffer &out,
                                     LogBase &log);
    // The traditional PEM key of a password (its ANSI form) and a DEK-Info IV: D1 || D2, 32
    // bytes, of which a cipher takes the leading bytes it needs. Log context
    // "setOpenSshPassword". The key holder's openSshPasswordToSecretKey calls this.
    static bool pemPasswordToSecretKey(XString &password, DataBuffer &key, const DataBuffer &iv, LogBase &log);

private:
    Pkcs12Kdf() {}
};

} // namespace velmora
