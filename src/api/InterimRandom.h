// Random bytes for the API frame (VmString::appendRandom, VmByteData::appendRandom and
// VmSettings::initializeMultithreaded).
//
// The bytes come from the process-wide random source of the cryptography subsystem
// (VelmoraRand::randomBytes, crypto/Random.h).
#pragma once

namespace velmora {

class DataBuffer;

class _vmInterimRand {
public:
    virtual ~_vmInterimRand() {}
    // Appends n random bytes. False, with nothing appended, when the kernel cannot deliver
    // or the buffer cannot grow.
    static bool randomBytes(unsigned n, DataBuffer &out);
};

} // namespace velmora
