// The AVX-512 UTF-8 <-> UTF-16 kernels of the emulated build (cmake/Avx512Emulation.cmake),
// whose dispatch runs that set from the start, driven as the converters drive a kernel set:
// where the kernels stop, the library's scalar converter takes the next character (a lead
// byte and the continuation bytes after it; a unit, or a surrogate pair), and the kernels go
// on from there. So the output and the verdict must be those of the scalar converter over the
// whole input.
//
// The input is read where the caller has it: given in a buffer of exactly its size, a read
// past its end shows under AddressSanitizer; the output buffers are exactly the size the
// converters give a kernel, for the same reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/Utf.h"

namespace velmora_avx512emul {
namespace utfsimd {
enum class Kernels { Scalar = 0, Avx2 = 1, Avx512 = 2 };
bool select(Kernels k);
size_t utf8ToUtf16(const unsigned char *in, size_t n, size_t i, uint16_t *&o);
size_t utf16ToUtf8(const unsigned char *in, size_t count, size_t i, unsigned char *&o);
} // namespace utfsimd
} // namespace velmora_avx512emul

namespace avx512emul {

// UTF-16 units (host order) as bytes.
inline std::string emulatedUtf8ToUtf16(const unsigned char *in, size_t n, bool &valid)
{
    using velmora::_vmUtf;
    namespace emul = velmora_avx512emul::utfsimd;
    std::vector<uint16_t> out(n + 1);
    uint16_t *o = out.data();
    valid = true;
    size_t i = 0;
    while (i < n) {
        i = emul::utf8ToUtf16(in, n, i, o);
        if (i >= n)
            break;
        size_t j = i + 1;
        while (j < n && (in[j] & 0xC0) == 0x80)
            ++j;
        bool v;
        o += _vmUtf::utf8ToUtf16Raw(in + i, j - i, o, v);
        valid = valid && v;
        i = j;
    }
    return std::string((const char *)out.data(), (size_t)(o - out.data()) * 2);
}

inline std::string emulatedUtf16ToUtf8(const uint16_t *units, size_t count, bool &valid)
{
    using velmora::_vmUtf;
    namespace emul = velmora_avx512emul::utfsimd;
    std::vector<unsigned char> out(count * 3 + 1);
    unsigned char *o = out.data();
    valid = true;
    size_t i = 0;
    while (i < count) {
        i = emul::utf16ToUtf8((const unsigned char *)units, count, i, o);
        if (i >= count)
            break;
        const bool pair = i + 1 < count && (units[i] & 0xFC00) == 0xD800 && (units[i + 1] & 0xFC00) == 0xDC00;
        const size_t j = i + (pair ? 2 : 1);
        bool v;
        o += _vmUtf::utf16ToUtf8Raw(units + i, j - i, o, v);
        valid = valid && v;
        i = j;
    }
    return std::string((const char *)out.data(), (size_t)(o - out.data()));
}

} // namespace avx512emul
