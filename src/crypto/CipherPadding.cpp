// Block-cipher paddings (see CipherPadding.h).
#include "crypto/CipherPadding.h"

#include "crypto/Random.h"
#include "foundation/DataBuffer.h"

namespace velmora {

// Pads data in place before block encryption and, for schemes 0 and 1, checks and strips that
// padding after decryption. In those two schemes the last byte holds the pad length, so removal
// needs no other record of it. Lengths are taken over the whole buffer, so bytes already in it
// count towards the alignment.
unsigned CipherPadding::padForEncryption(DataBuffer &data, int scheme, int blockSize, bool &ok)
{
    ok = true;
    const unsigned B = blockSize == 8 ? 8 : 16;
    const unsigned L = data.getSize();
    // L = 13 with B = 16 gives 3, and L = 16 gives 16. Since n is never 0, schemes 2 to 4 test for
    // whole blocks themselves.
    const unsigned n = B - (L % B);
    switch (scheme) {
    case 0:
        ok = data.appendCharN((unsigned char)n, n);
        return ok ? n : 0;
    case 1:
        ok = (n == 1 || VelmoraRand::randomBytes(n - 1, data)) && data.appendChar((unsigned char)n);
        if (!ok) {
            // The random bytes may already be in when the count byte fails, so the data is cut
            // back to its old length L.
            data.shorten(data.getSize() - L);
            return 0;
        }
        return n;
    case 2:
        if (L % B == 0) return 0;
        ok = VelmoraRand::randomBytes(n, data);
        return ok ? n : 0;
    case 3:
    case 4:
        if (L % B == 0) return 0;
        ok = data.appendCharN(scheme == 3 ? 0 : 0x20, n);
        return ok ? n : 0;
    default:
        return 0;
    }
}

CipherPadding::UnpadResult CipherPadding::unpadAfterDecryption(DataBuffer &data, int scheme, int blockSize,
                                                               unsigned minStart)
{
    if (scheme != 0 && scheme != 1) return kNotApplicable;
    const unsigned size = data.getSize();
    if (size == 0 || minStart >= size) return kNotApplicable;
    const unsigned B = blockSize == 8 ? 8 : (blockSize == 16 ? 16 : (unsigned)blockSize);
    const unsigned avail = size - minStart;
    const unsigned char *p = data.getData2();
    const unsigned n = p[size - 1];

    // Masks: all ones when true. Everything below runs the same way for every padding value.
    unsigned bad = 0;
    // 0u - 1 wraps to all ones and 0u - 0 stays 0, so results gather in bad without a branch on
    // the decrypted byte.
    bad |= 0u - (unsigned)(n == 0);
    bad |= 0u - (unsigned)(n > B);
    bad |= 0u - (unsigned)(n > avail);
    if (scheme == 0) {
        const unsigned span = B < avail ? B : avail;
        unsigned diff = 0;
        for (unsigned i = 0; i < span; ++i) {
            // With n = 3 the mask is all ones for i = 0, 1, 2 and zero after that, so only the
            // last three bytes can set diff.
            const unsigned inPad = 0u - (unsigned)(i < n);
            diff |= inPad & (unsigned)(p[size - 1 - i] ^ n);
        }
        bad |= 0u - (unsigned)(diff != 0);
    }
    if (bad) return kBadPadding;
    data.shorten(n);
    return kRemoved;
}

} // namespace velmora
