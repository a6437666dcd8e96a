// CBC chain, padding and random source of secrets in memory; see SecretCipher.h.
#include "foundation/SecretCipher.h"

#include <atomic>
#include <string.h>

#include "foundation/DataBuffer.h"
#include "foundation/FoundationCrypto.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// The library's own AES-256 is the default block transform.
std::atomic<_vmSecretCipher::Aes256BlockFn> g_encrypt(FoundationCrypto::aes256EncryptBlock);
std::atomic<_vmSecretCipher::Aes256BlockFn> g_decrypt(FoundationCrypto::aes256DecryptBlock);

const unsigned kKeyLen = 32;
// The padding calls below pass a literal 16 that must stay equal to this: the encrypt loop reads
// the padded text in whole steps of kBlock and would otherwise run past its end.
const unsigned kBlock = 16;

// The block functions get the key as a bare pointer without a length, so encrypt and decrypt must
// pass this check before handing over key.getData2().
bool checkKey(const DataBuffer &key, LogBase &log)
{
    if (key.getSize() != kKeyLen) {
        log.LogError("The key of a secret must be 32 bytes.");
        return false;
    }
    return true;
}

} // namespace

void _vmSecretCipher::installAes256(Aes256BlockFn encryptBlock, Aes256BlockFn decryptBlock)
{
    // The two stores are separate: a thread running between them could encrypt with the new
    // function and decrypt with the old one.
    g_encrypt.store(encryptBlock);
    g_decrypt.store(decryptBlock);
}

bool _vmSecretCipher::isInstalled()
{
    return g_encrypt.load() != nullptr && g_decrypt.load() != nullptr;
}

bool _vmSecretCipher::encrypt(const DataBuffer &key, const unsigned char *p, unsigned n, DataBuffer &out,
                              LogBase &log)
{
    // Cleared before any check, so that each failure below leaves out empty. For the same reason p
    // must not point into out's own buffer.
    out.secureClear();
    if (n == 0)
        return true;
    if (!p)
        return false;
    // Read once, so that all blocks of one secret go through the same function even if
    // installAes256 runs meanwhile.
    Aes256BlockFn enc = g_encrypt.load();
    if (!enc) {
        log.LogError("No AES-256 block cipher is installed.");
        return false;
    }
    if (!checkKey(key, log))
        return false;
    DataBuffer plain;
    plain.setSecure(true);
    // The order matters: padding is added to the copied bytes, and out is sized from the padded
    // length. With n = 20, 12 padding bytes make 32, and the loop below runs for off = 0 and 16.
    if (!plain.ensureBuffer(n + kBlock) || !plain.append(p, n) || plain.padForEncryption(0, 16) == 0 ||
        !out.ensureBuffer(plain.getSize())) {
        log.LogError("Out of memory encrypting a secret.");
        return false;
    }
    const unsigned char *k = key.getData2();
    const unsigned char *src = plain.getData2();
    unsigned char chain[kBlock] = {0};  // the zero IV, then each ciphertext block
    unsigned char x[kBlock];
    bool ok = true;
    for (unsigned off = 0; ok && off < plain.getSize(); off += kBlock) {
        for (unsigned i = 0; i < kBlock; i++)
            x[i] = (unsigned char)(src[off + i] ^ chain[i]);
        // The ciphertext block is written straight into chain, so it is both the output and the
        // value XORed into the next block.
        ok = enc(k, x, chain) && out.append(chain, kBlock);
    }
    // For the first block chain is zero, so x held the plaintext itself.
    DataBuffer::secureZero(x, sizeof(x));
    if (!ok) {
        out.secureClear();
        log.LogError("AES-256 encryption of a secret failed.");
    }
    return ok;
}

bool _vmSecretCipher::decrypt(const DataBuffer &key, const unsigned char *p, unsigned n, DataBuffer &out,
                              LogBase &log)
{
    out.setSecure(true);
    out.secureClear();
    if (n == 0)
        return true;
    if (!p || n % kBlock != 0) {
        log.LogError("The ciphertext of a secret is not a whole number of blocks.");
        return false;
    }
    Aes256BlockFn dec = g_decrypt.load();
    if (!dec) {
        log.LogError("No AES-256 block cipher is installed.");
        return false;
    }
    if (!checkKey(key, log))
        return false;
    if (!out.ensureBuffer(n)) {
        log.LogError("Out of memory decrypting a secret.");
        return false;
    }
    const unsigned char *k = key.getData2();
    unsigned char chain[kBlock] = {0};
    unsigned char x[kBlock];
    bool ok = true;
    for (unsigned off = 0; ok && off < n; off += kBlock) {
        ok = dec(k, p + off, x);
        for (unsigned i = 0; ok && i < kBlock; i++)
            x[i] ^= chain[i];
        // The next block needs this ciphertext, not x, and chain may be overwritten only after the
        // XOR above has used the previous block.
        memcpy(chain, p + off, kBlock);
        ok = ok && out.append(x, kBlock);
    }
    DataBuffer::secureZero(x, sizeof(x));
    if (!ok) {
        out.secureClear();
        log.LogError("AES-256 decryption of a secret failed.");
        return false;
    }
    // The padding check's own messages are dropped in favour of the single error logged below.
    LogNull quiet;
    if (!out.unpadAfterDecryption(0, 16, quiet)) {
        out.secureClear();
        log.LogError("The secret does not decrypt with this key (bad padding).");
        return false;
    }
    return true;
}

bool _vmSecretCipher::randomBytes(unsigned n, DataBuffer &out)
{
    return FoundationCrypto::randomBytes(n, out);
}

bool _vmSecretCipher::fillRandom(unsigned char *p, unsigned n, LogBase &log)
{
    if (n == 0)
        return true;
    if (!p)
        return false;
    DataBuffer db;
    db.setSecure(true);
    if (randomBytes(n, db) && db.getSize() == n) {
        memcpy(p, db.getData2(), n);
        return true;
    }
    memset(p, 0, n);
    log.LogError("The random source failed: no random bytes could be produced.");
    log.LogDataUint32("numBytes", n);
    return false;
}

} // namespace velmora
