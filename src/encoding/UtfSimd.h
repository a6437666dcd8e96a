// Wide-vector kernels of the UTF-8 <-> UTF-16 converters, used when the processor has
// AVX-512 (F, BW, VL, VBMI2), else AVX2 with BMI2 (checked at run time). Each kernel converts whole windows of well-formed text and
// returns at the first window it cannot take as a whole (an invalid byte or unit, a
// four-byte form or surrogate pair, a form with a restricted second byte) or near the end
// of the input; the caller's scalar code converts the next few bytes and calls again. So the
// output, and what counts as invalid, is exactly that of the scalar code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {
namespace utfsimd {

// The kernel sets, each better than the one before.
enum class Kernels { Scalar = 0, Avx2 = 1, Avx512 = 2 };

// True when kernels can run on this processor and have not been switched off.
bool enabled();
// Tests switch the kernels off (the scalar code alone) or back on (the best set there is).
void setEnabled(bool on);
// The best set this processor can run.
Kernels best();
// Tests run each set in turn: false, and nothing changed, when the processor cannot run it.
bool select(Kernels k);

// From in[i] on: the position reached; o is advanced past the units written.
size_t utf8ToUtf16(const unsigned char *in, size_t n, size_t i, uint16_t *&o);
// From unit i of the host-order units at in (count units, any alignment) on: the unit
// reached; o is advanced past the bytes written.
size_t utf16ToUtf8(const unsigned char *in, size_t count, size_t i, unsigned char *&o);

// The AVX2 set (UtfSimdAvx2.cpp), called by the two above only when selected.
size_t utf8ToUtf16Avx2(const unsigned char *in, size_t n, size_t i, uint16_t *&o);
size_t utf16ToUtf8Avx2(const unsigned char *in, size_t count, size_t i, unsigned char *&o);

} // namespace utfsimd
} // namespace velmora
