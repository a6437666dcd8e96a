// Random bytes for the cipher framework's random paddings (schemes 1 and 2), drawn straight
// from the operating system (getrandom(2)).
//
// This stands in for the process-wide random source until that lands; it offers the same
// signatures (randomBytes into memory or appended to a DataBuffer), so switching the callers
// (CipherPadding.cpp only) is a rename. Thread-safe; no state.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;

class InterimRandom {
public:
    // Fills n bytes. out null: false; n 0: true. False when the kernel source fails.
    static bool randomBytes(unsigned int n, unsigned char *out);
    // Appends n bytes; false (nothing appended) when room cannot be had or filling fails.
    static bool randomBytes(unsigned int n, DataBuffer &buf);
    // The same; a failure logs "Failed to generate random bytes.".
    static bool randomBytes2(unsigned int n, DataBuffer &buf, LogBase &log);
};

} // namespace velmora
