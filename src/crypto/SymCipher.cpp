// _vmCrypt base behaviour, the null cipher and the generic block loops behind the modes.
#include "crypto/SymCipher.h"

#include <atomic>
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {
// Holds the last serial handed out. Starting at 0 makes the first key 1, which leaves 0 free to
// mean not keyed.
std::atomic<uint64_t> g_keySerial(0);
}

uint64_t _vmCrypt::newKeySerial()
{
    // fetch_add returns the value before the addition, so adding 1 gives each caller its own
    // number. Relaxed order is enough because only uniqueness matters, not the order against other
    // memory.
    uint64_t v = g_keySerial.fetch_add(1, std::memory_order_relaxed) + 1;
    // After 2^64 - 1 the sum wraps to 0, the reserved value, so a second draw is made.
    if (v == 0) v = g_keySerial.fetch_add(1, std::memory_order_relaxed) + 1;
    return v;
}

_vmCrypt::_vmCrypt() : m_cryptAlgorithm(0), m_blockSize(0), m_chunkSize(0), m_keySerial(0) {}

_vmCrypt::~_vmCrypt() {}

bool _vmCrypt::_initCrypt(bool, _vmSymSettings &, _vmCryptContext *, LogBase &) { return true; }

// Leaves out unwritten, so a block cipher has to override this before runBlocks can yield data.
void _vmCrypt::encryptOneBlock(const unsigned char *, unsigned char *) {}

void _vmCrypt::decryptOneBlock(const unsigned char *, unsigned char *) {}

bool _vmCrypt::streamEncrypt(_vmCryptContext &, const unsigned char *, unsigned int, DataBuffer &, LogBase &)
{
    return false;
}

bool _vmCrypt::streamDecrypt(_vmCryptContext &, const unsigned char *, unsigned int, DataBuffer &, LogBase &)
{
    return false;
}

void _vmCrypt::logExpandedKey(LogBase &) {}

// With these defaults a mode 7 final chunk fails in encryptFinalChunk for a cipher that has no
// AEAD.
bool _vmCrypt::aead_encrypt_setup(_vmCryptContext &, _vmSymSettings &, LogBase &) { return false; }
bool _vmCrypt::aead_encrypt_finalize(_vmCryptContext &, _vmSymSettings &, LogBase &) { return false; }
bool _vmCrypt::aead_decrypt_setup(_vmCryptContext &, _vmSymSettings &, LogBase &) { return false; }
bool _vmCrypt::aead_decrypt_finalize(_vmCryptContext &, _vmSymSettings &, LogBase &) { return false; }

bool _vmCrypt::bulkBlocks(BulkOp, unsigned char *, const unsigned char *, unsigned char *, size_t) { return false; }

bool _vmCrypt::gcmBlocks(bool, _vmGcmContext &, const unsigned char *, unsigned char *, size_t) { return false; }

void _vmCrypt::runBlocks(BulkOp op, unsigned char *chain, const unsigned char *in, unsigned char *out, size_t n)
{
    // An override that returns false must leave chain and out untouched, since the loop below
    // starts again at the first block.
    if (n == 0 || bulkBlocks(op, chain, in, out, n)) return;
    const unsigned bs = m_blockSize;
    // Block sizes above 16 would overrun these buffers.
    unsigned char t[16], c[16];
    for (size_t i = 0; i < n; ++i, in += bs, out += bs) {
        switch (op) {
        case kBulkEcbEncrypt:
            encryptOneBlock(in, out);
            break;
        case kBulkEcbDecrypt:
            decryptOneBlock(in, out);
            break;
        case kBulkCbcEncrypt:
            for (unsigned j = 0; j < bs; ++j) t[j] = (unsigned char)(in[j] ^ chain[j]);
            encryptOneBlock(t, out);
            memcpy(chain, out, bs);
            break;
        case kBulkCbcDecrypt:
            // The ciphertext is saved first because out may be the same block as in, and it
            // becomes the next chain value.
            memcpy(c, in, bs);
            decryptOneBlock(c, t);
            for (unsigned j = 0; j < bs; ++j) out[j] = (unsigned char)(t[j] ^ chain[j]);
            memcpy(chain, c, bs);
            break;
        case kBulkCfbEncrypt:
            encryptOneBlock(chain, t);
            for (unsigned j = 0; j < bs; ++j) out[j] = (unsigned char)(in[j] ^ t[j]);
            memcpy(chain, out, bs);
            break;
        case kBulkCfbDecrypt:
            memcpy(c, in, bs);
            encryptOneBlock(chain, t);
            for (unsigned j = 0; j < bs; ++j) out[j] = (unsigned char)(c[j] ^ t[j]);
            memcpy(chain, c, bs);
            break;
        case kBulkOfb:
            encryptOneBlock(chain, t);
            // The chain takes the keystream itself, never the data, so the same code encrypts and
            // decrypts.
            memcpy(chain, t, bs);
            for (unsigned j = 0; j < bs; ++j) out[j] = (unsigned char)(in[j] ^ t[j]);
            break;
        case kBulkCtr128:
        case kBulkCtr32:
            encryptOneBlock(chain, t);
            for (unsigned j = 0; j < bs; ++j) out[j] = (unsigned char)(in[j] ^ t[j]);
            if (op == kBulkCtr128) {
                // Big-endian increment: a last byte of FF becomes 00 and carries on to the left,
                // otherwise the loop stops.
                for (int j = (int)bs - 1; j >= 0; --j)
                    if (++chain[j] != 0) break;
            } else {
                // Only the last four bytes count. For a 16-byte block, FF FF FF FF in bytes 12 to
                // 15 wraps to zero and byte 11 stays unchanged.
                for (int j = (int)bs - 1; j >= (int)bs - 4; --j)
                    if (++chain[j] != 0) break;
            }
            break;
        }
    }
    // The scratch blocks can hold plaintext or keystream.
    DataBuffer::secureZero(t, sizeof(t));
    DataBuffer::secureZero(c, sizeof(c));
}

_vmCryptNone::_vmCryptNone()
{
    // The chunk functions test for this identifier first and append the input as it is, before any
    // size or mode is considered.
    m_cryptAlgorithm = 5;
    m_cryptName.setString("none");
    m_blockSize = 1;
    m_chunkSize = 1;
}

} // namespace velmora
