// Comparison of secrets (authentication tags, integrity values, password hashes) in constant
// time: every byte is looked at whatever the first difference, so the time taken says
// nothing of where two values differ. The one such comparison of the library.
#pragma once

#include <cstddef>

namespace velmora {

// True when the n bytes at a and at b are equal (n 0: true).
bool constantTimeEqual(const void *a, const void *b, size_t n);

// True when both have the same length and bytes. Lengths are not secret: unequal lengths
// answer false at once.
bool constantTimeEqual(const void *a, size_t na, const void *b, size_t nb);

} // namespace velmora
