// WinZip AES: key derivation, counter mode over whole blocks, and the truncated HMAC-SHA1.
#include "zip/WinZipAes.h"

#include <cstring>
#include <new>

#include "crypto/Pbkdf.h"
#include "crypto/Random.h"
#include "crypto/Sha1AesCtr.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "system/DataOutput.h"
#include "system/DataSource.h"

namespace velmora {

static const int kSha1HashId = 1;

// ---------------- HMAC-SHA1 ----------------

ZipAesHmac_Context::ZipAesHmac_Context() : m_keyBytes(0) { initialize(); }

ZipAesHmac_Context::~ZipAesHmac_Context() { memset(m_keyBlock, 0, sizeof(m_keyBlock)); }

void ZipAesHmac_Context::initialize()
{
    memset(m_keyBlock, 0, sizeof(m_keyBlock));
    m_sha1.initialize();
    m_keyBytes = 0;
}

void ZipAesHmac_Context::copyFrom(const ZipAesHmac_Context &other)
{
    memcpy(m_keyBlock, other.m_keyBlock, sizeof(m_keyBlock));
    m_sha1.copyFrom(other.m_sha1);
    m_keyBytes = other.m_keyBytes;
}

void ZipAes_hmac_sha1_begin(ZipAesHmac_Context &ctx) { ctx.initialize(); }

void ZipAes_hmac_sha1_key(const unsigned char *key, unsigned len, ZipAesHmac_Context &ctx)
{
    if (ctx.m_keyBytes == 0xFFFFFFFFu || !key)
        return;
    if (ctx.m_keyBytes + len > 64)
        len = 64 - ctx.m_keyBytes;
    memcpy(ctx.m_keyBlock + ctx.m_keyBytes, key, len);
    ctx.m_keyBytes += len;
}

// The first data byte ends the key: the inner hash starts with key XOR ipad.
static void hmacStartData(ZipAesHmac_Context &ctx)
{
    if (ctx.m_keyBytes == 0xFFFFFFFFu)
        return;
    unsigned char pad[64];
    for (int i = 0; i < 64; ++i)
        pad[i] = ctx.m_keyBlock[i] ^ 0x36;
    ctx.m_sha1.initialize();
    ctx.m_sha1.process(pad, 64);
    memset(pad, 0, sizeof(pad));
    ctx.m_keyBytes = 0xFFFFFFFFu;
}

void ZipAes_hmac_sha1_data(const unsigned char *data, unsigned len, ZipAesHmac_Context &ctx)
{
    hmacStartData(ctx);
    if (data && len)
        ctx.m_sha1.process(data, len);
}

unsigned ZipAes_hmac_sha1_end(unsigned char *out, unsigned outLen, ZipAesHmac_Context &ctx)
{
    hmacStartData(ctx);
    unsigned char inner[20], pad[64], digest[20];
    ctx.m_sha1.finalize(inner);
    for (int i = 0; i < 64; ++i)
        pad[i] = ctx.m_keyBlock[i] ^ 0x5c;
    _vmSha1 outer;
    outer.initialize();
    outer.process(pad, 64);
    outer.process(inner, 20);
    outer.finalize(digest);
    if (outLen > 20)
        outLen = 20;
    if (out)
        memcpy(out, digest, outLen);
    memset(pad, 0, sizeof(pad));
    memset(inner, 0, sizeof(inner));
    return outLen;
}

void ZipAes_hmac_sha1(const unsigned char *key, unsigned keyLen, const unsigned char *data, unsigned dataLen,
                      unsigned char *out, unsigned outLen)
{
    ZipAesHmac_Context ctx;
    ZipAes_hmac_sha1_key(key, keyLen, ctx);
    ZipAes_hmac_sha1_data(data, dataLen, ctx);
    ZipAes_hmac_sha1_end(out, outLen, ctx);
}

bool ZipAes_derive_key(const unsigned char *pwd, unsigned pwdLen, const unsigned char *salt, unsigned saltLen,
                       unsigned iterations, unsigned char *key, unsigned keyLen, LogBase &log, bool verbose)
{
    if (verbose) {
        LogContextExitor ctx(log, "ZipAes_derive_key");
        // Lengths only: the password and the derived bytes are secrets.
        log.LogDataUint32("pwd_len", pwdLen);
        log.LogDataUint32("salt_len", saltLen);
        log.LogDataUint32("key_len", keyLen);
    }
    static const unsigned char empty = 0;
    return Pkcs5::pbkdf2Raw(pwdLen ? pwd : &empty, pwdLen, salt, saltLen, iterations, kSha1HashId, keyLen, key);
}

// ---------------- the cipher ----------------

WinZipAes::WinZipAes() : m_pos(16), m_pwdLen(0), m_mode(1)
{
    memset(&m_key, 0, sizeof(m_key));
    memset(m_counter, 0, sizeof(m_counter));
    memset(m_keystream, 0, sizeof(m_keystream));
}

WinZipAes::~WinZipAes() { wipeState(); }

WinZipAes *WinZipAes::createNewObject() { return new (std::nothrow) WinZipAes(); }

void WinZipAes::wipeState()
{
    aescore::wipe(m_key);
    memset(m_counter, 0, sizeof(m_counter));
    memset(m_keystream, 0, sizeof(m_keystream));
    m_hmac.initialize();
}

unsigned WinZipAes::saltLenForKeyLength(int keyLength)
{
    return keyLength == 192 ? 12 : (keyLength == 256 ? 16 : 8);
}

int WinZipAes::modeForKeyLength(int keyLength) { return keyLength == 192 ? 2 : (keyLength == 256 ? 3 : 1); }

bool WinZipAes::passwordBytes(XString &password, const unsigned char *&p, unsigned &n, LogBase &log)
{
    StringBuffer &sb = password.getAnsiSb();
    p = (const unsigned char *)sb.getString();
    n = sb.getSize();
    if (n > kMaxPassword) {
        if (log.m_verboseLogging)
            log.LogError("Password too long");
        return false;
    }
    return true;
}

bool WinZipAes::fcrypt_init(int mode, const unsigned char *pwd, unsigned pwdLen, const unsigned char *salt,
                            unsigned char *verifier, LogBase &log)
{
    bool verbose = log.m_verboseLogging;
    LogContextExitor ctx(log, "fcrypt_init", verbose);
    if (mode == 128)
        mode = 1;
    else if (mode == 192)
        mode = 2;
    else if (mode == 256)
        mode = 3;
    if (mode < 1 || mode > 3) {
        if (verbose)
            log.LogError("Bad mode");
        return false;
    }
    if (pwdLen > kMaxPassword) {
        if (verbose)
            log.LogError("Password too long");
        return false;
    }
    unsigned keyLen = 8 + 8 * (unsigned)mode;   // 16, 24, 32
    unsigned saltLen = 4 + 4 * (unsigned)mode;  // 8, 12, 16
    unsigned char derived[66];
    if (!ZipAes_derive_key(pwd, pwdLen, salt, saltLen, 1000, derived, 2 * keyLen + 2, log, verbose))
        return false;
    wipeState();
    aescore::expandKey(derived, keyLen, m_key);
    ZipAes_hmac_sha1_begin(m_hmac);
    ZipAes_hmac_sha1_key(derived + keyLen, keyLen, m_hmac);
    if (verifier)
        memcpy(verifier, derived + 2 * keyLen, 2);
    memset(derived, 0, sizeof(derived));
    // The counter holds the value of the next key stream block: 1 first.
    memset(m_counter, 0, sizeof(m_counter));
    m_counter[0] = 1;
    m_pos = 16;
    m_mode = mode;
    m_pwdLen = pwdLen;
    if (verbose) {
        log.LogDataLong("mode", mode);
        log.LogDataUint32("keyLength", keyLen * 8);
    }
    return true;
}

void WinZipAes::ctrXor(unsigned char *data, unsigned n)
{
    // The rest of the current key stream block.
    while (n && m_pos < 16) {
        *data++ ^= m_keystream[m_pos++];
        --n;
    }
    // Whole blocks straight through the multi-block counter kernel, in place.
    if (n >= 16) {
        const unsigned len = n & ~15u;
        aescore::ctrLe64(m_key, m_counter, data, data, len / 16);
        data += len;
        n -= len;
    }
    // A partial block at the end: keep its key stream for the next call.
    if (n) {
        static const unsigned char zero[16] = {0};
        aescore::ctrLe64(m_key, m_counter, zero, m_keystream, 1);
        m_pos = 0;
        while (n) {
            *data++ ^= m_keystream[m_pos++];
            --n;
        }
    }
}

void WinZipAes::fcrypt_encrypt(unsigned char *data, unsigned n)
{
    ctrXor(data, n);
    ZipAes_hmac_sha1_data(data, n, m_hmac);
}

void WinZipAes::fcrypt_decrypt(unsigned char *data, unsigned n)
{
    hmacStartData(m_hmac);
    _vmSha1 &sha = m_hmac.m_sha1;
    // Up to the digest's block boundary the two passes run one after the other.
    if (sha.m_fill && n) {
        unsigned k = 64 - sha.m_fill;
        if (k > n)
            k = n;
        sha.process(data, k);
        ctrXor(data, k);
        data += k;
        n -= k;
    }
    // Whole 64-byte blocks in one pass (the key stream is then at a block boundary too).
    if (n >= 64 && m_pos == 16 && sha.m_fill == 0) {
        const unsigned whole = n / 64;
        if (digest::sha1ThenCtrLe64(sha.m_h, m_key, m_counter, data, whole)) {
            sha.m_bitCount += (uint64_t)whole * 512;
            data += 64 * whole;
            n -= 64 * whole;
        }
    }
    if (n) {
        sha.process(data, n);
        ctrXor(data, n);
    }
}

unsigned WinZipAes::fcrypt_end(unsigned char *mac) { return ZipAes_hmac_sha1_end(mac, kMacLen, m_hmac); }

bool WinZipAes::_transformEncode(unsigned char *data, unsigned n, LogBase &log)
{
    (void)log;
    if (!data)
        return false;
    if (n)
        fcrypt_encrypt(data, n);
    return true;
}

bool WinZipAes::_transformDecode(unsigned char *data, unsigned n, LogBase &log)
{
    (void)log;
    if (!data)
        return false;
    if (n)
        fcrypt_decrypt(data, n);
    return true;
}

bool WinZipAes::wzEncryptInit(XString &password, unsigned keyLength, _vmOutput &out, ProgressMonitor *pm,
                              LogBase &log)
{
    LogContextExitor ctx(log, "wzEncryptInit", log.m_verboseLogging);
    const unsigned char *pwd;
    unsigned pwdLen;
    if (!passwordBytes(password, pwd, pwdLen, log))
        return false;
    unsigned char salt[16];
    for (int i = 0; i < 4; ++i) {
        unsigned r = VelmoraRand::randomUnsignedLong();
        memcpy(salt + 4 * i, &r, 4);
    }
    unsigned saltLen = saltLenForKeyLength((int)keyLength);
    if (!out.writeUBytesPM(salt, saltLen, pm, log)) {
        log.LogError("Failed to write WZ AES salt to output.");
        return false;
    }
    unsigned char verifier[2];
    if (!fcrypt_init(modeForKeyLength((int)keyLength), pwd, pwdLen, salt, verifier, log)) {
        log.LogError("WinZip AES encrypt initialization failed");
        return false;
    }
    return out.writeUBytesPM(verifier, 2, pm, log);
}

bool WinZipAes::wzEncryptFinalize(_vmOutput &out, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    unsigned char mac[kMacLen];
    fcrypt_end(mac);
    if (verbose)
        log.LogDataHex("wzAesMAC", mac, kMacLen);
    return out.writeUBytesPM(mac, kMacLen, pm, log);
}

bool WinZipAes::wzDecryptInit(_vmDataSource &src, XString &password, int keyLength, ProgressMonitor *pm,
                              LogBase &log, bool &badPassword)
{
    badPassword = false;
    bool verbose = log.m_verboseLogging;
    LogContextExitor ctx(log, "wzDecryptInit", verbose);
    unsigned saltLen = saltLenForKeyLength(keyLength);
    if (verbose) {
        log.LogDataLong("mode", modeForKeyLength(keyLength));
        log.LogDataUint32("saltSize", saltLen);
    }
    unsigned char salt[16];
    unsigned got = 0;
    // The source has no decoder yet, so these reads are the stored bytes.
    if (!src.readSourcePM((char *)salt, saltLen, got, pm, log) || got != saltLen) {
        log.LogError("Failed to read salt value for AES decryption");
        return false;
    }
    const unsigned char *pwd;
    unsigned pwdLen;
    unsigned char derivedVerifier[2];
    if (!passwordBytes(password, pwd, pwdLen, log) ||
        !fcrypt_init(modeForKeyLength(keyLength), pwd, pwdLen, salt, derivedVerifier, log)) {
        log.LogError("WinZip AES decrypt initialization failed");
        return false;
    }
    unsigned char stored[2];
    if (!src.readSourcePM((char *)stored, 2, got, pm, log) || got != 2) {
        log.LogError("Failed to read pwd verification for AES decryption");
        return false;
    }
    if (stored[0] != derivedVerifier[0] || stored[1] != derivedVerifier[1]) {
        log.LogError("Invalid password for WinZip AES decryption;");
        badPassword = true;
        return false;
    }
    return true;
}

bool WinZipAes::wzDecryptFinalize(const unsigned char *storedMac, LogBase &log, bool verbose)
{
    if (!storedMac)
        return false;
    unsigned char mac[kMacLen];
    fcrypt_end(mac);
    // Compare every byte (no early exit).
    unsigned diff = 0;
    for (unsigned i = 0; i < kMacLen; ++i)
        diff |= (unsigned)(mac[i] ^ storedMac[i]);
    if (verbose)
        log.LogDataHex("wzAesMAC", mac, kMacLen);
    if (diff) {
        log.LogError("WZ AES authentication code mismatch.");
        return false;
    }
    return true;
}

bool WinZipAes::VerifyPassword(const unsigned char *data, unsigned len, XString &password, int mode, LogBase &log,
                               bool &badPassword)
{
    badPassword = false;
    if (len == 0)
        return true;
    if (!data || len < 20) {
        log.LogError("Not enough data for a WinZip AES entry (1)");
        return false;
    }
    if (mode == 128)
        mode = 1;
    else if (mode == 192)
        mode = 2;
    else if (mode == 256)
        mode = 3;
    unsigned saltLen = (mode == 2) ? 12 : (mode == 3 ? 16 : 8);
    WinZipAes aes;
    const unsigned char *pwd;
    unsigned pwdLen;
    unsigned char verifier[2];
    if (!passwordBytes(password, pwd, pwdLen, log) || !aes.fcrypt_init(mode, pwd, pwdLen, data, verifier, log)) {
        log.LogError("WinZip AES decrypt initialization failed");
        return false;
    }
    if (verifier[0] != data[saltLen] || verifier[1] != data[saltLen + 1]) {
        log.LogError("Invalid password for WinZip AES decryption");
        badPassword = true;
        return false;
    }
    return true;
}

} // namespace velmora
