// _vmPoly1305: the Poly1305 one-time authenticator of RFC 8439, section 2.5, fed
// incrementally, and the one-shot vm_poly1305.
//
// The key (32 bytes: r, clamped, then s) is used for one message only: poly1305_final writes
// the 16-byte tag and wipes the key and the accumulator, so the object must be initialised
// again before another message. Arithmetic is modulo 2^130 - 5 on 64-bit limbs with 128-bit
// products; whole 16-byte blocks are processed straight from the caller's memory.
//
// One object per message, used by one thread at a time.
#pragma once

#include <cstdint>

namespace velmora {

class _vmPoly1305 {
public:
    _vmPoly1305();
    virtual ~_vmPoly1305();

    // Loads a 32-byte key and empties the accumulator. False for a null key.
    bool poly1305_init(const unsigned char *key);
    // Feeds bytes; null or empty input is a no-op (true). Whole blocks bypass the buffer.
    bool poly1305_update(const unsigned char *msg, unsigned int n);
    // Processes the buffered block (when full) and whole blocks of msg directly, keeping a
    // tail of under 16 bytes as the new buffer. finalBlock: accepted, no effect.
    bool poly1305_update2(bool finalBlock, const unsigned char *msg, unsigned int n);
    // Writes the 16-byte tag, then wipes the key. False for a null pointer or an object that
    // was not initialised.
    bool poly1305_final(unsigned char *tag);

    // Feeds nBlocks whole 16-byte blocks (with the 2^128 bit); the buffer must be empty.
    void blocks(const unsigned char *m, uint64_t nBlocks);
    unsigned int bufferedBytes() const { return m_bufLen; }

private:
    void blocksInner(const unsigned char *m, uint64_t nBlocks, uint64_t hibit);
    void wipe();

    uint64_t m_r0, m_r1, m_s1;  // clamped r and 5/4 of r1
    uint64_t m_h0, m_h1, m_h2;  // accumulator
    unsigned char m_key[32];
    unsigned char m_buf[16];
    unsigned int m_bufLen;
    bool m_keyed;

    _vmPoly1305(const _vmPoly1305 &) = delete;
    _vmPoly1305 &operator=(const _vmPoly1305 &) = delete;
};

// One-shot Poly1305 tag of n bytes under a 32-byte key. False when key or tag is null (or
// msg is null with n above 0).
bool vm_poly1305(const unsigned char *key, const unsigned char *msg, unsigned long long n, unsigned char *tag);

} // namespace velmora
