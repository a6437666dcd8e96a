// Fuzzes the AVX-512 UTF-8 <-> UTF-16 kernels against the scalar converters. The kernels are
// the build over an emulation of their instructions (cmake/Avx512Emulation.cmake), so they run
// on any x86-64 machine, and a read past the input shows as one. The first byte picks the
// direction (even: UTF-8 to UTF-16; odd: UTF-16 to UTF-8), the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(VELMORA_AVX512_EMULATED_TESTS)
#include "avx512emul/EmulatedUtf.h"
#endif
#include "encoding/Utf.h"
#include "encoding/UtfSimd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
#if defined(VELMORA_AVX512_EMULATED_TESTS)
    using velmora::_vmUtf;
    if (size < 1 || size > 65536) return 0;
    // The reference is the scalar converter alone.
    velmora::utfsimd::setEnabled(false);
    bool want, got;
    if ((data[0] & 1) == 0) {
        const std::vector<unsigned char> in(data + 1, data + size);
        std::vector<uint16_t> ref(in.size() + 1);
        const size_t n = _vmUtf::utf8ToUtf16Raw(in.data(), in.size(), ref.data(), want);
        const std::string out = avx512emul::emulatedUtf8ToUtf16(in.data(), in.size(), got);
        if (got != want || out.size() != 2 * n || memcmp(out.data(), ref.data(), 2 * n) != 0) abort();
    } else {
        std::vector<uint16_t> units((size - 1) / 2);
        if (!units.empty()) memcpy(units.data(), data + 1, 2 * units.size());
        std::vector<unsigned char> ref(3 * units.size() + 1);
        const size_t n = _vmUtf::utf16ToUtf8Raw(units.data(), units.size(), ref.data(), want);
        const std::string out = avx512emul::emulatedUtf16ToUtf8(units.data(), units.size(), got);
        if (got != want || out.size() != n || memcmp(out.data(), ref.data(), n) != 0) abort();
    }
    velmora::utfsimd::setEnabled(true);
#else
    (void)data;
    (void)size;
#endif
    return 0;
}
