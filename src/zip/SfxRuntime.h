// SfxRuntime: the built-in self-extractor stub. The stub (src/zip/sfxstub/) is a 64-bit
// Windows program cross-built with mingw-w64 when the library is built; tools/sfxembed
// stores it as one raw deflate stream cut into blocks, compiled into the library. Each call
// inflates a fresh copy.
//
// A library built without the cross compiler carries no stub: isAvailable() is false and
// getSfxRuntime2 appends nothing.
#pragma once

namespace velmora {

class DataBuffer;

class SfxRuntime {
public:
    virtual ~SfxRuntime() {}

    // Reserves 800,000 bytes in out and inflates the joined blocks into it. A failure leaves
    // out short (the caller's version-text step then fails).
    void getSfxRuntime2(DataBuffer &out);
    static bool isAvailable();
};

// The blocks, generated at build time (SfxStubData.cpp in the build directory).
namespace sfxstubdata {
extern const unsigned char *const kBlocks[];
extern const unsigned kBlockSizes[];
extern const unsigned kNumBlocks;
extern const unsigned kStubSize;
} // namespace sfxstubdata

} // namespace velmora
