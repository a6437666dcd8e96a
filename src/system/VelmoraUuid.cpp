/*
 * Formats sixteen random bytes as UUID text in a local buffer and appends it only once complete; a
 * failed random read is tried once more.
 */
#include "system/VelmoraUuid.h"

#include "foundation/StringBuffer.h"
#include "system/OsRandom.h"

namespace velmora {

bool VelmoraUuid::appendUuid(StringBuffer &out)
{
    unsigned char b[16];
    if (!_vmOsRandom::fillRandomBytes(b, sizeof(b)) && !_vmOsRandom::fillRandomBytes(b, sizeof(b)))
        return false;
    // The masks keep the remaining random bits: 0xFF becomes 0xBF here, and 0xC7 becomes 0x47
    // below.
    b[8] = (unsigned char)((b[8] & 0x3F) | 0x80);
    b[6] = (unsigned char)((b[6] & 0x0F) | 0x40);
    static const char hex[] = "0123456789abcdef";
    char text[37];
    unsigned k = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[k++] = '-';
        text[k++] = hex[b[i] >> 4];
        text[k++] = hex[b[i] & 0x0F];
    }
    text[k] = 0;
    return out.append(text);
}

} // namespace velmora
