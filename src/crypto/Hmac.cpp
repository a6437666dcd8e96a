/*
 * Computes an HMAC in two passes of one digest context: the inner pass hashes the masked key block
 * and the message, the outer pass hashes the key block under a second mask and the inner digest.
 * The helper in the unnamed namespace does the whole calculation. The public forms check or wrap
 * the message, reorder arguments or fix the hash, and they all end in that helper.
 */
#include "crypto/Hmac.h"

#include <cstring>

#include "crypto/DigestCommon.h"
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"

namespace velmora {

using digest::secureZero;

namespace {

const unsigned int kMaxBlock = 144; // SHA3-224's rate, the largest block size

// The HMAC of the pieces under the key, the full tag (outputLen bytes) into out.
bool hmacPieces(const unsigned char *const *pieces, const unsigned int *lens, unsigned int count,
                const unsigned char *key, int keyLen, int hashId, unsigned char *out)
{
    if (!out || keyLen < 0 || (!key && keyLen > 0)) return false;
    if (!_vmHash::isSupported(hashId)) return false;
    const unsigned int block = _vmDigestCtx::blockLen(hashId);
    const unsigned int full = _vmHash::outputLen(hashId);
    // Guards the stack arrays below: k and pad hold kMaxBlock bytes and inner holds 64, so a hash
    // with larger sizes is refused before anything is written.
    if (block > kMaxBlock || full > 64) return false;

    unsigned char k[kMaxBlock];
    unsigned char pad[kMaxBlock];
    unsigned char inner[64];
    // The zeros are the padding of a short key. With SHA-256 and a 20-byte key, k[20..63] stay
    // zero, so those pad bytes become plain 0x36 and later 0x5C.
    memset(k, 0, sizeof(k));
    bool ok = true;
    // Only a key longer than the block is hashed: with SHA-256 a 64-byte key is used as it stands,
    // a 65-byte key becomes its 32-byte digest followed by 32 zeros.
    if ((unsigned int)keyLen > block) {
        ok = _vmHash::doHash(key, (unsigned int)keyLen, hashId, k);
    } else if (keyLen > 0) {
        memcpy(k, key, (size_t)keyLen);
    }

    _vmDigestCtx ctx;
    if (ok) {
        for (unsigned int i = 0; i < block; ++i) pad[i] = (unsigned char)(k[i] ^ 0x36);
        ok = ctx.init(hashId) && ctx.update(pad, block);
        for (unsigned int i = 0; ok && pieces && lens && i < count; ++i) ok = ctx.update(pieces[i], lens[i]);
        ok = ok && ctx.final(inner);
    }
    if (ok) {
        for (unsigned int i = 0; i < block; ++i) pad[i] = (unsigned char)(k[i] ^ 0x5C);
        // inner is input and output here; update has consumed the inner digest before final
        // overwrites it with the tag.
        ok = ctx.init(hashId) && ctx.update(pad, block) && ctx.update(inner, full) && ctx.final(inner);
        if (ok) memcpy(out, inner, full);
    }
    // Failures above clear ok instead of returning, so these wipes run on every path that has
    // touched the key.
    secureZero(k, sizeof(k));
    secureZero(pad, sizeof(pad));
    secureZero(inner, sizeof(inner));
    return ok;
}

} // namespace

bool Hmac::doHMAC(const unsigned char *data, int dataLen, const unsigned char *key, int keyLen, int hashId,
                  unsigned char *out)
{
    // Must precede the cast below, which would turn a length of -1 into 4294967295.
    if (dataLen < 0 || (!data && dataLen > 0)) return false;
    const unsigned char *pieces[1] = {data};
    const unsigned int lens[1] = {(unsigned int)dataLen};
    return hmacPieces(pieces, lens, 1, key, keyLen, hashId, out);
}

bool Hmac::doHMAC(const unsigned char *data, int dataLen, const unsigned char *key, int keyLen, int hashId,
                  DataBuffer &out)
{
    unsigned char tag[64];
    if (!doHMAC(data, dataLen, key, keyLen, hashId, tag)) return false;
    // The raw form has filled tag with the full digest; for identifier 15 that is 20 bytes, of
    // which the first 12 are appended.
    const bool ok = out.append(tag, _vmHash::hashLen(hashId));
    secureZero(tag, sizeof(tag));
    return ok;
}

bool Hmac::doHMAC_pieces(const unsigned char *const *pieces, const unsigned int *lens, unsigned int count,
                         const unsigned char *key, int keyLen, int hashId, unsigned char *out)
{
    return hmacPieces(pieces, lens, count, key, keyLen, hashId, out);
}

// Key and message change places in this call. Both are pointer and int pairs of the same types, so
// the compiler would not notice a mix-up.
bool Hmac::md5_hmac(const unsigned char *key, int keyLen, const unsigned char *data, int dataLen, unsigned char *out)
{
    return doHMAC(data, dataLen, key, keyLen, HashAlg::kMd5, out);
}

bool Hmac::sha1_hmac(const unsigned char *key, int keyLen, const unsigned char *data, int dataLen, unsigned char *out)
{
    return doHMAC(data, dataLen, key, keyLen, HashAlg::kSha1, out);
}

bool Hmac::sha256_hmac(const unsigned char *key, int keyLen, const unsigned char *data, int dataLen,
                       unsigned char *out)
{
    return doHMAC(data, dataLen, key, keyLen, HashAlg::kSha256, out);
}

bool Hmac::sha384_hmac(const unsigned char *key, int keyLen, const unsigned char *data, int dataLen,
                       unsigned char *out)
{
    return doHMAC(data, dataLen, key, keyLen, HashAlg::kSha384, out);
}

bool Hmac::sha512_hmac(const unsigned char *key, int keyLen, const unsigned char *data, int dataLen,
                       unsigned char *out)
{
    return doHMAC(data, dataLen, key, keyLen, HashAlg::kSha512, out);
}

} // namespace velmora
