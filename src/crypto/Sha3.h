// SHA-3 (FIPS 202): SHA3-224, SHA3-256, SHA3-384 and SHA3-512 over Keccak-f[1600], plus the
// SHAKE128/SHAKE256 extendable-output functions and the original Keccak padding (as used
// before standardisation, e.g. Keccak-256), all through one sponge object.
//
// One object class carries every size: the caller passes the rate in 64-bit words (and the
// digest length in bytes) to each operation and keeps the rate constant for one message.
//
//   digest     rate words  rate bytes  digest bytes  hash id
//   SHA3-224   18          144         28            19
//   SHA3-256   17          136         32            20
//   SHA3-384   13          104         48            21
//   SHA3-512   9           72          64            22
//   SHAKE128   21          168         any           -
//   SHAKE256   17          136         any           -
//
// A rate outside 1..25 words makes the operations do nothing (and the one-shots fail).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/VelmoraObject.h"

namespace velmora {

class DataBuffer;
class LogBase;
class ProgressMonitor;
class _vmBufferSet;
class _vmDataSource;

class _vmSha3 : public VelmoraObject {
public:
    // Domain-separation bytes: the first padding byte of each function family.
    static const unsigned char kDomainSha3 = 0x06;
    static const unsigned char kDomainShake = 0x1F;
    static const unsigned char kDomainKeccak = 0x01;

    static const unsigned char kRateSha3_224 = 18;
    static const unsigned char kRateSha3_256 = 17;
    static const unsigned char kRateSha3_384 = 13;
    static const unsigned char kRateSha3_512 = 9;
    static const unsigned char kRateShake128 = 21;
    static const unsigned char kRateShake256 = 17;

    _vmSha3();
    ~_vmSha3() override;

    // Zeroes the 25 lanes and the fill: ready for a new message.
    void initializeSha3();
    // Absorbs bytes (a null pointer or a zero length is ignored).
    void updateSha3(const unsigned char *data, unsigned int len, unsigned char rateWords);
    // SHA-3 padding (domain bits 01, then pad10*1), one permutation, and the first digestLen
    // bytes of the state (squeezing further blocks when digestLen exceeds the rate). The
    // object is not reset.
    void finalizeSha3(unsigned char *digest, unsigned char rateWords, unsigned char digestLen);
    // General finish: the given domain byte, then outLen bytes squeezed from the sponge.
    void finalizeSponge(unsigned char *out, size_t outLen, unsigned char rateWords, unsigned char domain);

    // One-shots (a null pointer or zero length is the empty message; false for a null output,
    // else true).
    static bool calcSha3_224_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    static bool calcSha3_256_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    static bool calcSha3_384_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    static bool calcSha3_512_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    static bool calcSha3_224(const DataBuffer &data, unsigned char *digest);
    static bool calcSha3_256(const DataBuffer &data, unsigned char *digest);
    static bool calcSha3_384(const DataBuffer &data, unsigned char *digest);
    static bool calcSha3_512(const DataBuffer &data, unsigned char *digest);
    // SHAKE128/256 with outLen output bytes.
    static bool calcShake128_bytes(const unsigned char *data, unsigned int len, unsigned char *out, size_t outLen);
    static bool calcShake256_bytes(const unsigned char *data, unsigned int len, unsigned char *out, size_t outLen);
    // Any rate, digest length and domain byte (Keccak-256 is rate 17, 32 bytes, kDomainKeccak).
    static bool calcSponge_bytes(const unsigned char *data, unsigned int len, unsigned char rateWords,
                                 unsigned char domain, unsigned char *out, size_t outLen);

    // Data-source digest (the loop of DigestSource.h; include crypto/Hash.h to call it): reads
    // the source to its end, appending to copy when given; false on a failed read, an abort
    // (the family's abort message logged) or a null output.
    // The rate must be one of the four SHA-3 rates and digestLen its length (else false).
    template <class Source>
    static bool calcSha3_dataSource(Source &src, unsigned char rateWords, unsigned char digestLen, unsigned char *digest,
                                    ProgressMonitor *pm, LogBase &log, DataBuffer *copy);
    template <class Source>
    static bool calcSha3_224DataSource(Source &src, unsigned char *digest, ProgressMonitor *pm, LogBase &log, DataBuffer *copy);
    template <class Source>
    static bool calcSha3_256DataSource(Source &src, unsigned char *digest, ProgressMonitor *pm, LogBase &log, DataBuffer *copy);
    template <class Source>
    static bool calcSha3_384DataSource(Source &src, unsigned char *digest, ProgressMonitor *pm, LogBase &log, DataBuffer *copy);
    template <class Source>
    static bool calcSha3_512DataSource(Source &src, unsigned char *digest, ProgressMonitor *pm, LogBase &log, DataBuffer *copy);

    // Digest length in bytes for a SHA-3 rate (18, 17, 13, 9), 0 for any other rate.
    static unsigned int sha3DigestLenForRate(unsigned char rateWords);

    // Fields (in this order): the 25 lanes (lane i = state bytes 8i..8i+7, little-endian),
    // the partial block, the number of bytes waiting in it.
    uint64_t m_state[25];
    unsigned char m_block[200];
    unsigned char m_fill;

private:
    void absorbBlock(const unsigned char *p, unsigned int rateWords);
};

} // namespace velmora
