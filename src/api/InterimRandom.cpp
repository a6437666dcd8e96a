#include "api/InterimRandom.h"

#include "crypto/Random.h"
#include "foundation/DataBuffer.h"

namespace velmora {

// The process-wide random source of the cryptography subsystem.
bool _vmInterimRand::randomBytes(unsigned n, DataBuffer &out)
{
    return VelmoraRand::randomBytes(n, out);
}

} // namespace velmora
