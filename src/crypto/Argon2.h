// BLAKE2b (RFC 7693, unkeyed, 1 to 64 output bytes) and the Argon2 password hash of RFC 9106
// (Argon2d, Argon2i, Argon2id, version 0x13) that is built on it. PuTTY's version-3 key files
// derive their keys with Argon2.
//
// Argon2 runs its lanes one after the other in one thread (the result is the same as with
// parallel lanes). Memory is m KiB, allocated per call and wiped before it is freed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

class DataBuffer;
class LogBase;

class _vmBlake2b {
public:
    // outLen 1..64; false otherwise.
    explicit _vmBlake2b(unsigned outLen = 64);
    ~_vmBlake2b();
    bool ok() const { return m_outLen != 0; }
    void update(const void *data, size_t n);
    // Writes outLen bytes; the object is then spent.
    void final(unsigned char *out);

    static bool hash(const void *data, size_t n, unsigned outLen, unsigned char *out);

private:
    void compress(const unsigned char *block, bool last);

    uint64_t m_h[8];
    uint64_t m_t[2];
    unsigned char m_buf[128];
    size_t m_bufLen;
    unsigned m_outLen;
};

class _vmArgon2 {
public:
    enum Type { kArgon2d = 0, kArgon2i = 1, kArgon2id = 2 };

    // out is replaced by tagLen bytes. Needs 1 <= lanes <= 255, memoryKiB >= 8 * lanes,
    // passes >= 1, tagLen >= 4; the secret and the associated data may be empty. Refuses
    // memory above maxMemoryKiB (a guard for parameters read from files).
    static bool hash(int type, const unsigned char *pwd, unsigned pwdLen, const unsigned char *salt, unsigned saltLen,
                     const unsigned char *secret, unsigned secretLen, const unsigned char *ad, unsigned adLen,
                     unsigned passes, unsigned memoryKiB, unsigned lanes, unsigned tagLen, DataBuffer &out,
                     LogBase &log);

    static const unsigned maxMemoryKiB = 1u << 20;  // 1 GiB
};

} // namespace velmora
