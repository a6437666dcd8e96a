// RIPEMD-128 and RIPEMD-160 (ISO/IEC 10118-3; Dobbertin, Bosselaers and Preneel) and the
// double-width RIPEMD-256 and RIPEMD-320 that the designers published beside them.
//
// Each class: initialize() (the constructor already does it), process() any number of
// times, finalize() once (not resetting). finalize() appends 0x80, zeros up to 56 modulo 64
// (an extra block when fewer than 8 bytes remain) and the 64-bit bit count little-endian,
// then writes the chaining words little-endian; a null output does nothing. compress()
// digests the 64-byte block buffer. Message lengths are a 64-bit bit count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

class DataBuffer;
class StringBuffer;
class LogBase;
class ProgressMonitor;
class _vmDataSource;

class Ripemd128 {
public:
    static const unsigned int kDigestLen = 16;

    Ripemd128();
    virtual ~Ripemd128();
    static Ripemd128 *createNewObject();

    void initialize();
    void process(const unsigned char *data, unsigned int len);
    void finalize(unsigned char *digest);
    void compress();

    // One-shot of a byte range (null or empty: the empty message).
    void ripemd128_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    void ripemd128_db(const DataBuffer &data, unsigned char *digest);
    void ripemd128_sb(const StringBuffer &text, unsigned char *digest);

    // Data-source digest (the loop of DigestSource.h; include crypto/Hash.h to call it): reads
    // the source to its end, appending to copy when given; false on a failed read, an abort
    // (the family's abort message logged) or a null output.
    template <class Source>
    static bool digestDataSource(Source &src, ProgressMonitor *pm, LogBase &log, unsigned char *digest, DataBuffer *copy);

    // Fields (in this order): bit count, block buffer, bytes waiting, chaining words.
    uint64_t m_count;
    unsigned char m_block[64];
    unsigned int m_fill;
    uint32_t m_h[4];

private:
    Ripemd128(const Ripemd128 &) = delete;
    Ripemd128 &operator=(const Ripemd128 &) = delete;
};

class Ripemd160 {
public:
    static const unsigned int kDigestLen = 20;

    Ripemd160();
    virtual ~Ripemd160();
    static Ripemd160 *createNewObject();

    void initialize();
    void process(const unsigned char *data, unsigned int len);
    void finalize(unsigned char *digest);
    void compress();

    // One-shot of a byte range (null or empty: the empty message).
    void ripemd160_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    void ripemd160_db(const DataBuffer &data, unsigned char *digest);
    void ripemd160_sb(const StringBuffer &text, unsigned char *digest);

    // Data-source digest (the loop of DigestSource.h; include crypto/Hash.h to call it): reads
    // the source to its end, appending to copy when given; false on a failed read, an abort
    // (the family's abort message logged) or a null output.
    template <class Source>
    static bool digestDataSource(Source &src, ProgressMonitor *pm, LogBase &log, unsigned char *digest, DataBuffer *copy);

    // Fields (in this order): bit count, block buffer, bytes waiting, chaining words.
    uint64_t m_count;
    unsigned char m_block[64];
    unsigned int m_fill;
    uint32_t m_h[5];

private:
    Ripemd160(const Ripemd160 &) = delete;
    Ripemd160 &operator=(const Ripemd160 &) = delete;
};

class Ripemd256 {
public:
    static const unsigned int kDigestLen = 32;

    Ripemd256();
    virtual ~Ripemd256();
    static Ripemd256 *createNewObject();

    void initialize();
    void process(const unsigned char *data, unsigned int len);
    void finalize(unsigned char *digest);
    void compress();

    // One-shot of a byte range (null or empty: the empty message).
    void ripemd256_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    void ripemd256_db(const DataBuffer &data, unsigned char *digest);
    void ripemd256_sb(const StringBuffer &text, unsigned char *digest);

    // Data-source digest (the loop of DigestSource.h; include crypto/Hash.h to call it): reads
    // the source to its end, appending to copy when given; false on a failed read, an abort
    // (the family's abort message logged) or a null output.
    template <class Source>
    static bool digestDataSource(Source &src, ProgressMonitor *pm, LogBase &log, unsigned char *digest, DataBuffer *copy);

    // Fields (in this order): bit count, block buffer, bytes waiting, chaining words.
    uint64_t m_count;
    unsigned char m_block[64];
    unsigned int m_fill;
    uint32_t m_h[8];

private:
    Ripemd256(const Ripemd256 &) = delete;
    Ripemd256 &operator=(const Ripemd256 &) = delete;
};

class Ripemd320 {
public:
    static const unsigned int kDigestLen = 40;

    Ripemd320();
    virtual ~Ripemd320();
    static Ripemd320 *createNewObject();

    void initialize();
    void process(const unsigned char *data, unsigned int len);
    void finalize(unsigned char *digest);
    void compress();

    // One-shot of a byte range (null or empty: the empty message).
    void ripemd320_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    void ripemd320_db(const DataBuffer &data, unsigned char *digest);
    void ripemd320_sb(const StringBuffer &text, unsigned char *digest);

    // Data-source digest (the loop of DigestSource.h; include crypto/Hash.h to call it): reads
    // the source to its end, appending to copy when given; false on a failed read, an abort
    // (the family's abort message logged) or a null output.
    template <class Source>
    static bool digestDataSource(Source &src, ProgressMonitor *pm, LogBase &log, unsigned char *digest, DataBuffer *copy);

    // Fields (in this order): bit count, block buffer, bytes waiting, chaining words.
    uint64_t m_count;
    unsigned char m_block[64];
    unsigned int m_fill;
    uint32_t m_h[10];

private:
    Ripemd320(const Ripemd320 &) = delete;
    Ripemd320 &operator=(const Ripemd320 &) = delete;
};

namespace digest {
// One compression of each width over a 64-byte block.
void ripemd128Compress(uint32_t h[4], const unsigned char *block);
void ripemd160Compress(uint32_t h[5], const unsigned char *block);
void ripemd256Compress(uint32_t h[8], const unsigned char *block);
void ripemd320Compress(uint32_t h[10], const unsigned char *block);
} // namespace digest

} // namespace velmora
