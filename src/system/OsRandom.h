// _vmOsRandom: random bytes for the few services of this layer that need unpredictable values
// (temporary names, UUIDs), drawn from the library's process-wide random source
// (crypto/Random.h, a CSPRNG seeded from the kernel). A failure is reported, never papered
// over with predictable bytes.
#pragma once

namespace velmora {

class DataBuffer;

class _vmOsRandom {
public:
    // Fills n bytes at p. False (the bytes then undefined) when the kernel could not supply
    // them; n == 0 succeeds.
    static bool fillRandomBytes(void *p, unsigned n);
    // Appends n random bytes to out; false with nothing appended on failure.
    static bool randomBytes(unsigned n, DataBuffer &out);
    // A uniformly distributed integer in lo..hi inclusive (lo when hi <= lo). ok reports
    // whether random bytes could be had; on failure the result is lo.
    static int randomInt(int lo, int hi, bool &ok);

    // Test hook: while set, every request fails as if the kernel had no bytes to give.
    static void setFailForTesting(bool fail);

private:
    // The process-wide random source itself (VelmoraRand::randomBytes). It stands in the
    // cryptography layer above this one, so it is defined there (crypto/Random.cpp) and bound
    // when the library is linked.
    static bool processRandomBytes(unsigned n, unsigned char *out);
};

} // namespace velmora
