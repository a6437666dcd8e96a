// Random bytes for the API frame (VmString::appendRandom, VmByteData::appendRandom and
// VmSettings::initializeMultithreaded).
//
// INTERIM: the process-wide random source of the cryptography subsystem
// (VelmoraRand::randomBytes) takes this over with the same call. Until then the bytes come
// straight from the kernel's generator (getrandom), which needs no state, no lock and no
// clean-up.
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
