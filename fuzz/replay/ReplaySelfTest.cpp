// A stand-in fuzz target for testing the replay itself: it aborts on an input that begins
// with "FAULT", as a real target aborts on the input that shows its fault. The suite runs it
// over fuzz/replay/selftest/ (which holds such an input) and expects the run to fail, and over
// a directory of harmless inputs and expects it to pass.
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= 5 && memcmp(data, "FAULT", 5) == 0)
        abort();
    return 0;
}
