// Base bodies of the generator interface (see GeneratorInterface.h).
#include "crypto/GeneratorInterface.h"

#include "foundation/StringBuffer.h"

namespace velmora {

// These fallback bodies report failure for each generator operation and leave output buffers
// untouched, except that exporting entropy first empties its output, so a caller that ignores the
// result finds no stale text.
bool _vmPrng::prng_start(LogBase &) { return false; }
bool _vmPrng::prng_addEntropy(const unsigned char *, unsigned int, LogBase &) { return false; }
bool _vmPrng::prng_ready(LogBase &) { return false; }
bool _vmPrng::prng_read(unsigned int, DataBuffer &, LogBase &) { return false; }
bool _vmPrng::prng_importEntropy(const StringBuffer &, LogBase &) { return false; }

bool _vmPrng::prng_exportEntropy(StringBuffer &out, LogBase &)
{
    out.clear();
    return false;
}

} // namespace velmora
