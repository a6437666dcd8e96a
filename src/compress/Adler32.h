// Adler-32, the checksum of the zlib format (RFC 1950 section 8.2).
//
// a = 1 + the sum of the bytes, b = the sum of the successive values of a, both modulo 65521;
// the checksum is b * 65536 + a. The sums are reduced only every 5552 bytes, the largest run
// for which b cannot overflow 32 bits (255 n (n + 1) / 2 + (n + 1)(65520) < 2^32 for n = 5552).
// On x86 the bulk is summed with vector kernels (AVX2 where the CPU has it, else SSE2) chosen
// at run time; the result is identical.
#pragma once

#include <cstdint>

namespace velmora {

class Adler32 {
public:
    // The checksum continued over the bytes (start with 1). A null pointer or a length of 0
    // returns `adler` unchanged.
    static uint32_t update_adler32(uint32_t adler, const unsigned char *data, unsigned len);
    // The checksum of the bytes alone.
    static uint32_t adler32(const unsigned char *data, unsigned len) { return update_adler32(1, data, len); }
    // Caps the instruction sets used, process-wide (for tests and diagnosis): 2 everything the
    // CPU has (AVX2; the default), 1 SSE2 only, 0 the portable scalar loop only.
    static void limitCpuFeatures(int level);
};

} // namespace velmora
