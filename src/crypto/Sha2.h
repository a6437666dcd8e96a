// SHA-2 (FIPS 180-4): one object class for SHA-256, SHA-384 and SHA-512 (and SHA-1 as its
// 160-bit variant, SHA-224, SHA-512/224 and SHA-512/256), the static one-shot functions, and
// the SHA-256 tree hash in 1 MiB leaves (the Amazon Glacier tree hash, hash identifiers 17
// and 18).
//
// Usage: construct with a variant, AddData() any number of times, FinalDigest() writes the
// digest and resets the object for the next message; Reset() abandons a message.
//
// Message lengths: 64-bit bit count for the 64-byte-block variants, a 128-bit count (low and
// high words, with carry) for the 128-byte-block variants, as the standard's length fields
// are. Feeding accepts any number of calls of up to 4 GiB each.
//
// Platform note: the one-shot SHA-256/384/512 digests are offered to CNG first
// (_vmMsCNG::msCngHash) on Windows. CNG does not exist elsewhere, so there the offer, which
// would always decline, is not made and the library's own code computes the digest (the
// result is the same either way).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/VelmoraObject.h"

namespace velmora {

class DataBuffer;
class StringBuffer;
class LogBase;
class ProgressMonitor;
class _vmBufferSet;
class _vmDataSource;

class _vmSha2 : public VelmoraObject {
public:
    // Variants. 160, 256, 384 and 512 are the classic ones; the others are the remaining
    // FIPS 180-4 functions, provided for completeness.
    static const int kSha1 = 160;
    static const int kSha224 = 224;
    static const int kSha256 = 256;
    static const int kSha384 = 384;
    static const int kSha512 = 512;
    static const int kSha512_224 = 512224;
    static const int kSha512_256 = 512256;

    // Leaf size of the tree hash.
    static const unsigned int kTreeLeafSize = 1048576;

    // Any other variant records the variant and sets nothing else (such an object only
    // receives a copy, or produces no digest).
    explicit _vmSha2(int variant);
    ~_vmSha2() override;

    static _vmSha2 *createNewObject(int variant);
    static _vmSha2 *createSha160();
    static _vmSha2 *createSha256();
    static _vmSha2 *createSha384();
    static _vmSha2 *createSha512();
    // A new heap object with the same variant and running state; null when allocation fails.
    _vmSha2 *createCopy() const;

    // Back to the initial values of the variant with a zero length.
    void Reset();
    // Feeds bytes; a null pointer or a zero length is ignored.
    void AddData(const void *data, unsigned int len);
    // Pads, writes the digest (digestLength() bytes, big-endian words) and resets. The output
    // must not be null (a null output writes nothing and still resets).
    void FinalDigest(void *digest);

    int variant() const { return m_variant; }
    // Digest bytes of the variant: 20, 28, 32, 48, 64, 28, 32; 0 for an unknown variant.
    unsigned int digestLength() const;
    static unsigned int digestLengthOf(int variant);

    // The 64-bit constants are fixed data here, so there is nothing to build; kept for
    // callers that ask for them to be ready.
    static void checkInitConstants64() {}

    // One-shot digests of a byte range (null or empty: the empty message). False when the
    // output is null or memory runs out, else true.
    static bool calcSha256_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    static bool calcSha384_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    static bool calcSha512_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    static bool calcSha224_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    static bool calcSha512_224_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    static bool calcSha512_256_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    static bool calcSha256(const DataBuffer &data, unsigned char *digest);
    static bool calcSha384(const DataBuffer &data, unsigned char *digest);
    static bool calcSha512(const DataBuffer &data, unsigned char *digest);
    // Any variant, by the library's own code (no platform provider).
    static bool calcVariant_bytes(int variant, const unsigned char *data, unsigned int len, unsigned char *digest);
    // The platform's CNG one-shot digest (_vmMsCNG::msCngHash), which the one-shots above offer
    // the digest to first: defined beside the CNG provider (wincrypt/MsCng.cpp), which stands
    // above this layer, and bound when the library is linked.
    static bool cngHash(int hashId, const unsigned char *data, unsigned int len, DataBuffer &out, LogBase &log);

    // SHA-256 tree hash of a byte range: ranges up to 1 MiB are their SHA-256 (the empty range
    // included); longer ranges are the combination of the SHA-256 of each 1 MiB piece. False
    // for a null output or when memory runs out.
    static bool glacier_tree_hash_raw(const unsigned char *data, unsigned int len, unsigned char *digest);
    // Root of a list of 32-byte leaf hashes: pairs are hashed level by level, an unpaired last
    // leaf moves up unchanged. False for a null list or output, a zero length, or a length
    // that is not a multiple of 32.
    static bool glacier_tree_hashes_combine(const unsigned char *leaves, unsigned int len, unsigned char *digest);

    // Data-source digest (the loop of DigestSource.h; include crypto/Hash.h to call it): reads
    // the source to its end, appending to copy when given; false on a failed read, an abort
    // (the family's abort message logged) or a null output.
    // The output comes second in these.
    template <class Source>
    static bool calcSha256DataSource(Source &src, unsigned char *digest, ProgressMonitor *pm, LogBase &log, DataBuffer *copy);
    template <class Source>
    static bool calcSha384DataSource(Source &src, unsigned char *digest, ProgressMonitor *pm, LogBase &log, DataBuffer *copy);
    template <class Source>
    static bool calcSha512DataSource(Source &src, unsigned char *digest, ProgressMonitor *pm, LogBase &log, DataBuffer *copy);
    // The tree hash of everything the source delivers, the reads gathered into 1 MiB leaves
    // (so any read sizes give the tree hash of the data); false when no byte was read.
    template <class Source>
    static bool calcGlacierTreeHashDataSource(Source &src, unsigned char *digest, ProgressMonitor *pm, LogBase &log,
                                              DataBuffer *copy);

    // FIPS 180-4 initial values and round constants.
    static const uint32_t sm_H160[5];
    static const uint32_t sm_K160[4];
    static const uint32_t sm_H224[8];
    static const uint32_t sm_H256[8];
    static const uint32_t sm_K256[64];
    static const uint64_t sm_H384[8];
    static const uint64_t sm_H512[8];
    static const uint64_t sm_H512_224[8];
    static const uint64_t sm_H512_256[8];
    static const uint64_t sm_K512[80];

    // Fields (in this order).
    int m_variant;
    uint32_t m_h32[8];
    uint64_t m_count64;       // bits, 64-byte-block variants
    uint64_t m_h64[8];
    uint64_t m_count128[2];   // bits, 128-byte-block variants: low, high
    unsigned char m_block[128];

private:
    bool isWide() const;
    bool isKnown() const;
    void feed(const unsigned char *data, size_t len);
    void compress(const unsigned char *blocks, size_t n);
};

} // namespace velmora
