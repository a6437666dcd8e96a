// StreamPattern: a repeating byte pattern for the stream tests that move large amounts of data
// between threads. Its period (1048573 bytes) is no power of two, so piece boundaries fall
// everywhere in it; a consumer checks what it reads with memcmp against at(position).
#pragma once

#include <string>

namespace testcommon {

// The size of the big thread-to-thread transfers: 1 GiB, 64 MiB under the sanitizers.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
const unsigned long long kBigTransfer = 64ull << 20;
#else
const unsigned long long kBigTransfer = 1ull << 30;
#endif

class StreamPattern {
public:
    static const unsigned kPeriod = 1048573;
    // tail: how many bytes a caller may read from at(pos) at most.
    explicit StreamPattern(size_t tail = 4 * 65536) : m_bytes(kPeriod + tail, '\0')
    {
        unsigned x = 2463534242u;
        for (unsigned i = 0; i < kPeriod; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            m_bytes[i] = (char)(x >> 24);
        }
        for (size_t i = kPeriod; i < m_bytes.size(); ++i)
            m_bytes[i] = m_bytes[i % kPeriod];
    }
    const unsigned char *at(unsigned long long pos) const
    {
        return (const unsigned char *)m_bytes.data() + (pos % kPeriod);
    }

private:
    std::string m_bytes;
};

} // namespace testcommon
