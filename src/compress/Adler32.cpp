// Adler-32 (see Adler32.h).
#include "compress/Adler32.h"

namespace velmora {

namespace {
const uint32_t kBase = 65521;
const unsigned kNmax = 5552;
} // namespace

uint32_t Adler32::update_adler32(uint32_t adler, const unsigned char *p, unsigned len)
{
    if (!p || !len)
        return adler;
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (len) {
        unsigned run = len < kNmax ? len : kNmax;
        len -= run;
        while (run >= 16) {
            // Unrolled: sixteen additions per pass, no per-byte branch.
            a += p[0]; b += a; a += p[1]; b += a; a += p[2]; b += a; a += p[3]; b += a;
            a += p[4]; b += a; a += p[5]; b += a; a += p[6]; b += a; a += p[7]; b += a;
            a += p[8]; b += a; a += p[9]; b += a; a += p[10]; b += a; a += p[11]; b += a;
            a += p[12]; b += a; a += p[13]; b += a; a += p[14]; b += a; a += p[15]; b += a;
            p += 16;
            run -= 16;
        }
        while (run--) {
            a += *p++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}

} // namespace velmora
