#include "zip/SfxRuntime.h"

#include "compress/Deflate.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

bool SfxRuntime::isAvailable() { return sfxstubdata::kNumBlocks != 0 && sfxstubdata::kStubSize != 0; }

void SfxRuntime::getSfxRuntime2(DataBuffer &out)
{
    out.ensureBuffer(out.getSize() + 800000);
    if (!isAvailable())
        return;
    DataBuffer joined;
    for (unsigned i = 0; i < sfxstubdata::kNumBlocks; ++i)
        if (!joined.append(sfxstubdata::kBlocks[i], sfxstubdata::kBlockSizes[i]))
            return;
    LogNull quiet;
    DataBuffer stub;
    if (VelmoraDeflate::inflateDbMax(false, joined, stub, false, sfxstubdata::kStubSize, quiet) &&
        stub.getSize() == sfxstubdata::kStubSize)
        out.append(stub);
}

} // namespace velmora
