// SHA-1 (FIPS 180-4): the incremental digest object and its one-shot functions.
//
// Usage: initialize(), any number of process() calls, then finalize() once. finalize() does
// not reset the object; a second message needs initialize() again. copyFrom() forks a
// running digest so that a common prefix is digested once.
//
// The object holds the message length as a 64-bit bit count (lengths wrap modulo 2^64 bits,
// as the standard's length field does). Feeding accepts any number of calls of up to 4 GiB
// each. The destructor wipes the state.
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

class _vmSha1 {
public:
    _vmSha1();
    virtual ~_vmSha1();

    // A heap object (initialised, ready for a message), or null when allocation fails.
    static _vmSha1 *createNewObject();

    // Starts a message: the FIPS 180-4 initial values, zero length.
    void initialize();
    // Feeds bytes; a null pointer or a zero length is ignored.
    void process(const unsigned char *data, unsigned int len);
    // Pads and writes the 20-byte digest (H0..H4, each big-endian). Null output: nothing.
    void finalize(unsigned char *digest);
    // fold false: as finalize(digest). fold true (RFC 2289 one-time passwords): pads the
    // same way, then writes 8 bytes: H0^H2^H4 and H1^H3, each little-endian; those two
    // values also replace H0 and H1 in the object.
    void finalize(unsigned char *digest, bool fold);
    // Copies the whole running state of another object.
    void copyFrom(const _vmSha1 &other);

    // Data-source digest (the loop of DigestSource.h; include crypto/Hash.h to call it): reads
    // the source to its end, appending to copy when given; false on a failed read, an abort
    // (the family's abort message logged) or a null output.
    template <class Source>
    static bool digestDataSource(Source &src, ProgressMonitor *pm, LogBase &log, unsigned char *digest, DataBuffer *copy);

    // One-shot digests, each from the initial values (a null or empty input is the empty
    // message); the raw forms write 20 bytes (nothing for a null output).
    static void sha1_bytes(const unsigned char *data, unsigned int len, unsigned char *digest);
    static void sha1_db(const DataBuffer &data, unsigned char *digest);
    static void sha1_sb(const StringBuffer &text, unsigned char *digest);
    // Appends the 20-byte digest; false, appending nothing, when the output cannot grow.
    static bool sha1_db(const DataBuffer &data, DataBuffer &out);

    // Fields (in this order): bit count, chaining words, bytes waiting, the partial block.
    uint64_t m_bitCount;
    uint32_t m_h[5];
    uint32_t m_fill;
    unsigned char m_block[64];

private:
    void feed(const unsigned char *data, size_t len);
    void pad();

    _vmSha1(const _vmSha1 &) = delete;
    _vmSha1 &operator=(const _vmSha1 &) = delete;
};

} // namespace velmora
