// MD5 (RFC 1321): the incremental digest object and its one-shot functions.
//
// Usage: initialize() (the constructor already does it), update() any number of times,
// final() once. final() does not reset the object. copyFrom() forks a running digest.
// The bit count is two 32-bit words (low, high) carrying into each other: lengths wrap
// modulo 2^64 bits, as RFC 1321 specifies.
//
// MD5 is broken for collision resistance; the library keeps it for the protocols and file
// formats that require it (HTTP Digest, APOP, legacy key files, PKCS#5 v1, ...).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

class DataBuffer;
class StringBuffer;
class LogBase;
class ProgressMonitor;
class _vmBufferSet;
class _vmDataSource;

class _vmMd5 {
public:
    _vmMd5();
    virtual ~_vmMd5();

    static _vmMd5 *createNewObject();

    void initialize();
    // Feeds bytes; a null pointer or a zero length is ignored.
    void update(const unsigned char *data, unsigned int len);
    // Pads and writes the 16-byte digest (little-endian words). A null output writes nothing.
    void final(unsigned char *digest);
    void copyFrom(const _vmMd5 &other);

    // One-shots: reset, feed (null or empty: the empty message), finish; 16 bytes out.
    void digestBytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    void digestData(const DataBuffer &data, unsigned char *digest);
    // The string's bytes without the terminating zero.
    void digestString(const StringBuffer &text, unsigned char *digest);

    // Data-source digest (the loop of DigestSource.h; include crypto/Hash.h to call it): reads
    // the source to its end, appending to copy when given; false on a failed read, an abort
    // (the family's abort message logged) or a null output.
    template <class Source>
    static bool digestDataSource(Source &src, ProgressMonitor *pm, LogBase &log, unsigned char *digest, DataBuffer *copy);

    // Appends each of n bytes as two lower-case hexadecimal digits, high digit first (the
    // digest form of APOP and SASL DIGEST-MD5). Nothing for a null pointer or n <= 0.
    static void toLowercaseHex(const unsigned char *bytes, int n, StringBuffer &out);

    // Fields (in this order): state A..D, bit count (low, high), the partial block.
    uint32_t m_state[4];
    uint32_t m_count[2];
    unsigned char m_buffer[64];
};

// One MD5 block (RFC 1321 MD5Transform) on four chaining words.
void MD5Transform(unsigned int *state, const unsigned char *block);
// 32-bit words to little-endian bytes; len is the byte count (a multiple of 4).
void Encode(unsigned char *out, unsigned int *in, unsigned int len);

} // namespace velmora
