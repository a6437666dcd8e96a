// The foundation's cryptographic services (declared in foundation/FoundationCrypto.h).
#include "foundation/FoundationCrypto.h"

#include "crypto/AesCore.h"
#include "crypto/Hash.h"
#include "crypto/Md5.h"
#include "crypto/Random.h"
#include "foundation/DataBuffer.h"

namespace velmora {

// Builds the key schedule on the stack for this one block and wipes it before returning, so each
// call pays for a full key expansion. There is no chaining or padding: key32 must hold 32 bytes,
// in16 and out16 16 each.
bool FoundationCrypto::aes256EncryptBlock(const unsigned char *key32, const unsigned char *in16, unsigned char *out16)
{
    aescore::AesKey k;
    aescore::expandKey(key32, 32, k);
    aescore::encryptBlocks(k, in16, out16, 1);
    aescore::wipe(k);
    return true;
}

bool FoundationCrypto::aes256DecryptBlock(const unsigned char *key32, const unsigned char *in16, unsigned char *out16)
{
    aescore::AesKey k;
    aescore::expandKey(key32, 32, k);
    aescore::decryptBlocks(k, in16, out16, 1);
    aescore::wipe(k);
    return true;
}

bool FoundationCrypto::randomBytes(unsigned n, DataBuffer &out)
{
    return VelmoraRand::randomBytes(n, out);
}

// hashId turns the name into the numeric id that doHash takes, so doHash's result decides the
// outcome.
bool FoundationCrypto::digestByName(const char *hashName, const unsigned char *p, unsigned n, DataBuffer &out)
{
    int id = _vmHash::hashId(hashName);
    return _vmHash::doHash(p, n, id, out);
}

void FoundationCrypto::md5(const unsigned char *p, unsigned n, unsigned char *digest16)
{
    _vmMd5 md5;
    md5.digestBytes(p, n, digest16);
}

} // namespace velmora
