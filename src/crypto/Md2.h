// MD2 (RFC 1319, with the published correction that XORs the checksum byte): the digest
// object, kept for checking old PKCS#7 signatures.
//
// Usage: initialize() (the constructor already does it), process() any number of times,
// finalize() once; finalize() does not reset the object.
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

class _vmMd2 {
public:
    _vmMd2();
    virtual ~_vmMd2();

    static _vmMd2 *createNewObject();

    // Zero checksum, state, block and fill.
    void initialize();
    // Feeds bytes (a null pointer or a zero length is ignored); every full 16-byte block is
    // compressed and folded into the checksum.
    void process(const unsigned char *data, unsigned int len);
    // Pads with n bytes of value n (n = 16 - fill, 1..16), then digests the checksum as a
    // last block and writes the 16 state bytes. Null output: nothing.
    void finalize(unsigned char *digest);

    // One-shots: reset, feed (null or empty: the empty message), finish; 16 bytes out.
    void md2_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    void md2_db(const DataBuffer &data, unsigned char *digest);
    void md2_sb(const StringBuffer &text, unsigned char *digest);

    // Data-source digest (the loop of DigestSource.h; include crypto/Hash.h to call it): reads
    // the source to its end, appending to copy when given; false on a failed read, an abort
    // (the family's abort message logged) or a null output.
    template <class Source>
    static bool digestDataSource(Source &src, ProgressMonitor *pm, LogBase &log, unsigned char *digest, DataBuffer *copy);

    // RFC 1319 substitution table built from the digits of pi.
    static const unsigned char PI_SUBST[256];

    // Fields (in this order): checksum; the 48-byte state X (digest state, block, block XOR
    // state); the partial block; bytes waiting.
    unsigned char m_checksum[16];
    unsigned char m_x[48];
    unsigned char m_buf[16];
    unsigned int m_fill;

private:
    // Compresses m_buf into the state, then folds it into the checksum.
    void compress();
    void update_chksum();
};

} // namespace velmora
