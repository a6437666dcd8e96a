// The heap this process has in use, for the tests that check that a long-lived handle levels
// off: glibc's count (mallinfo2: bytes in the arenas plus mmapped blocks) in a plain build, the
// sanitizer allocator's own count under AddressSanitizer or ThreadSanitizer, where malloc is
// not glibc's and mallinfo2 says nothing. Both count live blocks only, so the figure does not
// depend on what other processes of the machine do; a test reads it around a loop after a few
// rounds of warm-up and allows generous room.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VMTEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VMTEST_SANITIZER_HEAP 1
#endif
#endif

#ifdef VMTEST_SANITIZER_HEAP
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testcommon {

inline long long heapInUse()
{
#ifdef VMTEST_SANITIZER_HEAP
    return (long long)__sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 mi = mallinfo2();
    return (long long)(mi.uordblks + mi.hblkhd);
#endif
}

} // namespace testcommon
