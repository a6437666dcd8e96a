// MD4 (RFC 1320): the incremental digest object, used by NTLM (the password hash is the MD4
// of the UTF-16LE password) and by RFC 2289 one-time passwords.
//
// Usage: initialize() (the constructor already does it), update() any number of times,
// final() once; final() does not reset the object. The bit count is two 32-bit words (low,
// high) with carry: lengths wrap modulo 2^64 bits as the RFC specifies.
//
// MD4 is broken; it is kept only for the protocols that require it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

class DataBuffer;
class XString;
class LogBase;
class ProgressMonitor;
class _vmDataSource;

class _vmMd4 {
public:
    _vmMd4();
    virtual ~_vmMd4();

    static _vmMd4 *createNewObject();

    void initialize();
    // Feeds bytes; a null pointer or a zero length is ignored.
    void update(const unsigned char *data, unsigned int len);
    // RFC 1320 padding, then the 16-byte digest (little-endian words). Null output: nothing.
    void final(unsigned char *digest);

    // One-shot of a byte range (null or empty: the empty message); 16 bytes out.
    void digestBytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    // Appends the 16-byte digest of the buffer; false (nothing appended) when it cannot grow.
    bool md4_db(const DataBuffer &data, DataBuffer &out);
    // Writes the 16-byte digest of the buffer (nothing for a null output).
    void md4_db2(const DataBuffer &data, unsigned char *digest);
    // The MD4 of the text's UTF-16LE bytes, without a byte-order mark or terminating zero,
    // appended as 16 bytes (the NTLM password hash). False when memory runs out.
    bool hashUtf16_le(XString &text, DataBuffer &out);

    // Data-source digest (the loop of DigestSource.h; include crypto/Hash.h to call it): reads
    // the source to its end, appending to copy when given; false on a failed read, an abort
    // (the family's abort message logged) or a null output.
    template <class Source>
    static bool digestDataSource(Source &src, ProgressMonitor *pm, LogBase &log, unsigned char *digest, DataBuffer *copy);

    // 32-bit words to and from little-endian bytes; len is the byte count.
    static void encode(unsigned char *out, const unsigned int *in, unsigned int len);
    static void decode(unsigned int *out, const unsigned char *in, unsigned int len);
    // One block on four chaining words.
    static void transform(unsigned int *state, const unsigned char *block);

    // Fields (in this order): state A..D, bit count (low, high), the partial block.
    uint32_t m_state[4];
    uint32_t m_count[2];
    unsigned char m_buffer[64];
};

} // namespace velmora
